// Audio re-stretched after a new tempo map asks the engine to stretch each clip as the material
// its track holds: an audio track's bank field.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/base/audevent.h"
#include "core/tempomap.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/tempostretch.h"

namespace {

// A clip that keeps the material type each stretch asks for.
class MaterialClip final : public CAudEvent {
 public:
  MaterialClip(LONG duration, std::shared_ptr<std::vector<int>> asked) : duration(duration), asked(std::move(asked)) {}
  MaterialClip(const MaterialClip&) = default;
  CAudEvent* CreateClone() const override { return new MaterialClip(*this); }
  LONG GetDuration() const override { return duration; }
  unsigned GetInterleave() const override { return 1; }
  void SetAnchorPoint(LONG) override {}
  double GetUTicksPerSample() const override { return 0.0; }
  int GetStretchable() const override { return 0; }
  int Delete(LONG, LONG) override { return 0; }
  int Stretch(CAudDocument*, LONG, LONG, double, double, int materialType, IVariTimeStretch*) override {
    asked->push_back(materialType);
    return 1;
  }
  LONG duration;
  std::shared_ptr<std::vector<int>> asked;
};

struct OpenBracket final : kv::audio::IAudStretchServices {
  OpenBracket() { kv::audio::SetAudStretchServices(this); }
  ~OpenBracket() override { kv::audio::SetAudStretchServices(nullptr); }
  int BeginPolyStretch(CAudDocument*) override { return 1; }
  int EndPolyStretch() override { return 1; }
};

struct MapDeleter {
  void operator()(CTempoMap* map) const { CTempoMap::Destroy(map); }
};

class TempoStretchMaterialTest : public kvtest::TransformTest {
 protected:
  // The sequence's map with a single tempo.
  std::unique_ptr<CTempoMap, MapDeleter> MapAt(int tempo) {
    std::unique_ptr<CTempoMap, MapDeleter> map(seq->GetTempoMap()->Clone(seq->GetTempoMap()->GetOwner()));
    TempoEntry first;
    first.tempo = tempo;
    EXPECT_TRUE(map->ResetToTempo(nullptr, first));
    return map;
  }
  // A second of audio at the start of a new audio track whose bank field is `bank`.
  void ClipOnTrack(int index, int bank) {
    CTrack* track = CTrack::Create(seq, index, 0);
    ASSERT_NE(track, nullptr);
    track->SetPort(-1);
    track->GetStrip().SetBank(bank);
    CStream* stream = NewStream(track);
    MaterialClip clip(44100, asked);
    CEvent event(clip);
    event.SetTimeUTicks(0);
    ASSERT_TRUE(stream->InsertEventAt(0, &event));
    ASSERT_EQ(stream->SetLength(Seconds(1.0)), S_OK);
  }
  std::shared_ptr<std::vector<int>> asked = std::make_shared<std::vector<int>>();
};

TEST_F(TempoStretchMaterialTest, EachClipIsStretchedAsTheMaterialOfItsOwnTrack) {
  OpenBracket bracket;
  const std::vector<int> banks = {12, -1, 3, 13};
  for (std::size_t i = 0; i < banks.size(); ++i) ClipOnTrack(static_cast<int>(i) + 1, banks[i]);
  const auto before = MapAt(10000), after = MapAt(20000);
  ASSERT_TRUE(StretchAudioForTempoMaps(before.get(), after.get(), seq));
  EXPECT_EQ(*asked, banks);
}

}  // namespace

// The rows the wave scale beside the clips pane stands for: which rows, where, and with how many
// channels each.
#include <map>

#include <gtest/gtest.h>

#include "audio/base/audevent.h"
#include "audio/base/audtrack.h"
#include "clipspane_fixture.h"
#include "testing/auddocservices_stub.h"

namespace {

// Audio of a channel count, for the clips of the rows.
class ChannelsClip final : public CAudEvent {
 public:
  explicit ChannelsClip(unsigned channels) : channels(channels) {}
  CAudEvent* CreateClone() const override { return new ChannelsClip(*this); }
  LONG GetDuration() const override { return 44100; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return channels; }
  unsigned channels;
};

// An engine track that plays a channel count.
struct EngineTrack final : CAudTrack {
  explicit EngineTrack(int interleave) : interleave(interleave) {}
  int GetPlaybackInterleave() override { return interleave; }
  int SetUserInterleaveMode(int, int) override { return 0; }
  void SetPostFaderSend(int, int) override {}
  int GetPostFaderSend(int) override { return 0; }
  int interleave;
};

// The engine's tracks by the model's track index; none for the others.
struct EngineTracks final : kvtest::AudDocumentServicesStub {
  CAudTrack* GetTrack(CAudDocument*, int index, int) override {
    const auto at = tracks.find(index);
    return at != tracks.end() ? &at->second : nullptr;
  }
  std::map<int, EngineTrack> tracks;
};

class WaveScaleTest : public ClipsPaneTest {
 protected:
  // An audio clip of `channels` from bar `bar` for `bars` bars.
  void AudioClip(int key, unsigned channels, int bar, int bars) {
    CStream* s = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    CEvent event{ChannelsClip(channels)};
    ASSERT_TRUE(s->InsertEventAt(0, &event));
    s->SetStart(CXTime(seq->GetTimeConverter(), static_cast<TIME>(bar * 3840)));
    s->SetLength(CXTime(seq->GetTimeConverter(), static_cast<TIME>(bars * 3840)));
  }
};

TEST_F(WaveScaleTest, EveryShownRowIsListedWithTheChannelsItsAudioHas) {
  struct Case {
    const char* what;
    bool audio;
    int engine;  // the engine track's interleave, 0 for none
    std::vector<std::pair<unsigned, int>> clips;  // channels and start bar, each clip 2 bars long
    int channels;
  };
  const Case cases[] = {
      {"a MIDI row has no scale", false, 0, {}, 0},
      {"an audio track the engine holds no track of yet", true, 0, {}, 1},
      {"an empty audio track the engine plays in stereo", true, 2, {}, 2},
      {"a stereo clip on a track the engine plays in mono", true, 1, {{2u, 12}}, 2},
      {"a mono clip on a track the engine plays in stereo", true, 2, {{1u, 12}}, 1},
      {"a clip that ended left of the pane does not count", true, 2, {{1u, 2}, {2u, 12}}, 2},
      {"nor does it when it is the only one", true, 2, {{1u, 2}}, 2},
  };
  const int count = static_cast<int>(std::size(cases));
  std::vector<int> keys;
  for (int key = 0; key < count; ++key) keys.push_back(key);
  ASSERT_NO_FATAL_FAILURE(Open(keys));
  EngineTracks engine;
  for (int key = 0; key < count; ++key) {
    const Case& c = cases[key];
    if (c.audio) seq->GetTrack(key)->SetPort(-1);
    if (c.engine != 0) engine.tracks.emplace(key, EngineTrack(c.engine));
    for (const auto& [channels, bar] : c.clips) ASSERT_NO_FATAL_FAILURE(AudioClip(key, channels, bar, 2));
  }
  pane->m_tOrigin = 10 * 3840 * kU;
  kv::audio::IAudDocumentServices* const before = kv::audio::AudDocumentServices();
  kv::audio::SetAudDocumentServices(&engine);
  std::vector<ClipsRowRecord> rows;
  pane->GetRowRecords(&rows);
  kv::audio::SetAudDocumentServices(before);
  ASSERT_EQ(rows.size(), static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    const ClipsRowRecord& r = rows[static_cast<size_t>(row)];
    EXPECT_EQ(r.channels, cases[row].channels) << cases[row].what;
    EXPECT_EQ(r.top, Row(row).top) << cases[row].what;
    EXPECT_EQ(r.height, Row(row).Height()) << cases[row].what;
    EXPECT_EQ(r.zoom, 1.0f) << cases[row].what;
  }
}

// The list runs from the first row on the screen to the last, as the track pane is scrolled, each
// row where the pane shows it; hidden rows are left out.
TEST_F(WaveScaleTest, OnlyTheRowsOnTheScreenAreListedWhereThePaneShowsThem) {
  std::vector<int> keys;
  for (int key = 0; key < 40; ++key) keys.push_back(key);
  ASSERT_NO_FATAL_FAILURE(Open(keys));
  for (int key : keys) seq->GetTrack(key)->SetPort(-1);
  CTVStateManager* manager = frame->GetStateManager();
  StripState hidden;
  ASSERT_EQ(manager->GetState(0, 6, &hidden), S_OK);
  hidden.shown = FALSE;
  ASSERT_EQ(manager->SetState(0, 6, &hidden), S_OK);
  frame->SetStripTopRow(4, 0);
  Pump();
  ASSERT_EQ(pane->YToRow(0), 4);
  std::vector<ClipsRowRecord> rows;
  pane->GetRowRecords(&rows);
  ASSERT_FALSE(rows.empty());
  const int last = pane->YToRow(pane->m_rcClient.Height());
  std::vector<int> listed;
  for (const ClipsRowRecord& r : rows) listed.push_back(pane->YToRow(r.top));
  std::vector<int> expected;
  for (int row = 4; row <= last && row < 40; ++row)
    if (row != 6) expected.push_back(row);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(rows.front().top, 0);
}

}  // namespace

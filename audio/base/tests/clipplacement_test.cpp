#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipplacement.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/audtransport.h"
#include "core/xtime.h"

namespace {

using kvtest::ExtentClip;

constexpr double kBeat = 62914560.0;  // UTicks of a beat

// The project tempo: 120 BPM for the first four beats (two seconds), 60 BPM after.
class TwoTempos final : public ITimeConvert {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  LONGLONG ToUTicks(double seconds, double startSecond) override {
    return static_cast<LONGLONG>(std::llround(Ticks(startSecond + seconds) - Ticks(startSecond)));
  }
  double ToSeconds(LONGLONG ticks, LONGLONG startTick) override {
    return Seconds(static_cast<double>(startTick + ticks)) - Seconds(static_cast<double>(startTick));
  }
  HRESULT GetMidiRefTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetSampleRate(double) override { return S_OK; }
  double GetSampleRate() override { return 44100; }
  LONG RefTime2Sample(REFERENCE_TIME) override { return 0; }
  HRESULT SetTimer(ITimerCallback*, void*, LONG) override { return E_NOTIMPL; }

 private:
  static double Ticks(double s) { return s < 2 ? s * 2 * kBeat : 4 * kBeat + (s - 2) * kBeat; }
  static double Seconds(double t) { return t < 4 * kBeat ? t / (2 * kBeat) : 2 + (t - 4 * kBeat) / kBeat; }
};

class TempoDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  ITimeConvert* GetTimeConverter() const override { return converter; }
  ITimeConvert* converter = nullptr;
};

class PlayingDocument final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return 1; }
  CAudDocument* GetPlayDocument() const override { return document; }
  CAudDocument* document = nullptr;
};

struct ClipDeleter {
  void operator()(CAudEvent* clip) const { CAudEvent::Destroy(clip); }
};

TEST(ClipPlacementTest, ExtentsAndDurations) {
  std::unique_ptr<CAudClip, ClipDeleter> clip(CAudClip::CreateClip());
  ASSERT_TRUE(clip->InsertSilence(0, 1000));
  clip->SetAnchorPoint(100);
  CAudEventInTrack placed(5000, clip.get());
  EXPECT_EQ(placed.GetStartSample(), 4900);
  EXPECT_EQ(placed.GetEndSample(TRUE), 5900);
  LONG a = 0, b = 0;
  ASSERT_TRUE(placed.GetCroppedExtent(&a, &b));
  EXPECT_EQ(a, 4900);
  EXPECT_EQ(b, 5900);
  EXPECT_FALSE(placed.GetCroppedExtent(&a, nullptr));

  clip->SetStretchable(1);
  placed.SetSampsToNextEvtInStm(7000);
  // Nothing plays: the clip's own length.
  EXPECT_EQ(placed.GetDuration(TRUE), 1000);
  TempoDocument doc;
  PlayingDocument playing;
  playing.document = &doc;
  kv::audio::SetAudPlayState(&playing);
  EXPECT_EQ(placed.GetDuration(TRUE), 7000);
  EXPECT_EQ(placed.GetDuration(FALSE), 1000);
  kv::audio::SetAudPlayState(nullptr);
  placed.SetSampsToNextEvtInStm(0);

  // Sequencer extents: inside, wholly after, wholly before.
  struct {
    LONG c, d, a, b;
  } cases[] = {{5000, 5500, 5000, 5500}, {4000, 9000, 4900, 5900}, {6000, 7000, 6000, 6000}, {100, 4900, 4900, 4900}};
  for (const auto& c : cases) {
    ExtentClip seq(c.c, c.d);
    placed.SetClip(&seq);
    ASSERT_TRUE(placed.GetCroppedExtent(&a, &b));
    EXPECT_EQ(a, c.a) << c.c;
    EXPECT_EQ(b, c.b) << c.c;
    EXPECT_EQ(placed.GetCroppedStartSample(), c.a);
    placed.SetClip(nullptr);
    EXPECT_EQ(seq.refs, 0);
  }
}

TEST(ClipPlacementTest, AStretchableClipLastsItsBeatsAtTheProjectTempo) {
  // Two beats in one second: a clip at 120 BPM.
  std::unique_ptr<CAudClip, ClipDeleter> clip(CAudClip::CreateClip());
  ASSERT_TRUE(clip->InsertSilence(0, 44100));
  clip->SetStretchable(1);
  clip->SetUTicksPerSample(2 * kBeat / 44100);
  TwoTempos tempo;
  TempoDocument doc;
  PlayingDocument playing;
  playing.document = &doc;
  kv::audio::SetAudPlayState(&playing);
  // Without a converter the clip keeps its own length.
  CAudEventInTrack first(0, clip.get());
  EXPECT_EQ(first.GetDuration(TRUE), 44100);
  doc.converter = &tempo;
  struct Case {
    LONG position;
    LONG duration;
  } cases[] = {
      {0, 44100},        // wholly at 120 BPM
      {88200, 88200},    // wholly at 60 BPM: twice as long
      {66150, 66150},    // one beat at each tempo: 0.5 s + 1 s
      {44100, 44100},    // ends where the tempo changes
  };
  for (const Case& c : cases) {
    CAudEventInTrack placed(c.position, clip.get());
    EXPECT_NEAR(placed.GetDuration(TRUE), c.duration, 1) << c.position;
    EXPECT_NEAR(placed.GetEndSample(TRUE), c.position + c.duration, 1) << c.position;
    EXPECT_EQ(placed.GetDuration(FALSE), 44100) << c.position;
  }
  // The length to the next event still wins; a clip that is not stretchable keeps its own.
  CAudEventInTrack next(88200, clip.get());
  next.SetSampsToNextEvtInStm(7000);
  EXPECT_EQ(next.GetDuration(TRUE), 7000);
  clip->SetStretchable(0);
  EXPECT_EQ(first.GetDuration(TRUE), 44100);
  // An empty clip lasts nothing.
  std::unique_ptr<CAudClip, ClipDeleter> empty(CAudClip::CreateClip());
  empty->SetStretchable(1);
  empty->SetUTicksPerSample(2 * kBeat / 44100);
  EXPECT_EQ(CAudEventInTrack(0, empty.get()).GetDuration(TRUE), 0);
  kv::audio::SetAudPlayState(nullptr);
}

TEST(ClipPlacementTest, SequencerClipReferences) {
  CAudEventInTrack empty;
  IClip* got = reinterpret_cast<IClip*>(1);
  EXPECT_EQ(empty.GetClip(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  IAudParamCollection* params = reinterpret_cast<IAudParamCollection*>(1);
  EXPECT_EQ(empty.GetAudParamCollection(&params), E_UNEXPECTED);
  EXPECT_EQ(params, nullptr);
  EXPECT_EQ(empty.GetClipGuid(), GUID{});

  ExtentClip seq(0, 10);
  {
    CAudEventInTrack placed(0, nullptr);
    placed.SetClip(&seq);
    placed = placed;
    EXPECT_EQ(seq.refs, 1);
    CAudEventInTrack copy(placed);
    EXPECT_EQ(seq.refs, 2);
    ASSERT_EQ(copy.GetClip(&got), S_OK);
    EXPECT_EQ(got, &seq);
    got->Release();
    GUID g = copy.GetClipGuid();
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&g)[7], 0x5A);
  }
  EXPECT_EQ(seq.refs, 0);
}

}  // namespace

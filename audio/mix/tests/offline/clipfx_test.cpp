// Offline clip effects over real engine documents: the range and format checks, the two passes
// with their output files, the region lists the walkers leave behind, failures part-way, and the
// fade, normalize, reverse, gate, pulse-finder and EQ algorithms on known audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/clipplacement.h"
#include "audio/base/tests/extentclip.h"
#include "audio/mix/eqdesign.h"
#include "audio/mix/tests/offline/offline_env.h"

namespace {

using offtest::Samples;

class ClipFx : public testing::Test, protected offtest::OfflineEnv {
 protected:
  void SetUp() override { Up(16); }
  void TearDown() override { Down(); }
  kvtest::ExtentClip shared{0, 100000};  // outlives the placements that hold it
};

// The value the effects store for sample v (16-bit) times g / den: float in, double product,
// float result, rounded back.
std::int32_t Scaled16(std::int32_t v, double g, double den) {
  const float x = static_cast<float>(v * (1.0 / 32768.0));
  const float y = static_cast<float>(x * g / den);
  return static_cast<std::int32_t>(std::clamp(std::nearbyint(y * 32768.0), -32768.0, 32767.0));
}

// A placement-free effect: its implementation could not be made.
class NoImp final : public CAudFx {};

TEST(AudFxStock, FadeTypesOutsideTheTableAndTheOneGateAndPulseSet) {
  EXPECT_EQ(AudGetStockFade(8), nullptr);
  EXPECT_EQ(AudGetStockFade(-1), nullptr);
  const AudFadeParams* four = AudGetStockFade(4);
  ASSERT_NE(four, nullptr);
  int n = 0;
  while (four[n].weight != 0) ++n;
  EXPECT_EQ(n, 9);
  EXPECT_EQ(four[8].startNumerator, 128);
  EXPECT_EQ(four[8].endNumerator, 256);
  for (int type : {-5, 0, 3, 99}) {
    const AudGateParams& g = AudGetStockGate(type);
    EXPECT_EQ(&g, &AudGetStockGate(0));
    EXPECT_EQ(g.openLevelDb, -48);
    EXPECT_EQ(g.lookAheadMs, 10);
    const AudPulseParams& p = AudGetStockPulse(type);
    EXPECT_EQ(&p, &AudGetStockPulse(0));
    EXPECT_EQ(p.triggerLevelDb, -48);
    EXPECT_EQ(p.minLengthMs, 120);
  }
}

TEST_F(ClipFx, RangeChecksFormatAndMissingImplementation) {
  CAudClip* clip = Clip("a", 1, 16, Constant(1000, 1000));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  const std::string before = FileOf(clip, 0);
  CAudFxFade fade(AudGetStockFade(2));

  EXPECT_TRUE(fade.Apply(track, 300, 300));
  EXPECT_EQ(clip->GetRegionCount(), 1);
  EXPECT_EQ(FileOf(clip, 0), before);

  EXPECT_FALSE(fade.Apply(track, 400, 300));
  EXPECT_EQ(_theAudHR, E_INVALIDARG);
  EXPECT_FALSE(fade.Apply(track, -1, 300));
  EXPECT_EQ(_theAudHR, E_INVALIDARG);

  // A track of no document and no clips has no format to offer.
  CAudEngineTrack bare;
  EXPECT_FALSE(fade.Apply(&bare, 0, 100));
  EXPECT_EQ(_theAudHR, static_cast<HRESULT>(0x8CA00020));

  NoImp none;
  _theAudHR = S_OK;
  EXPECT_FALSE(none.Apply(track, 0, 100));
  EXPECT_EQ(_theAudHR, E_OUTOFMEMORY);
  EXPECT_FALSE(none.Apply(doc, 0, &track->GetImp()->GetAt(0), 0, -1));
  EXPECT_EQ(_theAudHR, E_OUTOFMEMORY);
  EXPECT_EQ(Read(clip), Constant(1000, 1000));
}

TEST_F(ClipFx, StockFadeInGivesEveryClipItsOwnCurveOverItsOverlap) {
  const std::int32_t v = 20000;
  CAudClip* clips[3] = {Clip("a", 1, 16, Constant(1000, v)), Clip("b", 1, 16, Constant(1000, v)),
                        Clip("c", 1, 16, Constant(1000, v))};
  CAudEngineTrack* track = Track(0);
  const LONG at[3] = {0, 2000, 4000};
  for (int i = 0; i < 3; ++i) Place(track, at[i], clips[i]);
  const std::string source = FileOf(clips[0], 0);
  const auto bytes = kvtest::Bytes(source);

  CAudFxFade fade(AudGetStockFade(2));
  ASSERT_TRUE(fade.Apply(track, 500, 4600)) << std::hex << _theAudHR;

  struct Overlap {
    LONG first, end;  // clip frames
  } overlaps[3] = {{500, 1000}, {0, 1000}, {0, 600}};
  for (int i = 0; i < 3; ++i) {
    const Samples got = Read(clips[i]);
    const LONG length = overlaps[i].end - overlaps[i].first;
    for (LONG f = 0; f < 1000; ++f) {
      std::int32_t want = v;
      if (f >= overlaps[i].first && f < overlaps[i].end) {
        const LONG t = f - overlaps[i].first;
        want = Scaled16(v, 100 * t / length, 100);
      }
      ASSERT_EQ(got[static_cast<std::size_t>(f)], want) << "clip " << i << " frame " << f;
    }
  }
  // The head of the first clip still plays from its file; the processed part from a new one.
  ASSERT_EQ(clips[0]->GetRegionCount(), 2);
  EXPECT_EQ(FileOf(clips[0], 0), source);
  EXPECT_TRUE(IsMx(FileOf(clips[0], 1)));
  EXPECT_EQ(clips[2]->GetRegionCount(), 2) << "the tail after the range stays";
  EXPECT_EQ(kvtest::Bytes(source), bytes) << "source files are never written";
}

TEST_F(ClipFx, CurveSegmentsFollowTheirWeightsAndAnEmptyCurveStillRewrites) {
  const AudFadeParams oneThree[] = {{1, 0, 0, 1}, {3, 1, 1, 1}, {0, 0, 0, 0}};
  const AudFadeParams empty[] = {{0, 0, 0, 0}};
  CAudClip* clip = Clip("a", 1, 16, Ramp(400, 7, 100));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);

  CAudFxFade weights(oneThree);
  ASSERT_TRUE(weights.Apply(track, 0, 400));
  Samples got = Read(clip);
  for (int f = 0; f < 400; ++f) EXPECT_EQ(got[f], f < 100 ? 0 : 100 + 7 * f) << f;

  const std::string before = FileOf(clip, 0);
  CAudFxFade none(empty);
  ASSERT_TRUE(none.Apply(track, 0, -1));
  EXPECT_EQ(Read(clip), got);
  ASSERT_EQ(clip->GetRegionCount(), 1);
  EXPECT_NE(FileOf(clip, 0), before);
  EXPECT_TRUE(IsMx(FileOf(clip, 0)));
}

TEST_F(ClipFx, MonoAndStereoClipsWriteAMonoAndAStereoFile) {
  CAudClip* mono = Clip("m", 1, 16, Constant(500, 3000));
  CAudClip* stereo = Clip("s", 2, 16, Constant(1000, -3000));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, mono);
  Place(track, 1000, stereo);
  CAudFxFade louder(AudGetStockFade(0));
  ASSERT_TRUE(louder.Apply(track, 0, -1));
  const std::string m = FileOf(mono, 0), s = FileOf(stereo, 0);
  ASSERT_TRUE(IsMx(m));
  ASSERT_TRUE(IsMx(s));
  EXPECT_NE(m, s);
  tWAVEFORMATEX fm{}, fs{};
  mono->GetWaveFormat(&fm, sizeof fm);
  stereo->GetWaveFormat(&fs, sizeof fs);
  EXPECT_EQ(fm.nChannels, 1);
  EXPECT_EQ(fs.nChannels, 2);
  EXPECT_EQ(Read(mono), Constant(500, Scaled16(3000, 14142, 10000)));
  EXPECT_EQ(Read(stereo), Constant(1000, Scaled16(-3000, 14142, 10000)));
}

TEST_F(ClipFx, LoopClipsGoInASecondPassWholeKeepTheirLengthAndLoadToMemory) {
  CAudClip* plain = Clip("p", 1, 16, Constant(1000, 1000));
  CAudClip* loop = Clip("l", 1, 16, Constant(800, 2000));
  loop->SetStretchable(1);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, plain);
  Place(track, 2000, loop);
  CAudFxFade softer(AudGetStockFade(1));
  // The range touches only part of the loop.
  ASSERT_TRUE(softer.Apply(track, 500, 2100));
  EXPECT_EQ(loop->GetDuration(), 800);
  ASSERT_EQ(loop->GetRegionCount(), 1) << "a loop is processed whole";
  EXPECT_EQ(Read(loop), Constant(800, Scaled16(2000, 7071, 10000)));
  EXPECT_TRUE(loop->IsLoadedToMem());
  EXPECT_FALSE(plain->IsLoadedToMem());
  EXPECT_NE(FileOf(loop, 0), FileOf(plain, 1)) << "each pass writes its own file";
  EXPECT_EQ(Read(plain, 0, 500), Constant(500, 1000));
  EXPECT_EQ(Read(plain, 500, 1000), Constant(500, Scaled16(1000, 7071, 10000)));
}

TEST_F(ClipFx, TheMiddleOfOneRegionBecomesHeadProcessedMiddleAndTail) {
  CAudClip* clip = Clip("a", 1, 16, Ramp(3000));
  CAudEngineTrack* track = Track(0);
  Place(track, 100, clip);
  const std::string source = FileOf(clip, 0);
  CAudFxReverse reverse;
  ASSERT_TRUE(reverse.Apply(track, 1100, 2100));
  ASSERT_EQ(clip->GetRegionCount(), 3);
  struct Want {
    LONG position, offset, length;
    bool original;
  } want[3] = {{0, 0, 1000, true}, {1000, 0, 1000, false}, {2000, 2000, 1000, true}};
  for (int i = 0; i < 3; ++i) {
    CRegion* r = clip->GetRegion(i);
    EXPECT_EQ(r->GetPosition(), want[i].position) << i;
    EXPECT_EQ(r->GetOffset(), want[i].offset) << i;
    EXPECT_EQ(r->GetLength(), want[i].length) << i;
    EXPECT_EQ(FileOf(clip, i) == source, want[i].original) << i;
  }
  const Samples got = Read(clip);
  for (int f = 0; f < 3000; ++f) EXPECT_EQ(got[f], f >= 1000 && f < 2000 ? 2999 - f : f) << f;
}

TEST_F(ClipFx, ReverseOverThreeRegionsPutsTheirProcessedCopiesInReverseOrder) {
  CAudClip* clip = Clip("a", 2, 16, Ramp(600, 1, 0));
  for (const char* name : {"b", "c"}) {
    CRegion region;
    ASSERT_TRUE(region.Init(doc, MakeFile(name, 2, 16, Ramp(600, 1, name[0] == 'b' ? 1000 : 2000)).c_str()));
    ASSERT_TRUE(clip->GetImp()->PasteRegion(region, clip->GetDuration()));
  }
  ASSERT_EQ(clip->GetRegionCount(), 3);
  const Samples before = Read(clip);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxReverse reverse;
  ASSERT_TRUE(reverse.Apply(track, 0, -1));
  ASSERT_EQ(clip->GetRegionCount(), 3);
  const std::string out = FileOf(clip, 0);
  EXPECT_TRUE(IsMx(out));
  // The first region read went first into the file and now plays last.
  EXPECT_EQ(clip->GetRegion(0)->GetOffset(), 600);
  EXPECT_EQ(clip->GetRegion(1)->GetOffset(), 300);
  EXPECT_EQ(clip->GetRegion(2)->GetOffset(), 0);
  Samples frames = Read(clip);
  // Reversed frames: the two channels of a frame keep their order.
  for (std::size_t f = 0; f < 900; ++f) {
    ASSERT_EQ(frames[2 * f], before[2 * (899 - f)]) << f;
    ASSERT_EQ(frames[2 * f + 1], before[2 * (899 - f) + 1]) << f;
  }
}

TEST_F(ClipFx, ASilentRegionStaysSilentAndOnlyAudioIsWritten) {
  CAudClip* clip = Clip("a", 1, 16, Constant(1000, 5000));
  ASSERT_TRUE(clip->InsertSilence(500, 700));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxFade louder(AudGetStockFade(0));
  ASSERT_TRUE(louder.Apply(track, 0, -1));
  ASSERT_EQ(clip->GetRegionCount(), 3);
  EXPECT_TRUE(clip->GetRegion(1)->IsSilent());
  EXPECT_EQ(clip->GetRegion(1)->GetLength(), 700);
  EXPECT_EQ(clip->GetRegion(2)->GetOffset(), 500) << "the silence took no room in the file";
  EXPECT_EQ(clip->GetRegion(0)->GetFileRef()->GetFile()->GetDuration(), 1000);
  const Samples got = Read(clip);
  EXPECT_EQ(got[499], Scaled16(5000, 14142, 10000));
  EXPECT_EQ(got[800], 0);
  EXPECT_EQ(got[1699], Scaled16(5000, 14142, 10000));
}

TEST_F(ClipFx, AShortWriteFailsAndLeavesTheClipBeingWalkedAndThoseAfterIt) {
  CAudClip* clips[3];
  std::string files[3];
  std::vector<std::vector<unsigned char>> bytes;
  // Files opened as regions belong to their regions: a copy keeps them on disk.
  std::vector<CRegion> keep;
  CAudEngineTrack* track = Track(0);
  for (int i = 0; i < 3; ++i) {
    clips[i] = Clip(std::string(1, static_cast<char>('a' + i)), 1, 16, Constant(1000, 4000));
    files[i] = FileOf(clips[i], 0);
    bytes.push_back(kvtest::Bytes(files[i]));
    keep.push_back(*clips[i]->GetRegion(0));
    Place(track, 1000 * i, clips[i]);
  }
  DOvCtx::SetWriteLimitForTesting(1500);
  CAudFxFade softer(AudGetStockFade(1));
  EXPECT_FALSE(softer.Apply(track, 0, -1));
  EXPECT_EQ(_theAudHR, E_FAIL);
  EXPECT_TRUE(IsMx(FileOf(clips[0], 0))) << "a clip walked to its end keeps its new regions";
  EXPECT_EQ(Read(clips[0]), Constant(1000, Scaled16(4000, 7071, 10000)));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(FileOf(clips[i], 0), files[i]) << i;
    EXPECT_EQ(Read(clips[i]), Constant(1000, 4000)) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kvtest::Bytes(files[i]), bytes[i]) << i;
}

TEST_F(ClipFx, ACancelInTheProgressSinkStopsThePass) {
  CAudEngineTrack* track = Track(0);
  CAudClip* a = Clip("a", 1, 16, Constant(1000, 4000));
  CAudClip* b = Clip("b", 1, 16, Constant(1000, 4000));
  Place(track, 0, a);
  Place(track, 1000, b);
  sink.cancelAt = 3;
  _theAudHR = S_OK;
  CAudFxFade softer(AudGetStockFade(1));
  EXPECT_FALSE(softer.Apply(track, 0, -1));
  EXPECT_EQ(_theAudHR, S_OK) << "a cancel sets no error";
  EXPECT_EQ(Read(b), Constant(1000, 4000));
  EXPECT_EQ(sink.updates, 3);
}

TEST_F(ClipFx, ThePlacementFormClampsToThePlacement) {
  CAudClip* clip = Clip("a", 1, 16, Constant(1000, 10000));
  CAudEngineTrack* track = Track(0);
  Place(track, 2000, clip);
  CAudFxFade fadeOut(AudGetStockFade(3));
  EXPECT_FALSE(fadeOut.Apply(doc, 2000, nullptr, 0, -1));
  ASSERT_TRUE(fadeOut.Apply(doc, 2000, &track->GetImp()->GetAt(0), 2600, 9999));
  const Samples got = Read(clip);
  EXPECT_EQ(got[599], 10000);
  for (LONG t = 0; t < 400; ++t) ASSERT_EQ(got[600 + t], Scaled16(10000, 100 - 100 * t / 400, 100)) << t;
}

TEST_F(ClipFx, NormalizeBringsThePeakToFullScale) {
  Samples half = Ramp(1000, 16, -8000);
  half[10] = 16384;
  CAudClip* clip = Clip("a", 1, 16, half);
  CAudClip* quiet = Clip("q", 1, 16, Constant(500, 0));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  Place(track, 2000, quiet);
  CAudFxNormalize normalize;
  ASSERT_TRUE(normalize.Apply(track, 0, -1));
  const Samples got = Read(clip);
  for (std::size_t i = 0; i < half.size(); ++i)
    ASSERT_EQ(got[i], std::min(2 * half[i], 32767)) << i;
  EXPECT_EQ(Read(quiet), Constant(500, 0)) << "a peak of 0 changes nothing";
}

TEST_F(ClipFx, NormalizeOfTwoPlacementsOfOneClipUsesTheLargerPeak) {
  CAudClip* soft = Clip("a", 1, 16, Constant(400, 4096));
  CAudClip* loud = Clip("b", 1, 16, Constant(400, 8192));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, soft, &shared);
  Place(track, 1000, loud, &shared);
  CAudFxNormalize normalize;
  ASSERT_TRUE(normalize.Apply(track, 0, -1));
  EXPECT_EQ(Read(soft), Constant(400, 16384));
  EXPECT_EQ(Read(loud), Constant(400, 32767));
}

// A peak below 256 on the 32-bit scale still gives a finite gain: silence stays silence and the
// smallest sample goes to full scale.
TEST(AudFxNormalize, ASmallPeakGetsItsExactGain) {
  struct Peaked final : CNormalizeFx {
    explicit Peaked(LONG peak) { m_peak = peak; }
  } fx(200);
  tWAVEFORMATEX f{1, 1, 44100, 88200, 2, 16, 0};
  DOvCtx ctx;
  ASSERT_TRUE(ctx.AllocBuffers(&fx));
  ctx.sourceBuffer->silentFormat = &f;
  const short in[] = {0, 0, 1, -1, 0};
  std::memcpy(ctx.sourceBuffer->GetData(), in, sizeof in);
  ctx.sourceBuffer->SetCount(5);
  ASSERT_TRUE(fx.Process(&ctx));
  short out[5];
  std::memcpy(out, ctx.sourceBuffer->GetData(), sizeof out);
  EXPECT_EQ(std::vector<short>(out, out + 5), (std::vector<short>{0, 0, 32767, -32768, 0}));
}

TEST_F(ClipFx, ApplyingThroughThePlacementFormScansNoPeakAndChangesNothing) {
  CAudClip* clip = Clip("a", 1, 16, Constant(400, 4096));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxNormalize normalize;
  ASSERT_TRUE(normalize.Apply(doc, 0, &track->GetImp()->GetAt(0), 0, -1));
  EXPECT_EQ(Read(clip), Constant(400, 4096));
}

TEST_F(ClipFx, GateDelaysByItsLookAheadAndRecordsTheClosedStretches) {
  // 2000 frames of silence, a 4000-frame tone at half scale, silence to 12000.
  Samples s(12000, 0);
  for (int i = 2000; i < 6000; ++i) s[i] = static_cast<std::int32_t>(16384 * std::sin(i * 0.05));
  CAudClip* clip = Clip("a", 1, 16, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 1000, clip);
  CAudFxGate gate(44100, AudGetStockGate(0));
  ASSERT_TRUE(gate.Apply(track, 0, -1));
  const Samples got = Read(clip);
  const int delay = 441;
  for (int i = 0; i < 2000 + delay; ++i) ASSERT_EQ(got[i], 0) << i;
  // Fully open a little after the attack.
  for (int i = 2100; i < 5900; ++i) ASSERT_NEAR(got[i + delay], s[i], 2) << i;
  const KVArray<long>& points = gate.GetTransitionPoints();
  ASSERT_EQ(points.GetCount(), 4);
  EXPECT_EQ(points.GetItem(0), 1000);
  // The first frame above -48 dBFS opens the gate.
  int firstLoud = 2000;
  while (std::abs(s[firstLoud]) / 32768.0 * std::pow(0.001, 1.0 / 1764) <= std::pow(10.0, -2.4)) ++firstLoud;
  EXPECT_EQ(points.GetItem(1), 1000 + firstLoud);
  EXPECT_GT(points.GetItem(2), 1000 + 6000);
  EXPECT_LT(points.GetItem(2), 1000 + 6000 + 1400) << "the envelope falls to the close level within about 30 ms";
  EXPECT_EQ(points.GetItem(3), 1000 + 12000);
}

TEST_F(ClipFx, AClipNeverAboveTheLevelGivesOnePairUnlessItStartsAtZero) {
  CAudEngineTrack* track = Track(0);
  CAudClip* atZero = Clip("a", 1, 16, Constant(3000, 3));
  CAudClip* later = Clip("b", 1, 16, Constant(3000, 3));
  Place(track, 0, atZero);
  Place(track, 5000, later);
  CAudFxGate gate(44100, AudGetStockGate(1));
  ASSERT_TRUE(gate.Apply(track, 0, -1));
  const KVArray<long>& points = gate.GetTransitionPoints();
  ASSERT_EQ(points.GetCount(), 2);
  EXPECT_EQ(points.GetItem(0), 5000);
  EXPECT_EQ(points.GetItem(1), 8000);
  EXPECT_EQ(Read(later), Constant(3000, 0));
}

// The gate processes silence too; a stereo clip's silence stays stereo beside a mono clip.
TEST_F(ClipFx, GatedSilenceGoesToTheFileOfTheClipsChannels) {
  CAudClip* mono = Clip("m", 1, 16, Constant(1000, 9000));
  CAudClip* stereo = Clip("s", 2, 16, Constant(2000, 9000));
  ASSERT_TRUE(stereo->InsertSilence(500, 600));
  CAudEngineTrack* track = Track(0);
  Place(track, 0, mono);
  Place(track, 2000, stereo);
  CAudFxGate gate(44100, AudGetStockGate(0));
  ASSERT_TRUE(gate.Apply(track, 0, -1));
  ASSERT_EQ(stereo->GetRegionCount(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(stereo->GetRegionWaveFormat(i), nullptr) << i;
    EXPECT_EQ(stereo->GetRegionWaveFormat(i)->nChannels, 2) << i;
  }
  EXPECT_EQ(mono->GetRegionWaveFormat(0)->nChannels, 1);
  EXPECT_EQ(stereo->GetDuration(), 1600);
}

TEST_F(ClipFx, AGateWithoutLookAheadDoesNotDelay) {
  Samples s(3000, 0);
  for (int i = 1000; i < 3000; ++i) s[i] = 12000;
  CAudClip* clip = Clip("a", 1, 16, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  AudGateParams params = AudGetStockGate(0);
  params.lookAheadMs = 0;
  CAudFxGate gate(44100, params);
  ASSERT_TRUE(gate.Apply(track, 0, -1));
  const Samples got = Read(clip);
  EXPECT_EQ(got[999], 0);
  EXPECT_NEAR(got[1100], 12000, 1);
  EXPECT_EQ(got[2999], 12000);
}

TEST_F(ClipFx, PulsesCloserThanTheMinimumLengthAreDroppedAndPushTheNext) {
  const int w = 441;  // 10 ms windows
  Samples s(200 * w, 0);
  auto burst = [&](int window) {
    for (int i = window * w; i < (window + 2) * w; ++i) s[static_cast<std::size_t>(i)] = 16384;
  };
  // A kept; B 50 ms later dropped; C 110 ms after B dropped (170 ms after A); D 130 ms after C kept.
  for (int window : {20, 25, 36, 49}) burst(window);
  CAudClip* clip = Clip("a", 1, 16, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 10000, clip);
  const Samples before = Read(clip);
  CAudFxFindPulse finder(44100, AudGetStockPulse(0));
  // Analysis reads the whole clip whatever the range.
  ASSERT_TRUE(finder.Apply(track, 50000, 60000));
  const KVArray<long>& points = finder.GetPulsePoints();
  ASSERT_EQ(points.GetCount(), 4);
  EXPECT_EQ(points.GetItem(0), 10000 + 21 * w);
  EXPECT_EQ(points.GetItem(1), 16383);
  EXPECT_EQ(points.GetItem(2), 10000 + 50 * w);
  EXPECT_EQ(Read(clip), before) << "analysis writes nothing";
  EXPECT_EQ(clip->GetRegionCount(), 1);
}

TEST_F(ClipFx, EqLowPassMeetsItsDesignedLevel) {
  // Butterworth low-pass, order 1 at 1000 Hz: -3.01 dB at the corner.
  const EqParams bands[] = {{1, 1, 1000, 0, 1, 0, -60}, {0, 0, 0, 0, 0, 0, 0}};
  Samples s(44100);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int32_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 44100)));
  CAudClip* clip = Clip("a", 1, 16, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  CAudFxEq eq(44100, bands);
  ASSERT_TRUE(eq.Apply(track, 0, -1));
  const Samples got = Read(clip);
  double in = 0, out = 0;
  for (std::size_t i = 4410; i < s.size(); ++i) {
    in += static_cast<double>(s[i]) * s[i];
    out += static_cast<double>(got[i]) * got[i];
  }
  EXPECT_NEAR(10 * std::log10(out / in), -3.01, 0.05);

  const EqParams bad[] = {{1, 1, 30000, 0, 1, 0, -60}, {0, 0, 0, 0, 0, 0, 0}};
  CAudFxEq broken(44100, bad);
  EXPECT_FALSE(broken.Apply(track, 0, -1));
  EXPECT_EQ(_theAudHR, E_FAIL);
  EXPECT_EQ(Read(clip), got);
}

}  // namespace

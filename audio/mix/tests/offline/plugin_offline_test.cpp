// Plug-ins applied to clips through the offline graph: the test gain and delay loaded through
// their registration, the channel fallbacks of graph building, several passes, loops, effect
// tails, the stereo mix into a new clip, cancels; and the source and render filters on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/clipplacement.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "audio/mix/adedavid.h"
#include "audio/mix/offlinefilters.h"
#include "audio/mix/tests/offline/offline_env.h"
#include "platform/com/runtime.h"
#include "platform/media/plugin/plugin.h"
#include "testing/fxchain_fake.h"
#include "testing/plugins/delay/delay_ids.h"
#include "testing/plugins/gain/gain_ids.h"
#include "audio/mix/fxinsert.h"

namespace {

using offtest::Samples;

constexpr double k24 = 8388608.0;

// A chain that only lists its plug-ins.
class ListChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return static_cast<int>(effects.size()); }
  BOOL GetEffect(int index, IUnknown** effect) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    *effect = effects[static_cast<std::size_t>(index)];
    (*effect)->AddRef();
    return TRUE;
  }
  std::vector<IBaseFilter*> effects;
};

class PlugInFx : public testing::Test, protected offtest::OfflineEnv, protected plugtest::TestPlugIns {
 protected:
  void SetUp() override {
    Up(24);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    plugtest::RegisterPlugIns();
  }
  void TearDown() override {
    ReleasePlugIns();
    CoFreeUnusedLibraries();
    CoUninitialize();
    Down();
  }
  static Samples Sine(std::size_t frames, int channels, double amplitude, double step) {
    Samples s;
    for (std::size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        s.push_back(static_cast<std::int32_t>(std::lround(amplitude * k24 * std::sin(step * (i + 1) * (c + 1)))));
    return s;
  }
  // What the float path makes of a 24-bit value times g: float in, float product, rounded out.
  static std::int32_t Gained(double value, float g) {
    const float x = static_cast<float>(value / k24);
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(static_cast<double>(x * g) * k24), -k24, k24 - 1));
  }
  static int Channels(CAudClip* clip, int region) {
    const tWAVEFORMATEX* f = clip->GetRegionWaveFormat(region);
    return f != nullptr ? f->nChannels : 0;
  }
  static std::unique_ptr<CDict<int, CAudTrack*>> Tracks(std::initializer_list<CAudTrack*> tracks) {
    auto d = std::make_unique<CDict<int, CAudTrack*>>();
    int key = 0;
    for (CAudTrack* t : tracks) d->Add(key++, t);
    return d;
  }

};

TEST_F(PlugInFx, ModeZeroWritesAStereoClipInsideTheRangeAsMono) {
  const Samples s = Sine(3000, 2, 0.4, 0.01);
  CAudClip* clip = Clip("s", 2, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 1000, clip);
  auto sources = Tracks({track});
  CAudADEdavid fx(doc, Gain(CLSID_TestGain, 0.5f));
  ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 0, 5000, kADEdavidMono)) << std::hex << _theAudHR;
  ASSERT_EQ(clip->GetRegionCount(), 1);
  EXPECT_EQ(Channels(clip, 0), 1);
  EXPECT_EQ(clip->GetDuration(), 3000);
  const Samples got = Read(clip);
  for (std::size_t i = 0; i < 3000; ++i) {
    const float left = static_cast<float>(s[2 * i] / k24), right = static_cast<float>(s[2 * i + 1] / k24);
    ASSERT_NEAR(got[i], Gained((left + right) * 0.5f * k24, 0.5f), 1) << i;
  }
}

TEST_F(PlugInFx, ModeOneMakesAMonoClipReachingOutsideTheRangeStereoFirst) {
  const Samples s = Sine(4000, 1, 0.5, 0.02);
  CAudClip* clip = Clip("m", 1, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  auto sources = Tracks({track});
  CAudADEdavid fx(doc, Gain(CLSID_TestGain, 0.5f));
  ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 1000, 3000, kADEdavidStereo)) << std::hex << _theAudHR;
  EXPECT_EQ(clip->GetInterleave(), 2u);
  EXPECT_EQ(clip->GetDuration(), 4000);
  const Samples got = Read(clip);
  for (std::size_t i = 0; i < 4000; ++i) {
    const std::int32_t want = i >= 1000 && i < 3000 ? Gained(s[i], 0.5f) : s[i];
    ASSERT_NEAR(got[2 * i], want, 1) << i;
    ASSERT_EQ(got[2 * i + 1], got[2 * i]) << i;
  }
}

TEST_F(PlugInFx, AMonoOnlyPlugInInModeOneGivesStereoWithEqualChannels) {
  const Samples s = Sine(2000, 2, 0.3, 0.03);
  CAudClip* clip = Clip("s", 2, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  auto sources = Tracks({track});
  CAudADEdavid fx(doc, Gain(CLSID_TestGainMono, 0.5f));
  ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 0, 2000, kADEdavidStereo)) << std::hex << _theAudHR;
  ASSERT_EQ(Channels(clip, 0), 2);
  const Samples got = Read(clip);
  for (std::size_t i = 0; i < 2000; ++i) {
    const float left = static_cast<float>(s[2 * i] / k24), right = static_cast<float>(s[2 * i + 1] / k24);
    ASSERT_NEAR(got[2 * i], Gained((left + right) * 0.5f * k24, 0.5f), 1) << i;
    ASSERT_EQ(got[2 * i + 1], got[2 * i]) << i;
  }
}

TEST_F(PlugInFx, TwoPassesRunPerClipAndCountTwice) {
  const Samples s = Sine(3000, 1, 0.5, 0.02);
  CAudClip* a = Clip("a", 1, 24, s);
  CAudClip* b = Clip("b", 1, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, a);
  Place(track, 5000, b);
  auto sources = Tracks({track});
  {
    // Nothing from the first pass: each clip gets the second pass's output.
    CAudADEdavid fx(doc, Gain(CLSID_TestGainTwoPassQuiet, 0.5f));
    ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 0, 4000, kADEdavidMono));
    EXPECT_EQ(sink.lastTotal, 2 * 3000);
    EXPECT_EQ(a->GetDuration(), 3000);
    const Samples got = Read(a);
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_NEAR(got[i], Gained(s[i], 0.5f), 1) << i;
    EXPECT_EQ(Read(b), s) << "outside the range";
  }
  {
    // Silence from the first pass, then the gain: both passes go into the clip in their order.
    CAudADEdavid fx(doc, Gain(CLSID_TestGainTwoPass, 2.0f));
    ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 5000, 8000, kADEdavidMono));
    EXPECT_EQ(b->GetDuration(), 6000);
    const Samples got = Read(b);
    for (std::size_t i = 0; i < 3000; ++i) {
      ASSERT_EQ(got[i], 0) << i;
      ASSERT_NEAR(got[3000 + i], Gained(s[i], 2.0f), 1) << i;
    }
  }
}

TEST_F(PlugInFx, ALoopIsProcessedWholeKeepsItsLengthAndLoadsToMemory) {
  const Samples s = Sine(5000, 1, 0.5, 0.02);
  CAudClip* loop = Clip("l", 1, 24, s);
  loop->SetStretchable(1);
  CAudEngineTrack* track = Track(0);
  Place(track, 1000, loop);
  auto sources = Tracks({track});
  CAudADEdavid fx(doc, Delay());
  ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 2000, 3000, kADEdavidMono)) << std::hex << _theAudHR;
  EXPECT_EQ(loop->GetDuration(), 5000);
  EXPECT_TRUE(loop->IsLoadedToMem());
  const Samples got = Read(loop);
  EXPECT_NEAR(got[10], Gained(s[10], 0.5f), 1) << "the dry half before the first echo";
}

TEST_F(PlugInFx, TheDelaysTailIsMixedOverTheFollowingAudioAndLengthensTheClip) {
  const int d = 4410;
  Samples s(20000, 0);
  for (int i = 100; i < 300; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(0.4 * k24);
  for (int i = 10000; i < 20000; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(0.05 * k24);
  CAudClip* clip = Clip("a", 1, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  auto sources = Tracks({track});
  CAudADEdavid fx(doc, Delay());
  ASSERT_TRUE(fx.Apply(sources.get(), nullptr, 0, 10000, kADEdavidMono)) << std::hex << _theAudHR;
  // The delay's model: the range as input, silence after it; its tail lies over the clip's
  // audio from 10000 on and runs past the clip's end.
  const int tail = 18 * d;
  std::vector<float> w(static_cast<std::size_t>(10000 + tail), 0.0f);
  std::vector<float> y(w.size(), 0.0f);
  for (std::size_t n = 0; n < w.size(); ++n) {
    const float x = n < 10000 ? static_cast<float>(s[n] / k24) : 0.0f;
    const float delayed = n >= static_cast<std::size_t>(d) ? w[n - d] : 0.0f;
    y[n] = 0.5f * x + 0.5f * delayed;
    w[n] = x + 0.5f * delayed;
    if (n >= 10000 && n < 20000) y[n] += static_cast<float>(s[n] / k24);
  }
  ASSERT_EQ(clip->GetDuration(), 10000 + tail);
  const Samples got = Read(clip);
  for (std::size_t n = 0; n < y.size(); ++n)
    ASSERT_NEAR(got[n], std::nearbyint(y[n] * k24), 2) << n;
}

TEST_F(PlugInFx, TheStereoMixModeAddsOneNewClipHoldingTheProcessedMix) {
  const Samples s1 = Sine(6000, 1, 0.3, 0.02), s2 = Sine(4000, 2, 0.3, 0.05);
  CAudClip* c1 = Clip("a", 1, 24, s1);
  CAudClip* c2 = Clip("b", 2, 24, s2);
  CAudEngineTrack* t1 = Track(0);
  CAudEngineTrack* t2 = Track(1);
  CAudEngineTrack* target = Track(2);
  Place(t1, 0, c1);
  Place(t2, 1500, c2);
  auto sources = Tracks({t1, t2});
  auto destinations = Tracks({target});
  // The mix as the source would give it.
  std::vector<float> mix(2 * 5000);
  {
    for (CAudEngineTrack* t : {t1, t2}) {
      t->GetImp()->SetPlayPosition(1000);
      t->GetImp()->SetReadPosition(1000);
    }
    CAudioStereoMixSource source(sources.get(), 1000, 6000, 32768);
    ASSERT_TRUE(source.GetWaveDataFloat(1000, 6000, mix.data()));
  }
  CAudADEdavid fx(doc, Gain(CLSID_TestGain, 0.5f));
  ASSERT_TRUE(fx.Apply(sources.get(), destinations.get(), 1000, 6000, kADEdavidStereoMix)) << std::hex << _theAudHR;
  ASSERT_EQ(target->GetLength(), 1);
  EXPECT_EQ(target->GetStartSample(0), 1000);
  CAudClip* made = CAudClip::From(target->GetAt(0));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetInterleave(), 2u);
  ASSERT_EQ(made->GetDuration(), 5000);
  const Samples got = Read(made);
  for (std::size_t i = 0; i < mix.size(); ++i) ASSERT_NEAR(got[i], Gained(mix[i] * k24, 0.5f), 1) << i;
  EXPECT_EQ(Read(c1), s1);
  EXPECT_EQ(Read(c2), s2);
  target->RemoveAll();
  CAudEvent::Destroy(made);
}

TEST_F(PlugInFx, ACancelLeavesTheClipsDoneAndTheRestAndASecondApplyFails) {
  const Samples s = Sine(10000, 1, 0.5, 0.02);
  CAudClip* a = Clip("a", 1, 24, s);
  CAudClip* b = Clip("b", 1, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, a);
  Place(track, 20000, b);
  auto sources = Tracks({track});
  // Updates: 0, 8192 and 10000 frames of the first clip, then the second clip's start.
  sink.cancelAt = 4;
  CAudADEdavid fx(doc, Gain(CLSID_TestGain, 0.5f));
  EXPECT_FALSE(fx.Apply(sources.get(), nullptr, 0, 30000, kADEdavidMono));
  EXPECT_EQ(_theAudHR, E_ABORT);
  const Samples got = Read(a);
  for (std::size_t i = 0; i < 10000; ++i) ASSERT_NEAR(got[i], Gained(s[i], 0.5f), 1) << i;
  EXPECT_EQ(Read(b), s);
  sink.cancelAt = 0;
  EXPECT_FALSE(fx.Apply(sources.get(), nullptr, 0, 30000, kADEdavidMono)) << "one operation per object";
  EXPECT_EQ(Read(b), s);
}

TEST_F(PlugInFx, NoClipInTheRangeBuildsNothingAndChangesNothing) {
  const Samples s = Sine(1000, 1, 0.5, 0.02);
  CAudClip* clip = Clip("a", 1, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, clip);
  auto sources = Tracks({track});
  const std::string before = FileOf(clip, 0);
  CAudADEdavid fx(doc, Gain(CLSID_TestGain, 0.5f));
  EXPECT_TRUE(fx.Apply(sources.get(), nullptr, 5000, 8000, kADEdavidStereo));
  EXPECT_EQ(FileOf(clip, 0), before);
}

TEST_F(PlugInFx, AChainOfPlugInsOverEveryClipOfATrack) {
  const Samples s = Sine(3000, 1, 0.5, 0.02);
  CAudClip* a = Clip("a", 1, 24, s);
  CAudClip* b = Clip("b", 1, 24, s);
  CAudEngineTrack* track = Track(0);
  Place(track, 0, a);
  Place(track, 4000, b);
  ListChain chain;
  chain.effects = {Gain(CLSID_TestGain, 0.5f), Gain(CLSID_TestGain, 0.5f)};
  CAudADEdavid fx(doc, &chain);
  ASSERT_TRUE(fx.ApplyFilters(track, FALSE)) << std::hex << _theAudHR;
  for (CAudClip* c : {a, b}) {
    const Samples got = Read(c);
    for (std::size_t i = 0; i < 3000; ++i) {
      const float x = static_cast<float>(s[i] / k24);
      ASSERT_NEAR(got[i], std::nearbyint(static_cast<double>(x * 0.5f * 0.5f) * k24), 1) << i;
    }
  }
  ListChain empty;
  CAudADEdavid check(doc, &empty);
  EXPECT_TRUE(check.CheckPlugins(2));
  ListChain mono;
  mono.effects = {Gain(CLSID_TestGainMono, 1.0f)};
  EXPECT_FALSE(CAudADEdavid(doc, &mono).CheckPlugins(2));
  EXPECT_TRUE(CAudADEdavid(doc, &mono).CheckPlugins(1));
}

// ---- the filters on their own ----

class OfflineFilters : public PlugInFx {};

TEST_F(OfflineFilters, MediaTypesOfTheGraph) {
  CMediaType t16, tf, t24;
  WAVEFORMATEX f{};
  ASSERT_EQ(InitMediaType16PCM(44100, 2, &t16, &f), S_OK);
  EXPECT_EQ(f.nBlockAlign, 4);
  ASSERT_EQ(InitMediaType32Float(48000, 1, &tf, &f), S_OK);
  EXPECT_EQ(f.wFormatTag, 3);
  EXPECT_EQ(f.nAvgBytesPerSec, 4u * 48000);
  EXPECT_EQ(CheckMediaType(&t16, FALSE), S_OK);
  EXPECT_EQ(CheckMediaType(&tf, FALSE), E_INVALIDARG);
  EXPECT_EQ(CheckMediaType(&tf, TRUE), S_OK);
  WAVEFORMATEX f24{1, 2, 44100, 44100 * 6, 6, 24, 0};
  ASSERT_EQ(SetWaveMediaType(&t24, &f24), S_OK);
  EXPECT_EQ(CheckMediaType(&t24, TRUE), E_INVALIDARG);
  EXPECT_EQ(CheckMediaType(nullptr, TRUE), E_INVALIDARG);
}

// A 16-bit mono stream fed by a stereo clip, straight into the render filter. Its chunks are
// halved whenever twice the frames exceed what a buffer holds.
TEST_F(OfflineFilters, SourceStreamFoldsStereoInChunksAndTheRenderFilterKeepsOnlyWhatItWrote) {
  class Counter final : public ISourceAdvise {
   public:
    void OnFramesPushed(long frames) override { pushes.push_back(frames); }
    std::vector<long> pushes;
  } counter;
  Samples s;
  for (int i = 0; i < 10000; ++i) {
    s.push_back(i % 1000);
    s.push_back(-(i % 1000) + 4);
  }
  CAudClip* clip = Clip("s", 2, 16, s);
  CMediaType type;
  WAVEFORMATEX format{};
  ASSERT_EQ(InitMediaType16PCM(44100, 1, &type, &format), S_OK);
  long hr = S_OK;
  auto* src = new CPlugInSrc(nullptr, &hr, &format, 32768);
  src->AddRef();
  auto* dst = new CPlugInDst(nullptr, &hr, doc);
  dst->AddRef();
  dst->SetOutBitDepth(16);
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateGraphBuilder(&graph), S_OK);
  ASSERT_EQ(graph->AddFilter(dst, reinterpret_cast<LPCWSTR>(u"PlugIn render")), S_OK);
  ASSERT_EQ(graph->AddFilter(src, reinterpret_cast<LPCWSTR>(u"PlugIn source")), S_OK);
  CMediaType other;
  EXPECT_EQ(src->GetStream()->GetMediaType(1, &other), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(graph->ConnectDirect(src->GetPin(0), dst->GetPin(0), &type), S_OK);
  ASSERT_EQ(dst->InitFileRefs(nullptr, nullptr), S_OK);
  const std::string stereoFile = dst->GetFileRef(1)->GetFileName();
  src->GetStream()->SetAdvise(&counter);
  CAudioEventSource source(clip, -1);
  src->GetStream()->SetSourceData(&source, 0, 10000);
  dst->SetSourceData(&source, 0, 10000);
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  long done = 0;
  EXPECT_EQ(RunOfflineGraph(src, nullptr, control, events, &done, 10000), S_FALSE);
  EXPECT_EQ(counter.pushes, (std::vector<long>{4096, 2952, 2952}));
  EXPECT_EQ(src->GetStream()->PushBuffer(), S_FALSE);
  EXPECT_EQ(dst->GetWriteCount(CPlugInDst::kMono), 10000);
  EXPECT_EQ(dst->GetWriteCount(CPlugInDst::kStereo), 0);
  ASSERT_EQ(dst->ReopenFileRefs(), S_OK);
  // The written mono file holds the folded frames.
  CRegion region;
  region.SetFileRef(dst->GetFileRef(0));
  region.SetLength(10000);
  CAudClip* out = CAudClip::CreateClip();
  ASSERT_TRUE(out->GetImp()->PasteRegion(region, 0));
  const Samples got = Read(out);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], 2) << i;
  CAudEvent::Destroy(out);
  control->Release();
  events->Release();
  CGraphUtils::DisconnectAndRemoveAllFilters(graph);
  graph->Release();
  src->Release();
  dst->Release();
  EXPECT_FALSE(kvtest::HaveTool("test -e " + stereoFile)) << "the unwritten file went with its last reference";
}

TEST_F(OfflineFilters, TheLightSampleAnswersAsAStackObject) {
  CBufMediaSample sample;
  BYTE data[8] = {};
  sample.SetPointer(data, 8);
  IMediaSample* face = nullptr;
  EXPECT_EQ(sample.QueryInterface(IID_IMediaSample, reinterpret_cast<void**>(&face)), S_OK);
  EXPECT_EQ(face, &sample);
  EXPECT_EQ(sample.AddRef(), 1u);
  EXPECT_EQ(sample.GetActualDataLength(), 8);
  EXPECT_EQ(sample.IsDiscontinuity(), S_FALSE);
  sample.SetDiscontinuity(TRUE);
  EXPECT_EQ(sample.IsDiscontinuity(), S_OK);
  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample.GetMediaType(&type), S_FALSE);
  EXPECT_EQ(type, nullptr);
}

}  // namespace

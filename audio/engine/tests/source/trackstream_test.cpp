#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/filesys.h"
#include <gtest/gtest.h>

#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audtrackimp.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/testgraph.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/readplan.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"

namespace srctest {
namespace {

// The graph of a track source: the engine allocator, the test's document, a loop and scrubbing.
// A sequencer clip with fades that keeps the whole clip.
class FadeClip final : public kvtest::ExtentClip {
 public:
  FadeClip() : ExtentClip(-0x40000000, 0x40000000) { fades = true; }
};

class TrackStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = new DocEnv;
    data = env->DataDir();
    doc = env->NewDoc(44100, 16);
    ASSERT_NE(doc, nullptr);
    graph.document = doc;
    source = new CTrackSource(&graph, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(CDosFileSys::SetCacheSize(24));
  }
  void TearDown() override {
    delete source;
    CDosFileSys::FreeCacheMemory();
    NewReadPlan();
    delete env;
  }
  // A clip over a new 16-bit file whose frame i holds value(i, channel).
  CAudClip* FileClip(const std::string& name, int channels, LONG frames, int (*value)(LONG, int)) {
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const auto v = static_cast<std::int16_t>(value(i, c));
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
      }
    }
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(channels, 44100, 16), bytes));
    return env->OpenClip(doc, path);
  }
  // The stream of a track, connected as float (or 16-bit PCM) with the channel count.
  CTrackSrcStream* Stream(int track, int channels, bool pcm = false) {
    EXPECT_EQ(source->AddStream(track), S_OK);
    CTrackSrcStream* stream = source->GetStream(track);
    stream->SetFloatOutput(pcm ? FALSE : TRUE);
    CMediaType type;
    EXPECT_EQ(FillMediaType(&type, doc, pcm ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT, channels, 44100, 0), S_OK);
    EXPECT_EQ(stream->SetMediaType(&type), S_OK);
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(stream->DecideBufferSize(graph.allocator, &request), S_OK);
    return stream;
  }
  // Every track's clips of [from, from + length) in the read cache, as the disk thread leaves them.
  void Cache(LONG from, LONG length) {
    for (const auto& [number, track] : doc->GetTracks()) track->GetImp()->SetReadPosition(from);
    CRiffWaveFile* plan = GetReadPlan(doc, from, length, 0, nullptr, nullptr);
    ASSERT_EQ(ReadPlanIntoCache(plan, nullptr), S_OK);
    CDosFileSys::SwapCacheBuffers();
  }
  // Plays frames from `at` and gives the sample's floats (empty when it leaves silent).
  std::vector<float> Play(CTrackSrcStream* stream, LONG at, int frames, HRESULT expect = S_OK) {
    source->SetTransportPlaying(TRUE);
    source->SetPosition(at);
    Cache(std::min(at, at - frames), 3 * frames);
    return Fill(stream, frames, expect);
  }
  std::vector<float> Fill(CTrackSrcStream* stream, int frames, HRESULT expect = S_OK) {
    return graph.Fill(stream, frames, expect, &lastTime);
  }

  DocEnv* env = nullptr;
  std::string data;
  SourceTestGraph graph;
  CTrackSource* source = nullptr;
  HRESULT hr = E_FAIL;
  CAudEngineDocument* doc = nullptr;
  REFERENCE_TIME lastTime = -1;
  // Sequencer clips outlive the document's placements.
  FadeClip fade;
  FadeClip fade2;
};

int Ramp(LONG i, int) { return static_cast<int>(i) + 1; }
int Thousand(LONG, int) { return 1000; }
int LeftRight(LONG, int c) { return c == 0 ? 1000 : 3000; }
constexpr float kUnit = 1.0f / 32768.0f;

TEST_F(TrackStreamTest, ClipInsideABlockIsFramedBySilence) {
  doc->GetTrack(1, TRUE)->Add(50, FileClip("a.wav", 1, 100, Ramp), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1);
  const std::vector<float> out = Play(stream, 0, 256);
  ASSERT_EQ(out.size(), 256u);
  for (LONG i = 0; i < 256; ++i) {
    // Silence is the configured zero-fill pattern, far below any sample.
    const float want = i >= 50 && i < 150 ? static_cast<float>(i - 50 + 1) * kUnit : 0.0f;
    ASSERT_NEAR(out[static_cast<std::size_t>(i)], want, 1e-12) << i;
  }
  EXPECT_EQ(stream->GetStartSample(), 256);
  EXPECT_EQ(lastTime, 0);
  Play(stream, 441, 10);
  EXPECT_EQ(lastTime, 100000);
}

TEST_F(TrackStreamTest, OverlappingClipsAreAddedAndTrimAndPhaseApply) {
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  track->Add(0, FileClip("a.wav", 1, 200, Thousand), nullptr, nullptr, FALSE);
  track->Add(100, FileClip("b.wav", 1, 200, Ramp), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1);
  std::vector<float> out = Play(stream, 0, 400);
  for (LONG i = 0; i < 400; ++i) {
    float want = i < 200 ? 1000 * kUnit : 0.0f;
    if (i >= 100 && i < 300) want += static_cast<float>(i - 100 + 1) * kUnit;
    ASSERT_NEAR(out[static_cast<std::size_t>(i)], want, 1e-7) << i;
  }
  // Out of phase and at trim -6.0206 dB: half, negated.
  track->SetInPhase(FALSE);
  track->SetTrimDB(-6.0206f);
  out = Play(stream, 0, 100);
  EXPECT_NEAR(out[10], -0.5f * 1000 * kUnit, 1e-5);
}

TEST_F(TrackStreamTest, SilentTracksLeaveMarkedForZeroFill) {
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  track->Add(1000, FileClip("a.wav", 1, 200, Thousand), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1);
  // No clip in the block.
  EXPECT_TRUE(Play(stream, 0, 256).empty());
  EXPECT_EQ(stream->GetStartSample(), 256);
  // Archived and over-muted tracks are silent where their clips sound.
  EXPECT_FALSE(Play(stream, 1000, 100).empty());
  track->SetArchive(TRUE);
  EXPECT_TRUE(Play(stream, 1000, 100).empty());
  track->SetArchive(FALSE);
  track->SetOverMute(TRUE);
  EXPECT_TRUE(Play(stream, 1000, 100).empty());
  // Stopped transport: silence too.
  track->SetOverMute(FALSE);
  source->SetTransportPlaying(FALSE);
  EXPECT_TRUE(Fill(stream, 100).empty());
}

TEST_F(TrackStreamTest, FadesFollowTheirCurves) {
  struct Case {
    LONG kind;
    double (*gain)(double x);
  };
  const Case cases[] = {
      {1, [](double x) { return x; }},
      {-2, [](double x) { return x * x; }},
      {2, [](double x) { return 1.0 - (x - 1.0) * (x - 1.0); }},
  };
  CAudClip* audio = FileClip("a.wav", 1, 400, Thousand);
  fade.duration = 400;
  fade.fadeIn = 100;
  fade.fadeOut = 50;
  doc->GetTrack(1, TRUE)->Add(0, audio, &fade, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1);
  for (const Case& c : cases) {
    fade.kindIn = c.kind;
    fade.kindOut = c.kind;
    const std::vector<float> out = Play(stream, 0, 400);
    for (LONG i = 0; i < 100; ++i) {
      ASSERT_NEAR(out[static_cast<std::size_t>(i)], 1000 * kUnit * c.gain(i / 100.0), 1e-5) << c.kind << " at " << i;
    }
    EXPECT_FLOAT_EQ(out[200], 1000 * kUnit);
    // The fade-out mirrors the fade-in's shape: kind 1 and 2 fall as 1 - x and (1 - x)^2 ...
    const double x = 10 / 50.0;
    const double outGain = c.kind == 1 ? 1 - x : c.kind == 2 ? (1 - x) * (1 - x) : 1 - x * x;
    EXPECT_NEAR(out[360], 1000 * kUnit * outGain, 1e-5) << c.kind;
  }
  // A fade met in the middle of a block that starts inside it.
  fade.kindIn = 1;
  const std::vector<float> out = Play(stream, 30, 40);
  EXPECT_NEAR(out[0], 1000 * kUnit * 0.30, 1e-6);
  EXPECT_NEAR(out[39], 1000 * kUnit * 0.69, 1e-6);
}

TEST_F(TrackStreamTest, StereoClipOnAMonoTrackWithAFadeIsTheMeanOfItsChannels) {
  CAudClip* audio = FileClip("s.wav", 2, 400, LeftRight);
  fade.duration = 400;
  fade.fadeIn = 100;
  doc->GetTrack(1, TRUE)->Add(0, audio, &fade, nullptr, FALSE);
  // The same clip on a stereo stream keeps its channels.
  doc->GetTrack(2, TRUE)->Add(0, FileClip("s2.wav", 2, 400, LeftRight), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1);
  CTrackSrcStream* wide = Stream(2, 2);
  const std::vector<float> out = Play(stream, 0, 200);
  EXPECT_NEAR(out[50], 2000 * kUnit * 0.5, 1e-6);
  EXPECT_NEAR(out[150], 2000 * kUnit, 1e-6);
  const std::vector<float> both = Play(wide, 0, 200);
  EXPECT_FLOAT_EQ(both[2 * 150], 1000 * kUnit);
  EXPECT_FLOAT_EQ(both[2 * 150 + 1], 3000 * kUnit);
}

TEST_F(TrackStreamTest, LoopEndAndBackwardScrub) {
  doc->GetTrack(1, TRUE)->Add(0, FileClip("a.wav", 1, 10000, Ramp), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1);
  // A block across the loop end renders up to it and asks the caller to wrap.
  graph.SetLoop(100, 1000);
  std::vector<float> out = Play(stream, 900, 256, E_UNEXPECTED);
  EXPECT_FLOAT_EQ(out[99], 1000 * kUnit);
  EXPECT_EQ(stream->GetStartSample(), 1000);
  graph.SetLoop(-1, -1);
  // Scrubbing backwards renders the frames before the start, forwards, and moves back.
  graph.SetScrubRate(-0.5);
  out = Play(stream, 5000, 100);
  EXPECT_FLOAT_EQ(out[0], (4900 + 1) * kUnit);
  EXPECT_FLOAT_EQ(out[99], (4999 + 1) * kUnit);
  EXPECT_EQ(stream->GetStartSample(), 4900);
}

TEST_F(TrackStreamTest, DeepStereoFramesStayWholeAcrossCacheReads) {
  // 24-bit stereo frames (6 bytes) of a file the engine wrote: blocks that cross from one cache
  // read to the next find every frame whole.
  const LONG frames = 60000;
  std::vector<unsigned char> bytes;
  for (LONG i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const std::int32_t v = (c == 0 ? 1 : -1) * i * 16;
      for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
  }
  const std::string path = data + "/deep.wav";
  ASSERT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(2, 44100, 24), bytes));
  doc->GetTrack(1, TRUE)->Add(0, env->OpenClip(doc, path), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 2);
  const LONG chunk = (CDosFileSys::GetDiskSeekAlignment() + GetPlanCacheBufSize()) / 6;
  for (LONG at : {chunk - 100, 2 * chunk - 1000}) {
    const std::vector<float> out = Play(stream, at, 2048);
    ASSERT_EQ(out.size(), 4096u);
    for (LONG f = 0; f < 2048; ++f) {
      ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(2 * f)], (at + f) * 16 / 8388608.0f) << at + f;
      ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(2 * f + 1)], -(at + f) * 16 / 8388608.0f) << at + f;
    }
  }
}

TEST_F(TrackStreamTest, SixteenBitPathGivesTheFileSamples) {
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  track->SetOutputChannel(0);
  track->Add(100, FileClip("a.wav", 1, 3000, Ramp), nullptr, nullptr, FALSE);
  CTrackSrcStream* stream = Stream(1, 1, true);
  source->SetTransportPlaying(TRUE);
  source->SetPosition(0);
  const std::vector<float> raw = Fill(stream, 1024);
  ASSERT_EQ(raw.size(), 512u);  // 1024 16-bit samples
  std::vector<std::int16_t> out(1024);
  std::memcpy(out.data(), raw.data(), 2048);
  for (LONG i = 0; i < 1024; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], i < 100 ? 0 : i - 100 + 1) << i;
  EXPECT_EQ(stream->GetStartSample(), 1024);
  // Nothing sounds after the clip: the sample is only marked.
  source->SetPosition(5000);
  EXPECT_TRUE(Fill(stream, 1024).empty());
}

TEST_F(TrackStreamTest, ChannelCountFollowsClipsOrTheMode) {
  CAudEngineTrack* track = doc->GetTrack(1, TRUE);
  CTrackSrcStream* stream = Stream(1, 1);
  // Without clips and without an input port: mono.
  EXPECT_EQ(stream->GetChannelCount(), 1);
  track->Add(0, FileClip("s.wav", 2, 100, LeftRight), nullptr, nullptr, FALSE);
  EXPECT_EQ(stream->GetChannelCount(), 2);
  // The offered type has that count.
  CMediaType type;
  EXPECT_EQ(stream->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.Format())->nChannels, 2);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.Format())->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
  EXPECT_EQ(stream->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(stream->GetMediaType(-1, &type), E_INVALIDARG);
}

}  // namespace
}  // namespace srctest

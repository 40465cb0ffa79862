#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/clipimp.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/testgraph.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/media/filtergraph.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "testing/outsideprogram.h"

namespace srctest {
namespace {

using kv::test::TestSinkFilter;

// What arrives at a stream's sink: each sample's start, length and first frame's position.
struct Block {
  REFERENCE_TIME start;
  LONG frames;
  bool discontinuity;
  std::vector<float> data;
};

class TrackSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = new DocEnv;
    doc = env->NewDoc(44100, 16);
    ASSERT_NE(doc, nullptr);
    graph.document = doc;
    ASSERT_EQ(CreateFilterGraphManager(&manager), S_OK);
    HRESULT hr = E_FAIL;
    source = new CTrackSource(&graph, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(manager->AddFilter(source, u"source"), S_OK);
    ASSERT_EQ(source->SetDocument(doc), S_OK);
    ASSERT_TRUE(CDosFileSys::SetCacheSize(CalcCacheSize(doc) + 8));
  }
  void TearDown() override {
    Control(&IMediaControl::Stop);
    source->StopDiskThread();
    CGraphUtils::DisconnectAndRemoveAllFilters(manager.Get());
    manager.Reset();
    CDosFileSys::FreeCacheMemory();
    NewReadPlan();
    delete env;
  }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }
  // A track stream connected to a sink that records every block.
  void Connect(int track) {
    ASSERT_EQ(source->AddStream(track), S_OK);
    auto* sink = new TestSinkFilter(&graph);
    ASSERT_EQ(manager->AddFilter(sink, u"sink"), S_OK);
    sink->m_pin.onSample = [this](IMediaSample* sample) {
      Block block{};
      REFERENCE_TIME end = 0;
      sample->GetTime(&block.start, &end);
      block.frames = sample->GetActualDataLength() / 4;
      block.discontinuity = sample->IsDiscontinuity() == S_OK;
      if (!IsDeferredZerofill(sample)) {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        block.data.assign(reinterpret_cast<float*>(p), reinterpret_cast<float*>(p) + block.frames);
      }
      blocks.push_back(block);
      return S_OK;
    };
    ASSERT_EQ(manager->ConnectDirect(source->GetStream(track), &sink->m_pin, nullptr), S_OK);
  }
  // A clip over a new mono 16-bit file whose frame i holds i & 0x7FFF.
  CAudClip* RampClip(const std::string& name, LONG frames) {
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames; ++i) {
      bytes.push_back(static_cast<unsigned char>(i & 0xFF));
      bytes.push_back(static_cast<unsigned char>((i >> 8) & 0x7F));
    }
    const std::string path = env->DataDir() + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, 44100, 16), bytes));
    return env->OpenClip(doc, path);
  }
  // Places a clip on a track with the sequencer clip that every placement of a played track has.
  void Place(int track, LONG at, CAudClip* clip) {
    extents.push_back(std::make_unique<kvtest::ExtentClip>(at, at + clip->GetDuration()));
    ASSERT_GE(doc->GetTrack(track, TRUE)->Add(at, clip, extents.back().get(), nullptr, FALSE), 0);
  }
  // Starts playing at a position as the transport does: primed cache, the graph running.
  void Start(LONG at) {
    if (!graph.allocated) {
      ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
      graph.allocated = true;
    }
    Control(&IMediaControl::Stop);
    source->SetTransportPlaying(TRUE);
    source->SetPosition(at);
    ASSERT_EQ(Control(&IMediaControl::Pause), S_OK);
    ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
    blocks.clear();
  }
  // One block, then the cache fills the disk thread would do.
  HRESULT Produce(LONG frames) {
    const HRESULT hr = source->ProduceBlock(frames);
    while (source->GetFillRequests() > 0) EXPECT_EQ(source->FillCache(), S_OK);
    return hr;
  }

  DocEnv* env = nullptr;
  CAudEngineDocument* doc = nullptr;
  SourceTestGraph graph;
  kv::ComPtr<IGraphBuilder> manager;
  CTrackSource* source = nullptr;
  std::vector<Block> blocks;
  // Sequencer clips outlive the document's placements.
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
};

LONG SampleOf(REFERENCE_TIME t) { return static_cast<LONG>((t * 44100 + 5000000) / 10000000); }

TEST_F(TrackSourceTest, NothingConnectedProducesNothing) {
  EXPECT_EQ(source->ProduceBlock(1024), 1);
  ASSERT_EQ(source->AddStream(1), S_OK);
  EXPECT_EQ(source->AddStream(1), S_FALSE);
  EXPECT_EQ(source->ProduceBlock(1024), 1);
  EXPECT_EQ(source->RemoveStream(1), S_OK);
  EXPECT_EQ(source->RemoveStream(1), S_FALSE);
}

TEST_F(TrackSourceTest, BlocksSplitAtTheLoopEndAndNegativeStartsBeginAtZero) {
  Place(1, 0, RampClip("a.wav", 100000));
  Connect(1);
  // A block wholly before the start moves to 0 with a discontinuity.
  Start(-5000);
  ASSERT_EQ(Produce(1024), S_OK);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].start, 0);
  EXPECT_TRUE(blocks[0].discontinuity);
  // A block across the loop end: up to it, then from the loop start marked as a jump.
  graph.SetLoop(10000, 20000);
  Start(19500);
  ASSERT_EQ(Produce(1024), S_OK);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(SampleOf(blocks[0].start), 19500);
  EXPECT_EQ(blocks[0].frames, 500);
  EXPECT_NEAR(blocks[0].data[0] * 32768, 19500, 1e-3);
  EXPECT_EQ(SampleOf(blocks[1].start), 10000);
  EXPECT_EQ(blocks[1].frames, 524);
  EXPECT_TRUE(blocks[1].discontinuity);
  EXPECT_NEAR(blocks[1].data[0] * 32768, 10000, 1e-3);
  EXPECT_EQ(source->GetStreamPosition(), 10524);
}

TEST_F(TrackSourceTest, StreamMetersFollowTheConnectionAndTheGraphClock) {
  Place(1, 0, RampClip("a.wav", 100000));
  Connect(1);
  CTrackSrcStream* stream = source->GetStream(1);
  ASSERT_NE(stream->GetLevelMeter(), nullptr);
  ASSERT_NE(stream->GetInputMeter(), nullptr);
  EXPECT_EQ(stream->GetLevelMeter()->GetChannels(), 1);
  EXPECT_EQ(stream->GetInputMeter()->GetChannels(), 1);
  // The graph's clock reaches both meters as the stream becomes active.
  // Counted: the meters keep the clock as long as they need it.
  IReferenceClock* rc = (new kv::test::TestClock)->Interface();
  ASSERT_EQ(source->SetSyncSource(rc), S_OK);
  Start(0);
  EXPECT_TRUE(stream->GetLevelMeter()->HasClock());
  EXPECT_TRUE(stream->GetInputMeter()->HasClock());
  ASSERT_EQ(Produce(1024), S_OK);
  EXPECT_EQ(stream->GetLevelMeter()->GetFeedAllocations(), 0);
  Control(&IMediaControl::Stop);
  source->SetSyncSource(nullptr);
  rc->Release();
}

// Every disk read takes a millisecond of the test's clock.
kv::ManualClock* g_readClock = nullptr;
int g_timedReads = 0;
void ReadTakesAMillisecond(int, std::int64_t, LONG) {
  ++g_timedReads;
  g_readClock->Advance(1);
}

// The cache fills are disk work on the disk meter: a pause starts its figures over, and each fill
// counts as long as its reads took.
TEST_F(TrackSourceTest, CacheFillsAreTimedOnTheDiskMeter) {
  Place(1, 0, RampClip("a.wav", 400000));
  Connect(1);
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting scoped{clock};
  g_readClock = &clock;
  g_timedReads = 0;
  SetPlanReadObserver(&ReadTakesAMillisecond);
  {
    CAudTimingScope earlier(AudDiskTimer());
    clock.Advance(500);
  }
  Start(0);
  const double primed = AudDiskTimer().Read();
  EXPECT_GT(primed, 0.0) << "the pause's two fills";
  EXPECT_LE(primed, 0.001 * g_timedReads) << "and not what was measured before it";
  AudDiskTimer().Read();
  bool filled = false;
  for (int block = 0; block < 200 && !filled; ++block) {
    const int before = g_timedReads;
    ASSERT_EQ(Produce(1024), S_OK);
    if (g_timedReads > before) {
      filled = true;
      EXPECT_DOUBLE_EQ(AudDiskTimer().Read(), 0.001 * (g_timedReads - before)) << "one fill";
    }
  }
  EXPECT_TRUE(filled);
  SetPlanReadObserver(nullptr);
  g_readClock = nullptr;
}

TEST_F(TrackSourceTest, MixdownRunsUntilTheLongestTrackEnds) {
  Place(1, 0, RampClip("a.wav", 10000));
  Connect(1);
  ASSERT_EQ(source->SetDocument(doc), S_OK);
  EXPECT_EQ(source->GetLongestDuration(), 10000);
  LONG position = 0;
  LONG end = 0;
  EXPECT_FALSE(source->IsBeforeEnd(&position, &end));  // not running
  Start(0);
  ASSERT_TRUE(source->IsBeforeEnd(&position, &end));
  EXPECT_EQ(end, 10000);
  EXPECT_EQ(position, 0);
  // A later end of the caller's stays.
  end = 20000;
  source->SetPosition(15000);
  ASSERT_TRUE(source->IsBeforeEnd(&position, &end));
  EXPECT_EQ(position, 15000);
  source->SetPosition(20000);
  EXPECT_FALSE(source->IsBeforeEnd(&position, &end));
  EXPECT_EQ(position, 20000);
  // While recording the mixdown goes on.
  graph.recording = TRUE;
  EXPECT_TRUE(source->IsBeforeEnd(&position, &end));
}

TEST_F(TrackSourceTest, DiskThreadPriorityOnlyWhileItRuns) {
  EXPECT_EQ(source->SetDiskThreadPriority(2), E_UNEXPECTED);
  ASSERT_EQ(source->StartDiskThread(), S_OK);
  EXPECT_TRUE(source->IsDiskThreadRunning());
  EXPECT_EQ(source->SetDiskThreadPriority(2), S_OK);
  EXPECT_EQ(source->GetDiskThreadPriority(), 2);
  ASSERT_EQ(source->StopDiskThread(), S_OK);
  EXPECT_FALSE(source->IsDiskThreadRunning());
  EXPECT_EQ(source->GetDiskThreadPriority(), -15);
}

TEST_F(TrackSourceTest, LoopShorterThanABlockWidensToOneBlock) {
  Place(1, 0, RampClip("a.wav", 100000));
  Connect(1);
  graph.SetLoop(5000, 5300);
  Start(5100);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Produce(1024), S_OK);
  LONG from = -1;
  LONG thru = -1;
  graph.GetLoopRange(&from, &thru);
  EXPECT_EQ(thru, 5000 + 1024);
  ASSERT_EQ(blocks.size(), 3u);
  for (const Block& b : blocks) {
    EXPECT_EQ(SampleOf(b.start), 5000);
    EXPECT_EQ(b.frames, 1024);
    EXPECT_TRUE(b.discontinuity);
    EXPECT_NEAR(b.data[1023] * 32768, 6023, 1e-3);
  }
}

// Ramp clips across cache swaps, seeks, loop wraps and region borders: every frame in place.
TEST_F(TrackSourceTest, RampFramesArriveInPlaceForAnyBlockSize) {
  const LONG at = 3000;
  Place(1, at, RampClip("a.wav", 200000));
  Connect(1);
  auto expect = [&](LONG t) -> double { return t >= at && t < at + 200000 ? ((t - at) & 0x7FFF) : 0; };
  auto check = [&](LONG first, LONG count) {
    LONG t = first;
    for (const Block& b : blocks) {
      for (LONG f = 0; f < b.frames; ++f, ++t) {
        const double got = b.data.empty() ? 0.0 : b.data[static_cast<std::size_t>(f)] * 32768.0;
        ASSERT_NEAR(got, expect(t), 1e-3) << "frame " << t << " block at " << SampleOf(b.start);
      }
    }
    EXPECT_EQ(t, first + count);
  };
  for (LONG block : {64L, 333L, 1024L, 4096L}) {
    graph.blockSize = block;
    ASSERT_TRUE(CDosFileSys::SetCacheSize(CalcCacheSize(doc) + 8));
    for (LONG start : {0L, 2990L, 150000L}) {
      Start(start);
      const LONG total = 120000;
      for (LONG done = 0; done < total; done += block) ASSERT_EQ(Produce(block), S_OK);
      check(start, (total + block - 1) / block * block);
    }
  }
  EXPECT_GT(source->GetSwapCount(), 10);

  // libsndfile reads the same frames from the file as the stream delivered from the clip's start.
  if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "python3-soundfile missing";
  graph.blockSize = 1024;
  Start(at);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(Produce(1024), S_OK);
  std::vector<std::int16_t> streamed;
  for (const Block& b : blocks) {
    for (float v : b.data) streamed.push_back(static_cast<std::int16_t>(std::lround(v * 32768.0f)));
  }
  ASSERT_EQ(streamed.size(), 60u * 1024u);
  const std::string raw = env->DataDir() + "/streamed.raw";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(streamed.data()),
                                             static_cast<std::streamsize>(streamed.size() * 2));
  const std::string script = "import soundfile, numpy, sys; d = soundfile.read(sys.argv[1], dtype='int16')[0]; "
                             "s = numpy.fromfile(sys.argv[2], '<i2'); sys.exit(0 if (d[:len(s)] == s).all() else 1)";
  EXPECT_EQ(kvtest::System(kvtest::Python() + " -c \"" + script + "\" '" + env->DataDir() + "/a.wav' '" + raw + "'"), 0);
}

TEST_F(TrackSourceTest, LoopWrapsKeepTheCacheFilled) {
  Place(1, 0, RampClip("a.wav", 200000));
  Connect(1);
  graph.SetLoop(20000, 90000);
  graph.blockSize = 1000;
  Start(80000);
  LONG t = 80000;
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Produce(1000), S_OK);
  int wraps = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    // The first block after the start is a jump too.
    if (i > 0 && b.discontinuity) {
      EXPECT_EQ(t, 90000);
      t = 20000;
      ++wraps;
    }
    EXPECT_EQ(SampleOf(b.start), t);
    for (LONG f = 0; f < b.frames; ++f, ++t) {
      ASSERT_NEAR(b.data[static_cast<std::size_t>(f)] * 32768.0, t & 0x7FFF, 1e-3) << t;
    }
  }
  EXPECT_EQ(wraps, 5);
}

TEST_F(TrackSourceTest, ScrubReversalRefillsWithoutSwapping) {
  Place(1, 0, RampClip("a.wav", 200000));
  Connect(1);
  graph.SetScrubRate(1.0);
  Start(50000);
  ASSERT_EQ(source->ProduceBlock(512), S_OK);
  while (source->GetFillRequests() > 0) source->FillCache();
  const int swaps = source->GetSwapCount();
  const LONG trigger = source->GetSwapTrigger();
  graph.SetScrubRate(-1.0);
  ASSERT_EQ(source->ProduceBlock(512), S_OK);
  EXPECT_EQ(source->GetSwapCount(), swaps);
  EXPECT_EQ(source->GetFillRequests(), 1);
  EXPECT_EQ(source->GetFillPosition(), trigger - GetPlanCacheBufSize() / 2);
  EXPECT_EQ(source->GetWindowEnd(), trigger);
  // Backwards, the stream renders the frames before its start and moves back.
  EXPECT_EQ(source->GetStream(1)->GetStartSample(), 50000 + 512 - 512);
}

TEST_F(TrackSourceTest, DiskThreadWakesOftenEnoughAndFillsWhatIsAsked) {
  // One cache buffer of 16-bit samples at 44.1 kHz, or at most 100 ms while recording.
  EXPECT_EQ(source->GetDiskWaitMsec(), static_cast<DWORD>((1000LL * (GetPlanCacheBufSize() / 2) + 22050) / 44100));
  graph.recording = TRUE;
  EXPECT_LE(source->GetDiskWaitMsec(), 100u);
  graph.recording = FALSE;

  Place(1, 0, RampClip("a.wav", 400000));
  Connect(1);
  Start(0);
  HANDLE pass = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  source->SetPassEvent(pass);
  ASSERT_EQ(source->StartDiskThread(), S_OK);
  // The audio thread's passes, each signalled; the next block waits for the fill it asked for.
  LONG t = 0;
  for (int i = 0; i < 150; ++i) {
    // A block never overtakes the fills: the disk thread keeps up here, as it must in play.
    for (int wait = 0; wait < 20000 && (source->GetFillRequests() > 0 || source->IsFilling()); ++wait) Sleep(1);
    ASSERT_EQ(source->ProduceBlock(2048), S_OK);
    SetEvent(pass);
  }
  ASSERT_EQ(source->StopDiskThread(), S_OK);
  source->SetPassEvent(nullptr);
  CloseHandle(pass);
  EXPECT_FALSE(graph.starved);
  for (const Block& b : blocks) {
    for (LONG f = 0; f < b.frames; ++f, ++t) ASSERT_NEAR(b.data[static_cast<std::size_t>(f)] * 32768.0, t & 0x7FFF, 1e-3);
  }
  EXPECT_EQ(t, 150 * 2048);
}

}  // namespace
}  // namespace srctest

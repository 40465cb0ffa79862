#include "audio/engine/deviceset.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/base/filesys.h"
#include "audio/base/wavefile.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/engine/audiorenderer.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/mix/tests/graphfixtures.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/floattype.h"
#include "audio/engine/core32.h"
#include "audio/engine/recorder.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "platform/win/sync.h"
#include "testing/outsideprogram.h"

namespace {

using kv::media::WaveBackendSetup;

WAVEFORMATEX Format(WORD channels, WORD bytes, WORD bits, DWORD rate = 44100) {
  const WORD align = static_cast<WORD>(channels * bytes);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// The engine opened on the wave-API core over stepped null or WAV-file devices, with the device
// set's outputs made and sized.
class DeviceSetTest : public kvtest::AudEngineTest {
 protected:
  void Open(WaveBackendSetup setup) {
    setup.stepped = true;
    kv::media::SelectWaveBackend(setup);
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
    core = CAudExtension::GetCore();
    ASSERT_NE(dynamic_cast<CCore32*>(core), nullptr);
    ASSERT_EQ(set.m_table.EnumerateDevices(core, {true, true}, {true, true}), S_OK);
    ASSERT_EQ(set.CreateOutputs(static_cast<int>(set.m_table.m_outputs.size())), S_OK);
  }
  void OpenNull(int outputs = 2) {
    WaveBackendSetup s;
    s.kind = WaveBackendSetup::Kind::kNull;
    s.outputs = outputs;
    Open(s);
  }
  // WAV-file devices: one output writing the returned file, one input reading an empty file of the
  // rate and channels beside it (the device table wants a record side too).
  std::string OpenWavFiles(const std::string& stem, int rate, int channels) {
    const std::string path = ::testing::TempDir() + "/" + stem + std::to_string(getpid()) + ".wav";
    WaveBackendSetup s;
    s.kind = WaveBackendSetup::Kind::kWavFile;
    s.outputs = 1;
    s.outputFile = path;
    s.inputFile = path + ".in.wav";
    SF_INFO in{0, rate, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    sf_close(sf_open(s.inputFile.c_str(), SFM_WRITE, &in));
    Open(s);
    return path;
  }
  // Output 0 with `buffers` buffers of `frames` frames in the format, opened and prepared.
  void Allocate(const WAVEFORMATEX& format, LONG frames, int buffers) {
    set.m_nFramesPerBuffer = frames;
    CWaveOutDev* out = set.GetOutput(0);
    ASSERT_EQ(out->AllocBuffers(buffers, 0, static_cast<DWORD>(frames) * format.nBlockAlign), S_OK);
    out->GetBlock()->format = format;
    ASSERT_EQ(set.SetOutputEnabled(0, TRUE), S_OK);
    block = out->GetBlock();
  }
  // Null devices whose one stereo 16-bit input records a ramp, two buffers of four frames, and
  // output 0 in the same format; the period computed for both sides is those four frames.
  void OpenRampInput(CWaveInDev** in) {
    WaveBackendSetup s;
    s.kind = WaveBackendSetup::Kind::kNull;
    s.input = kv::media::NullInput::kRamp;
    Open(s);
    ASSERT_EQ(set.CreateInputs(1), S_OK);
    *in = set.GetInputDevice(0);
    ASSERT_EQ((*in)->AllocBuffers(2, 0, 4 * 4), S_OK);
    (*in)->GetBlock()->format = Format(2, 2, 16);
    Allocate(Format(2, 2, 16), 4, 2);
    SmallPeriod();
  }
  void Start(const WAVEFORMATEX& format, LONG frames, int buffers = 2) {
    Allocate(format, frames, buffers);
    int last = -1;
    ASSERT_EQ(set.OpenOutputs(&last), S_OK);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(set.PrepareOutputs(), S_OK);
  }
  void TearDown() override {
    CDXDeviceSet::SetScrubbing(FALSE);
    set.CloseOutputs();
    set.CreateOutputs(0);
    set.CloseInputs();
    set.CreateInputs(0);
    set.m_bOpenInputFirst = FALSE;
    set.m_nDriverId = 0;
    set.m_bSingleDriver = FALSE;
    set.m_nPacking = 0;
    set.m_table = CWaveDeviceTable();
    set.m_nSampleRate = 44100;
    set.m_nLatencyMsec = 100;
    set.SetPosition(0);
    set.SetTimingCallbacks(nullptr, 0, nullptr, 0, FALSE);
    kvtest::AudEngineTest::TearDown();
    kv::media::SelectWaveBackend({});
  }
  // A period of four frames when it is computed: 1 ms at 4 kHz on cards of one-frame granules.
  void SmallPeriod() {
    set.m_nSampleRate = 4000;
    set.m_nLatencyMsec = 1;
    for (PhysicalDevice& card : set.m_table.m_physical) {
      for (auto& row : card.granularity) std::fill(std::begin(row), std::end(row), 1);
    }
  }
  std::vector<float> Block(LONG frames, float left, float right) {
    std::vector<float> v(static_cast<std::size_t>(frames) * 2);
    for (LONG f = 0; f < frames; ++f) {
      v[2 * f] = left;
      v[2 * f + 1] = right;
    }
    return v;
  }

  CDXDeviceSet& set = CDXDeviceSet::Get();
  IDXWaveCore* core = nullptr;
  WaveCoreBlock* block = nullptr;
};

TEST_F(DeviceSetTest, FloatBlocksBecomeDeviceSamples) {
  OpenNull();
  Start(Format(2, 2, 16), 4);
  float data[8] = {0.5f, -1.0f, 1.5f, 0.25f, -2.0f, 0.0f, 1.0f / 32768, -0.5f};
  ASSERT_EQ(set.DeliverOutputBlock(0, data, 8, FALSE), S_OK);
  const auto* s = reinterpret_cast<const short*>(block->data[0]);
  const short expected[8] = {16384, -32768, 32767, 8192, -32768, 0, 1, -16384};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], expected[i]) << i;
  EXPECT_EQ(block->fillIndex, 1);
  EXPECT_EQ(block->values[0], 4u);
  EXPECT_EQ(block->submitted.load(), 1);
  EXPECT_NE(block->headers[0].dwFlags & WHDR_INQUEUE, 0u);
  EXPECT_EQ(set.m_devicePosition[0], 4);
}

TEST_F(DeviceSetTest, DeepSamplesInWordsAndMonoCards) {
  struct Case {
    WAVEFORMATEX format;
    int packing;
    int channels;  // of the card
    float left;
    float right;
    LONG expectLeft;
    LONG expectRight;
  };
  const Case cases[] = {
      {Format(2, 4, 24), 2, 2, 0.5f, -0.25f, 1 << 30, -(1 << 29)},
      {Format(2, 4, 24), 4, 2, 1.0f, -1.0f, 0x7FFFFF00, static_cast<LONG>(0x80000000u)},
      {Format(2, 4, 24), 0, 2, 0.5f, -0.25f, 1 << 22, -(1 << 21)},
      {Format(2, 2, 16), 0, 1, 0.2f, 0.6f, 13107, 13107},
  };
  OpenNull();
  for (const Case& c : cases) {
    set.m_nPacking = c.packing;
    set.m_table.OutputPhysical(0).channels = c.channels;
    Start(c.format, 2);
    std::vector<float> v = Block(2, c.left, c.right);
    ASSERT_EQ(set.DeliverOutputBlock(0, v.data(), 4, FALSE), S_OK);
    LONG got[2];
    if (c.format.nBlockAlign == 8) {
      std::memcpy(got, block->data[0] + 8, 8);
    } else {
      const auto* s = reinterpret_cast<const short*>(block->data[0]);
      got[0] = s[2];
      got[1] = s[3];
    }
    EXPECT_EQ(got[0], c.expectLeft) << c.packing << "/" << c.channels;
    EXPECT_EQ(got[1], c.expectRight) << c.packing << "/" << c.channels;
    set.CloseOutputs();
    set.CreateOutputs(2);
  }
}

TEST_F(DeviceSetTest, PackedSamplesStayInsideTheBlock) {
  OpenNull();
  // Three frames of 24-bit stereo fill exactly the first 18 bytes of a buffer.
  Start(Format(2, 3, 24), 3, 2);
  std::memset(block->data[0], 0x5A, 4096);
  float data[6] = {0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 0.25f};
  ASSERT_EQ(set.DeliverOutputBlock(0, data, 6, FALSE), S_OK);
  const BYTE* p = block->data[0];
  auto sample = [p](int i) { return static_cast<int>(static_cast<unsigned>(p[3 * i]) << 8 | static_cast<unsigned>(p[3 * i + 1]) << 16 | static_cast<unsigned>(p[3 * i + 2]) << 24) >> 8; };
  const int expected[6] = {1 << 22, -(1 << 22), 8388607, -8388608, 0, 1 << 21};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sample(i), expected[i]) << i;
  for (int i = 18; i < 30; ++i) EXPECT_EQ(p[i], 0x5A) << "byte " << i << " lies past the block";
}

TEST_F(DeviceSetTest, ShortBlocksShareABufferAndLongOnesSpill) {
  OpenNull();
  Start(Format(2, 2, 16), 2048, 3);
  std::vector<float> first = Block(1000, 0.5f, 0.5f);
  std::vector<float> second = Block(1048, -0.5f, -0.5f);
  ASSERT_EQ(set.DeliverOutputBlock(0, first.data(), 2000, FALSE), S_OK);
  EXPECT_EQ(set.m_writeOffset[0], 4000u);
  EXPECT_EQ(block->submitted.load(), 0);
  ASSERT_EQ(set.DeliverOutputBlock(0, second.data(), 2096, FALSE), S_OK);
  EXPECT_EQ(set.m_writeOffset[0], 0u);
  EXPECT_EQ(block->submitted.load(), 1);
  EXPECT_EQ(block->values[0], 2048u);
  const auto* s = reinterpret_cast<const short*>(block->data[0]);
  EXPECT_EQ(s[1999], 16384);
  EXPECT_EQ(s[2000], -16384);
  EXPECT_EQ(s[4095], -16384);
  // 3000 frames: the second buffer fills and leaves, 952 frames start the third.
  std::vector<float> longer = Block(3000, 0.25f, 0.25f);
  ASSERT_EQ(set.DeliverOutputBlock(0, longer.data(), 6000, FALSE), S_OK);
  EXPECT_EQ(block->submitted.load(), 2);
  EXPECT_EQ(block->fillIndex, 2);
  EXPECT_EQ(set.m_writeOffset[0], 952u * 4);
  EXPECT_EQ(reinterpret_cast<const short*>(block->data[2])[1903], 8192);
  EXPECT_EQ(reinterpret_cast<const short*>(block->data[2])[1904], 0) << "nothing past the block";
  EXPECT_EQ(set.GetDroppedBlocks(), 0);
}

TEST_F(DeviceSetTest, ABufferStillAtTheDeviceIsNeverWritten) {
  OpenNull();
  Start(Format(2, 2, 16), 4, 2);
  std::vector<float> loud = Block(4, 0.5f, 0.5f);
  std::vector<float> other = Block(4, -0.5f, -0.5f);
  ASSERT_EQ(set.DeliverOutputBlock(0, loud.data(), 8, FALSE), S_OK);
  ASSERT_EQ(set.DeliverOutputBlock(0, loud.data(), 8, FALSE), S_OK);
  // Both buffers are queued (the paused device plays nothing): the third block is dropped.
  ASSERT_EQ(set.DeliverOutputBlock(0, other.data(), 8, FALSE), S_OK);
  EXPECT_EQ(set.GetDroppedBlocks(), 1);
  EXPECT_EQ(reinterpret_cast<const short*>(block->data[0])[0], 16384);
  EXPECT_EQ(block->submitted.load(), 2);
  EXPECT_EQ(block->fillIndex, 0);
  // Once played and returned, the buffer takes blocks again.
  core->WaveOutRestart(block);
  kv::media::StepWaveDevices(4);
  ASSERT_EQ(set.DeliverOutputBlock(0, other.data(), 8, FALSE), S_OK);
  EXPECT_EQ(reinterpret_cast<const short*>(block->data[0])[0], -16384);
  EXPECT_EQ(set.GetDroppedBlocks(), 1);
}

TEST_F(DeviceSetTest, SilenceClosedDevicesAndDisabledDriver) {
  OpenNull();
  Start(Format(2, 2, 16), 4);
  std::memset(block->data[0], 0x55, 16);
  ASSERT_EQ(set.DeliverOutputBlock(0, nullptr, 8, TRUE), S_OK);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(reinterpret_cast<const short*>(block->data[0])[i], 0);
  EXPECT_EQ(set.DeliverOutputBlock(0, nullptr, 8, FALSE), S_FALSE) << "no sample";
  EXPECT_EQ(set.DeliverOutputBlock(1, nullptr, 8, TRUE), S_OK) << "an output without a block drops it";
  block->running = 0;
  EXPECT_EQ(set.DeliverOutputBlock(0, nullptr, 8, TRUE), S_OK);
  EXPECT_EQ(block->submitted.load(), 1);
  EXPECT_EQ(set.SetOutputEnabled(2, TRUE), E_INVALIDARG);
  EXPECT_EQ(set.SetOutputEnabled(-1, TRUE), E_INVALIDARG);
  ASSERT_EQ(set.CloseOutputs(), S_OK);
  EXPECT_EQ(block->handle, nullptr);
  EXPECT_EQ(set.m_nOpened, 0);
  set.m_nDriverId = -1;
  int last = -7;
  EXPECT_EQ(set.OpenOutputs(&last), S_OK);
  EXPECT_EQ(last, -7);
  EXPECT_EQ(set.m_nOpened, 0);
  EXPECT_EQ(block->handle, nullptr);
}

TEST_F(DeviceSetTest, WavFileDeviceRecordsTheDeliveredBlocks) {
  const std::string path = OpenWavFiles("deviceset_out", 48000, 1);
  const LONG frames = 256;
  Start(Format(2, 3, 24, 48000), frames, 4);
  core->WaveOutRestart(block);
  std::vector<float> played;
  for (int n = 0; n < 8; ++n) {
    std::vector<float> v(frames * 2);
    for (LONG f = 0; f < frames; ++f) {
      const double t = static_cast<double>(n * frames + f) / 48000;
      v[2 * f] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * t));
      v[2 * f + 1] = static_cast<float>(-0.9 * std::cos(2 * M_PI * 330 * t));
    }
    played.insert(played.end(), v.begin(), v.end());
    ASSERT_EQ(set.DeliverOutputBlock(0, v.data(), frames * 2, FALSE), S_OK);
    kv::media::StepWaveDevices(frames);
  }
  ASSERT_EQ(set.CloseOutputs(), S_OK);

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(info.frames, 8 * frames);
  EXPECT_EQ(info.samplerate, 48000);
  std::vector<double> back(played.size());
  ASSERT_EQ(sf_readf_double(file, back.data(), info.frames), info.frames);
  sf_close(file);
  for (std::size_t i = 0; i < played.size(); ++i) {
    ASSERT_NEAR(back[i], played[i], std::ldexp(1.0, -23)) << i;
  }
  // sox reads the same samples.
  const std::string raw = path + ".f64";
  ASSERT_EQ(kvtest::System("sox " + path + " -t f64 -e floating-point " + raw), 0);
  std::FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<double> soxed(played.size());
  EXPECT_EQ(std::fread(soxed.data(), sizeof(double), soxed.size(), f), soxed.size());
  std::fclose(f);
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_NEAR(soxed[i], played[i], std::ldexp(1.0, -23)) << i;
  std::remove(raw.c_str());
  std::remove(path.c_str());
  std::remove((path + ".in.wav").c_str());
}

}  // namespace

namespace {

class RecordingAdvise final : public CAudTimeAdvise {
 public:
  void OnStart(LONG position) override { starts.push_back(position); }
  void OnStop() override { ++stops; }
  void OnNewTime(LONG position, LONG, DWORD) override { times.push_back(position); }
  std::vector<LONG> starts;
  std::vector<LONG> times;
  int stops = 0;
};

class StillMaster final : public CAudTimeMaster {
 public:
  DWORD GetClockCount() override { return 0; }
  DWORD GetClocksPerSec() override { return 1000; }
};

TEST_F(DeviceSetTest, TimeIsNoticedAboutFourTimesASecond) {
  OpenNull();
  RecordingAdvise advise;
  set.SetTimingCallbacks(&advise, 0, nullptr, 0, FALSE);
  set.m_nSampleRate = 44100;
  set.m_nBufferLength = 2048;
  Allocate(Format(2, 2, 16), 2048, 2);
  set.SetPosition(5000);
  EXPECT_EQ(set.StartStreaming(TRUE), E_UNEXPECTED) << "not prepared";
  ASSERT_EQ(set.Prepare(), S_OK);
  EXPECT_EQ(set.GetPassesPerMeasurement(), 6);
  EXPECT_EQ(set.GetOutputIndex(), 0);
  ASSERT_EQ(set.StartStreaming(TRUE), S_OK);
  EXPECT_EQ(WaitForSingleObject(core->GetRunGate(), 0), WAIT_OBJECT_0) << "streaming opens the run gate";
  EXPECT_EQ(advise.starts, (std::vector<LONG>{5000}));
  EXPECT_EQ(set.Prepare(), E_UNEXPECTED) << "no prepare while streaming";
  for (int pass = 1; pass <= 12; ++pass) set.PassEnd();
  EXPECT_EQ(advise.times.size(), 2u) << "passes 6 and 12";
  EXPECT_EQ(advise.times[0], 5000) << "the device has played nothing yet";
  ASSERT_EQ(set.StopNotify(), S_OK);
  ASSERT_EQ(set.StopStreaming(), S_OK);
  EXPECT_EQ(advise.stops, 1);
  EXPECT_EQ(set.StartStreaming(FALSE), E_UNEXPECTED);
}

TEST_F(DeviceSetTest, LoopCallbacksAndScrubSpeed) {
  struct Loop {
    LONG from;
    LONG thru;
    HRESULT result;
  };
  const Loop loops[] = {{100, 100, E_INVALIDARG}, {100, 99, E_INVALIDARG}, {-1, 5, S_OK}, {7, -1, S_OK}, {1, 2, S_OK}};
  for (const Loop& l : loops) EXPECT_EQ(set.SetLoop(l.from, l.thru), l.result) << l.from << " " << l.thru;
  LONG from = 0;
  LONG thru = 0;
  ASSERT_EQ(set.GetLoop(&from, &thru), S_OK);
  EXPECT_EQ(from, 1);
  EXPECT_EQ(thru, 2);
  EXPECT_EQ(set.GetLoop(nullptr, &thru), E_POINTER);

  StillMaster master;
  set.SetTimingCallbacks(nullptr, 0, &master, 0, TRUE);
  set.SetTimingCallbacks(nullptr, 0, &master, 0, FALSE);
  EXPECT_EQ(set.m_bSyncFlag, FALSE) << "the flag is stored although the objects stay";
  set.SetTimingCallbacks(nullptr, 0, nullptr, 0, FALSE);

  set.m_nSampleRate = 48000;
  set.SetPosition(96000);
  CDXDeviceSet::SetScrubbing(TRUE);
  struct Scrub {
    LONG target;
    double speed;
    LONG extra;
  };
  const LONG block = 1001;
  const Scrub scrubs[] = {{96000 + 72000, 1.0, 0},
                          {96000 - 12000, -0.25, static_cast<LONG>(std::ceil(0.25 * block)) - block},
                          {96000 - 480000, -1.0, 0},
                          // Standing on the target: one frame, so that a buffer still goes out.
                          {96000, 0.0, 1 - block}};
  for (const Scrub& s : scrubs) {
    set.SetScrubTarget(s.target);
    LONG extra = 99;
    LONG drift = 99;
    set.GetRateCorrection(block, &extra, &drift, FALSE);
    EXPECT_DOUBLE_EQ(set.GetScrubSpeed(), s.speed) << s.target;
    EXPECT_EQ(extra, s.extra) << s.target;
    EXPECT_EQ(drift, 0);
  }
  CDXDeviceSet::SetScrubbing(FALSE);
  LONG extra = 99;
  set.GetRateCorrection(block, &extra, nullptr, FALSE);
  EXPECT_EQ(extra, 0) << "no scrub, no master: no correction";
}

TEST_F(DeviceSetTest, PassBeginServicesEveryReturnedBuffer) {
  OpenNull();
  Start(Format(2, 2, 16), 4, 3);
  std::vector<float> v = Block(4, 0.1f, 0.1f);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(set.DeliverOutputBlock(0, v.data(), 8, FALSE), S_OK);
  core->WaveOutRestart(block);
  kv::media::StepWaveDevices(8);
  set.PassBegin();
  EXPECT_EQ(block->doneIndex, 2);
  EXPECT_EQ(block->consumed, 8);
  EXPECT_EQ(block->queued.load(), 1);
  EXPECT_EQ(block->completed.load(), 2);
  set.PassBegin();
  EXPECT_EQ(block->completed.load(), 2) << "the third buffer is still playing";
}

}  // namespace

namespace {

class FakeGraph final : public IAudPassGraph {
 public:
  void Lock() override { ++depth; }
  void Unlock() override { --depth; }
  BOOL IsStarved() override { return starved; }
  void SetStarved(BOOL s) override { starved = s; }
  int GetRunState() override { return 2; }
  HRESULT StartPrerolled() override {
    ++starts;
    return S_OK;
  }
  BOOL IsEndOfData() override { return endOfData; }
  HRESULT FillNextBuffer() override {
    ++fills;
    return fill ? fill() : fillResult;
  }
  BOOL HasReadPending() override { return FALSE; }
  void CountDropout() override { ++dropouts; }
  HRESULT ProcessRecordedInput() override { return S_OK; }
  void CloseRecordInterval(LONG) override {}
  HANDLE GetDiskThread() override { return nullptr; }
  HRESULT NotifyEvent(long code, LONG_PTR, LONG_PTR) override {
    events.push_back(code);
    return S_OK;
  }
  int depth = 0;
  BOOL starved = FALSE;
  int fills = 0;
  HRESULT fillResult = S_OK;
  std::function<HRESULT()> fill;  // in place of fillResult
  int starts = 0;
  BOOL endOfData = FALSE;
  int dropouts = 0;
  std::vector<long> events;
};

TEST(AudioThreadPriority, LatencyBelowTheLimitRunsTimeCritical) {
  struct Case {
    int kind;
    int latency;
    int limit;
    int priority;
  };
  const Case cases[] = {{1, 20, 30, 15}, {1, 30, 30, 2}, {2, 10, 30, 15}, {0, 500, 30, 15}, {1, 20, 0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(CAudioThread::RunningPriority(c.kind, c.latency, c.limit), c.priority) << c.kind << " " << c.latency;
  }
}

class AudioPassTest : public DeviceSetTest {
 protected:
  // Streaming output 0 with `buffers` buffers of 4 frames; blocks of the given count delivered.
  void Stream(int buffers, int delivered) {
    OpenNull();
    set.m_nBufferLength = 4;
    Allocate(Format(2, 2, 16), 4, buffers);
    ASSERT_EQ(set.Prepare(), S_OK);
    ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
    std::vector<float> v = Block(4, 0.1f, 0.1f);
    for (int i = 0; i < delivered; ++i) ASSERT_EQ(set.DeliverOutputBlock(0, v.data(), 8, FALSE), S_OK);
    HRESULT hr = E_FAIL;
    thread = std::make_unique<CAudioThread>(&hr);
    ASSERT_EQ(hr, S_OK);
    thread->SetGraph(&graph);
  }
  // Ends what Stream began, so that a table's next case streams afresh.
  void EndStream() {
    thread.reset();
    graph = FakeGraph();
    set.CreateOutputs(0);
    set.StopStreaming();
    AudClose();
  }
  void TearDown() override {
    thread.reset();
    DeviceSetTest::TearDown();
  }
  FakeGraph graph;
  std::unique_ptr<CAudioThread> thread;
};

TEST_F(AudioPassTest, APassWithoutAReturnedBufferOnlyNotifies) {
  Stream(2, 2);
  EXPECT_EQ(thread->Run(), S_OK);
  EXPECT_EQ(graph.fills, 0);
  EXPECT_TRUE(graph.events.empty());
  EXPECT_EQ(block->completed.load(), 0);
}

// A pass that finds every buffer back (the device played silence meanwhile) counts a dropout, for
// the meter and on the graph's document, and refills them; only a device that then takes no
// buffer ends playback.
TEST_F(AudioPassTest, AnOutputRunDryCountsADropoutAndPlaysOn) {
  struct Case {
    HRESULT fill;
    bool abort;
  };
  for (const Case& c : {Case{S_OK, false}, Case{E_FAIL, true}}) {
    ResetAudDropouts();
    Stream(2, 2);
    kv::media::StepWaveDevices(8);
    graph.fillResult = c.fill;
    thread->Run();
    EXPECT_EQ(block->queued.load(), 0);
    EXPECT_EQ(AudDropoutCount(), 1) << c.fill;
    EXPECT_EQ(graph.dropouts, 1) << c.fill;
    EXPECT_EQ(graph.fills, c.abort ? 1 : 2) << c.fill;
    EXPECT_EQ(graph.starved, c.abort ? TRUE : FALSE) << c.fill;
    EXPECT_EQ(graph.events, c.abort ? std::vector<long>{EC_ERRORABORT_CODE} : std::vector<long>{}) << c.fill;
    EXPECT_EQ(graph.depth, 0) << "the graph's lock is left";
    if (c.abort) EXPECT_EQ(WaitForSingleObject(thread->GetPassEvent(), 0), WAIT_OBJECT_0);
    EndStream();
  }
  ResetAudDropouts();
}

// A pass held after its start (a slow read while it fills, the processor taken away) lets the
// device play silence before the pass's buffer reaches it: a dropout too, and the play goes on.
// A pass that finds the device dry at its start and is then held counts the one stall once.
TEST_F(AudioPassTest, ADeviceThatRanDryBeforeThePassHandedItABufferCountsOneDropout) {
  struct Case {
    const char* what;
    DWORD before;  // frames played before the pass; a buffer is 4 frames, two are queued
    DWORD during;  // frames played while the pass fills its first buffer
    int dropouts;
  };
  const Case cases[] = {{"in time", 4, 0, 0},
                        {"held while filling", 4, 4, 1},
                        {"late at the start", 8, 0, 1},
                        {"late at the start and held while filling", 8, 4, 1}};
  const std::vector<float> v = Block(4, 0.1f, 0.1f);
  for (const Case& c : cases) {
    ResetAudDropouts();
    Stream(2, 2);
    DWORD during = 0;
    graph.fill = [&] {
      kv::media::StepWaveDevices(std::exchange(during, 0));
      return set.DeliverOutputBlock(0, const_cast<float*>(v.data()), 8, FALSE);
    };
    // A first pass in time, so that the start's first return is behind.
    kv::media::StepWaveDevices(4);
    ASSERT_EQ(thread->Run(), S_OK) << c.what;
    ASSERT_EQ(AudDropoutCount(), 0) << c.what;
    kv::media::StepWaveDevices(c.before);
    during = c.during;
    EXPECT_EQ(thread->Run(), S_OK) << c.what;
    EXPECT_EQ(AudDropoutCount(), c.dropouts) << c.what;
    EXPECT_EQ(graph.dropouts, c.dropouts) << c.what;
    EXPECT_EQ(graph.starved, FALSE) << c.what;
    EXPECT_EQ(graph.events, std::vector<long>{}) << c.what;
    EXPECT_GT(block->queued.load(), 0) << c.what << ": the device has a buffer again";
    EXPECT_EQ(graph.depth, 0) << "the graph's lock is left";
    EndStream();
  }
  ResetAudDropouts();
}

// Past the end of the play's data nothing is filled: the buffers still queued play out, and
// once every one is back the device plays silence while the play goes on, pass after pass. None
// of it is a dropout or a starvation.
TEST_F(AudioPassTest, PastTheEndOfTheDataTheOutputPlaysSilenceWithoutADropout) {
  struct Case {
    const char* what;
    DWORD frames;  // stepped before each pass; a buffer is 4 frames
    int queued;    // left queued after the first pass
  };
  const Case cases[] = {{"one buffer back, one playing", 4, 1}, {"every buffer back", 8, 0}};
  for (const Case& c : cases) {
    ResetAudDropouts();
    Stream(2, 2);
    graph.endOfData = TRUE;
    kv::media::StepWaveDevices(c.frames);
    EXPECT_EQ(thread->Run(), S_OK) << c.what;
    EXPECT_EQ(block->queued.load(), c.queued) << c.what;
    kv::media::StepWaveDevices(8);
    EXPECT_EQ(thread->Run(), S_OK) << c.what;
    EXPECT_EQ(thread->Run(), S_OK) << c.what;
    EXPECT_EQ(block->queued.load(), 0) << c.what;
    EXPECT_EQ(graph.fills, 0) << c.what;
    EXPECT_EQ(graph.starved, FALSE) << c.what;
    EXPECT_EQ(graph.events, std::vector<long>{}) << c.what;
    EXPECT_EQ(graph.dropouts, 0) << c.what;
    EXPECT_EQ(AudDropoutCount(), 0) << c.what;
    EXPECT_EQ(graph.depth, 0) << "the graph's lock is left";
    EndStream();
  }
  ResetAudDropouts();
}

TEST_F(AudioPassTest, TheEighthRefillOfFourBuffersAborts) {
  struct Case {
    WORD due;
    int fills;
    bool abort;
  };
  // The buffer the step returns adds to the stored count: 6 + 1 refills stay below the limit.
  const Case cases[] = {{6, 7, false}, {100, 8, true}};
  for (const Case& c : cases) {
    Stream(4, 4);
    kv::media::StepWaveDevices(4);
    core->GetDoneRecord()->doneCount.store(c.due);
    EXPECT_EQ(thread->Run(), S_OK);
    EXPECT_EQ(graph.fills, c.fills) << c.due;
    EXPECT_EQ(!graph.events.empty(), c.abort) << c.due;
    EXPECT_EQ(graph.depth, 0) << "the graph's lock is left";
    EndStream();
  }
}

// A resume before the process's first park request leaves a running thread for that request to
// park: left running, its passes would take the signal of the next device open.
TEST_F(AudioPassTest, AParkAfterAResumeParksTheThread) {
  Stream(2, 2);
  ASSERT_EQ(thread->Resume(), S_OK);
  ASSERT_FALSE(thread->GetWrapper().IsSuspended());
  EXPECT_EQ(thread->Park(), S_OK);
  EXPECT_TRUE(thread->GetWrapper().IsSuspended());
  ASSERT_EQ(thread->Resume(), S_OK);
  EXPECT_EQ(thread->Park(), S_OK);
  EXPECT_TRUE(thread->GetWrapper().IsSuspended());
}

// With a record device and no output the pass goes by the record device: a captured buffer is
// taken and handed back to the device, nothing is filled, and a pass without one does nothing.
TEST_F(AudioPassTest, WithoutAnOutputThePassTakesTheRecordedBuffers) {
  ResetAudDropouts();
  CWaveInDev* in = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenRampInput(&in));
  set.m_nBufferLength = 4;  // a pass waits at most 2 ms for a buffer
  ASSERT_EQ(set.SetOutputEnabled(0, FALSE), S_OK);
  ASSERT_EQ(set.SetInputUsed(0, TRUE), S_OK);
  ASSERT_EQ(set.Prepare(), S_OK);
  ASSERT_EQ(set.GetOutputIndex(), -1);
  ASSERT_EQ(set.GetInputIndex(), 0);
  ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
  HRESULT hr = E_FAIL;
  thread = std::make_unique<CAudioThread>(&hr);
  ASSERT_EQ(hr, S_OK);
  thread->SetGraph(&graph);
  WaveCoreBlock* rec = in->GetBlock();
  EXPECT_EQ(thread->Run(), S_OK);
  EXPECT_EQ(rec->completed.load(), 0) << "nothing captured yet";
  kv::media::StepWaveDevices(4);
  EXPECT_EQ(thread->Run(), S_OK);
  EXPECT_EQ(rec->completed.load(), 1);
  EXPECT_EQ(rec->doneIndex, 1);
  EXPECT_EQ(rec->queued.load(), 2) << "the filled buffer went back to the device";
  EXPECT_EQ(graph.fills, 0);
  EXPECT_TRUE(graph.events.empty());
  EXPECT_EQ(graph.depth, 0);
  EXPECT_EQ(AudDropoutCount(), 0);
  set.StopStreaming();
}

TEST_F(AudioPassTest, TheSequencerCoreStartsThePrerolledGraph) {
  Stream(2, 2);
  ASSERT_TRUE(core->GetCoreAdvise()->RequestStart());
  EXPECT_EQ(thread->Run(), S_OK);
  EXPECT_EQ(graph.starts, 1);
  EXPECT_EQ(core->GetSyncRecord()->startRequest.load(), 0);
}

}  // namespace

namespace {

CMediaType FloatType(int channels) {
  CMediaType mt;
  FillFloatMediaType(&mt, channels, 44100);
  return mt;
}

TEST_F(DeviceSetTest, RendererInputsDeliverToTheirOutputs) {
  OpenNull();
  Allocate(Format(2, 2, 16), 256, 2);
  set.SetOutputEnabled(0, FALSE);
  kv::test::EngineTestGraph graph;
  HRESULT hr = S_OK;
  auto* renderer = new CAudioRenderer(&graph, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(renderer->GetPinCount(), 3);
  auto* extra = static_cast<CAudioRenderPin*>(renderer->GetPin(2));
  EXPECT_TRUE(extra->IsExtra());
  EXPECT_FALSE(static_cast<CAudioRenderPin*>(renderer->GetPin(1))->IsExtra());
  EXPECT_EQ(renderer->GetPin(3), nullptr);
  EXPECT_EQ(renderer->GetDefaultInput(), extra);

  // Only 32-bit float audio is taken.
  CMediaType pcm = FloatType(2);
  reinterpret_cast<WAVEFORMATEX*>(pcm.pbFormat)->wFormatTag = WAVE_FORMAT_PCM;
  CMediaType six = FloatType(6);
  EXPECT_EQ(extra->CheckMediaType(&pcm), E_INVALIDARG);
  EXPECT_EQ(extra->CheckMediaType(&six), S_OK);

  auto* source = new kv::test::TestSourceFilter(&graph, FloatType(2), 256 * 8);
  auto* spare = new kv::test::TestSourceFilter(&graph, FloatType(2), 256 * 8);
  ASSERT_EQ(graph.Add(renderer, u"Renderer"), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Add(source, u"source")));
  ASSERT_TRUE(SUCCEEDED(graph.Add(spare, u"spare")));
  ASSERT_EQ(graph.Connect(&source->m_pin, renderer->GetPin(0)), S_OK);
  EXPECT_TRUE(set.m_enabled[0]) << "connecting a hardware input enables its output";
  ASSERT_EQ(graph.Connect(&spare->m_pin, extra), S_OK);
  EXPECT_NE(renderer->GetDefaultInput(), extra) << "a connected extra input makes room for a new one";
  EXPECT_EQ(renderer->GetPinCount(), 4);
  ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);

  int last = -1;
  ASSERT_EQ(set.OpenOutputs(&last), S_OK);
  ASSERT_EQ(set.PrepareOutputs(), S_OK);
  block = set.GetOutput(0)->GetBlock();
  auto* hardware = static_cast<CAudioRenderPin*>(renderer->GetPin(0));
  EXPECT_FALSE(hardware->GetMeterServer()->HasClock());
  ASSERT_EQ(graph.manager->SetDefaultSyncSource(), S_OK);
  ASSERT_EQ(graph.Control(&IMediaControl::Run), S_OK);
  EXPECT_TRUE(hardware->GetMeterServer()->HasClock()) << "an active input's meter runs on the graph's clock";
  renderer->ResetPendingInputs();
  EXPECT_EQ(renderer->GetPendingInputs(), 2);
  auto fill = [](float value) {
    return [value](BYTE* p, LONG bytes) {
      auto* f = reinterpret_cast<float*>(p);
      for (LONG i = 0; i < bytes / 4; ++i) f[i] = value;
    };
  };
  ASSERT_EQ(source->Push(fill(0.5f), 256 * 8), S_OK);
  EXPECT_EQ(renderer->GetPendingInputs(), 1);
  EXPECT_EQ(reinterpret_cast<const short*>(block->data[0])[0], 16384);
  EXPECT_EQ(block->submitted.load(), 1);
  ASSERT_EQ(spare->Push(fill(0.25f), 256 * 8), S_OK);
  EXPECT_EQ(renderer->GetPendingInputs(), 0);
  EXPECT_EQ(block->submitted.load(), 1) << "an extra input reaches no hardware";
  EXPECT_EQ(renderer->GetPin(0)->Disconnect(), VFW_E_NOT_STOPPED);

  ASSERT_EQ(source->m_pin.DeliverEndOfStream(), S_OK);
  EXPECT_TRUE(renderer->ReceivedEndOfStream());
  EXPECT_EQ(source->Push(fill(0.5f), 256 * 8), E_UNEXPECTED) << "nothing after the end of stream";
  ASSERT_EQ(graph.Control(&IMediaControl::Stop), S_OK);
  EXPECT_FALSE(renderer->ReceivedEndOfStream());
  set.CloseOutputs();
}

}  // namespace

namespace {

TEST_F(DeviceSetTest, BufferSizeCoversEveryCardAndThePeriodStaysBelowTheDiskCache) {
  OpenNull();
  struct Case {
    int channels;
    int bits;
    LONG granule;
    LONG bytes;
    int minimum;
    LONG period;
  };
  // 100 ms at 44.1 kHz: 4410 frames, rounded up to the granule for the buffer, down for the period.
  const Case cases[] = {{2, 16, 4096, (2048 + 8192) * 2 * 2, 4, 4096}, {1, 24, 256, (1152 + 4608) * 4 * 2, 3, 4352}};
  set.m_nLatencyMsec = 100;
  for (const Case& c : cases) {
    set.m_table.m_physical.assign(1, PhysicalDevice());
    PhysicalDevice& card = set.m_table.m_physical[0];
    card.channels = c.channels;
    for (auto& row : card.granularity) std::fill(std::begin(row), std::end(row), c.granule);
    set.SetFormat(44100, c.bits);
    LONG bytes = 0;
    int minimum = 0;
    set.ComputeBufferSize(&bytes, &minimum);
    EXPECT_EQ(bytes, c.bytes) << c.channels << "/" << c.bits;
    EXPECT_EQ(minimum, c.minimum) << c.channels << "/" << c.bits;
    EXPECT_EQ(set.m_nBufferLength, c.period) << c.channels << "/" << c.bits;
  }
  // A 12 KB cache buffer holds 2048 frames a sixth: the period stops there.
  theAudCfg.m_nDiskBufSize = 12;
  ASSERT_TRUE(CDosFileSys::SetCacheSize(2));
  set.ComputePeriod();
  CDosFileSys::FreeCacheMemory();
  EXPECT_EQ(set.m_nBufferLength, 2048);
  EXPECT_EQ(set.GetPassesPerQuarter(), 6);

  SetDefaultWaveFormat(48000, 1, 24, 3);
  EXPECT_EQ(set.m_nSampleRate, 48000);
  EXPECT_EQ(set.m_nBits, 24);
  EXPECT_EQ(set.m_nFramesPerBuffer, 64512 / 3);
  EXPECT_EQ(GetDefaultWaveFormat().nAvgBytesPerSec, 144000u);
}

TEST_F(DeviceSetTest, RecordDevicesOpenBesidePlaybackAndComeBackInThePass) {
  CWaveInDev* in = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenRampInput(&in));
  set.m_bOpenInputFirst = TRUE;
  EXPECT_EQ(set.ChooseDevices(), S_FALSE) << "no record device in use";
  set.CloseOutputs();
  ASSERT_EQ(set.SetInputUsed(0, TRUE), S_OK);
  ASSERT_EQ(set.Prepare(), S_OK);
  EXPECT_EQ(set.GetOutputIndex(), 0);
  EXPECT_EQ(set.GetInputIndex(), 0);
  WaveCoreBlock* rec = in->GetBlock();
  EXPECT_EQ(rec->queued.load(), 2) << "every record buffer is at the device";
  ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
  kv::media::StepWaveDevices(4);
  set.PassBegin();
  EXPECT_EQ(rec->doneIndex, 1);
  EXPECT_EQ(rec->queued.load(), 2) << "the filled buffer went back to the device";
  EXPECT_EQ(rec->positionBase, 4);
  const auto* ramp = reinterpret_cast<const short*>(rec->data[0]);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(ramp[2 * f], f);
    EXPECT_EQ(ramp[2 * f + 1], f);
  }
  set.StopStreaming();
}

// Playback and record chosen together: the period is computed again before either side is
// prepared, so every buffer of both holds exactly one period and a delivered period submits one.
TEST_F(DeviceSetTest, BothSidesArePreparedWithThePeriodThatDeliversIntoThem) {
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kNull;
  s.input = kv::media::NullInput::kRamp;
  Open(s);
  for (const BOOL inputFirst : {FALSE, TRUE}) {
    SCOPED_TRACE(inputFirst ? "record side first" : "playback side first");
    ASSERT_EQ(set.CreateOutputs(static_cast<int>(set.m_table.m_outputs.size())), S_OK);
    ASSERT_EQ(set.CreateInputs(1), S_OK);
    CWaveInDev* in = set.GetInputDevice(0);
    // Room for eight frames a buffer, the period left at eight from an earlier setting.
    ASSERT_EQ(in->AllocBuffers(2, 0, 8 * 4), S_OK);
    in->GetBlock()->format = Format(2, 2, 16);
    Allocate(Format(2, 2, 16), 8, 2);
    ASSERT_EQ(set.SetInputUsed(0, TRUE), S_OK);
    SmallPeriod();
    set.m_bOpenInputFirst = inputFirst;
    ASSERT_EQ(set.Prepare(), S_OK);
    ASSERT_EQ(set.m_nFramesPerBuffer, 4) << "the period computed again";
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(block->headers[k].dwBufferLength, 4u * 4u) << "playback buffer " << k;
      EXPECT_EQ(in->GetBlock()->headers[k].dwBufferLength, 4u * 4u) << "record buffer " << k;
      EXPECT_EQ(in->GetBlock()->values[k], 4u) << "record buffer " << k;
    }
    ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
    std::vector<float> data = Block(4, 0.5f, -0.5f);
    ASSERT_EQ(set.DeliverOutputBlock(0, data.data(), 8, FALSE), S_OK);
    EXPECT_EQ(block->submitted.load(), 1) << "one period fills one buffer";
    EXPECT_EQ(block->values[0], 4u);
    set.StopStreaming();
  }
}

TEST_F(DeviceSetTest, StoppedInputsRefuseTheCheckedServiceAndPrimingRequeuesTheRing) {
  CWaveInDev* in = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenRampInput(&in));
  ASSERT_EQ(set.SetInputUsed(0, TRUE), S_OK);
  set.SetPosition(300);
  ASSERT_EQ(set.Prepare(), S_OK);
  WaveCoreBlock* rec = in->GetBlock();
  ASSERT_EQ(rec->queued.load(), 2) << "primed at the open";
  EXPECT_EQ(rec->positionBase, 300);
  EXPECT_EQ(rec->headers[1].dwBufferLength, 4u * 4u) << "four stereo 16-bit frames";
  // Prepared, not streaming: the device already takes its buffers back.
  kv::media::StepWaveDevices(4);
  _theAudHR = 0;
  EXPECT_EQ(set.ServiceInputs(TRUE), E_FAIL);
  EXPECT_EQ(_theAudHR, E_FAIL);
  EXPECT_EQ(rec->doneIndex, 0) << "nothing of it was processed";
  EXPECT_EQ(set.ServiceInputs(FALSE), S_OK) << "unchecked, as the stop services";
  ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
  kv::media::StepWaveDevices(4);
  EXPECT_EQ(set.ServiceInputs(TRUE), S_OK) << "streaming";
  set.StopStreaming();
}

TEST_F(DeviceSetTest, EveryStreamingSessionOpensTheDevicesAgain) {
  // WAV-file devices refuse a second open of a device that is still open.
  const std::string path = OpenWavFiles("deviceset_sessions", 44100, 2);
  ASSERT_EQ(set.CreateInputs(1), S_OK);
  CWaveInDev* in = set.GetInputDevice(0);
  ASSERT_EQ(in->AllocBuffers(2, 0, 4 * 4), S_OK);
  in->GetBlock()->format = Format(2, 2, 16);
  Allocate(Format(2, 2, 16), 4, 2);
  SmallPeriod();
  ASSERT_EQ(set.SetInputUsed(0, TRUE), S_OK);
  for (int session = 0; session < 3; ++session) {
    set.SetPosition(1000 * session);
    ASSERT_EQ(set.Prepare(), S_OK) << "session " << session << ": the last one closed its devices";
    EXPECT_NE(block->handle, nullptr);
    EXPECT_EQ(in->GetBlock()->positionBase, 1000 * session);
    ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
    EXPECT_EQ(set.StopStreaming(), S_OK);
    EXPECT_EQ(set.GetState(), 0);
    EXPECT_EQ(block->handle, nullptr);
    EXPECT_EQ(in->GetBlock()->handle, nullptr);
  }
  std::remove(path.c_str());
  std::remove((path + ".in.wav").c_str());
}

TEST_F(DeviceSetTest, DeviceConfigurationsWrapAndFallBackToTheDefault) {
  OpenNull();
  CDXConfig* config = CAudExtension::GetConfig();
  ASSERT_NE(config, nullptr);
  const int count = config->GetProfileCount();
  EXPECT_EQ(&set.GetDeviceConfig(-1), &config->GetProfile(0)) << "the default record";
  if (count == 0) {
    EXPECT_EQ(&set.GetDeviceConfig(3), &config->GetProfile(0));
    return;
  }
  EXPECT_EQ(&set.GetDeviceConfig(0), &config->GetProfile(1));
  EXPECT_EQ(&set.GetDeviceConfig(count), &config->GetProfile(1)) << "modulo the configured devices";
  EXPECT_EQ(&set.GetDeviceConfig(count + count - 1), &config->GetProfile(count));
}

// Following the sequencer's clock the rate correction lengthens and shortens blocks: each still
// fills one buffer, and the timing device counts as clocked from outside. Without the sync flag
// a short block waits for the next to complete its buffer.
TEST_F(DeviceSetTest, FollowingTheSequencersClockEveryBlockIsOneBuffer) {
  OpenNull();
  StillMaster master;
  for (const BOOL sync : {TRUE, FALSE}) {
    set.SetTimingCallbacks(nullptr, 0, nullptr, 0, FALSE);
    set.SetTimingCallbacks(nullptr, 0, &master, 0, sync);
    set.m_nSmpteMode = 1;
    Start(Format(2, 2, 16), 4, 4);
    EXPECT_EQ(block->externalClock, 1) << sync;
    const int before = block->fillIndex;
    std::vector<float> v = Block(3, 0.25f, -0.25f);
    ASSERT_EQ(set.DeliverOutputBlock(0, v.data(), 3 * 2, FALSE), S_OK);
    EXPECT_EQ(block->fillIndex, sync ? (before + 1) % 4 : before) << sync;
    set.CloseOutputs();
  }
  set.SetTimingCallbacks(nullptr, 0, nullptr, 0, FALSE);
}

TEST_F(DeviceSetTest, StretchModeMakesEveryBlockOneBufferAndScrubsBackwards) {
  OpenNull();
  Start(Format(2, 2, 16), 4, 4);
  CDXDeviceSet::SetScrubbing(TRUE);
  struct Case {
    LONG target;  // far ahead or far behind: full speed
    LONG frames;
    LONG base;
    LONG position;
  };
  const Case cases[] = {{1000000, 5, 1, 4}, {-1000000, 3, 0, 0}, {-1000000, 4, 0, -4}};
  int fill = 0;
  for (const Case& c : cases) {
    set.SetScrubTarget(c.target);
    set.GetRateCorrection(4, nullptr, nullptr, FALSE);
    std::vector<float> v = Block(c.frames, 0.25f, -0.25f);
    // The last block waits for its zero fill: silence.
    const bool silent = &c == &cases[2];
    ASSERT_EQ(set.DeliverOutputBlock(0, silent ? nullptr : v.data(), c.frames * 2, silent ? TRUE : FALSE), S_OK);
    fill = (fill + 1) % 4;
    EXPECT_EQ(block->fillIndex, fill) << c.frames << ": one full buffer per block";
    EXPECT_EQ(block->values[(fill + 3) % 4], 4u);
    EXPECT_EQ(block->positionBase, c.base) << c.frames;
    EXPECT_EQ(set.m_devicePosition[0], c.position) << c.frames;
  }
  const auto* silence = reinterpret_cast<const short*>(block->data[2]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(silence[i], 0);
}

}  // namespace

namespace {

// The recorder's surroundings for the device set: one stereo device, no loop, a data folder.
class StereoInputHost final : public IRecorderHost {
 public:
  explicit StereoInputHost(CAudDocument* document) : doc(document) {}
  HRESULT GetDocument(CAudDocument** out) override {
    *out = doc;
    return S_OK;
  }
  BOOL IsScrubbing() override { return FALSE; }
  void GetDeviceLoop(LONG* from, LONG* thru) override { *from = *thru = -1; }
  LONG GetFramesPerBuffer() override { return 4; }
  LONG GetTransportPosition() override { return position; }
  BOOL GetDiskFree(ULONGLONG* free) override {
    *free = ~0ULL;
    return TRUE;
  }
  int GetHardwareBits() override { return 16; }
  BOOL GetDither() override { return FALSE; }
  int PortToDevice(int, int* first) override {
    *first = 0;
    return 0;
  }
  int GetDeviceChannels(int) override { return 2; }
  void WakeDiskThread() override { CRiffWaveFile::FlushAll(); }

  CAudDocument* doc;
  LONG position = 0;
};

TEST_F(DeviceSetTest, RecordedBuffersOfTheNullRampReachTheArmedPortsFiles) {
  CWaveInDev* in = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenRampInput(&in));
  EXPECT_EQ(set.EnableInputDevice(3, TRUE), E_INVALIDARG);
  ASSERT_EQ(set.EnableInputDevice(0, TRUE), S_OK);
  EXPECT_EQ(set.GetEnabledInputCount(), 1);

  char folder[] = "/tmp/kvrecXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  kvtest::DataFolderDoc doc(folder);
  StereoInputHost host(&doc);
  CRecorder recorder;
  recorder.SetHost(&host);
  ASSERT_EQ(recorder.AllocatePorts(3), S_OK);
  ASSERT_EQ(recorder.SetInputArmed(0, TRUE), S_OK);
  ASSERT_EQ(recorder.SetInputArmed(2, TRUE), S_OK);
  ASSERT_EQ(recorder.CreateTakeFiles(), S_OK);
  ASSERT_EQ(recorder.StartRecord(), S_OK);
  ASSERT_EQ(recorder.SetStartPosition(0), S_OK);
  ASSERT_EQ(recorder.BeginRun(), S_OK);
  set.SetRecorder(&recorder);

  ASSERT_EQ(set.Prepare(), S_OK);
  ASSERT_EQ(set.StartStreaming(FALSE), S_OK);
  recorder.MarkStarted();
  for (int pass = 0; pass < 3; ++pass) {
    kv::media::StepWaveDevices(4);
    set.PassBegin();
  }
  // A buffer filled after the last pass is written when streaming stops.
  kv::media::StepWaveDevices(4);
  set.StopStreaming();
  set.SetRecorder(nullptr);
  EXPECT_EQ(set.GetInputPosition(0), 16);
  EXPECT_EQ(recorder.GetRecordedFrames(), 16);

  const std::string stereo = recorder.GetTakeFileName(2);
  const std::string left = recorder.GetTakeFileName(0);
  ASSERT_EQ(recorder.GetTakeFile(0)->Close(), S_OK);
  ASSERT_EQ(recorder.GetTakeFile(2)->Close(), S_OK);
  for (const std::string& name : {stereo, left}) {
    SF_INFO info{};
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << name;
    const bool isStereo = name == stereo;
    EXPECT_EQ(info.channels, isStereo ? 2 : 1);
    ASSERT_EQ(info.frames, 16);
    std::vector<short> v(static_cast<std::size_t>(16 * info.channels));
    EXPECT_EQ(sf_readf_short(f, v.data(), 16), 16);
    sf_close(f);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(v[static_cast<std::size_t>(i * info.channels)], i) << name;
      if (isStereo) EXPECT_EQ(v[static_cast<std::size_t>(i * 2 + 1)], i) << name;
    }
  }
  recorder.DiscardTakeFiles();
  std::remove(folder);
}

}  // namespace

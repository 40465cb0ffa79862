#include "audio/engine/coreks.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/audext.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/recorder.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "platform/media/ks/fakeks.h"
#include "platform/win/clock.h"
#include "platform/win/profile.h"
#include "testing/outsideprogram.h"

namespace {

using kv::ks::FakeFilterLayout;
using kv::ks::FakeKsBackend;
using kv::ks::FakePinLayout;
using kv::ks::PcmRange;

FakePinLayout Pin(ULONG channels, ULONG flow, ULONG framing = 32, ULONG framingEx = 0) {
  FakePinLayout pin;
  pin.dataFlow = flow;
  pin.communication = KSPIN_COMMUNICATION_SINK;
  pin.ranges.push_back(PcmRange(channels, 16, 24, 8000, 48000));
  pin.framing = framing;
  pin.framingEx = framingEx;
  return pin;
}

FakeFilterLayout Card(std::string path, std::string name, std::vector<FakePinLayout> pins) {
  return FakeFilterLayout{std::move(path), std::move(name), {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE},
                        std::move(pins)};
}

class CoreKsTest : public ::testing::Test {
 protected:
  void Use(std::vector<FakeFilterLayout> filters) {
    CDXDeviceSet::SetStreamFigures(0, 44100, 16, 64);
    fake_ = std::make_unique<FakeKsBackend>(std::move(filters));
    kv::ks::InstallBackend(fake_.get());
    core_ = std::make_unique<CCoreKS>();
    ASSERT_TRUE(core_->Initialize());
  }
  void TearDown() override {
    for (WaveCoreBlock* b : blocks_) core_->FreeWaveBuffers(b);
    core_.reset();
    kv::ks::InstallBackend(nullptr);
    CDXDeviceSet::SetStreamFigures(0, 44100, 16, saved_);
  }
  // A stereo 16-bit block of 3 buffers of 64 frames.
  WaveCoreBlock* Block() {
    WaveCoreBlock* b = core_->AllocWaveBuffers(3, 1, 64 * 4);
    blocks_.push_back(b);
    return b;
  }
  std::unique_ptr<FakeKsBackend> fake_;
  std::unique_ptr<CCoreKS> core_;
  std::vector<WaveCoreBlock*> blocks_;
  LONG saved_ = CDXDeviceSet::GetBufferLength();
};

TEST_F(CoreKsTest, ChannelPairsAreTheDevices) {
  const std::string longPath(259, 'p');
  Use({Card(longPath, "Card", {Pin(6, KSPIN_DATAFLOW_IN), Pin(2, KSPIN_DATAFLOW_OUT)}),
       Card("stereo", "Duo", {Pin(2, KSPIN_DATAFLOW_IN)})});
  ASSERT_EQ(core_->GetOutputDeviceCount(), 4);
  ASSERT_EQ(core_->GetInputDeviceCount(), 1);
  const char* names[] = {"Card 1/2", "Card 3/4", "Card 5/6", "Duo"};
  char name[64];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(core_->GetOutputDeviceName(i, name, sizeof name), 0);
    EXPECT_STREQ(name, names[i]);
  }
  ASSERT_EQ(core_->GetInputDeviceName(0, name, sizeof name), 0);
  EXPECT_STREQ(name, "Card");
  WaveDevCaps caps;
  ASSERT_EQ(core_->WaveOutGetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.kind, 2u);
  EXPECT_EQ(caps.support, 32u);
  EXPECT_EQ(std::string(caps.devicePath), longPath);
  EXPECT_EQ(core_->WaveOutGetDevCaps(4, &caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(core_->WaveInGetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.support, 0u);
}

TEST_F(CoreKsTest, WithoutKernelStreamingTheCoreHasNoDevices) {
  core_ = std::make_unique<CCoreKS>();
  ASSERT_TRUE(core_->Initialize());
  EXPECT_EQ(core_->GetOutputDeviceCount(), 0);
  EXPECT_EQ(core_->GetInputDeviceCount(), 0);
  WaveCoreBlock* b = Block();
  EXPECT_EQ(core_->WaveOutOpen(b, 0, 0), MMSYSERR_BADDEVICEID);
  std::unique_ptr<IDXWaveCore> made(MakeHardwareCore(2000));
  ASSERT_NE(dynamic_cast<CCoreKS*>(made.get()), nullptr);
  EXPECT_TRUE(made->Initialize());
  EXPECT_EQ(made->WaveOutGetNumDevs(), 0u);
}

TEST_F(CoreKsTest, TwoPairsShareOnePinThatSubmitsOnceBothWrote) {
  Use({Card("card", "Card", {Pin(6, KSPIN_DATAFLOW_IN)})});
  WaveCoreBlock* a = Block();
  WaveCoreBlock* b = Block();
  EXPECT_EQ(core_->WaveOutOpen(nullptr, 0, 0), MMSYSERR_ERROR);
  ASSERT_EQ(core_->WaveOutOpen(a, 0, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(core_->WaveOutOpen(a, 1, 0), MMSYSERR_ALLOCATED);
  ASSERT_EQ(core_->WaveOutOpen(b, 1, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(fake_->createPinCalls, 1);
  EXPECT_EQ(fake_->pins[0].format.nChannels, 6);
  EXPECT_EQ(fake_->pins[0].format.nBlockAlign, 12);
  EXPECT_EQ(a->ksPin, b->ksPin);
  EXPECT_EQ(a->data[1], b->data[1]);
  EXPECT_EQ(a->headers[0].dwBufferLength, 64u * 12u);
  EXPECT_EQ(a->handle, reinterpret_cast<void*>(1));

  ASSERT_EQ(core_->WaveOutWrite(a, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(fake_->pins[0].submitted, 0);
  ASSERT_EQ(core_->WaveOutWrite(b, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(fake_->pins[0].submitted, 1);
  EXPECT_EQ(a->queued.load(), 1);
  EXPECT_EQ(b->submitted.load(), 1);

  EXPECT_EQ(core_->WaveOutPause(a), MMSYSERR_NOERROR);
  EXPECT_EQ(core_->WaveOutPause(b), MMSYSERR_NOERROR);  // already paused
  EXPECT_EQ(core_->WaveOutRestart(a), MMSYSERR_NOERROR);
  EXPECT_EQ(core_->WaveOutRestart(b), MMSYSERR_NOERROR);
  EXPECT_EQ(fake_->pins[0].states, (std::vector<ULONG>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}));
  HANDLE event = core_->GetBufferEvent(a);
  ASSERT_NE(event, nullptr);
  EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  fake_->Step();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A 16-bit stereo block on a 6-channel pin counts 12-byte frames.
  EXPECT_EQ(core_->WaveOutGetPosition(a), 64u);
  core_->OnWaveOutDone(WOM_DONE, a, nullptr);
  EXPECT_EQ(a->queued.load(), 0);
  EXPECT_EQ(a->completed.load(), 1);
  EXPECT_EQ(core_->MeasureDmaBlockSize(a), 32u);

  EXPECT_EQ(core_->WaveOutPause(nullptr), MMSYSERR_INVALPARAM);
  WaveCoreBlock* closed = Block();
  EXPECT_EQ(core_->WaveOutPause(closed), MMSYSERR_NOTENABLED);
  EXPECT_EQ(core_->WaveOutWrite(closed, 0), MMSYSERR_NOTENABLED);
  EXPECT_EQ(core_->WaveOutGetPosition(closed), MMSYSERR_NOTENABLED);
}

// The pairs of one pin get each buffer back together: the first to take it back stamps the time
// for all of them, and every later buffer, or the same one come back again, has its own time.
TEST_F(CoreKsTest, ThePairsOfAPinTakeABuffersCompletionAtOneTime) {
  Use({Card("card", "Card", {Pin(4, KSPIN_DATAFLOW_IN)})});
  kv::ManualClock clock(1000);
  kv::SetClockForTesting(&clock);
  struct Restore {
    ~Restore() { kv::SetClockForTesting(nullptr); }
  } restore;
  WaveCoreBlock* pairs[2] = {Block(), Block()};
  for (UINT p = 0; p < 2; ++p) ASSERT_EQ(core_->WaveOutOpen(pairs[p], p, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(core_->WaveOutRestart(pairs[0]), MMSYSERR_NOERROR);
  struct Round {
    int index;        // the buffer written and taken back
    bool resubmit;    // written again before it comes back
    DWORD expected;   // the completion time both pairs take
  };
  const Round rounds[] = {{0, true, 1000}, {1, true, 1020}, {1, false, 1040}, {0, true, 1060}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.index);
    for (WaveCoreBlock* b : pairs) {
      b->doneIndex = static_cast<SHORT>(round.index);
      if (round.resubmit) ASSERT_EQ(core_->WaveOutWrite(b, round.index), MMSYSERR_NOERROR);
    }
    if (round.resubmit) fake_->Step();
    for (WaveCoreBlock* b : pairs) {
      core_->OnWaveOutDone(WOM_DONE, b, nullptr);
      EXPECT_EQ(b->lastDoneMs, round.expected);
      clock.Advance(10);
    }
  }
}

TEST_F(CoreKsTest, TheLastCloseClosesThePinAndALaterOpenMakesItAgain) {
  Use({Card("card", "Card", {Pin(4, KSPIN_DATAFLOW_IN)})});
  WaveCoreBlock* a = Block();
  WaveCoreBlock* b = Block();
  ASSERT_EQ(core_->WaveOutOpen(a, 0, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(core_->WaveOutOpen(b, 1, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(core_->WaveOutClose(a), MMSYSERR_NOERROR);
  EXPECT_TRUE(fake_->pins[0].open);
  EXPECT_EQ(a->ksPin, nullptr);
  EXPECT_EQ(a->handle, nullptr);
  // b alone now completes a round.
  ASSERT_EQ(core_->WaveOutWrite(b, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(fake_->pins[0].submitted, 1);
  EXPECT_EQ(core_->WaveOutClose(b), MMSYSERR_NOERROR);
  EXPECT_FALSE(fake_->pins[0].open);
  EXPECT_EQ(b->ksPair, nullptr);
  EXPECT_EQ(core_->WaveOutClose(b), MMSYSERR_NOERROR);
  ASSERT_EQ(core_->WaveOutOpen(a, 1, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(fake_->createPinCalls, 2);
  EXPECT_TRUE(fake_->pins[1].open);
}

TEST_F(CoreKsTest, RecordingStopClearsTheQueueAndResetDoesNothing) {
  Use({Card("card", "Card", {Pin(2, KSPIN_DATAFLOW_OUT, 0, 16)})});
  WaveCoreBlock* a = Block();
  ASSERT_EQ(core_->WaveInOpen(a, 0, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(core_->MeasureDmaBlockSize(a), 16u);  // the extended framing's minimum
  ASSERT_EQ(core_->WaveInAddBuffer(a, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(core_->WaveInAddBuffer(a, 1), MMSYSERR_NOERROR);
  ASSERT_EQ(core_->WaveInStart(a), MMSYSERR_NOERROR);
  fake_->Step();
  core_->OnWaveInData(WIM_DATA, a, nullptr);
  EXPECT_EQ(a->doneIndex, 1);
  EXPECT_EQ(a->queued.load(), 1);
  EXPECT_EQ(core_->WaveInReset(a), MMSYSERR_NOERROR);
  EXPECT_EQ(a->queued.load(), 1);
  EXPECT_EQ(fake_->pins[0].state, static_cast<ULONG>(KSSTATE_RUN));
  EXPECT_EQ(core_->WaveInStop(a), MMSYSERR_NOERROR);
  EXPECT_EQ(a->queued.load(), 0);
  EXPECT_EQ(fake_->pins[0].state, static_cast<ULONG>(KSSTATE_STOP));
}

TEST_F(CoreKsTest, AFormatNoPinTakesIsABadFormat) {
  Use({Card("card", "Card", {Pin(2, KSPIN_DATAFLOW_IN)})});
  WaveCoreBlock* a = Block();
  a->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 44100 * 8, 8, 32, 0};
  EXPECT_EQ(core_->WaveOutOpen(a, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(a->ksPin, nullptr);
  fake_->refusePins = true;
  a->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EXPECT_EQ(core_->WaveOutOpen(a, 0, 0), WAVERR_BADFORMAT);
  fake_->refusePins = false;
  EXPECT_EQ(core_->WaveOutOpen(a, 0, 0), MMSYSERR_NOERROR);
}

// The engine opened in kernel-streaming mode on one fake card of a playback and a record pin.
class KsEngineTest : public kvtest::AudEngineTest {
 protected:
  void OpenCard(const FakePinLayout& play, const FakePinLayout& record) {
    fake_ = std::make_unique<FakeKsBackend>(std::vector<FakeFilterLayout>{Card("card", "Card", {play, record})});
    kv::ks::InstallBackend(fake_.get());
    WritePrivateProfileStringA("Wave", "ProfiledKS", "1", kAudIniName);
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    AudOpen(AUD_CORE_KS, 1, 0x7FFFFFFF, 16, 64);
    core_ = CAudExtension::GetCore();
    ASSERT_NE(dynamic_cast<CCoreKS*>(core_), nullptr);
    ASSERT_EQ(set_.m_table.EnumerateDevices(core_, {true, true}, {true, true}), S_OK);
  }
  void TearDown() override {
    set_.SetRecorder(nullptr);
    set_.CloseInputs();
    set_.CreateInputs(0);
    set_.CloseOutputs();
    set_.CreateOutputs(0);
    set_.m_table = CWaveDeviceTable();
    CDXDeviceSet::SetStreamFigures(0, 44100, 16, saved_);
    kvtest::AudEngineTest::TearDown();
    kv::ks::InstallBackend(nullptr);
  }

  std::unique_ptr<FakeKsBackend> fake_;
  IDXWaveCore* core_ = nullptr;
  CDXDeviceSet& set_ = CDXDeviceSet::Get();
  LONG saved_ = CDXDeviceSet::GetBufferLength();
};

// Both pairs of a 4-channel playback pin made outputs of the device set.
class KsEnginePathTest : public KsEngineTest {
 protected:
  void SetUp() override {
    KsEngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenCard(Pin(4, KSPIN_DATAFLOW_IN, 8), Pin(2, KSPIN_DATAFLOW_OUT, 8)));
    ASSERT_EQ(core_->GetOutputDeviceCount(), 2);
    ASSERT_EQ(set_.CreateOutputs(2), S_OK);
  }
  // Both outputs as stereo at 48 kHz in samples of `bytes` bytes, `buffers` buffers of `frames`
  // frames, opened, prepared and running.
  void Start(LONG frames, int buffers, WORD bytes = 2) {
    const WORD bits = static_cast<WORD>(8 * bytes);
    CDXDeviceSet::SetStreamFigures(0, 48000, bits, frames);
    set_.m_nFramesPerBuffer = frames;
    for (int i = 0; i < 2; ++i) {
      CWaveOutDev* out = set_.GetOutput(i);
      ASSERT_EQ(out->AllocBuffers(buffers, 0, static_cast<DWORD>(frames) * 2 * bytes), S_OK);
      const WORD align = static_cast<WORD>(2 * bytes);
      out->GetBlock()->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 48000u * align, align, bits, 0};
      ASSERT_EQ(set_.SetOutputEnabled(i, TRUE), S_OK);
    }
    int last = -1;
    ASSERT_EQ(set_.OpenOutputs(&last), S_OK);
    ASSERT_EQ(set_.PrepareOutputs(), S_OK);
    ASSERT_EQ(core_->WaveOutRestart(set_.GetOutput(0)->GetBlock()), MMSYSERR_NOERROR);
  }
  std::string Temp(const std::string& stem) const {
    return ::testing::TempDir() + "/ksengine_" + stem + std::to_string(getpid()) + ".wav";
  }
};

// Reads a 16-bit file as floats and as its integer samples.
bool ReadWav(const std::string& path, int channels, std::vector<float>* floats, std::vector<short>* shorts) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  const bool ok = info.channels == channels;
  floats->resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  shorts->resize(floats->size());
  sf_readf_float(file, floats->data(), info.frames);
  sf_seek(file, 0, SEEK_SET);
  sf_readf_short(file, shorts->data(), info.frames);
  sf_close(file);
  return ok;
}

// A sine on each of two buses (sox makes them, each channel its own tone) goes through the device
// set's delivery into the pairs 1/2 and 3/4 of one pin; sox reads the card's captured stream, and
// every frame holds each bus on its own channels.
TEST_F(KsEnginePathTest, TwoBusesPlayOnTheirChannelsOfOneCard) {
  const LONG frames = 240;
  const int buffers = 20;
  const std::string tones[2] = {"sine 440 sine 660", "sine 1000 sine 1500"};
  std::vector<float> bus[2];
  std::vector<short> expected[2];
  for (int b = 0; b < 2; ++b) {
    const std::string path = Temp("bus" + std::to_string(b));
    const std::string make = "sox -n -r 48000 -c 2 -b 16 " + path + " synth " + std::to_string(frames * buffers) +
                             "s " + tones[b] + " vol 0." + std::to_string(5 + 3 * b) + " 2>/dev/null";
    ASSERT_EQ(kvtest::System(make), 0) << make;
    ASSERT_TRUE(ReadWav(path, 2, &bus[b], &expected[b]));
    ASSERT_EQ(bus[b].size(), static_cast<std::size_t>(frames * buffers * 2));
    std::remove(path.c_str());
  }
  Start(frames, 4);
  // The engine's open tried its formats on pins it closed again; the streaming pin is the last.
  ASSERT_FALSE(fake_->pins.empty());
  const FakeKsBackend::Pin& pin = fake_->pins.back();
  ASSERT_TRUE(pin.open && pin.writes);
  EXPECT_EQ(pin.format.nChannels, 4);
  EXPECT_EQ(pin.format.nSamplesPerSec, 48000u);
  for (int n = 0; n < buffers; ++n) {
    for (int b = 0; b < 2; ++b) {
      float* block = bus[b].data() + static_cast<std::ptrdiff_t>(n) * frames * 2;
      ASSERT_EQ(set_.DeliverOutputBlock(b, block, frames * 2, FALSE), S_OK);
    }
    fake_->Step();
    set_.PassBegin();
  }
  for (int b = 0; b < 2; ++b) {
    WaveCoreBlock* block = set_.GetOutput(b)->GetBlock();
    EXPECT_EQ(block->submitted.load(), buffers);
    EXPECT_EQ(block->completed.load(), buffers) << "every played buffer came back";
  }
  ASSERT_EQ(set_.CloseOutputs(), S_OK);
  const std::vector<BYTE>& played = fake_->pins.back().played;
  ASSERT_EQ(played.size(), static_cast<std::size_t>(frames * buffers * 8));

  const std::string captured = Temp("captured");
  SF_INFO info{0, 48000, 4, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
  SNDFILE* file = sf_open(captured.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_write_raw(file, played.data(), static_cast<sf_count_t>(played.size()));
  sf_close(file);
  const std::string raw = captured + ".s16";
  ASSERT_EQ(kvtest::System("sox " + captured + " -t s16 " + raw), 0);
  std::FILE* in = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<short> soxed(played.size() / 2);
  EXPECT_EQ(std::fread(soxed.data(), sizeof(short), soxed.size(), in), soxed.size());
  std::fclose(in);
  std::remove(raw.c_str());
  std::remove(captured.c_str());
  for (std::size_t f = 0; f < static_cast<std::size_t>(frames * buffers); ++f) {
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(soxed[4 * f + static_cast<std::size_t>(c)], expected[c / 2][2 * f + static_cast<std::size_t>(c % 2)])
          << "frame " << f << ", channel " << c + 1;
  }
}

// A pair's delivery, sound or silence, writes its own two channels of every frame and leaves the
// other pair's alone, also for packed 24-bit samples whose last frame is not a whole group of four.
TEST_F(KsEnginePathTest, APairWritesOnlyItsChannelsOfThePinsFrames) {
  struct Case {
    WORD bytes;
    std::vector<long> expected;  // the sound pair's left and right
  };
  const Case cases[] = {{2, {16384, -8192}}, {3, {4194304, -2097152}}};
  const LONG frames = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Start(frames, 2, c.bytes);
    WaveCoreBlock* block = set_.GetOutput(0)->GetBlock();
    const std::size_t frameBytes = 4u * c.bytes;
    BYTE* data = block->data[0];
    std::memset(data, 0x55, frameBytes * frames + frameBytes);
    std::vector<float> sound(2 * frames);
    for (LONG f = 0; f < frames; ++f) {
      sound[2 * f] = 0.5f;
      sound[2 * f + 1] = -0.25f;
    }
    ASSERT_EQ(set_.DeliverOutputBlock(1, sound.data(), frames * 2, FALSE), S_OK);
    ASSERT_EQ(set_.DeliverOutputBlock(0, nullptr, frames * 2, TRUE), S_OK);
    auto sample = [&](LONG f, int channel) {
      long v = 0;
      std::memcpy(&v, data + f * frameBytes + static_cast<std::size_t>(channel) * c.bytes, c.bytes);
      const int shift = static_cast<int>(8 * (sizeof(long) - c.bytes));
      return static_cast<long>(static_cast<unsigned long>(v) << shift) >> shift;
    };
    for (LONG f = 0; f < frames; ++f) {
      EXPECT_EQ(sample(f, 0), 0) << f;
      EXPECT_EQ(sample(f, 1), 0) << f;
      EXPECT_EQ(sample(f, 2), c.expected[0]) << f;
      EXPECT_EQ(sample(f, 3), c.expected[1]) << f;
    }
    for (std::size_t i = frameBytes * frames; i < frameBytes * (frames + 1); ++i)
      EXPECT_EQ(data[i], 0x55) << "nothing written past the last frame";
    EXPECT_EQ(block->submitted.load(), 1);
    set_.CreateOutputs(0);
    ASSERT_EQ(set_.CreateOutputs(2), S_OK);
  }
}

// A play graph for the audio thread: every fill puts its own level on each bus, its lock is a
// real one the test can hold to keep a pass waiting.
class LevelGraph final : public IAudPassGraph {
 public:
  explicit LevelGraph(LONG frames) : frames_(frames) {}
  void Lock() override {
    entered.fetch_add(1);
    lock.lock();
  }
  void Unlock() override { lock.unlock(); }
  BOOL IsStarved() override { return starved.load(); }
  void SetStarved(BOOL s) override { starved.store(s); }
  int GetRunState() override { return 2; }
  HRESULT StartPrerolled() override { return S_OK; }
  BOOL IsEndOfData() override { return FALSE; }
  HRESULT FillNextBuffer() override { return Feed(); }
  BOOL HasReadPending() override { return FALSE; }
  void CountDropout() override {}
  HRESULT ProcessRecordedInput() override { return S_OK; }
  void CloseRecordInterval(LONG) override {}
  HANDLE GetDiskThread() override { return nullptr; }
  HRESULT NotifyEvent(long code, LONG_PTR, LONG_PTR) override {
    aborts.fetch_add(code == EC_ERRORABORT_CODE ? 1 : 0);
    return S_OK;
  }

  // Fill n holds (n + 1) / 1024 on the first bus and its negative on the second.
  static short Level(int fill, int bus) { return static_cast<short>((bus == 0 ? 32 : -32) * (fill + 1)); }
  HRESULT Feed() {
    const int n = fills.load();
    for (int bus = 0; bus < 2; ++bus) {
      std::vector<float> block(static_cast<std::size_t>(2 * frames_), Level(n, bus) / 32768.0f);
      const HRESULT hr = CDXDeviceSet::Get().DeliverOutputBlock(bus, block.data(), 2 * frames_, FALSE);
      if (FAILED(hr)) return hr;
    }
    fills.fetch_add(1);
    return S_OK;
  }

  std::mutex lock;
  std::atomic<int> entered{0};
  std::atomic<int> fills{0};
  std::atomic<int> aborts{0};
  std::atomic<BOOL> starved{FALSE};

 private:
  LONG frames_;
};

// The engine's own audio thread streams both pairs of the 4-channel pin; the test is the card's
// clock and completes one buffer at a time.
class KsAudioThreadTest : public KsEnginePathTest {
 protected:
  static constexpr LONG kFrames = 64;
  static constexpr int kBuffers = 4;

  void StartThread() {
    ResetAudDropouts();
    CDXDeviceSet::SetStreamFigures(0, 48000, 16, kFrames);
    set_.m_nFramesPerBuffer = kFrames;
    for (int i = 0; i < 2; ++i) {
      CWaveOutDev* out = set_.GetOutput(i);
      ASSERT_EQ(out->AllocBuffers(kBuffers, 0, static_cast<DWORD>(kFrames) * 4), S_OK);
      out->GetBlock()->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 48000u * 4, 4, 16, 0};
      ASSERT_EQ(set_.SetOutputEnabled(i, TRUE), S_OK);
    }
    thread_ = CAudExtension::GetRoot()->GetAudioThread();
    ASSERT_NE(thread_, nullptr);
    thread_->SetGraph(&graph_);
    ASSERT_EQ(set_.Prepare(), S_OK);
    ASSERT_FALSE(thread_->GetWrapper().IsSuspended()) << "the device set resumed the thread";
    pin_ = fake_->pins.size() - 1;
    ASSERT_TRUE(fake_->pins[pin_].open && fake_->pins[pin_].writes);
    // The pre-roll: every buffer written before the card runs.
    for (int i = 0; i < kBuffers; ++i) ASSERT_EQ(graph_.Feed(), S_OK);
    ASSERT_EQ(fake_->SubmittedCount(pin_), kBuffers);
    ASSERT_EQ(set_.StartStreaming(FALSE), S_OK);
  }
  void TearDown() override {
    if (thread_ != nullptr) {
      set_.StopStreaming();
      thread_->SetGraph(nullptr);
    }
    KsEnginePathTest::TearDown();
  }
  // Waits until the pin holds every buffer again, that is until the passes refilled what came back.
  ::testing::AssertionResult AwaitFull() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fake_->QueuedCount(pin_) < static_cast<std::size_t>(kBuffers)) {
      if (std::chrono::steady_clock::now() > end)
        return ::testing::AssertionFailure() << "the pin holds " << fake_->QueuedCount(pin_) << " buffers after "
                                             << graph_.fills.load() << " fills";
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return ::testing::AssertionSuccess();
  }
  // One buffer back for every step, each only after the passes have refilled the last.
  ::testing::AssertionResult Play(int steps) {
    for (int i = 0; i < steps; ++i) {
      if (auto full = AwaitFull(); !full) return full;
      fake_->Step();
    }
    return AwaitFull();
  }
  // Every played buffer holds the fills in order, each bus on its own two channels.
  void ExpectPlayedInOrder(int buffers) {
    const std::vector<BYTE>& played = fake_->pins[pin_].played;
    const std::size_t perBuffer = static_cast<std::size_t>(kFrames) * 8;
    ASSERT_EQ(played.size(), perBuffer * static_cast<std::size_t>(buffers));
    for (int n = 0; n < buffers; ++n) {
      for (LONG f = 0; f < kFrames; ++f) {
        short frame[4];
        std::memcpy(frame, played.data() + perBuffer * static_cast<std::size_t>(n) + 8 * static_cast<std::size_t>(f), 8);
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(frame[c], LevelGraph::Level(n, c / 2)) << "buffer " << n << ", frame " << f << ", channel " << c + 1;
      }
    }
  }

  LevelGraph graph_{kFrames};
  CAudioThread* thread_ = nullptr;
  std::size_t pin_ = 0;
};

// Every buffer the card hands back wakes a pass that refills it; the card plays the fills in
// order and the thread parks when streaming stops.
TEST_F(KsAudioThreadTest, PassesRefillEveryBufferTheCardReturns) {
  ASSERT_NO_FATAL_FAILURE(StartThread());
  const int steps = 40;
  ASSERT_TRUE(Play(steps));
  EXPECT_EQ(fake_->SubmittedCount(pin_), kBuffers + steps);
  EXPECT_EQ(graph_.fills.load(), kBuffers + steps);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(set_.GetOutput(i)->GetBlock()->completed.load(), steps) << "output " << i;
    EXPECT_EQ(set_.GetOutput(i)->GetBlock()->queued.load(), kBuffers) << "output " << i;
  }
  EXPECT_EQ(AudDropoutCount(), 0);
  EXPECT_EQ(graph_.aborts.load(), 0);
  ExpectPlayedInOrder(steps);

  ASSERT_EQ(set_.StopStreaming(), S_OK);
  EXPECT_TRUE(thread_->GetWrapper().IsSuspended());
  EXPECT_FALSE(fake_->pins[pin_].open);
  const int fills = graph_.fills.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(graph_.fills.load(), fills) << "no pass after the park";
}

// A pass held up until every buffer is back counts one dropout, refills them all and playback
// goes on without a gap in the fills.
TEST_F(KsAudioThreadTest, APassThatFindsEveryBufferBackCountsADropout) {
  ASSERT_NO_FATAL_FAILURE(StartThread());
  ASSERT_TRUE(Play(5));
  {
    std::unique_lock<std::mutex> hold(graph_.lock);
    const int entered = graph_.entered.load();
    fake_->Step();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (graph_.entered.load() == entered && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_NE(graph_.entered.load(), entered) << "no pass came for the returned buffer";
    for (int i = 1; i < kBuffers; ++i) fake_->Step();
    EXPECT_EQ(fake_->QueuedCount(pin_), 0u);
  }
  ASSERT_TRUE(AwaitFull());
  EXPECT_EQ(AudDropoutCount(), 1);
  ASSERT_TRUE(Play(10));
  EXPECT_EQ(AudDropoutCount(), 1);
  EXPECT_EQ(graph_.aborts.load(), 0);
  EXPECT_FALSE(graph_.starved.load());
  const int played = 5 + kBuffers + 10;
  EXPECT_EQ(graph_.fills.load(), kBuffers + played);
  ExpectPlayedInOrder(played);
}

// The recorder's surroundings: stereo record devices of three ports each (left, right, stereo),
// no loop, takes in a data folder.
class PairsHost final : public IRecorderHost {
 public:
  PairsHost(CAudDocument* document, LONG frames, int bits) : doc(document), framesPerBuffer(frames), hardwareBits(bits) {}
  HRESULT GetDocument(CAudDocument** out) override {
    *out = doc;
    return S_OK;
  }
  BOOL IsScrubbing() override { return FALSE; }
  void GetDeviceLoop(LONG* from, LONG* thru) override { *from = *thru = -1; }
  LONG GetFramesPerBuffer() override { return framesPerBuffer; }
  LONG GetTransportPosition() override { return 0; }
  BOOL GetDiskFree(ULONGLONG* free) override {
    *free = ~0ULL;
    return TRUE;
  }
  int GetHardwareBits() override { return hardwareBits; }
  BOOL GetDither() override { return FALSE; }
  int PortToDevice(int port, int* first) override {
    *first = port / 3 * 3;
    return port / 3;
  }
  int GetDeviceChannels(int) override { return 2; }
  void WakeDiskThread() override { CRiffWaveFile::FlushAll(); }

  CAudDocument* doc;
  LONG framesPerBuffer;
  int hardwareBits;
};

// Both pairs of a 4-channel record pin made inputs of the device set, recorded into takes of three
// ports: the first pair in stereo, the second's right and stereo.
class KsRecordPathTest : public KsEngineTest {
 protected:
  static constexpr int kPorts[] = {2, 4, 5};

  void SetUp() override {
    KsEngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenCard(Pin(2, KSPIN_DATAFLOW_IN, 4), Pin(4, KSPIN_DATAFLOW_OUT, 4)));
    ASSERT_EQ(core_->GetInputDeviceCount(), 2);
    char folder[] = "/tmp/kvksrecXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    KsEngineTest::TearDown();
    std::filesystem::remove_all(folder_);
  }

  // The recorder's surroundings and its takes for one run.
  struct Takes {
    Takes(const std::string& folder, LONG frames, int bits) : doc(folder), host(&doc, frames, bits) {}
    kvtest::DataFolderDoc doc;
    PairsHost host;
    CRecorder recorder;
  };

  // Both pairs as stereo inputs in samples of `bytes` bytes, `buffers` buffers of `frames` frames,
  // and the takes armed and running into them; no output.
  void ArmInputs(LONG frames, int buffers, WORD bytes, std::unique_ptr<Takes>* takes) {
    const WORD bits = static_cast<WORD>(8 * bytes);
    const WORD align = static_cast<WORD>(2 * bytes);
    CDXDeviceSet::SetStreamFigures(0, 48000, bits, frames);
    set_.m_nFramesPerBuffer = frames;
    ASSERT_EQ(set_.CreateOutputs(0), S_OK);
    ASSERT_EQ(set_.CreateInputs(2), S_OK);
    for (int i = 0; i < 2; ++i) {
      CWaveInDev* in = set_.GetInputDevice(i);
      ASSERT_EQ(in->AllocBuffers(buffers, 0, static_cast<DWORD>(frames) * align), S_OK);
      in->GetBlock()->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 48000u * align, align, bits, 0};
      ASSERT_EQ(set_.SetInputUsed(i, TRUE), S_OK);
    }
    *takes = std::make_unique<Takes>(folder_, frames, bits);
    CRecorder& recorder = (*takes)->recorder;
    recorder.SetHost(&(*takes)->host);
    ASSERT_EQ(recorder.AllocatePorts(6), S_OK);
    for (int port : kPorts) ASSERT_EQ(recorder.SetInputArmed(port, TRUE), S_OK);
    ASSERT_EQ(recorder.CreateTakeFiles(), S_OK);
    ASSERT_EQ(recorder.StartRecord(), S_OK);
    ASSERT_EQ(recorder.SetStartPosition(0), S_OK);
    ASSERT_EQ(recorder.BeginRun(), S_OK);
    set_.SetRecorder(&recorder);
  }

  // The fake pin fills its capture buffers from a byte count running through the stream, so every
  // channel of every frame holds its own known sample: what the takes of each pair (interleaved
  // left and right) hold of `filled` frames of a buffer of `frames` frames at the stream offset
  // `*stream`, which then moves on.
  static void ExpectCaptured(WORD bytes, LONG frames, LONG filled, ULONG* stream, std::vector<short> (&expected)[2]) {
    // The 16 bits a take holds of the pin's sample at a stream offset: its top two bytes.
    auto sample = [&](ULONG offset) {
      const ULONG top = offset + bytes - 2;
      return static_cast<short>(static_cast<BYTE>(top) | static_cast<BYTE>(top + 1) << 8);
    };
    for (LONG f = 0; f < frames; ++f) {
      for (int p = 0; p < 2; ++p) {
        for (int ch = 0; ch < 2; ++ch)
          expected[p].push_back(f < filled ? sample(*stream + static_cast<ULONG>(2 * p + ch) * bytes) : short{0});
      }
      if (f < filled) *stream += 4u * bytes;
    }
  }

  // Every take holds exactly `frames` frames, its pair's channels as expected.
  static void ExpectTakes(CRecorder& recorder, LONG frames, const std::vector<short> (&expected)[2]) {
    for (int port : kPorts) {
      SCOPED_TRACE(port);
      const std::string name = recorder.GetTakeFileName(port);
      ASSERT_EQ(recorder.GetTakeFile(port)->Close(), S_OK);
      SF_INFO info{};
      SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr) << name;
      const bool stereo = port % 3 == 2;
      ASSERT_EQ(info.channels, stereo ? 2 : 1);
      ASSERT_EQ(info.frames, frames) << "the recorded frames and no more";
      std::vector<short> take(static_cast<std::size_t>(info.frames * info.channels));
      EXPECT_EQ(sf_readf_short(file, take.data(), info.frames), info.frames);
      sf_close(file);
      const std::vector<short>& pair = expected[port / 3];
      for (std::size_t f = 0; f < static_cast<std::size_t>(info.frames); ++f) {
        if (stereo) {
          ASSERT_EQ(take[2 * f], pair[2 * f]) << "frame " << f << ", left";
          ASSERT_EQ(take[2 * f + 1], pair[2 * f + 1]) << "frame " << f << ", right";
        } else {
          ASSERT_EQ(take[f], pair[2 * f + 1]) << "frame " << f;
        }
      }
    }
  }

  std::string folder_;
};

// Each pair records exactly its two channels of the pin's frames, in 16-bit and packed 24-bit
// samples: every buffer comes back from both pairs before the pin fills it again, also when a late
// pass finds two of them back, a buffer the card returns short keeps pace as silence rather than
// stale frames, and no take holds a frame more than was recorded.
TEST_F(KsRecordPathTest, EachPairRecordsItsChannelsOfThePinsFrames) {
  const WORD widths[] = {2, 3};  // bytes a sample
  const LONG frames = 6;
  const int buffers = 3;
  const int fills = 8;
  const int shortFill = 4;  // the second fill of buffer 1
  const LONG shortFrames = 2;
  const int lateFill = 6;
  for (const WORD bytes : widths) {
    SCOPED_TRACE(bytes);
    const WORD bits = static_cast<WORD>(8 * bytes);
    const ULONG pinFrame = 4u * bytes;
    std::unique_ptr<Takes> takes;
    ASSERT_NO_FATAL_FAILURE(ArmInputs(frames, buffers, bytes, &takes));
    CRecorder& recorder = takes->recorder;

    ASSERT_EQ(set_.Prepare(), S_OK);
    const FakeKsBackend::Pin& pin = fake_->pins.back();
    ASSERT_TRUE(pin.open);
    ASSERT_FALSE(pin.writes);
    EXPECT_EQ(pin.format.nChannels, 4);
    EXPECT_EQ(pin.format.wBitsPerSample, bits);
    EXPECT_EQ(pin.submitted, buffers) << "each buffer submitted once both pairs handed it over";
    ASSERT_EQ(set_.StartStreaming(FALSE), S_OK);
    ASSERT_EQ(recorder.MarkStarted(), S_OK);

    std::vector<short> expected[2];
    ULONG stream = 0;
    for (int n = 0; n < fills; ++n) {
      const LONG filled = n == shortFill ? shortFrames : frames;
      fake_->captureLimit = n == shortFill ? static_cast<ULONG>(shortFrames) * pinFrame : 0;
      fake_->Step();
      // A late pass finds two buffers back.
      if (n != lateFill - 1) set_.PassBegin();
      ExpectCaptured(bytes, frames, filled, &stream, expected);
      if (n != lateFill - 1) {
        EXPECT_EQ(pin.submitted, buffers + n + 1) << "fill " << n;
      }
    }
    fake_->captureLimit = 0;
    for (int i = 0; i < 2; ++i) {
      const WaveCoreBlock* b = set_.GetInputDevice(i)->GetBlock();
      EXPECT_EQ(b->completed.load(), fills) << "input " << i;
      EXPECT_EQ(b->queued.load(), buffers) << "every buffer back at the pin, input " << i;
    }
    set_.StopStreaming();
    set_.SetRecorder(nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(set_.GetInputPosition(i), fills * frames) << "input " << i;
    ExpectTakes(recorder, fills * frames, expected);
    recorder.DiscardTakeFiles();
  }
}

// A recording with no output open: the engine's audio thread streams the record pin alone, each
// buffer the card captures wakes a pass that hands it to the takes and back to the pin, nothing
// counts as a dropout, and the thread parks cleanly when streaming stops.
TEST_F(KsRecordPathTest, TheAudioThreadRecordsWithoutAnOutput) {
  const LONG frames = 96;  // 2 ms: a pass waits at most 4 ms for a buffer
  const int buffers = 3;
  const int fills = 30;
  const WORD bytes = 2;
  ResetAudDropouts();
  std::unique_ptr<Takes> takes;
  ASSERT_NO_FATAL_FAILURE(ArmInputs(frames, buffers, bytes, &takes));
  CAudioThread* thread = CAudExtension::GetRoot()->GetAudioThread();
  ASSERT_NE(thread, nullptr);
  LevelGraph graph(frames);
  thread->SetGraph(&graph);
  ASSERT_EQ(set_.Prepare(), S_OK);
  EXPECT_EQ(set_.GetOutputIndex(), -1);
  ASSERT_FALSE(thread->GetWrapper().IsSuspended()) << "a record device alone resumes the thread";
  const std::size_t pin = fake_->pins.size() - 1;
  ASSERT_TRUE(fake_->pins[pin].open);
  ASSERT_FALSE(fake_->pins[pin].writes);
  ASSERT_EQ(set_.StartStreaming(FALSE), S_OK);
  ASSERT_EQ(takes->recorder.MarkStarted(), S_OK);

  std::vector<short> expected[2];
  ULONG stream = 0;
  for (int n = 0; n < fills; ++n) {
    fake_->Step();
    ExpectCaptured(bytes, frames, frames, &stream, expected);
    // The pass has taken the buffer once the pin holds every buffer again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fake_->QueuedCount(pin) < static_cast<std::size_t>(buffers) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(fake_->QueuedCount(pin), static_cast<std::size_t>(buffers)) << "no pass took fill " << n;
  }
  EXPECT_EQ(fake_->SubmittedCount(pin), buffers + fills);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(set_.GetInputDevice(i)->GetBlock()->completed.load(), fills) << "input " << i;
  EXPECT_EQ(AudDropoutCount(), 0);
  EXPECT_EQ(graph.aborts.load(), 0);
  EXPECT_FALSE(graph.starved.load());
  EXPECT_EQ(graph.fills.load(), 0) << "nothing to play";

  ASSERT_EQ(set_.StopStreaming(), S_OK);
  EXPECT_TRUE(thread->GetWrapper().IsSuspended());
  EXPECT_FALSE(fake_->pins[pin].open);
  const int entered = graph.entered.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(graph.entered.load(), entered) << "no pass after the park";
  thread->SetGraph(nullptr);
  set_.SetRecorder(nullptr);
  ExpectTakes(takes->recorder, fills * frames, expected);
  takes->recorder.DiscardTakeFiles();
}

}  // namespace

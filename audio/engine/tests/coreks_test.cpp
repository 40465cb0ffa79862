#include "audio/engine/coreks.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audext.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/engine/deviceset.h"
#include "platform/media/ks/fakeks.h"
#include "platform/win/profile.h"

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

// The engine opened in kernel-streaming mode on a fake card with a 4-channel playback pin, both
// of its pairs made outputs of the device set.
class KsEnginePathTest : public kvtest::AudEngineTest {
 protected:
  void SetUp() override {
    kvtest::AudEngineTest::SetUp();
    FakePinLayout play = Pin(4, KSPIN_DATAFLOW_IN, 8);
    FakePinLayout record = Pin(2, KSPIN_DATAFLOW_OUT, 8);
    fake_ = std::make_unique<FakeKsBackend>(std::vector<FakeFilterLayout>{Card("card", "Card", {play, record})});
    kv::ks::InstallBackend(fake_.get());
    WritePrivateProfileStringA("Wave", "ProfiledKS", "1", kAudIniName);
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    AudOpen(AUD_CORE_KS, 1, 0x7FFFFFFF, 16, 64);
    core_ = CAudExtension::GetCore();
    ASSERT_NE(dynamic_cast<CCoreKS*>(core_), nullptr);
    ASSERT_EQ(core_->GetOutputDeviceCount(), 2);
    ASSERT_EQ(set_.m_table.EnumerateDevices(core_, {true, true}, {true, true}), S_OK);
    ASSERT_EQ(set_.CreateOutputs(2), S_OK);
  }
  void TearDown() override {
    set_.CloseOutputs();
    set_.CreateOutputs(0);
    set_.m_table = CWaveDeviceTable();
    CDXDeviceSet::SetStreamFigures(0, 44100, 16, saved_);
    kvtest::AudEngineTest::TearDown();
    kv::ks::InstallBackend(nullptr);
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

  std::unique_ptr<FakeKsBackend> fake_;
  IDXWaveCore* core_ = nullptr;
  CDXDeviceSet& set_ = CDXDeviceSet::Get();
  LONG saved_ = CDXDeviceSet::GetBufferLength();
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
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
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
  ASSERT_EQ(std::system(("sox " + captured + " -t s16 " + raw).c_str()), 0);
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

}  // namespace

#include "audio/engine/coreks.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/engine/deviceset.h"
#include "platform/media/ks/fakeks.h"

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

}  // namespace

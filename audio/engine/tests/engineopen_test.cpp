#include <gtest/gtest.h>

#include <string>

#include "audio/base/audchannels.h"
#include "audio/base/audext.h"
#include "audio/base/audiohost.h"
#include "audio/base/dxconfig.h"
#include "audio/base/midihost.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/core32.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/fxbus.h"
#include "platform/media/tests/jack_server.h"

namespace {

using kv::media::WaveBackendSetup;

class EngineOpenTest : public kvtest::AudEngineTest {
 protected:
  AudStatus OpenWith(WaveBackendSetup s, const char* fs = "2", const char* bits = "16") {
    s.kind = WaveBackendSetup::Kind::kNull;
    s.stepped = true;
    kv::media::SelectWaveBackend(s);
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    WritePrivateProfileStringA("Wave", "Fs", fs, kAudIniName);  // null: no key
    WritePrivateProfileStringA("Wave", "BitsPerSample", bits, kAudIniName);
    return AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
  }
  void TearDown() override {
    kvtest::AudEngineTest::TearDown();
    kv::media::SelectWaveBackend({});
  }
};

TEST_F(EngineOpenTest, NullDevicesOpenTheEngineAndTheSequencerCoreGetsTheAdvise) {
  WaveBackendSetup s;
  s.outputs = 2;
  s.inputs = 2;
  ASSERT_EQ(OpenWith(s), kAudOk);
  EXPECT_TRUE(AudIsHardwareInstalled());
  CDXDeviceSet& set = CDXDeviceSet::Get();
  EXPECT_EQ(set.GetOutputCount(), 2);
  EXPECT_GT(set.m_nFramesPerBuffer, 0);
  ASSERT_NE(set.GetOutput(0)->GetBlock(), nullptr);
  EXPECT_EQ(set.GetOutput(0)->GetBlock()->format.nSamplesPerSec, 44100u);
  EXPECT_TRUE(dialogs.boxes.empty());

  CAudCoreAdvise* advise = nullptr;
  ASSERT_TRUE(AudGetCoreAdvise(&advise));
  ASSERT_EQ(advise, CAudExtension::GetCore()->GetCoreAdvise());
  IUnknown* unknown = AudGetMidiHost()->AudGetCoreAdvise();
  ASSERT_NE(unknown, nullptr);
  void* same = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IAudCoreAdvise, &same), S_OK);
  EXPECT_EQ(same, static_cast<void*>(advise)) << "one identity for the engine and the sequencer core";
  static_cast<IUnknown*>(same)->Release();
  unknown->Release();
}

TEST_F(EngineOpenTest, OpeningInstallsTheTransportOverTheDevice) {
  WaveBackendSetup s;
  s.outputs = 1;
  ASSERT_EQ(OpenWith(s), kAudOk);
  CDXWave* device = CDXWave::GetDevice();
  ASSERT_NE(device, nullptr);
  void* factory = nullptr;
  ASSERT_EQ(device->GetInterface(IID_AudFxFactoryPart, &factory), S_OK);
  EXPECT_EQ(factory, static_cast<void*>(device->GetFxFactory()));
  // The model's effect buses reach the same factory, with the configured counts.
  IFxFactory* buses = nullptr;
  ASSERT_TRUE(AudGetFxFactory(&buses));
  EXPECT_EQ(buses, device->GetFxFactory());
  ASSERT_NE(kv::audio::FxBusServices(), nullptr);
  EXPECT_EQ(kv::audio::FxBusServices()->GetFxLoopCount(), device->GetFxFactory()->GetAuxBusCount());
  EXPECT_EQ(kv::audio::FxBusServices()->GetFxMasterCount(), device->GetFxFactory()->GetNumVirtualMains());
  // The transport's loop reaches the device set through the device object.
  EXPECT_EQ(CAudTransport::EnableLoopPlay(1000, 5000), TRUE);
  LONG from = 0, thru = 0;
  CDXDeviceSet::Get().GetLoop(&from, &thru);
  EXPECT_EQ(from, 1000);
  EXPECT_EQ(thru, 5000);
  EXPECT_EQ(CAudTransport::DisableLoopPlay(), TRUE);
  CDXDeviceSet::Get().GetLoop(&from, &thru);
  EXPECT_EQ(thru, -1);
  AudClose();
  EXPECT_EQ(CAudTransport::EnableLoopPlay(1000, 5000), 0) << "no engine, no transport";
  EXPECT_FALSE(AudGetFxFactory(nullptr)) << "nor effect buses";
}

TEST_F(EngineOpenTest, RefusedFormatsFallBackOrFail) {
  struct Case {
    const char* fs;
    const char* bits;
    DWORD onlyRate;
    WORD maxBits;
    AudStatus status;
    HRESULT lastError;
    int boxes;
    LONG rate;
  };
  const Case cases[] = {
      {"3", "24", 0, 16, kAudOk, 0, 1, 44100},  // 48 kHz / 24 refused: 44.1 kHz / 16 and message 156
      {"2", "16", 48000, 32, kAudNotOpen, static_cast<HRESULT>(0x8CA00020), 0, 0},
      {"3", "24", 0, 32, kAudOk, 0, 0, 48000},
  };
  for (const Case& c : cases) {
    WaveBackendSetup s;
    s.onlyRate = c.onlyRate;
    s.maxBits = c.maxBits;
    dialogs.boxes.clear();
    _theAudHR = 0;
    EXPECT_EQ(OpenWith(s, c.fs, c.bits), c.status) << c.fs << "/" << c.bits;
    if (c.lastError != 0) EXPECT_EQ(_theAudHR, c.lastError);
    ASSERT_EQ(static_cast<int>(dialogs.boxes.size()), c.boxes);
    if (c.boxes == 1) {
      EXPECT_NE(dialogs.boxes[0].text.find("44,1kHz und 16 Bit"), std::string::npos);
      EXPECT_EQ(dialogs.boxes[0].caption, "DirectShow Audio");
    }
    if (c.rate != 0) EXPECT_EQ(CDXDeviceSet::Get().m_nSampleRate, c.rate);
    AudClose();
  }
}

TEST_F(EngineOpenTest, AStereoInputThatOpensOnlyInMonoHasOnePort) {
  WaveBackendSetup s;
  s.outputs = 1;
  s.inputs = 1;
  s.monoInputs = true;
  ASSERT_EQ(OpenWith(s), kAudOk);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find("Mono eingestellt"), std::string::npos);
  IWaveDev* device = nullptr;
  ASSERT_EQ(CAudExtension::GetRoot()->QueryInterface(IID_IWaveDev, reinterpret_cast<void**>(&device)), S_OK);
  EXPECT_EQ(device->GetInputCount(), 1);
  char text[64];
  ASSERT_EQ(device->GetInputDescription(0, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "Mono Null In 1");
  EXPECT_EQ(device->GetInputInterleave(0), 1);
  device->Release();
}

TEST_F(EngineOpenTest, TheModelReadsTheOutputsNamesThroughTheChannelServices) {
  WaveBackendSetup s;
  s.outputs = 2;
  ASSERT_EQ(OpenWith(s), kAudOk);
  kv::audio::IAudChannelServices& channels = kv::audio::AudChannelServices();
  for (int port : {-1, 0, 1}) {
    const std::string direct = CAudChannels::GetOutputDescription(port);
    EXPECT_FALSE(direct.empty()) << port;
    EXPECT_EQ(channels.GetOutputDescription(port), direct) << port;
  }
  AudClose();
  EXPECT_STREQ(kv::audio::AudChannelServices().GetOutputDescription(0), "");
}

TEST_F(EngineOpenTest, NoConfiguredPlaybackDeviceMeansNoHardware) {
  WritePrivateProfileStringA("Wave", "DriverID", "-1", kAudIniName);
  EXPECT_EQ(OpenWith(WaveBackendSetup{}), kAudNoHardware);
  AudClose();
  WaveBackendSetup none;
  none.outputs = 0;
  EXPECT_EQ(OpenWith(none), kAudNoHardware);
}

}  // namespace

namespace {

TEST_F(EngineOpenTest, WithoutAMakerTheSettingsChooseTheWaveDevices) {
  CAudExtension::SetCoreFactory(nullptr);
  WritePrivateProfileStringA("Wave", "Devices", "null", kAudIniName);
  WritePrivateProfileStringA("Wave", "DeviceOutputs", "3", kAudIniName);
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudOk);
  EXPECT_NE(dynamic_cast<CCore32*>(CAudExtension::GetCore()), nullptr);
  EXPECT_EQ(CDXDeviceSet::Get().GetOutputCount(), 3);
  AudClose();

  WritePrivateProfileStringA("Wave", "Devices", "none", kAudIniName);
  EXPECT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  AudClose();
  EXPECT_EQ(AudOpen(16, 1, 0x7FFFFFFF, 16, 64), kAudNotOpen) << "no 16-bit path";
}

}  // namespace

namespace {

TEST_F(EngineOpenTest, DisablingRefusingDevicesClearsExactlyTheirUseFlags) {
  WaveBackendSetup s;
  s.kind = WaveBackendSetup::Kind::kNull;
  s.stepped = true;
  s.outputs = 3;
  s.inputs = 2;
  kv::media::SelectWaveBackend(s);
  // Another program holds the first playback device: it refuses every format. The card's other
  // devices are tested once the first is disabled.
  HWAVEOUT held = nullptr;
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  ASSERT_EQ(waveOutOpen(&held, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  WritePrivateProfileStringA("Wave", "ProfiledMME", "1", kAudIniName);

  dialogs.badFormatAnswer = 1;  // "Deaktivieren"
  CAudExtension::SetCoreFactory(&MakeHardwareCore);
  const AudStatus status = AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
  waveOutClose(held);
  ASSERT_EQ(status, kAudOk);
  EXPECT_EQ(dialogs.badFormats, std::vector<std::vector<std::string>>{{"Null Out 1"}});
  EXPECT_EQ(Ini("DriverMap.NT", "UseWaveOut1"), "0");
  EXPECT_EQ(Ini("DriverMap.NT", "UseWaveOut2"), "1");
  EXPECT_EQ(Ini("DriverMap.NT", "UseWaveOut3"), "1");
  EXPECT_EQ(Ini("DriverMap.NT", "UseWaveIn1"), "1");
  EXPECT_EQ(Ini("DriverMap.NT", "UseWaveIn2"), "1");
  EXPECT_EQ(CDXDeviceSet::Get().GetOutputCount(), 2) << "enumerated again without the disabled device";
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(EngineOpenTest, WithoutARateTheDevicesOwnRateIsTheConfiguredOne) {
  WaveBackendSetup s;
  s.onlyRate = 48000;
  ASSERT_EQ(OpenWith(s, nullptr, "16"), kAudOk);
  EXPECT_EQ(CDXDeviceSet::Get().m_nSampleRate, 48000);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(Ini("Wave", "ProfiledMME"), "1") << "the first open counts as profiled";
}

}  // namespace

namespace {

class JackEngineOpenTest : public kvtest::AudEngineTest {
 protected:
  void TearDown() override {
    kvtest::AudEngineTest::TearDown();
    kv::media::SelectWaveBackend({});
  }
};

TEST_F(JackEngineOpenTest, AServerGivesItsRateWithoutAConfiguredOneAndItsPeriodAsTheGranule) {
  if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
  kvtest::JackServer server;
  ASSERT_TRUE(server.Spawn(48000, 256));
  WritePrivateProfileStringA("Wave", "Devices", "jack", kAudIniName);
  WritePrivateProfileStringA("Wave", "JackServer", server.Name().c_str(), kAudIniName);
  CAudExtension::SetCoreFactory(nullptr);
  const bool opened = kvtest::WaitFor([] {
    if (AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64) == kAudOk) return true;
    AudClose();
    return false;
  });
  server.Started();
  ASSERT_TRUE(opened) << "the JACK server did not come up";
  CDXDeviceSet& set = CDXDeviceSet::Get();
  EXPECT_EQ(set.m_nSampleRate, 48000);
  EXPECT_EQ(Ini("Wave", "Fs"), "3") << "the server's rate became the configured one";
  set.ComputePeriod();
  EXPECT_EQ(set.m_nBufferLength, 4608) << "100 ms rounded down to the server's 256-frame period";
  EXPECT_TRUE(dialogs.boxes.empty());
  AudClose();
}

}  // namespace

namespace {

TEST_F(EngineOpenTest, SavedSettingsResizeAndReformatTheDevices) {
  WaveBackendSetup s;
  s.outputs = 2;
  ASSERT_EQ(OpenWith(s), kAudOk);
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const LONG before = set.m_nBufferBytes;
  IAudConfig* config = AudGetAudioConfig();
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(config->SetLatencyMsec(0, 300), S_OK);
  ASSERT_EQ(config->SetSampleRate(48000), S_OK);
  EXPECT_EQ(config->Save(), S_OK);
  EXPECT_GT(set.m_nBufferBytes, before) << "300 ms need longer buffers";
  EXPECT_EQ(set.m_nSampleRate, 48000);
  for (int i = 0; i < set.GetOutputCount(); ++i) {
    ASSERT_NE(set.GetOutput(i)->GetBlock(), nullptr);
    EXPECT_EQ(set.GetOutput(i)->GetBlock()->format.nSamplesPerSec, 48000u) << i;
  }
  config->Release();
}

}  // namespace

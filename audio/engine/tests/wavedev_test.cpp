#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/engine/wavecore.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/fxbus.h"
#include "platform/com/olestr.h"

namespace {

using kvtest::AudEngineTest;

// A core with named devices, as a hardware core would report them.
class DeviceCore final : public IDXWaveCore {
 public:
  DeviceCore(int outputs, int inputs) : outputs_(outputs), inputs_(inputs) {}
  BOOL Initialize() override { return TRUE; }
  int GetOutputDeviceCount() override { return outputs_; }
  int GetInputDeviceCount() override { return inputs_; }
  int GetOutputDeviceName(int device, char* buffer, int size) override { return Name("Ausgang", device, outputs_, buffer, size); }
  int GetInputDeviceName(int device, char* buffer, int size) override { return Name("Eingang", device, inputs_, buffer, size); }

 private:
  static int Name(const char* kind, int device, int count, char* buffer, int size) {
    if (device < 0 || device >= count) return 2;
    if (size < 16) return 7;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s %d", kind, device + 1);
    return 0;
  }
  int outputs_;
  int inputs_;
};

TEST_F(AudEngineTest, PortsAreTheEnabledDevicesOfTheSelectedCore) {
  struct Case {
    DWORD selector;
    const char* section;
  };
  const Case cases[] = {{AUD_CORE_WAVEAPI, "DriverMap.NT"}, {AUD_CORE_KS, "DriverMap.WDM"}, {AUD_CORE_WAVE16, "DriverMap"}};
  for (const Case& c : cases) {
    CAudExtension::SetCoreFactory([](DWORD) { return new DeviceCore(3, 2); });
    WritePrivateProfileStringA(c.section, "UseWaveOut2", "0", kAudIniName);
    WritePrivateProfileStringA(c.section, "MonitorWaveIn2", "1", kAudIniName);
    WritePrivateProfileStringA("Wave", "DriverID", "7", kAudIniName);
    WritePrivateProfileStringA("Wave", "WaveInID", "-4", kAudIniName);
    ASSERT_EQ(AudOpen(c.selector, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware) << c.section;
    IAudConfig* config = AudGetAudioConfig();
    int n = 0;
    config->GetOutputDeviceCount(&n);
    EXPECT_EQ(n, 3);
    config->GetActiveOutputCount(&n);
    EXPECT_EQ(n, 2) << c.section << ": the second output is switched off";
    config->GetOutputPortDevice(1, &n);
    EXPECT_EQ(n, 2) << "port 1 is the third device";
    config->GetOutputPortProfile(1, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(config->GetOutputPortDevice(2, &n), E_INVALIDARG);
    config->GetDriverID(&n);
    EXPECT_EQ(n, 1) << "limited to the last output port";
    config->GetWaveInID(&n);
    EXPECT_EQ(n, -1);
    BOOL monitor = FALSE;
    EXPECT_EQ(config->GetInputMonitor(1, &monitor), S_OK);
    EXPECT_TRUE(monitor);
    EXPECT_EQ(config->GetInputMonitor(2, &monitor), E_INVALIDARG);
    char name[32];
    EXPECT_EQ(config->GetOutputDeviceName(2, name, sizeof(name)), S_OK);
    EXPECT_STREQ(name, "Ausgang 3");
    EXPECT_EQ(config->GetInputDeviceName(2, name, sizeof(name)), E_INVALIDARG);
    EXPECT_EQ(config->GetInputDeviceName(0, name, 8), E_OUTOFMEMORY);
    EXPECT_EQ(config->SetOutputEnabled(0, FALSE), S_OK);
    EXPECT_EQ(config->Save(), S_OK);
    EXPECT_EQ(Ini(c.section, "UseWaveOut1"), "0");
    EXPECT_EQ(Ini(c.section, "UseWaveIn2"), "1");
    config->Release();
    AudClose();
  }
}

TEST_F(AudEngineTest, DeviceKeepsPlugInsSortedByNameAndAnswersForItsFormats) {
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  IAudConfig* config = AudGetAudioConfig();
  const CLSID a = {1, 0, 0, {0}}, b = {2, 0, 0, {0}}, c = {3, 0, 0, {0}};
  EXPECT_EQ(config->AddPlugInFilter(a, kv::Utf8ToUtf16("Reverb").c_str()), S_OK);
  EXPECT_EQ(config->AddPlugInFilter(b, kv::Utf8ToUtf16("chorus").c_str()), S_OK);
  EXPECT_EQ(config->AddPlugInFilter(c, kv::Utf8ToUtf16("Delay").c_str()), S_OK);
  EXPECT_EQ(config->AddPlugInFilter(c, kv::Utf8ToUtf16(std::string(200, 'x')).c_str()), E_OUTOFMEMORY);
  const auto& list = CDXWave::GetDevice()->GetPlugInFilters();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "chorus");
  EXPECT_EQ(list[1].name, "Delay");
  EXPECT_EQ(list[2].name, "Reverb");
  EXPECT_EQ(list[2].clsid, a);
  config->Release();

  CDXWave* device = CDXWave::GetDevice();
  EXPECT_EQ(device->Open(), AUDERR_NOHARDWARE);
  EXPECT_TRUE(device->IsSampleRateSupported(96000));
  EXPECT_FALSE(device->IsSampleRateSupported(32000));
  EXPECT_TRUE(device->IsBitDepthSupported(24));
  EXPECT_FALSE(device->IsBitDepthSupported(8));
  EXPECT_EQ(device->GetDefaultSampleRate(), 44100);
  void* part = reinterpret_cast<void*>(1);
  EXPECT_EQ(device->GetInterface(IID_IOfflineMixdown, &part), E_NOINTERFACE);
  EXPECT_EQ(part, nullptr);
  // Effects need no hardware: the factory is there for the documents' inserts.
  ASSERT_EQ(device->GetInterface(IID_AudFxFactoryPart, &part), S_OK);
  EXPECT_EQ(part, static_cast<void*>(device->GetFxFactory()));
  IFxFactory* factory = nullptr;
  ASSERT_TRUE(AudGetFxFactory(&factory));
  EXPECT_EQ(factory, device->GetFxFactory());
}

}  // namespace

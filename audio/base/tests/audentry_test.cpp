#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "aud_test_env.h"
#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "audio/base/dxconfig.h"
#include "audio/base/filesys.h"
#include "audio/base/midihost.h"
#include "audio/engine/wavecore.h"
#include "audio/engine/wavedev.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::AudEngineTest;

TEST_F(AudEngineTest, OpensWithoutHardwareAndReportsTheSecondOpenAsDone) {
  EXPECT_EQ(AudGetMaxDrivers(), 0x7FFFFFFF);
  EXPECT_EQ(AudOpen(AUD_CORE_WAVEAPI, 0, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  LONG hr = 0;
  EXPECT_EQ(AudGetLastError(nullptr, &hr), kAudEngineFailure) << "the code itself is an ordinary engine failure";
  EXPECT_EQ(hr, AUDERR_NOHARDWARE);
  EXPECT_FALSE(AudIsHardwareInstalled());
  CAudCoreAdvise* advise = nullptr;
  EXPECT_FALSE(AudGetCoreAdvise(&advise));
  IAudConfig* config = AudGetAudioConfig();
  ASSERT_NE(config, nullptr);
  config->Release();
  EXPECT_EQ(AudGetMaxDrivers(), 1);

  _theAudHR = E_FAIL;
  EXPECT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 8, 4, 2), kAudOk);
  EXPECT_EQ(_theAudHR, 0);
  EXPECT_EQ(AudGetMaxTracks(), 0x7FFFFFFF) << "a second open changes nothing";
  AudClose();
  EXPECT_EQ(AudGetAudioConfig(), nullptr);
  AudClose();  // closing a closed engine does nothing
}

class FailingCore final : public IDXWaveCore {
 public:
  BOOL Initialize() override { return FALSE; }
  int GetOutputDeviceCount() override { return 0; }
  int GetInputDeviceCount() override { return 0; }
  int GetOutputDeviceName(int, char*, int) override { return 2; }
  int GetInputDeviceName(int, char*, int) override { return 2; }
};

TEST_F(AudEngineTest, AFailedOpenIsReportedAgainWhileTheEngineStaysOpen) {
  CAudExtension::SetCoreFactory([](DWORD) { return new FailingCore(); });
  EXPECT_EQ(AudOpen(AUD_CORE_KS, 1, 0x7FFFFFFF, 16, 64), kAudNotOpen);
  EXPECT_EQ(_theAudHR, E_FAIL);
  EXPECT_EQ(AudGetAudioConfig(), nullptr);
  EXPECT_EQ(CAudExtension::GetRoot(), nullptr) << "a half-built root is destroyed";
  _theAudHR = 0;
  EXPECT_EQ(AudOpen(AUD_CORE_KS, 1, 0x7FFFFFFF, 16, 64), kAudNotOpen);
  EXPECT_EQ(_theAudHR, E_FAIL);
  AudClose();
  CAudExtension::SetCoreFactory(nullptr);
  EXPECT_EQ(AudOpen(AUD_CORE_KS, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware) << "closing forgets the failure";
}

TEST_F(AudEngineTest, PartsShareTheRootAndANewOpenReadsTheFileAgain) {
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  IUnknown* root = nullptr;
  ASSERT_EQ(GetEngineRoot(0, &root), S_OK);
  IUnknown* again = nullptr;
  ASSERT_EQ(GetEngineRoot(0, &again), S_OK);
  EXPECT_EQ(root, again);
  again->Release();

  IFileSys* fileSys = nullptr;
  ASSERT_EQ(root->QueryInterface(IID_IFileSys, reinterpret_cast<void**>(&fileSys)), S_OK);
  IWaveDev* fromFiles = nullptr;
  IWaveDev* fromRoot = nullptr;
  ASSERT_EQ(fileSys->QueryInterface(IID_IWaveDev, reinterpret_cast<void**>(&fromFiles)), S_OK);
  ASSERT_EQ(root->QueryInterface(IID_IWaveDev, reinterpret_cast<void**>(&fromRoot)), S_OK);
  EXPECT_EQ(fromFiles, fromRoot);
  void* none = reinterpret_cast<void*>(1);
  _theAudHR = 0;
  EXPECT_EQ(fileSys->QueryInterface(IID_IFile, &none), E_NOINTERFACE);
  EXPECT_EQ(none, reinterpret_cast<void*>(1)) << "a failed query leaves the output alone";
  EXPECT_EQ(_theAudHR, E_NOINTERFACE);
  fromFiles->Release();
  fromRoot->Release();
  fileSys->Release();

  IAudConfig* config = AudGetAudioConfig();
  int latency = 0;
  config->GetLatencyMsec(-1, &latency);
  EXPECT_EQ(latency, 100);
  config->Release();
  root->Release();
  AudClose();
  EXPECT_EQ(CAudExtension::GetRoot(), nullptr);

  WritePrivateProfileStringA("Wave", "LatencyMsec", "250", kAudIniName);
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  config = AudGetAudioConfig();
  config->GetLatencyMsec(-1, &latency);
  EXPECT_EQ(latency, 250);
  config->Release();
}

TEST(AudGetLastErrorTest, MapsEachFacilityAndClears) {
  struct Case {
    HRESULT hr;
    AudStatus status;
  };
  const Case cases[] = {
      {S_OK, kAudOk},
      {S_FALSE, kAudOk},
      {E_NOTIMPL, kAudNotImplemented},
      {E_NOINTERFACE, kAudNoInterface},
      {E_POINTER, kAudBadArgument},
      {E_ABORT, kAudAborted},
      {E_FAIL, kAudFailed},
      {E_HANDLE, kAudBadArgument},
      {E_INVALIDARG, kAudBadArgument},
      {E_OUTOFMEMORY, kAudOutOfMemory},
      {E_ACCESSDENIED, kAudFailed},
      {AUDERR_BADWAVEFILE, kAudFormatUnsupported},
      {AUDERR_FILENOTFOUND, kAudFileNotFound},
      {AUDERR_FILEOPEN, kAudFileUnreadable},
      {AUDERR_FILEREAD, kAudFileUnreadable},
      {AUDERR_RIFF, kAudFileUnreadable},
      {AUDERR_FILEWRITE, kAudEngineFailure},
      {AUDERR_NOHARDWARE, kAudEngineFailure},
      {MakeHresult(0x8CA10001), kAudEngineFailure2},
      {MakeHresult(0x8CA2000B), kAudFailed},
  };
  for (const Case& c : cases) {
    _theAudHR = c.hr;
    unsigned code = 0xFFFFFFFFu;
    LONG hr = 0;
    EXPECT_EQ(AudGetLastError(&code, &hr), c.status) << std::hex << c.hr;
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(code, static_cast<unsigned>(c.hr) & 0xFFFFu);
    EXPECT_EQ(AudGetLastError(nullptr, nullptr), kAudOk) << "the first call clears it";
  }
}

TEST_F(AudEngineTest, TempNamesAreReservedDistinctAndQuick) {
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  IFileSys* fileSys = kv::audio::AudFileSys();
  ASSERT_NE(fileSys, nullptr);
  const std::string folder = std::string(theAudCfg.m_szDataDir);
  EXPECT_EQ(folder, DataFolder() + "/Audio Data");

  std::set<std::string> names;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    char name[260];
    ASSERT_EQ(AudGetTempName(fileSys, name, sizeof(name), nullptr, nullptr), S_OK) << i;
    names.insert(name);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(5)) << "a name must not wait for the clock to move on";
  EXPECT_EQ(names.size(), 200u);
  for (const std::string& name : names) {
    const std::string prefix = folder + "/~";
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const std::string id = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".WAV");
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << id;
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
  }
  // Only the reserved files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 200);

  char name[260];
  ASSERT_EQ(AudGetTempName(fileSys, name, sizeof(name), "FXmore", "wov"), S_OK);
  EXPECT_NE(std::string(name).find("/FX"), std::string::npos);
  EXPECT_EQ(std::string(name).find("FXm"), std::string::npos) << "two prefix characters at most";
  EXPECT_EQ(std::string(name).substr(std::strlen(name) - 4), ".wov");
  char small[8];
  ASSERT_EQ(AudGetTempName(fileSys, small, sizeof(small), nullptr, nullptr), S_OK);
  EXPECT_EQ(std::strlen(small), 7u) << "cut to the buffer, terminated";
}

TEST_F(AudEngineTest, DriverSlotsAndRegistrationsRoundTrip) {
  const CLSID driver = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  CLSID read{};
  EXPECT_EQ(AudGetDriverCLSID(2, &read), E_FAIL) << "no slot yet";
  ASSERT_EQ(AudSetDriverCLSID(2, driver), S_OK);
  ASSERT_EQ(AudGetDriverCLSID(2, &read), S_OK);
  EXPECT_EQ(read, driver);
  EXPECT_EQ(AudGetDriverCLSID(3, &read), E_FAIL);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Korvanta Music Software\\Audio Drivers", &key), ERROR_SUCCESS);
  const char junk[] = "not a class id";
  RegSetValueExA(key, "4", 0, REG_SZ, reinterpret_cast<const BYTE*>(junk), sizeof(junk));
  RegCloseKey(key);
  _theAudHR = 0;
  EXPECT_TRUE(FAILED(AudGetDriverCLSID(4, &read)));
  EXPECT_NE(_theAudHR, 0) << "a conversion failure is stored";

  ASSERT_EQ(AudRegisterDriver(driver, "Testtreiber", "/opt/lib/driver.so"), S_OK);
  const std::string id = "{12345678-9ABC-DEF0-0123-456789ABCDEF}";
  char value[100] = {0};
  LONG size = sizeof(value);
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ("CLSID\\" + id + "\\InprocServer32").c_str(), value, &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "/opt/lib/driver.so");
  size = sizeof(value);
  ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Korvanta Music Software\\Audio Drivers\\" + id).c_str(), value,
                           &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "Testtreiber");
  ASSERT_EQ(AudUnregisterDriver(driver), S_OK);
  EXPECT_NE(RegOpenKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + id).c_str(), &key), ERROR_SUCCESS);
}

TEST_F(AudEngineTest, ExceptionMessageNamesTheExceptionAndItsPlace) {
  struct Case {
    DWORD code;
    const char* name;
    int answer;
    LONG verdict;
  };
  const Case cases[] = {
      {0xC0000005, "Access Violation", IDOK, EXCEPTION_EXECUTE_HANDLER},
      {0xC0000005, "Access Violation", IDCANCEL, EXCEPTION_EXECUTE_HANDLER},
      {0xC0000094, "Integer Divide By zero", IDCANCEL, EXCEPTION_CONTINUE_EXECUTION},
      {0xC000013A, "Ende mit Strg+C", IDOK, EXCEPTION_EXECUTE_HANDLER},
      {0x12345678, "Unbekannt", IDCANCEL, EXCEPTION_CONTINUE_EXECUTION},
  };
  for (const Case& c : cases) {
    dialogs.boxes.clear();
    dialogs.boxAnswer = c.answer;
    AUD_EXCEPTION_RECORD record{c.code, reinterpret_cast<const void*>(&AudOpen)};
    AUD_EXCEPTION_POINTERS pointers{&record};
    EXPECT_EQ(AudExceptionFilter(&pointers), c.verdict) << c.name;
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string& text = dialogs.boxes[0].text;
    char head[64];
    std::snprintf(head, sizeof(head), "Exception Code:  %08lX (%s)\n\nModul:  ", static_cast<unsigned long>(c.code), c.name);
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(dialogs.boxes[0].caption, "Fatal Exception");
    EXPECT_NE(text.find("\nAddresse:  "), std::string::npos);
    EXPECT_EQ(text.find("(0000:00000000)"), std::string::npos) << "the code lies in a loaded segment";
    EXPECT_NE(text.find("Wählen sie Abbrechen, um trotz des Fehlers weiterzumachen.\n"), std::string::npos);
  }
  AUD_EXCEPTION_RECORD nowhere{0xC0000005, nullptr};
  AUD_EXCEPTION_POINTERS pointers{&nowhere};
  dialogs.boxes.clear();
  AudExceptionFilter(&pointers);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_NE(dialogs.boxes[0].text.find("(0000:00000000)"), std::string::npos);
  EXPECT_NE(dialogs.boxes[0].text.find("Modul:  \nAddresse:"), std::string::npos) << "no module to name";
}

TEST(AudCountedStringTest, ReadsBackWhatWasWrittenAndRefusesDamage) {
  CMemFile file;
  ASSERT_TRUE(AudWriteString(file, "Kick.wav"));
  ASSERT_TRUE(AudWriteString(file, ""));
  ASSERT_TRUE(AudWriteString(file, nullptr));
  file.SeekToBegin();
  char* text = nullptr;
  ASSERT_TRUE(AudReadString(file, &text));
  EXPECT_STREQ(text, "Kick.wav");
  delete[] text;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(AudReadString(file, &text));
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_FALSE(AudReadString(file, &text)) << "no length left";

  // Every cut of a record, and lengths beyond what remains, fail without a text.
  CMemFile whole;
  AudWriteString(whole, "abcdef");
  const ULONGLONG size = whole.GetLength();
  BYTE* bytes = whole.Detach();
  for (ULONGLONG cut = 0; cut < size; ++cut) {
    CMemFile part(bytes, static_cast<UINT>(cut));
    text = reinterpret_cast<char*>(1);
    EXPECT_FALSE(AudReadString(part, &text)) << cut;
    EXPECT_EQ(text, nullptr);
  }
  for (LONG length : {LONG{7}, LONG{0x7FFFFFFF}}) {
    std::memcpy(bytes, &length, sizeof(length));
    CMemFile lying(bytes, static_cast<UINT>(size));
    EXPECT_FALSE(AudReadString(lying, &text)) << length;
  }
  free(bytes);
}

TEST_F(AudEngineTest, ChannelsWithoutADeviceGiveNothing) {
  EXPECT_STREQ(CAudChannels::GetOutputDescription(-1), "-Keiner-");
  EXPECT_STREQ(CAudChannels::GetOutputDescription(0), "");
  EXPECT_STREQ(CAudChannels::GetInputDescription(0), "");
  EXPECT_STREQ(kv::audio::AudChannelServices().GetOutputDescription(-1), "");  // no engine
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  EXPECT_STREQ(CAudChannels::GetOutputDescription(-1), "-Keiner-");
  // The model names outputs as the engine does, also without a device.
  EXPECT_STREQ(kv::audio::AudChannelServices().GetOutputDescription(-1), "-Keiner-");
  EXPECT_STREQ(kv::audio::AudChannelServices().GetOutputDescription(0), "");
  EXPECT_EQ(kv::audio::AudChannelServices().GetInputCount(), 0);
  EXPECT_EQ(kv::audio::AudChannelServices().GetAuxBusCount(), 0);
  EXPECT_EQ(kv::audio::AudChannelServices().GetRecordEvents(0, nullptr), 1);
  EXPECT_EQ(CAudChannels::GetOutputCount(), 0);
  EXPECT_EQ(CAudChannels::GetInputCount(), 0);
  EXPECT_EQ(CAudChannels::GetAuxBusCount(), 0);
  EXPECT_TRUE(CAudChannels::GetRecordEvents(0, nullptr));
  EXPECT_EQ(CAudChannels::GetVUMeter(nullptr, VUMeterLocation{}, 0, nullptr), E_POINTER);
  EXPECT_FALSE(CAudChannels::IsOfflineMixdownSupported());
  EXPECT_FALSE(CAudChannels::IsOfflineMixdownEnabled());
  EXPECT_EQ(CAudChannels::DoOfflineMixdown(0, nullptr, 0, 0), E_POINTER);
  EXPECT_FALSE(CAudChannels::AbortOfflineMixdown());
}

}  // namespace

namespace {

using kvtest::AudEngineTest;

TEST_F(AudEngineTest, TheMidiEngineReachesThisEngineThroughItsHost) {
  kv::midi::IAudioHost* host = AudGetMidiHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetNumVirtualMains(), 0) << "no configuration before the engine opens";
  EXPECT_EQ(host->AudOpen(AUD_CORE_WAVEAPI, 0, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  EXPECT_EQ(host->GetNumVirtualMains(), 1) << "the configuration's default: one virtual main bus";
  EXPECT_EQ(host->AudGetCoreAdvise(), nullptr);
  host->AudClose();
  EXPECT_EQ(AudGetAudioConfig(), nullptr);
  EXPECT_EQ(host->GetNumVirtualMains(), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "aud_test_env.h"
#include "audio/base/dxconfig.h"
#include "audio/base/inifile.h"
#include "testing/outsideprogram.h"

namespace {

using kvtest::AudEngineTest;

TEST_F(AudEngineTest, SettingsWithoutASectionTakeTheDefaultsAndMakeTheFolders) {
  ASSERT_TRUE(theAudCfg.UpdateData(FALSE));
  const std::string data = DataFolder() + "/Audio Data";
  const std::string pictures = DataFolder() + "/Picture Cache";
  EXPECT_STREQ(theAudCfg.m_szDataDir, data.c_str());
  EXPECT_STREQ(theAudCfg.m_szPictureDir, pictures.c_str());
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_TRUE(std::filesystem::is_directory(pictures));
  EXPECT_EQ(Ini("Aud", "DataDir"), data) << "the folder is written back at once";
  EXPECT_EQ(Ini("Aud", "PictureDir"), pictures);
  EXPECT_EQ(Ini("Aud", "DiskBufSize"), "") << "other values are written only on request";
  EXPECT_EQ(theAudCfg.m_nDiskBufSize, 64);
  EXPECT_EQ(theAudCfg.m_nZeroFillDB, 300);
  EXPECT_FLOAT_EQ(theAudCfg.m_fZeroFillLevel, 1e-15f);
  EXPECT_EQ(theAudCfg.m_nPicCacheMB, 20);
  EXPECT_EQ(theAudCfg.m_nZeroFillMethod, 2);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(AudEngineTest, SettingsCorrectWhatTheyRead) {
  struct Case {
    const char* key;
    const char* stored;
    int CAudConfig::*member;
    int expected;
  };
  const Case cases[] = {
      {"DiskBufSize", "0", &CAudConfig::m_nDiskBufSize, 64},
      {"DiskBufSize", "128", &CAudConfig::m_nDiskBufSize, 128},
      {"DiskRecBufSize", "-3", &CAudConfig::m_nDiskRecBufSize, 64},
      {"PicCacheZoom", "-5", &CAudConfig::m_nPicCacheZoom, 128},
      {"PicCacheZoom", "1", &CAudConfig::m_nPicCacheZoom, 1},
      {"RecPreAllocSeconds", "-1", &CAudConfig::m_nRecPreAllocSeconds, 240},
      {"RecPreAllocSeconds", "0", &CAudConfig::m_nRecPreAllocSeconds, 0},
      {"ZeroFillDB", "20", &CAudConfig::m_nZeroFillDB, 60},
      {"ZeroFillDB", "400", &CAudConfig::m_nZeroFillDB, 300},
      {"ZeroFillDB", "120", &CAudConfig::m_nZeroFillDB, 120},
      {"Dither", "zwei", &CAudConfig::m_bDither, 0},
      {"MixScheme", "", &CAudConfig::m_nMixScheme, 0},
  };
  for (const Case& c : cases) {
    theAudCfg = CAudConfig();
    WritePrivateProfileStringA("Aud", c.key, c.stored, kAudIniName);
    ASSERT_TRUE(theAudCfg.UpdateData(FALSE));
    EXPECT_EQ(theAudCfg.*c.member, c.expected) << c.key << "=" << c.stored;
    EXPECT_EQ(Ini("Aud", c.key), c.stored) << "the file keeps its value until the next write";
    WritePrivateProfileStringA("Aud", c.key, nullptr, kAudIniName);
  }
  WritePrivateProfileStringA("Aud", "ZeroFillDB", "20", kAudIniName);
  theAudCfg.UpdateData(FALSE);
  EXPECT_FLOAT_EQ(theAudCfg.m_fZeroFillLevel, 0.001f);
}

TEST_F(AudEngineTest, AFolderThatCannotBeMadeAsksTheUserAndFallsBack) {
  std::ofstream(dir.File("plain")) << "a file, not a folder";
  const std::string impossible = dir.File("plain") + "/Audio";
  WritePrivateProfileStringA("Aud", "DataDir", impossible.c_str(), kAudIniName);
  ASSERT_TRUE(theAudCfg.UpdateData(FALSE));
  ASSERT_EQ(dialogs.pickerTitles.size(), 1u);
  EXPECT_EQ(dialogs.pickerTitles[0], "Wave-Datenverzeichnis suchen");
  const std::string fallback = DataFolder() + "/Audio Data";
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Verzeichnis setzen auf: " + fallback);
  EXPECT_EQ(dialogs.boxes[0].caption, "Wave-Datenverzeichnis suchen");
  EXPECT_STREQ(theAudCfg.m_szDataDir, fallback.c_str());
  EXPECT_EQ(Ini("Aud", "DataDir"), fallback);

  // A folder the user picks is taken instead.
  const std::string chosen = dir.File("chosen");
  std::filesystem::create_directory(chosen);
  dialogs.pickedFolder = chosen;
  dialogs.boxes.clear();
  WritePrivateProfileStringA("Aud", "PictureDir", impossible.c_str(), kAudIniName);
  ASSERT_TRUE(theAudCfg.UpdateData(FALSE));
  EXPECT_STREQ(theAudCfg.m_szPictureDir, chosen.c_str());
  EXPECT_EQ(Ini("Aud", "PictureDir"), chosen);
  EXPECT_TRUE(dialogs.boxes.empty());

  // When even the default cannot be made, the settings stay unsettled.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", (dir.File("plain") + "/home").c_str(), 1);
  dialogs.pickedFolder.clear();
  WritePrivateProfileStringA("Aud", "DataDir", impossible.c_str(), kAudIniName);
  _theAudHR = 0;
  EXPECT_FALSE(theAudCfg.UpdateData(FALSE));
  EXPECT_EQ(_theAudHR, E_FAIL);
}

TEST_F(AudEngineTest, DeviceSettingsWithoutASectionAndTheirCorrections) {
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  CDXConfig* config = CAudExtension::GetConfig();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->m_nDriverID, 0);
  EXPECT_EQ(config->m_nWaveInID, 0);
  EXPECT_EQ(config->m_nFs, 2);
  LONG rate = 0;
  config->GetSampleRate(&rate);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(config->m_nLatencyMsec, 100);
  EXPECT_EQ(config->m_nNumAuxBusses, 2);
  EXPECT_EQ(config->m_nNumVirtualMains, 1);
  EXPECT_EQ(config->m_nWaveOutBuffersMME, 4);
  EXPECT_EQ(config->m_nWaveOutBuffersKS, 2);
  AudClose();

  struct Case {
    const char* key;
    const char* stored;
    int CDXConfig::*member;
    int expected;
  };
  const Case cases[] = {
      {"LatencyMsec", "500", &CDXConfig::m_nLatencyMsec, 350},
      {"LatencyMsec", "0", &CDXConfig::m_nLatencyMsec, 1},
      {"Fs", "12", &CDXConfig::m_nFs, 2},
      {"Fs", "9", &CDXConfig::m_nFs, 9},
      {"Fs", "-1", &CDXConfig::m_nFs, 2},
      {"SyncDivisor", "0", &CDXConfig::m_nSyncDivisor, 8},
      {"SyncMaxDriftMsec", "0", &CDXConfig::m_nSyncMaxDriftMsec, 10},
      {"SmpteMode", "5", &CDXConfig::m_nSmpteMode, 1},
      {"WaveInBuffers", "1", &CDXConfig::m_nWaveInBuffers, 2},
      {"WaveOutBuffersMME", "1", &CDXConfig::m_nWaveOutBuffersMME, 4},
      {"WaveOutBuffersKS", "1", &CDXConfig::m_nWaveOutBuffersKS, 2},
      {"NumAuxBusses", "17", &CDXConfig::m_nNumAuxBusses, 2},
      {"NumAuxBusses", "16", &CDXConfig::m_nNumAuxBusses, 16},
      {"NumVirtualMains", "0", &CDXConfig::m_nNumVirtualMains, 1},
      {"NumVirtualMains", "65", &CDXConfig::m_nNumVirtualMains, 1},
      {"WaveInID", "", &CDXConfig::m_nWaveInID, 3},
  };
  for (const Case& c : cases) {
    WritePrivateProfileStringA("Wave", "DriverID", "3", kAudIniName);
    WritePrivateProfileStringA("Wave", c.key, c.stored, kAudIniName);
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
    EXPECT_EQ(CAudExtension::GetConfig()->*c.member, c.expected) << c.key << "=" << c.stored;
    if (std::string(c.key) == "WaveOutBuffersKS") {
      EXPECT_EQ(CAudExtension::GetConfig()->m_nWaveOutBuffersMME, 4);
    }
    AudClose();
    WritePrivateProfileStringA("Wave", c.key, nullptr, kAudIniName);
  }
}

TEST_F(AudEngineTest, BitDepthsComeFromTheFileOnlyWithoutATrackLimit) {
  WritePrivateProfileStringA("Wave", "BitsPerSample", "24", kAudIniName);
  WritePrivateProfileStringA("Wave", "FileBitDepth", "24", kAudIniName);
  for (int limit : {8, 0x7FFFFFFF}) {
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, limit, 16, 64), kAudNoHardware);
    IAudConfig* config = AudGetAudioConfig();
    int bits = 0;
    int fileBits = 0;
    config->GetBitsPerSample(&bits);
    config->GetFileBitDepth(&fileBits);
    EXPECT_EQ(bits, limit == 8 ? 16 : 24);
    EXPECT_EQ(fileBits, limit == 8 ? 16 : 24);
    config->Release();
    AudClose();
  }
}

TEST_F(AudEngineTest, DeviceSettersCheckTheirArguments) {
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  IAudConfig* c = AudGetAudioConfig();
  CDXConfig* config = CAudExtension::GetConfig();
  EXPECT_EQ(c->SetSampleRate(32000), E_INVALIDARG);
  EXPECT_EQ(config->m_nFs, 2);
  EXPECT_EQ(c->SetSampleRate(96000), S_OK);
  EXPECT_EQ(config->m_nFs, 4);
  EXPECT_EQ(c->SetFileBitDepth(20), E_INVALIDARG);
  EXPECT_EQ(c->SetFileBitDepth(24), S_OK);
  EXPECT_EQ(c->SetBitsPerSample(15), E_INVALIDARG);
  EXPECT_EQ(c->SetBitsPerSample(32), S_OK);
  EXPECT_EQ(c->SetNumAuxBusses(17), E_INVALIDARG);
  EXPECT_EQ(c->SetNumVirtualMains(65), E_INVALIDARG);
  EXPECT_EQ(c->SetDiskBufSize(2049), E_INVALIDARG);
  EXPECT_EQ(c->SetVolMethod(3), E_INVALIDARG);
  EXPECT_EQ(c->SetTimeCriticalLatency(-1), E_INVALIDARG);
  EXPECT_EQ(c->SetOutputBufferCount(-1, 17), E_INVALIDARG);
  EXPECT_EQ(c->SetOutputBufferCount(0, 8), E_INVALIDARG) << "no output ports";
  EXPECT_EQ(c->SetOutputBufferCount(-1, 8), S_OK);
  EXPECT_EQ(config->m_nWaveOutBuffersMME, 8);
  EXPECT_EQ(c->GetDriverID(nullptr), E_POINTER);
  EXPECT_EQ(c->GetInputEnabled(0, nullptr), E_INVALIDARG) << "no input devices";

  int minimum = 0;
  int maximum = 0;
  ASSERT_EQ(c->GetLatencyRange(-1, 44100, &minimum, &maximum), S_OK);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 350);
  theAudCfg.m_nDiskBufSize = 16;
  ASSERT_EQ(c->GetLatencyRange(-1, 96000, &minimum, &maximum), S_OK);
  EXPECT_EQ(maximum, 85);
  EXPECT_EQ(c->SetLatencyMsec(-1, 86), E_INVALIDARG) << "the range is that of the configured rate";
  EXPECT_EQ(c->SetLatencyMsec(-1, 85), S_OK);

  const std::string folder = dir.File("new/data");
  EXPECT_EQ(c->SetDataDir(folder.c_str()), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  char read[260];
  c->GetDataDir(read, sizeof(read));
  EXPECT_EQ(folder, read);
  std::ofstream(dir.File("file")) << "x";
  EXPECT_EQ(c->SetPictureDir((dir.File("file") + "/sub").c_str()), E_INVALIDARG);
  c->Release();
}

TEST_F(AudEngineTest, ProfilesReadTheirKeysAndSaveWritesAFileOthersCanRead) {
  WriteIni("[Karte 1]\nWidePacking=3\nNT.2=2048\nNT.3=512, 1024\t256\n");
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  CDXConfig* config = CAudExtension::GetConfig();
  CDeviceProfile profile;
  profile.section = "Karte 1";
  profile.name = "Karte 1";
  config->AddProfile(profile);
  IAudConfig* c = AudGetAudioConfig();
  struct Case {
    int rate;
    int bits;
    BOOL stereo;
    LONG size;
  };
  const Case cases[] = {
      {2, 16, FALSE, 2048}, {2, 16, TRUE, 2048}, {2, 24, FALSE, 4096}, {2, 24, TRUE, 2048},
      {3, 16, FALSE, 512},  {3, 16, TRUE, 1024}, {3, 24, FALSE, 256},  {3, 24, TRUE, 512},
      {0, 16, FALSE, 4096}, {5, 16, TRUE, 1},
  };
  for (const Case& k : cases) {
    LONG size = 0;
    ASSERT_EQ(c->GetProfileBufferSize(0, k.rate, k.bits, k.stereo, &size), S_OK);
    EXPECT_EQ(size, k.size) << k.rate << "/" << k.bits << "/" << k.stereo;
  }
  EXPECT_EQ(c->GetProfileBufferSize(1, 2, 16, FALSE, nullptr), E_INVALIDARG) << "one profile only";
  EXPECT_EQ(c->GetProfileBufferSize(0, 2, 20, FALSE, nullptr), E_INVALIDARG);
  EXPECT_EQ(c->SetProfileBufferSize(0, 5, 16, TRUE, 1024), E_FAIL);
  EXPECT_EQ(c->SetProfileBufferSize(0, 1, 16, FALSE, 3), E_INVALIDARG);
  EXPECT_EQ(c->SetProfileBufferSize(0, 1, 24, TRUE, 8192), S_OK);
  int packing = 0;
  c->GetWidePacking(0, &packing);
  EXPECT_EQ(packing, 3);

  c->SetSampleRate(48000);
  c->SetLatencyMsec(-1, 200);
  theAudCfg.m_nZeroFillDB = 60;
  ASSERT_EQ(c->Save(), S_OK);
  c->Release();

  const std::string script = dir.File("read.py");
  std::ofstream(script) << "import configparser, sys\n"
                           "c = configparser.ConfigParser(interpolation=None)\n"
                           "c.optionxform = str\n"
                           "c.read(sys.argv[1])\n"
                           "print(c['Wave']['Fs'], c['Wave']['LatencyMsec'], c['Aud']['ZeroFillDB'],\n"
                           "      c['Aud']['DataDir'], c['Karte 1']['NT.1'], c['Karte 1']['WidePacking'])\n";
  const std::string out = dir.File("out.txt");
  const std::string command = "python3 '" + script + "' '" + IniPath() + "' > '" + out + "'";
  ASSERT_EQ(kvtest::System(command), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "3 200 60 " + DataFolder() + "/Audio Data 4096 4096 4096 8192 3");
}

}  // namespace

namespace {

TEST_F(AudEngineTest, TransferMovesEachKindBothWays) {
  CIniFile ini(kAudIniName);
  WriteIni(
      "[T]\nint=-12x\nuint=4000000000\nlong=-70000\nulong=123\nfloat=2.5\ntext=abcdefgh\nblank=\n");
  int i = 0;
  unsigned u = 0;
  LONG l = 0;
  ULONG ul = 0;
  float f = 0;
  char text[4] = {0};
  const int di = 9;
  const unsigned du = 8;
  const LONG dl = 7;
  const ULONG dul = 6;
  const float df = 1.5f;
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "int", INI_INT, &i, &di));
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "uint", INI_UINT, &u, &du));
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "long", INI_LONG, &l, &dl));
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "ulong", INI_ULONG, &ul, &dul));
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "float", INI_FLOAT, &f, &df));
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "text", sizeof(text), text, "zz"));
  EXPECT_EQ(i, -12);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(l, -70000);
  EXPECT_EQ(ul, 123u);
  EXPECT_FLOAT_EQ(f, 2.5f);
  EXPECT_STREQ(text, "abc") << "a text member keeps what fits";
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "blank", INI_INT, &i, &di));
  EXPECT_EQ(i, 9) << "an empty value takes the default";
  EXPECT_TRUE(ini.Transfer(FALSE, "T", "missing", sizeof(text), text, "defaults"));
  EXPECT_STREQ(text, "def");
  EXPECT_FALSE(ini.Transfer(FALSE, "T", "int", -6, &i, &di)) << "an unknown kind";

  EXPECT_TRUE(ini.Transfer(TRUE, "U", "uint", INI_UINT, &u, &du));
  EXPECT_TRUE(ini.Transfer(TRUE, "U", "float", INI_FLOAT, &f, &df));
  EXPECT_TRUE(ini.Transfer(TRUE, "U", "text", sizeof(text), text, ""));
  EXPECT_EQ(Ini("U", "uint"), "4000000000");
  EXPECT_EQ(Ini("U", "float"), "2.500000");
  EXPECT_EQ(Ini("U", "text"), "def");
}

TEST_F(AudEngineTest, SettingsFileHasNoPathLengthLimit) {
  std::string deep = dir.File("config");
  while (deep.size() < 300) deep += "/ein-recht-langer-ordnername";
  kv::SetConfigRootForTesting(deep);
  ASSERT_TRUE(theAudCfg.UpdateData(FALSE));
  theAudCfg.m_nDiskBufSize = 256;
  ASSERT_TRUE(theAudCfg.UpdateData(TRUE));
  EXPECT_TRUE(std::filesystem::exists(deep + "/AUD.INI"));
  theAudCfg = CAudConfig();
  ASSERT_TRUE(theAudCfg.UpdateData(FALSE));
  EXPECT_EQ(theAudCfg.m_nDiskBufSize, 256);

  CIniFile beside(static_cast<HMODULE>(nullptr));
  const std::string path = beside.GetPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.find(".INI"), std::string::npos) << "the test program's name has no extension: " << path;
}

}  // namespace

// The engine as the sequencer sees it: kv10aud linked at load time, nothing of the engine's code
// in the program itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/base/audapi.h"
#include "audio/base/audevent.h"
#include "audio/base/dxconfig.h"
#include "audio/base/inifile.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

TEST(Kv10audLibraryTest, OpensReportsThroughTheModelsEntriesAndCloses) {
  kvtest::TempDir dir;
  kv::SetConfigRootForTesting(dir.File("config"));
  kv::registry::ReloadForTesting();
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);

  // The machine's sound hardware stays out of the test.
  WritePrivateProfileStringA("Wave", "Devices", "none", kAudIniName);
  EXPECT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  EXPECT_EQ(std::string(theAudCfg.m_szDataDir), dir.File("data") + "/korvanta/Audio Data");

  // The model's entries reach the engine the library installed when it was loaded.
  CAudEvent* clip = CAudEvent::Create();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetDuration(), 0);
  EXPECT_EQ(clip->GetMaterialType(), 1);
  // A clip removes nothing it cannot: the range is checked, and the failure is the engine's.
  EXPECT_EQ(clip->Delete(0, 1), 0);
  CAudEvent::Destroy(clip);
  LONG hr = 0;
  EXPECT_EQ(AudGetLastError(nullptr, &hr), kAudBadArgument);
  EXPECT_EQ(hr, E_INVALIDARG);
  EXPECT_EQ(_theAudHR, 0);
  _theAudHR = E_NOTIMPL;
  EXPECT_EQ(AudGetLastError(nullptr, nullptr), kAudNotImplemented);
  _theAudHR = AUDERR_RIFF;
  EXPECT_EQ(AudGetLastError(nullptr, nullptr), kAudFileUnreadable);

  IAudConfig* config = AudGetAudioConfig();
  EXPECT_NE(config, nullptr);
  if (config != nullptr) config->Release();
  AudClose();
  EXPECT_EQ(AudGetAudioConfig(), nullptr);
  kv::registry::ReloadForTesting();
  kv::SetConfigRootForTesting("");
}

}  // namespace

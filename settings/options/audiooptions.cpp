#include "settings/options/audiooptions.h"

#include <mutex>

#include "base/strres.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "settings/options/audiopages.h"
#include "settings/options/globaloptions.h"

namespace kv::settings {
namespace {
AudioOptionsHost& Host() {
  static AudioOptionsHost host;
  return host;
}
int g_rememberedAudioPage = 0;

// A new master for `enabled` devices: none without any, the first when the old one is gone.
int ReconciledMaster(int master, int enabled) {
  if (enabled == 0) return -1;
  if (master >= enabled) return 0;
  return master;
}
}  // namespace

void InstallAudioOptionsHost(AudioOptionsHost host) { Host() = std::move(host); }

void ResetAudioRememberedPageForTesting() { g_rememberedAudioPage = 0; }

}  // namespace kv::settings

HRESULT ShowAudioOptions(int startPage) {
  using namespace kv::settings;
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {17382, "Audio-Optionen"},
        {17074, "Änderungen treten erst beim nächsten Start des Programms in Kraft. Wählen Sie dazu Beenden aus dem Menü "
                "Datei, und starten Sie das Programm neu."}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
  IAudConfig* config = AcquireAudioConfig();
  if (config == nullptr) return E_FAIL;
  if (Host().suspendAudio) Host().suspendAudio();
  HRESULT result = 1;
  {
    CAudCfgGeneralPropPage general;
    CAudCfgAdvancedPropPage advanced;
    CAudCfgInputMonitorPropPage monitor;
    CAudCfgDriversPropPage drivers;
    CAudCfgDeviceProfilesPropPage profiles;
    CAudCfgPage* pages[] = {&general, &advanced, &monitor, &drivers, &profiles};
    int openedDriver = -1, openedWaveIn = -1;
    if (FAILED(config->GetDriverID(&openedDriver))) openedDriver = -1;
    if (FAILED(config->GetWaveInID(&openedWaveIn))) openedWaveIn = -1;
    int page = startPage == -1 ? g_rememberedAudioPage : startPage;
    for (;;) {
      CRememberingSheet sheet(kv::ui::LoadResString(17382).GetString(), AfxGetMainWnd(), static_cast<UINT>(std::max(0, page)));
      for (CAudCfgPage* p : pages) sheet.AddPage(p);
      const INT_PTR answer = sheet.DoModal();
      page = std::max(0, sheet.LastActive());
      if (startPage == -1) g_rememberedAudioPage = page;
      if (answer != IDOK) {
        result = 1;
        break;
      }
      if (drivers.IsInitialised()) {
        const int waveIn = ReconciledMaster(openedWaveIn, drivers.EnabledInputs());
        if (waveIn != openedWaveIn) {
          if (general.IsInitialised()) {
            general.SetRecordMaster(waveIn);
          } else {
            config->SetWaveInID(waveIn);
          }
        }
        const int driver = ReconciledMaster(openedDriver, drivers.EnabledOutputs());
        if (driver != openedDriver) {
          if (general.IsInitialised()) {
            general.SetPlaybackMaster(driver);
          } else {
            config->SetDriverID(driver);
            config->SetLatencyMsec(driver, 100);
          }
        }
      }
      int failed = -1;
      for (int i = 0; i < 5 && failed < 0; ++i) {
        if (FAILED(pages[i]->Apply())) failed = i;
      }
      if (failed >= 0) {
        page = failed;
        continue;
      }
      const bool a = general.m_bRestartNeeded || advanced.m_bCoreChanged || !AudioHardwareInstalled();
      const bool b = drivers.m_bDevicesChanged != 0;
      const bool c = profiles.m_bInterleaveChanged != 0;
      if (a || b) {
        if (b) {
          if (openedDriver == -1) config->SetDriverID(0);
          if (openedWaveIn == -1) config->SetWaveInID(0);
        }
        AfxMessageBox(kv::ui::LoadResString(17074).GetString(), MB_ICONINFORMATION);
      } else if (c) {
        AfxMessageBox(kv::ui::LoadResString(17074).GetString(), MB_ICONINFORMATION);
      }
      config->Save();
      if (general.m_bRunProfiler) {
        config->ProfileDevices(0);
        general.m_bRunProfiler = 0;
        continue;
      }
      result = 0;
      break;
    }
  }
  if (Host().resumeAudio) Host().resumeAudio();
  config->Release();
  return result;
}

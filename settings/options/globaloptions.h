// The global options sheet "Globale Optionen": general switches, MIDI recording and play-ahead,
// the user folders and the drag-and-drop behaviour. The pages copy the running program's values
// into typed properties; OK writes back only what changed (a few values always), Cancel nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "edit/clipboard/dragdrop.h"

namespace kv::settings {

// What the options reach of the program above this library (the main window, the
// application's members, the track views' rulers). Unset members do nothing.
struct GlobalOptionsHost {
  std::function<bool()> statusBarShown;
  std::function<void(bool)> showStatusBar;
  // The main window brings its tool tips in line with the switch.
  std::function<void()> refreshToolTips;
  // Posts a command to the time ruler of every open project's track view.
  std::function<void(UINT command)> postToTrackRulers;
  // The application's own copies of values it keeps, by their registry names.
  std::function<bool(const char* name, int* value)> appValue;
  std::function<void(const char* name, int value)> applyValue;
};
void InstallGlobalOptionsHost(GlobalOptionsHost host);
// The running program's value of a setting (the stored one where the host keeps none).
int AppValue(const char* name, int fallback);
// A changed value into the running program.
void ApplyToApp(const char* name, int value);

// The values under the application key that a failed store names in the warning after OK.
// Every store of the options goes through here; the failures of one OK are collected.
class CStoreLog {
 public:
  // The DWORD under the application key (or its sub-key).
  void Dword(const char* name, DWORD value, const char* subKey = nullptr);
  // A key of QVSSEQ.INI [Options] already written by its owner: read back to see it stored.
  void CheckSeqOption(const char* name, int value);
  void Failed(const std::string& name) { m_failed.push_back(name); }
  const std::vector<std::string>& Failures() const { return m_failed; }
  // One warning naming every value that could not be stored; nothing when all were.
  void Report() const;

 private:
  std::vector<std::string> m_failed;
};

// The application's default MIDI input settings' receive mask: what the MIDI page shows without a
// project; kept for the program run.
DWORD& DefaultReceiveMask();

}  // namespace kv::settings

// The drop options bound on the "Bearbeiten" page: the drag-and-drop record and the crossfade.
struct CDropOptionProps : DragDropOptions {
  CDropOptionProps();
  ~CDropOptionProps();
  CPropBool autoCrossfade{0};
};

class CGeneralPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 477;
  CGeneralPropPage();
  BOOL OnInitDialog() override;
  // The running program's values into the properties (and into the opening snapshot).
  void LoadValues();
  // OK: what changed goes into the program and the store, in two parts (the crossfade of the
  // "Bearbeiten" page comes between them).
  void Store(kv::settings::CStoreLog& log);
  void StoreRest(kv::settings::CStoreLog& log);

  CPropBool m_toolTips, m_statusBar, m_activity, m_smpte, m_panLeftOnTop, m_gainShape, m_nonZarvoOffset;
  CPropBool m_allowUnarmed, m_askSysx, m_sysxBanks, m_cableMeta, m_singleDoc;
  CPropInt m_autoSaveMinutes{0, 0, 65535}, m_autoSaveChanges{0, 0, 65535};
  CPropInt m_baseOctave{0, -10, 10}, m_audition{3, 1, 25};

 private:
  struct Opened {
    int toolTips, statusBar, activity, smpte, panLeftOnTop, gainShape, nonZarvoOffset, allowUnarmed, askSysx, sysxBanks,
        cableMeta, autoSaveMinutes, autoSaveChanges, baseOctave, audition;
  } m_opened{};
};

class CMidiPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 481;
  CMidiPropPage();
  BOOL OnInitDialog() override;
  void LoadValues();
  void Store(kv::settings::CStoreLog& log);
  // The receive mask of the six boxes.
  DWORD Mask() const;

  CPropBool m_notes, m_keyAftertouch, m_controllers, m_patches, m_channelAftertouch, m_wheel;
  CPropBool m_sysxRecord, m_sysxEcho;
  CPropInt m_sysxBuffers{64, 2, 128}, m_pumpMsec{500, 20, 10000};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableSysx();
  int m_openedBuffers = 0, m_openedEcho = 0, m_openedRecord = 0;
};

class CFoldersPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 473;
  static constexpr int kRows = 5;
  CFoldersPropPage();
  void LoadValues();
  void Store();
  BOOL OnKillActive() override;

  CPropText m_folders[kRows];

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CEditPropPage : public CDragDropPropPage {
 public:
  static constexpr UINT kTemplateId = 775;
  static constexpr int kCrossfadeId = 2004;
  explicit CEditPropPage(CDropOptionProps* props);
};

namespace kv::settings {
// A sheet that keeps the index of the page active when its window went.
class CRememberingSheet : public CGenPropertySheet {
 public:
  using CGenPropertySheet::CGenPropertySheet;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DESTROY) m_nLastActive = m_nActive;
    return CGenPropertySheet::WindowProc(message, wParam, lParam);
  }
  int LastActive() const { return m_nLastActive; }

 private:
  int m_nLastActive = 0;
};
}  // namespace kv::settings

// Runs the global options sheet; -1 opens on (and afterwards remembers) the page last left.
// TRUE on OK.
BOOL ShowGlobalOptions(int startPage);

namespace kv::settings {
// Tests: the remembered page back to the first.
void ResetRememberedPagesForTesting();
}  // namespace kv::settings

// The colour dialog of the options menu ("Farben"): the colour table's entries in a list, where
// each follows a system colour or holds a colour of its own, chosen with the colour picker; the
// background picture of the MDI area. Changes apply to the live table at once; Cancel puts the
// colours back, not the picture.
#pragma once

#include <array>

#include "app/framework/wallpaper.h"
#include "app/properties/property.h"
#include "app/shell/screencolor.h"
#include "platform/ui/afxdlg.h"

class CScreenColorsDlg : public CDialog {
 public:
  enum EScreen { kWindow = 0, kWindowText, kButtonFace, kButtonText, kButtonHighlight, kButtonShadow, kSpecial };

  static constexpr UINT kTemplateId = 353;
  static constexpr int kList = 1575;
  static constexpr int kSwatch = 1189;
  static constexpr int kPick = 1190;
  static constexpr int kSave = 1267;
  static constexpr int kDefaults = 1443;
  static constexpr int kSourceFirst = 1576;  // .. 1581 the system colours, 1582 a colour of its own
  static constexpr int kSourceSpecial = 1582;
  static constexpr int kWallStandard = 1583;
  static constexpr int kWallNone = 1584;
  static constexpr int kWallOwn = 1585;
  static constexpr int kWallBrowse = 1708;
  static constexpr UINT kPickerChanged = 1012;
  static constexpr UINT_PTR kRefreshTimer = 1012;

  explicit CScreenColorsDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The entry shown (the list's selection).
  int GetCurrentEntry() const;
  void SelectEntry(int index);
  // The picker's edit hook: one channel (0 red, 1 green, 2 blue) of the current entry typed.
  void OnPickerChannel(int channel, const char* text);

  // Kept for the run: save for the next session.
  static BOOL s_bSaveColors;
  // The folder the last picture came from (empty: the system's picture folder).
  static CString s_strPictureFolder;

  CPropEnum<CWallpaper::Mode> m_wallpaperMode{CWallpaper::kResource, CWallpaper::kResource, CWallpaper::kFile};
  CPropEnum<EScreen> m_source{kWindow, kWindow, kSpecial};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void ShowEntry();
  void SetSource(int radio);
  void PickColor();
  void ResetDefaults();
  void ChooseWallpaperFile();
  void WallpaperChosen(int radio);
  void RestoreColors();

  std::array<DWORD, kScreenColorCount> m_saved{};
  bool m_bInitialised = false;
  int m_nBrowsing = 0;
};

// Runs the dialog on the "Farben" command.
INT_PTR RunScreenColorsDialog(CWnd* parent);

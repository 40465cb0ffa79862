// The two questions of the first start: whether to look for an earlier installation's settings,
// and which of the settings files found to take over.
#pragma once

#include "platform/ui/afxctl.h"
#include "platform/ui/afxdlg.h"
#include "settings/migration/migration.h"

class CMigrateDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 406;
  static constexpr int kPictureId = 1644;
  static constexpr UINT kPictureBitmapId = 408;
  static constexpr int kHelpId = 9;
  static constexpr DWORD kHelpContext = 0x20000 + kTemplateId;

  explicit CMigrateDlg(kv::settings::MigrationState& state, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // 1 after OK (the drives were searched), 0 after Cancel, also of the search.
  BOOL m_bMigrate = FALSE;
  // The search's progress; by default the shared progress window, whose Cancel stops it.
  kv::settings::ScanProgress m_progress;

 protected:
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  kv::settings::MigrationState& m_state;
};

class CUpgradeDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 407;
  static constexpr int kListId = 1645;

  explicit CUpgradeDlg(kv::settings::MigrationState& state, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

  CListBox m_list;

 protected:
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  kv::settings::MigrationState& m_state;
};

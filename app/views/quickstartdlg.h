// The quick start dialog: four picture buttons (open, open a recent project, new, learn more)
// and the list of recent projects. Each button closes the dialog and then asks the main window.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"

constexpr UINT WM_COMMANDHELP = 0x0365;
// Opens the project whose path is the message's lParam: a heap std::string the receiver frees.
constexpr UINT WM_OPEN_RECENT_PROJECT = 0x8071;

class CQuickStartDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 889;
  static constexpr int kRecentListId = 26740;
  static constexpr int kShowAtStartId = 26741;
  static constexpr int kNewId = 26742;
  static constexpr int kOpenId = 26743;
  static constexpr int kRecentId = 26744;
  static constexpr int kHelpId = 26745;

  CQuickStartDlg(UINT newProjectCommand, UINT helpContext, CWnd* parent = nullptr);

  // The recent projects, newest first; borrowed and kept alive by the application.
  void SetRecentFiles(const std::vector<CString>* recent) { m_pRecent = recent; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  int m_bShowAtStart = TRUE;
  CComboBox m_recent;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // False when the main window could not be asked.
  bool CloseAndPost(UINT message, WPARAM wParam, LPARAM lParam);

  UINT m_nNewCommand;
  UINT m_nHelpContext;
  const std::vector<CString>* m_pRecent = nullptr;
};

// The name a recent path is shown by: relative to the current folder when it lies below it.
CString RecentDisplayName(const CString& path);

// The option sheets' tests: a registry and INI files of their own, the string tables, message
// boxes answered from a queue, and the sheet reached from its window.
#pragma once

#include <string>
#include <vector>

#include "base/ui/uiservices.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/afxdlg.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace kvtest {

class OptionsSheetTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(config_.Path());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }
  static CPropertySheet* Sheet(HWND sheet) { return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet)); }
  static HWND Page(HWND sheet) { return Sheet(sheet)->GetActivePage()->GetSafeHwnd(); }
  static HWND Show(HWND sheet, int page) {
    Sheet(sheet)->SetActivePage(page);
    return Page(sheet);
  }
  // The sheet's tabs as shown.
  static std::vector<std::string> Tabs(HWND sheet) {
    std::vector<std::string> tabs;
    CTabCtrl* tab = Sheet(sheet)->GetTabControl();
    for (int i = 0; tab != nullptr && i < tab->GetItemCount(); ++i) {
      char text[128] = {};
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      tab->GetItem(i, &item);
      tabs.push_back(text);
    }
    return tabs;
  }
  static void Ok(HWND sheet) { ::SendMessageA(sheet, WM_COMMAND, IDOK, 0); }
  static void Cancel(HWND sheet) { ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0); }
  static void Click(HWND page, int id) { ::SendDlgItemMessageA(page, id, BM_CLICK, 0, 0); }
  static bool Enabled(HWND page, int id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }
  static std::string Text(HWND page, int id) {
    char text[512] = {};
    ::GetDlgItemTextA(page, id, text, sizeof text);
    return text;
  }

  TempDir config_;
  RecordingService service_;
};

}  // namespace kvtest

// The raw editor of the application's own INI section ([WINKORV] of KORVANTA.INI): one line per
// key, set and delete.
#pragma once

#include "app/properties/gendialog.h"
#include "platform/ui/afxctl.h"

class CIniFilesDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 254;
  enum : int { kIdList = 1268, kIdOption = 1269, kIdValue = 1221, kIdSet = 1270, kIdDelete = 1184 };
  static constexpr const char* kFileName = "KORVANTA.INI";
  static constexpr const char* kSection = "WINKORV";

  explicit CIniFilesDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

  // Whether the texts can be stored as one key line that reads back as written.
  static bool IsStorableKey(const CString& key);
  static bool IsStorableValue(const CString& value);

  CListBox m_list;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Fill();
  // The selected line into the edits; the option field only when asked.
  void ShowEntry(bool withOption);
  // The first line of the option, selected; -1 when there is none.
  int SelectOption(const CString& option);
  void OnSet();
  void OnDelete();
};

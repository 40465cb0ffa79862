#include "edit/filter/reassigndlg.h"

#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "base/strres.h"

namespace {

UINT RegisterReassignResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{CReassignPluginParamDlg::kFromFormatId, "Neu zuordnen: %s"},
                                                {CReassignPluginParamDlg::kToFormatId, "An: %s Parameter..."}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
  RegisterDialogTemplateOnce(
      CReassignPluginParamDlg::kTemplateId, "Hüllkurve neu zuordnen", 215, 221,
      {MakeDialogItem(CReassignPluginParamDlg::kFromId, "STATIC", "von***", SS_LEFT, 7, 7, 145, 9),
       MakeDialogItem(CReassignPluginParamDlg::kToId, "STATIC", "bis***", SS_LEFT, 7, 20, 145, 9),
       MakeDialogItem(CReassignPluginParamDlg::kListId, "LISTBOX", "",
                      LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 33, 145, 181),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 158, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 158, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 158, 41, 50, 14)});
  return CReassignPluginParamDlg::kTemplateId;
}

}  // namespace

CReassignPluginParamDlg::CReassignPluginParamDlg(LPCSTR fromText, LPCSTR toText,
                                                 const std::vector<std::string>* candidates, CWnd* parent)
    : CGenDialog(RegisterReassignResources(), parent),
      m_pCandidates(candidates),
      m_strFrom(fromText != nullptr ? fromText : ""),
      m_strTo(toText != nullptr ? toText : "") {}

BOOL CReassignPluginParamDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  SetDlgItemText(kFromId, m_strFrom);
  SetDlgItemText(kToId, m_strTo);
  if (m_pCandidates != nullptr) {
    for (const std::string& name : *m_pCandidates) {
      SendDlgItemMessage(kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  }
  return TRUE;
}

BOOL CReassignPluginParamDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_SELCHANGE) {
    m_nSelected = static_cast<int>(SendDlgItemMessage(kListId, LB_GETCURSEL, 0, 0));
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

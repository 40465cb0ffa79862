#include "app/dialogs/undohistorydlg.h"

#include <algorithm>

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

void RegisterUndoHistoryTemplate() {
  RegisterDialogTemplateOnce(
      CUndoHistoryDlg::kTemplateId, "Rückgängig-Protokoll", 220, 170,
      {MakeDialogItem(CUndoHistoryDlg::kListId, "LISTBOX", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 150, 130),
       MakeDialogItem(0xFFFF, "STATIC", "&Max. Rückgängig-Schritte:", SS_LEFT, 7, 145, 90, 10),
       MakeDialogItem(CUndoHistoryDlg::kMaximumId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 100, 143, 57, 13),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 163, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 163, 24, 50, 14),
       MakeDialogItem(CUndoHistoryDlg::kClearId, "BUTTON", "&Löschen...", BS_PUSHBUTTON | WS_TABSTOP, 163, 41, 50, 14),
       MakeDialogItem(CUndoHistoryDlg::kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 163, 58, 50, 14)});
}

}  // namespace

CUndoHistoryDlg::CUndoHistoryDlg(CUndoHistory& history, CWnd* parent)
    : CGenDialog((RegisterUndoHistoryTemplate(), kTemplateId), parent), m_history(history) {
  AddProperty(kMaximumId, &m_maximum);
}

BOOL CUndoHistoryDlg::OnInitDialog() {
  for (const std::string& name : m_history.GetDialogEntries()) {
    ::SendDlgItemMessageA(m_hWnd, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  return CGenDialog::OnInitDialog();
}

void CUndoHistoryDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate) {
    const LRESULT selected = ::SendDlgItemMessageA(m_hWnd, kListId, LB_GETCURSEL, 0, 0);
    m_nSelected = selected >= 0 ? static_cast<int>(selected) : m_nSelected;
  } else {
    ::SendDlgItemMessageA(m_hWnd, kListId, LB_SETCURSEL, static_cast<WPARAM>(m_nSelected), 0);
  }
}

BOOL CUndoHistoryDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kClearId && HIWORD(wParam) == BN_CLICKED) {
    ::MessageBeep(0);
    const CString question = kv::ui::LoadResString(18059);
    if (AfxMessageBox(question.IsEmpty() ? "Rückgängig-Protokoll löschen?" : question.GetString(),
                      MB_OKCANCEL | MB_ICONEXCLAMATION, 32836) == IDOK) {
      m_bClear = 1;
      OnOK();
    }
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void InstallUndoHistoryDialog() {
  CUndoHistory::InstallDialogRunner([](CUndoHistory& history, CUndoHistory::DialogChoice& choice) {
    CUndoHistoryDlg dialog(history, AfxGetMainWnd());
    dialog.m_nSelected = choice.listIndex;
    dialog.m_maximum.m_value = std::max(choice.maximum, 1);
    if (dialog.DoModal() != IDOK) return false;
    choice.listIndex = dialog.m_nSelected;
    choice.maximum = dialog.m_maximum.m_value;
    choice.clear = dialog.m_bClear != 0;
    return true;
  });
}

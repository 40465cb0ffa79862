#include "edit/dialogs/singlepropdlg.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"

namespace {

void RegisterSinglePropTemplate() {
  RegisterDialogTemplateOnce(
      CSinglePropDlg::kTemplateId, "", 220, 64,
      {MakeDialogItem(CSinglePropDlg::kPromptId, "STATIC", "", SS_LEFT, 7, 9, 50, 10),
       MakeDialogItem(CSinglePropDlg::kFieldId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 7, 153, 13),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 53, 43, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 108, 43, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 163, 43, 50, 14)});
}

}  // namespace

CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent)
    : CGenDialog((RegisterSinglePropTemplate(), kTemplateId), parent),
      m_nCaptionId(captionId),
      m_nPromptId(promptId),
      m_nHelpId(helpId) {
  AddProperty(kFieldId, property);
}

BOOL CSinglePropDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_nCaptionId != 0) SetWindowText(kv::ui::LoadResString(m_nCaptionId));
  if (m_nPromptId != 0) SetDlgItemText(kPromptId, kv::ui::LoadResString(m_nPromptId));
  if (CWnd* field = GetDlgItem(kFieldId)) {
    field->SetFocus();
    field->SendMessage(EM_SETSEL, 0, -1);
    // The dialog is not shown yet: the focus moves again once it is.
    PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field->GetSafeHwnd()), TRUE);
    return FALSE;
  }
  return TRUE;
}

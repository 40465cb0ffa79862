#include "edit/transforms/velocitydlg.h"

#include "edit/transforms/dlgtemplate.h"
#include "platform/ui/resource.h"

namespace {

UINT RegisterVelocityTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(CScaleVelocityDlg::kTemplateId, "Tonstärke skalieren", 154, 63, {
      MakeDialogItem(0xFFFF, "STATIC", "&Beginn:", SS_LEFT, 8, 9, 32, 8),
      MakeDialogItem(CScaleVelocityDlg::kBeginId, "EDIT", "", kEdit, 41, 8, 40, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Ende:", SS_LEFT, 8, 26, 32, 8),
      MakeDialogItem(CScaleVelocityDlg::kEndId, "EDIT", "", kEdit, 41, 25, 40, 12),
      MakeDialogItem(CScaleVelocityDlg::kPercentId, "BUTTON", "&Prozentwerte", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 44,
                     80, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 98, 8, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 98, 25, 48, 14),
  });
}

}  // namespace

CScaleVelocityDlg::CScaleVelocityDlg() : CGenDialog(RegisterVelocityTemplate(), nullptr) {
  AddProperty(kBeginId, &m_begin);
  AddProperty(kEndId, &m_end);
  AddProperty(kPercentId, &m_percent);
}

CScaleVelocityDlg& CScaleVelocityDlg::Instance() {
  static CScaleVelocityDlg dialog;
  return dialog;
}

#include "app/ruler/markerdlg.h"

#include "app/dialogs/smalldlgs.h"
#include "app/properties/gendialog.h"
#include "platform/ui/afxdlg.h"

namespace {

class CMarkerNameDlg final : public CDialog {
 public:
  CMarkerNameDlg(CWnd* parent, Marker* marker) : CDialog(kMarkerDlgTemplateId, parent), m_pMarker(marker) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(kMarkerDlgNameId, m_pMarker->GetName());
    GotoDlgCtrl(GetDlgItem(kMarkerDlgNameId));
    SendDlgItemMessage(kMarkerDlgNameId, EM_SETSEL, 0, -1);
    return FALSE;
  }
  void OnOK() override {
    CString name;
    GetDlgItemText(kMarkerDlgNameId, name);
    m_pMarker->SetName(name.IsEmpty() ? nullptr : name.GetString());
    CDialog::OnOK();
  }

 private:
  Marker* m_pMarker;
};

}  // namespace

BOOL EditMarkerWithDialog(CWnd* parent, Marker* marker) {
  if (marker == nullptr) return FALSE;
  RegisterDialogTemplateOnce(kMarkerDlgTemplateId, "Markierung", 180, 60,
                             {MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Name:", SS_LEFT, 7, 9, 30, 8),
                              MakeDialogItem(kMarkerDlgNameId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 7, 133, 13),
                              MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 68, 38, 50, 14),
                              MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 123, 38, 50, 14)});
  Marker edited(*marker);
  CMarkerNameDlg dlg(parent, &edited);
  if (dlg.DoModal() != IDOK) return FALSE;
  *marker = edited;
  return TRUE;
}

#include "edit/transforms/seriestemposdlg.h"

#include "app/properties/property.h"
#include "edit/transforms/dlgtemplate.h"
#include "platform/ui/resource.h"

namespace {

using D = CSeriesOfTemposDlg;
using kv::ui::MakeDialogItem;

UINT RegisterSeriesTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Tempowechsel einfügen", 200, 118, {
      MakeDialogItem(0xFFFF, "STATIC", "&Von:", SS_LEFT, 8, 9, 30, 8),
      MakeDialogItem(D::kFromId, "EDIT", "", kEdit, 40, 7, 70, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Bis:", SS_LEFT, 8, 25, 30, 8),
      MakeDialogItem(D::kThruId, "EDIT", "", kEdit, 40, 23, 70, 12),
      MakeDialogItem(0xFFFF, "BUTTON", "Tempobereich", BS_GROUPBOX, 8, 40, 130, 60),
      MakeDialogItem(0xFFFF, "STATIC", "Be&ginn:", SS_LEFT, 14, 53, 40, 8),
      MakeDialogItem(D::kBeginId, "EDIT", "", kEdit, 60, 51, 50, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Ende:", SS_LEFT, 14, 69, 40, 8),
      MakeDialogItem(D::kEndId, "EDIT", "", kEdit, 60, 67, 50, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Schritt:", SS_LEFT, 14, 85, 40, 8),
      MakeDialogItem(D::kStepId, "EDIT", "", kEdit, 60, 83, 50, 12),
      MakeDialogItem(D::kStretchId, "BUTTON", "Audio &dehnen", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 104, 80, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 146, 7, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 146, 24, 48, 14),
  });
}

}  // namespace

CSeriesOfTemposDlg::CSeriesOfTemposDlg(CProperty* from, CProperty* thru, CProperty* begin, CProperty* end,
                                       CProperty* step, CProperty* stretchAudio, CWnd* parent)
    : CGenDialog(RegisterSeriesTemplate(), parent), m_pStretch(stretchAudio) {
  AddProperty(kFromId, from);
  AddProperty(kThruId, thru);
  AddProperty(kBeginId, begin);
  AddProperty(kEndId, end);
  AddProperty(kStepId, step);
  AddProperty(kStretchId, stretchAudio);
}

BOOL CSeriesOfTemposDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  // Stretching audio is not offered here: the box is cleared, so OK reads false.
  CheckDlgButton(kStretchId, BST_UNCHECKED);
  if (CWnd* box = GetDlgItem(kStretchId)) box->ShowWindow(SW_HIDE);
  return TRUE;
}

#include "views/staff/printconfigdlg.h"

#include "platform/ui/resource.h"
#include "views/staff/staffview.h"

namespace {

const char* const kRastralNames[9] = {"0. Commercial oder Public",
                                      "1. Giant oder English",
                                      "2. Regular, Common oder Ordinary",
                                      "3. (Identisch mit Rastral 2)",
                                      "4. Peter",
                                      "5. Large Middle",
                                      "6. Small Middle",
                                      "7. Cadenza",
                                      "8. Pearl"};

void RegisterPrintConfigTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CPrintConfigDlg::kTemplateId)) != nullptr) return;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Partituransicht-Druckkonfiguration";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = 230, t.cy = 62;
  t.items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Notensystemabstand:", SS_LEFT, 7, 9, 80, 8),
      MakeDialogItem(CPrintConfigDlg::kIdRastral, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 90, 7, 133,
                     120),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 63, 41, 50, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 118, 41, 50, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 173, 41, 50, 14),
  };
  kv::ui::RegisterDialogTemplate(nullptr, CPrintConfigDlg::kTemplateId, std::move(t));
}

}  // namespace

CPrintConfigDlg::CPrintConfigDlg(CWnd* parent) : CGenDialog((RegisterPrintConfigTemplate(), kTemplateId), parent) {}

BOOL CPrintConfigDlg::OnInitDialog() {
  for (const char* name : kRastralNames) SendDlgItemMessage(kIdRastral, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  return CGenDialog::OnInitDialog();
}

void CPrintConfigDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_CBIndex(dx, kIdRastral, m_rastral);
}

INT_PTR CStaffView::OnPrintConfig(CWnd* parent) {
  CPrintConfigDlg dialog(parent);
  dialog.m_rastral = staffDoc != nullptr ? staffDoc->rastralSizePrint : 2;
  const INT_PTR result = dialog.DoModal();
  if (result != IDOK || staffDoc == nullptr) return result;
  staffDoc->SetRastralSize(dialog.m_rastral);
  staffDoc->SaveSettings();
  // A preview showing is built again with the new staff size.
  if (previewShowing && previewShowing() && invalidatePage) invalidatePage();
  return result;
}

#include "app/dialogs/smalldlgs.h"

#include <vector>

#include "platform/ui/resource.h"

// A dialog template with caption and frame, registered on first use.
void RegisterDialogTemplateOnce(UINT id, const char* caption, int cx, int cy, std::vector<kv::ui::DialogItemTemplate> items) {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(id)) != nullptr) return;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = caption;
  t.cx = cx, t.cy = cy;
  t.items = std::move(items);
  kv::ui::RegisterDialogTemplate(nullptr, id, std::move(t));
}

namespace {

void RegisterYesNoAllTemplate() {
  RegisterDialogTemplateOnce(CYesNoAllDlg::kTemplateId, "Ja - Nein - Alle-Dialog", 250, 80, {MakeDialogItem(CYesNoAllDlg::kMessageId, "STATIC", "", SS_LEFT, 7, 7, 236, 40),
             MakeDialogItem(IDYES, "BUTTON", "Ja", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 58, 55, 14),
             MakeDialogItem(CYesNoAllDlg::kYesToAll, "BUTTON", "Ja für Alle", BS_PUSHBUTTON | WS_TABSTOP, 67, 58, 55, 14),
             MakeDialogItem(IDNO, "BUTTON", "Nein", BS_PUSHBUTTON | WS_TABSTOP, 127, 58, 55, 14),
             MakeDialogItem(CYesNoAllDlg::kNoToAll, "BUTTON", "Nein für Alle", BS_PUSHBUTTON | WS_TABSTOP, 187, 58, 56,
                            14)});
}

void RegisterUnlinkClipsTemplate() {
  RegisterDialogTemplateOnce(CUnlinkClipsDlg::kTemplateId, "Verknüpfung auflösen", 200, 70, {MakeDialogItem(CUnlinkClipsDlg::kChoiceId, "BUTTON", "&Neue Verknüpfungsgruppe",
                            BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 7, 186, 10),
             MakeDialogItem(CUnlinkClipsDlg::kChoiceId + 1, "BUTTON", "&Unabhängig, ohne jegliche Verknüpfung",
                            BS_AUTORADIOBUTTON, 7, 21, 186, 10),
             MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 88, 50, 50, 14),
             MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 143, 50, 50, 14)});
}

}  // namespace

CYesNoAllDlg::CYesNoAllDlg(CWnd* parent) : CDialog((RegisterYesNoAllTemplate(), kTemplateId), parent) {}

BOOL CYesNoAllDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_strCaption);
  SetDlgItemText(kMessageId, m_strMessage);
  return TRUE;
}

BOOL CYesNoAllDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == IDYES || id == kYesToAll || id == IDNO || id == kNoToAll)) {
    EndDialog(id);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

int AskYesNoAll(LPCSTR message, LPCSTR caption) {
  CYesNoAllDlg dlg(nullptr);
  dlg.m_strMessage = message != nullptr ? message : "";
  dlg.m_strCaption = caption != nullptr ? caption : "";
  return static_cast<int>(dlg.DoModal());
}

CUnlinkClipsDlg::CUnlinkClipsDlg(CWnd* parent) : CGenDialog((RegisterUnlinkClipsTemplate(), kTemplateId), parent) {
  AddProperty(kChoiceId, &m_choice);
}

namespace {
void RegisterMarkMidiTemplate() {
  RegisterDialogTemplateOnce(
      CMarkMidiDlg::kTemplateId, "Dateioptionen", 200, 62,
      {MakeDialogItem(0xFFFF, "BUTTON", "MIDI-Dateioptionen", BS_GROUPBOX, 7, 7, 186, 28),
       MakeDialogItem(CMarkMidiDlg::kMarkId, "BUTTON", "Für Microsoft Media Player &markieren",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 15, 19, 170, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 25, 41, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 80, 41, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 135, 41, 50, 14)});
}
}  // namespace

CMarkMidiDlg::CMarkMidiDlg(CWnd* parent) : CGenDialog((RegisterMarkMidiTemplate(), kTemplateId), parent) {
  m_nIDHelp = kHelpContext;
  AddProperty(kMarkId, &m_mark);
}


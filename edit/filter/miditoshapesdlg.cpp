#include "edit/filter/miditoshapesdlg.h"

#include "app/dialogs/smalldlgs.h"

namespace {

UINT RegisterTemplate(UINT id, const char* caption) {
  constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      id, caption, 186, 66,
      {MakeDialogItem(0xFFFF, "STATIC", "&Typ:", SS_LEFT, 7, 9, 30, 9),
       MakeDialogItem(CMidiMessageDlg::kTypeId, "COMBOBOX", "", kList, 40, 7, 80, 100),
       MakeDialogItem(0xFFFF, "STATIC", "&Wert:", SS_LEFT, 7, 27, 30, 9),
       MakeDialogItem(CMidiMessageDlg::kValueId, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                      40, 25, 80, 100),
       MakeDialogItem(0xFFFF, "STATIC", "&Kanal:", SS_LEFT, 7, 45, 30, 9),
       MakeDialogItem(CMidiMessageDlg::kChannelId, "COMBOBOX", "", kList, 40, 43, 80, 100),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 129, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 129, 41, 50, 14)});
  return id;
}

}  // namespace

CMidiMessageDlg::CMidiMessageDlg(UINT templateId, BOOL allChannels, CWnd* parent, CKorvantaDoc* document, CTrack* track)
    : CGenDialog(templateId, parent), m_nChannel(allChannels ? -1 : 0), m_bAllChannels(allChannels), m_value(document, track) {
  m_type.m_bWithVelocity = FALSE;
  m_channel.m_bWithAllChannels = allChannels;
}

void CMidiMessageDlg::FillForType(int type) {
  m_value.SetType(type);
  // Every kind of the list is a channel message.
  m_channel.Fill(type >= kv::ctrlcombo::kWheel && type <= kv::ctrlcombo::kNrpn);
}

BOOL CMidiMessageDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_type.SubclassDlgItem(kTypeId, this);
  m_value.SubclassDlgItem(kValueId, this);
  m_channel.SubclassDlgItem(kChannelId, this);
  m_type.FillTypes();
  m_type.SetSelectedType(m_nType);
  FillForType(m_nType);
  if (m_nNumber >= 0 && m_nNumber < m_value.GetCount()) {
    m_value.SetCurSel(m_nNumber);
  }
  // Through the dialog, which keeps the choice until it is shown.
  GotoDlgCtrl(m_bAllChannels ? static_cast<CWnd*>(&m_value) : static_cast<CWnd*>(&m_type));
  return FALSE;
}

BOOL CMidiMessageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kTypeId && HIWORD(wParam) == CBN_SELCHANGE) {
    FillForType(m_type.GetSelectedType());
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CMidiMessageDlg::OnOK() {
  m_nType = m_type.GetSelectedType();
  m_nNumber = 0;
  if (m_nType >= kv::ctrlcombo::kControl && m_nType <= kv::ctrlcombo::kNrpn) m_nNumber = m_value.GetNumber();
  m_nChannel = m_channel.GetSelectedChannel();
  CGenDialog::OnOK();
}

CMidiToShapesDialog::CMidiToShapesDialog(CWnd* parent, CKorvantaDoc* document, CTrack* track)
    : CMidiMessageDlg(RegisterTemplate(kTemplateId, "MIDI-Controller in Hüllkurven konvertieren"), TRUE, parent, document,
                      track) {}

CMidiEnvelopeDialog::CMidiEnvelopeDialog(CWnd* parent, CKorvantaDoc* document, CTrack* track)
    : CMidiMessageDlg(RegisterTemplate(kTemplateId, "MIDI-Hüllkurve"), FALSE, parent, document, track) {}

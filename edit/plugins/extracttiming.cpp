#include "edit/plugins/extracttiming.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/smalldlgs.h"
#include "edit/transforms/notevalues.h"
#include "platform/ui/resource.h"

namespace {

using P = CExtractTimingPropPage;
using kv::ui::MakeDialogItem;

UINT RegisterExtractTimingTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(P::kTemplateId)) == nullptr) {
    constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Timing extrahieren";
    t.cx = 250, t.cy = 170;
    t.items = {
        MakeDialogItem(0xFFFF, "STATIC", "&Trigger-Pegel (dB):", SS_LEFT, 7, 9, 90, 9),
        MakeDialogItem(P::kTriggerId, "EDIT", "", kEdit, 100, 7, 40, 13),
        MakeDialogItem(0xFFFF, "STATIC", "&Minimale Länge (ms):", SS_LEFT, 7, 27, 90, 9),
        MakeDialogItem(P::kMinimumLengthId, "EDIT", "", kEdit, 100, 25, 40, 13),
        MakeDialogItem(P::kSteadyId, "BUTTON", "&Gleichmäßigen Rhythmus finden", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 45, 150, 10),
        MakeDialogItem(P::kTempoId, "BUTTON", "Tempo&wechsel einfügen", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 60, 150, 10),
        MakeDialogItem(P::kPulseLabelId, "STATIC", "&Erwartete Impulsdauer", SS_LEFT, 19, 75, 90, 9),
        MakeDialogItem(P::kPulseComboId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 112, 73, 90, 120),
        MakeDialogItem(P::kNotesId, "BUTTON", "&Impulse konvertieren in MIDI-Note", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 93, 160,
                       10),
        MakeDialogItem(P::kPitchId, "EDIT", "", kEdit, 170, 91, 40, 13),
        MakeDialogItem(P::kVelocityLabelId, "STATIC", "Tonstärke der Noten", SS_LEFT, 19, 110, 120, 9),
        MakeDialogItem(P::kVariableId, "BUTTON", "Variabel entsprechend Impuls&pegel", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                       19, 123, 160, 10),
        MakeDialogItem(P::kFixedId, "BUTTON", "&Alle einstellen auf", BS_AUTORADIOBUTTON, 19, 138, 100, 10),
        MakeDialogItem(P::kVelocityId, "EDIT", "", kEdit, 122, 136, 40, 13),
    };
    kv::ui::RegisterDialogTemplate(nullptr, P::kTemplateId, std::move(t));
  }
  return P::kTemplateId;
}

}  // namespace

CExtractTimingPropPage::CExtractTimingPropPage(ExtractTimingProps* props)
    : CGenPropertyPage(RegisterExtractTimingTemplate()), m_pProps(props) {
  CPropInt& level = props->triggerLevel;
  // Decibels of a level in percent: 20 log10, cut towards zero.
  if (level.m_value > 0) level.m_value = static_cast<std::int32_t>(std::trunc(20.0 * std::log10(level.m_value * 0.01)));
  level.SetRange(-96, 0);
  level.m_value = std::clamp(level.m_value, -96, 0);
  AddProperty(kTriggerId, &props->triggerLevel);
  AddProperty(kMinimumLengthId, &props->minimumLength);
  AddProperty(kSteadyId, &props->steadyRhythm);
  AddProperty(-1, &props->pulseLength);
  AddProperty(kNotesId, &props->convertToNotes);
  AddProperty(kPitchId, &props->notePitch);
  AddProperty(kTempoId, &props->insertTempo);
  AddProperty(-1, &props->velocityMode);
  AddProperty(kVelocityId, &props->fixedVelocity);
}

BOOL CExtractTimingPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  m_pulseCombo.ResetContent();
  for (int i = 0; i < NoteValueCount(); ++i) {
    char name[80];
    LoadNoteValueName(i, name, sizeof name);
    m_pulseCombo.AddString(name);
  }
  const int pulse = m_pProps->pulseLength.m_value;
  m_pulseCombo.SetCurSel(pulse >= 0 && pulse < NoteValueCount() ? pulse : -1);
  CheckRadioButton(kVariableId, kFixedId, m_pProps->velocityMode.m_value == 1 ? kFixedId : kVariableId);
  EnableNoteControls(m_pProps->convertToNotes.m_value);
  EnableTempoControls(m_pProps->insertTempo.m_value);
  return TRUE;
}

void CExtractTimingPropPage::DoDataExchange(CDataExchange* dx) {
  CGenPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, kPulseComboId, m_pulseCombo);
  if (!dx->m_bSaveAndValidate) return;
  const int chosen = m_pulseCombo.GetCurSel();
  if (chosen >= 0) m_pProps->pulseLength.m_value = chosen;
  m_pProps->velocityMode.m_value = IsDlgButtonChecked(kVariableId) == BST_CHECKED ? 0 : 1;
}

void CExtractTimingPropPage::EnableTempoControls(BOOL on) {
  for (int id : {kPulseLabelId, kPulseComboId}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
  }
}

// One rule for the fixed velocity: it is typed only for notes made at one fixed velocity.
void CExtractTimingPropPage::EnableNoteControls(BOOL on) {
  for (int id : {kVelocityLabelId, kVariableId, kFixedId, kPitchId}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
  }
  if (CWnd* velocity = GetDlgItem(kVelocityId)) velocity->EnableWindow(on && IsDlgButtonChecked(kFixedId) == BST_CHECKED);
}

BOOL CExtractTimingPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    const int id = LOWORD(wParam);
    if (id == kTempoId) EnableTempoControls(IsDlgButtonChecked(kTempoId) == BST_CHECKED);
    if (id == kNotesId || id == kVariableId || id == kFixedId) EnableNoteControls(IsDlgButtonChecked(kNotesId) == BST_CHECKED);
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

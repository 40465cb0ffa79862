#include "edit/clipboard/clipdlgs.h"

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "edit/clipboard/clipboardcopy.h"
#include "edit/clipboard/clipcmds.h"

namespace {

constexpr int kEventsId = 1007;
constexpr int kTempoId = 1008;
constexpr int kMeterId = 1009;
constexpr int kMarkersId = 1010;
constexpr int kCloseGapId = 1013;
constexpr int kWholeMeasuresId = 1014;
constexpr int kClipAutomationId = 2034;
constexpr int kTrackAutomationId = 2035;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;

std::vector<kv::ui::DialogItemTemplate> Buttons(int x) {
  return {MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, x, 7, 50, 14),
          MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, x, 24, 50, 14),
          MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, x, 41, 50, 14)};
}

std::vector<kv::ui::DialogItemTemplate> PartBoxes() {
  return {MakeDialogItem(kEventsId, "BUTTON", "&Events aus Spuren", kCheck, 7, 7, 110, 10),
          MakeDialogItem(kClipAutomationId, "BUTTON", "&Clip-Automation", kCheck, 17, 19, 100, 10),
          MakeDialogItem(kTrackAutomationId, "BUTTON", "&Spur-/Bus-Automation", kCheck, 7, 31, 110, 10),
          MakeDialogItem(kTempoId, "BUTTON", "&Tempowechsel", kCheck, 7, 43, 110, 10),
          MakeDialogItem(kMeterId, "BUTTON", "Ta&kt-/Tonartwechsel", kCheck, 7, 55, 110, 10),
          MakeDialogItem(kMarkersId, "BUTTON", "&Markierungen", kCheck, 7, 67, 110, 10)};
}

UINT CopyTemplate() {
  auto items = PartBoxes();
  for (auto& b : Buttons(129)) items.push_back(b);
  RegisterDialogTemplateOnce(CEditCopyDlg::kTemplateId, "Kopieren", 186, 84, std::move(items));
  return CEditCopyDlg::kTemplateId;
}

UINT CutTemplate() {
  auto items = PartBoxes();
  items.push_back(MakeDialogItem(kCloseGapId, "BUTTON", "&Lücke schließen", kCheck, 7, 83, 110, 10));
  items.push_back(MakeDialogItem(kWholeMeasuresId, "BUTTON", "&Um ganze Takte verschieben", kCheck, 17, 95, 110, 10));
  for (auto& b : Buttons(129)) items.push_back(b);
  RegisterDialogTemplateOnce(CEditCutDlg::kTemplateId, "Ausschneiden", 186, 112, std::move(items));
  return CEditCutDlg::kTemplateId;
}

UINT QuickDeleteTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(0xFFFF, "STATIC", "Mehrfache Anwahl. Was soll entfernt werden?", SS_LEFT, 7, 7, 170, 9),
      MakeDialogItem(2075, "BUTTON", "Aktuelle &Auswahl", kCheck, 7, 22, 170, 10),
      MakeDialogItem(1048, "BUTTON", "Aktueller &Effekt (Rückgängig nicht möglich)", kCheck, 7, 35, 170, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 36, 52, 50, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 93, 52, 50, 14)};
  RegisterDialogTemplateOnce(CQuickDeleteDlg::kTemplateId, "Entfernen", 186, 73, std::move(items));
  return CQuickDeleteDlg::kTemplateId;
}

UINT SelectByTimeTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Von:", SS_LEFT, 7, 9, 30, 9),
      MakeDialogItem(CSelectByTimeDlg::kFromId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 7, 80, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Bis:", SS_LEFT, 7, 27, 30, 9),
      MakeDialogItem(CSelectByTimeDlg::kThruId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 25, 80, 12)};
  for (auto& b : Buttons(129)) items.push_back(b);
  RegisterDialogTemplateOnce(CSelectByTimeDlg::kTemplateId, "Zeitbereich auswählen", 186, 62, std::move(items));
  return CSelectByTimeDlg::kTemplateId;
}

}  // namespace

// ---- copy ----

CEditCopyDlg::CEditCopyDlg(CCmdCopyProps* options, CWnd* parent) : CGenDialog(CopyTemplate(), parent) {
  AddProperty(kEventsId, &options->m_options[CCmdCopyProps::kEvents]);
  AddProperty(kTempoId, &options->m_options[CCmdCopyProps::kTempo]);
  AddProperty(kMeterId, &options->m_options[CCmdCopyProps::kMeter]);
  AddProperty(kMarkersId, &options->m_options[CCmdCopyProps::kMarkers]);
  AddProperty(kClipAutomationId, &options->m_options[CCmdCopyProps::kClipAutomation]);
  AddProperty(kTrackAutomationId, &options->m_options[CCmdCopyProps::kTrackAutomation]);
}

BOOL CEditCopyDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  const kv::clipboard::CopyParts parts = kv::clipboard::CopyParts::Of(m_pSelection);
  const std::pair<int, bool> boxes[] = {{kEventsId, parts.events},          {kTempoId, parts.tempo},
                                        {kMeterId, parts.meter},            {kMarkersId, parts.markers},
                                        {kClipAutomationId, parts.clipAutomation},
                                        {kTrackAutomationId, parts.trackAutomation}};
  for (const auto& [id, available] : boxes) {
    if (!available) CheckDlgButton(id, 0);
    if (CWnd* box = GetDlgItem(id)) box->EnableWindow(available ? TRUE : FALSE);
  }
  return TRUE;
}

BOOL CEditCopyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == kEventsId && IsDlgButtonChecked(kEventsId) == 0) CheckDlgButton(kClipAutomationId, 0);
    if (LOWORD(wParam) == kClipAutomationId && IsDlgButtonChecked(kClipAutomationId) != 0) CheckDlgButton(kEventsId, 1);
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

// ---- cut and delete ----

CEditCutDlg::CEditCutDlg(CCmdCutOrDeleteProps* options, CWnd* parent) : CGenDialog(CutTemplate(), parent) {
  AddProperty(kEventsId, &options->m_options[CCmdCutOrDeleteProps::kEvents]);
  AddProperty(kTempoId, &options->m_options[CCmdCutOrDeleteProps::kTempo]);
  AddProperty(kMeterId, &options->m_options[CCmdCutOrDeleteProps::kMeter]);
  AddProperty(kMarkersId, &options->m_options[CCmdCutOrDeleteProps::kMarkers]);
  AddProperty(kClipAutomationId, &options->m_options[CCmdCutOrDeleteProps::kClipAutomation]);
  AddProperty(kTrackAutomationId, &options->m_options[CCmdCutOrDeleteProps::kTrackAutomation]);
  AddProperty(kCloseGapId, &options->m_options[CCmdCutOrDeleteProps::kCloseGap]);
  AddProperty(kWholeMeasuresId, &options->m_options[CCmdCutOrDeleteProps::kWholeMeasures]);
}

void CEditCutDlg::Enable(int id, bool on) {
  if (CWnd* box = GetDlgItem(id)) box->EnableWindow(on ? TRUE : FALSE);
}

BOOL CEditCutDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  SetWindowText(m_bCut ? kv::doc::Text(17220, "Ausschneiden").GetString() : kv::doc::Text(17221, "Löschen").GetString());
  ApplyEnabling();
  return TRUE;
}

void CEditCutDlg::ApplyEnabling() {
  if (!IsTimeRangeSelection(m_pSelection)) {
    Check(kCloseGapId, false);
    Enable(kCloseGapId, false);
  } else {
    Enable(kCloseGapId, true);
  }
  const bool gap = Checked(kCloseGapId);
  CTrkEvtSelection* sel = m_pSelection;
  const bool notEmpty = sel != nullptr && sel->IsAnythingSelected() != FALSE;
  Enable(kEventsId, gap || notEmpty);
  Enable(kClipAutomationId, gap || (notEmpty && sel->HasSelectedClipEnvelopeNodes()));
  Enable(kTrackAutomationId, gap || (sel != nullptr && sel->HasSelectedTrackEnvelopeNodes()));
  Enable(kTempoId, gap || (sel != nullptr && sel->HasTempoChangeInRange()));
  Enable(kMeterId, gap || (sel != nullptr && sel->HasMeterChangeInRange()));
  Enable(kMarkersId, gap || (sel != nullptr && sel->HasMarkerInRange()));
  Enable(kWholeMeasuresId, gap);
  CoupleToEvents();
}

void CEditCutDlg::CoupleToEvents() {
  const bool events = Checked(kEventsId);
  if (m_bCut) {
    Check(kClipAutomationId, events);
    Enable(kClipAutomationId, events);
  } else if (events) {
    Check(kClipAutomationId, true);
    Enable(kClipAutomationId, false);
  } else {
    Enable(kClipAutomationId, true);
  }
}

void CEditCutDlg::CoupleToClipAutomation() {
  const bool clips = Checked(kClipAutomationId);
  if (m_bCut) {
    Check(kEventsId, clips);
    if (!clips) Enable(kClipAutomationId, false);
  } else if (!clips) {
    Check(kEventsId, false);
  }
}

BOOL CEditCutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kCloseGapId: ApplyEnabling(); break;
      case kEventsId: CoupleToEvents(); break;
      case kClipAutomationId: CoupleToClipAutomation(); break;
      default: break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

// ---- the delete choice ----

CPropBool& CQuickDeleteDlg::LastSelection() {
  static CPropBool last(1);
  return last;
}

CPropBool& CQuickDeleteDlg::LastEffect() {
  static CPropBool last(1);
  return last;
}

CQuickDeleteDlg::CQuickDeleteDlg(CWnd* parent) : CGenDialog(QuickDeleteTemplate(), parent) {
  AddProperty(2075, &m_selection);
  AddProperty(1048, &m_effect);
}

BOOL CQuickDeleteDlg::OnInitDialog() {
  m_selection.m_value = LastSelection().m_value;
  m_effect.m_value = LastEffect().m_value;
  return CGenDialog::OnInitDialog();
}

void CQuickDeleteDlg::OnOK() {
  CGenDialog::OnOK();
  LastSelection().m_value = m_selection.m_value;
  LastEffect().m_value = m_effect.m_value;
}

// ---- select by time ----

CSelectByTimeDlg::CSelectByTimeDlg(CPropXTime* from, CPropXTime* thru, BOOL focusOnFrom, CWnd* parent)
    : CGenDialog(SelectByTimeTemplate(), parent), m_focusId(focusOnFrom ? kFromId : kThruId) {
  AddProperty(kFromId, from);
  AddProperty(kThruId, thru);
}

BOOL CSelectByTimeDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (CWnd* focus = GetDlgItem(m_focusId)) GotoDlgCtrl(focus);
  return FALSE;
}

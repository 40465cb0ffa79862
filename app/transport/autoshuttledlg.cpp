#include "app/transport/autoshuttledlg.h"

#include "app/dialogs/smalldlgs.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

CString FormatTime(CSeq* seq, int ticks) {
  char text[32] = {};
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters != nullptr) {
    meters->FormatMBT(ticks, text, sizeof text, 0);
  } else {
    std::snprintf(text, sizeof text, "%d", ticks);
  }
  return text;
}

int ParseTime(CSeq* seq, const CString& text) {
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return 0;
  int measure = 1, beat = 1, tick = 0;
  meters->ParseMBT(text.GetString(), &measure, &beat, &tick);
  TIME ticks = 0;
  meters->MBTToTicks(&ticks, measure, beat, tick);
  return ticks < 0 ? 0 : ticks;
}

}  // namespace

CAutoShuttleDlg::CAutoShuttleDlg(CSeq* seq, kv::transportcmd::AutoShuttleValues* values, CWnd* parent)
    : CDialog(kTemplateId, parent), m_pSeq(seq), m_pValues(values) {}

BOOL CAutoShuttleDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CheckDlgButton(kRewindId, m_pValues->rewindOnStop ? 1 : 0);
  CheckDlgButton(kStopAtEndId, m_pValues->stopAtEnd ? 1 : 0);
  CheckDlgButton(kEndlessId, m_pValues->endlessLoop ? 1 : 0);
  SetDlgItemText(kStartId, FormatTime(m_pSeq, m_pValues->startTicks));
  SetDlgItemText(kEndId, FormatTime(m_pSeq, m_pValues->endTicks));
  EnableEndless();
  return TRUE;
}

void CAutoShuttleDlg::EnableEndless() {
  if (CWnd* endless = GetDlgItem(kEndlessId)) endless->EnableWindow(IsDlgButtonChecked(kStopAtEndId) != 0 ? TRUE : FALSE);
}

BOOL CAutoShuttleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL handled = CDialog::OnCommand(wParam, lParam);
  const int id = LOWORD(wParam);
  if (id == kRewindId || id == kStopAtEndId || id == kEndlessId) EnableEndless();
  return handled;
}

void CAutoShuttleDlg::OnOK() {
  CString text;
  GetDlgItemText(kStartId, text);
  const int start = ParseTime(m_pSeq, text);
  GetDlgItemText(kEndId, text);
  const int end = ParseTime(m_pSeq, text);
  if (end < start) {
    MessageBeep(MB_OK);
    if (CWnd* field = GetDlgItem(kStartId)) field->SetFocus();
    return;
  }
  m_pValues->rewindOnStop = IsDlgButtonChecked(kRewindId) != 0;
  m_pValues->stopAtEnd = IsDlgButtonChecked(kStopAtEndId) != 0;
  m_pValues->endlessLoop = IsDlgButtonChecked(kEndlessId) != 0;
  m_pValues->startTicks = start;
  m_pValues->endTicks = end;
  CDialog::OnOK();
}

BOOL CAutoShuttleDlg::Run(CSeq* seq, kv::transportcmd::AutoShuttleValues* values, CWnd* parent) {
  const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
  RegisterDialogTemplateOnce(kTemplateId, "Schleife/Auto-Shuttle", 200, 110,
                             {MakeDialogItem(kRewindId, "BUTTON", "Bei Stop zur Startzeit &zurückspulen", check, 7, 7, 186, 10),
                              MakeDialogItem(kStopAtEndId, "BUTTON", "Bei Endzeit an&halten", check, 7, 20, 186, 10),
                              MakeDialogItem(kEndlessId, "BUTTON", "End&losschleife", check, 7, 33, 186, 10),
                              MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Startzeit:", SS_LEFT, 7, 51, 50, 8),
                              MakeDialogItem(kStartId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 49, 70, 13),
                              MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Endzeit:", SS_LEFT, 7, 69, 50, 8),
                              MakeDialogItem(kEndId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 67, 70, 13),
                              MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 88, 89, 50, 14),
                              MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 143, 89, 50, 14)});
  kv::transportcmd::AutoShuttleValues edited = *values;
  CAutoShuttleDlg dialog(seq, &edited, parent);
  if (dialog.DoModal() != IDOK) return FALSE;
  *values = edited;
  return TRUE;
}

#include "app/ruler/markerdlg.h"

#include "app/dialogs/smalldlgs.h"
#include "app/framework/activeseq.h"
#include "app/ruler/markeredits.h"
#include "app/shell/transportflags.h"
#include "core/seq.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/app.h"

namespace {

using D = CMarkerDlg;
constexpr LONGLONG kLatestUTicks = 2147483647LL * kUTicksPerTick;
const char* const kPitchTexts[D::kPitchEntries] = {"<Keine Tonhöhe>", "A", "A#", "B", "C", "C#", "D",
                                                   "D#", "E", "F", "F#", "G", "G#"};

void RegisterMarkerTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Markierung", 200, 100,
      {MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Name:", SS_LEFT, 7, 9, 40, 8),
       MakeDialogItem(D::kNameId, "EDIT", "", kEdit, 50, 7, 90, 13),
       MakeDialogItem(D::kLockId, "BUTTON", "&Mit SMPTE-Zeit koppeln", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 26, 130, 10),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Zeit:", SS_LEFT, 7, 43, 40, 8),
       MakeDialogItem(D::kTimeId, "EDIT", "", kEdit, 50, 41, 90, 13),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Tonhöhe für Groove-Clips:", SS_LEFT, 7, 62, 90, 8),
       MakeDialogItem(D::kPitchId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 100, 60, 40, 120),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 146, 7, 48, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 146, 24, 48, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 146, 41, 48, 14)});
}

int PitchSelection(HWND dialog) {
  return static_cast<int>(::SendMessageA(::GetDlgItem(dialog, D::kPitchId), CB_GETCURSEL, 0, 0));
}

}  // namespace

CMarkerDlg::CMarkerDlg(CSeq* seq, const Marker& marker, CWnd* parent)
    : CGenDialog((RegisterMarkerTemplate(), D::kTemplateId), parent),
      m_name(marker.GetName(), 2147483647),
      m_lock(marker.format != kMarkerMusical ? 1 : 0),
      m_time(seq, seq != nullptr && seq->GetMarkerMap() != nullptr ? seq->GetMarkerMap()->GetMarkerTime(marker) : marker.time,
             0, kLatestUTicks),
      m_nPitchIndex(marker.pitch + 1),
      m_pSeq(seq) {
  m_time.m_mode = m_lock.m_value != 0 ? CPropXTime::kSmpte : CPropXTime::kMBT;
  AddProperty(kNameId, &m_name);
  AddProperty(kLockId, &m_lock);
  AddProperty(kTimeId, &m_time);
}

BOOL CMarkerDlg::OnInitDialog() {
  const BOOL result = CGenDialog::OnInitDialog();
  HWND pitches = ::GetDlgItem(m_hWnd, kPitchId);
  for (const char* text : kPitchTexts) ::SendMessageA(pitches, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (m_nPitchIndex < 0 || m_nPitchIndex >= kPitchEntries) m_nPitchIndex = 0;
  ::SendMessageA(pitches, CB_SETCURSEL, static_cast<WPARAM>(m_nPitchIndex), 0);
  return result;
}

void CMarkerDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) return;
  const int chosen = PitchSelection(m_hWnd);
  if (chosen >= 0 && chosen < kPitchEntries) m_nPitchIndex = chosen;
}

BOOL CMarkerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kLockId && HIWORD(wParam) == BN_CLICKED) {
    // The time shows as SMPTE while locked, else as measure:beat:tick.
    UpdateData(TRUE);
    m_time.m_mode = m_lock.m_value != 0 ? CPropXTime::kSmpte : CPropXTime::kMBT;
    UpdateData(FALSE);
    return TRUE;
  }
  if (LOWORD(wParam) == kPitchId && HIWORD(wParam) == CBN_KILLFOCUS) {
    UpdateData(TRUE);
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

BOOL EditMarkerWithDialog(CSeq* seq, Marker& marker) {
  CMarkerDlg dialog(seq, marker, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return FALSE;
  marker.SetName(dialog.m_name.m_text.IsEmpty() ? nullptr : dialog.m_name.m_text.GetString());
  marker.format = dialog.m_lock.m_value != 0 ? kMarkerSmpte : kMarkerMusical;
  marker.pitch = dialog.m_nPitchIndex - 1;
  const LONGLONG uticks = dialog.m_time.GetTime().GetUTicks();
  if (seq != nullptr && seq->GetMarkerMap() != nullptr) {
    seq->GetMarkerMap()->SetMarkerTime(marker, uticks);
  } else {
    marker.time = uticks;
  }
  return TRUE;
}

BOOL InsertMarkerAtNow() {
  CSeq* seq = GetActiveSeq();
  return seq != nullptr ? InsertMarkerAt(seq, Marker(), seq->GetNowTime().GetUTicks()) : FALSE;
}

BOOL InsertMarkerAt(CSeq* seq, const Marker& base, LONGLONG uticks) {
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr) return FALSE;
  Marker marker(base);
  map->SetMarkerTime(marker, uticks);
  if (g_bPlaying) {
    CString name;
    map->MakeAutoName(&name);
    marker.SetName(name.GetString());
  } else if (!EditMarkerWithDialog(seq, marker)) {
    return FALSE;
  }
  return CAddMarker::AddUndoable(seq, marker, 0) != 0 ? TRUE : FALSE;
}

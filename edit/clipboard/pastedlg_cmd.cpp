// The paste dialog, its lasting options under "PasteOptions" and their registry values.
#include <cstdio>
#include <memory>

#include "app/document/docfile.h"
#include "app/document/seqclipboard.h"
#include "audio/base/auddocument.h"
#include "app/dialogs/smalldlgs.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipdlgs.h"
#include "app/framework/appregkey.h"

namespace {

constexpr int kTimeId = 1019;
constexpr int kTrackComboId = 1021;
constexpr int kBusComboId = 2063;
constexpr int kTrackRadioId = 2061;
constexpr int kBusRadioId = 2062;
constexpr int kRepetitionsId = 1020;
constexpr int kIntervalId = 1024;
constexpr int kIntervalLabelId = 1025;
constexpr int kOneTrackId = 1022;
constexpr int kLinkRepetitionsId = 1011;
constexpr int kLinkToSourceId = 1012;
constexpr int kAlignId = 1014;
constexpr int kBlendId = 1015;
constexpr int kNewClipsId = 1026;
constexpr int kExistingClipsId = 1027;
constexpr int kEventsId = 1007;
constexpr int kTempoId = 1008;
constexpr int kMeterId = 1009;
constexpr int kMarkersId = 1010;
constexpr int kClipAutomationId = 2064;
constexpr int kTrackAutomationId = 2065;
constexpr int kAdvancedId = 442;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr int kCollapsedIds[] = {1029, 1014, 1011, 1023, 1024, 1025, 1015, 1016, 1017, 1028,
                                 1030, 1026, 1027, 1007, 1008, 1009, 1010, 2064, 2065};

UINT PasteTemplate() {
  auto radio = [](int id, const char* text, int x, int y, bool first) {
    return MakeDialogItem(id, "BUTTON", text, BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0), x, y, 110, 10);
  };
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(0xFFFF, "STATIC", "Ein&fügestelle:", SS_LEFT, 7, 9, 60, 9),
      MakeDialogItem(kTimeId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 70, 7, 80, 12),
      radio(kTrackRadioId, "&Ab Spur:", 7, 25, true),
      MakeDialogItem(kTrackComboId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 70, 23, 80, 80),
      radio(kBusRadioId, "&Bus", 7, 41, false),
      MakeDialogItem(kBusComboId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 70, 39, 80, 80),
      MakeDialogItem(0xFFFF, "STATIC", "Wieder&holungen:", SS_LEFT, 7, 59, 60, 9),
      MakeDialogItem(kRepetitionsId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 70, 57, 40, 12),
      MakeDialogItem(kOneTrackId, "BUTTON", "&In einzelne Spur einfügen", kCheck, 7, 75, 140, 10),
      MakeDialogItem(kLinkToSourceId, "BUTTON", "Mit Original-Clip(s) verkn&üpfen", kCheck, 7, 89, 140, 10),
      MakeDialogItem(kIntervalLabelId, "STATIC", "Interva&ll:", SS_LEFT, 7, 107, 60, 9),
      MakeDialogItem(kIntervalId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 70, 105, 80, 12),
      MakeDialogItem(kAlignId, "BUTTON", "An &Takten ausrichten", kCheck, 7, 121, 140, 10),
      MakeDialogItem(kLinkRepetitionsId, "BUTTON", "Wie&derholungen verknüpfen", kCheck, 7, 133, 140, 10),
      radio(kBlendId, "Altes und neues &mischen", 7, 149, true),
      radio(1016, "Altes durch neues &ersetzen", 7, 161, false),
      radio(1017, "Altes nach hinten &verschieben", 7, 173, false),
      MakeDialogItem(kEventsId, "BUTTON", "Events/&Clips", kCheck, 7, 189, 110, 10),
      radio(kNewClipsId, "Als &neue Clips einfügen", 17, 201, true),
      radio(kExistingClipsId, "In v&orhandene Clips einfügen", 17, 213, false),
      MakeDialogItem(kClipAutomationId, "BUTTON", "Cli&p-Automation", kCheck, 17, 225, 110, 10),
      MakeDialogItem(kTrackAutomationId, "BUTTON", "&Spur-/Bus-Automation", kCheck, 7, 237, 110, 10),
      MakeDialogItem(kTempoId, "BUTTON", "Tempo&wechsel", kCheck, 7, 249, 110, 10),
      MakeDialogItem(kMeterId, "BUTTON", "Ta&kt-/Tonartwechsel", kCheck, 7, 261, 110, 10),
      MakeDialogItem(kMarkersId, "BUTTON", "Markierun&gen", kCheck, 7, 273, 110, 10),
      MakeDialogItem(kAdvancedId, "BUTTON", "E&rweitert >>", BS_PUSHBUTTON | WS_TABSTOP, 160, 58, 50, 14),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 160, 290, 50, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 160, 307, 50, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 160, 324, 50, 14)};
  RegisterDialogTemplateOnce(CEditPasteDlg::kTemplateId, "Einfügen", 220, 345, std::move(items));
  return CEditPasteDlg::kTemplateId;
}

std::unique_ptr<CEditPasteDlg>& TheDialog() {
  static std::unique_ptr<CEditPasteDlg> dialog;
  return dialog;
}
bool g_loaded = false;

struct StoredValue {
  const char* name;
  int maximum;
};

}  // namespace

CEditPasteDlg::CEditPasteDlg(CSeq* seq, CWnd* parent)
    : CGenDialog(PasteTemplate(), parent),
      m_time(CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0})),
      m_interval(CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0})),
      m_pSeq(seq) {
  AddProperty(kTimeId, &m_time);
  AddProperty(kRepetitionsId, &m_repetitions);
  AddProperty(kIntervalId, &m_interval);
  AddProperty(kOneTrackId, &m_oneTrack);
  AddProperty(kLinkRepetitionsId, &m_linkRepetitions);
  AddProperty(kLinkToSourceId, &m_linkToSource);
  AddProperty(kAlignId, &m_align);
  AddProperty(kBlendId, &m_existing);
  AddProperty(kEventsId, &m_events);
  AddProperty(kNewClipsId, &m_method);
  AddProperty(kClipAutomationId, &m_clipAutomation);
  AddProperty(kTrackAutomationId, &m_trackAutomation);
  AddProperty(kTempoId, &m_tempos);
  AddProperty(kMeterId, &m_meters);
  AddProperty(kMarkersId, &m_markers);
}

CEditPasteDlg* CEditPasteDlg::Get(CSeq* seq) {
  auto& dialog = TheDialog();
  if (dialog == nullptr) dialog = std::make_unique<CEditPasteDlg>(seq, nullptr);
  dialog->Refresh(seq);
  return dialog.get();
}

void DestroyPasteDialog() {
  TheDialog().reset();
  g_loaded = false;
}

void CEditPasteDlg::Refresh(CSeq* seq) {
  m_pSeq = seq;
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeServer() : nullptr;
  m_time.m_value = CXTime(converter, m_time.m_value.GetUTicks() >= 0 ? XTimeUTicks{m_time.m_value.GetUTicks()} : XTimeUTicks{0});
  m_interval.m_value = CXTime(converter, XTimeUTicks{m_interval.m_value.GetUTicks()});
}

void LoadPasteOptions(CEditPasteDlg* dlg) {
  CSeqClipboard& board = CSeqClipboard::Get();
  CAppRegKey key("PasteOptions", FALSE);
  auto read = [&](const char* name, int def, int maximum) {
    if (!key.IsOpen()) return def;
    const DWORD value = key.GetDword(name, static_cast<DWORD>(def));
    return value <= static_cast<DWORD>(maximum) ? static_cast<int>(value) : def;
  };
  dlg->m_bExpanded = read("PasteAdvanced", 0, 1) != 0;
  dlg->m_existing.Set(static_cast<CCmdPaste::Existing>(read("PasteDoWithExisting", 0, 2)));
  dlg->m_markers.m_value = read("PasteMarkers", 1, 1);
  dlg->m_tempos.m_value = read("PasteTempos", 1, 1);
  dlg->m_align.m_value = read("PasteAlignToMeasures", 0, 1);
  dlg->m_oneTrack.m_value = read("PasteToOneTrack", 0, 1);
  dlg->m_linkRepetitions.m_value = read("PasteLinkRepetitions", 0, 1);
  dlg->m_linkToSource.m_value = read("PasteLinkToSource", 0, 1);
  dlg->m_events.m_value = read("PasteEventsAndClips", 1, 1);
  dlg->m_clipAutomation.m_value = read("PasteClipAutomation", board.m_bClipAutomation ? 1 : 0, 1);
  dlg->m_trackAutomation.m_value = read("PasteTrackBusAutomation", board.m_bTrackAutomation ? 1 : 0, 1);
  dlg->m_meters.m_value = read("PasteMeterKey", 1, 1);
  dlg->m_method.Set(static_cast<CCmdPaste::Method>(read("PasteIntoNewOrExistingClips", 0, 1)));
}

void SavePasteOptions(const CEditPasteDlg* dlg) {
  CAppRegKey key("PasteOptions", TRUE);
  if (!key.IsOpen()) return;
  key.SetDword("PasteAdvanced", dlg->m_bExpanded ? 1 : 0);
  key.SetDword("PasteDoWithExisting", static_cast<DWORD>(dlg->m_existing.Get()));
  key.SetDword("PasteMarkers", static_cast<DWORD>(dlg->m_markers.m_value));
  key.SetDword("PasteTempos", static_cast<DWORD>(dlg->m_tempos.m_value));
  key.SetDword("PasteAlignToMeasures", static_cast<DWORD>(dlg->m_align.m_value));
  key.SetDword("PasteToOneTrack", static_cast<DWORD>(dlg->m_oneTrack.m_value));
  key.SetDword("PasteLinkRepetitions", static_cast<DWORD>(dlg->m_linkRepetitions.m_value));
  key.SetDword("PasteLinkToSource", static_cast<DWORD>(dlg->m_linkToSource.m_value));
  key.SetDword("PasteEventsAndClips", static_cast<DWORD>(dlg->m_events.m_value));
  key.SetDword("PasteClipAutomation", static_cast<DWORD>(dlg->m_clipAutomation.m_value));
  key.SetDword("PasteTrackBusAutomation", static_cast<DWORD>(dlg->m_trackAutomation.m_value));
  key.SetDword("PasteMeterKey", static_cast<DWORD>(dlg->m_meters.m_value));
  key.SetDword("PasteIntoNewOrExistingClips", static_cast<DWORD>(dlg->m_method.Get()));
}

void CEditPasteDlg::Enable(int id, bool on) {
  if (CWnd* item = GetDlgItem(id)) item->EnableWindow(on ? TRUE : FALSE);
}

int CEditPasteDlg::Repetitions() {
  CString text;
  if (CWnd* edit = GetDlgItem(kRepetitionsId)) edit->GetWindowText(text);
  return std::atoi(text.GetString());
}

BOOL CEditPasteDlg::OnInitDialog() {
  if (!g_loaded) {
    LoadPasteOptions(this);
    g_loaded = true;
  }
  CGenDialog::OnInitDialog();
  CSeqClipboard& board = CSeqClipboard::Get();
  CSeq* boardSeq = board.GetSeq();
  int boardTracks = 0;
  if (boardSeq != nullptr) {
    auto* tracks = boardSeq->GetChildren();
    for (int i = 0; i < tracks->GetCount(); ++i) {
      if (tracks->GetItem(i)->GetId() != CTrack::kHiddenIndex) ++boardTracks;
    }
  }
  const bool clips = board.m_bMidi || board.m_bAudio;
  ApplyLayout();
  Enable(kEventsId, clips);
  auto add = [this](int id, const char* text) {
    SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  };
  SendDlgItemMessage(kTrackComboId, CB_RESETCONTENT);
  int n = 0;
  if (m_pSeq != nullptr) {
    auto* tracks = m_pSeq->GetChildren();
    for (int i = 0; i < tracks->GetCount(); ++i) {
      if (tracks->GetItem(i)->GetId() != CTrack::kHiddenIndex) ++n;
    }
  }
  for (int i = 1; i <= n; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", i);
    add(kTrackComboId, text);
  }
  add(kTrackComboId, kv::doc::Text(26755, "<neu>").GetString());
  SendDlgItemMessage(kTrackComboId, CB_SETCURSEL, static_cast<WPARAM>(m_track.m_value - 1));
  SendDlgItemMessage(kBusComboId, CB_RESETCONTENT);
  CAudDocument* aud = m_pSeq != nullptr ? m_pSeq->m_pAudDoc : nullptr;
  const int buses = aud != nullptr ? aud->GetVirtualBusCount() : 0;
  for (int i = 0; i < buses; ++i) add(kBusComboId, aud->GetVirtualBusDescription(i).GetString());
  for (int i = 0; i < kv::edit::AuxBusCount(); ++i) {
    char text[32];
    std::snprintf(text, sizeof text, kv::doc::Text(18341, "Aux %d").GetString(), i + 1);
    add(kBusComboId, text);
  }
  const int items = static_cast<int>(SendDlgItemMessage(kBusComboId, CB_GETCOUNT));
  if (items > 0) m_bus.SetRange(1, items);
  SendDlgItemMessage(kBusComboId, CB_SETCURSEL, static_cast<WPARAM>(m_bus.m_value - 1));
  const bool one = clips && boardTracks == 1;
  Check(kOneTrackId, one);
  if (board.m_bMidi && board.m_bAudio) m_oneTrack.m_value = 0;
  m_bForcedNew = board.m_bAudio || board.m_bClipAutomation;
  if (m_bForcedNew) {
    CheckRadioButton(kNewClipsId, kExistingClipsId, kNewClipsId);
    Enable(kExistingClipsId, false);
  }
  const bool sameProject = board.m_pModel == m_pSeq && m_pSeq != nullptr;
  if (!sameProject) {
    Check(kLinkToSourceId, false);
    Enable(kLinkToSourceId, false);
  }
  Check(kTrackRadioId, true);
  Check(kBusRadioId, false);
  ApplyEnabling();
  Enable(kOneTrackId, clips && boardTracks != 1 && !(board.m_bMidi && board.m_bAudio));
  if (!sameProject) Enable(kLinkToSourceId, false);
  return TRUE;
}

void CEditPasteDlg::ApplyLayout() {
  for (int id : kCollapsedIds) {
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(m_bExpanded ? SW_SHOW : SW_HIDE);
  }
  CString text = kv::doc::Text(17156, "Erweitert");
  text += m_bExpanded ? " <<" : " >>";
  if (CWnd* button = GetDlgItem(kAdvancedId)) button->SetWindowText(text.GetString());
  // The buttons sit under the controls that are shown.
  CWnd* anchor = GetDlgItem(m_bExpanded ? kMarkersId : kLinkToSourceId);
  if (anchor == nullptr) return;
  RECT below;
  anchor->GetWindowRect(&below);
  ScreenToClient(&below);
  int y = below.bottom + 10;
  for (int id : {IDOK, IDCANCEL, 57670}) {
    CWnd* button = GetDlgItem(id);
    if (button == nullptr) continue;
    RECT r;
    button->GetWindowRect(&r);
    ScreenToClient(&r);
    button->MoveWindow(r.left, y, r.right - r.left, r.bottom - r.top);
    y += (r.bottom - r.top) + 4;
  }
}

void CEditPasteDlg::ApplyEnabling() {
  CSeqClipboard& board = CSeqClipboard::Get();
  const bool blend = Checked(kBlendId);
  const int reps = Repetitions();
  if (reps <= 1 && blend) {
    Enable(kIntervalId, false);
    Enable(kIntervalLabelId, false);
    Enable(kAlignId, false);
  } else {
    Enable(kAlignId, true);
    Enable(kIntervalLabelId, true);
    Enable(kIntervalId, !Checked(kAlignId));
  }
  const bool events = Checked(kEventsId);
  const bool linkable = events && Checked(kNewClipsId) && reps > 1;
  Enable(kLinkRepetitionsId, linkable);
  if (!linkable) Check(kLinkRepetitionsId, false);
  const bool trackAutomation = board.m_bTrackAutomation && Checked(kTrackAutomationId);
  if (!trackAutomation) {
    Check(kTrackRadioId, true);
    Check(kBusRadioId, false);
    Enable(kBusRadioId, false);
    Enable(kBusComboId, false);
    Enable(kTrackComboId, events || Checked(kTrackAutomationId));
  } else {
    Enable(kBusRadioId, true);
    Enable(kTrackComboId, Checked(kTrackRadioId));
    Enable(kBusComboId, Checked(kBusRadioId));
  }
  const bool toBus = Checked(kBusRadioId);
  if (!toBus) {
    Enable(kNewClipsId, events);
    Enable(kExistingClipsId, events && !m_bForcedNew);
  }
  Enable(kClipAutomationId, events && board.m_bClipAutomation && !toBus);
  Enable(kTrackAutomationId, board.m_bTrackAutomation != 0);
  for (int id : {kTempoId, kMeterId, kMarkersId}) Enable(id, !toBus);
}

BOOL CEditPasteDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && id == kAdvancedId) {
    m_bExpanded = !m_bExpanded;
    ApplyLayout();
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED && id == kAlignId) {
    CXTime interval = m_clipboardLength;
    if (Checked(kAlignId)) interval = AlignedInterval(m_pSeq, m_time.m_value, m_clipboardLength);
    m_interval.m_value = interval;
    CString text;
    m_interval.Format(text, m_pSeq);
    if (CWnd* edit = GetDlgItem(kIntervalId)) edit->SetWindowText(text.GetString());
  }
  if (HIWORD(wParam) == CBN_SELCHANGE && (id == kTrackComboId || id == kBusComboId)) {
    const int chosen = static_cast<int>(SendDlgItemMessage(id, CB_GETCURSEL));
    if (chosen >= 0) (id == kTrackComboId ? m_track : m_bus).m_value = chosen + 1;
  }
  const BOOL result = CGenDialog::OnCommand(wParam, lParam);
  if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == EN_CHANGE) ApplyEnabling();
  return result;
}

void CEditPasteDlg::OnOK() {
  m_toBus.m_value = Checked(kBusRadioId) ? 1 : 0;
  CGenDialog::OnOK();
  SavePasteOptions(this);
}

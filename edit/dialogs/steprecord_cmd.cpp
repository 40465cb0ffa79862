#include "edit/dialogs/steprecorddlg.h"

#include <algorithm>
#include <cstdio>

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "app/dialogs/singlepropdlg.h"
#include "midi/transport.h"
#include "midi/transportedit.h"
#include "platform/ui/gdiapi.h"

namespace {

constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kIdsStepRecording = 17216;
constexpr UINT kIdsCancel = 17217;
constexpr UINT kIdsStepSize = 17218;
constexpr UINT kIdsNoteLength = 17219;
constexpr UINT kIdsClose = 16581;
// The recorder's own refusals, each with its reason.
constexpr UINT kIdsTransportRuns = 19170;
constexpr UINT kIdsOtherStepRecording = 19171;
constexpr TIME kLastPosition = 2147483647;

void Warn(UINT id, const char* fallback) { kv::doc::ShowWarning(kv::doc::Text(id, fallback).GetString()); }
void NoMemory() { Warn(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."); }

void Notify(CKorvantaDoc* doc, int hint, kv::hint::Payload payload) {
  if (doc != nullptr) doc->NotifyViews(nullptr, hint, std::move(payload));
}

void RegisterStepRecordTemplate() {
  using kv::ui::MakeDialogItem;
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  const char* steps[] = {"&Ganze",   "&Halbe",           "&Viertel", "&4: Triplet Quarter", "&Achtel",          "&8: Triolenachtel",
                         "Se&chzehntel", "&6: Triolensechzehntel", "&32tel", "&Triolen-32tel", " "};
  const char* lengths[] = {"Ganze",       "Halbe",              "Viertel", "Triolenviertel", "Achtel",          "Triolenachtel",
                           "Sechzehntel", "Triolensechzehntel", "32tel",   "Triolen-32tel",  " "};
  std::vector<kv::ui::DialogItemTemplate> items;
  items.push_back(MakeDialogItem(CStepRecordDlg::kTrackId, "STATIC", "", SS_LEFT, 7, 6, 300, 10));
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "Schrittgröße", SS_LEFT, 7, 20, 100, 10));
  for (int i = 0; i < 11; ++i) {
    items.push_back(MakeDialogItem(CStepRecordDlg::kFirstStepId + i, "BUTTON", steps[i], kRadio | (i == 0 ? WS_GROUP : 0), 7,
                                   32 + 11 * i, 110, 10));
  }
  items.push_back(MakeDialogItem(CStepRecordDlg::kOtherStepId, "BUTTON", "An&dere...", kButton, 22, 141, 44, 12));
  items.push_back(MakeDialogItem(CStepRecordDlg::kCustomStepLabelId, "STATIC", "", SS_LEFT, 70, 143, 40, 10));
  items.push_back(MakeDialogItem(CStepRecordDlg::kDottedId, "BUTTON", "&.  (Punktiert)", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 7,
                                 158, 100, 10));
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "Notenwert", SS_LEFT, 125, 20, 100, 10));
  for (int i = 0; i < 11; ++i) {
    items.push_back(MakeDialogItem(CStepRecordDlg::kFirstLengthId + i, "BUTTON", lengths[i], kRadio | (i == 0 ? WS_GROUP : 0), 125,
                                   32 + 11 * i, 110, 10));
  }
  items.push_back(MakeDialogItem(CStepRecordDlg::kOtherLengthId, "BUTTON", "Ande&re...", kButton, 140, 141, 44, 12));
  items.push_back(MakeDialogItem(CStepRecordDlg::kCustomLengthLabelId, "STATIC", "", SS_LEFT, 188, 143, 40, 10));
  items.push_back(MakeDialogItem(CStepRecordDlg::kLikeStepId, "BUTTON", "W&ie Schrittgröße", kRadio, 125, 158, 110, 10));
  items.push_back(MakeDialogItem(CStepRecordDlg::kNextId, "BUTTON", "&Weiter", kButton | WS_GROUP, 250, 32, 60, 14));
  items.push_back(MakeDialogItem(CStepRecordDlg::kDeleteId, "BUTTON", "&Löschen", kButton, 250, 50, 60, 14));
  items.push_back(MakeDialogItem(CStepRecordDlg::kAutoAdvanceId, "BUTTON", "A&utomatisch weiter", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP,
                                 250, 70, 80, 10));
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "&Position:", SS_LEFT, 7, 176, 40, 10));
  items.push_back(MakeDialogItem(CStepRecordDlg::kPositionId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 50, 174,
                                 70, 13));
  items.push_back(MakeDialogItem(CStepRecordDlg::kScrollId, "SCROLLBAR", "", SBS_HORZ | WS_TABSTOP, 125, 175, 205, 11));
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "&Figur:", SS_LEFT, 7, 194, 40, 10));
  items.push_back(MakeDialogItem(CStepRecordDlg::kFigureId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 192, 280, 13));
  items.push_back(MakeDialogItem(IDOK, "BUTTON", "Speichern", kButton, 210, 212, 58, 14));
  items.push_back(MakeDialogItem(IDCANCEL, "BUTTON", "Schließen", kButton, 272, 212, 58, 14));
  RegisterDialogTemplateOnce(CStepRecordDlg::kTemplateId, "Schrittweise Aufnahme", 338, 232, std::move(items));
}

void SetButtonDefault(CWnd* dialog, int id, bool isDefault) {
  if (CWnd* button = dialog->GetDlgItem(id)) button->SendMessage(BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void EnableItem(CWnd* dialog, int id, bool on) {
  if (CWnd* item = dialog->GetDlgItem(id)) item->EnableWindow(on ? TRUE : FALSE);
}

int TimebaseOf(CSeq* seq) {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  const int timebase = server != nullptr ? server->GetTimebase() : 960;
  return timebase > 0 ? timebase : 960;
}

}  // namespace

// ---- the dialog ----------------------------------------------------------------------------------

CStepRecordDlg::CStepRecordDlg(CKorvantaDoc* document, CWnd* parent)
    : CGenDialog((RegisterStepRecordTemplate(), kTemplateId), parent), m_pDoc(document) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  const TIME now = seq != nullptr ? std::max<TIME>(0, seq->GetNow()) : 0;
  const TIME first = 0;
  const TIME last = kLastPosition;
  m_position = CPropMBT(&now, &first, &last);
  m_previousPosition = now;
  AddProperty(kFirstStepId, &m_stepSize);
  AddProperty(kDottedId, &m_dotted);
  AddProperty(kFirstLengthId, &m_noteLength);
  AddProperty(kAutoAdvanceId, &m_autoAdvance);
  AddProperty(kPositionId, &m_position);
}

CStepRecordDlg::~CStepRecordDlg() {
  if (m_bRecording) CTransport::StopStepRecording();
}

CSeq* CStepRecordDlg::GetBoundSeq() { return m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr; }

std::int32_t CStepRecordDlg::ToProjectTicks(CSeq* seq, std::int32_t ticks) {
  return static_cast<std::int32_t>(LONGLONG{ticks} * TimebaseOf(seq) / 960);
}

std::int32_t CStepRecordDlg::ToInternalTicks(CSeq* seq, std::int32_t value) {
  return static_cast<std::int32_t>(LONGLONG{value} * 960 / TimebaseOf(seq));
}

INT_PTR CStepRecordDlg::DoModal() {
  CSeq* seq = GetBoundSeq();
  m_nowAtOpen = seq != nullptr ? seq->GetNow() : 0;
  const INT_PTR result = CGenDialog::DoModal();
  if (seq != nullptr) seq->SetNow(m_nowAtOpen);
  if (result == IDOK) Notify(m_pDoc, kv::hint::kTrackContentChanged, static_cast<LONG>(m_trackIndex));
  return result;
}

BOOL CStepRecordDlg::OnInitDialog() {
  ++m_writing;
  CGenDialog::OnInitDialog();
  --m_writing;
  CSeq* seq = GetBoundSeq();
  // Every recording goes into a stream of its own in the current track (a new track where there
  // is none). An audio track takes no notes: a new track follows the last one.
  m_trackIndex = m_pDoc != nullptr ? std::max(0, m_pDoc->GetCurrentTrack()) : 0;
  if (seq != nullptr) {
    CTrack* current = seq->GetTrack(m_trackIndex);
    if (current != nullptr && current->IsAudio()) {
      m_trackIndex = 0;
      while (m_trackIndex < CTrack::kHiddenIndex - 1 && seq->GetTrack(m_trackIndex) != nullptr) ++m_trackIndex;
    }
    const bool trackWasThere = seq->GetTrack(m_trackIndex) != nullptr;
    BOOL created = FALSE;
    CStream* found = CKorvantaDoc::FindOrCreateTrackStream(seq, m_trackIndex, CStream::kContentMidi, FALSE, TRUE, &created);
    if (found != nullptr) {
      if (!trackWasThere) m_pMadeTrack = found->GetTrack();
      m_pStream = created ? found : CStream::Create(found->GetTrack(), 1, 0);
    }
  }
  HWND self = m_hWnd;
  if (m_pStream == nullptr || !CTransport::StartStepRecording(m_pStream, self)) {
    // Which refusal it was tells the user what to do about it.
    const bool otherRecording = m_pStream != nullptr && CTransport::GetStepRecorder() != nullptr;
    const bool running = m_pStream != nullptr && !otherRecording && CTransport::IsRunning();
    Discard(true);
    if (otherRecording) {
      Warn(kIdsOtherStepRecording, "Eine andere schrittweise Aufnahme ist bereits aktiv.");
    } else if (running) {
      Warn(kIdsTransportRuns, "Die schrittweise Aufnahme kann nicht beginnen, solange die Wiedergabe läuft.");
    } else {
      NoMemory();
    }
    EndDialog(0);
    return TRUE;
  }
  m_bRecording = true;
  PassParams();

  m_figureEdit.SubclassDlgItem(kFigureId, this);
  m_figureEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(SYSTEM_FIXED_FONT)), FALSE);
  m_figureEdit.SendMessage(EM_LIMITTEXT, kMaxFigure, 0);
  // The figure position is selected once at opening: selecting it again at the first typed
  // character would put that character's successor before it.
  SelectFigurePosition();
  m_scroll.SubclassDlgItem(kScrollId, this);
  UpdateDottedEnable();
  EnableItem(this, kDeleteId, false);
  SetDlgItemInt(kCustomStepLabelId, static_cast<UINT>(ToProjectTicks(seq, m_customStep)), FALSE);
  SetDlgItemInt(kCustomLengthLabelId, static_cast<UINT>(ToProjectTicks(seq, m_customLength)), FALSE);
  EnableItem(this, IDOK, false);
  SetButtonDefault(this, IDOK, false);
  SetDlgItemText(IDCANCEL, kv::doc::Text(kIdsClose, "Schließen"));
  SetButtonDefault(this, IDCANCEL, true);
  SetDefID(IDCANCEL);
  UpdateScrollBar();
  char number[24];
  std::snprintf(number, sizeof number, "%d - ", m_trackIndex + 1);
  CString label = number;
  if (CTrack* track = seq != nullptr ? seq->GetTrack(m_trackIndex) : nullptr) label += track->GetName();
  SetDlgItemText(kTrackId, label);
  return TRUE;
}

void CStepRecordDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate) {
    const int step = m_stepSize.Get();
    const bool dotted = m_dotted.m_value != 0;
    auto table = [dotted](int value) { return dotted ? (3 * kTicks[value]) / 2 : kTicks[value]; };
    m_stepTicks = step == kCustom ? m_customStep : table(std::clamp(step, 0, 9));
    const int length = m_noteLength.Get();
    m_lengthTicks = length == kCustom ? m_customLength : length == kLikeStepSize ? m_stepTicks : table(std::clamp(length, 0, 9));
  }
  PassParams();
}

void CStepRecordDlg::PassParams() {
  // The whole note length goes to the recorder: long custom lengths do not wrap.
  if (m_bRecording) CTransport::StepRecordInput(GetPosition(), m_lengthTicks, 0, m_autoAdvance.m_value != 0 ? m_stepTicks : 0);
}

void CStepRecordDlg::Refresh() {
  ++m_writing;
  UpdateData(FALSE);
  --m_writing;
  UpdateScrollBar();
}

void CStepRecordDlg::ReadControls() {
  ++m_writing;
  UpdateData(TRUE);
  --m_writing;
}

void CStepRecordDlg::UpdateDottedEnable() {
  EnableItem(this, kDottedId, m_stepSize.Get() != kCustom && m_noteLength.Get() != kCustom);
}

void CStepRecordDlg::UpdateScrollBar() {
  CSeq* seq = GetBoundSeq();
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr || m_scroll.m_hWnd == nullptr) return;
  const int measure = meters->TicksToMeasure(GetPosition());
  const int largest = std::min(32766, std::max({2, measure, meters->TicksToMeasure(seq->GetLastTick())}));
  m_scroll.SetScrollRange(1, largest + 1, FALSE);
  m_scroll.SetScrollPos(std::clamp(measure, 1, largest), TRUE);
}

void CStepRecordDlg::FocusStepRadio() {
  const int value = std::clamp<int>(m_stepSize.Get(), kWhole, kCustom);
  // The figure losing the focus to the dialog's own move keeps its position.
  ++m_writing;
  if (CWnd* radio = GetDlgItem(kFirstStepId + value)) GotoDlgCtrl(radio);
  --m_writing;
}

bool CStepRecordDlg::FigureIsRest(int position) const {
  return !m_figure.empty() && m_figure[static_cast<std::size_t>(position)] == '.';
}

// ---- commands ----

BOOL CStepRecordDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == EN_CHANGE && id == kPositionId) {
    if (m_writing == 0 && m_bRecording) OnPositionEdited();
    return TRUE;
  }
  if (id == kFigureId && (code == EN_CHANGE || code == EN_KILLFOCUS)) {
    if (m_writing == 0 && m_bRecording) code == EN_CHANGE ? OnFigureChanged() : OnFigureKillFocus();
    return TRUE;
  }
  if (code == BN_CLICKED && m_bRecording) {
    if (id == kOtherStepId) {
      OnOtherStepSize();
      return TRUE;
    }
    if (id == kOtherLengthId) {
      OnOtherDuration();
      return TRUE;
    }
    if (id == kDeleteId) {
      OnDeleteStep();
      return TRUE;
    }
    if (id == kNextId) {
      OnNextStep();
      return TRUE;
    }
    if (id >= kFirstStepId && id <= kFirstStepId + kCustom) OnStepRadio();
    if ((id >= kFirstLengthId && id <= kFirstLengthId + kCustom) || id == kLikeStepId) OnLengthRadio();
    if (id == kDottedId || id == kAutoAdvanceId) ReadControls();
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CStepRecordDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStepDone) {
    if (m_bRecording) OnStepEntered();
    return 0;
  }
  if (message == WM_HSCROLL && m_scroll.m_hWnd != nullptr && reinterpret_cast<HWND>(lParam) == m_scroll.m_hWnd) {
    if (m_bRecording) OnHScroll(LOWORD(wParam));
    return 0;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

BOOL CStepRecordDlg::PreTranslateMessage(MSG* msg) {
  if (m_bRecording && msg->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_SHIFT) >= 0) {
    int code = -1;
    switch (msg->wParam) {
      case VK_PRIOR: code = SB_PAGELEFT; break;
      case VK_NEXT: code = SB_PAGERIGHT; break;
      case VK_HOME: code = SB_LEFT; break;
      case VK_END: code = SB_RIGHT; break;
      default: break;
    }
    if (code >= 0) {
      SendMessage(WM_HSCROLL, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(m_scroll.m_hWnd));
      return TRUE;
    }
  }
  if (m_bRecording && m_figureEdit.m_hWnd != nullptr && msg->hwnd == m_figureEdit.m_hWnd) {
    if (msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONDBLCLK) {
      OnFigureRightClick(msg->message == WM_RBUTTONDBLCLK, msg);
      return TRUE;
    }
    if (msg->message == WM_RBUTTONUP) return TRUE;
  }
  return CGenDialog::PreTranslateMessage(msg);
}

void CStepRecordDlg::OnPositionEdited() {
  ReadControls();
  CSeq* seq = GetBoundSeq();
  if (seq != nullptr) seq->SetNow(GetPosition());
  UpdateScrollBar();
  if (GetPosition() < m_previousPosition) m_bOrder = true;
  m_previousPosition = GetPosition();
  PassParams();
  m_countAtStepStart = m_countAfterStep;
  EnableItem(this, kDeleteId, false);
}

void CStepRecordDlg::OnStepRadio() {
  CheckDlgButton(kDottedId, BST_UNCHECKED);
  ReadControls();
  UpdateDottedEnable();
}

void CStepRecordDlg::OnLengthRadio() {
  ReadControls();
  if (m_noteLength.Get() == kCustom) {
    CheckDlgButton(kDottedId, BST_UNCHECKED);
    ReadControls();
  }
  UpdateDottedEnable();
}

void CStepRecordDlg::AskCustom(const CustomValue& which) {
  CheckRadioButton(which.firstRadio, which.lastRadio, which.customRadio);
  CSeq* seq = GetBoundSeq();
  CPropInt field(std::clamp<std::int32_t>(ToProjectTicks(seq, *which.ticks), which.minimum, 32767), which.minimum, 32767);
  const CString text = kv::doc::Text(which.promptId, which.prompt);
  CSinglePropDlg dialog(&field, text, text, which.helpId, this);
  if (dialog.DoModal() != IDOK) return;
  *which.ticks = ToInternalTicks(seq, field.m_value);
  SetDlgItemInt(which.labelId, static_cast<UINT>(field.m_value), FALSE);
  ReadControls();
  UpdateDottedEnable();
}

void CStepRecordDlg::OnOtherStepSize() {
  AskCustom({kFirstStepId, kFirstStepId + kCustom, kFirstStepId + kCustom, &m_customStep, 1, kIdsStepSize, "Schrittgröße:", 518,
             kCustomStepLabelId});
}

void CStepRecordDlg::OnOtherDuration() {
  AskCustom({kFirstLengthId, kLikeStepId, kFirstLengthId + kCustom, &m_customLength, 0, kIdsNoteLength, "Notenwert:", 519,
             kCustomLengthLabelId});
}

void CStepRecordDlg::OnStepEntered() {
  if (CWnd* save = GetDlgItem(IDOK); save != nullptr && !save->IsWindowEnabled()) {
    save->EnableWindow(TRUE);
    SetDefID(IDOK);
    SetButtonDefault(this, IDOK, true);
    SetDlgItemText(IDCANCEL, kv::doc::Text(kIdsCancel, "Abbrechen"));
    SetButtonDefault(this, IDCANCEL, false);
  }
  if (m_autoAdvance.m_value != 0) {
    const int length = static_cast<int>(m_figure.size());
    LONGLONG position = GetPosition();
    do {
      if (length > 0) m_figurePos = (m_figurePos + 1) % length;
      position = std::min<LONGLONG>(position + m_stepTicks, kLastPosition);
    } while (FigureIsRest(m_figurePos));
    m_position.m_value = position << 16;
    Refresh();
    SelectFigurePosition();
    m_countAtStepStart = m_countAfterStep;
  }
  FocusStepRadio();
  m_countAfterStep = m_pStream != nullptr ? m_pStream->GetEventCount() : 0;
  EnableItem(this, kDeleteId, true);
}

void CStepRecordDlg::OnDeleteStep() {
  if (m_pStream != nullptr) {
    const int count = m_pStream->GetEventCount();
    if (count > m_countAtStepStart) m_pStream->RemoveEvents(m_countAtStepStart, count - m_countAtStepStart, 0);
  }
  m_countAfterStep = m_countAtStepStart;
  if (CWnd* button = GetDlgItem(kDeleteId)) {
    if (::GetFocus() == button->m_hWnd) FocusStepRadio();
    button->EnableWindow(FALSE);
  }
  if (m_autoAdvance.m_value != 0) {
    const int length = static_cast<int>(m_figure.size());
    TIME position = GetPosition();
    do {
      if (length > 0) m_figurePos = m_figurePos == 0 ? length - 1 : m_figurePos - 1;
      if (position >= m_stepTicks) position -= m_stepTicks;
    } while (FigureIsRest(m_figurePos));
    m_position.m_value = LONGLONG{position} << 16;
    Refresh();
    SelectFigurePosition();
  }
}

void CStepRecordDlg::OnNextStep() {
  FocusStepRadio();
  m_position.m_value = std::min<LONGLONG>(LONGLONG{GetPosition()} + m_stepTicks, kLastPosition) << 16;
  Refresh();
  SelectFigurePosition();
}

void CStepRecordDlg::OnHScroll(int code) {
  CSeq* seq = GetBoundSeq();
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  TIME position = GetPosition();
  switch (code) {
    case SB_LINELEFT:
      if (position >= m_stepTicks) position -= m_stepTicks;
      break;
    case SB_LINERIGHT:
      if (LONGLONG{position} + m_stepTicks < kLastPosition) position += m_stepTicks;
      break;
    case SB_PAGELEFT:
      if (meters != nullptr) meters->GetPrevMeasureTick(position, &position);
      break;
    case SB_PAGERIGHT:
      if (meters != nullptr) meters->GetNextMeasureTick(position, &position);
      break;
    case SB_LEFT: position = 0; break;
    case SB_RIGHT:
      if (seq != nullptr) position = seq->GetLastTick();
      break;
    default: break;
  }
  m_position.m_value = LONGLONG{std::clamp<TIME>(position, 0, kLastPosition)} << 16;
  Refresh();
}

// ---- the figure ----

std::string CStepRecordDlg::NormalizeFigureText(const std::string& text, bool* changed) {
  std::string out = text.substr(0, kMaxFigure);
  bool notes = false;
  char digit = '1';
  for (char& c : out) {
    const char was = c;
    if (c == ' ' || c == 'R' || c == 'r') c = '.';
    if (c != '.') c = digit;
    notes = notes || c != '.';
    if (c != was && changed != nullptr) *changed = true;
    digit = digit == '9' ? '0' : static_cast<char>(digit + 1);
  }
  if (!notes) {
    // A figure always holds a note step: the next one is appended (in place of a last rest when
    // the figure is full).
    if (static_cast<int>(out.size()) == kMaxFigure) {
      out.back() = static_cast<char>('0' + kMaxFigure % 10);
    } else {
      out.push_back(static_cast<char>('0' + (out.size() + 1) % 10));
    }
    if (changed != nullptr) *changed = true;
  }
  return out;
}

void CStepRecordDlg::NormalizeFigure() {
  if (m_bFigureSelSaved) {
    m_figureEdit.SendMessage(EM_SETSEL, LOWORD(m_figureSel), HIWORD(m_figureSel));
    m_bFigureSelSaved = false;
  }
  CString text;
  m_figureEdit.GetWindowText(text);
  bool changed = false;
  m_figure = NormalizeFigureText(text.GetString(), &changed);
  m_figurePos = 0;
  if (changed) WriteFigure();
}

void CStepRecordDlg::WriteFigure() {
  m_figureSel = m_figureEdit.GetSel();
  m_bFigureSelSaved = true;
  m_figurePos = 0;
  m_figureEdit.SetWindowText(m_figure.c_str());
}

void CStepRecordDlg::OnFigureChanged() { NormalizeFigure(); }

void CStepRecordDlg::OnFigureKillFocus() {
  m_figurePos = 0;
  SelectFigurePosition();
}

void CStepRecordDlg::SelectFigurePosition() {
  if (m_figureEdit.m_hWnd == nullptr) return;
  const int length = static_cast<int>(m_figure.size());
  const int start = std::min(m_figurePos, length);
  m_figureEdit.SetSel(start, std::min(start + 1, length));
}

void CStepRecordDlg::OnFigureRightClick(bool doubleClick, MSG* msg) {
  if (!doubleClick) {
    // The click places the caret as a left click would.
    m_figureEdit.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, msg->lParam);
    m_figureEdit.SendMessage(WM_LBUTTONUP, 0, msg->lParam);
  }
  int start = 0;
  int end = 0;
  m_figureEdit.GetSel(start, end);
  const int caret = std::clamp(start, 0, kMaxFigure - 1);
  const auto digit = [](int position) { return static_cast<char>('0' + (position + 1) % 10); };
  if (caret >= static_cast<int>(m_figure.size())) {
    m_figure.resize(static_cast<std::size_t>(caret), '.');
    m_figure.push_back(doubleClick ? '.' : digit(caret));
  } else {
    char& c = m_figure[static_cast<std::size_t>(caret)];
    c = c == '.' ? digit(caret) : '.';
    if (doubleClick) m_figure.resize(static_cast<std::size_t>(caret) + 1);
  }
  WriteFigure();
}

// ---- keeping or discarding ----

void CStepRecordDlg::Discard(bool hints) {
  if (m_bRecording) CTransport::StopStepRecording();
  m_bRecording = false;
  CSeq* seq = GetBoundSeq();
  CTransportEditGuard guard(seq);
  if (m_pStream != nullptr) CStream::Destroy(m_pStream);
  m_pStream = nullptr;
  if (hints) Notify(m_pDoc, kv::hint::kTrackContentChanged, static_cast<LONG>(m_trackIndex));
  if (m_pMadeTrack != nullptr) {
    if (hints) Notify(m_pDoc, kv::hint::kTrackRemoved, static_cast<LONG>(m_trackIndex));
    CTrack::Destroy(m_pMadeTrack);
    m_pMadeTrack = nullptr;
  }
}

void CStepRecordDlg::OnOK() {
  if (m_bRecording) CTransport::StopStepRecording();
  m_bRecording = false;
  if (m_pStream != nullptr && m_pStream->GetEventCount() > 0) {
    // A position typed before an earlier one may have left the stream out of order.
    if (m_bOrder) m_pStream->Sort();
    auto* action = new CUndoStepRecording(m_pDoc, m_pStream, m_pMadeTrack != nullptr);
    if (m_pDoc != nullptr && m_pDoc->GetUndoHistory().Add(action)) {
      m_pStream = nullptr;
    } else {
      action->Undo();
      delete action;
      m_pStream = nullptr;
      NoMemory();
    }
  }
  if (m_pStream != nullptr) {
    CTransportEditGuard guard(GetBoundSeq());
    CStream::Destroy(m_pStream);
    m_pStream = nullptr;
  }
  EndDialog(IDOK);
}

void CStepRecordDlg::OnCancel() {
  Discard(true);
  CGenDialog::OnCancel();
}

// ---- the undo action -----------------------------------------------------------------------------

CUndoStepRecording::CUndoStepRecording(CKorvantaDoc* document, CStream* stream, bool madeTrack)
    : m_pDocument(document), m_pStream(stream), m_bMadeTrack(madeTrack) {
  m_state = 0;
}

// The parking place goes with the action, and with it the stream while it is parked there.
CUndoStepRecording::~CUndoStepRecording() = default;

std::string CUndoStepRecording::GetName() { return kv::undo::ResourceName(kIdsStepRecording, "Schrittweise Aufnahme"); }

BOOL CUndoStepRecording::Undo() {
  if (m_state != 0 || m_pDocument == nullptr || m_pStream == nullptr || m_pStream->GetTrack() == nullptr) return FALSE;
  CTrack* track = m_pStream->GetTrack();
  const int index = track->GetTrackIndex();
  CTrack* parked = m_parking.TrackFor(track);
  if (parked == nullptr) return FALSE;
  CSeq* seq = m_pDocument->GetSeq();
  CTransportEditGuard guard(seq);
  Notify(m_pDocument, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{m_pStream});
  m_pStream->MoveToTrack(parked, 1);
  Notify(m_pDocument, kv::hint::kTrackContentChanged, static_cast<LONG>(index));
  if (m_bMadeTrack && seq != nullptr) {
    if (CTrack* made = seq->GetTrack(index)) {
      Notify(m_pDocument, kv::hint::kTrackRemoved, static_cast<LONG>(index));
      CTrack::Destroy(made);
    }
  }
  m_state = 1;
  return TRUE;
}

BOOL CUndoStepRecording::Redo() {
  if (m_state != 1 || m_pDocument == nullptr || m_pStream == nullptr || m_pStream->GetTrack() == nullptr) return FALSE;
  CSeq* seq = m_pDocument->GetSeq();
  if (seq == nullptr) return FALSE;
  const int index = m_pStream->GetTrack()->GetTrackIndex();
  CStream* helper = nullptr;
  BOOL created = FALSE;
  if (m_bMadeTrack) {
    helper = CKorvantaDoc::FindOrCreateTrackStream(seq, index, CStream::kContentMidi, FALSE, FALSE, &created);
    if (helper == nullptr) return FALSE;
  }
  CTrack* track = seq->GetTrack(index);
  if (track == nullptr) return FALSE;
  CTransportEditGuard guard(seq);
  m_pStream->MoveToTrack(track, 1);
  // The empty stream that came with the track again would make the project differ from the kept
  // recording.
  if (created && helper != nullptr && helper->GetEventCount() == 0) CStream::Destroy(helper);
  Notify(m_pDocument, kv::hint::kTrackContentChanged, static_cast<LONG>(index));
  m_state = 0;
  return TRUE;
}

INT_PTR RunStepRecording(CKorvantaDoc* document) {
  CStepRecordDlg dialog(document, nullptr);
  return dialog.DoModal();
}

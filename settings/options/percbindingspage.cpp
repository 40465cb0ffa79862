#include "settings/options/percbindingspage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/framework/baseapp.h"
#include "app/properties/pitchstr.h"
#include "base/ui/pairline.h"
#include "core/layouts.h"
#include "core/trackstrip.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/seqengine.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/resource.h"

const CLSID CPercussionBindingsPropPage::kClassId = {0x5B525600, 0x39B9, 0x11D0, {0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xA8, 0x64, 0xA5}};

namespace {

// The longest packed form: the default and one entry for each of the 128 notes.
constexpr std::uint32_t kMaxPackedSize = 7 + 5 * 128;

using kv::doc::Text;

// The recommended uses of the staff positions, by diatonic steps above middle C.
const char* const kUses[18] = {
    "Tom 10 von 10",
    "Hi-hat Fuß, Tom 8 von 8, 9 von 9, 9 von 10",
    "Bass 2",
    "Bass",
    "Tom 4 von 4, 5 von 5, 6 von 6, 7 von 7, 7 von 8, 8 von 9, 8 von 10 ",
    "Tom 1 von 1, 2 von 2, 3 von 3, 3 von 4, 4 von 5, 5 von 6, 6 von 7, 6 von 8, 7 von 9, 7 von 10",
    "Tom 4 von 6, 5 von 7, 5 von 8, 6 von 9, 6 von 10",
    "Snare",
    "Ride 2, Tom 2 von 3, 2 von 4, 3 von 5, 3 von 6, 4 von 7, 4 von 8, 5 von 9, 5 von 10",
    "Cowbell, Hi-hat 2 Hand, Tom 1 von 2, 1 von 3, 1 von 4, 2 von 5, 2 von 6, 3 von 7, 3 von 8, 4 von 9, 4 von 10",
    "Ride 1, Tom 1 von 5, 1 von 6, 2 von 7, 2 von 8, 3 von 9, 3 von 10",
    "Hi-hat Hand (Kreis(d) bedeutet offen), Tom 1 von 7, 1 von 8, 2 von 9, 2 von 10",
    "Crash 1, Tom 1 von 9, 1 von 10",
    "Crash 2",
    "Crash 3",
    "Crash 4",
    "zusätzliches Cymbal",
    "zusätzliches Cymbal",
};
constexpr UINT kIdsFirstUse = 17010;
constexpr UINT kIdsClearAll = 17028;
constexpr int kFirstPosition = 53, kLastPosition = 91;
constexpr int kPreviewFontSize = 26;
constexpr int kMaxEntryLength = 31;

UINT RegisterPercussionTemplate() {
  using P = CPercussionBindingsPropPage;
  constexpr DWORD kList = LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
  const auto radio = [](int id, const char* text, int x, int y, bool first) {
    return MakeDialogItem(static_cast<UINT>(id), "BUTTON", text, BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0),
                          x, y, 68, 10);
  };
  RegisterDialogTemplateOnce(
      P::kTemplateId, "Perkussionsnotenzuordnung", 303, 236,
      {MakeDialogItem(0xFFFF, "STATIC", "&MIDI-Note", SS_LEFT, 7, 5, 100, 8),
       MakeDialogItem(P::kIdNotes, "LISTBOX", "", kList, 7, 15, 110, 124),
       MakeDialogItem(0xFFFF, "STATIC", "Zeigen &als", SS_LEFT, 137, 5, 60, 8),
       MakeDialogItem(P::kIdPositions, "LISTBOX", "", kList, 137, 15, 45, 96),
       MakeDialogItem(P::kIdDefault, "LISTBOX", "", kList & ~WS_VSCROLL, 137, 114, 45, 10),
       MakeDialogItem(0xFFFF, "STATIC", "Standard", SS_LEFT, 185, 115, 34, 8),
       MakeDialogItem(0xFFFF, "BUTTON", "Notenkopf", BS_GROUPBOX, 220, 5, 76, 66),
       radio(P::kIdFirstHead, "&Standard", 226, 15, true),
       radio(P::kIdFirstHead + 1, "&X und Raute", 226, 26, false),
       radio(P::kIdFirstHead + 2, "&Dreieck", 226, 37, false),
       radio(P::kIdFirstHead + 3, "&Quadrat", 226, 48, false),
       radio(P::kIdFirstHead + 4, "Ra&ute", 226, 59, false),
       MakeDialogItem(P::kIdCircle, "BUTTON", "&Kreis um Notenkopf", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 220, 74, 76,
                      10),
       MakeDialogItem(0xFFFF, "BUTTON", "Artikulation", BS_GROUPBOX, 220, 87, 76, 54),
       radio(P::kIdFirstMark, "Ke&ins", 226, 97, true),
       radio(P::kIdFirstMark + 1, "K&reis", 226, 108, false),
       radio(P::kIdFirstMark + 2, "&Plus", 226, 119, false),
       radio(P::kIdFirstMark + 3, "Kreis mit &Linie", 226, 130, false),
       MakeDialogItem(P::kIdMap, "BUTTON", "&Zuordnen", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 7, 146, 55, 14),
       MakeDialogItem(P::kIdUnmap, "BUTTON", "&Nicht zuordnen", BS_PUSHBUTTON | WS_TABSTOP, 66, 146, 65, 14),
       MakeDialogItem(P::kIdSetDefault, "BUTTON", "S&tandardnote", BS_PUSHBUTTON | WS_TABSTOP, 135, 146, 60, 14),
       MakeDialogItem(P::kIdClearAll, "BUTTON", "Alle l&öschen...", BS_PUSHBUTTON | WS_TABSTOP, 199, 146, 65, 14),
       MakeDialogItem(P::kIdFrame, "STATIC", "", SS_BLACKFRAME, 7, 164, 289, 50),
       MakeDialogItem(P::kIdUse, "STATIC", "", SS_LEFT, 7, 217, 289, 16)});
  return P::kTemplateId;
}

int ListSel(HWND list) { return static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0)); }
int ListData(HWND list, int index) {
  return static_cast<int>(::SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
int IndexOfData(HWND list, int data) {
  const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (ListData(list, i) == data) return i;
  return -1;
}
void PutEntry(HWND list, int index, const CString& text, int data) {
  ::SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.GetString()));
  ::SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}
// Rewrites an entry in place, keeping the list's selection and scroll position.
void ReplaceEntry(HWND list, int index, const CString& text) {
  if (index < 0) return;
  const int sel = ListSel(list), top = static_cast<int>(::SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  const int data = ListData(list, index);
  ::SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  PutEntry(list, index, text, data);
  ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
}

int DiatonicStep(int pitch) { return GetPitchStr().PitchToDiatonic(pitch, 0, 0) & 0xFF; }
bool IsNatural(int pitch) { return ((GetPitchStr().PitchToDiatonic(pitch, 0, 0) >> 8) & 0x7F) == ' '; }
CString PitchName(int pitch) {
  CString name;
  GetPitchStr().PitchToString(pitch, 0, name, 0);
  return name;
}

}  // namespace

// ---- the preview ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPercussionKey, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CPercussionKey::Create(const RECT& rect, CWnd* parent) {
  const char* cls = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW), nullptr, nullptr);
  return CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, rect, parent, kId);
}

void CPercussionKey::OnPaint() {
  CPaintDC paint(this);
  HDC dc = paint.GetSafeHdc();
  RECT r{};
  GetClientRect(&r);
  ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  CPercLayout* layout = m_pPage->m_pLayout;
  if (layout == nullptr || m_pContext == nullptr) return;
  const int saved = ::SaveDC(dc);
  if (m_pPage->m_previewFont != nullptr) ::SelectObject(dc, m_pPage->m_previewFont);
  ::SetBkMode(dc, TRANSPARENT);
  const int g = std::max(1, m_pContext->GetLineSpacing()), w = std::max(1, m_pContext->GetNoteWidth());
  const int middle = (r.top + r.bottom) / 2;
  const bool oneLine = m_pContext->IsOneLineStaff();
  for (int line = oneLine ? 0 : -2; line <= (oneLine ? 0 : 2); ++line) {
    const RECT bar{r.left, middle + line * g, r.right, middle + line * g + 1};
    ::FillRect(dc, &bar, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  }
  const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT), black = RGB(0, 0, 0);
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  const int labelY = r.bottom - tm.tmHeight - 1;
  ::SetTextAlign(dc, TA_TOP | TA_CENTER);
  // Room for half the widest label left of the first note.
  int x = r.left + 4 * w;
  const auto draw = [&](int position, int head, int mark, int circle, bool lit, const CString& label) {
    ::SetTextColor(dc, lit ? highlight : black);
    m_pContext->DrawPercussionNote(dc, x, middle, position, head, mark, circle);
    ::TextOutA(dc, x + w / 2, labelY, label.GetString(), label.GetLength());
    x += 6 * w;
  };
  const int current = m_pPage->CurrentNote();
  const bool mapped = layout->HasMapping(current) != 0;
  if (mapped) {
    int head = 0, mark = 0, circle = 0;
    const int from = layout->GetMapping(current, &head, &mark, &circle);
    HWND list = ::GetDlgItem(m_pPage->m_hWnd, CPercussionBindingsPropPage::kIdPositions);
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = std::max(0, IndexOfData(list, from)); i < count; ++i) {
      const int position = ListData(list, i);
      if (layout->IsOutputUsed(position) == 0) continue;
      for (int k = 0; k < layout->GetReverseCount(position); ++k) {
        const int note = layout->GetReverse(position, k, &head, &mark, &circle);
        draw(position, head, mark, circle, note == current, m_pPage->InstrumentNoteName(note));
      }
    }
  }
  int head = 0, mark = 0, circle = 0;
  const int position = layout->GetDefault(&head, &mark, &circle);
  draw(position, head, mark, circle, !mapped, "(default)");
  ::RestoreDC(dc, saved);
}

// ---- the page -------------------------------------------------------------------------------------

CPercussionBindingsPropPage::CPercussionBindingsPropPage(CWnd* owner, CStaffDrawContext* context)
    : CGenPropertyPage(RegisterPercussionTemplate()), m_key(this, context), m_pOwner(owner), m_pContext(context) {}

CPercussionBindingsPropPage::~CPercussionBindingsPropPage() {
  if (m_previewFont != nullptr) ::DeleteObject(m_previewFont);
}

CString CPercussionBindingsPropPage::RecommendedUse(int staffPitch) {
  const int d = DiatonicStep(staffPitch) - DiatonicStep(60);
  if (staffPitch < 0 || staffPitch > 127 || d < 0 || d > 17) return CString();
  return Text(kIdsFirstUse + static_cast<UINT>(d), kUses[d]);
}

CString CPercussionBindingsPropPage::InstrumentNoteName(int note) const {
  CString name;
  IInstrument* instrument = m_pStrip != nullptr ? m_pStrip->GetInstrument() : nullptr;
  if (instrument == nullptr) return name;
  KVComPtr<CNameList> names;
  instrument->GetNoteNames(names, static_cast<WORD>(m_pStrip->GetBank()), static_cast<WORD>(m_pStrip->GetPatch()));
  // A plain pitch list adds nothing to the pitch name beside it.
  if (names == nullptr || names->IsDiatonic()) return name;
  names->GetName(name, note);
  if (name.GetLength() > kMaxEntryLength) name = name.Left(kMaxEntryLength);
  name.TrimRight();
  return name;
}

int CPercussionBindingsPropPage::SelectedNote() const {
  HWND list = ::GetDlgItem(m_hWnd, kIdNotes);
  const int sel = list != nullptr ? ListSel(list) : -1;
  return sel >= 0 ? ListData(list, sel) : -1;
}

int CPercussionBindingsPropPage::SelectedPosition() const {
  HWND list = ::GetDlgItem(m_hWnd, kIdPositions);
  const int sel = list != nullptr ? ListSel(list) : -1;
  return sel >= 0 ? ListData(list, sel) : -1;
}

int CPercussionBindingsPropPage::CurrentNote() const {
  const int note = SelectedNote();
  return note >= 0 || m_pLayout == nullptr ? note : m_pLayout->GetDefaultMidiNote();
}

int CPercussionBindingsPropPage::CurrentPosition() const {
  const int position = SelectedPosition();
  int head = 0, mark = 0, circle = 0;
  return position >= 0 || m_pLayout == nullptr ? position : m_pLayout->GetDefault(&head, &mark, &circle);
}

CString CPercussionBindingsPropPage::NoteEntry(int note) const {
  CString entry;
  entry.Format("%s\t%s\t%s", m_pLayout->HasMapping(note) ? "*" : " ", PitchName(note).GetString(),
               InstrumentNoteName(note).GetString());
  if (entry.GetLength() > kMaxEntryLength) entry = entry.Left(kMaxEntryLength);
  return entry;
}

CString CPercussionBindingsPropPage::PositionEntry(int staffPitch) const {
  CString entry;
  entry.Format("%s\t%s", m_pLayout->IsOutputUsed(staffPitch) ? "*" : " ", PitchName(staffPitch).GetString());
  return entry;
}

void CPercussionBindingsPropPage::FillNotes() {
  HWND list = ::GetDlgItem(m_hWnd, kIdNotes);
  const int sel = ListSel(list), top = static_cast<int>(::SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (int note = 0; note < 128; ++note) PutEntry(list, note, NoteEntry(note), note);
  ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(kIdNotes, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void CPercussionBindingsPropPage::FillPositions() {
  HWND list = ::GetDlgItem(m_hWnd, kIdPositions);
  const int sel = ListSel(list), top = static_cast<int>(::SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  int index = 0;
  for (int pitch = kFirstPosition; pitch <= kLastPosition; ++pitch)
    if (IsNatural(pitch)) PutEntry(list, index++, PositionEntry(pitch), pitch);
  ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(kIdPositions, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void CPercussionBindingsPropPage::FillDefault() {
  HWND list = ::GetDlgItem(m_hWnd, kIdDefault);
  const int sel = ListSel(list);
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  int head = 0, mark = 0, circle = 0;
  const int position = m_pLayout->GetDefault(&head, &mark, &circle);
  PutEntry(list, 0, PositionEntry(position), position);
  ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(kIdDefault, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

BOOL CPercussionBindingsPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (m_pLayout == nullptr) return TRUE;
  const int tabs[2] = {6, 26};
  for (int id : {kIdNotes, kIdPositions, kIdDefault})
    ::SendDlgItemMessageA(m_hWnd, id, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(tabs));
  FillNotes();
  ::SendDlgItemMessageA(m_hWnd, kIdNotes, LB_SETCURSEL, 36, 0);
  ::SendDlgItemMessageA(m_hWnd, kIdNotes, LB_SETTOPINDEX, 35, 0);
  FillPositions();
  ::SendDlgItemMessageA(m_hWnd, kIdPositions, LB_SETCURSEL, 7, 0);
  ::SendDlgItemMessageA(m_hWnd, kIdPositions, LB_SETTOPINDEX, 5, 0);
  FillDefault();
  ::SendDlgItemMessageA(m_hWnd, kIdDefault, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  m_pPairLine = std::make_unique<CListBoxPairLine>(PS_SOLID, 1, ::GetSysColor(COLOR_BTNTEXT), ::GetSysColor(COLOR_BTNFACE));
  m_pPairLine->Attach(this, GetDlgItem(kIdNotes), GetDlgItem(kIdPositions));
  if (CWnd* use = GetDlgItem(kIdUse)) use->SetFont(&g_fontNormal, FALSE);
  RECT r{};
  if (HWND frame = ::GetDlgItem(m_hWnd, kIdFrame)) {
    ::GetWindowRect(frame, &r);
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r.right));
    ::InflateRect(&r, -2, -2);
  }
  if (m_key.Create(r, this))
    ::SetWindowPos(m_key.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (m_pContext != nullptr) {
    m_nSavedFontSize = m_pContext->GetStaffFontSize();
    m_pContext->SetStaffFontSize(kPreviewFontSize);
    LOGFONTA lf{};
    lf.lfHeight = -(m_pContext->GetLineSpacing() * 3 / 2);
    lf.lfWeight = FW_NORMAL;
    CBaseApp* app = GetBaseApp();
    lf.lfCharSet = app != nullptr ? app->GetCharset() : 0;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", Text(16674, "Times New Roman").GetString());
    m_previewFont = ::CreateFontIndirectA(&lf);
  }
  m_closed = false;
  FocusNotes();
  return FALSE;
}

void CPercussionBindingsPropPage::FocusNotes() { ::SetFocus(::GetDlgItem(m_hWnd, kIdNotes)); }

void CPercussionBindingsPropPage::SelectByData(int id, int data) {
  HWND list = ::GetDlgItem(m_hWnd, id);
  ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(IndexOfData(list, data)), 0);
}

void CPercussionBindingsPropPage::ShowStyle(int notehead, int articulation, int circle) {
  m_nNotehead = std::clamp(notehead, 0, 4);
  m_nArticulation = std::clamp(articulation, 0, 3);
  m_nCircle = circle != 0 ? 1 : 0;
  CheckRadioButton(kIdFirstHead, kIdFirstHead + 4, kIdFirstHead + m_nNotehead);
  CheckRadioButton(kIdFirstMark, kIdFirstMark + 3, kIdFirstMark + m_nArticulation);
  CheckDlgButton(kIdCircle, m_nCircle);
}

void CPercussionBindingsPropPage::ReadStyle() {
  m_nNotehead = 0, m_nArticulation = 0;
  for (int i = 0; i < 5; ++i)
    if (IsDlgButtonChecked(kIdFirstHead + i) != 0) m_nNotehead = i;
  for (int i = 0; i < 4; ++i)
    if (IsDlgButtonChecked(kIdFirstMark + i) != 0) m_nArticulation = i;
  m_nCircle = IsDlgButtonChecked(kIdCircle) != 0 ? 1 : 0;
}

void CPercussionBindingsPropPage::UpdateButtons() {
  const int note = SelectedNote(), position = SelectedPosition();
  const auto enable = [this](int id, bool on) {
    if (HWND button = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(button, on ? TRUE : FALSE);
  };
  enable(kIdMap, note >= 0 && position >= 0);
  enable(kIdUnmap, note >= 0 && m_pLayout->HasMapping(note) != 0);
  enable(kIdClearAll, m_pLayout->GetMappingCount() > 0);
}

void CPercussionBindingsPropPage::Repaint() {
  if (m_key.m_hWnd != nullptr) m_key.Invalidate();
  if (m_pPairLine != nullptr) ::InvalidateRect(m_hWnd, &m_pPairLine->Area(), TRUE);
}

void CPercussionBindingsPropPage::ArmCapture() {
  PollMidiInputCapture(nullptr);
  SetTimer(kCaptureTimer, 200);
}

void CPercussionBindingsPropPage::OnNoteSelChange() {
  const int note = CurrentNote();
  int head = 0, mark = 0, circle = 0;
  const int position = m_pLayout->GetMapping(note, &head, &mark, &circle);
  ShowStyle(head, mark, circle);
  if (m_pLayout->HasMapping(note) == 0) {
    ::SendDlgItemMessageA(m_hWnd, kIdDefault, LB_SETCURSEL, 0, 0);
    ::SendDlgItemMessageA(m_hWnd, kIdPositions, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetDlgItemText(kIdUse, "");
  } else {
    ::SendDlgItemMessageA(m_hWnd, kIdDefault, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SelectByData(kIdPositions, position);
    SetDlgItemText(kIdUse, RecommendedUse(position).GetString());
  }
  Repaint();
  UpdateButtons();
}

void CPercussionBindingsPropPage::OnPositionSelChange() {
  const int position = SelectedPosition();
  SetDlgItemText(kIdUse, position >= 0 ? RecommendedUse(position).GetString() : "");
  if (m_pPairLine != nullptr) ::InvalidateRect(m_hWnd, &m_pPairLine->Area(), TRUE);
  UpdateButtons();
}

void CPercussionBindingsPropPage::OnPositionDblClk() {
  const int position = SelectedPosition();
  if (position < 0) return;
  int head = 0, mark = 0, circle = 0;
  const int note = m_pLayout->GetReverse(position, 0, &head, &mark, &circle);
  ShowStyle(head, mark, circle);
  if (m_pLayout->IsOutputUsed(position) != 0) {
    SelectByData(kIdNotes, note);
    OnNoteSelChange();
  }
}

void CPercussionBindingsPropPage::OnDefaultDblClk() {
  SelectByData(kIdNotes, m_pLayout->GetDefaultMidiNote());
  OnNoteSelChange();
}

void CPercussionBindingsPropPage::OnListFocus(int id) {
  if (id == kIdDefault) {
    int head = 0, mark = 0, circle = 0;
    m_pLayout->GetDefault(&head, &mark, &circle);
    ShowStyle(head, mark, circle);
    ::SendDlgItemMessageA(m_hWnd, kIdDefault, LB_SETCURSEL, 0, 0);
    ::SendDlgItemMessageA(m_hWnd, kIdPositions, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetDlgItemText(kIdUse, "");
    UpdateButtons();
  } else {
    HWND list = ::GetDlgItem(m_hWnd, id);
    const int caret = static_cast<int>(::SendMessageA(list, LB_GETCARETINDEX, 0, 0));
    if (caret >= 0 && caret != ListSel(list)) {
      ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(caret), 0);
      if (id == kIdNotes) OnNoteSelChange();
    }
    if (id == kIdPositions) {
      ::SendDlgItemMessageA(m_hWnd, kIdDefault, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      OnPositionSelChange();
    }
    UpdateButtons();
  }
  Repaint();
  ArmCapture();
}

void CPercussionBindingsPropPage::OnTimerTick() {
  HWND focus = ::GetFocus();
  const int id = focus == ::GetDlgItem(m_hWnd, kIdNotes) ? kIdNotes
                 : focus == ::GetDlgItem(m_hWnd, kIdPositions) ? kIdPositions
                                                              : 0;
  DWORD captured = 0;
  if (id == 0 || PollMidiInputCapture(&captured) == 0) return;
  // Only a key, pressed or let go, names a note: its number is the message's second byte.
  if ((captured & 0xE0) != 0x80) return;
  HWND list = ::GetDlgItem(m_hWnd, id);
  const int index = IndexOfData(list, static_cast<int>((captured >> 8) & 0x7F));
  if (index < 0) return;
  ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (id == kIdNotes) {
    OnNoteSelChange();
  } else {
    OnPositionSelChange();
  }
}

// The entries of a changed note and of the positions it left and took, rewritten with their marks.
void CPercussionBindingsPropPage::RewriteEntries(int note, int oldPosition) {
  HWND notes = ::GetDlgItem(m_hWnd, kIdNotes), positions = ::GetDlgItem(m_hWnd, kIdPositions);
  ReplaceEntry(notes, IndexOfData(notes, note), NoteEntry(note));
  int head = 0, mark = 0, circle = 0;
  const int newPosition = m_pLayout->HasMapping(note) != 0 ? m_pLayout->GetMapping(note, &head, &mark, &circle) : -1;
  for (int position : {oldPosition, newPosition})
    if (position >= 0) ReplaceEntry(positions, IndexOfData(positions, position), PositionEntry(position));
  HWND standard = ::GetDlgItem(m_hWnd, kIdDefault);
  ReplaceEntry(standard, 0, PositionEntry(ListData(standard, 0)));
  Repaint();
  UpdateButtons();
}

void CPercussionBindingsPropPage::OnMap() {
  const int note = SelectedNote(), position = SelectedPosition();
  if (note < 0 || position < 0) {
    MessageBeep(0);
    return;
  }
  ReadStyle();
  int head = 0, mark = 0, circle = 0;
  const int old = m_pLayout->HasMapping(note) != 0 ? m_pLayout->GetMapping(note, &head, &mark, &circle) : -1;
  if (m_pLayout->SetMapping(note, position, m_nNotehead, m_nArticulation, m_nCircle) == 0) MessageBeep(0);
  RewriteEntries(note, old);
}

void CPercussionBindingsPropPage::OnUnmap() {
  const int note = SelectedNote();
  if (note < 0 || m_pLayout->HasMapping(note) == 0) {
    MessageBeep(0);
    return;
  }
  int head = 0, mark = 0, circle = 0;
  const int old = m_pLayout->GetMapping(note, &head, &mark, &circle);
  m_pLayout->RemoveMapping(note);
  RewriteEntries(note, old);
}

void CPercussionBindingsPropPage::OnSetDefault() {
  ReadStyle();
  m_pLayout->SetDefault(CurrentNote(), CurrentPosition(), m_nNotehead, m_nArticulation, m_nCircle);
  FillDefault();
  if (SelectedPosition() < 0) ::SendDlgItemMessageA(m_hWnd, kIdDefault, LB_SETCURSEL, 0, 0);
  Repaint();
  UpdateButtons();
}

void CPercussionBindingsPropPage::OnClearAll() {
  if (m_pLayout->GetMappingCount() == 0) return;
  if (AfxMessageBox(Text(kIdsClearAll, "Alle Perkussionsnotenzuordnungen für diese Spur löschen?").GetString(),
                    MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
    return;
  m_pLayout->RemoveAll();
  FillNotes();
  FillPositions();
  FillDefault();
  Repaint();
  UpdateButtons();
}

void CPercussionBindingsPropPage::OnStyleChange() {
  ReadStyle();
  const int position = SelectedPosition(), note = SelectedNote();
  int head = 0, mark = 0, circle = 0;
  if (position < 0) {
    m_pLayout->SetDefault(m_pLayout->GetDefaultMidiNote(), m_pLayout->GetDefault(&head, &mark, &circle), m_nNotehead,
                          m_nArticulation, m_nCircle);
  } else if (note >= 0 && m_pLayout->HasMapping(note) != 0 &&
             m_pLayout->GetMapping(note, &head, &mark, &circle) == position) {
    if (m_pLayout->SetMapping(note, position, m_nNotehead, m_nArticulation, m_nCircle) == 0) MessageBeep(0);
  }
  Repaint();
}

void CPercussionBindingsPropPage::OnClose() {
  if (m_closed) return;
  m_closed = true;
  KillTimer(kCaptureTimer);
  if (m_pContext != nullptr)
    m_pContext->SetStaffFontSize(m_nSavedFontSize >= 7 && m_nSavedFontSize <= 128 ? m_nSavedFontSize : kPreviewFontSize);
  if (m_previewFont != nullptr) ::DeleteObject(m_previewFont);
  m_previewFont = nullptr;
  m_pPairLine.reset();
}

BOOL CPercussionBindingsPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (m_pLayout == nullptr) return CGenPropertyPage::OnCommand(wParam, lParam);
  const bool list = id == kIdNotes || id == kIdPositions || id == kIdDefault;
  if (list && code == LBN_SELCHANGE) {
    if (id == kIdNotes) OnNoteSelChange();
    if (id == kIdPositions) OnPositionSelChange();
    return TRUE;
  }
  if (list && code == LBN_DBLCLK) {
    if (id == kIdPositions) OnPositionDblClk();
    if (id == kIdDefault) OnDefaultDblClk();
    return TRUE;
  }
  if (list && code == LBN_SETFOCUS) {
    OnListFocus(id);
    return TRUE;
  }
  if (list && code == LBN_KILLFOCUS) {
    KillTimer(kCaptureTimer);
    return TRUE;
  }
  const bool style = (id >= kIdFirstHead && id <= kIdFirstMark + 3);
  if (style && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
    OnStyleChange();
    return TRUE;
  }
  if (code == BN_CLICKED && id >= kIdMap && id <= kIdClearAll) {
    if (id == kIdMap) OnMap();
    if (id == kIdUnmap) OnUnmap();
    if (id == kIdSetDefault) OnSetDefault();
    if (id == kIdClearAll) OnClearAll();
    FocusNotes();
    return TRUE;
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CPercussionBindingsPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kCaptureTimer) {
        if (m_pLayout != nullptr) OnTimerTick();
        return 0;
      }
      break;
    case WM_PAINT:
      if (m_pPairLine != nullptr) {
        CPaintDC dc(this);
        m_pPairLine->Draw(&dc, GetDlgItem(kIdNotes), GetDlgItem(kIdPositions));
        return 0;
      }
      break;
    case WM_DESTROY:
      OnClose();
      break;
    default:
      break;
  }
  return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

HRESULT CPercussionBindingsPropPage::GetClassID(CLSID* id) {
  if (id == nullptr) return E_POINTER;
  *id = kClassId;
  return S_OK;
}

HRESULT CPercussionBindingsPropPage::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  if (m_pLayout == nullptr) return E_UNEXPECTED;
  if (HRESULT hr = CGenPropertyPage::Save(stream, clearDirty); FAILED(hr)) return hr;
  const std::uint32_t size = static_cast<std::uint32_t>(m_pLayout->GetPackedSize());
  std::vector<BYTE> bytes(4 + size);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(size >> (8 * i));
  m_pLayout->Pack(bytes.data() + 4);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CPercussionBindingsPropPage::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  if (m_pLayout == nullptr) return E_UNEXPECTED;
  if (HRESULT hr = CGenPropertyPage::Load(stream); FAILED(hr)) return hr;
  BYTE length[4] = {};
  ULONG read = 0;
  if (FAILED(stream->Read(length, 4, &read)) || read != 4) return E_FAIL;
  const std::uint32_t size = length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t{length[3]} << 24);
  if (size > kMaxPackedSize) return E_FAIL;
  std::vector<BYTE> packed(size);
  if (size > 0 && (FAILED(stream->Read(packed.data(), size, &read)) || read != size)) return E_FAIL;
  // The entry count must fill the length exactly.
  if (size < 7 || size != 7 + 5 * static_cast<std::uint32_t>(packed[5] | (packed[6] << 8))) return E_FAIL;
  // Tried on a copy first: a refused entry leaves the edited layout as it was.
  CPercLayout* trial = CPercLayout::Create();
  if (trial == nullptr) return E_OUTOFMEMORY;
  const int taken = trial->Unpack(packed.data(), size);
  CPercLayout::Destroy(trial);
  if (taken == 0) return E_FAIL;
  if (m_pLayout->Unpack(packed.data(), size) == 0) return E_FAIL;
  if (m_hWnd != nullptr) {
    FillNotes();
    FillPositions();
    FillDefault();
    Repaint();
  }
  return S_OK;
}

HRESULT CPercussionBindingsPropPage::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  if (HRESULT hr = CGenPropertyPage::GetSizeMax(size); FAILED(hr)) return hr;
  size->QuadPart += 4 + (m_pLayout != nullptr ? static_cast<ULONGLONG>(m_pLayout->GetPackedSize()) : 0);
  return S_OK;
}

#include "views/pianoroll/pianorolltracklist.h"

#include <algorithm>
#include <vector>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/screencolor.h"
#include "base/ui/drawhelpers.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/transport.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorollview.h"

namespace {

constexpr UINT kAllTracks = 33350;
constexpr UINT kNoTracks = 33351;
constexpr UINT kInvertTracks = 33354;

COLORREF Scale70(COLORREF c) { return RGB(GetRValue(c) * 70 / 100, GetGValue(c) * 70 / 100, GetBValue(c) * 70 / 100); }

bool ShiftHeld() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// The rectangles of a row's parts.
struct RowRects {
  explicit RowRects(const CRect& row) {
    const int u = CPianoRollTrackListBox::Unit();
    const int step = u + std::max(1, g_nAvgCharWidth) / 2;
    visible = CRect(row.left + 1, row.top + 1, row.left + 1 + u, row.top + 1 + u);
    edit = visible;
    edit.OffsetRect(step, 0);
    text = edit;
    text.OffsetRect(step, 0);
    text.right = row.right;
    mute = CRect(text.left, row.top + 4 + u, text.left + u, row.top + 4 + 2 * u);
    solo = mute;
    solo.OffsetRect(u, 0);
    arm = mute;
    arm.OffsetRect(2 * u, 0);
  }
  CRect visible, edit, text, mute, solo, arm;
};

}  // namespace

std::function<bool()> CPianoRollTrackListBox::s_playing = [] { return CTransport::IsRunning() != FALSE; };

int CPianoRollTrackListBox::Unit() { return (5 * std::max(1, g_nLineHeight)) / 4; }

CPianoRollTrackListBox::Part CPianoRollTrackListBox::PartAt(const CRect& row, CPoint p) {
  const RowRects r(row);
  if (r.visible.PtInRect(p)) return kVisibleBox;
  if (r.edit.PtInRect(p)) return kEditBox;
  if (r.mute.PtInRect(p)) return kMute;
  if (r.solo.PtInRect(p)) return kSolo;
  if (r.arm.PtInRect(p)) return kArm;
  return row.PtInRect(p) ? kText : kNone;
}

void CPianoRollTrackListBox::MeasureItem(LPMEASUREITEMSTRUCT item) {
  if (item->CtlID == static_cast<UINT>(GetDlgCtrlID())) item->itemHeight = static_cast<UINT>(RowHeight());
}

void CPianoRollTrackListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (static_cast<int>(item->itemID) < 0 || m_pFrame == nullptr) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const CRect row(item->rcItem);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  dc->FillSolidRect(&row, face);
  const int index = static_cast<int>(item->itemData);
  CSeq* seq = m_pFrame->GetSeq();
  CTrack* track = index >= 0 && seq != nullptr ? seq->GetTrack(index) : nullptr;
  if (track == nullptr) return;
  const RowRects r(row);
  const COLORREF window = ::GetSysColor(COLOR_WINDOW);
  auto box = [&](const CRect& rect, COLORREF fill) {
    dc->FillSolidRect(&rect, fill);
    dc->Draw3dRect(&rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  };
  box(r.visible, m_pFrame->IsTrackShown(index) ? GetCycleColor(index) : window);
  box(r.edit, m_pFrame->GetDisabledSet().Contains(index) ? RGB(0xC0, 0xC0, 0xC0) : window);
  CString text;
  text.Format("%d: %s", index + 1, track->GetName());
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc->SetBkColor(face);
  dc->TextOut(r.text.left, r.text.top, text.GetString(), text.GetLength());
  BYTE flags = 0;
  track->GetStrip().UpdateMuteState(&flags);
  const struct {
    const CRect& rect;
    bool on;
    COLORREF top, bottom;
    const char* letter;
  } buttons[3] = {{r.mute, (flags & 1) != 0, RGB(0xFF, 0xFF, 0x00), RGB(0xFF, 0xFF, 0xC0), "M"},
                  {r.solo, track->GetStrip().GetSolo() != 0, RGB(0x00, 0xFF, 0x00), RGB(0xC0, 0xFF, 0xC0), "S"},
                  {r.arm, track->GetStrip().GetArm() != 0, RGB(0xFF, 0x00, 0x00), RGB(0xFF, 0xC0, 0xC0), "R"}};
  for (const auto& b : buttons) {
    FillGradientV(dc, b.rect, b.on ? b.top : Scale70(face), b.on ? b.bottom : face);
    CRect edge = b.rect;
    dc->DrawEdge(&edge, b.on ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const int mode = dc->SetBkMode(TRANSPARENT);
    CRect letter = b.rect;
    dc->DrawText(b.letter, 1, &letter, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SetBkMode(mode);
  }
  if ((item->itemState & ODS_SELECTED) != 0) dc->DrawFocusRect(&row);
}

bool CPianoRollTrackListBox::MoveRow(int source, int target) {
  if (source < 0 || target < 0 || target == source || target == source + 1 || m_pFrame == nullptr) return false;
  m_pFrame->MoveTrack(source, target);
  if (m_hWnd != nullptr) {
    const DWORD_PTR data = GetItemData(source);
    DeleteString(static_cast<UINT>(source));
    if (source < target) --target;
    InsertString(target, "");
    SetItemData(target, data);
    SetCurSel(target);
  }
  return true;
}

void CPianoRollTrackListBox::Dropped(int srcIndex, CPoint p) { MoveRow(srcIndex, ItemFromPt(p, FALSE)); }

bool CPianoRollTrackListBox::ClickRow(int row, Part part) {
  if (m_pFrame == nullptr || row < 0 || row >= static_cast<int>(m_pFrame->GetTrackList().size())) return false;
  const int index = m_pFrame->GetTrackList()[static_cast<size_t>(row)];
  CSeq* seq = m_pFrame->GetSeq();
  CTrack* track = seq != nullptr ? seq->GetTrack(index) : nullptr;
  switch (part) {
    case kVisibleBox:
      m_pFrame->ShowTrack(index, !m_pFrame->IsTrackShown(index));
      break;
    case kEditBox:
      m_pFrame->EnableTrackEditing(index, !m_pFrame->GetDisabledSet().Contains(index));
      break;
    case kMute:
    case kSolo:
    case kArm: {
      if (track == nullptr) return false;
      if (part == kArm && s_playing && s_playing()) return false;
      if (part == kMute) {
        BYTE flags = 0;
        track->GetStrip().UpdateMuteState(&flags);
        track->SetMute((flags & 1) != 0 ? 0 : 1);
      } else if (part == kSolo) {
        track->GetStrip().SetSolo(track->GetStrip().GetSolo() != 0 ? 0 : 1);
      } else {
        track->GetStrip().SetArm(track->GetStrip().GetArm() != 0 ? 0 : 1);
      }
      if (auto* doc = dynamic_cast<CKorvantaDoc*>(m_pFrame->GetFrameDocument())) {
        doc->NotifyViews(dynamic_cast<CView*>(GetParent()), 6, static_cast<LONG>(index));
      }
      break;
    }
    default:
      return false;
  }
  if (m_hWnd != nullptr) Invalidate();
  return true;
}

LRESULT CPianoRollTrackListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    const CPoint p(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    const int top = GetTopIndex();
    const int row = top + p.y / std::max(1, RowHeight());
    CRect rect;
    if (row < GetCount() && GetItemRect(row, &rect) != LB_ERR && ClickRow(row, PartAt(rect, p))) return 0;
  }
  return CDragListBox::WindowProc(message, wParam, lParam);
}

// ---- the view ---------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CPianoRollTrackListView, CView)
BEGIN_MESSAGE_MAP(CPianoRollTrackListView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_CONTROL(LBN_SELCHANGE, AFX_IDW_PANE_FIRST, OnSelChange)
ON_COMMAND(kAllTracks, OnAllTracks)
ON_COMMAND(kNoTracks, OnNoTracks)
ON_COMMAND(kInvertTracks, OnInvertTracks)
END_MESSAGE_MAP()

CPianoRollTrackListView::CPianoRollTrackListView() = default;
CPianoRollTrackListView::~CPianoRollTrackListView() = default;

void CPianoRollTrackListView::SetFrame(CPianoRollViewFrame* frame) {
  m_pFrame = frame;
  m_list.SetFrame(frame);
}

int CPianoRollTrackListView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT |
                      LBS_WANTKEYBOARDINPUT | LBS_DISABLENOSCROLL;
  if (!m_list.Create(style, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST)) return -1;
  m_list.SetItemHeight(0, static_cast<UINT>(CPianoRollTrackListBox::RowHeight()));
  Fill();
  return 0;
}

void CPianoRollTrackListView::OnSize(UINT type, int cx, int cy) {
  if (type != SIZE_MINIMIZED && m_list.GetSafeHwnd() != nullptr) m_list.MoveWindow(0, 0, cx, cy);
}

void CPianoRollTrackListView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (m_pFrame == nullptr) SetFrame(dynamic_cast<CPianoRollViewFrame*>(GetParentFrame()));
  Fill();
}

void CPianoRollTrackListView::Fill() {
  if (m_list.GetSafeHwnd() == nullptr || m_pFrame == nullptr) return;
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  int current = -1;
  const std::vector<int>& tracks = m_pFrame->GetTrackList();
  for (size_t i = 0; i < tracks.size(); ++i) {
    const int row = m_list.InsertString(static_cast<int>(i), "");
    m_list.SetItemData(row, static_cast<DWORD_PTR>(tracks[i]));
    if (tracks[i] == m_pFrame->GetCurrentTrack()) current = row;
  }
  const int last = m_list.AddString("");
  m_list.SetItemData(last, static_cast<DWORD_PTR>(-1));
  m_list.SetCurSel(current);
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

void CPianoRollTrackListView::SelectCurrent() {
  if (m_list.GetSafeHwnd() == nullptr || m_pFrame == nullptr) return;
  const auto& tracks = m_pFrame->GetTrackList();
  const auto it = std::find(tracks.begin(), tracks.end(), m_pFrame->GetCurrentTrack());
  m_list.SetCurSel(it != tracks.end() ? static_cast<int>(it - tracks.begin()) : -1);
}

void CPianoRollTrackListView::OnSelChange() {
  const int row = m_list.GetCurSel();
  if (m_pFrame == nullptr || row < 0 || row >= static_cast<int>(m_pFrame->GetTrackList().size())) return;
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pFrame->GetFrameDocument());
  if (doc == nullptr) return;
  const int index = m_pFrame->GetTrackList()[static_cast<size_t>(row)];
  const int old = doc->SetCurrentTrack(index, FALSE);
  doc->NotifyViews(nullptr, 21, static_cast<LONG>((index << 16) | (old & 0xFFFF)));
}

void CPianoRollTrackListView::AfterTracksChanged() {
  Fill();
  if (CPianoRollView* grid = m_pFrame->GetNoteGrid()) {
    grid->OnCurrentTrackChanged();
    if (grid->GetSafeHwnd() != nullptr) grid->Invalidate();
  }
}

void CPianoRollTrackListView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  if (m_pFrame == nullptr) return;
  const LONG param = HintLong(hintObject);
  switch (hint) {
    case 5:
    case 6:
      if (m_list.GetSafeHwnd() != nullptr) m_list.Invalidate();
      break;
    case 17:
      if (m_pFrame->RemoveTrack(param) != 0) AfterTracksChanged();
      break;
    case 18:
      if (!m_pFrame->GetTrackList().empty()) {
        std::vector<WORD> map(CPianoRollViewFrame::kMaxTrackIndex + 1);
        MakeShiftRenumberMap(param, map.data());
        m_pFrame->RenumberTracks(map.data());
        AfterTracksChanged();
      }
      break;
    case 19:
      if (const std::int16_t* table = HintRemapTable(hintObject); table != nullptr && !m_pFrame->GetTrackList().empty()) {
        m_pFrame->RenumberTracks(reinterpret_cast<const WORD*>(table));
        AfterTracksChanged();
      }
      break;
    case 21:
      m_pFrame->SetCurrentTrack(static_cast<std::int16_t>((static_cast<std::uint32_t>(param) >> 16) & 0xFFFF));
      SelectCurrent();
      break;
    default:
      break;
  }
}

void CPianoRollTrackListView::SetAllTracks(UINT command, bool editing) {
  if (m_pFrame == nullptr) return;
  for (int index : std::vector<int>(m_pFrame->GetTrackList())) {
    const bool member = editing ? m_pFrame->GetDisabledSet().Contains(index) != 0 : m_pFrame->IsTrackShown(index);
    const bool on = command == kAllTracks ? true : command == kNoTracks ? false : !member;
    if (editing) {
      m_pFrame->EnableTrackEditing(index, on);
    } else {
      m_pFrame->ShowTrack(index, on);
    }
  }
  if (m_list.GetSafeHwnd() != nullptr) m_list.Invalidate();
}

void CPianoRollTrackListView::OnAllTracks() { SetAllTracks(kAllTracks, ShiftHeld()); }
void CPianoRollTrackListView::OnNoTracks() { SetAllTracks(kNoTracks, ShiftHeld()); }
void CPianoRollTrackListView::OnInvertTracks() { SetAllTracks(kInvertTracks, ShiftHeld()); }

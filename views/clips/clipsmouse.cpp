// The clips pane's mouse: selecting clips by click and by rubber band, dragging the selected clips,
// time selections across tracks, the now time by click, hover cursors, the timers, the cancel
// step, and the split and zoom lassos its tools end in.
#include <algorithm>
#include <cstdlib>

#include "app/document/korvantadoc.h"
#include "app/framework/basedoc.h"
#include "app/ruler/snapgrid.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/controls/zoomfader.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipsview.h"
#include "views/clips/cliptools.h"
#include "views/trackview/trackview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace {

CClipsView::DragLoop& DragLoopHook() {
  static CClipsView::DragLoop loop;
  return loop;
}

SHORT (*g_keyState)(int) = nullptr;

constexpr int kAutoScrollEdge = 24;
constexpr UINT kIdZoomTool = 33119;

}  // namespace

void CClipsView::SetDragLoop(DragLoop loop) { DragLoopHook() = std::move(loop); }
void CClipsView::SetKeyStateSource(SHORT (*source)(int)) { g_keyState = source; }

bool CClipsView::IsKeyDown(int virtualKey) {
  const SHORT state = g_keyState != nullptr ? g_keyState(virtualKey) : ::GetKeyState(virtualKey);
  return (static_cast<USHORT>(state) & 0x8000u) != 0;
}

BOOL CClipsView::IsAltDown() const { return IsKeyDown(VK_MENU) ? TRUE : FALSE; }

LONGLONG CClipsView::NowTime() {
  CSeq* seq = Seq();
  return seq != nullptr ? static_cast<LONGLONG>(seq->GetNow()) * kUTicksPerTick : 0;
}

void CClipsView::DrawBand(const TimeBand& band, BOOL alt) {
  if (alt) {
    InvertRange(band);
  } else {
    DrawRubberBand(band);
  }
}

void CClipsView::SelectClipWithCopies(CStream* clip, BOOL select) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr || clip == nullptr) return;
  std::vector<CStream*> copies{clip};
  const CSet<CStream*>& sharers = clip->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* copy = sharers.GetAt(i);
    if (copy != clip && copy->GetSeq() == clip->GetSeq()) copies.push_back(copy);
  }
  for (CStream* s : copies) {
    if (select) {
      selection->SelectClip(s);
    } else {
      selection->DeselectClip(s);
    }
  }
}

void CClipsView::ClearSelection() {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return;
  InvalidateSelection();
  selection->DeselectAll();
  BroadcastSelectionChange();
}

BOOL CClipsView::SnappedClickTime(int x, int y, LONGLONG* t) {
  if (m_pRuler == nullptr) return FALSE;
  const LONGLONG at = m_pRuler->GetSnapGrid().SnapTime(RulerTime(std::max(x, 0)) + m_tOrigin);
  TimeBand band{at, at, y, y};
  SnapToZeroCrossings(&band);
  *t = band.start;
  return band.start != NowTime() ? TRUE : FALSE;
}

void CClipsView::SelectTracksAndRange(int first, int last, LONGLONG from, LONGLONG thru) {
  CTrkEvtSelection* selection = Selection();
  CSeq* seq = Seq();
  if (selection == nullptr || seq == nullptr) return;
  for (int row = first; row <= last; ++row) {
    if (CTrack* track = GetTrackOfRow(row)) selection->SelectTrack(track->GetId(), TRUE);
  }
  const CXTime a(seq->GetTimeConverter(), XTimeUTicks{from});
  const CXTime b(seq->GetTimeConverter(), XTimeUTicks{thru});
  selection->SetTimeRange(&a, &b, FALSE);
}

// ---- press ----

void CClipsView::OnLButtonDown(UINT flags, CPoint point) {
  Default();
  ResetAutoScroll();
  const int count = GetTrackCount();
  m_nPressRow = std::clamp(YToRow(point.y), 0, std::max(0, count - 1));
  m_nPressListY = RowOrigin() + point.y;
  m_hit.x = point.x;
  m_hit.time = XToTime(point.x, FALSE);
  m_hit.y = m_nPressListY;
  m_hit.row = m_nPressRow;
  if (m_pRuler == nullptr) return;
  if (CTrackViewFrame* frame = GetFrame()) frame->ActivateTrackPane();
  ::ReleaseCapture();
  m_pRuler->GetSnapGrid().BuildPointList(RowToTrackKey(YToRow(point.y)));
  for (auto& [id, tool] : m_tools) {
    if (tool->IsActive() && tool->OnLButtonDown(this, flags, point.x, point.y)) return;
  }
  // Scrolling while the press lasts (the drag loop, the band) moves seven line steps at a time.
  m_pRuler->m_nLineStepFactor = 7;
  const BOOL shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0, alt = IsAltDown();
  m_bAltAtPress = alt;
  int row = -1;
  CStream* clip = nullptr;
  if (!alt && HitTestClip(point.x, point.y, &row, &clip, FALSE, CStream::kContentEnvelope, 1)) {
    PressOnClip(flags, point, clip, shift, ctrl, alt);
    return;
  }
  PressOffClips(flags, point, shift, ctrl, alt);
}

void CClipsView::PressOnClip(UINT, CPoint point, CStream* clip, BOOL shift, BOOL ctrl, BOOL alt) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return;
  CStream* oldFocus = m_pFocusClip;
  m_pFocusClip = clip;
  BOOL wasSelected = FALSE;
  if (selection->IsStreamInSelection(clip)) {
    CXTime a, b;
    const LONGLONG from = selection->GetStartTime(a).GetUTicks();
    const LONGLONG thru = selection->GetEndTime(b).GetUTicks();
    const LONGLONG t = RulerTime(point.x) + m_tOrigin;
    wasSelected = (t >= from && t < thru) || selection->IsClipSelected(clip, TRUE);
  }
  if (!wasSelected) {
    if (!shift && !ctrl) {
      InvalidateSelection();
      selection->DeselectAll();
    }
    SelectClipWithCopies(clip, TRUE);
    InvalidateSelection();
    BroadcastSelectionChange();
  }
  InvalidateClip(m_pFocusClip);
  if (oldFocus != nullptr && oldFocus != m_pFocusClip) InvalidateClip(oldFocus);
  RecordDragGeometry(point, shift);
  DROPEFFECT effect = DROPEFFECT_NONE;
  if (!g_bRecording) {
    m_nFeedbackShown = 0;
    m_llFeedbackTime = -1;
    m_nFeedbackRow = m_nFeedbackY = -1;
    if (m_hWnd != nullptr) UpdateWindow();
    CClipsViewDataSource source(this);
    if (DragLoopHook()) {
      effect = DragLoopHook()(this, &source);
    } else {
      effect = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr);
    }
  }
  if (effect == DROPEFFECT_MOVE) {
    // A target outside this pane took the clips as a move; a drop into this pane moves them itself
    // and answers copy.
    CCmdDelete::RunWithoutDialog(Selection(), FALSE);
  } else if (effect == DROPEFFECT_NONE) {
    CTrackViewFrame* frame = GetFrame();
    LONGLONG t = 0;
    if (frame != nullptr && frame->GetSetNowOnLeftClick() && !g_bPlaying && !alt && !shift && !ctrl &&
        SnappedClickTime(point.x, point.y, &t)) {
      m_pRuler->SetNow(t);
    }
    if ((wasSelected && ctrl) || (!ctrl && !shift)) {
      selection = Selection();
      InvalidateSelection();
      if (!ctrl) selection->DeselectAll();
      SelectClipWithCopies(clip, !ctrl);
      InvalidateSelection();
      BroadcastSelectionChange();
    }
  }
  if (m_pRuler != nullptr) m_pRuler->m_nLineStepFactor = 1;
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
}

void CClipsView::RecordDragGeometry(CPoint point, BOOL shift) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return;
  CXTime a, b;
  const LONGLONG from = selection->GetStartTime(a).GetUTicks();
  const LONGLONG thru = selection->GetEndTime(b).GetUTicks();
  int first = -1, last = -1;
  const auto rows = Rows();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    KVArray<CStream*>* streams = rows[static_cast<size_t>(row)].second->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      if (!selection->IsStreamInSelection(streams->GetItem(i))) continue;
      if (first < 0) first = row;
      last = row;
      break;
    }
  }
  first = std::max(first, 0);
  last = std::max(last, first);
  CClipsDragFields& d = m_drag;
  d.m_llDragStartTime = from;
  d.m_llDragEndTime = thru;
  d.m_llSelectionStart = from;
  d.m_nFirstRow = first;
  d.m_nDragFirstTrackY = RowToY(first);
  d.m_nBlockWidth = m_pRuler != nullptr ? m_pRuler->TimeToX(thru - from) : 0;
  d.m_nRowsCovered = last - first + 1;
  d.m_nDragFirstTrack = GetVisibleRowsBefore(first);
  d.m_nDragLastTrack = GetVisibleRowsBefore(last);
  d.m_nDragTrackSpan = d.m_nDragLastTrack - d.m_nDragFirstTrack;
  d.m_nDragOriginTrack = GetVisibleRowsBefore(YToRow(point.y)) - d.m_nDragFirstTrack;
  d.m_llDragOriginTime = RulerTime(point.x) + m_tOrigin - from;
  const LONGLONG originPixel = m_pRuler != nullptr ? m_pRuler->TimeToPixel(m_tOrigin) : 0;
  const int x0 = m_pRuler != nullptr ? static_cast<int>(m_pRuler->TimeToPixel(from) - originPixel) : 0;
  d.m_nDragOffsetX = point.x - x0;
  d.m_nDragOffsetY = point.y - RowToY(first);
  d.m_nDragState1 = d.m_nDragState2 = 0;
  d.m_nSnapOffset = 0;
  if (!shift && m_pRuler != nullptr && m_pRuler->GetSnapGrid().m_bOn && m_pRuler->m_nMoveMode == 0) {
    // Move by: the drop keeps the block's distance from the grid point its left edge snaps to.
    const LONGLONG snapped = XToTime(x0, TRUE);
    d.m_nSnapOffset = x0 - static_cast<int>(m_pRuler->TimeToPixel(snapped) - originPixel);
  }
}

void CClipsView::PressOffClips(UINT, CPoint point, BOOL shift, BOOL ctrl, BOOL alt) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return;
  CStream* oldFocus = m_pFocusClip;
  m_pFocusClip = nullptr;
  InvalidateClip(oldFocus);
  if (alt && shift) {
    // The time and track selection grows to the click, at the end nearer to it.
    CXTime a, b;
    LONGLONG from = selection->GetStartTime(a).GetUTicks();
    LONGLONG thru = selection->GetEndTime(b).GetUTicks();
    const LONGLONG middle = (from + thru) / 2;
    const LONGLONG t = RulerTime(point.x) + m_tOrigin;
    CSnapGrid& grid = m_pRuler->GetSnapGrid();
    const LONGLONG half = (grid.m_bOn ? GridStepAt(t) : 1) / 2;
    const LONGLONG before = grid.SnapTime(t - half), after = grid.SnapTime(t + half);
    if (after > middle) {
      thru = after;
    } else if (before < middle) {
      from = before;
    }
    int first = 0, last = 0;
    if (selection->IsAnythingSelected()) {
      first = 2048;
      for (int row = 0, n = GetTrackCount(); row < n; ++row) {
        CTrack* track = GetTrackOfRow(row);
        if (track == nullptr || !selection->IsTrackSelected(track->GetId())) continue;
        first = std::min(first, row);
        last = std::max(last, row);
      }
      if (first == 2048) first = 0;
    }
    if (m_nPressRow > (first + last) / 2) {
      last = m_nPressRow;
    } else {
      first = m_nPressRow;
    }
    InvalidateSelection();
    selection->DeselectAll();
    SelectTracksAndRange(first, last, from, thru);
    InvalidateSelection();
    BroadcastSelectionChange();
    return;
  }
  if ((alt && !shift) || (!shift && !ctrl)) ClearSelection();
  m_nMouseMode = 3;
  // The band keeps the keyboard focus where it is: the pane has no keys of its own yet, and taking
  // the focus here raced the frame taking it back at the release.
  if (m_hWnd != nullptr) SetCapture();
  const LONGLONG t = XToTime(point.x, FALSE);
  m_band = TimeBand{t, t, point.y, point.y};
  GetRowBand(&m_band, point.y);
  if (alt) {
    SnapRange(&m_band, 3);
    SnapToZeroCrossings(&m_band);
  }
  if (m_hWnd != nullptr) UpdateWindow();
  DrawBand(m_band, alt);
}

// ---- move ----

void CClipsView::OnMouseMove(UINT flags, CPoint point) {
  m_lastMouse = point;
  Default();
  if (m_pRuler == nullptr) return;
  const int row = YToRow(point.y);
  if (row < GetTrackCount() && GetTrackOfRow(row) == nullptr) return;
  m_pRuler->GetSnapGrid().UpdatePointList(RowToTrackKey(row));
  if (m_hWnd != nullptr) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    ::TrackMouseEvent(&track);
  }
  CTrackViewFrame* frame = GetFrame();
  if (!m_bSuppressStatusTime && frame != nullptr) frame->ShowTimeInStatusBar(RulerTime(std::max<int>(point.x, 0)) + m_tOrigin);
  m_bSuppressStatusTime = FALSE;
  for (auto& [id, tool] : m_tools) {
    if (!tool->IsActive()) continue;
    ++m_nToolCalls;
    const BOOL taken = tool->OnMouseMove(this, flags, point.x, point.y);
    --m_nToolCalls;
    if (taken) {
      if (id == CMouseTool::kFade || id == CMouseTool::kCrop) m_bSuppressStatusTime = TRUE;
      return;
    }
  }
  const BOOL alt = IsAltDown();
  if (::GetCapture() == nullptr) {
    int hitRow = -1;
    CStream* clip = nullptr;
    const bool over = HitTestClip(point.x, point.y, &hitRow, &clip, TRUE, -1, 0);
    ::SetCursor(!over || alt || g_bRecording ? ::LoadCursor(nullptr, IDC_ARROW) : m_cursors[4]);
    return;
  }
  TimeBand copy = m_band;
  if (m_nMouseMode == 3) {
    if (point.y >= 0 && point.y <= m_rcClient.Height()) GetRowBand(&copy, point.y);
    if (point.x < 0) {
      copy.end = 0;
    } else if (point.x <= m_rcClient.Width()) {
      copy.end = RulerTime(point.x) + m_tOrigin;
    }
    if (copy.start == m_band.start && copy.end == m_band.end && copy.top == m_band.top &&
        copy.bottom == m_band.bottom && point.y > m_rcClient.top && point.y < m_rcClient.bottom) {
      return;
    }
    DrawBand(m_band, m_bAltAtPress);
  }
  AutoScroll(this, point, FALSE, FALSE, kAutoScrollEdge);
  // The band's start row stays under the press while the rows scroll.
  m_band = TimeBand{m_hit.time, XToTime(point.x, FALSE), m_nPressListY - RowOrigin(), point.y};
  if (m_band.end < m_band.start) std::swap(m_band.start, m_band.end);
  if (m_band.bottom < m_band.top) std::swap(m_band.top, m_band.bottom);
  if (m_bAltAtPress) {
    GetRowBand(&m_band, point.y);
    SnapRange(&m_band, 3);
    SnapToZeroCrossings(&m_band);
  }
  if (m_nMouseMode == 3) DrawBand(m_band, m_bAltAtPress);
}

// ---- release ----

void CClipsView::OnLButtonUp(UINT flags, CPoint point) {
  Default();
  m_lastMouse = point;
  if (m_pRuler == nullptr) return;
  m_pRuler->GetSnapGrid().InvalidatePointList();
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
  // Every tool that recorded the press hears the release; the first that takes it ends it.
  for (auto& [id, tool] : m_tools) {
    if (!tool->m_bButtonDown) continue;
    if (tool->OnLButtonUp(this, flags, point.x, point.y)) return;
  }
  m_pRuler->m_nLineStepFactor = 1;
  if (::GetCapture() == nullptr && m_bDoubleClickPending) {
    m_bDoubleClickPending = FALSE;
    RunDoubleClickAction(flags, point.x, point.y);
    return;
  }
  if (m_hWnd != nullptr && ::GetCapture() == m_hWnd) {
    const int x = std::max<int>(point.x, 0), y = std::max<int>(point.y, 0);
    const BOOL shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
    CTrkEvtSelection* selection = Selection();
    if (!g_bPlaying && !shift && !ctrl && std::abs(m_pRuler->TimeToX(m_band.end - m_band.start)) < 4) {
      LONGLONG t = 0;
      CTrackViewFrame* frame = GetFrame();
      if (SnappedClickTime(x, point.y, &t) && frame != nullptr && frame->GetSetNowOnLeftClick()) m_pRuler->SetNow(t);
      if (selection != nullptr) selection->DeselectAll();
    } else if (m_nMouseMode == 3) {
      DrawBand(m_band, m_bAltAtPress);
      m_nMouseMode = 0;
      TimeBand band{m_hit.time, XToTime(x, FALSE), m_nPressListY - RowOrigin(), y};
      if (band.end < band.start) std::swap(band.start, band.end);
      if (band.bottom < band.top) std::swap(band.top, band.bottom);
      if (band.start != band.end || m_bAltAtPress) {
        if (!m_bAltAtPress) {
          int first = YToRow(band.top - 4);
          if (RowToY(first) < band.top - 4) ++first;
          int last = YToRow(band.bottom + 4);
          if (band.bottom + 4 < RowToY(last) + GetRowHeight(last)) --last;
          if (first <= last && SelectClipsInBand(first, last, m_pRuler->TimeToX(band.start), m_pRuler->TimeToX(band.end), ctrl))
            InvalidateSelection();
        } else if (selection != nullptr) {
          GetRowBand(&band, y);
          SnapRange(&band, 3);
          SnapToZeroCrossings(&band);
          const int r = YToRow(y);
          SelectTracksAndRange(std::min(m_nPressRow, r), std::max(m_nPressRow, r), band.start, band.end);
          InvalidateSelection();
        }
        BroadcastSelectionChange();
      }
    }
  }
  OnCancelMode();
}

// ---- the right button ----

void CClipsView::OnRButtonDown(UINT flags, CPoint point) {
  m_hit = ToolViewHit(point, this);
  const int row = YToRow(point.y);
  if (row < GetTrackCount()) {
    if (auto* document = dynamic_cast<CBaseDocument*>(GetDocument())) document->SetCurrentTrack(RowToTrackKey(row), TRUE);
  }
  if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope)) {
    if (envelope->OnRButtonDown(this, flags, point.x, point.y)) return;
  }
  if ((flags & MK_LBUTTON) != 0) {
    DrawRubberBand(m_band);
    m_nLassoAxis = (m_nLassoAxis + 1) % 3;
    DrawRubberBand(m_band);
  }
  Default();
}

void CClipsView::OnRButtonUp(UINT, CPoint point) {
  m_lastMouse = point;
  CTrackViewFrame* frame = GetFrame();
  LONGLONG t = 0;
  if (!g_bPlaying && frame != nullptr && frame->GetSetNowOnRightClick() && SnappedClickTime(point.x, point.y, &t))
    m_pRuler->SetNow(t);
  Default();
}

void CClipsView::OnFadeCurve(UINT id) {
  if (auto* fade = dynamic_cast<CFadeTool*>(GetTool(CMouseTool::kFade))) fade->OnCurveCommand(id);
}

// ---- cancel, cursor, leave ----

void CClipsView::OnCancelMode() {
  Default();
  if (m_pRuler != nullptr) m_pRuler->m_nLineStepFactor = 1;
  m_nToolCalls = 0;
  if (::GetCapture() != nullptr) {
    for (auto& [id, tool] : m_tools) tool->OnCancelMode(this);
  }
  ::ClipCursor(nullptr);
  if (m_hWnd != nullptr && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  if (m_nMouseMode == 3) DrawRubberBand(m_band);
  ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  m_nMouseMode = 0;
  m_bDoubleClickPending = FALSE;
  m_bAltAtPress = FALSE;
  if (CWnd* parent = GetParentFrame()) parent->SetFocus();
}

BOOL CClipsView::OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }

void CClipsView::OnMouseLeave() {
  if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope)) envelope->OnCancelMode(this);
}

// ---- the time ruler's presses ----

BOOL CClipsView::RulerPress(CWnd* ruler, UINT flags, CPoint point) {
  m_pRulerTool = nullptr;
  for (auto& [id, tool] : m_tools) {
    if (!tool->IsActive()) continue;
    if (tool->OnLButtonDown(ruler, flags, point.x, point.y)) {
      m_pRulerTool = tool;
      return TRUE;
    }
    // A tool that did not take the press holds no gesture: the ruler keeps its own drag.
    tool->OnCancelMode(ruler);
  }
  return FALSE;
}

BOOL CClipsView::RulerBusy() { return m_pRulerTool != nullptr && m_pRulerTool->m_bButtonDown ? TRUE : FALSE; }

void CClipsView::RulerMove(CWnd* ruler, UINT flags, CPoint point) {
  if (RulerBusy()) m_pRulerTool->OnMouseMove(ruler, flags, point.x, point.y);
}

void CClipsView::RulerUp(CWnd* ruler, UINT flags, CPoint point) {
  if (!RulerBusy()) return;
  CMouseTool* tool = m_pRulerTool;
  m_pRulerTool = nullptr;
  tool->OnLButtonUp(ruler, flags, point.x, point.y);
}

// ---- the lassos ----

void CClipsView::SplitAtBand() {
  TimeBand band = m_band;
  if (band.end < band.start) std::swap(band.start, band.end);
  if (band.bottom < band.top) std::swap(band.top, band.bottom);
  CTrkEvtSelection* selection = Selection();
  CSeq* seq = Seq();
  if (selection == nullptr || seq == nullptr) return;
  const int first = YToRow(band.top + 2), last = YToRow(band.bottom - 2);
  SelectTracksAndRange(first, last, band.start, band.end);
  InvalidateSelection();
  if (m_pRuler != nullptr) m_pRuler->SetNow(band.start);
  ITimeConvert* converter = seq->GetTimeConverter();
  const CXTime range[2] = {CXTime(converter, XTimeUTicks{band.start}), CXTime(converter, XTimeUTicks{band.end})};
  const bool wide = m_pRuler != nullptr && std::abs(m_pRuler->TimeToX(band.end - band.start)) > 3;
  auto command = std::make_unique<CCmdSplitClips>();
  if (command->RunOnRange(selection, wide ? range : nullptr) && command->CanUndo()) {
    if (CKorvantaDoc* document = KorvantaDoc(); document != nullptr && document->GetUndoHistory().Add(command.get()))
      command.release();
  }
  selection = Selection();
  InvalidateSelection();
  selection->DeselectAll();
  BroadcastSelectionChange();
}

void CClipsView::ZoomToBand(CPoint point, BOOL select, int alt) {
  CTrackViewFrame* frame = GetFrame();
  const int r = YToRow(std::max<int>(point.y, 0));
  const int first = std::min(m_nPressRow, r), last = std::max(m_nPressRow, r);
  TimeBand band = m_band;
  if (band.end < band.start) std::swap(band.start, band.end);
  if (band.bottom < band.top) std::swap(band.top, band.bottom);
  if (select) {
    SelectTracksAndRange(first, last, band.start, band.end);
    InvalidateSelection();
  }
  if (frame == nullptr || m_pRuler == nullptr) return;
  if (band.start == band.end || band.top == band.bottom) {
    const BOOL out = alt < 0 ? IsAltDown() : (alt != 0 ? TRUE : FALSE);
    frame->SendMessage(WM_COMMAND, out ? CTrackViewFrame::kIdSmallerTracks : CTrackViewFrame::kIdTallerTracks, 0);
    m_pRuler->SendMessage(WM_COMMAND, out ? CXTimeRulerView::kIdZoomOut : CXTimeRulerView::kIdZoomIn, 0);
    m_pRuler->CenterTime(band.start);
    int shownRows = 0;
    for (int y = 0, row = YToRow(0); y < m_rcClient.Height() && row < GetTrackCount(); ++row, ++shownRows)
      y += std::max(GetRowHeight(row), 1);
    frame->SetStripTopRow(std::max(0, first - shownRows / 2), 0);
    if (auto* document = KorvantaDoc()) {
      const int key = RowToTrackKey(first);
      document->SetCurrentTrack(key, FALSE);
      document->NotifyViews(this, kv::hint::kCurrentTrackChanged,
                            static_cast<LONG>((key << 16) | (document->GetCurrentTrack() & 0xFFFF)));
    }
  } else {
    if (m_nLassoAxis != 2) frame->FitTrackRangeToWindow(first, std::min(last, GetTrackCount() - 1));
    if (m_nLassoAxis != 1) m_pRuler->SetVisibleRange(band.start, band.end);
    if (CTrackView* tracks = frame->GetTrackView()) tracks->LayoutStrips(TRUE, 0, FALSE, 0);
    if (CZoomFader* fader = frame->GetFader(CTrackViewFrame::kIdHorzFader)) fader->SetPos(m_pRuler->GetZoom(), FALSE);
    if (CZoomFader* fader = frame->GetFader(CTrackViewFrame::kIdTrackFader))
      fader->SetPos(static_cast<float>(GetVerticalZoomLevel()), FALSE);
  }
  CTrackView* tracks = frame->GetTrackView();
  if (tracks == nullptr || !tracks->IsZoomKeyDown()) frame->PostMessage(WM_COMMAND, kIdZoomTool, 0);
}

void CClipsView::GetChannelBand(TimeBand* out, CPoint point, int channelMode) {
  int top = RowToY(m_nPressRow);
  const int height = GetRowHeight(m_nPressRow);
  int bottom = top + height;
  int centre = 0;
  switch (channelMode) {
    case 1:
      centre = top + height / 4;
      bottom = top + height / 2;
      break;
    case 2:
      centre = top + static_cast<int>(3 * height / 4.0 + 0.5);
      top += height / 2;
      break;
    case 3: centre = top + static_cast<int>(height / 2.0 + 0.5); break;
    default: break;
  }
  const int distance = std::abs(centre - point.y);
  out->top = std::max(centre - distance, top);
  out->bottom = std::min(centre + distance, bottom);
}

void CClipsView::ZoomToChannelBand(int channelMode) {
  TimeBand band = m_band;
  if (band.end < band.start) std::swap(band.start, band.end);
  if (band.bottom < band.top) std::swap(band.top, band.bottom);
  CTVStateManager* manager = Manager();
  CTrackViewFrame* frame = GetFrame();
  StripState state;
  if (manager == nullptr || frame == nullptr || manager->GetState(0, m_nPressRow, &state) != S_OK) return;
  // A band without height has no amplitude to zoom to.
  const int bandHeight = band.bottom - band.top;
  if (bandHeight <= 0) return;
  const int k = channelMode == 3 ? 1 : 2;
  state.laneZoom = (static_cast<double>(state.height) * state.laneZoom) / (static_cast<double>(bandHeight) * k);
  manager->SetState(0, m_nPressRow, &state);
  if (m_pRuler != nullptr) {
    m_pRuler->SetVisibleRange(band.start, band.end);
    if (CZoomFader* fader = frame->GetFader(CTrackViewFrame::kIdHorzFader)) fader->SetPos(m_pRuler->GetZoom(), FALSE);
  }
  if (m_hWnd != nullptr) Invalidate(TRUE);
  if (frame->GetSplitter().m_hWnd != nullptr) frame->GetSplitter().Invalidate(FALSE);
  CTrackView* tracks = frame->GetTrackView();
  if (tracks == nullptr || !tracks->IsZoomKeyDown()) frame->PostMessage(WM_COMMAND, kIdZoomTool, 0);
}

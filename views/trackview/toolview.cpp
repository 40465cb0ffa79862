#include "views/trackview/toolview.h"

#include <algorithm>
#include <cstdlib>

#include "app/document/korvantadoc.h"
#include "app/ruler/snapgrid.h"
#include "app/selection/shapecache.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "base/ui/drawhelpers.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "app/framework/appregkey.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvbaseview.h"

ToolViewHit::ToolViewHit(CPoint point, CToolView* view)
    : x(point.x), time(view->XToTime(point.x, FALSE)), y(point.y), row(view->YToRow(point.y)) {}

CToolView::CToolView() {
  CAppRegKey key("ToolView", FALSE);
  m_nHorizontalSnap = static_cast<int>(key.GetDword("HorizontalSnap", 1000));
  m_dVerticalSnap = static_cast<double>(key.GetDword("VerticalSnap", 5)) / 100.0;
}

void CToolView::SetTimeOrigin(LONGLONG origin) {
  // A move gesture's range stays on the same content while the pane scrolls.
  const LONGLONG delta = origin - m_tOrigin;
  m_dragged.range.start += delta;
  m_dragged.range.end += delta;
  m_tOrigin = origin;
}

BOOL CToolView::ScrollRequest(CWnd* pane, CXTimeRulerView* ruler, UINT code, UINT position, BOOL doScroll) {
  const bool horizontal = ruler != nullptr && ruler->ScrollsColumn(code, position);
  const bool vertical = ((code >> 8) & 0xFF) != 0xFF;
  if (!horizontal && !vertical) return FALSE;
  if (!doScroll) return TRUE;
  if (vertical && pane->GetSafeHwnd() != nullptr) {
    pane->Invalidate(FALSE);
    pane->UpdateWindow();
  }
  return TRUE;
}

LONGLONG CToolView::XToTime(int x, BOOL snap) {
  const LONGLONG t = m_tOrigin + (m_pRuler != nullptr ? m_pRuler->XToTime(x) : 0);
  if (!snap || m_pRuler == nullptr) return t;
  return m_pRuler->GetSnapGrid().SnapTime(t < 0 ? 0 : t);
}

LONGLONG CToolView::GridStepAt(LONGLONG t) {
  if (m_pRuler == nullptr) return 0;
  return static_cast<LONGLONG>(m_pRuler->GetSnapGrid().GetGridStep(UTicksToTicks(t))) * kUTicksPerTick;
}

void CToolView::GetRowBand(ToolViewRange* out, int y) {
  CTrackViewFrame* frame = GetFrame();
  if (frame == nullptr || frame->GetStateManager() == nullptr) return;
  int r = YToRow(y);
  const int rows = m_pStripsPane != nullptr ? m_pStripsPane->GetStripCount(TRUE) : 0;
  r = std::min(r, rows - 1);
  const int lo = std::min(r, m_hit.row);
  const int hi = std::max(r, m_hit.row);
  out->top = std::max(0, RowToY(lo));
  out->bottom = std::min(RowToY(hi + 1) - 1, m_rcClient.Height());
}

void CToolView::SnapRange(ToolViewRange* range, int flags) {
  if (range->start < 0) range->start = 0;
  if (flags & 1) range->start -= GridStepAt(range->start) / 2;
  // One tick short of half a step: an end already on a grid point stays there rather than tying
  // up to the next one, so the end is rounded up exactly as the start is rounded down.
  if (flags & 2) {
    const LONGLONG step = GridStepAt(range->end);
    if (step > 0) range->end += step / 2 - kUTicksPerTick;
  }
  if (range->start < 0) range->start = 0;
  if (m_pRuler == nullptr) return;
  CSnapGrid& grid = m_pRuler->GetSnapGrid();
  range->start = grid.SnapTime(range->start);
  range->end = grid.SnapTime(range->end);
}

BOOL CToolView::AutoScroll(CWnd* view, CPoint point, BOOL noVertical, BOOL noHorizontal, int margin) {
  auto* splitter = dynamic_cast<CSplitterWnd*>(view != nullptr ? view->GetParent() : nullptr);
  auto* asView = dynamic_cast<CView*>(view);
  if (splitter == nullptr || asView == nullptr) return FALSE;
  BOOL result = FALSE;
  if (!noHorizontal) {
    int step = 0;
    const bool primed = m_lastScroll.x != -1;
    const bool resting = m_bScrollRepeat && point == m_lastScroll;
    bool tried = false;
    if (m_tOrigin > 0 && m_lastMouse.x < margin) {
      if (primed && (resting || point.x < m_lastScroll.x || point.x < m_rcClient.left)) {
        tried = true;
        if (splitter->DoScroll(asView, MAKEWORD(SB_LINEUP, 0xFF), TRUE)) step = -TicksToPixels(960);
      }
    } else if (point.x > m_rcClient.right - margin) {
      if (primed && (resting || point.x > m_lastScroll.x || point.x > m_rcClient.right)) {
        tried = true;
        if (splitter->DoScroll(asView, MAKEWORD(SB_LINEDOWN, 0xFF), TRUE)) step = TicksToPixels(960);
      }
    }
    if (tried) {
      if (RepaintRowOnScroll()) InvalidateRow(YToRow(point.y), nullptr);
      if (step != 0) {
        m_dragAnchor.x -= step;
        result = TRUE;
        m_bScrollRepeat = TRUE;
      }
    }
  }
  if (!noVertical) {
    int dy = 0;
    if (point.y < 0) {
      if (splitter->DoScroll(asView, MAKEWORD(0xFF, SB_LINEUP), TRUE)) dy = RowsHeight(1);
    } else if (point.y > m_rcClient.bottom) {
      if (splitter->DoScroll(asView, MAKEWORD(0xFF, SB_LINEDOWN), TRUE)) dy = -RowsHeight(1);
    }
    if (dy != 0) {
      m_dragRange.Offset(0, dy);
      m_dragAnchor.y += dy;
      result = TRUE;
    }
  }
  m_lastScroll = point;
  if (result) DelayDragStart(view, nullptr, 100);
  return result;
}

bool CToolView::HitsLastNode(CShapeCache* cache, LONGLONG time, double value) const {
  if (cache == nullptr || cache->m_nodes.empty()) return false;
  const CShapeCacheItem& node = cache->m_nodes.back();
  if (node.m_kind != 3) return false;
  // No counted time value per node: a rebuild asks this of every shape.
  const LONGLONG at = CXTime::SamplesOf(node.m_time.GetValue().GetConverter(), XTimeValue::FromUTicks(time), nullptr, 0);
  const LONGLONG difference = node.GetSamples() - at;
  return difference > -m_nHorizontalSnap && difference < m_nHorizontalSnap && std::abs(node.m_value - value) < m_dVerticalSnap;
}

void CToolView::DragRangeAt(ToolViewRange* out, int x, int row, const ToolViewDragged& dragged) {
  const int all = m_pStripsPane != nullptr ? m_pStripsPane->GetStripCount(TRUE) : 0;
  const int shown = m_pStripsPane != nullptr ? m_pStripsPane->GetStripCount(FALSE) : 0;
  int y = 0;
  if (row >= all) {
    y = shown + (row - all) - dragged.grabRow;
  } else {
    y = std::max(0, GetVisibleRowsBefore(row) - dragged.grabRow);
  }
  y = std::max(0, std::min(y, shown));
  out->top = y;
  out->bottom = y + dragged.rows;
  const LONGLONG rulerTime = m_pRuler != nullptr ? m_pRuler->XToTime(x) : 0;
  out->start = std::max<LONGLONG>(0, rulerTime - dragged.grabTime);
  out->end = out->start + (dragged.range.end - dragged.range.start);
}

void CToolView::RangeToRect(RECT* out, const ToolViewRange& range) {
  CRect r;
  const int width = m_rcClient.Width();
  auto pixel = [this](LONGLONG d) { return m_pRuler != nullptr ? m_pRuler->TimeToX(d) : 0; };
  r.left = range.start >= m_tOrigin ? pixel(range.start - m_tOrigin) : -10;
  const LONGLONG visibleEnd = m_tOrigin + (m_pRuler != nullptr ? m_pRuler->XToTime(width) : 0);
  r.right = range.end > visibleEnd ? width + 10 : pixel(range.end - m_tOrigin);
  const int shown = m_pStripsPane != nullptr ? m_pStripsPane->GetStripCount(FALSE) : 0;
  r.top = RowToY(GetShownRow(range.top));
  if (range.bottom < shown) {
    const int bottomRow = GetShownRow(range.bottom);
    r.bottom = RowToY(bottomRow) + GetRowHeight(bottomRow);
  } else {
    const int base = shown > 0 ? RowToY(GetShownRow(shown - 1)) + GetRowHeight(GetShownRow(shown - 1)) : 0;
    int k = 0;
    if (range.top < shown) {
      k = range.bottom - shown;
    } else {
      k = range.bottom - range.top;
      r.top = base;
    }
    r.bottom = base + (k + 1) * kRowPastEndHeight;
  }
  r.NormalizeRect();
  *out = r;
}

void CToolView::DrawMeasureLines(CDC* dc, CMeterMap* meters, const RECT& rect, LONGLONG first, LONGLONG last) {
  if (m_pRuler == nullptr || meters == nullptr) return;
  CPen pen(PS_SOLID, 1, GetScreenColor(2));
  CPen* old = dc->SelectObject(&pen);
  auto measureTime = [meters](int measure) {
    TIME tick = 0;
    meters->MBTToTicks(&tick, std::max(measure, 1), 1, 0);
    return static_cast<LONGLONG>(tick) * kUTicksPerTick;
  };
  int m = meters->TicksToMeasure(UTicksToTicks(first));
  const LONGLONG x0 = m_pRuler->TimeToPixel(measureTime(m));
  const LONGLONG x1 = m_pRuler->TimeToPixel(measureTime(m + 1));
  const int step = x1 - x0 < 6 ? 2 : 1;
  if (step == 2 && m % 2 == 0) --m;
  const LONGLONG limit = last + m_pRuler->XToTime(static_cast<int>(x1 - x0));
  const LONGLONG base = m_pRuler->TimeToPixel(first);
  for (LONGLONG t = measureTime(m); t < limit; m += step, t = measureTime(m)) {
    const int x = static_cast<int>(m_pRuler->TimeToPixel(t) - base);
    dc->MoveTo(x, 0);
    dc->LineTo(x, rect.bottom);
  }
  dc->SelectObject(old);
}

bool CanEditTracks(CTrkEvtSelection* selection) {
  if (g_bRecording) return false;
  if (selection == nullptr) return false;
  if (selection->IsAnythingSelected()) return true;
  CSeq* seq = selection->GetSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  return seq != nullptr && doc != nullptr && seq->GetTrack(doc->GetCurrentTrack()) != nullptr;
}

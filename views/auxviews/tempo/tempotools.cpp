#include "views/auxviews/tempo/tempotools.h"

#include <algorithm>
#include <new>

#include "app/document/docfile.h"
#include "app/controls/toolcursors.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/transport/timeruler.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "platform/ui/app.h"
#include "midi/transportedit.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wndapi.h"
#include "views/auxviews/tempo/tempoedit.h"
#include "views/auxviews/tempo/tempoview.h"

namespace kv::tempoview {

namespace {
constexpr std::int32_t kLowest = 800;
constexpr std::int32_t kHighest = 25000;

bool Recording() { return kv::transport::Control().IsRecording() != FALSE; }

int LowestRow(const CTempoView* view) { return std::min(kHighest / view->GetUnitsPerPixel(), view->ClientHeight()); }

int ClientWidth(const CTempoView* view) {
  CRect client;
  view->GetClientRect(&client);
  return client.Width();
}

void NoMemory() { kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.").GetString()); }

void PaintBand(CTempoView* view, int x1, int x2, int y, int bottom, int colour) {
  CClientDC dc(view);
  CRect r(std::min(x1, x2), y, std::max(x1, x2) + 1, bottom);
  dc.FillSolidRect(&r, GetScreenColor(colour));
}

void Release(CTempoView* view) {
  if (::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
}
}  // namespace

std::int32_t RowTempo(const CTempoView* view, int y) { return std::clamp(view->TempoOfY(y), kLowest, kHighest); }

BOOL ReplaceTempoRange(CTempoView* view, TIME from, TIME to, const std::vector<TempoEntry>& adds) {
  // Of changes on one tick the later one stays; the ticks come in order.
  std::vector<TempoEntry> unique;
  try {
    for (const TempoEntry& e : adds) {
      if (!unique.empty() && unique.back().tick == e.tick) {
        unique.back() = e;
      } else {
        unique.push_back(e);
      }
    }
  } catch (const std::bad_alloc&) {
    NoMemory();
    return FALSE;
  }
  return ::ReplaceTempoRange(view != nullptr ? view->GetKorvantaDoc() : nullptr, from, to, unique);
}

namespace {
HCURSOR ToolCursor(const char* name) {
  RegisterToolCursors();
  return ::LoadCursorA(AfxGetResourceHandle(), name);
}
}  // namespace

}  // namespace kv::tempoview

using namespace kv::tempoview;

// ---- select ---------------------------------------------------------------------------------

void CGridToolSelect::Select(CTempoView* view, int from, int to) {
  CKorvantaDoc* doc = view->GetKorvantaDoc();
  CSeq* seq = view->GetSeq();
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (seq == nullptr || selection == nullptr) return;
  const CXTime a(seq->GetTimeServer(), static_cast<TIME>(std::min(from, to)));
  const CXTime b(seq->GetTimeServer(), static_cast<TIME>(std::max(from, to)));
  selection->SetTimeRange(&a, &b, FALSE);
  holder->NotifyChanged(view);
}

CGridToolSelect::CGridToolSelect() : m_hArrow(::LoadCursorA(nullptr, IDC_ARROW)), m_hZoom(ToolCursor("LASSOZOOM")) {}

HCURSOR CGridToolSelect::Cursor(const CTempoView* view) const { return view->IsZoomToolOn() ? m_hZoom : m_hArrow; }

void CGridToolSelect::OnRepeat(CTempoView* view) {
  view->KillTimer(kRepeatTimer);
  if (::GetCapture() == view->GetSafeHwnd()) view->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(m_moved.x, m_moved.y));
}

void CGridToolSelect::OnLButtonDown(CTempoView* view, UINT flags, CPoint point) {
  m_anchor = point;
  m_last = point;
  view->Lasso() = CRect(point.x, point.y, point.x, point.y);
  const int tick = view->TickOfX(point.x);
  m_nAnchorTick = m_nTick = tick;
  m_bDragged = false;
  CSeq* seq = view->GetSeq();
  CKorvantaDoc* doc = view->GetKorvantaDoc();
  CTrkEvtSelection* selection = doc != nullptr && doc->GetDocSelection() != nullptr ? doc->GetDocSelection()->GetSelection() : nullptr;
  m_nStart = m_nEnd = tick;
  if (seq != nullptr && selection != nullptr) {
    CXTime a(seq->GetTimeServer());
    CXTime b(seq->GetTimeServer());
    selection->GetStartTime(a);
    selection->GetEndTime(b);
    m_nStart = UTicksToTicks(a.GetUTicks());
    m_nEnd = UTicksToTicks(b.GetUTicks());
  }
  const int lo = std::min(m_nStart, m_nEnd);
  const int hi = std::max(m_nStart, m_nEnd);
  if (!view->IsZoomToolOn() && (flags & (MK_SHIFT | MK_CONTROL)) != 0) {
    int from = lo;
    int to = hi;
    if (lo < tick && tick < hi) {
      (tick - lo < hi - tick ? from : to) = tick;
    } else {
      from = std::min(lo, tick);
      to = std::max(hi, tick);
    }
    Select(view, from, to);
    view->Invalidate();
    return;
  }
  view->SetCapture();
  m_bPressed = true;
  view->SetDragRange(true, tick, tick);
  if (view->IsZoomToolOn()) view->DrawLasso();
}

void CGridToolSelect::OnRButtonDown(CTempoView* view, UINT, CPoint point) {
  view->DrawLasso();
  view->SetLassoMode((view->GetLassoMode() + 1) % 3);
  view->Lasso().right = point.x;
  view->Lasso().bottom = point.y;
  view->DrawLasso();
}

void CGridToolSelect::OnMouseMove(CTempoView* view, UINT, CPoint point) {
  if (::GetCapture() != view->GetSafeHwnd()) return;
  CRect client;
  view->GetClientRect(&client);
  // Beyond an edge the graph scrolls a line that way, the point held at the edge.
  const UINT horizontal = point.x < 0 ? SB_LINELEFT : point.x >= client.Width() ? SB_LINERIGHT : 0xFF;
  const UINT vertical = point.y < 0 ? SB_LINEUP : point.y >= client.Height() ? SB_LINEDOWN : 0xFF;
  bool scrolled = false;
  if (auto* splitter = dynamic_cast<CSplitterWndEx*>(view->GetParent())) {
    if (horizontal != 0xFF && view->GetRuler() != nullptr) {
      scrolled = splitter->ScrollViewTo(view->GetRuler(), static_cast<int>(horizontal), -1, 0, TRUE) != FALSE;
    }
    if (vertical != 0xFF) scrolled = splitter->ScrollViewTo(view, -1, static_cast<int>(vertical), 0, TRUE) != FALSE || scrolled;
  }
  if (scrolled) {
    view->UpdateWindow();
    // While the button stays down the move comes again, so that the graph goes on scrolling.
    m_moved = point;
    view->SetTimer(kRepeatTimer, kRepeatMs, nullptr);
  }
  point.x = std::clamp<int>(point.x, 0, std::max(0, client.Width() - 1));
  point.y = std::clamp<int>(point.y, 0, std::max(0, client.Height() - 1));
  m_last = point;
  if (m_bPressed) {
    // Under 3 pixels a press stays a click, unless the graph scrolled.
    if (std::abs(point.x - m_anchor.x) < 3 && !scrolled) return;
    m_bPressed = false;
    m_bDragged = true;
  }
  const int tick = view->TickOfX(point.x);
  if (tick == m_nTick && !view->IsZoomToolOn()) return;
  m_nStart = std::min(m_nAnchorTick, tick);
  m_nEnd = std::max(m_nAnchorTick, tick);
  if (view->IsZoomToolOn()) view->DrawLasso();
  view->Lasso().right = point.x;
  view->Lasso().bottom = point.y;
  if (view->IsZoomToolOn()) view->DrawLasso();
  m_nTick = tick;
  view->SetDragRange(true, m_nStart, m_nEnd);
  if (!view->IsZoomToolOn()) view->Invalidate();
}

void CGridToolSelect::OnLButtonUp(CTempoView* view, UINT flags, CPoint) {
  if (::GetCapture() != view->GetSafeHwnd()) return;
  ::ReleaseCapture();
  view->KillTimer(kRepeatTimer);
  view->SetDragRange(false);
  const bool dragged = m_bDragged;
  m_bPressed = false;
  m_bDragged = false;
  if (Cancels(flags)) {
    if (dragged) view->Invalidate();
    return;
  }
  if (!view->IsZoomToolOn()) {
    if (dragged) {
      Select(view, m_nStart, m_nEnd);
    } else {
      Select(view, m_nAnchorTick, m_nAnchorTick);
    }
    view->Invalidate();
    return;
  }
  view->DrawLasso();
  CTimeRulerView* ruler = view->GetRuler();
  const int mode = view->GetLassoMode();
  if (!dragged || m_anchor.y == m_last.y) {
    // A click zooms in one step (out with Alt) around the point.
    CFrameWnd* frame = view->GetParentFrame();
    const bool alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
    if (frame != nullptr) {
      frame->PostMessage(WM_COMMAND, alt ? 32943 : 32942, 0);
      frame->PostMessage(WM_COMMAND, alt ? 32941 : 32940, 0);
    }
    view->SetTopFromCenter(view->TempoOfY(m_last.y) + 1);
    if (ruler != nullptr) ruler->CenterTime(m_nStart);
    view->SetNowTick(m_nStart);
  } else {
    if ((mode == 0 || mode == 2) && ruler != nullptr && m_nEnd > m_nStart) ruler->ZoomToRange(m_nStart, m_nEnd);
    if (mode == 0 || mode == 1) {
      const std::int32_t top = view->TempoOfY(std::min(m_anchor.y, m_last.y));
      const std::int32_t bottom = std::max(8, view->TempoOfY(std::max(m_anchor.y, m_last.y)));
      view->ZoomToTempoRange(view->GetTopTempo(), view->TempoOfY(view->ClientHeight()), top, bottom);
    }
  }
  if (!view->IsZKeyHeld()) view->SetZoomTool(false);
  view->UpdateVScrollBar();
  view->Invalidate();
}

// ---- free-hand draw ---------------------------------------------------------------------------

std::vector<TempoEntry> CTempoToolFreeDraw::Changes(CTempoView* view, const std::vector<int>& columns, int minX, int maxX) {
  std::vector<TempoEntry> out;
  CTimeRulerView* ruler = view->GetRuler();
  int last = 0;
  for (int x = std::max(0, minX); x <= maxX && x < static_cast<int>(columns.size()); ++x) {
    const int value = columns[static_cast<size_t>(x)];
    if (value == 0 || value == last) continue;
    last = value;
    TempoEntry e;
    e.tempo = RowTempo(view, value - 1);
    int tick = view->TickOfX(x);
    if (ruler != nullptr && ruler->m_grid.m_bOn) tick = ruler->m_grid.Snap(tick);
    e.tick = tick;
    out.push_back(e);
  }
  return out;
}

CTempoToolFreeDraw::CTempoToolFreeDraw() : m_hCursor(ToolCursor("PENCIL")) {}

void CTempoToolFreeDraw::OnLButtonDown(CTempoView* view, UINT flags, CPoint point) {
  if (Recording()) return;
  const int width = std::max(1, ClientWidth(view));
  try {
    m_columns.assign(static_cast<size_t>(width), 0);
  } catch (const std::bad_alloc&) {
    NoMemory();
    return;
  }
  m_nMinX = width - 1;
  m_nMaxX = 0;
  m_nLastX = INT32_MIN;
  m_nLowest = LowestRow(view);
  m_bActive = true;
  view->SetCapture();
  OnMouseMove(view, flags, point);
}

void CTempoToolFreeDraw::OnMouseMove(CTempoView* view, UINT, CPoint point) {
  if (!m_bActive || m_columns.empty()) return;
  const int x = std::clamp<int>(point.x, 0, static_cast<int>(m_columns.size()) - 1);
  const int y = std::clamp<int>(point.y, 0, std::max(0, m_nLowest));
  m_columns[static_cast<size_t>(x)] = y + 1;
  m_nMinX = std::min(m_nMinX, x);
  m_nMaxX = std::max(m_nMaxX, x);
  PaintBand(view, m_nLastX == INT32_MIN ? x : m_nLastX, x, y, m_nLowest, 5);
  m_nLastX = x;
}

void CTempoToolFreeDraw::OnLButtonUp(CTempoView* view, UINT flags, CPoint) {
  if (!m_bActive) return;
  m_bActive = false;
  Release(view);
  if (!Cancels(flags) && m_nMinX <= m_nMaxX) {
    ReplaceTempoRange(view, view->TickOfX(m_nMinX), view->TickOfX(m_nMaxX), Changes(view, m_columns, m_nMinX, m_nMaxX));
  }
  m_columns.clear();
  m_columns.shrink_to_fit();
  view->Invalidate();
}

// ---- line draw --------------------------------------------------------------------------------

std::vector<TempoEntry> CTempoToolLineDraw::Changes(CTempoView* view, CPoint anchor, CPoint end) {
  std::vector<TempoEntry> out;
  const int from = std::min(anchor.x, end.x);
  const int to = std::max(anchor.x, end.x);
  int previous = INT32_MIN;
  for (int x = from; x <= to; ++x) {
    int row = anchor.y;
    if (anchor.x != end.x && anchor.y != end.y) row = anchor.y + (x - anchor.x) * (end.y - anchor.y) / (end.x - anchor.x);
    if (row == previous) continue;
    previous = row;
    TempoEntry e;
    e.tempo = RowTempo(view, row);
    e.tick = view->TickOfX(x);
    out.push_back(e);
  }
  return out;
}

void CTempoToolLineDraw::InvertLine(CTempoView* view) {
  if (!m_bHasLast) return;
  CClientDC dc(view);
  CPen pen;
  pen.CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
  CPen* old = dc.SelectObject(&pen);
  const int rop = dc.SetROP2(R2_NOT);
  dc.MoveTo(m_anchor.x, m_anchor.y);
  dc.LineTo(m_last.x, m_last.y);
  dc.SetROP2(rop);
  dc.SelectObject(old);
}

CTempoToolLineDraw::CTempoToolLineDraw() : m_hCursor(::LoadCursorA(nullptr, IDC_CROSS)) {}

void CTempoToolLineDraw::OnLButtonDown(CTempoView* view, UINT, CPoint point) {
  if (Recording()) return;
  m_anchor = point;
  m_bHasLast = false;
  m_nLowest = LowestRow(view);
  m_bActive = true;
  view->SetCapture();
}

void CTempoToolLineDraw::OnMouseMove(CTempoView* view, UINT, CPoint point) {
  if (!m_bActive) return;
  InvertLine(view);
  m_last = point;
  m_bHasLast = true;
  InvertLine(view);
}

void CTempoToolLineDraw::OnLButtonUp(CTempoView* view, UINT flags, CPoint point) {
  if (!m_bActive) return;
  m_bActive = false;
  Release(view);
  InvertLine(view);
  m_bHasLast = false;
  if (!Cancels(flags)) {
    CPoint end(std::clamp<int>(point.x, 0, std::max(0, ClientWidth(view) - 1)), std::clamp<int>(point.y, 0, std::max(0, m_nLowest)));
    m_anchor.x = std::clamp<int>(m_anchor.x, 0, std::max(0, ClientWidth(view) - 1));
    m_anchor.y = std::clamp<int>(m_anchor.y, 0, std::max(0, m_nLowest));
    const int minX = std::min(m_anchor.x, end.x);
    const int maxX = std::max(m_anchor.x, end.x);
    ReplaceTempoRange(view, view->TickOfX(minX), view->TickOfX(maxX), Changes(view, m_anchor, end));
  }
  view->Invalidate();
}

// ---- erase ------------------------------------------------------------------------------------

CTempoToolErase::CTempoToolErase() : m_hCursor(ToolCursor("ERASER")) {}

void CTempoToolErase::OnLButtonDown(CTempoView* view, UINT, CPoint point) {
  if (Recording()) return;
  m_nMinX = ClientWidth(view);
  m_nMaxX = 0;
  m_nLastX = INT32_MIN;
  m_bActive = true;
  view->SetCapture();
  OnMouseMove(view, MK_LBUTTON, point);
}

void CTempoToolErase::OnMouseMove(CTempoView* view, UINT, CPoint point) {
  if (!m_bActive) return;
  const int x = std::max<int>(0, point.x);
  const int y = std::max<int>(0, point.y);
  m_nMinX = std::min(m_nMinX, x);
  m_nMaxX = std::max(m_nMaxX, x);
  PaintBand(view, m_nLastX == INT32_MIN ? x : m_nLastX, x, y, view->ClientHeight(), 6);
  m_nLastX = x;
}

void CTempoToolErase::OnLButtonUp(CTempoView* view, UINT flags, CPoint) {
  if (!m_bActive) return;
  m_bActive = false;
  Release(view);
  if (!Cancels(flags) && m_nMinX <= m_nMaxX) ReplaceTempoRange(view, view->TickOfX(m_nMinX), view->TickOfX(m_nMaxX), {});
  view->Invalidate();
}

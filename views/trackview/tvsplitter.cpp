#include "views/trackview/tvsplitter.h"

#include <algorithm>
#include <climits>

#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/trackscale.h"
#include "views/trackview/trackviewres.h"

IMPLEMENT_DYNAMIC(CTrackFrameSplitterWnd, CSplitterWndEx)

BEGIN_MESSAGE_MAP(CTrackFrameSplitterWnd, CSplitterWndEx)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {
int g_splitters = 0;
HCURSOR g_scaleCursor = nullptr;
HCURSOR g_arrowCursor = nullptr;
constexpr int kScaleOffset = 6;
constexpr int kScaleWidth = 21;
}  // namespace

HCURSOR CTrackFrameSplitterWnd::ScaleCursor() { return g_scaleCursor; }

CTrackFrameSplitterWnd::CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDoubleClickHook* clickHook)
    : CSplitterWndEx(layoutHook, clickHook), m_pScale(std::make_unique<CTrackScale>(this)) {
  m_cxSplitter = kScaleBar;
  RegisterTrackViewResources();
  if (g_splitters++ == 0) {
    g_scaleCursor = ::LoadCursorA(AfxGetResourceHandle(), "WAVE_SCALE");
    g_arrowCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  }
}

CTrackFrameSplitterWnd::~CTrackFrameSplitterWnd() {
  // Cursors loaded from resources belong to the window layer; the last splitter forgets it.
  if (--g_splitters == 0) g_scaleCursor = nullptr;
}

void CTrackFrameSplitterWnd::ShareOut(std::vector<Share>& entries, int available, int bar, int e, int border) {
  const int n = static_cast<int>(entries.size());
  int s = std::max(0, available);
  for (Share& entry : entries) {
    if (entry.ideal < entry.min) entry.ideal = 0;
    entry.cur = entry.ideal;
  }
  if (e >= 0 && e < n) entries[static_cast<size_t>(e)].cur = INT_MAX;
  std::vector<int> order;
  for (int i = 0; i < n; ++i)
    if (i != e) order.push_back(i);
  if (e >= 0 && e < n) order.push_back(e);
  for (int i : order) {
    Share& entry = entries[static_cast<size_t>(i)];
    if (s == 0) {
      entry.cur = 0;
      continue;
    }
    if (s < entry.min && i != 0 && i - 1 == e) {
      // The row before is the elastic one, still to come: it takes the rest then.
      entry.cur = 0;
    } else if (s < entry.min && i != 0) {
      entry.cur = 0;
      entries[static_cast<size_t>(i - 1)].cur += s + border;
      s = 0;
    } else if (entry.cur != 0) {
      if (s < entry.cur) {
        entry.cur = s;
        s = 0;
      } else {
        s -= entry.cur;
      }
    }
    if (i != n - 1) {
      if (s > bar) {
        s -= bar;
      } else {
        entry.cur += s;
        if (entry.cur > bar - border) entry.cur -= bar - border;
        s = 0;
      }
    }
  }
}

void CTrackFrameSplitterWnd::RecalcLayout() {
  if (m_hWnd != nullptr && !rowInfo_.empty()) {
    CRect inside;
    GetInsideRect(inside);
    std::vector<Share> rows;
    for (const Info& info : rowInfo_) rows.push_back({info.min, info.ideal, info.cur});
    ShareOut(rows, inside.Height(), m_cySplitter, m_nElasticRow, ::GetSystemMetrics(SM_CXBORDER));
    // The window layer gives the last row what the others leave: an elastic row before it gives
    // up what the share-out lets it reach past the bars, so that every other row keeps its size.
    int used = m_cySplitter * (static_cast<int>(rows.size()) - 1);
    for (const Share& row : rows) used += row.cur;
    if (used > inside.Height() && m_nElasticRow >= 0 && m_nElasticRow + 1 < static_cast<int>(rows.size()))
      rows[static_cast<size_t>(m_nElasticRow)].cur = std::max(0, rows[static_cast<size_t>(m_nElasticRow)].cur - (used - inside.Height()));
    // The window layer places the rows at their ideal sizes: it gets the shares for this layout
    // and the ideals come back afterwards.
    std::vector<Info> kept = rowInfo_;
    for (size_t i = 0; i < rows.size(); ++i) {
      kept[i].ideal = rows[i].ideal;
      rowInfo_[i].ideal = rows[i].cur;
      rowInfo_[i].min = 0;
    }
    CSplitterWndEx::RecalcLayout();
    for (size_t i = 0; i < rows.size(); ++i) {
      rowInfo_[i].ideal = kept[i].ideal;
      rowInfo_[i].min = kept[i].min;
    }
  } else {
    CSplitterWndEx::RecalcLayout();
  }
  if (rowInfo_.size() >= 2 && !colInfo_.empty()) {
    const int top = rowInfo_[0].cur + m_cyBorder + m_cySplitter;
    const int left = colInfo_[0].cur + kScaleOffset;
    m_pScale->m_rect = CRect(left, top, left + kScaleWidth, top + rowInfo_[1].cur);
  }
}

void CTrackFrameSplitterWnd::RecalcLayoutKeepingBusRow(BOOL fixBusRow) {
  if (GetRowCount() > 2 && rowInfo_.size() > 2) {
    const int previous = m_nElasticRow;
    m_nElasticRow = 1;
    if (fixBusRow) rowInfo_[2].ideal = std::max(0, rowInfo_[2].cur);
    RecalcLayout();
    m_nElasticRow = previous;
  } else {
    RecalcLayout();
  }
}

int CTrackFrameSplitterWnd::SetElasticRow(int n) {
  const int previous = m_nElasticRow;
  if (n >= 0 && n < GetRowCount()) m_nElasticRow = n;
  return previous;
}

void CTrackFrameSplitterWnd::HideWaveScale(BOOL show) {
  m_bScaleShown = show ? TRUE : FALSE;
  m_cxSplitter = show ? kScaleBar : kPlainBar;
}

int CTrackFrameSplitterWnd::GetWaveScaleUnit() const { return m_pScale->m_nUnit; }
void CTrackFrameSplitterWnd::SetWaveScaleUnit(int unit) { m_pScale->m_nUnit = unit; }

CView* CTrackFrameSplitterWnd::GetClipsPane() const {
  if (m_hWnd == nullptr || GetRowCount() < 2 || GetColumnCount() < 2) return nullptr;
  auto* pane = dynamic_cast<CView*>(GetPane(1, 1));
  return dynamic_cast<IClipsPane*>(pane) != nullptr ? pane : nullptr;
}

BOOL CTrackFrameSplitterWnd::AttachClipsPane() {
  m_pScale->SetClipsPane(GetClipsPane());
  return TRUE;
}

void CTrackFrameSplitterWnd::RedrawScaleRow(int row) {
  if (m_hWnd == nullptr) return;
  CRect band = m_pScale->m_rect;
  if (row >= 0) {
    if (auto* clips = dynamic_cast<IClipsPane*>(m_pScale->m_pClips)) {
      CRect r;
      clips->GetRowRectangle(row, &r);
      band.top = m_pScale->m_rect.top + r.top;
      band.bottom = m_pScale->m_rect.top + r.bottom;
    }
  }
  InvalidateRect(&band, TRUE);
}

BOOL CTrackFrameSplitterWnd::HitsScale(CPoint p) const {
  return m_bScaleShown && m_pScale->m_rect.PtInRect(p) && m_pScale->RowKind(p.y) == CTrackScale::kAudioRow ? TRUE : FALSE;
}

BOOL CTrackFrameSplitterWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd* frame = GetParent()) {
    const LRESULT answer = frame->SendMessage(WM_NOTIFY, wParam, lParam);
    if (result != nullptr) *result = answer;
    return TRUE;
  }
  return CSplitterWndEx::OnNotify(wParam, lParam, result);
}

BOOL CTrackFrameSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CWnd* frame = GetParent()) {
    frame->SendMessage(WM_COMMAND, wParam, lParam);
    return TRUE;
  }
  return CSplitterWndEx::OnCommand(wParam, lParam);
}

void CTrackFrameSplitterWnd::OnSize(UINT type, int cx, int cy) {
  const int previous = m_nElasticRow;
  m_nElasticRow = 1;
  if (GetRowCount() >= 3 && rowInfo_.size() >= 3) rowInfo_[2].ideal = rowInfo_[2].cur;
  CSplitterWndEx::OnSize(type, cx, cy);
  m_nElasticRow = previous;
}

void CTrackFrameSplitterWnd::OnPaint() {
  CSplitterWndEx::OnPaint();
  if (m_bScaleShown && m_pScale != nullptr) {
    CClientDC dc(this);
    m_pScale->Draw(&dc);
  }
}

void CTrackFrameSplitterWnd::OnLButtonDown(UINT flags, CPoint p) {
  if (HitsScale(p)) {
    SetCapture();
    m_bDragging = TRUE;
    m_pScale->OnLButtonDown(flags, p.x, p.y);
    return;
  }
  CSplitterWndEx::OnLButtonDown(flags, p);
}

void CTrackFrameSplitterWnd::OnLButtonUp(UINT flags, CPoint p) {
  if (m_bDragging) {
    ::ReleaseCapture();
    m_bDragging = FALSE;
    m_pScale->OnLButtonUp(flags, p.x, p.y);
    return;
  }
  CSplitterWndEx::OnLButtonUp(flags, p);
}

void CTrackFrameSplitterWnd::OnLButtonDblClk(UINT flags, CPoint p) {
  if (HitsScale(p)) {
    m_pScale->OnLButtonDblClk(flags, p.x, p.y);
    return;
  }
  CSplitterWndEx::OnLButtonDblClk(flags, p);
}

void CTrackFrameSplitterWnd::OnRButtonDown(UINT flags, CPoint p) {
  if (HitsScale(p)) {
    m_pScale->OnContextMenu(flags, p.x, p.y);
    return;
  }
  Default();
}

void CTrackFrameSplitterWnd::OnMouseMove(UINT flags, CPoint p) {
  if (m_bDragging)
    m_pScale->OnMouseMove(flags, p.x, p.y);
  else
    CSplitterWndEx::OnMouseMove(flags, p);
  if (m_pScale->m_rect.PtInRect(p)) ::SetCursor(HitsScale(p) && g_scaleCursor != nullptr ? g_scaleCursor : g_arrowCursor);
}

#include "app/shell/splitterex.h"

#include <algorithm>

#include "platform/ui/docfile.h"

IMPLEMENT_DYNAMIC(CSplitterWndEx, CCJFlatSplitterWnd)
IMPLEMENT_DYNAMIC(CKorvantaSrvrItem, COleServerItem)

namespace {
enum { kDrawBar = 1, kDrawBox = 2 };
}  // namespace

BEGIN_MESSAGE_MAP(CSplitterWndEx, CCJFlatSplitterWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CSplitterWndEx::CSplitterWndEx(IRecalcLayoutHook* layoutHook, IDoubleClickHook* clickHook, CWnd* owner)
    : m_pRecalcHook(layoutHook), m_pDblClickHook(clickHook), m_pOwner(owner) {
  m_hiddenCells.reserve(10);
}

CSplitterWndEx::~CSplitterWndEx() = default;

void CSplitterWndEx::HideCell(int column, int row) { m_hiddenCells.emplace_back(column, row); }

BOOL CSplitterWndEx::IsCellHidden(int column, int row) const {
  return std::any_of(m_hiddenCells.begin(), m_hiddenCells.end(), [&](const CPoint& c) { return c.x == column && c.y == row; }) ? TRUE
                                                                                                                                : FALSE;
}

int CSplitterWndEx::GetVScrollWidth() const {
  const int system = ::GetSystemMetrics(SM_CXVSCROLL);
  return m_pRecalcHook != nullptr ? std::max(m_pRecalcHook->GetVScrollBarWidth(), system) : system;
}

int CSplitterWndEx::GetHScrollHeight() const {
  return m_pRecalcHook != nullptr ? std::max(m_pRecalcHook->GetHScrollBarHeight(), ::GetSystemMetrics(SM_CYHSCROLL)) : 0;
}

void CSplitterWndEx::GetInsideRect(CRect& rect) const {
  GetClientRect(&rect);
  if (GetScrollStyle() & WS_VSCROLL) rect.right -= GetVScrollWidth() + 1;
  if (GetScrollStyle() & WS_HSCROLL) rect.bottom -= GetHScrollHeight() + 1;
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
}

void CSplitterWndEx::RecalcLayout() {
  if (m_pRecalcHook == nullptr || m_hWnd == nullptr) {
    CCJFlatSplitterWnd::RecalcLayout();
    return;
  }
  std::vector<HWND> hidden;
  auto hide = [&](int id) {
    HWND bar = ::GetDlgItem(m_hWnd, id);
    if (bar != nullptr && ::IsWindowVisible(bar)) {
      ::ShowWindow(bar, SW_HIDE);
      hidden.push_back(bar);
    }
  };
  for (int c = 1; c < GetColumnCount(); ++c) hide(static_cast<int>(AFX_IDW_HSCROLL_FIRST) + c);
  for (int r = 1; r < GetRowCount(); ++r) hide(static_cast<int>(AFX_IDW_VSCROLL_FIRST) + r);
  CCJFlatSplitterWnd::RecalcLayout();
  m_pRecalcHook->OnLayoutChanged(this);
  for (HWND bar : hidden) ::ShowWindow(bar, SW_SHOWNA);
}

int CSplitterWndEx::HitTest(CPoint p) const {
  const int hit = CCJFlatSplitterWnd::HitTest(p);
  // The bar below the first row and its crossing with the first column bar stay put.
  if (hit == RowBarHit(0) || hit == splitterIntersection1) return noHit;
  if (hit == ColumnBarHit(0)) {
    if (p.y < rowInfo_[0].cur + 2) return noHit;
    if (GetRowCount() > 2 && rowInfo_[2].cur == 0) {
      CRect client;
      GetClientRect(&client);
      if (p.y > client.Height() - rowInfo_[2].min) return noHit;
    }
  }
  return hit;
}

CRect CSplitterWndEx::CellRect(int column, int row) const {
  CRect inside;
  GetInsideRect(inside);
  int x = inside.left, y = inside.top;
  for (int c = 0; c < column; ++c) x += colInfo_[c].cur + m_cxSplitter;
  for (int r = 0; r < row; ++r) y += rowInfo_[r].cur + m_cySplitter;
  return CRect(x, y, x + colInfo_[column].cur, y + rowInfo_[row].cur);
}

void CSplitterWndEx::OnPaint() {
  CPaintDC dc(this);
  for (int c = 0; c + 1 < GetColumnCount(); ++c) OnDrawSplitter(&dc, kDrawBar, BarRect(ColumnBarHit(c)));
  for (int r = 0; r + 1 < GetRowCount(); ++r) {
    CRect bar = BarRect(RowBarHit(r));
    // Below a closed second row the bar stops short of the scroll bar.
    if (r == 1 && rowInfo_[1].cur == 0) bar.right -= 2;
    OnDrawSplitter(&dc, kDrawBar, bar);
  }
  for (int r = 0; r < GetRowCount(); ++r) {
    for (int c = 0; c < GetColumnCount(); ++c) {
      CRect cell = CellRect(c, r);
      if (IsCellHidden(c, r)) {
        HRGN area = ::CreateRectRgnIndirect(&cell);
        if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c)); pane != nullptr && ::IsWindowVisible(pane)) {
          CRect paneRect;
          ::GetWindowRect(pane, &paneRect);
          ScreenToClient(&paneRect);
          HRGN paneArea = ::CreateRectRgnIndirect(&paneRect);
          ::CombineRgn(area, area, paneArea, RGN_DIFF);
          ::DeleteObject(paneArea);
        }
        ::FillRgn(dc.m_hDC, area, ::GetSysColorBrush(COLOR_BTNFACE));
        ::DeleteObject(area);
      } else if (cell.Height() > 0 && cell.Width() > 0) {
        ::DrawEdge(dc.m_hDC, &cell, EDGE_SUNKEN, BF_RECT);
      }
    }
  }
  CRect client, inside;
  GetClientRect(&client);
  GetInsideRect(inside);
  const DWORD style = GetScrollStyle();
  if ((style & WS_HSCROLL) && (style & WS_VSCROLL)) {
    CRect box(inside.right, inside.bottom, client.right, client.bottom);
    ::FillRect(dc.m_hDC, &box, ::GetSysColorBrush(COLOR_BTNFACE));
  }
  // The pixel beside the first shared scroll bars.
  if (style & WS_VSCROLL) {
    CRect strip(client.right - 1, inside.top, client.right, inside.bottom);
    ::FillRect(dc.m_hDC, &strip, ::GetSysColorBrush(COLOR_BTNFACE));
  }
  if (style & WS_HSCROLL) {
    CRect strip(inside.left, client.bottom - 1, inside.right, client.bottom);
    ::FillRect(dc.m_hDC, &strip, ::GetSysColorBrush(COLOR_BTNFACE));
  }
  if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && frame->IsZoomed()) {
    CRect top = client;
    ::DrawEdge(dc.m_hDC, &top, EDGE_SUNKEN, BF_TOP);
  }
}

void CSplitterWndEx::OnLButtonDblClk(UINT, CPoint p) {
  if (m_pDblClickHook != nullptr) m_pDblClickHook->OnDoubleClick(HitTest(p));
}

BOOL CSplitterWndEx::OnMouseWheel(UINT flags, short delta, CPoint p) {
  CPoint client = p;
  ScreenToClient(&client);
  auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(::ChildWindowFromPoint(m_hWnd, client)));
  if (view == nullptr || delta == 0) return FALSE;
  const bool pages = (flags & MK_SHIFT) != 0;
  const UINT code = delta > 0 ? (pages ? SB_PAGEUP : SB_LINEUP) : (pages ? SB_PAGEDOWN : SB_LINEDOWN);
  const UINT scroll = (flags & MK_CONTROL) != 0 ? (code | 0xFF00u) : (0xFFu | (code << 8));
  return DoScroll(view, scroll, TRUE);
}
BOOL CSplitterWndEx::OnCommand(WPARAM wParam, LPARAM lParam) {
  CFrameWnd* frame = m_bCommandsToFrame && lParam != 0 ? GetParentFrame() : nullptr;
  if (frame == nullptr) return CCJFlatSplitterWnd::OnCommand(wParam, lParam);
  frame->SendMessage(WM_COMMAND, wParam, lParam);
  return TRUE;
}

BOOL CSplitterWndEx::ScrollViewTo(CView* view, int horizontal, int vertical, int position, BOOL doScroll) {
  int row = 0;
  int col = 0;
  if (view == nullptr || !IsChildPane(view, &row, &col)) return FALSE;
  const UINT h = horizontal < 0 ? 0xFF : static_cast<UINT>(horizontal & 0xFF);
  const UINT v = vertical < 0 ? 0xFF : static_cast<UINT>(vertical & 0xFF);
  const UINT code = h | (v << 8);
  BOOL moved = view->OnScroll(code, static_cast<UINT>(position), doScroll);
  auto others = [&](bool sameColumn) {
    const int count = sameColumn ? GetRowCount() : GetColumnCount();
    for (int i = 0; i < count; ++i) {
      CWnd* pane = sameColumn ? GetPane(i, col) : GetPane(row, i);
      auto* other = dynamic_cast<CView*>(pane);
      if (other == nullptr || other == view) continue;
      if (other->OnScroll(sameColumn ? (h | 0xFF00u) : (0xFFu | (v << 8)), static_cast<UINT>(position), doScroll)) moved = TRUE;
    }
  };
  if (h != 0xFF) others(true);
  if (v != 0xFF) others(false);
  return moved;
}

BOOL CSplitterWndEx::DoScroll(CView* view, UINT scrollCode, BOOL doScroll) {
  const int h = static_cast<int>(scrollCode & 0xFF);
  const int v = static_cast<int>((scrollCode >> 8) & 0xFF);
  return ScrollViewTo(view, h == 0xFF ? -1 : h, v == 0xFF ? -1 : v, 0, doScroll);
}

void CSplitterWndEx::SetColumnScrollPos(CView* view, int bar, int position) {
  int row = 0;
  int col = 0;
  if (bar != SB_HORZ || view == nullptr || !IsChildPane(view, &row, &col)) return;
  for (int i = 0; i < GetRowCount(); ++i) {
    if (CWnd* pane = GetPane(i, col)) pane->SetScrollPos(SB_HORZ, position, TRUE);
  }
}

// ---- CKorvantaSrvrItem ----

CKorvantaSrvrItem::CKorvantaSrvrItem(COleServerDoc* document) : COleServerItem(document, TRUE) {}

BOOL CKorvantaSrvrItem::OnGetExtent(DWORD aspect, CSize& size) {
  if (aspect != DVASPECT_CONTENT) return COleServerItem::OnGetExtent(aspect, size);
  size = CSize(3000, 3000);
  return TRUE;
}

BOOL CKorvantaSrvrItem::OnDraw(CDC* dc, CSize&) {
  if (dc == nullptr) return FALSE;
  dc->SetWindowOrg(0, 0);
  return TRUE;
}

void CKorvantaSrvrItem::Serialize(CArchive& ar) {
  if (m_pDocument != nullptr && m_pDocument->GetEmbeddedItem() == this) m_pDocument->Serialize(ar);
}

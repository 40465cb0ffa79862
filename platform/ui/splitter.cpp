#include "platform/ui/splitter.h"

#include <algorithm>
#include <memory>

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

namespace {
constexpr int kMaxCells = 16;
enum { kDrawBar = 1, kDrawBox = 2 };
}  // namespace

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_KEYDOWN()
ON_WM_SETCURSOR()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
  if (!parent || rows < 1 || cols < 1 || rows > kMaxCells || cols > kMaxCells) return FALSE;
  rows_ = rows, cols_ = cols;
  rowInfo_.assign(static_cast<size_t>(rows), Info{});
  colInfo_.assign(static_cast<size_t>(cols), Info{});
  scrollStyle_ = style & (WS_HSCROLL | WS_VSCROLL);
  DWORD ws = (style & ~(WS_HSCROLL | WS_VSCROLL)) | WS_CHILD | WS_CLIPCHILDREN;
  LPCSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), ::GetSysColorBrush(COLOR_BTNFACE));
  if (!CreateEx(0, cls, nullptr, ws, CRect(0, 0, 0, 0), parent, id)) return FALSE;
  CreateScrollBars();
  return TRUE;
}

void CSplitterWnd::CreateScrollBars() {
  auto keep = [&](UINT id, bool wanted, DWORD style) {
    auto it = std::find_if(scrollBars_.begin(), scrollBars_.end(), [&](const auto& b) { return b->GetDlgCtrlID() == static_cast<int>(id); });
    if (wanted && it == scrollBars_.end()) {
      auto bar = std::make_unique<CScrollBar>();
      if (bar->Create(WS_CHILD | WS_VISIBLE | style, CRect(0, 0, 0, 0), this, id)) scrollBars_.push_back(std::move(bar));
    } else if (!wanted && it != scrollBars_.end()) {
      scrollBars_.erase(it);  // the object destroys its window
    }
  };
  for (int c = 0; c < cols_; ++c) keep(AFX_IDW_HSCROLL_FIRST + static_cast<UINT>(c), (scrollStyle_ & WS_HSCROLL) != 0, SBS_HORZ);
  for (int r = 0; r < rows_; ++r) keep(AFX_IDW_VSCROLL_FIRST + static_cast<UINT>(r), (scrollStyle_ & WS_VSCROLL) != 0, SBS_VERT);
}

void CSplitterWnd::SetScrollStyle(DWORD style) {
  scrollStyle_ = style & (WS_HSCROLL | WS_VSCROLL);
  if (m_hWnd) CreateScrollBars();
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE size, CCreateContext* context) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_ || !viewClass || GetPane(row, col)) return FALSE;
  rowInfo_[row].ideal = size.cy;
  colInfo_[col].ideal = size.cx;
  CObject* o = viewClass->CreateObject();
  auto* wnd = dynamic_cast<CWnd*>(o);
  if (!wnd) {
    delete o;
    return FALSE;
  }
  if (auto* v = dynamic_cast<CView*>(wnd); v && context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(v);
  kv::ui::WndDeletionWatch watch(wnd);
  if (!wnd->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, size.cx, size.cy), this, static_cast<UINT>(IdFromRowCol(row, col)),
                   context)) {
    if (!watch.Deleted()) delete wnd;  // a view may have deleted itself in PostNcDestroy
    return FALSE;
  }
  return TRUE;
}

void CSplitterWnd::GetRowInfo(int row, int& cur, int& min) const {
  if (row < 0 || row >= rows_) {
    cur = min = 0;
    return;
  }
  cur = rowInfo_[row].cur, min = rowInfo_[row].min;
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int min) {
  if (row < 0 || row >= rows_) return;
  rowInfo_[row].ideal = std::max(0, ideal);
  rowInfo_[row].min = std::max(0, min);
}

void CSplitterWnd::GetColumnInfo(int col, int& cur, int& min) const {
  if (col < 0 || col >= cols_) {
    cur = min = 0;
    return;
  }
  cur = colInfo_[col].cur, min = colInfo_[col].min;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
  if (col < 0 || col >= cols_) return;
  colInfo_[col].ideal = std::max(0, ideal);
  colInfo_[col].min = std::max(0, min);
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
  if (!m_hWnd || row < 0 || row >= rows_ || col < 0 || col >= cols_) return nullptr;
  return CWnd::FromHandle(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

BOOL CSplitterWnd::IsChildPane(CWnd* wnd, int* row, int* col) const {
  if (!wnd || !wnd->m_hWnd || ::GetParent(wnd->m_hWnd) != m_hWnd) return FALSE;
  int id = wnd->GetDlgCtrlID() - static_cast<int>(AFX_IDW_PANE_FIRST);
  int r = id / 16, c = id % 16;
  if (id < 0 || r >= rows_ || c >= cols_) return FALSE;
  if (row) *row = r;
  if (col) *col = c;
  return TRUE;
}

CWnd* CSplitterWnd::GetActivePane(int* row, int* col) const {
  CWnd* view = nullptr;
  if (CFrameWnd* frame = GetParentFrame()) view = frame->GetActiveView();
  if (!view) view = CWnd::GetFocus();
  // The active view may sit in a nested splitter: climb to this splitter's pane.
  while (view && view->m_hWnd && ::GetParent(view->m_hWnd) != m_hWnd) view = CWnd::FromHandle(::GetParent(view->m_hWnd));
  if (!view || !IsChildPane(view, row, col)) return nullptr;
  return view;
}

void CSplitterWnd::SetActivePane(int row, int col, CWnd* wnd) {
  CWnd* pane = wnd ? wnd : GetPane(row, col);
  if (!pane) return;
  if (auto* view = dynamic_cast<CView*>(pane)) {
    if (CFrameWnd* frame = GetParentFrame()) {
      frame->SetActiveView(view);
      return;
    }
  }
  pane->SetFocus();
}

int CSplitterWnd::GetVScrollWidth() const { return ::GetSystemMetrics(SM_CXVSCROLL); }
int CSplitterWnd::GetHScrollHeight() const { return ::GetSystemMetrics(SM_CYHSCROLL); }

void CSplitterWnd::GetInsideRect(CRect& rect) const {
  GetClientRect(&rect);
  if (scrollStyle_ & WS_VSCROLL) rect.right -= GetVScrollWidth();
  if (scrollStyle_ & WS_HSCROLL) rect.bottom -= GetHScrollHeight();
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
}

void CSplitterWnd::LayoutAxis(std::vector<Info>& infos, int available, int gap) const {
  int left = available - gap * (static_cast<int>(infos.size()) - 1);
  for (size_t i = 0; i < infos.size(); ++i) {
    Info& in = infos[i];
    if (i + 1 == infos.size()) {
      in.cur = std::max(0, left);
    } else {
      // Too small for its minimum: hidden.
      in.cur = in.ideal < in.min ? 0 : std::min(in.ideal, std::max(0, left));
      left -= in.cur;
    }
  }
}

void CSplitterWnd::RecalcLayout() {
  if (!m_hWnd) return;
  CRect inside;
  GetInsideRect(inside);
  LayoutAxis(colInfo_, inside.Width(), m_cxSplitter);
  LayoutAxis(rowInfo_, inside.Height(), m_cySplitter);
  int y = inside.top;
  for (int r = 0; r < rows_; ++r) {
    int x = inside.left;
    for (int c = 0; c < cols_; ++c) {
      if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c))) {
        ::SetWindowPos(pane, nullptr, x + m_cxBorder, y + m_cyBorder, std::max(0, colInfo_[c].cur - 2 * m_cxBorder),
                       std::max(0, rowInfo_[r].cur - 2 * m_cyBorder), SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (r == 0)
        if (HWND bar = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_HSCROLL_FIRST) + c))
          ::SetWindowPos(bar, nullptr, x, inside.bottom, colInfo_[c].cur, GetHScrollHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
      x += colInfo_[c].cur + m_cxSplitter;
    }
    if (HWND bar = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_VSCROLL_FIRST) + r))
      ::SetWindowPos(bar, nullptr, inside.right, y, GetVScrollWidth(), rowInfo_[r].cur, SWP_NOZORDER | SWP_NOACTIVATE);
    y += rowInfo_[r].cur + m_cySplitter;
  }
  Invalidate();
}

CRect CSplitterWnd::BarRect(int hit) const {
  CRect inside;
  GetInsideRect(inside);
  auto startOf = [&](const std::vector<Info>& infos, int index, int origin, int gap) {
    int at = origin;
    for (int i = 0; i <= index; ++i) at += infos[i].cur + (i < index ? gap : 0);
    return at;
  };
  if (hit >= hSplitterBar1 && hit < hSplitterBar1 + cols_ - 1) {
    int x = startOf(colInfo_, hit - hSplitterBar1, inside.left, m_cxSplitter);
    return CRect(x, inside.top, x + m_cxSplitter, inside.bottom);
  }
  if (hit >= vSplitterBar1 && hit < vSplitterBar1 + rows_ - 1) {
    int y = startOf(rowInfo_, hit - vSplitterBar1, inside.top, m_cySplitter);
    return CRect(inside.left, y, inside.right, y + m_cySplitter);
  }
  return CRect(0, 0, 0, 0);
}

int CSplitterWnd::HitTest(CPoint p) const {
  int col = -1, row = -1;
  for (int c = 0; c + 1 < cols_; ++c)
    if (BarRect(ColumnBarHit(c)).PtInRect(p)) col = c;
  for (int r = 0; r + 1 < rows_; ++r)
    if (BarRect(RowBarHit(r)).PtInRect(p)) row = r;
  if (col >= 0 && row >= 0) return splitterIntersection1 + row * 15 + col;
  if (col >= 0) return ColumnBarHit(col);
  if (row >= 0) return RowBarHit(row);
  return noHit;
}

void CSplitterWnd::TrackRowSize(int y, int row) {
  CRect inside;
  GetInsideRect(inside);
  int start = inside.top;
  for (int r = 0; r < row; ++r) start += rowInfo_[r].cur + m_cySplitter;
  rowInfo_[row].ideal = std::max(0, y - start);
  if (rowInfo_[row].ideal < rowInfo_[row].min) rowInfo_[row].ideal = 0;
}

void CSplitterWnd::TrackColumnSize(int x, int col) {
  CRect inside;
  GetInsideRect(inside);
  int start = inside.left;
  for (int c = 0; c < col; ++c) start += colInfo_[c].cur + m_cxSplitter;
  colInfo_[col].ideal = std::max(0, x - start);
  if (colInfo_[col].ideal < colInfo_[col].min) colInfo_[col].ideal = 0;
}

void CSplitterWnd::OnDrawSplitter(CDC* dc, int type, const CRect& rect) {
  if (!dc) return;
  ::FillRect(dc->m_hDC, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
  if (type == kDrawBar && rect.Width() > 2 && rect.Height() > 2) {
    CRect edge = rect;
    ::DrawEdge(dc->m_hDC, &edge, EDGE_RAISED, BF_RECT);
  }
}

void CSplitterWnd::OnPaint() {
  CPaintDC dc(this);
  for (int c = 0; c + 1 < cols_; ++c) OnDrawSplitter(&dc, kDrawBar, BarRect(ColumnBarHit(c)));
  for (int r = 0; r + 1 < rows_; ++r) OnDrawSplitter(&dc, kDrawBar, BarRect(RowBarHit(r)));
  if ((scrollStyle_ & WS_HSCROLL) && (scrollStyle_ & WS_VSCROLL)) {
    CRect inside, client;
    GetInsideRect(inside);
    GetClientRect(&client);
    OnDrawSplitter(&dc, kDrawBox, CRect(inside.right, inside.bottom, client.right, client.bottom));
  }
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CSplitterWnd::ToggleTracker() {
  CClientDC dc(this);
  ::InvertRect(dc.m_hDC, &tracker_);
  trackerShown_ = !trackerShown_;
}

void CSplitterWnd::StartTracking(int hit, CPoint p) {
  trackHit_ = hit;
  trackStart_ = p;
  int col = -1, row = -1;
  if (hit >= splitterIntersection1) row = (hit - splitterIntersection1) / 15, col = (hit - splitterIntersection1) % 15;
  else if (hit >= hSplitterBar1) col = hit - hSplitterBar1;
  else row = hit - vSplitterBar1;
  CRect inside;
  GetInsideRect(inside);
  // The tracker covers the bar (or, at a crossing, the vertical bar) and follows the mouse.
  tracker_ = col >= 0 ? BarRect(ColumnBarHit(col)) : BarRect(RowBarHit(row));
  trackerLimit_ = inside;
  SetCapture();
  SetFocus();
  ToggleTracker();
}

void CSplitterWnd::StopTracking(BOOL accept) {
  if (trackHit_ == noHit) return;
  if (trackerShown_) ToggleTracker();
  int hit = trackHit_;
  trackHit_ = noHit;
  if (GetCapture() == this) ReleaseCapture();
  if (!accept) return;
  CPoint now;
  ::GetCursorPos(&now);
  ScreenToClient(&now);
  int dx = now.x - trackStart_.x, dy = now.y - trackStart_.y;
  auto moveCol = [&](int col) {
    CRect bar = BarRect(ColumnBarHit(col));
    TrackColumnSize(std::clamp(static_cast<int>(bar.left) + dx, static_cast<int>(trackerLimit_.left), static_cast<int>(trackerLimit_.right)), col);
  };
  auto moveRow = [&](int row) {
    CRect bar = BarRect(RowBarHit(row));
    TrackRowSize(std::clamp(static_cast<int>(bar.top) + dy, static_cast<int>(trackerLimit_.top), static_cast<int>(trackerLimit_.bottom)), row);
  };
  if (hit >= splitterIntersection1) {
    moveRow((hit - splitterIntersection1) / 15);
    moveCol((hit - splitterIntersection1) % 15);
  } else if (hit >= hSplitterBar1) {
    moveCol(hit - hSplitterBar1);
  } else {
    moveRow(hit - vSplitterBar1);
  }
  RecalcLayout();
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint p) {
  if (trackHit_ != noHit) return;
  int hit = HitTest(p);
  if (hit != noHit) StartTracking(hit, p);
}

void CSplitterWnd::OnMouseMove(UINT, CPoint p) {
  if (trackHit_ == noHit) return;
  CRect next = tracker_;
  // A column bar (or, at a crossing, its column bar) moves sideways, a row bar up and down.
  bool vertical = trackHit_ >= hSplitterBar1;
  CRect start = BarRect(trackHit_ >= splitterIntersection1 ? ColumnBarHit((trackHit_ - splitterIntersection1) % 15) : trackHit_);
  if (vertical) {
    int x = std::clamp(static_cast<int>(start.left) + p.x - trackStart_.x, static_cast<int>(trackerLimit_.left),
                       static_cast<int>(trackerLimit_.right) - m_cxSplitter);
    next.OffsetRect(x - next.left, 0);
  } else {
    int y = std::clamp(static_cast<int>(start.top) + p.y - trackStart_.y, static_cast<int>(trackerLimit_.top),
                       static_cast<int>(trackerLimit_.bottom) - m_cySplitter);
    next.OffsetRect(0, y - next.top);
  }
  if (next == tracker_) return;
  if (trackerShown_) ToggleTracker();
  tracker_ = next;
  ToggleTracker();
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint) { StopTracking(TRUE); }

void CSplitterWnd::OnCancelMode() {
  StopTracking(FALSE);
  CWnd::OnCancelMode();
}

void CSplitterWnd::OnCaptureChanged(CWnd* wnd) {
  if (wnd != this && trackHit_ != noHit) StopTracking(FALSE);
}

void CSplitterWnd::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  if (ch == VK_ESCAPE && trackHit_ != noHit) {
    StopTracking(FALSE);
    return;
  }
  CWnd::OnKeyDown(ch, repeat, flags);
}

BOOL CSplitterWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (wnd == this && hitTest == HTCLIENT) {
    CPoint p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    int hit = HitTest(p);
    if (hit != noHit) {
      ::SetCursor(::LoadCursorA(nullptr, hit >= splitterIntersection1 ? IDC_SIZEALL : hit >= hSplitterBar1 ? IDC_SIZEWE : IDC_SIZENS));
      return TRUE;
    }
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

void CSplitterWnd::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (!bar) return;
  int col = bar->GetDlgCtrlID() - static_cast<int>(AFX_IDW_HSCROLL_FIRST);
  for (int r = 0; r < rows_; ++r)
    if (CWnd* pane = GetPane(r, col)) pane->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar->m_hWnd));
}

void CSplitterWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (!bar) return;
  int row = bar->GetDlgCtrlID() - static_cast<int>(AFX_IDW_VSCROLL_FIRST);
  for (int c = 0; c < cols_; ++c)
    if (CWnd* pane = GetPane(row, c)) pane->SendMessage(WM_VSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar->m_hWnd));
}

BOOL CSplitterWnd::DoScroll(CView* from, UINT scrollCode, BOOL doScroll) {
  int row = 0, col = 0;
  if (!IsChildPane(from, &row, &col)) return FALSE;
  BOOL result = from->OnScroll(scrollCode, 0, doScroll);
  if (!doScroll || !result) return result;
  UINT horz = scrollCode & 0xFF, vert = (scrollCode >> 8) & 0xFF;
  // The same column shares the horizontal bar, the same row the vertical one.
  if (horz != 0xFF)
    for (int r = 0; r < rows_; ++r)
      if (auto* v = dynamic_cast<CView*>(GetPane(r, col)); v && v != from) v->OnScroll(0xFF00 | horz, 0, TRUE);
  if (vert != 0xFF)
    for (int c = 0; c < cols_; ++c)
      if (auto* v = dynamic_cast<CView*>(GetPane(row, c)); v && v != from) v->OnScroll((vert << 8) | 0xFF, 0, TRUE);
  return result;
}

BOOL CSplitterWnd::DoScrollBy(CView* from, CSize size, BOOL doScroll) {
  int row = 0, col = 0;
  if (!IsChildPane(from, &row, &col)) return FALSE;
  BOOL result = from->OnScrollBy(size, doScroll);
  if (!doScroll || !result) return result;
  if (size.cx)
    for (int r = 0; r < rows_; ++r)
      if (auto* v = dynamic_cast<CView*>(GetPane(r, col)); v && v != from) v->OnScrollBy(CSize(size.cx, 0), TRUE);
  if (size.cy)
    for (int c = 0; c < cols_; ++c)
      if (auto* v = dynamic_cast<CView*>(GetPane(row, c)); v && v != from) v->OnScrollBy(CSize(0, size.cy), TRUE);
  return result;
}

// ---- the view's side -------------------------------------------------------------------------

CScrollBar* CView::GetScrollBarCtrl(int bar) const {
  auto* splitter = dynamic_cast<CSplitterWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
  int row = 0, col = 0;
  if (!splitter || !splitter->IsChildPane(const_cast<CView*>(this), &row, &col)) return nullptr;
  int id = bar == SB_HORZ ? static_cast<int>(AFX_IDW_HSCROLL_FIRST) + col : static_cast<int>(AFX_IDW_VSCROLL_FIRST) + row;
  return dynamic_cast<CScrollBar*>(CWnd::FromHandlePermanent(::GetDlgItem(splitter->m_hWnd, id)));
}

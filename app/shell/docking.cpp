#include "app/shell/docking.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CDockingWindow, CCJControlBar)
IMPLEMENT_DYNAMIC(COurDockBar, CDockBar)

BEGIN_MESSAGE_MAP(CDockingWindow, CCJControlBar)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CDockingWindow::Create(CWnd* parent, DWORD style, const RECT& rect, UINT id) {
  const CRect r(rect);
  if (!CCJControlBar::Create(parent, id, "", CSize(r.Width(), r.Height()), WS_CHILD | WS_VISIBLE | 0x8200 | CBRS_LEFT)) return FALSE;
  m_sizeHorz = m_sizeVert = m_sizeFloat = CSize(r.Width(), r.Height());
  return m_tabs.Create(style | WS_CHILD | WS_VISIBLE, rect, this, kTabId);
}

const CDockingWindow::Page* CDockingWindow::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].get() : nullptr;
}

int CDockingWindow::GetCurrentPage() const { return m_tabs.m_hWnd != nullptr ? m_tabs.GetCurSel() : -1; }

CRect CDockingWindow::GetPageRect() const {
  CRect r;
  GetClientRect(&r);
  r.left += 18;
  r.top += 4;
  r.right -= 6;
  r.bottom -= 4 + GetTabHeight();
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void CDockingWindow::LayoutPage(int index) {
  const Page* page = GetPage(index);
  if (page == nullptr || page->window == nullptr || page->window->m_hWnd == nullptr) return;
  const CRect r = GetPageRect();
  ::SetWindowPos(page->window->m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

int CDockingWindow::AddPage(CWnd* window, LPCSTR title, DWORD value) {
  if (window == nullptr || window->m_hWnd == nullptr) return -1;
  window->ModifyStyle(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, WS_CHILD);
  window->SetParent(this);
  m_pages.push_back(std::make_unique<Page>(Page{value, title ? title : "", window}));
  const int tab = static_cast<int>(m_tabs.InsertItem(m_tabs.GetItemCount(), title ? title : ""));
  const int index = GetPageCount() - 1;
  // The tabs show once there are two pages.
  CRect client;
  GetClientRect(&client);
  ::SetWindowPos(m_tabs.m_hWnd, nullptr, client.left, client.bottom - GetTabHeight(), client.Width(), GetTabHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE | (GetTabHeight() > 0 ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  LayoutPage(index);
  if (index == 0) {
    m_tabs.SetCurSel(0);
    window->ShowWindow(SW_SHOW);
  } else {
    window->ShowWindow(SW_HIDE);
    LayoutPage(GetCurrentPage());
  }
  return tab;
}

void CDockingWindow::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  if (m_tabs.m_hWnd == nullptr) return;
  ::SetWindowPos(m_tabs.m_hWnd, nullptr, 0, cy - GetTabHeight(), cx, GetTabHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutPage(GetCurrentPage());
}

BOOL CDockingWindow::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr != nullptr && hdr->idFrom == kTabId) {
    if (hdr->code == TCN_SELCHANGING) {
      if (const Page* page = GetPage(GetCurrentPage()); page != nullptr && page->window->m_hWnd != nullptr) page->window->ShowWindow(SW_HIDE);
      if (result) *result = 0;
      return TRUE;
    }
    if (hdr->code == TCN_SELCHANGE) {
      const int now = GetCurrentPage();
      LayoutPage(now);
      if (const Page* page = GetPage(now); page != nullptr && page->window->m_hWnd != nullptr) page->window->ShowWindow(SW_SHOW);
      if (result) *result = 0;
      return TRUE;
    }
  }
  return CCJControlBar::OnNotify(wParam, lParam, result);
}

void CDockingWindow::OnDestroy() {
  m_pages.clear();
  CCJControlBar::OnDestroy();
}

// ---- COurDockBar ----

int COurDockBar::GetRowLength() const {
  CWnd* parent = GetParent();
  if (parent == nullptr || parent->m_hWnd == nullptr) return 32767;
  CRect client;
  parent->GetClientRect(&client);
  return IsHorz() ? client.Width() : client.Height();
}

CSize COurDockBar::CalcFixedLayout(BOOL stretch, BOOL) {
  const bool horz = IsHorz() != FALSE;
  const int edge = (m_bFloating ? 32767 : GetRowLength()) - (horz ? m_cxRightBorder : m_cyBottomBorder);
  rowStart_.clear();
  rowSize_.clear();
  int across = 0, longest = 0;
  for (size_t ri = 0; ri < m_rows.size(); ++ri) {
    int along = 0, thick = 0;
    rowStart_.push_back(across);
    for (size_t bi = 0; bi < m_rows[ri].size(); ++bi) {
      CControlBar* b = m_rows[ri][bi];
      if (!b->m_hWnd || !(b->GetStyle() & WS_VISIBLE)) continue;
      const CSize sz = b->CalcFixedLayout(FALSE, horz);
      const int want = horz ? b->m_ptDock.x : b->m_ptDock.y;
      const int at = std::max(along, want);
      if (at >= edge && along > 0) {
        // A new row from this bar on; it starts at the row's beginning.
        std::vector<CControlBar*> rest(m_rows[ri].begin() + static_cast<std::ptrdiff_t>(bi), m_rows[ri].end());
        m_rows[ri].erase(m_rows[ri].begin() + static_cast<std::ptrdiff_t>(bi), m_rows[ri].end());
        for (CControlBar* moved : rest) moved->m_ptDock = CPoint(0, 0);
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(ri) + 1, std::move(rest));
        break;
      }
      if (horz) ::SetWindowPos(b->m_hWnd, nullptr, at, across, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      else ::SetWindowPos(b->m_hWnd, nullptr, across, at, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      along = at + (horz ? sz.cx : sz.cy);
      thick = std::max<int>(thick, horz ? sz.cy : sz.cx);
    }
    rowSize_.push_back(thick);
    across += thick;
    longest = std::max(longest, along);
  }
  CSize size = horz ? CSize(longest, across) : CSize(across, longest);
  if (stretch && !m_bFloating) {
    if (horz) size.cx = 32767;
    else size.cy = 32767;
  }
  return size;
}

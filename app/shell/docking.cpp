#include "app/shell/docking.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CDockingWindow, CCJControlBar)
IMPLEMENT_DYNAMIC(COurDockBar, CDockBar)
IMPLEMENT_DYNAMIC(CNoResizeStatusBar, CStatusBar)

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

BOOL COurDockBar::BreakRowBefore(int at) const {
  if (m_bFloating) return FALSE;
  const int edge = GetRowLength() - (IsHorz() ? m_cxRightBorder : m_cyBottomBorder);
  return at >= edge ? TRUE : FALSE;
}

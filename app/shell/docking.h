// The main frame's workspace bar, a dockable bar whose child windows are tab pages with a flat
// tab control along the bottom, and the main frame's dock bar, whose rows break before a bar
// that would start past the far edge.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/cjkit.h"

class CDockingWindow : public CCJControlBar {
  DECLARE_DYNAMIC(CDockingWindow)
 public:
  static constexpr UINT kTabId = 101;
  static constexpr int kTabHeight = 18;

  struct Page {
    DWORD value;
    std::string title;
    CWnd* window;
  };

  // The bar (style 0x8200, the rectangle's size) and its tab control; FALSE when the tab control
  // could not be made.
  BOOL Create(CWnd* parent, DWORD style, const RECT& rect, UINT id);
  // The window becomes a child page with a tab; -1 for none. The new tab's index.
  int AddPage(CWnd* window, LPCSTR title, DWORD value);

  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  const Page* GetPage(int index) const;
  int GetCurrentPage() const;
  // Client area less 18 left, 4 top, 6 right, 4 bottom and the tabs.
  CRect GetPageRect() const;
  int GetTabHeight() const { return m_pages.size() > 1 ? kTabHeight : 0; }

  CCJFlatTabCtrl m_tabs;

 protected:
  void LayoutPage(int index);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<std::unique_ptr<Page>> m_pages;
};

// The status bar of view frames: no size grip.
class CNoResizeStatusBar : public CStatusBar {
  DECLARE_DYNAMIC(CNoResizeStatusBar)
};

class COurDockBar : public CDockBar {
  DECLARE_DYNAMIC(COurDockBar)
 public:
  explicit COurDockBar(BOOL floating = FALSE) : CDockBar(floating) {}
  // A bar that would start at or past the far edge (less the border) after another bar of its
  // row opens a new row; one that only runs past the edge stays and is cut off.
  BOOL BreakRowBefore(int at) const override;
  // The length the rows have: the parent's client width (height for a vertical dock bar).
  int GetRowLength() const;
};

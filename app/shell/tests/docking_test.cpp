#include "app/shell/docking.h"

#include <gtest/gtest.h>

#include "platform/ui/docview.h"
#include "ui_test_util.h"

namespace {

// A bar of a fixed size, as a tool bar is.
class FixedBar : public CControlBar {
 public:
  explicit FixedBar(CSize size) : size_(size) {}
  BOOL Make(CWnd* parent, UINT id) {
    m_dwStyle = CBRS_TOP;
    return CWnd::CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(CPoint(0, 0), size_), parent, id);
  }
  CSize CalcFixedLayout(BOOL, BOOL) override { return size_; }
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

 private:
  CSize size_;
};

class DockingTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    frame_ = new CFrameWnd;
    ASSERT_TRUE(frame_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400)));
  }
  void TearDown() override {
    frame_->DestroyWindow();
    Pump();
    UiTest::TearDown();
  }
  CRect RectIn(CWnd* w, CWnd* parent) {
    CRect r;
    w->GetWindowRect(&r);
    parent->ScreenToClient(&r);
    return r;
  }
  CFrameWnd* frame_ = nullptr;
};

TEST_F(DockingTest, DockBarBreaksTheRowBeforeABarPastTheEdge) {
  COurDockBar dock;
  ASSERT_TRUE(dock.Create(frame_, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP));
  CRect client;
  frame_->GetClientRect(&client);
  const int width = client.Width();
  FixedBar a(CSize(width / 2, 20)), b(CSize(width / 2 - 10, 24)), c(CSize(200, 20)), d(CSize(100, 22));
  ASSERT_TRUE(a.Make(&dock, 1));
  ASSERT_TRUE(b.Make(&dock, 2));
  ASSERT_TRUE(c.Make(&dock, 3));
  ASSERT_TRUE(d.Make(&dock, 4));
  for (FixedBar* bar : {&a, &b, &c, &d}) dock.DockControlBarAt(bar, 0, 0);
  ASSERT_EQ(dock.m_rows.size(), 1u);
  const CSize size = dock.CalcFixedLayout(FALSE, TRUE);
  // a and b fill the row but for 10 pixels; c starts inside it and is cut off at the edge;
  // d would start past the edge and opens a new row at its beginning.
  ASSERT_EQ(dock.m_rows.size(), 2u);
  EXPECT_EQ(dock.m_rows[0].size(), 3u);
  ASSERT_EQ(dock.m_rows[1].size(), 1u);
  EXPECT_EQ(dock.m_rows[1][0], &d);
  EXPECT_EQ(RectIn(&c, &dock).left, width - 10);
  EXPECT_EQ(RectIn(&d, &dock).TopLeft(), CPoint(0, 24));
  EXPECT_EQ(size.cy, 24 + 22);
  // A first bar wider than the row stays in its row.
  COurDockBar other;
  ASSERT_TRUE(other.Create(frame_, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM));
  FixedBar wide(CSize(width + 50, 20));
  ASSERT_TRUE(wide.Make(&other, 5));
  other.DockControlBarAt(&wide, 0, width + 5);
  other.CalcFixedLayout(FALSE, TRUE);
  EXPECT_EQ(other.m_rows.size(), 1u);
}

TEST_F(DockingTest, DockingWindowShowsOnePageAndTabsFromTwoPagesOn) {
  CDockingWindow bar;
  ASSERT_TRUE(bar.Create(frame_, 0, CRect(0, 0, 200, 300), 0xE830));
  bar.MoveWindow(0, 0, 200, 300);
  EXPECT_EQ(bar.AddPage(nullptr, "Nichts", 0), -1);
  CWnd* one = CWnd::FromHandle(kvtest::MakeTop("one", 0, 0, 50, 50, WS_POPUP | WS_VISIBLE | WS_CAPTION));
  CWnd* two = CWnd::FromHandle(kvtest::MakeTop("two", 0, 0, 50, 50, WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(bar.AddPage(one, "Dateien", 7), 0);
  EXPECT_EQ(one->GetParent(), &bar);
  EXPECT_EQ(one->GetStyle() & (WS_POPUP | WS_CAPTION), 0u);
  EXPECT_TRUE(one->IsWindowVisible());
  EXPECT_FALSE(bar.m_tabs.IsWindowVisible());
  EXPECT_EQ(RectIn(one, &bar), CRect(18, 4, 200 - 6, 300 - 4));

  EXPECT_EQ(bar.AddPage(two, "Schleifen", 8), 1);
  EXPECT_FALSE(two->IsWindowVisible());
  EXPECT_TRUE(bar.m_tabs.IsWindowVisible());
  EXPECT_EQ(RectIn(&bar.m_tabs, &bar), CRect(0, 300 - 18, 200, 300));
  EXPECT_EQ(RectIn(one, &bar), CRect(18, 4, 200 - 6, 300 - 4 - 18));
  EXPECT_EQ(bar.GetPage(1)->value, 8u);
  EXPECT_EQ(bar.GetPage(1)->title, "Schleifen");

  // Switching tabs as the tab control tells it.
  NMHDR hdr{bar.m_tabs.m_hWnd, CDockingWindow::kTabId, TCN_SELCHANGING};
  bar.SendMessage(WM_NOTIFY, CDockingWindow::kTabId, reinterpret_cast<LPARAM>(&hdr));
  bar.m_tabs.SetCurSel(1);
  hdr.code = TCN_SELCHANGE;
  bar.SendMessage(WM_NOTIFY, CDockingWindow::kTabId, reinterpret_cast<LPARAM>(&hdr));
  EXPECT_FALSE(one->IsWindowVisible());
  EXPECT_TRUE(two->IsWindowVisible());
  EXPECT_EQ(RectIn(two, &bar), CRect(18, 4, 200 - 6, 300 - 4 - 18));

  // A new size moves the tabs and the current page.
  bar.MoveWindow(0, 0, 240, 200);
  EXPECT_EQ(RectIn(&bar.m_tabs, &bar), CRect(0, 200 - 18, 240, 200));
  EXPECT_EQ(RectIn(two, &bar), CRect(18, 4, 240 - 6, 200 - 4 - 18));
}

}  // namespace

#include "app/shell/splitterex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"

namespace {

// A pane that records the scroll codes it is asked to follow.
class ScrollPane : public CView {
  DECLARE_DYNCREATE(ScrollPane)
 public:
  void OnDraw(CDC*) override {}
  BOOL OnScroll(UINT code, UINT, BOOL doScroll) override {
    if (doScroll) codes.push_back(code);
    return TRUE;
  }
  std::vector<UINT> codes;
};
IMPLEMENT_DYNCREATE(ScrollPane, CView)

class Hooks : public CSplitterWndEx::IRecalcLayoutHook, public CSplitterWndEx::IDoubleClickHook {
 public:
  void OnLayoutChanged(CSplitterWndEx* s) override {
    ++layouts;
    // The second column's shared bar is hidden while the hook runs.
    secondBarVisibleDuringHook = ::IsWindowVisible(::GetDlgItem(s->m_hWnd, AFX_IDW_HSCROLL_FIRST + 1)) != FALSE;
  }
  int GetHScrollBarHeight() override { return height; }
  int GetVScrollBarWidth() override { return width; }
  void OnDoubleClick(int hit) override { clicks.push_back(hit); }
  int layouts = 0;
  int height = 0;
  int width = 0;
  bool secondBarVisibleDuringHook = true;
  std::vector<int> clicks;
};

class SplitterExTest : public kvtest::UiTest {
 protected:
  void Make(DWORD style, CSplitterWndEx::IRecalcLayoutHook* hook = nullptr, int rows = 2, int cols = 2) {
    split_ = std::make_unique<CSplitterWndEx>(hook, &hooks_);
    frame_ = new CFrameWnd;
    ASSERT_TRUE(frame_->Create(nullptr, "Split", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400)));
    ASSERT_TRUE(split_->CreateStatic(frame_, rows, cols, WS_CHILD | WS_VISIBLE | style));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) ASSERT_TRUE(split_->CreateView(r, c, RUNTIME_CLASS(ScrollPane), CSize(150, 100), nullptr));
    split_->MoveWindow(0, 0, 500, 300);
    split_->RecalcLayout();
    Pump();
  }
  void TearDown() override {
    if (frame_ != nullptr) frame_->DestroyWindow();
    Pump();
    UiTest::TearDown();
  }
  ScrollPane* Pane(int r, int c) { return dynamic_cast<ScrollPane*>(split_->GetPane(r, c)); }

  Hooks hooks_;
  std::unique_ptr<CSplitterWndEx> split_;
  CFrameWnd* frame_ = nullptr;
};

TEST_F(SplitterExTest, ScrollBarSizesAreAtLeastTheSystems) {
  Hooks narrow;
  narrow.width = 3;
  narrow.height = 2;
  Make(WS_HSCROLL | WS_VSCROLL, &narrow);
  EXPECT_EQ(split_->GetVScrollWidth(), ::GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(split_->GetHScrollHeight(), ::GetSystemMetrics(SM_CYHSCROLL));
  narrow.width = ::GetSystemMetrics(SM_CXVSCROLL) + 9;
  EXPECT_EQ(split_->GetVScrollWidth(), ::GetSystemMetrics(SM_CXVSCROLL) + 9);
  // The vertical bar of the first row gets that width, one pixel in from the edge.
  split_->RecalcLayout();
  CRect bar;
  ::GetWindowRect(::GetDlgItem(split_->m_hWnd, AFX_IDW_VSCROLL_FIRST), &bar);
  EXPECT_EQ(bar.Width(), narrow.width);
  EXPECT_GT(narrow.layouts, 0);
  EXPECT_FALSE(narrow.secondBarVisibleDuringHook);
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(split_->m_hWnd, AFX_IDW_HSCROLL_FIRST + 1)));
}

TEST_F(SplitterExTest, WithoutHookTheHorizontalBarHasNoHeight) {
  Make(WS_HSCROLL | WS_VSCROLL);
  EXPECT_EQ(split_->GetHScrollHeight(), 0);
  EXPECT_EQ(split_->GetVScrollWidth(), ::GetSystemMetrics(SM_CXVSCROLL));
}

// Rows 0..100, 104..204, 208..300; columns 0..150, 154..500 (4-pixel bars).
TEST_F(SplitterExTest, TheRulerRowBarStaysAndTheColumnBarMovesBelowIt) {
  Make(0, nullptr, 3, 2);
  struct Case {
    int x, y, hit;
  };
  const Case cases[] = {
      {300, 102, CSplitterWnd::noHit},  // 101, below the ruler row: never
      {152, 102, CSplitterWnd::noHit},  // its crossing with the column bar: never
      {152, 50, CSplitterWnd::noHit},   // the column bar beside the ruler row
      {152, 101, CSplitterWnd::noHit},  // ... up to two pixels below it
      {152, 150, 201},                  // the column bar below it
      {300, 206, 102},                  // below row 1
      {152, 206, 301 + 15},             // the crossing of 102 and 201
  };
  for (const Case& c : cases) EXPECT_EQ(split_->HitTest(CPoint(c.x, c.y)), c.hit) << c.x << "," << c.y;

  // A drag on 101 leaves the rows; one on 201 moves the column.
  auto drag = [&](int x, int y, int dx, int dy) {
    kv::ui::testing::PressMouse(split_->m_hWnd, x, y);
    Pump();
    kv::ui::testing::MoveMouse(split_->m_hWnd, x + dx, y + dy);
    Pump();
    kv::ui::testing::ReleaseMouse(split_->m_hWnd, x + dx, y + dy);
    Pump();
  };
  drag(300, 102, 0, 40);
  int cur = 0, min = 0;
  split_->GetRowInfo(0, cur, min);
  EXPECT_EQ(cur, 100);
  drag(152, 150, 60, 0);
  split_->GetColumnInfo(0, cur, min);
  EXPECT_EQ(cur, 210);
}

TEST_F(SplitterExTest, ClosedThirdRowKeepsTheColumnBarFromTheBottom) {
  Make(0, nullptr, 3, 2);
  split_->SetRowInfo(2, 0, 40);  // closed
  split_->SetRowInfo(1, 1000, 10);  // row 1 takes the rest
  split_->RecalcLayout();
  CRect client;
  split_->GetClientRect(&client);
  EXPECT_EQ(split_->HitTest(CPoint(152, client.Height() - 50)), 201);
  EXPECT_EQ(split_->HitTest(CPoint(152, client.Height() - 30)), CSplitterWnd::noHit);
  // With the third row open the bar reaches the bottom.
  split_->SetRowInfo(2, 60, 40);
  split_->SetRowInfo(1, 100, 10);
  split_->RecalcLayout();
  EXPECT_EQ(split_->HitTest(CPoint(152, client.Height() - 30)), 201);
}

TEST_F(SplitterExTest, WheelScrollsThePaneAndItsColumnOrRow) {
  Make(0);
  struct Case {
    UINT keys;
    int delta;
    UINT own;       // the pane's code
    UINT followed;  // the code its neighbour gets
    int neighbourRow, neighbourCol;
  };
  // Ctrl: horizontal, the column follows; otherwise vertical, the row follows; Shift: pages.
  const Case cases[] = {
      {MK_CONTROL, 120, 0xFF00u | SB_LINEUP, 0xFF00u | SB_LINEUP, 0, 0},
      {MK_CONTROL | MK_SHIFT, -120, 0xFF00u | SB_PAGEDOWN, 0xFF00u | SB_PAGEDOWN, 0, 0},
      {0, -120, 0x00FFu | (SB_LINEDOWN << 8), 0x00FFu | (SB_LINEDOWN << 8), 1, 1},
      {MK_SHIFT, 120, 0x00FFu | (SB_PAGEUP << 8), 0x00FFu | (SB_PAGEUP << 8), 1, 1},
  };
  for (const Case& c : cases) {
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k) Pane(r, k)->codes.clear();
    CRect pane;
    Pane(1, 0)->GetWindowRect(&pane);
    split_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(c.keys, static_cast<WORD>(static_cast<short>(c.delta))),
                        MAKELPARAM(pane.left + 5, pane.top + 5));
    ASSERT_EQ(Pane(1, 0)->codes.size(), 1u);
    EXPECT_EQ(Pane(1, 0)->codes[0], c.own) << std::hex << c.keys;
    ASSERT_EQ(Pane(c.neighbourRow, c.neighbourCol)->codes.size(), 1u) << std::hex << c.keys;
    EXPECT_EQ(Pane(c.neighbourRow, c.neighbourCol)->codes[0], c.followed);
    // The pane of the other axis stays: the row's for a horizontal scroll, the column's for a vertical one.
    EXPECT_TRUE((c.neighbourRow == 0 ? Pane(1, 1) : Pane(0, 0))->codes.empty());
    EXPECT_TRUE(Pane(0, 1)->codes.empty());
  }
}

TEST_F(SplitterExTest, DoubleClickReportsTheHitCode) {
  Make(0, nullptr, 3, 2);
  split_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(152, 150));  // right of column 0
  split_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(400, 206));  // between rows 1 and 2
  split_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(400, 10));
  EXPECT_EQ(hooks_.clicks, (std::vector<int>{201, 102, CSplitterWnd::noHit}));
}

TEST_F(SplitterExTest, HiddenCellIsButtonFaceWithoutBorder) {
  Make(0);
  split_->HideCell(1, 1);
  EXPECT_TRUE(split_->IsCellHidden(1, 1));
  EXPECT_FALSE(split_->IsCellHidden(0, 1));
  // The pane of the hidden cell goes away; what shows there is the button face.
  Pane(1, 1)->ShowWindow(SW_HIDE);
  split_->Invalidate();
  Pump();
  CRect pane;
  Pane(1, 1)->GetWindowRect(&pane);
  split_->ScreenToClient(&pane);
  HDC dc = ::GetDC(split_->m_hWnd);
  EXPECT_EQ(::GetPixel(dc, pane.left, pane.top), ::GetSysColor(COLOR_BTNFACE));  // no edge at the corner
  EXPECT_EQ(::GetPixel(dc, pane.CenterPoint().x, pane.CenterPoint().y), ::GetSysColor(COLOR_BTNFACE));
  ::ReleaseDC(split_->m_hWnd, dc);
}

TEST(KorvantaSrvrItemTest, ExtentIsFixedForTheContentOnly) {
  CKorvantaSrvrItem item(nullptr);
  CSize size;
  EXPECT_TRUE(item.OnGetExtent(DVASPECT_CONTENT, size));
  EXPECT_EQ(size, CSize(3000, 3000));
  EXPECT_FALSE(item.OnGetExtent(4, size));
  EXPECT_EQ(size, CSize(0, 0));
}

}  // namespace

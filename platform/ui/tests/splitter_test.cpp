// Static and nested splitters: layout, dragging the bars, hidden columns, shared scroll bars and
// synchronised scrolling.
#include "platform/ui/splitter.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

Strings& Scrolls() {
  static Strings s;
  return s;
}

class PaneView : public CView {
  DECLARE_DYNCREATE(PaneView)
 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
  }
  BOOL OnScroll(UINT code, UINT, BOOL doScroll) override {
    if (doScroll) Scrolls().push_back(Name() + " scroll " + std::to_string(code));
    return TRUE;
  }
  BOOL OnScrollBy(CSize size, BOOL doScroll) override {
    if (doScroll) Scrolls().push_back(Name() + " by " + std::to_string(size.cx) + "," + std::to_string(size.cy));
    return TRUE;
  }
  std::string Name() const {
    int id = GetDlgCtrlID() - static_cast<int>(AFX_IDW_PANE_FIRST);
    return std::to_string(id / 16) + std::to_string(id % 16);
  }

 protected:
  afx_msg void OnHScroll(UINT code, UINT, CScrollBar* bar) {
    Scrolls().push_back(Name() + " hbar " + std::to_string(code) + " " + std::to_string(bar ? bar->GetDlgCtrlID() : 0));
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(PaneView, CView)
BEGIN_MESSAGE_MAP(PaneView, CView)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

// A pane whose window is refused; it deletes itself in PostNcDestroy, as views do.
int& RefusedDeletions() {
  static int n = 0;
  return n;
}
class RefusingPane : public CView {
  DECLARE_DYNCREATE(RefusingPane)
 public:
  ~RefusingPane() override { ++RefusedDeletions(); }
  void OnDraw(CDC*) override {}
  BOOL PreCreateWindow(CREATESTRUCT&) override { return FALSE; }
};
IMPLEMENT_DYNCREATE(RefusingPane, CView)

CRect RectIn(CWnd* w, CWnd* parent) {
  CRect r;
  w->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

class SplitterTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Scrolls().clear();
    frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "Teiler", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 300)));
  }
  CFrameWnd* frame = nullptr;
};

}  // namespace

TEST_F(SplitterTest, StaticPanesShareTheWidthAndADraggedBarMovesTheEdge) {
  CSplitterWnd split;
  ASSERT_TRUE(split.CreateStatic(frame, 1, 2));
  ASSERT_TRUE(split.CreateView(0, 0, RUNTIME_CLASS(PaneView), CSize(100, 0), nullptr));
  ASSERT_TRUE(split.CreateView(0, 1, RUNTIME_CLASS(PaneView), CSize(0, 0), nullptr));
  frame->RecalcLayout();
  CRect client;
  split.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 500, 300));
  CWnd* left = split.GetPane(0, 0);
  CWnd* right = split.GetPane(0, 1);
  EXPECT_EQ(RectIn(left, &split), CRect(0, 0, 100, 300));
  EXPECT_EQ(RectIn(right, &split), CRect(106, 0, 500, 300));
  EXPECT_EQ(split.HitTest(CPoint(103, 50)), 201);  // the bar right of column 0
  EXPECT_EQ(split.HitTest(CPoint(99, 50)), CSplitterWnd::noHit);

  // Drag the bar 50 pixels right with the mouse.
  // Input is aimed when it is made, so each step is delivered before the next.
  t::PressMouse(split, 103, 50);
  Pump();
  t::MoveMouse(split, 128, 52);
  Pump();
  t::MoveMouse(split, 153, 52);
  Pump();
  t::ReleaseMouse(split, 153, 52);
  Pump();
  EXPECT_EQ(RectIn(left, &split), CRect(0, 0, 150, 300));
  EXPECT_EQ(RectIn(right, &split), CRect(156, 0, 500, 300));
  int cur = 0, min = 0;
  split.GetColumnInfo(0, cur, min);
  EXPECT_EQ(cur, 150);

  // Esc while dragging leaves everything where it was.
  t::PressMouse(split, 153, 50);
  Pump();
  t::MoveMouse(split, 53, 50);
  Pump();
  t::TypeKey(VK_ESCAPE);
  Pump();
  t::ReleaseMouse(split, 53, 50);
  Pump();
  EXPECT_EQ(RectIn(right, &split).left, 156);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SplitterTest, APaneWhoseWindowIsRefusedIsDeletedOnceAndTheOtherPanesStay) {
  CSplitterWnd split;
  ASSERT_TRUE(split.CreateStatic(frame, 1, 2));
  ASSERT_TRUE(split.CreateView(0, 0, RUNTIME_CLASS(PaneView), CSize(100, 0), nullptr));
  RefusedDeletions() = 0;
  EXPECT_FALSE(split.CreateView(0, 1, RUNTIME_CLASS(RefusingPane), CSize(0, 0), nullptr));
  EXPECT_EQ(RefusedDeletions(), 1);
  EXPECT_NE(split.GetPane(0, 0), nullptr);
}

TEST_F(SplitterTest, HitCodesNumberRowBarsFrom101AndColumnBarsFrom201) {
  CSplitterWnd split;
  ASSERT_TRUE(split.CreateStatic(frame, 3, 2));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(split.CreateView(r, c, RUNTIME_CLASS(PaneView), CSize(100, 80), nullptr));
  frame->RecalcLayout();
  // Rows 0..80, 86..166, 172..; columns 0..100, 106...
  struct Case {
    int x, y, hit;
  };
  const Case cases[] = {
      {300, 83, 101},                 // below row 0
      {300, 169, 102},                // below row 1
      {103, 40, 201},                 // right of column 0, in row 0
      {103, 250, 201},                // right of column 0, in row 2
      {103, 83, 301},                 // row bar 0 crosses column bar 0
      {103, 169, 301 + 15},           // row bar 1 crosses column bar 0
      {50, 40, CSplitterWnd::noHit},  // a pane
  };
  for (const Case& c : cases) EXPECT_EQ(split.HitTest(CPoint(c.x, c.y)), c.hit) << c.x << "," << c.y;

  // Dragging 102 sizes row 1; dragging 201 sizes column 0.
  t::PressMouse(split, 300, 169);
  Pump();
  t::MoveMouse(split, 300, 199);
  Pump();
  t::ReleaseMouse(split, 300, 199);
  Pump();
  int cur = 0, min = 0;
  split.GetRowInfo(1, cur, min);
  EXPECT_EQ(cur, 110);
  split.GetColumnInfo(0, cur, min);
  EXPECT_EQ(cur, 100);
  t::PressMouse(split, 103, 40);
  Pump();
  t::MoveMouse(split, 143, 40);
  Pump();
  t::ReleaseMouse(split, 143, 40);
  Pump();
  split.GetColumnInfo(0, cur, min);
  EXPECT_EQ(cur, 140);
  split.GetRowInfo(0, cur, min);
  EXPECT_EQ(cur, 80);
}

TEST_F(SplitterTest, ColumnsBelowTheirMinimumAreHiddenAndTheLastTakesTheRest) {
  CSplitterWnd split;
  ASSERT_TRUE(split.CreateStatic(frame, 2, 3));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) ASSERT_TRUE(split.CreateView(r, c, RUNTIME_CLASS(PaneView), CSize(80, 100), nullptr));
  split.SetColumnInfo(1, 5, 10);  // too small: hidden
  split.SetRowInfo(0, 1000, 10);  // larger than all: the last row is left with nothing
  split.RecalcLayout();
  frame->RecalcLayout();
  int cur = 0, min = 0;
  split.GetColumnInfo(1, cur, min);
  EXPECT_EQ(cur, 0);
  EXPECT_EQ(RectIn(split.GetPane(0, 1), &split).Width(), 0);
  EXPECT_EQ(RectIn(split.GetPane(0, 2), &split), CRect(80 + 6 + 0 + 6, 0, 500, 300 - 6));
  split.GetRowInfo(1, cur, min);
  EXPECT_EQ(cur, 0);
  // Shown again with a usable width.
  split.SetColumnInfo(1, 40, 10);
  split.RecalcLayout();
  EXPECT_EQ(RectIn(split.GetPane(0, 1), &split), CRect(86, 0, 126, 300 - 6));
  int row = -1, col = -1;
  EXPECT_TRUE(split.IsChildPane(split.GetPane(1, 2), &row, &col));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  EXPECT_FALSE(split.IsChildPane(frame, &row, &col));
}

TEST_F(SplitterTest, NestedSplitterSharesScrollBarsAndScrollsItsRowsAndColumnsTogether) {
  CSplitterWnd outer, inner;
  ASSERT_TRUE(outer.CreateStatic(frame, 1, 2));
  ASSERT_TRUE(inner.CreateStatic(&outer, 3, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, outer.IdFromRowCol(0, 0)));
  ASSERT_TRUE(outer.CreateView(0, 1, RUNTIME_CLASS(PaneView), CSize(0, 1), nullptr));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(inner.CreateView(r, c, RUNTIME_CLASS(PaneView), CSize(60, 50), nullptr));
  outer.SetColumnInfo(0, 350, 0);
  frame->RecalcLayout();
  EXPECT_EQ(outer.GetPane(0, 0), &inner);
  EXPECT_EQ(RectIn(&inner, &outer), CRect(0, 0, 350, 300));

  // One horizontal bar per column and one vertical bar per row, beside the panes.
  int sbw = GetSystemMetrics(SM_CXVSCROLL), sbh = GetSystemMetrics(SM_CYHSCROLL);
  for (UINT id : {0xEA00u, 0xEA01u, 0xEA10u, 0xEA11u, 0xEA12u}) EXPECT_TRUE(inner.GetDlgItem(static_cast<int>(id))) << std::hex << id;
  EXPECT_FALSE(inner.GetDlgItem(0xEA02));
  CRect h1 = RectIn(inner.GetDlgItem(0xEA01), &inner), v2 = RectIn(inner.GetDlgItem(0xEA12), &inner);
  CRect pane11 = RectIn(inner.GetPane(1, 1), &inner), pane21 = RectIn(inner.GetPane(2, 1), &inner);
  EXPECT_EQ(h1, CRect(pane11.left, 300 - sbh, pane11.right, 300));
  EXPECT_EQ(v2, CRect(350 - sbw, pane21.top, 350, pane21.bottom));
  auto* view11 = dynamic_cast<PaneView*>(inner.GetPane(1, 1));
  ASSERT_TRUE(view11);
  EXPECT_EQ(view11->GetScrollBarCtrl(SB_HORZ), inner.GetDlgItem(0xEA01));
  EXPECT_EQ(view11->GetScrollBarCtrl(SB_VERT), inner.GetDlgItem(0xEA11));

  // A column's bar speaks to every pane of that column.
  inner.SendMessage(WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(inner.GetDlgItem(0xEA01)->m_hWnd));
  EXPECT_EQ(Scrolls(), (Strings{"01 hbar 1 59905", "11 hbar 1 59905", "21 hbar 1 59905"}));

  // Scrolling one pane moves those that share its bars: its column horizontally, its row
  // vertically.
  Scrolls().clear();
  EXPECT_TRUE(inner.DoScroll(view11, MAKEWORD(SB_LINERIGHT, 0xFF), TRUE));
  EXPECT_EQ(Scrolls(), (Strings{"11 scroll 65281", "01 scroll 65281", "21 scroll 65281"}));
  Scrolls().clear();
  EXPECT_TRUE(inner.DoScroll(view11, MAKEWORD(0xFF, SB_LINEDOWN), TRUE));
  EXPECT_EQ(Scrolls(), (Strings{"11 scroll 511", "10 scroll 511"}));
  Scrolls().clear();
  EXPECT_TRUE(inner.DoScrollBy(view11, CSize(0, -7), TRUE));
  EXPECT_EQ(Scrolls(), (Strings{"11 by 0,-7", "10 by 0,-7"}));
  // A view that is not a pane scrolls nothing.
  EXPECT_FALSE(inner.DoScroll(dynamic_cast<CView*>(outer.GetPane(0, 1)), SB_LINERIGHT, TRUE));
}

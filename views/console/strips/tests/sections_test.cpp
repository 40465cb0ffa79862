// The strips' sections: width rules, hidden rectangles, anchors, the button rows, and where the
// bin, the zoom faders, the fader with its meter and the aux row are placed.
#include <gtest/gtest.h>

#include "app/controls/consolebitmaps.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "views/console/strips/sections.h"

// Found by argument lookup: RECT is a global type.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static ::std::ostream& operator<<(::std::ostream& os, const RECT& r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top = ::CreateWindowExA(0, "STATIC", "strip", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 300, 400, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
  }
  void TearDown() override {
    for (auto& w : windows) w->DestroyWindow();
    windows.clear();
    ::DestroyWindow(top);
  }
  // A child window of the strip, where a strip's control would be.
  CWnd* Child(int width = 20, int height = 20) {
    windows.push_back(std::make_unique<CWnd>());
    CWnd* w = windows.back().get();
    EXPECT_TRUE(w->Create("STATIC", "", WS_CHILD | WS_VISIBLE, RECT{0, 0, width, height}, CWnd::FromHandle(top), 0));
    return w;
  }
  static RECT WindowRect(CWnd* w) {
    RECT r{};
    w->GetWindowRect(&r);
    POINT corner{r.left, r.top};
    ::ScreenToClient(::GetParent(w->m_hWnd), &corner);
    return RECT{corner.x, corner.y, corner.x + (r.right - r.left), corner.y + (r.bottom - r.top)};
  }
  static RECT Shown(CBaseSection& s) {
    s.Show();
    RECT r{};
    s.GetRect(&r);
    return r;
  }
  HWND top = nullptr;
  std::vector<std::unique_ptr<CWnd>> windows;
};

TEST_F(SectionTest, WidthsNeverGoBelowTheMinimumAndHiddenSectionsHaveNoBottom) {
  CMutePhaseSection row(20, 15, 30, TRUE, TRUE);
  EXPECT_EQ(row.GetMinWidth(), 40);
  EXPECT_EQ(row.GetWidth(), 40) << "raised by the layout";
  row.SetWidth(10);
  EXPECT_EQ(row.GetWidth(), 40);
  row.SetWidth(100);
  EXPECT_EQ(row.GetWidth(), 100);
  row.MoveTo(POINT{10, 5});
  RECT r{};
  row.GetRect(&r);
  EXPECT_EQ(r, (RECT{10, 5, 110, 0})) << "hidden";
  EXPECT_EQ(Shown(row), (RECT{10, 5, 110, 20}));
  row.Hide();
  EXPECT_FALSE(row.IsVisible());
  // -1 is the minimum.
  CTrackAuxSection aux(nullptr, 7, -1, -1);
  EXPECT_EQ(Shown(aux).right, 55);
  EXPECT_EQ(aux.GetValue(), 7u);
  // A section placed relative to an anchor.
  CMutePhaseSection below(20, 15, 60, TRUE, FALSE);
  below.SetAnchor(&row);
  below.MoveTo(POINT{0, 20});
  EXPECT_EQ(Shown(below), (RECT{10, 25, 70, 40}));
}

TEST_F(SectionTest, ButtonRowsCentreWhatTheyHave) {
  struct Case {
    BOOL first, second;
    RECT firstRect, secondRect;
  };
  const RECT none{0, 0, 0, 0};
  for (const Case c : {Case{TRUE, TRUE, RECT{40, 5, 60, 20}, RECT{60, 5, 80, 20}},
                       Case{TRUE, FALSE, RECT{50, 5, 70, 20}, none}, Case{FALSE, TRUE, none, RECT{50, 5, 70, 20}}}) {
    CMutePhaseSection row(20, 15, 100, c.first, c.second);
    row.MoveTo(POINT{10, 5});
    EXPECT_EQ(row.GetFirstRect(), c.firstRect) << c.first << c.second;
    EXPECT_EQ(row.GetSecondRect(), c.secondRect) << c.first << c.second;
  }
  // Three: first left, third centre, second right; one alone is centred.
  CMutePhaseSoloSection three(20, 15, 90, TRUE, TRUE, TRUE);
  three.MoveTo(POINT{10, 5});
  EXPECT_EQ(three.GetFirstRect(), (RECT{25, 5, 45, 20}));
  EXPECT_EQ(three.GetThirdRect(), (RECT{45, 5, 65, 20}));
  EXPECT_EQ(three.GetSecondRect(), (RECT{65, 5, 85, 20}));
  CMutePhaseSoloSection solo(20, 15, 30, FALSE, TRUE, TRUE);
  EXPECT_EQ(solo.GetWidth(), 60);
  EXPECT_EQ(solo.GetSecondRect(), (RECT{20, 0, 40, 15}));
  EXPECT_EQ(solo.GetFirstRect(), none);
}

TEST_F(SectionTest, TheFaderBlockPlacesWhatItIsGivenAndLaysOutAgainForAMeter) {
  CWnd* fader = Child(33, 191);
  CTrackMainSection main(fader, nullptr, nullptr, nullptr, -1, -1, 1);
  EXPECT_EQ(main.GetMinWidth(), 30);
  main.MoveTo(POINT{4, 60});
  EXPECT_EQ(WindowRect(fader), (RECT{6, 60, 39, 251}));
  EXPECT_EQ(Shown(main), (RECT{4, 60, 34, 251}));
  CWnd* meter = Child(5, 5);
  main.SetMeter(meter);
  EXPECT_EQ(WindowRect(meter), (RECT{41, 60, 57, 251}));
  CWnd* left = Child(5, 5);
  CWnd* right = Child(5, 5);
  main.SetPeaks(left, right);
  EXPECT_EQ(WindowRect(left), (RECT{40, 60, 50, 76}));
  EXPECT_EQ(WindowRect(right), (RECT{50, 60, 60, 76}));
  main.Hide();
  for (CWnd* w : {fader, meter, left, right}) EXPECT_FALSE(w->IsWindowVisible());
  main.ShowWithMeters(FALSE);
  EXPECT_TRUE(fader->IsWindowVisible());
  EXPECT_FALSE(meter->IsWindowVisible());
  main.ShowWithMeters(TRUE);
  EXPECT_TRUE(meter->IsWindowVisible());
  EXPECT_FALSE(left->IsWindowVisible()) << "the peaks only stand in for a missing meter";
  // Without a fader there is nothing to lay out.
  CTrackMainSection empty(nullptr, meter, nullptr, nullptr, 50, -1, 1);
  EXPECT_FALSE(empty.IsApplicable());
  EXPECT_EQ(empty.GetMinWidth(), -1);
}

TEST_F(SectionTest, TheBinAndTheZoomPairTakeTheirRows) {
  CWnd* bin = Child();
  CPatchSection patch(bin, -1, -1);
  EXPECT_EQ(patch.GetMinWidth(), 0);
  patch.SetWidth(70);
  patch.MoveTo(POINT{3, 20});
  EXPECT_EQ(Shown(patch), (RECT{3, 20, 73, 70}));
  EXPECT_EQ(WindowRect(bin), (RECT{3, 20, 73, 70}));
  patch.Hide();
  EXPECT_FALSE(bin->IsWindowVisible());
  patch.Show();
  EXPECT_TRUE(bin->IsWindowVisible());
  CPatchSection bare(nullptr, 40, -1);
  bare.MoveTo(POINT{0, 10});
  EXPECT_EQ(Shown(bare), (RECT{0, 10, 40, 10}));

  CWnd* a = Child(20, 30);
  CWnd* b = Child(20, 30);
  CZoomFaderLabelPairSection pair(a, b, 12, 40, 80, -1);
  pair.MoveTo(POINT{5, 100});
  EXPECT_EQ(WindowRect(a), (RECT{5, 100, 45, 140}));
  EXPECT_EQ(WindowRect(b), (RECT{45, 100, 85, 140}));
  EXPECT_EQ(Shown(pair), (RECT{5, 100, 85, 153}));
  // The labels sit below the first fader's height before the layout.
  EXPECT_EQ(pair.GetFirstLabelRect(), (RECT{5, 141, 45, 153}));
  EXPECT_EQ(pair.GetSecondLabelRect(), (RECT{45, 141, 85, 153}));
  CZoomFaderLabelPairSection half(a, nullptr, 12, 40, 80, -1);
  EXPECT_FALSE(half.IsApplicable());
}

TEST_F(SectionTest, TheAuxRowPlacesThePictureOfThePreButton) {
  kv::app::InstallUiServices();
  AcquireConsoleBitmaps();
  CWnd* w = Child();
  CTrackAuxSection aux(w, 0, 60, -1);
  aux.MoveTo(POINT{2, 300});
  EXPECT_EQ(Shown(aux), (RECT{2, 300, 62, 323}));
  EXPECT_EQ(aux.GetPictureRect(), (RECT{16, 311, 35, 322}));
  EXPECT_EQ(aux.GetWindowRect(), (RECT{40, 317, 56, 322}));
  ReleaseConsoleBitmaps();
}

}  // namespace

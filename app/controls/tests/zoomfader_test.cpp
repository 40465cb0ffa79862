// The zoom fader: its value within the range, the notifications its parent gets, and a drag on a
// logarithmic travel.
#include "ui_test_util.h"

#include <cmath>
#include <utility>

#include "app/controls/zoomfader.h"

namespace {

class Parent : public CWnd {
 public:
  std::vector<std::pair<UINT, UINT>> commands;  // (id, code)
  std::vector<float> seen;                       // the fader's value when it was told
  CZoomFader* fader = nullptr;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
      if (fader != nullptr) seen.push_back(fader->m_fValue);
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class ZoomFaderTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    top.Attach(kvtest::MakeTop("top", 10, 10, 300, 200));
    ASSERT_TRUE(parent.Create(nullptr, "parent", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &top, 1));
  }
  void TearDown() override {
    parent.DestroyWindow();
    ::DestroyWindow(top.Detach());
    UiTest::TearDown();
  }
  CWnd top;
  Parent parent;
};

TEST_F(ZoomFaderTest, SetPosKeepsTheRangeAndNotifiesOnlyWhenAsked) {
  CZoomFader fader(1.0f, 3200000.0f, 10.0f, 10.0f, TRUE, CZoomFader::kHorizontal);
  parent.fader = &fader;
  ASSERT_TRUE(fader.Create(RECT{0, 0, 108, 16}, &parent, 33125));
  char name[32] = {0};
  GetClassNameA(fader.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:ZoomFader");
  fader.SetPos(20.0f, FALSE);
  EXPECT_TRUE(parent.commands.empty());
  EXPECT_EQ(fader.m_fValue, 20.0f);
  fader.SetPos(400.0f, TRUE);  // sent at once, the value already set
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{33125, 0x8001}}));
  EXPECT_EQ(parent.seen, std::vector<float>{400.0f});
  fader.SetPos(0.5f, FALSE);
  EXPECT_EQ(fader.m_fValue, 1.0f);
  fader.SetPos(1e9f, FALSE);
  EXPECT_EQ(fader.m_fValue, 3200000.0f);
  fader.SetPos(std::nanf(""), FALSE);
  EXPECT_EQ(fader.m_fValue, 1.0f);
  parent.fader = nullptr;
  fader.DestroyWindow();
}

TEST_F(ZoomFaderTest, InitialValueIsKeptWithinTheRange) {
  CZoomFader fader(5.0f, 1.0f, 9.0f, 2.0f, FALSE, CZoomFader::kVertical);  // bounds given the wrong way
  EXPECT_EQ(fader.m_fMin, 1.0f);
  EXPECT_EQ(fader.m_fMax, 5.0f);
  EXPECT_EQ(fader.m_fValue, 5.0f);
  EXPECT_EQ(fader.m_fReset, 2.0f);
}

TEST_F(ZoomFaderTest, DragPostsBeginChangesAndEnd) {
  // 108 px wide: the travel runs from x 4 to x 104 (100 px).
  CZoomFader fader(1.0f, 10000.0f, 100.0f, 100.0f, TRUE, CZoomFader::kHorizontal);
  ASSERT_TRUE(fader.Create(RECT{0, 0, 108, 16}, &parent, 7));
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 8));
  EXPECT_EQ(fader.m_fValue, 1.0f);
  EXPECT_EQ(CWnd::GetCapture(), &fader);
  fader.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(54, 8));  // half-way on a log scale
  EXPECT_NEAR(fader.m_fValue, 100.0f, 0.01f);
  fader.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(54, 3));  // same place: no news
  fader.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 8));
  EXPECT_EQ(fader.m_fValue, 10000.0f);
  fader.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(500, 8));
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  fader.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4, 8));  // no longer dragging
  EXPECT_EQ(fader.m_fValue, 10000.0f);
  Pump();
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{7, 0x8002}, {7, 0x8001}, {7, 0x8001}, {7, 0x8001}, {7, 0x8000}}));
  fader.DestroyWindow();
}

TEST_F(ZoomFaderTest, VerticalFaderRisesTowardsTheTop) {
  // 100 px high: the travel runs from y 4 (maximum) to y 92 (minimum).
  CZoomFader fader(0.0f, 88.0f, 0.0f, 0.0f, FALSE, CZoomFader::kVertical);
  ASSERT_TRUE(fader.Create(RECT{0, 0, 16, 96}, &parent, 8));
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 4));
  EXPECT_EQ(fader.m_fValue, 88.0f);
  fader.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 70));
  EXPECT_EQ(fader.m_fValue, 22.0f);
  fader.SendMessage(WM_CANCELMODE, 0, 0);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  fader.DestroyWindow();
}

}  // namespace

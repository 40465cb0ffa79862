// The zoom fader (scales, end-button steps on the injected clock, Esc, popup placement), its
// zoomed and jog popups (limits, work area, confinement), and the spin control.
#include "controls_fixture.h"

#include <algorithm>
#include <cmath>

#include "app/controls/spinctrl.h"
#include "app/controls/zoomedfader.h"
#include "app/controls/zoomfader.h"
#include "base/ui/drawhelpers.h"

namespace {

using kvctltest::ControlsTest;
namespace ut = kv::ui::testing;

// The views' zoom fader with the given scale, placement and end buttons.
std::unique_ptr<CZoomFader> MakeZoom(float minimum, float maximum, float value, BOOL log, int orientation, BOOL endButtons,
                                     int placement = 4, BOOL popup = TRUE, float step = 0.0f) {
  return std::make_unique<CZoomFader>(minimum, maximum, minimum, maximum, value, minimum, log, orientation, "Zoom", "", popup, 128,
                                      0x000040, FALSE, FALSE, endButtons, FALSE, step, placement, FALSE, 0, 18);
}

TEST_F(ControlsTest, ZoomFaderScales) {
  auto log = MakeZoom(1.0f, 100.0f, 10.0f, TRUE, 1, FALSE);
  EXPECT_EQ(log->m_fLogFactor, 2.0f);
  struct Case {
    float value;
    double fraction;
  };
  for (const Case c : {Case{1.0f, 0.0}, Case{10.0f, 0.5}, Case{100.0f, 1.0}}) {
    EXPECT_NEAR(log->Fraction(c.value), c.fraction, 1e-6) << c.value;
    EXPECT_NEAR(log->ValueOfFraction(c.fraction), c.value, 1e-3) << c.value;
  }
  auto other = MakeZoom(4.0f, 64.0f, 8.0f, TRUE, 1, FALSE);
  EXPECT_EQ(other->m_fLogFactor, 1.0f);
  EXPECT_NEAR(other->Fraction(16.0f), 0.5, 1e-6);
  // A logarithmic scale with an end not above zero falls back to linear.
  for (float minimum : {0.0f, -10.0f}) {
    auto broken = MakeZoom(minimum, 100.0f, 50.0f, TRUE, 1, FALSE);
    EXPECT_FALSE(broken->m_bLog);
    EXPECT_NEAR(broken->Fraction(50.0f), (50.0 - minimum) / (100.0 - minimum), 1e-6);
    EXPECT_FALSE(std::isnan(broken->ValueOfFraction(0.5)));
  }
  // SetPos keeps to the scale; without a window it tells nobody.
  log->SetPos(500.0f, TRUE);
  EXPECT_EQ(log->m_fValue, 100.0f);
}

TEST_F(ControlsTest, ZoomFaderEndButtonsStepOnTheClock) {
  auto fader = MakeZoom(0.0f, 100.0f, 95.0f, FALSE, 1, TRUE, 4, TRUE, 2.0f);
  ASSERT_TRUE(fader->Create(RECT{10, 10, 130, 26}, &parent, 33125));
  char name[32] = {0};
  GetClassNameA(fader->m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:ZoomFader");
  const DWORD start = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - start == 560) ut::ReleaseMouse(fader->m_hWnd, 115, 8);
  });
  ut::PressMouse(fader->m_hWnd, 115, 8);  // plus zone at the right end
  Pump();
  // Steps at 0, 500 and 550 ms: 97, 99, then 100 (the upper limit), and none after.
  EXPECT_EQ(fader->m_fValue, 100.0f);
  // The press, three steps, the end of the stepping with the buttons up, then the release itself.
  std::vector<UINT> codes = parent.Codes();
  EXPECT_EQ(codes, (std::vector<UINT>{0x8005, 0x8002, 0x8002, 0x8001, 0x8002, 0x8001, 0x8002, 0x8001, 0x8003, 0x8000}));
  // At the upper limit a step posts nothing.
  parent.Clear();
  const DWORD again = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - again == 20) ut::ReleaseMouse(fader->m_hWnd, 115, 8);
  });
  ut::PressMouse(fader->m_hWnd, 115, 8);
  Pump();
  codes = parent.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x8001u), 0);
  // The right button steps five times as far and reports 0x8004.
  fader->m_fValue = 50.0f;
  parent.Clear();
  const DWORD third = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - third == 20) ut::ReleaseMouse(fader->m_hWnd, 5, 8, 1);
  });
  ut::PressMouse(fader->m_hWnd, 5, 8, 1);  // minus zone
  Pump();
  EXPECT_EQ(fader->m_fValue, 40.0f);
  codes = parent.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x8004u), 1);
  fader->DestroyWindow();
}

TEST_F(ControlsTest, ZoomFaderEscRestoresThePressValue) {
  auto fader = MakeZoom(0.0f, 100.0f, 30.0f, FALSE, 1, FALSE, 4, FALSE);
  ASSERT_TRUE(fader->Create(RECT{10, 10, 110, 26}, &parent, 7));
  ut::PressMouse(fader->m_hWnd, 50, 8);
  Pump();
  ut::MoveMouse(fader->m_hWnd, 200, 8);  // 150 px right: half the scale
  Pump();
  EXPECT_NEAR(fader->m_fValue, 80.0f, 0.01f);
  parent.Clear();
  fader->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  Pump();
  EXPECT_EQ(fader->m_fValue, 30.0f);
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{0x8001, 0x8006}));
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  ut::ReleaseMouse(fader->m_hWnd, 200, 8);
  Pump();
  fader->DestroyWindow();
}

TEST_F(ControlsTest, ZoomFaderToolTipAnswersWithItsTextCutToTheBuffer) {
  const CString longText(std::string(100, 'z').c_str());
  CZoomFader fader(1.0f, 100.0f, 1.0f, 100.0f, 10.0f, 1.0f, TRUE, 1, longText, "", TRUE, 128, 0x000040, FALSE, FALSE, FALSE, TRUE, 0.0f,
                   4, FALSE, 0, 18);
  ASSERT_TRUE(fader.Create(RECT{10, 10, 110, 26}, &parent, 12));
  ASSERT_NE(fader.m_pToolTip, nullptr);
  ASSERT_NE(fader.m_pToolTip->m_hWnd, nullptr);
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = fader.m_pToolTip->m_hWnd;
  info.hdr.idFrom = 1;
  info.hdr.code = TTN_NEEDTEXTA;
  fader.SendMessage(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(std::string(info.szText), std::string(79, 'z'));
  fader.DestroyWindow();
}

TEST_F(ControlsTest, ZoomFaderPopupPlacements) {
  auto fader = MakeZoom(1.0f, 100.0f, 10.0f, TRUE, 1, FALSE);
  const CRect leftTop(100, 100, 200, 116);
  const CRect rightBottom(900, 700, 1000, 716);
  struct Case {
    int placement;
    const CRect& control;
    int dx, dy;
  };
  const Case cases[] = {{4, leftTop, 10, 10}, {4, rightBottom, -210, -50}, {0, leftTop, -40, -40}, {1, leftTop, 20, 0},
                        {2, leftTop, 0, 20},  {3, leftTop, -20, 0},        {7, leftTop, 0, 0}};
  for (const Case& c : cases) {
    fader->m_nPlacement = c.placement;
    const CRect at = fader->PopupRect(c.control);
    EXPECT_EQ(at.left - c.control.left, c.dx) << c.placement;
    EXPECT_EQ(at.top - c.control.top, c.dy) << c.placement;
  }
  auto vertical = MakeZoom(1.0f, 100.0f, 10.0f, TRUE, 0, FALSE);
  EXPECT_TRUE(vertical->IsDragVertical());
  EXPECT_EQ(vertical->PopupRect(rightBottom).top - rightBottom.top, -210);
}

TEST_F(ControlsTest, ZoomedPopupDragsWithinTheLimitsAndFreesThePointer) {
  auto fader = std::make_unique<CZoomFader>(1.0f, 100.0f, 2.0f, 50.0f, 10.0f, 1.0f, TRUE, 1, "Zoom", "", TRUE, 128, 0x000040, FALSE,
                                            FALSE, FALSE, FALSE, 0.0f, 7, FALSE, 0, 18);
  ASSERT_TRUE(fader->Create(RECT{10, 10, 110, 26}, &parent, 8));
  ut::PressMouse(fader->m_hWnd, 50, 8);
  Pump();
  auto* popup = dynamic_cast<CZoomedFader*>(fader->GetPopup());
  ASSERT_NE(popup, nullptr);
  char name[32] = {0};
  GetClassNameA(popup->m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:ZoomedFader");
  CRect control;
  CRect shown;
  fader->GetWindowRect(&control);
  popup->GetWindowRect(&shown);
  EXPECT_EQ(shown.TopLeft(), control.TopLeft());  // placement 7: over the control
  EXPECT_EQ(shown.Width(), 200);
  EXPECT_EQ(shown.Height(), 40);
  RECT clip{};
  ::GetClipCursor(&clip);
  EXPECT_EQ(CRect(clip), shown);
  EXPECT_FALSE(popup->m_bFirstPaint);
  // The pointer sits at the value's place: f(10) = 0.5 of the 168-pixel track from x 16.
  POINT at{};
  ::GetCursorPos(&at);
  EXPECT_EQ(at.x - shown.left, 16 + 84);
  // Dragging to either end stays within the limits 2 and 50.
  ::SetCursorPos(shown.left, shown.top + 20);
  Pump();
  EXPECT_EQ(fader->m_fValue, 2.0f);
  ::SetCursorPos(shown.right + 50, shown.top + 20);
  Pump();
  EXPECT_EQ(fader->m_fValue, 50.0f);
  parent.Clear();
  ut::ReleaseMouse(popup->m_hWnd, 150, 20);
  Pump();
  EXPECT_EQ(fader->GetPopup(), nullptr);
  ::GetClipCursor(&clip);
  EXPECT_GT(clip.right - clip.left, 200);
  const std::vector<UINT> codes = parent.Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x8000u), codes.end());
  fader->DestroyWindow();
}

TEST_F(ControlsTest, ZoomedPopupMovesUpByItsOverlapWithTheWorkArea) {
  RECT work{};
  GetWorkArea(&work);
  auto fader = MakeZoom(0.0f, 100.0f, 50.0f, FALSE, 0, FALSE, 7);  // vertical: 50 x 200
  // A parent low on the screen, so the popup over the fader would stick out at the bottom.
  CWnd low;
  low.Attach(kvtest::MakeTop("low", 100, work.bottom - 60, 100, 50));
  ASSERT_TRUE(fader->Create(RECT{0, 0, 16, 40}, &low, 9));
  CRect control;
  fader->GetWindowRect(&control);
  ut::PressMouse(fader->m_hWnd, 8, 20);
  Pump();
  CWnd* popup = fader->GetPopup();
  ASSERT_NE(popup, nullptr);
  CRect shown;
  popup->GetWindowRect(&shown);
  EXPECT_EQ(shown.bottom, work.bottom);
  EXPECT_EQ(shown.top, work.bottom - 200);
  EXPECT_EQ(shown.left, control.left);
  // Esc in the popup: the value of the press comes back, then 0x8001 and 0x8006.
  ::SetCursorPos(shown.left + 15, shown.top + 30);
  Pump();
  EXPECT_NE(fader->m_fValue, 50.0f);
  parent.Clear();
  popup->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  Pump();
  EXPECT_EQ(fader->GetPopup(), nullptr);
  EXPECT_EQ(fader->m_fValue, 50.0f);
  RECT clip{};
  ::GetClipCursor(&clip);
  EXPECT_GT(clip.bottom - clip.top, 200);
  ut::ReleaseMouse(fader->m_hWnd, 8, 20);
  Pump();
  fader.reset();
  ::DestroyWindow(low.Detach());
}

TEST_F(ControlsTest, JogFaderOnAHorizontalAxisSetsNothing) {
  auto fader = MakeZoom(0.0f, 100.0f, 50.0f, FALSE, 1, FALSE, 7);
  fader->m_bJogMode = TRUE;
  ASSERT_TRUE(fader->Create(RECT{10, 10, 110, 26}, &parent, 10));
  ut::PressMouse(fader->m_hWnd, 50, 8);
  Pump();
  auto* jog = dynamic_cast<CJogFader*>(fader->GetPopup());
  ASSERT_NE(jog, nullptr);
  EXPECT_LE(jog->Band().Height(), 0);  // the vertical band of a horizontal popup is empty
  CRect shown;
  jog->GetWindowRect(&shown);
  ::SetCursorPos(shown.left + 20, shown.top + 5);
  Pump();
  EXPECT_EQ(fader->m_fValue, 50.0f);
  ut::ReleaseMouse(jog->m_hWnd, 20, 5);
  Pump();
  EXPECT_EQ(fader->GetPopup(), nullptr);
  // On a vertical axis the band's height sets the value.
  auto upright = MakeZoom(0.0f, 100.0f, 50.0f, FALSE, 0, FALSE, 7);
  upright->m_bJogMode = TRUE;
  ASSERT_TRUE(upright->Create(RECT{200, 10, 216, 110}, &parent, 11));
  ut::PressMouse(upright->m_hWnd, 8, 50);
  Pump();
  auto* band = dynamic_cast<CJogFader*>(upright->GetPopup());
  ASSERT_NE(band, nullptr);
  const CRect b = band->Band();
  ::SetCursorPos(b.left + 1, b.top);
  Pump();
  EXPECT_NEAR(upright->m_fValue, 100.0f, 0.01f);
  ut::ReleaseMouse(band->m_hWnd, 0, 0);
  Pump();
  fader->DestroyWindow();
  upright->DestroyWindow();
}

class SpinTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    ASSERT_TRUE(partner.Create(nullptr, "partner", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, &parent, 77));
    ASSERT_TRUE(spin.Create(RECT{60, 0, 72, 25}, &parent, 2));
  }
  void TearDown() override {
    spin.DestroyWindow();
    partner.DestroyWindow();
    ControlsTest::TearDown();
  }
  kvctltest::Recorder partner;
  CSpinCtrl spin{&partner};
};

TEST_F(SpinTest, MiddleZoneStepsOncePerPixelAndPagesWithTheRightButton) {
  char name[32] = {0};
  GetClassNameA(spin.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:SpinCtrl");
  EXPECT_EQ(spin.ZoneAt(CPoint(5, 12)), 1);
  int turn = 0;
  StepLoops(10, [&](DWORD) {
    ++turn;
    if (turn == 2) ut::MoveMouse(spin.m_hWnd, 5, 13);  // one pixel down
    if (turn == 4) ut::MoveMouse(spin.m_hWnd, 5, 11);  // one pixel up
    if (turn == 6) ut::ReleaseMouse(spin.m_hWnd, 5, 12);
  });
  ut::PressMouse(spin.m_hWnd, 5, 12);
  Pump();
  EXPECT_EQ(partner.scrolls, (std::vector<UINT>{SB_LINEDOWN, SB_LINEUP}));
  POINT p{};
  ::GetCursorPos(&p);
  POINT press{5, 12};
  spin.ClientToScreen(&press);
  EXPECT_EQ(p.y, press.y);  // put back to the press height
  ASSERT_EQ(parent.others.size(), 1u);
  EXPECT_EQ(parent.others[0].first, CSpinCtrl::DroppedMessage());
  EXPECT_EQ(parent.others[0].second, 77u);
  EXPECT_EQ(::GetFocus(), partner.m_hWnd);
  // With the right button: page steps.
  partner.Clear();
  turn = 0;
  ut::PressMouse(spin.m_hWnd, 5, 12, 1);
  StepLoops(10, [&](DWORD) {
    ++turn;
    if (turn == 2) ut::MoveMouse(spin.m_hWnd, 5, 13);
    if (turn == 4) ut::ReleaseMouse(spin.m_hWnd, 5, 12, 1);
  });
  Pump();
  EXPECT_EQ(partner.scrolls, std::vector<UINT>{SB_PAGEDOWN});
}

TEST_F(SpinTest, ArrowZonesRepeatUntilThePointerLeaves) {
  const DWORD start = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - start == 600) ut::MoveMouse(spin.m_hWnd, 5, 12);  // into the middle zone
    if (now - start == 900) ut::ReleaseMouse(spin.m_hWnd, 5, 12);
  });
  ut::PressMouse(spin.m_hWnd, 5, 2);
  Pump();
  // At 0, 500, 550 and 600 ms; none after leaving the zone.
  EXPECT_EQ(partner.scrolls, (std::vector<UINT>{SB_LINEUP, SB_LINEUP, SB_LINEUP}));
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Taking the capture elsewhere or disabling the partner ends a gesture.
  partner.Clear();
  parent.Clear();
  int turn = 0;
  StepLoops(10, [&](DWORD) {
    if (++turn == 3) partner.EnableWindow(FALSE);
  });
  ut::PressMouse(spin.m_hWnd, 5, 2);
  Pump();
  EXPECT_EQ(partner.scrolls.size(), 1u);
  EXPECT_EQ(parent.others.size(), 1u);  // "spinctrl_dropped" all the same
  ut::ReleaseMouse(spin.m_hWnd, 5, 2);
  Pump();
  // A disabled partner: nothing at all.
  partner.Clear();
  partner.EnableWindow(FALSE);
  ut::Click(spin.m_hWnd, 5, 22);
  Pump();
  EXPECT_TRUE(partner.scrolls.empty());
}

}  // namespace

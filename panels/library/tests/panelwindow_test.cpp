// The panel window: its scroll ranges and offsets, the thumb, the snap grid, the header exchange
// and the references it keeps in the panel.
#include <cstring>
#include <utility>
#include <vector>

#include "panels/library/panelwindow.h"
#include "panels/library/tests/doc_fixture.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"

namespace kvtest {
namespace {

HWND MakeParent(int cx, int cy) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &::DefWindowProcA;
    wc.lpszClassName = "PanelWindowTestParent";
    registered = ::RegisterClassA(&wc) != 0;
  }
  return ::CreateWindowExA(0, "PanelWindowTestParent", "", WS_OVERLAPPEDWINDOW, 0, 0, cx, cy, nullptr, nullptr, nullptr,
                           nullptr);
}

class PanelWindowTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    parent = MakeParent(600, 500);
    ASSERT_NE(parent, nullptr);
    window = panel->CreatePanelWindow();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    ::DestroyWindow(parent);
    DocTest::TearDown();
  }
  HWND Open(int cx, int cy) {
    RECT r{0, 0, cx, cy};
    HWND hwnd = window->Create(parent, 33622, &r);
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }
  static int RangeMax(HWND hwnd, int bar) {
    int lo = 0, hi = 0;
    ::GetScrollRange(hwnd, bar, &lo, &hi);
    return hi;
  }
  HWND parent = nullptr;
  PanelWindow* window = nullptr;
};

TEST_F(PanelWindowTest, TheWindowIsAChildOfItsClassAndThePanelKeepsItsHandle) {
  HWND hwnd = window->Create(parent, 33622, nullptr);
  ASSERT_NE(hwnd, nullptr);
  char name[64] = {};
  ::GetClassNameA(hwnd, name, sizeof name);
  EXPECT_STREQ(name, PanelWindow::kClassName);
  EXPECT_EQ(::GetDlgCtrlID(hwnd), 33622);
  EXPECT_EQ(panel->GetWindowHandle(), hwnd);
  EXPECT_EQ(window->GetCWnd()->GetSafeHwnd(), hwnd);
  EXPECT_EQ(panel->GetPanelWindow(), window);
  EXPECT_EQ(panel->CreatePanelWindow(), window);  // one window object per panel
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 64);  // no rectangle given
  EXPECT_EQ(r.bottom - r.top, 64);
}

TEST_F(PanelWindowTest, APanelSmallerThanTheClientAreaHasNoRangesAndNoOffsets) {
  SetWidgetPosition(Root(), 0, 0, 800, 900);
  HWND hwnd = Open(300, 200);
  window->UpdateVScrollBar(hwnd);
  window->OnVScroll(hwnd, nullptr, SB_BOTTOM, 0);
  window->OnHScroll(hwnd, nullptr, SB_BOTTOM, 0);
  int x = 0, y = 0;
  window->GetScrollPos(&x, &y);
  EXPECT_GT(x, 0);
  EXPECT_GT(y, 0);
  EXPECT_EQ(panel->GetScrollOrigin().x, x);  // the controls place the pointer with it
  EXPECT_GT(RangeMax(hwnd, SB_VERT), 0);

  SetWidgetPosition(Root(), 0, 0, 100, 80);
  window->UpdateVScrollBar(hwnd);
  window->GetScrollPos(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(RangeMax(hwnd, SB_VERT), 0);
  EXPECT_EQ(RangeMax(hwnd, SB_HORZ), 0);
  EXPECT_EQ(::GetScrollPos(hwnd, SB_VERT), 0);
}

TEST_F(PanelWindowTest, ScrollCodesMoveWithinTheLimitAndTheThumbOnlyOnRelease) {
  SetWidgetPosition(Root(), 0, 0, 200, 1000);
  HWND hwnd = Open(300, 200);
  window->UpdateVScrollBar(hwnd);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const int limit = 1000 - client.bottom;
  const int step = 2 * PanelLib().lineHeight;
  int y = 0;
  const auto pos = [&] {
    window->GetScrollPos(nullptr, &y);
    return y;
  };
  window->OnVScroll(hwnd, nullptr, SB_LINEUP, 0);
  EXPECT_EQ(pos(), 0);
  window->OnVScroll(hwnd, nullptr, SB_LINEDOWN, 0);
  EXPECT_EQ(pos(), step);
  window->OnVScroll(hwnd, nullptr, SB_PAGEDOWN, 0);
  EXPECT_EQ(pos(), step + client.bottom);
  window->OnVScroll(hwnd, nullptr, SB_PAGEUP, 0);
  window->OnVScroll(hwnd, nullptr, SB_PAGEUP, 0);
  EXPECT_EQ(pos(), 0);
  window->OnVScroll(hwnd, nullptr, SB_BOTTOM, 0);
  EXPECT_EQ(pos(), limit);
  window->OnVScroll(hwnd, nullptr, SB_LINEDOWN, 0);
  EXPECT_EQ(pos(), limit);
  EXPECT_EQ(::GetScrollPos(hwnd, SB_VERT), limit);
  window->OnVScroll(hwnd, nullptr, SB_TOP, 0);
  EXPECT_EQ(pos(), 0);

  const int rangeMax = RangeMax(hwnd, SB_VERT);
  ASSERT_GT(rangeMax, 0);
  window->OnVScroll(hwnd, nullptr, SB_THUMBTRACK, rangeMax / 2);
  EXPECT_EQ(pos(), 0);
  window->OnVScroll(hwnd, nullptr, SB_THUMBPOSITION, rangeMax / 2);
  EXPECT_EQ(pos(), limit * (rangeMax / 2) / rangeMax);
  window->OnVScroll(hwnd, nullptr, SB_THUMBPOSITION, rangeMax * 4);
  EXPECT_EQ(pos(), limit);
}

TEST_F(PanelWindowTest, MousePointsAndRectanglesFollowTheScrollOffset) {
  SetWidgetPosition(Root(), 0, 0, 2000, 2000);
  HWND hwnd = Open(300, 200);
  window->UpdateVScrollBar(hwnd);
  window->OnVScroll(hwnd, nullptr, SB_LINEDOWN, 0);
  window->OnHScroll(hwnd, nullptr, SB_LINEDOWN, 0);
  int x = 0, y = 0;
  window->GetScrollPos(&x, &y);
  ASSERT_GT(x, 0);
  ASSERT_GT(y, 0);
  const POINT p = window->ClientToPanel(POINT{5, 7});
  EXPECT_EQ(p.x, 5 + x);
  EXPECT_EQ(p.y, 7 + y);
  const RECT r = window->PanelToClient(RECT{p.x, p.y, p.x + 10, p.y + 10});
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 7);
}

TEST_F(PanelWindowTest, TheGridSnapsTowardZeroOnlyWhileSnapIsOn) {
  struct Case {
    int in, out;
  } cases[] = {{12, 10}, {-3, 0}, {-7, -5}, {15, 15}, {4, 0}};
  window->SetGrid(5, 5);
  for (const Case& c : cases) {
    int x = c.in, y = c.in;
    window->SnapToGrid(&x, &y);
    EXPECT_EQ(x, c.in) << "snap off";
    window->SetSnap(TRUE);
    window->SnapToGrid(&x, &y);
    EXPECT_EQ(x, c.out) << c.in;
    EXPECT_EQ(y, c.out) << c.in;
    window->SetSnap(FALSE);
  }
  window->SetGrid(0, -4);
  int gx = 0, gy = 0;
  window->GetGrid(&gx, &gy);
  EXPECT_EQ(gx, 1);
  EXPECT_EQ(gy, 1);
}

TEST_F(PanelWindowTest, TheHeaderCarriesTheGridAndTheHostStoresItsStateFirst) {
  BYTE header[88];
  std::memset(header, 0xEE, sizeof header);
  window->SetSnap(TRUE);
  window->SetGrid(7, 9);
  window->FillSettings(header);
  const auto at = [&](int offset) {
    std::int32_t v = 0;
    std::memcpy(&v, header + offset, 4);
    return v;
  };
  EXPECT_EQ(at(0x38), 1);
  EXPECT_EQ(at(0x3C), 7);
  EXPECT_EQ(at(0x40), 9);
  EXPECT_EQ(at(0x44), ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(at(0x48), ::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(at(0x4C), PanelLib().charWidth);
  EXPECT_EQ(at(0x50), PanelLib().lineHeight);
  EXPECT_EQ(header[0x37], 0xEE);  // nothing before the grid
  EXPECT_EQ(header[0x54], 0xEE);

  PanelWindow other(panel.get());
  other.ApplySettings(header);
  int gx = 0, gy = 0;
  other.GetGrid(&gx, &gy);
  EXPECT_TRUE(other.GetSnap());
  EXPECT_EQ(gx, 7);
  EXPECT_EQ(gy, 9);
  std::memset(header + 0x3C, 0, 8);  // a damaged header gives no zero spacing
  other.ApplySettings(header);
  other.GetGrid(&gx, &gy);
  EXPECT_EQ(gx, 1);
  EXPECT_EQ(gy, 1);
}

TEST_F(PanelWindowTest, APanelSavedWithItsWindowBringsTheGridBack) {
  SetWidgetPosition(Root(), 0, 0, 200, 100);
  Open(300, 200);
  window->SetSnap(TRUE);
  window->SetGrid(8, 6);
  CMemFile file;
  ASSERT_TRUE(panel->Save(&file));
  EXPECT_GE(host.storedViewState, 1);
  window->SetSnap(FALSE);
  window->SetGrid(5, 5);
  const auto length = static_cast<std::uint32_t>(file.GetLength());
  file.SeekToBegin();
  ASSERT_TRUE(panel->Load(&file, GUID_NULL, length, 0));
  int gx = 0, gy = 0;
  window->GetGrid(&gx, &gy);
  EXPECT_TRUE(window->GetSnap());
  EXPECT_EQ(gx, 8);
  EXPECT_EQ(gy, 6);
  EXPECT_GE(host.restoredViewState, 1);
}

TEST_F(PanelWindowTest, AWidgetThatGoesAwayIsNeitherFocusedNorCaptured) {
  HWND hwnd = Open(300, 200);
  CWidget* first = Make(1);
  CWidget* second = Make(1);
  window->SetFocusedWidget(first);
  window->CaptureWidget(first, hwnd);
  window->CaptureWidget(second, hwnd);  // the mouse stays with the first
  EXPECT_EQ(window->GetCapturedWidget(), first);
  EXPECT_EQ(::GetCapture(), hwnd);
  delete first;
  EXPECT_EQ(window->GetFocusedWidget(), nullptr);
  EXPECT_EQ(window->GetCapturedWidget(), nullptr);
  window->CaptureWidget(second, nullptr);
  EXPECT_EQ(window->GetCapturedWidget(), second);
  window->ReleaseWidget(second);
  EXPECT_EQ(window->GetCapturedWidget(), nullptr);
  EXPECT_EQ(::GetCapture(), nullptr);
}

// Run mode: the window plays the widgets with mouse and keys.
class RunModeTest : public PanelWindowTest {
 protected:
  void SetUp() override {
    PanelWindowTest::SetUp();
    SetWidgetPosition(Root(), 0, 0, 290, 190);
    hwnd = Open(300, 200);
  }
  // A slider of range 0..127 standing alone, at the value.
  CWidget* Slider(int x, int value) {
    CWidget* w = Make(3, nullptr, x, 10, 30, 120);
    w->SetPortNumber(0);  // enabled without tracks
    Root()->RefreshEnabled();
    w->GetControl()->SetRange(0, 127);
    w->SetGroupRange(0, 127);
    w->SetValue(value, 0, nullptr, 1);
    return w;
  }
  static LPARAM At(const RECT& r) { return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
  void Click(CWidget* w, WPARAM keys) {
    const RECT body = w->GetControl()->GetBody();
    ::SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | keys, At(body));
    ::SendMessageA(hwnd, WM_LBUTTONUP, keys, At(body));
  }
  void Char(char c) { ::SendMessageA(hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 0); }
  HWND hwnd = nullptr;
};

TEST_F(RunModeTest, StepCharactersMoveTheFocusedWidgetWithinItsRange) {
  CWidget* w = Slider(20, 60);
  window->SetFocusedWidget(w);
  struct Case {
    char c;
    int value;
  } cases[] = {{'+', 61}, {']', 71}, {'-', 70}, {'[', 60}, {'=', 61}, {'x', 61}};
  for (const Case& c : cases) {
    Char(c.c);
    EXPECT_EQ(w->GetValue(), c.value) << c.c;
  }
  w->SetValue(125, 0, nullptr, 1);
  Char(']');
  EXPECT_EQ(w->GetValue(), 127);
  Char('}');
  EXPECT_EQ(w->GetValue(), 127);
  EXPECT_EQ(PanelLib().pressedWidget, nullptr);  // every character ends its touch
}

TEST_F(RunModeTest, CtrlClickJoinsAndLeavesTheFocusedGroupAndOnAClusterOnlyFocuses) {
  CWidget* anchor = Slider(20, 60);
  CWidget* other = Slider(80, 30);
  Click(anchor, 0);
  EXPECT_EQ(window->GetFocusedWidget(), anchor);
  Click(other, MK_CONTROL);
  EXPECT_TRUE(anchor->IsInGroup(other));
  EXPECT_EQ(window->GetFocusedWidget(), anchor);
  Click(other, MK_CONTROL);
  EXPECT_FALSE(anchor->IsInGroup(other));

  CWidget* cluster = Make(0, nullptr, 150, 10, 100, 150);
  cluster->SetPortNumber(0);
  Make(3, cluster, 200, 20, 30, 100)->SetPortNumber(0);  // a cluster with an enabled child is enabled
  Root()->RefreshEnabled();
  const RECT frame = cluster->GetControl()->GetFrame();
  ::SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(frame.left + 2, frame.top + 2));
  ::SendMessageA(hwnd, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(frame.left + 2, frame.top + 2));
  EXPECT_EQ(window->GetFocusedWidget(), cluster);
  EXPECT_EQ(anchor->GetGroupSize(), 1);
}

TEST_F(RunModeTest, ADisabledControlAndScrollKeysWhileCapturedOnlyBeep) {
  CWidget* w = Slider(20, 60);
  w->GetControl()->SetEnabled(0);
  const int beeps = kv::ui::testing::BeepCount();
  Click(w, 0);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_EQ(window->GetFocusedWidget(), nullptr);
  EXPECT_EQ(w->GetValue(), 60);

  w->GetControl()->SetEnabled(1);
  SetWidgetPosition(Root(), 0, 0, 290, 2000);
  window->UpdateVScrollBar(hwnd);
  window->CaptureWidget(w, hwnd);
  ::SendMessageA(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  int y = 0;
  window->GetScrollPos(nullptr, &y);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 2);
  window->ReleaseWidget(w);
  ::SendMessageA(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  window->GetScrollPos(nullptr, &y);
  EXPECT_EQ(y, 2 * PanelLib().lineHeight);
}

TEST_F(RunModeTest, ARightClickOpensTheAssignmentOfTheWidgetButOnlyBeepsWhileTheLeftButtonHoldsIt) {
  static std::vector<std::pair<HWND, CWidget*>> opened;
  opened.clear();
  PanelLib().assignWidget = [](HWND window, CWidget* widget) {
    opened.emplace_back(window, widget);
    return 1;
  };
  CWidget* w = Slider(20, 60);
  const RECT body = w->GetControl()->GetBody();
  const int x = (body.left + body.right) / 2, y = (body.top + body.bottom) / 2;
  const int beeps = kv::ui::testing::BeepCount();
  ::SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(body));
  ASSERT_EQ(window->GetCapturedWidget(), w);
  // The button's state as the system reports it while it is held.
  kv::ui::testing::PressMouse(hwnd, x, y, 0);
  ::SendMessageA(hwnd, WM_RBUTTONUP, MK_LBUTTON, At(body));
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_TRUE(opened.empty());
  kv::ui::testing::ReleaseMouse(hwnd, x, y, 0);
  ::SendMessageA(hwnd, WM_LBUTTONUP, 0, At(body));
  kv::ui::testing::PumpMessages();
  ::SendMessageA(hwnd, WM_RBUTTONUP, 0, At(body));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, hwnd);
  EXPECT_EQ(opened[0].second, w);
  ::SendMessageA(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(295, 195));
  EXPECT_EQ(opened.size(), 1u) << "nothing under the point";
}

TEST_F(RunModeTest, ShiftClickGivesTheFullRangeAndEscapeRestoresTheGroupRange) {
  CWidget* anchor = Slider(20, 60);
  CWidget* member = Slider(80, 30);
  anchor->JoinGroup(member, false);
  member->SetGroupRange(10, 50);
  window->SetFocusedWidget(member);
  const RECT body = member->GetControl()->GetBody();
  ::SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, At(body));
  EXPECT_EQ(member->GetGroupLow(), 0);
  EXPECT_EQ(member->GetGroupHigh(), 127);
  ::SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM((body.left + body.right) / 2, body.top + 2));
  Char(27);
  EXPECT_EQ(member->GetGroupLow(), 10);
  EXPECT_EQ(member->GetGroupHigh(), 50);
  EXPECT_EQ(window->GetCapturedWidget(), nullptr);
}

TEST_F(RunModeTest, APressTouchesTheWidgetUntilTheRelease) {
  CWidget* w = Slider(20, 60);
  const RECT body = w->GetControl()->GetBody();
  ::SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(body));
  EXPECT_EQ(PanelLib().pressedWidget, w);
  EXPECT_EQ(window->GetCapturedWidget(), w);
  ::SendMessageA(hwnd, WM_LBUTTONUP, 0, At(body));
  EXPECT_EQ(PanelLib().pressedWidget, nullptr);
  EXPECT_EQ(window->GetCapturedWidget(), nullptr);
}

}  // namespace
}  // namespace kvtest

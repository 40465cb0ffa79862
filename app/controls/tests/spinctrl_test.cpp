// The spin control: clicks on its halves step its owner.
#include "ui_test_util.h"

#include "app/controls/spinctrl.h"

namespace {

class Owner : public CWnd {
 public:
  std::vector<UINT> codes;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_VSCROLL) codes.push_back(LOWORD(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class SpinCtrlTest : public kvtest::UiTest {};

TEST_F(SpinCtrlTest, ClicksOnTheHalvesSendLineUpAndDown) {
  HWND top = kvtest::MakeTop("top", 10, 10, 200, 100);
  CWnd parent;
  parent.Attach(top);
  Owner owner;
  ASSERT_TRUE(owner.Create(nullptr, "owner", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, &parent, 1));
  CSpinCtrl spin(&owner);
  ASSERT_TRUE(spin.Create(RECT{60, 0, 72, 24}, &parent, 2));
  char name[32] = {0};
  GetClassNameA(spin.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:SpinCtrl");
  kv::ui::testing::Click(spin.m_hWnd, 6, 2);
  kv::ui::testing::Click(spin.m_hWnd, 6, 21);
  Pump();
  EXPECT_EQ(owner.codes, (std::vector<UINT>{SB_LINEUP, SB_LINEDOWN}));
  spin.DestroyWindow();
  owner.DestroyWindow();
  parent.Detach();
}

}  // namespace

// The bitmap button and the display field: what their owner hears of a click, check buttons
// against push buttons, the blink of a checked blinking button, and command-update checks.
#include "ui_test_util.h"

#include "app/controls/chkbit.h"
#include "app/controls/fakeedit.h"
#include "app/controls/gaindb.h"

namespace {

class Owner : public CWnd {
 public:
  std::vector<std::pair<UINT, UINT>> commands;  // id, code
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) commands.push_back({LOWORD(wParam), HIWORD(wParam)});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class ConsoleControlsTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    top.Attach(kvtest::MakeTop("top", 10, 10, 320, 120));
    ASSERT_TRUE(owner.Create(nullptr, "owner", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 100}, &top, 1));
  }
  void TearDown() override {
    owner.DestroyWindow();
    top.Detach();
    UiTest::TearDown();
  }
  void ClickButton(CWnd& button, int x = 4, int y = 4) {
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump();
  }
  CWnd top;
  Owner owner;
};

TEST_F(ConsoleControlsTest, CheckButtonsToggleAndPushButtonsDoNot) {
  CChkBit check;
  CChkBit push;
  ASSERT_TRUE(check.Create("", WS_CHILD | WS_VISIBLE | WS_BORDER | 3, RECT{0, 0, 20, 16}, &owner, 11, 0));
  ASSERT_TRUE(push.Create("", WS_CHILD | WS_VISIBLE | 0, RECT{30, 0, 50, 16}, &owner, 12, 0));
  char name[32] = {0};
  GetClassNameA(check.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:ChkBit");
  ClickButton(check);
  ClickButton(push);
  ClickButton(check);
  EXPECT_EQ(owner.commands, (std::vector<std::pair<UINT, UINT>>{{11, 0}, {12, 0}, {11, 0}}));
  EXPECT_EQ(check.GetCheck(), 0);
  EXPECT_EQ(push.GetCheck(), 0);
  // A release outside the button is no click.
  check.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  check.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(40, 4));
  Pump();
  EXPECT_EQ(owner.commands.size(), 3u);
  // Command updates set the state; a disabled button takes no click.
  check.SendMessage(BM_SETCHECK, 1, 0);
  EXPECT_EQ(check.SendMessage(BM_GETCHECK), 1);
  check.EnableWindow(FALSE);
  ClickButton(check);
  EXPECT_EQ(owner.commands.size(), 3u);
  EXPECT_EQ(check.GetCheck(), 1);
}

TEST_F(ConsoleControlsTest, ACheckedBlinkingButtonFlashes) {
  CChkBit record;
  record.SetBlink(TRUE);
  ASSERT_TRUE(record.Create("", WS_CHILD | WS_VISIBLE | 3, RECT{0, 0, 20, 16}, &owner, 11, 0));
  record.SetCheck(1);
  EXPECT_TRUE(record.IsLit());
  record.SendMessage(WM_TIMER, CChkBit::kBlinkTimer, 0);
  EXPECT_FALSE(record.IsLit());
  record.SendMessage(WM_TIMER, CChkBit::kBlinkTimer, 0);
  EXPECT_TRUE(record.IsLit());
  record.SendMessage(WM_TIMER, CChkBit::kBlinkTimer, 0);
  // Unchecked, it stays lit.
  record.SetCheck(0);
  EXPECT_TRUE(record.IsLit());
}

TEST_F(ConsoleControlsTest, FakeEditTellsItsOwnerOfAClickAndShowsItsText) {
  CFakeEdit field;
  ASSERT_TRUE(field.Create(WS_EX_CLIENTEDGE, "1:1:000", WS_CHILD | WS_VISIBLE | ES_RIGHT, RECT{0, 0, 80, 18}, &owner, 1502));
  char name[32] = {0};
  GetClassNameA(field.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:FakeEdit");
  EXPECT_TRUE(field.HasClientEdge());
  EXPECT_EQ(field.GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  field.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  Pump();
  EXPECT_EQ(owner.commands, (std::vector<std::pair<UINT, UINT>>{{1502, 0}}));
  EXPECT_EQ(GetFocus(), field.m_hWnd);
  field.SetWindowText("2:1:000");
  CString text;
  field.GetWindowText(text);
  EXPECT_STREQ(text.GetString(), "2:1:000");
}

TEST_F(ConsoleControlsTest, GainsInDecibels) {
  struct Case {
    float gain;
    const char* text;
  };
  const Case cases[] = {{1.0f, "0 dB"}, {1.0005f, "0 dB"}, {0.5f, "-6.0 dB"}, {0.1f, "-20.0 dB"}, {0.0f, "-INF"},
                        {-0.5f, "-INF"}, {__builtin_nanf(""), "-INF"}};
  for (const Case& c : cases) {
    CString text;
    FormatGainDb(text, c.gain);
    EXPECT_STREQ(text.GetString(), c.text) << c.gain;
  }
}

}  // namespace

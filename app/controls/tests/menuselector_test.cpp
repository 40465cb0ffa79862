// The menu selector (selection, index, keys) and the toggle button (press, release, toggle on
// press, right release).
#include "controls_fixture.h"

#include "app/controls/menuselector.h"

namespace {

using kvctltest::ControlsTest;
namespace ut = kv::ui::testing;

TEST_F(ControlsTest, MenuSelectorSelectsAndSteps) {
  CMenuSelector selector;
  ASSERT_TRUE(selector.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 120, 18}, &parent, 1207));
  ASSERT_TRUE(selector.m_display.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &selector, 1));
  ASSERT_TRUE(selector.m_display.m_tips.Create(&selector.m_display, TTS_ALWAYSTIP));
  ASSERT_TRUE(selector.m_menu.CreatePopupMenu());
  selector.m_menu.AppendMenu(MF_STRING, 501, "Piano");
  selector.m_menu.AppendMenu(MF_SEPARATOR);
  selector.m_menu.AppendMenu(MF_STRING, 503, "Strings");
  selector.m_strTipPrefix = "Patch: ";
  EXPECT_EQ(selector.GetSelectedIndex(), -500);
  CString text = "x";
  selector.GetSelectedText(&text);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(selector.SelectItem(7));
  ASSERT_TRUE(selector.SelectItem(2));
  EXPECT_EQ(selector.GetSelectedIndex(), 2);
  selector.GetSelectedText(&text);
  EXPECT_STREQ(text.GetString(), "Strings");
  CString shown;
  selector.m_display.GetWindowText(shown);
  EXPECT_STREQ(shown.GetString(), "Strings");
  EXPECT_EQ(selector.m_menu.GetMenuState(503, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  // Resizing the selector resizes its display.
  selector.SetWindowPos(nullptr, 0, 0, 90, 20, SWP_NOMOVE | SWP_NOZORDER);
  CRect inner;
  selector.m_display.GetWindowRect(&inner);
  EXPECT_EQ(inner.Width(), 90);
  ASSERT_TRUE(selector.SelectItem(0));
  EXPECT_EQ(selector.m_menu.GetMenuState(503, MF_BYCOMMAND) & MF_CHECKED, 0u);
  // Up on the first item: the command notification, the selection unchanged.
  parent.Clear();
  selector.SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(selector.GetSelectedIndex(), 0);
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{0, 501}}));
  selector.SendMessage(WM_KEYDOWN, VK_TAB, 0);
  Pump();
  EXPECT_EQ(parent.commands.back(), (std::pair<UINT, UINT>{1207, 0x0100}));
}

TEST_F(ControlsTest, ToggleButtonPressReleaseAndToggleOnPress) {
  CToggleButton button;
  ASSERT_TRUE(button.Create(nullptr, "", WS_CHILD | WS_VISIBLE | 0x02, RECT{0, 0, 30, 16}, &parent, 61));
  ut::Click(button.m_hWnd, 5, 5);
  Pump();
  EXPECT_TRUE(button.GetCheck());
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{0x0201, 0x8000, BN_CLICKED, 0x0202}));
  // Released outside: the check of the press comes back.
  parent.Clear();
  clock.Advance(1000);  // no double click
  ut::PressMouse(button.m_hWnd, 5, 5);
  Pump();
  ut::ReleaseMouse(button.m_hWnd, 60, 5);
  Pump();
  EXPECT_TRUE(button.GetCheck());
  EXPECT_EQ(parent.Codes(), std::vector<UINT>{0x0201});
  // With toggle on press the check changes at the press, and the release does not toggle it.
  CToggleButton onPress;
  onPress.m_bToggleOnPress = TRUE;
  ASSERT_TRUE(onPress.Create(nullptr, "", WS_CHILD | WS_VISIBLE | 0x02, RECT{40, 0, 70, 16}, &parent, 62));
  ut::PressMouse(onPress.m_hWnd, 5, 5);
  Pump();
  EXPECT_TRUE(onPress.GetCheck());
  ut::ReleaseMouse(onPress.m_hWnd, 5, 5);
  Pump();
  EXPECT_TRUE(onPress.GetCheck());
  parent.Clear();
  ut::Click(onPress.m_hWnd, 5, 5, 1);
  Pump();
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{62, 8}}));
}

}  // namespace

#include "app/framework/colormenu.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/recorder.h"
#include "platform/ui/resource.h"
#include "ui_test_util.h"

namespace {

int TextWidth(CColorMenu& menu, const char* text) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CFont* old = dc.SelectObject(menu.GetMenuFont());
  SIZE size{};
  ::GetTextExtentPoint32A(dc.GetSafeHdc(), text, static_cast<int>(std::strlen(text)), &size);
  dc.SelectObject(old);
  return size.cx;
}

MEASUREITEMSTRUCT Measure(CColorMenu& menu) {
  MEASUREITEMSTRUCT mis{};
  menu.MeasureItem(&mis);
  return mis;
}

// Draws the menu's first item as the menu loop would.
void DrawFirst(CColorMenu& menu, kv::ui::CRecordingDC& dc, UINT action, UINT state, RECT item) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  ASSERT_TRUE(::GetMenuItemInfoA(menu.GetSafeHmenu(), 0, TRUE, &info));
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_MENU;
  dis.itemAction = action;
  dis.itemState = state;
  dis.hDC = dc.GetSafeHdc();
  dis.rcItem = item;
  dis.itemData = info.dwItemData;
  menu.DrawItem(&dis);
}

class ColorMenuTest : public kvtest::UiTest {};

TEST_F(ColorMenuTest, ItemsAreMeasuredByTheWidestText) {
  CColorMenu menu;
  ASSERT_TRUE(menu.AppendColorItem(100, RGB(255, 0, 0), "", FALSE, 7));
  ASSERT_TRUE(menu.AppendColorItem(101, RGB(0, 255, 0), ".", TRUE, 8));
  ASSERT_LE(TextWidth(menu, "."), 10);
  MEASUREITEMSTRUCT mis = Measure(menu);
  EXPECT_EQ(mis.itemWidth, 42u);
  EXPECT_EQ(mis.itemHeight, 16u);
  EXPECT_EQ(menu.GetMenuItemCount(), 2u);
  EXPECT_EQ(menu.GetMenuState(101, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));

  const char* longText = "Gruppe der Streicher";
  const int wide = TextWidth(menu, longText);
  ASSERT_GT(wide, 10);
  menu.AppendColorItem(102, RGB(0, 0, 255), longText, FALSE, 9);
  EXPECT_EQ(Measure(menu).itemWidth, static_cast<UINT>(wide + 4 + 32));
  // The column never shrinks, and measuring again does not grow it.
  EXPECT_EQ(Measure(menu).itemWidth, static_cast<UINT>(wide + 4 + 32));

  CColorMenu fixed(TRUE);
  fixed.AppendColorItem(100, 0, longText, FALSE, 0);
  EXPECT_EQ(Measure(fixed).itemWidth, 42u);
}

TEST_F(ColorMenuTest, CheckedItemGetsItsMarkAndSwatch) {
  CColorMenu menu(TRUE);
  menu.AppendColorItem(100, RGB(10, 20, 30), "Rot", TRUE, 0);
  kv::ui::CRecordingDC dc(60, 20);
  DrawFirst(menu, dc, ODA_DRAWENTIRE, ODS_CHECKED, RECT{0, 2, 60, 18});

  const auto lines = dc.Recorder().Lines({"MoveTo", "LineTo"});
  EXPECT_EQ(lines, (std::vector<std::string>{"MoveTo(2,10)", "LineTo(5,13)", "LineTo(11,7)"}));
  const auto all = dc.Lines();
  const COLORREF text = ::GetSysColor(COLOR_MENUTEXT);
  char pen[64];
  std::snprintf(pen, sizeof pen, "SelectObject(pen solid 2 #%02X%02X%02X)", GetRValue(text), GetGValue(text), GetBValue(text));
  EXPECT_NE(std::find(all.begin(), all.end(), pen), all.end()) << ::testing::PrintToString(all);
  // The swatch: right of the 10-pixel text column, one pixel in.
  EXPECT_EQ(dc.GetPixel(27, 3), RGB(10, 20, 30));
  EXPECT_EQ(dc.GetPixel(58, 16), RGB(10, 20, 30));
  EXPECT_EQ(dc.GetPixel(59, 16), ::GetSysColor(COLOR_MENU));
}

TEST_F(ColorMenuTest, SelectedSwatchIsFramedInTheHighlightText) {
  CColorMenu menu(TRUE);
  menu.AppendColorItem(100, RGB(10, 20, 30), "Rot", FALSE, 0);
  kv::ui::CRecordingDC dc(60, 16);
  DrawFirst(menu, dc, ODA_SELECT, ODS_SELECTED, RECT{0, 0, 60, 16});
  EXPECT_EQ(dc.GetPixel(1, 1), ::GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(dc.GetPixel(26, 1), ::GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(dc.GetPixel(27, 2), RGB(10, 20, 30));
  EXPECT_TRUE(dc.Recorder().Lines({"MoveTo"}).empty());
}

// A tool tip that lists the activations it receives.
class LoggingTip final : public COurToolTipCtrl {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == TTM_ACTIVATE) activations.push_back(static_cast<int>(wParam));
    return COurToolTipCtrl::WindowProc(message, wParam, lParam);
  }
  std::vector<int> activations;
};

class ToolTipTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::ui::SetStringSource([](HMODULE, UINT id) -> std::optional<std::string> {
      if (id == 500) return std::string("Status\nTip");
      if (id == 501) return std::string("Ganz");
      if (id == 502) return std::string("A\nB\nC");
      return std::nullopt;
    });
    owner_.Attach(kvtest::MakeTop("owner", 10, 10, 200, 100, WS_OVERLAPPED | WS_VISIBLE));
  }
  void TearDown() override {
    COurToolTipCtrl::SetToolTipsEnabled(TRUE);
    kv::ui::SetStringSource(nullptr);
    ::DestroyWindow(owner_.Detach());
    kvtest::UiTest::TearDown();
  }
  static std::string TipText(COurToolTipCtrl& tip, HWND owner, HWND tool) {
    char text[256] = {};
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    ::SendMessageA(tip.GetSafeHwnd(), TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    return text;
  }
  CWnd owner_;
};

TEST_F(ToolTipTest, ToolTextIsThePartAfterTheFirstNewline) {
  COurToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&owner_));
  struct Case {
    UINT id;
    const char* tip;
  };
  const Case cases[] = {{500, "Tip"}, {501, "Ganz"}, {502, "B\nC"}};
  int x = 0;
  for (const Case& c : cases) {
    CWnd button;
    button.Attach(kvtest::MakeChild(owner_.GetSafeHwnd(), "b", x, 0, 20, 20));
    x += 25;
    ASSERT_TRUE(tip.AddToolText(&button, c.id));
    EXPECT_EQ(TipText(tip, owner_.GetSafeHwnd(), button.GetSafeHwnd()), c.tip) << c.id;
    button.Detach();
  }
  EXPECT_EQ(tip.GetToolCount(), 3);
}

TEST_F(ToolTipTest, TheSwitchReachesEveryLiveTipAndNewOnes) {
  LoggingTip a;
  LoggingTip b;
  ASSERT_TRUE(a.Create(&owner_));
  ASSERT_TRUE(b.Create(&owner_));
  EXPECT_EQ(a.activations, (std::vector<int>{1}));
  {
    LoggingTip gone;
    gone.Create(&owner_);
  }
  a.activations.clear();
  b.activations.clear();
  COurToolTipCtrl::SetToolTipsEnabled(FALSE);
  EXPECT_FALSE(COurToolTipCtrl::GetToolTipsEnabled());
  EXPECT_EQ(a.activations, (std::vector<int>{0}));
  EXPECT_EQ(b.activations, (std::vector<int>{0}));

  LoggingTip later;
  ASSERT_TRUE(later.Create(&owner_));
  EXPECT_EQ(later.activations, (std::vector<int>{0}));
  later.activations.clear();
  ::EnableWindow(later.GetSafeHwnd(), FALSE);
  EXPECT_EQ(later.activations, (std::vector<int>{0}));
  EXPECT_EQ(GetToolTips().count(&later), 1u);
}

}  // namespace

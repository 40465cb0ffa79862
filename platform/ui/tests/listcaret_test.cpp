// The caret of a list box that takes the focus: Space acts on it at once in a list of several
// selections, whatever selected its items before.
#include "ui_test_util.h"

namespace {

using kv::ui::testing::TypeKey;

class ListCaretTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    parent = kvtest::MakeTop("caretparent", 0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
    other = kvtest::MakeChild(parent, "other", 160, 10, 100, 20, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 2);
  }
  HWND MakeList(DWORD style) {
    HWND l = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_HASSTRINGS | style, 10, 10, 120, 120, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), nullptr, nullptr);
    for (const char* s : {"In 1", "In 2", "In 3", "In 4", "In 5"}) SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return l;
  }
  static std::vector<int> Selected(HWND l) {
    int sel[8];
    const int n = static_cast<int>(SendMessageA(l, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(sel)));
    return std::vector<int>(sel, sel + std::max(0, n));
  }
  HWND parent = nullptr;
  HWND other = nullptr;
};

TEST_F(ListCaretTest, SpaceInAListThatJustTookTheFocusTogglesTheFirstSelectedElseTheFirstItem) {
  struct Case {
    const char* what;
    DWORD style;
    int from, to;  // selected beforehand by range (-1: none)
    int caret;     // set beforehand (-1: not)
    std::vector<int> after;
  } cases[] = {
      {"nothing selected: the first item", LBS_MULTIPLESEL, -1, -1, -1, {0}},
      {"the first selected one", LBS_MULTIPLESEL, 2, 3, -1, {3}},
      {"a caret set before stays", LBS_MULTIPLESEL, 2, 3, 4, {2, 3, 4}},
      {"extended selection: nothing selected", LBS_EXTENDEDSEL, -1, -1, -1, {0}},
      {"extended selection: the first selected one", LBS_EXTENDEDSEL, 1, 2, -1, {2}},
  };
  for (const Case& c : cases) {
    HWND l = MakeList(c.style);
    if (c.from >= 0) SendMessageA(l, LB_SELITEMRANGE, TRUE, MAKELPARAM(c.from, c.to));
    if (c.caret >= 0) SendMessageA(l, LB_SETCARETINDEX, static_cast<WPARAM>(c.caret), 0);
    SetFocus(l);
    Pump();
    TypeKey(VK_SPACE);
    Pump();
    EXPECT_EQ(Selected(l), c.after) << c.what;
    DestroyWindow(l);
  }
}

TEST_F(ListCaretTest, TheCaretMovedByKeysOutlivesTheFocusAndASingleSelectionStaysUnselected) {
  HWND l = MakeList(LBS_MULTIPLESEL);
  SetFocus(l);
  Pump();
  TypeKey(VK_DOWN);
  TypeKey(VK_DOWN);
  Pump();
  SetFocus(other);
  Pump();
  SetFocus(l);
  Pump();
  TypeKey(VK_SPACE);
  Pump();
  EXPECT_EQ(Selected(l), std::vector<int>{2});
  DestroyWindow(l);

  // The focus alone selects nothing in a list of one selection.
  HWND single = MakeList(LBS_NOTIFY);
  SetFocus(single);
  Pump();
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), LB_ERR);
  DestroyWindow(single);
}

}  // namespace

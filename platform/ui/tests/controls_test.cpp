// The standard controls driven through injected input: what they show, what they tell their
// parent, and the limits they keep.
#include "ui_test_util.h"

#include "platform/ui/afxctl.h"

#include <climits>

namespace {

using kv::ui::testing::TypeKey;
using kvtest::TypeText;

// A parent that logs WM_COMMAND notifications ("id:code"), scroll messages and owner-draw calls.
struct Parent {
  std::vector<std::string> log;
  std::vector<DRAWITEMSTRUCT> draws;
  std::vector<UINT> measured;
  int deleted = 0;
  HWND hwnd = nullptr;
};
Parent* g_parent = nullptr;

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_parent) {
    switch (m) {
      case WM_COMMAND: g_parent->log.push_back(std::to_string(LOWORD(w)) + ":" + std::to_string(HIWORD(w))); return 0;
      case WM_VSCROLL: case WM_HSCROLL:
        g_parent->log.push_back(std::string(m == WM_VSCROLL ? "v" : "h") + std::to_string(LOWORD(w)) + "@" + std::to_string(static_cast<SHORT>(HIWORD(w))));
        return 0;
      case WM_DRAWITEM: g_parent->draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l)); return TRUE;
      case WM_DELETEITEM: ++g_parent->deleted; return TRUE;
      case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        g_parent->measured.push_back(mis->itemID);
        // Rows with data are as high as their data and 10 more, so that each row differs.
        mis->itemHeight = mis->itemData ? 10 + static_cast<UINT>(mis->itemData) : 20;
        return TRUE;
      }
      default: break;
    }
  }
  return DefWindowProcA(h, m, w, l);
}

class ControlsTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = "KvTestParent";
      wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
      RegisterClassA(&wc);
      registered = true;
    }
    parent.hwnd = CreateWindowExA(0, "KvTestParent", "parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    g_parent = &parent;
  }
  void TearDown() override {
    g_parent = nullptr;
    UiTest::TearDown();
  }
  HWND Make(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent.hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    Pump();
    return c;
  }
  std::string Text(HWND h) {
    char buf[512];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  Parent parent;
};

TEST_F(ControlsTest, ButtonsCheckTheirWayAndTellTheParentOnRelease) {
  HWND check = Make("BUTTON", "Aktiv", BS_AUTOCHECKBOX, 10, 10, 100, 16, 1);
  HWND three = Make("BUTTON", "Drei", BS_AUTO3STATE, 10, 30, 100, 16, 2);
  HWND r1 = Make("BUTTON", "A", BS_AUTORADIOBUTTON | WS_GROUP, 10, 50, 100, 16, 3);
  HWND r2 = Make("BUTTON", "B", BS_AUTORADIOBUTTON, 10, 70, 100, 16, 4);
  HWND other = Make("BUTTON", "C", BS_AUTORADIOBUTTON | WS_GROUP, 10, 90, 100, 16, 5);
  HWND push = Make("BUTTON", "OK", BS_PUSHBUTTON, 10, 110, 80, 20, 6);
  kvtest::ClickCentre(check);
  Pump();
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  for (UINT want : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}) {
    kvtest::ClickCentre(three);
    Pump();
    EXPECT_EQ(SendMessageA(three, BM_GETCHECK, 0, 0), want);
  }
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  kvtest::ClickCentre(r1);
  Pump();
  kvtest::ClickCentre(r2);
  Pump();
  EXPECT_EQ(SendMessageA(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group
  parent.log.clear();
  // Pressed inside, released outside: no click.
  kv::ui::testing::PressMouse(push, 5, 5);
  Pump();
  EXPECT_TRUE(SendMessageA(push, BM_GETSTATE, 0, 0) & BST_PUSHED);
  kv::ui::testing::MoveMouse(push, 200, 200);
  kv::ui::testing::ReleaseMouse(push, 200, 200);
  Pump();
  EXPECT_TRUE(parent.log.empty());
  kvtest::ClickCentre(push);
  Pump();
  EXPECT_EQ(parent.log, (std::vector<std::string>{"6:0"}));
  // The space key clicks the focused button on release.
  SetFocus(check);
  TypeKey(VK_SPACE);
  Pump();
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(ControlsTest, OwnerDrawnButtonIsPaintedByItsParentWithItsState) {
  HWND b = Make("BUTTON", "", BS_OWNERDRAW, 10, 10, 60, 30, 7);
  parent.draws.clear();
  kv::ui::testing::PressMouse(b, 5, 5);
  Pump();
  ASSERT_FALSE(parent.draws.empty());
  const DRAWITEMSTRUCT& d = parent.draws.back();
  EXPECT_EQ(d.CtlType, ODT_BUTTON);
  EXPECT_EQ(d.CtlID, 7u);
  EXPECT_EQ(d.hwndItem, b);
  EXPECT_TRUE(d.itemState & ODS_SELECTED);
  EXPECT_EQ(d.rcItem.right, 60);
  kv::ui::testing::ReleaseMouse(b, 5, 5);
  Pump();
  EXPECT_FALSE(parent.draws.back().itemState & ODS_SELECTED);
}

TEST_F(ControlsTest, EditTypesSelectsLimitsAndUsesTheClipboard) {
  HWND e = Make("EDIT", "", WS_BORDER | ES_AUTOHSCROLL, 10, 10, 150, 20, 8);
  SetFocus(e);
  parent.log.clear();
  TypeText("Größe");
  Pump();
  EXPECT_EQ(Text(e), "Größe");
  EXPECT_EQ(parent.log.back(), "8:" + std::to_string(EN_CHANGE));
  // Shift+Left three times selects "öße" (the umlaut and the sharp s are two bytes each).
  kv::ui::testing::PressKey(VK_SHIFT);
  TypeKey(VK_LEFT), TypeKey(VK_LEFT), TypeKey(VK_LEFT);
  kv::ui::testing::ReleaseKey(VK_SHIFT);
  Pump();
  DWORD a = 0, z = 0;
  SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&z));
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(z, 7u);
  kv::ui::testing::PressKey(VK_CONTROL);
  TypeKey('X', "\x18");
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  Pump();
  EXPECT_EQ(Text(e), "Gr");
  TypeKey(VK_HOME);
  kv::ui::testing::PressKey(VK_CONTROL);
  TypeKey('V', "\x16");
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  Pump();
  EXPECT_EQ(Text(e), "ößeGr");
  EXPECT_TRUE(SendMessageA(e, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(e), "Gr");
  // The limit keeps the text and tells the parent.
  SendMessageA(e, EM_LIMITTEXT, 4, 0);
  parent.log.clear();
  TypeKey(VK_END);
  TypeText("abc");
  Pump();
  EXPECT_EQ(Text(e), "Grab");
  EXPECT_EQ(parent.log.back(), "8:" + std::to_string(EN_MAXTEXT));
  // Read-only: no typing, but copying still works.
  SendMessageA(e, EM_SETREADONLY, TRUE, 0);
  SendMessageA(e, EM_SETSEL, 0, -1);
  TypeText("x");
  kv::ui::testing::PressKey(VK_CONTROL);
  TypeKey('C', "\x03");
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  Pump();
  EXPECT_EQ(Text(e), "Grab");
  std::string clip;
  ASSERT_TRUE(kv::ui::GetClipboardBytes(CF_TEXT, clip));
  EXPECT_STREQ(clip.c_str(), "Grab");
}

TEST_F(ControlsTest, MultiLineEditCountsLinesAndPasswordEditHidesItsText) {
  HWND m = Make("EDIT", "", WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 10, 10, 150, 80, 9);
  SetFocus(m);
  TypeText("eins");
  TypeKey(VK_RETURN);
  TypeText("zwei");
  Pump();
  EXPECT_EQ(Text(m), "eins\r\nzwei");
  EXPECT_EQ(SendMessageA(m, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(m, EM_LINEINDEX, 1, 0), 6);
  EXPECT_EQ(SendMessageA(m, EM_LINELENGTH, 7, 0), 4);
  TypeKey(VK_UP);
  Pump();
  DWORD a = 0;
  SendMessageA(m, EM_GETSEL, reinterpret_cast<WPARAM>(&a), 0);
  EXPECT_EQ(a, 4u);  // the same column one line up
  TypeKey(VK_BACK);  // a line break goes as one
  TypeKey(VK_DOWN), TypeKey(VK_HOME), TypeKey(VK_BACK);
  Pump();
  EXPECT_EQ(Text(m), "einzwei");

  // Tab stops every 16 dialog units (four average widths): a tab moves the next character to the
  // stop, and a click there finds it.
  HWND tabbed = Make("EDIT", "ab\tX\r\n\tY", WS_BORDER | ES_MULTILINE, 170, 10, 200, 80, 12);
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(tabbed, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  const auto xOf = [&](int at) { return static_cast<int>(LOWORD(SendMessageA(tabbed, EM_POSFROMCHAR, at, 0))); };
  const int before = xOf(3);
  const INT stop = 16;
  EXPECT_TRUE(SendMessageA(tabbed, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop)));
  HDC dc = GetDC(tabbed);
  HGDIOBJ oldFont = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, oldFont);
  ReleaseDC(tabbed, dc);
  const int stopPixels = 16 * tm.tmAveCharWidth / 4;
  EXPECT_EQ(xOf(3) - xOf(0), stopPixels);  // "X" after "ab\t"
  EXPECT_EQ(xOf(7) - xOf(6), stopPixels);  // "Y" after "\t"
  EXPECT_NE(xOf(3), before);
  const LRESULT hit = SendMessageA(tabbed, EM_CHARFROMPOS, 0, MAKELPARAM(xOf(3) + 1, 2));
  EXPECT_EQ(LOWORD(hit), 3);

  HWND p = Make("EDIT", "geheim", WS_BORDER | ES_PASSWORD, 10, 100, 150, 20, 10);
  Pump();
  EXPECT_EQ(Text(p), "geheim");
  // Only asterisks are drawn: the same pixels as an edit showing "******".
  HWND shown = Make("EDIT", "******", WS_BORDER, 10, 130, 150, 20, 11);
  Pump();
  for (int x = 0; x < 100; x += 3)
    for (int y = 2; y < 18; y += 2) ASSERT_EQ(kv::ui::GetWindowPixel(p, x, y), kv::ui::GetWindowPixel(shown, x, y)) << x << "," << y;
  kvtest::ClickCentre(p);
  kv::ui::testing::PressKey(VK_CONTROL);
  SendMessageA(p, EM_SETSEL, 0, -1);
  TypeKey('C', "\x03");
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  Pump();
  std::string clip;
  EXPECT_TRUE(!kv::ui::GetClipboardBytes(CF_TEXT, clip) || std::string(clip.c_str()) != "geheim");
}

TEST_F(ControlsTest, AListBoxFilledWithRedrawOffSetsItsScrollBarWhenRedrawIsBackOn) {
  HWND l = Make("LISTBOX", "", LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER, 10, 10, 120, 100, 14);
  const auto range = [&] {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    GetScrollInfo(l, SB_VERT, &si);
    return si.nMax;
  };
  SendMessageA(l, WM_SETREDRAW, FALSE, 0);
  for (int i = 0; i < 50; ++i) SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
  SendMessageA(l, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(range(), 49);
  EXPECT_TRUE(IsWindowVisible(l));
  SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("y"));
  EXPECT_EQ(range(), 50);
}

TEST_F(ControlsTest, ListBoxSortsFindsSelectsByMouseAndKeysAndKeepsExtendedSelections) {
  HWND l = Make("LISTBOX", "", LBS_NOTIFY | LBS_SORT | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER, 10, 10, 120, 100, 12);
  for (const char* s : {"Orgel", "bass", "Klavier", "Anfang"}) SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  char buf[32];
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) SendMessageA(l, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf)), order.emplace_back(buf);
  EXPECT_EQ(order, (std::vector<std::string>{"Anfang", "bass", "Klavier", "Orgel"}));
  EXPECT_EQ(SendMessageA(l, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("kla")), 2);
  EXPECT_EQ(SendMessageA(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("kla")), LB_ERR);
  RECT r;
  SendMessageA(l, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  parent.log.clear();
  kv::ui::testing::Click(l, 5, (r.top + r.bottom) / 2);
  Pump();
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(parent.log, (std::vector<std::string>{"12:" + std::to_string(LBN_SETFOCUS), "12:" + std::to_string(LBN_SELCHANGE)}));
  TypeKey(VK_DOWN);
  TypeKey('O', "o");
  Pump();
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 3);
  // Programmatic selection does not notify.
  parent.log.clear();
  SendMessageA(l, LB_SETCURSEL, 0, 0);
  EXPECT_TRUE(parent.log.empty());

  HWND x = Make("LISTBOX", "", LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_HASSTRINGS | WS_BORDER, 150, 10, 120, 100, 13);
  for (const char* s : {"a", "b", "c", "d", "e"}) SendMessageA(x, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  auto clickItem = [&](int i, UINT keys) {
    RECT ir;
    SendMessageA(x, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&ir));
    if (keys & MK_SHIFT) kv::ui::testing::PressKey(VK_SHIFT);
    if (keys & MK_CONTROL) kv::ui::testing::PressKey(VK_CONTROL);
    kv::ui::testing::Click(x, 5, (ir.top + ir.bottom) / 2);
    if (keys & MK_SHIFT) kv::ui::testing::ReleaseKey(VK_SHIFT);
    if (keys & MK_CONTROL) kv::ui::testing::ReleaseKey(VK_CONTROL);
    Pump();
  };
  clickItem(1, 0);
  clickItem(3, MK_SHIFT);
  clickItem(4, MK_CONTROL);
  int sel[8];
  int n = static_cast<int>(SendMessageA(x, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(sel)));
  EXPECT_EQ(std::vector<int>(sel, sel + n), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(SendMessageA(x, LB_GETSELCOUNT, 0, 0), 4);
}

TEST_F(ControlsTest, ListBoxStorageHintIsBounded) {
  HWND l = Make("LISTBOX", "", LBS_HASSTRINGS | WS_BORDER, 10, 10, 120, 100, 12);
  SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("eins"));
  struct Case {
    WPARAM count;
    LRESULT atLeast;
  } cases[] = {{100, 101}, {static_cast<WPARAM>(-1), 2}, {static_cast<WPARAM>(INT_MAX) * 4, 2}};
  for (const auto& c : cases) {
    LRESULT r = SendMessageA(l, LB_INITSTORAGE, c.count, 1u << 30);
    EXPECT_GE(r, c.atLeast) << c.count;
    EXPECT_LE(r, 1 << 20) << c.count;
  }
  // The list goes on working.
  EXPECT_EQ(SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("zwei")), 1);
  EXPECT_EQ(SendMessageA(l, LB_GETCOUNT, 0, 0), 2);
}

TEST_F(ControlsTest, ANoDataListTakesItsRowCountInOneMessage) {
  HWND l = Make("LISTBOX", "", LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOTIFY | WS_BORDER | WS_VSCROLL, 10, 10, 120, 100, 15);
  EXPECT_EQ(SendMessageA(l, LB_SETCOUNT, 8192, 0), 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCOUNT, 0, 0), 8192);
  RECT r{};
  ASSERT_NE(SendMessageA(l, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), LB_ERR);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 40);
  SendMessageA(l, LB_SETCURSEL, 8000, 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 8000);
  parent.draws.clear();
  Pump();
  ASSERT_FALSE(parent.draws.empty());
  for (const auto& d : parent.draws) EXPECT_LT(d.itemID, 8192u);
  // Fewer rows drop a selection beyond them; a reset tells no row's deletion: rows hold nothing.
  EXPECT_EQ(SendMessageA(l, LB_SETCOUNT, 100, 0), 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCOUNT, 0, 0), 100);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessageA(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(parent.deleted, 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCOUNT, 0, 0), 0);

  // A list whose rows hold data or strings counts them one by one.
  HWND s = Make("LISTBOX", "", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NODATA | WS_BORDER, 150, 10, 120, 100, 16);
  SendMessageA(s, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("eins"));
  EXPECT_EQ(SendMessageA(s, LB_SETCOUNT, 50, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(s, LB_GETCOUNT, 0, 0), 1);
}

TEST_F(ControlsTest, OwnerDrawnListAsksItsParentToMeasureAndDrawEachItem) {
  HWND l = Make("LISTBOX", "", LBS_OWNERDRAWVARIABLE | LBS_NOTIFY | WS_BORDER, 10, 10, 120, 100, 14);
  for (ULONG_PTR v : {11u, 22u, 33u, 44u}) SendMessageA(l, LB_ADDSTRING, 0, static_cast<LPARAM>(v));
  EXPECT_EQ(parent.measured, (std::vector<UINT>{0, 1, 2, 3}));
  EXPECT_EQ(SendMessageA(l, LB_GETITEMHEIGHT, 1, 0), 32);
  EXPECT_EQ(SendMessageA(l, LB_GETITEMDATA, 2, 0), 33);
  // From the first row and scrolled by one: the rows in view are drawn one under the other, each
  // where the list says it lies.
  struct Case {
    int top;
    std::vector<UINT> drawn;
    std::vector<LONG> tops;
  } cases[] = {{0, {0, 1, 2, 3}, {0, 21, 53, 96}}, {1, {1, 2, 3}, {0, 32, 75}}};
  for (const Case& c : cases) {
    SendMessageA(l, LB_SETTOPINDEX, static_cast<WPARAM>(c.top), 0);
    Pump();
    parent.draws.clear();
    SendMessageA(l, LB_SETCURSEL, 1, 0);
    Pump();
    std::vector<UINT> drawn;
    std::vector<LONG> tops;
    for (const auto& d : parent.draws) {
      EXPECT_EQ(d.CtlType, ODT_LISTBOX);
      EXPECT_EQ(d.itemData, 11u * (d.itemID + 1));
      RECT listed{};
      SendMessageA(l, LB_GETITEMRECT, d.itemID, reinterpret_cast<LPARAM>(&listed));
      EXPECT_TRUE(EqualRect(&d.rcItem, &listed)) << d.itemID;
      EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, static_cast<LONG>(10 + d.itemData));
      EXPECT_EQ((d.itemState & ODS_SELECTED) != 0, d.itemID == 1);
      if (std::find(drawn.begin(), drawn.end(), d.itemID) == drawn.end()) drawn.push_back(d.itemID), tops.push_back(d.rcItem.top);
    }
    EXPECT_EQ(drawn, c.drawn) << c.top;
    EXPECT_EQ(tops, c.tops) << c.top;
  }
  // A reset tells the parent of each row's deletion: its rows hold data.
  parent.deleted = 0;
  SendMessageA(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(parent.deleted, 4);
}

TEST_F(ControlsTest, DropDownListComboOpensOnClickAndTakesTheClickedItem) {
  HWND c = Make("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 120, 150, 15);
  for (const char* s : {"Klavier", "Orgel", "Gitarre"}) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  RECT wr;
  GetWindowRect(c, &wr);
  EXPECT_LT(wr.bottom - wr.top, 40);  // the field only: the list drops down under it
  parent.log.clear();
  kvtest::ClickCentre(c);
  Pump();
  ASSERT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_NE(std::find(parent.log.begin(), parent.log.end(), "15:" + std::to_string(CBN_DROPDOWN)), parent.log.end());
  HWND list = GetCapture();
  ASSERT_TRUE(list);
  char cls[32];
  GetClassNameA(list, cls, sizeof cls);
  EXPECT_STREQ(cls, "ComboLBox");
  RECT ir;
  SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&ir));
  parent.log.clear();
  kv::ui::testing::Click(list, 5, (ir.top + ir.bottom) / 2);
  Pump();
  EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Text(c), "Gitarre");
  EXPECT_EQ(parent.log, (std::vector<std::string>{"15:" + std::to_string(CBN_SELENDOK), "15:" + std::to_string(CBN_CLOSEUP),
                                                 "15:" + std::to_string(CBN_SELCHANGE)}));
  // Closed: arrows step the selection; Esc on a dropped list keeps the old one.
  TypeKey(VK_UP);
  Pump();
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
  TypeKey(VK_F4);
  TypeKey(VK_DOWN);
  TypeKey(VK_ESCAPE);
  Pump();
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(ControlsTest, ComboShowsItsScrollBarInTheListOnly) {
  for (DWORD type : {static_cast<DWORD>(CBS_DROPDOWNLIST), static_cast<DWORD>(CBS_DROPDOWN)}) {
    SCOPED_TRACE(type);
    HWND c = Make("COMBOBOX", "", type | WS_VSCROLL | WS_TABSTOP, 10, 10, 120, 150, 17);
    for (const char* s : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    RECT wr, cr;
    GetWindowRect(c, &wr);
    GetClientRect(c, &cr);
    EXPECT_EQ(cr.right, wr.right - wr.left) << "no room is taken beside the field";
    EXPECT_FALSE(GetWindowLongA(c, GWL_STYLE) & WS_VSCROLL);
    POINT nearRight{wr.right - 2, (wr.top + wr.bottom) / 2};
    EXPECT_NE(SendMessageA(c, WM_NCHITTEST, 0, MAKELPARAM(nearRight.x, nearRight.y)), HTVSCROLL);
    SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
    Pump();
    HWND list = GetCapture();  // the dropped list holds the mouse
    ASSERT_TRUE(list);
    EXPECT_TRUE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
    SendMessageA(c, CB_SHOWDROPDOWN, FALSE, 0);
    DestroyWindow(c);
  }
}

// Moved to a taller size, a drop-down combo keeps its field's height and takes the rest as its
// list's, as when it is made.
TEST_F(ControlsTest, ATallerSizeGivenToADropDownComboIsItsLists) {
  for (DWORD type : {static_cast<DWORD>(CBS_DROPDOWNLIST), static_cast<DWORD>(CBS_DROPDOWN)}) {
    SCOPED_TRACE(type);
    HWND c = Make("COMBOBOX", "", type | WS_VSCROLL | WS_TABSTOP, 10, 10, 120, 150, 17);
    RECT made;
    GetWindowRect(c, &made);
    const int field = made.bottom - made.top;
    ASSERT_LT(field, 150);
    MoveWindow(c, 10, 20, 140, 260, TRUE);
    RECT moved, dropped;
    GetWindowRect(c, &moved);
    EXPECT_EQ(moved.bottom - moved.top, field);
    EXPECT_EQ(moved.right - moved.left, 140);
    SendMessageA(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.bottom - dropped.top, 260);
    DestroyWindow(c);
  }
}

TEST_F(ControlsTest, DropDownComboEditsItsTextAndOwnerDrawnComboDrawsItsField) {
  HWND c = Make("COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL, 10, 10, 120, 150, 16);
  SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Tempo"));
  parent.log.clear();
  SetFocus(c);
  TypeText("12");
  Pump();
  EXPECT_EQ(Text(c), "12");
  EXPECT_EQ(parent.log.front(), "16:" + std::to_string(CBN_SETFOCUS));
  EXPECT_NE(std::find(parent.log.begin(), parent.log.end(), "16:" + std::to_string(CBN_EDITCHANGE)), parent.log.end());
  SendMessageA(c, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(Text(c), "Tempo");

  HWND o = Make("COMBOBOX", "", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 150, 10, 120, 150, 17);
  SendMessageA(o, CB_ADDSTRING, 0, 77);
  SendMessageA(o, CB_SETCURSEL, 0, 0);
  parent.draws.clear();
  InvalidateRect(o, nullptr, TRUE);
  Pump();
  ASSERT_FALSE(parent.draws.empty());
  EXPECT_EQ(parent.draws.back().CtlType, ODT_COMBOBOX);
  EXPECT_EQ(parent.draws.back().itemData, 77u);
  EXPECT_TRUE(parent.draws.back().itemState & ODS_COMBOBOXEDIT);
}

TEST_F(ControlsTest, BarsSpinAndTrackSendTheirStepsToTheParent) {
  HWND sb = Make("SCROLLBAR", "", SBS_VERT, 10, 10, 16, 100, 18);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
  EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, TRUE), 90);  // the last page starts at 90
  parent.log.clear();
  kv::ui::testing::Click(sb, 8, 95);  // the down arrow
  Pump();
  EXPECT_EQ(parent.log, (std::vector<std::string>{"v1@0", "v8@0"}));

  HWND buddy = Make("EDIT", "5", WS_BORDER, 40, 10, 40, 20, 19);
  HWND spin = Make(UPDOWN_CLASS, "", UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 20, 20);
  SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
  SendMessageA(spin, UDM_SETRANGE32, 0, 6);
  SendMessageA(spin, UDM_SETPOS32, 0, 5);
  RECT sr;
  GetClientRect(spin, &sr);
  parent.log.clear();
  for (int i = 0; i < 3; ++i) kv::ui::testing::Click(spin, sr.right / 2, 2);  // up, up past the top
  Pump();
  EXPECT_EQ(Text(buddy), "6");
  EXPECT_EQ(std::count(parent.log.begin(), parent.log.end(), "v4@6"), 1);  // the step past the top sends nothing
  kv::ui::testing::Click(spin, sr.right / 2, sr.bottom - 2);
  Pump();
  EXPECT_EQ(Text(buddy), "5");
  SetWindowTextA(buddy, "x");
  EXPECT_EQ(HIWORD(SendMessageA(spin, UDM_GETPOS, 0, 0)), 1);  // the buddy does not read

  HWND tb = Make(TRACKBAR_CLASS, "", TBS_HORZ, 10, 150, 200, 30, 21);
  SendMessageA(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendMessageA(tb, TBM_SETPAGESIZE, 0, 4);
  SetFocus(tb);
  parent.log.clear();
  TypeKey(VK_RIGHT);
  TypeKey(VK_NEXT);
  TypeKey(VK_NEXT);
  TypeKey(VK_NEXT);
  Pump();
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 10);
  EXPECT_EQ(parent.log.front(), "h1@1");
  EXPECT_EQ(parent.log[1], "h8@1");

  HWND pb = Make(PROGRESS_CLASS, "", 0, 10, 200, 100, 10, 22);
  SendMessageA(pb, PBM_SETRANGE32, 0, 200);
  EXPECT_EQ(SendMessageA(pb, PBM_SETPOS, 500, 0), 0);
  EXPECT_EQ(SendMessageA(pb, PBM_GETPOS, 0, 0), 200);
  SendMessageA(pb, PBM_SETPOS, 50, 0);
  Pump();
  COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(kv::ui::GetWindowPixel(pb, 20, 5), bar);
  EXPECT_NE(kv::ui::GetWindowPixel(pb, 30, 5), bar);
}

TEST_F(ControlsTest, RadioButtonsAreRoundAndTheSelectedTabStandsInFront) {
  HWND radio = Make("BUTTON", "Eins", BS_AUTORADIOBUTTON, 10, 10, 100, 16, 30);
  SendMessageA(radio, BM_SETCHECK, BST_CHECKED, 0);
  Pump();
  // The 13-pixel box starts at (0, 1): its corners show the button's background, the ring the
  // shadow above and the light below, the dot the middle.
  using kv::ui::GetWindowPixel;
  const COLORREF background = GetWindowPixel(radio, 0, 0);
  for (POINT corner : {POINT{0, 1}, POINT{11, 1}, POINT{0, 12}, POINT{11, 12}})
    EXPECT_EQ(GetWindowPixel(radio, corner.x, corner.y), background) << corner.x << "," << corner.y;
  EXPECT_EQ(GetWindowPixel(radio, 6, 1), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(GetWindowPixel(radio, 6, 12), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(GetWindowPixel(radio, 6, 7), GetSysColor(COLOR_BTNTEXT));

  HWND tabs = Make(WC_TABCONTROL, "", 0, 10, 40, 300, 120, 31);
  for (const char* name : {"Basic", "Advanced", "Mehr"}) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(name);
    SendMessageA(tabs, TCM_INSERTITEMA, SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
  }
  SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
  InvalidateRect(tabs, nullptr, TRUE);
  Pump();
  RECT first{}, selected{};
  SendMessageA(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageA(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&selected));
  const int midY = (selected.top + selected.bottom) / 2;
  // Raised 2 pixels above the others and 2 wider on each side, with a frame of its own all round
  // the top: its right edge lies over the next tab.
  EXPECT_EQ(GetWindowPixel(tabs, (selected.left + selected.right) / 2, selected.top - 2), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(GetWindowPixel(tabs, selected.left - 2, midY), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(GetWindowPixel(tabs, selected.right + 1, midY), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(GetWindowPixel(tabs, (first.left + first.right) / 2, first.top - 2), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(GetWindowPixel(tabs, (first.left + first.right) / 2, first.top), GetSysColor(COLOR_3DHILIGHT));
}

TEST_F(ControlsTest, WindowScrollBarsKeepTheirRangeAndAnswerClicks) {
  HWND w = Make("STATIC", "", WS_VSCROLL | SS_NOTIFY, 10, 10, 120, 100, 23);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 49, 10, 100, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 40);
  RECT cr;
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.right, 120 - GetSystemMetrics(SM_CXVSCROLL));
  static std::vector<std::string> seen;
  seen.clear();
  SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                      if (m == WM_VSCROLL) seen.push_back(std::to_string(LOWORD(wp)));
                      return DefWindowProcA(h, m, wp, lp);
                    }));
  POINT p{cr.right + 4, 3};  // the up arrow, in the frame
  ClientToScreen(w, &p);
  SendMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "8"}));
}

TEST_F(ControlsTest, AChildReachingPastItsParentsClientLeavesTheParentsScrollBarDrawn) {
  // Shown only once the child is there: nothing of the bar was drawn before.
  HWND w = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VSCROLL | WS_CLIPCHILDREN, 10, 10, 120, 100, parent.hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(26)), nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 199, 50, 0, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 300, w, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  ShowWindow(w, SW_SHOW);
  Pump();
  RECT cr;
  GetClientRect(w, &cr);
  // The bar's arrows and thumb, in the parent's picture: the child is clipped to the client area
  // and takes nothing of the frame. (The bar's track is the colour of the parent's background.)
  int drawn = 0;
  for (int y = 0; y < 100; ++y)
    drawn += kv::ui::GetWindowPixel(parent.hwnd, 10 + cr.right + 1, 10 + y) != GetSysColor(COLOR_BTNFACE) ? 1 : 0;
  EXPECT_GT(drawn, 30);
  DestroyWindow(child);
}

TEST_F(ControlsTest, StaticsAreTransparentToTheMouseUnlessTheyNotify) {
  HWND plain = Make("STATIC", "Name:", SS_LEFT, 10, 10, 60, 16, 24);
  HWND notify = Make("STATIC", "Hier", SS_LEFT | SS_NOTIFY, 10, 40, 60, 16, 25);
  parent.log.clear();
  kvtest::ClickCentre(plain);
  kvtest::ClickCentre(notify);
  Pump();
  EXPECT_EQ(parent.log, (std::vector<std::string>{"25:" + std::to_string(STN_CLICKED)}));
}

}  // namespace

// Menus: item state, pop-up tracking driven by injected input, owner-drawn items, menu bars and
// accelerators.
#include "ui_test_util.h"

#include "platform/ui/menu.h"

namespace {

using kv::ui::testing::TypeKey;
using kvtest::ModalScript;

struct Owner {
  std::vector<UINT> commands;
  std::vector<UINT> measured;
  std::vector<DRAWITEMSTRUCT> drawn;
  std::vector<std::string> log;
  // Each key that reached the owner, with the number of commands it had got before it.
  std::vector<std::pair<WPARAM, std::size_t>> keys;
  // A command the owner enables whenever a pop-up opens (0: none).
  UINT enableOnPopup = 0;
};
Owner* g_owner = nullptr;

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_owner) {
    switch (m) {
      case WM_COMMAND: g_owner->commands.push_back(LOWORD(w)); return 0;
      case WM_KEYDOWN: g_owner->keys.emplace_back(w, g_owner->commands.size()); return 0;
      case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        g_owner->measured.push_back(mis->itemID);
        mis->itemWidth = 80;
        mis->itemHeight = 24;
        return TRUE;
      }
      case WM_DRAWITEM: g_owner->drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l)); return TRUE;
      case WM_ENTERMENULOOP: g_owner->log.push_back("enter"); return 0;
      case WM_EXITMENULOOP: g_owner->log.push_back("exit"); return 0;
      case WM_INITMENUPOPUP:
        g_owner->log.push_back("initpopup");
        if (g_owner->enableOnPopup != 0) EnableMenuItem(reinterpret_cast<HMENU>(w), g_owner->enableOnPopup, MF_BYCOMMAND | MF_ENABLED);
        return 0;
      case WM_INITMENU: g_owner->log.push_back("initmenu"); return 0;
      default: break;
    }
  }
  return DefWindowProcA(h, m, w, l);
}

class MenuTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = "KvTestMenuOwner";
      RegisterClassA(&wc);
      registered = true;
    }
    owner = CreateWindowExA(0, "KvTestMenuOwner", "owner", WS_OVERLAPPED | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
    g_owner = &seen;
  }
  void TearDown() override {
    g_owner = nullptr;
    UiTest::TearDown();
  }
  HMENU Sample() {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, 10, "&Kopieren\tStrg+C");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING | MF_GRAYED, 11, "&Einfügen");
    AppendMenuA(m, MF_STRING, 12, "&Löschen");
    return m;
  }
  // The screen point of an item of the menu window being tracked.
  static POINT ItemPoint(HWND menuWindow, int index) {
    RECT r;
    GetClientRect(menuWindow, &r);
    // Items start 3 pixels down; text items are at least 18 high, separators 8.
    int y = 3;
    static const int heights[] = {18, 8, 18, 18};
    for (int i = 0; i < index; ++i) y += heights[i];
    POINT p{20, y + 5};
    ClientToScreen(menuWindow, &p);
    return p;
  }
  HWND owner = nullptr;
  Owner seen;
};

TEST_F(MenuTest, ItemStateCallsReturnWhatWasThere) {
  HMENU m = Sample();
  EXPECT_EQ(GetMenuItemCount(m), 4);
  EXPECT_EQ(CheckMenuItem(m, 12, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(m, 12, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(m, 11, MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(m, 99, MF_ENABLED), -1);
  EXPECT_TRUE(GetMenuState(m, 1, MF_BYPOSITION) & MF_SEPARATOR);
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 20, "Tief");
  AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Mehr");
  EXPECT_EQ(GetMenuState(m, 4, MF_BYPOSITION), MF_POPUP | (1u << 8));
  EXPECT_EQ(GetMenuItemID(m, 4), static_cast<UINT>(-1));
  CheckMenuItem(m, 20, MF_CHECKED);  // by command, found in the pop-up
  EXPECT_TRUE(GetMenuState(sub, 0, MF_BYPOSITION) & MF_CHECKED);
  CheckMenuRadioItem(m, 10, 12, 11, MF_BYCOMMAND);
  EXPECT_TRUE(GetMenuState(m, 11, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(m, 10, MF_BYCOMMAND) & MF_CHECKED);
  char text[64];
  EXPECT_EQ(GetMenuStringA(m, 10, text, sizeof text, MF_BYCOMMAND), 16);
  EXPECT_STREQ(text, "&Kopieren\tStrg+C");
  EXPECT_TRUE(DeleteMenu(m, 4, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));  // deleted with its item
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_FALSE(IsMenu(m));
}

TEST_F(MenuTest, RemoveKeepsThePopupDeleteDestroysIt) {
  HMENU m = Sample();
  HMENU sub = CreatePopupMenu();
  AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Mehr");
  EXPECT_FALSE(RemoveMenu(m, 7, MF_BYPOSITION));
  EXPECT_FALSE(DeleteMenu(m, 99, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(m), 5);
  EXPECT_TRUE(RemoveMenu(m, 4, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(m), 4);
  EXPECT_TRUE(IsMenu(sub)) << "the caller still owns the pop-up";
  EXPECT_TRUE(DeleteMenu(m, 11, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(m), 3);
  EXPECT_EQ(GetMenuItemID(m, 2), 12u);
  EXPECT_TRUE(DestroyMenu(sub));
  EXPECT_TRUE(DestroyMenu(m));
}

TEST_F(MenuTest, PopupReturnsTheClickedIdAndIgnoresGreyedItems) {
  HMENU m = Sample();
  ModalScript script({[](HWND menu) { kv::ui::testing::Click(menu, 20, 3 + 18 + 8 + 5); },  // greyed: stays open
                      [](HWND menu) {
                        POINT p = ItemPoint(menu, 3);
                        ScreenToClient(menu, &p);
                        kv::ui::testing::Click(menu, p.x, p.y);
                      }});
  UINT id = static_cast<UINT>(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner, nullptr));
  EXPECT_EQ(id, 12u);
  EXPECT_EQ(script.StepsRun(), 2);
  Pump();
  EXPECT_TRUE(seen.commands.empty());  // TPM_RETURNCMD sends nothing
  EXPECT_EQ(seen.log, (std::vector<std::string>{"enter", "initpopup", "exit"}));
  DestroyMenu(m);
}

// A menu opened under the pointer: the release of the click that opened it lands on an item
// but chooses nothing; once the pointer moves, a release there chooses.
TEST_F(MenuTest, TheOpeningClicksReleaseUnderThePointerChoosesNothing) {
  HMENU m = Sample();
  POINT under{0, 0};
  ModalScript script({[&](HWND menu) {
                        GetCursorPos(&under);
                        ScreenToClient(menu, &under);
                      },
                      [&](HWND menu) { kv::ui::testing::ReleaseMouse(menu, under.x, under.y); },
                      [&](HWND menu) {
                        kv::ui::testing::MoveMouse(menu, under.x + 2, under.y);
                        kv::ui::testing::ReleaseMouse(menu, under.x + 2, under.y);
                      }});
  // The pointer rests where the first item will lie: 20, 10 into the menu opened at 100, 100.
  POINT origin{0, 0};
  ClientToScreen(owner, &origin);
  const int x = 100 + 20 - origin.x, y = 100 + 10 - origin.y;
  kv::ui::testing::MoveMouse(owner, x, y);
  Pump();
  const UINT id = static_cast<UINT>(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner, nullptr));
  EXPECT_EQ(script.StepsRun(), 3) << "the first release chose already";
  EXPECT_EQ(id, 10u);
  DestroyMenu(m);
}

TEST_F(MenuTest, KeysWalkPastSeparatorsAndWithoutReturnCmdTheOwnerGetsTheCommand) {
  HMENU m = Sample();
  struct Case {
    const char* what;
    std::vector<UINT> keys;
    UINT chosen;
  } cases[] = {
      {"down twice skips the separator", {VK_DOWN, VK_DOWN, VK_RETURN}, 0},  // lands on the greyed item: nothing
      {"down three times", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 12},
      {"escape", {VK_DOWN, VK_ESCAPE}, 0},
  };
  for (const auto& c : cases) {
    seen.commands.clear();
    auto keys = c.keys;
    ModalScript script({[keys](HWND) {
      for (UINT k : keys) TypeKey(k);
    }});
    BOOL r = TrackPopupMenu(m, TPM_LEFTALIGN, 100, 100, 0, owner, nullptr);
    EXPECT_TRUE(r) << c.what;
    Pump();
    if (c.chosen) {
      EXPECT_EQ(seen.commands, std::vector<UINT>{c.chosen}) << c.what;
    } else {
      EXPECT_TRUE(seen.commands.empty()) << c.what;
    }
  }
  // A mnemonic chooses at once.
  ModalScript script({[](HWND) { TypeKey('L', "l"); }});
  EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), 12u);
  DestroyMenu(m);

  // A mnemonic beyond ASCII (an umlaut) matches in either case; the letter before it does not.
  HMENU german = CreatePopupMenu();
  AppendMenuA(german, MF_STRING, 41, "&MIDI-Controller konvertieren...");
  AppendMenuA(german, MF_STRING, 42, "KAL-Programm ausf&\xc3\xbchren...");
  for (const char* typed : {"\xc3\xbc", "\xc3\x9c"}) {
    ModalScript umlaut({[typed](HWND) { TypeKey('U', typed); }});
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(german, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), 42u) << typed;
  }
  ModalScript plain({[](HWND) { TypeKey('F', "f"); }, [](HWND) { TypeKey(VK_ESCAPE); }});
  EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(german, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), 0u);
  DestroyMenu(german);
}

// A letter that several items share moves the highlight on to the next of them, from the
// highlighted one and round to the first again, and Enter chooses; greyed items take the
// highlight as the arrows give it to them, and a letter that one item alone has chooses at once.
TEST_F(MenuTest, ALetterSharedByItemsMovesTheHighlightAndEnterChooses) {
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, 31, "&Bank...");
  AppendMenuA(m, MF_STRING, 32, "&Status");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, 33, "&Bereit f\xc3\xbcr Aufnahme");
  AppendMenuA(m, MF_STRING | MF_GRAYED, 34, "&Stumm");
  AppendMenuA(m, MF_STRING, 35, "&Sortieren...");
  AppendMenuA(m, MF_STRING, 36, "&Name...");
  AppendMenuA(m, MF_STRING | MF_GRAYED, 37, "&Kanal...");
  using Keys = std::vector<std::pair<UINT, const char*>>;
  const std::pair<UINT, const char*> b{'B', "b"}, s{'S', "s"}, enter{VK_RETURN, nullptr}, escape{VK_ESCAPE, nullptr};
  struct Case {
    const char* what;
    Keys keys;
    UINT chosen;
  } cases[] = {
      {"the first of two", {b, enter}, 31},
      {"the second of two", {b, b, enter}, 33},
      {"round to the first", {b, b, b, enter}, 31},
      {"upper case moves on as well", {b, {'B', "B"}, enter}, 33},
      {"from the highlighted item", {{VK_DOWN, nullptr}, b, enter}, 33},
      {"from the last item round", {{VK_UP, nullptr}, b, enter}, 31},
      {"a greyed one takes the highlight and Enter does nothing", {s, s, enter, escape}, 0},
      {"past the greyed one", {s, s, s, enter}, 35},
      {"three share it, round again", {s, s, s, s, enter}, 32},
      {"one item alone: at once", {{'N', "n"}}, 36},
      {"one greyed item alone: highlighted only", {{'K', "k"}, {VK_UP, nullptr}, enter}, 36},
  };
  for (const Case& c : cases) {
    const Keys keys = c.keys;
    ModalScript script({[keys](HWND) {
      for (const auto& [vk, text] : keys) TypeKey(vk, text);
    }});
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), c.chosen) << c.what;
    Pump();
  }
  DestroyMenu(m);
}

// A fast typist's next key is already queued when the menu closes on its choice: the command
// still acts first, from a pop-up and from the menu bar alike.
TEST_F(MenuTest, TheChosenCommandActsBeforeTheInputThatFollowedTheChoice) {
  HMENU m = Sample();
  SetFocus(owner);
  using Keys = std::vector<std::pair<WPARAM, std::size_t>>;
  {
    ModalScript script({[](HWND) {
      TypeKey('L', "l");
      TypeKey('X', "x");
    }});
    ASSERT_TRUE(TrackPopupMenu(m, TPM_LEFTALIGN, 100, 100, 0, owner, nullptr));
  }
  Pump();
  EXPECT_EQ(seen.commands, std::vector<UINT>{12});
  EXPECT_EQ(seen.keys, (Keys{{'X', 1}})) << "from a pop-up";

  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m), "&Bearbeiten");
  ASSERT_TRUE(SetMenu(owner, bar));
  seen.commands.clear();
  seen.keys.clear();
  {
    ModalScript script({[](HWND) {
      TypeKey('L', "l");
      TypeKey('X', "x");
    }});
    kv::ui::testing::PressKey(VK_MENU);
    TypeKey('B', "b");
    kv::ui::testing::ReleaseKey(VK_MENU);
    Pump();
  }
  Pump();
  EXPECT_EQ(seen.commands, std::vector<UINT>{12});
  EXPECT_EQ(seen.keys, (Keys{{'X', 1}})) << "from the menu bar";
  SetMenu(owner, nullptr);
  DestroyMenu(bar);
}

TEST_F(MenuTest, SubmenuOpensToTheRightAndOwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
  HMENU m = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_OWNERDRAW, 31, reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(0xBEEF)));
  AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Farben");
  HWND subWindow = nullptr;
  ModalScript script({[](HWND) { TypeKey(VK_DOWN), TypeKey(VK_RIGHT); },
                      [&](HWND) {
                        for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT)) {
                          char cls[16];
                          GetClassNameA(t, cls, sizeof cls);
                          if (std::string(cls) == "#32768" && IsWindowVisible(t)) {
                            RECT r;
                            GetWindowRect(t, &r);
                            if (r.right - r.left >= 80 + 6) subWindow = t;
                          }
                        }
                        TypeKey(VK_RETURN);
                      }});
  EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), 31u);
  EXPECT_TRUE(subWindow);
  EXPECT_EQ(seen.measured, std::vector<UINT>{31});
  ASSERT_FALSE(seen.drawn.empty());
  const DRAWITEMSTRUCT& d = seen.drawn.back();
  EXPECT_EQ(d.CtlType, ODT_MENU);
  EXPECT_EQ(d.itemID, 31u);
  EXPECT_EQ(d.itemData, 0xBEEFu);
  EXPECT_EQ(d.hwndItem, reinterpret_cast<HWND>(sub));
  EXPECT_TRUE(d.itemState & ODS_SELECTED);
  EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 24);
  DestroyMenu(m);
}

TEST_F(MenuTest, MenuBarTakesFrameRoomAndOpensItsPopupsOnClick) {
  RECT before;
  GetClientRect(owner, &before);
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 40, "&Neu");
  AppendMenuA(file, MF_STRING, 41, "&Öffnen...");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&Datei");
  AppendMenuA(bar, MF_STRING, 42, "&Hilfe");
  ASSERT_TRUE(SetMenu(owner, bar));
  EXPECT_EQ(GetMenu(owner), bar);
  RECT after;
  GetClientRect(owner, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  // The bar is painted in the frame: the client area starts below it.
  POINT origin{0, 0};
  ClientToScreen(owner, &origin);
  RECT wr;
  GetWindowRect(owner, &wr);
  EXPECT_EQ(origin.y - wr.top, GetSystemMetrics(SM_CYMENU));
  POINT onFile{wr.left + 10, wr.top + 5};
  EXPECT_EQ(SendMessageA(owner, WM_NCHITTEST, 0, MAKELPARAM(onFile.x, onFile.y)), HTMENU);
  ModalScript script({[](HWND) { TypeKey(VK_DOWN), TypeKey(VK_DOWN), TypeKey(VK_RETURN); }});
  SendMessageA(owner, WM_NCLBUTTONDOWN, HTMENU, MAKELPARAM(onFile.x, onFile.y));
  Pump();
  EXPECT_EQ(seen.commands, std::vector<UINT>{41});
  EXPECT_EQ(seen.log.front(), "enter");
  EXPECT_EQ(seen.log[1], "initmenu");
  SetMenu(owner, nullptr);
  DestroyMenu(bar);
}

TEST_F(MenuTest, AcceleratorsSendCommandsUnlessTheMenuItemIsDisabled) {
  ACCEL table[] = {{FVIRTKEY | FCONTROL, 'S', 50}, {FVIRTKEY, VK_F5, 51}, {0, 'q', 52}};
  HACCEL acc = CreateAcceleratorTableA(table, 3);
  ASSERT_TRUE(acc);
  EXPECT_EQ(CopyAcceleratorTableA(acc, nullptr, 0), 3);
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING | MF_GRAYED, 51, "Aktualisieren");
  SetMenu(owner, bar);
  auto key = [&](UINT message, WPARAM w) {
    MSG m{owner, message, w, 1, 0, {0, 0}};
    return TranslateAcceleratorA(owner, acc, &m);
  };
  kv::ui::testing::PressKey(VK_CONTROL);
  Pump();
  EXPECT_NE(key(WM_KEYDOWN, 'S'), 0);
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  Pump();
  EXPECT_EQ(key(WM_KEYDOWN, 'S'), 0);  // without Ctrl: no match
  EXPECT_NE(key(WM_KEYDOWN, VK_F5), 0);  // matched, but the item is greyed
  EXPECT_NE(key(WM_CHAR, 'q'), 0);
  EXPECT_EQ(key(WM_CHAR, 'Q'), 0);
  EXPECT_EQ(seen.commands, (std::vector<UINT>{50, 52}));
  DestroyAcceleratorTable(acc);
  SetMenu(owner, nullptr);
  DestroyMenu(bar);
}

TEST_F(MenuTest, AnAcceleratorLetsTheOwnerUpdateItsItemFirst) {
  // The item was greyed when its menu was last shown; the owner enables it as the pop-up opens.
  ACCEL table[] = {{FVIRTKEY, VK_F6, 53}};
  HACCEL acc = CreateAcceleratorTableA(table, 1);
  HMENU bar = CreateMenu();
  HMENU edit = CreatePopupMenu();
  HMENU select = CreatePopupMenu();
  AppendMenuA(select, MF_STRING | MF_GRAYED, 53, "&Alles");
  AppendMenuA(edit, MF_STRING, 54, "&Kopieren");
  AppendMenuA(edit, MF_POPUP, reinterpret_cast<UINT_PTR>(select), "A&uswählen");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Bearbeiten");
  SetMenu(owner, bar);
  seen.enableOnPopup = 53;
  MSG m{owner, WM_KEYDOWN, VK_F6, 1, 0, {0, 0}};
  EXPECT_NE(TranslateAcceleratorA(owner, acc, &m), 0);
  EXPECT_EQ(seen.commands, std::vector<UINT>{53});
  EXPECT_EQ(seen.log, (std::vector<std::string>{"initmenu", "initpopup"}));
  DestroyAcceleratorTable(acc);
  SetMenu(owner, nullptr);
  DestroyMenu(bar);
}

TEST_F(MenuTest, CMenuLoadsTemplatesAndReflectsOwnerDrawToItsObject) {
  kv::ui::ResetResourcesForTesting();
  kv::ui::RegisterMenuTemplate(nullptr, 300, {{"&Spur", 0, 0, {{"&Neu", 60, 0, {}}, {"", 0, 0, {}}, {"&Weg", 61, MF_GRAYED, {}}}}});
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(300));
  CMenu* popup = menu.GetSubMenu(0);
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->GetMenuItemCount(), 3u);
  EXPECT_TRUE(popup->GetMenuState(61, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(popup->GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR);

  struct Drawn : CMenu {
    int draws = 0, measures = 0;
    void DrawItem(LPDRAWITEMSTRUCT) override { ++draws; }
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override {
      ++measures;
      mis->itemHeight = 30;
      mis->itemWidth = 50;
    }
  } drawn;
  drawn.CreatePopupMenu();
  drawn.AppendMenu(MF_OWNERDRAW, 70, reinterpret_cast<LPCSTR>(1));
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "frame", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
  ModalScript script({[](HWND) { TypeKey(VK_DOWN), TypeKey(VK_RETURN); }});
  EXPECT_EQ(static_cast<UINT>(drawn.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &frame)), 70u);
  EXPECT_EQ(drawn.measures, 1);
  EXPECT_GE(drawn.draws, 1);
  kv::ui::ResetResourcesForTesting();
}

}  // namespace

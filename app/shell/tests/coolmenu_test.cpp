#include "app/shell/coolmenu.h"

#include <gtest/gtest.h>

#include <string>

#include "coolmenu_fixture.h"
#include "platform/ui/bars.h"
#include "platform/ui/resource.h"

namespace {

using kvtest::CoolMenuTest;

constexpr UINT kOpen = 100, kSave = 101, kCut = 102, kPrint = 103;

ACCEL Key(BYTE flags, WORD key, WORD cmd = 0) { return ACCEL{flags, key, cmd}; }

// The binding table of one slot: Ctrl+A on "open".
void BindCtrlA(CCoolMenuManager& m) {
  m.m_keyBindings.getKeyForCommand = [](UINT command, ACCEL* key) -> BOOL {
    *key = ACCEL{};
    if (command != kOpen) return FALSE;
    *key = Key(FCONTROL, 'A');
    return TRUE;
  };
  m.m_keyBindings.lookupKey = [](const ACCEL& key, UINT* command) -> BOOL {
    const bool ctrlA = (key.fVirt & (FCONTROL | FSHIFT | FALT)) == FCONTROL && (key.key == 'A' || key.key == 'a');
    if (ctrlA && command) *command = kOpen;
    return ctrlA ? TRUE : FALSE;
  };
}

TEST(CoolMenuKeyTextTest, ModifiersAndKeyNames) {
  struct Case {
    ACCEL key;
    const char* text;
  };
  const Case cases[] = {
      {Key(FCONTROL, 'A'), "Strg+A"},
      {Key(FVIRTKEY | FCONTROL | FALT | FSHIFT, 'K'), "Strg+Alt+Umsch+K"},
      {Key(FVIRTKEY, VK_PRIOR), "BildAuf"},
      {Key(FVIRTKEY | FSHIFT, VK_NEXT), "Umsch+BildAb"},
      {Key(FVIRTKEY, VK_END), "Ende"},
      {Key(FVIRTKEY, VK_HOME), "Pos1"},
      {Key(FVIRTKEY, VK_LEFT), "Links"},
      {Key(FVIRTKEY, VK_UP), "Auf"},
      {Key(FVIRTKEY, VK_RIGHT), "Rechts"},
      {Key(FVIRTKEY, VK_DOWN), "Ab"},
      {Key(FVIRTKEY | FCONTROL, VK_INSERT), "Strg+Einfügen"},
      {Key(FVIRTKEY | FALT, VK_F1 + 4), "Alt+F5"},
      {Key(FVIRTKEY, VK_DELETE), "Entf"},
      {Key(0, '+'), "+"},
  };
  for (const Case& c : cases) EXPECT_STREQ(CCoolMenuManager::KeyText(c.key), c.text);
}

TEST(CoolMenuShortcutTest, BindingFirstThenAcceleratorsWithoutRepeatingTheBinding) {
  CCoolMenuManager m;
  BindCtrlA(m);
  const ACCEL doc[] = {Key(FVIRTKEY | FCONTROL, 'A', kOpen), Key(FVIRTKEY, VK_F1 + 6, kOpen), Key(FVIRTKEY | FCONTROL, 'S', kSave)};
  const ACCEL global[] = {Key(FVIRTKEY | FCONTROL | FSHIFT, 'O', kOpen)};
  HACCEL tables[3] = {::CreateAcceleratorTableA(doc, 3), ::CreateAcceleratorTableA(global, 1), nullptr};
  m.MergeAccelerators(tables);
  struct Case {
    const char* text;
    UINT command;
    const char* expected;
  };
  const Case cases[] = {
      // The binding, then the accelerators from the last entry back; Ctrl+A is the binding's key.
      {"&Öffnen...", kOpen, "&Öffnen...\tStrg+A, Strg+Umsch+O, F7"},
      {"&Speichern\tStrg+S", kSave, "&Speichern\tStrg+S"},
      {"&Ausschneiden\told", kCut, "&Ausschneiden"},
  };
  for (const Case& c : cases) {
    CString text = c.text;
    m.AppendShortcutText(text, c.command);
    EXPECT_STREQ(text, c.expected);
  }
  // No binding: the accelerators alone, the first after a tab.
  m.m_keyBindings = {};
  CString text = "&Öffnen...";
  m.AppendShortcutText(text, kOpen);
  EXPECT_STREQ(text, "&Öffnen...\tStrg+Umsch+O, F7, Strg+A");
  for (HACCEL t : tables)
    if (t) ::DestroyAcceleratorTable(t);
}

TEST_F(CoolMenuTest, PopupItemsBecomeOwnerDrawnAndComeBackOnClose) {
  kv::ui::RegisterToolBarResource(nullptr, 300, kvtest::ToolData({kOpen, 0, kSave}));
  kv::ui::RegisterBitmapResource(nullptr, 300, kvtest::ImageStrip({RGB(255, 0, 0), RGB(0, 0, 255)}));
  ASSERT_TRUE(menus_->LoadToolbar(300));
  BindCtrlA(*menus_);
  const ACCEL doc[] = {Key(FVIRTKEY | FCONTROL, 'S', kSave)};
  HACCEL table = ::CreateAcceleratorTableA(doc, 1);
  menus_->m_getAcceleratorTables = [&](HACCEL t[3]) { t[0] = table; };

  HMENU popup = ::CreatePopupMenu();
  ::AppendMenuA(popup, MF_STRING, kOpen, "&Öffnen...");
  ::AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(popup, MF_STRING, kSave, "&Speichern");
  ::AppendMenuA(popup, MF_STRING, 0xF060, "S&chließen");  // a system command stays plain
  ::AppendMenuA(popup, MF_OWNERDRAW, kPrint, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(0x5151)));  // not ours
  HMENU sub = ::CreatePopupMenu();
  ::AppendMenuA(sub, MF_STRING, kCut, "Aus&schneiden");
  ::AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Mehr");

  frame_->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(0, FALSE));
  auto infoOf = [&](UINT pos) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    ::GetMenuItemInfoA(popup, pos, TRUE, &info);
    return info;
  };
  for (UINT pos : {0u, 1u, 2u}) EXPECT_TRUE(infoOf(pos).fType & MFT_OWNERDRAW) << pos;
  EXPECT_FALSE(infoOf(3).fType & MFT_OWNERDRAW);
  EXPECT_EQ(infoOf(4).dwItemData, 0x5151u);
  EXPECT_FALSE(infoOf(5).fType & MFT_OWNERDRAW);
  EXPECT_EQ(CCoolMenuManager::RecordOf(infoOf(0).dwItemData)->image, 0);
  EXPECT_EQ(CCoolMenuManager::RecordOf(infoOf(2).dwItemData)->image, 1);
  CString text;
  ASSERT_TRUE(CCoolMenuManager::GetMenuItemText(popup, 0, TRUE, text));
  EXPECT_STREQ(text, "&Öffnen...\tStrg+A");
  ASSERT_TRUE(CCoolMenuManager::GetMenuItemText(popup, kSave, FALSE, text));
  EXPECT_STREQ(text, "&Speichern\tStrg+S");
  EXPECT_FALSE(CCoolMenuManager::GetMenuItemText(popup, 4, TRUE, text));  // foreign data

  // Measured and drawn by us, separators half a menu line high.
  MEASUREITEMSTRUCT mis{ODT_MENU, 0, kOpen, 0, 0, infoOf(0).dwItemData};
  EXPECT_TRUE(frame_->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis)));
  EXPECT_GE(static_cast<int>(mis.itemHeight), ::GetSystemMetrics(SM_CYMENU));
  EXPECT_GT(mis.itemWidth, static_cast<UINT>(2 * menus_->GetButtonSize().cx - ::GetSystemMetrics(SM_CXMENUCHECK)));
  MEASUREITEMSTRUCT sep{ODT_MENU, 0, 0, 0, 0, infoOf(1).dwItemData};
  frame_->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&sep));
  EXPECT_EQ(static_cast<int>(sep.itemHeight), ::GetSystemMetrics(SM_CYMENU) / 2);

  // The menu closes: plain items with the shortcut text in them.
  frame_->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  for (UINT pos : {0u, 1u, 2u}) {
    EXPECT_FALSE(infoOf(pos).fType & MFT_OWNERDRAW) << pos;
    EXPECT_EQ(infoOf(pos).dwItemData, 0u) << pos;
  }
  char buffer[100] = {};
  ::GetMenuStringA(popup, 0, buffer, sizeof buffer, MF_BYPOSITION);
  EXPECT_STREQ(buffer, "&Öffnen...\tStrg+A");
  ::DestroyMenu(popup);
  ::DestroyAcceleratorTable(table);
}

TEST_F(CoolMenuTest, ColourChangeKeepsImageIndexesAndMismatchedBarsAreSkipped) {
  kv::ui::RegisterToolBarResource(nullptr, 300, kvtest::ToolData({kOpen, 0, kSave}));
  kv::ui::RegisterBitmapResource(nullptr, 300, kvtest::ImageStrip({RGB(255, 0, 0), RGB(0, 0, 255)}));
  kv::ui::RegisterBitmapResource(nullptr, CCoolMenuManager::kHardwareMixerBitmap, kvtest::ImageStrip({RGB(0, 255, 0)}));
  kv::ui::RegisterToolBarResource(nullptr, 875, kvtest::ToolData({kCut, kPrint}));
  kv::ui::RegisterBitmapResource(nullptr, 877, kvtest::ImageStrip({RGB(1, 2, 3), RGB(4, 5, 6)}));
  kv::ui::RegisterToolBarResource(nullptr, 400, kvtest::ToolData({kPrint}, 24, 24));  // another size
  kv::ui::RegisterBitmapResource(nullptr, 400, kvtest::ImageStrip({RGB(9, 9, 9)}, 24, 24));

  ASSERT_TRUE(menus_->LoadToolbar(300));
  EXPECT_FALSE(menus_->LoadToolbar(400));
  EXPECT_FALSE(menus_->LoadToolbar(500));  // missing
  ASSERT_TRUE(menus_->LoadHardwareMixerImage());
  ASSERT_TRUE(menus_->LoadToolbar(875, 877));
  const std::vector<int> before{menus_->GetImageIndex(kOpen), menus_->GetImageIndex(kSave), menus_->GetImageIndex(57100),
                                menus_->GetImageIndex(kCut), menus_->GetImageIndex(kPrint)};
  EXPECT_EQ(before, (std::vector<int>{0, 1, 2, 3, 4}));
  frame_->SendMessage(WM_SYSCOLORCHANGE, 0, 0);
  const std::vector<int> after{menus_->GetImageIndex(kOpen), menus_->GetImageIndex(kSave), menus_->GetImageIndex(57100),
                               menus_->GetImageIndex(kCut), menus_->GetImageIndex(kPrint)};
  EXPECT_EQ(after, before);
  EXPECT_EQ(ImageList_GetImageCount(menus_->GetImageList()), 5);
}

TEST_F(CoolMenuTest, SharedMnemonicSelectsTheNextItem) {
  HMENU popup = ::CreatePopupMenu();
  ::AppendMenuA(popup, MF_STRING, kOpen, "&Datei");
  ::AppendMenuA(popup, MF_STRING, kSave, "&Ansicht");
  ::AppendMenuA(popup, MF_STRING, kCut, "&Drucken");
  ::AppendMenuA(popup, MF_STRING, kPrint, "Ben&utzer && Gruppen");
  frame_->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  auto menuChar = [&](char c) {
    return static_cast<LRESULT>(frame_->SendMessage(WM_MENUCHAR, MAKEWPARAM(static_cast<WORD>(c), MF_POPUP), reinterpret_cast<LPARAM>(popup)));
  };
  EXPECT_EQ(menuChar('a'), MAKELRESULT(1, 2));  // one item: execute
  EXPECT_EQ(menuChar('u'), MAKELRESULT(3, 2));
  EXPECT_EQ(menuChar('d'), MAKELRESULT(0, 3));  // two: the first, nothing highlighted
  ::HiliteMenuItem(frame_->m_hWnd, popup, 0, MF_BYPOSITION | MF_HILITE);
  EXPECT_EQ(menuChar('d'), MAKELRESULT(2, 3));  // the next after the highlighted one
  ::HiliteMenuItem(frame_->m_hWnd, popup, 0, MF_BYPOSITION | MF_UNHILITE);
  ::HiliteMenuItem(frame_->m_hWnd, popup, 2, MF_BYPOSITION | MF_HILITE);
  EXPECT_EQ(menuChar('d'), MAKELRESULT(0, 3));  // none follows: the first again
  EXPECT_EQ(menuChar('x'), 0);
  ::DestroyMenu(popup);
}

TEST_F(CoolMenuTest, TypedMnemonicsInAnOpenMenu) {
  frame_->m_bAutoMenuEnable = FALSE;  // the commands have no handlers here
  HMENU popup = ::CreatePopupMenu();
  ::AppendMenuA(popup, MF_STRING, kOpen, "&Datei");
  ::AppendMenuA(popup, MF_STRING, kSave, "&Ansicht");
  ::AppendMenuA(popup, MF_STRING, kCut, "&Drucken");
  struct Case {
    std::vector<std::pair<UINT, const char*>> keys;
    UINT chosen;
  };
  const Case cases[] = {
      {{{'A', "a"}}, kSave},                                   // one item: chosen at once
      {{{'D', "d"}, {VK_RETURN, nullptr}}, kOpen},             // shared: the first is selected
      {{{'D', "d"}, {'D', "d"}, {VK_RETURN, nullptr}}, kCut},  // then the next one
      {{{'D', "d"}, {'D', "d"}, {'D', "d"}, {VK_RETURN, nullptr}}, kOpen},
  };
  for (const Case& c : cases) {
    const auto keys = c.keys;
    kvtest::ModalScript script({[keys](HWND) {
      for (const auto& [vk, text] : keys) kv::ui::testing::TypeKey(vk, text);
    }});
    EXPECT_EQ(static_cast<UINT>(::TrackPopupMenu(popup, TPM_RETURNCMD, 100, 100, 0, frame_->m_hWnd, nullptr)), c.chosen);
    Pump();
    // Closed: the items are plain again and none stays highlighted.
    EXPECT_FALSE(::GetMenuState(popup, 0, MF_BYPOSITION) & (MF_OWNERDRAW | MF_HILITE));
  }
  ::DestroyMenu(popup);
}

TEST_F(CoolMenuTest, TextWithoutShortcutDrawsNoRightPart) {
  HMENU popup = ::CreatePopupMenu();
  ::AppendMenuA(popup, MF_STRING, kOpen, "&Datei");
  frame_->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  ::GetMenuItemInfoA(popup, 0, TRUE, &info);
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 200, 20);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  RECT all{0, 0, 200, 20};
  ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_MENU));
  DRAWITEMSTRUCT dis{ODT_MENU, 0, kOpen, ODA_DRAWENTIRE, ODS_SELECTED, reinterpret_cast<HWND>(popup), dc, all, info.dwItemData};
  EXPECT_TRUE(frame_->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis)));
  // Selected: the highlight fills the row; the right end holds no text.
  const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
  int textPixels = 0;
  for (int x = 150; x < 200; ++x)
    for (int y = 0; y < 20; ++y) textPixels += ::GetPixel(dc, x, y) != highlight;
  EXPECT_EQ(textPixels, 0);
  int leftText = 0;
  for (int x = 0; x < 150; ++x)
    for (int y = 0; y < 20; ++y) leftText += ::GetPixel(dc, x, y) == ::GetSysColor(COLOR_HIGHLIGHTTEXT);
  EXPECT_GT(leftText, 0);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::DestroyMenu(popup);
}

}  // namespace

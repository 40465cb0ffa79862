// A disabled menu item's image on a real X server: drawn embossed, the shadow where the image has
// colour and the highlight one pixel down and right of it, read back from the screen.
#include <gtest/gtest.h>

#include "coolmenu_fixture.h"
#include "platform/ui/bars.h"
#include "platform/ui/capture.h"
#include "platform/ui/resource.h"
#include "testing/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr UINT kOpen = 100;

// Paints one grayed menu item through the manager.
class ItemWindow : public CWnd {
 public:
  CCoolMenuManager* menus = nullptr;
  ULONG_PTR data = 0;
  HMENU menu = nullptr;
  int paints = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT all;
    ::GetClientRect(m_hWnd, &all);
    ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_MENU));
    RECT row{0, 0, all.right, 24};
    DRAWITEMSTRUCT dis{ODT_MENU, 0, kOpen, ODA_DRAWENTIRE, ODS_GRAYED, reinterpret_cast<HWND>(menu), dc, row, data};
    menus->OnDrawItem(&dis);
    ::EndPaint(m_hWnd, &ps);
    ++paints;
    return 0;
  }
};

class CoolMenuX11Test : public kvtest::CoolMenuTest {
 protected:
  void SetUp() override {
    if (kvtest::XvfbServer::FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server_.Start()) << "Xvfb did not start";
    setenv("DISPLAY", server_.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    kvtest::CoolMenuTest::SetUp();
    probe_ = XOpenDisplay(server_.Name().c_str());
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    if (server_.Name().empty()) return;
    kvtest::CoolMenuTest::TearDown();
    if (probe_ != nullptr) XCloseDisplay(probe_);
    kv::ui::SelectBackendForTesting("headless");
  }
  COLORREF Screen(CWnd* w, int x, int y) {
    CPoint p(x, y);
    w->ClientToScreen(&p);
    XImage* img = XGetImage(probe_, DefaultRootWindow(probe_), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long px = img != nullptr ? XGetPixel(img, 0, 0) : 0;
    if (img != nullptr) XDestroyImage(img);
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
  }
  kvtest::XvfbServer server_;
  Display* probe_ = nullptr;
};

TEST_F(CoolMenuX11Test, DisabledItemImageIsEmbossed) {
  kv::ui::RegisterToolBarResource(nullptr, 300, kvtest::ToolData({kOpen}));
  kv::ui::RegisterBitmapResource(nullptr, 300, kvtest::ImageStrip({RGB(255, 0, 0)}));
  ASSERT_TRUE(menus_->LoadToolbar(300));
  HMENU popup = ::CreatePopupMenu();
  ::AppendMenuA(popup, MF_STRING | MF_GRAYED, kOpen, "&Öffnen");
  frame_->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  ::GetMenuItemInfoA(popup, 0, TRUE, &info);
  ASSERT_NE(CCoolMenuManager::RecordOf(info.dwItemData), nullptr);

  ItemWindow item;
  item.menus = menus_.get();
  item.data = info.dwItemData;
  item.menu = popup;
  ASSERT_TRUE(item.CreateEx(0, AfxRegisterWndClass(0), "item", WS_POPUP | WS_VISIBLE, CRect(50, 50, 250, 74), nullptr, 0));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return item.paints > 0; }));

  // The button box is the image plus 2 on each side, centred in the 24-pixel row; the image's
  // coloured square covers (4, 4) to (12, 11) of it.
  const CSize button = menus_->GetButtonSize();
  const int x0 = (button.cx - kvtest::kImageW) / 2;
  const int y0 = (24 - button.cy) / 2 + (button.cy - kvtest::kImageH) / 2;
  const COLORREF shadow = ::GetSysColor(COLOR_3DSHADOW), light = ::GetSysColor(COLOR_3DHILIGHT), menu = ::GetSysColor(COLOR_MENU);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Screen(&item, x0 + 8, y0 + 7) == shadow; }, 1000));
  EXPECT_EQ(Screen(&item, x0 + 4, y0 + 4), shadow);    // the square's corner
  EXPECT_EQ(Screen(&item, x0 + 11, y0 + 10), shadow);  // its far corner
  EXPECT_EQ(Screen(&item, x0 + 12, y0 + 11), light);   // the highlight below and right
  EXPECT_EQ(Screen(&item, x0 + 12, y0 + 5), light);
  EXPECT_EQ(Screen(&item, x0 + 2, y0 + 2), menu);      // around the image: untouched
  EXPECT_EQ(Screen(&item, x0 + 14, y0 + 13), menu);
  item.DestroyWindow();
  ::DestroyMenu(popup);
}

}  // namespace

#include "app/framework/dialogpainter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/framework/tests/framework_fixture.h"
#include "base/drawhelpers.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/recorder.h"
#include "ui_test_util.h"

namespace {

using kv::ui::testing::MoveMouse;
using kv::ui::testing::ReleaseMouse;

class DialogPainterTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    ui_.SetUp();
    g_bNoCaptionDraw = 1;
  }
  void TearDown() override {
    painter_.HookWindow(static_cast<HWND>(nullptr));
    if (wnd_.GetSafeHwnd() != nullptr) {
      const HWND hwnd = wnd_.Detach();
      if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    }
    g_bNoCaptionDraw = 1;
    kv::SetGradientBackgrounds(true);
    ui_.TearDown();
    ConfigRootTest::TearDown();
  }
  // A dialog-like top-level window of the logging class, wrapped for the painter.
  HWND MakeDialog(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE) {
    const HWND hwnd = kvtest::MakeTop("dlg", 40, 40, 240, 160, style);
    wnd_.Attach(hwnd);
    return hwnd;
  }
  static HWND Static(HWND parent, const char* text, DWORD type, int id, int x, int y, int w, int h) {
    return ::CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | type, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  }
  struct UiFixture : kvtest::UiTest {
    void SetUp() override { kvtest::UiTest::SetUp(); }
    void TearDown() override { kvtest::UiTest::TearDown(); }
    void TestBody() override {}
  } ui_;
  CWnd wnd_;
  CDialogPainter painter_;
};

RECT ScreenRect(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

TEST_F(DialogPainterTest, SectionTitlesBecomeBarsWhateverTheirOrder) {
  const HWND dlg = MakeDialog();
  // Pair 1: the line first in Z order.
  const HWND line1 = Static(dlg, "", SS_ETCHEDHORZ, 0xFFFF, 60, 15, 150, 2);
  const HWND text1 = Static(dlg, "Allgemein", SS_LEFT, 0xFFFF, 10, 10, 45, 12);
  // Pair 2: a real control id keeps them as they are.
  const HWND text2 = Static(dlg, "Anzeige", SS_LEFT, 1200, 10, 40, 45, 12);
  const HWND line2 = Static(dlg, "", SS_ETCHEDHORZ, 0xFFFF, 60, 45, 150, 2);
  const WNDPROC staticProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(text2, GWLP_WNDPROC));
  const RECT lineRect = ScreenRect(line1);
  const RECT textRect = ScreenRect(text1);

  painter_.Install(&wnd_);

  EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(text1, GWLP_WNDPROC)), &SectionHeaderProc);
  EXPECT_FALSE(::IsWindowVisible(line1));
  const RECT moved = ScreenRect(text1);
  EXPECT_EQ(moved.left, textRect.left - 1);
  EXPECT_EQ(moved.top, textRect.top - 2);
  EXPECT_EQ(moved.right, lineRect.right + 1);
  EXPECT_EQ(moved.bottom, textRect.bottom + 1);

  EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(text2, GWLP_WNDPROC)), staticProc);
  EXPECT_TRUE(::IsWindowVisible(line2));
  // Other messages still reach the static's own procedure.
  char text[32] = {};
  ::GetWindowTextA(text1, text, sizeof text);
  EXPECT_STREQ(text, "Allgemein");
}

TEST_F(DialogPainterTest, ReleasingOutsideTheCloseButtonDoesNotClose) {
  CBaseApp app;
  app.SetIniFile("painter.ini", "Settings");
  app.WriteIniString("NoCaptionDraw", "0");
  const HWND dlg = MakeDialog();
  painter_.Install(&wnd_);
  EXPECT_EQ(g_bNoCaptionDraw, 0);
  EXPECT_EQ(::GetWindowLongA(dlg, GWL_STYLE) & WS_SYSMENU, 0);

  const RECT wr = ScreenRect(dlg);
  const RECT button = CDialogPainter::GetCloseButtonRect(wr);
  POINT inside{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ::ScreenToClient(dlg, &inside);
  EXPECT_EQ(::SendMessageA(dlg, WM_NCHITTEST, 0,
                           MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2)),
            HTSYSMENU);

  kvtest::Log().clear();
  ::SendMessageA(dlg, WM_NCLBUTTONDOWN, HTSYSMENU, 0);
  EXPECT_TRUE(painter_.IsTracking());
  EXPECT_TRUE(painter_.IsPressed());
  MoveMouse(dlg, 120, 100);
  kv::ui::testing::PumpMessages();
  EXPECT_FALSE(painter_.IsPressed());
  ReleaseMouse(dlg, 120, 100);
  kv::ui::testing::PumpMessages();
  EXPECT_FALSE(painter_.IsTracking());
  EXPECT_TRUE(kvtest::LogOf({"WM_CLOSE"}).empty());

  ::SendMessageA(dlg, WM_NCLBUTTONDOWN, HTSYSMENU, 0);
  MoveMouse(dlg, inside.x, inside.y);
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(painter_.IsPressed());
  ReleaseMouse(dlg, inside.x, inside.y);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(kvtest::LogOf({"WM_CLOSE"}).size(), 1u);
}

TEST_F(DialogPainterTest, CaptionIsLeftToTheSystemUnlessSwitchedOff) {
  {
    CBaseApp app;
    app.SetIniFile("painter.ini", "Settings");
    const HWND dlg = MakeDialog();
    painter_.Install(&wnd_);
    EXPECT_EQ(g_bNoCaptionDraw, 1);
    EXPECT_NE(::GetWindowLongA(dlg, GWL_STYLE) & WS_SYSMENU, 0);
  }
  g_bNoCaptionDraw = 0;
  kv::ui::CRecordingDC dc(260, 200);
  painter_.PaintNonClient(&dc);
  const auto lines = dc.Recorder().Lines({"DrawFrameControl", "DrawEdge", "TextOut", "ExcludeClipRect"});
  const RECT wr = ScreenRect(wnd_.GetSafeHwnd());
  RECT local = wr;
  ::OffsetRect(&local, -wr.left, -wr.top);
  const RECT button = CDialogPainter::GetCloseButtonRect(local);
  const std::string close = "DrawFrameControl(" + std::to_string(button.left) + "," + std::to_string(button.top) + "," +
                            std::to_string(button.right) + "," + std::to_string(button.bottom) + "," +
                            std::to_string(DFC_CAPTION) + "," + std::to_string(DFCS_CAPTIONCLOSE) + ")";
  EXPECT_NE(std::find(lines.begin(), lines.end(), close), lines.end()) << ::testing::PrintToString(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("DrawEdge(0,0,", 0), 0u) << lines.back();
  EXPECT_EQ(lines.front().rfind("ExcludeClipRect(", 0), 0u) << lines.front();
}

TEST_F(DialogPainterTest, BottomTenPixelsFadeIntoTheShadow) {
  MakeDialog(WS_POPUP | WS_VISIBLE);
  painter_.Install(&wnd_);
  RECT client{};
  wnd_.GetClientRect(&client);
  const int bottom = client.bottom - 1;
  const COLORREF face = ::GetSysColor(COLOR_3DFACE);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  {
    kv::ui::CRecordingDC dc(client.right, client.bottom);
    EXPECT_TRUE(::SendMessageA(wnd_.GetSafeHwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0));
    EXPECT_EQ(dc.GetPixel(5, 5), face);
    EXPECT_EQ(dc.GetPixel(5, client.bottom - 11), face);
    EXPECT_EQ(dc.GetPixel(5, client.bottom - 10), face);  // the gradient's first row
    EXPECT_EQ(dc.GetPixel(5, bottom), BlendColor(face, shadow, 9, 10));
    EXPECT_NE(dc.GetPixel(5, bottom), face);
  }
  kv::SetGradientBackgrounds(false);
  kv::ui::CRecordingDC plain(client.right, client.bottom);
  ::SendMessageA(wnd_.GetSafeHwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(plain.GetSafeHdc()), 0);
  EXPECT_EQ(plain.GetPixel(5, bottom), face);
}

}  // namespace

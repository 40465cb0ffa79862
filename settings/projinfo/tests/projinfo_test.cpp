#include "settings/projinfo/projinfo.h"

#include <tuple>
#include <utility>

#include "platform/ui/app.h"
#include "platform/ui/shellapi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class ProjInfoTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(dir_.Path());
    kv::registry::ReloadForTesting();
    app_.SetRegistryKey("Korvanta Music Software\\Korvanta ZARVO Start");
    app_.m_pszProfileName = "1.0";
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }
  kvtest::TempDir dir_;
  CWinApp app_{"ZARVO Start"};
};

std::string Text(HWND window) {
  char text[512] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

// The centre and corner pixels of the dialog's icon drawn over RGB(1, 2, 3).
std::pair<COLORREF, COLORREF> IconPixels(HWND dialog) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if ((static_cast<DWORD>(::GetWindowLongA(child, GWL_STYLE)) & SS_TYPEMASK) != SS_ICON) continue;
    auto* icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETIMAGE, IMAGE_ICON, 0));
    if (icon == nullptr) return {0, 0};
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, 32, 32};
    HBRUSH fill = ::CreateSolidBrush(RGB(1, 2, 3));
    ::FillRect(dc, &all, fill);
    ::DrawIcon(dc, 0, 0, icon);
    const std::pair<COLORREF, COLORREF> out{::GetPixel(dc, 10, 16), ::GetPixel(dc, 0, 0)};
    ::SelectObject(dc, old);
    ::DeleteObject(fill);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return out;
  }
  return {0, 0};
}

TEST_F(ProjInfoTest, MissingValueMeansShowAndReadingCreatesNothing) {
  EXPECT_EQ(GetShowProjectInfo(), 1u);
  EXPECT_FALSE(CAppRegKey(nullptr, FALSE).IsOpen());
  SetShowProjectInfo(0);
  EXPECT_EQ(GetShowProjectInfo(), 0u);
  EXPECT_EQ(CAppRegKey(nullptr, FALSE).GetDword("ShowProjectInfo", 7), 0u);
  SetShowProjectInfo(1);
  EXPECT_EQ(GetShowProjectInfo(), 1u);
}

// Only OK with the box ticked asks not to show the hint again.
TEST_F(ProjInfoTest, TheBoxDecidesWhetherTheHintShowsAgain) {
  struct Case {
    bool tick;
    bool ok;
    BOOL noShow;
  } cases[] = {{true, true, TRUE}, {false, true, FALSE}, {true, false, FALSE}, {false, false, FALSE}};
  for (const Case& c : cases) {
    std::string caption;
    bool boxOff = false;
    COLORREF centre = 0, corner = 0;
    ModalScript script({[&](HWND d) {
      caption = Text(d);
      std::tie(centre, corner) = IconPixels(d);
      boxOff = ::IsDlgButtonChecked(d, CProjInfoDlg::kNoShowId) == BST_UNCHECKED;
      if (c.tick) ClickControl(d, CProjInfoDlg::kNoShowId);
      if (c.ok) {
        ClickControl(d, IDOK);
      } else {
        ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
      }
    }});
    EXPECT_EQ(RunProjInfoPrompt(), c.noShow) << c.tick << c.ok;
    EXPECT_EQ(caption, "ZARVO Start-Projektinformation");
    // The icon: a blue disc, the corner outside it left as the window was.
    EXPECT_EQ(centre, RGB(0x20, 0x50, 0xD0));
    EXPECT_EQ(corner, RGB(1, 2, 3));
    EXPECT_TRUE(boxOff);
  }
}

}  // namespace

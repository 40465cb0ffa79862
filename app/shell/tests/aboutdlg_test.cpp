// The about box: version texts, the hidden placeholder, the picture at the placeholder and the
// white-to-blue background below it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/shell/aboutdlg.h"
#include "base/modversion.h"
#include "platform/ui/capture.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"

namespace {

// A packed 24-bit picture of one colour.
std::vector<std::uint8_t> SolidDib(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int row = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> dib(40 + static_cast<std::size_t>(row * h), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(w));
  put32(8, static_cast<std::uint32_t>(h));
  dib[12] = 1;
  dib[14] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = 40 + static_cast<std::size_t>(y * row + x * 3);
      dib[at] = b, dib[at + 1] = g, dib[at + 2] = r;
    }
  return dib;
}

class AboutDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const VersionStringEntry strings[] = {{"ProductName", "ZARVO Start"},
                                                 {"ProductVersion", "1.0"},
                                                 {"Comments", "Sequenzer"},
                                                 {"LegalCopyright", "(C) Korvanta"}};
    kv::RegisterVersionStrings(nullptr, strings);
    kv::ui::RegisterBitmapResource(nullptr, CAboutDlg::kPictureBitmap, SolidDib(16, 8, 255, 0, 0));
  }
  void TearDown() override { kv::ResetVersionStringsForTesting(); }
  static CString Text(HWND dialog, int id) {
    char buffer[256] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return CString(buffer);
  }
};

TEST_F(AboutDlgTest, ShowsTheVersionTextsAndHidesThePlaceholder) {
  EXPECT_EQ(CAboutDlg::TitleText(), CString("ZARVO Start 1.0 Sequenzer"));
  CAboutDlg dialog;
  ASSERT_TRUE(dialog.Create(CAboutDlg::kTemplateId));
  HWND h = dialog.GetSafeHwnd();
  EXPECT_EQ(Text(h, CAboutDlg::kTitleId), CString("ZARVO Start 1.0 Sequenzer"));
  EXPECT_EQ(Text(h, CAboutDlg::kCopyrightId), CString("(C) Korvanta"));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, CAboutDlg::kPicturePlaceId)));
  dialog.DestroyWindow();
}

TEST_F(AboutDlgTest, PictureOnWhiteAndAGradientBelow) {
  for (bool gradient : {true, false}) {
    CAboutDlg dialog(nullptr, gradient);
    ASSERT_TRUE(dialog.Create(CAboutDlg::kTemplateId));
    HWND h = dialog.GetSafeHwnd();
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
    kv::ui::testing::PumpMessages();
    RECT place{}, client{};
    GetWindowRect(GetDlgItem(h, CAboutDlg::kPicturePlaceId), &place);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&place), 2);
    GetClientRect(h, &client);
    EXPECT_EQ(kv::ui::GetWindowPixel(h, place.left + 2, place.top + 2), RGB(255, 0, 0)) << gradient;
    const COLORREF bottom = kv::ui::GetWindowPixel(h, client.right - 2, client.bottom - 1);
    if (gradient) {
      EXPECT_EQ(kv::ui::GetWindowPixel(h, place.right - 4, place.bottom - 2), RGB(255, 255, 255));
      EXPECT_NEAR(GetRValue(bottom), 128, 3);
      EXPECT_NEAR(GetGValue(bottom), 128, 3);
      EXPECT_NEAR(GetBValue(bottom), 200, 3);
    } else {
      EXPECT_EQ(bottom, GetSysColor(COLOR_3DFACE));
    }
    dialog.DestroyWindow();
  }
}

}  // namespace

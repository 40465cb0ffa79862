// The splash window: shown centred at its picture's size when the picture is there and the
// display has colours enough, not at all otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "app/shell/splash.h"
#include "platform/ui/testing.h"
#include "platform/ui/gdiapi.h"
#include "testing/tempdir.h"

namespace {

// A 24-bit picture file of `w` x `h` pixels.
void WritePicture(const std::string& path, int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
  std::vector<unsigned char> f(size, 0x80);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, size);
  put32(6, 0);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  f[26] = 1;
  f[27] = 0;
  f[28] = 24;
  f[29] = 0;
  for (std::size_t at : {30u, 34u, 38u, 42u, 46u, 50u}) put32(at, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

TEST(SplashTest, ColourDepthDecides) {
  struct Case {
    int planes, bits;
    bool shown;
  } cases[] = {{1, 1, false}, {1, 4, false}, {4, 1, false}, {1, 8, true}, {1, 16, true}, {1, 24, true}, {1, 32, true}, {2, 32, true}};
  for (const Case& c : cases) EXPECT_EQ(DisplayShowsSplash(c.planes, c.bits), c.shown) << c.planes << "x" << c.bits;
}

TEST(SplashTest, NoPictureNoSplash) {
  kvtest::TempDir dir;
  EXPECT_FALSE(ShowSplash(2000, dir.File(kSplashPictureName)));
  EXPECT_EQ(GetSplashWindow(), nullptr);
  // Closing without a splash is harmless.
  CloseSplash(false);
  EXPECT_EQ(GetSplashWindow(), nullptr);
}

TEST(SplashTest, PictureIsShownCentredInTheWorkArea) {
  kvtest::TempDir dir;
  const std::string picture = dir.File(kSplashPictureName);
  WritePicture(picture, 120, 80);
  ASSERT_TRUE(ShowSplash(0, picture));
  HWND splash = GetSplashWindow();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(IsWindowVisible(splash));
  RECT r{}, area{};
  GetWindowRect(splash, &r);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 80);
  EXPECT_EQ(r.left, (area.right - area.left - 120) / 2);
  EXPECT_EQ(r.top, (area.bottom - area.top - 80) / 2);
  kv::ui::testing::PumpMessages();
  CloseSplash(false);  // the minimum time has passed
  EXPECT_EQ(GetSplashWindow(), nullptr);
  EXPECT_FALSE(IsWindow(splash));
}

}  // namespace

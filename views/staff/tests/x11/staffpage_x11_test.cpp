// A staff page drawn into a window on the test's own X server, read back from the screen: staff
// lines, the clef and the heads show; without the music font the window stays blank.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "testing/x11pump.h"
#include "testing/x11session.h"
#include "app/controls/staffdraw.h"
#include "ui_test_util.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

constexpr int kW = 900, kH = 260;

class StaffPageX11Test : public kvtest::StaffSeqTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) KV_MISSING_PEER(reason);
    if (kvtest::XvfbServer::FindProgram("import").empty()) KV_MISSING_PEER("import (imagemagick) is not installed");
    StaffSeqTest::SetUp();
    font = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string();
    if (!std::filesystem::exists(font)) KV_MISSING_PEER("QVSNOTE.TTR was not built");
    window = kvtest::MakeTop("kvtest staff page", 0, 0, kW, kH, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    kvtest::PumpUntil(nullptr, [n = 0]() mutable { return ++n > 50; });
  }
  void TearDown() override {
    if (window != nullptr) ::DestroyWindow(window);
    if (session.Running()) StaffSeqTest::TearDown();
    session.Stop();
  }
  // Lays out a treble staff with a quarter, two eighths and a half, and draws it into the window.
  bool DrawPage() {
    for (auto [tick, key, length] : {std::tuple{0, 72, 960}, {960, 62, 480}, {1440, 64, 480}, {1920, 67, 1920}})
      kvtest::AddNote(Stream(0), tick, key, length);
    Stream(0);
    Track(0)->m_nStaffClef = 10;
    if (!view->AssignStaves(Set({0}))) return false;
    HDC dc = ::GetDC(window);
    const bool fonts = view->CreateStaffFonts(dc, false) != FALSE;
    if (view->LayoutMeasures(-1, 1, kW - 20, nullptr) != -2) view->LayoutStavesVertically(nullptr);
    RECT all{0, 0, kW, kH};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    view->DrawStaves(dc, 1, 0, kW, FALSE);
    ::ReleaseDC(window, dc);
    kvtest::PumpUntil(nullptr, [n = 0]() mutable { return ++n > 50; });
    return fonts;
  }
  // The window's pixels from the X server, as RGB bytes.
  std::vector<unsigned char> Screen() {
    const std::string file = (std::filesystem::temp_directory_path() / ("kv_staffpage_" + std::to_string(::getpid()) + ".rgb")).string();
    const std::string command = "import -display " + session.Server().Name() + " -window root -crop " + std::to_string(kW) + "x" +
                                std::to_string(kH) + "+0+0 -depth 8 rgb:" + file + " 2>/dev/null";
    if (kvtest::System(command) != 0) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    return bytes;
  }
  static bool Dark(const std::vector<unsigned char>& rgb, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kW + x) * 3;
    return at + 2 < rgb.size() && rgb[at] < 96 && rgb[at + 1] < 96 && rgb[at + 2] < 96;
  }
  kvtest::X11Session session;
  std::string font;
  HWND window = nullptr;
};

TEST_F(StaffPageX11Test, ThePageShowsLinesClefAndHeads) {
  ASSERT_EQ(::AddFontResourceA(font.c_str()), 1);
  const bool drawn = DrawPage();
  ::RemoveFontResourceA(font.c_str());
  ASSERT_TRUE(drawn);
  const std::vector<unsigned char> rgb = Screen();
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kW) * kH * 3);
  const int ox = view->scrollOrigin[0], oy = view->scrollOrigin[1], g = view->lineGap, y0 = view->staves[0].y - oy;
  // Five staff lines across the page.
  for (int line = 0; line < 5; ++line) {
    int dark = 0;
    for (int x = 0; x < kW - 40; ++x) dark += Dark(rgb, x, y0 + line * g);
    EXPECT_GT(dark, (kW - 40) * 3 / 4) << "line " << line;
  }
  // The clef: ink left of the first measure, above the top line.
  int clef = 0;
  for (int x = 0; x < view->measures[1].startX - ox; ++x)
    for (int y = std::max(0, y0 - 2 * g); y < y0; ++y) clef += Dark(rgb, x, y);
  EXPECT_GT(clef, 5);
  // The first head, C5 in the third space.
  const int headY = StepY(y0, 45, 42, g), headX = view->measures[1].startX - ox;
  int head = 0;
  for (int x = headX; x < headX + view->noteUnit; ++x) head += Dark(rgb, x, headY);
  EXPECT_GT(head, view->noteUnit / 2);
}

TEST_F(StaffPageX11Test, WithoutTheFontNothingIsDrawnAndNothingFails) {
  EXPECT_FALSE(DrawPage());
  const std::vector<unsigned char> rgb = Screen();
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kW) * kH * 3);
  int dark = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) dark += Dark(rgb, x, y);
  EXPECT_EQ(dark, 0);
}

}  // namespace

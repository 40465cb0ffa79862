// The whole program on a display of its own, with a window manager: the pointer resting on a
// button of each of the main window's eleven bars shows the button's tip, with the key of its menu
// item, and its prompt in the status bar's message line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/bars/barres.h"
#include "app/shell/prunemenu.h"
#include "app/zarvost/tests/button_pictures.h"
#include "app/zarvost/tests/program_fixture.h"
#include "platform/ui/gdiapi.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

struct BarButton {
  UINT bar;
  UINT command;
  // The key of the bar's item in View, "Symbolleisten"; none for a bar a fresh start shows.
  const char* showKey;
  const char* tip;
  const char* prompt;
};

const BarButton kButtons[] = {
    {kv::bars::kToolBarStandard, 57600, nullptr, "Neu [Strg+N]", "Ein neues Projekt anlegen"},
    {kv::bars::kToolBarTransport, 32798, nullptr, "Zurückspulen [W]", "Zum Anfang zurückspulen"},
    {kv::bars::kToolBarViews, 32882, nullptr, "Tempo [Alt+9]", "Die Tempo-Ansicht öffnen"},
    {kv::bars::kToolBarTempo, 32893, nullptr, "Tempo einfügen", "Einfügen eines Tempowechsels"},
    {kv::bars::kToolBarNow, 32907, "p", "Gehe zu Bis", "Die Jetzt-Zeit an das Ende der Auswahl setzen"},
    {kv::bars::kToolBarMarkers, 32824, "m", "Nächste Markierung", "Zur nächsten Markierung gehen"},
    {kv::bars::kToolBarSelect, 32848, "w", "Von = Jetzt [F9]", "Den Anfang der Auswahl auf die Jetzt-Zeit setzen"},
    {kv::bars::kToolBarLoop, 32953, "h", "Schleife ein/aus", "Die Schleife ein- oder ausschalten"},
    {kv::bars::kToolBarMetronome, 33151, "o", "Einzählen in Takten", "Das Einzählen in Takten angeben"},
    {kv::bars::kToolBarRecord, 32976, "u", "Punch-Zeiten setzen", "Die Punch-Zeiten auf die Auswahl setzen"},
    {kv::bars::kToolBarPlayStatus, 33282, "b", "Alle stumm", "Alle Spuren stumm schalten oder wieder hörbar machen"},
};

// The button's picture as the bar draws it.
kvtest::ButtonPicture PictureOf(UINT bar, UINT command) {
  kv::bars::RegisterBarResources();
  for (const kvtest::ButtonPicture& p : kvtest::RegisteredButtonPictures(bar, bar))
    if (p.command == command) return p;
  return {};
}

// The top-left corners of the places in the top `rows` of the screen that show the picture.
std::vector<std::pair<int, int>> Places(const Screen& s, const kvtest::ButtonPicture& p, int rows) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y + kv::bars::kGlyphHeight <= std::min(rows, s.height); ++y)
    for (int x = 0; x + kv::bars::kGlyphWidth <= s.width; ++x)
      if (kvtest::ShowsAt(s, p, x, y)) found.emplace_back(x, y);
  return found;
}

// The text as the message line draws it (the default control font, the button text colour, on
// `face`), cut to the pixels the letters touch; rows of 0xRRGGBB.
struct TextPicture {
  int width = 0, height = 0;
  std::vector<unsigned> rgb;
};
TextPicture DrawText(const std::string& text, COLORREF face) {
  constexpr int kW = 800, kH = 40;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kW;
  info.bmiHeader.biHeight = -kH;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  TextPicture out;
  if (bitmap == nullptr || bits == nullptr) {
    ::DeleteDC(dc);
    return out;
  }
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  RECT all{0, 0, kW, kH};
  HBRUSH brush = ::CreateSolidBrush(face);
  ::FillRect(dc, &all, brush);
  ::DeleteObject(brush);
  HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  RECT place{4, 4, kW, kH};
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &place, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  ::GdiFlush();
  const auto* px = static_cast<const std::uint32_t*>(bits);
  const unsigned back = px[0] & 0xFFFFFF;
  int left = kW, top = kH, right = -1, bottom = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((px[y * kW + x] & 0xFFFFFF) != back) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  if (right >= 0) {
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) out.rgb.push_back(px[y * kW + x] & 0xFFFFFF);
  }
  ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return out;
}

// Whether the screen's bottom `rows` show the text picture anywhere.
bool ShowsText(const Screen& s, const TextPicture& t, int rows) {
  if (t.rgb.empty()) return false;
  for (int y = std::max(0, s.height - rows); y + t.height <= s.height; ++y)
    for (int x = 0; x + t.width <= s.width; ++x) {
      bool same = true;
      for (int yy = 0; yy < t.height && same; ++yy)
        for (int xx = 0; xx < t.width && same; ++xx) same = s.Rgb(x + xx, y + yy) == t.rgb[static_cast<size_t>(yy) * t.width + xx];
      if (same) return true;
    }
  return false;
}

class BarTipsProgramTest : public ProgramTest {
 protected:
  // The names of the shown windows that have one.
  std::vector<std::string> ShownNames() {
    std::vector<std::string> names;
    std::istringstream ids(Capture(Env() + " xdotool search --onlyvisible --name ."));
    for (std::string id; std::getline(ids, id);) names.push_back(WindowName(id));
    return names;
  }
};

TEST_F(BarTipsProgramTest, EachMainBarsButtonShowsItsTipAndItsPrompt) {
  if (const std::string reason = StartWindowManager(); !reason.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << reason;
    GTEST_SKIP() << reason;
  }
  const pid_t pid = Start({}, "tips.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "tips.log");
  AwaitSettledScreen();
  for (const BarButton& b : kButtons) {
    SCOPED_TRACE(b.tip);
    ASSERT_FALSE(IsHiddenCommand(b.command));
    const kvtest::ButtonPicture picture = PictureOf(b.bar, b.command);
    // A bar a fresh start hides is shown for its button, and hidden again after it: View,
    // "Symbolleisten", the bar. The click that gives the window the keyboard goes to the empty
    // workspace, away from where a bar that does not fit floats.
    const auto toggle = [&] {
      Capture(Env() + " xdotool mousemove 900 700 click 1");
      MenuPathKeys("a", {"s", b.showKey});
    };
    if (b.showKey != nullptr) toggle();
    // Once the bar stands where it goes: two pictures of the screen agree.
    std::vector<unsigned> last;
    const Screen shown = AwaitScreen(Env(), dir_ / "bars.ppm", [&](const Screen& s) {
      std::vector<unsigned> now;
      for (int y = 0; y + 40 < s.height; ++y)
        for (int x = 0; x < s.width; ++x) now.push_back(s.Rgb(x, y));
      const bool settled = now == last && Places(s, picture, s.height - 40).size() == 1;
      last = std::move(now);
      if (!settled) std::this_thread::sleep_for(200ms);
      return settled;
    });
    const auto places = Places(shown, picture, shown.height - 40);
    ASSERT_EQ(places.size(), 1u) << "the bar does not show its button once\n" << ReadFile(dir_ / "tips.log");
    const std::string x = std::to_string(places[0].first + kv::bars::kGlyphWidth / 2);
    const std::string y = std::to_string(places[0].second + kv::bars::kGlyphHeight / 2);
    Capture(Env() + " xdotool mousemove " + x + " " + y + " sleep 0.1 mousemove_relative 1 1");
    // The tip comes once the pointer rested; the prompt at once.
    std::vector<std::string> names;
    for (int i = 0; i < 250; ++i) {
      names = ShownNames();
      if (std::find(names.begin(), names.end(), b.tip) != names.end()) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), b.tip), names.end()) << "shown: " << ::testing::PrintToString(names);
    const TextPicture prompt = DrawText(b.prompt, shown.At(4, shown.height - 10));
    ASSERT_FALSE(prompt.rgb.empty());
    const Screen status = AwaitScreen(Env(), dir_ / "status.ppm", [&](const Screen& s) { return ShowsText(s, prompt, 40); }, 125);
    EXPECT_TRUE(ShowsText(status, prompt, 40)) << "the message line does not show \"" << b.prompt << "\"";
    // Away from the bars: the tip goes, and the next button's comes afresh.
    Capture(Env() + " xdotool mousemove 900 700");
    for (int i = 0; i < 250; ++i) {
      names = ShownNames();
      if (std::find(names.begin(), names.end(), b.tip) == names.end()) break;
      std::this_thread::sleep_for(20ms);
    }
    if (b.showKey != nullptr) {
      toggle();
      AwaitScreen(Env(), dir_ / "bars.ppm", [&](const Screen& s) { return Places(s, picture, s.height - 40).empty(); });
    }
  }
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "tips.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "tips.log"))) << ReadFile(dir_ / "tips.log");
}

}  // namespace
}  // namespace kvprogram

// The pictures of a registered tool bar's buttons, cut from its strip, checks that they are drawn
// and told apart, and where the screen shows them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/bars/barglyphs.h"
#include "app/zarvost/tests/screen_picture.h"
#include "platform/ui/bars.h"
#include "platform/ui/resource.h"

namespace kvtest {

struct ButtonPicture {
  int index = 0;  // the item's place on the bar, separators counted
  UINT command = 0;
  std::vector<std::uint32_t> pixels;
};

// The bar's buttons with their images from `bitmap`, as a tool bar takes them: one image per item
// that is no separator, in order.
inline std::vector<ButtonPicture> RegisteredButtonPictures(UINT toolBar, UINT bitmap) {
  std::vector<ButtonPicture> buttons;
  const std::vector<std::uint8_t>* data = kv::ui::FindToolBarResource(nullptr, toolBar);
  const std::vector<std::uint8_t>* strip = kv::ui::FindBitmapResource(nullptr, MAKEINTRESOURCEA(bitmap));
  if (data == nullptr || strip == nullptr || data->size() < 8) return buttons;
  auto word = [&](std::size_t at) { return static_cast<UINT>((*data)[at] | (*data)[at + 1] << 8); };
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> pixels;
  if (!kv::ui::DecodePackedDib(strip->data(), strip->size(), header, colours, pixels)) return buttons;
  const int width = header.biWidth;
  const int w = static_cast<int>(word(2)), h = static_cast<int>(word(4));
  int image = 0;
  for (UINT i = 0; i < word(6) && 8 + 2 * i + 1 < data->size(); ++i) {
    const UINT command = word(8 + 2 * i);
    if (command == 0) continue;
    ButtonPicture b{static_cast<int>(i), command, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w && (image + 1) * w <= width; ++x) b.pixels.push_back(pixels[static_cast<std::size_t>(y) * width + image * w + x]);
    ++image;
    buttons.push_back(std::move(b));
  }
  return buttons;
}

// Where a picture draws anything but the face, whatever its colour.
inline std::vector<bool> DrawnPixels(const std::vector<std::uint32_t>& pixels) {
  constexpr std::uint32_t kFace = 0xC0C0C0;
  std::vector<bool> drawn;
  for (std::uint32_t px : pixels) drawn.push_back((px & 0xFFFFFF) != kFace);
  return drawn;
}

// Whether the picture is the three dots a command without a picture of its own gets.
inline bool IsFallback(const std::vector<std::uint32_t>& pixels) {
  const std::vector<std::uint8_t> dots = kv::bars::PackGlyphStrip({kv::bars::Glyph{kv::bars::Shape::kDots, RGB(0, 0, 0)}});
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> dotPixels;
  if (!kv::ui::DecodePackedDib(dots.data(), dots.size(), header, colours, dotPixels)) return false;
  return DrawnPixels(pixels) == DrawnPixels(dotPixels);
}

// Every button but those at `places` (items that controls take over) has a picture of more than
// the face colour, not the fallback dots, unlike each other button's.
inline void ExpectOwnPictures(const std::vector<ButtonPicture>& buttons, const std::set<int>& places, const std::string& bar) {
  ASSERT_FALSE(buttons.empty()) << bar;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (places.count(buttons[i].index) != 0) continue;
    const std::vector<bool> drawn = DrawnPixels(buttons[i].pixels);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), true), drawn.end()) << bar << ": button " << buttons[i].command << " is blank";
    EXPECT_FALSE(IsFallback(buttons[i].pixels)) << bar << ": button " << buttons[i].command << " has no picture of its own";
    for (std::size_t j = 0; j < i; ++j) {
      if (places.count(buttons[j].index) != 0) continue;
      EXPECT_NE(buttons[i].pixels, buttons[j].pixels)
          << bar << ": buttons " << buttons[j].command << " and " << buttons[i].command << " look the same";
    }
  }
}

// Whether the screen shows `picture` with its top-left corner at (x, y): as drawn on a face of one
// colour (a checked button's is lighter); for a disabled button washed to the face on the checkered
// pixels, or embossed: its shape in the shadow colour, the highlight one pixel below and right.
inline bool ShowsAt(const ScreenPicture& s, const ButtonPicture& picture, int x, int y) {
  constexpr unsigned kFace = 0xC0C0C0;
  constexpr int w = kv::bars::kGlyphWidth, h = kv::bars::kGlyphHeight;
  const auto want = [&](int xx, int yy) { return picture.pixels[static_cast<size_t>(yy) * w + xx] & 0xFFFFFF; };
  const auto shape = [&](int xx, int yy) { return xx >= 0 && yy >= 0 && want(xx, yy) != kFace; };
  const unsigned shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  const auto rgb = [](COLORREF c) { return static_cast<unsigned>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); };
  bool drawn = true, washed = true, embossed = true;
  unsigned back = 0;
  bool haveBack = false;
  for (int yy = 0; yy < h && (drawn || washed || embossed); ++yy) {
    for (int xx = 0; xx < w; ++xx) {
      const unsigned shown = s.Rgb(x + xx, y + yy);
      if (!shape(xx, yy) && !haveBack) back = shown, haveBack = true;
      const unsigned face = shape(xx, yy) ? want(xx, yy) : back;
      const bool checkered = yy % 2 == 0 && xx % 2 == (yy / 2) % 2;
      drawn = drawn && shown == face;
      washed = washed && (shown == face || (checkered && shown == kFace));
      const unsigned relief = shape(xx, yy) ? rgb(shadow) : shape(xx - 1, yy - 1) ? rgb(light) : kFace;
      embossed = embossed && shown == relief;
    }
  }
  return drawn || washed || embossed;
}

// The top-left corner of the first place on the screen that shows `picture`; x -1 when none does.
inline std::pair<int, int> FindOnScreen(const ScreenPicture& s, const ButtonPicture& picture) {
  for (int y = 0; y + kv::bars::kGlyphHeight <= s.height; ++y)
    for (int x = 0; x + kv::bars::kGlyphWidth <= s.width; ++x)
      if (ShowsAt(s, picture, x, y)) return {x, y};
  return {-1, -1};
}

}  // namespace kvtest

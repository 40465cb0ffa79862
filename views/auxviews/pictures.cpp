#include "views/auxviews/pictures.h"

#include <algorithm>

#include "app/framework/packeddib.h"

namespace kv::auxviews {

COLORREF PictureColour(char letter) {
  switch (letter) {
    case 'k': return RGB(0, 0, 0);
    case 'w': return RGB(255, 255, 255);
    case 'd': return RGB(128, 128, 128);
    case 'l': return RGB(224, 224, 224);
    case 'r': return RGB(192, 0, 0);
    case 'g': return RGB(0, 128, 0);
    case 'b': return RGB(0, 0, 192);
    case 'y': return RGB(255, 204, 0);
    case 'o': return RGB(128, 64, 0);
    default: return RGB(192, 192, 192);
  }
}

Picture Overlay(Picture base, const Picture& mark, int x, int y) {
  for (std::size_t row = 0; row < mark.size() && y + row < base.size(); ++row) {
    std::string& line = base[y + row];
    for (std::size_t column = 0; column < mark[row].size() && x + column < line.size(); ++column) {
      if (mark[row][column] != '.') line[x + column] = mark[row][column];
    }
  }
  return base;
}

const Picture& InsertMark() {
  static const Picture mark = {"..gg..", "..gg..", "gggggg", "gggggg", "..gg..", "..gg.."};
  return mark;
}

const Picture& DeleteMark() {
  static const Picture mark = {".", "rr..rr", ".rrrr.", "..rr..", ".rrrr.", "rr..rr"};
  return mark;
}

const Picture& ChangeMark() {
  static const Picture mark = {"....ok", "...oyo", "..oyo.", ".oyo..", "kwo...", "kk...."};
  return mark;
}

std::vector<std::uint8_t> PackStrip(const std::vector<Picture>& pictures) {
  int width = 0, height = 0;
  for (const Picture& p : pictures) {
    width += p.empty() ? 0 : static_cast<int>(p.front().size());
    height = std::max(height, static_cast<int>(p.size()));
  }
  std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * height, PictureColour('.'));
  int left = 0;
  for (const Picture& p : pictures) {
    for (int y = 0; y < static_cast<int>(p.size()); ++y) {
      for (int x = 0; x < static_cast<int>(p[y].size()); ++x) {
        pixels[static_cast<std::size_t>(y) * width + left + x] = PictureColour(p[y][x]);
      }
    }
    left += p.empty() ? 0 : static_cast<int>(p.front().size());
  }
  return kv::app::PackDib24(pixels, width, height);
}

}  // namespace kv::auxviews

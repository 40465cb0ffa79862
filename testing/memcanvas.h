// A memory DC with a white colour bitmap, read back pixel by pixel, for drawing tests.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/gdi.h"

namespace kvtest {

constexpr COLORREF kCanvasWhite = RGB(255, 255, 255);

class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    CDC screen;
    screen.CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    dc.CreateCompatibleDC(&screen);
    bmp.CreateCompatibleBitmap(&screen, w, h);
    old_ = dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, w, h, kCanvasWhite);
  }
  ~Canvas() { dc.SelectObject(old_); }
  COLORREF At(int x, int y) { return dc.GetPixel(x, y); }
  // "#" for pixels of `c`, "." for others, one string per row.
  std::vector<std::string> Map(COLORREF c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = w_;
    if (y1 < 0) y1 = h_;
    std::vector<std::string> rows;
    for (int y = y0; y < y1; ++y) {
      std::string r;
      for (int x = x0; x < x1; ++x) r += At(x, y) == c ? '#' : '.';
      rows.push_back(r);
    }
    return rows;
  }
  int Count(COLORREF c) {
    int n = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) n += At(x, y) == c;
    return n;
  }
  CDC dc;
  CBitmap bmp;

 private:
  int w_, h_;
  CBitmap* old_;
};

}  // namespace kvtest

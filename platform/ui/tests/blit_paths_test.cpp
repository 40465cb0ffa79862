// The row-wise blits and fills against the per-pixel path they stand in for: each case is drawn
// twice from the same pictures, once each way, and every stored pixel (the high byte of 32-bit
// sections too) must come out the same. Likewise the calls that stand in for several others.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/drawingrun.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/recorder.h"
#include "platform/ui/resource.h"
#include "ui_test_util.h"

namespace {

// A 32-bit top-down section with pixels of a fixed pseudo-random picture (high bytes included).
struct Section {
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  int w = 0, h = 0;
  Section(int width, int height, std::uint32_t seed) : w(width), h(height) {
    bitmap = kv::ui::CreateDib32(w, h, &bits);
    std::uint32_t v = seed;
    for (int i = 0; i < w * h; ++i) {
      v = v * 1664525u + 1013904223u;
      // A few colours repeat, so that colour-to-mono conversion meets the background colour.
      bits[i] = (v >> 28) < 4 ? 0x7F102030u : v;
    }
  }
  ~Section() { DeleteObject(bitmap); }
  std::vector<std::uint32_t> Pixels() const { return std::vector<std::uint32_t>(bits, bits + w * h); }
};

// A monochrome bitmap of a fixed picture.
HBITMAP MonoPicture(int w, int h) {
  std::vector<BYTE> rows(static_cast<size_t>((w + 15) / 16 * 2) * h);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<BYTE>(i * 37 + 11);
  return CreateBitmap(w, h, 1, 1, rows.data());
}

// The pixels of a DC's bitmap as GetPixel sees them.
std::vector<COLORREF> Read(HDC dc, int w, int h) {
  std::vector<COLORREF> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(GetPixel(dc, x, y));
  return out;
}

struct Blit {
  const char* name;
  int x, y, w, h, sx, sy, sw, sh;  // sw 0: BitBlt
};

const Blit kBlits[] = {
    {"whole", 0, 0, 13, 9, 0, 0, 0, 0},
    {"one pixel", 5, 4, 1, 1, 2, 2, 0, 0},
    {"odd size inside", 2, 1, 7, 5, 3, 2, 0, 0},
    {"past the source", 3, 2, 12, 9, 6, 4, 0, 0},
    {"before the source", 0, 0, 8, 6, -3, -2, 0, 0},
    {"outside the destination", -4, -3, 30, 20, 0, 0, 0, 0},
    {"shrunk", 1, 1, 5, 3, 0, 0, 13, 9},
    {"enlarged", 0, 0, 13, 9, 2, 1, 4, 3},
    {"mirrored", 12, 0, -13, 9, 0, 0, 13, 9},
    {"flipped", 0, 8, 13, -9, 0, 0, 13, 9},
    {"mirrored source", 0, 0, 6, 4, 9, 5, -6, -4},
    {"stretched past the source", 0, 0, 11, 7, 8, 5, 9, 6},
    // Moves along one axis, each way (a bitmap onto itself scrolls).
    {"to the right", 3, 2, 8, 5, 1, 2, 0, 0},
    {"to the left", 1, 2, 8, 5, 4, 2, 0, 0},
    {"down", 2, 3, 7, 5, 2, 1, 0, 0},
    {"up", 2, 1, 7, 5, 2, 3, 0, 0},
};

const DWORD kRops[] = {SRCCOPY,   SRCAND,    SRCPAINT,  SRCINVERT, NOTSRCCOPY, SRCERASE, NOTSRCERASE, MERGEPAINT,
                       MERGECOPY, PATPAINT,  PATCOPY,   PATINVERT, DSTINVERT,  BLACKNESS, WHITENESS, 0x00220326,
                       0x00B8074A, 0x00E20746, 0x00AA0029, 0x001B0000, 0x00690000, 0x00D40000};

enum class Clip { None, Rect, Ring };

void SetClip(HDC dc, Clip clip) {
  if (clip == Clip::None) return;
  HRGN r = CreateRectRgn(1, 1, 11, 8);
  if (clip == Clip::Ring) {
    HRGN hole = CreateRectRgn(4, 3, 7, 5);
    CombineRgn(r, r, hole, RGN_DIFF);
    DeleteObject(hole);
  }
  SelectClipRgn(dc, r);
  DeleteObject(r);
}

// Kinds of source and destination pictures.
enum class Pair { ColourToColour, MonoToColour, ColourToMono, SameBitmap, OriginsMoved };

const char* Name(Pair p) {
  switch (p) {
    case Pair::ColourToColour: return "colour";
    case Pair::MonoToColour: return "mono source";
    case Pair::ColourToMono: return "mono destination";
    case Pair::SameBitmap: return "same bitmap";
    case Pair::OriginsMoved: return "origins";
  }
  return "";
}

// Draws one case from fresh pictures and returns the destination's pixels.
std::vector<std::uint32_t> Draw(Pair pair, const Blit& b, DWORD rop, Clip clip, bool patterned, bool general) {
  kv::ui::gdi::UseGeneralPaths(general);
  Section dstPic(13, 9, 7), srcPic(13, 9, 99);
  HBITMAP mono = MonoPicture(13, 9);
  HBITMAP monoDst = MonoPicture(13, 9);
  HDC dst = CreateCompatibleDC(nullptr), src = CreateCompatibleDC(nullptr);
  HGDIOBJ oldDst = SelectObject(dst, pair == Pair::ColourToMono ? monoDst : dstPic.bitmap);
  HGDIOBJ oldSrc = SelectObject(src, pair == Pair::MonoToColour ? mono : srcPic.bitmap);
  HDC from = pair == Pair::SameBitmap ? dst : src;
  SetTextColor(dst, RGB(10, 200, 30));
  SetBkColor(dst, RGB(250, 5, 90));
  SetBkColor(src, RGB(0x10, 0x20, 0x30));
  if (pair == Pair::OriginsMoved) {
    SetWindowOrgEx(dst, 2, -1, nullptr);
    SetViewportOrgEx(dst, -1, 1, nullptr);
    SetWindowOrgEx(src, -2, 1, nullptr);
  }
  SetClip(dst, clip);
  HBITMAP patBits = MonoPicture(8, 8);
  HBRUSH brush = patterned ? CreatePatternBrush(patBits) : CreateSolidBrush(RGB(0x5A, 0xC3, 0x0F));
  HGDIOBJ oldBrush = SelectObject(dst, brush);
  if (b.sw == 0) BitBlt(dst, b.x, b.y, b.w, b.h, from, b.sx, b.sy, rop);
  else StretchBlt(dst, b.x, b.y, b.w, b.h, from, b.sx, b.sy, b.sw, b.sh, rop);
  std::vector<std::uint32_t> out;
  if (pair == Pair::ColourToMono) {
    SelectClipRgn(dst, nullptr);
    SetWindowOrgEx(dst, 0, 0, nullptr);
    SetViewportOrgEx(dst, 0, 0, nullptr);
    for (COLORREF c : Read(dst, 13, 9)) out.push_back(c);
  } else {
    out = dstPic.Pixels();
  }
  SelectObject(dst, oldBrush);
  SelectObject(dst, oldDst);
  SelectObject(src, oldSrc);
  DeleteDC(dst);
  DeleteDC(src);
  DeleteObject(brush);
  DeleteObject(patBits);
  DeleteObject(mono);
  DeleteObject(monoDst);
  kv::ui::gdi::UseGeneralPaths(false);
  return out;
}

TEST(GdiBlitPaths, RowWiseBlitsMatchThePerPixelPath) {
  int cases = 0, changed = 0;
  for (Pair pair : {Pair::ColourToColour, Pair::MonoToColour, Pair::ColourToMono, Pair::SameBitmap, Pair::OriginsMoved})
    for (const Blit& b : kBlits)
      for (DWORD rop : kRops)
        for (Clip clip : {Clip::None, Clip::Rect, Clip::Ring})
          for (bool patterned : {false, true}) {
            if (patterned && clip != Clip::Ring) continue;
            const auto general = Draw(pair, b, rop, clip, patterned, true);
            const auto rows = Draw(pair, b, rop, clip, patterned, false);
            ++cases;
            if (general != Draw(pair, Blit{"none", 0, 0, 0, 0, 0, 0, 0, 0}, rop, clip, patterned, true)) ++changed;
            ASSERT_EQ(rows, general) << Name(pair) << ", " << b.name << ", rop " << std::hex << rop << ", clip "
                                     << static_cast<int>(clip) << (patterned ? ", patterned" : "");
          }
  // The table draws something in nearly every case (not a comparison of untouched pictures).
  EXPECT_GT(changed, cases * 3 / 4);
}

// The pixels of a fresh picture after `draw`, through the per-pixel paths or the row-wise ones.
std::vector<std::uint32_t> DrawnOnPicture(bool general, Clip clip, const std::function<void(HDC)>& draw) {
  kv::ui::gdi::UseGeneralPaths(general);
  Section pic(13, 9, 3);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, pic.bitmap);
  SetClip(dc, clip);
  draw(dc);
  SelectObject(dc, old);
  DeleteDC(dc);
  kv::ui::gdi::UseGeneralPaths(false);
  return pic.Pixels();
}

TEST(GdiBlitPaths, FillsMatchThePerPixelPath) {
  enum class Way { FillRect, Rectangle, OpaqueRect, OpaqueText };
  for (Clip clip : {Clip::None, Clip::Rect, Clip::Ring})
    for (Way way : {Way::FillRect, Way::Rectangle, Way::OpaqueRect, Way::OpaqueText}) {
      auto fill = [&](HDC dc) {
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        RECT r{-2, 2, 9, 20};
        switch (way) {
          case Way::FillRect: FillRect(dc, &r, brush); break;
          case Way::Rectangle: {
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            break;
          }
          case Way::OpaqueRect:  // as FillSolidRect
            SetBkColor(dc, RGB(1, 2, 3));
            ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
            break;
          case Way::OpaqueText:  // the text's cell, and a clipped one
            SetBkColor(dc, RGB(1, 2, 3));
            SetBkMode(dc, OPAQUE);
            TextOutA(dc, -1, 1, "Wi", 2);
            ExtTextOutA(dc, 2, 3, ETO_CLIPPED, &r, "xy", 2, nullptr);
            break;
        }
        DeleteObject(brush);
      };
      EXPECT_EQ(DrawnOnPicture(false, clip, fill), DrawnOnPicture(true, clip, fill)) << static_cast<int>(clip) << " way "
                                                                                       << static_cast<int>(way);
    }
}

// Solid fills and one-pixel solid lines of every small width and height, in either corner order
// and partly outside the picture: the runs written several pixels at a time, and the columns.
TEST(GdiBlitPaths, NarrowFillsAndThinLinesMatchThePerPixelPath) {
  for (Clip clip : {Clip::None, Clip::Rect, Clip::Ring}) {
    auto draw = [](HDC dc) {
      CDC* cdc = CDC::FromHandle(dc);
      int colour = 0;
      for (int w = 1; w <= 9; ++w)
        for (int h : {1, 2, 5}) {
          const int x = (w * 3) % 13 - 2, y = (w + h) % 9 - 1;
          ++colour;
          if (w % 2 == 0) cdc->FillSolidRect(x + w, y + h, -w, -h, RGB(colour * 20, 7, 90));
          else cdc->FillSolidRect(CRect(x, y, x + w, y + h), RGB(colour * 20, 7, 90));
        }
      HPEN pen = CreatePen(PS_SOLID, 0, RGB(250, 40, 3));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      for (int at = -1; at < 14; at += 2) {
        MoveToEx(dc, at, -1, nullptr);
        LineTo(dc, at, at % 9);  // down a column
        LineTo(dc, at + 5, at % 9);
        LineTo(dc, at + 5, 0);  // back up
      }
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    };
    EXPECT_EQ(DrawnOnPicture(false, clip, draw), DrawnOnPicture(true, clip, draw)) << static_cast<int>(clip);
  }
  // The helper leaves the background colour it filled with, as SetBkColor would.
  HDC dc = CreateCompatibleDC(nullptr);
  SetBkColor(dc, RGB(1, 1, 1));
  CDC::FromHandle(dc)->FillSolidRect(0, 0, 1, 1, RGB(9, 8, 7));
  EXPECT_EQ(GetBkColor(dc), RGB(9, 8, 7));
  DeleteDC(dc);
}

// Wide pens: strokes of the same shape drawn in several places (their masks are kept), through
// copy and other ROP2 modes, clipped or not.
TEST(GdiBlitPaths, WideStrokesMatchThePerPixelPath) {
  for (Clip clip : {Clip::None, Clip::Ring})
    for (int rop2 : {R2_COPYPEN, R2_XORPEN, R2_NOT}) {
      auto strokes = [&](HDC dc) {
        SetROP2(dc, rop2);
        for (int width : {2, 3, 5}) {
          HPEN pen = CreatePen(PS_SOLID, width, RGB(200, 30, 90));
          HGDIOBJ oldPen = SelectObject(dc, pen);
          for (int at = -2; at < 12; at += 3) {
            MoveToEx(dc, at, 1, nullptr);
            LineTo(dc, at + 4, 1);
            MoveToEx(dc, at, 7, nullptr);
            LineTo(dc, at + 3, 2);
          }
          SelectObject(dc, oldPen);
          DeleteObject(pen);
        }
      };
      EXPECT_EQ(DrawnOnPicture(false, clip, strokes), DrawnOnPicture(true, clip, strokes)) << static_cast<int>(clip) << " rop2 " << rop2;
    }
}

// Thin lines, and closed shapes of one size drawn in several places (their masks are kept),
// with thin, wide, inside-frame and null pens, solid and patterned brushes, through copy and
// other ROP2 modes, clipped or not.
TEST(GdiBlitPaths, ShapesMatchThePerPixelPath) {
  for (Clip clip : {Clip::None, Clip::Ring})
    for (int rop2 : {R2_COPYPEN, R2_XORPEN})
      for (bool patterned : {false, true}) {
        auto shapes = [&](HDC dc) {
          SetROP2(dc, rop2);
          HBITMAP patBits = MonoPicture(8, 8);
          HBRUSH brush = patterned ? CreatePatternBrush(patBits) : CreateSolidBrush(RGB(0x5A, 0xC3, 0x0F));
          HGDIOBJ oldBrush = SelectObject(dc, brush);
          for (auto [style, width] : {std::pair{PS_SOLID, 1}, std::pair{PS_SOLID, 3}, std::pair{PS_INSIDEFRAME, 2},
                                      std::pair{PS_NULL, 1}}) {
            HPEN pen = CreatePen(style, width, RGB(200, 30, 90));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            for (int at = -3; at < 12; at += 4) {
              // Lines along a row, a column and neither, each way.
              for (auto [x0, y0, x1, y1] : {std::array{at, 2, at + 6, 2}, std::array{at + 6, 5, at, 5}, std::array{at, -1, at, 8},
                                            std::array{at + 2, 8, at + 2, 0}, std::array{at, 0, at + 5, 7}}) {
                MoveToEx(dc, x0, y0, nullptr);
                LineTo(dc, x1, y1);
              }
              Ellipse(dc, at, at / 2, at + 7, at / 2 + 6);
              RoundRect(dc, at + 1, 2, at + 9, 8, 4, 3);
              Rectangle(dc, at, 1, at + 5, 7);
            }
            SelectObject(dc, oldPen);
            DeleteObject(pen);
          }
          SelectObject(dc, oldBrush);
          DeleteObject(brush);
          DeleteObject(patBits);
        };
        EXPECT_EQ(DrawnOnPicture(false, clip, shapes), DrawnOnPicture(true, clip, shapes))
            << static_cast<int>(clip) << " rop2 " << rop2 << (patterned ? " patterned" : " solid");
      }
}

// Window DCs of one top-level window share its backing store: blits between two children, and
// within one child over itself, read the store as it was before the blit.
TEST(GdiBlitPaths, WindowDcsOnOneStoreMatchThePerPixelPath) {
  std::vector<COLORREF> results[2];
  for (bool general : {true, false}) {
    kv::ui::gdi::UseGeneralPaths(general);
    HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    HWND a = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, top, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 20, 0, 20, 20, top, nullptr, nullptr, nullptr);
    kv::ui::testing::PumpMessages();
    HDC da = GetDC(a), db = GetDC(b), dt = GetDC(top);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) SetPixel(da, x, y, RGB(x * 12, y * 12, (x ^ y) * 8));
    BitBlt(db, 2, 1, 18, 17, da, 1, 2, SRCCOPY);
    BitBlt(da, 3, 2, 15, 15, da, 0, 0, SRCINVERT);    // overlapping, down and right
    BitBlt(db, 0, 0, 16, 16, db, 3, 4, SRCCOPY);      // overlapping, up and left
    StretchBlt(da, 19, 0, -10, 12, da, 0, 0, 20, 20, SRCPAINT);
    BitBlt(dt, 15, 5, 10, 10, dt, 12, 3, NOTSRCCOPY);  // across both children
    results[general ? 0 : 1] = Read(dt, 40, 20);
    ReleaseDC(a, da);
    ReleaseDC(b, db);
    ReleaseDC(top, dt);
    DestroyWindow(top);
    kv::ui::testing::PumpMessages();
    kv::ui::gdi::UseGeneralPaths(false);
  }
  EXPECT_EQ(results[1], results[0]);
}

// A run of lines against the MoveTo and LineTo calls it stands for: the same pixels for thin,
// dotted and wide pens through several ROP2 modes, clipped or not, the same recorded calls, and
// the current position left at the last point.
TEST(GdiBlitPaths, LineRunsDrawAndRecordAsTheirCalls) {
  const std::vector<std::vector<POINT>> runs = {
      {{1, 1}, {9, 1}, {9, 6}, {1, 6}, {1, 1}},  // a frame
      {{-3, 8}, {4, 2}, {6, 7}, {14, -1}},       // slopes, leaving the picture
      {{12, 0}, {2, 0}, {2, 8}},                 // along a row and a column, backwards
      {{5, 4}},                                  // a point: only moves
  };
  struct PenCase {
    int style, width;
  };
  const PenCase pens[] = {{PS_SOLID, 1}, {PS_DOT, 1}, {PS_DASH, 1}, {PS_SOLID, 3}};
  for (Clip clip : {Clip::None, Clip::Ring})
    for (int rop2 : {R2_COPYPEN, R2_NOT, R2_XORPEN})
      for (const PenCase& pen : pens)
        for (size_t r = 0; r < runs.size(); ++r) {
          const std::vector<POINT>& pts = runs[r];
          kv::ui::DrawRecorder recorded[2];
          POINT ends[2]{};
          auto draw = [&](bool asRun) {
            return [&, asRun](HDC dc) {
              kv::ui::SetDcRecorder(dc, &recorded[asRun]);
              SetROP2(dc, rop2);
              SetBkColor(dc, RGB(10, 200, 30));
              HPEN p = CreatePen(pen.style, pen.width, RGB(220, 40, 120));
              HGDIOBJ old = SelectObject(dc, p);
              if (asRun) {
                EXPECT_TRUE(kv::ui::DrawLineRun(dc, pts.data(), static_cast<int>(pts.size())));
              } else {
                MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
                for (size_t i = 1; i < pts.size(); ++i) LineTo(dc, pts[i].x, pts[i].y);
              }
              GetCurrentPositionEx(dc, &ends[asRun]);
              SelectObject(dc, old);
              DeleteObject(p);
              kv::ui::SetDcRecorder(dc, nullptr);
            };
          };
          const std::string name = "clip " + std::to_string(static_cast<int>(clip)) + ", rop2 " + std::to_string(rop2) +
                                   ", pen " + std::to_string(pen.style) + "/" + std::to_string(pen.width) + ", run " +
                                   std::to_string(r);
          EXPECT_EQ(DrawnOnPicture(false, clip, draw(true)), DrawnOnPicture(false, clip, draw(false))) << name;
          EXPECT_EQ(recorded[1].Lines({"MoveTo", "LineTo"}), recorded[0].Lines({"MoveTo", "LineTo"})) << name;
          EXPECT_EQ(ends[1].x, ends[0].x) << name;
          EXPECT_EQ(ends[1].y, ends[0].y) << name;
        }
  HDC dc = CreateCompatibleDC(nullptr);
  const POINT one{0, 0};
  EXPECT_FALSE(kv::ui::DrawLineRun(dc, &one, 0));
  EXPECT_FALSE(kv::ui::DrawLineRun(dc, nullptr, 2));
  DeleteDC(dc);
  EXPECT_FALSE(kv::ui::DrawLineRun(dc, &one, 1));
}

// Text clipped to a rectangle in the opaque background mode: with ETO_OPAQUE the rectangle in
// the background colour, without it the text's cell within the rectangle; the ink over either.
// Each as filling that area and writing the text transparently leaves it.
TEST(GdiBlitPaths, OpaqueClippedTextIsItsBackgroundAndInk) {
  for (Clip clip : {Clip::None, Clip::Ring})
    for (RECT r : {RECT{1, 1, 12, 8}, RECT{3, 2, 6, 5}, RECT{-2, -1, 20, 3}})
      for (UINT options : {UINT{ETO_OPAQUE | ETO_CLIPPED}, UINT{ETO_CLIPPED}}) {
        auto text = [&](bool whole) {
          return [&, whole](HDC dc) {
            SetTextColor(dc, RGB(250, 250, 0));
            SetBkColor(dc, RGB(0, 40, 90));
            if (whole) {
              SetBkMode(dc, OPAQUE);
              ExtTextOutA(dc, r.left + 1, r.top, options, &r, "Wg", 2, nullptr);
              return;
            }
            SIZE cell{};
            GetTextExtentPoint32A(dc, "Wg", 2, &cell);
            RECT back = r;
            const RECT cellRect{r.left + 1, r.top, r.left + 1 + cell.cx, r.top + cell.cy};
            if (!(options & ETO_OPAQUE)) IntersectRect(&back, &r, &cellRect);
            CDC::FromHandle(dc)->FillSolidRect(&back, RGB(0, 40, 90));
            SetBkMode(dc, TRANSPARENT);
            ExtTextOutA(dc, r.left + 1, r.top, ETO_CLIPPED, &r, "Wg", 2, nullptr);
          };
        };
        EXPECT_EQ(DrawnOnPicture(false, clip, text(true)), DrawnOnPicture(false, clip, text(false)))
            << static_cast<int>(clip) << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom << " options "
            << options;
      }
}

}  // namespace

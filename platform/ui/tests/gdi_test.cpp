// Drawing into memory DCs, checked pixel by pixel: lines, fills, raster operations, blits,
// clipping, mapping, regions, text and PNG output.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/capture.h"
#include "platform/ui/drawingrun.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal/region_data.h"
#include "testing/memcanvas.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

using kvtest::Canvas;

using Rows = std::vector<std::string>;

}  // namespace

// A run of drawing calls holds the drawing lock: the calls inside it on its own thread go ahead
// (they take the lock again), another thread's call waits until the run ends.
TEST(GdiLock, ARunKeepsOtherThreadsDrawingCallsWaiting) {
  Canvas c(4, 2);
  std::atomic<bool> drawn{false};
  std::thread drawer;
  {
    kv::ui::DrawingRun run;
    c.dc.FillSolidRect(0, 0, 2, 2, kRed);
    {
      kv::ui::DrawingRun nested;
      c.dc.FillSolidRect(0, 0, 1, 1, kBlue);
    }
    drawer = std::thread([&] {
      c.dc.FillSolidRect(2, 0, 2, 2, kBlue);
      drawn = true;
    });
    // Given time to run, the other thread still waits for the lock (a broken lock lets it finish).
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(drawn.load());
  }
  drawer.join();
  EXPECT_TRUE(drawn.load());
  EXPECT_EQ(c.Count(kRed), 3);
  EXPECT_EQ(c.Count(kBlue), 5);
}

TEST(GdiLines, LinesLeaveOutTheirLastPoint) {
  Canvas c(8, 4);
  CPen pen(PS_SOLID, 1, kBlack);
  c.dc.SelectObject(&pen);
  c.dc.MoveTo(1, 1);
  c.dc.LineTo(6, 1);
  EXPECT_EQ(c.Map(kBlack), (Rows{"........", ".#####..", "........", "........"}));
  // A polyline draws its joints once, so an XOR pen does not cancel them.
  Canvas x(6, 6);
  x.dc.SelectObject(&pen);
  x.dc.SetROP2(R2_NOT);
  POINT pts[] = {{0, 0}, {4, 0}, {4, 4}};
  x.dc.Polyline(pts, 3);
  EXPECT_EQ(x.Map(kBlack), (Rows{"#####.", "....#.", "....#.", "....#.", "......", "......"}));
}

TEST(GdiLines, StyledPensFollowTheBackgroundMode) {
  struct Case {
    int mode;
    std::string row;
  } cases[] = {{TRANSPARENT, "###...###...###."}, {OPAQUE, "###bbb###bbb###b"}};
  for (const auto& k : cases) {
    Canvas c(16, 1);
    CPen dot(PS_DOT, 1, kBlack);
    c.dc.SelectObject(&dot);
    c.dc.SetBkMode(k.mode);
    c.dc.SetBkColor(kBlue);
    c.dc.MoveTo(0, 0);
    c.dc.LineTo(16, 0);
    std::string row;
    for (int x = 0; x < 16; ++x) row += c.At(x, 0) == kBlack ? '#' : c.At(x, 0) == kBlue ? 'b' : '.';
    EXPECT_EQ(row, k.row) << k.mode;
  }
}

TEST(GdiLines, NotAndXorTwiceRestoreThePicture) {
  for (int rop : {R2_NOT, R2_XORPEN}) {
    Canvas c(20, 20);
    c.dc.FillSolidRect(0, 0, 10, 20, RGB(10, 200, 30));
    CPen pen(PS_SOLID, 1, RGB(0x55, 0xAA, 0x0F));
    c.dc.SelectObject(&pen);
    c.dc.SetROP2(rop);
    for (int pass = 0; pass < 2; ++pass) {
      c.dc.MoveTo(0, 5);
      c.dc.LineTo(20, 15);
      if (pass == 0) {
        COLORREF expected = rop == R2_NOT ? RGB(255 - 10, 255 - 200, 255 - 30) : RGB(10 ^ 0x55, 200 ^ 0xAA, 30 ^ 0x0F);
        EXPECT_EQ(c.At(0, 5), expected) << rop;
        EXPECT_EQ(c.Count(RGB(10, 200, 30)) + c.Count(kWhite), 400 - 20) << rop;  // 20 pixels, end left out
      }
    }
    EXPECT_EQ(c.Count(RGB(10, 200, 30)), 10 * 20) << rop;
    EXPECT_EQ(c.Count(kWhite), 10 * 20) << rop;
  }
}

TEST(GdiShapes, RectanglesFillsAndFrames) {
  Canvas c(8, 6);
  CPen pen(PS_SOLID, 1, kBlack);
  CBrush brush(kRed);
  c.dc.SelectObject(&pen);
  c.dc.SelectObject(&brush);
  c.dc.Rectangle(1, 1, 6, 5);
  EXPECT_EQ(c.Map(kBlack), (Rows{"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"}));
  EXPECT_EQ(c.Map(kRed), (Rows{"........", "........", "..###...", "..###...", "........", "........"}));
  // Without a pen the filled area is one pixel smaller to the right and bottom.
  Canvas n(6, 6);
  n.dc.SelectStockObject(NULL_PEN);
  n.dc.SelectObject(&brush);
  n.dc.Rectangle(1, 1, 5, 5);
  EXPECT_EQ(n.Map(kRed), (Rows{"......", ".###..", ".###..", ".###..", "......", "......"}));
  // FillRect takes system colour brushes by index + 1.
  Canvas f(4, 4);
  RECT r{1, 1, 3, 3};
  ::FillRect(f.dc, &r, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_BTNFACE + 1)));
  EXPECT_EQ(f.At(1, 1), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(f.At(3, 3), kWhite);
  f.dc.InvertRect(&r);
  EXPECT_EQ(f.At(2, 2), RGB(255 - 192, 255 - 192, 255 - 192));
}

TEST(GdiShapes, FillSolidRectAndDraw3dRect) {
  Canvas c(6, 5);
  c.dc.SetBkColor(kBlue);
  c.dc.Draw3dRect(CRect(0, 0, 5, 4), kRed, kBlack);
  EXPECT_EQ(c.Map(kRed), (Rows{"####..", "#.....", "#.....", "......", "......"}));
  EXPECT_EQ(c.Map(kBlack), (Rows{"....#.", "....#.", "....#.", "#####.", "......"}));
  // The helper leaves its last colour as the DC's background colour, as callers expect.
  EXPECT_EQ(c.dc.GetBkColor(), kBlack);
  // A rectangle given the wrong way round is filled all the same.
  Canvas d(4, 4);
  d.dc.FillSolidRect(CRect(3, 3, 1, 1), kRed);
  EXPECT_EQ(d.Count(kRed), 4);
}

TEST(GdiShapes, EdgesAndEllipses) {
  Canvas c(10, 10);
  CRect r(0, 0, 10, 10);
  c.dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  EXPECT_EQ(r, CRect(2, 2, 8, 8));
  EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(c.At(9, 5), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(c.At(1, 1), GetSysColor(COLOR_3DDKSHADOW));
  Canvas e(21, 21);
  CBrush brush(kRed);
  e.dc.SelectObject(&brush);
  e.dc.SelectStockObject(BLACK_PEN);
  e.dc.Ellipse(0, 0, 21, 21);
  EXPECT_EQ(e.At(10, 10), kRed);
  EXPECT_EQ(e.At(0, 0), kWhite);
  EXPECT_EQ(e.At(10, 0), kBlack);
  EXPECT_EQ(e.At(20, 10), kBlack);
}

TEST(GdiBlits, RasterOperationsAndMonochromeSources) {
  Canvas src(4, 1), dst(4, 1);
  src.dc.SetPixel(0, 0, RGB(0xF0, 0x0F, 0x33));
  dst.dc.FillSolidRect(0, 0, 4, 1, RGB(0x0F, 0xFF, 0x11));
  struct Case {
    DWORD rop;
    COLORREF expected;
  } cases[] = {{SRCCOPY, RGB(0xF0, 0x0F, 0x33)},
               {SRCAND, RGB(0x00, 0x0F, 0x11)},
               {SRCPAINT, RGB(0xFF, 0xFF, 0x33)},
               {SRCINVERT, RGB(0xFF, 0xF0, 0x22)},
               {NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)},
               {DSTINVERT, RGB(0xF0, 0x00, 0xEE)},
               {BLACKNESS, kBlack},
               {WHITENESS, kWhite}};
  for (const auto& k : cases) {
    dst.dc.SetPixel(0, 0, RGB(0x0F, 0xFF, 0x11));
    dst.dc.BitBlt(0, 0, 1, 1, &src.dc, 0, 0, k.rop);
    EXPECT_EQ(dst.At(0, 0), k.expected) << std::hex << k.rop;
  }
  // A monochrome pattern with SRCAND: dots (0) take the text colour, white leaves the picture.
  CDC mono;
  mono.CreateCompatibleDC(nullptr);
  CBitmap bits;
  const BYTE rows[] = {0x50, 0x00};  // 0101 0000: pixels 1 and 3 white, 0 and 2 black
  bits.CreateBitmap(4, 1, 1, 1, rows);
  CBitmap* old = mono.SelectObject(&bits);
  dst.dc.FillSolidRect(0, 0, 4, 1, RGB(200, 200, 200));
  dst.dc.SetTextColor(RGB(0, 0, 255));
  dst.dc.SetBkColor(kWhite);
  dst.dc.BitBlt(0, 0, 4, 1, &mono, 0, 0, SRCAND);
  EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 200));
  EXPECT_EQ(dst.At(1, 0), RGB(200, 200, 200));
  mono.SelectObject(old);
  // A memory DC's first compatible bitmap is monochrome.
  CBitmap monoToo;
  monoToo.CreateCompatibleBitmap(&mono, 2, 2);
  BITMAP info{};
  monoToo.GetBitmap(&info);
  EXPECT_EQ(info.bmBitsPixel, 1);
}

TEST(GdiBlits, StretchMirrorAndAlphaBlend) {
  Canvas src(2, 1), dst(4, 2);
  src.dc.SetPixel(0, 0, kRed);
  src.dc.SetPixel(1, 0, kBlue);
  dst.dc.StretchBlt(0, 0, 4, 2, &src.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(dst.Map(kRed), (Rows{"##..", "##.."}));
  dst.dc.StretchBlt(3, 0, -4, 1, &src.dc, 0, 0, 2, 1, SRCCOPY);  // mirrored
  EXPECT_EQ(dst.Map(kRed, 0, 0, 4, 1), (Rows{"..##"}));
  Canvas a(1, 1);
  a.dc.FillSolidRect(0, 0, 1, 1, RGB(0, 0, 0));
  Canvas w(1, 1);
  w.dc.FillSolidRect(0, 0, 1, 1, RGB(200, 100, 50));
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
  a.dc.AlphaBlend(0, 0, 1, 1, &w.dc, 0, 0, 1, 1, bf);
  EXPECT_EQ(a.At(0, 0), RGB(100, 50, 25));
}

// A constant alpha mixes each channel and rounds to the nearest value, for every alpha.
TEST(GdiBlits, ConstantAlphaRoundsEachChannel) {
  const COLORREF pairs[][2] = {{RGB(0, 0, 0), RGB(255, 255, 255)}, {RGB(200, 100, 50), RGB(3, 250, 128)},
                               {RGB(255, 0, 255), RGB(0, 255, 0)}, {RGB(17, 139, 201), RGB(17, 139, 201)}};
  for (const auto& pair : pairs)
    for (unsigned alpha = 0; alpha <= 255; ++alpha) {
      Canvas dst(1, 1), src(1, 1);
      dst.dc.FillSolidRect(0, 0, 1, 1, pair[0]);
      src.dc.FillSolidRect(0, 0, 1, 1, pair[1]);
      BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
      dst.dc.AlphaBlend(0, 0, 1, 1, &src.dc, 0, 0, 1, 1, bf);
      auto mix = [&](BYTE d, BYTE s) { return static_cast<BYTE>((d * (255 - alpha) + s * alpha + 127) / 255); };
      EXPECT_EQ(dst.At(0, 0), RGB(mix(GetRValue(pair[0]), GetRValue(pair[1])), mix(GetGValue(pair[0]), GetGValue(pair[1])),
                                  mix(GetBValue(pair[0]), GetBValue(pair[1]))))
          << std::hex << pair[0] << " " << pair[1] << std::dec << " alpha " << alpha;
    }
}

TEST(GdiClip, ClippingOriginsAndRegions) {
  Canvas c(10, 10);
  c.dc.IntersectClipRect(2, 2, 8, 8);
  c.dc.ExcludeClipRect(4, 4, 6, 6);
  c.dc.FillSolidRect(0, 0, 10, 10, kRed);
  EXPECT_EQ(c.Count(kRed), 36 - 4);
  EXPECT_EQ(c.At(5, 5), CLR_INVALID);  // outside the clip region nothing is read either
  CRect box;
  EXPECT_EQ(c.dc.GetClipBox(&box), COMPLEXREGION);
  EXPECT_EQ(box, CRect(2, 2, 8, 8));
  // A moved window origin shifts what logical coordinates mean (the off-screen DCs rely on it).
  c.dc.SelectClipRgn(nullptr);
  EXPECT_EQ(c.At(5, 5), kWhite);
  c.dc.SetWindowOrg(100, 50);
  c.dc.SetPixel(101, 51, kBlue);
  c.dc.SetWindowOrg(0, 0);
  EXPECT_EQ(c.At(1, 1), kBlue);
  c.dc.SetWindowOrg(5, 5);
  EXPECT_EQ(c.dc.GetClipBox(&box), SIMPLEREGION);
  EXPECT_EQ(box, CRect(5, 5, 15, 15));
  EXPECT_FALSE(c.dc.PtVisible(4, 4));
  EXPECT_TRUE(c.dc.PtVisible(14, 14));
}

TEST(GdiRegions, CombineTable) {
  using kv::ui::RegionData;
  RegionData a(RECT{0, 0, 4, 4}), b(RECT{2, 2, 6, 6});
  struct Case {
    RegionData::Op op;
    int area;
    int kind;
  } cases[] = {{RegionData::Op::And, 4, SIMPLEREGION},
               {RegionData::Op::Or, 28, COMPLEXREGION},
               {RegionData::Op::Xor, 24, COMPLEXREGION},
               {RegionData::Op::Diff, 12, COMPLEXREGION}};
  for (const auto& k : cases) {
    RegionData r = RegionData::Combine(a, b, k.op);
    int area = 0;
    for (const RECT& rc : r.Rects()) area += (rc.right - rc.left) * (rc.bottom - rc.top);
    EXPECT_EQ(area, k.area);
    EXPECT_EQ(r.Kind(), k.kind);
  }
  // Touching rectangles merge into one.
  EXPECT_EQ(RegionData::Combine(RegionData(RECT{0, 0, 2, 2}), RegionData(RECT{2, 0, 4, 2}), RegionData::Op::Or).Kind(), SIMPLEREGION);
  CRgn r1, r2, r3;
  r1.CreateRectRgn(0, 0, 10, 10);
  r2.CreateRectRgn(5, 5, 15, 15);
  r3.CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(r3.CombineRgn(&r1, &r2, RGN_AND), SIMPLEREGION);
  CRect box;
  r3.GetRgnBox(&box);
  EXPECT_EQ(box, CRect(5, 5, 10, 10));
  EXPECT_TRUE(r3.PtInRegion(9, 9));
  EXPECT_FALSE(r3.PtInRegion(10, 9));
}

// Combining regions of many rectangles: every point as the operation says, and the result in
// its one normal form (what normalising it again leaves unchanged). Rows built without
// normalising go through the same operations.
TEST(GdiRegions, CombinedRegionsHoldTheirPointsInNormalForm) {
  using kv::ui::RegionData;
  constexpr int kSize = 20;
  std::uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  auto randomRegion = [&]() {
    RegionData r;
    for (int k = next(6); k >= 0; --k) {
      int x = next(kSize), y = next(kSize);
      r.UnionRect(RECT{x, y, x + 1 + next(8), y + 1 + next(8)});
    }
    return r;
  };
  const RegionData::Op ops[] = {RegionData::Op::And, RegionData::Op::Or, RegionData::Op::Xor, RegionData::Op::Diff};
  for (int round = 0; round < 300; ++round) {
    RegionData a = randomRegion(), b = randomRegion();
    for (int k = next(4); k > 0; --k) {  // holes, as windows above cut into a window's area
      int x = next(kSize), y = next(kSize);
      b.SubtractRect(RECT{x, y, x + 1 + next(6), y + 1 + next(6)});
    }
    if (round % 3 == 0) {  // rows as a shape rasteriser leaves them: unsorted, overlapping
      RegionData rows;
      for (int y = kSize - 1; y >= 0; --y)
        if (a.Contains(0, y) || next(2)) rows.AppendRowSpan(y, next(5), 3 + next(kSize));
      a = rows;
    }
    for (auto op : ops) {
      RegionData r = RegionData::Combine(a, b, op);
      for (int y = -1; y <= kSize + 8; ++y)
        for (int x = -1; x <= kSize + 8; ++x) {
          bool ia = a.Contains(x, y), ib = b.Contains(x, y);
          bool want = op == RegionData::Op::And ? ia && ib : op == RegionData::Op::Or ? ia || ib : op == RegionData::Op::Xor ? ia != ib : ia && !ib;
          ASSERT_EQ(r.Contains(x, y), want) << round << " op " << static_cast<int>(op) << " at " << x << "," << y;
        }
      RegionData again = r;
      again.Normalize();
      EXPECT_EQ(again, r) << round << " op " << static_cast<int>(op);
      const RECT cut{next(kSize), next(kSize), next(kSize) + 1, next(kSize) + 1};
      RegionData clipped = a, holed = a;
      clipped.IntersectRect(cut);
      holed.SubtractRect(cut);
      EXPECT_EQ(clipped, RegionData::Combine(a, RegionData(cut), RegionData::Op::And)) << round;
      EXPECT_EQ(holed, RegionData::Combine(a, RegionData(cut), RegionData::Op::Diff)) << round;
      RegionData boxed = a;  // a box found before cuts and a move follows them
      (void)boxed.Box();
      boxed.SubtractRect(RECT{5, 5, 7, 6});
      boxed.SubtractRect(cut);
      boxed.Offset(1, 2);
      RegionData fresh = RegionData::Combine(a, RegionData(RECT{5, 5, 7, 6}), RegionData::Op::Diff);
      fresh = RegionData::Combine(fresh, RegionData(cut), RegionData::Op::Diff);
      fresh.Offset(1, 2);
      const RECT b1 = boxed.Box(), b2 = RegionData::Combine(fresh, fresh, RegionData::Op::Or).Box();
      EXPECT_TRUE(EqualRect(&b1, &b2)) << round;
      if (!a.Empty()) {  // a cut of the height of one band, as windows of a row cut their parent
        const RECT& band = a.Rects()[static_cast<size_t>(next(static_cast<int>(a.Rects().size())))];
        const int x = next(kSize + 4) - 2;
        const RECT rowCut{x, band.top, x + 1 + next(9), band.bottom};
        RegionData rowHoled = a;
        rowHoled.SubtractRect(rowCut);
        EXPECT_EQ(rowHoled, RegionData::Combine(a, RegionData(rowCut), RegionData::Op::Diff)) << round;
      }
    }
  }
}

TEST(GdiObjects, LifetimeAndDescriptions) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_DASH, 1, kRed);
  HGDIOBJ old = SelectObject(dc, pen);
  EXPECT_FALSE(DeleteObject(pen));  // still selected
  SelectObject(dc, old);
  LOGPEN lp{};
  EXPECT_EQ(GetObjectA(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(lp.lopnColor, kRed);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(SelectObject(dc, pen), nullptr);  // a dead handle is refused
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects survive
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
  // A wide styled pen draws solid.
  HPEN wide = CreatePen(PS_DOT, 3, kRed);
  GetObjectA(wide, sizeof lp, &lp);
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_SOLID));
  DeleteObject(wide);
  // Memory DCs start on one shared 1x1 monochrome bitmap: each takes it back after its own
  // bitmap, while a bitmap of one DC stays refused to another.
  CDC other;
  other.CreateCompatibleDC(nullptr);
  HBITMAP a = CreateBitmap(2, 2, 1, 32, nullptr), b = CreateBitmap(2, 2, 1, 32, nullptr);
  HGDIOBJ firstA = SelectObject(dc, a), firstB = SelectObject(other, b);
  EXPECT_EQ(firstA, firstB);
  EXPECT_EQ(SelectObject(other, a), nullptr);
  EXPECT_EQ(SelectObject(dc, firstA), a);
  EXPECT_EQ(SelectObject(other, firstB), b);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(firstA, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
}

TEST(GdiDib, SectionBitsAndDrawingSeeEachOther) {
  for (int bpp : {24, 32}) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = 2;  // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* bits = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(h && bits);
    int stride = ((3 * bpp + 31) / 32) * 4;
    auto* p = static_cast<BYTE*>(bits);
    // The first row in memory is the bottom row; bytes are blue, green, red.
    p[0] = 0x11, p[1] = 0x22, p[2] = 0x33;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, h);
    EXPECT_EQ(dc.GetPixel(0, 1), RGB(0x33, 0x22, 0x11)) << bpp;
    dc.SetPixel(2, 0, RGB(0xAA, 0xBB, 0xCC));
    const BYTE* top = p + stride;  // the top row
    EXPECT_EQ(top[2 * (bpp / 8)], 0xCC) << bpp;
    EXPECT_EQ(top[2 * (bpp / 8) + 2], 0xAA) << bpp;
    SelectObject(dc, old);
    DeleteObject(h);
  }
  BITMAPINFO bad{};
  bad.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bad.bmiHeader.biWidth = 100000;
  bad.bmiHeader.biHeight = 100000;
  bad.bmiHeader.biPlanes = 1;
  bad.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiText, FacesMapToInstalledFontsAndMetricsHold) {
  Canvas c(200, 40);
  LOGFONTA lf{};
  lf.lfHeight = -11;
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  c.dc.SelectObject(&font);
  TEXTMETRICA tm{};
  ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmHeight, 11);
  EXPECT_LE(tm.tmHeight, 20);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  CSize one = c.dc.GetTextExtent("W");
  CSize two = c.dc.GetTextExtent("WW");
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(one.cy, tm.tmHeight);
  EXPECT_EQ(c.dc.GetTextExtent("").cx, 0);
  // Drawn text stays inside its extent from the reference point.
  c.dc.SetTextColor(kBlack);
  c.dc.SetBkMode(TRANSPARENT);
  c.dc.TextOut(10, 5, "Hallo Welt");
  CSize ext = c.dc.GetTextExtent("Hallo Welt");
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      if (c.At(x, y) == kWhite) continue;
      bool in = x >= 10 && x < 10 + ext.cx && y >= 5 && y < 5 + ext.cy;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  // An opaque background fills exactly the text cell.
  Canvas o(200, 40);
  o.dc.SelectObject(&font);
  o.dc.SetBkColor(kBlue);
  o.dc.SetBkMode(OPAQUE);
  o.dc.SetTextColor(kBlue);
  o.dc.TextOut(3, 4, "Test");
  CSize e = o.dc.GetTextExtent("Test");
  EXPECT_EQ(o.Count(kBlue), e.cx * e.cy);
}

TEST(GdiText, DrawTextPlacesLines) {
  Canvas c(200, 60);
  CFont font;
  font.CreatePointFont(80, "Arial");
  c.dc.SelectObject(&font);
  int h = c.dc.GetTextExtent("X").cy;
  CRect r(0, 0, 200, 60);
  CRect calc = r;
  EXPECT_EQ(c.dc.DrawText("eins\nzwei", &calc, DT_CALCRECT), 2 * h);
  EXPECT_EQ(calc.Height(), 2 * h);
  EXPECT_EQ(calc.Width(), std::max(c.dc.GetTextExtent("eins").cx, c.dc.GetTextExtent("zwei").cx));
  // Prefix characters vanish ("&&" stays one '&').
  CRect p = r;
  c.dc.DrawText("&Datei && mehr", &p, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(p.Width(), c.dc.GetTextExtent("Datei & mehr").cx);
  // Right alignment ends at the right edge; vertical centring of one line.
  c.dc.SetTextColor(kBlack);
  c.dc.SetBkMode(TRANSPARENT);
  CRect box(0, 0, 100, 40);
  c.dc.DrawText("Ende", &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  int right = -1, top = 100, bottom = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (c.At(x, y) != kWhite) right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_LT(right, 100);
  EXPECT_GE(right, 95);
  EXPECT_GE(top, (40 - h) / 2);
  EXPECT_LT(bottom, (40 - h) / 2 + h);
  // Word breaking wraps within the width.
  CRect narrow(0, 0, c.dc.GetTextExtent("zwei").cx + 2, 100);
  EXPECT_EQ(c.dc.DrawText("eins zwei drei", &narrow, DT_WORDBREAK | DT_CALCRECT), 3 * h);
}

// Texts are kept measured and drawn per face. A text measured before it is drawn, drawn before it
// is measured, or again after more other texts than the tables hold (they turn over) gives the
// same width, ink box and pixels as on a face that never saw it.
TEST(GdiText, KeptTextsMeasureAndDrawAsWhenFirstShaped) {
  const char* texts[] = {"Bank 7", "L\xC3\xA4nge", "    12", "--", "W", "i"};
  struct Seen {
    std::vector<COLORREF> pixels;
    LONG width = 0;
    GLYPHMETRICS glyph{};
  };
  // One text on a fresh canvas with `font`; measured first or drawn first.
  auto see = [](CFont& font, const char* text, bool measureFirst) {
    Canvas c(120, 30);
    c.dc.SelectObject(&font);
    c.dc.SetTextColor(RGB(20, 40, 200));
    c.dc.SetBkMode(TRANSPARENT);
    Seen seen;
    if (measureFirst) seen.width = c.dc.GetTextExtent(text).cx;
    c.dc.TextOut(3, 4, text);
    if (!measureFirst) seen.width = c.dc.GetTextExtent(text).cx;
    ::GetGlyphOutlineA(c.dc.GetSafeHdc(), static_cast<unsigned char>(text[0]), GGO_METRICS, &seen.glyph, 0, nullptr, nullptr);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 120; ++x) seen.pixels.push_back(c.At(x, y));
    return seen;
  };
  auto same = [](const Seen& a, const Seen& b) {
    return a.pixels == b.pixels && a.width == b.width && std::memcmp(&a.glyph, &b.glyph, sizeof a.glyph) == 0;
  };
  LOGFONTA lf{};
  lf.lfHeight = -13;
  std::strcpy(lf.lfFaceName, "Arial");
  CFont measured, drawn;
  ASSERT_TRUE(measured.CreateFontIndirect(&lf));
  ASSERT_TRUE(drawn.CreateFontIndirect(&lf));
  std::vector<Seen> first;
  for (const char* text : texts) {
    first.push_back(see(measured, text, true));
    EXPECT_GT(first.back().width, 0) << text;
    EXPECT_TRUE(same(see(drawn, text, false), first.back())) << text;
  }
  // More other texts on both faces than the tables hold, then the same texts again.
  Canvas other(300, 30);
  for (CFont* font : {&measured, &drawn}) {
    other.dc.SelectObject(font);
    for (int i = 0; i < 9000; ++i) {
      const std::string t = "Zeile " + std::to_string(i);
      other.dc.TextOut(0, 0, t.c_str());
      other.dc.GetTextExtent(t.c_str());
    }
  }
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_TRUE(same(see(drawn, texts[i], true), first[i])) << texts[i];
    EXPECT_TRUE(same(see(measured, texts[i], false), first[i])) << texts[i];
  }
  // A text ends at a NUL; a byte that is no UTF-8 is shown as a replacement, not dropped.
  other.dc.SelectObject(&measured);
  SIZE upToNul{}, plain{}, broken{};
  ::GetTextExtentPoint32A(other.dc.GetSafeHdc(), "Bank\0 7", 7, &upToNul);
  ::GetTextExtentPoint32A(other.dc.GetSafeHdc(), "Bank", 4, &plain);
  ::GetTextExtentPoint32A(other.dc.GetSafeHdc(), "Bank\xFF", 5, &broken);
  EXPECT_EQ(upToNul.cx, plain.cx);
  EXPECT_GT(broken.cx, plain.cx);
}

TEST(GdiPng, DcsAndBitmapsWriteReadablePngs) {
  Canvas c(5, 3);
  c.dc.FillSolidRect(1, 1, 2, 1, kRed);
  auto path = std::filesystem::temp_directory_path() / ("kvui_gdi_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(kv::ui::WriteDcPng(c.dc, path.c_str()));
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 5);
  EXPECT_EQ(cairo_image_surface_get_height(s), 3);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  int stride = cairo_image_surface_get_stride(s) / 4;
  EXPECT_EQ(data[1 * stride + 1] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(data[0] & 0xFFFFFF, 0xFFFFFFu);
  cairo_surface_destroy(s);
  std::filesystem::remove(path);
  EXPECT_FALSE(kv::ui::WriteDcPng(c.dc, "/nonexistent-dir/x.png"));
}

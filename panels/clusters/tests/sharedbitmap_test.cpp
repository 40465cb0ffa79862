// Shared pictures: loading, the embedded form, merging identical pictures, the four ways of
// drawing, and damaged BMP data refused without reading outside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "panels/clusters/sharedbitmap.h"
#include "platform/mfc/file.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/gdi.h"
#include "testing/memcanvas.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

void Put32(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void Put16(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<BYTE>(v);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}

// A BMP file's headers and colour table (zeroed) followed by zeroed rows of `image` bytes.
std::vector<BYTE> BmpHeader(int w, int h, int bits, int colours, int image) {
  const int rows = 54 + 4 * colours;
  std::vector<BYTE> b(static_cast<std::size_t>(rows + image), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, static_cast<std::uint32_t>(rows));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(w));
  Put32(b, 22, static_cast<std::uint32_t>(h));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<std::uint32_t>(bits));
  Put32(b, 34, static_cast<std::uint32_t>(image));
  Put32(b, 46, static_cast<std::uint32_t>(colours));
  return b;
}

// A BMP file of w x h at 24 bits whose pixel (x, y) has the colour colour(x, y).
template <class F>
std::vector<BYTE> Bmp24(int w, int h, F colour) {
  const int stride = ((w * 24 + 31) / 32) * 4;
  std::vector<BYTE> b = BmpHeader(w, h, 24, 0, stride * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = colour(x, y);
      BYTE* p = &b[54 + (h - 1 - y) * stride + x * 3];
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  return b;
}

// An 8-bit palette BMP with two colours, pixel (x, y) taking entry (x + y) % 2.
std::vector<BYTE> Bmp8(int w, int h) {
  const int stride = ((w * 8 + 31) / 32) * 4;
  std::vector<BYTE> b = BmpHeader(w, h, 8, 2, stride * h);
  b[54 + 2] = 255;  // entry 0 red
  b[58 + 0] = 255;  // entry 1 blue
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[62 + y * stride + x] = static_cast<BYTE>((x + y) % 2);
  return b;
}

int ReadFrom(CSharedBitmap& bmp, const std::vector<BYTE>& bytes, ULONGLONG* consumed = nullptr) {
  CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  int ok = bmp.Read(&file);
  if (consumed) *consumed = file.GetPosition();
  return ok;
}

std::vector<BYTE> WriteOut(const CSharedBitmap& bmp) {
  CMemFile file;
  EXPECT_EQ(bmp.Write(&file), 1);
  std::vector<BYTE> out(static_cast<std::size_t>(file.GetLength()));
  file.SeekToBegin();
  file.Read(out.data(), static_cast<UINT>(out.size()));
  return out;
}

using kvtest::Canvas;

// Each pixel of a 16 x 16 picture tells its own coordinates.
COLORREF Coded(int x, int y) { return RGB(x * 10, y * 10, 77); }

}  // namespace

TEST(SharedBitmapTest, EmptyPictureIsTwoZeroBytesBothWays) {
  CSharedBitmap empty;
  EXPECT_EQ(WriteOut(empty), (std::vector<BYTE>{0, 0}));
  CSharedBitmap bmp;
  ASSERT_EQ(ReadFrom(bmp, Bmp24(4, 4, Coded)), 1);
  std::vector<BYTE> data{0, 0, 0x42, 0x4D};
  ULONGLONG consumed = 0;
  EXPECT_EQ(ReadFrom(bmp, data, &consumed), 1);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(bmp.GetHandle(), nullptr);
  EXPECT_EQ(bmp.GetWidth(), 0);
}

TEST(SharedBitmapTest, EmbeddedFormRoundTripsAndMergesIdenticalPictures) {
  for (const auto& bytes : {Bmp24(5, 3, Coded), Bmp8(7, 4)}) {
    CSharedBitmap a, b;
    ASSERT_EQ(ReadFrom(a, bytes), 1);
    std::vector<BYTE> written = WriteOut(a);
    EXPECT_EQ(written, bytes);
    ASSERT_EQ(ReadFrom(b, written), 1);
    EXPECT_EQ(a.GetImp(), b.GetImp());
    EXPECT_EQ(a.GetImp()->GetRefCount(), 2u);
    b.Clear();
    EXPECT_EQ(a.GetImp()->GetRefCount(), 1u);
    EXPECT_NE(a.GetHandle(), nullptr);
  }
}

TEST(SharedBitmapTest, DifferentPicturesStayApartAndCopiesShare) {
  CSharedBitmap a, b;
  ASSERT_EQ(ReadFrom(a, Bmp24(4, 4, Coded)), 1);
  ASSERT_EQ(ReadFrom(b, Bmp24(4, 4, [](int x, int y) { return x == 3 && y == 3 ? 0 : Coded(x, y); })), 1);
  EXPECT_NE(a.GetImp(), b.GetImp());
  CSharedBitmap c(a);
  CSharedBitmap d;
  d = c;
  EXPECT_EQ(d.GetImp(), a.GetImp());
  EXPECT_EQ(a.GetImp()->GetRefCount(), 3u);
  d = d;
  EXPECT_EQ(a.GetImp()->GetRefCount(), 3u);
}

TEST(SharedBitmapTest, PaletteFileFromImageMagickKeepsItsPixels) {
  kvtest::TempDir dir;
  const std::string path = dir.File("r.bmp");
  const std::string make = "convert -size 16x16 xc:red -type palette BMP3:" + path + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) KV_MISSING_PEER("ImageMagick convert");
  CSharedBitmap first, second;
  ASSERT_EQ(first.LoadFile(path.c_str()), 1);
  EXPECT_EQ(first.GetWidth(), 16);
  EXPECT_EQ(first.GetHeight(), 16);
  ASSERT_EQ(second.LoadFile(path.c_str()), 1);
  EXPECT_EQ(first.GetImp(), second.GetImp());
  EXPECT_EQ(first.GetImp()->GetRefCount(), 2u);
  second.Clear();
  EXPECT_NE(first.GetHandle(), nullptr);

  const std::string out = dir.File("w.bmp");
  {
    CFile file(out.c_str(), CFile::modeCreate | CFile::modeWrite);
    ASSERT_EQ(first.Write(&file), 1);
  }
  CSharedBitmap back;
  ASSERT_EQ(back.LoadFile(out.c_str()), 1);
  Canvas canvas(16, 16);
  back.Draw(canvas.dc.m_hDC, 0, 0);
  EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), 256);
  // Another reader takes what was written.
  const std::string check = "convert " + out + " -format '%w %h %[pixel:p{3,3}]' info: 2>/dev/null";
  FILE* pipe = kvtest::Popen(check);
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  std::fgets(line, sizeof line, pipe);
  pclose(pipe);
  EXPECT_TRUE(std::string(line) == "16 16 red" || std::string(line) == "16 16 srgb(255,0,0)") << line;
  // And so does Pillow.
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) KV_MISSING_PEER("python3-pil");
  const std::string pillow = "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                             "print(im.size[0], im.size[1], im.convert(\"RGB\").getpixel((3, 3)))' " + out + " 2>&1";
  pipe = kvtest::Popen(pillow);
  ASSERT_NE(pipe, nullptr);
  char opened[128] = {};
  std::fgets(opened, sizeof opened, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(opened), "16 16 (255, 0, 0)\n");
}

TEST(SharedBitmapTest, DrawCopiesAtNaturalSizeAndStretchesOtherwise) {
  CSharedBitmap bmp;
  ASSERT_EQ(ReadFrom(bmp, Bmp24(16, 16, Coded)), 1);
  Canvas canvas(64, 64);
  bmp.Draw(canvas.dc.m_hDC, 3, 4);
  EXPECT_EQ(canvas.At(3, 4), Coded(0, 0));
  EXPECT_EQ(canvas.At(18, 19), Coded(15, 15));
  EXPECT_EQ(canvas.At(19, 19), kWhite);
  Canvas stretched(64, 64);
  bmp.Draw(stretched.dc.m_hDC, 0, 0, 32, 32);
  EXPECT_EQ(stretched.At(31, 31), Coded(15, 15));
  EXPECT_EQ(stretched.At(1, 1), Coded(0, 0));
  EXPECT_EQ(stretched.At(32, 32), kWhite);
}

TEST(SharedBitmapTest, StretchDrawTakesInclusiveEdgesInsideTheClip) {
  CSharedBitmap bmp;
  ASSERT_EQ(ReadFrom(bmp, Bmp24(4, 4, [](int, int) { return RGB(0, 0, 255); })), 1);
  Canvas canvas(40, 40);
  bmp.StretchDraw(canvas.dc.m_hDC, RECT{10, 10, 19, 19}, RECT{0, 0, 40, 40});
  EXPECT_EQ(canvas.Count(RGB(0, 0, 255)), 100);
  EXPECT_EQ(canvas.At(19, 19), RGB(0, 0, 255));
  Canvas clipped(40, 40);
  bmp.StretchDraw(clipped.dc.m_hDC, RECT{10, 10, 19, 19}, RECT{0, 0, 15, 40});
  EXPECT_EQ(clipped.Count(RGB(0, 0, 255)), 50);
}

TEST(SharedBitmapTest, TileAlignsOnTheOriginAndCopiesOnlyWhatIsInside) {
  CSharedBitmap bmp;
  ASSERT_EQ(ReadFrom(bmp, Bmp24(16, 16, Coded)), 1);
  Canvas canvas(48, 32);
  bmp.Tile(canvas.dc.m_hDC, RECT{5, 5, 40, 20}, 0, 0, RGB(1, 2, 3));
  // First tile from source (5, 5), 11 x 11; the last column from source x 0, 8 wide.
  EXPECT_EQ(canvas.At(5, 5), Coded(5, 5));
  EXPECT_EQ(canvas.At(15, 15), Coded(15, 15));
  EXPECT_EQ(canvas.At(16, 16), Coded(0, 0));
  EXPECT_EQ(canvas.At(32, 5), Coded(0, 5));
  EXPECT_EQ(canvas.At(39, 19), Coded(7, 3));
  EXPECT_EQ(canvas.At(40, 10), kWhite);
  EXPECT_EQ(canvas.At(4, 10), kWhite);
  EXPECT_EQ(canvas.At(10, 20), kWhite);
  CSharedBitmap none;
  Canvas fill(48, 32);
  none.Tile(fill.dc.m_hDC, RECT{5, 5, 40, 20}, 0, 0, RGB(1, 2, 3));
  EXPECT_EQ(fill.Count(RGB(1, 2, 3)), 35 * 15);
}

TEST(SharedBitmapTest, TransparentDrawLetsTheTopLeftColourShowThrough) {
  CSharedBitmap bmp;
  // Black corner colour: every black pixel is transparent, the red cross stays.
  ASSERT_EQ(ReadFrom(bmp, Bmp24(8, 8, [](int x, int y) { return x == 4 || y == 4 ? RGB(255, 0, 0) : RGB(0, 0, 0); })), 1);
  Canvas canvas(20, 20);
  canvas.dc.FillSolidRect(0, 0, 20, 20, RGB(0, 200, 0));
  bmp.DrawTransparent(canvas.dc.m_hDC, 2, 2, CSharedBitmap::kNaturalSize, CSharedBitmap::kNaturalSize, kWhite);
  EXPECT_EQ(canvas.At(2, 2), RGB(0, 200, 0));
  EXPECT_EQ(canvas.At(6, 3), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(3, 6), RGB(255, 0, 0));
  EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), 15);
  EXPECT_EQ(canvas.Count(RGB(0, 200, 0)), 400 - 15);

  // Drawn again at another size, over another colour and with another mask colour, the picture
  // never shows what an earlier drawing made of it.
  Canvas blue(20, 20);
  blue.dc.FillSolidRect(0, 0, 20, 20, RGB(0, 0, 255));
  bmp.DrawTransparent(blue.dc.m_hDC, 0, 0, 16, 16, kWhite);
  EXPECT_EQ(blue.Count(RGB(255, 0, 0)), 2 * 16 + 2 * 16 - 4);
  EXPECT_EQ(blue.Count(RGB(0, 0, 255)), 400 - (2 * 16 + 2 * 16 - 4));
  // A black corner leaves the mask colour unused; a white one ANDs the opaque pixels with it.
  Canvas masked(20, 20);
  masked.dc.FillSolidRect(0, 0, 20, 20, RGB(0, 200, 0));
  bmp.DrawTransparent(masked.dc.m_hDC, 2, 2, CSharedBitmap::kNaturalSize, CSharedBitmap::kNaturalSize, RGB(0, 255, 255));
  EXPECT_EQ(masked.Count(RGB(255, 0, 0)), 15);
  CSharedBitmap white;
  ASSERT_EQ(ReadFrom(white, Bmp24(8, 8, [](int x, int y) { return x == 4 || y == 4 ? RGB(255, 0, 255) : kWhite; })), 1);
  white.DrawTransparent(masked.dc.m_hDC, 2, 2, CSharedBitmap::kNaturalSize, CSharedBitmap::kNaturalSize, RGB(0, 255, 255));
  EXPECT_EQ(masked.Count(RGB(0, 0, 255)), 15);
  white.DrawTransparent(masked.dc.m_hDC, 2, 2, CSharedBitmap::kNaturalSize, CSharedBitmap::kNaturalSize, kWhite);
  EXPECT_EQ(masked.Count(RGB(255, 0, 255)), 15);
  EXPECT_EQ(masked.Count(RGB(0, 200, 0)), 400 - 15);
}

// Headers that lie about their sizes are refused and leave the handle empty.
// A run-length BMP (compression 1 at 8 bits, 2 at 4 bits) with the four-entry table black, red,
// green, blue and the given codes as its rows.
std::vector<BYTE> BmpRunLength(int w, int h, int bits, const std::vector<BYTE>& codes) {
  std::vector<BYTE> b = BmpHeader(w, h, bits, 4, static_cast<int>(codes.size()));
  Put32(b, 30, bits == 8 ? 1 : 2);
  const BYTE table[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  std::memcpy(&b[54], table, sizeof table);
  std::memcpy(&b[70], codes.data(), codes.size());
  return b;
}

TEST(SharedBitmapTest, RunLengthPicturesDrawTheirRunsAndKeepThemWhenWritten) {
  constexpr COLORREF kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    std::vector<COLORREF> top, bottom;
  };
  const Case cases[] = {
      // Bottom row first: a run of 3 and one of 1; then the top row as an absolute run of 3
      // (padded), a run of 1 and the end of the picture.
      {"RLE8", BmpRunLength(4, 2, 8, {3, 1, 1, 2, 0, 0, 0, 3, 3, 2, 1, 0, 1, 3, 0, 1}),
       {kBlue, kGreen, kRed, kBlue},
       {kRed, kRed, kRed, kGreen}},
      // A run of 5 alternating nibbles; then an absolute run of 3 nibbles, a delta over one
      // pixel (which stays entry 0) and a run of 1.
      {"RLE4", BmpRunLength(5, 2, 4, {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 2, 1, 0, 1, 0x30, 0, 1}),
       {kBlue, kRed, kGreen, kBlack, kBlue},
       {kRed, kGreen, kRed, kGreen, kRed}},
      // Damaged codes: an absolute run longer than the data and the row draw what is there.
      {"RLE8 cut short", BmpRunLength(4, 2, 8, {2, 3, 0, 0, 0, 9, 1, 2}),
       {kRed, kGreen, kBlack, kBlack},
       {kBlue, kBlue, kBlack, kBlack}},
  };
  for (const Case& c : cases) {
    CSharedBitmap bmp;
    ASSERT_EQ(ReadFrom(bmp, c.bytes), 1) << c.what;
    ASSERT_NE(bmp.GetHandle(), nullptr) << c.what;
    EXPECT_EQ(bmp.GetWidth(), static_cast<int>(c.top.size())) << c.what;
    EXPECT_EQ(bmp.GetHeight(), 2) << c.what;
    Canvas canvas(8, 4);
    bmp.Draw(canvas.dc.m_hDC, 1, 1);
    for (std::size_t x = 0; x < c.top.size(); ++x) {
      EXPECT_EQ(canvas.At(1 + static_cast<int>(x), 1), c.top[x]) << c.what << " top " << x;
      EXPECT_EQ(canvas.At(1 + static_cast<int>(x), 2), c.bottom[x]) << c.what << " bottom " << x;
    }
    EXPECT_EQ(canvas.At(0, 0), kWhite) << c.what;
    EXPECT_EQ(WriteOut(bmp), c.bytes) << c.what;
  }
}

TEST(SharedBitmapTest, DamagedHeadersAreRefused) {
  struct Case {
    const char* what;
    std::size_t at;
    int width;  // 2 or 4 bytes
    std::uint32_t value;
  };
  const Case cases[] = {
      {"colours used 0xFFFFFFFF", 46, 4, 0xFFFFFFFFu}, {"colours used 257 at 8 bits", 46, 4, 257},
      {"bit count 7", 28, 2, 7},                      {"bit count 0", 28, 2, 0},
      {"core header", 14, 4, 12},                     {"width 2^31-1", 18, 4, 0x7FFFFFFFu},
      {"height 0", 22, 4, 0},                         {"pixel offset past the end", 10, 4, 0x7FFFFFF0u},
      {"pixel offset inside the table", 10, 4, 20},   {"image size below the rows", 34, 4, 8},
      {"huge image size", 34, 4, 0xFFFFFF00u},        {"bitfields", 30, 4, 3},
      {"RLE4 at 8 bits", 30, 4, 2},            {"planes 2", 26, 2, 2},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = Bmp8(7, 4);
    if (c.width == 2)
      Put16(bytes, c.at, c.value);
    else
      Put32(bytes, c.at, c.value);
    CSharedBitmap bmp;
    ASSERT_EQ(ReadFrom(bmp, Bmp8(3, 3)), 1);
    EXPECT_EQ(ReadFrom(bmp, bytes), 0) << c.what;
    EXPECT_EQ(bmp.GetHandle(), nullptr) << c.what;
    EXPECT_TRUE(bmp.GetImp()->IsEmpty()) << c.what;
  }
  std::vector<BYTE> cut = Bmp8(7, 4);
  cut.resize(cut.size() - 1);
  CSharedBitmap bmp;
  EXPECT_EQ(ReadFrom(bmp, cut), 0);
  std::vector<BYTE> runs24 = Bmp24(4, 4, Coded);
  Put32(runs24, 30, 1);
  EXPECT_EQ(ReadFrom(bmp, runs24), 0);
}

// Random damage: every read ends cleanly, inside the data (the sanitizer watches the reads).
TEST(SharedBitmapTest, SeededMutationsNeverReadOutsideTheData) {
  std::mt19937 rng(150);
  const std::vector<std::vector<BYTE>> seeds{Bmp8(7, 4), Bmp24(5, 3, Coded),
                                              BmpRunLength(4, 2, 8, {3, 1, 1, 2, 0, 0, 0, 3, 3, 2, 1, 0, 1, 3, 0, 1})};
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<BYTE> bytes = seeds[round % seeds.size()];
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      // The run-length seed is damaged in its codes too.
      const std::size_t span = round % seeds.size() == 2 ? bytes.size() : std::min<std::size_t>(bytes.size(), 70);
      std::size_t at = rng() % span;
      bytes[at] = static_cast<BYTE>(rng());
    }
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    // A heap copy of exactly the data's size, so any read past it is caught.
    std::vector<BYTE> exact(bytes);
    CSharedBitmap bmp;
    int ok = ReadFrom(bmp, exact);
    if (ok) {
      ++accepted;
      EXPECT_GE(bmp.GetWidth(), 0);
      std::vector<BYTE> again = WriteOut(bmp);
      CSharedBitmap back;
      EXPECT_EQ(ReadFrom(back, again), 1);
    } else {
      EXPECT_EQ(bmp.GetHandle(), nullptr);
    }
  }
  EXPECT_GT(accepted, 0);
}

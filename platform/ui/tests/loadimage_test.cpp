// Pictures loaded with LoadImage: .bmp files read by path, bounded against damaged files, and
// registered bitmaps by name, as device bitmaps or DIB sections, at their size or stretched.
#include "ui_test_util.h"

#include <cstring>
#include <fstream>
#include <random>

#include "platform/ui/resource.h"
#include "testing/tempdir.h"

namespace {

void Put32(std::vector<std::uint8_t>& d, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 24-bit bottom-up file of `w` x `h` whose pixel (x, y) is RGB(40 x, 40 y, 200), with `gap`
// bytes between the header and the rows.
std::vector<std::uint8_t> Bmp24(int w, int h, int gap) {
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  const size_t offBits = 14 + 40 + static_cast<size_t>(gap);
  std::vector<std::uint8_t> d(offBits + stride * static_cast<size_t>(h), 0);
  d[0] = 'B', d[1] = 'M';
  Put32(d, 2, static_cast<std::uint32_t>(d.size()));
  Put32(d, 10, static_cast<std::uint32_t>(offBits));
  Put32(d, 14, 40);
  Put32(d, 18, static_cast<std::uint32_t>(w));
  Put32(d, 22, static_cast<std::uint32_t>(h));
  d[26] = 1, d[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t at = offBits + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
      d[at] = 200, d[at + 1] = static_cast<std::uint8_t>(40 * y), d[at + 2] = static_cast<std::uint8_t>(40 * x);
    }
  return d;
}

// An 8-bit top-down 2 x 2 file with a two-colour table: red above, blue below.
std::vector<std::uint8_t> Bmp8() {
  std::vector<std::uint8_t> d(14 + 40 + 8 + 8, 0);
  d[0] = 'B', d[1] = 'M';
  Put32(d, 2, static_cast<std::uint32_t>(d.size()));
  Put32(d, 10, 14 + 40 + 8);
  Put32(d, 14, 40);
  Put32(d, 18, 2);
  Put32(d, 22, static_cast<std::uint32_t>(-2));
  d[26] = 1, d[28] = 8;
  Put32(d, 46, 2);
  d[54 + 2] = 255;  // colour 0: red (blue, green, red, 0)
  d[58 + 0] = 255;  // colour 1: blue
  d[62] = 0, d[63] = 0, d[66] = 1, d[67] = 1;
  return d;
}

class LoadImageTest : public kvtest::UiTest {
 protected:
  void TearDown() override {
    kv::ui::ResetResourcesForTesting();
    UiTest::TearDown();
  }
  std::string Save(const std::vector<std::uint8_t>& bytes, const std::string& name = "bild.bmp") {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static COLORREF Pixel(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
  }
  static SIZE Size(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
  }
  kvtest::TempDir dir_;
};

TEST_F(LoadImageTest, ABmpFileLoadsAsDeviceBitmapOrDibSectionAtItsSizeOrStretched) {
  const std::string path = Save(Bmp24(3, 2, 6));
  for (UINT flags : {LR_LOADFROMFILE, LR_LOADFROMFILE | LR_CREATEDIBSECTION}) {
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, flags));
    ASSERT_NE(bitmap, nullptr) << flags;
    EXPECT_EQ(Size(bitmap).cx, 3);
    EXPECT_EQ(Size(bitmap).cy, 2);
    EXPECT_EQ(Pixel(bitmap, 0, 0), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(bitmap, 2, 1), RGB(80, 40, 200));
    DeleteObject(bitmap);
  }
  auto stretched = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 6, 4, LR_LOADFROMFILE));
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(Size(stretched).cx, 6);
  EXPECT_EQ(Pixel(stretched, 5, 3), RGB(80, 40, 200));
  DeleteObject(stretched);
  // Without LR_LOADFROMFILE the name is a registered bitmap's.
  auto packed = kv::ui::PackedDibFromBmpFile(Bmp24(3, 2, 0).data(), Bmp24(3, 2, 0).size());
  ASSERT_TRUE(packed);
  kv::ui::RegisterBitmapResource(nullptr, 77, *packed);
  auto resource = static_cast<HBITMAP>(LoadImageA(nullptr, MAKEINTRESOURCEA(77), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(Pixel(resource, 1, 1), RGB(40, 40, 200));
  DeleteObject(resource);
  auto indexed = static_cast<HBITMAP>(LoadImageA(nullptr, Save(Bmp8(), "acht.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(Pixel(indexed, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(Pixel(indexed, 0, 1), RGB(0, 0, 255));
  DeleteObject(indexed);
  std::vector<std::uint8_t> tooMany = Bmp8();
  Put32(tooMany, 46, 300);
  EXPECT_FALSE(kv::ui::PackedDibFromBmpFile(tooMany.data(), tooMany.size()));
  std::vector<std::uint8_t> tableOverRows = Bmp8();
  Put32(tableOverRows, 46, 3);  // the table would run into the rows
  EXPECT_FALSE(kv::ui::PackedDibFromBmpFile(tableOverRows.data(), tableOverRows.size()));
  EXPECT_EQ(LoadImageA(nullptr, path.c_str(), 1 /* an icon */, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadImageA(nullptr, (dir_ / "fehlt.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadImageA(nullptr, dir_.Path().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST_F(LoadImageTest, DamagedFilesAreRefusedWhereverTheyAreCutOrChanged) {
  const std::vector<std::uint8_t> good = Bmp24(5, 3, 2);
  ASSERT_TRUE(kv::ui::PackedDibFromBmpFile(good.data(), good.size()));
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(kv::ui::PackedDibFromBmpFile(good.data(), cut)) << cut;
  }
  struct Case {
    const char* name;
    size_t at;
    std::uint32_t value;
  } damaged[] = {
      {"magic", 0, 0x4D41},           {"rows before the table", 10, 20},  {"rows past the end", 10, 5000},
      {"header past the end", 14, 999}, {"header too small", 14, 12},      {"width", 18, 0x7FFFFFFF},
      {"height", 22, 0x80000000},     {"depth", 28, 17},                  {"compressed", 30, 1},
  };
  for (const Case& c : damaged) {
    std::vector<std::uint8_t> d = good;
    if (c.at == 28) {
      d[28] = static_cast<std::uint8_t>(c.value);
    } else {
      Put32(d, c.at, c.value);
    }
    EXPECT_FALSE(kv::ui::PackedDibFromBmpFile(d.data(), d.size())) << c.name;
    EXPECT_EQ(LoadImageA(nullptr, Save(d).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr) << c.name;
  }
  // Random damage never reads outside the file (the sanitizers watch) and gives a picture or none.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> d = good;
    for (int i = 0; i < 3; ++i) d[random() % 60] = static_cast<std::uint8_t>(random());
    auto dib = kv::ui::PackedDibFromBmpFile(d.data(), d.size());
    if (dib) {
      BITMAPINFOHEADER h;
      std::vector<RGBQUAD> colours;
      std::vector<std::uint32_t> pixels;
      EXPECT_TRUE(kv::ui::DecodePackedDib(dib->data(), dib->size(), h, colours, pixels));
    }
  }
}

}  // namespace

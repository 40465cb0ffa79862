// Resources as data: strings through the installed source, dialog and bitmap resources, and the
// packed-bitmap reader fed damaged input.
#include "ui_test_util.h"

#include <cstring>

#include "platform/ui/shellapi.h"

namespace {

class ResourceTest : public kvtest::UiTest {
 protected:
  void TearDown() override {
    kv::ui::ResetResourcesForTesting();
    UiTest::TearDown();
  }
};

std::vector<std::uint8_t> Dib8(int w, int h, const std::vector<COLORREF>& table, const std::vector<std::uint8_t>& idx) {
  BITMAPINFOHEADER bh{};
  bh.biSize = sizeof bh;
  bh.biWidth = w;
  bh.biHeight = h;  // bottom-up
  bh.biPlanes = 1;
  bh.biBitCount = 8;
  bh.biClrUsed = static_cast<DWORD>(table.size());
  std::vector<std::uint8_t> out(sizeof bh);
  std::memcpy(out.data(), &bh, sizeof bh);
  for (COLORREF c : table) out.insert(out.end(), {static_cast<std::uint8_t>(GetBValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                                   static_cast<std::uint8_t>(GetRValue(c)), 0});
  size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = idx[static_cast<size_t>(y * w + x)];
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

TEST_F(ResourceTest, StringsComeFromTheInstalledSourceAndFallBackToTheProgram) {
  char buf[8];
  EXPECT_EQ(LoadStringA(nullptr, 1, buf, sizeof buf), 0);  // no source yet
  EXPECT_STREQ(buf, "");
  auto module = reinterpret_cast<HMODULE>(0x1234);
  kv::ui::SetStringSource([module](HMODULE m, UINT id) -> std::optional<std::string> {
    if (m == module && id == 1) return std::string("Modul");
    if (!m && id == 2) return std::string("Übernehmen");
    return std::nullopt;
  });
  EXPECT_EQ(LoadStringA(module, 1, buf, sizeof buf), 5);
  EXPECT_EQ(LoadStringA(module, 2, buf, sizeof buf), 7);  // cut to the buffer, always terminated
  EXPECT_EQ(std::strlen(buf), 7u);
  EXPECT_STREQ(kv::ui::LoadResString(2), "Übernehmen");
}

TEST_F(ResourceTest, BitmapsLoadTopRowFirstAndDamagedDataIsRefusedAtEveryCut) {
  auto dib = Dib8(3, 2, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}, {0, 1, 2, 2, 1, 0});
  kv::ui::RegisterBitmapResource(nullptr, 5, dib);
  HBITMAP bmp = LoadBitmapA(nullptr, MAKEINTRESOURCEA(5));
  ASSERT_TRUE(bmp);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(0, 0, 255));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  BITMAPINFOHEADER h;
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> px;
  for (size_t cut = 0; cut < dib.size(); ++cut)
    EXPECT_FALSE(kv::ui::DecodePackedDib(dib.data(), cut, h, colours, px)) << "cut at " << cut;
  auto bad = dib;
  bad[sizeof(BITMAPINFOHEADER) + 3 * 4] = 7;  // an index past the colour table
  EXPECT_FALSE(kv::ui::DecodePackedDib(bad.data(), bad.size(), h, colours, px));
  auto huge = dib;
  LONG width = 1 << 20;
  std::memcpy(huge.data() + 4, &width, sizeof width);
  EXPECT_FALSE(kv::ui::DecodePackedDib(huge.data(), huge.size(), h, colours, px));
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(6)), nullptr);
}

TEST_F(ResourceTest, MappedBitmapsTakeTheSystemsButtonColours) {
  auto dib = Dib8(5, 1, {RGB(0, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 255, 255), RGB(255, 0, 255)},
                  {0, 1, 2, 3, 4});
  kv::ui::RegisterBitmapResource(nullptr, 6, dib);
  HBITMAP bmp = CreateMappedBitmap(nullptr, 6, 0, nullptr, 0);
  ASSERT_TRUE(bmp);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  EXPECT_EQ(GetPixel(mem, 0, 0), GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(GetPixel(mem, 1, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(mem, 2, 0), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(mem, 3, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(GetPixel(mem, 4, 0), RGB(255, 0, 255));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  EXPECT_EQ(CreateMappedBitmap(nullptr, 7, 0, nullptr, 0), nullptr);
}

TEST_F(ResourceTest, DialogTemplatesAreFoundByIdAndMeasuredInDialogUnits) {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | DS_SETFONT;
  t.cx = 100, t.cy = 40;
  kv::ui::DialogItemTemplate b;
  b.id = 1;
  b.className = "BUTTON";
  b.text = "OK";
  b.x = 4, b.y = 8, b.cx = 40, b.cy = 16;
  t.items.push_back(b);
  kv::ui::RegisterDialogTemplate(nullptr, 77, t);
  auto module = reinterpret_cast<HMODULE>(0x99);
  EXPECT_EQ(kv::ui::FindDialogTemplate(module, MAKEINTRESOURCEA(77)), kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(77)));
  HWND d = CreateDialogParamA(module, MAKEINTRESOURCEA(77), nullptr, nullptr, 0);
  ASSERT_TRUE(d);
  RECT units{4, 8, 44, 24};
  MapDialogRect(d, &units);
  RECT br;
  GetWindowRect(GetDlgItem(d, 1), &br);
  RECT dr;
  GetWindowRect(d, &dr);
  EXPECT_EQ(br.left - dr.left, units.left);
  EXPECT_EQ(br.top - dr.top, units.top);
  EXPECT_EQ(br.right - br.left, units.right - units.left);
  RECT client;
  GetClientRect(d, &client);
  RECT size{0, 0, 100, 40};
  MapDialogRect(d, &size);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(78), nullptr, nullptr, 0), nullptr);
  DestroyWindow(d);
}

TEST_F(ResourceTest, SystemIconsAreSharedAndDrawTheirMarkOnAColouredShape) {
  HICON hand = LoadIconA(nullptr, IDI_HAND);
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(LoadIconA(nullptr, IDI_HAND), hand);
  HICON warning = LoadIconA(nullptr, IDI_EXCLAMATION);
  ASSERT_NE(warning, nullptr);
  EXPECT_NE(warning, hand);
  EXPECT_NE(LoadIconA(nullptr, IDI_ASTERISK), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(32600)), nullptr);

  const int size = GetSystemMetrics(SM_CXICON);
  HDC dc = CreateCompatibleDC(nullptr);
  std::uint32_t* bits = nullptr;
  HBITMAP bm = kv::ui::CreateDib32(size, size, &bits);
  HGDIOBJ old = SelectObject(dc, bm);
  for (int i = 0; i < size * size; ++i) bits[i] = 0x00FF00;
  ASSERT_TRUE(DrawIcon(dc, 0, 0, hand));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0)) << "outside the disc stays";
  EXPECT_EQ(GetPixel(dc, size / 2, size / 2), RGB(255, 255, 255)) << "the mark";
  EXPECT_EQ(GetPixel(dc, size / 4, size / 2), RGB(0xD0, 0x20, 0x20)) << "the disc";
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
}

}  // namespace

#include "coolmenu_fixture.h"

#include "platform/ui/bars.h"
#include "platform/ui/resource.h"

namespace kvtest {

std::vector<std::uint8_t> ImageStrip(const std::vector<COLORREF>& colours, int width, int height) {
  // 8 bits per pixel with a palette: entry 0 light grey, then the images' colours.
  const int w = width * static_cast<int>(colours.size()), h = height;
  const int stride = (w + 3) & ~3;
  const size_t paletteSize = (colours.size() + 1) * 4;
  std::vector<std::uint8_t> d(40 + paletteSize + static_cast<size_t>(stride) * h);
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40), put32(4, static_cast<std::uint32_t>(w)), put32(8, static_cast<std::uint32_t>(h));
  d[12] = 1, d[14] = 8;
  put32(32, static_cast<std::uint32_t>(colours.size() + 1));
  auto palette = [&](size_t index, COLORREF c) {
    d[40 + index * 4] = GetBValue(c), d[40 + index * 4 + 1] = GetGValue(c), d[40 + index * 4 + 2] = GetRValue(c);
  };
  palette(0, RGB(192, 192, 192));
  for (size_t i = 0; i < colours.size(); ++i) palette(i + 1, colours[i]);
  for (int row = 0; row < h; ++row) {
    const int y = h - 1 - row;  // bottom-up rows
    for (int x = 0; x < w; ++x) {
      const int ix = x % width;
      const bool inside = ix >= 4 && ix < 12 && y >= 4 && y < 11;
      d[40 + paletteSize + static_cast<size_t>(row) * stride + static_cast<size_t>(x)] = inside ? static_cast<std::uint8_t>(x / width + 1) : 0;
    }
  }
  return d;
}

std::vector<std::uint8_t> ToolData(const std::vector<UINT>& ids, int width, int height) {
  std::vector<std::uint8_t> d;
  auto word = [&](UINT v) { d.push_back(static_cast<std::uint8_t>(v)), d.push_back(static_cast<std::uint8_t>(v >> 8)); };
  word(1), word(static_cast<UINT>(width)), word(static_cast<UINT>(height)), word(static_cast<UINT>(ids.size()));
  for (UINT id : ids) word(id);
  return d;
}

void CoolMenuTest::SetUp() {
  UiTest::SetUp();
  kv::ui::ResetResourcesForTesting();
  frame_ = new CFrameWnd;
  ASSERT_TRUE(frame_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400)));
  menus_ = std::make_unique<CCoolMenuManager>();
  menus_->Install(frame_);
}

void CoolMenuTest::TearDown() {
  menus_.reset();
  if (frame_ != nullptr) frame_->DestroyWindow();
  Pump();
  kv::ui::ResetResourcesForTesting();
  UiTest::TearDown();
}

}  // namespace kvtest

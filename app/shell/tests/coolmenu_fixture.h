// Tool-bar resources and a frame with the menu manager installed, for the menu tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell/coolmenu.h"
#include "platform/ui/docview.h"
#include "ui_test_util.h"

namespace kvtest {

constexpr int kImageW = 16;
constexpr int kImageH = 15;

// A packed 24-bit DIB of `count` images: light grey (the button face after colour mapping)
// around a square of the image's own colour at (4, 4) to (12, 11).
std::vector<std::uint8_t> ImageStrip(const std::vector<COLORREF>& colours, int width = kImageW, int height = kImageH);
// RT_TOOLBAR data: version 1, the image size, the commands (0: separator).
std::vector<std::uint8_t> ToolData(const std::vector<UINT>& ids, int width = kImageW, int height = kImageH);

class CoolMenuTest : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  CFrameWnd* frame_ = nullptr;
  std::unique_ptr<CCoolMenuManager> menus_;
};

}  // namespace kvtest

#include "app/framework/flatbar.h"

#include <chrono>

#include "app/framework/packeddib.h"
#include "platform/ui/bars.h"
#include "platform/ui/recorder.h"
#include "platform/ui/resource.h"
#include "ui_test_util.h"

namespace {

using kv::ui::testing::MoveMouse;

constexpr UINT kIds[] = {4001, ID_SEPARATOR, 4002, 4003};

class FlatBarTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    SetComCtlVersionForTesting(std::nullopt);
    parent_.Attach(kvtest::MakeTop("frame", 20, 20, 300, 120, WS_OVERLAPPED | WS_VISIBLE));
    other_ = kvtest::MakeChild(parent_.GetSafeHwnd(), "other", 0, 60, 300, 60);
  }
  void TearDown() override {
    bar_.DestroyWindow();
    ::DestroyWindow(parent_.Detach());
    SetComCtlVersionForTesting(std::nullopt);
    kvtest::UiTest::TearDown();
  }
  void MakeBar() {
    ASSERT_TRUE(bar_.Create(&parent_, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    ASSERT_TRUE(bar_.SetButtons(kIds, 4));
    bar_.MoveWindow(0, 0, 300, 30);
    kv::ui::testing::PumpMessages();
  }
  RECT Item(int index) {
    RECT r{};
    bar_.GetItemRect(index, &r);
    return r;
  }
  COLORREF Centre(int index) {
    const RECT r = Item(index);
    kv::ui::CRecordingDC dc(300, 30);
    RECT all{0, 0, 300, 30};
    bar_.PaintButtons(&dc, all);
    return dc.GetPixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  CWnd parent_;
  HWND other_ = nullptr;
  CFlatBar bar_;
};

TEST_F(FlatBarTest, LibraryVersionDecidesWhoDrawsTheFlatLook) {
  DWORD major = 0, minor = 0;
  EXPECT_EQ(GetComCtlVersion(&major, &minor), E_FAIL);
  EXPECT_EQ(GetComCtlVersion(nullptr, &minor), E_INVALIDARG);
  EXPECT_TRUE(IsOldComCtl());
  struct Case {
    DWORD major, minor;
    bool old;
  };
  const Case cases[] = {{4, 70, true}, {4, 71, false}, {5, 80, false}, {6, 0, false}};
  for (const Case& c : cases) {
    SetComCtlVersionForTesting(std::make_pair(c.major, c.minor));
    EXPECT_EQ(GetComCtlVersion(&major, &minor), S_OK);
    EXPECT_EQ(IsOldComCtl() != FALSE, c.old) << c.major << "." << c.minor;
  }
  SetComCtlVersionForTesting(std::make_pair(5u, 80u));
  MakeBar();
  EXPECT_NE(bar_.GetStyle() & TBSTYLE_FLAT, 0u) << "native flat style";
}

TEST_F(FlatBarTest, CheckedButtonShowsLightUnlessUnderTheMouse) {
  MakeBar();
  EXPECT_EQ(bar_.GetStyle() & TBSTYLE_FLAT, 0u) << "drawn by the bar itself";
  bar_.SetButtonStyle(0, TBBS_CHECKBOX | TBBS_CHECKED);
  ASSERT_NE(bar_.GetLightColor(), bar_.GetFaceColor());
  const RECT r = Item(0);
  MoveMouse(other_, 150, 30);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(Centre(0), bar_.GetLightColor());
  EXPECT_EQ(Centre(2), bar_.GetFaceColor());
  MoveMouse(bar_.GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(Centre(0), bar_.GetFaceColor());
}

// A disabled button shows its image's shape in the shadow colour with the highlight one pixel below
// and right; the face around the image keeps the face colour.
TEST_F(FlatBarTest, ADisabledButtonShowsItsImageEmbossedOnTheFace) {
  constexpr int kW = 16, kH = 15;
  std::vector<COLORREF> pixels(kW * kH, RGB(192, 192, 192));
  for (int y = 3; y <= 10; ++y)
    for (int x = 4; x <= 11; ++x) pixels[static_cast<size_t>(y) * kW + x] = RGB(255, 0, 0);
  std::vector<std::uint8_t> data;
  for (unsigned v : {1u, static_cast<unsigned>(kW), static_cast<unsigned>(kH), 1u, 4001u}) {
    data.push_back(static_cast<std::uint8_t>(v & 0xFF));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  kv::ui::RegisterToolBarResource(nullptr, 900, std::move(data));
  kv::ui::RegisterBitmapResource(nullptr, 900, kv::app::PackDib24(pixels, kW, kH));
  ASSERT_TRUE(bar_.Create(&parent_, WS_CHILD | WS_VISIBLE | CBRS_TOP));
  ASSERT_TRUE(bar_.LoadToolBar(900));
  bar_.MoveWindow(0, 0, 300, 30);
  bar_.SetButtonStyle(0, bar_.GetButtonStyle(0) | TBBS_DISABLED);
  kv::ui::testing::PumpMessages();
  MoveMouse(other_, 150, 30);
  const RECT r = Item(0);
  kv::ui::CRecordingDC dc(300, 30);
  RECT all{0, 0, 300, 30};
  bar_.PaintButtons(&dc, all);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW), light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  int shadows = 0, lights = 0, faces = 0;
  for (int y = r.top + 1; y < r.bottom - 1; ++y)
    for (int x = r.left + 1; x < r.right - 1; ++x) {
      const COLORREF c = dc.GetPixel(x, y);
      shadows += c == shadow ? 1 : 0;
      lights += c == light ? 1 : 0;
      faces += c == bar_.GetFaceColor() ? 1 : 0;
    }
  EXPECT_EQ(shadows, 64) << "the 8 x 8 square";
  EXPECT_EQ(lights, 15) << "its right and bottom edge moved by one";
  EXPECT_EQ(faces, (r.right - r.left - 2) * (r.bottom - r.top - 2) - 64 - 15);
}

TEST_F(FlatBarTest, RaisedUnderTheMouseAndFlatAgainOnceThePointerLeaves) {
  MakeBar();
  const RECT r = Item(2);
  MoveMouse(bar_.GetSafeHwnd(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(bar_.GetHotIndex(), 2);
  {
    kv::ui::CRecordingDC dc(300, 30);
    RECT all{0, 0, 300, 30};
    bar_.PaintButtons(&dc, all);
    const auto lines = dc.Recorder().Lines({"Draw3dRect"});
    ASSERT_EQ(lines.size(), 2u) << "the separator and the raised button";
  }
  // Off the bar without another message reaching it: the timer clears the hot button.
  ::SetCursorPos(5, 5);
  EXPECT_EQ(bar_.GetHotIndex(), 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(kvtest::PumpUntil([&] { return bar_.GetHotIndex() == -1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(FlatBarTest, AButtonTextStandsCentredBelowTheImage) {
  MakeBar();
  bar_.SetSizes(SIZE{40, 36}, SIZE{16, 15});
  bar_.RecalcImageOffset();
  kv::ui::CRecordingDC plain(300, 40);
  RECT all{0, 0, 300, 40};
  bar_.PaintButtons(&plain, all);
  EXPECT_TRUE(plain.Recorder().Lines({"DrawText"}).empty());

  char text[] = "Play";
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = text;
  ASSERT_TRUE(bar_.GetToolBarCtrl().SetButtonInfo(2, &info));
  bar_.RecalcImageOffset();
  kv::ui::CRecordingDC dc(300, 40);
  bar_.PaintButtons(&dc, all);
  const RECT r = Item(2);
  // With a text the image sits at the bar's top border (1 pixel), the text in the strip below it.
  const RECT below{r.left + 3, r.top + 1 + 15 + 1, r.right - 3, r.bottom - 3};
  const std::string expected = "DrawText(\"Play\"," + std::to_string(below.left) + "," + std::to_string(below.top) + "," +
                               std::to_string(below.right) + "," + std::to_string(below.bottom) + "," +
                               std::to_string(DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX) + ")";
  EXPECT_EQ(dc.Recorder().Lines({"DrawText"}), std::vector<std::string>{expected});
}

TEST_F(FlatBarTest, CommandUiWritesButtonStyles) {
  MakeBar();
  CFlatBarCmdUI ui;
  ui.m_pOther = &bar_;
  ui.m_nIndex = 2;
  ui.Enable(FALSE);
  EXPECT_TRUE(ui.m_bEnableChanged);
  EXPECT_NE(bar_.GetButtonStyle(2) & TBBS_DISABLED, 0u);
  ui.Enable(TRUE);
  EXPECT_EQ(bar_.GetButtonStyle(2) & TBBS_DISABLED, 0u);
  struct Case {
    int check;
    UINT set, clear;
  };
  const Case cases[] = {{1, TBBS_CHECKED | TBSTYLE_CHECK, TBBS_INDETERMINATE},
                        {2, TBBS_INDETERMINATE | TBSTYLE_CHECK, TBBS_CHECKED},
                        {0, TBSTYLE_CHECK, TBBS_CHECKED | TBBS_INDETERMINATE}};
  for (const Case& c : cases) {
    ui.SetCheck(c.check);
    EXPECT_EQ(bar_.GetButtonStyle(2) & c.set, c.set) << c.check;
    EXPECT_EQ(bar_.GetButtonStyle(2) & c.clear, 0u) << c.check;
  }
}

}  // namespace

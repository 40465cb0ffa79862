// The MDI area's wallpaper, its client window keeping minimised children in sight, and the
// off-screen DC.
#include "app/framework/wallpaper.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/framework/baseapp.h"
#include "base/ui/drawhelpers.h"
#include "framework_fixture.h"
#include "platform/ui/app.h"
#include "platform/ui/capture.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

void Put32(std::vector<std::uint8_t>& d, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 32-bit top-down 2 x 2 file: red, green / blue, white.
std::vector<std::uint8_t> Bmp2x2() {
  std::vector<std::uint8_t> d(14 + 40 + 16, 0);
  d[0] = 'B', d[1] = 'M';
  Put32(d, 2, static_cast<std::uint32_t>(d.size()));
  Put32(d, 10, 54);
  Put32(d, 14, 40);
  Put32(d, 18, 2);
  Put32(d, 22, static_cast<std::uint32_t>(-2));
  d[26] = 1, d[28] = 32;
  const COLORREF px[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
  for (int i = 0; i < 4; ++i) {
    d[54 + 4 * i] = GetBValue(px[i]), d[55 + 4 * i] = GetGValue(px[i]), d[56 + 4 * i] = GetRValue(px[i]);
  }
  return d;
}

class WallpaperTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::SetConfigRootForTesting(dir_.Path());
    kv::registry::ReloadForTesting();
    CMDIClient::ResetLastSizeForTesting();
    main_ = new CMDIFrameWnd;
    ASSERT_TRUE(main_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400)));
    app_.m_pMainWnd = main_;
  }
  void TearDown() override {
    if (client_) client_->UnsubclassWindow();
    main_->DestroyWindow();
    kv::ui::testing::PumpMessages();
    app_.m_pMainWnd = nullptr;
    g_wallpaper.Set(CWallpaper::kNone, nullptr);
    kv::ui::ResetResourcesForTesting();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    kvtest::UiTest::TearDown();
  }
  void SetWallpaperValue(const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Wallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  // Subclasses the MDI client (the constructor loads the wallpaper) and paints it.
  void Attach() {
    client_ = std::make_unique<CMDIClient>();
    ASSERT_TRUE(client_->SubclassWindow(main_->m_hWndMDIClient));
    // The frame paints first (it does not clip its children), then the client over it.
    kv::ui::testing::PumpMessages();
    ::RedrawWindow(main_->m_hWndMDIClient, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    kv::ui::testing::PumpMessages();
  }
  COLORREF At(int x, int y) { return kv::ui::GetWindowPixel(main_->m_hWndMDIClient, x, y); }

  CBaseApp app_;
  CMDIFrameWnd* main_ = nullptr;
  std::unique_ptr<CMDIClient> client_;
  kvtest::TempDir dir_;
};

TEST_F(WallpaperTest, AFileNamedInTheRegistryIsTiledOverTheClient) {
  const std::string path = dir_ / "tapete.bmp";
  const auto bytes = Bmp2x2();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  SetWallpaperValue(path);
  Attach();
  EXPECT_EQ(g_wallpaper.GetKind(), CWallpaper::kFile);
  EXPECT_EQ(g_wallpaper.GetWidth(), 2);
  for (int y : {0, 1, 100, 101})
    for (int x : {0, 1, 52, 53}) EXPECT_EQ(At(x, y), At(x % 2, y % 2)) << x << "," << y;
  EXPECT_EQ(At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(At(3, 1), RGB(255, 255, 255));
}

TEST_F(WallpaperTest, AMissingFileLeavesTheWorkspaceColourAndTheDefaultPictureDependsOnTheDisplay) {
  SetWallpaperValue((dir_ / "fehlt.bmp").c_str());
  Attach();
  EXPECT_EQ(g_wallpaper.GetKind(), CWallpaper::kNone);
  EXPECT_EQ(g_wallpaper.GetBitmap(), nullptr);
  EXPECT_EQ(At(10, 10), GetSysColor(COLOR_APPWORKSPACE));
  EXPECT_EQ(At(200, 150), GetSysColor(COLOR_APPWORKSPACE));

  // The default picture is a resource chosen by colour depth; a display of exactly 256 colours
  // takes the 256-colour one.
  auto packed = kv::ui::PackedDibFromBmpFile(Bmp2x2().data(), Bmp2x2().size());
  ASSERT_TRUE(packed);
  kv::ui::RegisterBitmapResource(nullptr, "WALLPAPER1", *packed);
  struct Case {
    const char* screen;
    const char* name;
  } cases[] = {{"800x600x8", "WALLPAPER256"}, {"800x600x16", "WALLPAPER1"}, {"800x600x32", "WALLPAPER1"}};
  for (const Case& c : cases) {
    setenv("KV_UI_SCREEN", c.screen, 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("headless"));
    kv::app::ResetDisplayColorCountForTesting();
    EXPECT_STREQ(GetDefaultWallpaperName(), c.name) << c.screen;
  }
  unsetenv("KV_UI_SCREEN");
  kv::ui::SelectBackendForTesting("headless");
  kv::app::ResetDisplayColorCountForTesting();
  g_wallpaper.Set(CWallpaper::kResource, nullptr);
  EXPECT_EQ(g_wallpaper.GetKind(), CWallpaper::kResource);
  g_wallpaper.Set(7, nullptr);  // not a kind: nothing changes
  EXPECT_EQ(g_wallpaper.GetKind(), CWallpaper::kResource);
  g_wallpaper.Set(CWallpaper::kNone, nullptr);
  EXPECT_EQ(g_wallpaper.GetKind(), CWallpaper::kNone);
}

TEST_F(WallpaperTest, ShrinkingTheAreaPullsMinimisedChildrenBackAndGrowingMovesNothing) {
  Attach();
  CMultiDocTemplate tpl(0, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(CMDIChildWnd), nullptr);
  std::vector<CMDIChildWnd*> children;
  for (int i = 0; i < 2; ++i) {
    auto* child = new CMDIChildWnd;
    ASSERT_TRUE(child->Create(nullptr, "Kind", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 80), main_));
    children.push_back(child);
  }
  CRect client;
  ::GetClientRect(main_->m_hWndMDIClient, &client);
  children[0]->ShowWindow(SW_SHOWMINIMIZED);
  children[1]->ShowWindow(SW_SHOWMINIMIZED);
  children[0]->SetWindowPos(nullptr, client.right - 170, client.bottom - 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  children[1]->SetWindowPos(nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  auto where = [&](CMDIChildWnd* c) {
    CRect r;
    c->GetWindowRect(&r);
    ::MapWindowPoints(nullptr, main_->m_hWndMDIClient, reinterpret_cast<POINT*>(&r), 2);
    return r.TopLeft();
  };
  const CPoint before0 = where(children[0]);
  main_->SetWindowPos(nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(where(children[0]), before0);
  main_->SetWindowPos(nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  kv::ui::testing::PumpMessages();
  ::GetClientRect(main_->m_hWndMDIClient, &client);
  EXPECT_EQ(where(children[0]), CPoint(std::max(0, static_cast<int>(client.right) - ::GetSystemMetrics(SM_CXMINIMIZED)),
                                       std::max(0, static_cast<int>(client.bottom) - ::GetSystemMetrics(SM_CYMINIMIZED))));
  EXPECT_EQ(where(children[1]), CPoint(10, 10));
}

TEST(OffscreenDC, DrawsIntoItsOwnBitmapAndPutsThePreviousOneBack) {
  CDC screen;
  screen.Attach(::CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  COffscreenDC* dc = new COffscreenDC;
  EXPECT_EQ(dc->m_nWidth, -1);
  ASSERT_TRUE(dc->Create(&screen, 40, 30));
  EXPECT_EQ(dc->m_nWidth, 40);
  EXPECT_EQ(dc->m_nHeight, 30);
  EXPECT_NE(dc->m_hOldBitmap, nullptr);
  dc->FillSolidRect(CRect(0, 0, 40, 30), RGB(1, 2, 3));
  EXPECT_EQ(dc->GetPixel(39, 29), RGB(1, 2, 3));
  BITMAP info{};
  ::GetObjectA(::GetCurrentObject(dc->GetSafeHdc(), OBJ_BITMAP), sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 40);
  delete dc;  // no leak: the sanitizer's leak check watches
}

}  // namespace

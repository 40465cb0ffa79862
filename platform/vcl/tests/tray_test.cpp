// Notification-area icons: the shell call and the tray component, headless.
#include <gtest/gtest.h>

#include "headless.h"

#include <string>
#include <vector>
#include <cstring>

#include "platform/ui/capture.h"
#include "platform/ui/resource.h"
#include "platform/ui/shellapi.h"
#include "platform/ui/testing.h"
#include "platform/vcl/cooltray.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/win/clock.h"

namespace {

using namespace vcl;
namespace ut = kv::ui::testing;

// An owner window that logs the tray's callback messages.
std::vector<std::pair<UINT, LPARAM>> g_seen;
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= 0x8000) g_seen.emplace_back(m, l);
  return DefWindowProcA(h, m, w, l);
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = "TrayTestOwner";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    owner = CreateWindowExA(0, "TrayTestOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_seen.clear();
  }
  void TearDown() override {
    for (auto& i : kv::ui::TrayIcons()) {
      NOTIFYICONDATAA d{};
      d.hWnd = i.owner;
      d.uID = i.id;
      Shell_NotifyIconA(NIM_DELETE, &d);
    }
    DestroyWindow(owner);
    ut::PumpMessages();
  }
  NOTIFYICONDATAA Data(const std::string& tip) const {
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = owner;
    d.uFlags = NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = 0x8001;
    kv::ui::SetNotifyTip(d, tip);
    return d;
  }
  HWND owner = nullptr;
};

TEST_F(TrayTest, IconTakesClicksAndGoesAway) {
  NOTIFYICONDATAA d = Data("Posteingang");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &d));  // the same icon twice
  auto icons = kv::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  HWND w = icons[0].window;
  char title[80] = {};
  GetWindowTextA(w, title, sizeof title);
  EXPECT_STREQ(title, "Posteingang");

  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting scoped(clock);
  ut::Click(w, 5, 5);
  ut::Click(w, 5, 5);
  clock.Advance(3000);
  ut::Click(w, 5, 5, 1);
  ut::PumpMessages();
  std::vector<LPARAM> messages;
  for (auto& [m, l] : g_seen) {
    EXPECT_EQ(m, 0x8001u);
    if (l != WM_MOUSEMOVE) messages.push_back(l);
  }
  EXPECT_EQ(messages, (std::vector<LPARAM>{0x0201, 0x0202, 0x0203, 0x0202, 0x0204, 0x0205}));

  ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
  EXPECT_TRUE(kv::ui::TrayIcons().empty());
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &d));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &d));
}

TEST_F(TrayTest, TipsAreCutTo63BytesOnACharacterBoundary) {
  struct Case {
    std::string tip;
    size_t expected;
  };
  const Case cases[] = {
      {std::string(70, 'x'), 63},
      {std::string(62, 'x') + "ü", 64 - 2},  // 62 + 2 bytes would need 64: the ü goes whole
      {std::string(61, 'x') + "ü", 63},
      {"kurz", 4},
  };
  for (const Case& c : cases) {
    NOTIFYICONDATAA d = Data(c.tip);
    EXPECT_EQ(std::string(d.szTip).size(), c.expected) << c.tip;
  }
  // A tip without a terminator is still read as 63 bytes at most.
  NOTIFYICONDATAA d = Data("");
  std::memset(d.szTip, 'y', sizeof d.szTip);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
  EXPECT_EQ(kv::ui::TrayIcons().at(0).tip, std::string(63, 'y'));
}

class CoolTrayTest : public TrayTest {
 protected:
  TImageList* Frames(TComponent* owner) {
    auto* list = new TImageList(owner, 16, 16);
    HBITMAP bmp = CreateBitmap(48, 16, 1, 32, nullptr);
    EXPECT_EQ(list->AddMasked(bmp, RGB(255, 0, 255)), 0);
    DeleteObject(bmp);
    EXPECT_EQ(list->Count(), 3);
    return list;
  }
};

TEST_F(CoolTrayTest, CyclingShowsTheFramesInTurn) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting scoped(clock);
  TCoolTrayIcon tray(nullptr);
  TImageList* frames = Frames(&tray);
  tray.SetIconList(frames);
  tray.SetHint(std::string(70, 'h'));
  tray.ShowIcon();
  ASSERT_EQ(kv::ui::TrayIcons().size(), 1u);
  EXPECT_EQ(kv::ui::TrayIcons()[0].tip.size(), 63u);
  EXPECT_EQ(tray.Hint().size(), 70u);  // the component keeps it whole
  std::vector<int> shown{tray.IconIndex()};
  tray.SetCycleInterval(400);
  tray.SetCycleIcons(true);
  for (int t = 0; t < 12; ++t) {
    clock.Advance(100);
    ut::PumpMessages();
    if ((t + 1) % 4 == 0) shown.push_back(tray.IconIndex());
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_NE(kv::ui::TrayIcons()[0].icon, nullptr);
  tray.SetCycleIcons(false);
  clock.Advance(2000);
  ut::PumpMessages();
  EXPECT_EQ(tray.IconIndex(), 0);
}

TEST_F(CoolTrayTest, MinimizingGoesToTheTrayAndAClickComesBack) {
  auto* form = new TForm(Application());
  form->Show();
  auto* tray = new TCoolTrayIcon(form);
  tray->MinimizeToTray = true;
  tray->SetHint("Postharbor");
  tray->OnClick = [&](TObject*) {
    tray->ShowMainForm();
    tray->HideIcon();
  };
  tray->ShowIcon();
  tray->HideIcon();
  SendMessageA(form->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  ASSERT_EQ(kv::ui::TrayIcons().size(), 1u);
  ut::Click(kv::ui::TrayIcons()[0].window, 5, 5);
  ut::PumpMessages();
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(kv::ui::TrayIcons().empty());
  delete form;
  // The form's handler chain outlives the component harmlessly.
}

// A 32 x 32 picture of 32 bits, bottom-up: red, with its top-left 8 x 8 corner of alpha 0 (the
// rest opaque).
std::vector<std::uint8_t> RedIcon() {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 32;
  h.biHeight = 32;
  h.biPlanes = 1;
  h.biBitCount = 32;
  std::vector<std::uint8_t> dib(sizeof h + 32 * 32 * 4);
  std::memcpy(dib.data(), &h, sizeof h);
  for (int row = 0; row < 32; ++row)
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = dib.data() + sizeof h + (row * 32 + x) * 4;
      int y = 31 - row;
      p[2] = 255;  // B, G, R, A
      p[3] = (x < 8 && y < 8) ? 0 : 255;
    }
  return dib;
}

TEST_F(CoolTrayTest, WithoutFramesTheIconIsTheProgramIcon) {
  kv::ui::RegisterIconResource(nullptr, "MAINICON", RedIcon());
  {
    TCoolTrayIcon tray(nullptr);
    tray.SetHint("Postharbor");
    tray.ShowIcon();
    ASSERT_EQ(kv::ui::TrayIcons().size(), 1u);
    HWND window = kv::ui::TrayIcons()[0].window;
    ASSERT_NE(kv::ui::TrayIcons()[0].icon, nullptr);
    UpdateWindow(window);
    RECT r{};
    GetClientRect(window, &r);
    // 16 x 16 in the middle of the icon's window; the clear corner (4 x 4 at that size) shows
    // the window's face.
    int left = (r.right - 16) / 2, top = (r.bottom - 16) / 2;
    EXPECT_EQ(kv::ui::GetWindowPixel(window, left + 10, top + 10), RGB(255, 0, 0));
    EXPECT_EQ(kv::ui::GetWindowPixel(window, left + 1, top + 1), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(kv::ui::GetWindowPixel(window, left + 5, top + 1), RGB(255, 0, 0));
  }
  // Missing, damaged, or of a kind not kept: no icon.
  auto damaged = RedIcon();
  damaged.resize(damaged.size() - 1);
  kv::ui::RegisterIconResource(nullptr, "BROKEN", damaged);
  EXPECT_EQ(LoadImageA(nullptr, "NOSUCHICON", IMAGE_ICON, 16, 16, 0), nullptr);
  EXPECT_EQ(LoadImageA(nullptr, "BROKEN", IMAGE_ICON, 16, 16, 0), nullptr);
  HANDLE big = LoadImageA(nullptr, "MAINICON", IMAGE_ICON, 0, 0, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(kv::ui::DestroyIcon(static_cast<HICON>(big)));
  kv::ui::ResetResourcesForTesting();
  TCoolTrayIcon bare(nullptr);
  bare.ShowIcon();
  ASSERT_EQ(kv::ui::TrayIcons().size(), 1u);
  EXPECT_EQ(kv::ui::TrayIcons()[0].icon, nullptr);
}

}  // namespace

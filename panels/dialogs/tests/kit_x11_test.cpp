// The panel message box and the spin button on a real X server, driven by real pointer input.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panels/dialogs/kit.h"
#include "panels/dialogs/messagebox.h"
#include "panels/dialogs/valuetext.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/programrun.h"
#include "testing/x11pump.h"
#include "testing/x11session.h"

using namespace kv::panels;

namespace {

class KitX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
  void TearDown() override {
    if (mover_.joinable()) mover_.join();
    kv::ui::testing::SetModalDriver(nullptr);
    x11_.Stop();
  }
  std::string X(const std::string& command) { return kvtest::RunX(x11_.Server().Name(), command); }
  // Screen centre of a window of ours.
  static POINT Centre(HWND hwnd) {
    RECT r;
    ::GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Drive(std::function<void(HWND)> first) { kvtest::DriveModal(std::move(first)); }

  kvtest::X11Session x11_;
  std::thread mover_;
};

TEST_F(KitX11Test, AMessageBoxLaysOutItsButtonsAndARealClickAnswers) {
  std::vector<RECT> buttons;
  RECT client{};
  Drive([&](HWND box) {
    for (int id : {IDYES, kIdYesAll, IDNO, kIdNoAll}) {
      RECT r;
      ::GetWindowRect(::GetDlgItem(box, id), &r);
      ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
      buttons.push_back(r);
    }
    ::GetClientRect(box, &client);
    const POINT at = Centre(::GetDlgItem(box, kIdNoAll));
    X("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
  });
  EXPECT_EQ(CustomMessageBox(nullptr, "Alle überschreiben?", "Frage", 14 | MB_ICONEXCLAMATION, 0, 0), 302);
  ASSERT_EQ(buttons.size(), 4u);
  const LONG units = ::GetDialogBaseUnits();
  const int slack = LOWORD(units) / 4 + 1;
  // One row 108 pixels apart, centred in the box.
  for (std::size_t i = 1; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i].top, buttons[0].top);
    EXPECT_NEAR(buttons[i].left - buttons[i - 1].left, 108, slack);
  }
  EXPECT_NEAR(buttons[0].left, client.right - buttons[3].right, 2 * slack);
}

TEST_F(KitX11Test, HoldingTheSpinsUpBandWithTheMouseStepsItsField) {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  t.caption = "Kit";
  t.cx = 160, t.cy = 80;
  t.items = {kv::ui::MakeDialogItem(100, "Edit", "", WS_TABSTOP | WS_BORDER, 10, 10, 60, 14),
             kv::ui::MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 50, 50, 14)};
  std::vector<SDlgItem> items = {{100, kValInt, 10, 0, 100}};
  Drive([&](HWND d) {
    HWND field = ::GetDlgItem(d, 100);
    RECT f;
    ::GetWindowRect(field, &f);
    // The spin stands right of the field; its up band is the top two fifths.
    const int x = f.right + 8, y = f.top + 3;
    const HWND ok = ::GetDlgItem(d, IDOK);
    const POINT okAt = Centre(ok);
    const std::string display = x11_.Server().Name();
    mover_ = std::thread([=] {
      kvtest::RunX(display, "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 1.5 mouseup 1");
      kvtest::RunX(display, "xdotool sleep 0.3 mousemove " + std::to_string(okAt.x) + " " + std::to_string(okAt.y) + " click 1");
    });
  });
  const int result = RunPanelDialogIndirect(nullptr, nullptr, &t, items.data(), 1, nullptr);
  EXPECT_EQ(result, 1);
  // At once, then again after half a second (and every 50 ms after that).
  EXPECT_GE(items[0].value, 12);
  EXPECT_LE(items[0].value, 100);
}

}  // namespace

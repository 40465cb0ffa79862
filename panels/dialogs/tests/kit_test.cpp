#include "panels/dialogs/kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/collections.h"
#include "panels/dialogs/valuetext.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"
#include "core/timeserver.h"
#include "core/metermap.h"

using namespace kv::panels;
using kv::ui::MakeDialogItem;

namespace {

constexpr int kName = 100, kCount = 101, kLevel = 102, kCheck = 103, kOwn = 104, kFrom = 9159, kTo = 9160;

kv::ui::DialogTemplate Template() {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  t.caption = "Kit";
  t.cx = 220, t.cy = 140;
  t.items = {
      MakeDialogItem(kName, "Edit", "", WS_TABSTOP | WS_BORDER, 10, 10, 80, 12),
      MakeDialogItem(kCount, "Edit", "", WS_TABSTOP | WS_BORDER, 10, 26, 60, 12),
      MakeDialogItem(kLevel, "Edit", "", WS_TABSTOP | WS_BORDER, 10, 42, 60, 12),
      MakeDialogItem(kCheck, "Button", "An", WS_TABSTOP | BS_AUTOCHECKBOX, 10, 58, 60, 12),
      MakeDialogItem(9112, "Button", "Eins", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 100, 10, 50, 12),
      MakeDialogItem(9113, "Button", "Zwei", BS_AUTORADIOBUTTON, 100, 26, 50, 12),
      MakeDialogItem(kOwn, "Edit", "frei", WS_TABSTOP | WS_BORDER, 100, 42, 50, 12),
      MakeDialogItem(kFrom, "Edit", "", WS_TABSTOP | WS_BORDER, 100, 58, 50, 12),
      MakeDialogItem(kTo, "Edit", "", WS_TABSTOP | WS_BORDER, 100, 74, 50, 12),
      MakeDialogItem(IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 110, 50, 14),
      MakeDialogItem(IDCANCEL, "Button", "Abbrechen", WS_TABSTOP, 70, 110, 50, 14),
  };
  return t;
}

struct Boxes final : kv::ui::DialogService {
  Boxes() { kv::ui::SetDialogService(this); }
  ~Boxes() override { kv::ui::SetDialogService(nullptr); }
  std::optional<int> MessageBox(HWND, const std::string& t, const std::string&, UINT) override {
    texts.push_back(t);
    return IDOK;
  }
  std::vector<std::string> texts;
};

std::string Text(HWND dialog, int id) {
  char text[128] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void ClickCentre(HWND control) {
  RECT r;
  ::GetClientRect(control, &r);
  kv::ui::testing::Click(control, r.right / 2, r.bottom / 2);
  kv::ui::testing::PumpMessages();
}

// Runs the kit's dialog with `steps` given the dialog in turn, once each time the dialog waits.
class KitTest : public ::testing::Test {
 protected:
  void TearDown() override { kv::ui::testing::SetModalDriver(nullptr); }
  int Run(std::vector<SDlgItem>& items, std::vector<std::function<void(HWND)>> steps) {
    auto queue = std::make_shared<std::vector<std::function<void(HWND)>>>(std::move(steps));
    auto at = std::make_shared<std::size_t>(0);
    kv::ui::testing::SetModalDriver([=](HWND modal) {
      if (*at >= queue->size()) return false;
      (*queue)[(*at)++](modal);
      return true;
    });
    const kv::ui::DialogTemplate tpl = Template();
    return RunPanelDialogIndirect(nullptr, nullptr, &tpl, items.data(), static_cast<int>(items.size()), nullptr);
  }
  static void Ok(HWND d) { ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
};

TEST_F(KitTest, LoadsTheTableAndStoresItBackOnOk) {
  char name[8] = "Alt";
  std::vector<SDlgItem> items = {
      {kName, kValText, reinterpret_cast<std::intptr_t>(name), 0, sizeof name},
      {kCount, kValInt, 12, 0, 32767},
      {kLevel, kValHundredths, 150, 0, 10000},
      {kCheck, kValCheck, 1, 0, 0},
      {9112, kValRadio, 0, 9112, 9113},
      {kOwn, kValUntouched, 77, 0, 0},
  };
  std::string shownName, shownCount, shownLevel, own;
  UINT first = 0, second = 0, checked = 0;
  const int result = Run(items, {[&](HWND d) {
                                   shownName = Text(d, kName), shownCount = Text(d, kCount), shownLevel = Text(d, kLevel);
                                   own = Text(d, kOwn);
                                   first = ::IsDlgButtonChecked(d, 9112), second = ::IsDlgButtonChecked(d, 9113);
                                   checked = ::IsDlgButtonChecked(d, kCheck);
                                   ClickCentre(::GetDlgItem(d, 9113));
                                   ClickCentre(::GetDlgItem(d, kCheck));
                                   ::SetDlgItemTextA(d, kName, "Neuer Name");
                                   ::SetDlgItemTextA(d, kCount, "300");
                                   ::SetDlgItemTextA(d, kLevel, "2.5");
                                   Ok(d);
                                 }});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shownName, "Alt");
  EXPECT_EQ(shownCount, "12");
  EXPECT_EQ(shownLevel, "1.50");
  EXPECT_EQ(own, "frei") << "an untouched control keeps its own text";
  EXPECT_EQ(first, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(second, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(checked, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(items[4].value, 1);
  EXPECT_EQ(items[3].value, 0);
  EXPECT_STREQ(name, "Neuer N") << "cut to the buffer";
  EXPECT_EQ(items[1].value, 300);
  EXPECT_EQ(items[2].value, 250);
  EXPECT_EQ(items[5].value, 77);

  EXPECT_EQ(Run(items, {[&](HWND d) {
                  ::SetDlgItemTextA(d, kCount, "5");
                  ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                }}),
            0);
  EXPECT_EQ(items[1].value, 300) << "Cancel stores nothing";
}

TEST_F(KitTest, ABadFieldIsReportedFocusedAndSelectedAndNothingIsStored) {
  Boxes boxes;
  std::vector<SDlgItem> items = {
      {kCount, kValInt, 5, 1, 1000},
      {kLevel, kValInt, 7, 0, 100},
      {kCheck, kValCheck, 0, 0, 0},
  };
  HWND focus = nullptr, field = nullptr;
  DWORD selection = 0;
  bool open = false;
  const int result = Run(items, {[&](HWND d) {
                                   ::SetDlgItemTextA(d, kLevel, "50");
                                   ::SetDlgItemTextA(d, kCount, "1001");
                                   ::CheckDlgButton(d, kCheck, BST_CHECKED);
                                   Ok(d);
                                 },
                                 [&](HWND d) {
                                   open = ::IsWindowVisible(d) != FALSE;
                                   focus = ::GetFocus();
                                   field = ::GetDlgItem(d, kCount);
                                   selection = static_cast<DWORD>(::SendMessageA(field, EM_GETSEL, 0, 0));
                                   EXPECT_EQ(items[1].value, 7);
                                   EXPECT_EQ(items[2].value, 0);
                                   ::SetDlgItemTextA(d, kCount, "1000");
                                   Ok(d);
                                 }});
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(open);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Zahl muß zwischen 1..1000 liegen.\nBitte versuchen Sie es noch einmal.");
  EXPECT_EQ(focus, field);
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), 4) << "the whole text is selected";
  EXPECT_EQ(items[0].value, 1000);
  EXPECT_EQ(items[1].value, 50);
  EXPECT_EQ(items[2].value, 1);
}

TEST_F(KitTest, FromLaterThanToIsRefusedAndEqualPasses) {
  Boxes boxes;
  std::vector<SDlgItem> items = {
      {kFrom, kValTime, 100, 0, 0},
      {kTo, kValTime, 50, 0, 0},
  };
  CTimeServer* server = CreateTimeServer();
  SetValueTimeMaps(server->GetMeterMap(), server->GetTempoMap());
  HWND focus = nullptr, from = nullptr;
  const int result = Run(items, {[&](HWND d) { Ok(d); },
                                 [&](HWND d) {
                                   focus = ::GetFocus();
                                   from = ::GetDlgItem(d, kFrom);
                                   ::SetDlgItemTextA(d, kTo, Text(d, kFrom).c_str());
                                   Ok(d);
                                 }});
  SetValueTimeMaps(nullptr, nullptr);
  server->Release();
  EXPECT_EQ(result, 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Von muß kleiner sein als Bis.\nBitte versuchen Sie es nochmal.");
  EXPECT_EQ(focus, from);
  EXPECT_EQ(items[0].value, items[1].value);
}

TEST_F(KitTest, KeysStepTheFieldWithinItsRange) {
  std::vector<SDlgItem> items = {
      {kCount, kValInt, 32767, 0, 32767},
      {kLevel, kValInt, 1, 1, 1000},
      {kCheck, kValCheck, 0, 0, 0},
  };
  std::vector<std::string> seen;
  const auto key = [](HWND control, UINT vk, const char* text) {
    ::SetFocus(control);
    kv::ui::testing::TypeKey(vk, text);
    kv::ui::testing::PumpMessages();
  };
  Run(items, {[&](HWND d) {
        HWND count = ::GetDlgItem(d, kCount), level = ::GetDlgItem(d, kLevel);
        key(count, VK_ADD, "+");
        seen.push_back(Text(d, kCount));
        key(count, VK_SUBTRACT, "-");
        seen.push_back(Text(d, kCount));
        key(count, '[', "[");
        seen.push_back(Text(d, kCount));
        key(level, VK_SUBTRACT, "-");
        seen.push_back(Text(d, kLevel));
        key(level, ']', "]");
        seen.push_back(Text(d, kLevel));
        key(level, 'A', "a");  // not a digit: not typed
        seen.push_back(Text(d, kLevel));
        HWND check = ::GetDlgItem(d, kCheck);
        ::SetFocus(check);
        ::SendMessageA(check, WM_CHAR, '+', 0);
        seen.push_back(::IsDlgButtonChecked(d, kCheck) == BST_CHECKED ? "an" : "aus");
        Ok(d);
      }});
  EXPECT_EQ(seen, (std::vector<std::string>{"32767", "32766", "32756", "1", "11", "11", "an"}));
  EXPECT_EQ(items[0].value, 32756);
  EXPECT_EQ(items[1].value, 11);
  EXPECT_EQ(items[2].value, 1);
}

// A clock that moves on by one millisecond each time it is read, so that the spin's repeat loop
// sees time pass while it holds the mouse.
class TickingClock final : public kv::Clock {
 public:
  std::uint64_t Milliseconds() const override { return ms_.fetch_add(1) + 1; }
  std::int64_t Counter() const override { return static_cast<std::int64_t>(ms_.load()) * 10000; }
  std::int64_t CounterFrequency() const override { return 10'000'000; }

 private:
  mutable std::atomic<std::uint64_t> ms_{1000};
};

HWND SpinOf(HWND dialog, HWND field) {
  RECT f;
  ::GetWindowRect(field, &f);
  for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    ::GetClassNameA(c, cls, sizeof cls);
    RECT r;
    ::GetWindowRect(c, &r);
    if (std::string(cls) == kSpinCtrlClass && r.left == f.right && r.top == f.top) return c;
  }
  return nullptr;
}

// Calls `onStep` for each step a spin sends to `field`, before the field takes it.
struct StepWatch {
  static inline std::function<void()> onStep;
  static inline WNDPROC kit = nullptr;
  explicit StepWatch(HWND field, std::function<void()> step) : field(field) {
    onStep = std::move(step);
    kit = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  ~StepWatch() { ::SetWindowLongPtrA(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(kit)); }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_VSCROLL) onStep();
    return ::CallWindowProcA(kit, h, m, w, l);
  }
  HWND field;
};

TEST_F(KitTest, HoldingTheSpinsUpBandStepsAtOnceAfter500msThenEvery50ms) {
  std::vector<SDlgItem> items = {{kCount, kValInt, 10, 0, 100}, {kLevel, kValInt, 50, 0, 100}};
  TickingClock clock;
  std::vector<DWORD> steps;
  std::string afterDown;
  int downSteps = 0;
  RECT fieldRect{}, spinRect{};
  Run(items, {[&](HWND d) {
        HWND field = ::GetDlgItem(d, kCount);
        HWND spin = SpinOf(d, field);
        ASSERT_NE(spin, nullptr);
        ::GetWindowRect(field, &fieldRect);
        ::GetWindowRect(spin, &spinRect);
        kv::ScopedClockForTesting use(clock);
        {
          StepWatch watch(field, [&] {
            steps.push_back(::GetTickCount());
            if (steps.size() == 6) kv::ui::testing::ReleaseMouse(spin, 2, 1);
          });
          kv::ui::testing::PressMouse(spin, 2, 1);
          kv::ui::testing::PumpMessages();
        }
        // The down band of the other field: the pointer leaving the band ends the repeat.
        HWND level = ::GetDlgItem(d, kLevel);
        HWND down = SpinOf(d, level);
        RECT r;
        ::GetClientRect(down, &r);
        {
          StepWatch watch(level, [&] {
            if (++downSteps == 2) kv::ui::testing::MoveMouse(down, 2, -40);
          });
          kv::ui::testing::PressMouse(down, 2, r.bottom - 2);
          kv::ui::testing::PumpMessages();
        }
        afterDown = Text(d, kLevel);
        kv::ui::testing::ReleaseMouse(down, 2, -40);
        kv::ui::testing::PumpMessages();
        Ok(d);
      }});
  EXPECT_EQ(spinRect.right - spinRect.left, 16) << "two character widths";
  EXPECT_EQ(spinRect.bottom - spinRect.top, fieldRect.bottom - fieldRect.top);
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_GE(steps[1] - steps[0], 500u);
  EXPECT_LT(steps[1] - steps[0], 520u);
  for (std::size_t i = 2; i < steps.size(); ++i) {
    EXPECT_GE(steps[i] - steps[i - 1], 50u) << i;
    EXPECT_LT(steps[i] - steps[i - 1], 70u) << i;
  }
  EXPECT_EQ(items[0].value, 16);
  EXPECT_EQ(downSteps, 2);
  EXPECT_EQ(afterDown, "48");
}

TEST_F(KitTest, PanelMessageBoxesHaveTheirCaptionHelpAndIcon) {
  std::string caption;
  bool help = false, icon = false;
  kv::ui::testing::SetModalDriver([&](HWND box) {
    char text[64] = {};
    ::GetWindowTextA(box, text, sizeof text);
    caption = text;
    help = ::GetDlgItem(box, 300) != nullptr;
    icon = ::GetDlgItem(box, 2704) != nullptr;
    ::PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  EXPECT_EQ(PanelMessageBoxOkCancel(nullptr, "Alles löschen?", 0, 0), IDCANCEL);
  EXPECT_EQ(caption, "Consolux");
  EXPECT_TRUE(help);
  EXPECT_TRUE(icon) << "the information icon is added";
}

}  // namespace

// A strip's rename editor over its title: a Tab tells the strip, as a command of the title from
// the editor's window, and ends the edit with the typed name; the other keys that end an edit
// tell the strip nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "ui_test_util.h"
#include "views/console/strips/consolestrip.h"
#include "views/console/strips/trackstrips.h"

namespace {

using kvtest::ModalScript;

// A titled strip without a view that logs the commands it gets, other than an edit field's.
class NamedStrip : public CKorvConsoleStrip {
 public:
  NamedStrip() { m_nWidth = 80; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The edit field's own notifications (EN_SETFOCUS and up) are not what is looked for.
    if (message == WM_COMMAND && HIWORD(wParam) < EN_SETFOCUS) {
      commands.push_back({static_cast<UINT>(wParam), reinterpret_cast<HWND>(lParam)});
    }
    return CKorvConsoleStrip::WindowProc(message, wParam, lParam);
  }
  struct Command {
    UINT wParam;
    HWND from;
    bool operator==(const Command&) const = default;
  };
  std::vector<Command> commands;
};

class StripNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 200, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    strip = std::make_unique<NamedStrip>();
    ASSERT_TRUE(strip->Create(nullptr, "strip", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 250}, CWnd::FromHandle(top), 10));
    strip->SetName("Spur 1");
    ASSERT_TRUE(strip->CreateControls(TRUE));
  }
  void TearDown() override {
    kv::ui::testing::PumpMessages();
    strip->DestroyWindow();
    strip.reset();
    ::DestroyWindow(top);
  }
  HWND top = nullptr;
  std::unique_ptr<NamedStrip> strip;
};

TEST_F(StripNameTest, TabTellsTheStripFromTheEditorThenEndsTheEdit) {
  struct Case {
    UINT key;
    bool renamed;
    bool told;
  } cases[] = {{VK_TAB, true, true}, {VK_RETURN, true, false}, {VK_ESCAPE, false, false}};
  for (const Case& c : cases) {
    strip->commands.clear();
    HWND editor = nullptr;
    ModalScript script({[&](HWND field) {
      editor = field;
      ::SetWindowTextA(field, "Bass");
      kv::ui::testing::TypeKey(c.key);
    }});
    CString name;
    EXPECT_EQ(EditStripTitle(strip.get(), -1, &name) != FALSE, c.renamed) << c.key;
    kv::ui::testing::PumpMessages();
    ASSERT_NE(editor, nullptr);
    if (c.renamed) EXPECT_STREQ(name.GetString(), "Bass") << c.key;
    std::vector<NamedStrip::Command> expected;
    if (c.told) expected.push_back({MAKEWPARAM(CBaseConsoleStrip::kTitle, 1), editor});
    EXPECT_EQ(strip->commands, expected) << c.key;
    EXPECT_FALSE(::IsWindow(editor)) << c.key;
  }
}

}  // namespace

#include "app/framework/subclass.h"

#include <string>
#include <vector>

#include "ui_test_util.h"

namespace {

std::vector<std::string> g_seen;
WNDPROC g_ownProc = nullptr;

LRESULT CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_seen.push_back("own");
  if (message == WM_USER + 2) return 10;
  if (message == WM_NCDESTROY) {
    const bool unhooked = GetSubclassWndMap().Lookup(hwnd) == nullptr &&
                          reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)) == &OwnProc;
    g_seen.push_back(unhooked ? "ncdestroy unhooked" : "ncdestroy hooked");
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

class Hook final : public CSubclassWnd {
 public:
  explicit Hook(std::string name) : name_(std::move(name)) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER) g_seen.push_back(name_);
    if (message == WM_USER + 1) return 42;  // handled here, not passed on
    if (message == WM_USER + 2) return Default() + 1;
    return CSubclassWnd::WindowProc(message, wParam, lParam);
  }

 private:
  std::string name_;
};

class SubclassTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    g_seen.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &OwnProc;
    wc.lpszClassName = "KvSubclassOwn";
    ::RegisterClassA(&wc);
    hwnd_ = ::CreateWindowExA(0, "KvSubclassOwn", "w", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    kvtest::UiTest::TearDown();
  }
  std::vector<std::string> Send() {
    g_seen.clear();
    ::SendMessageA(hwnd_, WM_USER, 0, 0);
    return g_seen;
  }
  HWND hwnd_ = nullptr;
};

using Seen = std::vector<std::string>;

TEST_F(SubclassTest, NewestHookSeesMessagesFirstAndUnhookingRestoresTheProcedure) {
  Hook a("a");
  Hook b("b");
  a.HookWindow(hwnd_);
  b.HookWindow(hwnd_);
  EXPECT_EQ(GetSubclassWndMap().Lookup(hwnd_), &b);
  EXPECT_EQ(Send(), (Seen{"b", "a", "own"}));
  EXPECT_EQ(::SendMessageA(hwnd_, WM_USER + 1, 0, 0), 42);
  // Default hands the message being processed to the hooks below: each adds one.
  EXPECT_EQ(::SendMessageA(hwnd_, WM_USER + 2, 0, 0), 12);

  // Removing the older hook keeps the newer one working.
  a.HookWindow(static_cast<HWND>(nullptr));
  EXPECT_FALSE(a.IsHooked());
  EXPECT_EQ(Send(), (Seen{"b", "own"}));
  b.HookWindow(static_cast<HWND>(nullptr));
  EXPECT_EQ(GetSubclassWndMap().Lookup(hwnd_), nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd_, GWLP_WNDPROC)), &OwnProc);
  EXPECT_EQ(Send(), (Seen{"own"}));

  // Head removed first: the older hook becomes the head.
  a.HookWindow(hwnd_);
  b.HookWindow(hwnd_);
  b.HookWindow(static_cast<HWND>(nullptr));
  EXPECT_EQ(GetSubclassWndMap().Lookup(hwnd_), &a);
  EXPECT_EQ(Send(), (Seen{"a", "own"}));
  a.HookWindow(static_cast<HWND>(nullptr));
}

TEST_F(SubclassTest, DestroyingTheWindowUnhooksBeforeItsLastMessage) {
  Hook a("a");
  Hook b("b");
  a.HookWindow(hwnd_);
  b.HookWindow(hwnd_);
  g_seen.clear();
  ::DestroyWindow(hwnd_);
  EXPECT_EQ(g_seen, (Seen{"ncdestroy unhooked"}));
  EXPECT_FALSE(a.IsHooked());
  EXPECT_FALSE(b.IsHooked());
}

TEST_F(SubclassTest, AHookDestroyedWhileHookedLeavesOnlyItsPlace) {
  Hook a("a");
  {
    Hook b("b");
    Hook c("c");
    a.HookWindow(hwnd_);
    b.HookWindow(hwnd_);
    c.HookWindow(hwnd_);
    {
      Hook gone("gone");
      gone.HookWindow(hwnd_);
    }
    EXPECT_EQ(Send(), (Seen{"c", "b", "a", "own"}));
    c.HookWindow(static_cast<HWND>(nullptr));
  }  // b goes while hooked, in the middle of nothing but a
  EXPECT_EQ(GetSubclassWndMap().Lookup(hwnd_), &a);
  EXPECT_EQ(Send(), (Seen{"a", "own"}));
}

}  // namespace

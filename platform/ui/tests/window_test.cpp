// The window tree: creation and destruction order, geometry, Z order, text, properties,
// procedures and sending across threads.
#include <functional>
#include <stdexcept>
#include <thread>

#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;

class WindowTest : public UiTest {};

TEST_F(WindowTest, CreationSendsMessagesInOrder) {
  HWND top = MakeTop("top", 10, 10, 200, 150, WS_OVERLAPPED);
  ASSERT_TRUE(top);
  EXPECT_EQ(Log(), (Strings{"top:WM_GETMINMAXINFO", "top:WM_NCCREATE", "top:WM_NCCALCSIZE", "top:WM_CREATE", "top:WM_SIZE",
                            "top:WM_MOVE"}));
  Log().clear();
  HWND child = MakeChild(top, "child", 5, 5, 50, 40, WS_CHILD, 7);
  ASSERT_TRUE(child);
  EXPECT_EQ(Log(), (Strings{"child:WM_NCCREATE", "child:WM_NCCALCSIZE", "child:WM_CREATE", "child:WM_SIZE", "child:WM_MOVE",
                            "top:WM_PARENTNOTIFY"}));
}

TEST_F(WindowTest, DestroySendsDestroyParentsFirstAndNcDestroyChildrenFirst) {
  HWND top = MakeTop("top", 10, 10, 200, 150, WS_OVERLAPPED);
  HWND a = MakeChild(top, "a", 0, 0, 50, 50, WS_CHILD);
  HWND b = MakeChild(a, "b", 0, 0, 20, 20, WS_CHILD);
  ASSERT_TRUE(b);
  Log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_EQ(LogOf({"WM_DESTROY", "WM_NCDESTROY"}),
            (Strings{"top:WM_DESTROY", "a:WM_DESTROY", "b:WM_DESTROY", "b:WM_NCDESTROY", "a:WM_NCDESTROY", "top:WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  // A stale handle is refused, not followed.
  EXPECT_FALSE(DestroyWindow(b));
  EXPECT_EQ(SendMessageA(b, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, DestroyingAChildTellsTheParent) {
  HWND top = MakeTop("top", 10, 10, 200, 150, WS_OVERLAPPED);
  HWND c = MakeChild(top, "c", 0, 0, 50, 50, WS_CHILD, 3);
  Log().clear();
  DestroyWindow(c);
  EXPECT_EQ(Log().front(), "top:WM_PARENTNOTIFY");
  EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
}

TEST_F(WindowTest, FailedCreationCleansUp) {
  struct Case {
    const char* name;
    Strings expected;
  };
  for (const Case& c : {Case{"failnc", {"failnc:WM_GETMINMAXINFO", "failnc:WM_NCCREATE", "failnc:WM_NCDESTROY"}},
                        Case{"failcreate",
                             {"failcreate:WM_GETMINMAXINFO", "failcreate:WM_NCCREATE", "failcreate:WM_NCCALCSIZE", "failcreate:WM_CREATE",
                              "failcreate:WM_DESTROY", "failcreate:WM_NCDESTROY"}}}) {
    Log().clear();
    EXPECT_EQ(MakeTop(c.name, 0, 0, 10, 10, WS_OVERLAPPED), nullptr) << c.name;
    EXPECT_EQ(Log(), c.expected) << c.name;
    EXPECT_EQ(FindWindowA(LogClass(), c.name), nullptr);
  }
}

TEST_F(WindowTest, UnknownClassAndMissingParentFail) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(MakeChild(nullptr, "orphan", 0, 0, 10, 10), nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "kvtestlog";  // names compare without case
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(WindowTest, FramesShrinkTheClientAreaAndCoordinatesMap) {
  HWND top = MakeTop("top", 100, 50, 300, 200, WS_OVERLAPPED);
  struct Case {
    DWORD style, exStyle;
    RECT client;  // expected client rectangle of a 100 x 80 child
    POINT origin; // client origin relative to the window
  } cases[] = {
      {WS_CHILD, 0, {0, 0, 100, 80}, {0, 0}},
      {WS_CHILD | WS_BORDER, 0, {0, 0, 98, 78}, {1, 1}},
      {WS_CHILD, WS_EX_CLIENTEDGE, {0, 0, 96, 76}, {2, 2}},
      {WS_CHILD | WS_BORDER, WS_EX_CLIENTEDGE, {0, 0, 94, 74}, {3, 3}},
      {WS_CHILD | WS_VSCROLL, 0, {0, 0, 84, 80}, {0, 0}},
      {WS_CHILD | WS_CAPTION, 0, {0, 0, 94, 56}, {3, 21}},
  };
  for (const auto& c : cases) {
    HWND ch = CreateWindowExA(c.exStyle, LogClass(), nullptr, c.style, 10, 20, 100, 80, top, nullptr, nullptr, nullptr);
    RECT r;
    GetClientRect(ch, &r);
    EXPECT_TRUE(EqualRect(&r, &c.client)) << c.style << " " << r.right << "x" << r.bottom;
    POINT p{0, 0};
    ClientToScreen(ch, &p);
    EXPECT_EQ(p.x, 100 + 10 + c.origin.x);
    EXPECT_EQ(p.y, 50 + 20 + c.origin.y);
    ScreenToClient(ch, &p);
    EXPECT_EQ(p.x, 0);
    RECT wr;
    GetWindowRect(ch, &wr);
    EXPECT_EQ(wr.left, 110);
    EXPECT_EQ(wr.bottom, 50 + 20 + 80);
    POINT q{0, 0};
    MapWindowPoints(ch, top, &q, 1);
    EXPECT_EQ(q.x, 10 + c.origin.x);
    DestroyWindow(ch);
  }
}

TEST_F(WindowTest, ZOrderAndTreeQueries) {
  HWND top = MakeTop("top", 0, 0, 300, 200, WS_OVERLAPPED);
  HWND a = MakeChild(top, "a", 0, 0, 10, 10, WS_CHILD, 1);
  HWND b = MakeChild(top, "b", 0, 0, 10, 10, WS_CHILD, 2);
  HWND c = MakeChild(top, "c", 0, 0, 10, 10, WS_CHILD, 3);
  // New children go below their older siblings.
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), c);
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(top, GW_CHILD), c);
  SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // just below a
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
  EXPECT_EQ(GetDlgItem(top, 2), b);
  EXPECT_EQ(GetDlgCtrlID(b), 2);
  EXPECT_TRUE(IsChild(top, b));
  EXPECT_FALSE(IsChild(b, top));
  EXPECT_EQ(GetParent(b), top);
  EXPECT_EQ(GetAncestor(b, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(FindWindowA(LogClass(), "top"), top);
  HWND owned = CreateWindowExA(0, LogClass(), "owned", WS_POPUP, 0, 0, 10, 10, b, nullptr, nullptr, nullptr);
  // A top-level window made with a child as parent is owned by that child's top-level window.
  EXPECT_EQ(GetParent(owned), top);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
}

// An owner brought forward, by activation or by its position, leaves the windows it owns above
// it; another window may still cover them both.
TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
  HWND owner = MakeTop("owner", 0, 0, 300, 200);
  HWND owned = CreateWindowExA(0, LogClass(), "owned", WS_POPUP | WS_VISIBLE, 50, 50, 100, 80, owner, nullptr, nullptr, nullptr);
  HWND other = MakeTop("other", 0, 0, 300, 200);
  Pump();
  ASSERT_EQ(WindowFromPoint(POINT{60, 60}), other);
  SetActiveWindow(owner);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), owned);
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);
  SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), other);
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), owned);
  EXPECT_EQ(WindowFromPoint(POINT{200, 150}), owner);
}

TEST_F(WindowTest, MovingAndSizingSendPositionMessages) {
  HWND top = MakeTop("top", 0, 0, 300, 200, WS_OVERLAPPED);
  HWND c = MakeChild(top, "c", 0, 0, 50, 50, WS_CHILD);
  Log().clear();
  MoveWindow(c, 10, 20, 60, 70, TRUE);
  EXPECT_EQ(LogOf({"WM_WINDOWPOSCHANGING", "WM_NCCALCSIZE", "WM_WINDOWPOSCHANGED", "WM_MOVE", "WM_SIZE"}),
            (Strings{"c:WM_WINDOWPOSCHANGING", "c:WM_NCCALCSIZE", "c:WM_WINDOWPOSCHANGED", "c:WM_MOVE", "c:WM_SIZE"}));
  Log().clear();
  SetWindowPos(c, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(LogOf({"WM_MOVE", "WM_SIZE"}), (Strings{"c:WM_MOVE"}));
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right - r.left, 60);
}

TEST_F(WindowTest, OnlyWhatChangedIsReported) {
  HWND top = MakeTop("top", 0, 0, 300, 200, WS_OVERLAPPED);
  HWND c = MakeChild(top, "c", 10, 20, 60, 70, WS_CHILD | WS_VISIBLE);
  struct Case {
    const char* what;
    std::function<void()> call;
    Strings expected;
  } cases[] = {
      {"MoveWindow, same place and size", [&] { MoveWindow(c, 10, 20, 60, 70, TRUE); }, {}},
      {"SetWindowPos, same place and size", [&] { SetWindowPos(c, nullptr, 10, 20, 60, 70, SWP_NOZORDER); }, {}},
      {"MoveWindow, new place only", [&] { MoveWindow(c, 15, 25, 60, 70, TRUE); }, {"c:WM_MOVE"}},
      {"SetWindowPos, new size only", [&] { SetWindowPos(c, nullptr, 15, 25, 61, 70, SWP_NOZORDER); }, {"c:WM_SIZE"}},
      {"z-order only", [&] { SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, {}},
      {"frame changed", [&] { SetWindowPos(c, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED); }, {"c:WM_SIZE"}},
  };
  for (const auto& k : cases) {
    Log().clear();
    k.call();
    EXPECT_EQ(LogOf({"WM_MOVE", "WM_SIZE"}), k.expected) << k.what;
  }
}

TEST_F(WindowTest, ShowHideAndStates) {
  HWND top = MakeTop("top", 0, 0, 300, 200, WS_OVERLAPPED);
  HWND c = MakeChild(top, "c", 0, 0, 50, 50, WS_CHILD);
  EXPECT_FALSE(IsWindowVisible(c));
  ShowWindow(c, SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(c));  // its parent is still hidden
  ShowWindow(top, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(c));
  Log().clear();
  EXPECT_TRUE(ShowWindow(c, SW_HIDE));
  EXPECT_EQ(Log().front(), "c:WM_SHOWWINDOW");
  EXPECT_FALSE(ShowWindow(c, SW_HIDE));  // was already hidden
  ShowWindow(c, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(c));
  RECT r;
  GetClientRect(c, &r);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  ShowWindow(c, SW_RESTORE);
  GetWindowRect(c, &r);
  EXPECT_EQ(r.right - r.left, 50);
  WINDOWPLACEMENT wp{};
  GetWindowPlacement(c, &wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(wp.rcNormalPosition.right, 50);
}

TEST_F(WindowTest, TextPropertiesAndAtoms) {
  HWND top = MakeTop("top", 0, 0, 100, 100, WS_OVERLAPPED);
  SetWindowTextA(top, "Fenster äöü");
  char buf[64];
  EXPECT_EQ(GetWindowTextA(top, buf, sizeof buf), static_cast<int>(std::strlen("Fenster äöü")));
  EXPECT_STREQ(buf, "Fenster äöü");
  EXPECT_EQ(GetWindowTextA(top, buf, 4), 3);  // cut to fit, terminated
  EXPECT_STREQ(buf, "Fen");
  int data = 42;
  EXPECT_TRUE(SetPropA(top, "MyProp", &data));
  EXPECT_EQ(GetPropA(top, "MYPROP"), &data);  // names compare without case
  ATOM a = GlobalAddAtomA("CListBoxPairLine_this_ptr");
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtomA("clistboxpairline_THIS_ptr"), a);
  // The name keeps the case it was first added with (file names are carried in atoms).
  char name[64] = {};
  EXPECT_EQ(GlobalGetAtomNameA(a, name, sizeof name), 25u);
  EXPECT_STREQ(name, "CListBoxPairLine_this_ptr");
  SetPropA(top, MAKEINTATOM(a), &buf);
  EXPECT_EQ(GetPropA(top, MAKEINTATOM(a)), &buf);
  EXPECT_EQ(RemovePropA(top, MAKEINTATOM(a)), &buf);
  EXPECT_EQ(GetPropA(top, MAKEINTATOM(a)), nullptr);
}

namespace {
WNDPROC g_previous = nullptr;
int g_hooked = 0;
LRESULT CALLBACK HookProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) ++g_hooked;
  return CallWindowProcA(g_previous, h, m, w, l);
}
}  // namespace

TEST_F(WindowTest, SubclassingChainsToThePreviousProcedure) {
  HWND top = MakeTop("top", 0, 0, 100, 100, WS_OVERLAPPED);
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HookProc)));
  ASSERT_TRUE(g_previous);
  Log().clear();
  SendMessageA(top, WM_USER + 1, 0, 0);
  EXPECT_EQ(g_hooked, 1);
  EXPECT_EQ(Log().size(), 1u);  // the earlier procedure still saw it
  SetWindowLongPtrA(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  SendMessageA(top, WM_USER + 1, 0, 0);
  EXPECT_EQ(g_hooked, 1);
  // Styles through SetWindowLong send the style messages.
  Log().clear();
  SetWindowLongA(top, GWL_STYLE, static_cast<LONG>(GetWindowLongA(top, GWL_STYLE) | WS_BORDER));
  EXPECT_EQ(Log(), (Strings{"top:WM_STYLECHANGING", "top:WM_STYLECHANGED"}));
  EXPECT_TRUE(GetWindowLongA(top, GWL_STYLE) & WS_BORDER);
}

TEST_F(WindowTest, ExtraBytesAreBoundedByTheClass) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.cbWndExtra = 16;
  wc.lpszClassName = "KvTestExtra";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "KvTestExtra", nullptr, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrA(h, 8, 1234);
  EXPECT_EQ(GetWindowLongPtrA(h, 8), 1234);
  EXPECT_EQ(SetWindowLongPtrA(h, 12, 5), 0);  // would run past the 16 bytes
  EXPECT_EQ(GetWindowLongPtrA(h, 16), 0);
  EXPECT_EQ(GetWindowLongPtrA(h, 8), 1234);
}

TEST_F(WindowTest, SendMessageFromAnotherThreadRunsOnTheOwner) {
  HWND top = MakeTop("top", 0, 0, 100, 100, WS_OVERLAPPED);
  LRESULT result = -1;
  std::thread other([&] { result = SendMessageA(top, WM_GETTEXTLENGTH, 0, 0); });
  // The owner's loop runs the procedure; the sender waits for it.
  for (int i = 0; i < 20000 && result == -1; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  other.join();
  EXPECT_EQ(result, 3);
  EXPECT_EQ(LogOf({"WM_GETTEXTLENGTH"}), (Strings{"top:WM_GETTEXTLENGTH"}));
}

TEST_F(WindowTest, PostedMessagesArriveInOrder) {
  HWND top = MakeTop("top", 0, 0, 100, 100, WS_OVERLAPPED);
  Pump();
  Log().clear();
  PostMessageA(top, WM_USER + 5, 0, 0);
  PostMessageA(top, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(top));  // nothing runs until the loop does
  Pump();
  EXPECT_EQ(Log().front(), "top:0x" + std::to_string(WM_USER + 5));
  EXPECT_FALSE(IsWindow(top));  // WM_CLOSE's default destroys the window
}

namespace {
LRESULT CALLBACK ThrowingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) throw std::runtime_error("handler failed");
  if (m == WM_USER + 2) throw 7;
  if (m == WM_USER + 3) return 5;
  if (m == WM_CREATE && GetParent(h) && GetPropA(GetParent(h), "kvtest.throwOnCreate")) throw std::runtime_error("no create");
  return DefWindowProcA(h, m, w, l);
}
}  // namespace

TEST_F(WindowTest, ExceptionsEndAtTheWindowProcedure) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ThrowingProc;
  wc.lpszClassName = "KvTestThrowing";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "KvTestThrowing", "t", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h);
  // Sent, posted and sent from another thread: each answers 0 and the window goes on working.
  EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), 0);
  PostMessageA(h, WM_USER + 1, 0, 0);
  Pump();
  LRESULT fromThread = -1;
  std::thread other([&] { fromThread = SendMessageA(h, WM_USER + 2, 0, 0); });
  EXPECT_TRUE(PumpUntil([&] { return fromThread != -1; }));
  other.join();
  EXPECT_EQ(fromThread, 0);
  EXPECT_EQ(SendMessageA(h, WM_USER + 3, 0, 0), 5);
  // A window whose creation throws is not made.
  SetPropA(h, "kvtest.throwOnCreate", h);
  EXPECT_EQ(CreateWindowExA(0, "KvTestThrowing", "c", WS_CHILD, 0, 0, 5, 5, h, nullptr, nullptr, nullptr), nullptr);
  DestroyWindow(h);
}

// Input routing: capture, focus, activation, double clicks, mouse leave, key state and characters,
// and timers on the injected clock.
#include "platform/ui/internal/backend.h"
#include "platform/win/clock.h"
#include "ui_test_util.h"
#include <functional>

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

// Records the mouse messages a window gets, with their client coordinates.
struct Hit {
  HWND hwnd;
  UINT msg;
  int x, y;
  WPARAM w;
};
std::vector<Hit>& Hits() {
  static std::vector<Hit> h;
  return h;
}
LRESULT CALLBACK HitProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_MOUSELEAVE || m == WM_CAPTURECHANGED || m == WM_CHAR ||
      m == WM_KEYDOWN || m == WM_TIMER || m == WM_CONTEXTMENU)
    Hits().push_back(Hit{h, m, GET_X_LPARAM(l), GET_Y_LPARAM(l), w});
  return DefWindowProcA(h, m, w, l);
}
LPCSTR HitClass(bool dblclks) {
  static bool done = false;
  if (!done) {
    for (int i = 0; i < 2; ++i) {
      WNDCLASSA wc{};
      wc.style = i ? CS_DBLCLKS : 0;
      wc.lpfnWndProc = HitProc;
      wc.lpszClassName = i ? "KvHitDbl" : "KvHit";
      RegisterClassA(&wc);
    }
    done = true;
  }
  return dblclks ? "KvHitDbl" : "KvHit";
}
HWND Make(HWND parent, int x, int y, int w, int h, bool dbl = false, DWORD extra = 0) {
  DWORD style = (parent ? WS_CHILD : WS_OVERLAPPED) | WS_VISIBLE | extra;
  return CreateWindowExA(0, HitClass(dbl), nullptr, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}
std::vector<Hit> HitsOf(UINT msg) {
  std::vector<Hit> out;
  for (auto& h : Hits())
    if (h.msg == msg) out.push_back(h);
  return out;
}

}  // namespace

class InputTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Hits().clear();
  }
};

TEST_F(InputTest, ClicksGoToTheDeepestVisibleWindowInClientCoordinates) {
  HWND top = Make(nullptr, 100, 100, 300, 200);
  HWND child = Make(top, 50, 40, 100, 80);
  HWND hidden = Make(top, 0, 0, 300, 200);
  ShowWindow(hidden, SW_HIDE);
  Pump();
  Hits().clear();
  t::Click(top, 60, 50);  // inside the child at (10, 10)
  Pump();
  auto downs = HitsOf(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, child);
  EXPECT_EQ(downs[0].x, 10);
  EXPECT_EQ(downs[0].y, 10);
  EXPECT_EQ(downs[0].w, MK_LBUTTON);
  EXPECT_EQ(HitsOf(WM_LBUTTONUP)[0].w, 0u);
  t::Click(top, 5, 5);
  Pump();
  EXPECT_EQ(HitsOf(WM_LBUTTONDOWN).back().hwnd, top);
}

TEST_F(InputTest, CaptureTakesAllMouseInputUntilReleased) {
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = Make(top, 10, 10, 50, 50);
  HWND b = Make(top, 100, 10, 50, 50);
  Pump();
  EXPECT_EQ(SetCapture(a), nullptr);
  Hits().clear();
  t::MoveMouse(top, 120, 20);  // over b, but a holds the capture
  Pump();
  auto moves = HitsOf(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].hwnd, a);
  EXPECT_EQ(moves[0].x, 110);
  t::MoveMouse(top, 2, 3);  // left of a: negative coordinates
  Pump();
  EXPECT_EQ(HitsOf(WM_MOUSEMOVE).back().x, -8);
  EXPECT_EQ(HitsOf(WM_MOUSEMOVE).back().y, -7);
  // Taking the capture tells the loser who took it; releasing tells the holder.
  Hits().clear();
  EXPECT_EQ(SetCapture(b), a);
  ASSERT_EQ(HitsOf(WM_CAPTURECHANGED).size(), 1u);
  EXPECT_EQ(HitsOf(WM_CAPTURECHANGED)[0].hwnd, a);
  ReleaseCapture();
  EXPECT_EQ(HitsOf(WM_CAPTURECHANGED).back().hwnd, b);
  EXPECT_EQ(GetCapture(), nullptr);
  // A destroyed capture window lets go of it.
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, DisablingTheCaptureWindowCancelsItsMode) {
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = Make(top, 10, 10, 50, 50);
  SetCapture(a);
  EnableWindow(a, FALSE);  // WM_CANCELMODE's default releases the capture
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, FocusRules) {
  HWND top = MakeTop("top", 0, 0, 300, 200);
  HWND a = MakeChild(top, "a", 0, 0, 50, 50);
  HWND b = MakeChild(top, "b", 60, 0, 50, 50);
  HWND hiddenChild = MakeChild(top, "h", 0, 60, 50, 50, WS_CHILD);
  Pump();
  SetFocus(a);
  Log().clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(LogOf({"WM_KILLFOCUS", "WM_SETFOCUS"}), (Strings{"a:WM_KILLFOCUS", "b:WM_SETFOCUS"}));
  // Hidden or disabled windows do not take the focus.
  EXPECT_EQ(SetFocus(hiddenChild), nullptr);
  EXPECT_EQ(GetFocus(), b);
  EnableWindow(a, FALSE);
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(GetFocus(), b);
  // Disabling the focus window takes the focus away.
  Log().clear();
  EnableWindow(b, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(LogOf({"WM_CANCELMODE", "WM_KILLFOCUS", "WM_ENABLE"}), (Strings{"b:WM_CANCELMODE", "b:WM_KILLFOCUS", "b:WM_ENABLE"}));
  // Destroying the focus window hands the focus to its parent.
  EnableWindow(a, TRUE);
  SetFocus(a);
  DestroyWindow(a);
  EXPECT_EQ(GetFocus(), top);
  // Hiding it does the same.
  EnableWindow(b, TRUE);
  SetFocus(b);
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(GetFocus(), top);
}

TEST_F(InputTest, ActivationOrderAndFocusOfTopLevelWindows) {
  HWND one = MakeTop("one", 0, 0, 100, 100);
  HWND two = MakeTop("two", 200, 0, 100, 100);
  Pump();
  EXPECT_EQ(GetActiveWindow(), two);  // shown last
  EXPECT_EQ(GetFocus(), two);         // WM_ACTIVATE's default focuses it
  Log().clear();
  SetActiveWindow(one);
  EXPECT_EQ(LogOf({"WM_NCACTIVATE", "WM_ACTIVATE", "WM_KILLFOCUS", "WM_SETFOCUS"}),
            (Strings{"two:WM_NCACTIVATE", "two:WM_ACTIVATE", "one:WM_NCACTIVATE", "one:WM_ACTIVATE", "two:WM_KILLFOCUS", "one:WM_SETFOCUS"}));
  // Focusing a child of an inactive window activates its top-level window first.
  HWND c = MakeChild(two, "c", 0, 0, 10, 10);
  SetFocus(c);
  EXPECT_EQ(GetActiveWindow(), two);
  EXPECT_EQ(GetFocus(), c);
  // A click on an inactive window activates it.
  t::Click(one, 5, 5);
  Pump();
  EXPECT_EQ(GetActiveWindow(), one);
}

TEST_F(InputTest, DoubleClicksNeedTheClassStyleTimeAndPlace) {
  kv::ManualClock clock(100000);
  kv::ScopedClockForTesting use(clock);
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND dbl = Make(top, 0, 0, 100, 100, true);
  HWND plain = Make(top, 150, 0, 100, 100, false);
  Pump();
  struct Case {
    HWND target;
    int x;
    DWORD delay;
    int dx;  // where the second click lands, relative to the first
    UINT second;
  } cases[] = {
      {dbl, 10, 100, 0, WM_LBUTTONDBLCLK},
      {dbl, 10, 500, 1, WM_LBUTTONDBLCLK},   // at the limits: 500 ms, 2 pixels
      {dbl, 10, 501, 0, WM_LBUTTONDOWN},     // too late
      {dbl, 10, 100, 3, WM_LBUTTONDOWN},     // too far
      {plain, 160, 100, 0, WM_LBUTTONDOWN},  // the class does not want double clicks
  };
  for (const auto& c : cases) {
    clock.Advance(10000);  // forget the previous click
    t::Click(top, c.x, 10);
    clock.Advance(c.delay);
    Hits().clear();
    t::Click(top, c.x + c.dx, 10);
    Pump();
    ASSERT_FALSE(Hits().empty());
    UINT got = 0;
    for (auto& h : Hits())
      if (h.msg == WM_LBUTTONDOWN || h.msg == WM_LBUTTONDBLCLK) got = h.msg;
    EXPECT_EQ(got, c.second) << c.delay << " " << c.dx;
  }
  // A third click after a double click starts over.
  clock.Advance(10000);
  t::Click(top, 10, 10);
  t::Click(top, 10, 10);
  Pump();
  ASSERT_EQ(HitsOf(WM_LBUTTONDBLCLK).size(), 1u);
  Hits().clear();
  t::Click(top, 10, 10);
  Pump();
  EXPECT_EQ(HitsOf(WM_LBUTTONDOWN).size(), 1u);
  // A quick second click after another top-level window took the mouse (a context menu's loop)
  // or after a typed key is a click of its own; the clicked window's parent taking the mouse, or a
  // modifier held down between the clicks, still makes a double click.
  HWND popup = Make(nullptr, 400, 0, 50, 50);
  const struct {
    std::function<void()> step;
    bool twice;
  } between[] = {
      {[&] { SetCapture(popup); ReleaseCapture(); }, false},
      {[&] { t::TypeKey('V', "v"); }, false},
      {[&] { SetCapture(top); ReleaseCapture(); }, true},
      {[&] { t::PressKey(VK_SHIFT); }, true},
  };
  for (const auto& c : between) {
    clock.Advance(10000);
    t::Click(top, 10, 10);
    Pump();
    c.step();
    Pump();
    Hits().clear();
    t::Click(top, 10, 10);
    t::ReleaseKey(VK_SHIFT);
    Pump();
    EXPECT_EQ(HitsOf(WM_LBUTTONDBLCLK).size(), c.twice ? 1u : 0u);
    EXPECT_EQ(HitsOf(WM_LBUTTONDOWN).size(), c.twice ? 0u : 1u);
  }
}

TEST_F(InputTest, MouseLeaveIsReportedOnceWhenTracked) {
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = Make(top, 0, 0, 100, 100);
  Pump();
  t::MoveMouse(top, 10, 10);
  TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, a, 0};
  EXPECT_TRUE(TrackMouseEvent(&tme));
  t::MoveMouse(top, 20, 20);  // still inside
  Pump();
  EXPECT_TRUE(HitsOf(WM_MOUSELEAVE).empty());
  t::MoveMouse(top, 200, 20);
  t::MoveMouse(top, 210, 20);
  Pump();
  ASSERT_EQ(HitsOf(WM_MOUSELEAVE).size(), 1u);
  EXPECT_EQ(HitsOf(WM_MOUSELEAVE)[0].hwnd, a);
  // Asking while the pointer is already outside reports the leave at once.
  Hits().clear();
  TrackMouseEvent(&tme);
  Pump();
  EXPECT_EQ(HitsOf(WM_MOUSELEAVE).size(), 1u);
  // Leaving the whole application counts too.
  t::MoveMouse(top, 10, 10);
  TrackMouseEvent(&tme);
  Hits().clear();
  t::LeaveAll();
  Pump();
  EXPECT_EQ(HitsOf(WM_MOUSELEAVE).size(), 1u);
}

TEST_F(InputTest, KeysGoToTheFocusWithStateAsOfTheMessage) {
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = Make(top, 0, 0, 100, 100);
  Pump();
  SetFocus(a);
  t::PressKey(VK_SHIFT);
  t::PressKey('A');
  // The key state of the messages not yet retrieved: the physical state is ahead.
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  SHORT shiftDuringA = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_KEYDOWN && msg.wParam == 'A') {
      DispatchMessageA(&msg);
      shiftDuringA = GetKeyState(VK_SHIFT);
      TranslateMessage(&msg);
    } else {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  Pump();
  EXPECT_TRUE(shiftDuringA & 0x8000);
  auto chars = HitsOf(WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].w, static_cast<WPARAM>('A'));
  EXPECT_EQ(chars[0].hwnd, a);
  t::ReleaseKey('A');
  t::ReleaseKey(VK_SHIFT);
  Pump();
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  // Text a display reports (here an umlaut) becomes one WM_CHAR with its code point.
  Hits().clear();
  t::TypeKey(VK_OEM_7, "ä");
  Pump();
  ASSERT_EQ(HitsOf(WM_CHAR).size(), 1u);
  EXPECT_EQ(HitsOf(WM_CHAR)[0].w, 0xE4u);
}

TEST_F(InputTest, SyntheticKeysGoToTheFocusAsKeyMessagesWithTheirKeyState) {
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = Make(top, 0, 0, 100, 100);
  Pump();
  SetFocus(a);
  Pump();
  Hits().clear();
  keybd_event(VK_SHIFT, 0, 0, 0);
  keybd_event('A', 0, 0, 0);
  keybd_event('A', 0, KEYEVENTF_KEYUP, 0);
  keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
  SHORT shiftDuringA = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (msg.message == WM_KEYDOWN && msg.wParam == 'A') shiftDuringA = GetKeyState(VK_SHIFT);
  }
  Pump();
  const auto downs = HitsOf(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].w, static_cast<WPARAM>(VK_SHIFT));
  EXPECT_EQ(downs[1].w, static_cast<WPARAM>('A'));
  EXPECT_EQ(downs[1].hwnd, a);
  EXPECT_TRUE(shiftDuringA & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
}

// A field that takes the focus when clicked, as edit controls do.
LRESULT CALLBACK FocusOnClickProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN) SetFocus(h);
  return HitProc(h, m, w, l);
}

TEST_F(InputTest, KeysQueuedBehindAClickGoToTheWindowTheClickFocused) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = FocusOnClickProc;
  wc.lpszClassName = "KvFocusOnClick";
  RegisterClassA(&wc);
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = CreateWindowExA(0, "KvFocusOnClick", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "KvFocusOnClick", nullptr, WS_CHILD | WS_VISIBLE, 150, 0, 100, 100, top, nullptr, nullptr, nullptr);
  Pump();
  SetFocus(a);
  // Click and keys arrive in one batch, before anything is dispatched.
  t::Click(b, 10, 10);
  t::TypeKey('X', "x");
  t::TypeKey('Y', "y");
  Pump();
  auto chars = HitsOf(WM_CHAR);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].hwnd, b);
  EXPECT_EQ(chars[1].hwnd, b);
  // A key goes to the focus of the moment it is taken.
  t::TypeKey('Z', "z");
  SetFocus(a);
  Pump();
  ASSERT_EQ(HitsOf(WM_CHAR).size(), 3u);
  EXPECT_EQ(HitsOf(WM_CHAR)[2].hwnd, a);
  // Peeking without removing names the window too, and the key is still there to take.
  t::PressKey('Q');
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, a);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  t::ReleaseKey('Q');
  Pump();
}

// A press that hands the mouse to another window, as a drag does.
HWND g_dragTarget = nullptr;
LRESULT CALLBACK CaptureOnPressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN && g_dragTarget != nullptr) SetCapture(g_dragTarget);
  return HitProc(h, m, w, l);
}

TEST_F(InputTest, MouseInputQueuedBehindAPressFollowsTheCaptureThePressTook) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CaptureOnPressProc;
  wc.lpszClassName = "KvCaptureOnPress";
  RegisterClassA(&wc);
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = CreateWindowExA(0, "KvCaptureOnPress", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, nullptr, nullptr, nullptr);
  HWND b = Make(top, 150, 0, 100, 100);
  HWND drag = Make(top, 0, 120, 300, 50);
  g_dragTarget = drag;
  Pump();
  Hits().clear();
  // Press, moves and release arrive in one batch, before anything is dispatched.
  t::PressMouse(a, 10, 10);
  t::MoveMouse(top, 60, 20);
  t::MoveMouse(top, 170, 30);  // over b
  t::ReleaseMouse(top, 170, 30);
  Pump();
  g_dragTarget = nullptr;
  ASSERT_EQ(HitsOf(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(HitsOf(WM_LBUTTONDOWN)[0].hwnd, a);
  // The moves after the press (the press itself may come with a move onto a).
  std::vector<Hit> moves;
  bool pressed = false;
  for (const Hit& hit : Hits()) {
    if (hit.msg == WM_LBUTTONDOWN) pressed = true;
    if (pressed && hit.msg == WM_MOUSEMOVE) moves.push_back(hit);
  }
  ASSERT_EQ(moves.size(), 2u);
  for (const Hit& move : moves) EXPECT_EQ(move.hwnd, drag);
  EXPECT_EQ(moves[1].x, 170);
  EXPECT_EQ(moves[1].y, 30 - 120);
  ASSERT_EQ(HitsOf(WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(HitsOf(WM_LBUTTONUP)[0].hwnd, drag);
  for (const Hit& hit : Hits()) EXPECT_NE(hit.hwnd, b);
  ReleaseCapture();
  // Messages a program posts itself keep their window.
  SetCapture(drag);
  Hits().clear();
  PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 2));
  Pump();
  ASSERT_EQ(HitsOf(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(HitsOf(WM_LBUTTONDOWN)[0].hwnd, b);
  ReleaseCapture();
}

TEST_F(InputTest, EveryKeyThatTypesTextArrivesAsCharacters) {
  HWND top = Make(nullptr, 0, 0, 300, 200);
  HWND a = Make(top, 0, 0, 100, 100);
  Pump();
  SetFocus(a);
  struct Key {
    UINT vk;
    const char* text;
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<WPARAM> chars;
  } cases[] = {
      {"a key without a virtual key", {{0, "ä"}}, {0xE4}},
      {"outside the basic plane", {{0, "𝄞"}}, {0x1D11E}},
      {"an input method's text of several characters", {{0, "€ü"}}, {0x20AC, 0xFC}},
      {"a key typing several characters", {{'E', "ée"}}, {0xE9, 'e'}},
      // One key types "e", then with AltGr "€": both wait in the queue, each keeps its own text.
      {"one key, two texts, queued together", {{'E', "e"}, {'E', "€"}, {VK_SPACE, nullptr}}, {'e', 0x20AC, ' '}},
  };
  for (const auto& c : cases) {
    Hits().clear();
    for (const auto& k : c.keys) t::TypeKey(k.vk, k.text);
    Pump();
    std::vector<WPARAM> got;
    for (const auto& h : HitsOf(WM_CHAR)) {
      EXPECT_EQ(h.hwnd, a) << c.what;
      got.push_back(h.w);
    }
    EXPECT_EQ(got, c.chars) << c.what;
  }
  // Typed into an edit, the characters are kept as UTF-8.
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 100, 200, 20, top, nullptr, nullptr, nullptr);
  SetFocus(edit);
  for (const char* ch : {"B", "ä", "s", "s", "e", " ", "2", " ", "€"}) t::TypeKey(ch[0] == 'B' ? 'B' : 0, ch);
  Pump();
  char buf[64] = {0};
  GetWindowTextA(edit, buf, sizeof buf);
  EXPECT_STREQ(buf, "Bässe 2 €");
}

TEST_F(InputTest, RightButtonReleaseAsksForAContextMenu) {
  HWND top = Make(nullptr, 10, 20, 300, 200);
  Pump();
  t::Click(top, 30, 40, 1);
  Pump();
  auto menus = HitsOf(WM_CONTEXTMENU);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].x, 40);  // screen coordinates
  EXPECT_EQ(menus[0].y, 60);
}

TEST_F(InputTest, TimersFireOnTheInjectedClock) {
  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting use(clock);
  HWND top = Make(nullptr, 0, 0, 100, 100);
  EXPECT_EQ(SetTimer(top, 7, 100, nullptr), 7u);
  Pump();
  clock.Advance(99);
  Pump();
  EXPECT_TRUE(HitsOf(WM_TIMER).empty());
  clock.Advance(1);
  Pump();
  ASSERT_EQ(HitsOf(WM_TIMER).size(), 1u);
  EXPECT_EQ(HitsOf(WM_TIMER)[0].w, 7u);
  // A late loop gets one WM_TIMER, not one per missed period.
  Hits().clear();
  clock.Advance(1000);
  Pump();
  EXPECT_EQ(HitsOf(WM_TIMER).size(), 1u);
  // Setting the same id again restarts it; killing it drops a pending one.
  Hits().clear();
  clock.Advance(100);
  SetTimer(top, 7, 300, nullptr);
  clock.Advance(200);
  Pump();
  EXPECT_TRUE(HitsOf(WM_TIMER).empty());
  clock.Advance(100);
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the timer is posted now
  EXPECT_TRUE(KillTimer(top, 7));
  Pump();
  EXPECT_TRUE(HitsOf(WM_TIMER).empty());
  EXPECT_FALSE(KillTimer(top, 7));
}

namespace {
int g_procCalls = 0;
UINT_PTR g_procId = 0;
void CALLBACK TimerCallback(HWND, UINT, UINT_PTR id, DWORD) {
  ++g_procCalls;
  g_procId = id;
}
}  // namespace

TEST_F(InputTest, TimerProceduresAndThreadTimers) {
  kv::ManualClock clock(0);
  kv::ScopedClockForTesting use(clock);
  HWND top = Make(nullptr, 0, 0, 100, 100);
  SetTimer(top, 1, 5, TimerCallback);  // below the minimum: 10 ms
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 50, TimerCallback);
  EXPECT_NE(threadTimer, 0u);
  clock.Advance(9);
  Pump();
  EXPECT_EQ(g_procCalls, 0);
  clock.Advance(1);
  Pump();
  EXPECT_EQ(g_procCalls, 1);
  EXPECT_TRUE(HitsOf(WM_TIMER).empty());  // the procedure takes the place of the window's
  KillTimer(top, 1);
  clock.Advance(50);
  Pump();
  EXPECT_EQ(g_procCalls, 2);
  EXPECT_EQ(g_procId, threadTimer);
  KillTimer(nullptr, threadTimer);
}

namespace {

// The confined pointer stays inside the rectangle, whether moved by input or by the program,
// until it is freed.
TEST_F(InputTest, ClipCursorKeepsThePointerInsideUntilFreed) {
  HWND top = MakeTop("top", 10, 10, 200, 150);
  const RECT band{50, 60, 150, 61};
  ASSERT_TRUE(ClipCursor(&band));
  RECT got{};
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.left, 50);
  EXPECT_EQ(got.bottom, 61);
  struct Case {
    int x, y, ex, ey;
  };
  const Case cases[] = {{70, 60, 70, 60}, {70, 90, 70, 60}, {10, 10, 50, 60}, {400, 61, 149, 60}};
  for (const Case& c : cases) {
    kv::ui::input::MouseMove(POINT{c.x, c.y});
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, c.ex) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.ey) << c.x << "," << c.y;
  }
  SetCursorPos(120, 5);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.y, 60);
  // Confining moves a pointer outside into the rectangle at once.
  const RECT box{0, 0, 20, 20};
  ClipCursor(&box);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 19);
  EXPECT_EQ(p.y, 19);
  ClipCursor(nullptr);
  SetCursorPos(300, 200);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 300);
  GetClipCursor(&got);
  EXPECT_EQ(got.left, 0);
  EXPECT_GT(got.right, 300);
  DestroyWindow(top);
  kv::ui::testing::PumpMessages();
}

}  // namespace

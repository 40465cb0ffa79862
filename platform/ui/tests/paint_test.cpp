// The paint cycle: invalidation, WM_PAINT coalescing, erasing, clipping to the update region and
// to children, validation and synchronous updates.
#include <functional>
#include <map>
#include <chrono>
#include <thread>

#include "ui_test_util.h"

using namespace kvtest;
namespace t = kv::ui::testing;

namespace {

struct PaintState {
  int paints = 0;
  int erases = 0;
  COLORREF colour = RGB(255, 0, 0);
  RECT lastPaint{};
};
std::map<HWND, PaintState>& States() {
  static std::map<HWND, PaintState> s;
  return s;
}
std::vector<HWND>& Order() {
  static std::vector<HWND> o;
  return o;
}

LRESULT CALLBACK PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) States()[h].erases++;
  if (m == WM_PAINT) {
    PaintState& s = States()[h];
    s.paints++;
    Order().push_back(h);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    s.lastPaint = ps.rcPaint;
    RECT all;
    GetClientRect(h, &all);
    HBRUSH b = CreateSolidBrush(s.colour);
    FillRect(dc, &all, b);  // the DC keeps this to the update region
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND Make(HWND parent, int x, int y, int w, int h, COLORREF colour, DWORD extra = 0) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PaintProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "KvPaint";
    RegisterClassA(&wc);
    registered = true;
  }
  HWND hw = CreateWindowExA(0, "KvPaint", nullptr, (parent ? WS_CHILD : WS_OVERLAPPED) | WS_VISIBLE | extra, x, y, w, h, parent,
                            nullptr, nullptr, nullptr);
  States()[hw].colour = colour;
  return hw;
}

}  // namespace

class PaintTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    States().clear();
    Order().clear();
  }
  void Reset() {
    for (auto& s : States()) s.second.paints = s.second.erases = 0;
    Order().clear();
  }
};

TEST_F(PaintTest, InvalidationsCoalesceIntoOnePaintParentsFirst) {
  HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0));
  HWND child = Make(top, 10, 10, 30, 30, RGB(0, 0, 255));
  Pump();
  EXPECT_EQ(States()[top].paints, 1);
  EXPECT_EQ(States()[child].paints, 1);
  EXPECT_EQ(Order(), (std::vector<HWND>{top, child}));
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 15, 15), RGB(0, 0, 255));
  EXPECT_EQ(kv::ui::GetWindowPixel(child, 0, 0), RGB(0, 0, 255));
  Reset();
  RECT a{0, 0, 5, 5}, b{50, 50, 60, 60};
  InvalidateRect(top, &a, TRUE);
  InvalidateRect(top, &b, FALSE);
  Pump();
  EXPECT_EQ(States()[top].paints, 1);
  EXPECT_EQ(States()[top].erases, 1);
  EXPECT_EQ(States()[top].lastPaint.left, 0);
  EXPECT_EQ(States()[top].lastPaint.right, 60);
  EXPECT_EQ(States()[child].paints, 0);  // not under the invalid areas
}

TEST_F(PaintTest, PaintingIsClippedToTheUpdateRegion) {
  HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0));
  Pump();
  States()[top].colour = RGB(0, 255, 0);
  RECT r{20, 20, 30, 30};
  InvalidateRect(top, &r, FALSE);
  Pump();
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 25, 25), RGB(0, 255, 0));
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 19, 25), RGB(255, 0, 0));
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 30, 25), RGB(255, 0, 0));
}

TEST_F(PaintTest, ChildrenRepaintWithTheParentUnlessItClipsThem) {
  for (bool clip : {false, true}) {
    HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0), clip ? WS_CLIPCHILDREN : 0);
    HWND child = Make(top, 10, 10, 30, 30, RGB(0, 0, 255));
    Pump();
    Reset();
    InvalidateRect(top, nullptr, TRUE);
    Pump();
    EXPECT_EQ(States()[top].paints, 1) << clip;
    EXPECT_EQ(States()[child].paints, clip ? 0 : 1) << clip;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 15, 15), RGB(0, 0, 255)) << clip;
    DestroyWindow(top);
  }
}

// A scroll moves the children with the pixels. A parent that does not clip its children moved
// their pixels as well, so only the child the move uncovers paints again; a clipping parent's
// children all paint. Either way every child shows its colour at its new place.
TEST_F(PaintTest, AScrollRepaintsOnlyTheChildrenItUncoversUnlessTheParentClipsThem) {
  for (bool clip : {false, true}) {
    HWND top = Make(nullptr, 0, 0, 100, 60, RGB(255, 0, 0), clip ? WS_CLIPCHILDREN : 0);
    HWND a = Make(top, 0, 10, 30, 30, RGB(0, 0, 255));
    HWND b = Make(top, 30, 10, 30, 30, RGB(0, 255, 0));
    HWND c = Make(top, 95, 10, 30, 30, RGB(255, 255, 0));  // mostly outside, scrolled in
    Pump();
    Reset();
    ScrollWindow(top, -20, 0, nullptr, nullptr);
    Pump();
    EXPECT_EQ(States()[a].paints, clip ? 1 : 0) << clip;
    EXPECT_EQ(States()[b].paints, clip ? 1 : 0) << clip;
    EXPECT_EQ(States()[c].paints, 1) << clip;
    RECT r{};
    GetWindowRect(a, &r);
    EXPECT_EQ(r.left, -20) << clip;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 5, 20), RGB(0, 0, 255)) << clip;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 15, 20), RGB(0, 255, 0)) << clip;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 80, 20), RGB(255, 255, 0)) << clip;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 50, 20), RGB(255, 0, 0)) << clip;  // the parent between them
    DestroyWindow(top);
  }
}

// Work handed to the main thread (a worker's synchronised call) can invalidate a child whose
// paint is already queued, then its parent: the parent paints first and the child is not left
// covered by the parent's background.
TEST_F(PaintTest, ChildPaintQueuedBeforeItsParentsStillEndsOnTop) {
  HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0));
  HWND panel = Make(top, 0, 0, 100, 100, RGB(0, 255, 0));
  HWND child = Make(panel, 10, 10, 30, 30, RGB(0, 0, 255));
  Pump();
  Reset();
  InvalidateRect(child, nullptr, TRUE);
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the child's WM_PAINT is queued now
  InvalidateRect(panel, nullptr, TRUE);
  Pump();
  EXPECT_EQ(States()[panel].paints, 1);
  EXPECT_EQ(States()[child].paints, 1);
  EXPECT_EQ(Order(), (std::vector<HWND>{panel, child}));
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 15, 15), RGB(0, 0, 255));
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 5, 5), RGB(0, 255, 0));
}

TEST_F(PaintTest, SiblingsThatClipKeepOutOfEachOtherAfterEveryLayoutChange) {
  HWND top = Make(nullptr, 0, 0, 200, 100, RGB(255, 255, 255));
  // New children go below the earlier ones: `upper` lies over `lower` where they meet.
  HWND upper = Make(top, 10, 10, 40, 40, RGB(0, 0, 255), WS_CLIPSIBLINGS);
  HWND lower = Make(top, 30, 10, 40, 40, RGB(0, 255, 0), WS_CLIPSIBLINGS);
  HWND far = Make(top, 150, 10, 20, 20, RGB(255, 0, 0), WS_CLIPSIBLINGS);
  const COLORREF blue = RGB(0, 0, 255), green = RGB(0, 255, 0), white = RGB(255, 255, 255);
  struct Case {
    const char* what;
    std::function<void()> change;
    COLORREF at40, at60, at20;  // top-window pixels at (40, 20), (60, 20) and (20, 20)
  } cases[] = {
      {"as made", [] {}, blue, green, blue},
      {"upper moved away", [&] { SetWindowPos(upper, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, green, green, white},
      {"upper moved back over", [&] { SetWindowPos(upper, nullptr, 35, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, blue, blue, white},
      {"lower raised", [&] { SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, green, green, white},
      {"lower hidden", [&] { ShowWindow(lower, SW_HIDE); }, blue, blue, white},
      {"lower shown and grown", [&] {
         ShowWindow(lower, SW_SHOWNA);
         SetWindowPos(lower, nullptr, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER);
       }, green, green, white},
      {"far one destroyed", [&] { DestroyWindow(far); }, green, green, white},
  };
  for (const auto& c : cases) {
    c.change();
    // Each child paints its whole client area; clipping decides what stays.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    Pump();
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 40, 20), c.at40) << c.what;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 60, 20), c.at60) << c.what;
    EXPECT_EQ(kv::ui::GetWindowPixel(top, 20, 20), c.at20) << c.what;
  }
  DestroyWindow(top);
}

TEST_F(PaintTest, ValidationCancelsAPendingPaintAndUpdateWindowPaintsNow) {
  HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0));
  Pump();
  Reset();
  InvalidateRect(top, nullptr, TRUE);
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // WM_PAINT is posted now
  ValidateRect(top, nullptr);
  Pump();
  EXPECT_EQ(States()[top].paints, 0);  // the stale WM_PAINT was dropped
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  EXPECT_EQ(States()[top].paints, 1);  // painted before returning
  Pump();
  EXPECT_EQ(States()[top].paints, 1);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));
}

TEST_F(PaintTest, HiddenWindowsAndLockedWindowsDoNotPaint) {
  HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0));
  HWND child = Make(top, 0, 0, 50, 50, RGB(0, 0, 255));
  Pump();
  Reset();
  ShowWindow(child, SW_HIDE);
  Pump();
  EXPECT_EQ(States()[child].paints, 0);
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 5, 5), RGB(255, 0, 0));  // the parent repainted the uncovered area
  ShowWindow(child, SW_SHOW);
  LockWindowUpdate(top);
  States()[child].colour = RGB(0, 255, 0);
  Pump();
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 5, 5), RGB(255, 0, 0));  // drawing was suppressed
  LockWindowUpdate(nullptr);
  Pump();
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 5, 5), RGB(0, 255, 0));
}

TEST_F(PaintTest, DefaultEraseUsesTheClassBrush) {
  HWND top = MakeTop("top", 0, 0, 50, 50);  // COLOR_WINDOW background, no painting of its own
  Pump();
  EXPECT_EQ(kv::ui::GetWindowPixel(top, 10, 10), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(LogOf({"WM_PAINT", "WM_NCPAINT", "WM_ERASEBKGND"}), (std::vector<std::string>{"top:WM_PAINT", "top:WM_NCPAINT", "top:WM_ERASEBKGND"}));
}

TEST_F(PaintTest, AnInvalidationFromAnotherThreadWakesTheOwnersMessageWait) {
  HWND top = Make(nullptr, 0, 0, 100, 100, RGB(255, 0, 0));
  Pump();
  Reset();
  // The worker invalidates while the owner waits (most likely already) in GetMessage: the wait
  // returns, with the wake-up message or the paint itself.
  std::thread worker([top] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    InvalidateRect(top, nullptr, FALSE);
  });
  MSG msg{};
  ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
  DispatchMessageA(&msg);
  worker.join();
  Pump();
  EXPECT_EQ(States()[top].paints, 1);
}

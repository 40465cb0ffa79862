// The view frames' splitter on a real X server, dragged with real X input (xdotool): the bar
// below the ruler row stays, the bar right of the first column follows the pointer.

// gtest before Xlib: Xlib's macros would break gtest's templates.
#include "ui_test_util.h"

#include "app/shell/splitterex.h"
#include "testing/peers.h"
#include "testing/x11session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

namespace {

using kvtest::PumpUntil;

class WhitePane : public CView {
  DECLARE_DYNCREATE(WhitePane)
 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
  }
};
IMPLEMENT_DYNCREATE(WhitePane, CView)

COLORREF Screen(Display* probe, int x, int y) {
  XImage* img = XGetImage(probe, DefaultRootWindow(probe), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long px = img != nullptr ? XGetPixel(img, 0, 0) : 0;
  if (img != nullptr) XDestroyImage(img);
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

TEST(SplitterExX11, ColumnBarDragsAndTheRulerRowBarStays) {
  kvtest::X11Session session;
  if (std::string reason = session.Start(); !reason.empty()) {
    ASSERT_FALSE(session.Failed()) << reason;
    KV_MISSING_PEER(reason);
  }
  Display* probe = XOpenDisplay(session.Server().Name().c_str());
  ASSERT_TRUE(probe);
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "Teiler", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400)));
  auto split = std::make_unique<CSplitterWndEx>();
  ASSERT_TRUE(split->CreateStatic(frame, 3, 2));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(split->CreateView(r, c, RUNTIME_CLASS(WhitePane), CSize(150, 100), nullptr));
  split->MoveWindow(0, 0, 500, 300);
  split->RecalcLayout();
  // Rows 0..100, 104..204, 208..300; columns 0..150, 154..500 (4-pixel bars).
  auto onScreen = [&](int x, int y) {
    CPoint p(x, y);
    split->ClientToScreen(&p);
    return p;
  };
  const CPoint pane = onScreen(300, 150);
  ASSERT_TRUE(PumpUntil([&] { return Screen(probe, pane.x, pane.y) == RGB(255, 255, 255); })) << "the panes were not shown";

  auto drag = [&](CPoint from, int dx, int dy) {
    const std::string x = std::to_string(from.x), y = std::to_string(from.y);
    return kvtest::RunTool({session.Xdotool(), "mousemove", x, y, "mousedown", "1", "mousemove", std::to_string(from.x + dx / 2),
                            std::to_string(from.y + dy / 2), "mousemove", std::to_string(from.x + dx), std::to_string(from.y + dy),
                            "mouseup", "1"},
                           session.Server().Name(), "", nullptr);
  };
  ASSERT_EQ(drag(onScreen(300, 102), 0, 40), 0);  // 101
  ASSERT_EQ(drag(onScreen(152, 150), 60, 0), 0);  // 201
  int cur = 0, min = 0;
  EXPECT_TRUE(PumpUntil([&] {
    split->GetColumnInfo(0, cur, min);
    return cur == 210;
  })) << "the column bar stopped at " << cur;
  split->GetRowInfo(0, cur, min);
  EXPECT_EQ(cur, 100);
  frame->DestroyWindow();
  kv::ui::testing::PumpMessages();
  split.reset();
  XCloseDisplay(probe);
  session.Stop();
}

}  // namespace

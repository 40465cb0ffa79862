#include <gtest/gtest.h>

#include <memory>

#include "app/bars/notetool.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"
#include "ui_test_util.h"

namespace {

using kv::noteview::CTool;

// A view of the tools: two top-level windows, one the tool's, one another.
class NoteToolTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (CWnd* w : {&view, &other}) {
      HWND h = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
      ASSERT_NE(h, nullptr);
      w->Attach(h);
    }
    arrow = ::LoadCursor(nullptr, IDC_ARROW);
    mine = ::LoadCursor(nullptr, IDC_CROSS);
    theirs = ::LoadCursor(nullptr, IDC_IBEAM);
  }
  void TearDown() override {
    ::ReleaseCapture();
    for (CWnd* w : {&view, &other}) ::DestroyWindow(w->Detach());
    UiTest::TearDown();
  }
  CWnd view, other;
  HCURSOR arrow = nullptr, mine = nullptr, theirs = nullptr;
};

TEST_F(NoteToolTest, TheToolsCursorShowsOnMovesAndGivesWayToTheArrowOnlyWhenItIsShowing) {
  struct Case {
    bool hasCursor;
    bool mineShowing;  // at destruction
  };
  // Without a cursor nothing changes; with one the arrow replaces it only where it shows.
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{true, false}}) {
    ::SetCursor(theirs);
    auto tool = std::make_unique<CTool>(c.hasCursor ? mine : nullptr);
    tool->OnMouseMove(&view, 0, 5, 5);
    EXPECT_EQ(::GetCursor(), c.hasCursor ? mine : theirs) << c.hasCursor;
    if (!c.mineShowing) ::SetCursor(theirs);
    tool.reset();
    const HCURSOR after = c.hasCursor && c.mineShowing ? arrow : theirs;
    EXPECT_EQ(::GetCursor(), after) << c.hasCursor << c.mineShowing;
  }
}

TEST_F(NoteToolTest, UpAndCancelReleaseTheCaptureOnlyWhenTheViewHoldsIt) {
  CTool tool(nullptr);
  for (int step = 0; step < 2; ++step) {
    auto finish = [&](CWnd* w) {
      if (step == 0) {
        tool.OnLButtonUp(w, 0, 1, 1);
      } else {
        tool.OnCancelMode(w);
      }
    };
    other.SetCapture();
    finish(&view);
    EXPECT_EQ(::GetCapture(), other.GetSafeHwnd()) << "another window's capture stays, step " << step;
    view.SetCapture();
    finish(&view);
    EXPECT_EQ(::GetCapture(), nullptr) << step;
  }
  // The other defaults do nothing, capture included.
  view.SetCapture();
  tool.OnLButtonDown(&view, MK_LBUTTON, 1, 1);
  tool.OnControlKey(&view, TRUE);
  tool.OnShiftKey(&view, FALSE);
  tool.OnTimer(&view, 1);
  EXPECT_EQ(::GetCapture(), view.GetSafeHwnd());
}

}  // namespace

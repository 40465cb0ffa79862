// The four-way question, the progress window and the flat tool bar on a real X server, driven by
// real X input (xdotool): what the headless tests inject, here comes from the server.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/percentdone.h"
#include "app/dialogs/smalldlgs.h"
#include "app/framework/flatbar.h"
#include "platform/ui/recorder.h"
#include "testing/x11session.h"
#include "ui_test_util.h"

namespace {

namespace ut = kv::ui::testing;

class X11InputTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    kvtest::UiTest::SetUp();
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    kvtest::UiTest::TearDown();
    x11_.Stop();
  }
  bool Xdo(std::vector<std::string> args) { return kvtest::XvfbServer::RunClient(x11_.Xdotool(), std::move(args)); }
  bool MoveTo(POINT p) { return Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}); }
  // A click in the middle of the dialog's control `id`, once the server shows the dialog.
  bool ClickItem(HWND dialog, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    return MoveTo({(r.left + r.right) / 2, (r.top + r.bottom) / 2}) && Xdo({"click", "1"});
  }
  bool Shown(const std::string& title) { return Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"}); }
  static void Breathe() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

  kvtest::X11Session x11_;
};

TEST_F(X11InputTest, AClickOnYesToAllEndsTheQuestionWithItsId) {
  int calls = 0;
  bool clicked = false;
  ut::SetModalDriver([&](HWND modal) {
    if (++calls > 4000) return false;  // about 20 s
    Breathe();
    if (!clicked && Shown("Audio-Event 'a'")) clicked = ClickItem(modal, CYesNoAllDlg::kYesToAll);
    return true;
  });
  EXPECT_EQ(AskYesNoAll("'a.wav' hat sich geändert.", "Audio-Event 'a'"), 26709);
  EXPECT_TRUE(clicked);
}

TEST_F(X11InputTest, AClickOnCancelOfTheFloatingProgressWindowCancelsTheWork) {
  CWnd frame;
  frame.Attach(kvtest::MakeTop("frame", 20, 20, 400, 300));
  {
    CPercentDoneDlg dlg("Import", TRUE, &frame, FALSE);
    ASSERT_FALSE(dlg.SetProgress(1, 10));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Shown("Import"); }, 400));
    ASSERT_TRUE(ClickItem(dlg.GetSafeHwnd(), IDCANCEL));
    // The click reaches the window through the loop SetProgress runs.
    bool cancelled = false;
    for (int i = 0; i < 400 && !cancelled; ++i) {
      cancelled = dlg.SetProgress(2, 10) != FALSE;
      if (!cancelled) kvtest::SleepBriefly();
    }
    EXPECT_TRUE(cancelled);
  }
  ::DestroyWindow(frame.Detach());
}

TEST_F(X11InputTest, TheFlatBarRaisesTheButtonUnderThePointerAndDropsItOnceThePointerLeaves) {
  constexpr UINT kIds[] = {4001, ID_SEPARATOR, 4002, 4003};
  CWnd parent;
  parent.Attach(kvtest::MakeTop("flat bar frame", 20, 20, 300, 120, WS_CAPTION | WS_VISIBLE));
  CFlatBar bar;
  ASSERT_TRUE(bar.Create(&parent, WS_CHILD | WS_VISIBLE | CBRS_TOP));
  ASSERT_TRUE(bar.SetButtons(kIds, 4));
  bar.MoveWindow(0, 0, 300, 30);
  parent.ShowWindow(SW_SHOW);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Shown("flat bar frame"); }, 400));
  RECT item{};
  bar.GetItemRect(2, &item);
  POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ::ClientToScreen(bar.GetSafeHwnd(), &centre);
  // The plain face's colour, then the raised look's edges by pixels of the painted bar.
  auto paint = [&] {
    kv::ui::CRecordingDC dc(300, 30);
    RECT all{0, 0, 300, 30};
    bar.PaintButtons(&dc, all);
    return dc.GetPixel(item.left, (item.top + item.bottom) / 2);
  };
  const COLORREF flat = paint();
  ASSERT_TRUE(MoveTo(centre));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return bar.GetHotIndex() == 2; }, 400));
  EXPECT_NE(paint(), flat) << "the hot button shows its raised edge";
  // Far off the bar: no further message reaches it, the bar's own timer ends the hot look.
  ASSERT_TRUE(MoveTo({900, 700}));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return bar.GetHotIndex() == -1; }, 400));
  EXPECT_EQ(paint(), flat);
  bar.DestroyWindow();
  ::DestroyWindow(parent.Detach());
}

}  // namespace

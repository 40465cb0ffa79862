#include "app/dialogs/percentdone.h"

#include "ui_test_util.h"

namespace {

using kv::ui::testing::TypeKey;

class PercentDoneTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    frame_.Attach(kvtest::MakeTop("frame", 30, 30, 400, 300, WS_OVERLAPPED | WS_VISIBLE));
  }
  void TearDown() override {
    ::DestroyWindow(frame_.Detach());
    kvtest::UiTest::TearDown();
  }
  // The bar control made exactly `width` client pixels wide.
  static void SetBarWidth(CPercentDoneDlg& dlg, int width) {
    HWND bar = ::GetDlgItem(dlg.GetSafeHwnd(), CPercentDoneDlg::kBarId);
    RECT window{}, client{};
    ::GetWindowRect(bar, &window);
    ::GetClientRect(bar, &client);
    const int border = (window.right - window.left) - client.right;
    ::SetWindowPos(bar, nullptr, 0, 0, width + border, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  CWnd frame_;
};

TEST_F(PercentDoneTest, BarMovesByWholePixelsAndATotalOfZeroCloses) {
  CPercentDoneDlg dlg("Export", TRUE, &frame_, FALSE);
  ASSERT_TRUE(::IsWindowVisible(dlg.GetSafeHwnd()));
  SetBarWidth(dlg, 200);
  const int draws = dlg.GetBarDraws();
  for (int position = 1; position <= 4; ++position) {
    EXPECT_FALSE(dlg.SetProgress(position, 1000));
    EXPECT_EQ(dlg.GetBarWidth(), 0);
  }
  EXPECT_EQ(dlg.GetBarDraws(), draws);
  EXPECT_FALSE(dlg.SetProgress(5, 1000));
  EXPECT_EQ(dlg.GetBarWidth(), 1);
  EXPECT_EQ(dlg.GetPercent(), 0);
  EXPECT_EQ(dlg.GetBarDraws(), draws + 1);
  EXPECT_FALSE(dlg.SetProgress(1000, 1000));
  EXPECT_EQ(dlg.GetPercent(), 100);
  EXPECT_FALSE(dlg.SetProgress(2000, 1000));
  EXPECT_EQ(dlg.GetPercent(), 100) << "clamped";

  EXPECT_FALSE(dlg.SetProgress(1, 0));
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(dlg.SetProgress(1, 10));
}

TEST_F(PercentDoneTest, EscapeCancelsOnlyWhenAllowed) {
  for (const BOOL allowed : {FALSE, TRUE}) {
    CPercentDoneDlg dlg("Import", allowed, &frame_, FALSE);
    const HWND cancel = ::GetDlgItem(dlg.GetSafeHwnd(), IDCANCEL);
    EXPECT_EQ(::IsWindowVisible(cancel) != FALSE, allowed != FALSE);
    TypeKey(VK_ESCAPE);
    EXPECT_EQ(dlg.SetProgress(1, 10), allowed) << allowed;
    EXPECT_EQ(dlg.IsCancelled(), allowed);
  }
}

TEST_F(PercentDoneTest, AWindowDestroyedFromOutsideAnswersZero) {
  CPercentDoneDlg dlg("Import", TRUE, &frame_, FALSE);
  kvtest::ClickControl(dlg.GetSafeHwnd(), IDCANCEL);
  ASSERT_TRUE(dlg.SetProgress(1, 10));
  ::DestroyWindow(dlg.GetSafeHwnd());
  EXPECT_FALSE(dlg.SetProgress(2, 10));
  EXPECT_FALSE(dlg.SetProgress(3, 10));
}

TEST_F(PercentDoneTest, DockedItSpansItsWindowAtTheBottom) {
  CWnd status;
  status.Attach(kvtest::MakeChild(frame_.GetSafeHwnd(), "status", 0, 240, 380, 20));
  {
    CPercentDoneDlg dlg("Bounce", TRUE, &status, TRUE);
    EXPECT_EQ(dlg.GetStyle() & WS_CAPTION, 0u);
    RECT dock{}, window{};
    status.GetWindowRect(&dock);
    dlg.GetWindowRect(&window);
    EXPECT_EQ(window.left, dock.left);
    EXPECT_EQ(window.right, dock.right);
    EXPECT_EQ(window.bottom, dock.bottom);
    EXPECT_EQ(window.bottom - window.top, 20 + ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYEDGE) + 1);
    RECT button{}, bar{};
    ::GetWindowRect(::GetDlgItem(dlg.GetSafeHwnd(), IDCANCEL), &button);
    ::GetWindowRect(::GetDlgItem(dlg.GetSafeHwnd(), CPercentDoneDlg::kBarId), &bar);
    EXPECT_EQ(bar.left, button.right + 6);
    EXPECT_EQ(button.bottom - button.top, 20 - ::GetSystemMetrics(SM_CYFRAME));
  }
  ::DestroyWindow(status.Detach());
}

}  // namespace

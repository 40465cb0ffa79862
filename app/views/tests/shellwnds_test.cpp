// The shell's small windows: one progress window for the program that gives the focus back, and
// the dropout notice whose box counts on Cancel.
#include "app/dialogs/percentdone.h"
#include "app/views/shellwnds.h"
#include "audio/base/audprogress.h"
#include "edit/audio/audadvise.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

class ShellWindowTest : public ViewTest {};

TEST_F(ShellWindowTest, OneProgressWindowOpensUpdatesAndClosesWithTheFocusBack) {
  HWND edit = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20, main_->m_hWnd,
                                reinterpret_cast<HMENU>(100), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  ::SetFocus(edit);
  ASSERT_EQ(::GetFocus(), edit);

  EXPECT_TRUE(ShowPercentDone(main_, 1, 10, "Rechnen", kPercentDoneCancel));
  CPercentDoneDlg* window = GetPercentDoneWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(main_->InModalState());
  EXPECT_TRUE(ShowPercentDone(main_, 5, 10, "Rechnen", kPercentDoneCancel));
  EXPECT_EQ(GetPercentDoneWindow(), window);
  EXPECT_EQ(window->GetPercent(), 50);
  EXPECT_EQ(main_->GetModalStackCount(), 1);

  EXPECT_TRUE(ShowPercentDone(main_, 0, 0, nullptr, 0));
  EXPECT_EQ(GetPercentDoneWindow(), nullptr);
  EXPECT_FALSE(main_->InModalState());
  EXPECT_EQ(::GetFocus(), edit);
  // Closing again finds nothing open.
  EXPECT_TRUE(ShowPercentDone(main_, 0, 0, nullptr, 0));
}

// The audio engine's reports reach the window through the application's sink, as the program
// installs it: a report the user may cancel offers "Abbrechen", which stops it.
TEST_F(ShellWindowTest, EngineReportsShowInTheProgressWindowAndItsCancelStopsThem) {
  InstallAppProgressAdvise(ShowEngineProgress);
  struct Restore {
    ~Restore() { InstallAppProgressAdvise({}); }
  } restore;
  // Before the frame is on the screen nothing shows.
  main_->ShowWindow(SW_HIDE);
  {
    CAudProgress report("Lade", kAudProgressCancel);
    EXPECT_TRUE(report.Update(1, 2));
    EXPECT_EQ(GetPercentDoneWindow(), nullptr);
    EXPECT_FALSE(main_->InModalState());
  }
  main_->ShowWindow(SW_SHOW);
  for (const int flag : {0, kAudProgressCancel}) {
    SCOPED_TRACE(flag);
    {
      CAudProgress report("Schreibe", flag);
      EXPECT_TRUE(report.Update(1, 4));
      CPercentDoneDlg* window = GetPercentDoneWindow();
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->GetPercent(), 25);
      EXPECT_TRUE(main_->InModalState());
      char text[64] = {};
      ::GetWindowTextA(window->m_hWnd, text, sizeof text);
      EXPECT_STREQ(text, "Schreibe");
      HWND cancel = ::GetDlgItem(window->m_hWnd, IDCANCEL);
      ::GetWindowTextA(cancel, text, sizeof text);
      EXPECT_STREQ(text, "Abbrechen");
      EXPECT_EQ(::IsWindowEnabled(cancel) != FALSE, flag != 0);
      ClickControl(window->m_hWnd, IDCANCEL);
      EXPECT_EQ(report.Update(2, 4) != FALSE, flag == 0);
      EXPECT_EQ(report.IsAborted() != FALSE, flag != 0);
    }
    // The end of the report closes the window.
    EXPECT_EQ(GetPercentDoneWindow(), nullptr);
    EXPECT_FALSE(main_->InModalState());
  }
}

TEST_F(ShellWindowTest, TheDropoutBoxCountsOnCancelAndOnHelp) {
  struct Case {
    BOOL start;
    UINT check;
    int button;
    BOOL stored;
  } cases[] = {{TRUE, BST_UNCHECKED, IDCANCEL, FALSE}, {FALSE, BST_CHECKED, IDOK, TRUE}};
  for (const Case& c : cases) {
    CDropoutDlg dialog;
    dialog.m_bShowAlways = c.start;
    std::string caption, help;
    ModalScript script({[&](HWND d) {
      char text[128] = {};
      ::GetWindowTextA(d, text, sizeof text);
      caption = text;
      ::GetDlgItemTextA(d, IDOK, text, sizeof text);
      help = text;
      ::CheckDlgButton(d, CDropoutDlg::kShowAlwaysId, c.check);
      ClickControl(d, c.button);
    }});
    EXPECT_EQ(dialog.DoModal(), c.button);
    EXPECT_EQ(dialog.m_bShowAlways, c.stored);
    EXPECT_EQ(caption, "Audio-Dropout");
    EXPECT_EQ(help, "&Hilfe");
  }
}

TEST_F(ShellWindowTest, TheEmptyPaneLeavesItsBackgroundToItsDrawing) {
  auto* pane = new CEmptyPaneView;
  ASSERT_TRUE(pane->Create(nullptr, "Keine Ansicht", WS_CHILD | WS_VISIBLE, CRect(0, 0, 120, 80), main_, 101));
  EXPECT_EQ(pane->SendMessage(WM_ERASEBKGND, 0, 0), 0);
  pane->UpdateWindow();
  pane->DestroyWindow();
}

}  // namespace

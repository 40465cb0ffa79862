// The piano roll's MDI host on the framework's main frame: its panes, its table of keys and a
// frame switch that keeps its layout.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/controls/zoomfader.h"
#include "app/framework/baseapp.h"
#include "app/transport/timeruler.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "ui_test_util.h"
#include "view_fixture.h"
#include "pick_tracks_answer.h"
#include "views/pianoroll/controllerview.h"
#include "platform/ui/testing.h"
#include "views/pianoroll/pianorolllabel.h"
#include "views/pianoroll/pianorolltracklist.h"
#include "views/pianoroll/pianorollview.h"
#include "views/pianoroll/pianorollviews.h"

namespace {

class PianoRollFrameTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    saved_ = g_nLineHeight;
    g_nLineHeight = 16;
  }
  void TearDown() override {
    kvtest::ViewTest::TearDown();
    g_nLineHeight = saved_;
  }
  int saved_ = 0;
  CPianoRollViewMDIFrame* Open() {
    CBaseAppView* opened = GetPianoRollViewFactory().CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return dynamic_cast<CPianoRollViewMDIFrame*>(opened);
  }
  static bool Key(CPianoRollViewMDIFrame* frame, CWnd* focus, UINT key) {
    focus->SetFocus();
    MSG msg{};
    msg.hwnd = focus->m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return frame->PreTranslateMessage(&msg) != FALSE;
  }
  // The host of that kind that shows the document's piano roll now.
  template <class Frame>
  Frame* Host() {
    for (CView* view : doc_->GetViews()) {
      if (auto* frame = dynamic_cast<Frame*>(view != nullptr ? view->GetParentFrame() : nullptr)) return frame;
    }
    return nullptr;
  }
};

TEST_F(PianoRollFrameTest, ThePanesTheTableOfKeysAndAFrameSwitchThatKeepsTheLayout) {
  doc_->AddTracks(4);
  CPianoRollViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->GetNoteGrid(), nullptr);
  ASSERT_NE(frame->GetRuler(), nullptr);
  ASSERT_NE(frame->GetLabelView(), nullptr);
  ASSERT_NE(frame->GetTrackListView(), nullptr);
  EXPECT_EQ(frame->GetNoteGrid()->GetFrame(), static_cast<CPianoRollViewFrame*>(frame));
  EXPECT_EQ(frame->GetToolBar().CommandToIndex(32995), 6);
  EXPECT_GE(frame->GetToolBar().CommandToIndex(33354), 0);
  frame->SetTrackList({3, 1});

  // The zoom controls stand beside the scroll bars; the vertical fader steps the rows.
  frame->MoveWindow(0, 0, 700, 500, TRUE);
  frame->GetInnerSplitter().RecalcLayout();
  Pump();
  for (UINT id : {33119u, 32940u, 32941u, 32942u, 32943u, 33124u, 33125u}) {
    CWnd* control = frame->GetZoomControl(id);
    ASSERT_NE(control, nullptr) << id;
    CRect r;
    control->GetWindowRect(&r);
    EXPECT_GT(r.Width(), 0) << id;
    EXPECT_GT(r.Height(), 0) << id;
  }
  // The controller-pane button below the keyboard column is on the screen where a click finds it,
  // with the pane closed and open, and its clicks open and close the pane.
  CWnd* paneButton = frame->GetZoomControl(33448);
  ASSERT_FALSE(frame->IsControllerPaneOpen());
  auto click = [&] {
    CRect r;
    paneButton->GetWindowRect(&r);
    ASSERT_GT(r.Width(), 0);
    ASSERT_GT(r.Height(), 0);
    ASSERT_EQ(::WindowFromPoint(r.CenterPoint()), paneButton->m_hWnd);
    kv::ui::testing::Click(paneButton->m_hWnd, r.Width() / 2, r.Height() / 2);
    Pump();
  };
  click();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(frame->IsControllerPaneOpen());
  ASSERT_NE(frame->GetControllerView(), nullptr);
  EXPECT_GT(frame->GetControllerView()->GetClientRectangle().Height(), 127);
  click();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(frame->IsControllerPaneOpen());
  // The controller pane's combos sit in the tool bar.
  EXPECT_EQ(frame->GetKindCombo().GetCount(), 6);
  EXPECT_EQ(frame->GetKindCombo().GetParent(), &frame->GetToolBar());
  auto* fader = static_cast<CZoomFader*>(frame->GetZoomControl(33124));
  fader->SetPos(6.0f, FALSE);
  frame->SendMessage(WM_COMMAND, MAKEWPARAM(33124, CZoomFader::kNotifyChanged), reinterpret_cast<LPARAM>(fader->m_hWnd));
  EXPECT_EQ(frame->GetVerticalZoom(), 6);
  frame->ZoomBack();

  // S selects the Select tool from the note grid or the track list, not from the keyboard column.
  frame->SelectTool(6);
  EXPECT_FALSE(Key(frame, frame->GetLabelView(), 'S'));
  Pump();
  EXPECT_EQ(frame->GetTool(), 6);
  EXPECT_TRUE(Key(frame, frame->GetNoteGrid(), 'S'));
  Pump();
  EXPECT_EQ(frame->GetTool(), 5);
  EXPECT_TRUE(Key(frame, &frame->GetTrackListView()->GetListBox(), 'D'));
  Pump();
  EXPECT_EQ(frame->GetTool(), 6);

  // A frame switch carries the tracks, the zooms and the tool, all tracks visible again.
  frame->ZoomOut(false);
  frame->ZoomOut(false);
  ASSERT_EQ(frame->GetVerticalZoom(), 4);
  frame->GetRuler()->SetZoom(33);
  frame->SelectTool(7);
  frame->EnableTrackEditing(3, TRUE);
  frame->OnFloatRequest(CRect(30, 30, 630, 430));
  Pump();
  ASSERT_EQ(Host<CPianoRollViewMDIFrame>(), nullptr);
  auto* floating = Host<CPianoRollViewFloatingFrame>();
  ASSERT_NE(floating, nullptr);
  EXPECT_NE(floating->GetStyle() & WS_POPUP, 0u);
  CRect placed;
  floating->GetWindowRect(&placed);
  EXPECT_EQ(placed, CRect(30, 30, 630, 430));
  auto same = [](CPianoRollViewFrame* moved) {
    EXPECT_EQ(moved->GetTrackList(), (std::vector<int>{3, 1}));
    EXPECT_EQ(moved->GetDisabledSet().GetCount(), 0);
    EXPECT_TRUE(moved->IsTrackShown(3) && moved->IsTrackShown(1));
    EXPECT_EQ(moved->GetVerticalZoom(), 4);
    EXPECT_EQ(moved->GetRuler()->GetZoom(), 33);
    EXPECT_EQ(moved->GetTool(), 7);
  };
  same(floating);
  // Only the MDI kind switches the controller pane.
  EXPECT_FALSE(floating->OnCmdMsg(33448, CN_COMMAND, nullptr, nullptr));
  floating->OnDockRequest();
  Pump();
  ASSERT_EQ(Host<CPianoRollViewFloatingFrame>(), nullptr);
  CPianoRollViewMDIFrame* docked = Host<CPianoRollViewMDIFrame>();
  ASSERT_NE(docked, nullptr);
  same(docked);
  EXPECT_TRUE(docked->OnCmdMsg(33448, CN_COMMAND, nullptr, nullptr));
}

// Growing the host gives the room to the keys and the grid: the controller pane and the track
// list keep their sizes.
TEST_F(PianoRollFrameTest, AResizedHostKeepsTheControllerPaneAndTheTrackList) {
  doc_->AddTracks(2);
  CPianoRollViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  frame->MoveWindow(0, 0, 700, 500, TRUE);
  frame->SendMessage(WM_COMMAND, 33448, 0);
  Pump();
  ASSERT_TRUE(frame->IsControllerPaneOpen());
  auto sizes = [&] {
    int controller = 0, list = 0, grid = 0, min = 0;
    frame->GetInnerSplitter().GetRowInfo(2, controller, min);
    frame->GetInnerSplitter().GetRowInfo(1, grid, min);
    CRect r;
    frame->GetTrackListView()->GetClientRect(&r);
    list = r.Width();
    return std::vector<int>{controller, list, grid};
  };
  const std::vector<int> before = sizes();
  ASSERT_GT(before[0], 0);
  ASSERT_GT(before[1], 0);
  for (const CSize grow : {CSize(120, 90), CSize(-60, -40)}) {
    const std::vector<int> was = sizes();
    CRect r;
    frame->GetWindowRect(&r);
    frame->GetParent()->ScreenToClient(&r);
    frame->MoveWindow(r.left, r.top, r.Width() + grow.cx, r.Height() + grow.cy, TRUE);
    Pump();
    const std::vector<int> now = sizes();
    EXPECT_EQ(now[0], was[0]) << grow.cy;
    EXPECT_EQ(now[1], was[1]) << grow.cx;
    EXPECT_EQ(now[2], was[2] + grow.cy);
  }
}

// The zoom tool (33119) keeps the tool, selects the zooming Select tool and gives the kept tool
// back; the track list (33349, key H) hides and shows again at 20 character widths, the note
// grid's column taking the difference, with the list or the grid active.
TEST_F(PianoRollFrameTest, TheZoomToolAndTheTrackListToggleBackAndForth) {
  doc_->AddTracks(2);
  CPianoRollViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  frame->MoveWindow(0, 0, 700, 500, TRUE);
  Pump();
  frame->SelectTool(7);
  frame->SendMessage(WM_COMMAND, 33119, 0);
  EXPECT_EQ(frame->GetTool(), 5);
  EXPECT_TRUE(frame->GetNoteGrid()->GetZoomMode());
  frame->SendMessage(WM_COMMAND, 33119, 0);
  EXPECT_EQ(frame->GetTool(), 7);
  EXPECT_FALSE(frame->GetNoteGrid()->GetZoomMode());

  auto columns = [&] {
    int outer0 = 0, outer1 = 0, controller = 0;
    frame->GetPaneSizes(&outer0, &outer1, &controller);
    return std::pair<int, int>{outer0, outer1};
  };
  const auto [grid, list] = columns();
  ASSERT_GT(list, 0);
  ASSERT_TRUE(frame->IsTrackListShown());
  ASSERT_TRUE(Key(frame, frame->GetNoteGrid(), 'H'));
  EXPECT_EQ(columns(), (std::pair<int, int>{grid + list, 0}));
  EXPECT_FALSE(frame->IsTrackListShown());
  EXPECT_EQ(frame->GetActiveView(), frame->GetNoteGrid());
  frame->SendMessage(WM_COMMAND, 33349, 0);
  const int shown = 20 * std::max(1, g_nAvgCharWidth);
  EXPECT_EQ(columns(), (std::pair<int, int>{grid + list - shown, shown}));
  EXPECT_TRUE(frame->IsTrackListShown());
  EXPECT_EQ(frame->GetActiveView(), frame->GetTrackListView());
}

// "&Rastereigenschaften..." (33155): the snap grid's dialog; OK switches snapping on, Cancel
// leaves it off.
TEST_F(PianoRollFrameTest, TheSnapPropertiesSwitchSnappingOnWithOk) {
  doc_->AddTracks(1);
  CPianoRollViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  CSnapGrid& grid = frame->GetRuler()->m_grid;
  for (const int answer : {IDCANCEL, IDOK}) {
    grid.m_bOn = FALSE;
    bool shown = false;
    kvtest::ModalScript script({[&](HWND d) {
      shown = true;
      ::SendMessageA(d, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    }});
    frame->SendMessage(WM_COMMAND, 33155, 0);
    EXPECT_TRUE(shown) << answer;
    EXPECT_EQ(grid.m_bOn, answer == IDOK ? TRUE : FALSE) << answer;
  }
}

// Pick tracks (32818, key T): the dialog shows the listed tracks chosen; OK lists the chosen ones
// in ascending order, the first current; Cancel keeps the list.
TEST_F(PianoRollFrameTest, PickingTracksListsTheChosenOnesInOrder) {
  doc_->AddTracks(4);
  CPianoRollViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  frame->SetTrackList({2, 0});
  for (const int answer : {IDCANCEL, IDOK}) {
    std::vector<int> shown;
    kvtest::ModalScript script({kvtest::AnswerPickTracks(&shown, {3, 1}, answer)});
    ASSERT_TRUE(Key(frame, frame->GetNoteGrid(), 'T'));
    EXPECT_EQ(shown, (std::vector<int>{0, 2})) << answer;
    EXPECT_EQ(frame->GetTrackList(), answer == IDOK ? (std::vector<int>{1, 3}) : (std::vector<int>{2, 0})) << answer;
  }
  EXPECT_EQ(frame->GetCurrentTrack(), 1);
  EXPECT_TRUE(frame->IsTrackShown(1) && frame->IsTrackShown(3));
}

}  // namespace

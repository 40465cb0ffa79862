// The note views' time ruler in a splitter of a test frame: zoom and its history, the now line it
// follows, clicks and drags in its two rows, markers moved, copied and deleted as undo steps, the
// loop flag, and what it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "app/transport/timeruler.h"
#include "base/threadmsg.h"
#include "base/ui/uiservices.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/timeserver.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/recorder.h"
#include "ui_test_util.h"

namespace {

constexpr LONGLONG T = kUTicksPerTick;

class PlainPane : public CView {
  DECLARE_DYNCREATE(PlainPane)
 public:
  void OnDraw(CDC*) override {}
  BOOL OnScroll(UINT, UINT, BOOL) override { return FALSE; }
};
IMPLEMENT_DYNCREATE(PlainPane, CView)

// Counts the paints of its scale row.
class WatchedRuler : public CTimeRulerView {
  DECLARE_DYNCREATE(WatchedRuler)
 public:
  void OnDraw(CDC* dc) override {
    CRect clip;
    dc->GetClipBox(&clip);
    clips.push_back(clip);
    CTimeRulerView::OnDraw(dc);
  }
  std::vector<CRect> clips;
};
IMPLEMENT_DYNCREATE(WatchedRuler, CTimeRulerView)

BOOL NoKey() { return FALSE; }
BOOL KeyOn() { return TRUE; }

class TimeRulerTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    SetUserInterfaceThread(TRUE);
    g_nAvgCharWidth = 6;
    CTimeRulerView::s_scrollLocked = NoKey;
    CTimeRulerView::s_shiftHeld = NoKey;
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "Noten", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 700, 400)));
    split = std::make_unique<CSplitterWndEx>();
    ASSERT_TRUE(split->CreateStatic(frame, 2, 1));
    CCreateContext context;
    context.m_pCurrentDoc = doc.get();
    ASSERT_TRUE(split->CreateView(0, 0, RUNTIME_CLASS(WatchedRuler), CSize(600, 40), &context));
    ASSERT_TRUE(split->CreateView(1, 0, RUNTIME_CLASS(PlainPane), CSize(600, 200), &context));
    split->RecalcLayout();
    frame->RecalcLayout();
    Pump();
    ruler = dynamic_cast<WatchedRuler*>(split->GetPane(0, 0));
    ASSERT_NE(ruler, nullptr);
    ruler->OnInitialUpdate();
    ruler->m_grid.m_bOn = FALSE;
    ASSERT_GT(ruler->ClientWidth(), 300);
  }
  void TearDown() override {
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    CTimeRulerView::s_scrollLocked = NoKey;
    CTimeRulerView::s_shiftHeld = NoKey;
    if (frame != nullptr) frame->DestroyWindow();
    split.reset();
    doc.reset();
    UiTest::TearDown();
  }
  bool Enabled(UINT id) {
    CTestCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(ruler, FALSE);
    return ui.m_bEnabled != FALSE;
  }
  void Mouse(UINT message, int x, int y, UINT flags = 0) { ruler->SendMessage(message, flags, MAKELPARAM(x, y)); }
  void Drag(int from, int to, int y = 2, UINT flags = 0) {
    Mouse(WM_LBUTTONDOWN, from, y, flags | MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, to, y, flags | MK_LBUTTON);
    Mouse(WM_LBUTTONUP, to, y, flags);
  }
  void AddMarker(int ticks) {
    Marker m;
    m.time = ticks * T;
    seq->GetMarkerMap()->Add(m);
  }
  int MarkerTick(int i) { return UTicksToTicks(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(i))); }
  std::pair<int, int> Selected() {
    CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
    CXTime a, b;
    selection->GetStartTime(a);
    selection->GetEndTime(b);
    return {UTicksToTicks(a.GetUTicks()), UTicksToTicks(b.GetUTicks())};
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  CFrameWnd* frame = nullptr;
  std::unique_ptr<CSplitterWndEx> split;
  WatchedRuler* ruler = nullptr;
};

TEST_F(TimeRulerTest, ZoomStepsBoundsAndHistory) {
  EXPECT_EQ(ruler->PixelsToTicks(500), 48000) << "zoom 10 at 500 pixels";
  EXPECT_EQ(ruler->TicksToPixels(48000), 500);
  ruler->SetZoom(99);
  ASSERT_TRUE(Enabled(CTimeRulerView::kIdZoomIn));
  ruler->SendMessage(WM_COMMAND, CTimeRulerView::kIdZoomIn);
  EXPECT_EQ(ruler->GetZoom(), 100);
  EXPECT_FALSE(Enabled(CTimeRulerView::kIdZoomIn));
  ruler->SetZoom(2);
  ASSERT_TRUE(Enabled(CTimeRulerView::kIdZoomOut));
  ruler->SendMessage(WM_COMMAND, CTimeRulerView::kIdZoomOut);
  EXPECT_EQ(ruler->GetZoom(), 1) << "floor of 1.6 against 1.0";
  EXPECT_FALSE(Enabled(CTimeRulerView::kIdZoomOut));
  ruler->SetZoom(0);    // out of range: nothing
  ruler->SetZoom(101);
  EXPECT_EQ(ruler->GetZoom(), 1);
  // Shift goes to the bounds.
  CTimeRulerView::s_shiftHeld = KeyOn;
  ruler->SendMessage(WM_COMMAND, CTimeRulerView::kIdZoomIn);
  EXPECT_EQ(ruler->GetZoom(), 100);
  // The history takes every step back, newest first.
  std::vector<int> back;
  while (ruler->GetZoomHistory().GetSize() > 0) {
    ruler->ZoomBack();
    back.push_back(ruler->GetZoom());
  }
  EXPECT_EQ(back, (std::vector<int>{1, 2, 100, 99, 10}));
}

TEST_F(TimeRulerTest, ZoomKeepsAVisibleNowTimeCentredAndScrollsTheColumn) {
  ruler->m_nNow = 48000;
  ruler->SetZoom(20);
  const int width = ruler->WidthInTicks();
  EXPECT_EQ(ruler->GetLeft(), 48000 - width / 2);
  // A now time out of sight keeps the left edge.
  ruler->m_nNow = 0;
  ruler->SetZoom(40);
  EXPECT_EQ(ruler->GetLeft(), 48000 - width / 2);
  // A range fills the width.
  ruler->ZoomToRange(3840, 3840 + ruler->ClientWidth() * 32);
  EXPECT_EQ(ruler->GetZoom(), 30);
  EXPECT_EQ(ruler->GetLeft(), 3840);
}

TEST_F(TimeRulerTest, NowTimeFollowsUnlessScrollLockIsOn) {
  const int width = ruler->WidthInTicks();
  doc->NotifyViews(nullptr, 13, static_cast<LONG>(width / 2));
  EXPECT_EQ(ruler->GetNowTick(), width / 2);
  EXPECT_EQ(ruler->GetLeft(), 0) << "inside the width: no scroll";
  doc->NotifyViews(nullptr, 13, static_cast<LONG>(3 * width));
  EXPECT_EQ(ruler->GetLeft(), 3 * width - static_cast<int>(std::floor(width * 0.1 + 0.5)));
  CTimeRulerView::s_scrollLocked = KeyOn;
  const int left = ruler->GetLeft();
  doc->NotifyViews(nullptr, 13, static_cast<LONG>(10 * width));
  EXPECT_EQ(ruler->GetNowTick(), 10 * width);
  EXPECT_EQ(ruler->GetLeft(), left) << "Scroll Lock: the ruler stays";
  // While playing the follow starts before the right edge.
  CTimeRulerView::s_scrollLocked = NoKey;
  g_bPlaying = TRUE;
  ruler->ScrollTo(0);
  doc->NotifyViews(nullptr, 13, static_cast<LONG>(width - width / 20));
  EXPECT_GT(ruler->GetLeft(), 0);
}

TEST_F(TimeRulerTest, AClickInTheScaleRowMovesTheNowTimeAndADragSelects) {
  const int y = CTimeRulerView::LineHeight() + 2;
  Mouse(WM_LBUTTONDOWN, 80, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 80, y);
  EXPECT_EQ(seq->GetNow(), 7680);
  Drag(40, 120, y);
  EXPECT_EQ(Selected(), (std::pair<int, int>{3840, 11520}));
  EXPECT_EQ(seq->GetNow(), 7680);
  g_bRecording = TRUE;  // no now-time moves while recording
  Mouse(WM_LBUTTONDOWN, 200, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 200, y);
  EXPECT_EQ(seq->GetNow(), 7680);
  EXPECT_EQ(ruler->m_nLineStep, 1) << "the press's scroll step ends with the release";
}

// A drag beyond the right edge scrolls the column a line; while the button stays down the move
// comes again 100 ms later, so the column keeps following.
TEST_F(TimeRulerTest, DragBeyondTheEdgeRepeatsWhileTheButtonIsHeld) {
  const int y = CTimeRulerView::LineHeight() + 2;
  kv::ui::testing::PressMouse(ruler->m_hWnd, 100, y);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  Mouse(WM_LBUTTONDOWN, 100, y, MK_LBUTTON);
  const int left = ruler->m_nLeft;
  Mouse(WM_MOUSEMOVE, ruler->ClientWidth() + 20, y, MK_LBUTTON);
  EXPECT_GT(ruler->m_nLeft, left) << "one line to the right";
  EXPECT_TRUE(PeekMessageA(&m, ruler->m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) << "the move comes again";

  // Released, nothing repeats.
  kv::ui::testing::ReleaseMouse(ruler->m_hWnd, 100, y);
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  const int after = ruler->m_nLeft;
  Mouse(WM_MOUSEMOVE, ruler->ClientWidth() + 20, y, MK_LBUTTON);
  EXPECT_GT(ruler->m_nLeft, after);
  EXPECT_FALSE(PeekMessageA(&m, ruler->m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  Mouse(WM_LBUTTONUP, 100, y);
}

TEST_F(TimeRulerTest, LoopEndDroppedAtATickStoresTheTickBefore) {
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bEndlessLoop = 1;
  shuttle.m_llLoopStart = 0;
  shuttle.m_llLoopEnd = 3840 * T;
  seq->SetShuttleProps(shuttle);
  Drag(40, 20);  // the end flag at x 40 to tick 1920
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 1919 * T);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 0);
}

TEST_F(TimeRulerTest, MarkersNeedThreePixelsToMoveAndCtrlCopies) {
  AddMarker(3840);  // x 40
  const int undo = doc->GetUndoHistory().GetCount();
  Drag(41, 43);
  EXPECT_EQ(MarkerTick(0), 3840) << "2 pixels: not moved";
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), undo);
  Drag(41, 44);
  EXPECT_EQ(MarkerTick(0), ruler->PixelsToTicks(44)) << "to the tick under the release";
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), undo + 1) << "one undo step";
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(MarkerTick(0), 3840);
  g_bPlaying = TRUE;  // the copy takes an automatic name, no dialog
  Drag(41, 120, 2, MK_CONTROL);
  ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 2);
  EXPECT_EQ(MarkerTick(0), 3840);
  EXPECT_EQ(MarkerTick(1), 11520);
  EXPECT_STRNE(seq->GetMarkerMap()->GetAt(1).GetName(), "");
}

TEST_F(TimeRulerTest, FlagRowClickSelectsTheSpanBetweenMarkersOrTheLoopInside) {
  Mouse(WM_LBUTTONDOWN, 100, 2, MK_LBUTTON);  // no markers: 0 to the end
  EXPECT_EQ(Selected(), (std::pair<int, int>{0, static_cast<int>(seq->GetEndTick(0))}));
  AddMarker(3840);   // x 40
  AddMarker(19200);  // x 200
  Mouse(WM_LBUTTONDOWN, 20, 2, MK_LBUTTON);  // before the first marker
  EXPECT_EQ(Selected(), (std::pair<int, int>{0, 3840}));
  Mouse(WM_LBUTTONDOWN, 120, 2, MK_LBUTTON);
  EXPECT_EQ(Selected(), (std::pair<int, int>{3840, 19200}));
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_bStopAtEnd = 1;
  shuttle.m_llLoopStart = 7680 * T;   // x 80
  shuttle.m_llLoopEnd = 15360 * T;    // x 160
  seq->SetShuttleProps(shuttle);
  Mouse(WM_LBUTTONDOWN, 120, 2, MK_LBUTTON);  // inside the shown loop
  EXPECT_EQ(Selected(), (std::pair<int, int>{7680, 15360}));
  EXPECT_EQ(GetCapture(), nullptr) << "a selecting click holds no capture";
}

TEST_F(TimeRulerTest, SnapCommandTogglesAndEscapeCancelsADrag) {
  ruler->SendMessage(WM_COMMAND, CTimeRulerView::kIdSnap);
  EXPECT_TRUE(ruler->m_grid.m_bOn);
  ruler->SendMessage(WM_COMMAND, CTimeRulerView::kIdSnap);
  EXPECT_FALSE(ruler->m_grid.m_bOn);
  AddMarker(3840);
  Mouse(WM_LBUTTONDOWN, 41, 2, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, 100, 2, MK_LBUTTON);
  EXPECT_EQ(ruler->m_nDragState, CTimeRulerView::kMarkerDragged);
  EXPECT_EQ(ruler->m_nLineStep, 4);
  ruler->SendMessage(WM_KEYUP, VK_ESCAPE, 0);
  EXPECT_EQ(ruler->m_nDragState, CTimeRulerView::kIdle);
  EXPECT_EQ(ruler->m_nLineStep, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_LBUTTONUP, 100, 2);
  EXPECT_EQ(MarkerTick(0), 3840) << "a cancelled drag moves nothing";
}

TEST_F(TimeRulerTest, DeleteOverAFlagRemovesTheMarkerUndoably) {
  AddMarker(3840);
  CPoint screen(42, 3);
  ruler->ClientToScreen(&screen);
  ::SetCursorPos(screen.x, screen.y);
  ruler->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 0);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 1);
}

TEST_F(TimeRulerTest, SelectionHintWithoutItsRecordRedrawsTheWholeScaleRow) {
  ruler->UpdateWindow();
  ruler->clips.clear();
  doc->NotifyViews(nullptr, kv::hint::kSelectionChanged, static_cast<LONG>(0));
  ASSERT_FALSE(ruler->clips.empty());
  CRect client;
  ruler->GetClientRect(&client);
  const CRect& clip = ruler->clips.back();
  EXPECT_EQ(clip.left, 0);
  EXPECT_EQ(clip.right, client.right);
  EXPECT_LE(clip.top, CTimeRulerView::LineHeight());
  EXPECT_GE(clip.bottom, std::min<int>(client.bottom, 2 * CTimeRulerView::LineHeight()));
  // With its record only the parts that changed are drawn.
  ruler->clips.clear();
  auto change = std::make_shared<kv::hint::SelectionChange>();
  change->oldState.start = 0;
  change->oldState.end = 3840 * T;
  change->newState.start = 0;
  change->newState.end = 7680 * T;
  doc->NotifyViews(nullptr, kv::hint::kSelectionChanged, std::shared_ptr<const kv::hint::SelectionChange>(change));
  ASSERT_FALSE(ruler->clips.empty());
  EXPECT_GE(ruler->clips.back().left, 39);
  EXPECT_LE(ruler->clips.back().right, 81);
}

TEST_F(TimeRulerTest, MarkersAreDrawnInTheirScreenColours) {
  Marker pitched;
  pitched.time = 960 * T;  // x 10
  pitched.pitch = 3;
  seq->GetMarkerMap()->Add(pitched);
  AddMarker(3840);  // x 40, no pitch
  CRect client;
  ruler->GetClientRect(&client);
  kv::ui::CRecordingDC dc(client.Width(), client.Height());
  ruler->OnDraw(&dc);
  EXPECT_EQ(::GetPixel(dc.GetSafeHdc(), 11, 4), GetScreenColor(19));
  EXPECT_EQ(::GetPixel(dc.GetSafeHdc(), 41, 4), GetScreenColor(18));
  EXPECT_EQ(::GetPixel(dc.GetSafeHdc(), 30, 4), ::GetSysColor(COLOR_BTNFACE));
}

}  // namespace

// The ruler's gestures driven by mouse messages: flags dragged in the flag row, regions selected
// by a click, markers moved, copied and deleted as undoable steps, and presses a tool takes.
#include "ruler_frame.h"

#include <vector>

#include "app/framework/baseapp.h"
#include "app/ruler/markerdlg.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"

namespace {

constexpr LONGLONG T = kUTicksPerTick;
constexpr LONGLONG kBar = 3840 * T;  // 4/4, 40 pixels at zoom 10

using kvtest::RulerPlainPane;

// A frame that answers for the clips pane's tool and the tracks.
class SiteFrame : public CFrameWnd, public CRulerSite {
 public:
  BOOL RulerPressToTool(CWnd*, UINT, CPoint) override {
    ++toolPresses;
    return toolBusy;
  }
  BOOL RulerToolBusy() override { return toolBusy; }
  void RulerMoveToTool(CWnd*, UINT, CPoint) override { ++toolMoves; }
  void RulerUpToTool(CWnd*, UINT, CPoint) override { ++toolUps; }
  BOOL GetSetNowOnLeftClick() override { return FALSE; }
  BOOL GetSetNowOnRightClick() override { return FALSE; }
  void ShowTimeInStatusBar(LONGLONG) override {}
  void GetSelectedTracks(std::vector<int>* tracks) override { *tracks = {0}; }
  void PushUndo() override { ++viewStates; }
  void SetViewState(float zoom, LONGLONG left) override {
    stateZoom = zoom;
    stateLeft = left;
  }
  float GetViewStateZoom() override { return stateZoom; }
  float stateZoom = 10.0f;
  LONGLONG stateLeft = 0;
  BOOL toolBusy = FALSE;
  int toolPresses = 0, toolMoves = 0, toolUps = 0, viewStates = 0;
};

int g_beeps = 0;
void CountBeep() { ++g_beeps; }

class RulerInputTest : public kvtest::RulerFrameTest {
 protected:
  void SetUp() override {
    kvtest::RulerFrameTest::SetUp();
    g_nAvgCharWidth = 6;
    g_beeps = 0;
    CXTimeRulerView::s_beep = CountBeep;
    site = new SiteFrame;
    MakeFrame([](int r, int c) -> const CRuntimeClass* { return r == 0 && c == 1 ? nullptr : RUNTIME_CLASS(RulerPlainPane); }, site);
    ruler->m_tLeft = 0;
    ruler->m_tNow = 0;
    seq = doc->GetSeq();
  }
  void TearDown() override {
    g_bPlaying = FALSE;
    kvtest::RulerFrameTest::TearDown();
  }
  void Mouse(UINT message, int x, int y, UINT flags = 0) { ruler->SendMessage(message, flags, MAKELPARAM(x, y)); }
  void Drag(int from, int to, UINT flags = 0) {
    Mouse(WM_LBUTTONDOWN, from, 2, flags | MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, to, 2, flags | MK_LBUTTON);
    Mouse(WM_LBUTTONUP, to, 2, flags);
  }
  void AddMarker(LONGLONG t) {
    Marker m;
    m.time = t;
    seq->GetMarkerMap()->Add(m);
  }
  std::pair<LONGLONG, LONGLONG> Selected() {
    CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
    CXTime a, b;
    selection->GetStartTime(a);
    selection->GetEndTime(b);
    return {a.GetUTicks(), b.GetUTicks()};
  }

  SiteFrame* site = nullptr;
  CSeq* seq = nullptr;
};

TEST_F(RulerInputTest, LoopEndDragStoresOneUTickBeforeTheDropAndTwoPixelsAreIgnored) {
  SetLoop(0, kBar);
  Drag(40, 42);  // 2 pixels: nothing moves
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, kBar);
  EXPECT_EQ(GetCapture(), nullptr);
  Drag(40, 83);  // dropped near bar 3: snapped to it
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 2 * kBar - 1);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 0);
  // The end dropped before the start moves both there.
  SetLoop(2 * kBar, 3 * kBar);
  Drag(120, 40);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, kBar);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, kBar);
}

TEST_F(RulerInputTest, PunchInPastPunchOutMovesItAlong) {
  seq->m_bAutoPunch = 1;
  seq->SetPunchIn(kBar);
  seq->SetPunchOut(2 * kBar);
  Drag(40, 120);
  EXPECT_EQ(seq->m_punchIn, 3 * kBar);
  EXPECT_EQ(seq->m_punchOut, 3 * kBar);
}

TEST_F(RulerInputTest, MarkersMoveAndCopyAsOneUndoStep) {
  AddMarker(kBar);
  const int undoBefore = doc->GetUndoHistory().GetCount();
  Drag(41, 43);  // 2 pixels after the press: ignored
  EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(0)), kBar);
  Drag(41, 81);
  ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 1);
  EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(0)), 2 * kBar);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), undoBefore + 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(0)), kBar);
  // With Ctrl the marker is copied (while playing it gets an automatic name, no dialog).
  g_bPlaying = TRUE;
  Drag(41, 121, MK_CONTROL);
  ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 2);
  EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(0)), kBar);
  EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(1)), 3 * kBar);
  EXPECT_STRNE(seq->GetMarkerMap()->GetAt(1).GetName(), "");
}

TEST_F(RulerInputTest, CtrlClickOnTheEmptyFlagRowAsksForANewMarker) {
  kvtest::ModalScript script({[](HWND d) {
                                SetDlgItemTextA(d, kMarkerDlgNameId, "Refrain");
                                SendMessageA(d, WM_COMMAND, IDOK, 0);
                              },
                              [](HWND d) { SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }});
  Mouse(WM_LBUTTONDOWN, 118, 2, MK_LBUTTON | MK_CONTROL);
  Mouse(WM_LBUTTONUP, 118, 2, MK_CONTROL);
  ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 1);
  EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(0)), 3 * kBar);
  EXPECT_STREQ(seq->GetMarkerMap()->GetAt(0).GetName(), "Refrain");
  Mouse(WM_LBUTTONDOWN, 200, 2, MK_LBUTTON | MK_CONTROL);  // cancelled: nothing added
  Mouse(WM_LBUTTONUP, 200, 2, MK_CONTROL);
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 1);
}

TEST_F(RulerInputTest, ContextMenuOverAMarkerEditsIt) {
  AddMarker(kBar);
  kvtest::ModalScript script({[](HWND d) {
    SetDlgItemTextA(d, kMarkerDlgNameId, "Strophe");
    SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  CPoint screen(42, 3);
  ruler->ClientToScreen(&screen);
  ruler->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ruler->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  EXPECT_STREQ(seq->GetMarkerMap()->GetAt(0).GetName(), "Strophe");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_STREQ(seq->GetMarkerMap()->GetAt(0).GetName(), "");
}

TEST_F(RulerInputTest, ContextMenuOffersNoHiddenCommands) {
  // "Auto&mation..." is hidden: its mnemonic finds nothing, the menu stays open for the next key.
  kvtest::ModalScript script({[](HWND) { kv::ui::testing::TypeKey('M', "m"); },
                              [](HWND) { kv::ui::testing::TypeKey('A', "a"); }});
  CPoint screen(300, 12);
  ruler->ClientToScreen(&screen);
  ruler->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ruler->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(LOWORD(msg.wParam), 32901);  // "&Aufnahmeoptionen..."
  EXPECT_EQ(script.StepsRun(), 2);
}

TEST_F(RulerInputTest, CursorsShowWhatThePointerIsOver) {
  AddMarker(kBar);
  Mouse(WM_MOUSEMOVE, 200, 2);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "TABLETOP");
  Mouse(WM_MOUSEMOVE, 41, 2);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERMOVE");
  Mouse(WM_MOUSEMOVE, 200, 20);  // the scale row: the arrow
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "");
  Mouse(WM_LBUTTONDOWN, 41, 2, MK_LBUTTON);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERDRAG");
  ruler->SendMessage(WM_KEYDOWN, VK_CONTROL, 0);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERCOPY");
  ruler->SendMessage(WM_KEYUP, VK_CONTROL, 0);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERDRAG");
  Mouse(WM_LBUTTONUP, 41, 2);
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 1);
}

TEST_F(RulerInputTest, FlagRowClickSelectsBetweenLandmarks) {
  Mouse(WM_LBUTTONDOWN, 100, 2, MK_LBUTTON);  // no markers, no region
  Mouse(WM_LBUTTONUP, 100, 2);
  EXPECT_EQ(g_beeps, 1);
  AddMarker(2 * kBar);
  AddMarker(4 * kBar);
  Mouse(WM_LBUTTONDOWN, 30, 2, MK_LBUTTON);  // before the first marker
  EXPECT_EQ(Selected(), (std::pair<LONGLONG, LONGLONG>{0, 2 * kBar}));
  Mouse(WM_LBUTTONDOWN, 130, 2, MK_LBUTTON);  // between the two
  EXPECT_EQ(Selected(), (std::pair<LONGLONG, LONGLONG>{2 * kBar, 4 * kBar}));
  SetLoop(kBar * 5 / 2, kBar * 7 / 2);
  Mouse(WM_LBUTTONDOWN, 120, 2, MK_LBUTTON);  // inside the active loop
  EXPECT_EQ(Selected(), (std::pair<LONGLONG, LONGLONG>{kBar * 5 / 2, kBar * 7 / 2}));
  EXPECT_EQ(g_beeps, 1);
}

TEST_F(RulerInputTest, DeleteOverAFlagRemovesItsMarkerUndoably) {
  AddMarker(kBar);
  CPoint screen(42, 3);
  ruler->ClientToScreen(&screen);
  ::SetCursorPos(screen.x, screen.y);
  ruler->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 0);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 1);
}

TEST_F(RulerInputTest, APressTakenByABusyToolGetsNoRulerHandling) {
  SetLoop(0, kBar);
  site->toolBusy = TRUE;
  Mouse(WM_LBUTTONDOWN, 40, 2, MK_LBUTTON);
  EXPECT_EQ(site->toolPresses, 1);
  EXPECT_EQ(ruler->m_nDragState, CXTimeRulerView::kIdle);
  EXPECT_NE(GetCapture(), ruler->GetSafeHwnd());
  site->toolBusy = FALSE;
  Drag(40, 80);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 2 * kBar - 1);
}

TEST_F(RulerInputTest, ZoomChangesReachTheViewStateAndComeBackFromIt) {
  CXTimeRulerView::s_shiftHeld = [] { return FALSE; };
  ruler->SendMessage(WM_COMMAND, CXTimeRulerView::kIdZoomIn);
  EXPECT_EQ(site->viewStates, 1);
  EXPECT_EQ(site->stateZoom, 12.5f);
  // An undone view change: the ruler takes the state's zoom and keeps the visible now centred.
  ruler->m_tNow = 20 * kBar;
  ruler->m_tLeft = 19 * kBar;
  site->stateZoom = 10.0f;
  ruler->RestoreZoom();
  EXPECT_EQ(ruler->GetZoom(), 10.0f);
  EXPECT_EQ(ruler->GetLeftTime(), std::max<LONGLONG>(0, 20 * kBar - ruler->XToTime(ruler->ClientWidth() / 2)));
}

TEST_F(RulerInputTest, ScaleRowClickSetsTheNowTimeAndADragSelects) {
  const int y = CXTimeRulerView::LineHeight() + 2;
  Mouse(WM_LBUTTONDOWN, 83, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 83, y);
  EXPECT_EQ(ruler->GetNowTime(), 2 * kBar);
  EXPECT_EQ(seq->GetNow(), 2 * 3840);
  Mouse(WM_LBUTTONDOWN, 40, y, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, 122, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 122, y);
  EXPECT_EQ(Selected(), (std::pair<LONGLONG, LONGLONG>{kBar, 3 * kBar}));
  g_bRecording = TRUE;
  Mouse(WM_LBUTTONDOWN, 160, y, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 160, y);
  g_bRecording = FALSE;
  EXPECT_EQ(ruler->GetNowTime(), 2 * kBar);
}

}  // namespace

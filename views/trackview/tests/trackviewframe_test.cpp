// The track view frame: its six panes and controls, the splitter's share-out of the rows, the
// bus row, the placing of the controls, the zoom and fit commands with their view history, the
// wave scale and the options dialog.
#include <functional>
#include <string>
#include <vector>

#include "app/controls/chkbit.h"
#include "app/controls/zoomfader.h"
#include "app/framework/baseapp.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/cursors.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "frame_fixture.h"
#include "view_fixture.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackpanes.h"
#include "views/trackview/trackscale.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvoptionsdlg.h"
#include "views/trackview/tvstate.h"
#include "strip_fixture.h"

using namespace kvtest;
namespace ut = kv::ui::testing;

namespace {

using Share = CTrackFrameSplitterWnd::Share;

class TrackViewFrameTest : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    OpenFrame(10);
    states = frame->GetStateManager();
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->GetCount(0), 10);
  }
  void Resize(int w, int h) {
    frame->SetWindowPos(nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
  }
  CTrackFrameSplitterWnd& Split() { return frame->GetSplitter(); }
  int Row(int r) { return Split().GetRowCur(r); }
  CRect ControlRect(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    Split().ScreenToClient(&r);
    return r;
  }
  void Command(UINT id) { frame->SendMessage(WM_COMMAND, id); }
  void Fader(UINT id, float value, std::initializer_list<UINT> codes) {
    CZoomFader* fader = frame->GetFader(id);
    fader->SetPos(value, FALSE);
    for (UINT code : codes) frame->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(fader->m_hWnd));
  }
  // Enabled and checked state of a command as its update handler says.
  struct State {
    BOOL enabled = FALSE;
    int checked = -1;
  };
  State Update(UINT id) {
    struct Probe : CCmdUI {
      void Enable(BOOL on) override { state->enabled = on; }
      void SetCheck(int check) override { state->checked = check; }
      State* state = nullptr;
    } probe;
    State state;
    probe.state = &state;
    probe.m_nID = id;
    state.enabled = TRUE;
    probe.DoUpdate(frame, FALSE);
    return state;
  }
  std::vector<int> Heights() {
    std::vector<int> out;
    for (int i = 0; i < states->GetCount(0); ++i) {
      StripState s;
      states->GetState(0, i, &s);
      out.push_back(s.height);
    }
    return out;
  }

  CTVStateManager* states = nullptr;
};

TEST_F(TrackViewFrameTest, PulseMarkersGoToTheClipsPaneAndAreClearedThere) {
  auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
  ASSERT_NE(clips, nullptr);
  frame->ShowPulseMarkers({22050, 900, 44100, 1200});
  EXPECT_TRUE(clips->ArePulseMarksShown());
  frame->ClearPulseMarkers();
  EXPECT_FALSE(clips->ArePulseMarksShown());
}

TEST_F(TrackViewFrameTest, SixPanesEightButtonsThreeFadersAndTwoLayoutTabs) {
  EXPECT_NE(dynamic_cast<CTrackPropsHeaderView*>(Split().GetPane(0, 0)), nullptr);
  EXPECT_NE(frame->GetTimeRuler(), nullptr);
  EXPECT_NE(frame->GetTrackView(), nullptr);
  EXPECT_NE(dynamic_cast<CClipsView*>(frame->GetClipsView()), nullptr);
  EXPECT_NE(frame->GetMainsView(), nullptr);
  EXPECT_NE(frame->GetMainsDataView(), nullptr);
  for (UINT id : {32940u, 32941u, 33119u, 32942u, 32943u, 33550u, 33551u, 33486u}) {
    CChkBit* button = frame->GetButton(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_EQ(button->GetParent(), &Split());
    EXPECT_EQ(button->GetDlgCtrlID(), static_cast<int>(id));
  }
  EXPECT_TRUE(frame->GetButton(32940)->m_bAutoRepeat);
  EXPECT_FALSE(frame->GetButton(33119)->m_bAutoRepeat);
  EXPECT_TRUE(frame->GetButton(33486)->IsToggle());
  for (UINT id : {33124u, 33553u, 33125u}) {
    CZoomFader* fader = frame->GetFader(id);
    ASSERT_NE(fader, nullptr);
    ASSERT_EQ(fader->GetSize(), 2);
    EXPECT_EQ(fader->ElementAt(0).text, "Out");
    EXPECT_EQ(fader->ElementAt(0).position, fader->m_fMin);
    EXPECT_EQ(fader->ElementAt(1).text, "In");
    EXPECT_EQ(fader->ElementAt(1).position, fader->m_fMax);
  }
  EXPECT_EQ(frame->GetFader(33125)->m_fMax, 3200000.0f);
  // The pictures and cursors are the track view's own.
  for (UINT id : {504u, 506u, 507u, 806u, 807u}) {
    EXPECT_NE(kv::ui::FindBitmapResource(nullptr, MAKEINTRESOURCEA(id)), nullptr) << id;
    // The buttons draw them in the system colours, which takes a picture with a colour table.
    HBITMAP face = LoadSysColorBitmap(nullptr, id, FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE, COLOR_BTNHIGHLIGHT);
    EXPECT_NE(face, nullptr) << id;
    if (face != nullptr) ::DeleteObject(face);
  }
  EXPECT_EQ(kv::ui::CursorName(CTrackFrameSplitterWnd::ScaleCursor()), "WAVE_SCALE");
  EXPECT_EQ(kv::ui::CursorName(frame->GetFader(33124)->m_hMoveCursor), "WAVE_SCALE_ADJ");
  EXPECT_EQ(kv::ui::CursorName(frame->GetFader(33553)->m_hMoveCursor), "");
  EXPECT_EQ(frame->GetFader(33124)->GetPos(), 17.0f);
  EXPECT_EQ(frame->GetLayoutTabs().GetItemCount(), 2);
  int cur = 0, min = 0;
  Split().GetColumnInfo(0, cur, min);
  EXPECT_EQ(frame->m_nSavedTrackPaneWidth, 40 * g_nAvgCharWidth);

  CString title;
  frame->GetTitle(title);
  doc_->SetTitle("Song");
  doc_->SetModifiedFlag(TRUE);
  frame->GetTitle(title);
  EXPECT_EQ(title, "Song* - Spur");
}

TEST(TrackFrameSplitter, TheElasticRowTakesTheRest) {
  struct Case {
    std::vector<Share> in;
    int available, elastic;
    std::vector<int> cur;
  };
  const Case cases[] = {
      // The bus row takes what rows 0 and 1 leave.
      {{{20, 20, 0}, {18, 300, 0}, {18, 100, 0}}, 500, 2, {20, 300, 168}},
      // The track row takes it and the bus row keeps its height.
      {{{20, 20, 0}, {18, 300, 0}, {18, 100, 0}}, 500, 1, {20, 369, 100}},
      // A hidden bus row stays hidden.
      {{{20, 20, 0}, {18, 300, 0}, {18, 0, 0}}, 500, 1, {20, 469, 0}},
      // An ideal below the minimum is no size at all.
      {{{20, 20, 0}, {18, 10, 0}, {18, 100, 0}}, 500, 2, {20, 0, 468}},
      // The bus row first, then the track row takes the rest.
      {{{20, 20, 0}, {18, 300, 0}, {18, 100, 0}}, 340, 1, {20, 209, 100}},
      // Too little room for a row's minimum: the row before takes it.
      {{{20, 20, 0}, {18, 300, 0}, {18, 100, 0}}, 36, 2, {31, 0, 0}},
      // Too little room for the bus row while the track row takes the rest: the track row gets it.
      {{{20, 20, 0}, {18, 300, 0}, {30, 100, 0}}, 48, 1, {20, 17, 0}},
      // The elastic row below its own minimum gives its room to the row before.
      {{{20, 20, 0}, {18, 300, 0}, {18, 100, 0}}, 40, 1, {35, 0, 0}},
      // Nothing to share.
      {{{20, 20, 0}, {18, 300, 0}, {18, 100, 0}}, 0, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Share> rows = c.in;
    CTrackFrameSplitterWnd::ShareOut(rows, c.available, 6, c.elastic, 1);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].cur, c.cur[i]) << c.available << " row " << i;
  }
}

TEST_F(TrackViewFrameTest, ResizingChangesTheTrackRowAndTheBarDragTheBusRow) {
  // The bus row starts closed (the splitter had no size when its rows were first shared out).
  ASSERT_EQ(Row(2), 0);
  frame->ToggleBusRow();
  const int row0 = Row(0), row2 = Row(2), row1 = Row(1);
  ASSERT_EQ(row2, 19);
  Resize(700, 600);
  EXPECT_EQ(Row(0), row0);
  EXPECT_EQ(Row(2), row2);
  EXPECT_EQ(Row(1), row1 + 100);
  // Dragging the bar below the track row: the row above gets the bar's place, the bus row the rest.
  Split().TrackRowSize(Row(0) + Split().m_cySplitter + row1, 1);
  Split().RecalcLayout();
  EXPECT_EQ(Row(1), row1);
  EXPECT_EQ(Row(2), row2 + 100);
  // A hidden bus row kept at 0.
  frame->ToggleBusRow();
  ASSERT_EQ(Row(2), 0);
  Split().RecalcLayoutKeepingBusRow(TRUE);
  EXPECT_EQ(Row(2), 0);
  EXPECT_EQ(Split().GetRowIdeal(2), 0);
}

TEST_F(TrackViewFrameTest, ControlsLeaveStripsTooSmallForThemAndComeBack) {
  CChkBit* zoomTool = frame->GetButton(33119);
  CZoomFader* trackFader = frame->GetFader(33124);
  CChkBit* zoomIn = frame->GetButton(32940);
  const int w = ControlRect(zoomTool).Width();
  ASSERT_GT(w, 0);
  EXPECT_GT(ControlRect(zoomTool).top, 0);
  EXPECT_EQ(ControlRect(trackFader).Height(), 8);
  EXPECT_EQ(ControlRect(trackFader).top, ControlRect(frame->GetButton(32943)).bottom);
  EXPECT_EQ(ControlRect(frame->GetButton(32942)).top, ControlRect(trackFader).bottom);
  // Too narrow for the horizontal strip's two buttons and fader, too low for the track row's.
  Resize(90, 90);
  for (CWnd* c : {static_cast<CWnd*>(zoomTool), static_cast<CWnd*>(trackFader), static_cast<CWnd*>(zoomIn)}) {
    EXPECT_EQ(ControlRect(c).TopLeft(), CPoint(-1, -1));
  }
  Resize(700, 500);
  EXPECT_NE(ControlRect(zoomTool).TopLeft(), CPoint(-1, -1));
  EXPECT_NE(ControlRect(zoomIn).TopLeft(), CPoint(-1, -1));
  EXPECT_EQ(ControlRect(zoomIn).Width(), ControlRect(zoomIn).Height());
}

TEST_F(TrackViewFrameTest, TheBusRowHidesAndComesBackAtItsHeight) {
  EXPECT_EQ(Update(33486).checked, 0);
  Command(33486);
  Split().TrackRowSize(Row(0) + Split().m_cySplitter + Row(1) - 40, 1);
  Split().RecalcLayout();
  const int row1 = Row(1), row2 = Row(2);
  ASSERT_EQ(row2, 59);
  EXPECT_EQ(Update(33486).checked, 1);
  Command(33486);
  EXPECT_EQ(Row(2), 0);
  EXPECT_EQ(Row(1), row1 + row2);
  EXPECT_EQ(frame->m_nSavedBusHeight, row2 + 1);
  EXPECT_EQ(Update(33486).checked, 0);
  Command(33486);
  EXPECT_EQ(Row(2), row2);
  EXPECT_EQ(Row(1), row1);
  EXPECT_EQ(Update(33486).checked, 1);

  // A click on the toggle itself reaches the frame (the button's owner is the splitter).
  CChkBit* toggle = frame->GetButton(33486);
  CRect face;
  toggle->GetClientRect(&face);
  ASSERT_GT(face.Width(), 0);
  kv::ui::testing::Click(toggle->m_hWnd, face.Width() / 2, face.Height() / 2);
  Pump();
  EXPECT_EQ(Row(2), 0);
  kv::ui::testing::Click(toggle->m_hWnd, face.Width() / 2, face.Height() / 2);
  Pump();
  EXPECT_EQ(Row(2), row2);

  // Command 118 shows a hidden row and activates the bus strips pane.
  Command(33486);
  ASSERT_EQ(Row(2), 0);
  Command(118);
  EXPECT_GT(Row(2), 0);
  EXPECT_EQ(frame->m_nActiveRow, 2);
  int r = -1, c = -1;
  Split().GetActivePane(&r, &c);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 0);
  Command(117);
  EXPECT_EQ(frame->m_nActiveRow, 1);
}

TEST_F(TrackViewFrameTest, AFirstShowWithoutAKeptHeightTakesTheBusStrips) {
  struct Case {
    int strips;
    int height;
  };
  for (const Case c : {Case{0, 19}, Case{12, 200}, Case{3, 54}}) {
    while (states->GetCount(1) > 0) states->Remove(1, states->GetCount(1) - 1);
    for (int i = 0; i < c.strips; ++i) {
      StripState s;
      s.height = 18;
      ASSERT_EQ(states->Insert(1, i, &s), S_OK);
    }
    if (Row(2) > 0) frame->ToggleBusRow();
    frame->m_nSavedBusHeight = 0;
    frame->ToggleBusRow();
    EXPECT_EQ(Row(2), c.height) << c.strips;
  }
}

TEST_F(TrackViewFrameTest, DoubleClicksOnTheBarsWidenTheTrackPaneAndToggleTheBusRow) {
  frame->ToggleBusRow();
  Split().SetColumnInfo(0, 300, 10);
  Split().RecalcLayout();
  ASSERT_EQ(Split().GetColumnCur(0), 300);
  auto dblClick = [&](CPoint p) {
    Split().SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.x, p.y));
    Pump();
  };
  // The bar right of column 0, beside the track row.
  const CPoint columnBar(300 + Split().m_cxSplitter / 2, Row(0) + Split().m_cySplitter + 20);
  ASSERT_EQ(Split().HitTest(columnBar), 201);
  dblClick(columnBar);
  EXPECT_EQ(Split().GetColumnCur(0), 500);
  dblClick(CPoint(500 + Split().m_cxSplitter / 2, columnBar.y));
  EXPECT_EQ(Split().GetColumnCur(0), 300);
  // The bar below the track row toggles the bus row; the one below row 0 is never hit.
  const int row2 = Row(2);
  const CPoint rowBar(600, Row(0) + Split().m_cySplitter + Row(1) + Split().m_cySplitter / 2);
  ASSERT_EQ(Split().HitTest(rowBar), 102);
  dblClick(rowBar);
  EXPECT_EQ(Row(2), 0);
  EXPECT_EQ(Split().HitTest(CPoint(600, Row(0) + Split().m_cySplitter / 2)), 0);
  frame->OnDoubleClick(102);
  EXPECT_EQ(Row(2), row2);
}

TEST_F(TrackViewFrameTest, TheLayoutTabIsTheStripsDetailLevel) {
  CTrackView* tracks = frame->GetTrackView();
  ASSERT_NE(tracks, nullptr);
  auto* strip = new striptest::TestStrip(tracks, nullptr, nullptr);
  ASSERT_TRUE(strip->CreateStrip("strip", RECT{0, 0, 300, 60}, 900));
  tracks->SetStrip(0, strip);
  striptest::Box* detail = strip->AddBox(30, 14);
  detail->SetLevelMask(6);
  frame->SetLayoutTab(1);
  EXPECT_EQ(tracks->GetDetailLevel(), 1);
  EXPECT_TRUE(detail->IsVisible());
  frame->SetLayoutTab(0);
  EXPECT_EQ(tracks->GetDetailLevel(), 0);
  EXPECT_FALSE(detail->IsVisible());
  EXPECT_FALSE(strip->GetLayoutMgr().IsPlaced(detail));
  tracks->DeleteAllStrips();
}

TEST_F(TrackViewFrameTest, LayoutTabsAreLimitedAndWrap) {
  // A click on the second tab reaches the frame.
  CTabCtrl& tabs = frame->GetLayoutTabs();
  CRect item;
  ASSERT_TRUE(tabs.GetItemRect(1, &item));
  ut::Click(tabs.m_hWnd, item.CenterPoint().x, item.CenterPoint().y);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(frame->GetLayoutTab(), 1);
  frame->SetLayoutTab(0);
  frame->SetLayoutTab(5);
  EXPECT_EQ(frame->GetLayoutTab(), 1);
  EXPECT_EQ(frame->GetLayoutTabs().GetCurSel(), 1);
  Command(120);
  EXPECT_EQ(frame->GetLayoutTab(), 0);
  Command(119);
  EXPECT_EQ(frame->GetLayoutTab(), 1);
  Command(119);
  EXPECT_EQ(frame->GetLayoutTab(), 0);
  Command(120);
  EXPECT_EQ(frame->GetLayoutTab(), 1);
}

TEST_F(TrackViewFrameTest, TrackRowsAndYs) {
  // The states' tops; one past the last is the last strip's bottom; rows continue at 18 below.
  EXPECT_EQ(frame->TrackIndexToY(0), 0);
  EXPECT_EQ(frame->TrackIndexToY(3), 3 * 18);
  EXPECT_EQ(frame->TrackIndexToY(10), 180);
  EXPECT_EQ(frame->TrackIndexToY(11), 0);
  EXPECT_EQ(frame->YToTrackIndex(0), 0);
  EXPECT_EQ(frame->YToTrackIndex(37), 2);
  EXPECT_EQ(frame->YToTrackIndex(180 + 40), 12);
  StripState hidden;
  states->GetState(0, 9, &hidden);
  hidden.shown = FALSE;
  states->SetState(0, 9, &hidden);
  EXPECT_EQ(frame->TrackIndexToY(10), 162);

  CTrackViewFrame alone;
  CTVStateManager none;
  alone.SetStateManager(&none);
  EXPECT_EQ(alone.YToTrackIndex(40), 2);
  EXPECT_EQ(alone.TrackIndexToY(0), 0);
  alone.SetStateManager(nullptr);
  EXPECT_EQ(alone.YToTrackIndex(40), 0);
  EXPECT_EQ(alone.TrackIndexToY(1), 0);
}

TEST_F(TrackViewFrameTest, RoutingKeysAndClosing) {
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  ASSERT_NE(ruler, nullptr);
  const BOOL snap = ruler->GetSnapGrid().m_bOn;
  Command(32937);
  EXPECT_NE(ruler->GetSnapGrid().m_bOn, snap);
  const float zoom = ruler->GetZoom();
  Command(32940);
  EXPECT_GT(ruler->GetZoom(), zoom);

  const std::vector<ACCEL>* table = kv::ui::FindAcceleratorTable(nullptr, MAKEINTRESOURCEA(196));
  ASSERT_NE(table, nullptr);
  bool ctrlE = false;
  for (const ACCEL& a : *table)
    if (a.key == 'E' && (a.fVirt & FCONTROL) && !(a.fVirt & FSHIFT)) ctrlE = a.cmd == 33663;
  EXPECT_TRUE(ctrlE);
  EXPECT_NE(frame->m_hAccel, nullptr);
  // Ctrl+E is the frame's own key before the main table's.
  frame->GetTrackView()->SetFocus();
  ut::PressKey(VK_CONTROL);
  Pump();
  MSG key{frame->GetTrackView()->m_hWnd, WM_KEYDOWN, 'E', 0, 0, {0, 0}};
  EXPECT_TRUE(frame->PreTranslateMessage(&key));
  ut::ReleaseKey(VK_CONTROL);
  Pump();
  MSG plain{frame->GetTrackView()->m_hWnd, WM_KEYDOWN, 'Q', 0, 0, {0, 0}};
  EXPECT_FALSE(frame->PreTranslateMessage(&plain));

  // Closing the window closes the project, through the document's close command.
  frame->SendMessage(WM_CLOSE);
  EXPECT_TRUE(frame->m_bClosing);
  EXPECT_TRUE(::IsWindow(frame->m_hWnd));
  MSG msg;
  ASSERT_TRUE(::PeekMessageA(&msg, frame->m_hWnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
  EXPECT_EQ(LOWORD(msg.wParam), ID_FILE_CLOSE);
}

TEST_F(TrackViewFrameTest, FitTracksGivesEveryShownStripItsShareButNotBelowTheMinimum) {
  CView* clips = frame->GetClipsView();
  // A clips pane 100 pixels high.
  Resize(700, 100 + 500 - [&] {
    CRect r;
    clips->GetClientRect(&r);
    return r.Height();
  }());
  CRect r;
  clips->GetClientRect(&r);
  ASSERT_EQ(r.Height(), 100);
  EXPECT_TRUE(Update(33748).enabled);
  Command(33748);
  for (int i = 0; i < 10; ++i) {
    StripState s;
    states->GetState(0, i, &s);
    EXPECT_EQ(s.height, 18);
    EXPECT_EQ(s.sizeMode, 1);
  }
  EXPECT_EQ(states->GetUndoCount(), 1);
  // Two shown strips share it.
  for (int i = 2; i < 10; ++i) {
    StripState s;
    states->GetState(0, i, &s);
    s.shown = FALSE;
    states->SetState(0, i, &s);
  }
  frame->FitTracksToWindow();
  EXPECT_EQ(Heights()[0], 50);
  EXPECT_EQ(Heights()[1], 50);
  EXPECT_EQ(Heights()[2], 18);
  // No shown strip: nothing, and the command is off.
  for (int i = 0; i < 2; ++i) {
    StripState s;
    states->GetState(0, i, &s);
    s.shown = FALSE;
    states->SetState(0, i, &s);
  }
  EXPECT_FALSE(Update(33748).enabled);
  const std::vector<int> before = Heights();
  frame->FitTracksToWindow();
  EXPECT_EQ(Heights(), before);
  // A range whose shown heights add up to nothing records nothing.
  const int undo = states->GetUndoCount();
  frame->FitTrackRangeToWindow(0, 9);
  EXPECT_EQ(states->GetUndoCount(), undo);
  EXPECT_EQ(Heights(), before);
}

TEST_F(TrackViewFrameTest, FitTrackRangeScalesTheRangeAndMakesItsFirstTrackCurrent) {
  CRect r;
  frame->GetTrackView()->GetClientRect(&r);
  const int undo = states->GetUndoCount();
  frame->FitTrackRangeToWindow(2, 3);
  const int h = static_cast<int>(std::floor(18 * (r.Height() / 36.0) + 0.5));
  EXPECT_EQ(Heights()[2], h);
  EXPECT_EQ(Heights()[3], h);
  EXPECT_EQ(Heights()[4], 18);
  EXPECT_EQ(doc_->m_current, 2);
  EXPECT_EQ(frame->GetTrackView()->GetFirstVisible(), 2);
  EXPECT_EQ(states->GetUndoCount(), undo + 1);
}

TEST_F(TrackViewFrameTest, FitProjectOfLengthZeroKeepsTheZoomAndShowsFromZero) {
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  const float zoom = ruler->GetZoom();
  ASSERT_EQ(doc_->m_seq->GetEndTime(0).GetValue().UTicks(), 0);
  Command(33749);
  // The ratio is 1; showing the range from 0 leaves the zoom but for the ruler's rounding.
  EXPECT_NEAR(ruler->GetZoom(), zoom, zoom * 1e-4);
  EXPECT_EQ(ruler->GetLeftTime(), 0);
  EXPECT_EQ(states->GetUndoCount(), 1);
}

TEST_F(TrackViewFrameTest, TheTrackFadersEndsMinimiseAndMaximiseAsOneViewStep) {
  CRect r;
  frame->GetTrackView()->GetClientRect(&r);
  Fader(33124, 40.0f, {CZoomFader::kNotifyDragBegin});
  Fader(33124, 96.0f, {CZoomFader::kNotifyChanged});
  EXPECT_EQ(Heights(), std::vector<int>(10, 18));
  Fader(33124, 3.0f, {CZoomFader::kNotifyChanged});
  EXPECT_EQ(Heights(), std::vector<int>(10, r.Height()));
  Fader(33124, 3.0f, {CZoomFader::kNotifyDragEnd});
  EXPECT_EQ(states->GetUndoCount(), 1);
  // Lower values make the strips taller, higher ones smaller.
  Fader(33124, 50.0f, {CZoomFader::kNotifyDragBegin});
  Fader(33124, 60.0f, {CZoomFader::kNotifyChanged});
  const int shrunk = Heights()[0];
  EXPECT_LT(shrunk, r.Height());
  Fader(33124, 55.0f, {CZoomFader::kNotifyChanged, CZoomFader::kNotifyDragEnd});
  EXPECT_GT(Heights()[0], shrunk);
  EXPECT_EQ(states->GetUndoCount(), 2);
  Command(33325);
  EXPECT_EQ(Heights(), std::vector<int>(10, r.Height()));
  EXPECT_TRUE(Update(33745).enabled);
}

TEST_F(TrackViewFrameTest, SizeButtonsAndTheViewHistory) {
  for (int i = 0; i < 3; ++i) {
    StripState s;
    s.height = 30;
    s.sizeMode = 3;
    ASSERT_EQ(states->Insert(1, i, &s), S_OK);
  }
  EXPECT_FALSE(Update(33325).enabled);
  EXPECT_FALSE(Update(33745).enabled);
  // Bus buttons record nothing of their own; Shift+33551 minimises, which records one.
  frame->ToggleBusRow();
  ASSERT_GT(Row(2), 18);
  Command(33550);
  Command(33551);
  EXPECT_EQ(states->GetUndoCount(), 0);
  frame->GetTrackView()->SetFocus();
  ut::PressKey(VK_SHIFT);
  Pump();
  ASSERT_LT(::GetKeyState(VK_SHIFT), 0);
  Command(33551);
  ut::ReleaseKey(VK_SHIFT);
  Pump();
  EXPECT_EQ(states->GetUndoCount(), 1);
  StripState bus;
  states->GetState(1, 0, &bus);
  EXPECT_EQ(bus.height, 18);
  // A track button press always records; after 16 only 15 can be undone.
  Command(32942);
  EXPECT_EQ(states->GetUndoCount(), 2);
  EXPECT_EQ(Heights()[0], 18 + 3);
  for (int i = 0; i < 14; ++i) Command(i % 2 == 0 ? 32942 : 32943);
  EXPECT_EQ(states->GetUndoCount(), 15);
  int undone = 0;
  while (Update(33325).enabled) {
    Command(33325);
    ++undone;
  }
  EXPECT_EQ(undone, 15);
  EXPECT_TRUE(Update(33745).enabled);
}

TEST_F(TrackViewFrameTest, UndoRestoresTheRulersZoom) {
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  const float zoom = ruler->GetZoom();
  Fader(33125, zoom / 2.0f, {CZoomFader::kNotifyDragBegin, CZoomFader::kNotifyChanged, CZoomFader::kNotifyDragEnd});
  EXPECT_EQ(ruler->GetZoom(), zoom / 2.0f);
  EXPECT_EQ(states->GetUndoCount(), 1);
  Command(33325);
  EXPECT_EQ(ruler->GetZoom(), zoom);
}

TEST_F(TrackViewFrameTest, TheTrackManagerAppliesAnEditedList) {
  std::vector<CStripInfo> list;
  frame->GetTrackView()->ListStrips(&list);
  ASSERT_EQ(list.size(), 10u);
  // The stand-in dialog cancels: nothing changes.
  Command(33488);
  EXPECT_EQ(states->GetShownCount(0), 10);
  EXPECT_EQ(states->GetUndoCount(), 0);
  list[3].shown = FALSE;
  list[4].shown = FALSE;
  EXPECT_TRUE(frame->GetTrackView()->ApplyShownStates(list));
  EXPECT_EQ(states->GetShownCount(0), 8);
  EXPECT_EQ(states->GetUndoCount(), 1);
  EXPECT_TRUE(Update(33667).enabled);
  EXPECT_FALSE(frame->GetTrackView()->ApplyShownStates(list));  // nothing to change
  Command(33667);
  EXPECT_EQ(states->GetShownCount(0), 10);
  EXPECT_FALSE(Update(33667).enabled);
}

TEST_F(TrackViewFrameTest, TheStatusBarTimeFollowsTheRulersFormat) {
  CStatusBar status;
  ASSERT_TRUE(status.Create(main_));
  static const UINT kPanes[2] = {ID_SEPARATOR, ID_SEPARATOR};
  ASSERT_TRUE(status.SetIndicators(kPanes, 2));
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  ASSERT_NE(ruler, nullptr);
  // Two quarters at the new project's 100 beats a minute: 1.2 seconds.
  const LONGLONG half = LONGLONG{1920} << 16;
  const struct {
    int format;
    LONGLONG t;
    const char* text;
  } cases[] = {{0, 0, "1:01:000"}, {0, half, "1:03:000"},    {1, half, "52920"},
               {1, 0, "0"},        {2, half, "00:00:01:06"}, {2, 0, "00:00:00:00"}};
  for (const auto& c : cases) {
    ruler->m_nDisplayFormat = c.format;
    frame->ShowTimeInStatusBar(c.t);
    EXPECT_EQ(std::string(status.GetPaneText(1).GetString()), c.text) << c.format << " " << c.t;
    EXPECT_EQ(std::string(status.GetPaneText(0).GetString()), "");
  }
  status.DestroyWindow();
  // Without a status bar of two panes nothing is written.
  frame->ShowTimeInStatusBar(half);
}

}  // namespace

// Whatever moves the time column (the bar's arrows, pages and thumb, a pane's own scroll as the
// mouse tools ask it, the zoom fader, the now line followed, a centred time), the ruler, the clips
// pane, the bus data pane and the bar keep one left time.
TEST_F(TrackViewFrameTest, EveryHorizontalScrollMovesTheRulerAndBothTimePanesAsOne) {
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
  auto* data = dynamic_cast<CMainsDataView*>(frame->GetMainsDataView());
  ASSERT_TRUE(ruler != nullptr && clips != nullptr && data != nullptr);
  CScrollBar* bar = clips->GetScrollBarCtrl(SB_HORZ);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(ruler->GetScrollBarCtrl(SB_HORZ), bar) << "the ruler and the clips pane share the column's bar";
  const auto barMessage = [&](UINT code, UINT pos) {
    return [&, code, pos] { Split().SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar->m_hWnd)); };
  };
  const auto paneScroll = [&](CView* pane, UINT code) {
    return [&, pane, code] { Split().DoScroll(pane, MAKEWORD(code, 0xFF), TRUE); };
  };
  const LONGLONG quarter = 960 * kUTicksPerTick;
  enum Move { kRight, kLeft, kTo };
  struct Case {
    const char* what;
    std::function<void()> act;
    Move move;
    LONGLONG to;
  };
  const Case cases[] = {
      {"bar arrow right", barMessage(SB_LINERIGHT, 0), kRight, 0},
      {"bar page right", barMessage(SB_PAGERIGHT, 0), kRight, 0},
      {"bar thumb dragged", barMessage(SB_THUMBTRACK, 7680), kTo, 8 * quarter},
      {"bar thumb dropped", barMessage(SB_THUMBPOSITION, 3840), kTo, 4 * quarter},
      {"bar arrow left", barMessage(SB_LINELEFT, 0), kLeft, 0},
      {"bar page right again", barMessage(SB_PAGERIGHT, 0), kRight, 0},
      {"bar page left", barMessage(SB_PAGELEFT, 0), kLeft, 0},
      {"clips pane's auto scroll", paneScroll(clips, SB_LINERIGHT), kRight, 0},
      {"bus data pane's auto scroll", paneScroll(data, SB_LINERIGHT), kRight, 0},
      {"ruler's drag past its edge", paneScroll(ruler, SB_LINELEFT), kLeft, 0},
      {"a centred time", [&] { ruler->CenterTime(200 * quarter); }, kRight, 0},
      {"the now line followed", [&] { ruler->ShowNow(400 * quarter); }, kRight, 0},
      {"zoomed with the now line in view", [&] { Fader(33125, ruler->GetZoom() * 2.0f, {CZoomFader::kNotifyDragBegin, CZoomFader::kNotifyChanged, CZoomFader::kNotifyDragEnd}); },
       kLeft, 0},
  };
  for (const Case& c : cases) {
    const LONGLONG before = ruler->GetLeftTime();
    c.act();
    Pump();
    const LONGLONG left = ruler->GetLeftTime();
    switch (c.move) {
      case kRight: EXPECT_GT(left, before) << c.what; break;
      case kLeft: EXPECT_LT(left, before) << c.what; break;
      case kTo: EXPECT_EQ(left, c.to) << c.what; break;
    }
    EXPECT_EQ(clips->m_tOrigin, left) << c.what;
    EXPECT_EQ(data->m_tOrigin, left) << c.what;
    // The bar stops at the end of its range; the panes may scroll on past it.
    int low = 0, high = 0;
    bar->GetScrollRange(&low, &high);
    EXPECT_EQ(bar->GetScrollPos(), std::min(high, static_cast<int>(UTicksToTicks(left)))) << c.what;
  }
}

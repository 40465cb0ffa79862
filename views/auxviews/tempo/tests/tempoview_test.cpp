// The tempo view on the framework's main frame: its panes and controls, the graph's scale,
// scrolling and zoom, the stored view data and the tempo list.
#include "views/auxviews/tempo/tempoview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/controls/zoomfader.h"
#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/selection/trkevtsel.h"
#include "app/transport/timeruler.h"
#include "app/shell/screencolor.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "app/views/shellwnds.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/mfc/memfile.h"
#include "platform/win/registry.h"
#include "platform/ui/gdi.h"
#include "view_fixture.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/tempo/tempolist.h"
#include "views/auxviews/tempo/tempoviewframe.h"

namespace {

using Map = std::vector<std::pair<int, int>>;  // (tempo, tick)

void SetMap(CSeq* seq, const Map& map) {
  TempoEntry first;
  first.tempo = map.front().first;
  ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, first));
  for (std::size_t i = 1; i < map.size(); ++i) {
    TempoEntry e;
    e.tempo = map[i].first;
    e.tick = map[i].second;
    ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, e, nullptr));
  }
}

Map Entries(CSeq* seq) {
  Map out;
  CTempoMap* map = seq->GetTempoMap();
  for (int i = 0; i < map->GetCount(); ++i) out.emplace_back(map->GetEntry(i).tempo, map->GetEntry(i).tick);
  return out;
}

TEST(TempoScaleStep, EveryScrollCodeOnTheTopTempo) {
  using kv::tempoview::VScrollStep;
  const int page = 390 * 64;  // 24960
  struct Case {
    UINT code;
    int pos;
    std::int32_t top;
    bool changes;
    std::int32_t after;
  };
  const Case cases[] = {
      {SB_LINEUP, 0, 25000, false, 25000},       {SB_LINEUP, 0, 24000, true, 25000},
      {SB_LINEUP, 0, 20000, true, 24992},        {SB_LINEDOWN, 0, 24961, false, 24961},
      {SB_LINEDOWN, 0, 25000, true, 20008},      {SB_PAGEUP, 0, 20000, true, 25000},
      {SB_PAGEDOWN, 0, 25000, true, 24961},      {SB_PAGEDOWN, 0, 24961, false, 24961},
      {SB_THUMBPOSITION, 5000, 25000, true, 20000}, {SB_THUMBTRACK, 0, 20000, true, 25000},
      {SB_TOP, 0, 20000, true, 25000},           {SB_TOP, 0, 25000, false, 25000},
      {SB_BOTTOM, 0, 25000, true, 24961},        {SB_ENDSCROLL, 0, 20000, false, 20000},
  };
  for (const Case& c : cases) {
    std::int32_t top = c.top;
    EXPECT_EQ(VScrollStep(c.code, c.pos, page, top), c.changes) << c.code << " from " << c.top;
    EXPECT_EQ(top, c.after) << c.code << " from " << c.top;
  }
  // A small page scrolls down by a fifth of it, and page down keeps the bottom row above 0.
  std::int32_t top = 1000;
  EXPECT_TRUE(VScrollStep(SB_LINEDOWN, 0, 500, top));
  EXPECT_EQ(top, 900);
  top = 800;
  EXPECT_TRUE(VScrollStep(SB_PAGEDOWN, 0, 500, top));
  EXPECT_EQ(top, 501);
}

TEST(TempoZoomSteps, OutAndInFromTheDefaultAndShiftGoesToTheEnds) {
  using kv::tempoview::ZoomInUnits;
  using kv::tempoview::ZoomOutUnits;
  std::vector<int> out{64};
  while (out.back() < 100) out.push_back(ZoomOutUnits(out.back(), false));
  EXPECT_EQ(out, (std::vector<int>{64, 80, 100}));
  std::vector<int> in{64};
  for (int i = 0; i < 3; ++i) in.push_back(ZoomInUnits(in.back(), false));
  EXPECT_EQ(in, (std::vector<int>{64, 51, 40, 32}));
  EXPECT_EQ(ZoomOutUnits(1, false), 2);  // 1.25 of 1 would stay 1
  EXPECT_EQ(ZoomInUnits(1, false), 1);
  EXPECT_EQ(ZoomInUnits(64, true), 1);
  EXPECT_EQ(ZoomOutUnits(2, true), 100);
}

class TempoViewTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    savedWidth_ = g_nAvgCharWidth;
    g_nAvgCharWidth = 7;
  }
  void TearDown() override {
    kvtest::ViewTest::TearDown();
    g_nAvgCharWidth = savedWidth_;
  }
  int savedWidth_ = 0;
  CTempoViewMDIFrame* OpenTempo() {
    CBaseAppView* opened = GetTempoViewFactory().CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    auto* frame = dynamic_cast<CTempoViewMDIFrame*>(opened);
    if (frame != nullptr) {
      frame->MoveWindow(0, 0, 800, 560, TRUE);
      Pump();
    }
    return frame;
  }
  // The graph exactly 390 pixels high, as its scale is described for.
  static void SizeGraph(CTempoView* graph) {
    CRect r;
    graph->GetWindowRect(&r);
    graph->GetParent()->ScreenToClient(&r);
    graph->MoveWindow(r.left, r.top, 400, 390, TRUE);
    Pump();
  }
  static std::pair<bool, int> State(CCmdTarget* target, UINT id) { return kvtest::CommandState(target, id); }
  // The graph painted into a white bitmap of its client size; pixels read back through the DC.
  struct Picture {
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    ~Picture() {
      if (old != nullptr) dc.SelectObject(old);
    }
  };
  static void Paint(CTempoView* graph, Picture& picture) {
    CRect client;
    graph->GetClientRect(&client);
    CClientDC screen(graph);
    ASSERT_TRUE(picture.dc.CreateCompatibleDC(&screen));
    ASSERT_TRUE(picture.bitmap.CreateCompatibleBitmap(&screen, client.Width(), client.Height()));
    picture.old = picture.dc.SelectObject(&picture.bitmap);
    picture.dc.FillSolidRect(&client, RGB(255, 255, 255));
    graph->OnDraw(&picture.dc);
  }
};

TEST_F(TempoViewTest, TheFrameHoldsRulerScaleGraphListAndTheZoomControls) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTempoView* graph = frame->GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(frame->GetRuler(), nullptr);
  ASSERT_NE(frame->GetList(), nullptr);
  EXPECT_EQ(graph->GetRuler(), frame->GetRuler());
  EXPECT_NE(dynamic_cast<CTempoLabelView*>(frame->GetInnerSplitter()->GetPane(1, 0)), nullptr);
  EXPECT_NE(dynamic_cast<CEmptyPaneView*>(frame->GetInnerSplitter()->GetPane(0, 0)), nullptr);
  CString title;
  frame->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(doc_->GetTitle().GetString()) + " - Tempo");
  // Tool bar 371: four tools, the snap switch, the list switch and the list's three commands.
  CToolBar& bar = frame->GetToolBar();
  EXPECT_EQ(bar.CommandToIndex(32810), 0);
  EXPECT_EQ(bar.CommandToIndex(32816), 5);
  EXPECT_EQ(bar.CommandToIndex(33168), 7);
  EXPECT_EQ(bar.CommandToIndex(33167), 11);
  frame->GetInnerSplitter()->RecalcLayout();
  Pump();
  for (UINT id : {33119u, 32940u, 32941u, 32942u, 32943u, 33124u, 33125u}) {
    CWnd* control = frame->GetZoomControl(id);
    ASSERT_NE(control, nullptr) << id;
    CRect r;
    control->GetWindowRect(&r);
    EXPECT_GT(r.Width(), 0) << id;
    EXPECT_GT(r.Height(), 0) << id;
  }
  // The vertical fader zooms the graph; a value outside 1..100 is refused.
  CZoomFader* fader = frame->GetFader(33124);
  fader->SetPos(20.0f, FALSE);
  frame->SendMessage(WM_COMMAND, MAKEWPARAM(33124, CZoomFader::kNotifyChanged), reinterpret_cast<LPARAM>(fader->m_hWnd));
  EXPECT_EQ(graph->GetUnitsPerPixel(), 20);
  EXPECT_FALSE(graph->SetVerticalZoom(0.5f));
  EXPECT_FALSE(graph->SetVerticalZoom(101.0f));
  EXPECT_EQ(graph->GetUnitsPerPixel(), 20);
  // The horizontal fader sets the ruler's zoom.
  CZoomFader* horizontal = frame->GetFader(33125);
  horizontal->SetPos(7.9f, FALSE);
  frame->SendMessage(WM_COMMAND, MAKEWPARAM(33125, CZoomFader::kNotifyChanged), reinterpret_cast<LPARAM>(horizontal->m_hWnd));
  EXPECT_EQ(frame->GetRuler()->GetZoom(), 7);
}

// On each new width the separator before the list switch takes up the bar, so that the list's
// buttons end four characters short of the right edge.
TEST_F(TempoViewTest, TheListButtonsStayAtTheRightEndOfTheToolBar) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CToolBar& bar = frame->GetToolBar();
  for (const int width : {800, 600, 900}) {
    SCOPED_TRACE(width);
    frame->MoveWindow(0, 0, width, 560, TRUE);
    Pump();
    CRect client, end, toggle, before;
    frame->GetClientRect(&client);
    bar.GetItemRect(bar.GetCount() - 1, &end);
    bar.GetItemRect(bar.CommandToIndex(33168), &toggle);
    bar.GetItemRect(bar.CommandToIndex(32816), &before);
    EXPECT_EQ(end.right, client.Width() - 4 * 7);
    EXPECT_GT(toggle.left, before.right);
  }
}

TEST_F(TempoViewTest, TheGraphsScaleGridCurveAndNowLine) {
  SetMap(doc_->m_seq, {{10000, 0}, {20000, 1920}});
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTempoView* graph = frame->GetGraph();
  SizeGraph(graph);
  ASSERT_EQ(graph->ClientHeight(), 390);
  EXPECT_EQ(graph->GetTopTempo(), 25000);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 64);
  EXPECT_EQ(graph->YOfTempo(0), 390);  // tempo 0 at the bottom
  EXPECT_EQ(graph->TempoOfY(0), 25000);
  EXPECT_EQ(graph->TickOfX(-5), graph->LeftTick());
  const int x1920 = graph->XOfTick(1920);
  ASSERT_GT(x1920, 4);
  ASSERT_LT(x1920, 396);

  Picture picture;
  Paint(graph, picture);
  const COLORREF curve = GetScreenColor(4);
  const int row100 = graph->YOfTempo(10000);
  const int row200 = graph->YOfTempo(20000);
  // The curve: 100.00 before the change, 200.00 after it, a step at its tick.
  EXPECT_EQ(picture.dc.GetPixel(x1920 / 2, row100), curve);
  EXPECT_EQ(picture.dc.GetPixel((x1920 + 400) / 2, row200), curve);
  EXPECT_EQ(picture.dc.GetPixel(x1920, (row100 + row200) / 2), curve);
  EXPECT_NE(picture.dc.GetPixel(x1920 / 2, row200), curve);
  // Below 8.00 the grey band; a grid line at a multiple of 20 rows.
  EXPECT_EQ(picture.dc.GetPixel(x1920 / 2 + 1, graph->YOfTempo(400)), RGB(0xC0, 0xC0, 0xC0));
  // The now line drawn twice leaves nothing.
  CBitmap copyBitmap;
  CDC copy;
  ASSERT_TRUE(copy.CreateCompatibleDC(&picture.dc));
  ASSERT_TRUE(copyBitmap.CreateCompatibleBitmap(&picture.dc, 400, 390));
  CBitmap* oldCopy = copy.SelectObject(&copyBitmap);
  copy.BitBlt(0, 0, 400, 390, &picture.dc, 0, 0, SRCCOPY);
  const int x = x1920 / 3;
  const int tick = graph->TickOfX(x);
  const COLORREF before = picture.dc.GetPixel(graph->XOfTick(tick), 200);
  graph->DrawNowLine(&picture.dc, tick);
  EXPECT_NE(picture.dc.GetPixel(graph->XOfTick(tick), 200), before);
  graph->DrawNowLine(&picture.dc, tick);
  bool same = true;
  for (int y = 0; y < 390 && same; y += 7) {
    for (int px = 0; px < 400 && same; px += 3) same = picture.dc.GetPixel(px, y) == copy.GetPixel(px, y);
  }
  EXPECT_TRUE(same);
  copy.SelectObject(oldCopy);

  // Scrolling: the bottom keeps tempo 1 on the lowest row.
  graph->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(graph->GetTopTempo(), 24961);
  auto* scale = dynamic_cast<CTempoLabelView*>(frame->GetInnerSplitter()->GetPane(1, 0));
  EXPECT_EQ(scale->GetTopTempo(), 24961);
  graph->SendMessage(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(graph->GetTopTempo(), 25000);
}

TEST_F(TempoViewTest, ZoomCommandsAreBoundedAndUndoZoomTakesBackBoth) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTempoView* graph = frame->GetGraph();
  SizeGraph(graph);
  CTimeRulerView* ruler = frame->GetRuler();
  const int rulerZoom = ruler->GetZoom();
  graph->SendMessage(WM_COMMAND, 32943, 0);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 80);
  // The middle row keeps its tempo: 25000 - 195 * 64 = 12520.
  EXPECT_EQ(graph->GetTopTempo(), std::min(25000, 12520 + 195 * 80));
  graph->SendMessage(WM_COMMAND, 32943, 0);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 100);
  EXPECT_FALSE(State(graph, 32943).first);
  EXPECT_TRUE(State(graph, 32942).first);
  EXPECT_FALSE(State(frame, 32943).first);  // through the frame's routing too
  ASSERT_TRUE(graph->SetVerticalZoom(1.0f));
  EXPECT_FALSE(State(graph, 32942).first);
  EXPECT_TRUE(State(graph, 32943).first);
  graph->UndoZoom();
  graph->UndoZoom();
  graph->UndoZoom();
  EXPECT_EQ(graph->GetUnitsPerPixel(), 64);
  EXPECT_EQ(graph->GetTopTempo(), 25000);
  // U takes back the ruler's step as well.
  ruler->SetZoom(rulerZoom + 3);
  graph->SetVerticalZoom(10.0f);
  graph->SendMessage(WM_KEYDOWN, 'U', 0);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 64);
  EXPECT_EQ(ruler->GetZoom(), rulerZoom);
  // A tempo range fills the graph.
  graph->ZoomToTempoRange(25000, 25000 - 390 * 64, 15000, 5000);
  EXPECT_EQ(graph->GetTopTempo(), 15000);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 64 * 10000 / (390 * 64));
  graph->ZoomToTempoRange(25000, 0, 0, -10);  // no range: nothing
  EXPECT_EQ(graph->GetTopTempo(), 15000);
}

TEST_F(TempoViewTest, AutomationReachesTheFadersAndTheCornerShowsTimeAndTempo) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTempoView* graph = frame->GetGraph();
  EXPECT_EQ(graph->GetAutomationKind(), kv::docauto::IAutomationView::kTempo);
  kv::docauto::IZoomControl* vertical = graph->GetZoomControl(1);
  kv::docauto::IZoomControl* horizontal = graph->GetZoomControl(0);
  ASSERT_TRUE(vertical != nullptr && horizontal != nullptr);
  EXPECT_EQ(graph->GetZoomControl(2), nullptr);
  EXPECT_EQ(vertical->GetValue(), 64.0f);
  // The fader posts its change to the frame, which zooms.
  auto deliver = [&] {
    MSG msg{};
    if (!::PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE)) return false;
    ::DispatchMessageA(&msg);
    return true;
  };
  vertical->SetValueNotify(250.0f);  // kept inside the fader's range
  EXPECT_EQ(vertical->GetValue(), 100.0f);
  ASSERT_TRUE(deliver());
  EXPECT_EQ(graph->GetUnitsPerPixel(), 100);
  horizontal->SetValueNotify(12.0f);
  ASSERT_TRUE(deliver());
  EXPECT_EQ(frame->GetRuler()->GetZoom(), 12);
  // A zoom command moves the fader with it.
  graph->SetVerticalZoom(64.0f);
  graph->SendMessage(WM_COMMAND, 32943, 0);
  EXPECT_EQ(vertical->GetValue(), 80.0f);
  // The mouse over the graph: time and tempo in the corner pane; no tempo below 8.00.
  graph->SetVerticalZoom(64.0f);
  graph->SetTopTempo(25000);
  graph->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(0, 200));
  CString corner;
  frame->GetInnerSplitter()->GetPane(0, 0)->GetWindowText(corner);
  EXPECT_STREQ(corner.GetString(), "1:01:000\n122.00");
  graph->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(0, graph->YOfTempo(500)));
  frame->GetInnerSplitter()->GetPane(0, 0)->GetWindowText(corner);
  EXPECT_STREQ(corner.GetString(), "1:01:000\n");
}

TEST_F(TempoViewTest, ARightClickOnTheSnapSwitchOpensTheSnapSettingsAndOkSwitchesSnappingOn) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTimeRulerView* ruler = frame->GetRuler();
  ruler->m_grid.m_bOn = FALSE;
  CToolBar& bar = frame->GetToolBar();
  auto centre = [&](UINT id) {
    CRect r;
    bar.GetItemRect(bar.CommandToIndex(id), &r);
    CPoint p = r.CenterPoint();
    bar.ClientToScreen(&p);
    return MAKELPARAM(p.x, p.y);
  };
  // Elsewhere on the bar nothing opens.
  {
    kvtest::ModalScript none({[&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
    frame->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar.GetSafeHwnd()), centre(32810));
    EXPECT_EQ(none.StepsRun(), 0);
  }
  kvtest::ModalScript ok({[&](HWND d) { kvtest::ClickControl(d, IDOK); }});
  frame->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar.GetSafeHwnd()), centre(32816));
  EXPECT_EQ(ok.StepsRun(), 1);
  EXPECT_TRUE(ruler->m_grid.m_bOn);
}

TEST_F(TempoViewTest, ViewDataRoundTripClampsAndRefusesWrongSizes) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTempoView* graph = frame->GetGraph();
  CTimeRulerView* ruler = frame->GetRuler();
  ruler->SetZoom(9);
  graph->SetVerticalZoom(30.0f);
  CMemFile data(256);
  ASSERT_TRUE(frame->SaveViewData(&data, FALSE));
  ASSERT_EQ(data.GetLength(), 72u);
  std::vector<BYTE> bytes(72);
  data.SeekToBegin();
  ASSERT_EQ(data.Read(bytes.data(), 72), 72u);
  EXPECT_EQ(bytes[0], 44);  // the placement's length field
  auto word = [&](int at) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(word(44), 9);
  EXPECT_EQ(word(48), 30);
  EXPECT_EQ(word(52), 0);
  EXPECT_GT(word(56), 0);
  EXPECT_GT(word(60), 0);
  EXPECT_EQ(word(64), 0);
  EXPECT_EQ(word(68), 0);
  auto restore = [&](std::vector<BYTE> record, const GUID& id, DWORD size) {
    CMemFile file(256);
    file.Write(record.data(), static_cast<UINT>(record.size()));
    file.SeekToBegin();
    return frame->RestoreViewData(&file, &id, size, FALSE);
  };
  ruler->SetZoom(2);
  graph->SetVerticalZoom(64.0f);
  ASSERT_TRUE(restore(bytes, CLSID_TempoView, 72));
  EXPECT_EQ(ruler->GetZoom(), 9);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 30);
  EXPECT_EQ(frame->GetFader(33124)->GetPos(), 30.0f);
  // Out-of-range values: the zoom at most 100, the units clamped to 1..100.
  std::vector<BYTE> wild = bytes;
  const std::int32_t big = 150;
  const std::int32_t zero = 0;
  std::memcpy(wild.data() + 44, &big, 4);
  std::memcpy(wild.data() + 48, &zero, 4);
  ASSERT_TRUE(restore(wild, CLSID_TempoView, 72));
  EXPECT_EQ(ruler->GetZoom(), 100);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 1);
  // The older 60-byte record under its own class id.
  std::vector<BYTE> older(bytes.begin(), bytes.begin() + 60);
  const std::int32_t five = 5;
  std::memcpy(older.data() + 44, &five, 4);
  ASSERT_TRUE(restore(older, CLSID_TempoViewOlder, 60));
  EXPECT_EQ(ruler->GetZoom(), 5);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 30);
  // Wrong sizes and short reads change nothing.
  std::vector<BYTE> changed = bytes;
  std::memcpy(changed.data() + 44, &big, 4);
  EXPECT_FALSE(restore(std::vector<BYTE>(changed.begin(), changed.begin() + 71), CLSID_TempoView, 71));
  EXPECT_FALSE(restore(std::vector<BYTE>(changed.begin(), changed.begin() + 40), CLSID_TempoView, 72));
  EXPECT_FALSE(restore(changed, CLSID_TempoViewOlder, 72));
  EXPECT_EQ(ruler->GetZoom(), 5);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 30);
  // Another kind's record only centres the graph.
  EXPECT_TRUE(restore(changed, GUID_FloatingFrame, 72));
  EXPECT_EQ(ruler->GetZoom(), 5);
}

TEST_F(TempoViewTest, ViewDataRestoreSurvivesMutatedRecords) {
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CMemFile data(256);
  ASSERT_TRUE(frame->SaveViewData(&data, FALSE));
  std::vector<BYTE> bytes(72);
  data.SeekToBegin();
  ASSERT_EQ(data.Read(bytes.data(), 72), 72u);
  unsigned seed = 142;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 200; ++round) {
    std::vector<BYTE> mutated = bytes;
    // The placement stays sane so the window stays on the test's screen; the rest is noise.
    for (int i = 0; i < 6; ++i) mutated[44 + next() % 28] = static_cast<BYTE>(next());
    CMemFile file(256);
    file.Write(mutated.data(), 72);
    file.SeekToBegin();
    const DWORD size = round % 10 == 0 ? next() % 80 : 72;
    const BOOL ok = frame->RestoreViewData(&file, &CLSID_TempoView, size, FALSE);
    EXPECT_EQ(ok != FALSE, size == 72) << round;
    const int units = frame->GetGraph()->GetUnitsPerPixel();
    ASSERT_TRUE(units >= 1 && units <= 100) << round;
    ASSERT_TRUE(frame->GetRuler()->GetZoom() >= 1 && frame->GetRuler()->GetZoom() <= 100) << round;
  }
  Pump();

  // The registry's value of the view, as a later opening reads it: of another length (cut short
  // or longer) it changes nothing, else its values are kept within their ranges.
  CString name;
  GuidToString(name, CLSID_TempoView);
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\View Data", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A whole record is read: its zoom comes back.
  std::vector<BYTE> seven = bytes;
  const std::int32_t zoom7 = 7;
  std::memcpy(seven.data() + 44, &zoom7, 4);
  ASSERT_EQ(::RegSetValueExA(key, name, 0, REG_BINARY, seven.data(), 72), ERROR_SUCCESS);
  frame->LoadViewDataFromRegistry();
  EXPECT_EQ(frame->GetRuler()->GetZoom(), 7);
  for (int round = 0; round < 200; ++round) {
    std::vector<BYTE> mutated = bytes;
    for (int i = 0; i < 6; ++i) mutated[44 + next() % 28] = static_cast<BYTE>(next());
    if (round % 10 == 0) mutated.resize(1 + next() % 80, static_cast<BYTE>(next()));
    ASSERT_EQ(::RegSetValueExA(key, name, 0, REG_BINARY, mutated.data(), static_cast<DWORD>(mutated.size())), ERROR_SUCCESS);
    const int unitsBefore = frame->GetGraph()->GetUnitsPerPixel();
    const int zoomBefore = frame->GetRuler()->GetZoom();
    frame->LoadViewDataFromRegistry();
    const int units = frame->GetGraph()->GetUnitsPerPixel();
    const int zoom = frame->GetRuler()->GetZoom();
    ASSERT_TRUE(units >= 1 && units <= 100) << round;
    ASSERT_TRUE(zoom >= 1 && zoom <= 100) << round;
    if (mutated.size() != 72) {
      EXPECT_EQ(units, unitsBefore) << round;
      EXPECT_EQ(zoom, zoomBefore) << round;
    }
  }
  ::RegCloseKey(key);
  Pump();
}

TEST_F(TempoViewTest, TheListShowsEveryChangeAndFollowsAndTogglesItsColumn) {
  SetMap(doc_->m_seq, {{10000, 0}, {12000, 1920}, {9000, 3840}});
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  CTempoListView* list = frame->GetList();
  ASSERT_NE(list, nullptr);
  CTempoListBox& box = list->GetList();
  ASSERT_EQ(box.GetCount(), 3);
  CString line;
  box.GetText(0, line);
  EXPECT_STREQ(line.GetString(), "1:01:000\t100.00");
  box.GetText(2, line);
  EXPECT_STREQ(line.GetString(), "2:01:000\t90.00");
  // Line 1 selected: no deleting, one line: properties.
  box.SetSel(0, TRUE);
  EXPECT_FALSE(State(list, 33166).first);
  EXPECT_TRUE(State(list, 33167).first);
  EXPECT_TRUE(State(list, 33165).first);
  box.SetSel(1, TRUE);
  EXPECT_FALSE(State(list, 33166).first);
  EXPECT_FALSE(State(list, 33167).first);
  box.SetSel(0, FALSE);
  EXPECT_TRUE(State(list, 33166).first);
  // The list column: hidden gives its width to the graph, shown gets 24 characters.
  EXPECT_TRUE(frame->IsListShown());
  EXPECT_EQ(State(frame, 33168).second, 1);
  frame->SendMessage(WM_COMMAND, 33168, 0);
  Pump();
  EXPECT_FALSE(frame->IsListShown());
  EXPECT_EQ(State(frame, 33168).second, 0);
  frame->SendMessage(WM_COMMAND, 33168, 0);
  Pump();
  int width = 0;
  int min = 0;
  frame->GetOuterSplitter().GetColumnInfo(1, width, min);
  EXPECT_EQ(width, 24 * 7);
}

// Floated, the view moves with its zoom, units, columns and list into a frame of its own that
// routes the same commands, faders and keys; docked, it is an MDI child again with the same state.
TEST_F(TempoViewTest, TheViewFloatsInAFrameOfItsOwnAndDocksAgainKeepingItsState) {
  SetMap(doc_->m_seq, {{10000, 0}, {12000, 1920}});
  CTempoViewMDIFrame* frame = OpenTempo();
  ASSERT_NE(frame, nullptr);
  frame->GetRuler()->SetZoom(9);
  frame->GetGraph()->SetVerticalZoom(30.0f);
  frame->SendMessage(WM_COMMAND, 33168, 0);  // the list hidden
  Pump();
  ASSERT_FALSE(frame->IsListShown());
  // The system menu's item floats it.
  frame->SendMessage(WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
  Pump();
  auto* floating = dynamic_cast<CTempoViewFloatingFrame*>(GetTempoViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(floating, nullptr);
  CTempoView* graph = floating->GetGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(floating->GetList(), nullptr);
  EXPECT_EQ(graph->GetSeq(), doc_->m_seq);
  EXPECT_EQ(floating->GetRuler()->GetZoom(), 9);
  EXPECT_EQ(graph->GetUnitsPerPixel(), 30);
  EXPECT_EQ(floating->GetFader(33124)->GetPos(), 30.0f);
  EXPECT_EQ(floating->GetFader(33125)->GetPos(), 9.0f);
  EXPECT_FALSE(floating->IsListShown());
  EXPECT_EQ(floating->GetList()->GetList().GetCount(), 2);
  EXPECT_EQ(floating->GetToolBar().CommandToIndex(33168), 7);
  CString title;
  floating->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(doc_->GetTitle().GetString()) + " - Tempo");
  // The floating frame's own routing: the list switch with its check, a fader, the key T.
  EXPECT_EQ(State(floating, 33168).second, 0);
  floating->SendMessage(WM_COMMAND, 33168, 0);
  Pump();
  EXPECT_TRUE(floating->IsListShown());
  EXPECT_EQ(State(floating, 33168).second, 1);
  CZoomFader* fader = floating->GetFader(33124);
  fader->SetPos(20.0f, FALSE);
  floating->SendMessage(WM_COMMAND, MAKEWPARAM(33124, CZoomFader::kNotifyChanged), reinterpret_cast<LPARAM>(fader->m_hWnd));
  EXPECT_EQ(graph->GetUnitsPerPixel(), 20);
  MSG key{graph->m_hWnd, WM_KEYDOWN, 'T', 0, 0, {}};
  EXPECT_TRUE(floating->PreTranslateMessage(&key));
  Pump();
  EXPECT_FALSE(floating->IsListShown());
  CMemFile data(256);
  ASSERT_TRUE(floating->SaveViewData(&data, FALSE));
  EXPECT_EQ(data.GetLength(), 72u);

  floating->SendMessage(WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
  Pump();
  auto* docked = dynamic_cast<CTempoViewMDIFrame*>(GetTempoViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(docked, nullptr);
  ASSERT_NE(docked->GetGraph(), nullptr);
  EXPECT_EQ(docked->GetRuler()->GetZoom(), 9);
  EXPECT_EQ(docked->GetGraph()->GetUnitsPerPixel(), 20);
  EXPECT_FALSE(docked->IsListShown());
  EXPECT_EQ(docked->GetList()->GetList().GetCount(), 2);
  docked->DestroyWindow();
  Pump();
}

// The list's edits on a project with its undo history.
class TempoListEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    SetActiveSeq(seq);
    kv::app::InstallUiServices();
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    doc.reset();
  }
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

TEST_F(TempoListEditTest, ThreeLinesDeleteInOneStepNeverTheFirstAndUndoBringsThemBack) {
  const Map map{{10000, 0}, {11000, 480}, {12000, 960}, {13000, 1440}, {14000, 1920}};
  SetMap(seq, map);
  const int picked[] = {3, 0, 1, 4};
  ASSERT_TRUE(kv::tempoview::DeleteTempoChanges(doc.get(), picked, 4));
  EXPECT_EQ(Entries(seq), (Map{{10000, 0}, {12000, 960}}));
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Tempo ändern");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Entries(seq), map);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Entries(seq), (Map{{10000, 0}, {12000, 960}}));
  // Only the first: nothing to do and no step.
  const int first[] = {0};
  EXPECT_FALSE(kv::tempoview::DeleteTempoChanges(doc.get(), first, 1));
  EXPECT_EQ(Entries(seq), (Map{{10000, 0}, {12000, 960}}));
}

TEST(TempoListSelection, TheLastChangeSelectsToOnePastTheEndOtherwiseToTheNextChange) {
  CSeq* seq = CSeq::Create(nullptr);
  SetMap(seq, {{10000, 0}, {12000, 1920}, {9000, 3840}});
  EXPECT_EQ(kv::tempoview::SelectionEndFor(seq, 0), 1919);
  EXPECT_EQ(kv::tempoview::SelectionEndFor(seq, 1), 3839);
  EXPECT_EQ(kv::tempoview::SelectionEndFor(seq, 2), std::max<int>(seq->GetEndTick(0), 3840) + 1);
  EXPECT_EQ(kv::tempoview::SelectionEndFor(seq, 3), 0);
  CSeq::Destroy(seq);
}

}  // namespace

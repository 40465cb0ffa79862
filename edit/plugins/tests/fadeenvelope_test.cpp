// The fade curve editor: stock curves, the value/client conversions, hover, inserting, dragging
// and removing nodes, and the dialog around it.
#include "ui_test_util.h"

#include <string>
#include <vector>

#include "app/shell/screencolor.h"
#include "base/ui/uiservices.h"
#include "edit/plugins/fadeenvelope.h"
#include "platform/ui/recorder.h"
#include "platform/ui/wndapi.h"

namespace {

using kvtest::ModalScript;

class FadeEnvelopeTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    parent = kvtest::MakeTop("fadeparent", 10, 10, 300, 200);
    InitScreenColors();
  }
  void TearDown() override {
    control.reset();
    ::DestroyWindow(parent);
    ::ClipCursor(nullptr);
    UiTest::TearDown();
  }

  // A control over 0..10000 both ways whose plot is 100 x 50 pixels.
  CEnvelopeCtl& Make(std::vector<POINT> points, BOOL mirror = FALSE) {
    kvtest::MakeChild(parent, "placeholder", 20, 20, 108, 58, WS_CHILD | WS_VISIBLE, CFadeEnvelopeDlg::kFrameId);
    control = std::make_unique<CEnvelopeCtl>(0, 10000, mirror);
    control->SetPoints(points.data(), static_cast<int>(points.size()));
    created = control->Create(nullptr, nullptr, 0, CRect(0, 0, 0, 0), CWnd::FromHandle(parent), CFadeEnvelopeDlg::kFrameId) !=
              FALSE;
    return *control;
  }
  LRESULT Send(UINT message, int x, int y, WPARAM w = 0) {
    return ::SendMessageA(control->m_hWnd, message, w, MAKELPARAM(x, y));
  }
  std::vector<POINT> Points() const {
    std::vector<POINT> out;
    for (int i = 0; i < control->GetPointCount(); ++i) out.push_back(control->GetPoint(i));
    return out;
  }
  static std::vector<std::pair<long, long>> Pairs(const std::vector<POINT>& points) {
    std::vector<std::pair<long, long>> out;
    for (const POINT& p : points) out.emplace_back(p.x, p.y);
    return out;
  }

  HWND parent = nullptr;
  std::unique_ptr<CEnvelopeCtl> control;
  bool created = false;
};

TEST_F(FadeEnvelopeTest, StockCurvesBecomePointsOverTheScale) {
  CEnvelopeCtl fade(0, 10000, FALSE);
  fade.LoadStockFade(3);
  EXPECT_EQ(Pairs({fade.GetPoint(0), fade.GetPoint(1)}), (std::vector<std::pair<long, long>>{{0, 10000}, {10000, 0}}));
  EXPECT_EQ(fade.GetPointCount(), 2);
  // The engine's exponential curves have nine equal segments: ten points evenly over x.
  fade.LoadStockFade(4);
  ASSERT_EQ(fade.GetPointCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fade.GetPoint(i).x, 10000 * i / 9) << i;
  EXPECT_EQ(fade.GetPoint(9).y, 10000);
  fade.LoadStockFade(99);
  EXPECT_EQ(fade.GetPointCount(), 10);
}

TEST_F(FadeEnvelopeTest, PointsOutOfOrderCannotBeCreated) {
  Make({{0, 0}, {6000, 10}, {5000, 20}, {10000, 0}});
  EXPECT_FALSE(created);
  EXPECT_EQ(control->m_hWnd, nullptr);
}

TEST_F(FadeEnvelopeTest, TheControlTakesTheFramesPlaceAndConvertsWithRounding) {
  Make({{0, 10000}, {10000, 0}});
  ASSERT_TRUE(created);
  EXPECT_EQ(::GetDlgItem(parent, CFadeEnvelopeDlg::kFrameId), control->m_hWnd);
  const RECT plot = control->GetPlotRect();
  ASSERT_EQ(plot.right - plot.left, 100);
  ASSERT_EQ(plot.bottom - plot.top, 50);
  const long l = plot.left, b = plot.bottom;
  struct Case {
    POINT value, client;
  };
  // MulDiv rounds halves away from zero.
  const Case toClient[] = {{{0, 0}, {l, b}},           {{10000, 10000}, {l + 100, b - 50}}, {{5000, 5000}, {l + 50, b - 25}},
                           {{50, 99}, {l + 1, b}},      {{149, 300}, {l + 1, b - 2}},       {{9950, 9900}, {l + 100, b - 50}}};
  for (const Case& c : toClient) {
    const POINT got = control->ToClient(c.value);
    EXPECT_EQ(std::make_pair(got.x, got.y), std::make_pair(c.client.x, c.client.y)) << c.value.x << "," << c.value.y;
  }
  const Case toValue[] = {{{100, 200}, {l + 1, b - 1}}, {{3300, 3400}, {l + 33, b - 17}}, {{0, 10000}, {l, b - 50}},
                          {{-300, -400}, {l - 3, b + 2}}};
  for (const Case& c : toValue) {
    const POINT got = control->ToValue(c.client);
    EXPECT_EQ(std::make_pair(got.x, got.y), std::make_pair(c.value.x, c.value.y)) << c.client.x << "," << c.client.y;
  }
}

TEST_F(FadeEnvelopeTest, HoverFindsTheSegmentWithinThreePixels) {
  Make({{0, 5000}, {10000, 5000}});
  ASSERT_TRUE(created);
  const RECT plot = control->GetPlotRect();
  const int y = plot.bottom - 25;
  struct Case {
    int dy;
    int segment;
  };
  for (const Case& c : {Case{0, 0}, Case{3, 0}, Case{-3, 0}, Case{4, -1}, Case{-4, -1}}) {
    Send(WM_MOUSEMOVE, plot.left + 50, y + c.dy);
    EXPECT_EQ(control->GetHoverSegment(), c.segment) << c.dy;
    EXPECT_EQ(control->GetHoverNode(), -1) << c.dy;
  }
  // Near a node on both axes: that node.
  Send(WM_MOUSEMOVE, plot.left + 2, y - 2);
  EXPECT_EQ(control->GetHoverNode(), 0);
  // Left of the curve: nothing.
  Send(WM_MOUSEMOVE, plot.left - 1, y);
  EXPECT_EQ(control->GetHoverSegment(), -1);
}

TEST_F(FadeEnvelopeTest, APressInsertsADraggedNodeThatADropNearANeighbourRemoves) {
  Make({{0, 5000}, {10000, 5000}});
  ASSERT_TRUE(created);
  const RECT plot = control->GetPlotRect();
  const int l = plot.left, b = plot.bottom;
  Send(WM_MOUSEMOVE, l + 50, b - 25);
  Send(WM_LBUTTONDOWN, l + 50, b - 25, MK_LBUTTON);
  ASSERT_TRUE(control->IsDragging());
  EXPECT_EQ(::GetCapture(), control->m_hWnd);
  EXPECT_EQ(Pairs(Points()), (std::vector<std::pair<long, long>>{{0, 5000}, {5000, 5000}, {10000, 5000}}));
  // The middle node is confined between its neighbours' columns.
  RECT confine{};
  ::GetClipCursor(&confine);
  POINT origin{0, 0};
  ::ClientToScreen(control->m_hWnd, &origin);
  EXPECT_EQ(confine.left - origin.x, l);
  EXPECT_EQ(confine.right - origin.x, l + 100);
  Send(WM_MOUSEMOVE, l + 50, b - 40, MK_LBUTTON);
  Send(WM_LBUTTONUP, l + 50, b - 40);
  EXPECT_FALSE(control->IsDragging());
  EXPECT_EQ(Pairs(Points()), (std::vector<std::pair<long, long>>{{0, 5000}, {5000, 8000}, {10000, 5000}}));
  ::GetClipCursor(&confine);
  EXPECT_GT(confine.right - confine.left, 150) << "the pointer is free again";

  // Dropped 4 pixels from the right node it stays; within 3 it goes.
  for (const int gap : {4, 3}) {
    Send(WM_MOUSEMOVE, l + 50, b - 40);
    ASSERT_EQ(control->GetHoverNode(), 1);
    Send(WM_LBUTTONDOWN, l + 50, b - 40, MK_LBUTTON);
    Send(WM_MOUSEMOVE, l + 100 - gap, b - 25, MK_LBUTTON);
    Send(WM_LBUTTONUP, l + 100 - gap, b - 25);
    if (gap == 4) {
      ASSERT_EQ(control->GetPointCount(), 3);
      // Back where it was, for the next round.
      POINT back[] = {{0, 5000}, {5000, 8000}, {10000, 5000}};
      control->SetPoints(back, 3);
    }
  }
  EXPECT_EQ(Pairs(Points()), (std::vector<std::pair<long, long>>{{0, 5000}, {10000, 5000}}));
}

TEST_F(FadeEnvelopeTest, EndNodesMoveOnlyUpAndDownAndEscapeKeepsTheDraggedPlace) {
  Make({{0, 5000}, {5000, 5000}, {10000, 5000}});
  ASSERT_TRUE(created);
  const RECT plot = control->GetPlotRect();
  const int l = plot.left, b = plot.bottom;
  POINT origin{0, 0};
  ::ClientToScreen(control->m_hWnd, &origin);
  for (const int node : {0, 2}) {
    // The last node is hovered from just left of it: a segment ends before its right node.
    const int x = node == 0 ? l : l + 98;
    Send(WM_MOUSEMOVE, x, b - 25);
    ASSERT_EQ(control->GetHoverNode(), node);
    Send(WM_LBUTTONDOWN, x, b - 25, MK_LBUTTON);
    RECT confine{};
    ::GetClipCursor(&confine);
    // The plot's edge column, one pixel below the plot included.
    const int column = node == 0 ? l : l + 99;
    EXPECT_EQ(std::vector<long>({confine.left - origin.x, confine.right - origin.x, confine.top - origin.y, confine.bottom - origin.y}),
              std::vector<long>({column, column + 1, plot.top, plot.bottom + 1}))
        << node;
    Send(WM_MOUSEMOVE, x + (node == 0 ? 30 : -30), b - 10, MK_LBUTTON);
    Send(WM_LBUTTONUP, x + (node == 0 ? 30 : -30), b - 10);
  }
  EXPECT_EQ(Pairs(Points()), (std::vector<std::pair<long, long>>{{0, 2000}, {5000, 5000}, {10000, 2000}}));

  Send(WM_MOUSEMOVE, l + 50, b - 25);
  Send(WM_LBUTTONDOWN, l + 50, b - 25, MK_LBUTTON);
  Send(WM_MOUSEMOVE, l + 60, b - 45, MK_LBUTTON);
  ::SendMessageA(control->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(control->IsDragging());
  EXPECT_NE(::GetCapture(), control->m_hWnd);
  EXPECT_EQ(control->GetPoint(1).x, 6000);
  EXPECT_EQ(control->GetPoint(1).y, 9000);
}

TEST_F(FadeEnvelopeTest, PointsBecomeGainSegmentsEndedByAnEmptyOne) {
  CEnvelopeCtl fade(0, 10000, FALSE);
  const POINT points[] = {{0, 0}, {2500, 8000}, {10000, 10000}};
  fade.SetPoints(points, 3);
  const std::vector<AudFadeParams> segments = EnvelopeToFadeParams(fade);
  ASSERT_EQ(segments.size(), 3u);
  const std::vector<std::vector<int>> expected = {{2500, 0, 8000, 10000}, {7500, 8000, 10000, 10000}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((std::vector<int>{segments[i].weight, segments[i].startNumerator, segments[i].endNumerator, segments[i].denominator}),
              expected[i]);
  }
  EXPECT_EQ(segments[2].weight, 0);
}

// The crossfade form: its caption and curves, the mirrored curve drawn first in the lines
// colour; "Rücksetzen" throws the hand-made change away.
TEST_F(FadeEnvelopeTest, TheCrossfadeDialogOffersItsCurvesAndResetRestoresTheStockPoints) {
  CEnvelopeCtl fade(0, 10000, TRUE);
  fade.LoadStockFade(3);
  CFadeEnvelopeDlg dialog(&fade, 7, TRUE);
  std::string caption;
  std::vector<int> types;
  int chosen = -1;
  std::vector<std::string> drawn;
  std::vector<std::pair<long, long>> afterReset;
  ModalScript script({[&](HWND d) {
    char text[64] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    HWND combo = ::GetDlgItem(d, CFadeEnvelopeDlg::kNameComboId);
    for (int i = 0; i < ::SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
      types.push_back(static_cast<int>(::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    }
    chosen = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
    kv::ui::CRecordingDC dc(200, 200);
    fade.Draw(dc.GetSafeHdc());
    drawn = dc.Recorder().Lines({"SelectObject", "Polyline"});
    // A hand-made node, then reset to the selected curve (7).
    const POINT points[] = {{0, 10000}, {3000, 3000}, {10000, 0}};
    fade.SetPoints(points, 3);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CFadeEnvelopeDlg::kResetId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(d, CFadeEnvelopeDlg::kResetId)));
    for (int i = 0; i < fade.GetPointCount(); ++i) afterReset.emplace_back(fade.GetPoint(i).x, fade.GetPoint(i).y);
    ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  dialog.DoModal();
  EXPECT_EQ(caption, "Überblendung");
  EXPECT_EQ(types, (std::vector<int>{5, 7, 3}));
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(dialog.m_nIDHelp, 696u);
  // The mirror first, in "Zeilen", then the curve in "Zeichnen".
  char lines[16], draw[16];
  const COLORREF a = GetScreenColor(2), c = GetScreenColor(5);
  std::snprintf(lines, sizeof lines, "#%02X%02X%02X", GetRValue(a), GetGValue(a), GetBValue(a));
  std::snprintf(draw, sizeof draw, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  std::vector<std::string> order;
  for (const std::string& call : drawn) {
    if (call.rfind("SelectObject(pen", 0) == 0 && call.find(lines) != std::string::npos) order.push_back("lines pen");
    if (call.rfind("SelectObject(pen", 0) == 0 && call.find(draw) != std::string::npos) order.push_back("draw pen");
    if (call.rfind("Polyline", 0) == 0) order.push_back("polyline");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"lines pen", "polyline", "draw pen", "polyline"}));
  EXPECT_EQ(dialog.m_fadeType, 7);
  CEnvelopeCtl stock(0, 10000, TRUE);
  stock.LoadStockFade(7);
  std::vector<std::pair<long, long>> expected;
  for (int i = 0; i < stock.GetPointCount(); ++i) expected.emplace_back(stock.GetPoint(i).x, stock.GetPoint(i).y);
  EXPECT_EQ(afterReset, expected);
}

TEST_F(FadeEnvelopeTest, TheFadeDialogListsItsSixCurvesAndSelectsTheRememberedOne) {
  CEnvelopeCtl fade(0, 10000, FALSE);
  fade.LoadStockFade(2);
  CFadeEnvelopeDlg dialog(&fade, 2, FALSE);
  std::vector<std::string> names;
  int chosen = -1;
  ModalScript script({[&](HWND d) {
    HWND combo = ::GetDlgItem(d, CFadeEnvelopeDlg::kNameComboId);
    for (int i = 0; i < ::SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
      char text[64] = {};
      ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      names.emplace_back(text);
    }
    chosen = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
    // "Lineare Ausblende" chosen from the list.
    ::SendMessageA(combo, CB_SETCURSEL, 5, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CFadeEnvelopeDlg::kNameComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    ::SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(names, (std::vector<std::string>{"Exponentielle Einblende", "Exponentielle Ausblende", "Umgekehrt exponentielle Einblende",
                                             "Umgekehrt exponentielle Ausblende", "Lineare Einblende", "Lineare Ausblende"}));
  EXPECT_EQ(chosen, 4);
  EXPECT_EQ(dialog.m_fadeType, 3);
  EXPECT_EQ(Pairs({fade.GetPoint(0), fade.GetPoint(1)}), (std::vector<std::pair<long, long>>{{0, 10000}, {10000, 0}}));
}

}  // namespace

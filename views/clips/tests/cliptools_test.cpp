// The clips pane's trim and fade tools, driven through the pane's mouse messages.
#include <gtest/gtest.h>

#include "edit/tools/waveopen.h"
#include "app/undo/undohistory.h"
#include "clipspane_fixture.h"
#include "views/clips/clipedits.h"
#include "views/clips/cliptools.h"

namespace {

SHORT g_shift = 0, g_alt = 0;
SHORT Keys(int vk) { return vk == VK_MENU ? g_alt : (vk == VK_SHIFT ? g_shift : 0); }

class ClipToolsTest : public ClipEditPreviewTest {
 protected:
  void SetUp() override {
    ClipEditPreviewTest::SetUp();
    CClipsView::SetKeyStateSource(&Keys);
    g_shift = g_alt = 0;
    g_bAutoCrossfade = FALSE;
  }
  void TearDown() override {
    CClipsView::SetKeyStateSource(nullptr);
    g_bAutoCrossfade = FALSE;
    kv::clips::InstallCurveSource(nullptr);
    ClipEditPreviewTest::TearDown();
  }
  // A project of one track, the grid off, 192 pixels a second.
  void OpenOne() {
    ASSERT_NO_FATAL_FAILURE(Open({0}));
    pane->GetRuler()->GetSnapGrid().m_bOn = FALSE;
    crop = dynamic_cast<CCropTool*>(pane->GetTool(CMouseTool::kCrop));
    ASSERT_NE(crop, nullptr);
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  void Down(int x, int y) { pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(x, y)); }
  void Move(int x, int y) { pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(x, y)); }
  void Up(int x, int y) { pane->SendMessage(WM_LBUTTONUP, 0, At(x, y)); }
  void Drag(int x0, int y, int x1) {
    Down(x0, y);
    Move(x0 + (x1 > x0 ? 3 : -3), y);
    Move(x1, y);
    Up(x1, y);
  }
  CRect Box(CStream* s) {
    CRect r;
    pane->GetClipRect(pane->RowOfTrack(s->GetTrack()->GetId()), s, &r);
    return r;
  }
  // The time under x, in seconds.
  double SecondsAt(int x) {
    return CXTime(seq->GetTimeConverter(), XTimeUTicks{pane->m_tOrigin + pane->GetRuler()->XToTime(x)}).GetSeconds();
  }
  double PixelSeconds(int px) { return CXTime(seq->GetTimeConverter(), XTimeUTicks{pane->GetRuler()->XToTime(px)}).GetSeconds(); }
  std::pair<LONG, LONG> Fades(CStream* s) {
    LONG in = -1, out = -1;
    s->GetClipPtr()->GetFades(&in, &out);
    return {in, out};
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  CCropTool* crop = nullptr;
};

TEST_F(ClipToolsTest, TrimZonesWidenANarrowClipAndLeaveTheTopQuarterToTheFadeHandle) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  // A MIDI clip 10 pixels wide at x 100.
  const int t100 = pane->GetRuler()->PixelsToTicks(100), t9 = pane->GetRuler()->PixelsToTicks(9);
  CStream* narrow = Clip(0, "n", t100, t9, 1);
  const CRect box = Box(narrow);
  ASSERT_EQ(box.left, 100);
  ASSERT_EQ(box.Width(), 10);
  CCropTool::Zones z = crop->FindZones(105, box.CenterPoint().y);
  ASSERT_EQ(z.clip, narrow);
  EXPECT_EQ(z.start.left, 96);
  EXPECT_EQ(z.start.right, 102);
  EXPECT_EQ(z.end.left, 106);
  EXPECT_EQ(z.end.right, 112);
  EXPECT_EQ(z.start.top, box.top);
  EXPECT_FALSE(z.startFade || z.endFade);

  // An audio clip without fade-in: no trim zone in the top quarter of its start edge.
  CStream* a = Audio(0, 2.0, 4.0, 0.0, 0.0);
  const CRect r = Box(a);
  EXPECT_FALSE(pane->SendMessage(WM_MOUSEMOVE, 0, At(r.left + 1, r.top + 1)) == 1 && crop->m_hCursor == nullptr);
  z = crop->FindZones(r.left + 1, r.top + 1);
  EXPECT_EQ(z.start.top, r.bottom - 3 * r.Height() / 4);
  EXPECT_FALSE(z.start.PtInRect(CPoint(r.left + 1, r.top + 1)));
  // With a fade-in the whole edge trims and its bottom quarter holds the fade.
  a->GetClipPtr()->SetFades(SamplesOf(0.5), 0);
  crop->m_hCursor = nullptr;
  pane->SendMessage(WM_MOUSEMOVE, 0, At(r.left + 1, r.bottom - 2));
  EXPECT_EQ(crop->m_hCursor, ::LoadCursor(nullptr, "SLIPSTARTHOLD"));
  pane->SendMessage(WM_MOUSEMOVE, 0, At(r.left + 1, r.top + 1));
  EXPECT_EQ(crop->m_hCursor, ::LoadCursor(nullptr, "SLIPSTARTNOHOLD"));
}

TEST_F(ClipToolsTest, ATrimIsOneUndoStepOnlyAfterTheDeadZoneAndEscapeRecordsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  CStream* a = Audio(0, 1.0, 4.0, 0.0, 0.0);
  const CRect r = Box(a);
  const int y = r.bottom - 3;
  const double end = a->GetEnd().GetSeconds();
  // Within the dead zone: nothing.
  Down(r.right - 2, y);
  Move(r.right - 1, y);
  Up(r.right - 1, y);
  EXPECT_EQ(History().GetCount(), 0);
  EXPECT_EQ(crop->GetMode(), 0);

  // The end edge 40 pixels left.
  Drag(r.right - 2, y, r.right - 42);
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Clip beschneiden");
  const double trimmed = SecondsAt(r.right - 42);
  EXPECT_NEAR(a->GetEnd().GetSeconds(), trimmed, 1e-4);
  EXPECT_NEAR(end - trimmed, PixelSeconds(41), 1e-4);
  EXPECT_EQ(pane->GetPreview().GetClip(), nullptr);
  ASSERT_TRUE(History().Undo());
  EXPECT_NEAR(a->GetEnd().GetSeconds(), end, 1e-6);
  ASSERT_TRUE(History().Redo());
  EXPECT_NEAR(a->GetEnd().GetSeconds(), trimmed, 1e-4);
  ASSERT_TRUE(History().Undo());

  // Escape: the display comes back, nothing is recorded.
  Down(r.right - 2, y);
  Move(r.right - 30, y);
  EXPECT_EQ(pane->GetPreview().GetClip(), a);
  EXPECT_TRUE(crop->OnKeyDown(pane, VK_ESCAPE, 1, 0));
  EXPECT_EQ(pane->GetPreview().GetClip(), nullptr);
  Up(r.right - 30, y);
  EXPECT_EQ(History().GetPosition(), 0);
  EXPECT_NEAR(a->GetEnd().GetSeconds(), end, 1e-6);
}

TEST_F(ClipToolsTest, EdgesStopAtTheOtherEdgeAndAHeldFadeNeverGoesNegative) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  // The start dragged past the end: length 0 at the old end.
  CStream* a = Audio(0, 1.0, 2.0, 0.0, 0.0);
  CRect r = Box(a);
  const double end = a->GetEnd().GetSeconds();
  Drag(r.left + 1, r.bottom - 3, r.right + 60);
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_NEAR(a->GetOffsetStart().GetSeconds(), end, 1e-3);
  EXPECT_NEAR(a->GetLength().GetSeconds(&a->GetOffsetStart()), 0.0, 1e-6);

  // Held across the fade-in's end: a fade-in of 0.
  CStream* b = Audio(0, 3.0, 6.0, 0.25, 0.0);
  r = Box(b);
  const int past = r.left + 1 + 80;  // half a second at this zoom, past the fade-in's end
  ASSERT_GT(SecondsAt(past), 3.25);
  Drag(r.left + 1, r.bottom - 2, past);
  ASSERT_EQ(History().GetCount(), 2);
  EXPECT_EQ(Fades(b).first, 0);
  EXPECT_NEAR(b->GetOffsetStart().GetSeconds(), SecondsAt(past), 1e-4);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Fades(b).first, SamplesOf(0.25));
  EXPECT_NEAR(b->GetOffsetStart().GetSeconds(), 3.0, 1e-6);
}

TEST_F(ClipToolsTest, MoveBySnapsTheTravelAndKeepsAnEdgeOffTheGrid) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  CSnapGrid& grid = pane->GetRuler()->GetSnapGrid();
  grid.m_bOn = TRUE;
  pane->GetRuler()->m_nMoveMode = 0;
  grid.SetMode(CSnapGrid::kMusical);
  grid.m_nResolution = 480;  // an eighth note
  const LONGLONG step = 480 * kU;
  ASSERT_GT(step, 0);
  // A MIDI clip whose end lies a third of a step off the grid.
  const LONGLONG endU = 4 * step + step / 3;
  CStream* m = Clip(0, "m", 0, static_cast<TIME>(endU / kU), 1);
  const CRect r = Box(m);
  const LONGLONG before = m->GetEnd().GetUTicks();
  Drag(r.right - 2, r.CenterPoint().y, r.right - 2 + pane->GetRuler()->TimeToX(step) + 3);
  ASSERT_EQ(History().GetCount(), 1);
  const LONGLONG moved = m->GetEnd().GetUTicks() - before;
  EXPECT_EQ(moved % step, 0) << moved;
  EXPECT_NE(moved, 0);
  EXPECT_NE(m->GetEnd().GetUTicks() % step, 0);
}

TEST_F(ClipToolsTest, TheAutomaticCrossfadeChangesTheNeighbourOnlyWhenOnAndIsUndoneWithTheTrim) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  kv::clips::InstallCurveSource([] { return kv::clips::DefaultCurves{1, 1, 2, -2}; });
  CStream* a = Audio(0, 1.0, 3.0, 0.0, 0.0);
  CStream* b = Audio(0, 4.0, 6.0, 0.0, 0.0);
  const CRect r = Box(a);
  const int y = r.bottom - 3;
  const int over = Box(b).left + 80;  // half a second into b

  // Off: the neighbour keeps its fades.
  Drag(r.right - 2, y, over);
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(Fades(b), std::make_pair(LONG{0}, LONG{0}));
  ASSERT_TRUE(History().Undo());

  // On, then Escape: the neighbour gets its fades back, nothing is recorded.
  g_bAutoCrossfade = TRUE;
  Down(r.right - 2, y);
  Move(r.right + 2, y);
  Move(over, y);
  EXPECT_EQ(crop->GetNeighbour(), b);
  EXPECT_GT(Fades(b).first, 0);
  crop->OnKeyDown(pane, VK_ESCAPE, 1, 0);
  Up(over, y);
  EXPECT_EQ(Fades(b), std::make_pair(LONG{0}, LONG{0}));
  EXPECT_EQ(History().GetPosition(), 0);

  // On and released: one step crossfading both, undone together.
  Drag(r.right - 2, y, over);
  ASSERT_EQ(History().GetPosition(), 1);
  const LONG overlap = Fades(b).first;
  EXPECT_NEAR(overlap, SamplesOf(SecondsAt(over) - 4.0), 2);
  EXPECT_EQ(Fades(a).second, overlap);
  LONG curveIn = 0, curveOut = 0;
  b->GetClipPtr()->GetFadeCurves(&curveIn, &curveOut);
  EXPECT_EQ(curveIn, 2);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Fades(b), std::make_pair(LONG{0}, LONG{0}));
  EXPECT_EQ(Fades(a), std::make_pair(LONG{0}, LONG{0}));
  EXPECT_NEAR(a->GetEnd().GetSeconds(), 3.0, 1e-6);
}

TEST_F(ClipToolsTest, ShiftAltSlipsContentsButDoesNothingOnAGrooveLoop) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  CStream* a = Audio(0, 1.0, 3.0, 0.0, 0.0);
  a->SetStartOffset(Seconds(0.5));
  a->SetLength(Seconds(1.0));
  const CRect r = Box(a);
  CXTime at;
  a->GetEventAt(0, &at);
  const double audio = at.GetSeconds(), visible = a->GetOffsetStart().GetSeconds();
  g_shift = g_alt = static_cast<SHORT>(0x8000);
  Drag(r.CenterPoint().x, r.CenterPoint().y, r.CenterPoint().x - 48);
  ASSERT_EQ(History().GetCount(), 1);
  a->GetEventAt(0, &at);
  EXPECT_NEAR(at.GetSeconds(), audio - PixelSeconds(48), 1e-4);
  EXPECT_NEAR(a->GetOffsetStart().GetSeconds(), visible, 0.01);

  CStream* loop = Audio(0, 5.0, 7.0, 0.0, 0.0);
  loop->CreateLoopRemix();
  loop->GetLoopRemix()->SetGrooveClip(1);
  loop->GetLoopRemix()->SetLoopEnabled(1);
  const CRect l = Box(loop);
  Down(l.CenterPoint().x, l.CenterPoint().y);
  EXPECT_EQ(crop->GetMode(), 0);
  Up(l.CenterPoint().x, l.CenterPoint().y);
  g_shift = g_alt = 0;
  // Plain trimming of the loop works.
  Drag(l.right - 2, l.bottom - 3, l.right - 40);
  EXPECT_EQ(History().GetCount(), 2);
}

}  // namespace

namespace {

// What the curve popup showed, and the command it answers.
struct ShownPopup {
  int calls = 0;
  UINT checked = 0;
  bool hasFadeIn = false;
  UINT answer = 0;
};
ShownPopup g_popup;
UINT FakePopup(CMenu* popup, int, int) {
  ++g_popup.calls;
  g_popup.hasFadeIn = popup->GetMenuState(33718, MF_BYCOMMAND) != 0xFFFFFFFFu;
  g_popup.checked = 0;
  for (UINT id = 33717; id <= 33731; ++id) {
    if ((popup->GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED) != 0 && popup->GetMenuState(id, MF_BYCOMMAND) != 0xFFFFFFFFu)
      g_popup.checked = id;
  }
  return g_popup.answer;
}

class FadeToolTest : public ClipToolsTest {
 protected:
  void SetUp() override {
    ClipToolsTest::SetUp();
    g_popup = {};
    CFadeTool::SetPopupRunner(&FakePopup);
  }
  void TearDown() override {
    CFadeTool::SetPopupRunner(nullptr);
    ClipToolsTest::TearDown();
  }
  void OpenFade() {
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    fade = dynamic_cast<CFadeTool*>(pane->GetTool(CMouseTool::kFade));
    ASSERT_NE(fade, nullptr);
  }
  void RightClick(int x, int y) {
    CPoint screen(x, y);
    pane->ClientToScreen(&screen);
    pane->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  }
  CFadeTool* fade = nullptr;
};

TEST_F(FadeToolTest, HandlesNarrowWithTheClipAndWithoutAFadeOnlyTheTopQuarterReacts) {
  ASSERT_NO_FATAL_FAILURE(OpenFade());
  // 16 pixels and 7 pixels wide (the box holds the end's pixel too).
  const double half = PixelSeconds(1) / 2;
  CStream* a = Audio(0, SecondsAt(200), SecondsAt(215) + half, 0.0, 0.0);
  CRect r = Box(a);
  ASSERT_EQ(r.Width(), 16);
  CFadeTool::Handles hs = fade->FindHandles(r.left + 1, r.top + 1);
  ASSERT_TRUE(hs.hasIn && hs.hasOut);
  EXPECT_EQ(hs.in.Width(), 5);
  EXPECT_EQ(hs.out.Width(), 5);
  EXPECT_EQ(hs.in.Height(), r.Height() / 4);
  CStream* b = Audio(0, SecondsAt(400), SecondsAt(406) + half, 0.0, 0.0);
  r = Box(b);
  ASSERT_EQ(r.Width(), 7);
  hs = fade->FindHandles(r.left + 3, r.top + 1);
  EXPECT_EQ(hs.clip, b);
  EXPECT_FALSE(hs.hasIn || hs.hasOut);
  // With a fade the handle has the clip's height, at the fade's end.
  CStream* c = Audio(0, 5.0, 7.0, 0.5, 0.0);
  r = Box(c);
  hs = fade->FindHandles(r.left + 80, r.bottom - 2);
  ASSERT_TRUE(hs.hasIn);
  EXPECT_EQ(hs.in.Height(), r.Height());
  EXPECT_EQ(hs.in.right, pane->SampleToX(SamplesOf(5.5)));
}

TEST_F(FadeToolTest, ANewFadeOutTakesTheDefaultCurveStopsAtTheFadeInAndIsOneStep) {
  ASSERT_NO_FATAL_FAILURE(OpenFade());
  kv::clips::InstallCurveSource([] { return kv::clips::DefaultCurves{2, -2, 1, 1}; });
  CStream* a = Audio(0, 1.0, 3.0, 0.5, 0.0);
  const CRect r = Box(a);
  const int y = r.top + 1;
  Down(r.right - 2, y);
  ASSERT_EQ(fade->GetMode(), 2);
  Move(r.right - 5, y);
  LONG in = 0, out = 0;
  a->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(out, -2);
  EXPECT_GT(Fades(a).second, 0);
  Move(r.left - 50, y);  // far past the fade-in's end
  EXPECT_EQ(Fades(a), std::make_pair(SamplesOf(0.5), SamplesOf(1.5)));
  // Escape: the old fades, nothing recorded.
  EXPECT_TRUE(fade->OnKeyDown(pane, VK_ESCAPE, 1, 0));
  Up(r.left - 50, y);
  EXPECT_EQ(Fades(a), std::make_pair(SamplesOf(0.5), LONG{0}));
  EXPECT_EQ(History().GetCount(), 0);

  Drag(r.right - 2, y, r.right - 82);
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Clip-Fade-Zeiten ändern");
  const LONG drawn = Fades(a).second;
  EXPECT_NEAR(drawn, SamplesOf(3.0 - SecondsAt(r.right - 82)), 2);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Fades(a).second, 0);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Fades(a).second, drawn);
}

TEST_F(FadeToolTest, AFadeSnapsWithinFivePixelsEvenWhenMovingBy) {
  ASSERT_NO_FATAL_FAILURE(OpenFade());
  CSnapGrid& grid = pane->GetRuler()->GetSnapGrid();
  grid.m_bOn = TRUE;
  grid.SetMode(CSnapGrid::kMusical);
  grid.m_nResolution = 960;
  pane->GetRuler()->m_nMoveMode = 0;
  CStream* a = Audio(0, 1.0, 4.0, 0.0, 0.0);
  const CRect r = Box(a);
  // Beat 4 (2 s at the default tempo) lies on the grid; aim 3 pixels beside it.
  const int beat = pane->GetRuler()->TimeToX(4 * 960 * kU - pane->m_tOrigin);
  Drag(r.left + 1, r.top + 1, beat + 3);
  ASSERT_EQ(History().GetCount(), 1);
  LONG inEnd = 0, outStart = 0;
  a->GetClipPtr()->GetFadeTimes(&inEnd, &outStart);
  EXPECT_EQ(inEnd, CXTime(seq->GetTimeConverter(), XTimeUTicks{4 * 960 * kU}).GetSamples(nullptr, 0));
}

TEST_F(FadeToolTest, CurveMenusCheckTheClipsCurveAndTheirCommandsSetItAsOneStep) {
  ASSERT_NO_FATAL_FAILURE(OpenFade());
  CStream* a = Audio(0, 1.0, 4.0, 0.5, 1.0);
  CStream* b = Audio(0, 3.0, 6.0, 1.0, 0.0);
  a->GetClipPtr()->SetFadeCurves(1, -2);
  b->GetClipPtr()->SetFadeCurves(2, 1);

  // A curve command before any menu changes nothing.
  pane->SendMessage(WM_COMMAND, 33722, 0);
  EXPECT_EQ(History().GetCount(), 0);

  // The fade-in handle: "Standard-&Einblende" with "L&inear" checked; choosing slow sets it.
  const CRect ra = Box(a);
  g_popup.answer = 33722;
  RightClick(pane->SampleToX(SamplesOf(1.5)) - 2, ra.top + 2);
  ASSERT_EQ(g_popup.calls, 1);
  EXPECT_TRUE(g_popup.hasFadeIn);
  EXPECT_EQ(g_popup.checked, 33718u);
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Blendkurven einstellen");
  LONG in = 0, out = 0;
  a->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(in, -2);
  EXPECT_EQ(out, -2);

  // The crossfade region: the pair (-2, 2) checks 33726; "Li&near aus - schnell ein" sets (1, 2).
  g_popup.answer = 33728;
  RightClick(pane->SampleToX(SamplesOf(3.5)), ra.CenterPoint().y);
  ASSERT_EQ(g_popup.calls, 2);
  EXPECT_EQ(g_popup.checked, 33726u);
  ASSERT_EQ(History().GetCount(), 2);
  EXPECT_EQ(History().GetAt(1)->GetName(), "Überblendkurven einstellen");
  a->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(std::make_pair(in, out), std::make_pair(LONG{-2}, LONG{1}));
  b->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(std::make_pair(in, out), std::make_pair(LONG{2}, LONG{1}));
  ASSERT_TRUE(History().Undo());
  a->GetClipPtr()->GetFadeCurves(&in, &out);
  EXPECT_EQ(out, -2);

  // A removed clip is no longer used by the commands.
  CStream::Destroy(b);
  pane->OnStreamRemoved(b);
  const int count = History().GetCount();
  pane->SendMessage(WM_COMMAND, 33725, 0);
  EXPECT_EQ(History().GetCount(), count);
}

}  // namespace

namespace {

// The tool commands, keys, double click and anchor of the pane.
class ClipCommandsTest : public ClipToolsTest {
 protected:
  void SetUp() override {
    ClipToolsTest::SetUp();
    CClipsView::SetViewOpener([this](CBaseDocument*, UINT command, BOOL reuse) { opened.emplace_back(command, reuse); });
  }
  void TearDown() override {
    CClipsView::SetViewOpener(nullptr);
    ClipToolsTest::TearDown();
  }
  bool On(int id) { return pane->GetTool(id)->m_bActive != FALSE; }
  bool Defaults() {
    return On(CMouseTool::kCrop) && On(CMouseTool::kFade) && On(CMouseTool::kEnvelope) && !On(CMouseTool::kSplit) &&
           !On(CMouseTool::kScrub) && !On(CMouseTool::kZoom);
  }
  void DoubleClick(int x, int y, UINT flags = 0) {
    pane->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON | flags, At(x, y));
    pane->SendMessage(WM_LBUTTONUP, flags, At(x, y));
  }
  std::vector<std::pair<UINT, BOOL>> opened;
};

TEST_F(ClipCommandsTest, TheToolCommandsSwitchTheSetAndReachThePaneThroughTheFrameAndItsKeys) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  ASSERT_TRUE(Defaults());
  // E through the frame's keys: the envelope tool alone, sticky; again: the default set.
  MSG key{frame->GetSafeHwnd(), WM_KEYDOWN, 'E', 0, 0, {}};
  ASSERT_TRUE(frame->PreTranslateMessage(&key));
  EXPECT_TRUE(pane->IsOnlyToolEnabled(pane->GetTool(CMouseTool::kEnvelope)));
  EXPECT_TRUE(pane->GetEnvelopeSticky());
  frame->SendMessage(WM_COMMAND, 33450, 0);
  EXPECT_TRUE(Defaults());
  EXPECT_FALSE(pane->GetEnvelopeSticky());
  // With one of crop and fade off the set stays, the sticky flag still toggles.
  pane->GetTool(CMouseTool::kFade)->m_bActive = FALSE;
  frame->SendMessage(WM_COMMAND, 33450, 0);
  EXPECT_TRUE(On(CMouseTool::kCrop) && !On(CMouseTool::kFade) && On(CMouseTool::kEnvelope));
  EXPECT_TRUE(pane->GetEnvelopeSticky());

  struct Case {
    UINT command;
    int tool;
  } cases[] = {{32811, CMouseTool::kSplit}, {32812, CMouseTool::kScrub}, {33119, CMouseTool::kZoom}};
  for (const Case& c : cases) {
    frame->SendMessage(WM_COMMAND, c.command, 0);
    EXPECT_TRUE(pane->IsOnlyToolEnabled(pane->GetTool(c.tool))) << c.command;
    EXPECT_FALSE(pane->GetEnvelopeSticky());
    frame->SendMessage(WM_COMMAND, c.command, 0);
    EXPECT_TRUE(Defaults()) << c.command;
  }
  frame->SendMessage(WM_COMMAND, 32811, 0);
  frame->SendMessage(WM_COMMAND, 32810, 0);
  EXPECT_TRUE(Defaults());
}

TEST_F(ClipCommandsTest, EscapeInThePaneEndsATrim) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  CStream* a = Audio(0, 1.0, 4.0, 0.0, 0.0);
  const CRect r = Box(a);
  Down(r.right - 2, r.bottom - 3);
  Move(r.right - 40, r.bottom - 3);
  ASSERT_EQ(crop->GetMode(), CCropTool::kTrimEnd);
  pane->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(crop->GetMode(), 0);
  EXPECT_EQ(pane->GetPreview().GetClip(), nullptr);
  Up(r.right - 40, r.bottom - 3);
  EXPECT_EQ(History().GetCount(), 0);
}

TEST_F(ClipCommandsTest, ADoubleClickOpensTheClipsViewer) {
  ASSERT_NO_FATAL_FAILURE(OpenOne());
  CStream* a = Audio(0, 1.0, 3.0, 0.0, 0.0);
  CStream* m = Clip(0, "m", pane->GetRuler()->PixelsToTicks(600), pane->GetRuler()->PixelsToTicks(100), 2);
  DoubleClick(Box(a).right + 20, Box(a).CenterPoint().y);  // empty space
  EXPECT_TRUE(opened.empty());
  DoubleClick(Box(a).CenterPoint().x, Box(a).CenterPoint().y);
  DoubleClick(Box(m).CenterPoint().x, Box(m).CenterPoint().y);
  DoubleClick(Box(m).CenterPoint().x, Box(m).CenterPoint().y, MK_CONTROL);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], std::make_pair(33434u, BOOL{TRUE}));
  EXPECT_EQ(opened[1], std::make_pair(32803u, BOOL{TRUE}));
  EXPECT_EQ(opened[2], std::make_pair(32803u, BOOL{FALSE}));
  EXPECT_TRUE(selection->IsClipSelected(m, FALSE));
  EXPECT_FALSE(selection->IsClipSelected(a, FALSE));
  // Shift fits the selection instead (posted to the frame); viewer 7 runs the properties command.
  DoubleClick(Box(a).CenterPoint().x, Box(a).CenterPoint().y, MK_SHIFT);
  pane->m_nAudioViewer = 7;
  DoubleClick(Box(a).CenterPoint().x, Box(a).CenterPoint().y);
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(ClipCommandsTest, TheAnchorGoesToTheNowTimeOnTheFirstSelectedAudioClipOnly) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* a = Audio(0, 1.0, 4.0, 0.0, 0.0);
  CStream* b = Audio(1, 1.5, 4.0, 0.0, 0.0);
  selection->SelectClip(a);
  selection->SelectClip(b);
  pane->GetRuler()->SetNow(Seconds(2.0).GetUTicks());
  const LONGLONG now = pane->GetRuler()->GetNowTime();
  pane->SendMessage(WM_COMMAND, 33619, 0);
  ASSERT_EQ(History().GetCount(), 1);
  LONG offset = 0;
  a->GetClipPtr()->GetContentOffset(&offset);
  // The content (and with it the start) moved to the now time: its offset from the visible start.
  EXPECT_NEAR(offset, CXTime(seq->GetTimeConverter(), XTimeUTicks{now}).GetSamples(nullptr, 0) - SamplesOf(1.0), 1);
  b->GetClipPtr()->GetContentOffset(&offset);
  EXPECT_EQ(offset, 0);
  ASSERT_TRUE(History().Undo());
  a->GetClipPtr()->GetContentOffset(&offset);
  EXPECT_EQ(offset, 0);
}

}  // namespace

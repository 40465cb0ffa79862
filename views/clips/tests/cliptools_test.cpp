// The clips pane's trim and fade tools, driven through the pane's mouse messages.
#include <gtest/gtest.h>

#include "app/framework/tools/waveopen.h"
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

// The clips pane's mouse: clicks on clips with their modifiers and the drag loop's outcomes, the
// rubber band, the now time by click, the lasso axis, and the split and zoom lassos.
#include <fstream>
#include <iterator>

#include "app/document/docfile.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "projfile/tests/midi_support.h"
#include "testing/peers.h"
#include "app/document/seqclipboard.h"
#include "app/undo/undohistory.h"
#include "clipspane_fixture.h"
#include "views/trackview/trackview.h"

namespace {

// What the drag loop saw: the formats offered, in order; it answers the effect it is given.
struct FakeDragLoop {
  DROPEFFECT effect = DROPEFFECT_NONE;
  int calls = 0;
  std::vector<CLIPFORMAT> formats;
  CClipsDragFields geometry;
  int lineStep = 0;
  void Install() {
    CClipsView::SetDragLoop([this](CClipsView* pane, COleDataSource* source) {
      ++calls;
      formats = COleDataObject(source).GetFormats();
      geometry = pane->GetDragFields();
      lineStep = pane->GetRuler()->m_nLineStepFactor;
      return effect;
    });
  }
};

SHORT g_altState = 0;
SHORT FakeKeys(int vk) { return vk == VK_MENU ? g_altState : 0; }

class ClipsGestureTest : public ClipsPaneTest {
 protected:
  void SetUp() override {
    ClipsPaneTest::SetUp();
    loop.Install();
    CClipsView::SetKeyStateSource(&FakeKeys);
    g_altState = 0;
  }
  void TearDown() override {
    CClipsView::SetDragLoop(nullptr);
    CClipsView::SetKeyStateSource(nullptr);
    g_bPlaying = g_bRecording = FALSE;
    ClipsPaneTest::TearDown();
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  void Down(int x, int y, UINT flags = 0) { pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | flags, At(x, y)); }
  void Move(int x, int y, UINT flags = 0) { pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON | flags, At(x, y)); }
  void Up(int x, int y, UINT flags = 0) { pane->SendMessage(WM_LBUTTONUP, flags, At(x, y)); }
  void Click(int x, int y, UINT flags = 0) {
    Down(x, y, flags);
    Up(x, y, flags);
  }
  LONGLONG Now() { return static_cast<LONGLONG>(seq->GetNow()) * kU; }
  // The sequence as a MIDI file stores it (the clip windows are checked on their own).
  std::string ProjectBytes() {
    const std::string path = (dir / "project.mid").string();
    EXPECT_EQ(kv::doc::WriteSeqFile(seq, path.c_str(), CSeq::kFormatMidi1), kv::doc::kFileOk);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // One undo step since `count`, undone and redone to exactly the states around it.
  void ExpectOneExactStep(int count, const std::string& before) {
    CUndoHistory& history = doc->GetUndoHistory();
    ASSERT_EQ(history.GetCount(), count + 1);
    const std::string after = ProjectBytes();
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(ProjectBytes() == before) << "undone";
    ASSERT_TRUE(history.Redo());
    EXPECT_TRUE(ProjectBytes() == after) << "redone";
  }
  FakeDragLoop loop;
};

TEST_F(ClipsGestureTest, AClickOnAClipSelectsItWithItsLinkedCopiesAndModifiersAddOrRemove) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* a = Notes(0, "A", 960, 960, 2);
  CStream* b = Notes(0, "B", 3840, 960, 1);
  CStream* copy = Clip(1, "", 960, 960, 0);
  ASSERT_TRUE(copy->LinkToStoreOf(a));
  // A plain click, the loop ending without a drag: the clip and its linked copy, nothing else.
  Click(Middle(a).x, Middle(a).y);
  EXPECT_EQ(loop.calls, 1);
  EXPECT_EQ(loop.formats, (std::vector<CLIPFORMAT>{static_cast<CLIPFORMAT>(CClipsView::GetDragFormat()),
                                                   static_cast<CLIPFORMAT>(CSeqClipboard::GetZarvoFormat()),
                                                   static_cast<CLIPFORMAT>(CSeqClipboard::GetSmfFormat())}));
  EXPECT_TRUE(selection->IsClipSelected(a, FALSE));
  EXPECT_TRUE(selection->IsStreamInSelection(copy));
  EXPECT_FALSE(selection->IsStreamInSelection(b));
  EXPECT_EQ(pane->GetFocusClip(), a);
  // The geometry the drop target reads: two rows from row 0, held where the pointer pressed.
  EXPECT_EQ(loop.geometry.m_nRowsCovered, 2);
  EXPECT_EQ(loop.geometry.m_nDragOffsetX, Middle(a).x - X(960 * kU));
  EXPECT_EQ(loop.geometry.m_nDragOffsetY, Middle(a).y - Row(0).top);
  EXPECT_EQ(loop.geometry.m_llDragStartTime, 960 * kU);
  // The drag loop scrolls the ruler seven line steps at a time; the press ends at one.
  EXPECT_EQ(loop.lineStep, 7);
  EXPECT_EQ(pane->GetRuler()->m_nLineStepFactor, 1);

  // Ctrl adds an unselected clip; Shift on a selected one changes nothing; Ctrl removes it.
  Click(Middle(b).x, Middle(b).y, MK_CONTROL);
  EXPECT_TRUE(selection->IsClipSelected(a, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(b, FALSE));
  Click(Middle(a).x, Middle(a).y, MK_SHIFT);
  EXPECT_TRUE(selection->IsClipSelected(a, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(b, FALSE));
  Click(Middle(a).x, Middle(a).y, MK_CONTROL);
  EXPECT_FALSE(selection->IsClipSelected(a, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(b, FALSE));
  // A plain click on a selected clip leaves it alone selected.
  Click(Middle(a).x, Middle(a).y, MK_CONTROL);
  Click(Middle(b).x, Middle(b).y);
  EXPECT_FALSE(selection->IsClipSelected(a, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(b, FALSE));

  // While recording no drag starts; the selection still follows the click.
  g_bRecording = TRUE;
  Click(Middle(a).x, Middle(a).y);
  EXPECT_EQ(loop.calls, 6);
  EXPECT_TRUE(selection->IsClipSelected(a, FALSE));
}

TEST_F(ClipsGestureTest, AMoveToAnotherTargetDeletesTheSelectionAndACopyLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Notes(0, "A", 960, 960, 3);
  const int steps = doc->GetUndoHistory().GetCount();
  loop.effect = DROPEFFECT_COPY;
  Click(Middle(a).x, Middle(a).y);
  EXPECT_EQ(a->GetEventCount(), 3);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
  const std::string before = ProjectBytes();
  loop.effect = DROPEFFECT_MOVE;

  Click(Middle(a).x, Middle(a).y);
  int events = 0;
  for (int i = 0; i < seq->GetTrack(0)->GetStreams()->GetCount(); ++i)
    events += seq->GetTrack(0)->GetStreams()->GetItem(i)->GetEventCount();
  EXPECT_EQ(events, 0);
  ExpectOneExactStep(steps, before);
}

TEST_F(ClipsGestureTest, ARubberBandSelectsTheClipsItCoversOnTheRowsItReaches) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  CStream* a = Clip(0, "A", 960, 960);
  CStream* b = Clip(1, "B", 960, 960);
  CStream* c = Clip(2, "C", 960, 960);
  CStream* late = Clip(1, "D", 3840, 960);
  struct Case {
    int x0, x1;
    int bottom;  // client y where the band ends
    bool a, b;
  };
  const int left = X(960 * kU), right = X(1920 * kU);
  const Case cases[] = {
      {left - 3, right + 3, Row(1).bottom - 3, true, true},  // within 4 px of both ends
      {left - 3, right - 6, Row(1).bottom - 3, false, false},  // cuts the clips' ends
      {left - 3, right + 3, Row(1).top + 2, true, false},     // row 1 not reached
  };
  for (const Case& k : cases) {
    selection->DeselectAll();
    Down(k.x0, Row(0).top + 2);
    EXPECT_EQ(pane->GetMouseMode(), 3);
    EXPECT_EQ(pane->GetRuler()->m_nLineStepFactor, 7);
    Move((k.x0 + k.x1) / 2, k.bottom);
    Move(k.x1, k.bottom);
    Up(k.x1, k.bottom);
    EXPECT_EQ(pane->GetMouseMode(), 0);
    EXPECT_EQ(pane->GetRuler()->m_nLineStepFactor, 1);
    EXPECT_EQ(selection->IsClipSelected(a, FALSE) != FALSE, k.a) << k.x0 << " " << k.bottom;
    EXPECT_EQ(selection->IsClipSelected(b, FALSE) != FALSE, k.b) << k.x0 << " " << k.bottom;
    EXPECT_FALSE(selection->IsClipSelected(c, FALSE));
    EXPECT_FALSE(selection->IsClipSelected(late, FALSE));
  }
  EXPECT_EQ(loop.calls, 0);
}

TEST_F(ClipsGestureTest, TheBandKeepsItsStartRowWhileTheRowsScroll) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2, 3}));
  const int y = Row(1).top + 3;
  Down(X(100 * kU), y);
  ASSERT_EQ(::GetCapture(), pane->GetSafeHwnd());
  const int scrolled = Row(1).top - Row(0).top;
  frame->SetStripTopRow(1, 0);
  Pump();
  ASSERT_EQ(Row(1).top, 0);
  Move(X(2000 * kU), Row(2).top + 5);
  EXPECT_EQ(pane->GetBand().top, y - scrolled);
  EXPECT_EQ(pane->GetBand().bottom, Row(2).top + 5);
  Up(X(2000 * kU), Row(2).top + 5);
  EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(ClipsGestureTest, AClickOnEmptySpaceMovesTheNowTimeOnlyWhenStopped) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  Clip(0, "A", 960, 960);
  HintSpy spy;
  doc->AddView(&spy);
  frame->SetSetNowOnLeftClick(TRUE);
  Click(X(3840 * kU), Row(0).top + 4);
  EXPECT_EQ(Now(), 3840 * kU);
  g_bPlaying = TRUE;
  Down(X(7680 * kU), Row(0).top + 4);
  spy.hints.clear();
  Up(X(7680 * kU), Row(0).top + 4);
  EXPECT_EQ(Now(), 3840 * kU);
  // The release is a band of no width: it selects and broadcasts nothing.
  EXPECT_EQ(std::count(spy.hints.begin(), spy.hints.end(), 12), 0);
  EXPECT_FALSE(selection->IsAnythingSelected());
  g_bPlaying = FALSE;
  frame->SetSetNowOnLeftClick(FALSE);
  Click(X(7680 * kU), Row(0).top + 4);
  EXPECT_EQ(Now(), 3840 * kU);
  doc->RemoveView(&spy);
}

TEST_F(ClipsGestureTest, AltShiftExtendsTheTimeAndTracksAndARightClickCyclesTheLassoAxis) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  CXTime from(seq->GetTimeConverter(), 960), thru(seq->GetTimeConverter(), 1920);
  selection->SelectTrack(0, TRUE);
  selection->SetTimeRange(&from, &thru, FALSE);
  g_altState = static_cast<SHORT>(0x8000);
  Click(X(7680 * kU), Row(2).top + 4, MK_SHIFT);
  g_altState = 0;
  for (int key : {0, 1, 2}) EXPECT_TRUE(selection->IsTrackSelected(key)) << key;
  CXTime a, b;
  EXPECT_EQ(selection->GetStartTime(a).GetUTicks(), 960 * kU);
  EXPECT_GE(selection->GetEndTime(b).GetUTicks(), 7680 * kU);
  EXPECT_EQ(pane->GetMouseMode(), 0);  // no band

  Down(X(100 * kU), Row(0).top + 4);
  for (int expected : {1, 2, 0, 1}) {
    pane->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, At(X(200 * kU), Row(0).top + 8));
    EXPECT_EQ(pane->m_nLassoAxis, expected);
  }
  Up(X(200 * kU), Row(0).top + 8);
  pane->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(X(200 * kU), Row(0).top + 8));
  EXPECT_EQ(pane->m_nLassoAxis, 1);
}

// ---- the lassos ----

// The clips' start and end ticks of a track, in list order.
std::vector<std::pair<LONGLONG, LONGLONG>> Spans(CTrack* track) {
  std::vector<std::pair<LONGLONG, LONGLONG>> spans;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
    CStream* s = track->GetStreams()->GetItem(i);
    if (s->GetEventCount() == 0) continue;
    spans.emplace_back(s->GetOffsetStart().GetUTicks() / kU, s->GetEnd().GetUTicks() / kU);
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

TEST_F(ClipsGestureTest, ASplitClickCutsAtTheNewNowTimeAndALassoAtBothEndsOfItsRow) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  Notes(0, "A", 0, 7680, 16);
  Notes(1, "B", 0, 7680, 16);
  const int top = Row(0).top, bottom = Row(0).bottom;
  using Spans_ = std::vector<std::pair<LONGLONG, LONGLONG>>;
  // A click (at most 3 pixels wide) in row 0.
  const LONGLONG at = 1920 * kU;
  pane->GetRuler()->SetNow(at);
  const std::string before = ProjectBytes();
  const int steps = doc->GetUndoHistory().GetCount();
  pane->SetBand(TimeBand{at, at + pane->GetRuler()->XToTime(3), top + 1, bottom - 1}, 0);
  pane->SplitAtBand();
  EXPECT_EQ(Now(), at);
  EXPECT_EQ(Spans(seq->GetTrack(0)), (Spans_{{0, 1920}, {1920, 7680}}));
  EXPECT_EQ(Spans(seq->GetTrack(1)), (Spans_{{0, 7680}})) << "row 1 was not in the lasso";
  EXPECT_FALSE(selection->IsAnythingSelected());
  ExpectOneExactStep(steps, before);
  EXPECT_EQ(Spans(seq->GetTrack(0)), (Spans_{{0, 1920}, {1920, 7680}}));
  // A lasso: both of its ends.
  pane->SetBand(TimeBand{3840 * kU, 5760 * kU, top + 1, bottom - 1}, 0);
  pane->SplitAtBand();
  EXPECT_EQ(Spans(seq->GetTrack(0)), (Spans_{{0, 1920}, {1920, 3840}, {3840, 5760}, {5760, 7680}}));
  EXPECT_EQ(Spans(seq->GetTrack(1)), (Spans_{{0, 7680}}));
}

TEST_F(ClipsGestureTest, ZoomLassosFollowTheAxisAndAClickZoomsOneStepAroundIt) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2, 3}));
  CXTimeRulerView* ruler = pane->GetRuler();
  auto rowHeight = [&] { return pane->GetRowHeight(1); };
  struct Case {
    int axis;
    bool timeChanges, rowsChange;
  };
  for (const Case& c : {Case{1, false, true}, Case{2, true, false}, Case{0, true, true}}) {
    ruler->SetZoom(96.0f);
    frame->FitTrackRangeToWindow(0, 3);
    const float zoom = ruler->GetZoom();
    const int height = rowHeight();
    pane->m_nLassoAxis = c.axis;
    pane->SetBand(TimeBand{960 * kU, 1920 * kU, Row(1).top, Row(1).bottom}, 1);
    pane->ZoomToBand(CPoint(X(1920 * kU), Row(1).bottom - 1), FALSE);
    EXPECT_EQ(ruler->GetZoom() != zoom, c.timeChanges) << c.axis;
    EXPECT_EQ(rowHeight() != height, c.rowsChange) << c.axis;
  }
  // A click: one step in, with Alt one step out, the clicked time centred.
  for (SHORT alt : {SHORT{0}, static_cast<SHORT>(0x8000)}) {
    ruler->SetZoom(96.0f);
    g_altState = alt;
    const LONGLONG t = 76800 * kU;
    pane->SetBand(TimeBand{t, t, Row(1).top, Row(1).top}, 1);
    pane->ZoomToBand(CPoint(X(t), Row(1).top), FALSE);
    EXPECT_EQ(ruler->GetZoom() < 96.0f, alt != 0) << alt;
    EXPECT_EQ(ruler->GetZoom() > 96.0f, alt == 0) << alt;
    const LONGLONG middle = ruler->GetLeftTime() + ruler->XToTime(ruler->ClientWidth() / 2);
    EXPECT_LE(std::llabs(middle - t), ruler->XToTime(2)) << alt;
  }
  g_altState = 0;
}

TEST_F(ClipsGestureTest, AChannelLassoIsSymmetricAndOneWithoutHeightChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  pane->SetBand(TimeBand{0, 0, 0, 0}, 1);
  const CRect row = Row(1);
  for (int mode : {1, 2, 3}) {
    const int h = row.Height();
    const int centre = row.top + (mode == 1 ? h / 4 : static_cast<int>((mode == 2 ? 3 * h / 4.0 : h / 2.0) + 0.5));
    TimeBand above, below;
    pane->GetChannelBand(&above, CPoint(0, centre - 3), mode);
    pane->GetChannelBand(&below, CPoint(0, centre + 3), mode);
    EXPECT_EQ(above.top, below.top) << mode;
    EXPECT_EQ(above.bottom, below.bottom) << mode;
    EXPECT_EQ(above.bottom - above.top, 6) << mode;
  }
  StripState state;
  ASSERT_EQ(frame->GetStateManager()->GetState(0, 1, &state), S_OK);
  const double zoom = state.laneZoom;
  const float timeZoom = pane->GetRuler()->GetZoom();
  pane->SetBand(TimeBand{960 * kU, 1920 * kU, row.top + 5, row.top + 5}, 1);
  pane->ZoomToChannelBand(3);
  ASSERT_EQ(frame->GetStateManager()->GetState(0, 1, &state), S_OK);
  EXPECT_EQ(state.laneZoom, zoom);
  EXPECT_EQ(pane->GetRuler()->GetZoom(), timeZoom);
  // With a height: the row's amplitude grows by the row over the band.
  pane->SetBand(TimeBand{960 * kU, 1920 * kU, row.top + 4, row.top + 4 + row.Height() / 4}, 1);
  pane->ZoomToChannelBand(3);
  ASSERT_EQ(frame->GetStateManager()->GetState(0, 1, &state), S_OK);
  EXPECT_DOUBLE_EQ(state.laneZoom, zoom * row.Height() / (row.Height() / 4));
}

// ---- the drag source ----

// The data a source offers for a format, as bytes (empty when it renders none).
std::string DataOf(COleDataSource* source, UINT format) {
  HGLOBAL block = COleDataObject(source).GetGlobalData(static_cast<CLIPFORMAT>(format));
  if (block == nullptr) return {};
  std::string bytes(static_cast<const char*>(::GlobalLock(block)), ::GlobalSize(block));
  ::GlobalUnlock(block);
  ::GlobalFree(block);
  return bytes;
}

TEST_F(ClipsGestureTest, ThePrivateFormatNamesTheProcessAndItsTokenOnlyALivePane) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  char name[128] = {};
  ASSERT_GT(GetClipboardFormatName(CClipsView::GetDragFormat(), name, sizeof name), 0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Korvanta 7.0 ClipsView ProcessID=%x", static_cast<unsigned>(::getpid()));
  EXPECT_STREQ(name, expected);
  CStream* a = Notes(1, "A", 960, 960, 2);
  selection->SelectClip(a);
  pane->RecordDragGeometry(Middle(a), FALSE);
  CClipsViewDataSource source(pane);
  EXPECT_EQ(DataOf(&source, CClipsView::GetDragFormat()).size(), 4u);
  COleDataObject data(&source);
  CClipsView* found = nullptr;
  EXPECT_TRUE(pane->GetDragSourceView(&data, &found));
  EXPECT_EQ(found, pane);

  // A pane of another project window takes the source's geometry over.
  CKorvantaDoc* first = doc;
  first->SetModifiedFlag(TRUE);
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  ASSERT_NE(doc, first);
  CClipsView* other = pane;
  ASSERT_NE(other, found);
  EXPECT_TRUE(other->GetDragSourceView(&data, &found));
  EXPECT_EQ(found->GetDocument(), first);
  EXPECT_EQ(other->GetDragFields().m_nDragOffsetX, found->GetDragFields().m_nDragOffsetX);
  EXPECT_EQ(other->GetDragFields().m_llDragStartTime, 960 * kU);
  EXPECT_EQ(other->GetDragFields().m_nBlockWidth, found->GetDragFields().m_nBlockWidth);

  // No source pane: a block of another length, an unknown token, the token of a pane gone.
  const DWORD gone = [] {
    CClipsView dead;
    return dead.GetDragToken();
  }();
  DWORD unknown = found->GetDragToken() ^ 0x5A5A5A5Au;
  while (CClipsView::FromDragToken(unknown) != nullptr) ++unknown;
  const std::string eight(8, '\0');
  struct Case {
    const char* what;
    std::string bytes;
  };
  auto le = [](DWORD v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  for (const Case& c : {Case{"eight bytes", eight}, Case{"unknown", le(unknown)}, Case{"gone", le(gone)},
                        Case{"three bytes", le(found->GetDragToken()).substr(0, 3)}}) {
    COleDataSource foreign;
    foreign.CacheData(static_cast<CLIPFORMAT>(CClipsView::GetDragFormat()), c.bytes.data(), c.bytes.size());
    COleDataObject offered(&foreign);
    CClipsView* none = pane;
    EXPECT_FALSE(other->GetDragSourceView(&offered, &none)) << c.what;
    EXPECT_EQ(none, nullptr) << c.what;
    EXPECT_EQ(other->GetDragFields().m_nBlockWidth, 0) << c.what;
    EXPECT_EQ(other->GetDragFields().m_nDragOffsetX, 0) << c.what;
  }
}

const char* const kListScript = R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
for track in f.tracks:
    now = 0
    for m in track:
        now += m.time
        if m.type == 'note_on' and m.velocity > 0:
            print('note', m.note, now)
        elif m.type == 'marker' or (m.type in ('set_tempo', 'time_signature', 'key_signature') and now > 0):
            print('map', m.type, now)
)PY";

TEST_F(ClipsGestureTest, ADraggedOutSelectionRendersTheSelectedClipsEventsOnly) {
  if (!kvtest::HaveMido()) KV_MISSING_PEER("python3-mido is not installed");
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  TempoEntry tempo;
  tempo.tick = 1920;
  tempo.tempo = 9000;
  ASSERT_NE(seq->GetTempoMap()->AddTempo(seq, tempo, nullptr), 0);
  MeterKeyEntry threeFour;
  threeFour.measure = 2;
  threeFour.beatsPerMeasure = 3;
  ASSERT_NE(seq->GetMeterMap()->AddMeter(threeFour), 0);
  Marker marker;
  marker.time = 960 * kU;
  marker.SetName("m");
  ASSERT_NE(seq->GetMarkerMap()->Add(marker), 0);
  CStream* a = Notes(0, "A", 960, 960, 2);
  Notes(1, "B", 960, 960, 3);
  // A press that ends without a drop renders nothing into the clipboard sequence.
  CSeqClipboard::Get().Clear();
  Click(Middle(a).x, Middle(a).y);
  ASSERT_TRUE(selection->IsClipSelected(a, FALSE));
  EXPECT_FALSE(CSeqClipboard::Get().HasData());

  CClipsViewDataSource source(pane);
  const std::string smf = DataOf(&source, CSeqClipboard::GetSmfFormat());
  ASSERT_FALSE(smf.empty());
  EXPECT_FALSE(DataOf(&source, CSeqClipboard::GetZarvoFormat()).empty());
  const std::string path = (dir / "dragged.mid").string();
  std::ofstream(path, std::ios::binary) << smf;
  const std::string listed = kvtest::RunPython(kListScript, {path});
  // The selected clip's two notes; the file's own start values, but no tempo, meter or marker of
  // the project.
  EXPECT_EQ(listed, "note 60 960\nnote 60 1440\n");

  // Nothing selected: nothing to render.
  selection->DeselectAll();
  EXPECT_TRUE(DataOf(&source, CSeqClipboard::GetSmfFormat()).empty());
}

// ---- the time ruler's presses ----

// A tool that takes every press and records what reaches it.
class TakingTool final : public CMouseTool {
 public:
  TakingTool(CToolView* pane, std::vector<std::string>* seen) : CMouseTool(kSplit, nullptr, nullptr, pane), seen_(seen) {}
  BOOL OnLButtonDown(CWnd* view, UINT flags, int x, int y) override {
    Press(flags, x, y);
    seen_->push_back("down " + std::to_string(x) + (dynamic_cast<CToolView*>(view) == m_pPane ? " pane" : " ruler"));
    return TRUE;
  }
  BOOL OnMouseMove(CWnd*, UINT, int x, int) override {
    seen_->push_back("move " + std::to_string(x));
    return TRUE;
  }
  BOOL OnLButtonUp(CWnd*, UINT, int x, int) override {
    Release();
    seen_->push_back("up " + std::to_string(x));
    return TRUE;
  }

 private:
  std::vector<std::string>* seen_;
};

TEST_F(ClipsGestureTest, TheRulerHandsItsPressesToTheToolThatTakesThemAndKeepsItsOwnOtherwise) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CWnd* ruler = pane->GetRuler();
  // The stand-in tools take nothing: the ruler's own drag goes on.
  EXPECT_FALSE(frame->RulerPressToTool(ruler, MK_LBUTTON, CPoint(10, 5)));
  EXPECT_FALSE(frame->RulerToolBusy());
  for (const auto& [id, tool] : pane->GetTools()) EXPECT_FALSE(tool->m_bButtonDown) << id;

  std::vector<std::string> seen;
  pane->ReplaceTool(std::make_unique<TakingTool>(pane, &seen));
  EXPECT_FALSE(frame->RulerPressToTool(ruler, MK_LBUTTON, CPoint(10, 5))) << "the split tool is off";
  pane->GetTool(CMouseTool::kSplit)->m_bActive = TRUE;
  EXPECT_TRUE(frame->RulerPressToTool(ruler, MK_LBUTTON, CPoint(10, 5)));
  EXPECT_TRUE(frame->RulerToolBusy());
  frame->RulerMoveToTool(ruler, MK_LBUTTON, CPoint(20, 5));
  frame->RulerUpToTool(ruler, 0, CPoint(30, 5));
  EXPECT_FALSE(frame->RulerToolBusy());
  frame->RulerMoveToTool(ruler, 0, CPoint(40, 5));
  EXPECT_EQ(seen, (std::vector<std::string>{"down 10 ruler", "move 20", "up 30"}));
}

}  // namespace

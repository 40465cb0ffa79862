// The controller pane in a window of its own beside the frame logic: its kinds, scale and labels,
// its painting (recorded), its combos on a track whose instrument names controllers, and the value
// tools' strokes, each one undo entry that undoes and redoes exactly.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/screencolor.h"
#include "base/ui/uiservices.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/seqhost.h"
#include "edit/combos/tests/one_instrument.h"
#include "platform/ui/recorder.h"
#include "tool_fixture.h"
#include "edit/combos/controllercombos.h"
#include "views/pianoroll/controllerview.h"
#include "views/pianoroll/valuetools.h"

namespace {

using kvtest::OneInstrumentTransport;

class ControllerPaneTest : public kvtest::NoteToolTest {
 protected:
  void SetUp() override {
    NoteToolTest::SetUp();
    kv::app::InstallUiServices();  // the undo entries' names from the string table
    kv::midi::SetTransportControl(&transport);
    instrument = kvtest::MakeNamingInstrument();
    transport.instrument = instrument.get();
    pane = new CControllerView;
    pane->Attach(&frame, &ruler, &label);
    frame.SetControllerView(pane);
    ASSERT_TRUE(pane->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 330, 1000, 530), CWnd::FromHandle(top), 2));
    doc->AddView(pane);
    label.SetClientSize(60, 200);
    track = CTrack::Create(seq, 0, 0);
    track->GetStrip().SetChannel(2);
    clip = Clip(0);
    ShowTracks({0});
    pane->SetKind(kv::ctrlcombo::kControl);
    pane->SetChannel(-1);
    savedInsert = CValueToolDraw::s_insert;
  }
  void TearDown() override {
    CValueToolDraw::s_insert = savedInsert;
    frame.SetControllerView(nullptr);
    doc->RemoveView(pane);
    pane->DestroyWindow();
    kv::midi::SetTransportControl(nullptr);
    NoteToolTest::TearDown();
    instrument.reset();
  }
  void Number(int number) {
    pane->ApplyNumberText(std::to_string(number).c_str());
    ASSERT_EQ(pane->GetNumber(), number);
  }
  static void Controller(CStream* stream, TIME tick, int number, int value, int channel = 0) {
    CEvent e(CEvent::kController | channel);
    e.SetCtrlNum(number);
    e.SetCtrlVal(value);
    e.SetXTime(tick - stream->GetStart().GetTIME());
    ASSERT_TRUE(stream->InsertEventAt(stream->FindEventAfterTIME(tick), &e));
  }
  static void Wheel(CStream* stream, TIME tick, int value) {
    CEvent e(CEvent::kWheel);
    e.SetDataByte(0, static_cast<BYTE>(value & 127));
    e.SetDataByte(1, static_cast<BYTE>(value >> 7));
    e.SetXTime(tick - stream->GetStart().GetTIME());
    ASSERT_TRUE(stream->InsertEventAt(stream->FindEventAfterTIME(tick), &e));
  }
  // Every event of the track as "tick kind-byte data0 data1 second", in stream order.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    // The track object itself may change with an undo step's swap.
    CTrack* track = seq->GetTrack(0);
    for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
      CStream* stream = track->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME t = 0;
        CEvent* e = stream->GetEventAtTicks(i, &t);
        out.push_back(std::to_string(t) + " " + std::to_string(e->GetKindByte()) + " " + std::to_string(e->GetDataByte(0)) +
                      " " + std::to_string(e->GetDataByte(1)) + " " + std::to_string(e->GetDuration()));
      }
    }
    return out;
  }
  // The values of the pane's events of the track, in time order.
  std::vector<int> Values() {
    std::vector<int> out;
    CTrack* track = seq->GetTrack(0);
    for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
      CStream* stream = track->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        int v = 0;
        if (pane->GetEventValue(stream->GetEventCopy(i), &v)) out.push_back(v);
      }
    }
    return out;
  }
  void PaneSend(UINT message, UINT flags, CPoint p) {
    pane->SendMessage(message, flags, MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
  }
  void Stroke(const std::vector<CPoint>& points, UINT keys = 0) {
    PaneSend(WM_LBUTTONDOWN, MK_LBUTTON | keys, points.front());
    for (size_t i = 1; i < points.size(); ++i) PaneSend(WM_MOUSEMOVE, MK_LBUTTON | keys, points[i]);
    PaneSend(WM_LBUTTONUP, keys, points.back());
  }
  std::string LastEntryName() {
    int index = 0;
    if (!doc->GetUndoHistory().GetUndoIndex(index)) return "";
    return doc->GetUndoHistory().GetAt(index)->GetName();
  }
  // The last entry undone and redone gives back exactly what it found and what it made.
  void ExpectExactUndo(const std::vector<std::string>& before) {
    const std::vector<std::string> after = Events();
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Events(), before);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Events(), after);
  }

  OneInstrumentTransport transport;
  std::unique_ptr<CInstrument> instrument;
  CControllerView* pane = nullptr;
  CControllerLabelView label;
  CTrack* track = nullptr;
  CStream* clip = nullptr;
  std::function<bool(CStream*, int, CEvent*)> savedInsert;
};

TEST_F(ControllerPaneTest, EachKindSetsItsScaleTopAndLabels) {
  struct Case {
    int kind;
    int scale;
    int top;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {0, 1, 127, {"127 ", "96 ", "64 ", "32 ", "0 "}},
      {1, 128, 16383, {"8191 ", "4096 ", "0 ", "-4096 ", "-8192 "}},
      {2, 1, 127, {"127 ", "96 ", "64 ", "32 ", "0 "}},
      {3, 1, 127, {"127 ", "96 ", "64 ", "32 ", "0 "}},
      {4, 128, 16383, {"16383 ", "12288 ", "8192 ", "4096 ", "0 "}},
      {5, 128, 16383, {"16383 ", "12288 ", "8192 ", "4096 ", "0 "}},
  };
  for (const Case& c : cases) {
    Number(7);
    pane->SetKind(c.kind);
    EXPECT_EQ(pane->GetScale(), c.scale) << c.kind;
    EXPECT_EQ(pane->GetTopValue(), c.top) << c.kind;
    EXPECT_EQ(label.GetTopValue(), c.top) << c.kind;
    EXPECT_EQ(pane->GetNumber(), 0) << c.kind;
    std::vector<std::string> texts;
    for (const auto& l : label.Labels()) texts.push_back(l.text);
    EXPECT_EQ(texts, c.labels) << c.kind;
  }
  // Rows map onto values and back, clamped to the kind's range.
  pane->SetKind(kv::ctrlcombo::kWheel);
  EXPECT_EQ(pane->ValueAtY(64), 16383 - 128 * 64);
  EXPECT_EQ(pane->ValueAtY(500), 0);
  EXPECT_EQ(pane->ValueAtY(-3), 16383);
}

TEST_F(ControllerPaneTest, TheScrollRuleOfBothColumns) {
  struct Case {
    UINT code;
    UINT position;
    int top;
    BOOL moves;
    int next;
  };
  // Client height 50 at scale 1: a page of 50, the lowest top 51.
  for (const Case c : {Case{SB_LINEUP, 0, 127, FALSE, 127}, Case{SB_LINEUP, 0, 100, TRUE, 101}, Case{SB_LINEDOWN, 0, 51, FALSE, 51},
                       Case{SB_LINEDOWN, 0, 52, TRUE, 51}, Case{SB_PAGEUP, 0, 100, TRUE, 127}, Case{SB_PAGEDOWN, 0, 120, TRUE, 70},
                       Case{SB_PAGEDOWN, 0, 90, TRUE, 51}, Case{SB_THUMBPOSITION, 27, 127, TRUE, 100},
                       Case{SB_THUMBTRACK, 27, 100, FALSE, 100}, Case{SB_TOP, 0, 80, TRUE, 127}, Case{SB_BOTTOM, 0, 80, TRUE, 51},
                       Case{8, 0, 80, FALSE, 80}}) {
    int top = c.top;
    EXPECT_EQ(CControllerLabelView::ScrollValue(c.code << 8 | 0xFF, c.position, FALSE, &top, 50, 1, 127), c.moves) << c.code;
    EXPECT_EQ(top, c.top);
    CControllerLabelView::ScrollValue(c.code << 8 | 0xFF, c.position, TRUE, &top, 50, 1, 127);
    EXPECT_EQ(top, c.next) << c.code;
  }
}

TEST_F(ControllerPaneTest, ThePaintedBarsCirclesAndWhatIsLeftOut) {
  auto draw = [&](CRect clipBox = CRect()) {
    auto dc = std::make_unique<kv::ui::CRecordingDC>(1000, 200);
    if (!clipBox.IsRectEmpty()) dc->IntersectClipRect(clipBox.left, clipBox.top, clipBox.right, clipBox.bottom);
    pane->OnDraw(dc.get());
    return dc;
  };
  auto count = [](kv::ui::CRecordingDC& dc, const std::string& name) {
    int n = 0;
    for (const auto& call : dc.Recorder().Calls()) n += call.name == name ? 1 : 0;
    return n;
  };
  auto has = [](kv::ui::CRecordingDC& dc, const std::string& text) {
    for (const auto& call : dc.Recorder().Calls()) {
      if (call.ToString() == text) return true;
    }
    return false;
  };
  // Velocity: notes of every channel.
  pane->SetKind(kv::ctrlcombo::kVelocity);
  Note(clip, 960, 60, 480, 100, 0);
  Note(clip, 1920, 62, 480, 50, 5);
  {
    auto dc = draw();
    EXPECT_TRUE(has(*dc, "MoveTo(96,127)") && has(*dc, "LineTo(96,26)")) << "velocity 100 from the zero row";
    EXPECT_TRUE(has(*dc, "MoveTo(192,127)") && has(*dc, "LineTo(192,76)")) << "velocity 50, channel 5";
  }
  // A wheel at the centre is a circle with a white centre on the centre line; 0 of a 7-bit kind a circle on the zero line.
  pane->SetKind(kv::ctrlcombo::kWheel);
  Wheel(clip, 960, 8192);
  {
    auto dc = draw();
    const int centre = (16383 - 8192) / 128 + 1;
    EXPECT_EQ(count(*dc, "Ellipse"), 1);
    EXPECT_TRUE(has(*dc, "Ellipse(94," + std::to_string(centre - 2) + ",99," + std::to_string(centre + 3) + ")"));
    EXPECT_TRUE(has(*dc, "SetPixel(96," + std::to_string(centre) + ",#FFFFFF)"));
  }
  pane->SetKind(kv::ctrlcombo::kControl);
  Number(7);
  Controller(clip, 2880, 7, 0);
  {
    auto dc = draw();
    EXPECT_TRUE(has(*dc, "Ellipse(286,125,291,130)"));
    // The zero row at or above the clip's top: nothing at all, not even the now line.
    auto clipped = draw(CRect(0, 127, 1000, 200));
    EXPECT_EQ(count(*clipped, "MoveTo") + count(*clipped, "Ellipse") + count(*clipped, "LineTo"), 0);
  }
  // No shown track: the grid and the now line, no bars.
  frame.ShowTrack(0, FALSE);
  {
    auto dc = draw();
    EXPECT_EQ(count(*dc, "Ellipse"), 0);
    EXPECT_TRUE(has(*dc, "LineTo(0,200)")) << "the now line at 0";
  }
}

TEST_F(ControllerPaneTest, TheCombosFollowTheKindAndTheNumberBoxTakesNamesAndNumbers) {
  CControllerTypeComboBox kinds;
  CControllerComboBox numbers(doc.get(), nullptr);
  CControllerChannelComboBox channels;
  kinds.m_bWithVelocity = TRUE;
  CWnd* parent = CWnd::FromHandle(top);
  ASSERT_TRUE(kinds.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), parent, CControllerView::kKindCombo));
  ASSERT_TRUE(numbers.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(100, 0, 300, 200), parent, CControllerView::kNumberCombo));
  ASSERT_TRUE(channels.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(300, 0, 400, 200), parent, CControllerView::kChannelCombo));
  pane->SetCombos(&kinds, &numbers, &channels);
  pane->RestoreViewData(PianoRollControllerFields{1, 3, 10, 5, 0});
  auto text = [](CWnd& box) {
    CString t;
    box.GetWindowText(t);
    return std::string(t.GetString());
  };
  EXPECT_EQ(kinds.GetCurSel(), 3);
  EXPECT_EQ(text(numbers), "Pan");
  EXPECT_EQ(channels.GetCount(), 17);
  EXPECT_EQ(channels.GetCurSel(), 0);  // the stored channel is not applied
  // Typed numbers: 7 becomes controller 7, shown by its name; 200 keeps it.
  numbers.SetWindowText("7");
  pane->OnComboCommand(IDOK, 0);
  EXPECT_EQ(pane->GetNumber(), 7);
  EXPECT_EQ(text(numbers), "Volume");
  numbers.SetWindowText("200");
  pane->OnComboCommand(IDOK, 0);
  EXPECT_EQ(pane->GetNumber(), 7);
  EXPECT_EQ(text(numbers), "Volume");
  numbers.SetWindowText("10");
  pane->OnComboCommand(IDCANCEL, 0);
  EXPECT_EQ(pane->GetNumber(), 7);
  // Wheel: no number; velocity: no channel either.
  kinds.SetCurSel(1);
  pane->OnComboCommand(CControllerView::kKindCombo, CBN_SELCHANGE);
  EXPECT_EQ(pane->GetKind(), 1);
  EXPECT_EQ(pane->GetNumber(), 0);
  EXPECT_FALSE(numbers.IsWindowEnabled());
  EXPECT_EQ(text(numbers), "");
  EXPECT_TRUE(channels.IsWindowEnabled());
  channels.SetCurSel(4);
  pane->OnComboCommand(CControllerView::kChannelCombo, CBN_SELCHANGE);
  EXPECT_EQ(pane->GetChannel(), 3);
  kinds.SetCurSel(0);
  pane->OnComboCommand(CControllerView::kKindCombo, CBN_SELCHANGE);
  EXPECT_FALSE(channels.IsWindowEnabled());
  EXPECT_EQ(channels.GetCount(), 0);
  PianoRollControllerFields saved;
  pane->SaveViewData(saved);
  EXPECT_EQ(saved.kind, 0);
  EXPECT_EQ(saved.scale, 1);
  EXPECT_EQ(saved.channel, 3);
  pane->SetCombos(nullptr, nullptr, nullptr);
}

TEST_F(ControllerPaneTest, BarsAreHitWhereTheyAreDrawnAndHint13MovesTheNowTick) {
  Number(7);
  Controller(clip, 960, 7, 100);
  Controller(clip, 960, 8, 100);
  const CRect bar = pane->GetEventRect(clip, 0);
  EXPECT_EQ(bar, CRect(96, 27, 98, 128));
  auto hit = pane->HitTest(97, 60);
  EXPECT_EQ(hit.stream, clip);
  EXPECT_EQ(hit.index, 0);
  EXPECT_EQ(pane->HitTest(97, 10).stream, nullptr);
  EXPECT_EQ(pane->HitTest(99, 60).stream, nullptr);
  EXPECT_EQ(pane->HitTest(97, 60).tick, 970);
  EXPECT_TRUE(pane->GetEventRect(clip, 1).IsRectEmpty());
  pane->SetKind(kv::ctrlcombo::kWheel);
  Wheel(clip, 1920, 0);
  const int index = clip->FindEventAtTIME(1920, 0);
  EXPECT_EQ(pane->GetEventRect(clip, index), CRect(192, (16383 - 8192) / 128, 194, 16383 / 128 + 1));
  pane->OnUpdate(nullptr, 13, nullptr);
  EXPECT_EQ(pane->GetNowTick(), -1);
}

// On screen the now line is the pane's column at the now tick drawn inverted: hint 13 inside the
// view moves it, outside the view erases it and draws none.
TEST_F(ControllerPaneTest, Hint13MovesTheNowLineOnScreenAndOffTheRangeErasesIt) {
  pane->OnUpdate(nullptr, 13, std::make_unique<CHintObject>(13, static_cast<LONG>(-100)).get());
  pane->Invalidate();
  pane->UpdateWindow();
  CClientDC dc(pane);
  auto column = [&](int x) {
    std::vector<COLORREF> pixels;
    // The rows the test window shows of the pane.
    for (int y = 0; y < 160; y += 8) pixels.push_back(dc.GetPixel(x, y));
    return pixels;
  };
  auto inverted = [](std::vector<COLORREF> pixels) {
    for (COLORREF& c : pixels) c = RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c));
    return pixels;
  };
  const int a = pane->XOfTick(3000);
  const int b = pane->XOfTick(5000);
  const std::vector<COLORREF> plainA = column(a);
  const std::vector<COLORREF> plainB = column(b);
  CHintObject toA(13, static_cast<LONG>(3000));
  pane->OnUpdate(nullptr, 13, &toA);
  EXPECT_EQ(column(a), inverted(plainA));
  EXPECT_EQ(column(b), plainB);
  CHintObject toB(13, static_cast<LONG>(5000));
  pane->OnUpdate(nullptr, 13, &toB);
  EXPECT_EQ(column(a), plainA);
  EXPECT_EQ(column(b), inverted(plainB));
  CHintObject away(13, static_cast<LONG>(pane->GetRightTick() + 10));
  pane->OnUpdate(nullptr, 13, &away);
  EXPECT_EQ(column(a), plainA);
  EXPECT_EQ(column(b), plainB);
  EXPECT_EQ(pane->GetNowTick(), pane->GetRightTick() + 10);
}

// ---- the value tools ----

TEST_F(ControllerPaneTest, ALineDrawsOneControllerPerColumnWhereTheRowChanges) {
  Number(7);
  Controller(clip, 50, 7, 30);
  Controller(clip, 600, 10, 30);
  struct Case {
    const char* what;
    int tool;
    UINT keys;
  };
  for (const Case& c : {Case{"Draw with Shift", CNoteTool::kDraw, MK_SHIFT}, Case{"the Line tool", CNoteTool::kLine, 0}}) {
    SCOPED_TRACE(c.what);
    frame.SelectTool(c.tool);
    ASSERT_EQ(pane->GetTool()->GetKind(), c.tool);
    const std::vector<std::string> before = Events();
    const int entries = Entries();
    Stroke({CPoint(10, 0), CPoint(60, 70), CPoint(110, 127)}, c.keys);
    EXPECT_EQ(Entries(), entries + 1);
    EXPECT_EQ(LastEntryName(), "Controller einzeichnen");
    // The old 7 before the line, then one a column from 127 down to 0.
    std::vector<int> values = Values();
    ASSERT_EQ(values.size(), 102u);
    EXPECT_EQ(values[0], 30);
    EXPECT_EQ(values[1], 127);
    EXPECT_EQ(values.back(), 0);
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend() - 1));
    // Controller 10 in the line's time stays.
    const std::vector<std::string> events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "600 176 10 30 0"), events.end());
    ExpectExactUndo(before);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
  }
}

TEST_F(ControllerPaneTest, FreehandDrawsOnlyAtCrossedColumnsAndOnePerRun) {
  Number(7);
  frame.SelectTool(CNoteTool::kDraw);
  std::vector<CPoint> every3rd;
  for (int x = 100; x <= 130; x += 3) every3rd.push_back(CPoint(x, 200 - x));
  Stroke(every3rd);
  EXPECT_EQ(Values(), (std::vector<int>{27, 30, 33, 36, 39, 42, 45, 48, 51, 54, 57}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  Stroke({CPoint(200, 40), CPoint(210, 40), CPoint(250, 40)});
  EXPECT_EQ(Values(), (std::vector<int>{87}));
  // The channel written is the track's when the pane shows all.
  EXPECT_EQ(Events().front().substr(0, 9), "2000 178 ");
  // Scrub draws in this pane.
  frame.SelectTool(CNoteTool::kScrub);
  Stroke({CPoint(300, 10)});
  EXPECT_EQ(Values(), (std::vector<int>{87, 117}));
  // The wheel's centre row writes 8192, its top row 16383.
  pane->SetKind(kv::ctrlcombo::kWheel);
  Stroke({CPoint(400, 64)});
  Stroke({CPoint(500, 0)});
  EXPECT_EQ(Values(), (std::vector<int>{8192, 16383}));
}

TEST_F(ControllerPaneTest, VelocitiesAreDrawnOntoTheNotesAsOneEntryEvenWithoutNotes) {
  pane->SetKind(kv::ctrlcombo::kVelocity);
  frame.SelectTool(CNoteTool::kDraw);
  Note(clip, 960, 60, 480);
  Note(clip, 1920, 62, 480);
  Note(clip, 2880, 64, 480);
  const std::vector<std::string> before = Events();
  // The top row over the first note, row 60 over the second, the last row over the third; the
  // columns between crossed ones hold the earlier value.
  Stroke({CPoint(90, 0), CPoint(96, 0), CPoint(150, 60), CPoint(192, 60), CPoint(250, 127), CPoint(288, 127), CPoint(295, 127)});
  EXPECT_EQ(Values(), (std::vector<int>{127, 67, 1}));
  EXPECT_EQ(LastEntryName(), "Tonstärken einzeichen");
  ExpectExactUndo(before);
  const int entries = Entries();
  Stroke({CPoint(600, 50), CPoint(700, 50)});
  EXPECT_EQ(Entries(), entries + 1);
  EXPECT_EQ(LastEntryName(), "Tonstärken einzeichen");
  EXPECT_EQ(Values(), (std::vector<int>{127, 67, 1}));
}

TEST_F(ControllerPaneTest, EraseRemovesEveryMatchingEventInTheSweptTimeButNoVelocity) {
  Number(7);
  for (TIME t : {500, 1000, 1500, 3000}) Controller(clip, t, 7, 100);
  Controller(clip, 1200, 10, 100);
  Note(clip, 1100, 60, 240);
  frame.SelectTool(CNoteTool::kErase);
  const std::vector<std::string> before = Events();
  // A low sweep (far below the bars' tops) from 900 to 1600 takes 1000 and 1500 only.
  Stroke({CPoint(90, 190), CPoint(130, 195), CPoint(160, 199)});
  EXPECT_EQ(Values(), (std::vector<int>{100, 100}));
  EXPECT_EQ(Events().size(), before.size() - 2);
  EXPECT_EQ(LastEntryName(), "Controller löschen");
  ExpectExactUndo(before);
  // On velocities it only shows that nothing can go.
  pane->SetKind(kv::ctrlcombo::kVelocity);
  const int entries = Entries();
  Stroke({CPoint(100, 50), CPoint(120, 50)});
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "NODROP");
  EXPECT_EQ(Entries(), entries);
}

TEST_F(ControllerPaneTest, AFailedInsertionWarnsAndLeavesTheTrackAndAZeroWidthPaneDrawsNothing) {
  Number(7);
  Controller(clip, 500, 7, 30);
  kvtest::RecordingService boxes;
  frame.SelectTool(CNoteTool::kDraw);
  const std::vector<std::string> before = Events();
  const int entries = Entries();
  int calls = 0;
  CValueToolDraw::s_insert = [&](CStream*, int, CEvent*) { return ++calls < 3; };
  Stroke({CPoint(40, 10), CPoint(50, 20), CPoint(60, 30), CPoint(70, 40)});
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Kein Arbeitsspeicher verfügbar."}));
  EXPECT_EQ(Events(), before);
  EXPECT_EQ(Entries(), entries);
  // No column to draw into: the press starts no stroke.
  CValueToolDraw::s_insert = savedInsert;
  pane->MoveWindow(0, 330, 0, 200);
  Pump();
  ASSERT_EQ(pane->GetClientRectangle().Width(), 0);
  Stroke({CPoint(0, 10), CPoint(5, 20)});
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(Events(), before);
}

TEST_F(ControllerPaneTest, SelectTakesBarsByClickAndBandAndCtrlToggles) {
  Number(7);
  for (TIME t : {1000, 2000, 3000}) Controller(clip, t, 7, 100);
  Controller(clip, 4000, 7, 10);
  frame.SelectTool(CNoteTool::kSelect);
  CTrkEvtSelection& sel = *doc->GetDocSelection()->GetSelection();
  auto selected = [&] {
    std::vector<int> ticks;
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      TIME t = 0;
      clip->GetEventAtTicks(i, &t);
      if (sel.IsEventSelected(clip, i)) ticks.push_back(t);
    }
    return ticks;
  };
  Stroke({CPoint(100, 60)});
  EXPECT_EQ(selected(), (std::vector<int>{1000}));
  Stroke({CPoint(200, 60)}, MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1000, 2000}));
  Stroke({CPoint(100, 60)}, MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{2000}));
  // A band over values 50 and more from 1500 to 4500: 2000, 3000 (not the low one at 4000).
  Stroke({CPoint(150, 20), CPoint(300, 60), CPoint(450, 77)});
  EXPECT_EQ(selected(), (std::vector<int>{2000, 3000}));
  // With Ctrl the band toggles.
  Stroke({CPoint(50, 20), CPoint(250, 77)}, MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1000, 3000}));
}

}  // namespace

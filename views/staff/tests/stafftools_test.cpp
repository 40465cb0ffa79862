// The staff tools on a laid-out page without a window: the palette commands,
// drawing, moving, erasing, scrubbing and selecting, each edit checked in the
// stream and in the undo history.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/controls/staffdraw.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/undohistory.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "ui_test_util.h"
#include "views/staff/markdlgs.h"
#include "views/staff/staffpalette.h"
#include "views/staff/stafftool.h"
#include "midi/tests/engine_fixture.h"
#include "projfile/tests/midi_support.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using namespace kv::staffview;

class StaffToolTest : public kvtest::StaffConfigTest {
 protected:
  void SetUp() override {
    StaffConfigTest::SetUp();
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    settings = std::make_unique<CStaffDoc>();
    settings->SetResolution(2);
    settings->durationFill = 1;
    settings->durationTrim = 1;
    view = std::make_unique<CStaffView>();
    view->seq = seq;
    view->staffDoc = settings.get();
    view->document = doc.get();
    view->isDrumTrack = [](CTrack*) { return false; };
    view->findOrCreateStream = [](CSeq* s, int number) -> CStream* {
      CTrack* t = s->GetTrack(number);
      return t != nullptr && t->GetStreams()->GetCount() > 0 ? t->GetStreams()->GetItem(0) : nullptr;
    };
    view->showWarning = [this](int id, int) { warnings.push_back(id); };
    view->closeFrame = [this] { ++closes; };
    view->selection = [this] { return doc->GetDocSelection()->GetSelection(); };
    CStaffView::ToolHooks& h = view->tool;
    h.hasCapture = [this] { return captured; };
    h.capture = [this](bool take) { captured = take; };
    h.keyHeld = [this](int) { return ctrlHeld; };
    h.preview = [this](CTrack*, const CEvent& e) {
      sounds += (e.GetVelocity() == 0 ? "-" : "+") + std::to_string(CStaffView::GetEventKey(e)) + " ";
    };
    h.showStatus = [this](int id) { status = id; };
    h.dragDrop = [this](TIME dt, int dTrack, int dPitch, int flags) {
      drops.push_back(std::to_string(dt) + "/" + std::to_string(dTrack) + "/" + std::to_string(dPitch) + "/" +
                      std::to_string(flags));
    };
    h.deleteSelection = [this] { ++deletes; };
    track = CTrack::Create(seq, 0, 0);
    stream = CStream::Create(track, 1, CStream::kClipStream);
    stream->SetLength(CXTime(seq->GetTimeServer(), 3840 * 200));
    doc->RebuildTrackMap();
  }
  void TearDown() override {
    view.reset();
    doc.reset();
    StaffConfigTest::TearDown();
  }
  void Layout() {
    view->FreeLayout();
    if (view->trackEntryCount == 0) {
      track->m_nStaffClef = 10;
      auto* set = new CStaffView::TrackSet(16, 0, FALSE);
      set->SetAt(0, track);
      ASSERT_TRUE(view->AssignStaves(set));
    }
    view->clientWidth = 1100, view->clientHeight = 400;
    ASSERT_EQ(view->LayoutMeasures(-1, 1, 1100, nullptr), -1);
    view->LayoutStavesVertically(nullptr);
  }
  // The track and a second one shown, each on a treble staff.
  bool ShowBoth(CTrack* second) {
    track->m_nStaffClef = 10;
    second->m_nStaffClef = 10;
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    set->SetAt(0, track);
    set->SetAt(1, second);
    return view->AssignStaves(set);
  }
  // Client x of a tick of a laid-out measure, and y of a diatonic step (middle
  // C 35).
  int X(int slot, int offset) const { return MarkX(view->measures[slot], view->noteUnit, offset) - view->scrollOrigin[0]; }
  int Y(int step) const {
    return StepY(view->staves[0].y, view->staves[0].topLineStep, step, view->lineGap) - view->scrollOrigin[1];
  }
  // A note head's point: its anchor from the hit test.
  std::pair<int, int> Head(int slot, int offset, int step) {
    StaffHit hit;
    const int x = ColumnX(view->measures[slot], offset / 40) + view->noteUnit / 2 - view->scrollOrigin[0];
    EXPECT_EQ(view->HitTest(1, x, Y(step), &hit, false, false, true), kHitNote)
        << slot << " " << offset << " [" << kvtest::Describe(*view, 0, slot) << "] count " << view->measureCount << " y "
        << Y(step) << " st " << (int)view->staves[0].topLineStep << " pitch " << hit.pitch;
    return {hit.anchorX, hit.anchorY};
  }
  // The stream as "key@tick:duration" (pedal marks "cc64=value@tick").
  std::string Events() {
    std::string out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME at = 0;
      const CEvent* e = stream->GetEventAtTicks(i, &at);
      if (!out.empty()) out += " ";
      if (e->GetKind() == CEvent::kController) {
        out += "cc" + std::to_string(e->GetDataByte(0)) + "=" + std::to_string(e->GetDataByte(1)) + "@" + std::to_string(at);
      } else {
        out += std::to_string(CStaffView::GetEventKey(*e)) + "@" + std::to_string(at) + ":" + std::to_string(e->GetDuration());
      }
    }
    return out;
  }
  // The stream's texts of a kind as "text@tick".
  std::string Texts(int kind) {
    std::string out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME at = 0;
      const CEvent* e = stream->GetEventAtTicks(i, &at);
      if (e->GetKind() == kind) out += std::string(out.empty() ? "" : " ") + e->GetText() + "@" + std::to_string(at);
    }
    return out;
  }
  // The project as a MIDI file stores it, with the marks that such a file leaves out.
  std::string Stored() {
    int status = 0;
    const kvtest::Bytes bytes = kvtest::WriteBytes(seq, 1, &status);
    EXPECT_EQ(status, 21) << "written";
    std::string out(bytes.begin(), bytes.end());
    out += Texts(CEvent::kExpression);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      TIME at = 0;
      const CEvent* e = stream->GetEventAtTicks(i, &at);
      if (e->GetKind() == CEvent::kHairpin)
        out += " <" + std::to_string(e->GetHairpinDirection()) + "@" + std::to_string(at) + ":" + std::to_string(e->GetDuration());
    }
    return out;
  }
  int Steps() { return doc->GetUndoHistory().GetCount(); }
  CTrkEvtSelection& Sel() { return *doc->GetDocSelection()->GetSelection(); }
  void Click(int x, int y, UINT flags = MK_LBUTTON) {
    view->currentTool->OnLButtonDown(view.get(), flags, x, y);
    view->currentTool->OnLButtonUp(view.get(), flags & ~MK_LBUTTON, x, y);
  }
  void Drag(std::pair<int, int> from, std::pair<int, int> to, UINT flags = MK_LBUTTON) {
    view->currentTool->OnLButtonDown(view.get(), flags, from.first, from.second);
    view->currentTool->OnMouseMove(view.get(), flags, (from.first + to.first) / 2, (from.second + to.second) / 2);
    view->currentTool->OnMouseMove(view.get(), flags, to.first, to.second);
    view->currentTool->OnLButtonUp(view.get(), flags & ~MK_LBUTTON, to.first, to.second);
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  std::unique_ptr<CStaffDoc> settings;
  std::unique_ptr<CStaffView> view;
  CTrack* track = nullptr;
  CStream* stream = nullptr;
  bool captured = false;
  bool ctrlHeld = false;
  std::vector<int> warnings;
  int closes = 0;
  std::string sounds;
  int status = 0;
  std::vector<std::string> drops;
  int deletes = 0;
};

TEST_F(StaffToolTest, ThePaletteFollowsTheResolutionAndCombinesDotAndTriplet) {
  // The view starts with the draw tool and the quarter note.
  ASSERT_NE(view->currentTool, nullptr);
  EXPECT_TRUE(view->IsCommandChecked(kCmdDrawTool));
  EXPECT_TRUE(view->IsCommandChecked(kCmdQuarter));
  settings->SetResolution(1);
  struct Case {
    UINT command;
    bool enabled;
  };
  for (const Case c : {Case{kCmdWhole, true}, Case{kCmdEighth, true}, Case{kCmdSixteenth, false}, Case{kCmdThirtySecond, false}})
    EXPECT_EQ(view->IsCommandEnabled(c.command), c.enabled) << c.command;
  view->OnPaletteCommand(kCmdEighth);
  EXPECT_FALSE(view->IsCommandEnabled(kCmdDot));
  EXPECT_FALSE(view->IsCommandEnabled(kCmdTriplet));
  view->OnPaletteCommand(kCmdWhole);
  EXPECT_TRUE(view->IsCommandEnabled(kCmdDot));
  EXPECT_FALSE(view->IsCommandEnabled(kCmdTriplet));
  view->OnPaletteCommand(kCmdQuarter);
  EXPECT_TRUE(view->IsCommandEnabled(kCmdTriplet));
  EXPECT_EQ(status, 16967);

  struct Sequence {
    const char* name;
    std::vector<UINT> commands;
    int grid;
    bool dotted;
    int duration;
  };
  const Sequence sequences[] = {
      {"a quarter", {kCmdQuarter}, 32, false, 960},
      {"dotted", {kCmdQuarter, kCmdDot}, 32, true, 1440},
      {"dot then triplet", {kCmdQuarter, kCmdDot, kCmdTriplet}, 48, false, 640},
      {"triplet then dot", {kCmdQuarter, kCmdTriplet, kCmdDot}, 32, true, 1440},
      {"a note value clears both", {kCmdQuarter, kCmdTriplet, kCmdHalf}, 32, false, 1920},
      {"dot twice", {kCmdEighth, kCmdDot, kCmdDot}, 32, false, 480},
  };
  for (const Sequence& s : sequences) {
    for (UINT command : s.commands) view->OnPaletteCommand(command);
    EXPECT_EQ(view->insertGridValue(), s.grid) << s.name;
    EXPECT_EQ(view->insertDotted, s.dotted) << s.name;
    EXPECT_EQ(view->insertDuration, s.duration) << s.name;
    EXPECT_EQ(view->IsCommandChecked(kCmdTriplet), s.grid == 48) << s.name;
  }
  // Item modes keep the insertion settings; pedal mode needs the pedal marks
  // shown.
  view->OnPaletteCommand(kCmdLyric);
  EXPECT_EQ(status, 16968);
  EXPECT_TRUE(view->IsCommandChecked(kCmdLyric));
  EXPECT_FALSE(view->IsCommandEnabled(kCmdDot));
  EXPECT_EQ(view->insertDuration, 480);
  settings->showPedalEvents = 0;
  EXPECT_FALSE(view->IsCommandEnabled(kCmdPedal));
  settings->showPedalEvents = 1;
  EXPECT_TRUE(view->IsCommandEnabled(kCmdPedal));
}

TEST_F(StaffToolTest, ToolCommandsSizeStepsAndDurationSwitches) {
  captured = true;
  view->ChooseTool(kCmdSelectTool);
  EXPECT_FALSE(captured) << "the running action is cancelled";
  EXPECT_TRUE(view->IsCommandChecked(kCmdSelectTool));
  EXPECT_FALSE(view->IsCommandChecked(kCmdDrawTool));
  EXPECT_EQ(status, 16962);
  for (auto [command, text] : {std::pair{kCmdScrubTool, 16963}, {kCmdDrawTool, 16964}, {kCmdEraseTool, 16965}}) {
    view->ChooseTool(command);
    EXPECT_TRUE(view->IsCommandChecked(command));
    EXPECT_EQ(status, text);
  }
  struct Size {
    int size;
    UINT command;
    bool shift;
    int next;
  };
  for (const Size s : {Size{26, 33018, false, 25}, Size{26, 33018, true, 7}, Size{7, 33018, false, 7},
                       Size{127, 33019, false, 128}, Size{128, 33019, false, 128}, Size{20, 33019, true, 128}})
    EXPECT_EQ(CStaffView::NextDisplaySize(s.size, s.command, s.shift), s.next) << s.size << " " << s.command;
  view->pointSize = 128;
  EXPECT_FALSE(view->IsCommandEnabled(33019));
  view->pointSize = 7;
  EXPECT_FALSE(view->IsCommandEnabled(33018));
  EXPECT_TRUE(view->IsCommandEnabled(33019));
  view->ToggleDurationSetting(kCmdFill);
  EXPECT_FALSE(view->IsCommandChecked(kCmdFill));
  view->ToggleDurationSetting(kCmdTrim);
  EXPECT_FALSE(view->IsCommandChecked(kCmdTrim));
  // Saved: the next settings read start from them.
  CStaffDoc again;
  again.LoadSettings();
  EXPECT_EQ(again.durationFill, 0);
  EXPECT_EQ(again.durationTrim, 0);
}

TEST_F(StaffToolTest, DrawInsertsNotesTripletGroupsAndPedalMarksAsOneEntryEach) {
  Layout();
  const int before = Steps();
  Click(X(3, 0), Y(39));
  EXPECT_EQ(Events(), "67@7680:960");
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_FALSE(captured);
  EXPECT_NE(sounds.find("+67"), std::string::npos) << "the note sounds while the button is down";
  EXPECT_NE(sounds.find("-67"), std::string::npos) << sounds;

  // Eighth triplets: a click on the start of a group writes the group.
  view->OnPaletteCommand(kCmdEighth);
  view->OnPaletteCommand(kCmdTriplet);
  Layout();
  Click(X(4, 960), Y(41));
  EXPECT_EQ(Events(), "67@7680:960 71@12480:320 71@12800:320 71@13120:320");
  EXPECT_EQ(Steps(), before + 2);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Events(), "67@7680:960");
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  Layout();
  // Inside a group, on its second third: one note, snapped to the triplet eighth's grid.
  EXPECT_EQ(view->snapValue, 320);
  Click(X(5, 400), Y(41));
  EXPECT_EQ(Events(), "67@7680:960 71@12480:320 71@12800:320 71@13120:320 71@15680:320");

  // A new pedal mark brings its release two quarters later.
  stream->RemoveAll();
  view->OnPaletteCommand(kCmdPedal);
  Layout();
  const StaffRecord& staff = view->staves[0];
  const int pedalY = staff.bottomExtent + view->lineGap / 2 + view->lineGap - view->scrollOrigin[1];
  const int steps = Steps();
  Click(X(2, 0), pedalY);
  EXPECT_EQ(Events(), "cc64=127@3840 cc64=0@5760");
  EXPECT_EQ(Steps(), steps + 1);
  // A copy of a pedal mark (Ctrl) brings none.
  Layout();
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON | MK_CONTROL, X(2, 0), pedalY);
  view->currentTool->OnLButtonUp(view.get(), MK_CONTROL, X(3, 0), pedalY);
  EXPECT_EQ(Events(), "cc64=127@3840 cc64=0@5760 cc64=127@7680");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(StaffToolTest, DrawMovesCopiesAndLeavesTiedHeadsAlone) {
  settings->chanSeparateVoices = 0;
  kvtest::AddNote(stream, 0, 67, 960, 2, 90);
  kvtest::AddNote(stream, 3840 - 960, 74,
                  1920);  // its second head is tied over the bar line
  Layout();
  const int before = Steps();
  // One step up, at the same time: D.
  Drag(Head(1, 0, 39), {X(1, 0), Y(40) - 1});
  EXPECT_EQ(Events(), "69@0:960 74@2880:1920");
  EXPECT_EQ(Steps(), before + 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Events(), "67@0:960 74@2880:1920");
  EXPECT_EQ(view->pickedStream, nullptr);

  // A wobble within half a step on the same line changes nothing.
  Layout();
  const auto head = Head(1, 0, 39);
  Drag(head, {head.first + 2, head.second});
  EXPECT_EQ(Events(), "67@0:960 74@2880:1920");
  EXPECT_EQ(Steps(), before + 1);

  // Ctrl: a copy with the note's duration, channel and velocity where the
  // button is let go.
  Drag(head, {X(3, 960), Y(41)}, MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(Events(), "67@0:960 74@2880:1920 71@8640:960");
  const CEvent* copy = stream->GetChildAt(2);
  EXPECT_EQ(copy->GetChannel(), 2);
  EXPECT_EQ(copy->GetVelocity(), 90);

  // The tied second head: the warning, nothing else.
  Layout();
  StaffHit hit;
  ASSERT_EQ(
      view->HitTest(1, view->measures[2].startX + view->noteUnit / 2 - view->scrollOrigin[0], Y(43), &hit, false, false, true),
      kHitTiedNote);
  Click(hit.anchorX, hit.anchorY);
  EXPECT_EQ(warnings, std::vector<int>{kIdsFirstTiedHead});
  EXPECT_FALSE(captured);
  EXPECT_EQ(Events(), "67@0:960 74@2880:1920 71@8640:960");

  // Delete during a drag removes the picked note; Esc leaves it.
  Layout();
  const auto copied = Head(3, 960, 41);
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, copied.first, copied.second);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, copied.first, Y(43) - 1);
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kCancel, 0, 0);
  EXPECT_EQ(Events(), "67@0:960 74@2880:1920 71@8640:960");
  const int steps = Steps();
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, copied.first, copied.second);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, copied.first, Y(43) - 1);
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kDelete, 0, 0);
  EXPECT_EQ(Events(), "67@0:960 74@2880:1920");
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_FALSE(captured);
}

// Typed lyrics: a click under a note opens the entry there; Space and "-" store the syllable and
// go on to the next note ("-" stays with it), Enter ends; Space after the last note beeps and the
// entry stays on it, where an emptied text removes the lyric; Esc changes nothing. Each change is
// one undo entry.
TEST_F(StaffToolTest, LyricsAreTypedFromNoteToNote) {
  for (TIME t : {0, 960, 1920}) kvtest::AddNote(stream, t, 67, 960);
  view->OnPaletteCommand(kCmdLyric);
  Layout();
  struct Answer {
    const char* text;
    UINT key;
    bool commit = true;
  };
  std::vector<Answer> answers;
  std::vector<std::string> offered;
  std::vector<int> boxX;
  int beeps = 0;
  view->tool.beep = [&] { ++beeps; };
  view->tool.editText = [&](const RECT& box, bool expression, CString* text, UINT* key) {
    EXPECT_FALSE(expression);
    offered.push_back(text->GetString());
    boxX.push_back((box.left + box.right) / 2);
    if (answers.empty()) return false;
    const Answer a = answers.front();
    answers.erase(answers.begin());
    *text = a.text;
    *key = a.key;
    return a.commit;
  };
  // The keys go back to the frame once, when the whole entry has ended.
  std::vector<size_t> handOffs;
  view->tool.handFocusToFrame = [&] { handOffs.push_back(offered.size()); };
  const int lyricY = view->staves[0].bottomExtent - view->scrollOrigin[1] + 2;
  const int before = Steps();
  answers = {{"la", ' '}, {"ta-", '-'}, {"x", VK_RETURN}};
  Click(Head(1, 0, 39).first, lyricY);
  EXPECT_EQ(handOffs, std::vector<size_t>{3});
  EXPECT_EQ(Texts(CEvent::kLyric), "la@0 ta-@960 x@1920");
  EXPECT_EQ(offered, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(Steps(), before + 3);
  EXPECT_LT(boxX[0], boxX[1]);
  EXPECT_LT(boxX[1], boxX[2]);
  EXPECT_EQ(beeps, 0);

  // On the last note's lyric: Space beeps and stays; the emptied text and Enter remove it.
  Layout();
  offered.clear();
  answers = {{"y", ' '}, {"", VK_RETURN}};
  Click(Head(1, 1920, 39).first, lyricY);
  EXPECT_EQ(offered, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Texts(CEvent::kLyric), "la@0 ta-@960");
  EXPECT_EQ(Steps(), before + 5);
  // Shift+Tab goes back a note; Esc there ends with nothing changed.
  Layout();
  offered.clear();
  answers = {{"TA", VK_TAB}, {"LA", VK_ESCAPE, false}};
  view->tool.keyHeld = [](int key) { return key == VK_SHIFT; };
  Click(Head(1, 960, 39).first, lyricY);
  EXPECT_EQ(offered, (std::vector<std::string>{"ta-", "la"}));
  EXPECT_EQ(handOffs, (std::vector<size_t>{3, 2, 2})) << "Esc ends the entry as well";
  EXPECT_EQ(Texts(CEvent::kLyric), "la@0 TA@960");
  EXPECT_EQ(Steps(), before + 6);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Texts(CEvent::kLyric), "la@0 ta-@960");
  EXPECT_TRUE(warnings.empty());
}

// Expression marks: typed at a free place of the expression row, stepping to the track's next
// mark; with none further the entry beeps and stays on the mark just written.
TEST_F(StaffToolTest, ExpressionMarksAreTypedAndSteppedThrough) {
  for (TIME t : {0, 960, 1920, 2880}) kvtest::AddNote(stream, t, 67, 960);
  CEvent later(CEvent::kExpression);
  later.SetText("f");
  later.SetXTime(2880);
  ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &later));
  view->OnPaletteCommand(kCmdDynamic);
  Layout();
  std::vector<std::string> offered;
  std::vector<std::pair<const char*, UINT>> answers = {{"p", VK_TAB}, {"ff", VK_TAB}, {"ff", VK_RETURN}};
  int beeps = 0;
  view->tool.beep = [&] { ++beeps; };
  view->tool.editText = [&](const RECT&, bool expression, CString* text, UINT* key) {
    EXPECT_TRUE(expression);
    offered.push_back(text->GetString());
    if (answers.empty()) return false;
    *text = answers.front().first;
    *key = answers.front().second;
    answers.erase(answers.begin());
    return true;
  };
  const int exprY = view->staves[0].bottomExtent + 2 * view->lineGap - view->scrollOrigin[1] + 2;
  const int before = Steps();
  Click(X(1, 0), exprY);
  EXPECT_EQ(Texts(CEvent::kExpression), "p@0 ff@2880");
  EXPECT_EQ(offered, (std::vector<std::string>{"", "f", "ff"}));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Steps(), before + 2);
}

TEST_F(StaffToolTest, EraseTakesEachItemItPassesAndWarnsWhenTheRemovalFails) {
  for (int k = 0; k < 3; ++k) kvtest::AddNote(stream, 3840 * 2 + 960 * k, 67, 960);
  kvtest::AddNote(stream, 3840 - 960, 74, 1920);
  Layout();
  view->ChooseTool(kCmdEraseTool);
  const int before = Steps();
  // The tied continuation head is left alone.
  StaffHit hit;
  ASSERT_EQ(
      view->HitTest(1, view->measures[2].startX + view->noteUnit / 2 - view->scrollOrigin[0], Y(43), &hit, false, false, true),
      kHitTiedNote);
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, hit.anchorX, hit.anchorY);
  EXPECT_EQ(Steps(), before);
  // Without the button nothing goes.
  const auto a = Head(3, 0, 39), b = Head(3, 960, 39), c = Head(3, 1920, 39);
  view->currentTool->OnMouseMove(view.get(), 0, a.first, a.second);
  EXPECT_EQ(Steps(), before);
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, a.first, a.second);
  Layout();
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, b.first, b.second);
  Layout();
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, c.first, c.second);
  view->currentTool->OnLButtonUp(view.get(), 0, c.first, c.second);
  EXPECT_EQ(Events(), "74@2880:1920");
  EXPECT_EQ(Steps(), before + 3);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(stream->GetEventCount(), 2);
  // The first head of the tied pair takes the note.
  Layout();
  const auto tied = Head(1, 2880, 43);
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, tied.first, tied.second);
  EXPECT_EQ(stream->GetEventCount(), 1);
  EXPECT_TRUE(warnings.empty());
  // A page behind its stream: the removal fails, the warning and the frame
  // closes.
  Layout();
  const auto last = Head(3, 1920, 39);
  stream->RemoveAll();
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, last.first, last.second);
  EXPECT_EQ(warnings, std::vector<int>{kIdsNoMemory});
  EXPECT_EQ(closes, 1);
}

// The scrub through the view's own sounding: every note it crosses goes out on the track's port
// and channel and is stopped again, the last one at the release.
TEST_F(StaffToolTest, AScrubIsHeardOnTheTracksOutputAndEveryNoteStops) {
  kvtest::TempDir config;
  kv::SetConfigRootForTesting(config.Path());
  WritePrivateProfileStringA("MIDI Output Devices", "0", "Out A", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "0", kSeqIniName);
  {
    kvtest::LoopbackEngine engine({}, {{"Out A"}});
    ASSERT_TRUE(engine.Ready());
    view->tool.preview = CStaffView::PreviewEvent;
    track->SetPort(0);
    track->GetStrip().SetChannel(2);
    kvtest::AddNote(stream, 0, 60, 960);
    kvtest::AddNote(stream, 960, 62, 960);
    kvtest::AddNote(stream, 1920, 64, 960);
    Layout();
    CStaffToolScrub::ScrubToTime(view.get(), 100, 10, false);
    CStaffToolScrub::ScrubToTime(view.get(), 2000, 200, false);
    CStaffToolScrub::ScrubToTime(view.get(), 0x7FFFFFFF, kNoX, false);
    std::string heard;
    for (const kv::seqcore::LoopbackMessage& m : engine.loopback->TakeSent()) {
      if (m.bytes.size() != 3 || (m.bytes[0] & 0xE0) != 0x80) continue;
      const bool on = (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
      heard += (on ? "+" : "-") + std::to_string(m.bytes[1]) + "/" + std::to_string(m.bytes[0] & 0x0F) + " ";
    }
    EXPECT_EQ(heard, "+60/2 -60/2 +62/2 -62/2 +64/2 -64/2 ");
  }
  kv::SetConfigRootForTesting("");
}

// A gesture takes its notes once: a note added while it lasts is still met, and so is one that
// took another's place (the count unchanged) once the project says it changed.
TEST_F(StaffToolTest, AScrubMeetsTheNotesOfItsStreamAsTheyAreAtEachStep) {
  kvtest::AddNote(stream, 0, 60, 960);
  Layout();
  CStaffToolScrub::ScrubToTime(view.get(), 100, 10, false);
  EXPECT_EQ(sounds, "+60 ");
  sounds.clear();
  kvtest::AddNote(stream, 960, 62, 960);
  CStaffToolScrub::ScrubToTime(view.get(), 1000, 20, false);
  EXPECT_EQ(sounds, "-60 +62 ");
  sounds.clear();
  stream->RemoveAll();
  kvtest::AddNote(stream, 0, 60, 960);
  kvtest::AddNote(stream, 1920, 64, 960);
  view->OnHint(14, 0, stream);
  CStaffToolScrub::ScrubToTime(view.get(), 2000, 30, false);
  EXPECT_EQ(sounds, "+64 ");
  sounds.clear();
  CStaffToolScrub::ScrubToTime(view.get(), 0x7FFFFFFF, kNoX, false);
  EXPECT_EQ(sounds, "-64 ");
}

TEST_F(StaffToolTest, ScrubSoundsWhatItCrossesAndStopsAtRelease) {
  kvtest::AddNote(stream, 0, 60, 960);
  kvtest::AddNote(stream, 960, 62, 960);
  kvtest::AddNote(stream, 1920, 64, 30);  // shorter than the minimum highlight
  kvtest::AddNote(stream, 3840, 65, 960);
  Layout();
  CStaffToolScrub::ScrubToTime(view.get(), 100, 10, false);
  EXPECT_EQ(sounds, "+60 ");
  sounds.clear();
  // Jumping over the D and the short E: each sounds and stops.
  CStaffToolScrub::ScrubToTime(view.get(), 3000, 200, false);
  EXPECT_EQ(sounds, "-60 +62 -62 +64 -64 ");
  sounds.clear();
  CStaffToolScrub::ScrubToTime(view.get(), 3900, 300, false);
  EXPECT_EQ(sounds, "+65 ");
  sounds.clear();
  // The end stops what still sounds.
  CStaffToolScrub::ScrubToTime(view.get(), 0x7FFFFFFF, kNoX, false);
  EXPECT_EQ(sounds, "-65 ");
  sounds.clear();
  // A short note sounds for the minimum length.
  CStaffToolScrub::ScrubToTime(view.get(), 1920 + 100, 10, false);
  EXPECT_EQ(sounds, "+64 ");
  CStaffToolScrub::ScrubToTime(view.get(), 0x7FFFFFFF, kNoX, false);
  EXPECT_EQ(sounds, "+64 -64 ");

  // Through the tool: the press captures, the release ends and frees the
  // pointer.
  std::vector<std::pair<int, int>> lines;
  view->tool.scrubLine = [&](int from, int to) { lines.push_back({from, to}); };
  view->ChooseTool(kCmdScrubTool);
  sounds.clear();
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, X(1, 480), Y(43));
  EXPECT_TRUE(captured);
  EXPECT_TRUE(view->scrubbing);
  EXPECT_EQ(sounds, "+60 ");
  view->currentTool->OnLButtonUp(view.get(), 0, X(1, 480), Y(43));
  EXPECT_FALSE(captured);
  EXPECT_FALSE(view->scrubbing);
  EXPECT_EQ(sounds, "+60 -60 ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back().second, kNoX) << "the line is gone";

  // Held past the right edge: the page scrolls on at every move that comes while the pointer
  // stays outside, and the scrub goes on at the edge.
  int delays = 0;
  view->tool.delayDragStart = [&] { ++delays; };
  const TIME start = view->layoutStartTick;
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, X(1, 480), Y(43));
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, view->clientWidth + 20, Y(43));
  const TIME once = view->layoutStartTick;
  EXPECT_GT(once, start);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, view->clientWidth + 20, Y(43));
  EXPECT_GT(view->layoutStartTick, once);
  EXPECT_EQ(delays, 2);
  EXPECT_TRUE(view->scrubbing);
  view->currentTool->OnLButtonUp(view.get(), 0, view->clientWidth + 20, Y(43));
  EXPECT_FALSE(view->scrubbing);
  EXPECT_FALSE(captured);
  EXPECT_EQ(lines.back().second, kNoX);
}

TEST_F(StaffToolTest, SelectClicksDragsAndTheirLimits) {
  kvtest::AddNote(stream, 0, 67, 960);
  kvtest::AddNote(stream, 960, 71, 960);
  Layout();
  view->ChooseTool(kCmdSelectTool);
  const auto c = Head(1, 0, 39), e = Head(1, 960, 41);
  Click(c.first, c.second);
  EXPECT_TRUE(Sel().IsEventSelected(stream, 0));
  Click(e.first, e.second);
  EXPECT_FALSE(Sel().IsEventSelected(stream, 0)) << "a plain click selects only the note";
  EXPECT_TRUE(Sel().IsEventSelected(stream, 1));
  Click(c.first, c.second, MK_LBUTTON | MK_SHIFT);
  EXPECT_TRUE(Sel().IsEventSelected(stream, 0));
  EXPECT_TRUE(Sel().IsEventSelected(stream, 1));
  // Ctrl+click on a selected note takes it out at the release, not when a drag
  // started.
  Click(c.first, c.second, MK_LBUTTON | MK_CONTROL);
  EXPECT_FALSE(Sel().IsEventSelected(stream, 0));
  EXPECT_TRUE(Sel().IsEventSelected(stream, 1));

  // A drag of E a line up and a beat on: one diatonic step, 960 ticks, moved.
  Drag(e, {X(1, 1920), Y(42) - 1});
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], "960/0/1/32");
  // With Ctrl held at release it copies.
  Drag(e, {X(1, 1920), Y(42) - 1}, MK_LBUTTON | MK_CONTROL);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1], "960/0/1/33");
  EXPECT_TRUE(Sel().IsEventSelected(stream, 1)) << "Ctrl at a drag's release copies, it does not deselect";
  // The timer starts the drag without a move; Delete then deletes, Esc changes
  // nothing.
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, e.first, e.second);
  view->currentTool->OnTimer(view.get(), CStaffTool::kTimerDrag);
  EXPECT_EQ(static_cast<CStaffToolSelect*>(view->currentTool.get())->mode, 2);
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kDelete, 0, 0);
  EXPECT_EQ(deletes, 1);
  ctrlHeld = true;
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, e.first, e.second);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, e.first, e.second - 10);
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kDelete, 0, 0);
  EXPECT_EQ(deletes, 1) << "not with Ctrl";
  ctrlHeld = false;
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, e.first, e.second);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, X(1, 2880), Y(43));
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kCancel, 0, 0);
  EXPECT_EQ(drops.size(), 2u);
  EXPECT_FALSE(captured);

  // Refused: C at 0 and E selected, E a beat earlier would put C before time 0.
  Click(c.first, c.second, MK_LBUTTON | MK_SHIFT);
  Drag(e, {X(1, 0), Y(41)});
  EXPECT_EQ(drops.size(), 2u) << drops.back();
  // Both a step down is fine.
  Drag(e, {e.first, Y(40)});
  ASSERT_EQ(drops.size(), 3u);
  EXPECT_EQ(drops[2], "0/0/-1/32");
}

}  // namespace

namespace {
// The limits of a drop and what a drag moves: the pitch range of the selected notes, the shown
// tracks, semitones with the right button, and marks that keep their row.
TEST_F(StaffToolTest, SelectDragsStayInsideThePitchesAndTracksAndMarksKeepTheirRow) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* lower = CStream::Create(second, 1, CStream::kClipStream);
  lower->SetLength(CXTime(seq->GetTimeServer(), 3840 * 200));
  doc->RebuildTrackMap();
  kvtest::AddNote(stream, 0, 67, 960);     // 0: G4
  kvtest::AddNote(stream, 1920, 127, 10);  // 1: the top of the range
  kvtest::AddNote(stream, 2880, 0, 10);    // 2: the bottom of the range
  kvtest::AddNote(lower, 0, 67, 960);
  CEvent lyric(CEvent::kLyric);
  lyric.SetText("la");
  lyric.SetXTime(0);
  ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &lyric));
  ASSERT_TRUE(ShowBoth(second));
  Layout();
  view->ChooseTool(kCmdSelectTool);
  const auto g4 = Head(1, 0, 39);
  const int beat2 = X(1, 960);  // free on both staves
  const int lowerY = StepY(view->staves[1].y, view->staves[1].topLineStep, 39, view->lineGap) - view->scrollOrigin[1];
  const auto only = [&](std::initializer_list<std::pair<CStream*, int>> events) {
    Sel().DeselectAll();
    for (auto [s, i] : events) Sel().SelectEvent(s, i);
  };
  struct Case {
    const char* name;
    std::initializer_list<std::pair<CStream*, int>> selected;
    std::pair<int, int> to;
    const char* drop;  // nullptr: refused
  };
  const Case cases[] = {
      {"a step up", {{stream, 0}}, {beat2, Y(40)}, "960/0/1/32"},
      {"the top note would pass 127", {{stream, 0}, {stream, 1}}, {beat2, Y(40)}, nullptr},
      {"the bottom note would pass 0", {{stream, 0}, {stream, 2}}, {beat2, Y(38)}, nullptr},
      {"onto the next track", {{stream, 0}}, {beat2, lowerY}, "960/1/0/32"},
      {"the lower track's note has no track below", {{stream, 0}, {lower, 0}}, {beat2, lowerY}, nullptr},
  };
  // Pressed, 3 pixels to start the drag, then to the target.
  const auto drag = [&](std::pair<int, int> from, std::pair<int, int> to) {
    view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, from.first, from.second);
    view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, from.first + 3, from.second);
    view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, to.first, to.second);
    view->currentTool->OnLButtonUp(view.get(), 0, to.first, to.second);
  };
  for (const Case& c : cases) {
    only(c.selected);
    drops.clear();
    drag(g4, c.to);
    if (c.drop == nullptr) {
      EXPECT_TRUE(drops.empty()) << c.name << " " << drops.front();
    } else {
      ASSERT_EQ(drops.size(), 1u) << c.name;
      EXPECT_EQ(drops[0], c.drop) << c.name;
    }
    EXPECT_FALSE(captured) << c.name;
  }
  // The right button during the drag: semitones, G4 to A4 is 2, flag 8.
  only({{stream, 0}});
  drops.clear();
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, g4.first, g4.second);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, g4.first, g4.second - 4);
  view->currentTool->SetChromatic();
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, beat2, Y(40));
  view->currentTool->OnLButtonUp(view.get(), 0, beat2, Y(40));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], "960/0/2/40");
  // A lyric dragged a beat on and up into the staff keeps its row: no pitch change.
  Layout();
  StaffHit hit;
  const int lyricY = view->staves[0].bottomExtent - view->scrollOrigin[1] + 2;
  ASSERT_EQ(view->HitTest(1, g4.first, lyricY, &hit, false, false, true), kHitLyric);
  only({});
  drops.clear();
  drag({hit.anchorX, hit.anchorY}, {X(1, 960), Y(41)});
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], "960/0/0/32");
}

// Each kind of edit of the tools is one undo step, and Undo and Redo give back the stored
// project byte for byte.
TEST_F(StaffToolTest, EveryToolEditIsOneUndoStepThatGivesTheStoredProjectBack) {
  kvtest::AddNote(stream, 0, 67, 960);
  kvtest::AddNote(stream, 960, 71, 960);
  view->tool.editText = [](const RECT&, bool expression, CString* text, UINT* key) {
    *text = expression ? "mf" : "so";
    *key = VK_RETURN;
    return true;
  };
  const int lyricY = [&] {
    Layout();
    return view->staves[0].bottomExtent - view->scrollOrigin[1] + 2;
  }();
  const int exprY = view->staves[0].bottomExtent + 2 * view->lineGap - view->scrollOrigin[1] + 2;
  const int pedalY = view->staves[0].bottomExtent + view->lineGap / 2 + view->lineGap - view->scrollOrigin[1];
  const auto stored = [&] { return Stored(); };
  struct Edit {
    const char* name;
    std::function<void()> run;
  };
  const Edit edits[] = {
      {"a note drawn", [&] { Click(X(3, 0), Y(39)); }},
      {"a note moved a step up", [&] { Drag(Head(1, 0, 39), {X(1, 0), Y(40) - 1}); }},
      {"a note copied", [&] { Drag(Head(1, 960, 41), {X(2, 960), Y(41)}, MK_LBUTTON | MK_CONTROL); }},
      {"a lyric typed", [&] {
         view->OnPaletteCommand(kCmdLyric);
         Layout();
         Click(Head(1, 960, 41).first, lyricY);
       }},
      {"an expression mark typed", [&] {
         view->OnPaletteCommand(kCmdDynamic);
         Layout();
         Click(X(2, 0), exprY);
       }},
      {"a pedal mark with its release", [&] {
         view->OnPaletteCommand(kCmdPedal);
         Layout();
         Click(X(4, 0), pedalY);
       }},
      {"a note erased", [&] {
         view->ChooseTool(kCmdEraseTool);
         const auto head = Head(1, 960, 41);
         view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, head.first, head.second);
         view->currentTool->OnLButtonUp(view.get(), 0, head.first, head.second);
         view->ChooseTool(kCmdDrawTool);
         view->OnPaletteCommand(kCmdQuarter);
       }},
  };
  for (const Edit& e : edits) {
    Layout();
    const std::string before = stored();
    const int steps = Steps();
    e.run();
    const std::string after = stored();
    EXPECT_NE(after, before) << e.name;
    EXPECT_EQ(Steps(), steps + 1) << e.name;
    ASSERT_TRUE(doc->GetUndoHistory().Undo()) << e.name;
    EXPECT_EQ(stored(), before) << e.name;
    ASSERT_TRUE(doc->GetUndoHistory().Redo()) << e.name;
    EXPECT_EQ(stored(), after) << e.name;
  }
  EXPECT_TRUE(warnings.empty());
}

// A mark edited in its dialog from the view: one undo step that gives the stored project back;
// an edited hairpin becomes the draw tool's hairpin, a cancelled edit changes nothing.
TEST_F(StaffToolTest, AMarkEditedInItsDialogIsOneUndoStepAndAHairpinBecomesTheTemplate) {
  CEvent crescendo(CEvent::kHairpin);
  crescendo.SetHairpinDirection(1);
  crescendo.SetDuration(960);
  crescendo.SetXTime(1920);
  ASSERT_TRUE(stream->InsertEventAt(0, &crescendo));
  CEvent mark(CEvent::kExpression);
  mark.SetText("p");
  mark.SetXTime(0);
  ASSERT_TRUE(stream->InsertEventAt(0, &mark));
  const CEvent templateBefore = CStaffView::HairpinTemplate();
  const auto hitOf = [&](int kind) {
    StaffHit hit;
    hit.track = track;
    hit.item.stream = stream;
    for (int i = 0; i < stream->GetEventCount(); ++i)
      if (stream->GetChildAt(i)->GetKind() == kind) hit.item.eventIndex = i;
    return hit;
  };
  const std::string start = Stored();
  const int steps = Steps();
  {
    kvtest::ModalScript cancel({[](HWND d) {
      kvtest::ClickControl(d, CHairpinPropsDlg::kIdDiminuendo);
      kvtest::ClickControl(d, IDCANCEL);
    }});
    EXPECT_FALSE(view->EditEventProperties(kHitHairpin, hitOf(CEvent::kHairpin), nullptr));
  }
  EXPECT_EQ(Stored(), start);
  EXPECT_EQ(Steps(), steps);
  {
    kvtest::ModalScript ok({[](HWND d) {
      kvtest::ClickControl(d, CHairpinPropsDlg::kIdDiminuendo);
      kvtest::ClickControl(d, IDOK);
    }});
    EXPECT_TRUE(view->EditEventProperties(kHitHairpin, hitOf(CEvent::kHairpin), nullptr));
  }
  EXPECT_EQ(CStaffView::HairpinTemplate().GetHairpinDirection(), 0);
  const std::string diminuendo = Stored();
  EXPECT_NE(diminuendo, start);
  EXPECT_EQ(Steps(), steps + 1);
  {
    kvtest::ModalScript ok({[](HWND d) {
      ::SetDlgItemTextA(d, CExpressionPropsDlg::kIdText, "ff");
      kvtest::ClickControl(d, IDOK);
    }});
    EXPECT_TRUE(view->EditEventProperties(kHitExpression, hitOf(CEvent::kExpression), nullptr));
  }
  EXPECT_EQ(Texts(CEvent::kExpression), "ff@0");
  const std::string loud = Stored();
  EXPECT_EQ(Steps(), steps + 2);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Stored(), diminuendo);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Stored(), start);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Stored(), loud);
  CStaffView::HairpinTemplate() = templateBefore;
  kv::ui::testing::SetModalDriver(nullptr);
}

TEST_F(StaffToolTest, DrawingWhereTheTrackHasNoClipMakesOneThere) {
  stream->SetLength(CXTime(seq->GetTimeServer(), 3840));
  kvtest::AddNote(stream, 0, 67, 960);
  Layout();
  const int before = Steps();
  Click(X(5, 0), Y(39));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(Steps(), before + 1);
  std::vector<TIME> notes;
  for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
    CStream* clip = track->GetStreams()->GetItem(s);
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      TIME at = 0;
      clip->GetEventAtTicks(i, &at);
      notes.push_back(at);
    }
  }
  EXPECT_EQ(notes, (std::vector<TIME>{0, 4 * 3840}));
}

TEST_F(StaffToolTest, ABandSelectsTheItemsInsideItAndCtrlTakesThemOut) {
  kvtest::AddNote(stream, 0, 67, 960);     // G4
  kvtest::AddNote(stream, 960, 71, 960);   // B4
  kvtest::AddNote(stream, 1920, 74, 960);  // D5: above the band
  kvtest::AddNote(stream, 3840, 69, 960);  // A4 in the next measure: after it
  Layout();
  view->ChooseTool(kCmdSelectTool);
  std::vector<RECT> frames;
  view->tool.xorFrame = [&](const RECT& r) { frames.push_back(r); };
  const int left = view->measures[1].startX - view->scrollOrigin[0] - 1;
  const auto band = [&](UINT flags) {
    view->currentTool->OnLButtonDown(view.get(), flags | MK_LBUTTON, left, Y(38));
    EXPECT_TRUE(captured);
    view->currentTool->OnMouseMove(view.get(), flags | MK_LBUTTON, X(1, 1440), Y(42));
    view->currentTool->OnLButtonUp(view.get(), flags, X(1, 1440), Y(42));
  };
  band(0);
  EXPECT_FALSE(captured);
  EXPECT_TRUE(Sel().IsEventSelected(stream, 0));
  EXPECT_TRUE(Sel().IsEventSelected(stream, 1));
  EXPECT_FALSE(Sel().IsEventSelected(stream, 2));
  EXPECT_FALSE(Sel().IsEventSelected(stream, 3));
  ASSERT_EQ(frames.size(), 2u) << "the band is drawn and taken away";
  EXPECT_EQ(std::memcmp(&frames[0], &frames[1], sizeof(RECT)), 0);
  // Ctrl: the selected ones inside leave the selection.
  band(MK_CONTROL);
  EXPECT_FALSE(Sel().IsEventSelected(stream, 0));
  EXPECT_FALSE(Sel().IsEventSelected(stream, 1));
  // Esc during a band changes nothing.
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, left, Y(38));
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, X(1, 1440), Y(42));
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kCancel, 0, 0);
  EXPECT_FALSE(Sel().IsEventSelected(stream, 0));
  EXPECT_FALSE(captured);
}

// A drag out to the left scrolls back a beat, which brings a chord name of the lower staff into
// the laid-out measures and so moves that staff down: the pointer dragging one of its notes goes
// down with its line.
TEST_F(StaffToolTest, APointerDraggedPastTheEdgeFollowsTheStaffThatTheScrollMoved) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* lower = CStream::Create(second, 1, CStream::kClipStream);
  lower->SetLength(CXTime(seq->GetTimeServer(), 3840 * 200));
  doc->RebuildTrackMap();
  kvtest::AddNote(lower, 0, 67, 960);
  CEvent chord(CStaffToolDraw::ChordTemplate());
  chord.SetXTime(0);
  ASSERT_TRUE(lower->InsertEventAt(lower->GetEventCount(), &chord));
  kvtest::AddNote(lower, 7680, 67, 960);
  ASSERT_TRUE(ShowBoth(second));
  view->clientWidth = 1100, view->clientHeight = 400;
  view->layoutStartTick = 7680;
  ASSERT_EQ(view->LayoutMeasures(-1, 3, 1100, nullptr), -1);
  view->ChooseTool(kCmdSelectTool);
  const int lineBefore = view->staves[1].y;
  const int headX = ColumnX(view->measures[1], 0) + view->noteUnit / 2 - view->scrollOrigin[0];
  const int headY = StepY(view->staves[1].y, view->staves[1].topLineStep, 39, view->lineGap) - view->scrollOrigin[1];
  std::vector<std::pair<int, int>> moves;
  view->tool.movePointer = [&](int x, int y) { moves.emplace_back(x, y); };
  view->tool.pointer = [&](POINT* at) {
    *at = POINT{-20, headY};
    return true;
  };
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, headX, headY);
  ASSERT_EQ(static_cast<CStaffToolSelect*>(view->currentTool.get())->mode, 1) << "pressed on the note";
  moves.clear();
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, -20, headY);
  ASSERT_LT(view->layoutStartTick, 7680);
  const int moved = view->staves[1].y - lineBefore;
  ASSERT_GT(moved, 0) << "the chord name moves the lower staff down";
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{-20, headY + moved}}));
  view->currentTool->OnLButtonUp(view.get(), CStaffTool::kCancel, 0, 0);
}

TEST_F(StaffToolTest, DraggingPastTheRightEdgeScrollsOnWhileTheButtonStaysDown) {
  kvtest::AddNote(stream, 0, 67, 960);
  Layout();
  view->ChooseTool(kCmdSelectTool);
  int delays = 0;
  view->tool.delayDragStart = [&] { ++delays; };
  const TIME start = view->layoutStartTick;
  const auto g = Head(1, 0, 39);
  view->currentTool->OnLButtonDown(view.get(), MK_LBUTTON, g.first, g.second);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, view->clientWidth + 20, g.second);
  EXPECT_GT(view->layoutStartTick, start);
  EXPECT_EQ(delays, 1);
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, view->clientWidth + 20, g.second);
  EXPECT_EQ(delays, 2);
  // Back inside, on a free place: the drop goes ahead by the time scrolled over.
  view->currentTool->OnMouseMove(view.get(), MK_LBUTTON, view->clientWidth / 2, Y(39));
  view->currentTool->OnLButtonUp(view.get(), 0, view->clientWidth / 2, Y(39));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_GT(std::stoi(drops[0]), 0) << drops[0];
  EXPECT_FALSE(captured);
}
}  // namespace

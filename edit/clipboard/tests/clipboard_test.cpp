// Copy, cut and delete against the sequence clipboard and the dupe-and-swap snapshot, and the
// option dialogs of the three commands, the delete choice and the time-range dialog.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/document/seqclipboard.h"
#include "app/framework/activeseq.h"
#include "app/properties/timeprops.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/undo/snapshot.h"
#include "core/markermap.h"
#include "core/shape.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/script/kal.h"
#include "ui_test_util.h"

namespace {

using kvtest::kBar;
using kvtest::kQuarter;
constexpr LONGLONG kTick = kUTicksPerTick;

// One stream as the timeline shows it: window and the events' absolute ticks.
struct Clip {
  TIME start;
  TIME length;
  std::vector<TIME> events;
  bool operator==(const Clip&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Clip& c) {
  out << "{" << c.start << " +" << c.length << ":";
  for (TIME t : c.events) out << " " << t;
  return out << "}";
}

class ClipboardTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    kv::undo::InstallSnapshotMaker();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    track->SetPort(1);
    CSeqClipboard::Get().Free();
    CCmdCopyProps::Global() = CCmdCopyProps();
    CCmdCutOrDeleteProps::Global() = CCmdCutOrDeleteProps();
  }
  void TearDown() override {
    CSeqClipboard::Get().Free();
    doc->GetUndoHistory().Clear();
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }
  CSeq* Board() { return CSeqClipboard::Get().GetSeq(); }

  // The clips of a track in time order.
  static std::vector<Clip> ClipsOf(CTrack* on) {
    std::vector<Clip> out;
    if (on == nullptr) return out;
    KVArray<CStream*>* list = on->GetStreams();
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
      CStream* s = list->GetItem(i);
      CXTime b;
      CXTime e;
      s->GetTimeRange(&b, &e, 1);
      Clip c{b.GetTIME(), e.GetTIME() - b.GetTIME(), {}};
      for (int n = 0; n < s->GetEventCount(); ++n) c.events.push_back(UTicksToTicks(s->GetEventCopy(n).GetTimeUTicks()));
      out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return std::tie(a.start, a.events) < std::tie(b.start, b.events); });
    return out;
  }
  void SelectRange(TIME from, TIME to, std::initializer_list<int> tracks) {
    for (int t : tracks) Sel().SelectTrack(t, TRUE);
    CXTime f = Ticks(from);
    CXTime t = Ticks(to);
    Sel().SelectTimeRange(&f, &t);
  }
  void AddMarker(TIME at, const char* name) {
    Marker m;
    m.time = static_cast<LONGLONG>(at) * kTick;
    m.SetName(name);
    ASSERT_NE(seq->GetMarkerMap()->Add(m), 0);
  }
  std::vector<LONGLONG> MarkerTicks(CSeq* s) {
    std::vector<LONGLONG> out;
    for (int i = 0; i < s->GetMarkerMap()->GetCount(); ++i) out.push_back(s->GetMarkerMap()->GetAt(i).time / kTick);
    return out;
  }
  void AddTempo(TIME at, int tempo) {
    TempoEntry e;
    e.tick = at;
    e.tempo = tempo;
    ASSERT_NE(seq->GetTempoMap()->AddTempo(seq, e, nullptr), 0);
  }
  // Track 1 for audio with a clip of one 4-second event from 0, selected, the range 1 s to 3 s.
  CStream* SelectAudioOneToThree(CTrack** audioTrack) {
    *audioTrack = CTrack::Create(seq, 1, 0);
    (*audioTrack)->SetPort(-1);
    CStream* audio = AudioClipAt(*audioTrack, 0, 4.0, 0.0, 4.0);
    EXPECT_TRUE(Sel().SelectEvent(audio, 0));
    const CXTime from = Seconds(1.0);
    const CXTime thru = Seconds(3.0);
    Sel().SetTimeRange(&from, &thru, FALSE);
    return audio;
  }
  // Runs a command as the document does: interactively, then into the history when done.
  BOOL RunFromMenu(CCommand* command) {
    std::unique_ptr<CCommand> owned(command);
    if (!command->RunInteractive(&Sel())) return FALSE;
    if (command->CanUndo() && doc->GetUndoHistory().Add(command)) owned.release();
    return TRUE;
  }
  // A click as the button takes it, handled before the call returns.
  static void Press(HWND d, int id) { ::SendMessageA(::GetDlgItem(d, id), BM_CLICK, 0, 0); }
  static void ClickOk(HWND d) { Press(d, IDOK); }
  // A script statement of the word with number arguments.
  void Script(CUndoAction& action, const char* word, std::vector<int> numbers, kv::script::KalContext* context) {
    std::vector<kv::script::KalItem> items{kv::script::Text(word)};
    for (int n : numbers) items.push_back(kv::script::Number(n));
    action.ExecuteScript(&Sel(), static_cast<int>(items.size()), items.data(), context);
  }

  std::unique_ptr<CDocSelection> holder;
};

// ---- helpers ----

TEST_F(ClipboardTest, MeasureHelpersAndEventExtent) {
  int measure = 0;
  EXPECT_TRUE(GetMeasureAtTicks(seq, 2 * kBar, &measure));
  EXPECT_EQ(measure, 3);
  EXPECT_FALSE(GetMeasureAtTicks(seq, 2 * kBar + 1, &measure));
  EXPECT_EQ(measure, 3);
  EXPECT_TRUE(GetMeasureAtTime(seq, UTicks(static_cast<LONGLONG>(kBar) * kTick + kTick / 4), nullptr));

  CEvent note(CEvent::kNote);
  EXPECT_FALSE(EventHasExtent(note));
  EXPECT_TRUE(EventHasExtent(Segment(0, 10, 0, 1)));
  EXPECT_FALSE(EventHasExtent(Segment(0, 0, 0, 1)));
  CEvent controller(CEvent::kController | 5);
  EXPECT_FALSE(EventHasExtent(controller));
}

// ---- copy ----

TEST_F(ClipboardTest, CopyOfOnlyMarkersNeedsNoDialogAndSeedsTheTempoAtTheRangeStart) {
  AddTempo(0, 12000);
  AddTempo(960, 9000);
  AddMarker(3840, "a");
  AddMarker(5760, "b");
  SelectRange(1920, 7680, {});
  kvtest::ModalScript none({});
  CCmdCopy copy(seq);
  EXPECT_TRUE(copy.RunInteractive(&Sel()));
  EXPECT_EQ(none.StepsRun(), 0);
  ASSERT_NE(Board(), nullptr);
  EXPECT_EQ(MarkerTicks(Board()), (std::vector<LONGLONG>{1920, 3840}));
  CTempoMap* tempo = Board()->GetTempoMap();
  ASSERT_EQ(tempo->GetCount(), 1);
  EXPECT_EQ(tempo->GetEntry(0).tick, 0);
  EXPECT_EQ(tempo->GetEntry(0).tempo, 9000);
  EXPECT_FALSE(CSeqClipboard::Get().m_bTempo);
  EXPECT_FALSE(copy.CanUndo());
}

TEST_F(ClipboardTest, CopyOfNothingKeepsTheClipboardAndEventsAskTheDialog) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960});
  SelectRange(5 * kBar, 6 * kBar, {});
  CSeqClipboard::Get().Reset(FALSE);
  CSeq* before = Board();
  EXPECT_FALSE(CCmdCopy(seq).RunInteractive(&Sel()));
  EXPECT_EQ(Board(), before);

  Sel().DeselectAll();
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  std::string caption;
  kvtest::ModalScript script({[&](HWND d) {
    char text[64] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    ClickOk(d);
  }});
  EXPECT_TRUE(CCmdCopy(seq).RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(caption, "Kopieren");
  ASSERT_NE(Board(), nullptr);
  EXPECT_EQ(ClipsOf(Board()->GetTrack(0)), (std::vector<Clip>{{0, 2 * kBar, {0, 960}}}));
  EXPECT_TRUE(CSeqClipboard::Get().m_bMidi);
}

TEST_F(ClipboardTest, CopyTrimsAClipCutByBothEdgesAndLinksAWholeOne) {
  CStream* cut = NoteClip(track, 0, 4 * kBar, {0, kBar + 10, 2 * kBar});
  CStream* inside = NoteClip(track, 5 * kBar, kBar, {0});
  CTrack* empty = CTrack::Create(seq, 2, 0);
  ASSERT_NE(empty, nullptr);
  SelectRange(kBar, 7 * kBar, {0, 2});
  ASSERT_TRUE(Sel().IsTimeSliceSelected(cut));
  CCmdCopy copy(seq);
  ASSERT_TRUE(copy.Execute(&Sel()));
  CTrack* board = Board()->GetTrack(0);
  ASSERT_NE(board, nullptr);
  // The cut clip keeps its material; its window is the range's part of it.
  EXPECT_EQ(ClipsOf(board), (std::vector<Clip>{{kBar, 3 * kBar, {0, kBar + 10, 2 * kBar}}, {5 * kBar, kBar, {5 * kBar}}}));
  KVArray<CStream*>* streams = board->GetStreams();
  ASSERT_EQ(streams->GetCount(), 2);
  int linked = 0;
  for (int i = 0; i < 2; ++i) linked += streams->GetItem(i)->GetImp() == inside->GetImp() ? 1 : 0;
  EXPECT_EQ(linked, 1);
  EXPECT_NE(Board()->GetTrack(2), nullptr) << "a selected track without events";
  EXPECT_EQ(CSeqClipboard::Get().GetStartTick(), kBar);
}

TEST_F(ClipboardTest, ACopyCutByBothEdgesKeepsItsFadesWhereTheyLieInTheMaterial) {
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0, kBar + 10, 2 * kBar});
  ASSERT_EQ(clip->SetFadeLengths(Ticks(kBar + kBar / 2), Ticks(kBar + kBar / 2)), S_OK);
  SelectRange(kBar, 3 * kBar, {0});
  ASSERT_TRUE(CCmdCopy(seq).Execute(&Sel()));
  CStream* copied = Board()->GetTrack(0)->GetStreams()->GetItem(0);
  EXPECT_EQ(copied->GetStartOffset().GetTIME(), kBar);
  EXPECT_EQ(copied->GetLength().GetTIME(), 2 * kBar);
  CXTime in(seq->GetTimeServer());
  CXTime out(seq->GetTimeServer());
  copied->GetFadeLengths(&in, &out);
  EXPECT_EQ(in.GetTIME(), kBar / 2);
  EXPECT_EQ(out.GetTIME(), kBar / 2);
}

TEST_F(ClipboardTest, ScriptsCopyEventByEventAndCheckTheirArgumentCount) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960, 1920});
  SelectRange(0, 2 * kBar, {0});
  kv::script::KalContext context;
  CCmdCopy four(seq);
  Script(four, "EditCopy40", {1, 0, 0, 0}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_FALSE(four.On(CCmdCopyProps::kLinkClips));
  ASSERT_NE(Board(), nullptr);
  CStream* copied = Board()->GetTrack(0)->GetStreams()->GetItem(0);
  EXPECT_NE(copied->GetImp(), clip->GetImp()) << "event by event, never linked";
  EXPECT_EQ(copied->GetEventCount(), 3);

  CCmdCopy six(seq);
  Script(six, "EditCopy40", {1, 0, 0, 0, 0, 1}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_TRUE(six.On(CCmdCopyProps::kLinkClips));

  CSeqClipboard::Get().Free();
  CCmdCopy seven(seq);
  Script(seven, "EditCopy40", {1, 0, 0, 0, 0, 1, 1}, &context);
  EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
  EXPECT_EQ(Board(), nullptr) << "nothing copied";
}

TEST_F(ClipboardTest, PickedEventsAndAnAudioEventCrossingTheRangeCopyOnlyTheirParts) {
  CStream* notes = NoteClip(track, 0, 2 * kBar, {0, 960, 1920});
  ASSERT_TRUE(Sel().SelectEvent(notes, 0));
  ASSERT_TRUE(Sel().SelectEvent(notes, 2));
  CCmdCopy copy(seq);
  ASSERT_TRUE(copy.Execute(&Sel()));
  std::vector<Clip> clips = ClipsOf(Board()->GetTrack(0));
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].events, (std::vector<TIME>{0, 1920}));

  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
  Sel().DeselectAll();
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  const CXTime from = Seconds(1.0);
  const CXTime thru = Seconds(3.0);
  Sel().SetTimeRange(&from, &thru, FALSE);
  // Event by event, as a drag of single events copies.
  CCmdCopy second(seq);
  ASSERT_TRUE(second.ExecuteForDrag(&Sel(), nullptr, TRUE));
  CStream* part = Board()->GetTrack(1)->GetStreams()->GetItem(0);
  ASSERT_EQ(part->GetEventCount(), 1);
  int start = 0;
  int end = 0;
  part->GetEventSampleRange(0, &start, &end);
  EXPECT_EQ(start, 44100);
  EXPECT_EQ(end, 3 * 44100);
}

TEST_F(ClipboardTest, ADragCopyRecordsItsWholeClipsAndKeepsToItsTracks) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* kept = NoteClip(track, 0, kBar, {0});
  CStream* filtered = NoteClip(second, 0, kBar, {0});
  ASSERT_TRUE(Sel().SelectAllEvents(kept));
  ASSERT_TRUE(Sel().SelectAllEvents(filtered));
  DragStreams().insert(nullptr);  // left from an earlier drag
  const std::set<int> only{0};
  CCmdCopy copy(seq);
  ASSERT_TRUE(copy.ExecuteForDrag(&Sel(), &only, FALSE));
  ASSERT_NE(Board()->GetTrack(0), nullptr);
  // The filtered track's clip stays behind (its selected track still comes, empty).
  EXPECT_TRUE(Board()->GetTrack(1) == nullptr || Board()->GetTrack(1)->GetStreams()->GetCount() == 0);
  CStream* whole = Board()->GetTrack(0)->GetStreams()->GetItem(0);
  EXPECT_EQ(DragStreams(), (std::set<CStream*>{whole}));
  EXPECT_EQ(DragClips(), (std::set<void*>{whole->GetClipPtr()}));
  ClearDragCopies();
}

TEST_F(ClipboardTest, TheCopyDialogsChoicesLastAndLimitWhatIsCopied) {
  AddMarker(kBar + 100, "m");
  CStream* clip = NoteClip(track, kBar, kBar, {0});
  SelectRange(kBar, 2 * kBar, {0});
  ASSERT_TRUE(Sel().IsTimeSliceSelected(clip));
  // Markers off: only the events are copied, and the choice stays for the next copy.
  kvtest::ModalScript script({[](HWND d) {
                                Press(d, 1010);
                                ClickOk(d);
                              },
                              ClickOk});
  ASSERT_TRUE(CCmdCopy(seq).RunInteractive(&Sel()));
  EXPECT_FALSE(CCmdCopyProps::Global().On(CCmdCopyProps::kMarkers));
  EXPECT_EQ(Board()->GetMarkerMap()->GetCount(), 0);
  ASSERT_NE(Board()->GetTrack(0), nullptr);
  bool markersShown = true;
  kvtest::ModalScript again({[&](HWND d) {
    markersShown = ::IsDlgButtonChecked(d, 1010) == BST_CHECKED;
    ClickOk(d);
  }});
  ASSERT_TRUE(CCmdCopy(seq).RunInteractive(&Sel()));
  EXPECT_FALSE(markersShown);
}

TEST_F(ClipboardTest, CopyLeavesOutAStreamWhoseActiveFlagIsOff) {
  NoteClip(track, 0, kBar, {0});
  CStream* inactive = NoteClip(track, 2 * kBar, kBar, {0});
  inactive->SetShown(0);
  SelectRange(0, 4 * kBar, {0});
  ASSERT_TRUE(CCmdCopy(seq).Execute(&Sel()));
  EXPECT_EQ(ClipsOf(Board()->GetTrack(0)), (std::vector<Clip>{{0, kBar, {0}}}));
  // The flag is the stream's own: switched on, the clip is copied again.
  inactive->SetShown(1);
  ASSERT_TRUE(CCmdCopy(seq).Execute(&Sel()));
  EXPECT_EQ(ClipsOf(Board()->GetTrack(0)), (std::vector<Clip>{{0, kBar, {0}}, {2 * kBar, kBar, {2 * kBar}}}));
}

// ---- the dialogs ----

TEST_F(ClipboardTest, CopyDialogCouplesEventsAndClipAutomationAndDisablesMissingParts) {
  // Away from tick 0, where the first tempo lies.
  CStream* clip = NoteClip(track, kBar, kBar, {0});
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  bool tempoEnabled = true;
  bool clipsAfterEventsOff = true;
  bool eventsAfterClipsOn = false;
  kvtest::ModalScript script({[&](HWND d) {
    tempoEnabled = ::IsWindowEnabled(::GetDlgItem(d, 1008)) != FALSE;
    ::EnableWindow(::GetDlgItem(d, 2034), TRUE);
    ::CheckDlgButton(d, 2034, BST_CHECKED);
    Press(d, 1007);
    clipsAfterEventsOff = ::IsDlgButtonChecked(d, 2034) == BST_CHECKED;
    Press(d, 2034);
    eventsAfterClipsOn = ::IsDlgButtonChecked(d, 1007) == BST_CHECKED;
    Press(d, IDCANCEL);
  }});
  EXPECT_FALSE(CCmdCopy(seq).RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_FALSE(tempoEnabled);
  EXPECT_FALSE(clipsAfterEventsOff);
  EXPECT_TRUE(eventsAfterClipsOn);
  EXPECT_TRUE(CCmdCopyProps::Global().On(CCmdCopyProps::kTempo)) << "cancel stores nothing";
}

struct CouplingCase {
  BOOL cut;
  int clicked;  // 1007 or 2034
  bool eventsBefore;
  bool clipsBefore;
  bool eventsAfter;
  bool clipsAfter;
  bool clipsEnabledAfter;
};

TEST_F(ClipboardTest, CutDialogCouplingOfEventsAndClipAutomation) {
  CStream* clip = NoteClip(track, 0, kBar, {0});
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  const CouplingCase cases[] = {
      // Cut: clip automation follows events and is usable only with them.
      {TRUE, 1007, true, true, false, false, false},
      {TRUE, 1007, false, false, true, true, true},
      // Cut: events follow clip automation; clip automation unchecked goes grey.
      {TRUE, 2034, true, true, false, false, false},
      // Delete: events checked check and lock clip automation; unchecked free it.
      {FALSE, 1007, false, true, true, true, false},
      {FALSE, 1007, true, true, false, true, true},
      // Delete: clip automation unchecked unchecks events.
      {FALSE, 2034, true, true, false, false, true},
  };
  for (const CouplingCase& c : cases) {
    bool events = false;
    bool clips = false;
    bool enabled = false;
    std::string caption;
    UINT help = 0;
    kvtest::ModalScript script({[&](HWND d) {
      char text[64] = {};
      ::GetWindowTextA(d, text, sizeof text);
      caption = text;
      help = static_cast<CDialog*>(CWnd::FromHandle(d))->m_nIDHelp;
      ::CheckDlgButton(d, 1007, c.eventsBefore ? BST_CHECKED : BST_UNCHECKED);
      ::CheckDlgButton(d, 2034, c.clipsBefore ? BST_CHECKED : BST_UNCHECKED);
      ::EnableWindow(::GetDlgItem(d, 2034), TRUE);
      Press(d, c.clicked);
      events = ::IsDlgButtonChecked(d, 1007) == BST_CHECKED;
      clips = ::IsDlgButtonChecked(d, 2034) == BST_CHECKED;
      enabled = ::IsWindowEnabled(::GetDlgItem(d, 2034)) != FALSE;
      Press(d, IDCANCEL);
    }});
    std::unique_ptr<CCmdCutOrDelete> command(c.cut ? static_cast<CCmdCutOrDelete*>(new CCmdCut(seq)) : new CCmdDelete(seq));
    EXPECT_FALSE(command->RunInteractive(&Sel()));
    const auto key = std::make_tuple(c.cut, c.clicked, c.eventsBefore, c.clipsBefore);
    EXPECT_EQ(caption, c.cut ? "Ausschneiden" : "Löschen");
    // One template, two help pages.
    EXPECT_EQ(help, c.cut ? CEditCutDlg::kTemplateId : CCmdCutOrDelete::kDeleteHelpId);
    EXPECT_EQ(events, c.eventsAfter) << std::get<0>(key) << " " << c.clicked << " " << c.eventsBefore;
    EXPECT_EQ(clips, c.clipsAfter) << std::get<0>(key) << " " << c.clicked << " " << c.eventsBefore;
    EXPECT_EQ(enabled, c.clipsEnabledAfter) << std::get<0>(key) << " " << c.clicked << " " << c.eventsBefore;
  }
}

TEST_F(ClipboardTest, CloseGapNeedsATimeRangeAndEnablesEveryPart) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960, 1920, kBar + 100});
  // Picked events, not a range of them.
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  ASSERT_TRUE(Sel().SelectEvent(clip, 2));
  CCmdCutOrDeleteProps::Global().Set(CCmdCutOrDeleteProps::kCloseGap, true);
  bool gapChecked = true;
  bool gapEnabled = true;
  bool measuresEnabled = true;
  kvtest::ModalScript picked({[&](HWND d) {
    gapChecked = ::IsDlgButtonChecked(d, 1013) == BST_CHECKED;
    gapEnabled = ::IsWindowEnabled(::GetDlgItem(d, 1013)) != FALSE;
    measuresEnabled = ::IsWindowEnabled(::GetDlgItem(d, 1014)) != FALSE;
    Press(d, IDCANCEL);
  }});
  EXPECT_FALSE(CCmdDelete(seq).RunInteractive(&Sel()));
  EXPECT_FALSE(gapChecked);
  EXPECT_FALSE(gapEnabled);
  EXPECT_FALSE(measuresEnabled);

  Sel().DeselectAll();
  SelectRange(kBar, 2 * kBar, {0});
  bool tempoBefore = true;
  bool tempoAfter = false;
  bool measuresAfter = false;
  kvtest::ModalScript range({[&](HWND d) {
    // Opened checked (the last choice); the click unchecks it.
    Press(d, 1013);
    tempoBefore = ::IsWindowEnabled(::GetDlgItem(d, 1008)) != FALSE;
    Press(d, 1013);
    tempoAfter = ::IsWindowEnabled(::GetDlgItem(d, 1008)) != FALSE;
    measuresAfter = ::IsWindowEnabled(::GetDlgItem(d, 1014)) != FALSE;
    Press(d, IDCANCEL);
  }});
  EXPECT_FALSE(CCmdDelete(seq).RunInteractive(&Sel()));
  EXPECT_EQ(range.StepsRun(), 1);
  EXPECT_FALSE(tempoBefore);
  EXPECT_TRUE(tempoAfter);
  EXPECT_TRUE(measuresAfter);
}

TEST_F(ClipboardTest, DeleteChoiceDialogOpensWithItsLastChoices) {
  // Each run shows the boxes as they open, then unchecks the effect box and answers OK.
  auto run = [](bool* selection, bool* effect) {
    kvtest::ModalScript script({[&](HWND d) {
      *selection = ::IsDlgButtonChecked(d, 2075) == BST_CHECKED;
      *effect = ::IsDlgButtonChecked(d, 1048) == BST_CHECKED;
      Press(d, 1048);
      ClickOk(d);
    }});
    CQuickDeleteDlg dialog(nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    return dialog.m_effect.m_value;
  };
  bool selection = false;
  bool effect = false;
  EXPECT_EQ(run(&selection, &effect), 0);
  EXPECT_TRUE(selection);
  EXPECT_TRUE(effect);
  EXPECT_EQ(run(&selection, &effect), 1);
  EXPECT_TRUE(selection);
  EXPECT_FALSE(effect);
  EXPECT_EQ(CQuickDeleteDlg::LastEffect().m_value, 1);
}

TEST_F(ClipboardTest, SelectByTimeDialogFocusesTheChosenEditAndReturnsTheTimes) {
  // The times are shown on the active project's time line.
  SetActiveSeq(seq);
  for (BOOL onFrom : {TRUE, FALSE}) {
    // As the select-by-time command fills them: the selection's times.
    CPropXTime from(Ticks(kBar));
    CPropXTime thru(Ticks(2 * kBar));
    int focused = 0;
    std::string caption;
    kvtest::ModalScript script({[&](HWND d) {
      char text[64] = {};
      ::GetWindowTextA(d, text, sizeof text);
      caption = text;
      HWND focus = ::GetFocus();
      focused = focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
      Press(d, IDOK);
    }});
    CSelectByTimeDlg dialog(&from, &thru, onFrom, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(caption, "Zeitbereich auswählen");
    EXPECT_EQ(focused, onFrom ? CSelectByTimeDlg::kFromId : CSelectByTimeDlg::kThruId);
    EXPECT_EQ(from.GetTime().GetUTicks(), static_cast<LONGLONG>(kBar) * kTick);
  }
  SetActiveSeq(nullptr);
}

// ---- cut and delete ----

TEST_F(ClipboardTest, CutFromTheMiddleOfAClipLeavesTwoClipsAndUndoRedoSwap) {
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0, kBar, 2 * kBar, 3 * kBar}, 10);
  ASSERT_EQ(clip->SetFadeLengths(Ticks(100), Ticks(200)), S_OK);
  const std::vector<Clip> before = ClipsOf(track);
  SelectRange(kBar, 2 * kBar + 480, {0});
  kvtest::ModalScript script({ClickOk});
  ASSERT_TRUE(RunFromMenu(new CCmdCut(seq)));
  const std::vector<Clip> after = ClipsOf(track);
  ASSERT_EQ(after.size(), 2u) << ::testing::PrintToString(after);
  EXPECT_EQ(after[0].start, 0);
  EXPECT_EQ(after[0].length, kBar);
  EXPECT_EQ(after[1].start, 2 * kBar + 480);
  EXPECT_EQ(after[1].length, 4 * kBar - (2 * kBar + 480));
  // The left part is the clip itself with its fade-in; the right part a new clip with the fade-out.
  CStream* left = nullptr;
  CStream* right = nullptr;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
    CStream* s = track->GetStreams()->GetItem(i);
    (s->GetStart().GetTIME() + s->GetStartOffset().GetTIME() == 0 ? left : right) = s;
  }
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  CXTime in(seq->GetTimeServer());
  CXTime out(seq->GetTimeServer());
  left->GetFadeLengths(&in, &out);
  EXPECT_EQ(in.GetTIME(), 100);
  EXPECT_EQ(out.GetTIME(), 0);
  right->GetFadeLengths(&in, &out);
  EXPECT_EQ(in.GetTIME(), 0);
  EXPECT_EQ(out.GetTIME(), 200);
  // The clipboard holds the range's part.
  const std::vector<Clip> board = ClipsOf(Board()->GetTrack(0));
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].start, kBar);
  EXPECT_EQ(board[0].length, kBar + 480);

  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ClipsOf(track), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(ClipsOf(track), after);
}

TEST_F(ClipboardTest, TheRightPartOfACutAudioClipStartsWhereItsWindowDoes) {
  CTrack* audioTrack = nullptr;
  CStream* audio = SelectAudioOneToThree(&audioTrack);
  ASSERT_TRUE(Sel().IsTimeSliceSelected(audio));
  kvtest::ModalScript script({ClickOk});
  ASSERT_TRUE(RunFromMenu(new CCmdDelete(seq)));
  KVArray<CStream*>* streams = audioTrack->GetStreams();
  ASSERT_EQ(streams->GetCount(), 2);
  CStream* right = streams->GetItem(0) == audio ? streams->GetItem(1) : streams->GetItem(0);
  EXPECT_NEAR(right->GetStart().GetSeconds(), 3.0, 1e-6);
  EXPECT_NEAR(right->GetStartOffset().GetSeconds(&right->GetStart()), 0.0, 1e-6);
  EXPECT_NEAR(right->GetLength().GetSeconds(&right->GetStart()), 1.0, 1e-6);
  int start = 0;
  int end = 0;
  right->GetEventSampleRange(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 4 * 44100)) << "the material stays where it was";
  EXPECT_NEAR(audio->GetLength().GetSeconds(&audio->GetStart()), 1.0, 1e-6);
}

TEST_F(ClipboardTest, CloseGapInWholeMeasuresMovesLaterMaterialAndMaps) {
  AddTempo(0, 12000);
  AddTempo(10 * kBar, 9000);
  AddMarker(12 * kBar, "m");
  MeterKeyEntry threeFour;
  threeFour.measure = 9;
  threeFour.beatsPerMeasure = 3;
  ASSERT_NE(seq->GetMeterMap()->AddMeter(threeFour), 0);
  NoteClip(track, 0, kBar, {0});
  NoteClip(track, 8 * kBar, kBar, {0, 960});
  CCmdCutOrDeleteProps::Global().Set(CCmdCutOrDeleteProps::kCloseGap, true);
  CCmdCutOrDeleteProps::Global().Set(CCmdCutOrDeleteProps::kWholeMeasures, true);
  // From the middle of measure 3 to the middle of measure 6.
  SelectRange(2 * kBar + kBar / 2, 5 * kBar + kBar / 2, {0});
  kvtest::ModalScript script({ClickOk});
  ASSERT_TRUE(RunFromMenu(new CCmdDelete(seq)));
  const std::vector<Clip> after = ClipsOf(track);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].start, 8 * kBar - 2 * kBar);
  EXPECT_EQ(after[1].events, (std::vector<TIME>{6 * kBar, 6 * kBar + 960}));
  CTempoMap* tempo = seq->GetTempoMap();
  ASSERT_EQ(tempo->GetCount(), 2);
  EXPECT_EQ(tempo->GetEntry(0).tick, 0);
  EXPECT_EQ(tempo->GetEntry(1).tick, 8 * kBar);
  EXPECT_EQ(MarkerTicks(seq), (std::vector<LONGLONG>{10 * kBar}));
  CMeterMap* meters = seq->GetMeterMap();
  ASSERT_EQ(meters->GetCount(), 2);
  EXPECT_EQ(meters->GetEntry(1).measure, 7);
  EXPECT_EQ(meters->GetEntry(0).measure, 1);

  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ClipsOf(track)[1].start, 8 * kBar);
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tick, 10 * kBar);
  EXPECT_EQ(MarkerTicks(seq), (std::vector<LONGLONG>{12 * kBar}));
}

TEST_F(ClipboardTest, AClipMovedByTheClosedGapStartsAtItsFirstEventWithNothingMoved) {
  NoteClip(track, 0, kBar, {0});
  CStream* later = NoteClip(track, 4 * kBar, kBar, {480, 960});
  CCmdCutOrDeleteProps::Global().Set(CCmdCutOrDeleteProps::kCloseGap, true);
  SelectRange(kBar, 2 * kBar, {0});
  kvtest::ModalScript script({ClickOk});
  ASSERT_TRUE(RunFromMenu(new CCmdDelete(seq)));
  const std::vector<Clip> after = ClipsOf(track);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], (Clip{3 * kBar, kBar, {3 * kBar + 480, 3 * kBar + 960}}));
  EXPECT_EQ(later->GetStart().GetTIME(), 3 * kBar + 480);
}

TEST_F(ClipboardTest, ARangeWithoutAWholeMeasureClosesNothing) {
  NoteClip(track, 0, kBar, {0});
  NoteClip(track, 8 * kBar, kBar, {0});
  CCmdCutOrDeleteProps::Global().Set(CCmdCutOrDeleteProps::kCloseGap, true);
  CCmdCutOrDeleteProps::Global().Set(CCmdCutOrDeleteProps::kWholeMeasures, true);
  SelectRange(2 * kBar + 100, 3 * kBar + 100, {0});
  kvtest::ModalScript script({ClickOk});
  ASSERT_TRUE(RunFromMenu(new CCmdDelete(seq)));
  EXPECT_EQ(ClipsOf(track)[1].start, 8 * kBar);
}

TEST_F(ClipboardTest, DeleteLeavesTheClipboardAndCutReplacesItEvenWithNothingCopied) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960, 1920});
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  ASSERT_TRUE(Sel().SelectEvent(clip, 2));
  CSeqClipboard::Get().Reset(FALSE);
  CSeq* held = Board();
  kvtest::ModalScript script({ClickOk, ClickOk});
  ASSERT_TRUE(RunFromMenu(new CCmdDelete(seq)));
  EXPECT_EQ(Board(), held);
  EXPECT_EQ(ClipsOf(track)[0].events, (std::vector<TIME>{960}));

  // A range on the track where nothing lies: nothing is copied, the old content goes.
  Sel().DeselectAll();
  SelectRange(5 * kBar, 6 * kBar, {0});
  ASSERT_TRUE(RunFromMenu(new CCmdCut(seq)));
  EXPECT_EQ(script.StepsRun(), 2);
  EXPECT_EQ(Board(), nullptr);
}

TEST_F(ClipboardTest, AClipEmptiedEventByEventGoes) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960});
  ASSERT_TRUE(Sel().SelectAllEvents(clip));
  CCmdCut cut(seq);
  kv::script::KalContext context;
  Script(cut, "EditCut40", {1, 0, 0, 0, 0}, &context);
  ASSERT_EQ(cut.GetState(), CUndoAction::kDone);
  EXPECT_TRUE(ClipsOf(track).empty());
  ASSERT_NE(Board(), nullptr);
  std::vector<Clip> board = ClipsOf(Board()->GetTrack(0));
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].events, (std::vector<TIME>{0, 960}));
  ASSERT_TRUE(cut.Undo());
  EXPECT_EQ(ClipsOf(track).size(), 1u);
}

TEST_F(ClipboardTest, RunWithoutDialogRemovesOnlyEvents) {
  AddMarker(480, "x");
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960});
  ASSERT_TRUE(Sel().SelectEvent(clip, 1));
  const CXTime f = Ticks(0);
  const CXTime t = Ticks(kBar);
  Sel().SetTimeRange(&f, &t, FALSE);
  CSeqClipboard::Get().Reset(FALSE);
  CSeq* held = Board();
  kvtest::ModalScript none({});
  ASSERT_TRUE(CCmdDelete::RunWithoutDialog(&Sel(), FALSE));
  EXPECT_EQ(none.StepsRun(), 0);
  EXPECT_EQ(ClipsOf(track)[0].events, (std::vector<TIME>{0}));
  EXPECT_EQ(MarkerTicks(seq), (std::vector<LONGLONG>{480}));
  EXPECT_EQ(Board(), held);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ClipsOf(track)[0].events, (std::vector<TIME>{0, 960}));
}

TEST_F(ClipboardTest, CutScriptFormsBindFiveOrSevenArguments) {
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960, 1920});
  SelectRange(0, 1000, {0});
  kv::script::KalContext context;
  CCmdCut five(seq);
  Script(five, "EditCut40", {1, 0, 0, 0, 0}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(five.GetState(), CUndoAction::kDone);
  EXPECT_EQ(ClipsOf(track)[0].events, (std::vector<TIME>{1920}));
  EXPECT_FALSE(five.On(CCmdCutOrDeleteProps::kWholeMeasures));

  CCmdCut seven(seq);
  Script(seven, "EditCut40", {0, 0, 0, 0, 1, 0, 1}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_FALSE(seven.On(CCmdCutOrDeleteProps::kEvents));
  EXPECT_TRUE(seven.On(CCmdCutOrDeleteProps::kWholeMeasures));

  CCmdCut six(seq);
  Script(six, "EditCut40", {1, 0, 0, 0, 0, 0}, &context);
  EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
  EXPECT_EQ(six.GetState(), CUndoAction::kNew);
  (void)clip;
}

TEST_F(ClipboardTest, AnAudioEventCrossingTheRangeKeepsItsOutsideParts) {
  CTrack* audioTrack = nullptr;
  SelectAudioOneToThree(&audioTrack);
  CCmdCut cut(seq);
  kv::script::KalContext context;
  Script(cut, "EditCut40", {1, 0, 0, 0, 0}, &context);
  ASSERT_EQ(cut.GetState(), CUndoAction::kDone);
  std::vector<std::pair<int, int>> parts;
  KVArray<CStream*>* streams = audioTrack->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    for (int n = 0; n < s->GetEventCount(); ++n) {
      int start = 0;
      int end = 0;
      s->GetEventSampleRange(n, &start, &end);
      parts.emplace_back(start, end);
    }
  }
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<std::pair<int, int>>{{0, 44100}, {3 * 44100, 4 * 44100}}));
  CStream* copied = Board()->GetTrack(1)->GetStreams()->GetItem(0);
  ASSERT_EQ(copied->GetEventCount(), 1);
  int start = 0;
  int end = 0;
  copied->GetEventSampleRange(0, &start, &end);
  EXPECT_EQ(start, 44100);
  EXPECT_EQ(end, 3 * 44100);
}

TEST_F(ClipboardTest, CutSplitsATrackEnvelopeSegmentCrossingTheRange) {
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0}, 4 * kBar);
  ASSERT_TRUE(Sel().SelectEvent(envelope, 0));
  const CXTime f = Ticks(kBar);
  const CXTime t = Ticks(2 * kBar);
  Sel().SetTimeRange(&f, &t, FALSE);
  CCmdCut cut(seq);
  kv::script::KalContext context;
  Script(cut, "EditCut40", {1, 0, 0, 0, 0}, &context);
  ASSERT_EQ(cut.GetState(), CUndoAction::kDone);
  // The parts before and after the range stay; the one inside went to the clipboard.
  std::vector<std::pair<TIME, TIME>> left;
  for (int i = 0; i < envelope->GetEventCount(); ++i) {
    CShapeEvent* shape = ShapeAt(envelope, i);
    left.emplace_back(shape->GetStart().GetTIME(), shape->GetEndTime().GetTIME());
  }
  EXPECT_EQ(left, (std::vector<std::pair<TIME, TIME>>{{0, kBar}, {2 * kBar, 4 * kBar}}));
  CStream* copied = Board()->GetTrack(0)->GetStreams()->GetItem(0);
  ASSERT_EQ(copied->GetEventCount(), 1);
  EXPECT_EQ(ShapeAt(copied, 0)->GetStart().GetTIME(), kBar);
  EXPECT_EQ(ShapeAt(copied, 0)->GetEndTime().GetTIME(), 2 * kBar);
}

// A segment split at the range end that was its envelope's first event leaves the part after the
// range first: a clip envelope then starts there, a track envelope keeps its start. Nothing moves.
TEST_F(ClipboardTest, CutAndDeleteStartAClipEnvelopeAtTheRangeEndWhenItsFirstSegmentIsSplitThere) {
  using Segments = std::vector<std::pair<TIME, TIME>>;
  const struct {
    const char* name;
    bool cut;
    GUID container;
    TIME segment;
    TIME from;
    TIME start;
    Segments left;
  } cases[] = {
      {"cut, clip envelope", true, CONTAINER_CLIP, kBar, 0, 2 * kBar, {{2 * kBar, 5 * kBar}}},
      {"delete, clip envelope", false, CONTAINER_CLIP, kBar, 0, 2 * kBar, {{2 * kBar, 5 * kBar}}},
      {"cut, track envelope", true, CONTAINER_TRACK, kBar, 0, 0, {{2 * kBar, 5 * kBar}}},
      // Split at the range start too: the segment inside the range was not the first.
      {"cut, split at both ends", true, CONTAINER_CLIP, 0, kBar, 0, {{0, kBar}, {2 * kBar, 4 * kBar}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CStream* envelope = nullptr;
    if (c.container == CONTAINER_CLIP) {
      // A clip envelope lives in the clip of a data stream.
      if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
      CStream* notes = NoteClip(track, 0, 1000 * kBar, {0, 6 * kBar});
      envelope = NewStream(track);
      ASSERT_EQ(envelope->SetClip(notes->GetClipPtr()), S_OK);
      ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE),
                S_OK);
      CEvent segment = Segment(c.segment, 4 * kBar, 0.0, 1.0);
      ASSERT_TRUE(envelope->InsertEventAt(0, &segment));
      ASSERT_EQ(envelope->SetLength(Ticks(1000 * kBar)), S_OK);
      ASSERT_EQ(EnvelopeTargetOf(envelope), EnvelopeTarget::kClip);
    } else {
      envelope = Envelope(track, c.container, {c.segment}, 4 * kBar);
    }
    CXTime b0;
    CXTime e0;
    envelope->GetTimeRange(&b0, &e0, 1);
    Sel().DeselectAll();
    ASSERT_TRUE(Sel().SelectEvent(envelope, 0));
    const CXTime f = Ticks(c.from);
    const CXTime t = Ticks(2 * kBar);
    Sel().SetTimeRange(&f, &t, FALSE);
    std::unique_ptr<CCmdCutOrDelete> command;
    if (c.cut) {
      command = std::make_unique<CCmdCut>(seq);
    } else {
      command = std::make_unique<CCmdDelete>(seq);
    }
    kv::script::KalContext context;
    Script(*command, c.cut ? "EditCut40" : "EditDelete40", {1, 0, 0, 0, 0}, &context);
    ASSERT_EQ(command->GetState(), CUndoAction::kDone);
    EXPECT_EQ(envelope->GetStart().GetTIME(), c.start);
    Segments left;
    for (int i = 0; i < envelope->GetEventCount(); ++i) {
      CShapeEvent* shape = ShapeAt(envelope, i);
      const TIME at = UTicksToTicks(envelope->GetEventCopy(i).GetTimeUTicks());
      left.emplace_back(at, at + shape->GetEndTime().GetTIME() - shape->GetStart().GetTIME());
    }
    EXPECT_EQ(left, c.left);
    CXTime b;
    CXTime e;
    envelope->GetTimeRange(&b, &e, 1);
    EXPECT_EQ(b.GetTIME(), b0.GetTIME());
    EXPECT_EQ(e.GetTIME(), e0.GetTIME());
    command.reset();
    Sel().DeselectAll();
    CStream::Destroy(envelope);
  }
}

// A cut or delete of envelopes alone changes clips, not events: it is swapped in while playing.
TEST_F(ClipboardTest, CutAndDeleteOfOnlyEnvelopesAreClipLevelChanges) {
  CStream* trackEnvelope = Envelope(track, CONTAINER_TRACK, {0}, kBar);
  CStream* clipEnvelope = Envelope(track, CONTAINER_CLIP, {kBar}, kBar);
  CStream* notes = NoteClip(track, 0, kBar, {0});
  const struct {
    const char* name;
    std::vector<CStream*> selected;
    bool clipLevel;
  } cases[] = {
      {"nothing", {}, false},
      {"track envelope", {trackEnvelope}, true},
      {"both envelopes", {trackEnvelope, clipEnvelope}, true},
      {"notes", {notes}, false},
      {"clip envelope and notes", {clipEnvelope, notes}, false},
  };
  for (const auto& c : cases) {
    Sel().DeselectAll();
    for (CStream* s : c.selected) ASSERT_TRUE(Sel().SelectEvent(s, 0));
    EXPECT_EQ(CCmdCut(seq).CanSwapWhilePlaying(&Sel()) != FALSE, c.clipLevel) << c.name;
    EXPECT_EQ(CCmdDelete(seq).CanSwapWhilePlaying(&Sel()) != FALSE, c.clipLevel) << c.name;
  }
}

// ---- create clips ----

TEST_F(ClipboardTest, CreateClipsMakesOneClipPerTrackFromTheSelectedEvents) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CTrack* third = CTrack::Create(seq, 2, 0);
  CStream* a = NoteClip(track, 0, kBar, {0, 960});
  CStream* b = NoteClip(track, 4 * kBar, kBar, {0, 960});
  CStream* c = NoteClip(second, 0, kBar, {0});
  CStream* d = NoteClip(second, 2 * kBar, kBar, {0});
  CStream* e = NoteClip(third, 0, kBar, {0, 480});
  CStream* linked = e->Duplicate(third, 1, 1, nullptr);
  ASSERT_NE(linked, nullptr);
  ASSERT_EQ(linked->SetStart(Ticks(8 * kBar)), S_OK);
  for (CStream* s : {a, c, d}) ASSERT_TRUE(Sel().SelectAllEvents(s));
  ASSERT_TRUE(Sel().SelectEvent(b, 0));
  ASSERT_TRUE(Sel().SelectEvent(e, 0));
  const std::vector<std::vector<Clip>> before = {ClipsOf(track), ClipsOf(second), ClipsOf(third)};

  ASSERT_TRUE(RunFromMenu(new CCmdCreateClips(seq)));
  EXPECT_EQ(ClipsOf(track), (std::vector<Clip>{{0, 4 * kBar + kQuarter, {0, 960, 4 * kBar}}, {4 * kBar, kBar, {4 * kBar + 960}}}));
  const std::vector<Clip> two = ClipsOf(second);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].events, (std::vector<TIME>{0, 2 * kBar}));
  const std::vector<Clip> three = ClipsOf(third);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].events, (std::vector<TIME>{0}));
  EXPECT_EQ(three[1].events, (std::vector<TIME>{480}));
  EXPECT_EQ(three[2].events, (std::vector<TIME>{8 * kBar, 8 * kBar + 480})) << "the linked copy keeps its events";
  // What is selected now: every event of the three new clips, nothing else.
  int selectedStreams = 0;
  for (int i = 0; i < Sel().GetEvtSelCount(); ++i) {
    CStream* s = Sel().GetSelectedStream(i);
    if (Sel().GetEvtSelRanges(i)->GetCount() == 0) continue;
    ++selectedStreams;
    EXPECT_TRUE(Sel().IsClipSelected(s, FALSE));
  }
  EXPECT_EQ(selectedStreams, 3);

  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ((std::vector<std::vector<Clip>>{ClipsOf(track), ClipsOf(second), ClipsOf(third)}), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(ClipsOf(second), two);
}

TEST_F(ClipboardTest, CreateClipsMovesOnlyTheInsideOfAnAudioEventAndAShape) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0}, 2 * kBar);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  ASSERT_TRUE(Sel().SelectEvent(envelope, 0));
  const CXTime from = Seconds(1.0);
  const CXTime thru = Seconds(3.0);
  Sel().SetTimeRange(&from, &thru, FALSE);
  ASSERT_TRUE(RunFromMenu(new CCmdCreateClips(seq)));
  std::vector<std::pair<int, int>> parts;
  KVArray<CStream*>* streams = audioTrack->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    ASSERT_EQ(s->GetEventCount(), 1);
    int start = 0;
    int end = 0;
    s->GetEventSampleRange(0, &start, &end);
    parts.emplace_back(start, end);
  }
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<std::pair<int, int>>{{0, 44100}, {44100, 3 * 44100}, {3 * 44100, 4 * 44100}}));
  // The envelope's segment is cut at both times; its inside part sits in a clip of its own.
  int shapes = 0;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) shapes += track->GetStreams()->GetItem(i)->GetEventCount();
  EXPECT_EQ(shapes, 3);
}

// ---- slide or wipe ----

class SlideOrWipeTest : public ClipboardTest {
 protected:
  // Runs the step as paste does: Execute, then into the history.
  bool Run(TIME start, TIME end, TIME amount, BOOL clipLevel, std::set<int> tracks) {
    const CXTime slide = Ticks(amount);
    auto* command = new CCmdSlideOrWipe(seq, Ticks(start), Ticks(end), amount != 0 ? &slide : nullptr, clipLevel);
    command->m_tracks = std::move(tracks);
    if (!command->Execute(&Sel()) || !doc->GetUndoHistory().Add(command)) {
      delete command;
      return false;
    }
    return true;
  }
  static std::vector<std::pair<TIME, TIME>> Windows(CTrack* on) {
    std::vector<std::pair<TIME, TIME>> out;
    for (const Clip& c : ClipsOf(on)) out.emplace_back(c.start, c.start + c.length);
    return out;
  }
};

TEST_F(SlideOrWipeTest, AWipeOfTwoBarsAtBarFiveEmptiesThemOnItsTracksOnly) {
  CTrack* other = CTrack::Create(seq, 1, 0);
  NoteClip(track, 2 * kBar, 6 * kBar, {0, kBar, 2 * kBar, 3 * kBar, 5 * kBar});
  NoteClip(track, 4 * kBar + 100, kBar, {0});
  NoteClip(other, 4 * kBar, kBar, {0});
  const std::vector<Clip> before = ClipsOf(track);
  ASSERT_TRUE(Run(4 * kBar, 6 * kBar, 0, TRUE, {0}));
  EXPECT_EQ(Windows(track), (std::vector<std::pair<TIME, TIME>>{{2 * kBar, 4 * kBar}, {6 * kBar, 8 * kBar}}));
  EXPECT_EQ(Windows(other), (std::vector<std::pair<TIME, TIME>>{{4 * kBar, 5 * kBar}}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ClipsOf(track), before);
}

TEST_F(SlideOrWipeTest, ASlideAtBarFiveMovesLaterClipsAndSplitsTheOneAcrossIt) {
  NoteClip(track, 2 * kBar, 4 * kBar, {0, 3 * kBar});
  NoteClip(track, 7 * kBar, kBar, {0});
  const std::vector<Clip> before = ClipsOf(track);
  ASSERT_TRUE(Run(4 * kBar, 100 * kBar, 2 * kBar, TRUE, {0}));
  EXPECT_EQ(Windows(track),
            (std::vector<std::pair<TIME, TIME>>{{2 * kBar, 4 * kBar}, {6 * kBar, 8 * kBar}, {9 * kBar, 10 * kBar}}));
  EXPECT_EQ(ClipsOf(track)[2].events, (std::vector<TIME>{9 * kBar}));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ClipsOf(track), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Windows(track).size(), 3u);
}

TEST_F(SlideOrWipeTest, TwoLinkedCopiesChangeOnce) {
  CStream* first = NoteClip(track, 2 * kBar, 4 * kBar, {0, 2 * kBar, 3 * kBar});
  CStream* copy = first->Duplicate(track, 1, 1, nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetImp(), first->GetImp());
  // Events only: the one at the slide start stays, the later one moves once.
  ASSERT_TRUE(Run(4 * kBar, 100 * kBar, kBar, FALSE, {0}));
  for (const Clip& c : ClipsOf(track)) {
    EXPECT_EQ(c.events, (std::vector<TIME>{2 * kBar, 4 * kBar, 6 * kBar}));
    EXPECT_EQ(c.length, 5 * kBar);
  }
}

TEST_F(SlideOrWipeTest, SplittingAOneEventAudioClipShortensItAndStartsANewClip) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
  CStream* rest = nullptr;
  ASSERT_TRUE(CCmdSlideOrWipe::SplitEventAt(audio, 0, Seconds(1.0), &rest));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->GetTrack(), audioTrack);
  int start = 0;
  int end = 0;
  audio->GetEventSampleRange(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 44100));
  EXPECT_NEAR(audio->GetLength().GetSeconds(&audio->GetStart()), 1.0, 1e-6);
  rest->GetEventSampleRange(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(44100, 4 * 44100));
  // Without a place for its second half the event is not split and stays whole.
  EXPECT_FALSE(CCmdSlideOrWipe::SplitEventAt(rest, 0, Seconds(2.0), nullptr));
  rest->GetEventSampleRange(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(44100, 4 * 44100));
  // Outside the event, or a note, nothing happens.
  EXPECT_FALSE(CCmdSlideOrWipe::SplitEventAt(audio, 0, Seconds(3.0), &rest));
  CStream* notes = NoteClip(track, 0, kBar, {0});
  EXPECT_FALSE(CCmdSlideOrWipe::SplitEventAt(notes, 0, Ticks(10), &rest));
  EXPECT_FALSE(CCmdSlideOrWipe::SplitEventAt(notes, 5, Ticks(10), &rest));
}

}  // namespace

// Building and changing the track, time and event selection: events and clips, tracks, the
// range's upkeep, the holder's hints, and the support of the dupe-and-swap snapshot.
#include "app/selection/trkevtsel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app/selection/tests/selection_fixture.h"
#include "app/undo/duperswapper.h"
#include "edit/plugins/presetaudition.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {

using kvtest::kBar;
using kvtest::kQuarter;
using kvtest::kTick;
using kvtest::SelectionTest;
using R = std::vector<std::pair<int, int>>;

class TrkEvtSelTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    // Quarter notes at 1:01:000, 1:03:000, 2:01:000 and 2:03:000 in a clip over two bars.
    clip = NoteClip(track, 0, 2 * kBar, {0, 2 * kQuarter, kBar, kBar + 2 * kQuarter});
  }
  CStream* clip = nullptr;
};

TEST_F(TrkEvtSelTest, ANewSelectionSitsEmptyAtTheNowTime) {
  seq->SetNow(4 * kBar);
  CTrkEvtSelection selection(seq, doc.get());
  EXPECT_EQ(StartOf(selection), 4 * kBar * kTick);
  EXPECT_EQ(EndOf(selection), 4 * kBar * kTick);
  EXPECT_TRUE(Tracks(selection).empty());
  EXPECT_TRUE(selection.IsEventSelectionEmpty());
  EXPECT_FALSE(selection.IsAnythingSelected());
}

TEST_F(TrkEvtSelTest, SelectingEventsWidensTheRangeDeselectingShrinksIt) {
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectEvent(clip, 1));
  EXPECT_EQ(StartOf(selection), 2 * kQuarter * kTick);
  EXPECT_EQ(EndOf(selection), 3 * kQuarter * kTick);  // exactly the note
  CXTime base;
  CXTime startOffset;
  selection.GetTimeRangeParts(&base, &startOffset, nullptr, nullptr);
  EXPECT_EQ(base.GetUTicks(), clip->GetStart().GetUTicks());

  ASSERT_TRUE(selection.SelectEvent(clip, 0));  // earlier: only the start moves
  EXPECT_EQ(StartOf(selection), 0);
  EXPECT_EQ(EndOf(selection), 3 * kQuarter * kTick);
  ASSERT_TRUE(selection.SelectEvent(clip, 2));
  EXPECT_EQ(EndOf(selection), (kBar + kQuarter) * kTick);

  ASSERT_TRUE(selection.DeselectEvent(clip, 1));  // a middle note: the range stays
  EXPECT_EQ(StartOf(selection), 0);
  EXPECT_EQ(EndOf(selection), (kBar + kQuarter) * kTick);
  ASSERT_TRUE(selection.DeselectEvent(clip, 0));  // the lowest: the range shrinks to the rest
  EXPECT_EQ(StartOf(selection), kBar * kTick);
  EXPECT_EQ(EndOf(selection), (kBar + kQuarter) * kTick);
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{2, 3}}));

  // Every event selected: the range is the clip; deselecting any of them recomputes it.
  for (int i : {0, 1, 3}) ASSERT_TRUE(selection.SelectEvent(clip, i));
  EXPECT_EQ(StartOf(selection), 0);
  EXPECT_EQ(EndOf(selection), 2 * kBar * kTick);
  ASSERT_TRUE(selection.DeselectEvent(clip, 1));
  EXPECT_EQ(EndOf(selection), (kBar + 3 * kQuarter) * kTick);
}

// A note reaching past its clip's end counts up to that end. Listed after a stream whose selected
// note ends later, it must not pull the recomputed end back to its clip's end.
TEST_F(TrkEvtSelTest, ANoteBeyondItsClipDoesNotCutTheRangeShort) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  ASSERT_NE(second, nullptr);
  CTrkEvtSelection selection(seq, doc.get());
  CStream* a = NewStream(second);
  CStream* b = NewStream(second);
  selection.GetEvtSel(a);
  selection.GetEvtSel(b);
  CStream* plain = selection.GetSelectedStream(0);
  CStream* beyond = selection.GetSelectedStream(1);
  AddNotesAt(plain, {0, kQuarter}, kQuarter);  // the second ends at 1920
  ASSERT_EQ(plain->SetLength(Ticks(kBar)), S_OK);
  AddNotesAt(beyond, {0, 240}, kBar);  // both reach past the window's end at 480
  ASSERT_EQ(beyond->SetLength(Ticks(480)), S_OK);
  ASSERT_TRUE(selection.SelectEvent(plain, 0));
  ASSERT_TRUE(selection.SelectEvent(plain, 1));
  ASSERT_TRUE(selection.SelectEvent(beyond, 0));
  ASSERT_TRUE(selection.DeselectEvent(plain, 0));  // the lowest: recomputed
  EXPECT_EQ(StartOf(selection), 0);
  EXPECT_EQ(EndOf(selection), 2 * kQuarter * kTick);
}

// A band deselecting under a deferred range must leave what deselecting one by one leaves: the
// same four range parts and track set, read in the middle of the band and after it. Seeded
// selections and deselections over note clips of two tracks (one clip starting later, notes of
// mixed lengths, one reaching past its window) and an audio clip in seconds.
TEST_F(TrkEvtSelTest, ADeferredRangeEndsWhereDeselectingOneByOneEnds) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  ASSERT_NE(second, nullptr);
  CStream* later = NoteClip(second, 3 * kBar, 2 * kBar, {0, 100, 480, kBar, kBar + 960}, 700);
  CStream* longNote = NoteClip(second, 6 * kBar, kBar, {0, 960, 1920}, 2 * kBar);
  CStream* audio = AudioClipAt(track, 8 * kBar, 10.0, 2.0, 2.0);
  const std::vector<CStream*> streams{clip, later, longNote, audio};
  auto parts = [](CTrkEvtSelection& s) {
    CXTime b1, o1, b2, o2;
    s.GetTimeRangeParts(&b1, &o1, &b2, &o2);
    std::vector<std::pair<bool, LONGLONG>> out;
    for (const CXTime* t : {&b1, &o1, &b2, &o2}) {
      out.emplace_back(t->IsUTicks(), t->IsUTicks() ? t->GetUTicks() : t->GetRefTime());
    }
    return out;
  };
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    CTrkEvtSelection eager(seq, doc.get());
    CTrkEvtSelection deferred(seq, doc.get());
    // A start with whole tracks in the track set, so that the deselections prune it.
    if (seed % 3 == 0) {
      for (CTrkEvtSelection* s : {&eager, &deferred}) {
        s->SelectTrack(0, TRUE);
        s->SelectTrack(1, TRUE);
      }
    }
    for (CStream* stream : streams) {
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        if (std::rand() % 4 != 0) {
          eager.SelectEvent(stream, i);
          deferred.SelectEvent(stream, i);
        }
      }
    }
    {
      const CTrkEvtSelection::CDeferredRange band(&deferred);
      for (int step = 0; step < 40; ++step) {
        CStream* stream = streams[static_cast<std::size_t>(std::rand()) % streams.size()];
        const int index = std::rand() % stream->GetEventCount();
        // Mostly deselections in index order, as a band walks; now and then a selection.
        if (std::rand() % 5 == 0) {
          eager.SelectEvent(stream, index);
          deferred.SelectEvent(stream, index);
        } else {
          for (int i = index; i < stream->GetEventCount() && i < index + 3; ++i) {
            eager.DeselectEvent(stream, i);
            deferred.DeselectEvent(stream, i);
          }
        }
        if (step % 13 == 12) {
          ASSERT_EQ(parts(deferred), parts(eager)) << step;
        }
      }
    }
    EXPECT_EQ(parts(deferred), parts(eager));
    EXPECT_EQ(Tracks(deferred), Tracks(eager));
    for (CStream* stream : streams) EXPECT_EQ(Ranges(deferred.FindEvtSel(stream)), Ranges(eager.FindEvtSel(stream)));
  }
}

TEST_F(TrkEvtSelTest, IndicesOutsideTheStreamAreRefused) {
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectEvent(clip, 0));
  for (int index : {-1, 4, 100}) {
    EXPECT_FALSE(selection.SelectEvent(clip, index)) << index;
    EXPECT_FALSE(selection.DeselectEvent(clip, index)) << index;
  }
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{0, 1}}));
  EXPECT_EQ(EndOf(selection), kQuarter * kTick);
}

TEST_F(TrkEvtSelTest, WhileTheFilterIsActiveTheRangeIsNotRecomputed) {
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectEvent(clip, 1));
  selection.SetFilterActive(TRUE);
  ASSERT_TRUE(selection.DeselectEvent(clip, 1));
  EXPECT_EQ(StartOf(selection), 2 * kQuarter * kTick);
  EXPECT_EQ(EndOf(selection), 3 * kQuarter * kTick);
  EXPECT_FALSE(selection.RecalcTimeRange());
}

TEST_F(TrkEvtSelTest, SelectingAllEventsTakesTheClipWindowNotTheFile) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, kBar, 10.0, 3.0, 2.0);
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectAllEvents(audio));
  CXTime start;
  CXTime end;
  selection.GetStartTime(start);
  selection.GetEndTime(end);
  EXPECT_NEAR(end.GetSeconds() - start.GetSeconds(), 2.0, 1e-9);
  EXPECT_NEAR(start.GetSeconds(), Ticks(kBar).GetSeconds() + 3.0, 1e-9);
  // Deselecting them all leaves an empty event selection and an unchanged range.
  ASSERT_TRUE(selection.DeselectAllEvents(audio));
  ASSERT_NE(selection.FindEvtSel(audio), nullptr);
  EXPECT_TRUE(selection.IsEventSelectionEmpty());
}

TEST_F(TrkEvtSelTest, SelectingATrackUsesTheRangeOrTheWholeSong) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = NoteClip(second, 0, 4 * kBar, {0, kBar, 2 * kBar, 3 * kBar});
  {
    CTrkEvtSelection selection(seq, doc.get());
    selection.SelectTrack(1, TRUE);
    EXPECT_EQ(StartOf(selection), 0);
    EXPECT_EQ(EndOf(selection), seq->GetEndTime(0).GetUTicks() + 1);
    EXPECT_EQ(Ranges(selection.FindEvtSel(other)), (R{{0, 4}}));
    EXPECT_EQ(Tracks(selection), (std::vector<int>{1}));
    EXPECT_EQ(selection.FindEvtSel(clip), nullptr);
  }
  {
    CTrkEvtSelection selection(seq, doc.get());
    SetRangeTicks(selection, kBar, 3 * kBar);
    selection.SelectTrack(1, TRUE);
    EXPECT_EQ(Ranges(selection.FindEvtSel(other)), (R{{1, 3}}));
    selection.SelectTrack(1, FALSE);
    ASSERT_NE(selection.FindEvtSel(other), nullptr);
    EXPECT_TRUE(selection.FindEvtSel(other)->IsEmpty());
    EXPECT_TRUE(Tracks(selection).empty());
    EXPECT_EQ(StartOf(selection), kBar * kTick);
    EXPECT_EQ(EndOf(selection), 3 * kBar * kTick);
    selection.SelectTrack(7, TRUE);  // no such track
    EXPECT_TRUE(Tracks(selection).empty());
  }
}

TEST_F(TrkEvtSelTest, SelectAllAndDeselectAll) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = NoteClip(second, kBar, kBar, {0, kQuarter});
  seq->SetNow(3 * kBar);
  CTrkEvtSelection selection(seq, doc.get());
  selection.SelectAllTracks();
  EXPECT_EQ(Tracks(selection), (std::vector<int>{0, 1}));
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{0, 4}}));
  EXPECT_EQ(Ranges(selection.FindEvtSel(other)), (R{{0, 2}}));
  EXPECT_EQ(StartOf(selection), 0);
  EXPECT_EQ(EndOf(selection), seq->GetEndTime(0).GetUTicks() + 1);
  selection.DeselectAll();
  EXPECT_TRUE(Tracks(selection).empty());
  EXPECT_EQ(selection.GetEvtSelCount(), 0);
  EXPECT_EQ(StartOf(selection), 3 * kBar * kTick);
  EXPECT_EQ(EndOf(selection), 3 * kBar * kTick);
}

TEST_F(TrkEvtSelTest, ADestroyedStreamLeavesTheSelection) {
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectAllEvents(clip));
  ASSERT_EQ(selection.GetEvtSelCount(), 1);
  CStream::Destroy(clip);
  EXPECT_EQ(selection.GetEvtSelCount(), 0);
  EXPECT_TRUE(selection.IsEventSelectionEmpty());
}

TEST_F(TrkEvtSelTest, LinkedCopiesOfTheSelectedClipAreSelectedWholly) {
  CTrkEvtSelection selection(seq, doc.get());
  selection.SelectLinkedCopies();  // nothing selected: nothing happens
  EXPECT_EQ(selection.GetEvtSelCount(), 0);
  CStream* copyA = clip->Duplicate(track, 1, 1, nullptr);
  CStream* copyB = clip->Duplicate(track, 1, 1, nullptr);
  ASSERT_NE(copyA, nullptr);
  ASSERT_NE(copyB, nullptr);
  ASSERT_EQ(copyA->SetStart(Ticks(4 * kBar)), S_OK);
  ASSERT_EQ(copyB->SetStart(Ticks(8 * kBar)), S_OK);
  ASSERT_TRUE(selection.SelectEvent(clip, 0));
  selection.SelectLinkedCopies();
  EXPECT_TRUE(selection.FindEvtSel(copyA)->IsWholeStreamSelected());
  EXPECT_TRUE(selection.FindEvtSel(copyB)->IsWholeStreamSelected());
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{0, 1}}));
  EXPECT_EQ(EndOf(selection), 10 * kBar * kTick);
}

TEST_F(TrkEvtSelTest, DeselectingAClipTakesOnlyTheEnvelopeNodesInItsSpan) {
  // The clip covers bars 1-2; the track envelope has nodes in bars 1, 2 and 4.
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0, kBar, 3 * kBar}, kQuarter);
  doc->envelopes.envelopes.push_back(envelope);
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectClip(clip));
  EXPECT_TRUE(selection.FindEvtSel(clip)->IsWholeStreamSelected());
  EXPECT_EQ(Ranges(selection.FindEvtSel(envelope)), (R{{0, 2}}));
  selection.FindEvtSel(envelope)->GetRanges().AddRange(2, 3);
  ASSERT_TRUE(selection.DeselectClip(clip));
  EXPECT_TRUE(selection.FindEvtSel(clip)->IsEmpty());
  EXPECT_EQ(Ranges(selection.FindEvtSel(envelope)), (R{{2, 3}}));

  doc->SetSelectEnvelopesWithClips(FALSE);
  CTrkEvtSelection plain(seq, doc.get());
  ASSERT_TRUE(plain.SelectClip(clip));
  EXPECT_EQ(plain.FindEvtSel(envelope), nullptr);
}

TEST_F(TrkEvtSelTest, SelectingATimeRangeWorksOnTheTracksInUse) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = NoteClip(second, 0, 2 * kBar, {0, kBar});
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectEvent(clip, 2));
  const CXTime from = Ticks(0);
  const CXTime thru = Ticks(kBar);
  selection.SelectTimeRange(&from, &thru);
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{0, 2}}));
  EXPECT_TRUE(selection.FindEvtSel(other)->IsEmpty());  // its track is not in use
  EXPECT_EQ(StartOf(selection), 0);
  EXPECT_EQ(EndOf(selection), kBar * kTick);
  // Restricting to a range keeps the selected events inside it.
  const CXTime s = Ticks(kQuarter);
  const CXTime e = Ticks(kBar);
  selection.SetTimeRange(&s, &e, TRUE);
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{1, 2}}));
}

TEST_F(TrkEvtSelTest, TheHolderRenumbersTracksAndReportsChanges) {
  CDocSelection holder(doc.get());
  CTrkEvtSelection* selection = holder.GetSelection();
  for (int i = 2; i <= 6; ++i) ASSERT_NE(CTrack::Create(seq, i, 0), nullptr);
  auto setTracks = [&](std::initializer_list<int> tracks) {
    selection->DeselectAll();
    for (int t : tracks) selection->SelectTrack(t, TRUE);
  };
  struct Shift {
    std::vector<int> before;
    int position, delta;
    std::vector<int> after;
  };
  const Shift shifts[] = {
      {{1, 4, 5}, 3, -1, {1, 3, 4}},
      {{1, 4}, 3, 2, {1, 6}},
      {{2, 3}, 3, -1, {2, 3}},  // 3 would land on 2: the old set stays
  };
  CTrack* one = CTrack::Create(seq, 1, 0);
  ASSERT_NE(one, nullptr);
  for (const Shift& c : shifts) {
    selection->DeselectAll();
    for (int t : c.before) selection->SelectTrack(t, TRUE);
    holder.OnUpdate(kv::hint::kTracksShifted, kv::hint::PackTrackShift(c.position, c.delta));
    EXPECT_EQ(Tracks(*selection), c.after);
  }

  setTracks({2});
  auto table = std::make_shared<kv::hint::TrackRemapTable>();
  for (int i = 0; i < 2048; ++i) (*table)[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  (*table)[2] = 3;
  (*table)[3] = 2;
  holder.OnUpdate(kv::hint::kTracksReordered, std::shared_ptr<const kv::hint::TrackRemapTable>(table));
  EXPECT_EQ(Tracks(*selection), (std::vector<int>{3}));

  setTracks({0, 3});
  ASSERT_TRUE(selection->SelectAllEvents(clip));
  holder.OnUpdate(kv::hint::kTrackRemoved, LONG{0});
  EXPECT_EQ(Tracks(*selection), (std::vector<int>{3}));
  EXPECT_EQ(selection->FindEvtSel(clip), nullptr);

  // Hint 12 carries the state before and after.
  setTracks({4});
  holder.NotifyChanged(nullptr);
  setTracks({5});
  SetRangeTicks(*selection, kBar, 2 * kBar);
  holder.NotifyChanged(nullptr);
  ASSERT_EQ(doc->sent.size(), 2u);
  EXPECT_EQ(doc->sent[1].hint, kv::hint::kSelectionChanged);
  const auto* change = std::get_if<std::shared_ptr<const kv::hint::SelectionChange>>(&doc->sent[1].payload);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ((*change)->oldState.tracks, (std::vector<int>{4}));
  EXPECT_EQ((*change)->newState.tracks, (std::vector<int>{5}));
  EXPECT_EQ((*change)->newState.start, kBar * kTick);
  EXPECT_EQ((*change)->newState.end, 2 * kBar * kTick);
}

TEST_F(TrkEvtSelTest, ATrackIndexWithoutTrackIsDroppedWhenAsked) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = NoteClip(second, 0, kBar, {0});
  CTrkEvtSelection selection(seq, doc.get());
  selection.SelectTrack(1, TRUE);
  ASSERT_TRUE(selection.SelectAllEvents(clip));
  CTrack::Destroy(second);
  (void)other;
  EXPECT_FALSE(selection.IsTrackSelectedEx(1, FALSE));
  EXPECT_TRUE(Tracks(selection).empty());
  EXPECT_TRUE(selection.IsTrackSelectedEx(0, FALSE));  // from its selected events
  EXPECT_TRUE(selection.IsTrackSelectedEx(0, TRUE));
}

// ---- snapshot support ----------------------------------------------------------------------

// Records what the selection asks of the snapshot and makes empty working copies.
class RecordingSnapshot final : public CDuperSwapper {
 public:
  explicit RecordingSnapshot(CSeq* working) : m_working(working) {}
  ~RecordingSnapshot() override { ++released; }
  CSeq* GetWorkingSeq() override { return m_working; }
  CTrack* DupeTrack(CTrack* track) override {
    tracks.push_back(track->GetId());
    if (refuseTrack) return nullptr;
    return CTrack::Create(m_working, track->GetId(), 0);
  }
  CStream* DupeStream(CStream* stream) override {
    streams.push_back(stream);
    if (refuseStream) return nullptr;
    CTrack* track = m_working->GetTrack(0);
    if (track == nullptr) track = CTrack::Create(m_working, 0, 0);
    CStream* copy = CStream::Create(track, 1, CStream::kClipStream);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      CEvent event = stream->GetEventCopy(i);
      copy->InsertEventAt(i, &event);
    }
    copies[stream] = copy;
    return copy;
  }
  void OnSelectionDestroyed(CSelection*) override {}

  static inline CSeq* nextWorking = nullptr;
  static inline RecordingSnapshot* last = nullptr;
  static inline int released = 0;
  static inline bool refuseTrack = false;
  static inline bool refuseStream = false;
  static CDuperSwapper* Make(CSeq*, CSelection*) { return last = new RecordingSnapshot(nextWorking); }

  std::vector<int> tracks;
  std::vector<CStream*> streams;
  std::map<CStream*, CStream*> copies;

 private:
  CSeq* m_working;
};

class SnapshotTest : public TrkEvtSelTest {
 protected:
  void SetUp() override {
    TrkEvtSelTest::SetUp();
    working = CSeq::Create(nullptr);
    RecordingSnapshot::nextWorking = working;
    RecordingSnapshot::released = 0;
    RecordingSnapshot::refuseTrack = false;
    RecordingSnapshot::refuseStream = false;
    CDuperSwapper::InstallMaker(&RecordingSnapshot::Make);
  }
  void TearDown() override {
    CDuperSwapper::InstallMaker(nullptr);
    CSeq::Destroy(working);
    TrkEvtSelTest::TearDown();
  }
  CSeq* working = nullptr;
};

TEST_F(SnapshotTest, ACloneCopiesEverything) {
  CTrkEvtSelection selection(seq, doc.get());
  selection.SelectTrack(0, TRUE);
  ASSERT_TRUE(selection.DeselectEvent(clip, 1));
  std::unique_ptr<CSelection> copyBase(selection.Clone(seq));
  auto* copy = dynamic_cast<CTrkEvtSelection*>(copyBase.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Tracks(*copy), Tracks(selection));
  EXPECT_EQ(StartOf(*copy), StartOf(selection));
  EXPECT_EQ(EndOf(*copy), EndOf(selection));
  EXPECT_EQ(Ranges(copy->FindEvtSel(clip)), (R{{0, 1}, {2, 4}}));
  // The copy follows the stream on its own, and leaves when it goes.
  CStream::Destroy(clip);
  EXPECT_EQ(copy->GetEvtSelCount(), 0);
  EXPECT_EQ(selection.GetEvtSelCount(), 0);
}

TEST_F(SnapshotTest, PreparingDuplicatesSelectedTracksAndStreamsOnce) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = NoteClip(second, 0, kBar, {0, kQuarter});
  CStream* unselected = NoteClip(second, kBar, kBar, {0});
  CTrkEvtSelection selection(seq, doc.get());
  selection.SelectTrack(1, TRUE);
  ASSERT_TRUE(selection.SelectEvent(clip, 2));
  selection.GetEvtSel(unselected)->GetRanges().SetLength(0);
  // An event selection of a stream of another sequence is dropped.
  CTrack* foreignTrack = CTrack::Create(working, 5, 0);
  CStream* foreign = NoteClip(foreignTrack, 0, kBar, {0});
  ASSERT_NE(selection.CreateEvtSel(foreign, nullptr), nullptr);

  CDuperSwapper* snapshot = nullptr;
  CSelection* workingBase = nullptr;
  ASSERT_TRUE(selection.PrepareSnapshot(&snapshot, &workingBase));
  std::unique_ptr<CSelection> workingSelection(workingBase);
  RecordingSnapshot* recorded = RecordingSnapshot::last;
  EXPECT_EQ(snapshot, recorded);
  EXPECT_EQ(selection.FindEvtSel(foreign), nullptr);
  EXPECT_EQ(recorded->tracks, (std::vector<int>{1}));
  std::vector<CStream*> expected{clip, other};
  std::sort(expected.begin(), expected.end());
  std::vector<CStream*> asked = recorded->streams;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, expected);
  auto* work = dynamic_cast<CTrkEvtSelection*>(workingSelection.get());
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->GetSeq(), working);
  EXPECT_EQ(Tracks(*work), (std::vector<int>{1}));
  EXPECT_EQ(Ranges(work->FindEvtSel(recorded->copies[clip])), (R{{2, 3}}));
  EXPECT_EQ(StartOf(*work), StartOf(selection));
  EXPECT_EQ(EndOf(*work), EndOf(selection));
  workingSelection.reset();
  snapshot->Release();
}

TEST_F(SnapshotTest, ARefusedDuplicateReleasesEverything) {
  for (bool refuseTrack : {true, false}) {
    RecordingSnapshot::refuseTrack = refuseTrack;
    RecordingSnapshot::refuseStream = !refuseTrack;
    RecordingSnapshot::released = 0;
    CTrkEvtSelection selection(seq, doc.get());
    selection.SelectTrack(0, TRUE);
    CDuperSwapper* snapshot = nullptr;
    CSelection* workingSelection = nullptr;
    EXPECT_FALSE(selection.PrepareSnapshot(&snapshot, &workingSelection));
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_EQ(workingSelection, nullptr);
    EXPECT_EQ(RecordingSnapshot::released, 1);
  }
  CDuperSwapper::InstallMaker(nullptr);
  CTrkEvtSelection selection(seq, doc.get());
  CDuperSwapper* snapshot = nullptr;
  CSelection* workingSelection = nullptr;
  EXPECT_FALSE(selection.PrepareSnapshot(&snapshot, &workingSelection));
}

TEST_F(SnapshotTest, StreamSelectionsChangeSidesWithTheirStreams) {
  CTrack* workTrack = CTrack::Create(working, 0, 0);
  CStream* twin = NoteClip(workTrack, 0, 2 * kBar, {0, 2 * kQuarter, kBar, kBar + 2 * kQuarter});
  struct Case {
    const char* name;
    R mine;     // on `clip` in the project's selection, empty for none
    R theirs;   // on `twin` in the copy
    bool second;
    R mineAfter;
    R theirsAfter;
    bool mineExists, theirsExists;
  };
  const Case cases[] = {
      {"both", {{0, 1}}, {{1, 3}}, true, {{1, 3}}, {{0, 1}}, true, true},
      {"only the project's", {{0, 2}}, {}, true, {}, {{0, 2}}, false, true},
      {"only the copy's", {}, {{2, 3}}, true, {{2, 3}}, {}, true, false},
      {"neither", {}, {}, true, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    CTrkEvtSelection mine(seq, doc.get());
    CTrkEvtSelection theirs(working, doc.get());
    if (!c.mine.empty()) {
      CEvtSel* e = mine.GetEvtSel(clip);
      for (auto [a, b] : c.mine) e->GetRanges().AddRange(a, b);
    }
    if (!c.theirs.empty()) {
      CEvtSel* e = theirs.GetEvtSel(twin);
      for (auto [a, b] : c.theirs) e->GetRanges().AddRange(a, b);
    }
    mine.ExchangeStreamSelection(&theirs, clip, twin, TRUE);
    CEvtSel* mineAfter = mine.FindEvtSel(clip);
    CEvtSel* theirsAfter = theirs.FindEvtSel(twin);
    EXPECT_EQ(mineAfter != nullptr, c.mineExists) << c.name;
    EXPECT_EQ(theirsAfter != nullptr, c.theirsExists) << c.name;
    EXPECT_EQ(Ranges(mineAfter), c.mineAfter) << c.name;
    EXPECT_EQ(Ranges(theirsAfter), c.theirsAfter) << c.name;
    if (theirsAfter != nullptr) EXPECT_EQ(theirsAfter->GetStream(), twin) << c.name;
    if (mineAfter != nullptr) EXPECT_EQ(mineAfter->GetStream(), clip) << c.name;
  }

  // Without a second stream the selection moves with the stream itself.
  CTrkEvtSelection mine(seq, doc.get());
  CTrkEvtSelection theirs(working, doc.get());
  ASSERT_TRUE(mine.SelectEvent(clip, 1));
  mine.ExchangeStreamSelection(&theirs, clip, nullptr, TRUE);
  EXPECT_EQ(mine.FindEvtSel(clip), nullptr);
  EXPECT_EQ(Ranges(theirs.FindEvtSel(clip)), (R{{1, 2}}));
  EXPECT_TRUE(mine.IsPendingRecalc());
  EXPECT_TRUE(theirs.IsPendingRecalc());
  theirs.FlushPendingRecalc();
  EXPECT_FALSE(theirs.IsPendingRecalc());
  EXPECT_EQ(StartOf(theirs), 2 * kQuarter * kTick);
  theirs.ExchangeStreamSelection(&mine, clip, nullptr, FALSE);  // and back, from the other side
  EXPECT_EQ(theirs.FindEvtSel(clip), nullptr);
  EXPECT_EQ(Ranges(mine.FindEvtSel(clip)), (R{{1, 2}}));
  CTrkEvtSelection empty(seq, doc.get());
  empty.ExchangeStreamSelection(&theirs, twin, nullptr, TRUE);  // neither has it
  EXPECT_EQ(empty.GetEvtSelCount(), 0);
}

TEST_F(SnapshotTest, EffectEnvelopeNodesDoNotWidenTheRangeTheyMoveInto) {
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0, kBar}, kQuarter);
  CTrkEvtSelection mine(seq, doc.get());
  CTrkEvtSelection theirs(working, doc.get());
  SetRangeTicks(theirs, 5 * kBar, 5 * kBar);
  mine.GetEvtSel(envelope)->GetRanges().AddRange(0, 2);
  EXPECT_FALSE(theirs.ExtendTimeRange(mine.FindEvtSel(envelope)));
  mine.ExchangeStreamSelection(&theirs, envelope, nullptr, TRUE);
  EXPECT_EQ(Ranges(theirs.FindEvtSel(envelope)), (R{{0, 2}}));
  EXPECT_FALSE(theirs.IsPendingRecalc());
  EXPECT_EQ(StartOf(theirs), 5 * kBar * kTick);
  // A clip's events do widen it.
  CEvtSel notes(clip);
  notes.GetRanges().AddRange(1, 2);
  EXPECT_TRUE(theirs.ExtendTimeRange(&notes));
  EXPECT_EQ(StartOf(theirs), 2 * kQuarter * kTick);
}

TEST_F(SnapshotTest, TimeRangesSwapInTheFormOfTheOtherSide) {
  CTrkEvtSelection mine(seq, doc.get());
  CTrkEvtSelection theirs(seq, doc.get());
  SetRangeTicks(mine, kBar, 2 * kBar);
  SetRangeTicks(theirs, 3 * kBar, 4 * kBar);
  mine.SwapTimeRange(&theirs);
  EXPECT_EQ(StartOf(mine), 3 * kBar * kTick);
  EXPECT_EQ(EndOf(mine), 4 * kBar * kTick);
  EXPECT_EQ(StartOf(theirs), kBar * kTick);
  EXPECT_EQ(EndOf(theirs), 2 * kBar * kTick);

  const CXTime s = Seconds(1.5);
  const CXTime e = Seconds(2.5);
  theirs.SetTimeRange(&s, &e, FALSE);
  mine.SwapTimeRange(&theirs);
  CXTime start;
  mine.GetStartTime(start);
  EXPECT_TRUE(start.IsSeconds());
  EXPECT_NEAR(start.GetSeconds(), 1.5, 1e-7);
  CXTime end;
  mine.GetEndTime(end);
  EXPECT_NEAR(end.GetSeconds(), 2.5, 1e-7);
  CXTime theirStart;
  theirs.GetStartTime(theirStart);
  EXPECT_TRUE(theirStart.IsSeconds());
  EXPECT_NEAR(theirStart.GetSeconds(), Ticks(3 * kBar).GetSeconds(), 1e-6);
}

TEST_F(SnapshotTest, AReplacedStreamKeepsItsSelection) {
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectEvent(clip, 1));
  CStream* replacement = NoteClip(track, 0, 2 * kBar, {0, 2 * kQuarter, kBar, kBar + 2 * kQuarter});
  selection.ReplaceStream(clip, replacement);
  EXPECT_EQ(selection.FindEvtSel(clip), nullptr);
  ASSERT_NE(selection.FindEvtSel(replacement), nullptr);
  EXPECT_EQ(selection.FindEvtSel(replacement)->GetStream(), replacement);
  EXPECT_EQ(Ranges(selection.FindEvtSel(replacement)), (R{{1, 2}}));
  CStream::Destroy(clip);  // no longer observed: nothing changes
  EXPECT_EQ(selection.GetEvtSelCount(), 1);
  CStream::Destroy(replacement);
  EXPECT_EQ(selection.GetEvtSelCount(), 0);
}

}  // namespace

namespace {

class FocusView final : public CBaseAppView {
 public:
  CBaseAppViewFactory* GetFactory() override { return nullptr; }
  UINT GetCommandID() override { return 0; }
  void GetTitle(CString& title) override { title.Empty(); }
  std::vector<int> GetTrackIds() override { return ids; }
  std::vector<int> ids;
};

TEST_F(TrkEvtSelTest, TheFocusViewsTracksReplaceTheSelection) {
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = NoteClip(second, 0, kBar, {0, kQuarter});
  CTrkEvtSelection selection(seq, doc.get());
  ASSERT_TRUE(selection.SelectEvent(clip, 0));
  selection.SelectTracksOfFocusView();  // no focus view: nothing changes
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{0, 1}}));

  FocusView view;
  view.ids = {1};
  CBaseAppView::SetFocusView(&view);
  SetTrackView(doc.get(), &view);  // the track view itself is not asked
  selection.SelectTracksOfFocusView();
  EXPECT_EQ(Ranges(selection.FindEvtSel(clip)), (R{{0, 1}}));

  SetTrackView(doc.get(), nullptr);
  selection.SelectTracksOfFocusView();
  EXPECT_TRUE(selection.FindEvtSel(clip)->IsEmpty());
  EXPECT_EQ(Ranges(selection.FindEvtSel(other)), (R{{0, 2}}));
  EXPECT_EQ(Tracks(selection), (std::vector<int>{1}));

  view.ids = {0, 9, 1};  // stops at the missing track
  selection.SelectTracksOfFocusView();
  EXPECT_EQ(Tracks(selection), (std::vector<int>{0}));
  EXPECT_TRUE(selection.FindEvtSel(other)->IsEmpty());
  CBaseAppView::SetFocusView(nullptr);
}

// Answers the next modal sheet with a button and remembers what it showed.
struct SheetAnswer {
  int button = IDCANCEL;
  std::string title;
  int pages = -1;
  void Arm() {
    bool done = false;
    kv::ui::testing::SetModalDriver([this, done](HWND modal) mutable {
      if (done) return false;
      done = true;
      char text[128] = {};
      ::GetWindowTextA(modal, text, sizeof text);
      title = text;
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(modal));
      pages = sheet != nullptr ? sheet->GetPageCount() : -1;
      ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      return true;
    });
  }
};

TEST_F(TrkEvtSelTest, SelectingByFilterDeselectsWhatFails) {
  CEvent controller(CEvent::kController);
  controller.SetXTime(kQuarter);
  ASSERT_TRUE(clip->InsertEventAt(1, &controller));
  CDocSelection holder(doc.get());
  doc->holder = &holder;
  CTrkEvtSelection* selection = holder.GetSelection();
  ASSERT_TRUE(selection->SelectAllEvents(clip));
  SetEventFilterKind(0, CEvent::kController, 0);
  SheetAnswer sheet;

  sheet.button = IDCANCEL;  // cancelled: nothing changes
  sheet.Arm();
  selection->SelectByFilter();
  EXPECT_EQ(Ranges(selection->FindEvtSel(clip)), (R{{0, 5}}));
  EXPECT_TRUE(doc->sent.empty());
  EXPECT_EQ(sheet.title, "Event-Filter - Einige ausw\u00e4hlen");
  EXPECT_EQ(sheet.pages, 1);

  sheet.button = IDOK;
  sheet.Arm();
  selection->SelectByFilter();
  EXPECT_EQ(Ranges(selection->FindEvtSel(clip)), (R{{0, 1}, {2, 5}}));
  ASSERT_EQ(doc->sent.size(), 1u);
  EXPECT_EQ(doc->sent[0].hint, kv::hint::kSelectionChanged);
  kv::ui::testing::SetModalDriver(nullptr);
  doc->holder = nullptr;
}

}  // namespace

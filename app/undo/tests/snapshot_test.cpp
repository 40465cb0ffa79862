#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/command.h"
#include "app/undo/cropclips.h"
#include "app/undo/snapshot.h"
#include "automation/guids.h"
#include "core/tests/automation_doc_fake.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {

class HintDoc final : public CKorvantaDoc {
 public:
  explicit HintDoc(CSeq* seq) : m_seq(seq), holder(this) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return &holder; }
  void NotifyViews(CView*, int hint, kv::hint::Payload payload) override {
    if (hint == kv::hint::kTrackContentChanged) contentTracks.push_back(std::get<LONG>(payload));
    holder.OnUpdate(hint, payload);
    hints.push_back(hint);
  }
  std::vector<int> hints;
  std::vector<LONG> contentTracks;

 private:
  CSeq* m_seq;

 public:
  CDocSelection holder;
};

// A command whose edit is a function of the command and its working selection.
class LambdaCommand final : public CCommand {
 public:
  explicit LambdaCommand(std::function<BOOL(LambdaCommand&, CSelection*)> edit) : m_edit(std::move(edit)) {}
  UINT GetCommandId() override { return 32901; }
  BOOL DoIt(CSelection* working) override { return m_edit(*this, working); }
  CSnapshot* Snapshot() { return static_cast<CSnapshot*>(GetSnapshot()); }

 private:
  std::function<BOOL(LambdaCommand&, CSelection*)> m_edit;
};

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(CTrack::Create(seq, i, 0), nullptr);
    doc = std::make_unique<HintDoc>(seq);
  }
  void TearDown() override {
    doc.reset();
    CSeq::Destroy(seq);
    CDuperSwapper::InstallMaker(nullptr);
  }
  CTrkEvtSelection* Selection() { return doc->holder.GetSelection(); }
  CStream* NewClip(CTrack* track, std::initializer_list<TIME> ticks) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (TIME t : ticks) {
      CEvent note(CEvent::kNote);
      note.SetXTime(t);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
    return stream;
  }
  static std::vector<TIME> Ticks(CStream* stream) {
    std::vector<TIME> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->GetChildAt(i)->GetTime());
    return out;
  }

  CSeq* seq = nullptr;
  std::unique_ptr<HintDoc> doc;
};

TEST_F(SnapshotTest, DeletedTrackComesBackAsTheSameObject) {
  CTrack* track = seq->GetTrack(1);
  NewClip(track, {0, 10});
  LambdaCommand command([](LambdaCommand& self, CSelection*) {
    CSnapshot* snapshot = self.Snapshot();
    CTrack* duplicate = snapshot->DupeTrack(snapshot->GetProjectSeq()->GetTrack(1));
    if (duplicate == nullptr) return FALSE;
    self.ForgetTrack(duplicate);
    CTrack::Destroy(duplicate);
    return TRUE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(seq->GetTrack(1), nullptr);
  EXPECT_EQ(track->GetSeq(), command.Snapshot()->GetWorkingSeq());
  EXPECT_NE(std::find(doc->hints.begin(), doc->hints.end(), kv::hint::kTrackRemoved), doc->hints.end());
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(1), track);
  EXPECT_EQ(track->GetId(), 1);
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(seq->GetTrack(1), nullptr);
}

TEST_F(SnapshotTest, EditSwapsStreamContentsBackAndForth) {
  CStream* clip = NewClip(seq->GetTrack(0), {0, 10, 20});
  LambdaCommand command([clip](LambdaCommand& self, CSelection*) {
    CStream* duplicate = self.Snapshot()->DupeStream(clip);
    if (duplicate == nullptr || duplicate == clip) return FALSE;
    duplicate->RemoveEvents(1, 1, 0);
    return TRUE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(Ticks(clip), (std::vector<TIME>{0, 20}));
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Ticks(clip), (std::vector<TIME>{0, 10, 20}));
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(Ticks(clip), (std::vector<TIME>{0, 20}));
  EXPECT_EQ(command.Snapshot()->GetSwappedStreams(), std::vector<CStream*>{clip});
}

// Streams deleted in another order than their track lists them come back to their places.
TEST_F(SnapshotTest, DeletedStreamsComeBackToTheirPlacesInTheTrack) {
  CTrack* track = seq->GetTrack(0);
  CStream* a = NewClip(track, {0});
  CStream* b = NewClip(track, {10});
  CStream* c = NewClip(track, {20});
  CStream* d = NewClip(track, {30});
  const auto order = [track] {
    std::vector<CStream*> out;
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i) out.push_back(track->GetStreams()->GetItem(i));
    return out;
  };
  LambdaCommand command([&](LambdaCommand& self, CSelection*) {
    for (CStream* gone : {d, b, a}) {
      CStream* duplicate = self.Snapshot()->DupeStream(gone);
      if (duplicate == nullptr) return FALSE;
      self.ForgetStream(duplicate);
      CStream::Destroy(duplicate);
    }
    return TRUE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(order(), std::vector<CStream*>{c});
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(order(), (std::vector<CStream*>{a, b, c, d}));
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(order(), std::vector<CStream*>{c});
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(order(), (std::vector<CStream*>{a, b, c, d}));
}

// A snapshot entry taken out again leaves the others found by their project streams and by
// their duplicates, in the order they were entered.
TEST_F(SnapshotTest, ForgottenEntryLeavesTheOthersFoundInTheirOrder) {
  CStream* first = NewClip(seq->GetTrack(0), {0});
  CStream* second = NewClip(seq->GetTrack(1), {10});
  CStream* third = NewClip(seq->GetTrack(2), {20});
  CStream* fresh = nullptr;
  LambdaCommand command([&](LambdaCommand& self, CSelection*) {
    CSnapshot* snapshot = self.Snapshot();
    CStream* firstCopy = snapshot->DupeStream(first);
    CStream* secondCopy = snapshot->DupeStream(second);
    CStream* thirdCopy = snapshot->DupeStream(third);
    if (firstCopy == nullptr || secondCopy == nullptr || thirdCopy == nullptr) return FALSE;
    fresh = NewClip(snapshot->GetWorkingSeq()->GetTrack(0), {30});
    self.AddNewStream(fresh);
    // The first entry goes: its copy stays in the working sequence and the project keeps its own.
    if (!snapshot->ForgetStream(first) || snapshot->ForgetStream(first)) return FALSE;
    firstCopy->RemoveEvents(0, 1, 0);
    // Deleting the second's copy deletes the second; the third's copy is edited.
    self.ForgetStream(secondCopy);
    CStream::Destroy(secondCopy);
    thirdCopy->RemoveEvents(0, 1, 0);
    // Already known: entered once only.
    self.AddNewStream(fresh);
    return snapshot->DupeStream(third) == thirdCopy ? TRUE : FALSE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(Ticks(first), (std::vector<TIME>{0}));
  EXPECT_EQ(first->GetTrack(), seq->GetTrack(0));
  EXPECT_NE(second->GetSeq(), seq);
  EXPECT_TRUE(Ticks(third).empty());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetTrack(), seq->GetTrack(0));
  EXPECT_EQ(command.Snapshot()->GetSwappedStreams(), (std::vector<CStream*>{third, fresh}));
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(second->GetTrack(), seq->GetTrack(1));
  EXPECT_EQ(Ticks(third), (std::vector<TIME>{20}));
  EXPECT_NE(fresh->GetSeq(), seq);
  EXPECT_EQ(command.Snapshot()->GetSwappedStreams(), (std::vector<CStream*>{second, third}));
  ASSERT_TRUE(command.Redo());
  EXPECT_NE(second->GetSeq(), seq);
  EXPECT_EQ(fresh->GetTrack(), seq->GetTrack(0));
}

TEST_F(SnapshotTest, LinkedClipsOfTheSequenceAreDuplicatedTogether) {
  CStream* first = NewClip(seq->GetTrack(0), {0, 10});
  CStream* second = NewClip(seq->GetTrack(1), {});
  ASSERT_TRUE(second->LinkToStoreOf(first));
  CSeq* elsewhere = CSeq::Create(nullptr);
  ASSERT_NE(CTrack::Create(elsewhere, 0, 0), nullptr);
  CStream* outside = NewClip(elsewhere->GetTrack(0), {});
  ASSERT_TRUE(outside->LinkToStoreOf(first));

  LambdaCommand command([first](LambdaCommand& self, CSelection*) {
    CStream* duplicate = self.Snapshot()->DupeStream(first);
    if (duplicate == nullptr) return FALSE;
    duplicate->RemoveEvents(0, 1, 0);
    return TRUE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  const std::vector<CStream*> swapped = command.Snapshot()->GetSwappedStreams();
  EXPECT_EQ(swapped.size(), 2u);
  EXPECT_NE(std::find(swapped.begin(), swapped.end(), second), swapped.end());
  EXPECT_EQ(std::find(swapped.begin(), swapped.end(), outside), swapped.end());
  // Both project clips show the edit and still share it; the other sequence keeps the old one.
  EXPECT_EQ(Ticks(first), std::vector<TIME>{10});
  EXPECT_EQ(Ticks(second), std::vector<TIME>{10});
  EXPECT_EQ(Ticks(outside), (std::vector<TIME>{0, 10}));
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Ticks(first), (std::vector<TIME>{0, 10}));
  EXPECT_EQ(Ticks(second), (std::vector<TIME>{0, 10}));
  CSeq::Destroy(elsewhere);
}

// New linked copies on several tracks, many on each: every track that holds a copy, and the
// source's, is told of its changed contents once, both ways (the first copy's track first; the
// others follow the order of the sharers, which is that of their addresses).
TEST_F(SnapshotTest, ManyLinkedCopiesTellEachTheirTrackOnce) {
  ASSERT_NE(CTrack::Create(seq, 3, 0), nullptr);
  CStream* source = NewClip(seq->GetTrack(0), {0, 10});
  LambdaCommand command([source](LambdaCommand& self, CSelection*) {
    CSnapshot* snapshot = self.Snapshot();
    CTrack* working[3] = {nullptr, snapshot->DupeTrack(snapshot->GetProjectSeq()->GetTrack(1)),
                          snapshot->DupeTrack(snapshot->GetProjectSeq()->GetTrack(2))};
    for (int track : {2, 2, 1, 2, 1, 1, 2}) {
      CStream* copy = working[track] != nullptr ? source->Duplicate(working[track], 1, 1, nullptr) : nullptr;
      if (copy == nullptr) return FALSE;
      self.AddNewStream(copy);
    }
    return TRUE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(seq->GetTrack(1)->GetStreams()->GetCount(), 3);
  EXPECT_EQ(seq->GetTrack(2)->GetStreams()->GetCount(), 4);
  EXPECT_EQ(source->GetSharers().GetCount(), 8);
  const auto told = [this] {
    std::vector<LONG> tracks = doc->contentTracks;
    doc->contentTracks.clear();
    if (!tracks.empty() && tracks.front() != 2) return std::vector<LONG>{};
    std::sort(tracks.begin(), tracks.end());
    return tracks;
  };
  EXPECT_EQ(told(), (std::vector<LONG>{0, 1, 2}));
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(2)->GetStreams()->GetCount(), 0);
  EXPECT_EQ(told(), (std::vector<LONG>{1, 2}));
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(told(), (std::vector<LONG>{0, 1, 2}));
}

TEST_F(SnapshotTest, TempoUndoSendsTempoHintsAndNoMarkerHint) {
  LambdaCommand command([](LambdaCommand& self, CSelection*) {
    CSnapshot* snapshot = self.Snapshot();
    if (!snapshot->DupeTimeServer()) return FALSE;
    TempoEntry entry;
    entry.tempo = 12000;
    CSeq* working = snapshot->GetWorkingSeq();
    return working->GetTempoMap()->ResetToTempo(working, entry) ? TRUE : FALSE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 12000);
  doc->hints.clear();
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 10000);
  // The swap runs inside a transport edit guard (28 ... 29).
  const std::vector<int> expected = {28, kv::hint::kTempoChanged, kv::hint::kMetersRestored,
                                     kv::hint::kSelectionChanged, 29};
  EXPECT_EQ(doc->hints, expected);
}

TEST_F(SnapshotTest, EmptySnapshotSwapsOnlySettingsAndSelections) {
  NewClip(seq->GetTrack(0), {0});
  LambdaCommand command([](LambdaCommand&, CSelection*) { return TRUE; });
  doc->hints.clear();
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(doc->hints, (std::vector<int>{28, kv::hint::kSelectionChanged, 29}));
  EXPECT_TRUE(command.Snapshot()->GetSwappedStreams().empty());
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 1);
}

TEST_F(SnapshotTest, ClearedHintFlagSendsNothing) {
  LambdaCommand command([](LambdaCommand& self, CSelection*) {
    self.Snapshot()->SetHintFlag(FALSE);
    return self.Snapshot()->DupeTimeServer();
  });
  doc->hints.clear();
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_EQ(doc->hints, (std::vector<int>{28, 29}));
}

TEST_F(SnapshotTest, DestroyedSelectionLeavesTheSnapshotUsable) {
  auto selection = std::make_unique<CTrkEvtSelection>(seq, doc.get());
  CDuperSwapper* snapshot = CDuperSwapper::Create(seq, selection.get());
  ASSERT_NE(snapshot, nullptr);
  auto* impl = static_cast<CSnapshot*>(snapshot);
  EXPECT_NE(impl->GetSelectionCopy(selection.get()), nullptr);
  CSelection* raw = selection.get();
  selection.reset();
  EXPECT_EQ(impl->GetSelectionCopy(raw), nullptr);
  EXPECT_TRUE(snapshot->Swap(TRUE, FALSE));
  snapshot->Release();
}

class RecordingMidiLinks final : public kv::undo::ITrackMidiLinks {
 public:
  void Remove(CTrack* track, const kv::undo::TrackMidiParam& param) override {
    log.push_back("remove " + std::to_string(track->GetId()) + " " + std::to_string(param.number));
  }
  void Restore(CTrack* track, const kv::undo::TrackMidiParam& param) override {
    log.push_back("restore " + std::to_string(track->GetId()) + " " + std::to_string(param.number));
  }
  std::vector<std::string> log;
};

// A new envelope enters the project with its track MIDI connection and takes it along when undone.
TEST_F(SnapshotTest, EnvelopeTrackMidiConnectionFollowsTheEnvelope) {
  seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
  RecordingMidiLinks links;
  kv::undo::InstallTrackMidiLinks(&links);
  for (ULONG controller : {64u, 7u}) {
    links.log.clear();
    CStream* added = nullptr;
    LambdaCommand command([&](LambdaCommand& self, CSelection*) {
      CTrack* duplicate = self.Snapshot()->DupeTrack(seq->GetTrack(0));
      if (duplicate == nullptr) return FALSE;
      // Without the engine the working sequence has no audio document of its own.
      CSeq* working = self.Snapshot()->GetWorkingSeq();
      if (working->m_pAudDoc == nullptr) working->m_pAudDoc = new kvtest::AutomatedAudDocument();
      added = CStream::Create(duplicate, 1, CStream::kClipStream);
      const GUID none{};
      if (added == nullptr || FAILED(added->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &none, &kv::param::kMidiController,
                                                               controller, &none, &none, FALSE))) {
        return FALSE;
      }
      self.AddNewStream(added);
      return TRUE;
    });
    ASSERT_TRUE(command.Execute(Selection()));
    EXPECT_EQ(added->GetSeq(), seq);
    ASSERT_TRUE(command.Undo());
    EXPECT_NE(added->GetSeq(), seq);
    const std::vector<std::string> expected =
        controller == 7 ? std::vector<std::string>{} : std::vector<std::string>{"restore 0 64", "remove 0 64"};
    EXPECT_EQ(links.log, expected) << controller;
  }
  kv::undo::InstallTrackMidiLinks(nullptr);
}

TEST(TrackMidiParamTest, KindsAndExclusions) {
  using kv::undo::TrackMidiParam;
  struct Case {
    GUID type;
    ULONG number;
    std::optional<TrackMidiParam> expected;
  };
  const Case cases[] = {
      {kv::param::kMidiController, 7, std::nullopt},
      {kv::param::kMidiController, 93, std::nullopt},
      {kv::param::kMidiController, (1u << 24) | 7, TrackMidiParam{0, 1, 7}},
      {kv::param::kMidiController, 64, TrackMidiParam{0, 0, 64}},
      {kv::param::kPitchWheel, 3u << 24, TrackMidiParam{6, 3, -1}},
      {kv::param::kFourteenBitA, 0x000101, TrackMidiParam{2, 0, 0x101}},
      {kv::param::kFourteenBitB, 0x000102, TrackMidiParam{1, 0, 0x102}},
      {kv::param::kSevenBitB, 2u << 24, TrackMidiParam{9, 2, -1}},
      {kv::param::kSwitchB, 0, std::nullopt},
      {kv::param::kGainA, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::undo::TrackMidiParamFor(c.type, c.number), c.expected) << c.number;
}

TEST_F(SnapshotTest, ClipsBeforeZeroAreCroppedOnTheirWorkingCopies) {
  CStream* clip = NewClip(seq->GetTrack(0), {0});
  CXTime offset(seq->GetTimeServer(), XTimeUTicks{-60 * kUTicksPerTick});
  clip->SetStartOffset(offset);
  const double before = clip->GetOffsetStart().GetSeconds();
  ASSERT_LT(before, 0.0);
  CStream* untouched = NewClip(seq->GetTrack(1), {0});
  LambdaCommand command([](LambdaCommand& self, CSelection*) {
    CSnapshot* snapshot = self.Snapshot();
    if (!snapshot->DupeTimeServer()) return FALSE;
    CropClipsBeforeZero(snapshot->GetWorkingSeq(), snapshot);
    return TRUE;
  });
  ASSERT_TRUE(command.Execute(Selection()));
  EXPECT_NEAR(clip->GetOffsetStart().GetSeconds(), 0.0, 1e-9);
  EXPECT_EQ(command.Snapshot()->GetSwappedStreams(), std::vector<CStream*>{clip});
  EXPECT_EQ(untouched->GetStartOffset().GetUTicks(), 0);
  ASSERT_TRUE(command.Undo());
  EXPECT_NEAR(clip->GetOffsetStart().GetSeconds(), before, 1e-9);
}

}  // namespace

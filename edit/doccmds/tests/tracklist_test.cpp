#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/document/tests/server_doc.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/trackstrip.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/doccmds/tracklist.h"
#include "edit/script/kal.h"
#include "ui_test_util.h"

namespace {

using kv::tracklist::CloneOptions;
using kvtest::kBar;
using kvtest::kQuarter;

// Five tracks "t0".."t4" at 0..4 over the real automation server.
class TrackListTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    server = kvtest::AttachServer(seq);
    track->SetName("t0");
    for (int i = 1; i < 5; ++i) CTrack::Create(seq, i, 0)->SetName(("t" + std::to_string(i)).c_str());
    doc->RebuildTrackMap();
  }
  void TearDown() override {
    kv::tracklist::InstallSortPrompt(nullptr);
    kv::tracklist::InstallClonePrompt(nullptr);
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  // The names of the ordinary tracks in index order, "index:name".
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    doc->RebuildTrackMap();
    for (const auto& [index, t] : doc->GetTrackMap()) out.push_back(std::to_string(index) + ":" + t->GetName());
    return out;
  }
  std::vector<LONG> Longs(int code) {
    std::vector<LONG> out;
    for (const kvtest::SentHint& h : doc->sent)
      if (h.hint == code && std::holds_alternative<LONG>(h.payload)) out.push_back(std::get<LONG>(h.payload));
    return out;
  }
  int CountHints(int code) {
    int n = 0;
    for (const kvtest::SentHint& h : doc->sent) n += h.hint == code ? 1 : 0;
    return n;
  }

  INT MakeContainer(int index) {
    GUID category = CONTAINER_TRACK;
    INT handle = -1;
    EXPECT_EQ(server->raw->CreateContainerHandle(&category, index, &handle), S_OK);
    return handle;
  }
  INT ContainerHandle(int index) {
    GUID category = CONTAINER_TRACK;
    INT handle = -7;
    return server->raw->GetContainerHandle(&category, index, &handle) == S_OK ? handle : -7;
  }

  std::unique_ptr<CDocSelection> holder;
  kvtest::ServerAudDocument* server = nullptr;
  kvtest::RecordingService boxes;
};

TrackTable Identity() {
  TrackTable t{};
  for (int i = 0; i < 2048; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  return t;
}

// ---- delete and wipe ------------------------------------------------------------------------------

TEST_F(TrackListTest, KillDeletesTheSelectedTracksAndLeavesTheirIndicesFree) {
  Sel().SelectTrack(1, TRUE);
  Sel().SelectTrack(3, TRUE);
  CCmdTrackKill kill;
  ASSERT_TRUE(kill.Execute(&Sel()));
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "2:t2", "4:t4"}));
  ASSERT_TRUE(kill.Undo());
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "1:t1", "2:t2", "3:t3", "4:t4"}));
}

TEST_F(TrackListTest, KillWithoutSelectionTakesTheCurrentTrackAndFailsWithoutOne) {
  ASSERT_EQ(doc->SetCurrentTrack(2, FALSE), 0);
  CCmdTrackKill kill;
  ASSERT_TRUE(kill.Execute(&Sel()));
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "1:t1", "3:t3", "4:t4"}));
  CCmdTrackKill again;  // the current index now has no track
  EXPECT_FALSE(again.Execute(&Sel()));
  EXPECT_EQ(Order().size(), 4u);
}

TEST_F(TrackListTest, WipeEmptiesTheTrackAndTellsEveryTargetEvenWithoutClips) {
  NoteClip(track, 0, kBar, {0, kQuarter});
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(3, TRUE);
  CCmdTrackWipe wipe;
  ASSERT_TRUE(wipe.Execute(&Sel()));
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 0);
  const std::vector<LONG> hints = Longs(14);
  EXPECT_NE(std::find(hints.begin(), hints.end(), 3), hints.end());
  EXPECT_NE(std::find(hints.begin(), hints.end(), 0), hints.end());
  ASSERT_TRUE(wipe.Undo());
  ASSERT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 1);
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetItem(0)->GetEventCount(), 2);
}

// ---- shift ----------------------------------------------------------------------------------------

TEST_F(TrackListTest, ShiftOpensAGapWithItsContainerAndUndoClosesIt) {
  const INT handle = MakeContainer(2);
  CCmdTrackShift shift(doc.get(), 2, 1);
  ASSERT_TRUE(shift.Shift(2, 1));
  EXPECT_EQ(ContainerHandle(3), handle);
  EXPECT_NE(ContainerHandle(2), handle);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "1:t1", "3:t2", "4:t3", "5:t4"}));
  EXPECT_EQ(Longs(18), (std::vector<LONG>{(1 << 16) | 2}));
  EXPECT_TRUE(shift.CanUndo());
  ASSERT_TRUE(shift.Undo());
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "1:t1", "2:t2", "3:t3", "4:t4"}));
  EXPECT_EQ(ContainerHandle(2), handle);
  EXPECT_EQ(Longs(18).back(), static_cast<LONG>((static_cast<std::uint32_t>(-1) << 16) | 3));
  EXPECT_TRUE(shift.CanRedo());
}

TEST_F(TrackListTest, AShiftWithoutAutomationOrOntoATakenIndexChangesNothing) {
  // Closing a gap that is not free: the track at 3 would meet the one at 2. The containers must
  // stay as they were, or automation would leave its track.
  const INT two = MakeContainer(2);
  const INT three = MakeContainer(3);
  CCmdTrackShift blocked(doc.get(), 3, -1);
  EXPECT_FALSE(blocked.Shift(3, -1));
  EXPECT_EQ(ContainerHandle(2), two);
  EXPECT_EQ(ContainerHandle(3), three);
  // Past the last ordinary index.
  CTrack::Create(seq, 2046, 0)->SetName("top");
  CCmdTrackShift over(doc.get(), 4, 1);
  EXPECT_FALSE(over.Shift(4, 1));
  EXPECT_EQ(CountHints(18), 0);
  EXPECT_EQ(Order().back(), "2046:top");
  EXPECT_EQ(Order()[4], "4:t4");
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  CCmdTrackShift none(doc.get(), 0, 1);
  EXPECT_FALSE(none.Shift(0, 1));
  EXPECT_EQ(Order()[0], "0:t0");
}

// ---- move and sort --------------------------------------------------------------------------------

TEST_F(TrackListTest, MoveAppliesTheTableAndUndoItsInverse) {
  TrackTable table = Identity();
  table[0] = 3;
  table[1] = 0;
  table[2] = 1;
  table[3] = 2;
  ASSERT_TRUE(CCmdMoveTrack::Create(doc.get(), table));
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t1", "1:t2", "2:t3", "3:t0", "4:t4"}));
  ASSERT_EQ(CountHints(19), 1);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Ziehen und verschieben");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "1:t1", "2:t2", "3:t3", "4:t4"}));
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Order()[3], "3:t0");
}

TEST_F(TrackListTest, TheIdentityIsRecordedAndTold) {
  ASSERT_TRUE(CCmdMoveTrack::Create(doc.get(), Identity()));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(CountHints(19), 1);
}

TEST_F(TrackListTest, SortByNameIsByteOrderAndKeepsCurrentAndEchoOnTheirTracks) {
  for (int i = 3; i < 5; ++i) CTrack::Destroy(seq->GetTrack(i));
  seq->GetTrack(0)->SetName("b");
  seq->GetTrack(1)->SetName("a");
  seq->GetTrack(2)->SetName("B");
  doc->RebuildTrackMap();
  ASSERT_EQ(doc->SetCurrentTrack(1, FALSE), 0);
  SortTracks(doc.get(), kv::tracklist::kByName, kv::tracklist::kAscending);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:B", "1:a", "2:b"}));
  EXPECT_EQ(doc->GetCurrentTrack(), 1);  // "a" stays current
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:b", "1:a", "2:B"}));
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:B", "1:a", "2:b"}));
  SortTracks(doc.get(), kv::tracklist::kByName, kv::tracklist::kDescending);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:b", "1:a", "2:B"}));
}

TEST_F(TrackListTest, MissingTracksSortLastInBothOrders) {
  // Track 1 missing: the map counts four tracks over indices 0, 2, 3, 4.
  CTrack::Destroy(seq->GetTrack(1));
  CTrack::Destroy(seq->GetTrack(4));
  doc->RebuildTrackMap();  // 0, 2, 3
  seq->GetTrack(0)->GetStrip().SetChannel(5);
  seq->GetTrack(2)->GetStrip().SetChannel(1);
  for (int order : {kv::tracklist::kAscending, kv::tracklist::kDescending}) {
    SortTracks(doc.get(), kv::tracklist::kByChannel, order);
    const std::vector<std::string> got = Order();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].substr(0, 2), "3:") << order;  // the hole at 1 was filled, 3 stays last
  }
}

TEST_F(TrackListTest, SortWithoutAutomationIsRefusedWithTheMemoryWarning) {
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  seq->GetTrack(0)->SetName("z");
  SortTracks(doc.get(), kv::tracklist::kByName, kv::tracklist::kAscending);
  EXPECT_EQ(Order()[0], "0:z");
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Kein Arbeitsspeicher verfügbar.");
}

// ---- duplicate ------------------------------------------------------------------------------------

TEST_F(TrackListTest, DuplicateWithEventsIntoATakenIndexIsRefused) {
  NoteClip(track, 0, kBar, {0});
  CloneTrack(doc.get(), TRUE, TRUE, TRUE, FALSE, 3);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Duplizierte Events können nicht in eine aufgenommene Spur kopiert werden.");
  EXPECT_EQ(seq->GetTrack(3)->GetStreams()->GetCount(), 0);
}

TEST_F(TrackListTest, PropertiesOnlyIntoATakenIndexAreOneUndoableStep) {
  track->GetStrip().SetChannel(9);
  CloneTrack(doc.get(), FALSE, TRUE, FALSE, FALSE, 3);
  EXPECT_STREQ(seq->GetTrack(3)->GetName(), "t0");
  EXPECT_EQ(seq->GetTrack(3)->GetStrip().GetChannel(), 9);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_STREQ(seq->GetTrack(3)->GetName(), "t3");
}

TEST_F(TrackListTest, ALinkedDuplicateSharesTheEventsAndUndoDestroysItAfterHint17) {
  CStream* clip = NoteClip(track, 0, kBar, {0, kQuarter});
  CloneTrack(doc.get(), TRUE, TRUE, FALSE, TRUE, 7);
  CTrack* copy = seq->GetTrack(7);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetStreams()->GetCount(), 1);
  EXPECT_TRUE(copy->GetStreams()->GetItem(0)->IsLinked());
  EXPECT_TRUE(clip->IsLinked());
  EXPECT_EQ(Longs(14).back(), -1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetTrack(7), nullptr);
  EXPECT_EQ(Longs(17), (std::vector<LONG>{7}));
}

TEST_F(TrackListTest, TheMenuProposesTheNextFreeIndexAndRefusesTheHiddenOne) {
  CloneOptions seen;
  kv::tracklist::InstallClonePrompt([&](CloneOptions* options) {
    seen = *options;
    return TRUE;
  });
  ASSERT_TRUE(OnTrackClone(doc.get()));
  EXPECT_FALSE(seen.events);  // the source has no clip
  ASSERT_NE(seq->GetTrack(5), nullptr);
  EXPECT_STREQ(seq->GetTrack(5)->GetName(), "t0");
  for (int i = 6; i <= 2046; ++i) CTrack::Create(seq, i, 0);
  doc->RebuildTrackMap();
  EXPECT_EQ(kv::tracklist::NextFreeIndexAbove(doc.get(), 0), 2047);
  const int before = doc->GetUndoHistory().GetCount();
  ASSERT_TRUE(OnTrackClone(doc.get()));
  EXPECT_EQ(seq->GetTrack(2047), nullptr);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), before);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Neue Spur kann nicht zugeordnet werden");
}

TEST_F(TrackListTest, TheScriptWordWithArgumentsEndsTheScript) {
  kv::script::KalContext context;
  std::vector<kv::script::KalItem> items{kv::script::Text("TrackClone"), kv::script::Number(1),
                                         kv::script::Number(0)};
  CloneTrackScript(doc.get(), static_cast<int>(items.size()), items.data(), &context);
  EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
  EXPECT_EQ(Order().size(), 5u);
  kv::tracklist::InstallClonePrompt([](CloneOptions*) { return FALSE; });
  kv::script::KalContext cancelled;
  CloneTrackScript(doc.get(), 1, items.data(), &cancelled);
  EXPECT_EQ(cancelled.error, 0);
  EXPECT_EQ(Order().size(), 5u);
}

// ---- the audio import's steps ---------------------------------------------------------------------

class GrooveClip final : public CAudEvent {
 public:
  explicit GrooveClip(LONG duration) : duration(duration) {}
  CAudEvent* CreateClone() const override { return new GrooveClip(duration); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int Delete(LONG, LONG) override { return 0; }
  int GetStretchable() const override { return 1; }
  double GetUTicksPerSample() const override { return 100.0; }
  void BuildTransientList(CArray<LONG, LONG>& positions, CArray<float, float>& strengths) override {
    positions.RemoveAll();
    strengths.RemoveAll();
    for (LONG p : transients) {
      positions.Add(p);
      strengths.Add(1.0f);
    }
  }
  void ClearTransientArray() override { transients.clear(); }
  std::vector<LONG> transients;
  LONG duration;
};

TEST_F(TrackListTest, AStretchableClipGetsItsLoopDataAndMarkers) {
  GrooveClip audio(1000);
  audio.SetBeats(4);
  audio.SetOrigBPM(120.0);
  audio.transients = {0, 250, 500, 1000, 1200};
  auto* composite = new CUndoComposite(std::string("Import"));
  CStream* clip = nullptr;
  ASSERT_TRUE(kv::tracklist::AddAudioClip(&clip, track, composite, "Loop", &audio, Ticks(kBar)));
  ASSERT_NE(clip, nullptr);
  CStreamLoopRemix* remix = clip->GetLoopRemix();
  ASSERT_NE(remix, nullptr);
  EXPECT_TRUE(remix->IsLoopEnabled());
  EXPECT_EQ(remix->GetBeats(), 4u);
  ASSERT_EQ(remix->GetMarkers().GetMarkerCount(), 2);  // only 0 < p < duration
  EXPECT_EQ(remix->GetMarkers().GetMarker(0).time, 25000);
  EXPECT_EQ(remix->GetMarkers().GetMarker(1).time, 50000);
  EXPECT_TRUE(audio.transients.empty());
  EXPECT_EQ(CXTime(clip->GetLength()).GetTIME(), 4 * 960);
  EXPECT_EQ(CXTime(clip->GetStart()).GetTIME(), kBar);
  composite->UndoAndClear();
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
  delete composite;
}

TEST_F(TrackListTest, InsertAudioTrackOpensTheIndexAndASecondFailureLeavesNothing) {
  kvtest::AudioClip audio(500);
  CUndoComposite composite(std::string("Import"));
  ASSERT_TRUE(kv::tracklist::InsertAudioTrack(doc.get(), &composite, 1, "Song(L)", -1, 0.5, 0.0, &audio, Ticks(0)));
  EXPECT_EQ(Order(), (std::vector<std::string>{"0:t0", "1:Song(L)", "2:t1", "3:t2", "4:t3", "5:t4"}));
  CTrack* inserted = seq->GetTrack(1);
  EXPECT_EQ(inserted->GetPort(), -1);
  EXPECT_EQ(inserted->GetStreams()->GetCount(), 1);
  // A second insert that cannot open its index (the last ordinary one is taken) rolls back both.
  CTrack::Create(seq, 2046, 0);
  doc->RebuildTrackMap();
  EXPECT_FALSE(kv::tracklist::InsertAudioTrack(doc.get(), &composite, 2, "Song(R)", -1, 0.5, 1.0, &audio, Ticks(0)));
  EXPECT_EQ(composite.GetCount(), 0);
  const std::vector<std::string> after = Order();
  EXPECT_EQ(after[1], "1:t1");
  EXPECT_EQ(after.size(), 6u);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

}  // namespace

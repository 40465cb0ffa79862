// Loop data of groove clips, their slice markers, and the audio operations they rely on.
#include "core/loopremix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/automation_doc_fake.h"
#include "core/tests/record_streams.h"
#include "core/tests/stream_fixture.h"
#include "testing/tempdir.h"

namespace {

using kvtest::Bytes;
using kvtest::ModelTest;

constexpr LONGLONG kBeat = CStreamLoopRemix::kUTicksPerBeat;

using Clip = kvtest::LoopClip;

class Engine final : public kv::audio::IAudClipServices {
 public:
  explicit Engine(std::string folder) : m_folder(std::move(folder)) { kv::audio::SetAudClipServices(this); }
  ~Engine() override { kv::audio::SetAudClipServices(nullptr); }
  CAudEvent* CreateAudEvent() override { return new Clip(0); }
  int WriteClip(CFile&, const CAudEvent*) override { return 0; }
  int ReadClip(CFile&, CAudEvent**, int*) override { return 0; }
  AudStatus GetLastError(unsigned*, LONG*) override { return kAudOk; }
  HRESULT MakeTempName(CAudDocument*, CString& out, const char*, const char*, const char*) override {
    out = (m_folder + "/consolidate.tmp").c_str();
    return S_OK;
  }

 private:
  std::string m_folder;
};

class LoopRemixTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    doc = new kvtest::AutomatedAudDocument();
    seq->m_pAudDoc = doc;
    track->SetPort(-1);
    s = NewStream();
  }
  // An audio event of the clip at the tick, appended.
  Clip* AddAudio(const Clip& clip, TIME tick = 0) {
    CEvent event(clip);
    event.SetXTime(tick);
    EXPECT_TRUE(s->InsertEventAt(s->GetEventCount(), &event));
    return static_cast<Clip*>(s->GetChildAt(s->GetEventCount() - 1)->GetAudEvent());
  }
  Clip* ClipAt(int i) { return static_cast<Clip*>(s->GetChildAt(i)->GetAudEvent()); }
  CStreamLoopRemix* Remix() {
    s->CreateLoopRemix();
    return s->GetLoopRemix();
  }

  kvtest::AutomatedAudDocument* doc = nullptr;
  CStream* s = nullptr;
};

TEST_F(LoopRemixTest, PitchRatioInSemitonesAndCents) {
  CStreamLoopRemix* remix = Remix();
  struct Case {
    double ratio;
    int semitones;
    double cents;
  } cases[] = {
      {1.0, 0, 0.0},
      {2.0, 12, 0.0},
      {1.5, 7, 1.96},
      {std::pow(2.0, 25.0 / 12.0), 24, 50.0},
      {std::pow(2.0, -25.0 / 12.0), -24, -50.0},
      {0.0, 0, 0.0},  // no logarithm to take
  };
  for (const Case& c : cases) {
    remix->SetFinePitch(c.ratio);
    EXPECT_EQ(remix->GetTransposeSemitones(), c.semitones) << c.ratio;
    EXPECT_NEAR(remix->GetFineTuneCents(), c.cents, 1e-9) << c.ratio;
  }
  remix->SetLoopEnabled(1);
  remix->SetBeats(4);
  EXPECT_EQ(remix->GetLengthUTicks(), 251658240);
}

TEST_F(LoopRemixTest, MakeLoopTurnsTwoSecondsIntoAFourBeatLoopAt120Bpm) {
  AddAudio(Clip(88200));
  CStreamLoopRemix* remix = Remix();
  ASSERT_EQ(remix->MakeLoop(4), 1);
  EXPECT_TRUE(s->IsLoopEnabled());
  EXPECT_TRUE(s->IsGrooveClip());
  EXPECT_TRUE(s->GetClipPtr()->GetGrooveClip()) << "the clip is told";
  EXPECT_DOUBLE_EQ(remix->GetOrigBPM(), 120.0);
  EXPECT_EQ(s->GetLength().GetUTicks(), 4 * kBeat);
  const CAudEvent::LoopProps& props = ClipAt(0)->GetLoopProps();
  EXPECT_EQ(props.stretchable, 1);
  EXPECT_EQ(props.beats, 4u);
  EXPECT_NEAR(props.uticksPerSample, 120.0 * 1048576.0 / 44100.0, 1e-9);
  EXPECT_EQ(ClipAt(0)->loaded, 1) << "a groove clip plays from memory";
  EXPECT_EQ(doc->graph.invalidations, 1);
  EXPECT_EQ(remix->MakeLoop(8), 1);
  EXPECT_EQ(remix->GetBeats(), 4u) << "already a groove clip: nothing changes";

  ASSERT_EQ(remix->UnmakeLoop(), 1);
  EXPECT_FALSE(s->IsLoopEnabled());
  EXPECT_FALSE(s->IsGrooveClip()) << "unmaking a loop leaves a plain clip";
  EXPECT_EQ(ClipAt(0)->loaded, 0);
  EXPECT_EQ(doc->graph.invalidations, 2);
}

TEST_F(LoopRemixTest, LengthOfALoopingClipCountsOnlyTheFirstLoop) {
  Clip* first = AddAudio(Clip(1000));
  first->SetUTicksPerSample(1.0);
  AddAudio(Clip(500), 960 * 2);
  AddAudio(Clip(700), 960 * 4);  // one loop of 4 beats after the first
  CStreamLoopRemix* remix = Remix();
  remix->SetLoopEnabled(1);
  remix->SetBeats(4);
  EXPECT_EQ(remix->GetLengthSamples(1), 1500);
  EXPECT_EQ(remix->GetLoopEventCount(1), 2);
  EXPECT_EQ(remix->GetLengthSamples(0), 2200);
}

TEST_F(LoopRemixTest, StoredFormAndDamagedLoads) {
  CStreamLoopRemix* remix = Remix();
  remix->SetLoopEnabled(1);
  remix->SetBeats(4);
  remix->SetFinePitch(1.5);
  remix->GetTransients().Add({10, 0.5f});
  remix->GetTransients().Add({20, 0.6f});
  remix->GetTransients().Add({30, 0.7f});
  const Bytes body = kvtest::BodyOf(kvtest::SaveChunk(remix));
  // 5 flag bytes, 36 bytes of values and count, 24 bytes of transients, then the marker chunk.
  ASSERT_GE(body.size(), 65u + 12u);
  EXPECT_EQ(body[65 + 8], 0x00);
  EXPECT_EQ(body[65 + 10], 0x0A) << "the marker manager's own chunk follows";
  EXPECT_EQ(body[37], 3) << "transient count";

  CStream* other = NewStream();
  other->CreateLoopRemix();
  CStreamLoopRemix* loaded = other->GetLoopRemix();
  loaded->GetTransients().Add({99, 1.0f});
  ASSERT_EQ(kvtest::LoadChunk(loaded, kvtest::ChunkOf(CStreamLoopRemix::kClassId, body)), S_OK);
  EXPECT_EQ(loaded->GetTransients().GetSize(), 3) << "the list is replaced, not appended to";
  EXPECT_EQ(loaded->GetBeats(), 4u);
  EXPECT_DOUBLE_EQ(loaded->GetFinePitch(), 1.5);
  EXPECT_TRUE(loaded->IsLoopEnabled());

  struct Case {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  } damaged[] = {
      {"fine pitch 0", 21, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative tempo", 9, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
      {"more transients than bytes", 37, {0xFF, 0xFF, 0, 0}},
  };
  for (const Case& c : damaged) {
    Bytes bad = body;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.offset));
    CStream* target = NewStream();
    target->CreateLoopRemix();
    CStreamLoopRemix* r = target->GetLoopRemix();
    r->SetBeats(9);
    EXPECT_TRUE(FAILED(kvtest::LoadChunk(r, kvtest::ChunkOf(CStreamLoopRemix::kClassId, bad)))) << c.name;
    EXPECT_EQ(r->GetBeats(), 9u) << c.name << ": nothing taken over";
  }
}

// ---- markers ---------------------------------------------------------------------------------

class MarkerTest : public LoopRemixTest {
 protected:
  void SetUp() override {
    LoopRemixTest::SetUp();
    AddAudio(Clip(4 * kBeatSamples));
    remix = Remix();
    remix->SetLoopEnabled(1);
    remix->SetBeats(4);
    // This tempo makes a sample exactly 1024 UTicks at 44100 Hz, so a beat is 61440 samples.
    remix->SetOrigTempo(44100.0 / 1024.0);
    EXPECT_EQ(remix->GetUTicksPerSample(), 1024.0);
    markers = &remix->GetMarkers();
  }
  std::vector<LONGLONG> Times() const {
    std::vector<LONGLONG> out;
    for (int i = 0; i < markers->GetMarkerCount(); ++i) out.push_back(markers->GetMarker(i).time);
    return out;
  }

  static constexpr LONG kBeatSamples = 61440;
  CStreamLoopRemix* remix = nullptr;
  CLoopMarkerManager* markers = nullptr;
};

TEST_F(MarkerTest, AddingKeepsTheListSortedWithTheNewestFirstAmongEqualTimes) {
  EXPECT_EQ(markers->AddMarker(0, 5000, 0, 0, -1), 0);
  EXPECT_EQ(markers->AddMarker(1, 5000, 0, 0, -1), 0);
  EXPECT_EQ(markers->AddMarker(0, 1000, 0, 0, -1), 0);
  EXPECT_EQ(Times(), (std::vector<LONGLONG>{1000, 5000, 5000}));
  EXPECT_EQ(markers->GetMarker(1).kind, 1);
  EXPECT_EQ(markers->GetMarker(2).sample, 4) << "user markers get their sample";
  EXPECT_EQ(markers->GetMarker(1).sample, 0);
  EXPECT_EQ(markers->FindMarkerInRange(2000, 6000), 1);
  EXPECT_EQ(markers->FindMarkerInRange(6000, 7000), -1);
  EXPECT_EQ(markers->DeleteMarker(3), 0);
  EXPECT_EQ(markers->MoveMarker(-1, 10), 0);
}

TEST_F(MarkerTest, GridTransientsAndUserMarkersMergeWithTheMinimumGap) {
  remix->SetSliceDivision(3);
  markers->BuildGridList();
  ASSERT_EQ(markers->GetGridList().GetSize(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(markers->GetGridList()[i].time, (i + 1) * kBeat);

  // The gap is 1/15 s = 2940 samples. A transient 1000 samples after a grid point is too close;
  // one well clear of it is taken. A user marker is taken however close it is, and the grid point
  // it sits next to gives way.
  remix->SetTransientSensitivity(50);
  remix->GetTransients().Add({kBeatSamples + 1000, 80.0f});
  remix->GetTransients().Add({kBeatSamples + 20000, 80.0f});
  remix->GetTransients().Add({kBeatSamples + 30000, 40.0f});  // below the threshold
  markers->AddMarker(0, 2 * kBeat + 500000, 0, 0, -1);
  markers->SliceAtMarkers();
  EXPECT_EQ(Times(), (std::vector<LONGLONG>{kBeat, (kBeatSamples + 20000) * 1024LL, 2 * kBeat + 500000, 3 * kBeat}));
  // The audio is cut at every marker and its parts sum to the whole.
  ASSERT_EQ(s->GetAudioEventCount(), 5);
  LONGLONG total = 0;
  for (int i = 0; i < s->GetEventCount(); ++i) total += ClipAt(i)->GetDuration();
  EXPECT_EQ(total, 4 * kBeatSamples);
}

TEST_F(MarkerTest, DeletedAndMovedAutomaticMarkersAreRemembered) {
  remix->SetSliceDivision(3);
  markers->SliceAtMarkers();
  ASSERT_EQ(markers->GetMarkerCount(), 3);
  EXPECT_EQ(s->GetAudioEventCount(), 4);

  ASSERT_EQ(markers->DeleteMarker(0), 1);
  ASSERT_EQ(markers->MoveMarker(1, 2 * kBeat + 9000000), 1);
  const LoopMarker& moved = markers->GetMarker(1);
  EXPECT_EQ(moved.kind, 0);
  EXPECT_EQ(moved.moved, 1);
  EXPECT_EQ(moved.originTime, 2 * kBeat);
  markers->SliceAtMarkers();
  ASSERT_EQ(Times(), (std::vector<LONGLONG>{kBeat, 2 * kBeat + 9000000, 3 * kBeat}));
  EXPECT_EQ(markers->GetMarker(0).deleted, 1) << "kept as deleted so it is not made again";
  EXPECT_EQ(s->GetAudioEventCount(), 3) << "no cut at a deleted marker";

  markers->PurgeMovedAndDeleted();
  markers->SliceAtMarkers();
  EXPECT_EQ(Times(), (std::vector<LONGLONG>{kBeat, 2 * kBeat, 3 * kBeat}));

  ASSERT_EQ(markers->MoveMarker(0, 0), 1);
  EXPECT_EQ(markers->GetMarkerCount(), 2) << "moving to 0 deletes";
}

TEST_F(MarkerTest, ThreeMarkersTake91BytesAndALoadReplacesTheList) {
  markers->AddMarker(0, 3000, 0, 1, 2000);
  markers->AddMarker(1, 1000, 1, 0, -1);
  markers->AddMarker(1, 2000, 0, 0, -1);
  const Bytes body = kvtest::BodyOf(kvtest::SaveChunk(markers));
  EXPECT_EQ(body.size(), 91u);

  CStream* other = NewStream();
  other->CreateLoopRemix();
  CLoopMarkerManager& loaded = other->GetLoopRemix()->GetMarkers();
  loaded.AddMarker(0, 77, 0, 0, -1);
  ASSERT_EQ(kvtest::LoadChunk(&loaded, kvtest::ChunkOf(CLoopMarkerManager::kClassId, body)), S_OK);
  ASSERT_EQ(loaded.GetMarkerCount(), 3);
  EXPECT_EQ(loaded.GetMarker(0).time, 1000);
  EXPECT_EQ(loaded.GetMarker(0).deleted, 1);
  EXPECT_EQ(loaded.GetMarker(2).originTime, 2000);

  Bytes cut(body.begin(), body.end() - 1);
  EXPECT_TRUE(FAILED(kvtest::LoadChunk(&loaded, kvtest::ChunkOf(CLoopMarkerManager::kClassId, cut))));
  EXPECT_EQ(loaded.GetMarkerCount(), 3) << "a damaged list leaves the markers there were";
}

// ---- audio of a stream -------------------------------------------------------------------------

TEST_F(LoopRemixTest, ConsolidationReplacesTheAudioOnlyWhenTheRoundTripWorks) {
  kvtest::TempDir dir;
  Engine engine(dir.Path());
  Clip original(1000, 3);
  original.importedDuration = 1000;
  struct Case {
    const char* name;
    bool exportWorks;
    bool importWorks;
    int result;
    int regions;
  } cases[] = {
      {"works", true, true, 1, 1},
      {"export fails", false, true, 0, 3},
      {"import fails", true, false, 0, 3},
  };
  for (const Case& c : cases) {
    CStream::Destroy(s);
    s = NewStream();
    original.exportWorks = c.exportWorks;
    original.importWorks = c.importWorks;
    AddAudio(original);
    EXPECT_EQ(s->HasMultipleRegions(), 1) << c.name;
    EXPECT_EQ(s->ConsolidateAudio(), c.result) << c.name;
    EXPECT_EQ(ClipAt(0)->GetRegionCount(), c.regions) << c.name;
    EXPECT_EQ(ClipAt(0)->GetDuration(), 1000) << c.name;
    EXPECT_FALSE(std::ifstream(dir.Path() + "/consolidate.tmp").good()) << c.name << ": the temporary file goes";
  }
  Remix()->SetGrooveClip(1);
  EXPECT_EQ(s->HasMultipleRegions(), 0);
  EXPECT_EQ(s->ConsolidateAudio(), 0);
}

TEST_F(LoopRemixTest, WithoutAnEngineNothingIsConsolidated) {
  AddAudio(Clip(1000, 2));
  EXPECT_EQ(s->ConsolidateAudio(), 0);
  EXPECT_EQ(ClipAt(0)->GetRegionCount(), 2);
}

TEST_F(LoopRemixTest, BeatsAndTempoOfAGrooveClip) {
  Clip* clip = AddAudio(Clip(132300));  // 3 s
  clip->SetUTicksPerSample(120.0 * 1048576.0 / 44100.0);
  Remix()->SetGrooveClip(1);
  int beats = -1;
  double tempo = -1.0;
  s->GetLoopBeatsAndTempo(&beats, &tempo, 0);
  EXPECT_EQ(beats, 8);
  EXPECT_NEAR(tempo, 160.0, 1e-9);
  s->GetLoopBeatsAndTempo(&beats, &tempo, 1);
  EXPECT_EQ(beats, 0);
  EXPECT_NEAR(tempo, 120.0, 1e-6);
  beats = -1;
  s->GetLoopBeatsAndTempo(&beats, &tempo, 2);
  EXPECT_EQ(beats, -1);

  clip->duration = 0;
  tempo = -1.0;
  s->GetLoopBeatsAndTempo(&beats, &tempo, 0);
  EXPECT_EQ(tempo, -1.0) << "content without length has no tempo";
}

}  // namespace

namespace {

TEST_F(LoopRemixTest, SplittingCutsOnlyStrictlyInsideTheEvent) {
  AddAudio(Clip(1000));
  CStreamLoopRemix* remix = Remix();
  struct Case {
    LONG split;
    int result;
    int events;
  } cases[] = {{0, 0, 1}, {1000, 0, 1}, {-5, 0, 1}, {400, 1, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(remix->SplitAudioEventAt(0, c.split, 0, 0, 4000), c.result) << c.split;
    EXPECT_EQ(s->GetEventCount(), c.events) << c.split;
  }
  EXPECT_EQ(ClipAt(0)->GetDuration(), 400);
  EXPECT_EQ(ClipAt(1)->GetDuration(), 600);
  EXPECT_EQ(ClipAt(1)->GetLoopProps().relStartUTicks, 4000);
  LONG start = -1;
  LONG within = -1;
  EXPECT_EQ(remix->FindEventAtSampleOffset(0, 500, &start, &within), 1);
  EXPECT_EQ(within, 100);
  EXPECT_EQ(remix->FindEventAtSampleOffset(0, 1000, &start, &within), -1);
  remix->MergeAllAudioEvents();
  ASSERT_EQ(s->GetEventCount(), 1);
  EXPECT_EQ(ClipAt(0)->GetDuration(), 1000);
}

}  // namespace

namespace {

// An engine whose clip records hold just the clip's length, so streams of audio events store.
class RecordingEngine final : public kv::audio::IAudClipServices {
 public:
  RecordingEngine() { kv::audio::SetAudClipServices(this); }
  ~RecordingEngine() override { kv::audio::SetAudClipServices(nullptr); }
  CAudEvent* CreateAudEvent() override { return new Clip(0); }
  int WriteClip(CFile& file, const CAudEvent* clip) override {
    const LONG duration = clip->GetDuration();
    file.Write(&duration, sizeof duration);
    return 1;
  }
  int ReadClip(CFile& file, CAudEvent** clip, int*) override {
    LONG duration = 0;
    if (file.Read(&duration, sizeof duration) != sizeof duration) return 0;
    *clip = new Clip(duration);
    return 1;
  }
  AudStatus GetLastError(unsigned*, LONG*) override { return kAudOk; }
};

}  // namespace

TEST_F(LoopRemixTest, LoopDataRoundTripsWithTheStreamAndReachesItsAudioClips) {
  RecordingEngine engine;
  AddAudio(Clip(44100));
  CStreamLoopRemix* remix = Remix();
  remix->SetLoopEnabled(1);
  ASSERT_TRUE(remix->SetBeatsAndTempo(8, 96.0));
  remix->SetTransposable(1);
  remix->SetRefPitch(62);
  remix->SetFinePitch(1.5);
  remix->SetSliceDivision(3);

  CStream::ClearStoreLinks();
  const Bytes chunk = kvtest::SaveChunk(s);
  CStream::ClearStoreLinks();
  CStream* loaded = NewStream();
  ASSERT_EQ(kvtest::LoadChunk(loaded, chunk), S_OK);
  CStream::ClearStoreLinks();

  const CStreamLoopRemix* back = loaded->GetLoopRemix();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->IsLoopEnabled(), 1);
  EXPECT_EQ(back->GetBeats(), 8u);
  EXPECT_DOUBLE_EQ(back->GetOrigBPM(), remix->GetOrigBPM());
  EXPECT_EQ(back->IsTransposable(), 1);
  EXPECT_EQ(back->GetRefPitch(), 62u);
  EXPECT_DOUBLE_EQ(back->GetFinePitch(), 1.5);
  EXPECT_EQ(back->GetSliceDivision(), 3);

  ASSERT_EQ(loaded->GetEventCount(), 1);
  const CAudEvent::LoopProps& props = loaded->GetChildAt(0)->GetAudEvent()->GetLoopProps();
  EXPECT_EQ(props.beats, 8u);
  EXPECT_DOUBLE_EQ(props.origBpm, remix->GetOrigBPM());
  EXPECT_EQ(props.transposable, 1);
  EXPECT_EQ(props.refPitch, 62u);
  EXPECT_DOUBLE_EQ(props.finePitch, 1.5);
  EXPECT_EQ(props.stretchable, loaded->IsGrooveClip());
}

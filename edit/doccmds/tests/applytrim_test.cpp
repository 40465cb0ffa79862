// Apply trimming on MIDI, audio and groove clips: what the windows hide goes, absolute times stay,
// a refused delete changes nothing, undo and redo swap exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "core/loopremix.h"
#include "core/seqaudbridge.h"
#include "core/tests/stream_fixture.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "audio/base/tests/wave_test_util.h"

namespace {

using kvtest::AudioClip;
using kvtest::kBar;
using kvtest::kQuarter;

// Audio that refuses every delete.
class StuckAudio final : public CAudEvent {
 public:
  CAudEvent* CreateClone() const override { return new StuckAudio(*this); }
  LONG GetDuration() const override { return 88200; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
};

class ApplyTrimmingTest : public kvtest::TransformTest {
 protected:
  static std::vector<TIME> AbsTicks(CStream* stream) {
    std::vector<TIME> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) out.push_back(At(stream, i));
    return out;
  }
  static const AudioClip* Audio(CStream* stream) { return dynamic_cast<const AudioClip*>(stream->GetChildAt(0)->GetAudEvent()); }
  int Streams() const { return track->GetStreams()->GetCount(); }
  // A clip showing the first second of two seconds of audio that refuses every delete.
  CStream* StuckClipAt(TIME at) {
    CStream* stream = NewStream(track);
    StuckAudio audio;
    CEvent event(audio);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(Ticks(at)), S_OK);
    EXPECT_EQ(stream->SetLength(Seconds(1.0)), S_OK);
    return stream;
  }
};

TEST_F(ApplyTrimmingTest, HiddenMidiEventsGoAndTheKeptOnesKeepTheirTimes) {
  struct Case {
    TIME from, thru;  // the selected range
    bool whole;       // every event selected
    TIME start, offset, length;
    std::vector<TIME> times;
  };
  // The window shows [kBar, 3 kBar) of a clip at 0 with notes at 0, 960, kBar, 2 kBar + 480,
  // 3 kBar and 3 kBar + 960.
  const Case cases[] = {
      // The whole clip: both hidden ends go, the start moves a bar later.
      {0, 4 * kBar, true, kBar, 0, 2 * kBar, {kBar, 2 * kBar + 480}},
      // Only the left edge in the range: the tail stays.
      {kBar / 2, kBar + 1, false, kBar, 0, 2 * kBar, {kBar, 2 * kBar + 480, 3 * kBar, 3 * kBar + 960}},
      // Only the right edge: the head stays hidden, offset and all.
      {3 * kBar - 10, 3 * kBar + 10, false, 0, kBar, 2 * kBar, {0, 960, kBar, 2 * kBar + 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960, kBar, 2 * kBar + 480, 3 * kBar, 3 * kBar + 960}, 240);
    ASSERT_EQ(clip->SetStartOffset(Ticks(kBar)), S_OK);
    if (c.whole) {
      SelectAll(clip, c.from, c.thru);
    } else {
      ASSERT_TRUE(Sel().SelectEvent(clip, 2));
      SetRangeTicks(Sel(), c.from, c.thru);
    }
    CCmdApplyTrimming command;
    ExecuteUndoRedo(command);
    EXPECT_EQ(clip->GetStart().GetTIME(), c.start);
    EXPECT_EQ(clip->GetStartOffset().GetTIME(), c.offset);
    EXPECT_EQ(clip->GetLength().GetTIME(), c.length);
    EXPECT_EQ(AbsTicks(clip), c.times);
    EXPECT_TRUE(command.Undo());
    Sel().DeselectAll();
    CStream::Destroy(clip);
  }
}

TEST_F(ApplyTrimmingTest, EmptyRoomAtBothEdgesClosesInOnTheContents) {
  // Notes from 2 beats after the visible start to 1 beat before its end.
  CStream* clip = NoteClip(track, kBar, 4 * kBar, {2 * kQuarter, 2 * kBar}, 2 * kBar - kQuarter);
  SelectAll(clip, 0, 8 * kBar);
  CCmdApplyTrimming command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(AbsTicks(clip), (std::vector<TIME>{kBar + 2 * kQuarter, 3 * kBar}));
  CXTime t0, t1;
  clip->GetTimeRange(&t0, &t1, 1);
  EXPECT_EQ(t0.GetUTicks(), Ticks(kBar + 2 * kQuarter).GetUTicks());
  // One unit after the last note's end.
  EXPECT_EQ(t1.GetUTicks(), Ticks(5 * kBar - kQuarter).GetUTicks() + 1);
  EXPECT_EQ(clip->GetStartOffset().GetUTicks(), 0);
}

TEST_F(ApplyTrimmingTest, HiddenAudioIsDeletedSampleForSample) {
  struct Case {
    double head, window;  // seconds of a two-second file
    std::vector<std::pair<LONG, LONG>> deletes;
    LONGLONG eventStart;  // samples after the clip's start
  };
  const Case cases[] = {
      {0.0, 87200.0 / 44100.0, {{87200, 88200}}, 0},       // a hidden tail of 1000 samples
      {0.5, 1.0, {{66150, 88200}, {0, 22050}}, 22050},     // both ends hidden
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    CStream* clip = AudioClipAt(track, kBar, 2.0, c.head, c.window);
    SelectAll(clip, 0, 8 * kBar);
    CXTime t0, t1;
    clip->GetTimeRange(&t0, &t1, 1);
    CCmdApplyTrimming command;
    ExecuteUndoRedo(command);
    ASSERT_EQ(clip->GetEventCount(), 1);
    ASSERT_NE(Audio(clip), nullptr);
    EXPECT_EQ(Audio(clip)->deletes, c.deletes);
    int s0 = 0, s1 = 0;
    clip->GetEventSampleRange(0, &s0, &s1);
    EXPECT_EQ(s0 - clip->GetStart().GetSamples(nullptr, 0), c.eventStart);
    // What is heard stays where it was.
    EXPECT_EQ(s0, t0.GetSamples(nullptr, 0));
    EXPECT_EQ(s1, t1.GetSamples(nullptr, 0));
    EXPECT_TRUE(command.Undo());
    EXPECT_TRUE(Audio(clip)->deletes.empty()) << "undo brings the whole file back";
    Sel().DeselectAll();
    CStream::Destroy(clip);
  }
}

TEST_F(ApplyTrimmingTest, AClipWithNothingLeftGoesAndUndoBringsItBack) {
  // Every note lies before the visible start; only the left edge is in the range.
  CStream* other = NoteClip(track, 8 * kBar, kBar, {0}, 240);
  CStream* clip = NoteClip(track, 0, 2 * kBar, {0, 960}, 240);
  ASSERT_EQ(clip->SetStartOffset(Ticks(kBar)), S_OK);
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  SetRangeTicks(Sel(), kBar / 2, kBar + 10);
  const std::string before = State();
  const std::string bytesBefore = ProjectBytes();
  auto command = std::make_unique<CCmdApplyTrimming>();
  ASSERT_TRUE(command->Execute(&Sel()));
  ASSERT_EQ(Streams(), 1);
  EXPECT_EQ(track->GetStreams()->GetItem(0), other);
  EXPECT_TRUE(command->Undo());
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(ProjectBytes() == bytesBefore);
  EXPECT_TRUE(command->Redo());
  EXPECT_EQ(Streams(), 1);
  EXPECT_TRUE(command->Undo());
}

TEST_F(ApplyTrimmingTest, GrooveClipsStayAndARefusedDeleteChangesNothing) {
  CStream* groove = AudioClipAt(track, 0, 2.0, 0.5, 1.0);
  groove->CreateLoopRemix();
  groove->GetLoopRemix()->SetGrooveClip(1);
  SelectAll(groove, 0, 8 * kBar);
  auto window = [&] {
    CXTime t0, t1;
    groove->GetTimeRange(&t0, &t1, 1);
    return std::make_pair(t0.GetUTicks(), t1.GetUTicks());
  };
  const auto grooveBefore = window();
  CCmdApplyTrimming untouched;
  ASSERT_TRUE(untouched.Execute(&Sel()));
  EXPECT_EQ(window(), grooveBefore);
  EXPECT_TRUE(Audio(groove)->deletes.empty());
  ASSERT_TRUE(untouched.Undo());

  // A MIDI clip that would be trimmed and audio that refuses its delete: neither changes.
  CStream* notes = NoteClip(track, 4 * kBar, kBar, {0, 2 * kBar}, 240);
  CStream* stuck = StuckClipAt(6 * kBar);
  SelectAll(notes, 0, 16 * kBar);
  SelectAll(stuck, 0, 16 * kBar);
  const std::string before = State();
  CCmdApplyTrimming refused;
  EXPECT_FALSE(refused.Execute(&Sel()));
  EXPECT_FALSE(refused.CanUndo());
  EXPECT_EQ(State(), before);
}

TEST_F(ApplyTrimmingTest, UndoAndRedoGiveEachClipItsOwnAudioBack) {
  // Two audio clips with both ends hidden and one whose window reaches past its audio.
  CStream* first = AudioClipAt(track, kBar, 2.0, 0.5, 1.0);
  CStream* second = AudioClipAt(track, 8 * kBar, 2.0, 0.25, 1.5);
  CStream* roomy = AudioClipAt(track, 16 * kBar, 1.0, 0.0, 1.5);
  const std::vector<CStream*> clips{first, second, roomy};
  for (CStream* clip : clips) SelectAll(clip, 0, 32 * kBar);
  const std::uint64_t roomyLength = roomy->GetLength().GetValue().bits;
  auto payloads = [&] {
    std::vector<const CAudEvent*> out;
    for (CStream* clip : clips) out.push_back(clip->GetChildAt(0)->GetAudEvent());
    return out;
  };
  const std::vector<const CAudEvent*> original = payloads();
  CCmdApplyTrimming command;
  const std::string trimmed = ExecuteUndoRedo(command);
  const std::vector<const CAudEvent*> cut = payloads();
  for (const AudioClip* audio : {Audio(first), Audio(second)}) EXPECT_EQ(audio->deletes.size(), 2u);
  EXPECT_TRUE(Audio(roomy)->deletes.empty());
  EXPECT_NE(roomy->GetLength().GetValue().bits, roomyLength) << "the window closes in on the audio";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(payloads(), original) << "undo gives back the audio the clips held";
    EXPECT_TRUE(Audio(first)->deletes.empty());
    EXPECT_TRUE(Audio(second)->deletes.empty());
    EXPECT_EQ(roomy->GetLength().GetValue().bits, roomyLength);
    ASSERT_TRUE(command.Redo());
    EXPECT_EQ(payloads(), cut) << "redo gives back the cut audio";
    EXPECT_EQ(State(), trimmed);
  }
  EXPECT_TRUE(command.Undo());
}

TEST_F(ApplyTrimmingTest, ARefusedAudioDeleteTakesBackTheClipsAlreadyTrimmed) {
  // Audio clips around one whose audio refuses the delete: whichever the walk meets first, the
  // failed command leaves every clip with its own audio and window.
  CStream* before = AudioClipAt(track, 0, 2.0, 0.5, 1.0);
  CStream* stuck = StuckClipAt(4 * kBar);
  CStream* after = AudioClipAt(track, 8 * kBar, 2.0, 0.5, 1.0);
  for (CStream* clip : {before, stuck, after}) SelectAll(clip, 0, 16 * kBar);
  const std::string state = State();
  const CAudEvent* beforeAudio = before->GetChildAt(0)->GetAudEvent();
  const CAudEvent* afterAudio = after->GetChildAt(0)->GetAudEvent();
  CCmdApplyTrimming refused;
  EXPECT_FALSE(refused.Execute(&Sel()));
  EXPECT_FALSE(refused.CanUndo());
  EXPECT_EQ(State(), state);
  EXPECT_EQ(before->GetChildAt(0)->GetAudEvent(), beforeAudio);
  EXPECT_EQ(after->GetChildAt(0)->GetAudEvent(), afterAudio);
  EXPECT_TRUE(Audio(before)->deletes.empty());
  EXPECT_TRUE(Audio(after)->deletes.empty());
}

TEST_F(ApplyTrimmingTest, EveryTrimmedTrackIsToldOnceInTrackOrder) {
  // Two trimmed clips on the first track, one on the third, none selected on the second.
  CTrack* idle = CTrack::Create(seq, 1, 0);
  CTrack* third = CTrack::Create(seq, 2, 0);
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(third, nullptr);
  AudioClipAt(idle, kBar, 2.0, 0.5, 1.0);
  CStream* clips[] = {AudioClipAt(track, kBar, 2.0, 0.5, 1.0), AudioClipAt(track, 8 * kBar, 2.0, 0.5, 1.0),
                      AudioClipAt(third, kBar, 2.0, 0.5, 1.0)};
  for (CStream* clip : clips) SelectAll(clip, 0, 16 * kBar);
  auto told = [&] {
    std::vector<LONG> ids;
    for (const kvtest::SentHint& h : doc->sent) {
      if (h.hint == kv::hint::kTrackContentChanged && std::holds_alternative<LONG>(h.payload)) {
        ids.push_back(std::get<LONG>(h.payload));
      }
    }
    doc->sent.clear();
    return ids;
  };
  const std::vector<LONG> expected{static_cast<LONG>(track->GetId()), static_cast<LONG>(third->GetId())};
  doc->sent.clear();
  CCmdApplyTrimming command;
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(told(), expected);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(told(), expected);
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(told(), expected);
}

// ---- the engine's clips, cut where they are stored -------------------------------------------

// Keeps the engine's placements as the stream tells them: each added event by its audio and time,
// a removal finding exactly one.
class PlacementBridge final : public CSeqAudBridge {
 public:
  struct Placement {
    const CAudEvent* audio;
    std::uint64_t time;
    bool operator==(const Placement&) const = default;
  };
  int AddAudioEvent(CStream*, CEvent* event) override {
    placed.push_back({event->GetAudEvent(), event->GetRawTime().bits});
    return 1;
  }
  void RemoveAudioEvent(CStream*, CEvent* event) override {
    const Placement p{event->GetAudEvent(), event->GetRawTime().bits};
    const auto it = std::find(placed.begin(), placed.end(), p);
    if (it == placed.end()) {
      ++misses;
    } else {
      placed.erase(it);
    }
  }
  // A stream that moves takes its events out and puts them back.
  void RemoveStreamAudioEvents(CStream* stream) override {
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      if (stream->GetChildAt(i)->GetAudEvent() != nullptr) RemoveAudioEvent(stream, stream->GetChildAt(i));
    }
  }
  void AddStreamAudioEvents(CStream* stream, const CXTime&) override {
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      if (stream->GetChildAt(i)->GetAudEvent() != nullptr) AddAudioEvent(stream, stream->GetChildAt(i));
    }
  }
  void SortAudTrack(CStream*) override {}
  std::vector<Placement> placed;
  int misses = 0;
};

// An open engine with its own data folder, for the files of the clips.
class OpenEngine final : public kvtest::EngineFilesTest {
 public:
  void Open() { SetUp(); }
  void Close() { TearDown(); }
  std::string Wave(const char* name, LONG frames) {
    const std::string path = data + "/" + name;
    const tWAVEFORMATEX f = kvtest::Pcm(1, 44100, 16);
    EXPECT_TRUE(kvtest::MakeWave(path, f, kvtest::Pattern(static_cast<std::size_t>(frames) * 2)));
    return path;
  }

 private:
  void TestBody() override {}
};

class ApplyTrimmingEngineClipTest : public ApplyTrimmingTest {
 protected:
  void SetUp() override {
    ApplyTrimmingTest::SetUp();
    engine.Open();
    CRegion a, b;
    ASSERT_TRUE(a.Init(nullptr, engine.Wave("a.wav", 88200).c_str()));
    ASSERT_TRUE(b.Init(nullptr, engine.Wave("b.wav", 88200).c_str()));
    fileA = a.GetFileRef();
    fileB = b.GetFileRef();
    keepA = a;
    keepB = b;
  }

  struct Piece {
    CFileRef* file;
    LONG offset, length;
  };
  // A clip of the engine's own audio made of the pieces end to end, placed at tick `at`, its
  // window from `head` seconds into the audio for `window` seconds.
  CStream* EngineClipAt(TIME at, const std::vector<Piece>& pieces, double head, double window) {
    CStream* stream = NewStream(track);
    CAudClip* clip = CAudClip::CreateClip();
    LONG position = 0;
    for (const Piece& piece : pieces) {
      CRegion region;
      region.SetFileRef(piece.file);
      region.SetOffset(piece.offset);
      region.SetLength(piece.length);
      EXPECT_TRUE(clip->GetImp()->PasteRegion(region, position));
      position += piece.length;
    }
    CEvent event(*clip);
    CAudEvent::Destroy(clip);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(Ticks(at)), S_OK);
    EXPECT_EQ(stream->SetStartOffset(Seconds(head)), S_OK);
    EXPECT_EQ(stream->SetLength(Seconds(window)), S_OK);
    return stream;
  }
  static CAudClip* Clip(CStream* stream) { return CAudClip::From(stream->GetChildAt(0)->GetAudEvent()); }

  // Everything of a clip's audio an exact undo must give back: the region table, the files'
  // reference counts, the event's time, hot spot, anchor and transients, and the audio's address.
  std::string Audio(CStream* stream) {
    std::string out;
    char line[200];
    CAudClip* clip = Clip(stream);
    if (clip == nullptr) return "not the engine's clip";
    std::snprintf(line, sizeof line, "%p time %llx hot %d anchor %d refs %d %d\n", static_cast<void*>(clip),
                  static_cast<unsigned long long>(stream->GetChildAt(0)->GetRawTime().bits), clip->GetHotSpot(),
                  clip->GetAnchorPoint(), fileA->GetRefCount(), fileB->GetRefCount());
    out += line;
    for (int i = 0; i < clip->GetRegionCount(); ++i) {
      const CRegion* r = clip->GetImp()->GetRegion(i);
      const char file = r->GetFileRef() == fileA ? 'a' : r->GetFileRef() == fileB ? 'b' : '-';
      std::snprintf(line, sizeof line, " %c %d %d %d\n", file, r->GetPosition(), r->GetOffset(), r->GetLength());
      out += line;
    }
    const CArray<LONG, LONG>& transients = *clip->GetTransientArray();
    out += " transients";
    for (INT_PTR i = 0; i < transients.GetSize(); ++i) out += " " + std::to_string(transients[i]);
    return out;
  }
  std::string All(CStream* stream) { return State() + Audio(stream); }
  void TearDown() override {
    keepA = CRegion();
    keepB = CRegion();
    ApplyTrimmingTest::TearDown();
    engine.Close();
  }

  OpenEngine engine;
  CFileRef* fileA = nullptr;
  CFileRef* fileB = nullptr;
  // Each file stays referenced by one region of the test's own.
  CRegion keepA, keepB;
};

TEST_F(ApplyTrimmingEngineClipTest, CutsInsideRegionsAtBothEndsUndoAndRedoExactly) {
  // Two seconds of four regions from two files: the window starts inside the first region and
  // ends inside the third; the fourth is hidden whole.
  CStream* clip = EngineClipAt(
      kBar, {{fileA, 0, 30000}, {fileB, 0, 20000}, {fileA, 40000, 25000}, {fileB, 5000, 13200}}, 0.5, 1.0);
  ASSERT_NE(Clip(clip), nullptr);
  CArray<LONG, LONG>& transients = *Clip(clip)->GetTransientArray();
  transients.Add(100);
  transients.Add(60000);
  Clip(clip)->SetAnchorPoint(40);
  // The engine from here on, holding the clip as it is placed.
  auto* bridge = new PlacementBridge();
  seq->m_pAudBridge = bridge;
  bridge->AddAudioEvent(clip, clip->GetChildAt(0));
  SelectAll(clip, 0, 16 * kBar);
  CXTime t0, t1;
  clip->GetTimeRange(&t0, &t1, 1);
  const std::string before = All(clip);
  const CAudClip* audio = Clip(clip);

  auto command = std::make_unique<CCmdApplyTrimming>();
  ASSERT_TRUE(command->Execute(&Sel()));
  const std::string after = All(clip);
  EXPECT_EQ(Clip(clip), audio) << "the stream's own audio is cut";
  const char* const regions =
      " a 0 22050 7950\n"
      " b 7950 0 20000\n"
      " a 27950 40000 16150\n"
      " transients";
  EXPECT_NE(after.find(regions), std::string::npos) << after;
  int s0 = 0, s1 = 0;
  clip->GetEventSampleRange(0, &s0, &s1);
  EXPECT_EQ(s0, t0.GetSamples(nullptr, 0)) << "what is heard stays where it was";
  EXPECT_EQ(s1, t1.GetSamples(nullptr, 0));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(command->Undo());
    EXPECT_EQ(All(clip), before);
    ASSERT_TRUE(command->Redo());
    EXPECT_EQ(All(clip), after);
    // The engine dropped each placement as it was told it and holds the clip where it is now.
    EXPECT_EQ(bridge->misses, 0);
    EXPECT_EQ(bridge->placed,
              (std::vector<PlacementBridge::Placement>{{audio, clip->GetChildAt(0)->GetRawTime().bits}}));
  }
  // What the step held goes with it: the files keep the references of the test's regions and
  // the cut clip's alone.
  command.reset();
  EXPECT_EQ(fileA->GetRefCount(), 1 + 2);
  EXPECT_EQ(fileB->GetRefCount(), 1 + 1);
  seq->m_pAudBridge = nullptr;
  delete bridge;
}

TEST_F(ApplyTrimmingEngineClipTest, UndoneStepHoldsNoReferences) {
  CStream* clip = EngineClipAt(kBar, {{fileA, 0, 30000}, {fileB, 0, 20000}, {fileA, 40000, 38200}}, 0.25, 1.0);
  SelectAll(clip, 0, 16 * kBar);
  const std::string before = All(clip);
  {
    CCmdApplyTrimming command;
    ASSERT_TRUE(command.Execute(&Sel()));
    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(All(clip), before);
  }
  EXPECT_EQ(All(clip), before);
}

TEST_F(ApplyTrimmingEngineClipTest, ARefusedDeleteLeavesTheCutClipsAsTheyWere) {
  // Engine clips around audio that refuses its delete: the walk fails after trimming one of
  // them, whichever it meets first, and takes it back exactly.
  CStream* first = EngineClipAt(0, {{fileA, 0, 30000}, {fileB, 0, 58200}}, 0.5, 1.0);
  CStream* stuck = StuckClipAt(4 * kBar);
  CStream* last = EngineClipAt(8 * kBar, {{fileB, 100, 60000}, {fileA, 0, 28200}}, 0.25, 1.5);
  for (CStream* clip : {first, stuck, last}) SelectAll(clip, 0, 16 * kBar);
  const std::string firstBefore = All(first);
  const std::string lastBefore = All(last);
  CCmdApplyTrimming refused;
  EXPECT_FALSE(refused.Execute(&Sel()));
  EXPECT_FALSE(refused.CanUndo());
  EXPECT_EQ(All(first), firstBefore);
  EXPECT_EQ(All(last), lastBefore);
}

}  // namespace

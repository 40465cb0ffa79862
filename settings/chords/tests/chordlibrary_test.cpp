// The chord library: name order, insert positions, equal grips, storing into groups, the file
// through the project reader and writer, merging, and a damaged file that stays as it is.
#include "settings/chords/chordlibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/commdlg.h"
#include "platform/win/config.h"
#include "projfile/tests/projfile_fakes.h"
#include "settings/chords/tests/chord_grips.h"
#include "testing/tempdir.h"

namespace {

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

CEvent Chord(const char* name, const std::vector<std::pair<int, int>>& grip = {}) { return MakeChord(name, grip); }

const std::vector<std::pair<int, int>> kE = {{0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, 0}, {0, 0}};
const std::vector<std::pair<int, int>> kEBarre = {{7, 1}, {9, 3}, {9, 4}, {8, 2}, {7, 1}, {7, 1}};

std::vector<std::string> Names(CStream* clip) {
  std::vector<std::string> names;
  for (int i = 0; clip != nullptr && i < clip->GetEventCount(); ++i) names.push_back(clip->GetChildAt(i)->GetText());
  return names;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Boxes final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::vector<std::string> texts;
};

class ChordLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    SetActiveSeq(engine.NewSeq());
    kv::ui::SetDialogService(&boxes);
    GetChordLibraryState().Reset(true);
  }
  void TearDown() override {
    GetChordLibraryState().Reset(true);
    kv::ui::SetDialogService(nullptr);
    SetActiveSeq(nullptr);
    CKorvantaDoc::InstallSeqMaker(nullptr);
    kv::SetConfigRootForTesting("");
  }
  std::string LibraryPath() const { return dir.File("CHORDS.LIW"); }
  // A library file with the groups and their chords, written through the project writer.
  void WriteLibrary(const std::string& path, const std::vector<std::pair<const char*, std::vector<CEvent>>>& groups) {
    CSeq* seq = LoadChordLibrary(nullptr);
    ASSERT_NE(seq, nullptr);
    for (const auto& [name, chords] : groups) {
      CTrack* track = MakeChordGroup(seq, name);
      ASSERT_NE(track, nullptr);
      for (const CEvent& chord : chords) ASSERT_EQ(StoreChordInGroup(GetChordGroupClip(track), chord), 1);
    }
    ASSERT_TRUE(SaveChordLibrary(seq, path.c_str()));
    CSeq::Destroy(seq);
  }

  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
  Boxes boxes;
};

TEST(ChordNamesTest, FlatsSortFirstAndSharpsLast) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"Fb", "F", -1}, {"F#", "Fm", 1}, {"F", "F", 0}, {"", "", 0}, {"F", "G", -1}, {"Fm7", "Fm", 1}, {"Bb", "B#", -1},
      {"C#", "Db", -1},
  };
  for (const Case& c : cases) {
    const int d = CompareChordNames(c.a, c.b);
    EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(CompareChordNames("F#", "F"), 127) << "the difference at the first mismatch";
}

TEST(ChordGridsTest, EqualGripsNeedEqualFretsAndFingersExceptWhichFingerPresses) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> a, b;
    bool equal;
  };
  const Case cases[] = {
      {"the same", kE, kE, true},
      {"another finger on a fret", {{2, 2}, {0, 0}}, {{2, 3}, {0, 0}}, true},
      {"another fret", {{2, 2}, {0, 0}}, {{3, 2}, {0, 0}}, false},
      {"open or not played", {{0, 0}, {0, 0}}, {{0, -1}, {0, 0}}, false},
      {"fingered or open", {{0, 1}}, {{0, 0}}, false},
      {"string counts", {{0, 0}}, {{0, 0}, {0, 0}}, false},
      {"both without grip", {}, {}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ChordGridsEqual(Chord("X", c.a), Chord("X", c.b)) != FALSE, c.equal) << c.name;
}

TEST_F(ChordLibraryTest, InsertPositionsAndStoringReplaceAnEqualGripAndAddAnotherAfterItsName) {
  CSeq* seq = LoadChordLibrary(nullptr);
  ASSERT_NE(seq, nullptr);
  CStream* clip = GetChordGroupClip(MakeChordGroup(seq, "Gitarre"));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(FindChordInsertPos(clip, "F"), 0) << "an empty clip";
  EXPECT_EQ(FindChordInsertPos(nullptr, "F"), 0);
  for (const char* name : {"F", "Fb", "Fm", "F#", "A", "G"}) ASSERT_EQ(StoreChordInGroup(clip, Chord(name, kE)), 1);
  EXPECT_EQ(Names(clip), (std::vector<std::string>{"A", "Fb", "F", "Fm", "F#", "G"}));
  struct Case {
    const char* name;
    int pos;
  };
  for (const Case& c : {Case{"A", 0}, Case{"Ab", 0}, Case{"B", 1}, Case{"Fb", 1}, Case{"F", 2}, Case{"F#", 4}, Case{"G", 5}, Case{"H", 6}})
    EXPECT_EQ(FindChordInsertPos(clip, c.name), c.pos) << c.name;

  // Same name and grip (another finger on the same frets): replaced; another grip: after the name.
  std::vector<std::pair<int, int>> refingered = kE;
  refingered[1].second = 1;
  CEvent later = Chord("F", refingered);
  later.SetXTime(960);
  ASSERT_EQ(StoreChordInGroup(clip, later), 1);
  EXPECT_EQ(Names(clip).size(), 6u);
  EXPECT_EQ(clip->GetChildAt(2)->GetChordFinger(1), 1) << "the new grip took the old one's place";
  ASSERT_EQ(StoreChordInGroup(clip, Chord("F", kEBarre)), 1);
  ASSERT_EQ(StoreChordInGroup(clip, Chord("F", {{1, 1}})), 1);
  EXPECT_EQ(Names(clip), (std::vector<std::string>{"A", "Fb", "F", "F", "F", "Fm", "F#", "G"}));
  EXPECT_EQ(clip->GetChildAt(3)->GetChordFret(0), 7);
  EXPECT_EQ(clip->GetChildAt(4)->GetChordStringCount(), 1);
  EXPECT_EQ(FindChordInsertPos(clip, "F"), 2) << "the first of several equal names";
  for (int i = 0; i < clip->GetEventCount(); ++i) EXPECT_EQ(clip->GetChildAt(i)->GetTime(), 0) << i;
  CSeq::Destroy(seq);
}

TEST_F(ChordLibraryTest, WithoutAFileTheLibraryIsEmptyAndTheFirstSaveWritesWhatTheProjectReaderLoadsBack) {
  ChordLibraryState& state = GetChordLibraryState();
  ASSERT_TRUE(state.Ensure());
  EXPECT_EQ(std::string(state.path), LibraryPath());
  EXPECT_EQ(state.library->GetChildCount(), 0);
  EXPECT_FALSE(state.readOnly);
  EXPECT_FALSE(std::filesystem::exists(LibraryPath()));
  CTrack* group = MakeChordGroup(state.library, "Gitarre");
  ASSERT_EQ(StoreChordInGroup(GetChordGroupClip(group), Chord("Am7[x02010]", {{0, -1}, {0, 0}, {2, 2}, {0, 0}, {1, 1}, {0, 0}})), 1);
  ASSERT_TRUE(state.Save());
  ASSERT_TRUE(std::filesystem::exists(LibraryPath()));
  EXPECT_TRUE(boxes.texts.empty());

  bool damaged = true;
  CSeq* back = LoadChordLibrary(LibraryPath().c_str(), &damaged);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(damaged);
  CTrack* track = FindChordGroup(back, "Gitarre");
  ASSERT_NE(track, nullptr);
  CStream* clip = GetChordGroupClip(track);
  ASSERT_EQ(Names(clip), (std::vector<std::string>{"Am7[x02010]"}));
  const CEvent* chord = clip->GetChildAt(0);
  ASSERT_EQ(chord->GetChordStringCount(), 6);
  EXPECT_EQ(chord->GetChordFinger(0), -1);
  EXPECT_EQ(chord->GetChordFret(2), 2);
  EXPECT_EQ(chord->GetChordFinger(4), 1);
  CSeq::Destroy(back);
  CSeq* missing = LoadChordLibrary("/nonexistent/dir/CHORDS.LIW");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->GetChildCount(), 0) << "a missing file: empty";
  CSeq::Destroy(missing);
}

TEST_F(ChordLibraryTest, NoActiveDocumentMakesNoLibrary) {
  SetActiveSeq(nullptr);
  EXPECT_EQ(LoadChordLibrary(LibraryPath().c_str()), nullptr);
  EXPECT_FALSE(GetChordLibraryState().Ensure());
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Kein Arbeitsspeicher verfügbar."}));
}

TEST_F(ChordLibraryTest, AGroupWithTwoClipsHasNoChords) {
  CSeq* seq = LoadChordLibrary(nullptr);
  CTrack* track = MakeChordGroup(seq, "Zwei");
  ASSERT_NE(GetChordGroupClip(track), nullptr);
  ASSERT_NE(CStream::Create(track, 1, CStream::kClipStream), nullptr);
  EXPECT_EQ(GetChordGroupClip(track), nullptr);
  EXPECT_EQ(GetChordGroupClip(nullptr), nullptr);
  EXPECT_EQ(FindChordGroup(seq, "zwei"), nullptr) << "group names compare with case";
  EXPECT_EQ(FindChordGroup(seq, "Zwei"), track);
  CSeq::Destroy(seq);
}

TEST_F(ChordLibraryTest, MergingTakesTheGroupsOfAnotherLibraryAndACancelStops) {
  WriteLibrary(LibraryPath(), {{"Gitarre", {Chord("E", kE), Chord("G", kE)}}});
  const std::string other = dir.File("andere.liw");
  std::vector<std::pair<int, int>> refingered = kE;
  refingered[2].second = 4;
  WriteLibrary(other, {{"Gitarre", {Chord("E", refingered), Chord("E", kEBarre), Chord("F#", kE), Chord("ohne")}},
                       {"Jazz", {Chord("C7", kE)}}});
  CSeq* library = LoadChordLibrary(LibraryPath().c_str());
  CSeq* imported = LoadChordLibrary(other.c_str());
  ASSERT_NE(library, nullptr);
  ASSERT_NE(imported, nullptr);
  std::vector<std::pair<int, int>> calls;
  EXPECT_EQ(MergeChordLibrary(library, imported, [&](int done, int total) {
              calls.push_back({done, total});
              return true;
            }),
            1);
  EXPECT_EQ(Names(GetChordGroupClip(FindChordGroup(library, "Gitarre"))), (std::vector<std::string>{"E", "E", "F#", "G"}))
      << "the equal grip replaced, the other added, the chord without strings left out";
  EXPECT_EQ(GetChordGroupClip(FindChordGroup(library, "Gitarre"))->GetChildAt(0)->GetChordFinger(2), 4);
  EXPECT_EQ(Names(GetChordGroupClip(FindChordGroup(library, "Jazz"))), (std::vector<std::string>{"C7"}));
  EXPECT_EQ(calls.size(), 5u) << "a step of 1 for 5 events";
  EXPECT_EQ(calls.front(), (std::pair<int, int>{0, 5}));

  int asked = 0;
  EXPECT_EQ(MergeChordLibrary(library, imported, [&](int, int) { return ++asked < 2; }), 0) << "cancelled";
  EXPECT_EQ(asked, 2);
  CSeq::Destroy(imported);
  CSeq::Destroy(library);
}

TEST_F(ChordLibraryTest, ADamagedFileIsKeptWithABackupAndTheLibraryStaysReadOnlyToldOnce) {
  WriteLibrary(LibraryPath(), {{"Gitarre", {Chord("E", kE)}}});
  std::string bytes = Bytes(LibraryPath());
  ASSERT_GT(bytes.size(), 40u);
  bytes.resize(bytes.size() / 2);
  { std::ofstream(LibraryPath(), std::ios::binary | std::ios::trunc) << bytes; }

  ChordLibraryState& state = GetChordLibraryState();
  ASSERT_TRUE(state.Ensure());
  EXPECT_TRUE(state.readOnly);
  EXPECT_EQ(state.library->GetChildCount(), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("CHORDS.LIW"), std::string::npos);
  EXPECT_EQ(Bytes(dir.File("CHORDS.001")), bytes) << "the numbered backup";

  ASSERT_NE(MakeChordGroup(state.library, "Gitarre"), nullptr);
  EXPECT_FALSE(state.Save());
  EXPECT_EQ(Bytes(LibraryPath()), bytes) << "nothing written over the damaged file";

  // Loaded again in the same run (after a failed import): still read-only, not told again, no
  // second backup.
  state.Reset();
  ASSERT_TRUE(state.Ensure());
  EXPECT_TRUE(state.readOnly);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("CHORDS.002")));
  EXPECT_EQ(Bytes(LibraryPath()), bytes);
}

TEST_F(ChordLibraryTest, MutatedLibraryFilesNeverCrashTheReader) {
  WriteLibrary(LibraryPath(), {{"Gitarre", {Chord("E", kE), Chord("F#m7", kEBarre)}}, {"Jazz", {Chord("C7", kE)}}});
  const std::string good = Bytes(LibraryPath());
  std::mt19937 random(136);
  const std::string path = dir.File("mutant.liw");
  int damaged = 0;
  for (int round = 0; round < 150; ++round) {
    std::string bytes = good;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] = static_cast<char>(0xFF); break;
        case 2: bytes.erase(at, 1 + random() % 16); break;
        default: bytes.resize(at + 1); break;
      }
      if (bytes.empty()) bytes = "x";
    }
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    bool broken = false;
    CSeq* seq = LoadChordLibrary(path.c_str(), &broken);
    ASSERT_NE(seq, nullptr) << round;
    damaged += broken ? 1 : 0;
    for (int p = 0; p < seq->GetChildCount(); ++p) Names(GetChordGroupClip(seq->GetChildAt(p)));
    CSeq::Destroy(seq);
  }
  EXPECT_GT(damaged, 0);
}

}  // namespace

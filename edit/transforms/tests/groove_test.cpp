// Groove files: the older 66-byte records, the tagged records, and the library's find, save,
// delete and listing on files in a temporary groove folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/framework/userpath.h"
#include "edit/transforms/groove.h"
#include "edit/transforms/tests/groove_fixture.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct StepValues {
  std::uint32_t delta, duration;
  std::uint8_t velocity;
  bool operator==(const StepValues&) const = default;
};

// An older record: beats, unit, name and step bytes.
Bytes Legacy(int beats, int unit, const std::string& name, std::vector<int> steps) {
  Bytes r(66, 0);
  r[0] = static_cast<unsigned char>(beats);
  r[1] = static_cast<unsigned char>(unit);
  for (int i = 0; i < 8; ++i) r[2 + i] = i < static_cast<int>(name.size()) ? name[i] : ' ';
  for (std::size_t i = 0; i < steps.size(); ++i) r[10 + i] = static_cast<unsigned char>(steps[i]);
  return r;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<StepValues> Steps(const CGroove* g) {
  std::vector<StepValues> out;
  for (const SGrooveStep& s : g->m_steps) out.push_back({s.delta, s.duration, s.velocity});
  return out;
}

CGroove* Make(const char* name, std::uint32_t timebase, std::uint32_t beats, std::uint32_t unit,
              std::vector<StepValues> steps) {
  CGroove* g = CGroove::Create(timebase, beats, unit, static_cast<std::int32_t>(steps.size()), name, nullptr);
  for (std::size_t i = 0; i < steps.size(); ++i) g->m_steps[i] = {steps[i].delta, steps[i].duration, steps[i].velocity};
  return g;
}

using GroovePtr = std::unique_ptr<CGroove, void (*)(CGroove*)>;
GroovePtr Hold(CGroove* g) { return GroovePtr(g, &CGroove::Free); }

class GrooveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GrooveFileError = 0;
    ReloadGrooveFolder();
    GrooveFolder().SetWorkingPath(dir.Path().c_str());
  }
  void TearDown() override {
    ReloadGrooveFolder();
    GrooveFileError = 0;
  }
  static std::vector<std::string> Names(const std::string& path) { return kvtest::GrooveNames(path); }
  // Everything in the groove folder, to find files left behind.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  kvtest::TempDir dir;
  kvtest::RecordingService boxes;
};

TEST_F(GrooveFileTest, OlderRecordsConvertToTheAskedTimebaseAndADamagedOneEndsTheReading) {
  const std::string path = dir / "old.grv";
  WriteFile(path, Join({Legacy(1, 4, "Swing", {48, 48, 48, 48}), Legacy(1, 4, "Odd", {1, 191}),
                        // Steps not adding up to the pattern, a unit of 0, an empty name.
                        Legacy(1, 4, "Bad", {48, 48}), Legacy(1, 4, "After", {96, 96})}));
  GroovePtr swing = Hold(GrvFindGroove(path.c_str(), "Swing", 960));
  ASSERT_TRUE(swing);
  EXPECT_EQ(swing->m_timebase, 960u);
  EXPECT_EQ(swing->m_beats, 1u);
  EXPECT_EQ(swing->m_beatUnit, 4u);
  EXPECT_EQ(swing->m_flags, CGroove::kCreatedFlags);
  EXPECT_EQ(Steps(swing.get()), (std::vector<StepValues>{{240, 0, 0}, {240, 0, 0}, {240, 0, 0}, {240, 0, 0}}));
  GroovePtr odd = Hold(GrvFindGroove(path.c_str(), "Odd", 960));
  ASSERT_TRUE(odd);
  EXPECT_EQ(Steps(odd.get()), (std::vector<StepValues>{{5, 0, 0}, {955, 0, 0}}));
  GroovePtr own = Hold(GrvFindGroove(path.c_str(), "Odd", 0));
  EXPECT_EQ(own->m_timebase, 192u);
  EXPECT_EQ(Steps(own.get()), (std::vector<StepValues>{{1, 0, 0}, {191, 0, 0}}));
  EXPECT_FALSE(GrvFindGroove(path.c_str(), "After", 960));
  EXPECT_FALSE(GrvFindGroove(path.c_str(), "swing", 960)) << "names are compared with case";
  EXPECT_TRUE(boxes.texts.empty());

  for (const Bytes& bad : {Legacy(1, 0, "Zero", {48, 48, 48, 48}), Legacy(1, 4, "        ", {192}),
                           Legacy(1, 4, "Nothing", {})}) {
    WriteFile(path, Join({Legacy(1, 4, "First", {192}), bad, Legacy(1, 4, "Last", {192})}));
    EXPECT_EQ(Names(path), std::vector<std::string>{"First"});
  }
  // A step byte of 0 before the last one is a step of no length.
  WriteFile(path, Legacy(1, 4, "Gap", {96, 0, 96}));
  EXPECT_EQ(Hold(GrvFindGroove(path.c_str(), "Gap", 0))->m_stepCount, 3);
}

TEST_F(GrooveFileTest, TaggedRecordsChooseTheirStorageAndReadBackTheSame) {
  struct Case {
    const char* what;
    std::vector<StepValues> steps;
    std::uint32_t expectSet, expectClear;
  } cases[] = {
      // Step i is stored as its difference from i grid lines (240 ticks).
      {"offsets in a byte", {{5, 0, 0}, {250, 0, 0}, {470, 0, 0}, {730, 0, 0}}, CGroove::kGridOffsets,
       CGroove::kTwoByteTimes | CGroove::kDurations | CGroove::kVelocities},
      {"offsets of two bytes", {{0, 0, 0}, {500, 0, 0}, {400, 0, 0}, {760, 0, 0}},
       CGroove::kGridOffsets | CGroove::kTwoByteTimes, CGroove::kDurations},
      {"beyond 16-bit offsets: plain deltas", {{0, 0, 0}, {40000, 0, 0}, {10, 0, 0}, {10, 0, 0}},
       CGroove::kTwoByteTimes, CGroove::kGridOffsets},
      {"durations and velocities", {{10, 100, 90}, {240, 300, 246}, {240, 0, 1}, {240, 5, 0}},
       CGroove::kDurations | CGroove::kTwoByteDurations | CGroove::kVelocities, 0},
  };
  for (const Case& c : cases) {
    GroovePtr g = Hold(Make("G", 960, 1, 16, c.steps));
    g->m_description = "beschrieben";
    const std::string path = dir / "tagged.grv";
    std::filesystem::remove(path);
    ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true)) << c.what;
    const Bytes bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), std::string("Korvanta Groove\x1A", 16));
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), (Bytes{1, 0, 0, 0})) << c.what;
    GroovePtr back = Hold(GrvFindGroove(path.c_str(), "G", 0));
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(back->m_flags & c.expectSet, c.expectSet) << c.what;
    EXPECT_EQ(back->m_flags & c.expectClear, 0u) << c.what;
    EXPECT_EQ(back->m_flags & (CGroove::kSettings | CGroove::kWritten), CGroove::kSettings | CGroove::kWritten);
    EXPECT_EQ(Steps(back.get()), c.steps) << c.what;
    EXPECT_EQ(back->m_description, "beschrieben");
    EXPECT_EQ(back->m_resolution, 240);
  }
  // Plain deltas (the offsets from whole-note lines leave 16 bits): one byte per time while
  // every delta fits it, two for the whole record once one does not.
  for (auto [last, timeBytes] : {std::pair<std::uint32_t, std::size_t>{255, 1}, {256, 2}}) {
    std::vector<StepValues> steps(10, {100, 0, 0});
    steps[9].delta = last;
    GroovePtr plain = Hold(Make("S", 960, 1, 1, steps));
    const std::string path = dir / "plain.grv";
    std::filesystem::remove(path);
    ASSERT_TRUE(GrvSaveGroove(path.c_str(), plain.get(), true));
    EXPECT_EQ(ReadFile(path).size(), 20u + 2 + 1 + 10 + 12 + 10 * timeBytes + 2) << last;
    GroovePtr back = Hold(GrvFindGroove(path.c_str(), "S", 0));
    EXPECT_EQ(back->m_flags & CGroove::kGridOffsets, 0u);
    EXPECT_EQ(Steps(back.get()), steps);
  }
}

TEST_F(GrooveFileTest, ATaggedRecordWithoutBeatUnitOrTimebaseEndsTheReading) {
  const std::string path = dir / "zero.grv";
  for (const char* name : {"Vorher", "Null", "Nachher"}) {
    GroovePtr g = Hold(Make(name, 960, 1, 4, {{0, 0, 0}, {960, 0, 0}}));
    ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true));
  }
  // The second record's fields: after the header, the first record (2 + 6 name bytes, 10 fixed,
  // 12 settings, two 1-byte offsets, 2 description bytes) and the second's name.
  const std::size_t second = 20 + 2 + 6 + 10 + 12 + 2 + 2;
  const std::size_t fixed = second + 2 + 4;
  for (std::size_t field : {fixed, fixed + 4}) {
    Bytes bytes = ReadFile(path);
    ASSERT_EQ(bytes[fixed + 4], 4) << "the beat unit";
    bytes[field] = 0;
    bytes[field + 1] = 0;
    WriteFile(dir / "damaged.grv", bytes);
    EXPECT_EQ(Names(dir / "damaged.grv"), std::vector<std::string>{"Vorher"}) << field;
  }
}

TEST_F(GrooveFileTest, ATaggedGrooveReadAtAnotherTimebaseKeepsItsPatternLength) {
  GroovePtr g = Hold(Make("T", 480, 1, 4, {{0, 120, 0}, {160, 0, 0}, {160, 0, 0}, {160, 0, 0}}));
  g->m_resolution = 121;
  const std::string path = dir / "t.grv";
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true));
  GroovePtr at960 = Hold(GrvFindGroove(path.c_str(), "T", 960));
  ASSERT_TRUE(at960);
  EXPECT_EQ(at960->m_timebase, 960u);
  EXPECT_EQ(Steps(at960.get()), (std::vector<StepValues>{{0, 240, 0}, {320, 0, 0}, {320, 0, 0}, {320, 0, 0}}));
  EXPECT_EQ(at960->m_resolution, 242);
  GroovePtr uneven = Hold(Make("U", 480, 1, 4, {{161, 0, 0}, {161, 0, 0}, {158, 0, 0}}));
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), uneven.get(), true));
  GroovePtr at192 = Hold(GrvFindGroove(path.c_str(), "U", 192));
  EXPECT_EQ(Steps(at192.get()), (std::vector<StepValues>{{64, 0, 0}, {64, 0, 0}, {64, 0, 0}}))
      << "the remainders are carried on";
}

TEST_F(GrooveFileTest, SavingReplacesInPlaceAndDeletingTheLastGrooveRemovesTheFile) {
  const std::string path = dir / "lib.grv";
  for (const char* name : {"A", "B", "C"}) {
    GroovePtr g = Hold(Make(name, 960, 1, 4, {{0, 0, 0}, {480, 0, 0}, {480, 0, 0}}));
    ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true));
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  GroovePtr b = Hold(Make("B", 960, 1, 4, {{10, 0, 0}, {950, 0, 0}}));
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), b.get(), true));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
                std::filesystem::perms::others_read)
      << "the replaced file keeps its rights";
  EXPECT_EQ(Names(path), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Steps(Hold(GrvFindGroove(path.c_str(), "B", 960)).get()), (std::vector<StepValues>{{10, 0, 0}, {950, 0, 0}}));

  const Bytes before = ReadFile(path);
  EXPECT_FALSE(GrvDeleteGroove(path.c_str(), "Missing"));
  EXPECT_EQ(ReadFile(path), before);
  ASSERT_TRUE(GrvDeleteGroove(path.c_str(), "B"));
  EXPECT_EQ(Names(path), (std::vector<std::string>{"A", "C"}));
  ASSERT_TRUE(GrvDeleteGroove(path.c_str(), "A"));
  ASSERT_TRUE(GrvDeleteGroove(path.c_str(), "C"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(FolderEntries().empty()) << "no temporary file is left";
  EXPECT_FALSE(GrvDeleteGroove(path.c_str(), "C"));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Datei kann nicht gespeichert werden -- evtl. ist die Festplatte voll.");
}

TEST_F(GrooveFileTest, OlderFilesAreSavedAsOlderRecordsWithinTheirLimits) {
  const std::string path = dir / "old.grv";
  WriteFile(path, Join({Legacy(1, 4, "One", {192}), Legacy(2, 4, "Two", {96, 96, 96, 96})}));
  GroovePtr g = Hold(Make("Neu", 960, 1, 4, {{0, 0, 0}, {480, 0, 0}, {480, 0, 0}}));
  ASSERT_TRUE(GrvCheckLegacyFit(g.get()));
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), false));
  const Bytes bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 3u * 66);
  EXPECT_EQ(Bytes(bytes.begin() + 132, bytes.end()), Legacy(1, 4, "Neu", {0, 96, 96}));
  EXPECT_TRUE(boxes.texts.empty());

  // 57 steps are refused before anything is written; durations and velocities are asked for.
  std::vector<StepValues> many(57, {1, 0, 0});
  GroovePtr big = Hold(Make("Big", 960, 1, 4, many));
  EXPECT_FALSE(GrvCheckLegacyFit(big.get()));
  EXPECT_FALSE(GrvSaveGroove(path.c_str(), big.get(), false));
  EXPECT_EQ(ReadFile(path), bytes);
  GroovePtr rich = Hold(Make("Rich", 960, 1, 4, {{0, 100, 0}, {960, 0, 0}}));
  boxes.answers = {IDCANCEL};
  EXPECT_FALSE(GrvCheckLegacyFit(rich.get()));
  EXPECT_TRUE(GrvCheckLegacyFit(rich.get()));
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[0].rfind("Dieser Groove ist zu groß", 0), 0u);
  EXPECT_EQ(boxes.texts[1].rfind("Tondauer und Tonstärke können nicht", 0), 0u);
  EXPECT_EQ(boxes.types[1] & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
}

TEST_F(GrooveFileTest, ANewerVersionIsRewrittenOnlyAfterTheQuestion) {
  const std::string path = dir / "new.grv";
  GroovePtr g = Hold(Make("A", 960, 1, 4, {{0, 0, 0}, {960, 0, 0}}));
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true));
  Bytes bytes = ReadFile(path);
  bytes[16] = 2;
  WriteFile(path, bytes);
  GroovePtr b = Hold(Make("B", 960, 1, 4, {{0, 0, 0}, {960, 0, 0}}));
  boxes.answers = {IDCANCEL};
  EXPECT_FALSE(GrvSaveGroove(path.c_str(), b.get(), true));
  EXPECT_EQ(ReadFile(path), bytes);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("neueren Korvanta-Version"), std::string::npos);
  EXPECT_NE(boxes.texts[0].find(path), std::string::npos);
  boxes.answers = {IDCANCEL};
  EXPECT_FALSE(GrvDeleteGroove(path.c_str(), "A"));
  EXPECT_EQ(ReadFile(path), bytes);
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), b.get(), true));
  EXPECT_EQ(ReadFile(path)[16], 1);
  EXPECT_EQ(Names(path), (std::vector<std::string>{"A", "B"}));
}

TEST_F(GrooveFileTest, AFailedSaveLeavesTheFileAsItWasAndNoTemporaryFile) {
  const std::string path = dir / "keep.grv";
  GroovePtr g = Hold(Make("A", 960, 1, 4, {{0, 0, 0}, {960, 0, 0}}));
  ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true));
  const Bytes before = ReadFile(path);
  // A duration the tagged form cannot hold: the save fails and nothing is written.
  GroovePtr longNote = Hold(Make("L", 960, 1, 4, {{0, 70000, 0}, {960, 0, 0}}));
  EXPECT_FALSE(GrvSaveGroove(path.c_str(), longNote.get(), true));
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"keep.grv"});

  // A groove file that cannot be replaced (a folder of that name): the warning names it.
  const std::string blocked = dir / "blocked.grv";
  std::filesystem::create_directory(blocked);
  std::filesystem::create_directory(dir / "cwd");
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "cwd");
  EXPECT_FALSE(GrvSaveGroove(blocked.c_str(), g.get(), true));
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"blocked.grv", "cwd", "keep.grv"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "cwd")) << "nothing is made in the current folder";
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_NE(boxes.texts.back().find("kann nicht modifiziert werden"), std::string::npos);
}

TEST_F(GrooveFileTest, TheInfoTellsExistenceFormatAndName) {
  const std::string legacy = dir / "old.grv", tagged = dir / "new.grv";
  WriteFile(legacy, Legacy(1, 4, "One", {192}));
  GroovePtr g = Hold(Make("Zwei", 960, 1, 4, {{0, 0, 0}, {960, 0, 0}}));
  ASSERT_TRUE(GrvSaveGroove(tagged.c_str(), g.get(), true));
  struct Case {
    std::string path;
    const char* name;
    bool exists, tagged, hasName;
  } cases[] = {{legacy, "One", true, false, true},
               {legacy, "Zwei", true, false, false},
               {tagged, "Zwei", true, true, true},
               {dir / "none.grv", "One", false, false, false}};
  for (const Case& c : cases) {
    bool exists = !c.exists, isTagged = !c.tagged, hasName = !c.hasName;
    GrvFileInfo(c.path.c_str(), c.name, &exists, &isTagged, &hasName);
    EXPECT_EQ(std::tie(exists, isTagged, hasName), std::tie(c.exists, c.tagged, c.hasName)) << c.path << " " << c.name;
  }
}

TEST_F(GrooveFileTest, PathsAndListsOfTheGrooveFolder) {
  CString made;
  GrvMakePath(made, "a.mid");
  EXPECT_EQ(std::string(made.GetString()), dir / "a.grv");
  GrvMakePath(made, "sub\\b.grv");
  EXPECT_EQ(std::string(made.GetString()), dir / "sub/b.grv");
  GrvMakePath(made, "ohne");
  EXPECT_EQ(std::string(made.GetString()), dir / "ohne.grv");
  GrvMakePath(made, nullptr);
  EXPECT_EQ(std::string(made.GetString()), dir.Path() + "/");

  WriteFile(dir / "top.grv", Legacy(1, 4, "One", {192}));
  WriteFile(dir / "note.txt", {});
  std::filesystem::create_directories(dir / "sub/deeper");
  WriteFile(dir / "sub/deeper/inner.GRV", {});
  // A link back up would repeat the folders for ever; links are not followed.
  std::filesystem::create_directory_symlink(dir.Path(), dir / "sub/loop");
  std::filesystem::create_symlink(dir / "top.grv", dir / "link.grv");
  std::string deep = dir.Path();
  for (int i = 0; i < 20; ++i) deep += "/d";
  std::filesystem::create_directories(deep);
  WriteFile(deep + "/toodeep.grv", {});
  std::vector<std::string> found = GrvFindFiles(dir.Path());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"sub\\deeper\\inner.GRV", "top.grv"}));
}

// Damaged copies of both forms: what is read is what the undamaged file holds up to the damaged
// record, and saving onto the damaged file keeps exactly those.
TEST_F(GrooveFileTest, DamagedFilesStopTheReadingAndAreNeverReplacedByWhatWasReadBeforeTheDamage) {
  const std::string legacyPath = dir / "fixture_old.grv", taggedPath = dir / "fixture_new.grv";
  WriteFile(legacyPath, Join({Legacy(1, 4, "L1", {48, 48, 48, 48}), Legacy(2, 4, "L2", {96, 96, 192}),
                              Legacy(1, 8, "L3", {24, 72}), Legacy(4, 4, "L4", {192, 192, 192, 192})}));
  for (int i = 0; i < 4; ++i) {
    GroovePtr g = Hold(Make(("T" + std::to_string(i)).c_str(), 960, 1, 4,
                            {{0, static_cast<std::uint32_t>(100 * i), static_cast<std::uint8_t>(i)},
                             {static_cast<std::uint32_t>(300 + i), 0, 0},
                             {static_cast<std::uint32_t>(660 - i), 0, 0}}));
    ASSERT_TRUE(GrvSaveGroove(taggedPath.c_str(), g.get(), true));
  }
  std::mt19937 random(91);
  for (const std::string& fixture : {legacyPath, taggedPath}) {
    const Bytes original = ReadFile(fixture);
    const std::vector<std::string> all = Names(fixture);
    ASSERT_EQ(all.size(), 4u);
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = original;
      std::size_t first = damaged.size();
      if (round % 4 == 0) {
        first = random() % damaged.size();
        damaged.resize(first);
      } else {
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
          const std::size_t at = random() % damaged.size();
          const unsigned char was = damaged[at];
          damaged[at] = static_cast<unsigned char>(random());
          if (damaged[at] != was) first = std::min(first, at);
        }
      }
      const std::string path = dir / "damaged.grv";
      WriteFile(path, damaged);
      const std::vector<std::string> read = Names(path);
      // Records that end before the first damaged byte all read as they were.
      std::size_t intact = 0;
      CGrvFile file;
      ASSERT_TRUE(file.OpenRead(fixture));
      const bool tagged = GrvReadHeader(file, nullptr);
      while (CGroove* g = tagged ? GrvReadRecord(file, 0) : GrvReadLegacyRecord(file, 0)) {
        CGroove::Free(g);
        if (static_cast<std::size_t>(file.Tell()) > first) break;
        ++intact;
      }
      if (first >= 20 || !tagged) {
        ASSERT_GE(read.size(), intact) << fixture << " round " << round;
        for (std::size_t i = 0; i < intact; ++i) EXPECT_EQ(read[i], all[i]) << fixture << " round " << round;
      }
      // A save either keeps every record of a file that reads to its end, or leaves the file
      // as it was: the records after a damaged one are never dropped.
      const bool whole = kvtest::GrooveFileReadsToItsEnd(path);
      GroovePtr extra = Hold(Make("Neu", 960, 1, 4, {{0, 0, 0}, {480, 0, 0}, {480, 0, 0}}));
      boxes.answers.assign(4, IDOK);
      boxes.texts.clear();
      const bool saved = GrvSaveGroove(path.c_str(), extra.get(), tagged);
      if (saved) {
        std::vector<std::string> kept = read;
        if (std::find(kept.begin(), kept.end(), "Neu") == kept.end()) kept.push_back("Neu");
        EXPECT_EQ(Names(path), kept) << fixture << " round " << round;
      } else {
        EXPECT_EQ(ReadFile(path), damaged) << fixture << " round " << round;
      }
      if (!whole) {
        EXPECT_FALSE(saved) << fixture << " round " << round;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Datei kann nicht gelesen werden."})
            << fixture << " round " << round;
      }
      GrooveFileError = 0;
    }
  }
}

TEST_F(GrooveFileTest, SavingOrDeletingInAFileWithADamagedRecordKeepsTheFileAndSaysItCannotBeRead) {
  const std::string path = dir / "lib.grv";
  // Four tagged records, and where each begins.
  std::vector<std::size_t> starts;
  for (int i = 0; i < 4; ++i) {
    starts.push_back(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 20);
    GroovePtr g = Hold(Make(("T" + std::to_string(i)).c_str(), 960, 1, 4, {{0, 0, 0}, {480, 0, 0}, {480, 0, 0}}));
    ASSERT_TRUE(GrvSaveGroove(path.c_str(), g.get(), true));
  }
  const Bytes tagged = ReadFile(path);
  const Bytes legacy = Join({Legacy(1, 4, "L0", {192}), Legacy(1, 4, "L1", {96, 96}), Legacy(1, 8, "L2", {48, 48}),
                             Legacy(1, 4, "L3", {192})});
  auto with = [](Bytes bytes, std::size_t at, std::initializer_list<unsigned char> values) {
    for (unsigned char v : values) bytes[at++] = v;
    return bytes;
  };
  auto cut = [](Bytes bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
  };
  // A record's name length is 2 bytes, its name 2, then timebase, beats and beat unit.
  const struct {
    const char* what;
    Bytes bytes;
    const char* first;
  } cases[] = {
      {"a timebase of 0 in the second record", with(tagged, starts[1] + 4, {0, 0}), "T0"},
      {"a beat unit of 0 in the second record", with(tagged, starts[1] + 8, {0, 0}), "T0"},
      {"a name length of -1 in the third record", with(tagged, starts[2], {0xFF, 0xFF}), "T0"},
      {"the last record cut in its steps", cut(tagged, 3), "T0"},
      {"older records, a beat unit of 0 in the second", with(legacy, 66 + 1, {0}), "L0"},
      {"older records, steps not filling the pattern in the third", with(legacy, 2 * 66 + 10, {49}), "L0"},
      {"older records, the last one cut short", cut(legacy, 10), "L0"},
  };
  for (const auto& c : cases) {
    GroovePtr extra = Hold(Make("Neu", 960, 1, 4, {{0, 0, 0}, {960, 0, 0}}));
    WriteFile(path, c.bytes);
    boxes.texts.clear();
    EXPECT_FALSE(GrvSaveGroove(path.c_str(), extra.get(), c.first[0] == 'T')) << c.what;
    EXPECT_FALSE(GrvDeleteGroove(path.c_str(), c.first)) << c.what;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    EXPECT_EQ(boxes.texts, std::vector<std::string>(2, "Datei kann nicht gelesen werden.")) << c.what;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"lib.grv"}) << c.what;
    EXPECT_EQ(GrooveFileError, 0) << c.what;
  }
}

}  // namespace

#include "settings/cleandisk/cleandisk.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace {

namespace fs = std::filesystem;
using kv::settings::AudioSearchEnd;
using kv::settings::ProjectRead;

// Test projects are text: one referenced path a line; "unreadable" cannot be read.
class CleanSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"/wave", "/fixed/songs/deep", "/removable/tpl", "/outside"}) {
      fs::create_directories(dir_.Path() + folder);
    }
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) candidates_.push_back(Wave(name));
  }
  std::string Wave(const char* name) { return dir_.Path() + "/wave/" + name; }
  void Project(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(dir_.Path() + path);
    for (const auto& line : lines) out << line << "\n";
  }
  kv::settings::AudioSearchResult Search(int start = 0, const kv::settings::ScanProgress& progress = nullptr) {
    read_.clear();
    entered_.clear();
    return kv::settings::FindUnreferencedAudio(
        candidates_, {{dir_.Path() + "/fixed", false}, {dir_.Path() + "/removable", true}}, start,
        [this](const std::string& path, std::vector<std::string>* names) {
          read_.push_back(path.substr(dir_.Path().size()));
          std::ifstream in(path);
          std::string line;
          while (std::getline(in, line)) {
            if (line == "unreadable") return ProjectRead::kCannotRead;
            names->push_back(line);
          }
          return ProjectRead::kRead;
        },
        progress, [this](const std::string& folder) { entered_.push_back(folder.substr(dir_.Path().size())); });
  }
  kvtest::TempDir dir_;
  std::vector<std::string> candidates_;
  std::vector<std::string> read_;
  std::vector<std::string> entered_;
};

// a.wav is used by a project (named in other letter case), c.wav by a template on a removable
// root; only b.wav is offered. Links are not followed, so a project reached only through one,
// and a link loop, change nothing; folders with a project's name are not read.
TEST_F(CleanSearchTest, OnlyFilesNoProjectNamesAreOffered) {
  std::string upper = Wave("A.WAV");
  Project("/fixed/songs/deep/song.KVP", {upper});
  Project("/removable/tpl/start.tpl", {Wave("c.wav")});
  Project("/fixed/songs/notes.txt", {Wave("b.wav")});
  Project("/outside/other.kvw", {Wave("b.wav")});
  fs::create_directory(dir_.Path() + "/fixed/songs/folder.kvt");
  fs::create_directory_symlink(dir_.Path() + "/outside", dir_.Path() + "/fixed/linked");
  fs::create_directory_symlink(dir_.Path() + "/fixed", dir_.Path() + "/fixed/songs/loop");
  fs::create_symlink(dir_.Path() + "/outside/other.kvw", dir_.Path() + "/fixed/songs/other.kvw");
  Project("/fixed/empty.kvp", {});

  const auto result = Search();
  EXPECT_EQ(result.end, AudioSearchEnd::kDone);
  EXPECT_EQ(result.unreferenced, (std::vector<std::string>{Wave("b.wav")}));
  std::sort(read_.begin(), read_.end());
  EXPECT_EQ(read_, (std::vector<std::string>{"/fixed/songs/deep/song.KVP", "/removable/tpl/start.tpl"}));
  std::sort(entered_.begin(), entered_.end());
  EXPECT_EQ(entered_, (std::vector<std::string>{"/fixed/songs", "/fixed/songs/deep", "/fixed/songs/folder.kvt",
                                                 "/removable/tpl"}));

  // The start index passes over the first roots.
  EXPECT_EQ(Search(1).unreferenced, (std::vector<std::string>{Wave("a.wav"), Wave("b.wav")}));
  EXPECT_TRUE(Search(2).unreferenced == candidates_);
}

// A project that cannot be read stops the search and is named: nothing is offered, and later
// roots are not searched.
TEST_F(CleanSearchTest, AnUnreadableProjectStopsTheSearch) {
  Project("/fixed/songs/broken.kvw", {Wave("a.wav"), "unreadable"});
  Project("/removable/tpl/start.tpl", {Wave("c.wav")});
  const auto result = Search();
  EXPECT_EQ(result.end, AudioSearchEnd::kCannotRead);
  EXPECT_EQ(result.failedPath, dir_.Path() + "/fixed/songs/broken.kvw");
  EXPECT_TRUE(result.unreferenced.empty());
  EXPECT_EQ(read_, (std::vector<std::string>{"/fixed/songs/broken.kvw"}));

  // The project reader: a file that cannot be opened, and one that is no project.
  std::vector<std::string> names;
  EXPECT_EQ(kv::settings::ReadAudioReferences(dir_.Path() + "/none.kvp", &names), ProjectRead::kCannotOpen);
  EXPECT_EQ(kv::settings::ReadAudioReferences(dir_.Path() + "/fixed/songs/broken.kvw", &names), ProjectRead::kCannotRead);
  EXPECT_TRUE(names.empty());
}

TEST_F(CleanSearchTest, CancelInTheProgressEndsTheSearchWithNothingOffered) {
  int calls = 0;
  const auto result = Search(0, [&](int done, int total) {
    ++calls;
    EXPECT_EQ(total, 2);  // songs and tpl
    EXPECT_EQ(done, 0);
    return false;
  });
  EXPECT_EQ(result.end, AudioSearchEnd::kCancelled);
  EXPECT_TRUE(result.unreferenced.empty());
  EXPECT_EQ(calls, 1);
}

}  // namespace

#include "base/backup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kvbackup-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }

  void Make(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::set<std::string> Names(const fs::path& dir) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path root_;
};

TEST_F(BackupTest, NextNumberIsOneAboveTheHighest) {
  struct Case {
    std::vector<std::string> existing;  // besides name.ini
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "name.001"},
      {{"name.001"}, "name.002"},
      {{"name.001", "name.010"}, "name.011"},
      {{"name.bak", "name.txt", "name.004"}, "name.005"},  // other extensions count as 0
      {{"name.999"}, "name.1000"},
      {{"other.007", "name2.050"}, "name.001"},            // other names do not count
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.expected);
    const fs::path dir = root_ / ("case" + std::to_string(i));
    Make(dir / "name.ini", "settings");
    for (const std::string& e : c.existing) Make(dir / e, "old " + e);
    ASSERT_TRUE(MakeNumberedBackup((dir / "name.ini").string().c_str()));
    EXPECT_EQ(Read(dir / c.expected), "settings");
    // The copies that were there are untouched and nothing else appeared.
    for (const std::string& e : c.existing) EXPECT_EQ(Read(dir / e), "old " + e);
    std::set<std::string> want(c.existing.begin(), c.existing.end());
    want.insert("name.ini");
    want.insert(c.expected);
    EXPECT_EQ(Names(dir), want);
  }
}

TEST_F(BackupTest, ADotInAFolderNameIsNotTheExtension) {
  const fs::path dir = root_ / "conf.d";
  Make(dir / "settings", "plain");
  Make(root_ / "conf.005", "unrelated");
  ASSERT_TRUE(MakeNumberedBackup((dir / "settings").string().c_str()));
  EXPECT_EQ(Read(dir / "settings.001"), "plain");
  EXPECT_FALSE(fs::exists(root_ / "conf.006"));
  // Windows separators too.
  const std::string windowsStyle = root_.string() + "\\conf.d\\settings";
  ASSERT_TRUE(MakeNumberedBackup(windowsStyle.c_str()));
  EXPECT_EQ(Read(dir / "settings.002"), "plain");
}

TEST_F(BackupTest, NothingIsCopiedWhenThereIsNothingToCopy) {
  EXPECT_FALSE(MakeNumberedBackup((root_ / "missing.ini").string().c_str()));
  // Backups of a file that is gone: the copy fails and nothing appears.
  Make(root_ / "gone.001", "old");
  EXPECT_FALSE(MakeNumberedBackup((root_ / "gone.ini").string().c_str()));
  EXPECT_EQ(Names(root_), std::set<std::string>{"gone.001"});
  EXPECT_FALSE(MakeNumberedBackup(""));
  EXPECT_FALSE(MakeNumberedBackup(nullptr));
}

TEST_F(BackupTest, AnExhaustedNumberFailsInsteadOfOverflowing) {
  for (const char* huge : {"name.2147483647", "name.99999999999999999999"}) {
    SCOPED_TRACE(huge);
    const fs::path dir = root_ / (std::string("d") + huge);
    Make(dir / "name.ini", "x");
    Make(dir / huge, "y");
    EXPECT_FALSE(MakeNumberedBackup((dir / "name.ini").string().c_str()));
    EXPECT_EQ(Names(dir), (std::set<std::string>{"name.ini", huge}));
  }
}

}  // namespace

#include "base/pathutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/strres.h"

namespace {

namespace fs = std::filesystem;

TEST(PathUtilTest, ReplaceExtensionTable) {
  struct Case {
    const char* path;
    const char* newExt;
    BOOL result;
    const char* after;
    const char* oldExt;
  };
  const Case cases[] = {
      {"song.mid", "kvw", TRUE, "song.kvw", ".mid"},
      {"song.mid", ".kvw", TRUE, "song.kvw", ".mid"},
      {"C:\\dir.x\\file", ".bak", TRUE, "C:\\dir.x\\file.bak", ""},
      {"/home/u/dir.x/file", "bak", TRUE, "/home/u/dir.x/file.bak", ""},
      {"name.tar.gz", nullptr, TRUE, "name.tar", ".gz"},
      {"name", nullptr, TRUE, "name", ""},
      {"C:\\", "x", FALSE, "C:\\", ""},
      {"C:", "x", FALSE, "C:", ""},
      {"/tmp/", "x", FALSE, "/tmp/", ""},
      {"", "x", FALSE, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CString path(c.path);
    CString old("stale");
    EXPECT_EQ(ReplaceExtension(path, c.newExt, &old), c.result);
    EXPECT_EQ(path, c.after);
    EXPECT_EQ(old, c.oldExt);
  }
}

TEST(PathUtilTest, ExtensionAndFolderParts) {
  struct Case {
    const char* path;
    const char* ext;
    const char* folder;
  };
  const Case cases[] = {
      {"C:\\file", "", "C:"},
      {"\\file", "", "\\"},
      {"file", "", ""},
      {"file.txt", "txt", ""},
      {"X:name.w", "w", "X:"},
      {"\\\\server", "", "\\\\server"},
      {"\\\\server\\share", "", "\\\\server"},
      {"C:\\a.b\\c", "", "C:\\a.b"},
      {"C:\\a\\c.wav", "wav", "C:\\a"},
      {"/usr/lib/x.so", "so", "/usr/lib"},
      {"/x", "", "/"},
      {"dir/sub\\f.e", "e", "dir/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetExtension(CString(c.path)), c.ext);
    EXPECT_EQ(GetExtensionWithDot(CString(c.path)), *c.ext ? (std::string(".") + c.ext).c_str() : "");
    EXPECT_EQ(GetFolderPart(CString(c.path)), c.folder);
  }
}

TEST(PathUtilTest, BuildPathJoinsAndChecksTheSize) {
  struct Case {
    const char* folder;
    const char* name;
    const char* ext;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\dir\\", "a", "txt", "C:\\dir\\a.txt"},
      {"C:\\dir", "a", ".txt", "C:\\dir\\a.txt"},
      {"/tmp", "a", nullptr, "/tmp/a"},
      {"/tmp/", "a", "", "/tmp/a"},
      {"rel", "a", "b", "rel/a.b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const int need = static_cast<int>(std::strlen(c.result)) + 1;
    std::vector<char> buffer(need + 4, 'Z');
    EXPECT_TRUE(BuildPath(buffer.data(), need, c.folder, c.name, c.ext));
    EXPECT_STREQ(buffer.data(), c.result);
    std::fill(buffer.begin(), buffer.end(), 'Z');
    EXPECT_FALSE(BuildPath(buffer.data(), need - 1, c.folder, c.name, c.ext));
    for (size_t i = need - 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 'Z');
  }
}

TEST(PathUtilTest, ModuleDirFileUsesTheProgramsFolder) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const std::string folder = exe.parent_path().string();
  char buffer[4096];
  ASSERT_TRUE(GetModuleDirFile(nullptr, buffer, sizeof buffer, "KORVANTA.INI"));
  EXPECT_EQ(std::string(buffer), folder + "/KORVANTA.INI");
  ASSERT_TRUE(GetModuleDirFile(nullptr, buffer, sizeof buffer, nullptr));
  EXPECT_EQ(std::string(buffer), folder);

  // The check counts the whole module path plus the name.
  const int tight = static_cast<int>(exe.string().size() + std::strlen("x.ini") + 1);
  EXPECT_TRUE(GetModuleDirFile(nullptr, buffer, tight, "x.ini"));
  EXPECT_FALSE(GetModuleDirFile(nullptr, buffer, tight - 1, "x.ini"));
  EXPECT_FALSE(GetModuleDirFile(nullptr, buffer, static_cast<int>(folder.size()), nullptr));
  HMODULE unknown = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1000));
  EXPECT_FALSE(GetModuleDirFile(unknown, buffer, sizeof buffer, "x"));
}

// One pixel per byte.
bool ByteWidth(std::string_view text, int& width) {
  width = static_cast<int>(text.size());
  return true;
}

TEST(PathUtilTest, CompactPathToWidthTable) {
  const std::string longName = "C:\\" + std::string(57, 'x');
  struct Case {
    std::string path;
    int width;
    BOOL result;
    std::string after;
  };
  const Case cases[] = {
      {"C:\\a\\b\\c\\file.txt", 17, TRUE, "C:\\a\\b\\c\\file.txt"},  // fits
      {"C:\\a\\b\\c\\file.txt", 16, TRUE, "C:\\...\\file.txt"},
      {"C:\\a\\bb\\cc\\file.txt", 17, TRUE, "C:\\a\\...\\file.txt"},
      {"C:\\a\\b\\c\\file.txt", 12, TRUE, "...\\file.txt"},
      {"/usr/share/doc/x", 12, TRUE, "/usr/.../x"},
      {"C:\\a\\b\\c\\file.txt", 5, TRUE, "..."},                      // shorter than 32: "..."
      {longName, 40, TRUE, longName.substr(0, 31) + "..."},  // 60 -> 44 + "..." -> 31 + "..."
      {"nofolders", 3, FALSE, "nofolders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " width " + std::to_string(c.width));
    CString path(c.path.c_str());
    EXPECT_EQ(CompactPathToWidth(path, c.width, ByteWidth), c.result);
    EXPECT_EQ(path.str(), c.after);
  }

  CString path("C:\\a\\b\\file");
  int calls = 0;
  const kv::TextMeasure failing = [&calls](std::string_view, int&) {
    ++calls;
    return false;
  };
  EXPECT_FALSE(CompactPathToWidth(path, 3, failing));
  EXPECT_EQ(path, "C:\\a\\b\\file");
  EXPECT_EQ(calls, 1);
}

TEST(PathUtilTest, CompactPathNeverSplitsAUtf8Character) {
  std::string path = "/";
  for (int i = 0; i < 20; ++i) path += "\xC3\xA4";  // 'ä'
  path += "b";  // 42 bytes: the first cut (at 26) falls inside a character
  CString text(path.c_str());
  ASSERT_TRUE(CompactPathToWidth(text, 30, ByteWidth));
  const std::string& s = text.str();
  ASSERT_GE(s.size(), 3u);
  const std::string body = s.substr(0, s.size() - 3);
  EXPECT_EQ(s.substr(s.size() - 3), "...");
  size_t count = 0;
  for (unsigned char ch : body) count += (ch & 0xC0) != 0x80 ? 1 : 0;
  // Every character of the kept part is whole: lead bytes and continuation bytes pair up.
  EXPECT_EQ(body.size(), 1 + 2 * (count - 1));
}

class MakeDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kvmkdir-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    kv::ResetStringTablesForTesting();
    const StringTableEntry prompt[] = {{18090, "%s existiert nicht.\nMöchten Sie es erzeugen? %d%n%%"}};
    kv::RegisterStringTable(nullptr, prompt);
    kv::SetYesNoQuestion([this](const CString& text) {
      questions_.push_back(text.str());
      return answer_;
    });
  }
  void TearDown() override {
    kv::SetYesNoQuestion(nullptr);
    kv::ResetStringTablesForTesting();
    fs::remove_all(root_);
  }

  fs::path root_;
  std::vector<std::string> questions_;
  bool answer_ = true;
};

TEST_F(MakeDirectoriesTest, ExistingFolderNeedsNoQuestion) {
  EXPECT_EQ(MakeDirectories(root_.string().c_str(), 18090), S_OK);
  EXPECT_TRUE(questions_.empty());
}

TEST_F(MakeDirectoriesTest, CreatesEveryLevelAfterOneQuestion) {
  const fs::path deep = root_ / "a" / "b" / "c";
  EXPECT_EQ(MakeDirectories((deep.string() + "/").c_str(), 18090), S_OK);
  EXPECT_TRUE(fs::is_directory(deep));
  ASSERT_EQ(questions_.size(), 1u);
  // The path goes in as text; other directives stay as they are.
  EXPECT_EQ(questions_[0], deep.string() + " existiert nicht.\nMöchten Sie es erzeugen? %d%n%");

  // Windows separators work as well, and -1 never asks.
  const std::string windowsStyle = root_.string() + "\\w\\x";
  EXPECT_EQ(MakeDirectories(windowsStyle.c_str(), -1), S_OK);
  EXPECT_TRUE(fs::is_directory(root_ / "w" / "x"));
  EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(MakeDirectoriesTest, NoCreatesNothing) {
  answer_ = false;
  EXPECT_EQ(MakeDirectories((root_ / "n" / "m").string().c_str(), 18090), E_ABORT);
  EXPECT_FALSE(fs::exists(root_ / "n"));
  // Without a message box installed the answer is No.
  kv::SetYesNoQuestion(nullptr);
  EXPECT_EQ(MakeDirectories((root_ / "n").string().c_str(), 18090), E_ABORT);
  EXPECT_FALSE(fs::exists(root_ / "n"));
}

TEST_F(MakeDirectoriesTest, AFileInTheWayFails) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_EQ(MakeDirectories((root_ / "file" / "sub").string().c_str(), -1), E_FAIL);
  EXPECT_EQ(MakeDirectories((root_ / "file").string().c_str(), -1), E_FAIL);
  EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
  EXPECT_EQ(MakeDirectories("", -1), E_FAIL);
  EXPECT_EQ(MakeDirectories(nullptr, -1), E_FAIL);
}

}  // namespace

#include "app/framework/userpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/framework/tests/framework_fixture.h"
#include "platform/win/registry.h"

namespace {

class UserPathTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    docs_ = (root_ / "docs").string();
    std::filesystem::create_directories(docs_);
    std::filesystem::create_directories(root_ / "work");
    std::ofstream(root_ / "work" / "song.kvp") << "x";
    ::setenv("XDG_DOCUMENTS_DIR", docs_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ConfigRootTest::TearDown();
  }
  std::string StoredValue(const char* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, (AppRegistryKeyPath() + "\\UserPaths").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return "<no key>";
    }
    char buffer[512] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buffer) : "<none>";
  }
  std::string Work() const { return (root_ / "work").string(); }
  std::string docs_;
};

TEST_F(UserPathTest, FoldersStartFromTheirDefaultAndTheDocumentsFolder) {
  CUserPath work(0, "WorkFolder", nullptr);
  EXPECT_STREQ(work.GetStoredPath(), docs_.c_str());
  work.SetPath(Work().c_str(), TRUE);
  CUserPath templates(0, "TplFolder", &work);
  EXPECT_STREQ(templates.GetStoredPath(), Work().c_str());
  EXPECT_STREQ(templates.GetWorkingPath(), Work().c_str());
  EXPECT_EQ(StoredValue("TplFolder"), "<none>");
  EXPECT_EQ(StoredValue("WorkFolder"), Work());

  CUserPath help(0, "HelpFolder", nullptr);
  EXPECT_STREQ(help.GetStoredPath(), CUserPath::ProgramDataFolder().c_str());
  EXPECT_NE(CUserPath::ProgramDataFolder(), docs_);
}

TEST_F(UserPathTest, AStoredFolderThatIsGoneFallsBackAndTheFallBackIsSaved) {
  {
    CUserPath wav(0, "WavFileFolder", nullptr);
    std::filesystem::create_directories(root_ / "gone");
    wav.SetPath((root_ / "gone").string().c_str(), TRUE);
    EXPECT_EQ(StoredValue("WavFileFolder"), (root_ / "gone").string());
  }
  std::filesystem::remove_all(root_ / "gone");
  CUserPath wav(0, "WavFileFolder", nullptr);
  EXPECT_STREQ(wav.GetStoredPath(), docs_.c_str());
  wav.Save();
  EXPECT_EQ(StoredValue("WavFileFolder"), docs_);
}

TEST_F(UserPathTest, PathsAreNormalised) {
  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      {"/", "/"},
      {Work() + "/", Work()},
      {"  " + Work() + "  ", Work()},
      {Work() + "/song.kvp", Work()},
      {Work() + "/missing/deeper/file", docs_},
      {"", docs_},
  };
  for (const Case& c : cases) {
    CUserPath path(0, "GrooveFolder", nullptr);
    path.SetPath(c.given.c_str(), FALSE);
    EXPECT_STREQ(path.GetStoredPath(), c.expected.c_str()) << c.given;
    EXPECT_STREQ(path.GetWorkingPath(), c.expected.c_str()) << c.given;
  }
}

TEST_F(UserPathTest, WorkingPathLeavesTheStoredPathAlone) {
  CUserPath video(0, "VideoFileFolder", nullptr);
  video.SetPath(Work().c_str(), FALSE);
  EXPECT_TRUE(video.SetWorkingPath((Work() + "/song.kvp").c_str()));
  EXPECT_STREQ(video.GetWorkingPath(), Work().c_str());
  EXPECT_TRUE(video.SetWorkingPath("/no/such/place/"));
  EXPECT_STREQ(video.GetWorkingPath(), docs_.c_str());
  EXPECT_STREQ(video.GetStoredPath(), Work().c_str());
  EXPECT_EQ(StoredValue("VideoFileFolder"), "<no key>");

  CString file;
  video.SetWorkingPath(Work().c_str());
  video.MakePath(file, "Take", ".wav");
  EXPECT_STREQ(file, (Work() + "/Take.wav").c_str());
}

}  // namespace

#include "settings/regkey/regkey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

class AppKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir_.Path());
    kv::registry::ReloadForTesting();
    app_.SetRegistryKey(GetAppRegistryKey());
    app_.m_pszProfileName = GetAppVersionString();
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }

  static void MakeKey(const std::string& path, const char* source) {
    CAppRegKey key(path.c_str(), TRUE, HKEY_CURRENT_USER);
    ASSERT_TRUE(key.IsOpen()) << path;
    if (source != nullptr) key.SetString("Source", source);
  }
  static bool Exists(const std::string& path) { return CAppRegKey(path.c_str(), FALSE, HKEY_CURRENT_USER).IsOpen(); }
  static std::string AppString(const char* sub, const char* name) {
    CString out;
    CAppRegKey(sub, FALSE).GetString(name, "", out);
    return out.GetString();
  }

  kvtest::TempDir dir_;
  CWinApp app_{"ZARVO Start"};
};

TEST_F(AppKeyTest, KeyPathsAndRootSelectors) {
  EXPECT_EQ(AppRegistryKeyPath(), std::string(GetAppKeyPath()));
  EXPECT_STREQ(GetAppKeyPath(), "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0");
  struct Case {
    int root;
    BOOL create;
    bool open;
  } cases[] = {{-1, TRUE, true}, {-2, TRUE, true}, {-3, TRUE, true}, {-4, TRUE, false}, {0, TRUE, false}, {-2, 2, false}};
  for (const auto& c : cases) {
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(dir_.Path() + "/registry");
    CAppRegKey key("Sub", c.create, c.root);
    EXPECT_EQ(key.IsOpen() == TRUE, c.open) << c.root << " " << c.create;
    // A closed key reads its defaults and ignores writes.
    key.SetDword("v", 7);
    EXPECT_EQ(key.GetDword("v", 3), c.open ? 7u : 3u);
  }
  EXPECT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, ""), 1010);
}

TEST_F(AppKeyTest, ExistingApplicationKeyIsNeverImportedOver) {
  MakeKey(kv::settings::EarlierProductKeys().front().path, "earlier");
  { CAppRegKey(nullptr, TRUE).SetString("Source", "own"); }
  EXPECT_TRUE(HasEarlierProductKey());
  EXPECT_EQ(ImportEarlierProductKey(), TRUE);
  EXPECT_EQ(AppString(nullptr, "Source"), "own");
}

TEST_F(AppKeyTest, NoEarlierProductImportsNothing) {
  EXPECT_FALSE(HasEarlierProductKey());
  EXPECT_EQ(ImportEarlierProductKey(), FALSE);
  EXPECT_FALSE(CAppRegKey(nullptr, FALSE).IsOpen());
  // Another product of the maker is none of the earlier ones.
  MakeKey("Software\\Korvanta Music Software\\Something Else\\9.0", "other");
  EXPECT_FALSE(HasEarlierProductKey());
  EXPECT_EQ(ImportEarlierProductKey(), FALSE);
}

TEST_F(AppKeyTest, FirstKeyInSearchOrderIsImported) {
  const std::string m = "Software\\Korvanta Music Software\\";
  struct Case {
    std::vector<std::string> present;
    std::string imported;
  } cases[] = {
      // Group A before group B.
      {{m + "Korvanta Sequencer\\9.0", m + "ZARVO Start Light\\2002.0"}, m + "ZARVO Start Light\\2002.0"},
      // Within a group the version in front of its list wins over the product order.
      {{m + "ZARVO Start Plus\\2002.0", m + "ZARVO Start Light\\1.0"}, m + "ZARVO Start Light\\1.0"},
      {{m + "Korvanta Sequencer\\8.0", m + "Korvanta Compact\\9.0"}, m + "Korvanta Compact\\9.0"},
      {{m + "Korvanta Sequencer\\2.0", m + "Korvanta Compact\\2.0"}, m + "Korvanta Sequencer\\2.0"},
      {{m + "Korvanta Notator\\5.0"}, m + "Korvanta Notator\\5.0"},
  };
  for (const auto& c : cases) {
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(dir_.Path() + "/registry");
    for (const auto& p : c.present) MakeKey(p, p.c_str());
    EXPECT_TRUE(HasEarlierProductKey());
    EXPECT_EQ(ImportEarlierProductKey(), TRUE);
    EXPECT_EQ(AppString(nullptr, "Source"), c.imported);
  }
}

TEST_F(AppKeyTest, ImportDropsWindowLayoutAndRenamesRecentFiles) {
  const std::string m = "Software\\Korvanta Music Software\\";
  std::vector<std::string> layout = {"Open Views", "Control Bar", "Window Placements", "TipOfTheDay", "Tech Bulletins",
                                     "ToolBars0.92-Summary"};
  for (int i = 0; i <= 20; ++i) layout.push_back("ToolBars0.92-Bar" + std::to_string(i));
  for (const bool groupB : {false, true}) {
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(dir_.Path() + "/registry");
    const std::string earlier = m + (groupB ? "Korvanta Soundbench\\7.0" : "ZARVO Start Home\\1.0");
    for (const auto& name : layout) MakeKey(earlier + "\\" + name + "\\Inner", "x");
    for (const char* kept : {"Track View", "Colors", "Staff View", "UserPaths", "ToolBars0.92-Bar21"}) MakeKey(earlier + "\\" + kept, kept);
    MakeKey(earlier + "\\Recent Files List", "recent");
    ASSERT_EQ(ImportEarlierProductKey(), TRUE);
    for (const auto& name : layout) EXPECT_FALSE(CAppRegKey(name.c_str(), FALSE).IsOpen()) << name;
    EXPECT_EQ(CAppRegKey("Track View", FALSE).IsOpen() == TRUE, !groupB);
    EXPECT_EQ(CAppRegKey("Colors", FALSE).IsOpen() == TRUE, !groupB);
    for (const char* kept : {"Staff View", "UserPaths", "ToolBars0.92-Bar21"}) EXPECT_EQ(AppString(kept, "Source"), kept);
    EXPECT_FALSE(CAppRegKey("Recent Files List", FALSE).IsOpen());
    EXPECT_EQ(AppString("Recent File List", "Source"), "recent");
    // The earlier product's key is left as it was.
    EXPECT_TRUE(Exists(earlier + "\\Open Views\\Inner"));
  }
}

TEST_F(AppKeyTest, RenameKeepsBothWhenTheNewNameExists) {
  { CAppRegKey("Recent Files List", TRUE).SetString("File0", "old"); }
  { CAppRegKey("Recent File List", TRUE).SetString("File0", "new"); }
  RenameAppSubkey("Recent Files List", "Recent File List");
  EXPECT_EQ(AppString("Recent Files List", "File0"), "old");
  EXPECT_EQ(AppString("Recent File List", "File0"), "new");
  // A missing old key creates nothing.
  RenameAppSubkey("Missing", "Made");
  EXPECT_FALSE(CAppRegKey("Made", FALSE).IsOpen());
  // The whole tree moves.
  { CAppRegKey("A\\Deep", TRUE).SetDword("d", 5); }
  RenameAppSubkey("A", "B");
  EXPECT_FALSE(CAppRegKey("A", FALSE).IsOpen());
  EXPECT_EQ(CAppRegKey("B\\Deep", FALSE).GetDword("d", 0), 5u);
}

TEST_F(AppKeyTest, ApplicationKeyThatCannotBeCreatedIsNoImport) {
  MakeKey(kv::settings::EarlierProductKeys().back().path, "earlier");
  // The store stays loaded but can no longer be written.
  std::filesystem::remove_all(dir_.Path() + "/registry");
  std::ofstream(dir_.Path() + "/registry") << "in the way";
  EXPECT_TRUE(HasEarlierProductKey());
  EXPECT_EQ(ImportEarlierProductKey(), FALSE);
  EXPECT_FALSE(CAppRegKey(nullptr, FALSE).IsOpen());
}

}  // namespace

#include "settings/migration/migration.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/helpfile.h"
#include "core/layouts.h"
#include "platform/ui/app.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "settings/migration/migratedlg.h"
#include "settings/migration/scanroots.h"
#include "settings/regkey/regkey.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using kv::settings::MigrationState;
using kvtest::ClickControl;
using kvtest::ModalScript;

constexpr const char* kEarlier = "Software\\Korvanta Music Software\\Korvanta Soundbench\\8.0";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteAll(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
void SetTime(const std::string& path, int secondsAgo) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}
std::string Caption(HWND window) {
  char text[256] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}
std::vector<std::string> ListItems(HWND list, int* selected) {
  std::vector<std::string> items;
  const int n = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::vector<char> text(static_cast<size_t>(::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, '\0');
    ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    items.push_back(text.data());
  }
  *selected = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
  return items;
}

class MigrationTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    config_ = dir_.File("config");
    disk_ = dir_.File("disk");
    fs::create_directories(config_);
    fs::create_directories(disk_);
    kv::SetConfigRootForTesting(config_);
    kv::registry::ReloadForTesting();
    kv::settings::SetScanRootsForTesting({{disk_, false}, {dir_.File("removable"), true}});
    kv::settings::SetMigrationWarningSink([this](UINT id, const CString&) { warnings_.push_back(id); });
    app_.SetRegistryKey(GetAppRegistryKey());
    app_.m_pszProfileName = GetAppVersionString();
    projects_ = dir_.File("projects");
    CAppRegKey("Software\\Korvanta Music Software", TRUE, HKEY_LOCAL_MACHINE).SetString("ProjectDir", projects_.c_str());
  }
  void TearDown() override {
    kv::settings::SetMigrationWarningSink(nullptr);
    kv::settings::SetScanRootsForTesting({}, false);
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }

  static void MakeEarlierKey() {
    CAppRegKey key(kEarlier, TRUE, HKEY_CURRENT_USER);
    key.SetString("Source", "earlier");
    CAppRegKey(((std::string(kEarlier)) + "\\Track View").c_str(), TRUE, HKEY_CURRENT_USER).SetDword("ZoomX", 3);
  }
  static std::string AppString(const char* sub, const char* name) {
    CString out;
    CAppRegKey(sub, FALSE).GetString(name, "", out);
    return out.GetString();
  }
  static std::string Ini(const std::string& file, const char* section, const char* key) {
    char value[300] = {};
    ::GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, file.c_str());
    return value;
  }
  static std::vector<std::string> Sections(const std::string& file) {
    char names[2048] = {};
    const DWORD n = ::GetPrivateProfileSectionNamesA(names, sizeof names, file.c_str());
    std::vector<std::string> out;
    for (DWORD i = 0; i < n && names[i];) {
      out.emplace_back(names + i);
      i += static_cast<DWORD>(out.back().size()) + 1;
    }
    return out;
  }
  // An earlier installation: its settings file and companions.
  void MakeEarlierInstallation(const std::string& folder, const char* iniName) {
    fs::create_directories(projects_);
    WriteAll(folder + "/" + iniName,
             "[Winkorv]\nAudExtDLL=old.so\nBaseOctave= -12ab\nAutoSaveMinutes=\nWallpaper=blue.bmp\n"
             "WorkFileDir=" + projects_ + "\n"
             "[Window Placements]\nMain=1,2,3\n[Track View]\nZoomX=4\nUnknown=5\n[Recent Files List]\nFile0=a.kvp\n"
             "[Audio View]\nHUnits=2\n");
    WriteAll(folder + "/AUD.INI", "[Aud]\nDataDir=" + dir_.File("wavedata") + "\n[Drivers]\nx=1\n[debug]\nLevel=2\n[Other]\ny=2\n");
    WriteAll(folder + "/QVSSEQ.INI", "[Options]\nEarlier=1\n");
  }

  kvtest::TempDir dir_;
  std::string config_, disk_, projects_;
  std::vector<UINT> warnings_;
  CWinApp app_{"ZARVO Start"};
};

TEST_F(MigrationTest, WithoutAnEarlierKeyNoDialogAndTheDefaultsAreSet) {
  fs::create_directories(projects_);
  ModalScript script({[](HWND d) { ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }});
  RunFirstStartMigration();
  EXPECT_EQ(script.StepsRun(), 0);
  EXPECT_EQ(AppString("UserPaths", "WorkFolder"), projects_);
  EXPECT_TRUE(warnings_.empty());

  const std::vector<size_t> sizes = {92, 88, 88, 60, 60, 60, 60, 60, 36, 36, 36, 116};
  const auto presets = kv::settings::FactoryPresets();
  ASSERT_EQ(presets.size(), sizes.size());
  for (size_t i = 0; i < presets.size(); ++i) {
    CAppRegKey key((std::string("Presets\\") + presets[i].clsid).c_str(), FALSE);
    EXPECT_EQ(key.GetBinarySize(presets[i].name), sizes[i]) << presets[i].name;
  }
  std::vector<BYTE> guitar(92);
  CAppRegKey("Presets\\{D6E03380-E062-11D2-89BC-006008C4F4C8}", FALSE).GetBinary("Guitar - Standard 6 String", guitar.data(), 92);
  EXPECT_EQ(std::vector<BYTE>(guitar.end() - 4, guitar.end()), (std::vector<BYTE>{0xBC, 0xF8, 0xD8, 0x00}));
  // The fifth value is a flag (type 11), the others 32-bit integers (type 3).
  EXPECT_EQ(guitar[0], 3);
  EXPECT_EQ(guitar[24], 11);
  EXPECT_EQ(guitar[2], 2);

  std::vector<BYTE> perc(116);
  ASSERT_EQ(CAppRegKey("Presets\\{5B525600-39B9-11D0-BBF3-00AA00A864A5}", FALSE).GetBinary("GM Standard Percussion", perc.data(), 116), 116u);
  EXPECT_EQ(perc[0] | perc[1] << 8 | perc[2] << 16 | perc[3] << 24, 112);
  CPercLayout* layout = CPercLayout::Create();
  ASSERT_EQ(layout->Unpack(perc.data() + 4, 112), 1);
  EXPECT_EQ(layout->GetMappingCount(), 21);
  int notehead = 0, articulation = 0, circle = 0;
  EXPECT_EQ(layout->GetMapping(46, &notehead, &articulation, &circle), 79);
  EXPECT_EQ(notehead, 1);
  EXPECT_EQ(circle, 1);
  EXPECT_EQ(layout->GetMapping(56, &notehead, nullptr, &circle), 76);
  EXPECT_EQ(notehead, 2);
  EXPECT_EQ(circle, 0);
  EXPECT_EQ(layout->GetDefaultMidiNote(), 58);
  EXPECT_EQ(layout->GetDefault(&notehead, nullptr, nullptr), 60);
  EXPECT_EQ(notehead, 2);
  CPercLayout::Destroy(layout);
}

// The size of the picture the dialog shows beside its text; 0 x 0 without one.
SIZE PictureSize(HWND dialog) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if ((static_cast<DWORD>(::GetWindowLongA(child, GWL_STYLE)) & SS_TYPEMASK) != SS_BITMAP) continue;
    BITMAP info{};
    auto* picture = reinterpret_cast<HBITMAP>(::SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (picture != nullptr && ::GetObjectA(picture, sizeof info, &info) != 0) return {info.bmWidth, info.bmHeight};
  }
  return {0, 0};
}

TEST_F(MigrationTest, CancelInEitherDialogImportsNothing) {
  for (const bool inUpgrade : {false, true}) {
    kv::registry::ReloadForTesting();
    fs::remove_all(config_ + "/registry");
    CAppRegKey("Software\\Korvanta Music Software", TRUE, HKEY_LOCAL_MACHINE).SetString("ProjectDir", projects_.c_str());
    MakeEarlierKey();
    MakeEarlierInstallation(disk_ + "/old", "WINKORV.INI");
    WriteAll(config_ + "/KORVANTA.INI", "[Winkorv]\nOwn=1\n");
    std::vector<std::string> captions;
    std::vector<std::function<void(HWND)>> steps;
    std::vector<LONG> pictures;
    steps.push_back([&](HWND d) {
      captions.push_back(Caption(d));
      pictures.push_back(PictureSize(d).cx * 1000 + PictureSize(d).cy);
      ClickControl(d, inUpgrade ? IDOK : IDCANCEL);
    });
    if (inUpgrade) {
      steps.push_back([&](HWND d) {
        captions.push_back(Caption(d));
        pictures.push_back(PictureSize(d).cx * 1000 + PictureSize(d).cy);
        ClickControl(d, IDCANCEL);
      });
    }
    ModalScript script(steps);
    RunFirstStartMigration();
    std::vector<std::string> expected = {"ZARVO Start -Einstellungen übernehmen"};
    if (inUpgrade) expected.push_back("ZARVO Start-Einstellungen beibehalten");
    EXPECT_EQ(captions, expected);
    // Both show the same picture, 92 x 180 pixels.
    EXPECT_EQ(pictures, std::vector<LONG>(expected.size(), 92180));
    EXPECT_EQ(AppString(nullptr, "Source"), "");
    EXPECT_EQ(Ini(config_ + "/KORVANTA.INI", "Winkorv", "Own"), "1");
    EXPECT_FALSE(fs::exists(config_ + "/KORVANTA.001"));
    // Folders and presets are set all the same.
    EXPECT_EQ(AppString("UserPaths", "WorkFolder"), projects_);
    EXPECT_GT(CAppRegKey("Presets\\{93CDCBC1-FBF9-11CF-953F-00AA00A76449}", FALSE).GetBinarySize("Add Breath"), 0u);
  }
}

TEST_F(MigrationTest, NoSettingsFileImportsTheKeyOnly) {
  MakeEarlierKey();
  int steps = 0;
  ModalScript script({[&](HWND d) {
    ++steps;
    ClickControl(d, IDOK);
  }});
  RunFirstStartMigration();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(AppString(nullptr, "Source"), "earlier");
}

TEST_F(MigrationTest, ChosenFileIsTakenOverAndItsValuesMoveIntoTheRegistry) {
  MakeEarlierKey();
  MakeEarlierInstallation(disk_ + "/a/old", "WINKORV.INI");
  WriteAll(disk_ + "/b/KORVANTA.INI", "[Winkorv]\nNewer=1\n");
  SetTime(disk_ + "/a/old/WINKORV.INI", 100);
  // The program's own files: never listed, the settings file kept as a backup.
  WriteAll(config_ + "/KORVANTA.INI", "[Winkorv]\nOwn=1\n");
  WriteAll(config_ + "/AUD.INI", "[Aud]\nDataDir=mine\n");
  WriteAll(config_ + "/sub/WINKORV.INI", "[Winkorv]\n");

  std::vector<std::string> items;
  int selected = -1;
  ModalScript script({[](HWND d) { ClickControl(d, IDOK); },
                      [&](HWND d) {
                        HWND list = ::GetDlgItem(d, CUpgradeDlg::kListId);
                        items = ListItems(list, &selected);
                        for (size_t i = 0; i < items.size(); ++i) {
                          if (items[i].find("WINKORV") != std::string::npos) ::SendMessageA(list, LB_SETCURSEL, i, 0);
                        }
                        ClickControl(d, IDOK);
                      }});
  RunFirstStartMigration();
  ASSERT_EQ(items, (std::vector<std::string>{disk_ + "/a/old/WINKORV.INI", disk_ + "/b/KORVANTA.INI"}));
  EXPECT_EQ(selected, 1);  // the newest

  const std::string ini = config_ + "/KORVANTA.INI";
  EXPECT_EQ(Ini(config_ + "/KORVANTA.001", "Winkorv", "Own"), "1");
  EXPECT_EQ(Ini(ini, "Winkorv", "Own"), "<none>");
  EXPECT_EQ(Ini(ini, "Winkorv", "AudExtDLL"), "<none>");
  EXPECT_EQ(CAppRegKey(nullptr, FALSE).GetDword("BaseOctave", 0), static_cast<DWORD>(-12));
  EXPECT_EQ(Ini(ini, "Winkorv", "BaseOctave"), "<none>");
  EXPECT_EQ(AppString(nullptr, "Wallpaper"), "blue.bmp");
  // An empty value stays where it was.
  EXPECT_EQ(Ini(ini, "Winkorv", "AutoSaveMinutes"), "");
  EXPECT_EQ(CAppRegKey(nullptr, FALSE).GetDword("AutoSaveMinutes", 77), 77u);
  EXPECT_EQ(Ini(ini, "Winkorv", "WorkFileDir"), "<none>");
  for (const auto& s : Sections(ini)) {
    EXPECT_NE(s, "Window Placements");
    EXPECT_NE(s, "Track View");
  }
  EXPECT_EQ(CAppRegKey("Track View", FALSE).GetDword("ZoomX", 0), 4u);
  EXPECT_EQ(CAppRegKey("Audio View", FALSE).GetDword("HUnits", 0), 2u);
  EXPECT_EQ(AppString("Recent File List", "File0"), "");  // the INI's section keeps its own name
  EXPECT_EQ(AppString("Recent Files List", "File0"), "a.kvp");
  // The registry holds the earlier key's values; group B's views were dropped before the INI's.
  EXPECT_EQ(AppString(nullptr, "Source"), "earlier");
  EXPECT_EQ(AppString("UserPaths", "WorkFolder"), projects_);
  // Companions: AUD.INI keeps only [Aud] and [Debug]; the earlier data folder is named.
  EXPECT_EQ(Sections(config_ + "/AUD.INI"), (std::vector<std::string>{"Aud", "debug"}));
  EXPECT_EQ(Ini(config_ + "/AUD.001", "Aud", "DataDir"), "mine");
  EXPECT_EQ(Ini(config_ + "/QVSSEQ.INI", "Options", "Earlier"), "1");
  EXPECT_TRUE(fs::is_directory(dir_.File("wavedata")));
  EXPECT_EQ(warnings_, (std::vector<UINT>{16935}));
}

TEST_F(MigrationTest, DialogsAnswerHelpOkCancelAndDoubleClick) {
  std::vector<kv::HelpRequest> asked;
  kv::SetHelpService([&](const kv::HelpRequest& r) -> DWORD_PTR {
    asked.push_back(r);
    return 1;
  });
  WriteAll(disk_ + "/one/KORVANTA.INI", "");
  WriteAll(disk_ + "/two/WINKORV.INI", "");
  SetTime(disk_ + "/one/KORVANTA.INI", 100);
  MigrationState state;
  {
    CMigrateDlg migrate(state);
    ModalScript script({[](HWND d) {
      ClickControl(d, CMigrateDlg::kHelpId);
      ClickControl(d, IDCANCEL);
    }});
    EXPECT_EQ(migrate.DoModal(), IDCANCEL);
    EXPECT_FALSE(migrate.m_bMigrate);
    EXPECT_TRUE(state.scan.found.empty());  // Cancel searches nothing
  }
  kv::SetHelpService(nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].data, 0x20196u);
  {
    CMigrateDlg migrate(state);
    ModalScript script({[](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_EQ(migrate.DoModal(), IDOK);
    EXPECT_TRUE(migrate.m_bMigrate);
    EXPECT_EQ(state.scan.found.size(), 2u);
    EXPECT_EQ(state.chosen, disk_ + "/two/WINKORV.INI");
  }
  // Cancel in the progress window: as if the dialog had been cancelled.
  {
    MigrationState stoppedState;
    CMigrateDlg migrate(stoppedState);
    std::vector<std::pair<int, int>> told;
    migrate.m_progress = [&](int done, int total) {
      told.emplace_back(done, total);
      return told.size() < 3;
    };
    ModalScript script({[](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_EQ(migrate.DoModal(), IDCANCEL);
    EXPECT_FALSE(migrate.m_bMigrate);
    EXPECT_TRUE(stoppedState.scan.found.empty());
    EXPECT_EQ(stoppedState.chosen, "");
    // disk_ with "one" and "two", and the removable root left out: three steps.
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], std::make_pair(0, 3));
  }
  {
    CUpgradeDlg upgrade(state);
    ModalScript script({[](HWND d) {
      HWND list = ::GetDlgItem(d, CUpgradeDlg::kListId);
      ::SendMessageA(list, LB_SETCURSEL, 0, 0);
      ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CUpgradeDlg::kListId, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
    }});
    EXPECT_EQ(upgrade.DoModal(), IDOK);
    EXPECT_EQ(state.chosen, disk_ + "/one/KORVANTA.INI");
  }
  {
    CUpgradeDlg upgrade(state);
    ModalScript script({[](HWND d) { ClickControl(d, IDCANCEL); }});
    EXPECT_EQ(upgrade.DoModal(), IDCANCEL);
    EXPECT_EQ(state.chosen, "");
  }
}

TEST_F(MigrationTest, SearchKeepsToKnownNamesAndRealFolders) {
  WriteAll(disk_ + "/x/winkorv.ini", "");
  WriteAll(disk_ + "/x/OTHER.INI", "");
  WriteAll(disk_ + "/x/KORVANTA.TXT", "");
  WriteAll(disk_ + "/y/z/KorvHome.Ini", "");
  WriteAll(disk_ + "/linked/KORVANTA.INI", "");
  WriteAll(config_ + "/KORVANTA.INI", "");
  fs::create_directory_symlink(disk_ + "/linked", disk_ + "/x/link");
  fs::create_directory_symlink(disk_, disk_ + "/y/loop");
  SetTime(disk_ + "/x/winkorv.ini", 50);
  SetTime(disk_ + "/y/z/KorvHome.Ini", 50);
  SetTime(disk_ + "/linked/KORVANTA.INI", 500);
  fs::last_write_time(disk_ + "/y/z/KorvHome.Ini", fs::last_write_time(disk_ + "/x/winkorv.ini"));

  kv::settings::SettingsScan scan;
  FindSettingsFiles(config_, disk_, "", "*.INI", scan);
  EXPECT_EQ(scan.found, (std::vector<std::string>{disk_ + "/linked/KORVANTA.INI", disk_ + "/x/winkorv.ini",
                                                  disk_ + "/y/z/KorvHome.Ini"}));
  EXPECT_EQ(scan.newestPath, disk_ + "/x/winkorv.ini");  // equal times: the first found

  // The program's folder is left out, also in another case.
  kv::settings::SettingsScan own;
  FindSettingsFiles(fs::path(config_).parent_path().string() + "/CONFIG", dir_.Path(), "", "*.INI", own);
  for (const auto& p : own.found) EXPECT_EQ(p.find(config_), std::string::npos) << p;
  EXPECT_EQ(own.found.size(), 3u);

  // Removable roots are not searched.
  WriteAll(dir_.File("removable/KORVANTA.INI"), "");
  MigrationState state;
  EXPECT_TRUE(ScanDrivesForSettingsFiles(state));
  EXPECT_EQ(state.chosen, disk_ + "/x/winkorv.ini");
  EXPECT_EQ(state.scan.found.size(), 3u);
}

TEST_F(MigrationTest, FileWithoutItsBackupIsNotReplaced) {
  MakeEarlierInstallation(disk_ + "/old", "KORVANTA.INI");
  WriteAll(config_ + "/KORVANTA.INI", "[Winkorv]\nOwn=1\n");
  WriteAll(config_ + "/KORVANTA.2147483647", "");  // no number left for a backup
  WriteAll(config_ + "/QVSSEQ.INI", "[Options]\nOwn=1\n");
  WriteAll(config_ + "/QVSSEQ.2147483647", "");
  MigrationState state;
  state.chosen = disk_ + "/old/KORVANTA.INI";
  ImportIniSettings(state);
  EXPECT_EQ(Ini(config_ + "/KORVANTA.INI", "Winkorv", "Own"), "1");
  EXPECT_EQ(Ini(config_ + "/QVSSEQ.INI", "Options", "Own"), "1");
  // The files that could be backed up were taken over.
  EXPECT_EQ(Ini(config_ + "/AUD.INI", "debug", "Level"), "2");
  EXPECT_EQ(warnings_, (std::vector<UINT>{kv::settings::kNotBackedUpMessage, 16935}));
}

TEST_F(MigrationTest, EarlierDataFolderThatCannotBeMadeIsCleared) {
  WriteAll(disk_ + "/old/KORVANTA.INI", "[Winkorv]\n");
  WriteAll(dir_.File("file"), "");
  WriteAll(disk_ + "/old/AUD.INI", "[Aud]\nDataDir=" + dir_.File("file/inside") + "\n");
  MigrationState state;
  state.chosen = disk_ + "/old/KORVANTA.INI";
  ImportIniSettings(state);
  EXPECT_EQ(warnings_, (std::vector<UINT>{18091}));
  EXPECT_EQ(Ini(config_ + "/AUD.INI", "Aud", "DataDir"), "");
}

TEST_F(MigrationTest, IntegersConvertLikeTheirText) {
  struct Case {
    const char* text;
    DWORD value;
  } cases[] = {{" -12ab", static_cast<DWORD>(-12)}, {"+7", 7}, {"abc", 0}, {"  42 ", 42}, {"-", 0},
               {"99999999999", static_cast<DWORD>(99999999999ULL)}};
  for (const auto& c : cases) {
    ::WritePrivateProfileStringA("Tempo View", "Xres", c.text, "KORVANTA.INI");
    MoveIniIntToRegistry("Tempo View", "Xres");
    EXPECT_EQ(CAppRegKey("Tempo View", FALSE).GetDword("Xres", 12345), c.value) << c.text;
    EXPECT_EQ(Ini(config_ + "/KORVANTA.INI", "Tempo View", "Xres"), "<none>");
  }
}

TEST_F(MigrationTest, UserFoldersKeepStoredFoldersThatExist) {
  fs::create_directories(projects_);
  fs::create_directories(dir_.File("mine"));
  { CAppRegKey("UserPaths", TRUE).SetString("TplFolder", (dir_.File("mine") + "/").c_str()); }
  { CAppRegKey("UserPaths", TRUE).SetString("KalFolder", dir_.File("gone").c_str()); }
  fs::create_directories(config_ + "/Sample Content");
  SetUserPathDefaults();
  EXPECT_EQ(AppString("UserPaths", "TplFolder"), dir_.File("mine"));
  EXPECT_EQ(AppString("UserPaths", "KalFolder"), config_ + "/Sample Content");
  EXPECT_EQ(AppString("UserPaths", "PanelFolder"), config_ + "/Sample Content");

  // A work folder that cannot be made: the installation is broken, no folder is set.
  WriteAll(dir_.File("file"), "");
  CAppRegKey("Software\\Korvanta Music Software", TRUE, HKEY_LOCAL_MACHINE).SetString("ProjectDir", dir_.File("file/x").c_str());
  { CAppRegKey("UserPaths", TRUE).SetString("PanelFolder", "kept"); }
  SetUserPathDefaults();
  EXPECT_EQ(warnings_, (std::vector<UINT>{17108}));
  EXPECT_EQ(AppString("UserPaths", "PanelFolder"), "kept");
}

TEST_F(MigrationTest, EmptyProjectDirMeansTheUserDataFolder) {
  CAppRegKey("Software\\Korvanta Music Software", TRUE, HKEY_LOCAL_MACHINE).SetString("ProjectDir", "");
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
  SetUserPathDefaults();
  if (saved != nullptr) ::setenv("XDG_DATA_HOME", keep.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(AppString("UserPaths", "WorkFolder"), dir_.File("data") + "/korvanta");
}

// Damaged settings files never crash the import; a damaged value is skipped and the rest taken.
TEST_F(MigrationTest, SeededMutationsOfSettingsFiles) {
  const std::string good = "[Winkorv]\nBaseOctave=3\nWallpaper=w.bmp\n[Open Views]\nTempo=1\n[Big Time]\nFontName=Arial\n"
                           "FontSize=12\n[Window Placements]\nA=1\n[Track View]\nZoomX=2\n";
  std::mt19937 random(84);
  const std::string junk = "[]=;\r\n\t \"'\\\x01\xff" "0123456789-+abcXYZ";
  for (int round = 0; round < 150; ++round) {
    kv::registry::ReloadForTesting();
    fs::remove_all(config_);
    fs::create_directories(config_);
    // The damage lies in [Winkorv] and the lines before [Big Time]; [Big Time] itself stays whole.
    const size_t bigTime = good.find("[Big Time]");
    std::string damaged = good.substr(0, bigTime);
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !damaged.empty(); ++e) {
      const size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[at] = junk[random() % junk.size()]; break;
        case 1: damaged.insert(at, 1, junk[random() % junk.size()]); break;
        default: damaged.erase(at, 1 + random() % 5); break;
      }
    }
    if (!damaged.empty() && damaged.back() != '\n') damaged += "\n";
    WriteAll(disk_ + "/old/KORVANTA.INI", damaged + good.substr(bigTime));
    std::string aud = "[Aud]\nDataDir=" + dir_.File("w") + "\n[X]\n";
    // The damage stays off the test's own folder in the value: a damaged folder name would be
    // made beside it, outside the test's folder.
    const size_t folder = aud.find('=') + 1;
    const size_t kept = dir_.File("").size();
    size_t at = random() % (aud.size() - kept);
    if (at >= folder) at += kept;
    aud[at] = junk[random() % junk.size()];
    WriteAll(disk_ + "/old/AUD.INI", aud);
    // The earlier product's registry file, damaged too.
    MakeEarlierKey();
    kv::registry::ReloadForTesting();
    std::string reg = ReadAll(config_ + "/registry/HKEY_CURRENT_USER.reg");
    if ((round & 1) != 0 && !reg.empty()) {
      for (int e = 0; e < 3; ++e) reg[random() % reg.size()] = junk[random() % junk.size()];
      WriteAll(config_ + "/registry/HKEY_CURRENT_USER.reg", reg);
      kv::registry::ReloadForTesting();
    }
    ImportEarlierProductKey();
    MigrationState state;
    state.chosen = disk_ + "/old/KORVANTA.INI";
    ImportIniSettings(state);
    EXPECT_EQ(AppString("Big Time", "FontName"), "Arial") << round;
    EXPECT_EQ(CAppRegKey("Big Time", FALSE).GetDword("FontSize", 0), 12u) << round;
  }
}

}  // namespace

namespace {

TEST(ScanRootsTest, MountedRootsLeavePseudoFileSystemsOut) {
  for (const auto& root : kv::settings::LocalScanRoots()) {
    EXPECT_NE(root.path.rfind("/proc", 0), 0u) << root.path;
    EXPECT_NE(root.path.rfind("/sys", 0), 0u) << root.path;
    EXPECT_TRUE(std::filesystem::is_directory(root.path)) << root.path;
  }
  ::setenv("KV_SCAN_ROOTS", "/a:/b c::/d", 1);
  const auto named = kv::settings::ScanRoots();
  ::unsetenv("KV_SCAN_ROOTS");
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[1].path, "/b c");
  EXPECT_FALSE(named[2].removable);
}

}  // namespace

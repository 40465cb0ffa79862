#include "settings/options/globaloptions.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "app/framework/appsettings.h"
#include "app/framework/colormenu.h"
#include "app/framework/userpath.h"
#include "app/undo/command.h"
#include "base/ui/uiservices.h"
#include "app/framework/activeseq.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/sysxbank.h"
#include "midi/seqengine.h"
#include "core/sysx_services.h"
#include "midi/transport.h"
#include "platform/ui/afxdlg.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "testing/tempdir.h"
#include "options_fixture.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ModalScript;

// Every value below a key, by its path, as type and bytes.
void Dump(HKEY root, const std::string& path, std::map<std::string, std::string>* out) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[512] = {};
    DWORD nameSize = sizeof name;
    BYTE data[8192] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    if (::RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    (*out)[path + "\\" + name] = std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
  }
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[512] = {};
    DWORD nameSize = sizeof name;
    if (::RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(name);
  }
  ::RegCloseKey(key);
  for (const std::string& child : children) Dump(root, path + "\\" + child, out);
}

// The engine's options in QVSSEQ.INI, without an engine.
class IniSysxServices final : public kv::midi::detail::NoSysxEngine {
 public:
  int GetSeqOptionInt(const char* key, int defaultValue) override {
    return static_cast<int>(::GetPrivateProfileIntA("Options", key, defaultValue, kSeqIniName));
  }
  void SetSeqOptionInt(const char* key, int value) override { ::SetSeqOptionInt(key, value); }
};

class GlobalOptionsTest : public kvtest::OptionsSheetTest {
 protected:
  void SetUp() override {
    OptionsSheetTest::SetUp();
    kv::app::ResetSettings();
    kv::settings::ResetRememberedPagesForTesting();
    kv::settings::DefaultReceiveMask() = CSeqInputProps().m_dwReceiveMask;
    COurToolTipCtrl::SetToolTipsEnabled(TRUE);
    kv::midi::SetSysxMidiServices(&sysx_);
    CSysxBank::ResetProcessStateForTesting();
    // Existing user folders, so the folder page lets OK through.
    for (const char* name : {"WorkFolder", "TplFolder", "LayoutFolder", "WavFileFolder", "VideoFileFolder"}) {
      const std::string folder = folders_.Path() + "/" + name;
      fs::create_directories(folder);
      CUserPath(0, name, nullptr).SetPath(folder.c_str(), TRUE);
    }
    kv::settings::InstallGlobalOptionsHost({});
  }
  void TearDown() override {
    kv::settings::InstallGlobalOptionsHost({});
    kv::midi::SetSysxMidiServices(nullptr);
    CSysxBank::ResetProcessStateForTesting();
    OptionsSheetTest::TearDown();
  }

  // The application key and QVSSEQ.INI [Options], as one map.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> values;
    Dump(HKEY_CURRENT_USER, AppRegistryKeyPath(), &values);
    char buffer[32768] = {};
    const DWORD n = ::GetPrivateProfileSectionA("Options", buffer, sizeof buffer, kSeqIniName);
    for (const char* s = buffer; s < buffer + n && *s; s += std::strlen(s) + 1) {
      const std::string entry = s;
      values["INI " + entry.substr(0, entry.find('='))] = entry;
    }
    return values;
  }
  static std::set<std::string> Changed(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after) {
    std::set<std::string> changed;
    for (const auto& [name, value] : after) {
      auto it = before.find(name);
      if (it == before.end() || it->second != value) changed.insert(name.substr(name.rfind('\\') + 1));
    }
    for (const auto& [name, value] : before) {
      if (!after.contains(name)) changed.insert("-" + name);
    }
    return changed;
  }
  static DWORD Dword(const char* name, DWORD def = 0xDEADu, const char* subKey = "") {
    return CAppRegKey(subKey, FALSE).GetDword(name, def);
  }
  static bool Checked(HWND page, int id) { return ::SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // Runs the sheet from the menu's start page; each step acts on the sheet's window.
  BOOL Run(std::vector<std::function<void(HWND)>> steps, int startPage = -1) {
    ModalScript script(std::move(steps));
    const BOOL result = ShowGlobalOptions(startPage);
    return result;
  }

  IniSysxServices sysx_;
  kvtest::TempDir folders_;
};

// OK without changes writes the values that are always written, and nothing else.
TEST_F(GlobalOptionsTest, OkWithoutChangesWritesOnlyTheAlwaysWrittenValues) {
  CAppRegKey("", TRUE).SetDword("SingleDocMode", 0);
  CAppRegKey("", TRUE).SetDword("AutoSaveMinutes", 70000);  // out of range: shown clamped, left alone
  for (const char* name : {"WorkFolder", "TplFolder", "LayoutFolder", "WavFileFolder", "VideoFileFolder"}) {
    ::RegDeleteValueA(CAppRegKey("UserPaths", FALSE).GetKey(), name);
  }
  const auto before = Snapshot();
  int minutes = -1;
  std::vector<std::string> tabs;
  EXPECT_TRUE(Run({[&](HWND sheet) {
    tabs = Tabs(sheet);
    minutes = static_cast<int>(::GetDlgItemInt(Page(sheet), 1613, nullptr, FALSE));
    Ok(sheet);
  }}));
  EXPECT_EQ(tabs, (std::vector<std::string>{"Allgemein", "MIDI", "Ordner", "Bearbeiten"}));
  EXPECT_EQ(minutes, 65535);
  EXPECT_EQ(Changed(before, Snapshot()),
            (std::set<std::string>{"RxEventMask", "INI PumpDataMsec", "SingleDocMode", "WorkFolder", "TplFolder",
                                   "LayoutFolder", "WavFileFolder", "VideoFileFolder", "DropBehavior", "MeasureAlign",
                                   "AskEveryTime", "LinkedClipsWhenPossible"}));
  EXPECT_EQ(Dword("SingleDocMode"), 1u);
  EXPECT_EQ(Dword("AutoSaveMinutes"), 70000u);
  EXPECT_TRUE(service_.texts.empty());
}

TEST_F(GlobalOptionsTest, CancelWritesNothing) {
  const auto before = Snapshot();
  EXPECT_FALSE(Run({[&](HWND sheet) {
    Click(Page(sheet), 1618);
    ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  }}));
  EXPECT_TRUE(Changed(before, Snapshot()).empty());
  EXPECT_TRUE(COurToolTipCtrl::GetToolTipsEnabled());
}

// The SMPTE box stores the inverse in "DisplayTimeMBT" and turns every track view's ruler; the
// tool-tip box and the auto-save pair store what changed.
TEST_F(GlobalOptionsTest, GeneralChangesAreStoredAndAnnounced) {
  std::vector<UINT> rulerCommands;
  int toolTipRefreshes = 0;
  std::map<std::string, int> applied;
  kv::settings::GlobalOptionsHost host;
  host.postToTrackRulers = [&](UINT command) { rulerCommands.push_back(command); };
  host.refreshToolTips = [&] { ++toolTipRefreshes; };
  host.applyValue = [&](const char* name, int value) { applied[name] = value; };
  kv::settings::InstallGlobalOptionsHost(host);
  EXPECT_TRUE(Run({[&](HWND sheet) {
    HWND page = Page(sheet);
    Click(page, 1615);
    Click(page, 1618);
    ::SetDlgItemTextA(page, 1614, "12");
    Ok(sheet);
  }}));
  EXPECT_EQ(Dword("DisplayTimeMBT"), 0u);
  EXPECT_FALSE(kv::app::Settings().displayTimeMBT);
  EXPECT_EQ(rulerCommands, std::vector<UINT>{32832});
  EXPECT_EQ(Dword("ToolTips"), 0u);
  EXPECT_FALSE(COurToolTipCtrl::GetToolTipsEnabled());
  EXPECT_EQ(toolTipRefreshes, 1);
  // Either auto-save value changed: both are written.
  EXPECT_EQ(Dword("AutoSaveChanges"), 12u);
  EXPECT_EQ(Dword("AutoSaveMinutes"), 0u);
  EXPECT_EQ(applied["AutoSaveChanges"], 12);
  // Unchanged values stay unwritten.
  EXPECT_EQ(Dword("AuditionDuration"), 0xDEADu);
  EXPECT_EQ(Dword("BaseOctave"), 0xDEADu);

  // Clearing the box again goes back to measure:beat:tick.
  rulerCommands.clear();
  EXPECT_TRUE(Run({[&](HWND sheet) {
    Click(Page(sheet), 1615);
    Ok(sheet);
  }}));
  EXPECT_EQ(Dword("DisplayTimeMBT"), 1u);
  EXPECT_EQ(rulerCommands, std::vector<UINT>{32831});
}

// "AllowUnarmedRecord" is the value the start-up reads as "AllowUnArmedRecord".
TEST_F(GlobalOptionsTest, UnarmedRecordIsOneValueWhateverItsSpelling) {
  CAppRegKey("", TRUE).SetDword("AllowUnArmedRecord", 1);
  bool shown = false;
  EXPECT_TRUE(Run({[&](HWND sheet) {
    shown = Checked(Page(sheet), 1623);
    Click(Page(sheet), 1623);
    Ok(sheet);
  }}));
  EXPECT_TRUE(shown);
  EXPECT_EQ(Dword("AllowUnArmedRecord"), 0u);
  std::map<std::string, std::string> values;
  Dump(HKEY_CURRENT_USER, AppRegistryKeyPath(), &values);
  int spellings = 0;
  for (const auto& [name, value] : values) spellings += strcasecmp(name.c_str(), (AppRegistryKeyPath() + "\\AllowUnarmedRecord").c_str()) == 0;
  EXPECT_EQ(spellings, 1);
}

// Without a project the MIDI page shows and changes the default input settings; one note bit
// shows "&Noten" and is saved with both; the system-exclusive controls follow their box.
TEST_F(GlobalOptionsTest, MidiPageWithoutProjectEditsTheDefaultMask) {
  kv::settings::DefaultReceiveMask() = CSeqInputProps::kReceiveWheel | 0x01;
  bool notes = false, bufferOn = false, echoOn = false, bufferOff = true, echoOff = true;
  EXPECT_TRUE(Run(
      {[&](HWND sheet) {
        Sheet(sheet)->SetActivePage(1);
        HWND page = Page(sheet);
        notes = Checked(page, 1125);
        bufferOn = Enabled(page, 1132);
        echoOn = Enabled(page, 1799);
        Click(page, 1131);
        bufferOff = Enabled(page, 1132);
        echoOff = Enabled(page, 1799);
        Click(page, 1131);
        Click(page, 1127);
        Ok(sheet);
      }},
      0));
  EXPECT_TRUE(notes);
  EXPECT_TRUE(bufferOn && echoOn);
  EXPECT_FALSE(bufferOff || echoOff);
  const DWORD expected = CSeqInputProps::kReceiveNotes | CSeqInputProps::kReceiveControllers | CSeqInputProps::kReceiveWheel;
  EXPECT_EQ(Dword("RxEventMask"), expected);
  EXPECT_EQ(kv::settings::DefaultReceiveMask(), expected);
}

// A typed 1 in the buffer count is refused when the page is left; 2 goes through to the INI file.
TEST_F(GlobalOptionsTest, BufferCountBelowTwoIsRefused) {
  int activeAfterRefusal = -1;
  EXPECT_TRUE(Run(
      {[&](HWND sheet) {
        Sheet(sheet)->SetActivePage(1);
        ::SetDlgItemTextA(Page(sheet), 1132, "1");
        Sheet(sheet)->SetActivePage(2);
        activeAfterRefusal = Sheet(sheet)->GetActiveIndex();
        ::SetDlgItemTextA(Page(sheet), 1132, "2");
        Ok(sheet);
      }},
      0));
  EXPECT_EQ(activeAfterRefusal, 1);
  EXPECT_FALSE(service_.texts.empty());
  EXPECT_EQ(::GetPrivateProfileIntA("Options", "SysxRecordBuffers", -1, kSeqIniName), 2u);
  EXPECT_EQ(CSysxBank::GetSysxRecordBuffers(), 2);
}

// The menu's sheet opens on the page last left; a given start page is not remembered.
TEST_F(GlobalOptionsTest, ReopensOnThePageLastLeft) {
  Run({[&](HWND sheet) {
    Sheet(sheet)->SetActivePage(3);
    ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  }});
  int opened = -1;
  Run({[&](HWND sheet) {
    opened = Sheet(sheet)->GetActiveIndex();
    Sheet(sheet)->SetActivePage(1);
    ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  }},
      2);
  EXPECT_EQ(opened, 2);
  Run({[&](HWND sheet) {
    opened = Sheet(sheet)->GetActiveIndex();
    ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_EQ(opened, 3);
}

// A missing work folder answered with No keeps the page with the focus in its field; a folder
// found by the picker keeps the page open once more, and the next OK stores it.
TEST_F(GlobalOptionsTest, FolderPageRefusesMissingFolders) {
  const std::string picked = folders_.Path() + "/picked";
  fs::create_directories(picked);
  int activeAfterNo = -1, activeAfterPick = -1;
  bool focusInWork = false;
  std::string shownAfterPick;
  service_.answers = {IDNO, IDYES};
  struct PickerService : kvtest::RecordingService {
    std::string folder;
    std::optional<std::string> BrowseForFolder(const BROWSEINFOA&) override { return folder; }
  };
  EXPECT_TRUE(Run(
      {[&](HWND sheet) {
        HWND page = Page(sheet);
        ::SetDlgItemTextA(page, 1463, (folders_.Path() + "/gone").c_str());
        Ok(sheet);
        activeAfterNo = Sheet(sheet)->GetActiveIndex();
        focusInWork = ::GetFocus() == ::GetDlgItem(page, 1463);
        PickerService picker;
        picker.folder = picked;
        picker.answers = {IDYES};
        Ok(sheet);
        activeAfterPick = Sheet(sheet)->GetActiveIndex();
        char text[512] = {};
        ::GetDlgItemTextA(page, 1463, text, sizeof text);
        shownAfterPick = text;
      },
       [&](HWND sheet) { Ok(sheet); }},
      2));
  EXPECT_EQ(activeAfterNo, 2);
  EXPECT_TRUE(focusInWork);
  EXPECT_EQ(activeAfterPick, 2);
  EXPECT_EQ(shownAfterPick, picked);
  EXPECT_EQ(std::string(CUserPath(0, "WorkFolder", nullptr).GetStoredPath().GetString()), picked);
}

// A store that cannot be written is named in one warning after OK; what was stored before stays.
TEST_F(GlobalOptionsTest, UnstorableSettingsAreNamedInOneWarning) {
  CAppRegKey("", TRUE).SetDword("ToolTips", 1);
  ::WritePrivateProfileStringA("Options", "SysxRecordBuffers", "64", kSeqIniName);
  // A folder in place of each file: nothing can be renamed into place (whoever runs the test).
  const std::string hive = config_.Path() + "/registry/HKEY_CURRENT_USER.reg";
  const std::string ini = kv::ProfilePath(kSeqIniName);
  fs::rename(hive, hive + ".kept");
  fs::rename(ini, ini + ".kept");
  for (const std::string& path : {hive, ini}) {
    fs::create_directories(path);
    std::ofstream(path + "/in-the-way") << "x";
  }
  EXPECT_TRUE(Run({[&](HWND sheet) {
    Click(Page(sheet), 1618);
    Ok(sheet);
  }}));
  ASSERT_EQ(service_.texts.size(), 1u);
  const std::string& text = service_.texts[0];
  EXPECT_NE(text.find("\"ToolTips\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"RxEventMask\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"SingleDocMode\""), std::string::npos) << text;
  for (const std::string& path : {hive, ini}) {
    fs::remove_all(path);
    fs::rename(path + ".kept", path);
  }
  kv::registry::ReloadForTesting();
  EXPECT_EQ(Dword("ToolTips"), 1u);
  EXPECT_EQ(::GetPrivateProfileIntA("Options", "SysxRecordBuffers", -1, kSeqIniName), 64u);
}

}  // namespace

namespace {

// Damaged settings files (random bytes changed, seeded): the sheet opens with values inside
// every field's range, and OK goes through.
TEST_F(GlobalOptionsTest, DamagedSettingsFilesGiveValuesInRange) {
  CAppRegKey("", TRUE).SetDword("AutoSaveMinutes", 30);
  CAppRegKey("", TRUE).SetDword("AuditionDuration", 4);
  ::WritePrivateProfileStringA("Options", "SysxRecordBuffers", "500", kSeqIniName);
  ::WritePrivateProfileStringA("Options", "PumpDataMsec", "700", kSeqIniName);
  const std::string hive = config_.Path() + "/registry/HKEY_CURRENT_USER.reg";
  const std::string ini = kv::ProfilePath(kSeqIniName);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string goodHive = read(hive), goodIni = read(ini);
  ASSERT_FALSE(goodHive.empty());
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::srand(seed);
    for (auto [path, good] : {std::pair{hive, goodHive}, std::pair{ini, goodIni}}) {
      std::string bytes = good;
      for (int i = 0; i < 6; ++i) bytes[static_cast<std::size_t>(std::rand()) % bytes.size()] = static_cast<char>(std::rand() % 256);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    kv::registry::ReloadForTesting();
    CSysxBank::ResetProcessStateForTesting();
    CSysxBank::OpenSysxIo();
    std::map<int, int> shown;
    EXPECT_TRUE(Run({[&](HWND sheet) {
      for (int id : {1613, 1614, 1675, 1147}) shown[id] = static_cast<int>(::GetDlgItemInt(Show(sheet, 0), id, nullptr, TRUE));
      HWND midi = Show(sheet, 1);
      for (int id : {1132, 1148}) shown[id] = static_cast<int>(::GetDlgItemInt(midi, id, nullptr, TRUE));
      Ok(sheet);
    }})) << seed;
    EXPECT_TRUE(shown[1613] >= 0 && shown[1613] <= 65535) << seed;
    EXPECT_TRUE(shown[1675] >= -10 && shown[1675] <= 10) << seed;
    EXPECT_TRUE(shown[1147] >= 1 && shown[1147] <= 25) << seed;
    EXPECT_TRUE(shown[1132] >= 2 && shown[1132] <= 128) << seed;
    EXPECT_TRUE(shown[1148] >= 20 && shown[1148] <= 10000) << seed;
  }
}

// Stored values beyond a field's range are shown clamped and stay as stored unless edited.
TEST_F(GlobalOptionsTest, OutOfRangeValuesAreShownClampedAndKept) {
  CCommand::SetAuditionDuration(90);
  ::WritePrivateProfileStringA("Options", "SysxRecordBuffers", "500", kSeqIniName);
  CSysxBank::ResetProcessStateForTesting();
  CSysxBank::OpenSysxIo();
  int audition = 0, buffers = 0;
  EXPECT_TRUE(Run({[&](HWND sheet) {
    audition = static_cast<int>(::GetDlgItemInt(Page(sheet), 1147, nullptr, TRUE));
    buffers = static_cast<int>(::GetDlgItemInt(Show(sheet, 1), 1132, nullptr, TRUE));
    Ok(sheet);
  }}));
  EXPECT_EQ(audition, 25);
  EXPECT_EQ(buffers, 128);
  EXPECT_EQ(Dword("AuditionDuration"), 0xDEADu);
  CCommand::SetAuditionDuration(3);
  EXPECT_EQ(::GetPrivateProfileIntA("Options", "SysxRecordBuffers", -1, kSeqIniName), 500u);
}

}  // namespace

namespace {

// With a project the page shows its sequence's mask; OK gives the new mask to the sequence and to
// the default input settings.
TEST_F(GlobalOptionsTest, MidiPageWithProjectEditsItsSequence) {
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  CSeqInputProps props = seq->GetInputProps();
  props.m_dwReceiveMask = CSeqInputProps::kReceivePatches;
  props.m_dwChannelMask = 0x5;
  seq->SetInputProps(props);
  SetActiveSeq(seq);
  bool patches = false, notes = true;
  EXPECT_TRUE(Run({[&](HWND sheet) {
    HWND page = Show(sheet, 1);
    patches = Checked(page, 1128);
    notes = Checked(page, 1125);
    Click(page, 1130);
    Ok(sheet);
  }}));
  SetActiveSeq(nullptr);
  EXPECT_TRUE(patches);
  EXPECT_FALSE(notes);
  const DWORD expected = CSeqInputProps::kReceivePatches | CSeqInputProps::kReceiveWheel;
  EXPECT_EQ(seq->GetInputProps().m_dwReceiveMask, expected);
  EXPECT_EQ(seq->GetInputProps().m_dwChannelMask, 0x5u);
  EXPECT_EQ(kv::settings::DefaultReceiveMask(), expected);
  CSeq::Destroy(seq);
}

}  // namespace

#include "settings/migration/migration.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "base/backup.h"
#include "base/pathutil.h"
#include "core/layouts.h"
#include "platform/ui/commdlg.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "settings/migration/migratedlg.h"
#include "settings/migration/scanroots.h"
#include "settings/regkey/regkey.h"

namespace kv::settings {

namespace {

constexpr const char* kAppIni = "KORVANTA.INI";
constexpr const char* kAppSection = "Winkorv";
// Longer paths are not followed.
constexpr size_t kMaxPath = 4096;

std::mutex g_sinkLock;
MigrationWarning g_sink;

void Warn(UINT id, const std::string& text) {
  MigrationWarning sink;
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    sink = g_sink;
  }
  if (sink) {
    sink(id, CString(text.c_str()));
  } else if (CBaseApp* app = GetBaseApp()) {
    app->ShowWarning(text.c_str(), 0);
  } else {
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
  }
}

std::string WithPath(const char* format, const std::string& path) {
  std::vector<char> text(std::strlen(format) + path.size() + 1);
  std::snprintf(text.data(), text.size(), format, path.c_str());
  return text.data();
}

// The user's data folder: where the installer's project folder would be.
std::string UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data) return std::string(data) + "/korvanta";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home ? home : "/tmp") + "/.local/share/korvanta";
}

std::string IniString(LPCSTR section, LPCSTR key, DWORD size, LPCSTR file = kAppIni) {
  std::vector<char> buffer(size + 1, '\0');
  ::GetPrivateProfileStringA(section, key, "", buffer.data(), size + 1, file);
  return buffer.data();
}

// Leading blanks, an optional sign and decimal digits up to the first other character.
DWORD TextToInt(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  return negative ? 0u - value : value;
}

void AppendInt(std::vector<BYTE>& blob, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<BYTE>(u >> shift));
}
void PutInt(std::vector<BYTE>& blob, std::int32_t value) {
  blob.push_back(3), blob.push_back(0);
  AppendInt(blob, value);
}
void PutBool(std::vector<BYTE>& blob, bool value) {
  blob.push_back(11), blob.push_back(0);
  blob.push_back(value ? 0xFF : 0), blob.push_back(value ? 0xFF : 0);
}
std::vector<BYTE> Ints(std::initializer_list<int> values) {
  std::vector<BYTE> blob;
  for (const int v : values) PutInt(blob, v);
  return blob;
}
// Four values, a flag, then the rest.
std::vector<BYTE> Tablature(std::initializer_list<int> head, std::initializer_list<int> tail) {
  std::vector<BYTE> blob = Ints(head);
  PutBool(blob, false);
  for (const int v : tail) PutInt(blob, v);
  return blob;
}

std::vector<BYTE> PercussionPreset() {
  struct Row {
    int input, position, notehead, circle;
  } static const kRows[] = {{35, 64, 0, 0}, {36, 65, 0, 0}, {38, 72, 0, 0}, {40, 72, 0, 0}, {41, 67, 0, 0}, {42, 79, 1, 0},
                            {43, 69, 0, 0}, {44, 62, 1, 0}, {45, 71, 0, 0}, {46, 79, 1, 1}, {47, 74, 0, 0}, {48, 76, 0, 0},
                            {49, 81, 1, 0}, {50, 77, 0, 0}, {51, 77, 1, 0}, {52, 86, 1, 0}, {53, 74, 1, 0}, {55, 84, 1, 0},
                            {56, 76, 2, 0}, {57, 83, 1, 0}, {59, 74, 1, 0}};
  std::vector<BYTE> blob;
  CPercLayout* layout = CPercLayout::Create();
  if (layout == nullptr) return blob;
  layout->SetDefault(58, 60, 2, 0, 0);
  for (const Row& r : kRows) layout->SetMapping(r.input, r.position, r.notehead, 0, r.circle);
  const int size = layout->GetPackedSize();
  AppendInt(blob, size);
  blob.resize(4 + static_cast<size_t>(size));
  layout->Pack(blob.data() + 4);
  CPercLayout::Destroy(layout);
  return blob;
}

bool IsKnownSettingsName(const std::string& name) {
  static const char* const kNames[] = {"KORVANTA.INI", "WINKORV.INI", "KORVHOME.INI", "KORVSTUD.INI"};
  for (const char* known : kNames) {
    if (SameNoCase(name, known)) return true;
  }
  return false;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::int64_t WriteTime(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Entries of a folder in name order, so that "found first" does not depend on the file system.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// One folder's files, then (when `deep`) its folders on the same device. False when `tick` stops.
bool Search(const std::string& programFolder, const std::string& folder, dev_t device, LPCSTR pattern, SettingsScan& scan,
            bool deep, const std::function<bool()>& tick) {
  if (tick && !tick()) return false;
  const std::vector<std::string> names = FolderEntries(folder);
  const bool inProgramFolder = SameNoCase(folder, programFolder);
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    if (path.size() >= kMaxPath) continue;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev == device) subfolders.push_back(name);
      continue;
    }
    if (!S_ISREG(st.st_mode) || inProgramFolder || !IsKnownSettingsName(name)) continue;
    if (pattern != nullptr && ::fnmatch(pattern, name.c_str(), FNM_CASEFOLD) != 0) continue;
    scan.found.push_back(path);
    const std::int64_t time = WriteTime(st);
    if (scan.newestPath.empty() || time > scan.newestTime) {
      scan.newestPath = path;
      scan.newestTime = time;
    }
  }
  if (!deep) return true;
  for (const std::string& name : subfolders) {
    if (!Search(programFolder, folder + name + "/", device, pattern, scan, true, tick)) return false;
  }
  return true;
}

// The folder to search from, and its device; false when it is no folder.
bool SearchStart(const std::string& root, const std::string& subPath, std::string& folder, struct stat& st) {
  folder = WithSlash(root);
  if (!subPath.empty()) folder = WithSlash(folder + subPath);
  if (folder.size() >= kMaxPath) return false;
  // A root given as a link to a folder is still searched; links below it are not.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ProgramFolder() { return WithSlash(kv::ConfigRoot()); }

void SetMigrationWarningSink(MigrationWarning sink) {
  std::lock_guard<std::mutex> hold(g_sinkLock);
  g_sink = std::move(sink);
}

std::vector<FactoryPreset> FactoryPresets() {
  constexpr const char* kTab = "{D6E03380-E062-11D2-89BC-006008C4F4C8}";
  constexpr const char* kGraphEq = "{93CDCBC0-FBF9-11CF-953F-00AA00A76449}";
  constexpr const char* kParamEq = "{93CDCBC1-FBF9-11CF-953F-00AA00A76449}";
  std::vector<BYTE> guitar = Tablature({2, 4, 0, 11}, {21, 6, 64, 59, 55, 50, 45, 40, 0, 0});
  for (const BYTE b : {0xBC, 0xF8, 0xD8, 0x00}) guitar.push_back(b);
  return {
      {kTab, "Guitar - Standard 6 String", guitar},
      {kTab, "Bass - Standard 4 String", Tablature({2, 4, 0, 11}, {21, 4, 43, 38, 33, 28, 28, 28, 28, 28})},
      {kTab, "MIDI Guitar (Chan 11-16) ", Tablature({3, 4, 0, 11}, {21, 6, 64, 59, 55, 50, 45, 40, 0, 0})},
      {kGraphEq, "High Freq Boost", Ints({0, 0, 0, 0, 0, 0, 3, 6, 6, 6})},
      {kGraphEq, "Bass Boost at 130Hz", Ints({0, 2, 6, 2, 0, 0, 0, 0, 0, 0})},
      {kGraphEq, "Mid Range Cut", Ints({0, 0, 0, 0, -4, -6, -4, 0, 0, 0})},
      {kGraphEq, "High Shelving", Ints({0, 0, 0, 0, 0, 0, 0, 0, 6, 6})},
      {kGraphEq, "<Bypass>", Ints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {kParamEq, "1930s Radio", Ints({1150, 2100, 2, 2, 0, -76})},
      {kParamEq, "Add Breath", Ints({13500, 18000, 2, 2, 0, 4})},
      {kParamEq, "Rumble Removal", Ints({25, 25, 2, 0, 0, -90})},
      {"{5B525600-39B9-11D0-BBF3-00AA00A864A5}", "GM Standard Percussion", PercussionPreset()},
  };
}

}  // namespace kv::settings

using kv::settings::MigrationState;
using kv::settings::SameNoCase;
using kv::settings::SettingsScan;

void FindSettingsFiles(const std::string& programFolder, const std::string& root, const std::string& subPath, LPCSTR pattern,
                       SettingsScan& scan) {
  std::string folder;
  struct stat st{};
  if (!kv::settings::SearchStart(root, subPath, folder, st)) return;
  kv::settings::Search(kv::settings::WithSlash(programFolder), folder, st.st_dev, pattern, scan, true, {});
}

BOOL ScanDrivesForSettingsFiles(MigrationState& state, const kv::settings::ScanProgress& progress, bool* stopped) {
  using namespace kv::settings;
  if (stopped != nullptr) *stopped = false;
  const std::string program = WithSlash(ProgramFolder());
  // The top-level folders of every fixed root, for the progress shown.
  struct Root {
    std::string folder;
    dev_t device;
    std::vector<std::string> tops;
  };
  std::vector<Root> roots;
  int total = 0;
  for (const auto& root : ScanRoots()) {
    if (root.removable) continue;
    Root r;
    struct stat st{};
    if (!SearchStart(root.path, "", r.folder, st)) continue;
    r.device = st.st_dev;
    for (const std::string& name : FolderEntries(r.folder)) {
      struct stat sub{};
      if (::lstat((r.folder + name).c_str(), &sub) == 0 && S_ISDIR(sub.st_mode) && sub.st_dev == r.device) r.tops.push_back(name);
    }
    total += static_cast<int>(r.tops.size()) + 1;
    roots.push_back(std::move(r));
  }
  int done = 0;
  const std::function<bool()> tick = [&] { return !progress || progress(done, total); };
  bool going = true;
  for (const Root& r : roots) {
    going = Search(program, r.folder, r.device, "*.INI", state.scan, false, tick);
    ++done;
    for (size_t i = 0; going && i < r.tops.size(); ++i, ++done) {
      going = Search(program, r.folder + r.tops[i] + "/", r.device, "*.INI", state.scan, true, tick);
    }
    if (!going) break;
  }
  if (!going) {
    // Stopped: as if nothing had been searched.
    state.scan = SettingsScan();
    if (stopped != nullptr) *stopped = true;
  }
  if (state.scan.found.empty()) {
    state.chosen.clear();
    return FALSE;
  }
  state.chosen = state.scan.newestPath;
  return TRUE;
}

namespace {

// A non-empty INI value goes under the application key ("Winkorv") or its sub-key named like
// the section, and leaves the INI file.
void MoveIniValue(LPCSTR section, LPCSTR key, bool isInt) {
  const std::string text = kv::settings::IniString(section, key, isInt ? 31 : 259);
  if (text.empty()) return;
  CAppRegKey target(SameNoCase(section, kv::settings::kAppSection) ? nullptr : section, TRUE);
  if (!target.IsOpen()) return;
  if (isInt) {
    target.SetDword(key, kv::settings::TextToInt(text));
  } else {
    target.SetString(key, text.c_str());
  }
  ::WritePrivateProfileStringA(section, key, nullptr, kv::settings::kAppIni);
}

}  // namespace

void MoveIniIntToRegistry(LPCSTR section, LPCSTR key) { MoveIniValue(section, key, true); }
void MoveIniStringToRegistry(LPCSTR section, LPCSTR key) { MoveIniValue(section, key, false); }

BOOL MoveIniFolderToUserPath(LPCSTR key, LPCSTR folderName) {
  const std::string text = kv::settings::IniString(kv::settings::kAppSection, key, 259);
  if (text.empty()) return FALSE;
  CUserPath folder(0, folderName, nullptr);
  folder.SetPath(text.c_str(), TRUE);
  ::WritePrivateProfileStringA(kv::settings::kAppSection, key, nullptr, kv::settings::kAppIni);
  return TRUE;
}

void PruneAudioIniSections() {
  const std::string aud = kv::settings::ProgramFolder() + "AUD.INI";
  if (!std::filesystem::is_regular_file(aud)) return;
  std::vector<char> names(1024, '\0');
  const DWORD n = ::GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), aud.c_str());
  std::vector<std::string> doomed;
  for (DWORD i = 0; i < n && names[i] != '\0';) {
    const std::string name = names.data() + i;
    i += static_cast<DWORD>(name.size()) + 1;
    if (!SameNoCase(name, "Aud") && !SameNoCase(name, "Debug")) doomed.push_back(name);
  }
  for (const auto& name : doomed) ::WritePrivateProfileStringA(name.c_str(), nullptr, nullptr, aud.c_str());
}

namespace {

struct IniValue {
  const char* key;
  bool isInt;
};
struct IniSection {
  const char* name;
  std::vector<IniValue> values;
};

const std::vector<IniSection>& IniTable() {
  static const std::vector<IniSection> table = {
      {"Winkorv", {{"RememberWindows", true}, {"WinAutoActivate", true}, {"WinEat1stClick", true}, {"DosViewKeys", true},
                   {"RemoteControl", true}, {"AutoSaveMinutes", true}, {"AutoSaveChanges", true}, {"Wallpaper", false},
                   {"AskSysxAutoSend", true}, {"MaxUndoSteps", true}, {"BaseOctave", true}}},
      {"Open Views", {{"Tempo", true}, {"Meter", true}, {"Marker", true}, {"BigTime", true}, {"Faders", true},
                      {"Sysx", true}, {"PlayList", true}, {"Kal", true}, {"AudioMeters", true}}},
      {"Recent Files List", {{"File0", false}, {"File1", false}, {"File2", false}, {"File3", false}}},
      {"Staff View", {{"BeamRests", true}, {"ShowPedalEvents", true}, {"ShowChordGrids", true}, {"PointSizeDisplay", true},
                      {"RastralSizePrint", true}, {"SnapTo", true}, {"Resolution", true}, {"Fill", true}, {"Trim", true}}},
      {"Control Bar", {{"State", true}, {"X", true}, {"Y", true}}},
      {"Play List view", {{"ShowFullPath", true}}},
      {"Big Time", {{"FontName", false}, {"FontSize", true}, {"FontColor", false}, {"SMPTE", true}}},
      {"Controllers View", {{"Xres", true}, {"Control", true}}},
      {"Lyrics view", {{"Font1Name", false}, {"Font1Size", true}, {"Font1Weight", true}, {"Font1Italic", true},
                       {"Font2Name", false}, {"Font2Size", true}, {"Font2Weight", true}, {"Font2Italic", true}}},
      {"Piano-roll View", {{"SnapAmount", true}, {"SnapPPQ", true}, {"Xres", true}, {"Yres", true}, {"VelCY", true},
                           {"ScanBack", true}}},
      {"Track View", {{"ParamCX", true}, {"VerticalRules", true}, {"DrawClipNames", true}, {"DrawClipContents", true},
                      {"SetNowOnRightClick", true}, {"ZoomX", true}, {"ZoomY", true}, {"SelectMode", true}}},
      {"Tempo View", {{"Xres", true}, {"Yres", true}}},
      {"Audio View", {{"HUnits", true}, {"HZoomNumer", true}, {"HZoomDenom", true}, {"VZoomNumer", true},
                      {"VZoomDenom", true}, {"SnapNumer", true}, {"SnapDenom", true}}},
  };
  return table;
}

void MoveSection(const IniSection& section) {
  for (const IniValue& v : section.values) MoveIniValue(section.name, v.key, v.isInt);
}

}  // namespace

void ImportIniSettings(MigrationState& state) {
  const std::string source = state.chosen;
  const std::string earlier = source.substr(0, source.rfind('/') + 1);
  const std::string program = kv::settings::ProgramFolder();
  // A file is never replaced without its backup; the user hears once of those left alone.
  std::vector<std::string> leftAlone;
  auto copyOver = [&leftAlone](const std::string& from, const std::string& to) {
    std::error_code ec;
    if (std::filesystem::exists(to, ec) && !MakeNumberedBackup(to.c_str())) {
      leftAlone.push_back(to);
      return;
    }
    if (!std::filesystem::is_regular_file(from, ec)) return;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  };
  if (!source.empty()) {
    copyOver(source, program + kv::settings::kAppIni);
    ::WritePrivateProfileStringA(kv::settings::kAppSection, "AudExtDLL", nullptr, kv::settings::kAppIni);
    for (const char* name : {"MASTER.INS", "QVSSEQ.INI", "INSTRMAP.INI", "AUD.INI"}) copyOver(earlier + name, program + name);
  }
  if (!leftAlone.empty()) {
    std::string list;
    for (const auto& path : leftAlone) list += "\n" + path;
    kv::settings::Warn(kv::settings::kNotBackedUpMessage,
                       kv::settings::WithPath("Die folgenden Dateien konnten nicht gesichert werden und wurden daher "
                                              "nicht ersetzt:%s",
                                              list));
  }
  PruneAudioIniSections();
  const std::string earlierAud = earlier + "AUD.INI";
  if (!source.empty() && !SameNoCase(earlierAud, program + "AUD.INI")) {
    const std::string dataDir = kv::settings::IniString("Aud", "DataDir", 259, earlierAud.c_str());
    if (!dataDir.empty()) {
      if (FAILED(MakeDirectories(dataDir.c_str(), -1))) {
        kv::settings::Warn(18091, kv::settings::WithPath("Ihr bisheriges Wave-Datenverzeichnis:\n%s\nkonnte nicht übernommen "
                                                         "werden, da es einen ungültigen Pfad enthält.",
                                                         dataDir));
        ::WritePrivateProfileStringA("Aud", "DataDir", "", (program + "AUD.INI").c_str());
      } else {
        kv::settings::Warn(16935, kv::settings::WithPath("In Ihrem vorhergehenden Korvanta-Sequenzer wurden alle Audio-Dateien "
                                                         "in %s gespeichert. Um keine Daten zu verlieren, löschen Sie dieses "
                                                         "Verzeichnis nicht von Hand.",
                                                         dataDir));
      }
    }
  }
  state.scan.found.clear();

  const auto& table = IniTable();
  MoveSection(table[0]);
  static const char* const kFolders[][2] = {{"WorkFileDir", "WorkFolder"},   {"GrooveFileDir", "GrooveFolder"},
                                            {"SetFileDir", "PlayListFolder"}, {"ConsoluxFileDir", "PanelFolder"},
                                            {"LayoutFileDir", "LayoutFolder"}, {"WaveFileDir", "WavFileFolder"},
                                            {"KALFileDir", "KalFolder"},       {"SysxFileDir", "SysxFileFolder"}};
  for (const auto& f : kFolders) MoveIniFolderToUserPath(f[0], f[1]);
  ::WritePrivateProfileStringA("Window Placements", nullptr, nullptr, kv::settings::kAppIni);
  for (size_t i = 1; i < table.size(); ++i) {
    MoveSection(table[i]);
    if (SameNoCase(table[i].name, "Track View")) ::WritePrivateProfileStringA("Track View", nullptr, nullptr, kv::settings::kAppIni);
  }
}

void SetUserPathFromRegistry(LPCSTR valueName, const std::string& defaultPath) {
  CString stored;
  CAppRegKey(("UserPaths"), FALSE).GetString(valueName, "", stored);
  std::string path = stored.GetString();
  if (path.size() >= 4 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) path = defaultPath;
  CUserPath folder(0, valueName, nullptr);
  folder.SetPath(path.c_str(), TRUE);
}

void SetUserPathDefaults() {
  CString projectDir;
  CAppRegKey("Software\\Korvanta Music Software", FALSE, HKEY_LOCAL_MACHINE).GetString("ProjectDir", "", projectDir);
  // Without the installer's folder the work folder is the user's data folder.
  std::string work = projectDir.GetString();
  if (work.empty()) work = kv::settings::UserDataFolder();
  if (FAILED(MakeDirectories(work.c_str(), -1))) {
    kv::settings::Warn(17108, "ZARVO Start wurde nicht richtig installiert. Bitte installieren Sie es erneut von der Original-CD.");
    return;
  }
  const std::string sample = kv::settings::ProgramFolder() + "Sample Content";
  for (const char* name : {"WorkFolder", "TplFolder", "KalFolder", "LayoutFolder", "WavFileFolder", "VideoFileFolder",
                           "SysxFileFolder", "PlayListFolder", "GrooveFolder", "PanelFolder"}) {
    SetUserPathFromRegistry(name, SameNoCase(name, "WorkFolder") ? work : sample);
  }
}

void WriteFactoryPresets() {
  for (const auto& preset : kv::settings::FactoryPresets()) {
    CAppRegKey key((std::string("Presets\\") + preset.clsid).c_str(), TRUE);
    key.SetBinary(preset.name, preset.blob.data(), static_cast<DWORD>(preset.blob.size()));
  }
}

void RunFirstStartMigration() {
  if (HasEarlierProductKey()) {
    if (CBaseApp* app = GetBaseApp()) app->SetIniFile(kv::settings::kAppIni, "WINKORV");
    MigrationState state;
    CMigrateDlg migrate(state);
    if (migrate.DoModal() == IDOK) {
      if (!state.scan.found.empty()) {
        CUpgradeDlg upgrade(state);
        if (upgrade.DoModal() == IDOK) {
          ImportEarlierProductKey();
          ImportIniSettings(state);
        }
      } else {
        ImportEarlierProductKey();
      }
    }
  }
  SetUserPathDefaults();
  WriteFactoryPresets();
}

// The first start of an installation: taking over the settings of an earlier installation (its
// per-user registry key and its INI files), then the user folders' defaults and the factory
// presets. "The program's folder" is the configuration root, where KORVANTA.INI and its
// companions live.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

namespace kv::settings {

// What the search for settings files found.
struct SettingsScan {
  std::vector<std::string> found;  // full paths, in the order found
  std::string newestPath;          // the most recently written one (the first on equal times)
  std::int64_t newestTime = 0;     // its write time in nanoseconds
};

// The state of one migration: the scan and the file the user chose (empty: none).
struct MigrationState {
  SettingsScan scan;
  std::string chosen;
};

// The configuration root with a final '/'.
std::string ProgramFolder();

// Files the import left as they were, because their backup failed.
constexpr UINT kNotBackedUpMessage = 17110;

// Messages of the migration (ids 17108, 18091, 16935 and kNotBackedUpMessage):
// by default the application's warning box. Tests install their own; null restores it.
using MigrationWarning = std::function<void(UINT id, const CString& text)>;
void SetMigrationWarningSink(MigrationWarning sink);

// One row of the factory presets.
struct FactoryPreset {
  const char* clsid;
  const char* name;
  std::vector<BYTE> blob;
};
std::vector<FactoryPreset> FactoryPresets();

// Told how many of the roots' top-level folders were searched (done, total) on every folder the
// search enters; false stops the search.
using ScanProgress = std::function<bool(int done, int total)>;

}  // namespace kv::settings

// The whole first-start step; shows its dialogs only when an earlier product's key exists.
void RunFirstStartMigration();
// Searches root/subPath and every folder below it (symbolic links not followed, other file
// systems not entered) for the known settings files matching `pattern`; files in
// `programFolder` are left out.
void FindSettingsFiles(const std::string& programFolder, const std::string& root, const std::string& subPath,
                       LPCSTR pattern, kv::settings::SettingsScan& scan);
// Every fixed scan root; the chosen path becomes the newest file found. 1 when one was found.
// A search stopped through `progress` finds nothing and sets *stopped.
BOOL ScanDrivesForSettingsFiles(kv::settings::MigrationState& state, const kv::settings::ScanProgress& progress = {},
                                bool* stopped = nullptr);
// Copies the chosen file and its companions into the program's folder and moves their values
// into the registry.
void ImportIniSettings(kv::settings::MigrationState& state);
void PruneAudioIniSections();
void MoveIniIntToRegistry(LPCSTR section, LPCSTR key);
void MoveIniStringToRegistry(LPCSTR section, LPCSTR key);
BOOL MoveIniFolderToUserPath(LPCSTR key, LPCSTR folderName);
void SetUserPathDefaults();
void SetUserPathFromRegistry(LPCSTR valueName, const std::string& defaultPath);
void WriteFactoryPresets();

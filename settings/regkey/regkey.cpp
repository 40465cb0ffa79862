#include "settings/regkey/regkey.h"

#include <cstdio>
#include <string>

#include "platform/win/registry.h"

namespace {

constexpr const char* kMakerKey = "Software\\Korvanta Music Software";

// Products whose key is tried with the versions of their group.
constexpr const char* kGroupA[] = {"ZARVO Start Plus", "ZARVO Start Home", "ZARVO Start Music", "ZARVO Start Light"};
constexpr const char* kGroupAVersions[] = {"1.0", "2002.0"};
constexpr const char* kGroupB[] = {"Korvanta Sequencer", "Korvanta Studio Desk", "Korvanta Soundbench",
                                   "Korvanta Notator", "Korvanta Compact"};
constexpr const char* kGroupBVersions[] = {"9.0", "8.0", "7.0", "6.0", "5.0", "2.0"};

// Window layout data of the earlier program; group B's views and colours do not fit either.
std::vector<std::string> RemovedSubkeys(bool groupB) {
  std::vector<std::string> names = {"Open Views", "Control Bar", "Window Placements", "TipOfTheDay", "Tech Bulletins"};
  for (int i = 0; i <= 20; ++i) names.push_back("ToolBars0.92-Bar" + std::to_string(i));
  names.push_back("ToolBars0.92-Summary");
  if (groupB) {
    names.push_back("Track View");
    names.push_back("Colors");
  }
  return names;
}

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

}  // namespace

namespace kv::settings {

std::vector<EarlierProductKey> EarlierProductKeys() {
  std::vector<EarlierProductKey> keys;
  char path[300];
  for (const char* version : kGroupAVersions) {
    for (const char* product : kGroupA) {
      std::snprintf(path, sizeof path, "%s\\%s\\%s", kMakerKey, product, version);
      keys.push_back({path, false});
    }
  }
  for (const char* version : kGroupBVersions) {
    for (const char* product : kGroupB) {
      std::snprintf(path, sizeof path, "%s\\%s\\%s", kMakerKey, product, version);
      keys.push_back({path, true});
    }
  }
  return keys;
}

}  // namespace kv::settings

LPCSTR GetAppKeyPath() { return "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0"; }
LPCSTR GetAppRegistryKey() { return "Korvanta Music Software\\Korvanta ZARVO Start"; }
LPCSTR GetAppVersionString() { return "1.0"; }

BOOL HasEarlierProductKey() {
  for (const auto& key : kv::settings::EarlierProductKeys()) {
    if (KeyExists(HKEY_CURRENT_USER, key.path)) return TRUE;
  }
  return FALSE;
}

BOOL ImportEarlierProductKey() {
  if (CAppRegKey(nullptr, FALSE).IsOpen()) return TRUE;
  for (const auto& earlier : kv::settings::EarlierProductKeys()) {
    HKEY found = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, earlier.path.c_str(), 0, KEY_READ, &found) != ERROR_SUCCESS) continue;
    {
      CAppRegKey app(nullptr, TRUE);
      if (!app.IsOpen()) {
        // Nothing was imported: the caller must not count this as done.
        ::RegCloseKey(found);
        return FALSE;
      }
      ::RegCopyKeyTree(found, app.GetKey());
      for (const auto& name : RemovedSubkeys(earlier.groupB)) ::RegDeleteKeyTree(app.GetKey(), name.c_str());
    }
    ::RegCloseKey(found);
    RenameAppSubkey("Recent Files List", "Recent File List");
    return TRUE;
  }
  return FALSE;
}

void RenameAppSubkey(LPCSTR oldName, LPCSTR newName) {
  if (oldName == nullptr || *oldName == '\0' || newName == nullptr || *newName == '\0') return;
  {
    CAppRegKey from(oldName, FALSE);
    if (!from.IsOpen()) return;
    if (CAppRegKey(newName, FALSE).IsOpen()) return;
    CAppRegKey to(newName, TRUE);
    if (!to.IsOpen()) return;
    ::RegCopyKeyTree(from.GetKey(), to.GetKey());
  }
  CAppRegKey app(nullptr, FALSE);
  if (app.IsOpen()) ::RegDeleteKeyTree(app.GetKey(), oldName);
}

// The application's registry key: its path, and the one-time import of the per-user key of an
// earlier product of the maker into it.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"
#include "app/framework/appregkey.h"

// "Software\Korvanta Music Software\Korvanta ZARVO Start\1.0".
LPCSTR GetAppKeyPath();
// The framework's registry key: the path without "Software\" and without the version.
LPCSTR GetAppRegistryKey();
// "1.0", the framework's profile name.
LPCSTR GetAppVersionString();

// 1 when the per-user key of any earlier product exists.
BOOL HasEarlierProductKey();
// Copies the first earlier product's key found into the per-user application key and removes
// the window layout data that belonged to the earlier program. 1 when the application key
// already existed (nothing is changed) or a key was imported; 0 when no earlier product was found
// or the application key could not be created.
BOOL ImportEarlierProductKey();
// Renames a sub-key of the per-user application key unless the new name exists.
void RenameAppSubkey(LPCSTR oldName, LPCSTR newName);

namespace kv::settings {
// The earlier products' keys in search order (group A, then group B; versions outer, products
// inner), each with whether it belongs to group B.
struct EarlierProductKey {
  std::string path;
  bool groupB;
};
std::vector<EarlierProductKey> EarlierProductKeys();
}  // namespace kv::settings

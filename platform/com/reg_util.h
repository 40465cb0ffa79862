// Registry helpers of the layer (not for the calling code). All return Win32 error codes.
#pragma once

#include <string>
#include <vector>

#include "platform/win/registry.h"

namespace kv::detail {
// A string value (REG_SZ or REG_EXPAND_SZ, without its terminator); null valueName is the default.
LONG ReadRegString(HKEY root, const std::string& subKey, const char* valueName, std::string* out);
// The names of the key's subkeys, in the registry's order.
LONG ReadRegSubKeys(HKEY root, const std::string& subKey, std::vector<std::string>* out);
// Creates the key as needed and sets a REG_SZ value.
LONG WriteRegString(HKEY root, const std::string& subKey, const char* valueName, const std::string& text);
// Deletes the key and everything below it; a missing key is success.
LONG DeleteRegTree(HKEY root, const std::string& subKey);
}  // namespace kv::detail

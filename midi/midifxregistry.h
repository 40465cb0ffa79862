// Where MIDI effects are registered: one key per class under the MIDI effect key of the machine.
#pragma once

#include <string>

#include "platform/com/guid.h"
#include "platform/win/registry.h"

namespace kv::midi {

// Whether the class is listed under the MIDI effect key.
inline bool IsRegisteredMidiEffectClass(const GUID& clsid) {
  const std::string key = "Software\\Korvanta Music Software\\MIDI Filters\\" + kv::GuidToString(clsid);
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

}  // namespace kv::midi

// Where the program's string resources come from.
//
// The texts live in string tables of the model (registered per module); the framework only looks
// them up through the source installed at start-up, so CString::LoadString and the window layer's
// LoadString read the same texts. The resource module is the one AfxSetResourceHandle names.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/win/types.h"

namespace kv::mfc {

// (module, id) -> UTF-8 text, or nothing.
using StringSource = std::function<std::optional<std::string>(HMODULE, UINT)>;
void SetStringSource(StringSource source);
// The text of `id` in `module`, falling back to the program's own tables; nothing when missing or
// when no source is installed.
std::optional<std::string> FindString(HMODULE module, UINT id);

HMODULE ResourceModule();
void SetResourceModule(HMODULE module);

}  // namespace kv::mfc

// The stand-in for a command's parameter dialog while its working code is not there: it tells the
// user and answers Cancel, so the command ends without an undo entry.
#pragma once

#include <functional>
#include <string>

#include "platform/win/types.h"

namespace kv::edit {
// Shows what the dialog would be; always FALSE (cancelled).
BOOL StandInDialog(const std::string& what);
// Receives the stand-in's text (tests, or the window layer's message box); null: nothing shown.
void InstallStandInNotice(std::function<void(const std::string&)> notice);
}  // namespace kv::edit

// The audio engine's dialogs installed into the engine: its message boxes, the folder picker, the
// missing-file search with its questions and the refused-formats dialog. The engine's shared
// library installs them when it loads; a program or test that links the engine's libraries itself
// calls InstallAudWindows.
#pragma once

#include "audio/base/auduser.h"

namespace kv::audio {
// The dialogs as the engine's user (one object for the process).
IAudUser* AudWindows();
// SetAudUser(AudWindows()).
void InstallAudWindows();
}  // namespace kv::audio

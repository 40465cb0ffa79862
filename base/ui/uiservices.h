// The hookup between the foundation library and the user-interface layer, and the folder picker
// helper built on it.
#pragma once

#include "platform/ui/wnd.h"

namespace kv::app {
// Strings for LoadString and dialogs come from the registered string tables; the folder-creation
// question is the application's Yes/No message box; the wait cursor is the system's hourglass.
// Called once at start-up (and by tests).
void InstallUiServices();
}  // namespace kv::app

// The folder picker with file-system folders only and a status line that shows the selected
// path, shortened to the line's width. It starts on `initialFolder`. 1 with the chosen folder in
// `path` (at least 260 bytes), else 0.
BOOL BrowseForFolder(HWND owner, LPCSTR title, LPSTR path, LPCSTR initialFolder);

// The splash window shown while the program starts: the picture "DaduraDUDERUVAZI.dib" from the
// program's folder, centred in the work area, kept at least a minimum time. Without the picture,
// or on a display of fewer than 256 colours, there is no splash. User-interface thread only.
#pragma once

#include <string>

#include "platform/ui/wndapi.h"

constexpr const char* kSplashPictureName = "DaduraDUDERUVAZI.dib";

// Whether a display of `planes` x `bitsPerPixel` shows at least 256 colours (the count is capped
// at 2^31).
bool DisplayShowsSplash(int planes, int bitsPerPixel);

// Shows the splash (the picture at `picturePath`, default the program's folder) and notes the
// earliest time it may close: now + `minimumMs`. False when none is shown.
bool ShowSplash(DWORD minimumMs, const std::string& picturePath = {});
// Unless `immediate`, waits for the earliest close time; destroys the splash; in any case gives
// the focus to the main window.
void CloseSplash(bool immediate);
// Puts the splash above every other window or takes it off the top (around warning boxes).
void SetSplashTopMost(bool on);
// The splash window, null when none.
HWND GetSplashWindow();

// The panel library's own message box: a dialog built at run time and sized to its text, with
// the library's button captions, an optional Help button and buttons that answer yes or no for
// all remaining questions; and the message a field shows when its text is not a valid value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/types.h"

namespace kv::panels {

// Extra flags of CustomMessageBox.
constexpr UINT kBoxHelpButton = 0x1;
constexpr UINT kBoxDefaultFourth = 0x100;
// Button ids beyond the system's.
constexpr int kIdHelp = 300;
constexpr int kIdYesAll = 301;
constexpr int kIdNoAll = 302;

// The id of the button that ended the box, 0 when it could not be built. `style` takes the
// system's message-box styles; a caption of null is "Fehler". The help context is not used.
std::int32_t CustomMessageBox(HWND owner, const char* text, const char* caption, UINT style, UINT extra, DWORD helpContext);

// The range or "not valid" message of a field kind with "try again", in the system's box.
int ShowValueError(HWND owner, int kind, int minimum, int maximum);

// The panel library's string `id` (empty when missing).
std::string PanelString(UINT id);

// String `id` in the system's box with the exclamation icon (caption "Fehler").
void ShowPanelWarning(HWND owner, UINT id);

// The panel library's character metrics; 0 when not known (the system font's are used then).
void SetPanelTextMetrics(int aveCharWidth, int charHeight);


}  // namespace kv::panels

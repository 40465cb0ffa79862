// The program's colour table: 46 named entries that every view, ruler and tool bar draws with.
// An entry holds a plain colour or follows one of six system colours. Filled at start-up from the
// defaults for the display's colour count, then "Color Assignments" and "Colors" in the registry;
// the colour dialog edits it live. Also the shared pens and brushes made from it, colour shading
// in HLS space and the tool bars' indicator colours.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/mfc/cstring.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/geometry.h"

class CDC;

constexpr int kScreenColorCount = 46;
constexpr int kAssignmentPaletteSize = 22;

// Marker words: the entry follows the system colour (window background, window text, button
// face, button text, button highlight, button shadow).
constexpr DWORD kSysColorWindow = 0x10000000;
constexpr DWORD kSysColorShadow = 0x60000000;

struct ScreenColorEntry {
  UINT nameId;   // string id of the display name, also the registry value name
  DWORD color;   // COLORREF or marker word
};

// The live table (46 entries).
ScreenColorEntry* GetScreenColorTable();
// The display name of an entry ("" outside the table).
const char* GetScreenColorName(int index);
// The default word of an entry in set A (fewer than 65535 colours) or set B.
DWORD GetDefaultScreenColor(int index, bool setB);
// The default set the display asks for: set B from 65535 colours on.
bool UsesTrueColorDefaults();
// Every entry from the default set the display asks for.
void ResetScreenColorsToDefaults();
extern const DWORD kAssignmentPalette[kAssignmentPaletteSize];

// Defaults, then "Color Assignments" (an index below 22 into the assignment palette), then
// "Colors" (the stored word), then the shared pens and brushes.
void InitScreenColors();
void FreeScreenColors();
// "Colors": every entry's word under its display name.
void SaveScreenColors();

// A marker becomes the current system colour, anything else stays as it is.
COLORREF ResolveColor(DWORD word);
// The resolved colour of an entry; black outside the table.
COLORREF GetScreenColor(int index);
// Track n (from 0): entry 22 + n mod 10.
COLORREF GetCycleColor(int n);

HPEN GetGridPen();
HPEN GetBarPen();
HPEN GetEventPen();
HBRUSH GetBackgroundBrush();
// The brush of entry 16 ("Events").
extern HBRUSH g_hbrScreenEvents;

// Remakes the pens and brushes, then tells every open document (hint 24, parameter -1).
void RefreshScreenColors();
// The document layer installs how a hint reaches every open document.
using ScreenColorsHintSender = std::function<void(int hint, long param)>;
void SetScreenColorsHintSender(ScreenColorsHintSender sender);

// HLS with HLSMAX 240, RGBMAX 255; an achromatic colour has hue 160 and saturation 0.
void RGBToHLS(COLORREF color, WORD* hue, WORD* luminance, WORD* saturation);
COLORREF HLSToRGB(WORD hue, WORD luminance, WORD saturation);
// L + round((240 - L) x fraction), at most 240 / L - trunc(L x fraction).
COLORREF LightenColor(COLORREF color, double fraction);
COLORREF DarkenColor(COLORREF color, double fraction);
// Two one-pixel lines in shades of entry 32 along the rectangle's top.
void DrawEtchedSeparator(CDC* dc, const RECT& rect);

BOOL IsMoreThan256Colors();
// Indicator colours of the tool bars.
COLORREF GetPlayIndicatorColor();
COLORREF GetActivityIndicatorColor();
COLORREF GetRecordIndicatorColor();
COLORREF GetHighlightIndicatorColor();

// "Custom Colors" under "Colors": 16 COLORREFs. Load zero-fills first; a stored value of another
// size leaves the buffer zero.
void LoadCustomColors(COLORREF* buffer, int size);
void SaveCustomColors(const COLORREF* buffer, int size);
// The fully opened colour dialog from the colour given, with the stored custom colours (saved
// again whatever the answer); TRUE and the chosen colour when the user confirms.
BOOL PickColorWithCustoms(HWND owner, COLORREF* colour);

// The MDI area's background picture (0 standard, 1 none, 2 file), the main window redrawn, and
// "Wallpaper" written ("" standard, "-none-", else the path).
void SetWallpaper(int mode, const char* path);
// The mode "Wallpaper" stands for.
int GetWallpaperMode(CString* path = nullptr);

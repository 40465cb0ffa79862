// Reading pictures back: any window or DC written to a PNG file, single pixels of a window's
// backing store, and the display back end in use. Both back ends keep every top-level window's
// picture in this process, so these work the same with or without a display.
#pragma once

#include <vector>

#include "platform/ui/gdiapi.h"
#include "platform/ui/wndapi.h"

namespace kv::ui {

class DrawRecorder;

// The window's client area (or the whole window) as it stands in its top-level window's picture.
bool WriteWindowPng(HWND hwnd, const char* path, bool clientOnly = true);
// A memory DC's bitmap, or a window DC's window.
bool WriteDcPng(HDC dc, const char* path);
bool WriteBitmapPng(HBITMAP bitmap, const char* path);

// A pixel of the window's client area (CLR_INVALID outside it).
COLORREF GetWindowPixel(HWND hwnd, int x, int y);
// The pixels of a rectangle of the window's client area, row by row, read in one go; false when
// the rectangle does not lie within it.
bool GetWindowPixels(HWND hwnd, const RECT& rect, std::vector<COLORREF>& pixels);

// Every DC made for the window from now on records into `recorder` (null stops it).
void SetWindowRecorder(HWND hwnd, DrawRecorder* recorder);

// "headless" or "x11".
const char* BackendName();
// Tests only, with no top-level window open: replaces the display back end by `name` ("x11",
// "headless"; null: the automatic choice). False when that back end could not be had.
bool SelectBackendForTesting(const char* name);
// The system cursor id (32512 for IDC_ARROW...) of a cursor; 0 for none.
int CursorId(HCURSOR cursor);

}  // namespace kv::ui

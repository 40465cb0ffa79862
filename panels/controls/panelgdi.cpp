#include "panels/controls/panelgdi.h"

#include "panels/actions/action.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/wndapi.h"

namespace panelgdi {

COLORREF ButtonFace() { return GetSysColor(15); }
COLORREF ButtonText() { return GetSysColor(18); }
COLORREF ButtonHighlight() { return GetSysColor(20); }
COLORREF ButtonShadow() { return GetSysColor(16); }

namespace {
HFONT MakeFont(int points, const char* face) {
  HDC screen = GetDC(nullptr);
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, face);
}
}  // namespace

HFONT DefaultValueFont() {
  static HFONT font = MakeFont(8, "MS Sans Serif");
  return font;
}

HFONT DefaultNameFont() {
  static HFONT font = MakeFont(6, "Small Fonts");
  return font;
}

int TextHeight(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{0, 0};
  GetTextExtentPoint32(screen, "X", 1, &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return size.cy;
}

void PatternFill(HDC dc, const RECT& r, BYTE even, BYTE odd, DWORD rop) {
  WORD rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = static_cast<WORD>(i % 2 ? odd : even);
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
  COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, rop);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  DeleteObject(pattern);
}

void CheckerFill(HDC dc, const RECT& r, COLORREF a, COLORREF b) {
  WORD rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = static_cast<WORD>(i % 2 ? 0x55 : 0xAA);
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // Set bits take the text colour, clear ones the background colour.
  COLORREF oldBk = SetBkColor(dc, b);
  COLORREF oldText = SetTextColor(dc, a);
  PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  DeleteObject(pattern);
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  COLORREF old = SetBkColor(dc, colour);
  ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
  SetBkColor(dc, old);
}

void Frame3d(HDC dc, const RECT& r, bool raised) {
  const COLORREF tl = raised ? ButtonHighlight() : ButtonShadow();
  const COLORREF br = raised ? ButtonShadow() : ButtonHighlight();
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w < 1 || h < 1) return;
  FillSolid(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
  FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
  FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
  FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
}

void BeginCapture(CWidget* widget, HWND window) {
  CPanel* panel = widget ? widget->GetOwner() : nullptr;
  if (panel == nullptr || panel->GetCaptureHolder() != nullptr) return;
  panel->SetCaptureHolder(widget);
  if (window) SetCapture(window);
}

CWidget* CaptureWidget(CPanel* panel) { return panel ? panel->GetCaptureHolder() : nullptr; }

void EndCapture(CWidget* widget) {
  CPanel* panel = widget ? widget->GetOwner() : nullptr;
  if (panel == nullptr) return;
  panel->SetCaptureHolder(nullptr);
  if (panel->GetWindowHandle() && GetCapture() == panel->GetWindowHandle()) ReleaseCapture();
}

void SetPointer(CPanel* panel, int x, int y) {
  if (panel == nullptr || panel->GetWindowHandle() == nullptr) return;
  POINT origin = panel->GetScrollOrigin();
  POINT p{x - origin.x, y - origin.y};
  ClientToScreen(panel->GetWindowHandle(), &p);
  SetCursorPos(p.x, p.y);
}

}  // namespace panelgdi

#include "app/shell/screencolor.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "app/framework/userpath.h"
#include "app/framework/wallpaper.h"
#include "app/framework/appregkey.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

namespace {

struct DefaultEntry {
  UINT nameId;
  const char* name;
  DWORD setA;
  DWORD setB;
};

// clang-format off
constexpr std::array<DefaultEntry, kScreenColorCount> kDefaults{{
    {16653, "Fensterhintergrund", 0x10000000, 0x10000000},
    {16654, "Fenstertext", 0x20000000, 0x20000000},
    {16655, "Zeilen", 0x808000, 0xC0C0C0},
    {16656, "Hauptmarkierzeilen", 0xFF0000, 0xC89D86},
    {16657, "Werte", 0xFF00FF, 0xFF8000},
    {16658, "Zeichnen", 0x008000, 0xFF0080},
    {16659, "Löschen", 0x000080, 0xBCBCFF},
    {16660, "Event-Liste: Noten", 0x000000, 0x20000000},
    {16661, "Event-Liste: KeyAft", 0x800000, 0x804000},
    {16662, "Event-Liste: Controller", 0x008000, 0x8000FF},
    {16663, "Event-Liste: Patch", 0x008080, 0x009BE6},
    {16664, "Event-Liste: ChanAft", 0xFF0000, 0x0000FF},
    {16665, "Event-Liste: Wheel", 0xFF00FF, 0xA38365},
    {16666, "Event-Liste: Sysex", 0x000080, 0xFF00FF},
    {16667, "Event-Liste: Spezial", 0x800080, 0xFF4255},
    {16834, "Gespielte Noten", 0x0000FF, 0x0000FF},
    {16875, "Events", 0xFF00FF, 0xFF00FF},
    {16878, "Hintergrund von Audio-Clips", 0x808000, 0xFFFFFF},
    {17152, "Markierungen", 0x99CCFF, 0x99CCFF},
    {17419, "Tonhöhen-Markierungen", 0x00FF00, 0xC5E200},
    {17339, "Schleifenzeigen", 0x00FFFF, 0x80FFFF},
    {17340, "Punch-Zeiten", 0x0000FF, 0x8000FF},
    {18080, "Spuren 1, 11, 21...", 0x0000FF, 0xC28072},
    {18081, "Spuren 2, 12, 22...", 0x00FF00, 0xA0E395},
    {18082, "Spuren 3, 13, 23...", 0xFF0000, 0xBD8897},
    {18083, "Spuren 4, 14, 24...", 0x00FFFF, 0x5BBAF9},
    {18084, "Spuren 5, 15, 25...", 0xFFFF00, 0x9EA058},
    {18085, "Spuren 6, 16, 26...", 0xFF00FF, 0x6262D9},
    {18086, "Spuren 7, 17, 27...", 0x00007F, 0xBCA48D},
    {18087, "Spuren 8, 18, 28...", 0x007F00, 0x9AAE93},
    {18088, "Spuren 9, 19, 29...", 0x7F0000, 0xBDBD88},
    {18089, "Spuren 10, 20, 30...", 0x007F7F, 0xDDA4DC},
    {17078, "Spuransicht: Hintergrund", 0xA4A0A0, 0xA4A0A0},
    {18107, "Spuransicht: Lautstärkeregelung/Hüllkurve", 0xFE7F7F, 0xDCAD5F},
    {18159, "Spuransicht: Pan-Bedienelement/Hüllkurve", 0x8683FC, 0x77A8F2},
    {18270, "Spuransicht: Trimmung", 0xC0B87F, 0xD3CA14},
    {18271, "Spuransicht: Aux-Send 1, Bedienelement/Hüllkurve", 0x99D684, 0x99D684},
    {18272, "Spuransicht: Aux-Send 2, Bedienelement/Hüllkurve", 0xD98DBE, 0xD98DBE},
    {18279, "Spuransicht: Aux-Pan 1,  Bedienelement/Hüllkurve", 0xD6BF84, 0xFFFF00},
    {18280, "Spuransicht: Aux-Pan 2, Bedienelement/Hüllkurve", 0xB196CE, 0xB196CE},
    {18287, "Spuransicht: Stummschalt-Hüllkurve", 0xFFFFFF, 0x97FFFF},
    {18288, "Aktive Spur", 0x3CB4B4, 0x80FFFF},
    {18289, "Angewählte Spur", 0xFF0000, 0xFFFF00},
    {18317, "Spuransicht: MIDI-Chorus Bedienelement/Hüllkurve", 0x70B965, 0x70B965},
    {18318, "Spuransicht: MIDI-Hall Bedienelement/Hüllkurve", 0xC07DB3, 0xC07DB3},
    {18238, "Spuransicht: Rahmen für Bedienelemente", 0xB3AEAD, 0xB3AEAD},
}};
// clang-format on

// Until start-up reads the registry the table holds the true-colour defaults.
std::array<ScreenColorEntry, kScreenColorCount> MakeTable(bool setB) {
  std::array<ScreenColorEntry, kScreenColorCount> t{};
  for (int i = 0; i < kScreenColorCount; ++i) t[i] = {kDefaults[i].nameId, setB ? kDefaults[i].setB : kDefaults[i].setA};
  return t;
}

std::array<ScreenColorEntry, kScreenColorCount> g_table = MakeTable(true);
HPEN g_gridPen = nullptr;
HPEN g_barPen = nullptr;
HPEN g_eventPen = nullptr;
HBRUSH g_backgroundBrush = nullptr;
ScreenColorsHintSender& HintSender() {
  static ScreenColorsHintSender sender;
  return sender;
}

constexpr int kSysIndexOfMarker[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};

void DeleteShared() {
  for (HGDIOBJ* o : {reinterpret_cast<HGDIOBJ*>(&g_gridPen), reinterpret_cast<HGDIOBJ*>(&g_barPen),
                     reinterpret_cast<HGDIOBJ*>(&g_eventPen), reinterpret_cast<HGDIOBJ*>(&g_backgroundBrush),
                     reinterpret_cast<HGDIOBJ*>(&g_hbrScreenEvents)}) {
    if (*o != nullptr) ::DeleteObject(*o);
    *o = nullptr;
  }
}

void CreateShared() {
  g_gridPen = ::CreatePen(PS_SOLID, 0, GetScreenColor(2));
  g_barPen = ::CreatePen(PS_SOLID, 0, GetScreenColor(3));
  g_eventPen = ::CreatePen(PS_SOLID, 0, GetScreenColor(16));
  g_backgroundBrush = ::CreateSolidBrush(GetScreenColor(0));
  g_hbrScreenEvents = ::CreateSolidBrush(GetScreenColor(16));
}

constexpr const char* kWallpaperNone = "-none-";

}  // namespace

HBRUSH g_hbrScreenEvents = nullptr;

const DWORD kAssignmentPalette[kAssignmentPaletteSize] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00,
    0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x10000000, 0x20000000, 0x30000000, 0x40000000, 0x50000000, 0x60000000};

ScreenColorEntry* GetScreenColorTable() { return g_table.data(); }

const char* GetScreenColorName(int index) {
  return index >= 0 && index < kScreenColorCount ? kDefaults[index].name : "";
}

DWORD GetDefaultScreenColor(int index, bool setB) {
  if (index < 0 || index >= kScreenColorCount) return 0;
  return setB ? kDefaults[index].setB : kDefaults[index].setA;
}

bool UsesTrueColorDefaults() { return GetDisplayColorCount() >= 65535; }

void ResetScreenColorsToDefaults() {
  const bool setB = UsesTrueColorDefaults();
  for (int i = 0; i < kScreenColorCount; ++i) g_table[i].color = GetDefaultScreenColor(i, setB);
}

void InitScreenColors() {
  ResetScreenColorsToDefaults();
  {
    CAppRegKey assignments("Color Assignments", FALSE);
    for (int i = 0; i < kScreenColorCount; ++i) {
      const DWORD v = assignments.GetDword(kDefaults[i].name, 0xFFFFFFFF);
      if (v < kAssignmentPaletteSize) g_table[i].color = kAssignmentPalette[v];
    }
  }
  {
    CAppRegKey colors("Colors", FALSE);
    for (int i = 0; i < kScreenColorCount; ++i) g_table[i].color = colors.GetDword(kDefaults[i].name, g_table[i].color);
  }
  DeleteShared();
  CreateShared();
}

void FreeScreenColors() { DeleteShared(); }

void SaveScreenColors() {
  CAppRegKey colors("Colors", TRUE);
  for (int i = 0; i < kScreenColorCount; ++i) colors.SetDword(kDefaults[i].name, g_table[i].color);
}

COLORREF ResolveColor(DWORD word) {
  const DWORD nibble = word >> 28;
  if ((word & 0x0FFFFFFF) == 0 && nibble >= 1 && nibble <= 6) return ::GetSysColor(kSysIndexOfMarker[nibble - 1]);
  return word;
}

COLORREF GetScreenColor(int index) {
  if (index < 0 || index >= kScreenColorCount) return 0;
  return ResolveColor(g_table[index].color);
}

COLORREF GetCycleColor(int n) { return GetScreenColor(22 + ((n % 10) + 10) % 10); }

HPEN GetGridPen() { return g_gridPen; }
HPEN GetBarPen() { return g_barPen; }
HPEN GetEventPen() { return g_eventPen; }
HBRUSH GetBackgroundBrush() { return g_backgroundBrush; }

void SetScreenColorsHintSender(ScreenColorsHintSender sender) { HintSender() = std::move(sender); }

void RefreshScreenColors() {
  DeleteShared();
  CreateShared();
  if (HintSender()) HintSender()(24, -1);
}

// ---- HLS ----

namespace {
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

int HueToRgb(int n1, int n2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
  return n1;
}
}  // namespace

void RGBToHLS(COLORREF color, WORD* hue, WORD* luminance, WORD* saturation) {
  const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
  const int l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  int h = kUndefinedHue, s = 0;
  if (cMax != cMin) {
    const int sum = cMax + cMin, diff = cMax - cMin;
    if (l <= kHlsMax / 2) {
      s = (diff * kHlsMax + sum / 2) / sum;
    } else {
      s = (diff * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
    }
    const int rd = ((cMax - r) * (kHlsMax / 6) + diff / 2) / diff;
    const int gd = ((cMax - g) * (kHlsMax / 6) + diff / 2) / diff;
    const int bd = ((cMax - b) * (kHlsMax / 6) + diff / 2) / diff;
    if (r == cMax) {
      h = bd - gd;
    } else if (g == cMax) {
      h = kHlsMax / 3 + rd - bd;
    } else {
      h = kHlsMax * 2 / 3 + gd - rd;
    }
    if (h < 0) h += kHlsMax;
    if (h > kHlsMax) h -= kHlsMax;
  }
  if (hue) *hue = static_cast<WORD>(h);
  if (luminance) *luminance = static_cast<WORD>(l);
  if (saturation) *saturation = static_cast<WORD>(s);
}

COLORREF HLSToRGB(WORD hue, WORD luminance, WORD saturation) {
  const int h = hue, l = luminance, s = saturation;
  int r, g, b;
  if (s == 0) {
    r = g = b = l * kRgbMax / kHlsMax;
  } else {
    const int m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    const int m1 = 2 * l - m2;
    r = (HueToRgb(m1, m2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
    g = (HueToRgb(m1, m2, h) * kRgbMax + kHlsMax / 2) / kHlsMax;
    b = (HueToRgb(m1, m2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  }
  auto clamp = [](int v) { return static_cast<BYTE>(std::clamp(v, 0, kRgbMax)); };
  return RGB(clamp(r), clamp(g), clamp(b));
}

COLORREF LightenColor(COLORREF color, double fraction) {
  WORD h = 0, l = 0, s = 0;
  RGBToHLS(color, &h, &l, &s);
  const int lighter = std::min(kHlsMax, l + static_cast<int>(std::lround((kHlsMax - l) * fraction)));
  return HLSToRGB(h, static_cast<WORD>(lighter), s);
}

COLORREF DarkenColor(COLORREF color, double fraction) {
  WORD h = 0, l = 0, s = 0;
  RGBToHLS(color, &h, &l, &s);
  const int darker = std::max(0, l - static_cast<int>(std::trunc(l * fraction)));
  return HLSToRGB(h, static_cast<WORD>(darker), s);
}

void DrawEtchedSeparator(CDC* dc, const RECT& rect) {
  if (dc == nullptr) return;
  HPEN dark = ::CreatePen(PS_SOLID, 1, DarkenColor(GetScreenColor(32), 0.2));
  HPEN light = ::CreatePen(PS_SOLID, 1, LightenColor(GetScreenColor(32), 0.2));
  HGDIOBJ old = ::SelectObject(dc->m_hDC, dark);
  ::MoveToEx(dc->m_hDC, rect.left, rect.top, nullptr);
  ::LineTo(dc->m_hDC, rect.right, rect.top);
  ::SelectObject(dc->m_hDC, light);
  ::MoveToEx(dc->m_hDC, rect.left, rect.top + 1, nullptr);
  ::LineTo(dc->m_hDC, rect.right, rect.top + 1);
  ::SelectObject(dc->m_hDC, old);
  ::DeleteObject(dark);
  ::DeleteObject(light);
}

BOOL IsMoreThan256Colors() { return GetDisplayColorCount() > 256 ? TRUE : FALSE; }
COLORREF GetPlayIndicatorColor() { return 0x00FF00; }
COLORREF GetActivityIndicatorColor() { return 0x00FF00; }
COLORREF GetRecordIndicatorColor() { return IsMoreThan256Colors() ? 0x8080FF : 0x0000FF; }
COLORREF GetHighlightIndicatorColor() { return IsMoreThan256Colors() ? 0x80FFFF : 0xFFFFFF; }

void LoadCustomColors(COLORREF* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  std::fill(buffer, buffer + size, 0);
  CAppRegKey colors("Colors", FALSE);
  const DWORD bytes = static_cast<DWORD>(size) * sizeof(COLORREF);
  if (colors.GetBinary("Custom Colors", buffer, bytes) != bytes) std::fill(buffer, buffer + size, 0);
}

void SaveCustomColors(const COLORREF* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  CAppRegKey colors("Colors", TRUE);
  colors.SetBinary("Custom Colors", buffer, static_cast<DWORD>(size) * sizeof(COLORREF));
}

BOOL PickColorWithCustoms(HWND owner, COLORREF* colour) {
  if (colour == nullptr) return FALSE;
  COLORREF custom[16] = {};
  LoadCustomColors(custom, 16);
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = *colour;
  cc.lpCustColors = custom;
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  const BOOL chosen = ChooseColor(&cc);
  if (chosen) *colour = cc.rgbResult;
  SaveCustomColors(custom, 16);
  return chosen;
}

void SetWallpaper(int mode, const char* path) {
  g_wallpaper.Set(mode, path);
  if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->m_hWnd != nullptr)
    main->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  CAppRegKey app("", TRUE);
  app.SetString("Wallpaper", mode == 0 ? "" : mode == 1 ? kWallpaperNone : (path ? path : ""));
}

int GetWallpaperMode(CString* path) {
  CAppRegKey app("", FALSE);
  CString value;
  app.GetString("Wallpaper", "", value);
  if (path) *path = value;
  if (value.IsEmpty()) return 0;
  return value == kWallpaperNone ? 1 : 2;
}

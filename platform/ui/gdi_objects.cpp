// The GDI handle table and the objects behind it: stock objects, pens, brushes, fonts, bitmaps
// and DIB sections, regions, palettes; system colours and metrics.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/internal/screen.h"

namespace kv::ui {

namespace {
std::mutex g_screenMu;
ScreenInfo g_screen;
}  // namespace

ScreenInfo GetScreenInfo() {
  std::lock_guard<std::mutex> lock(g_screenMu);
  return g_screen;
}
void SetScreenInfo(const ScreenInfo& info) {
  std::lock_guard<std::mutex> lock(g_screenMu);
  g_screen = info;
}
RECT WorkAreaRect() {
  const ScreenInfo s = GetScreenInfo();
  if (s.workWidth <= 0 || s.workHeight <= 0) return RECT{0, 0, s.width, s.height};
  return RECT{s.workLeft, s.workTop, s.workLeft + s.workWidth, s.workTop + s.workHeight};
}

}  // namespace kv::ui

namespace kv::ui::gdi {

namespace {

struct Table {
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  std::uintptr_t next = 0x10000;

  Object* Find(std::uintptr_t h) {
    HandleSlot& slot = g_recentHandles[h & (kRecentHandles - 1)];
    if (slot.handle == h) return slot.object;
    auto it = objects.find(h);
    if (it == objects.end()) return nullptr;
    slot = HandleSlot{h, it->second.get(), &it->second};
    return slot.object;
  }
  void Erase(std::uintptr_t h) {
    HandleSlot& slot = g_recentHandles[h & (kRecentHandles - 1)];
    if (slot.handle == h) slot = HandleSlot{};
    objects.erase(h);
  }
};

Table& T() {
  static Table* t = new Table;  // lives to the end of the process: handles may be freed late
  return *t;
}

std::uint32_t g_sysColours[KV_SYSCOLOR_COUNT];
HBRUSH g_sysBrushes[KV_SYSCOLOR_COUNT];
HGDIOBJ g_stock[DEFAULT_GUI_FONT + 1];
std::once_flag g_stockOnce;

COLORREF DefaultSysColour(int i) {
  switch (i) {
    case COLOR_SCROLLBAR: return RGB(192, 192, 192);
    case COLOR_BACKGROUND: return RGB(0, 128, 128);
    case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_MENU: return RGB(192, 192, 192);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_INACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_APPWORKSPACE: return RGB(128, 128, 128);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(192, 192, 192);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(0, 0, 0);
    case COLOR_3DLIGHT: return RGB(223, 223, 223);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 0, 255);
    case COLOR_GRADIENTACTIVECAPTION: return RGB(16, 132, 208);
    case COLOR_GRADIENTINACTIVECAPTION: return RGB(181, 181, 181);
    case COLOR_MENUHILIGHT: return RGB(0, 0, 128);
    case COLOR_MENUBAR: return RGB(192, 192, 192);
    default: return RGB(0, 0, 0);
  }
}

template <class T>
HGDIOBJ AddStock(std::shared_ptr<T> o) {
  o->stock = true;
  return AddObject(o);
}

std::shared_ptr<Pen> MakePen(int style, int width, COLORREF c) {
  auto p = std::make_shared<Pen>();
  p->style = style & PS_STYLE_MASK;
  if (p->style > PS_INSIDEFRAME) p->style = PS_SOLID;
  p->width = std::max(1, width);
  if (p->width > 1 && p->style >= PS_DASH && p->style <= PS_DASHDOTDOT) p->style = PS_SOLID;
  p->colour = c;
  return p;
}

std::shared_ptr<Brush> MakeSolid(COLORREF c) {
  auto b = std::make_shared<Brush>();
  b->colour = c;
  return b;
}

std::shared_ptr<Font> MakeFont(LONG height, LONG weight, const char* face, BYTE pitchFamily) {
  auto f = std::make_shared<Font>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfPitchAndFamily = pitchFamily;
  std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

void InitStock() {
  // Once made, asked for on every stock lookup: a flag before call_once, which costs more.
  static std::atomic<bool> ready{false};
  if (ready.load(std::memory_order_acquire)) return;
  std::call_once(g_stockOnce, [] {
    for (int i = 0; i < KV_SYSCOLOR_COUNT; ++i) g_sysColours[i] = ToPixel(DefaultSysColour(i));
    for (int i = 0; i < KV_SYSCOLOR_COUNT; ++i) {
      auto b = MakeSolid(DefaultSysColour(i));
      b->sysColour = i;
      g_sysBrushes[i] = static_cast<HBRUSH>(AddStock(b));
    }
    g_stock[WHITE_BRUSH] = AddStock(MakeSolid(RGB(255, 255, 255)));
    g_stock[LTGRAY_BRUSH] = AddStock(MakeSolid(RGB(192, 192, 192)));
    g_stock[GRAY_BRUSH] = AddStock(MakeSolid(RGB(128, 128, 128)));
    g_stock[DKGRAY_BRUSH] = AddStock(MakeSolid(RGB(64, 64, 64)));
    g_stock[BLACK_BRUSH] = AddStock(MakeSolid(RGB(0, 0, 0)));
    auto nb = std::make_shared<Brush>();
    nb->style = BS_NULL;
    g_stock[NULL_BRUSH] = AddStock(nb);
    g_stock[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
    g_stock[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
    g_stock[NULL_PEN] = AddStock(MakePen(PS_NULL, 1, 0));
    g_stock[OEM_FIXED_FONT] = AddStock(MakeFont(12, FW_NORMAL, "Terminal", FIXED_PITCH | FF_MODERN));
    g_stock[ANSI_FIXED_FONT] = AddStock(MakeFont(12, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN));
    g_stock[ANSI_VAR_FONT] = AddStock(MakeFont(12, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS));
    g_stock[SYSTEM_FONT] = AddStock(MakeFont(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS));
    g_stock[DEVICE_DEFAULT_FONT] = g_stock[SYSTEM_FONT];
    g_stock[SYSTEM_FIXED_FONT] = AddStock(MakeFont(15, FW_NORMAL, "Fixedsys", FIXED_PITCH | FF_MODERN));
    g_stock[DEFAULT_GUI_FONT] = AddStock(MakeFont(-11, FW_NORMAL, "MS Shell Dlg", VARIABLE_PITCH | FF_SWISS));
    auto pal = std::make_shared<Palette>();
    static const BYTE sys[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                                    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                                    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (auto& e : sys) pal->entries.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
    g_stock[DEFAULT_PALETTE] = AddStock(pal);
  });
  ready.store(true, std::memory_order_release);
}

}  // namespace

constinit GdiMutex g_gdiLock;

HGDIOBJ AddObject(std::shared_ptr<Object> object) {
  std::lock_guard<GdiMutex> lock(GdiLock());
  std::uintptr_t h = T().next++;
  T().objects[h] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(h);
}

std::shared_ptr<Object> Lookup(const void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<GdiMutex> lock(GdiLock());
  const auto h = reinterpret_cast<std::uintptr_t>(handle);
  if (!T().Find(h)) return nullptr;
  return *g_recentHandles[h & (kRecentHandles - 1)].owner;
}

HandleSlot g_recentHandles[kRecentHandles];

Object* PeekUncached(const void* handle) {
  if (!handle) return nullptr;
  return T().Find(reinterpret_cast<std::uintptr_t>(handle));
}

std::shared_ptr<Dc> LookupDc(HDC dc) {
  auto o = Lookup(dc);
  if (!o || (o->kind != Kind::Dc && o->kind != Kind::MemDc)) return nullptr;
  return std::static_pointer_cast<Dc>(o);
}

void RemoveObject(const void* handle) {
  std::lock_guard<GdiMutex> lock(GdiLock());
  T().Erase(reinterpret_cast<std::uintptr_t>(handle));
}

std::uint32_t PaletteIndexPixel(COLORREF c, const Palette* palette) {
  const unsigned idx = c & 0xFFFF;
  if (palette && idx < palette->entries.size()) {
    const auto& e = palette->entries[idx];
    return (static_cast<std::uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
  }
  return 0;
}

std::uint32_t SysPixel(int index) {
  InitStock();
  std::lock_guard<GdiMutex> lock(GdiLock());
  if (index < 0 || index >= KV_SYSCOLOR_COUNT) return 0;
  return g_sysColours[index];
}

std::string FormatColour(COLORREF c) {
  char buf[16];
  if ((c & 0xFF000000u) == 0x01000000u) std::snprintf(buf, sizeof buf, "index%u", static_cast<unsigned>(c & 0xFFFF));
  else std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

// ---- bitmaps --------------------------------------------------------------------------------

Bitmap::~Bitmap() { delete[] bits; }

Surface Bitmap::Lock() {
  Surface s;
  s.width = width;
  s.height = height;
  s.mono = mono;
  if (dib && bpp == 32) {
    auto* p = reinterpret_cast<std::uint32_t*>(bits);
    if (topDown) {
      s.data = p;
      s.stride = width;
    } else {
      s.data = p + static_cast<std::ptrdiff_t>(height - 1) * width;
      s.stride = -width;
    }
    return s;
  }
  if (dib) SyncFromBits();
  s.data = pixels.data();
  s.stride = width;
  return s;
}

void Bitmap::Unlock(const RECT* written) {
  if (dib && bpp != 32 && written) SyncToBits(*written);
}

void Bitmap::SyncFromBits() {
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bits + static_cast<size_t>(topDown ? y : height - 1 - y) * dibStride;
    std::uint32_t* out = &pixels[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      std::uint32_t px = 0;
      auto fromTable = [&](unsigned idx) {
        if (idx < colourTable.size()) {
          const RGBQUAD& q = colourTable[idx];
          px = (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
        }
      };
      switch (bpp) {
        case 1: fromTable((row[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: fromTable((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF); break;
        case 8: fromTable(row[x]); break;
        case 24: px = (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16) | (row[x * 3 + 1] << 8) | row[x * 3]; break;
        default: break;
      }
      out[x] = px;
    }
  }
}

void Bitmap::SyncToBits(const RECT& area) {
  RECT bounds{0, 0, width, height}, a;
  if (!IntersectRect(&a, &area, &bounds)) return;
  std::map<std::uint32_t, unsigned> nearest;
  auto index = [&](std::uint32_t px) -> unsigned {
    auto it = nearest.find(px);
    if (it != nearest.end()) return it->second;
    unsigned best = 0;
    long bestD = -1;
    for (unsigned i = 0; i < colourTable.size(); ++i) {
      const RGBQUAD& q = colourTable[i];
      long dr = static_cast<long>((px >> 16) & 0xFF) - q.rgbRed, dg = static_cast<long>((px >> 8) & 0xFF) - q.rgbGreen,
           db = static_cast<long>(px & 0xFF) - q.rgbBlue;
      long d = dr * dr + dg * dg + db * db;
      if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    nearest[px] = best;
    return best;
  };
  for (int y = a.top; y < a.bottom; ++y) {
    std::uint8_t* row = bits + static_cast<size_t>(topDown ? y : height - 1 - y) * dibStride;
    const std::uint32_t* in = &pixels[static_cast<size_t>(y) * width];
    for (int x = a.left; x < a.right; ++x) {
      std::uint32_t px = in[x];
      switch (bpp) {
        case 1: {
          unsigned i = index(px) & 1;
          std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x & 7));
          row[x >> 3] = static_cast<std::uint8_t>(i ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
          break;
        }
        case 4: {
          unsigned i = index(px) & 0xF;
          std::uint8_t& b = row[x >> 1];
          b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | i) : static_cast<std::uint8_t>((b & 0x0F) | (i << 4));
          break;
        }
        case 8: row[x] = static_cast<std::uint8_t>(index(px)); break;
        case 24:
          row[x * 3] = px & 0xFF;
          row[x * 3 + 1] = (px >> 8) & 0xFF;
          row[x * 3 + 2] = (px >> 16) & 0xFF;
          break;
        default: break;
      }
    }
  }
}

}  // namespace kv::ui::gdi

using namespace kv::ui::gdi;
using kv::ui::RegionData;

// ---- system colours and metrics ----------------------------------------------------------------

DWORD GetSysColor(int index) {
  if (index < 0 || index >= KV_SYSCOLOR_COUNT) return CLR_INVALID;
  return ToColorRef(SysPixel(index));
}

HBRUSH GetSysColorBrush(int index) {
  InitStock();
  if (index < 0 || index >= KV_SYSCOLOR_COUNT) return nullptr;
  return g_sysBrushes[index];
}

namespace kv::ui {
// Window layer: tells the top-level windows that the colours changed.
void NotifySysColorChange();
}  // namespace kv::ui

BOOL SetSysColors(int count, const int* indices, const COLORREF* colours) {
  if (count < 0 || (count > 0 && (!indices || !colours))) return FALSE;
  InitStock();
  {
    std::lock_guard<GdiMutex> lock(GdiLock());
    for (int i = 0; i < count; ++i) {
      int idx = indices[i];
      if (idx < 0 || idx >= KV_SYSCOLOR_COUNT) continue;
      g_sysColours[idx] = ToPixel(colours[i]);
      if (auto b = LookupAs<Brush>(g_sysBrushes[idx], Kind::Brush)) b->colour = colours[i] & 0x00FFFFFF;
    }
  }
  kv::ui::NotifySysColorChange();
  return TRUE;
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long num = static_cast<long long>(a) * b, den = c;
  if (den < 0) num = -num, den = -den;
  long long r = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return static_cast<int>(r);
}

int GetSystemMetrics(int index) {
  kv::ui::ScreenInfo s = kv::ui::GetScreenInfo();
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: case SM_CXVIRTUALSCREEN: case SM_CXMAXIMIZED: return s.width;
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: case SM_CYMAXIMIZED: return s.height;
    case SM_CYFULLSCREEN: return s.height - 18;
    case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 18;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CYMENU: return 19;
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_SWAPBUTTON: return 0;
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

namespace {
void DefaultLogFont(LOGFONTA& lf, LONG height, LONG weight, const char* face) {
  std::memset(&lf, 0, sizeof lf);
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
}
}  // namespace

BOOL SystemParametersInfoA(UINT action, UINT, PVOID data, UINT) {
  if (!data) return FALSE;
  switch (action) {
    case SPI_GETWORKAREA:
      *static_cast<RECT*>(data) = kv::ui::WorkAreaRect();
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSA*>(data);
      if (m->cbSize != sizeof(NONCLIENTMETRICSA)) return FALSE;
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = 16;
      m->iCaptionWidth = m->iCaptionHeight = 18;
      DefaultLogFont(m->lfCaptionFont, -11, FW_BOLD, "MS Sans Serif");
      m->iSmCaptionWidth = m->iSmCaptionHeight = 15;
      DefaultLogFont(m->lfSmCaptionFont, -11, FW_BOLD, "MS Sans Serif");
      m->iMenuWidth = m->iMenuHeight = 18;
      DefaultLogFont(m->lfMenuFont, -11, FW_NORMAL, "MS Sans Serif");
      DefaultLogFont(m->lfStatusFont, -11, FW_NORMAL, "MS Sans Serif");
      DefaultLogFont(m->lfMessageFont, -11, FW_NORMAL, "MS Sans Serif");
      return TRUE;
    }
    case SPI_GETHIGHCONTRAST: {
      auto* h = static_cast<HIGHCONTRASTA*>(data);
      h->dwFlags = 0;
      h->lpszDefaultScheme = nullptr;
      return TRUE;
    }
    case SPI_GETSCREENREADER: *static_cast<BOOL*>(data) = FALSE; return TRUE;
    default: return FALSE;
  }
}

// ---- objects --------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int which) {
  InitStock();
  if (which < 0 || which > DEFAULT_GUI_FONT) return nullptr;
  return g_stock[which];
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<GdiMutex> lock(GdiLock());
  Object* o = Peek(object);
  if (!o || o->kind == Kind::Dc || o->kind == Kind::MemDc) return FALSE;
  if (o->stock) return TRUE;
  if (o->selected > 0) return FALSE;
  RemoveObject(object);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = Lookup(object);
  return o ? static_cast<DWORD>(o->kind) : 0;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard<GdiMutex> lock(GdiLock());
  Object* o = Peek(object);
  if (!o) return 0;
  auto copy = [&](const void* src, int n) -> int {
    if (!buffer) return n;
    int c = std::min(size, n);
    if (c <= 0) return 0;
    std::memcpy(buffer, src, static_cast<size_t>(c));
    return c;
  };
  switch (o->kind) {
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*o);
      LOGPEN lp{static_cast<UINT>(p.style), POINT{p.width, 0}, p.colour};
      return copy(&lp, sizeof lp);
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*o);
      LOGBRUSH lb{b.style, b.colour, 0};
      return copy(&lb, sizeof lb);
    }
    case Kind::Font: return copy(&static_cast<Font&>(*o).lf, sizeof(LOGFONTA));
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*o);
      DIBSECTION ds{};
      ds.dsBm.bmType = 0;
      ds.dsBm.bmWidth = b.width;
      ds.dsBm.bmHeight = b.height;
      ds.dsBm.bmPlanes = 1;
      if (b.dib) {
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b.bpp);
        ds.dsBm.bmWidthBytes = b.dibStride;
        ds.dsBm.bmBits = b.bits;
        ds.dsBmih = b.header;
        if (buffer && size >= static_cast<int>(sizeof(DIBSECTION))) return copy(&ds, sizeof ds);
      } else {
        ds.dsBm.bmBitsPixel = b.mono ? 1 : 32;
        ds.dsBm.bmWidthBytes = b.mono ? ((b.width + 15) / 16) * 2 : b.width * 4;
      }
      return copy(&ds.dsBm, sizeof(BITMAP));
    }
    case Kind::Palette: {
      WORD n = static_cast<WORD>(static_cast<Palette&>(*o).entries.size());
      return copy(&n, sizeof n);
    }
    default: return 0;
  }
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  return static_cast<HPEN>(AddObject(MakePen(style, width, colour)));
}
HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF colour) { return static_cast<HBRUSH>(AddObject(MakeSolid(colour))); }

HBRUSH CreatePatternBrush(HBITMAP pattern) {
  auto bm = LookupAs<Bitmap>(pattern, Kind::Bitmap);
  if (!bm) return nullptr;
  std::lock_guard<GdiMutex> lock(GdiLock());
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  b->patWidth = bm->width;
  b->patHeight = bm->height;
  b->patMono = bm->mono;
  Surface s = bm->Lock();
  b->pattern.resize(static_cast<size_t>(bm->width) * bm->height);
  for (int y = 0; y < bm->height; ++y)
    for (int x = 0; x < bm->width; ++x) b->pattern[static_cast<size_t>(y) * bm->width + x] = s.At(x, y) & 0xFFFFFF;
  bm->Unlock(nullptr);
  return static_cast<HBRUSH>(AddObject(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  if (brush->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (brush->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
  return CreateSolidBrush(brush->lbColor);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return nullptr;
  auto f = std::make_shared<Font>();
  f->lf = *font;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(AddObject(f));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

namespace {
constexpr int kMaxBitmapSide = 32768;
constexpr long long kMaxBitmapPixels = 256LL * 1024 * 1024;

bool SizeOk(long long w, long long h) {
  return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && w * h <= kMaxBitmapPixels;
}
}  // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || !SizeOk(width, height)) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->mono = bitsPerPixel == 1;
  b->pixels.assign(static_cast<size_t>(width) * height, 0);
  if (bits) {
    const auto* src = static_cast<const std::uint8_t*>(bits);
    if (b->mono) {
      int rowBytes = ((width + 15) / 16) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          b->pixels[static_cast<size_t>(y) * width + x] = ((src[y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0;
    } else if (bitsPerPixel == 32 || bitsPerPixel == 24) {
      int bpp = static_cast<int>(bitsPerPixel) / 8;
      int rowBytes = ((width * bpp + 1) / 2) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = src + y * rowBytes + x * bpp;
          b->pixels[static_cast<size_t>(y) * width + x] = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
        }
    }
  }
  return static_cast<HBITMAP>(AddObject(b));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  std::lock_guard<GdiMutex> lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return nullptr;
  bool mono = false;
  if (d->type == Dc::Type::Memory) {
    auto* bm = PeekAs<Bitmap>(d->st.bitmap, Kind::Bitmap);
    mono = bm && bm->mono;
  }
  if (width == 0 || height == 0) width = height = 1;  // an empty size gives a 1x1 bitmap
  return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bitsOut, HANDLE, DWORD) {
  if (bitsOut) *bitsOut = nullptr;
  if (!info) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  long long w = h.biWidth, hh = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  if (!SizeOk(w, hh)) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->dib = true;
  b->width = static_cast<int>(w);
  b->height = static_cast<int>(hh);
  b->bpp = bpp;
  b->topDown = h.biHeight < 0;
  b->mono = false;
  b->header = h;
  b->dibStride = static_cast<int>(((w * bpp + 31) / 32) * 4);
  b->bitsSize = static_cast<size_t>(b->dibStride) * b->height;
  b->bits = new (std::nothrow) std::uint8_t[b->bitsSize]();
  if (!b->bits) return nullptr;
  if (bpp <= 8) {
    size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t{1} << bpp) : (size_t{1} << bpp);
    if (usage == DIB_RGB_COLORS) b->colourTable.assign(info->bmiColors, info->bmiColors + n);
    else b->colourTable.assign(n, RGBQUAD{0, 0, 0, 0});
  }
  if (bitsOut) *bitsOut = b->bits;
  return static_cast<HBITMAP>(AddObject(b));
}

BOOL GdiFlush() { return TRUE; }

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) {
  auto bm = LookupAs<Bitmap>(bitmap, Kind::Bitmap);
  if (!bm || !info || !LookupDc(dc)) return 0;
  std::lock_guard<GdiMutex> lock(GdiLock());
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (!bits) {
    h.biWidth = bm->width;
    h.biHeight = bm->height;
    h.biPlanes = 1;
    if (h.biBitCount == 0) h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((bm->width * h.biBitCount + 31) / 32) * 4 * bm->height);
    return 1;
  }
  int bpp = h.biBitCount;
  if ((bpp != 24 && bpp != 32) || h.biWidth != bm->width) return 0;
  bool topDown = h.biHeight < 0;
  int rows = static_cast<int>(std::min<long long>(lines, bm->height - static_cast<long long>(start)));
  if (rows <= 0) return 0;
  int stride = ((bm->width * bpp + 31) / 32) * 4;
  Surface s = bm->Lock();
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int i = 0; i < rows; ++i) {
    int line = static_cast<int>(start) + i;  // counted in the requested orientation
    int y = topDown ? line : bm->height - 1 - line;
    std::uint8_t* row = out + static_cast<size_t>(i) * stride;
    for (int x = 0; x < bm->width; ++x) {
      std::uint32_t px = s.At(x, y);
      std::uint8_t* p = row + x * (bpp / 8);
      p[0] = px & 0xFF;
      p[1] = (px >> 8) & 0xFF;
      p[2] = (px >> 16) & 0xFF;
      if (bpp == 32) p[3] = (px >> 24) & 0xFF;
    }
  }
  bm->Unlock(nullptr);
  return rows;
}

// ---- regions --------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_shared<Region>();
  RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  r->data.Set(rc);
  return static_cast<HRGN>(AddObject(r));
}
HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!r) return FALSE;
  std::lock_guard<GdiMutex> lock(GdiLock());
  r->data.Set(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto d = LookupAs<Region>(dst, Kind::Region);
  auto ra = LookupAs<Region>(a, Kind::Region);
  if (!d || !ra) return ERROR;
  std::lock_guard<GdiMutex> lock(GdiLock());
  if (mode == RGN_COPY) {
    d->data = ra->data;
    return d->data.Kind();
  }
  auto rb = LookupAs<Region>(b, Kind::Region);
  if (!rb) return ERROR;
  RegionData::Op op;
  switch (mode) {
    case RGN_AND: op = RegionData::Op::And; break;
    case RGN_OR: op = RegionData::Op::Or; break;
    case RGN_XOR: op = RegionData::Op::Xor; break;
    case RGN_DIFF: op = RegionData::Op::Diff; break;
    default: return ERROR;
  }
  d->data = RegionData::Combine(ra->data, rb->data, op);
  return d->data.Kind();
}
int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!r) return ERROR;
  std::lock_guard<GdiMutex> lock(GdiLock());
  r->data.Offset(dx, dy);
  return r->data.Kind();
}
int GetRgnBox(HRGN rgn, RECT* box) {
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!r || !box) return ERROR;
  std::lock_guard<GdiMutex> lock(GdiLock());
  *box = r->data.Box();
  return r->data.Kind();
}
BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto r = LookupAs<Region>(rgn, Kind::Region);
  std::lock_guard<GdiMutex> lock(GdiLock());
  return r && r->data.Contains(x, y);
}
BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!r || !rect) return FALSE;
  std::lock_guard<GdiMutex> lock(GdiLock());
  RECT n{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
         std::max(rect->top, rect->bottom)};
  return r->data.Intersects(n);
}
BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = LookupAs<Region>(a, Kind::Region), rb = LookupAs<Region>(b, Kind::Region);
  if (!ra || !rb) return FALSE;
  std::lock_guard<GdiMutex> lock(GdiLock());
  return ra->data == rb->data;
}

// ---- palettes -------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0) return nullptr;
  auto p = std::make_shared<Palette>();
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(AddObject(p));
}

HPALETTE CreateHalftonePalette(HDC) {
  auto p = std::make_shared<Palette>();
  // The 20 static colours, then a 6x6x6 colour cube.
  InitStock();
  auto def = LookupAs<Palette>(g_stock[DEFAULT_PALETTE], Kind::Palette);
  p->entries = def->entries;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p->entries.push_back(PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0});
  return static_cast<HPALETTE>(AddObject(p));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  auto p = LookupAs<Palette>(palette, Kind::Palette);
  if (!p) return 0;
  std::lock_guard<GdiMutex> lock(GdiLock());
  if (!entries) return static_cast<UINT>(p->entries.size());
  UINT n = 0;
  for (UINT i = start; i < p->entries.size() && n < count; ++i, ++n) entries[n] = p->entries[i];
  return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  auto p = LookupAs<Palette>(palette, Kind::Palette);
  if (!p || p->entries.empty()) return CLR_INVALID;
  std::lock_guard<GdiMutex> lock(GdiLock());
  UINT best = 0;
  long bestD = -1;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const auto& e = p->entries[i];
    long dr = static_cast<long>(GetRValue(colour)) - e.peRed, dg = static_cast<long>(GetGValue(colour)) - e.peGreen,
         db = static_cast<long>(GetBValue(colour)) - e.peBlue;
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) bestD = d, best = i;
  }
  return best;
}

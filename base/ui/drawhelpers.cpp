#include "base/ui/drawhelpers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/pathutil.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

std::atomic<DWORD> g_colorCount{0};
HPALETTE g_gradientPalette = nullptr;

// Keeps the background colour of a DC across fills that change it.
class KeepBkColor {
 public:
  explicit KeepBkColor(CDC* dc) : dc_(dc), old_(dc->GetBkColor()) {}
  ~KeepBkColor() { dc_->SetBkColor(old_); }

 private:
  CDC* dc_;
  COLORREF old_;
};

void FillGradient(CDC* dc, const RECT& rect, COLORREF from, COLORREF to, COLORREF fallback, bool horizontal) {
  if (!dc) return;
  KeepBkColor keep(dc);
  if (!kv::GradientBackgrounds() || !IsHighColorDisplay()) {
    dc->FillSolidRect(&rect, fallback == CLR_INVALID ? from : fallback);
    return;
  }
  HPALETTE old = nullptr;
  if (g_gradientPalette) {
    old = ::SelectPalette(dc->m_hDC, g_gradientPalette, FALSE);
    ::RealizePalette(dc->m_hDC);
  }
  int n = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
  for (int i = 0; i < n; ++i) {
    COLORREF c = BlendColor(from, to, i, n);
    if (g_gradientPalette) c |= 0x02000000;
    if (horizontal) dc->FillSolidRect(rect.left + i, rect.top, 1, rect.bottom - rect.top, c);
    else dc->FillSolidRect(rect.left, rect.top + i, rect.right - rect.left, 1, c);
  }
  if (g_gradientPalette) ::SelectPalette(dc->m_hDC, old, FALSE);
}

void FrameLines(CDC* dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  HPEN a = ::CreatePen(PS_SOLID, 1, topLeft), b = ::CreatePen(PS_SOLID, 1, bottomRight);
  HGDIOBJ old = ::SelectObject(dc->m_hDC, a);
  dc->MoveTo(r.left, r.bottom - 1);
  dc->LineTo(r.left, r.top);
  dc->LineTo(r.right - 1, r.top);
  ::SelectObject(dc->m_hDC, b);
  dc->LineTo(r.right - 1, r.bottom - 1);
  dc->LineTo(r.left - 1, r.bottom - 1);
  (void)old;
  ::SelectObject(dc->m_hDC, ::GetStockObject(BLACK_PEN));
  ::DeleteObject(a);
  ::DeleteObject(b);
}

}  // namespace

namespace kv::app {
void ResetDisplayColorCountForTesting() { g_colorCount = 0; }
void SetDisplayColorCountForTesting(DWORD count) { g_colorCount = count; }
}  // namespace kv::app

DWORD GetDisplayColorCount() {
  DWORD n = g_colorCount;
  if (n) return n;
  HDC dc = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  int bits = ::GetDeviceCaps(dc, BITSPIXEL) * ::GetDeviceCaps(dc, PLANES);
  ::DeleteDC(dc);
  n = 1u << std::clamp(bits, 0, 31);
  g_colorCount = n;
  return n;
}

BOOL IsHighColorDisplay() { return GetDisplayColorCount() >= 256 ? TRUE : FALSE; }

void GetWorkArea(RECT* rect) {
  if (!rect) return;
  if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, rect, 0)) ::GetWindowRect(::GetDesktopWindow(), rect);
}

void SetGradientPalette(HPALETTE palette) { g_gradientPalette = palette; }

void FillGradientH(CDC* dc, const RECT& rect, COLORREF from, COLORREF to, COLORREF fallback) {
  FillGradient(dc, rect, from, to, fallback, true);
}

void FillGradientV(CDC* dc, const RECT& rect, COLORREF from, COLORREF to, COLORREF fallback) {
  FillGradient(dc, rect, from, to, fallback, false);
}

HBITMAP LoadSysColorBitmap(HINSTANCE module, UINT id, BOOL mask, int sysBlack, int sysGrey, int sysLightGrey, int sysWhite) {
  const auto* dib = kv::ui::FindBitmapResource(module, MAKEINTRESOURCEA(id));
  if (!dib) return nullptr;
  BITMAPINFOHEADER h;
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> px;
  if (!kv::ui::DecodePackedDib(dib->data(), dib->size(), h, colours, px)) return nullptr;
  struct Key {
    COLORREF from;
    int sys;
  } keys[] = {{0x000000, sysBlack}, {0x808080, sysGrey}, {0xC0C0C0, sysLightGrey}, {0xFFFFFF, sysWhite}};
  auto mapped = [&](COLORREF c) {
    if (mask) return ::GetSysColor(c == 0xC0C0C0 ? sysLightGrey : sysGrey);
    for (const auto& k : keys)
      if (c == k.from) return ::GetSysColor(k.sys);
    return c;
  };
  // Pictures with a colour table map their entries; true-colour ones (0x00RRGGBB) each pixel.
  const bool paletted = h.biBitCount <= 8;
  auto rgb = [](const RGBQUAD& q) { return static_cast<COLORREF>(q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16)); };
  std::vector<COLORREF> table(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) table[i] = mapped(rgb(colours[i]));
  auto colourOf = [&](std::uint32_t v) {
    if (paletted) return v < table.size() ? table[v] : COLORREF{0};
    return mapped(static_cast<COLORREF>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16)));
  };
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  HDC screen = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP result = ::CreateCompatibleBitmap(screen, w, hh);
  HDC mem = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(mem, result);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < w; ++x) ::SetPixel(mem, x, y, colourOf(px[static_cast<size_t>(y) * w + x]));
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::DeleteDC(screen);
  return result;
}

void DrawBitmapButtonFace(HINSTANCE module, UINT id, const DRAWITEMSTRUCT* dis) {
  if (!dis || (dis->itemState & ODS_DISABLED)) return;
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
  bool pressed = (dis->itemState & ODS_SELECTED) != 0;
  if (HBITMAP bmp = LoadSysColorBitmap(module, id, FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE, COLOR_BTNHIGHLIGHT)) {
    BITMAP bm{};
    ::GetObjectA(bmp, sizeof bm, &bm);
    int rw = r.right - r.left, rh = r.bottom - r.top;
    int w = bm.bmWidth, h = bm.bmHeight;
    if (w > rw || h > rh) {
      // Reduced to fit, keeping its proportions.
      if (static_cast<long long>(w) * rh > static_cast<long long>(h) * rw) h = std::max(1, MulDiv(h, rw, w)), w = rw;
      else w = std::max(1, MulDiv(w, rh, h)), h = rh;
    }
    int x = r.left + (rw - w) / 2 + (pressed ? 1 : 0), y = r.top + (rh - h) / 2 + (pressed ? 1 : 0);
    HDC mem = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::StretchBlt(dc, x, y, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::DeleteObject(bmp);
  }
  RECT e = r;
  if (pressed) {
    ::DrawEdge(dc, &e, EDGE_SUNKEN, BF_LEFT | BF_TOP | BF_SOFT);
    e = r;
    ::DrawEdge(dc, &e, BDR_RAISEDOUTER, BF_RIGHT | BF_BOTTOM | BF_SOFT);
  } else {
    ::DrawEdge(dc, &e, EDGE_RAISED, BF_RECT | BF_SOFT);
  }
}

BOOL AlphaBlendBitmap(HBITMAP bitmap, CDC* dc, COLORREF colour, BYTE alpha) {
  if (!bitmap) return FALSE;
  BITMAP bm{};
  if (!::GetObjectA(bitmap, sizeof bm, &bm)) return FALSE;
  HDC screen = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC dst = ::CreateCompatibleDC(screen), src = ::CreateCompatibleDC(screen);
  HBITMAP tint = ::CreateCompatibleBitmap(screen, bm.bmWidth, bm.bmHeight);
  HGDIOBJ oldDst = ::SelectObject(dst, bitmap), oldSrc = ::SelectObject(src, tint);
  HPALETTE oldPal = nullptr;
  HPALETTE pal = dc ? static_cast<HPALETTE>(::GetCurrentObject(dc->m_hDC, OBJ_PAL)) : nullptr;
  if (pal) oldPal = ::SelectPalette(dst, pal, FALSE);
  RECT all{0, 0, bm.bmWidth, bm.bmHeight};
  HBRUSH b = ::CreateSolidBrush(colour);
  ::FillRect(src, &all, b);
  ::DeleteObject(b);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, 0};
  BOOL r = ::AlphaBlend(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, bm.bmWidth, bm.bmHeight, bf);
  if (pal) ::SelectPalette(dst, oldPal, FALSE);
  ::SelectObject(dst, oldDst);
  ::SelectObject(src, oldSrc);
  ::DeleteObject(tint);
  ::DeleteDC(dst);
  ::DeleteDC(src);
  ::DeleteDC(screen);
  return r;
}

// ---- pattern bitmaps ---------------------------------------------------------------------------

CPatternBitmap::CPatternBitmap(CDC* dc, int width, int height, int xOffset, int yOffset, int kind, BYTE alpha, COLORREF colour)
    : m_width(std::max(1, width)), m_height(std::max(1, height)), m_xOffset(xOffset), m_yOffset(yOffset), m_kind(kind), m_alpha(alpha),
      m_colour(colour) {
  kv::PatternPeriods p = kv::PatternPeriodsOf(kind);
  m_xPeriod = p.x, m_yPeriod = p.y;
  HDC ref = dc ? dc->m_hDC : nullptr;
  HDC screen = ref ? nullptr : ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC base = ref ? ref : screen;
  if (GetDisplayColorCount() <= 256) m_colour = ::GetNearestColor(base, m_colour);
  HDC mem = ::CreateCompatibleDC(base);
  if (kind == 2) {
    m_bitmap = ::CreateCompatibleBitmap(base, m_width, m_height);
    HGDIOBJ old = ::SelectObject(mem, m_bitmap);
    RECT all{0, 0, m_width, m_height};
    HBRUSH b = ::CreateSolidBrush(m_colour);
    ::FillRect(mem, &all, b);
    ::DeleteObject(b);
    ::SelectObject(mem, old);
  } else {
    // The tile is at least one period wide so every phase can start inside it.
    m_width = std::max(m_width, m_xPeriod);
    m_height = std::max(m_height, m_yPeriod);
    m_bitmap = ::CreateBitmap(m_width, m_height, 1, 1, nullptr);
    HGDIOBJ old = ::SelectObject(mem, m_bitmap);
    RECT all{0, 0, m_width, m_height};
    ::FillRect(mem, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x)
        if (kv::PatternDotAt(kind, x, y)) ::SetPixel(mem, x, y, RGB(0, 0, 0));
    ::SelectObject(mem, old);
  }
  ::DeleteDC(mem);
  if (screen) ::DeleteDC(screen);
}

CPatternBitmap::~CPatternBitmap() {
  if (m_bitmap) ::DeleteObject(m_bitmap);
}

void CPatternBitmap::Fill(CDC* dc, const RECT& rect) {
  if (!dc || !m_bitmap) return;
  HDC mem = ::CreateCompatibleDC(dc->m_hDC);
  HGDIOBJ old = ::SelectObject(mem, m_bitmap);
  if (m_kind == 2) {
    BLENDFUNCTION bf{AC_SRC_OVER, 0, m_alpha, 0};
    ::AlphaBlend(dc->m_hDC, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, mem, 0, 0, m_width, m_height, bf);
  } else {
    COLORREF oldText = dc->SetTextColor(m_colour);
    COLORREF oldBack = dc->SetBkColor(RGB(255, 255, 255));
    auto mod = [](int v, int m) { return ((v % m) + m) % m; };
    for (int y = rect.top; y < rect.bottom;) {
      int sy = mod(y + m_yOffset, m_yPeriod);
      int h = std::min<int>(m_height - sy, rect.bottom - y);
      for (int x = rect.left; x < rect.right;) {
        int sx = mod(x + m_xOffset, m_xPeriod);
        int w = std::min<int>(m_width - sx, rect.right - x);
        ::BitBlt(dc->m_hDC, x, y, w, h, mem, sx, sy, SRCAND);
        x += w;
      }
      y += h;
    }
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBack);
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

// ---- text and frames ------------------------------------------------------------------------------

void DrawTextInRect(CDC* dc, const RECT& rect, LPCSTR text, int length, UINT flags) {
  if (!dc || !text) return;
  int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
  CSize size = dc->GetTextExtent(text, n);
  int width = rect.right - rect.left;
  bool lineFeed = std::memchr(text, '\n', static_cast<size_t>(n)) != nullptr;
  if ((flags & DT_WORDBREAK) && (size.cx > width || lineFeed)) {
    KeepBkColor keep(dc);
    dc->FillSolidRect(&rect, dc->GetBkColor());
    RECT r = rect;
    dc->DrawText(text, n, &r, flags | DT_NOCLIP | DT_NOPREFIX);
    return;
  }
  RECT box = kv::PlaceTextBox(rect, SIZE{size.cx, size.cy}, flags & (DT_CENTER | DT_RIGHT | DT_VCENTER));
  // The text at its place, clipped to the rectangle, then the four bands around it: every pixel
  // is painted once, so nothing flickers.
  RECT clip = rect;
  int oldMode = dc->SetBkMode(TRANSPARENT);
  dc->ExtTextOut(box.left, box.top, ETO_CLIPPED, &clip, text, static_cast<UINT>(n), nullptr);
  dc->SetBkMode(oldMode);
  KeepBkColor keep(dc);
  COLORREF bk = dc->GetBkColor();
  RECT bands[4] = {{rect.left, rect.top, rect.right, box.top},
                   {rect.left, box.bottom, rect.right, rect.bottom},
                   {rect.left, box.top, box.left, box.bottom},
                   {box.right, box.top, rect.right, box.bottom}};
  for (const RECT& b : bands)
    if (b.right > b.left && b.bottom > b.top) dc->FillSolidRect(&b, bk);
}

void Draw3dRectSunken(CDC* dc, const RECT& rect) {
  if (dc) FrameLines(dc, rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
}

void Draw3dRectRaised(CDC* dc, const RECT& rect) {
  if (dc) FrameLines(dc, rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
}

// ---- mouse ----------------------------------------------------------------------------------------

BOOL DelayDragStart(CWnd* wnd, CWnd* update, UINT delayMs) {
  if (!wnd || !wnd->m_hWnd) return FALSE;
  if (update && update->m_hWnd) update->UpdateWindow();
  DWORD start = static_cast<DWORD>(::GetMessageTime());
  MSG m;
  while (::GetAsyncKeyState(VK_LBUTTON) < 0) {
    if (::PeekMessageA(&m, wnd->m_hWnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE)) return FALSE;
    if (::GetTickCount() - start >= delayMs) {
      if (!::PeekMessageA(&m, wnd->m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) {
        POINT p;
        ::GetCursorPos(&p);
        wnd->ScreenToClient(&p);
        wnd->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
      }
      return TRUE;
    }
    ::Sleep(10);
  }
  return FALSE;
}

BOOL CompactPathToWidth(CDC* dc, CString& path, int width) {
  if (!dc) return FALSE;
  return CompactPathToWidth(path, width, [dc](std::string_view text, int& w) {
    SIZE s{0, 0};
    if (!::GetTextExtentPoint32A(dc->m_hDC, text.data(), static_cast<int>(text.size()), &s)) return false;
    w = s.cx;
    return true;
  });
}

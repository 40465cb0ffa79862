#include "base/drawhelpers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <strings.h>

namespace {

// a * b / c rounded to nearest (halves away from zero), as the window system's MulDiv.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  std::int64_t p = static_cast<std::int64_t>(a) * b;
  std::int64_t q = (p < 0) != (c < 0) ? (p - c / 2) / c : (p + c / 2) / c;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}

int Clamp(int v) { return std::clamp(v, 0, 255); }

COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(Clamp(r) | (Clamp(g) << 8) | (Clamp(b) << 16)); }

std::atomic<bool> g_gradients{true};

}  // namespace

COLORREF ScaleColor(COLORREF c, int num, int den) {
  int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return Rgb(MulDivRound(r, num, den), MulDivRound(g, num, den), MulDivRound(b, num, den));
}

COLORREF BlendColor(COLORREF from, COLORREF to, int num, int den) {
  auto ch = [&](int shift) {
    int f = static_cast<int>((from >> shift) & 0xFF), t = static_cast<int>((to >> shift) & 0xFF);
    return f + MulDivRound(t - f, num, den);
  };
  return Rgb(ch(0), ch(8), ch(16));
}

namespace kv {

void SetGradientBackgrounds(bool on) { g_gradients = on; }
bool GradientBackgrounds() { return g_gradients; }

PatternPeriods PatternPeriodsOf(int kind) {
  switch (kind) {
    case 0: return {2, 2};
    case 1: return {3, 2};
    default: return {1, 1};
  }
}

bool PatternDotAt(int kind, int x, int y) {
  auto mod = [](int v, int m) { return ((v % m) + m) % m; };
  switch (kind) {
    case 0: return mod(x, 2) == mod(y, 2);
    case 1: {
      if (mod(y, 2) != 0) return false;
      // Dotted rows 0, 2, 4... start at columns 0, 1, 2, 0...
      int first = mod(y / 2, 3);
      return mod(x - first, 3) == 0;
    }
    default: return true;
  }
}

RECT PlaceTextBox(const RECT& rect, SIZE text, UINT flags) {
  RECT box{rect.left, rect.top, rect.left + text.cx, rect.top + text.cy};
  int freeW = (rect.right - rect.left) - text.cx, freeH = (rect.bottom - rect.top) - text.cy;
  int dx = 0, dy = 0;
  if (flags & kTextVCenter) dy = freeH / 2;
  if (flags & kTextCenter) dx = freeW / 2;
  else if (flags & kTextRight) dx = freeW - 2;
  box.left += dx, box.right += dx, box.top += dy, box.bottom += dy;
  box.left = std::max(box.left, rect.left);
  box.top = std::max(box.top, rect.top);
  box.right = std::min(box.right, rect.right);
  box.bottom = std::min(box.bottom, rect.bottom);
  if (box.right < box.left) box.right = box.left;
  if (box.bottom < box.top) box.bottom = box.top;
  return box;
}

}  // namespace kv

CFileTypeExtensions::CFileTypeExtensions(int count) : m_count(std::max(0, count)), m_ext(static_cast<size_t>(std::max(0, count))) {}

BOOL CFileTypeExtensions::SetDefExt(LPCSTR ext, int index) {
  if (index < 0 || index >= m_count) return FALSE;
  CString e = ext ? ext : "";
  if (!e.IsEmpty() && e[0] != '.') e = CString(".") + e;
  m_ext[static_cast<size_t>(index)] = e;
  return TRUE;
}

CString CFileTypeExtensions::GetDefExt(int index) const {
  return index >= 0 && index < m_count ? m_ext[static_cast<size_t>(index)] : CString();
}

int CFileTypeExtensions::FindType(const CString& extWithDot) const {
  if (extWithDot.IsEmpty()) return -1;
  for (int i = 0; i < m_count; ++i)
    if (!m_ext[static_cast<size_t>(i)].IsEmpty() && strcasecmp(m_ext[static_cast<size_t>(i)].GetString(), extWithDot.GetString()) == 0) return i;
  return -1;
}

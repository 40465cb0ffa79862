// Points, sizes and rectangles: CPoint, CSize, CRect over the plain POINT, SIZE and RECT records.
//
// Rectangles follow the window system's convention: left and top are inside, right and bottom
// are just outside, so a rectangle is empty when right <= left or bottom <= top. The classes add
// no data, so a CRect* can stand where a RECT* is expected and back.
#pragma once

#include <algorithm>

#include "platform/win/types.h"

// ---- plain-record helpers (the flat API) ----------------------------------------------------

inline BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
inline BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
inline BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
inline BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
inline BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
inline BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
inline BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
inline BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
// The overlap of a and b; FALSE (and an empty result) when they do not overlap.
inline BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
// The smallest rectangle holding both; an empty operand is ignored.
inline BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  if (IsRectEmpty(a)) {
    *dst = *b;
    return TRUE;
  }
  if (IsRectEmpty(b)) {
    *dst = *a;
    return TRUE;
  }
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}
// a minus b, when the rest is still one rectangle; otherwise a unchanged.
inline BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    }
  }
  *dst = r;
  return !IsRectEmpty(dst);
}

// ---- classes ----------------------------------------------------------------------------------

class CSize;
class CRect;

class CPoint : public POINT {
 public:
  CPoint() noexcept : POINT{0, 0} {}
  CPoint(int x_, int y_) noexcept : POINT{x_, y_} {}
  CPoint(POINT p) noexcept : POINT(p) {}
  CPoint(SIZE s) noexcept : POINT{s.cx, s.cy} {}
  // The low and high signed 16 bits of a message parameter.
  explicit CPoint(LPARAM l) noexcept
      : POINT{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))} {}

  void Offset(int dx, int dy) noexcept { x += dx, y += dy; }
  void Offset(POINT p) noexcept { Offset(p.x, p.y); }
  void Offset(SIZE s) noexcept { Offset(s.cx, s.cy); }
  void SetPoint(int x_, int y_) noexcept { x = x_, y = y_; }

  bool operator==(POINT p) const noexcept { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const noexcept { return !(*this == p); }
  void operator+=(SIZE s) noexcept { Offset(s); }
  void operator-=(SIZE s) noexcept { Offset(-s.cx, -s.cy); }
  void operator+=(POINT p) noexcept { Offset(p); }
  void operator-=(POINT p) noexcept { Offset(-p.x, -p.y); }
  CPoint operator+(SIZE s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
  CPoint operator-() const noexcept { return CPoint(-x, -y); }
  CPoint operator+(POINT p) const noexcept { return CPoint(x + p.x, y + p.y); }
  inline CSize operator-(POINT p) const noexcept;
  inline CRect operator+(const RECT* r) const noexcept;
  inline CRect operator-(const RECT* r) const noexcept;
};

class CSize : public SIZE {
 public:
  CSize() noexcept : SIZE{0, 0} {}
  CSize(int cx_, int cy_) noexcept : SIZE{cx_, cy_} {}
  CSize(SIZE s) noexcept : SIZE(s) {}
  CSize(POINT p) noexcept : SIZE{p.x, p.y} {}
  // Low 16 bits to cx, high 16 bits to cy, each sign-extended.
  explicit CSize(DWORD packed) noexcept
      : SIZE{static_cast<SHORT>(LOWORD(packed)), static_cast<SHORT>(HIWORD(packed))} {}

  void SetSize(int cx_, int cy_) noexcept { cx = cx_, cy = cy_; }
  bool operator==(SIZE s) const noexcept { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const noexcept { return !(*this == s); }
  void operator+=(SIZE s) noexcept { cx += s.cx, cy += s.cy; }
  void operator-=(SIZE s) noexcept { cx -= s.cx, cy -= s.cy; }
  CSize operator+(SIZE s) const noexcept { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const noexcept { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const noexcept { return CSize(-cx, -cy); }
  CPoint operator+(POINT p) const noexcept { return CPoint(cx + p.x, cy + p.y); }
  CPoint operator-(POINT p) const noexcept { return CPoint(cx - p.x, cy - p.y); }
};

class CRect : public RECT {
 public:
  CRect() noexcept : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) noexcept : RECT{l, t, r, b} {}
  CRect(const RECT& r) noexcept : RECT(r) {}
  CRect(const RECT* r) noexcept : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
  CRect(POINT p, SIZE s) noexcept : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT topLeft, POINT bottomRight) noexcept : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  int Width() const noexcept { return right - left; }
  int Height() const noexcept { return bottom - top; }
  CSize Size() const noexcept { return CSize(Width(), Height()); }
  CPoint& TopLeft() noexcept { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() noexcept { return *reinterpret_cast<CPoint*>(&right); }
  const CPoint& TopLeft() const noexcept { return *reinterpret_cast<const CPoint*>(&left); }
  const CPoint& BottomRight() const noexcept { return *reinterpret_cast<const CPoint*>(&right); }
  CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }

  operator RECT*() noexcept { return this; }
  operator const RECT*() const noexcept { return this; }

  BOOL IsRectEmpty() const noexcept { return ::IsRectEmpty(this); }
  BOOL IsRectNull() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const noexcept { return ::PtInRect(this, p); }
  BOOL EqualRect(const RECT* r) const noexcept { return ::EqualRect(this, r); }

  void SetRect(int l, int t, int r, int b) noexcept { left = l, top = t, right = r, bottom = b; }
  void SetRect(POINT tl, POINT br) noexcept { SetRect(tl.x, tl.y, br.x, br.y); }
  void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
  void CopyRect(const RECT* r) noexcept { if (r) *static_cast<RECT*>(this) = *r; }

  void InflateRect(int d) noexcept { ::InflateRect(this, d, d); }
  void InflateRect(int dx, int dy) noexcept { ::InflateRect(this, dx, dy); }
  void InflateRect(SIZE s) noexcept { ::InflateRect(this, s.cx, s.cy); }
  void InflateRect(const RECT* r) noexcept {
    left -= r->left, top -= r->top, right += r->right, bottom += r->bottom;
  }
  void InflateRect(int l, int t, int r, int b) noexcept { left -= l, top -= t, right += r, bottom += b; }
  void DeflateRect(int d) noexcept { ::InflateRect(this, -d, -d); }
  void DeflateRect(int dx, int dy) noexcept { ::InflateRect(this, -dx, -dy); }
  void DeflateRect(SIZE s) noexcept { ::InflateRect(this, -s.cx, -s.cy); }
  void DeflateRect(const RECT* r) noexcept {
    left += r->left, top += r->top, right -= r->right, bottom -= r->bottom;
  }
  void DeflateRect(int l, int t, int r, int b) noexcept { left += l, top += t, right -= r, bottom -= b; }

  void OffsetRect(int dx, int dy) noexcept { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) noexcept { ::OffsetRect(this, p.x, p.y); }
  void OffsetRect(SIZE s) noexcept { ::OffsetRect(this, s.cx, s.cy); }
  void MoveToX(int x) noexcept { right += x - left, left = x; }
  void MoveToY(int y) noexcept { bottom += y - top, top = y; }
  void MoveToXY(int x, int y) noexcept { MoveToX(x), MoveToY(y); }
  void MoveToXY(POINT p) noexcept { MoveToXY(p.x, p.y); }

  void NormalizeRect() noexcept {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  BOOL IntersectRect(const RECT* a, const RECT* b) noexcept { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(const RECT* a, const RECT* b) noexcept { return ::UnionRect(this, a, b); }
  BOOL SubtractRect(const RECT* a, const RECT* b) noexcept { return ::SubtractRect(this, a, b); }

  bool operator==(const RECT& r) const noexcept { return ::EqualRect(this, &r) != 0; }
  bool operator!=(const RECT& r) const noexcept { return !(*this == r); }
  void operator+=(POINT p) noexcept { OffsetRect(p); }
  void operator-=(POINT p) noexcept { OffsetRect(-p.x, -p.y); }
  void operator+=(SIZE s) noexcept { OffsetRect(s); }
  void operator-=(SIZE s) noexcept { OffsetRect(-s.cx, -s.cy); }
  void operator&=(const RECT& r) noexcept { IntersectRect(this, &r); }
  void operator|=(const RECT& r) noexcept { UnionRect(this, &r); }
  CRect operator+(POINT p) const noexcept { CRect r(*this); r.OffsetRect(p); return r; }
  CRect operator-(POINT p) const noexcept { CRect r(*this); r.OffsetRect(-p.x, -p.y); return r; }
  CRect operator+(SIZE s) const noexcept { CRect r(*this); r.OffsetRect(s); return r; }
  CRect operator-(SIZE s) const noexcept { CRect r(*this); r.OffsetRect(-s.cx, -s.cy); return r; }
  CRect operator&(const RECT& o) const noexcept { CRect r; r.IntersectRect(this, &o); return r; }
  CRect operator|(const RECT& o) const noexcept { CRect r; r.UnionRect(this, &o); return r; }
};

inline CSize CPoint::operator-(POINT p) const noexcept { return CSize(x - p.x, y - p.y); }
inline CRect CPoint::operator+(const RECT* r) const noexcept { CRect c(r); c.OffsetRect(x, y); return c; }
inline CRect CPoint::operator-(const RECT* r) const noexcept { CRect c(r); c.OffsetRect(-x, -y); return c; }

static_assert(sizeof(CPoint) == sizeof(POINT) && sizeof(CSize) == sizeof(SIZE) && sizeof(CRect) == sizeof(RECT));

// Device contexts: their state and every drawing operation, rendered into 32-bit pixel stores.
//
// Each operation locks the GDI table, resolves the DC's target (a bitmap or a window's backing
// store), builds the effective clip (the window's visible area, the DC's clip region, the
// store's bounds, all in store coordinates) and writes pixels through the raster operation in
// force. Shapes other than one-pixel lines and rectangles are rasterised by Cairo without
// anti-aliasing into a coverage mask first, so every raster operation (XOR, NOT...) applies to
// each pixel exactly once.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <sstream>
#include <strings.h>
#include <unordered_map>

#include "platform/ui/drawingrun.h"
#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/internal/screen.h"
#include "platform/ui/recorder.h"

namespace kv::ui::gdi {

std::string FormatArgs(std::initializer_list<long> values) {
  std::string s;
  for (long v : values) {
    if (!s.empty()) s += ',';
    s += std::to_string(v);
  }
  return s;
}

std::string FormatRect(const RECT& r) { return FormatArgs({r.left, r.top, r.right, r.bottom}); }

namespace {

using Lock = std::lock_guard<GdiMutex>;

// ---- recording ------------------------------------------------------------------------------

// Callers ask first, so that the text of the arguments is made only for a recorder.
bool Recording(const Dc& d) { return d.recorder && d.recordSuppress == 0; }

void Record(Dc& d, const char* name, const std::string& args) {
  if (Recording(d)) d.recorder->Add(DrawCall{name, args});
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Describe(HGDIOBJ h) {
  auto o = Lookup(h);
  if (!o) return "null";
  std::ostringstream os;
  switch (o->kind) {
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*o);
      static const char* styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "null", "insideframe"};
      os << "pen " << styles[p.style] << " " << p.width << " " << FormatColour(p.colour);
      break;
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*o);
      if (b.style == BS_NULL) os << "brush null";
      else if (b.style == BS_PATTERN) os << "brush pattern " << b.patWidth << "x" << b.patHeight;
      else os << "brush " << FormatColour(b.colour);
      break;
    }
    case Kind::Font: {
      auto& f = static_cast<Font&>(*o);
      os << "font \"" << std::string(f.lf.lfFaceName, strnlen(f.lf.lfFaceName, LF_FACESIZE)) << "\" " << f.lf.lfHeight
         << " " << f.lf.lfWeight << (f.lf.lfItalic ? " italic" : "");
      break;
    }
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*o);
      os << "bitmap " << b.width << "x" << b.height << (b.mono ? " mono" : "");
      break;
    }
    case Kind::Palette: os << "palette " << static_cast<Palette&>(*o).entries.size(); break;
    case Kind::Region: os << "region " << FormatRect(static_cast<Region&>(*o).data.Box()); break;
    default: os << "object"; break;
  }
  return os.str();
}

// Only the per-pixel paths, for tests that hold the row-wise paths against them (GdiLock).
bool g_generalPaths = false;

// ---- runs of pixels ------------------------------------------------------------------------------

// Four pixels a store: at the optimisation level the library is built with, the compiler keeps
// plain per-pixel loops scalar, and fills and copies are most of what views draw.
using Quad = std::uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void FillRun(std::uint32_t* p, int n, std::uint32_t v) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) p[i] = v;
    return;
  }
  const Quad q = {v, v, v, v};
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(p + i, &q, sizeof q);
    std::memcpy(p + i + 4, &q, sizeof q);
  }
  if (i + 4 <= n) std::memcpy(p + i, &q, sizeof q), i += 4;
  // The last few pixels: one more store ending at the run's end, over pixels already set.
  if (i < n) std::memcpy(p + n - 4, &q, sizeof q);
}

// dst = src without its top byte.
void CopyRun(std::uint32_t* dst, const std::uint32_t* src, int n) {
  const Quad mask = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad q;
    std::memcpy(&q, src + i, sizeof q);
    q &= mask;
    std::memcpy(dst + i, &q, sizeof q);
  }
  for (; i < n; ++i) dst[i] = src[i] & 0xFFFFFF;
}

// ---- colour arithmetic ------------------------------------------------------------------------

std::uint32_t Rop2(int rop, std::uint32_t p, std::uint32_t d) {
  unsigned t = static_cast<unsigned>(rop - 1) & 15u;
  std::uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r & 0xFFFFFF;
}

std::uint32_t Rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  unsigned t = (rop >> 16) & 0xFF;
  switch (t) {  // the common ones directly
    case 0xCC: return s & 0xFFFFFF;
    case 0xF0: return p & 0xFFFFFF;
    case 0x88: return (s & d) & 0xFFFFFF;
    case 0xEE: return (s | d) & 0xFFFFFF;
    case 0x66: return (s ^ d) & 0xFFFFFF;
    case 0x55: return ~d & 0xFFFFFF;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    default: break;
  }
  std::uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((t >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r & 0xFFFFFF;
}

bool RopUsesSource(DWORD rop) {
  unsigned t = (rop >> 16) & 0xFF;
  return ((t >> 2) & 0x33) != (t & 0x33);
}
bool RopUsesPattern(DWORD rop) {
  unsigned t = (rop >> 16) & 0xFF;
  return ((t >> 4) & 0x0F) != (t & 0x0F);
}

std::uint32_t Mono(std::uint32_t px) {
  unsigned sum = ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF);
  return sum >= 384 ? 0xFFFFFF : 0;
}

// Each channel (d * (255 - a) + s * a + 127) / 255, red and blue side by side in 16-bit lanes;
// v / 255 is (v + 1 + (v >> 8)) >> 8 for every v a channel can reach.
[[gnu::always_inline]] inline std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, unsigned a) {
  std::uint32_t rb = (dst & 0xFF00FFu) * (255 - a) + (src & 0xFF00FFu) * a + 0x7F007Fu;
  rb = ((rb + ((rb >> 8) & 0xFF00FFu) + 0x10001u) >> 8) & 0xFF00FFu;
  std::uint32_t g = ((dst >> 8) & 0xFFu) * (255 - a) + ((src >> 8) & 0xFFu) * a + 127;
  g = (g + 1 + (g >> 8)) >> 8;
  return rb | (g << 8);
}

// ---- the canvas: a locked target with its clip --------------------------------------------------

// The DC's palette (GdiLock held), or null.
const Palette* DcPalette(Dc& d) { return PeekAs<Palette>(d.st.palette, Kind::Palette); }

// A colour of the DC as a pixel: its palette is looked up for palette indices only.
[[gnu::always_inline]] inline std::uint32_t DcPixel(Dc& d, COLORREF c) {
  return (c & 0xFF000000u) == 0x01000000u ? ToPixel(c, DcPalette(d)) : ToPixel(c);
}

// The pixels a DC draws on (a memory DC's bitmap, a window's backing store, none for the
// display) and where its device origin lies in them.
// The store lives while GdiLock is held: a bitmap is deleted, and a window DC (which holds its
// store) released, only under it.
struct DcStore {
  PixelStore* store = nullptr;
  POINT origin{0, 0};
};

[[gnu::always_inline]] inline DcStore StoreOf(Dc& d) {
  DcStore t;
  if (d.type == Dc::Type::Memory) t.store = PeekAs<Bitmap>(d.st.bitmap, Kind::Bitmap);
  else if (d.type == Dc::Type::Window) t = DcStore{d.target.store.get(), d.target.origin};
  return t;
}

// Logical coordinates of a DC to store coordinates.
[[gnu::always_inline]] inline POINT LogicalToStore(const Dc& d, POINT origin, int x, int y) {
  return POINT{x - d.st.windowOrg.x + d.st.viewportOrg.x + origin.x, y - d.st.windowOrg.y + d.st.viewportOrg.y + origin.y};
}

// a overlapped with b into *out; false when they do not overlap (*out is then not a rectangle to
// use). The clip tests of every drawing call: kept to the few compares they need.
[[gnu::always_inline]] inline bool Overlap(RECT* out, const RECT& a, const RECT& b) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

class Canvas {
 public:
  explicit Canvas(Dc& d) : d_(d) {
    DcStore t = StoreOf(d);
    store_ = t.store;
    origin_ = t.origin;
    if (!store_) return;
    s_ = store_->Lock();
    if (!s_.Valid()) return;
    RECT bounds{0, 0, s_.width, s_.height};
    const RegionData* visible = d.type == Dc::Type::Window ? &d.target.visible : nullptr;
    const RegionData* own = d.st.clip ? &*d.st.clip : nullptr;
    if ((!visible || visible->Rects().size() <= 1) && (!own || own->Rects().size() <= 1)) {
      // A clip of one rectangle (or none) stays a rectangle, without a region to build.
      RECT r = bounds;
      for (const RegionData* g : {visible, own}) {
        if (!g) continue;
        RECT q = g->Empty() ? RECT{0, 0, 0, 0} : g->Rects()[0];
        OffsetRect(&q, origin_.x, origin_.y);
        if (!Overlap(&r, r, q)) r = RECT{0, 0, 0, 0};
      }
      one_ = r;
      simple_ = true;
      ok_ = !IsRectEmpty(&r);
      return;
    }
    if (d.type == Dc::Type::Window) {
      clip_ = d.target.visible;
      clip_.Offset(origin_.x, origin_.y);
      clip_.IntersectRect(bounds);
    } else {
      clip_.Set(bounds);
    }
    if (d.st.clip) {
      RegionData c = *d.st.clip;
      c.Offset(origin_.x, origin_.y);
      clip_ &= c;
    }
    ok_ = !clip_.Empty();
  }
  ~Canvas() {
    if (store_) store_->Unlock(any_ ? &written_ : nullptr);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool Ok() const { return ok_; }
  // The clip is one rectangle (or none).
  bool OneRect() const { return simple_; }
  Surface& S() { return s_; }
  RECT ClipBox() const { return simple_ ? one_ : clip_.Box(); }
  Dc& D() { return d_; }

  const PixelStore* Store() const { return store_; }

  // Logical to store coordinates.
  [[gnu::always_inline]] POINT ToStore(int x, int y) const { return LogicalToStore(d_, origin_, x, y); }
  [[gnu::always_inline]] RECT ToStore(const RECT& r) const {
    POINT a = ToStore(r.left, r.top), b = ToStore(r.right, r.bottom);
    return RECT{a.x, a.y, b.x, b.y};
  }
  // Store to device coordinates (brush origins are device-relative).
  POINT StoreToDevice(int x, int y) const { return POINT{x - origin_.x, y - origin_.y}; }

  [[gnu::always_inline]] void Mark(const RECT& r) {
    if (!any_) {
      written_ = r, any_ = true;
    } else if (r.left < r.right && r.top < r.bottom && written_.left < written_.right && written_.top < written_.bottom) {
      written_ = RECT{std::min(written_.left, r.left), std::min(written_.top, r.top), std::max(written_.right, r.right),
                      std::max(written_.bottom, r.bottom)};
    } else {
      UnionRect(&written_, &written_, &r);
    }
  }
  void MarkPixel(int x, int y) { Mark(RECT{x, y, x + 1, y + 1}); }

  bool Visible(int x, int y) const { return simple_ ? PtInRect(&one_, POINT{x, y}) != FALSE : clip_.Contains(x, y); }

  // Calls f(piece) for each part of `area` inside one rectangle of the clip; marks the parts.
  template <class F>
  void ForEachPiece(const RECT& area, F f) {
    RECT a{std::min(area.left, area.right), std::min(area.top, area.bottom), std::max(area.left, area.right),
           std::max(area.top, area.bottom)};
    const RECT* begin = simple_ ? &one_ : clip_.Rects().data();
    const RECT* end = simple_ ? &one_ + (ok_ ? 1 : 0) : begin + clip_.Rects().size();
    for (const RECT* c = begin; c != end; ++c) {
      RECT i;
      if (!Overlap(&i, *c, a)) continue;
      f(static_cast<const RECT&>(i));
      Mark(i);
    }
  }

  // Calls f(x, y) for each store pixel of `area` inside the clip; marks what it touches.
  template <class F>
  void ForEach(const RECT& area, F f) {
    ForEachPiece(area, [&](const RECT& i) {
      for (int y = i.top; y < i.bottom; ++y)
        for (int x = i.left; x < i.right; ++x) f(x, y);
    });
  }

  // Sets each store pixel of `area` inside the clip to px.
  void Fill(const RECT& area, std::uint32_t px) {
    if (simple_) {
      ForEachPiece(area, [&](const RECT& i) {
        std::uint32_t* row = s_.Row(i.top) + i.left;
        const int n = i.right - i.left;
        if (n == 1) {  // a column: frames and grid lines
          for (int y = i.top; y < i.bottom; ++y, row += s_.stride) *row = px;
          return;
        }
        for (int y = i.top; y < i.bottom; ++y, row += s_.stride) FillRun(row, n, px);
      });
      return;
    }
    // Row by row across each band of the clip, so that the writes run along the store's rows.
    RECT a{std::min(area.left, area.right), std::min(area.top, area.bottom), std::max(area.left, area.right),
           std::max(area.top, area.bottom)};
    const std::vector<RECT>& rs = clip_.Rects();
    for (size_t b = 0, e = 0; b < rs.size(); b = e) {
      while (e < rs.size() && rs[e].top == rs[b].top && rs[e].bottom == rs[b].bottom) ++e;
      const int top = std::max<int>(rs[b].top, a.top), bottom = std::min<int>(rs[b].bottom, a.bottom);
      if (top >= bottom) continue;
      for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = s_.Row(y);
        for (size_t k = b; k < e; ++k) {
          const int l = std::max<int>(rs[k].left, a.left), r = std::min<int>(rs[k].right, a.right);
          if (l < r) FillRun(row + l, r - l, px);
        }
      }
      for (size_t k = b; k < e; ++k) {
        RECT i;
        if (IntersectRect(&i, &rs[k], &a)) Mark(i);
      }
    }
  }

  std::uint32_t Quant(std::uint32_t px) const { return s_.mono ? Mono(px) : px; }

 private:
  Dc& d_;
  PixelStore* store_ = nullptr;  // GdiLock held
  Surface s_;
  POINT origin_{0, 0};
  RegionData clip_;  // when the clip is not one rectangle
  RECT one_{0, 0, 0, 0};
  bool simple_ = false;
  bool ok_ = false;
  bool any_ = false;
  RECT written_{0, 0, 0, 0};
};

// ---- pens and brushes as drawn ------------------------------------------------------------------

struct PenDraw {
  bool null = false;
  int width = 1;
  int style = PS_SOLID;
  std::uint32_t px = 0;
  const std::vector<int>* pattern = nullptr;
};

const std::vector<int>* PatternOf(int style) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return &dash;
    case PS_DOT: return &dot;
    case PS_DASHDOT: return &dashdot;
    case PS_DASHDOTDOT: return &dashdotdot;
    default: return nullptr;
  }
}

// GdiLock held (a Canvas is made under it).
PenDraw CurrentPen(Canvas& c) {
  Dc& d = c.D();
  const Pen* pen = PeekAs<Pen>(d.st.pen, Kind::Pen);
  if (!pen) pen = PeekAs<Pen>(GetStockObject(BLACK_PEN), Kind::Pen);
  PenDraw p;
  p.null = pen->style == PS_NULL;
  p.width = pen->width;
  p.style = pen->style;
  p.px = c.Quant(DcPixel(d, pen->colour));
  p.pattern = PatternOf(pen->style);
  return p;
}

std::shared_ptr<Brush> CurrentBrush(Dc& d) {
  auto b = LookupAs<Brush>(d.st.brush, Kind::Brush);
  if (!b) b = LookupAs<Brush>(GetStockObject(WHITE_BRUSH), Kind::Brush);
  return b;
}

std::shared_ptr<Brush> BrushFromHandle(HBRUSH h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 1 && v <= static_cast<std::uintptr_t>(KV_SYSCOLOR_COUNT)) return LookupAs<Brush>(GetSysColorBrush(static_cast<int>(v - 1)), Kind::Brush);
  return LookupAs<Brush>(h, Kind::Brush);
}

// The pattern colour of a brush at a store pixel.
struct BrushSampler {
  const Brush* b = nullptr;
  std::uint32_t solid = 0;
  std::uint32_t fg = 0, bg = 0xFFFFFF;
  POINT org{0, 0};
  bool null = true;

  BrushSampler(Canvas& c, const Brush* brush) : b(brush) {
    if (!brush || brush->style == BS_NULL) return;
    null = false;
    Dc& d = c.D();
    auto pal = DcPalette(d);
    std::uint32_t colour = brush->sysColour >= 0 ? SysPixel(brush->sysColour) : ToPixel(brush->colour, pal);
    solid = c.Quant(colour);
    fg = c.Quant(ToPixel(d.st.textColour, pal));
    bg = c.Quant(ToPixel(d.st.bkColour, pal));
    org = d.st.brushOrg;
  }
  // The same colour at every pixel.
  bool Solid() const { return null || b->style != BS_PATTERN || b->pattern.empty(); }
  std::uint32_t At(Canvas& c, int sx, int sy) const {
    if (null) return 0;
    if (b->style != BS_PATTERN || b->pattern.empty()) return solid;
    POINT dp = c.StoreToDevice(sx, sy);
    int px = ((dp.x - org.x) % b->patWidth + b->patWidth) % b->patWidth;
    int py = ((dp.y - org.y) % b->patHeight + b->patHeight) % b->patHeight;
    std::uint32_t v = b->pattern[static_cast<size_t>(py) * b->patWidth + px];
    if (b->patMono) return v ? bg : fg;
    return c.Quant(v);
  }
};

void PutRop2(Canvas& c, int x, int y, std::uint32_t px, int rop) {
  std::uint32_t& dst = c.S().At(x, y);
  dst = c.Quant(Rop2(rop, px, dst & 0xFFFFFF));
}

// Fills a store rectangle with a brush through ROP2 (the filled part of shapes).
void FillArea(Canvas& c, const RECT& area, const Brush* brush, int rop) {
  BrushSampler bs(c, brush);
  if (bs.null) return;
  if (bs.Solid() && rop == R2_COPYPEN && !g_generalPaths) {
    c.Fill(area, bs.solid);
    return;
  }
  c.ForEach(area, [&](int x, int y) { PutRop2(c, x, y, bs.At(c, x, y), rop); });
}

// Fills with a brush, plain copy (FillRect, PatBlt PATCOPY).
void PaintArea(Canvas& c, const RECT& area, const Brush* brush) {
  BrushSampler bs(c, brush);
  if (bs.null) return;
  if (bs.Solid() && !g_generalPaths) {
    c.Fill(area, bs.solid);
    return;
  }
  c.ForEach(area, [&](int x, int y) { c.S().At(x, y) = bs.At(c, x, y); });
}

// ---- one-pixel lines ---------------------------------------------------------------------------

void PlotPen(Canvas& c, int x, int y, const PenDraw& p, int phase) {
  if (!c.Visible(x, y)) return;
  Dc& d = c.D();
  if (p.pattern) {
    int total = 0;
    for (int v : *p.pattern) total += v;
    int pos = phase % total, seg = 0;
    while (pos >= (*p.pattern)[seg]) pos -= (*p.pattern)[seg++];
    if (seg % 2 == 1) {
      if (d.st.bkMode != OPAQUE) return;
      PutRop2(c, x, y, c.Quant(ToPixel(d.st.bkColour, DcPalette(d))), d.st.rop2);
      c.MarkPixel(x, y);
      return;
    }
  }
  PutRop2(c, x, y, p.px, d.st.rop2);
  c.MarkPixel(x, y);
}

// Bresenham from a to b in store coordinates, leaving out b.
void ThinLine(Canvas& c, POINT a, POINT b, const PenDraw& p, int& phase) {
  if ((a.x == b.x) != (a.y == b.y) && !p.pattern && c.D().st.rop2 == R2_COPYPEN && !g_generalPaths) {
    // A solid copy along a row or a column (frames, grids): one span.
    const int n = a.x == b.x ? std::abs(b.y - a.y) : std::abs(b.x - a.x);
    RECT span = a.x == b.x ? (a.y < b.y ? RECT{a.x, a.y, a.x + 1, b.y} : RECT{a.x, b.y + 1, a.x + 1, a.y + 1})
                           : (a.x < b.x ? RECT{a.x, a.y, b.x, a.y + 1} : RECT{b.x + 1, a.y, a.x + 1, a.y + 1});
    c.Fill(span, c.Quant(p.px & 0xFFFFFF));
    phase += n;
    return;
  }
  int x0 = a.x, y0 = a.y;
  int dx = std::abs(b.x - x0), sx = x0 < b.x ? 1 : -1;
  int dy = -std::abs(b.y - y0), sy = y0 < b.y ? 1 : -1;
  int err = dx + dy;
  while (!(x0 == b.x && y0 == b.y)) {
    PlotPen(c, x0, y0, p, phase++);
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// ---- Cairo coverage masks -------------------------------------------------------------------------

struct Mask {
  RECT box{0, 0, 0, 0};
  std::vector<std::uint8_t> a;  // rows of `stride` bytes
  int stride = 0;
  bool At(int x, int y) const {
    if (x < box.left || y < box.top || x >= box.right || y >= box.bottom) return false;
    return a[static_cast<size_t>(y - box.top) * stride + (x - box.left)] >= 128;
  }
};

// Cairo draws straight into the mask's bytes.
Mask MakeMask(RECT box, const std::function<void(cairo_t*)>& draw) {
  Mask m;
  m.box = box;
  int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 64LL * 1024 * 1024) {
    m.box = RECT{0, 0, 0, 0};
    return m;
  }
  m.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  m.a.assign(static_cast<size_t>(m.stride) * h, 0);
  cairo_surface_t* surf = cairo_image_surface_create_for_data(m.a.data(), CAIRO_FORMAT_A8, w, h, m.stride);
  cairo_t* cr = cairo_create(surf);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, -box.left, -box.top);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  draw(cr);
  cairo_surface_flush(surf);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  return m;
}

// Pixels of `m` moved by `at` (minus `minus`, when given) with the pen colour through ROP2.
void CompositePen(Canvas& c, const Mask& m, std::uint32_t px, const Mask* minus = nullptr, POINT at = {0, 0}) {
  int rop = c.D().st.rop2;
  RECT box = m.box;
  OffsetRect(&box, at.x, at.y);
  if (rop == R2_COPYPEN && !minus && !g_generalPaths) {
    // The pen colour where the mask is set, row by row (ROP2 copy of a quantised colour).
    const std::uint32_t v = c.Quant(px & 0xFFFFFF);
    c.ForEachPiece(box, [&](const RECT& i) {
      for (int y = i.top; y < i.bottom; ++y) {
        const std::uint8_t* a = m.a.data() + static_cast<size_t>(y - box.top) * m.stride - box.left;
        std::uint32_t* row = c.S().Row(y);
        for (int x = i.left; x < i.right;) {
          // A stroke's mask is mostly empty: eight empty pixels at a time.
          std::uint64_t eight;
          if (x + 8 <= i.right && (std::memcpy(&eight, a + x, 8), eight == 0)) {
            x += 8;
            continue;
          }
          if (a[x] >= 128) row[x] = v;
          ++x;
        }
      }
    });
    return;
  }
  c.ForEach(box, [&](int x, int y) {
    if (m.At(x - at.x, y - at.y) && !(minus && minus->At(x, y))) PutRop2(c, x, y, px, rop);
  });
}

// The brush where `m` is set and `minus` is not, both moved by `at`.
void CompositeBrush(Canvas& c, const Mask& m, const Brush* brush, const Mask* minus = nullptr, POINT at = {0, 0}) {
  BrushSampler bs(c, brush);
  if (bs.null) return;
  int rop = c.D().st.rop2;
  RECT box = m.box;
  OffsetRect(&box, at.x, at.y);
  if (rop == R2_COPYPEN && bs.Solid() && !g_generalPaths) {
    // A solid copy, row by row (ROP2 copy of a quantised colour).
    const std::uint32_t v = c.Quant(bs.solid & 0xFFFFFF);
    c.ForEachPiece(box, [&](const RECT& i) {
      for (int y = i.top; y < i.bottom; ++y) {
        const std::uint8_t* a = m.a.data() + static_cast<size_t>(y - box.top) * m.stride - box.left;
        std::uint32_t* row = c.S().Row(y);
        for (int x = i.left; x < i.right; ++x)
          if (a[x] >= 128 && !(minus && minus->At(x - at.x, y - at.y))) row[x] = v;
      }
    });
    return;
  }
  c.ForEach(box, [&](int x, int y) {
    if (m.At(x - at.x, y - at.y) && !(minus && minus->At(x - at.x, y - at.y))) PutRop2(c, x, y, bs.At(c, x, y), rop);
  });
}

RECT Grow(RECT r, int d) {
  InflateRect(&r, d, d);
  return r;
}

void WideStroke(Canvas& c, const std::vector<POINT>& pts, bool closed, const PenDraw& p) {
  if (pts.size() < 2) return;
  RECT box{pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y + 1};
  for (auto& q : pts) {
    RECT r{q.x, q.y, q.x + 1, q.y + 1};
    UnionRect(&box, &box, &r);
  }
  const RECT mbox = Grow(box, p.width);
  // The mask depends on the points relative to its box only (Cairo sees the same path after the
  // translation), so strokes drawn again elsewhere, as each control of a row draws its own, take
  // it from a few kept (GdiLock held).
  struct Kept {
    int width;
    bool closed;
    std::vector<POINT> rel;
    Mask mask;
  };
  static std::vector<Kept> kept;
  static size_t nextSlot = 0;
  std::vector<POINT> rel(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) rel[i] = POINT{pts[i].x - mbox.left, pts[i].y - mbox.top};
  auto same = [&](const Kept& k) {
    if (k.width != p.width || k.closed != closed || k.rel.size() != rel.size()) return false;
    for (size_t i = 0; i < rel.size(); ++i)
      if (k.rel[i].x != rel[i].x || k.rel[i].y != rel[i].y) return false;
    return true;
  };
  auto stroke = [&](cairo_t* cr) {
    cairo_set_line_width(cr, p.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    if (closed) cairo_close_path(cr);
    cairo_stroke(cr);
  };
  auto it = g_generalPaths ? kept.end() : std::find_if(kept.begin(), kept.end(), same);
  if (it == kept.end()) {
    Mask m = MakeMask(mbox, stroke);
    constexpr long long kKeptArea = 16384;  // pixels of a mask worth keeping
    if (g_generalPaths || static_cast<long long>(mbox.right - mbox.left) * (mbox.bottom - mbox.top) > kKeptArea) {
      CompositePen(c, m, p.px);
      return;
    }
    OffsetRect(&m.box, -mbox.left, -mbox.top);
    constexpr size_t kKept = 32;
    Kept k{p.width, closed, std::move(rel), std::move(m)};
    if (kept.size() < kKept) {
      kept.push_back(std::move(k));
      it = kept.end() - 1;
    } else {
      it = kept.begin() + static_cast<std::ptrdiff_t>(nextSlot);
      *it = std::move(k);
      nextSlot = (nextSlot + 1) % kKept;
    }
  }
  CompositePen(c, it->mask, p.px, nullptr, POINT{mbox.left, mbox.top});
}

// A polyline in store coordinates with the current pen.
void StrokePolyline(Canvas& c, const std::vector<POINT>& pts, bool closed) {
  PenDraw p = CurrentPen(c);
  if (p.null || pts.size() < 2) return;
  if (p.width > 1) {
    WideStroke(c, pts, closed, p);
    return;
  }
  int phase = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) ThinLine(c, pts[i], pts[i + 1], p, phase);
  if (closed) ThinLine(c, pts.back(), pts.front(), p, phase);
}

// ---- shapes ------------------------------------------------------------------------------------------

RECT Normalized(int l, int t, int r, int b) { return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
  double rx = std::min(ew / 2, (r - l) / 2), ry = std::min(eh / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + std::numbers::pi / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(r - rx, t + ry, -std::numbers::pi / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, std::numbers::pi / 2);
  corner(l + rx, t + ry, std::numbers::pi);
  cairo_close_path(cr);
}

// What a closed shape's masks depend on besides its place: the shape, its box's size, the
// shape's own numbers (a round rectangle's corner), the pen's width and style.
struct ShapeKey {
  int kind = 0;
  int a = 0, b = 0;
  int w = 0, h = 0, pen = 0;
  double inset = 0;
  bool penNull = false;
  bool operator==(const ShapeKey&) const = default;
};

// The masks of shapes drawn lately, at their box's origin: controls draw the same knobs and
// lamps on every paint, and Cairo rasterises a path moved by whole pixels to the same pixels.
struct ShapeMasks {
  ShapeKey key;
  Mask outline, interior;
};

const ShapeMasks& CachedShapeMasks(const ShapeKey& key, RECT mbox, POINT origin,
                                   const std::function<void(cairo_t*, double inset)>& path) {
  static std::vector<ShapeMasks> cache;  // GdiLock held
  static size_t next = 0;
  constexpr size_t kShapes = 64;
  for (const ShapeMasks& m : cache)
    if (m.key == key) return m;
  ShapeMasks m;
  m.key = key;
  if (!key.penNull) {
    m.outline = MakeMask(mbox, [&](cairo_t* cr) {
      cairo_set_line_width(cr, key.pen);
      path(cr, key.inset);
      cairo_stroke(cr);
    });
    OffsetRect(&m.outline.box, -origin.x, -origin.y);
  }
  m.interior = MakeMask(mbox, [&](cairo_t* cr) {
    path(cr, key.inset);
    cairo_fill(cr);
  });
  OffsetRect(&m.interior.box, -origin.x, -origin.y);
  if (cache.size() < kShapes) {
    cache.push_back(std::move(m));
    return cache.back();
  }
  ShapeMasks& slot = cache[next];
  next = (next + 1) % kShapes;
  slot = std::move(m);
  return slot;
}

// A closed shape: the pen outlines `outline` (a path around pixel centres), the brush fills
// `interior`. `inset` is half the pen width for PS_INSIDEFRAME. `key` names the shape
// (ShapeKey's kind and numbers) for the cache of masks.
void DrawShape(Canvas& c, RECT box, ShapeKey key, const std::function<void(cairo_t*, double inset)>& path) {
  Dc& d = c.D();
  PenDraw p = CurrentPen(c);
  auto brush = CurrentBrush(d);
  double inset = (p.style == PS_INSIDEFRAME && p.width > 1) ? p.width / 2.0 : 0.0;
  RECT mbox = Grow(box, p.width + 1);
  key.w = box.right - box.left;
  key.h = box.bottom - box.top;
  key.pen = p.width;
  key.inset = inset;
  key.penNull = p.null;
  const POINT at{box.left, box.top};
  if (!g_generalPaths && static_cast<long long>(mbox.right - mbox.left) * (mbox.bottom - mbox.top) <= 256 * 256) {
    const ShapeMasks& m = CachedShapeMasks(key, mbox, at, path);
    CompositeBrush(c, m.interior, brush.get(), p.null ? nullptr : &m.outline, at);
    if (!p.null) CompositePen(c, m.outline, p.px, nullptr, at);
    return;
  }
  Mask outline;
  if (!p.null) {
    outline = MakeMask(mbox, [&](cairo_t* cr) {
      cairo_set_line_width(cr, p.width);
      path(cr, inset);
      cairo_stroke(cr);
    });
  }
  Mask interior = MakeMask(mbox, [&](cairo_t* cr) {
    path(cr, inset);
    cairo_fill(cr);
  });
  CompositeBrush(c, interior, brush.get(), p.null ? nullptr : &outline);
  if (!p.null) CompositePen(c, outline, p.px);
}

// ---- text -------------------------------------------------------------------------------------------

// Widths, masks and ink boxes of strings measured lately, per face: controls draw the same labels
// on every paint, a long list the same page of rows. A face stays held while its strings are
// kept, so that its address names no other face. When a table is full its entries become the
// older half, still found (and taken back) until the next time it fills: a page of rows just
// over the size is not shaped anew on every paint.
class Widths {
 public:
  void Hold(const std::shared_ptr<FontFace>& face) {
    Lock lock(GdiLock());
    for (auto& k : kept_)
      if (k.face == face) return;
    constexpr size_t kFaces = 8;
    if (kept_.size() >= kFaces) kept_.erase(kept_.begin());
    kept_.push_back(Kept{face});
  }
  int Of(const FontFace& face, const std::string& s) {
    Lock lock(GdiLock());
    Kept* k = KeptOf(face);
    if (!k) return TextWidth(face, s);
    if (const int* w = k->widths.Find(s)) return *w;
    const int w = TextWidth(face, s);
    k->widths.Put(s, w, 1);
    return w;
  }
  // The coverage mask of RenderText with the rows that hold ink, kept the same way when small
  // and shared, not copied: a music page shows the same few glyphs thousands of times.
  struct TextMask {
    std::shared_ptr<const std::vector<std::uint8_t>> mask;
    int w = 0, h = 0;
    int inkTop = 0, inkBottom = 0;
    // Of each row, the columns from its first inked pixel to past its last (both 0 without ink).
    std::shared_ptr<const std::vector<std::pair<int, int>>> inkColumns;
  };
  // Valid while the caller holds GdiLock, until its next call.
  const TextMask& Mask(const FontFace& face, const std::string& s) {
    Lock lock(GdiLock());
    Kept* k = KeptOf(face);
    if (!k) return scratch_ = Render(face, s);
    if (const TextMask* m = k->masks.Find(s)) return *m;
    scratch_ = Render(face, s);
    const TextMask& m = scratch_;
    // Rendering measured the string: its width is the mask's (a cell of no height measures none).
    if (m.h > 0 && !k->widths.Find(s)) k->widths.Put(s, m.w, 1);
    constexpr size_t kMaskBytes = 16384;
    if (m.mask->size() > kMaskBytes) return m;
    k->masks.Put(s, m, m.mask->size() + s.size() + 64);
    return m;
  }
  // InkBox of a string, kept.
  bool Ink(const FontFace& face, const std::string& s, RECT* box, int* advance) {
    Lock lock(GdiLock());
    Kept* k = KeptOf(face);
    if (!k) return InkBox(face, s, box, advance);
    if (const InkEntry* e = k->inks.Find(s)) {
      *box = e->box, *advance = e->advance;
      return e->inked;
    }
    InkEntry e;
    e.inked = InkBox(face, s, &e.box, &e.advance);
    k->inks.Put(s, e, 1);
    *box = e.box, *advance = e.advance;
    return e.inked;
  }

 private:
  static TextMask Render(const FontFace& face, const std::string& s) {
    TextMask m;
    auto mask = std::make_shared<std::vector<std::uint8_t>>(RenderText(face, s, m.w, m.h));
    m.inkTop = m.h, m.inkBottom = 0;
    auto columns = std::make_shared<std::vector<std::pair<int, int>>>(static_cast<size_t>(std::max(m.h, 0)));
    for (int y = 0; y < m.h && m.w > 0; ++y) {
      const std::uint8_t* row = mask->data() + static_cast<size_t>(y) * m.w;
      const auto inked = [](std::uint8_t a) { return a != 0; };
      const std::uint8_t* first = std::find_if(row, row + m.w, inked);
      if (first == row + m.w) continue;
      m.inkTop = std::min(m.inkTop, y), m.inkBottom = y + 1;
      const std::uint8_t* last = std::find_if(std::make_reverse_iterator(row + m.w), std::make_reverse_iterator(first), inked).base();
      (*columns)[static_cast<size_t>(y)] = {static_cast<int>(first - row), static_cast<int>(last - row)};
    }
    if (m.inkTop >= m.inkBottom) m.inkTop = m.inkBottom = 0;
    m.mask = std::move(mask);
    m.inkColumns = std::move(columns);
    return m;
  }
  static constexpr size_t kStrings = 4096;        // per face and table
  static constexpr size_t kMasksBytes = 4u << 20;  // per face
  // Values by string in two halves: the newer, and the older found until the newer fills again.
  // `cost` counts against `budget` (strings, or bytes of masks).
  template <class V>
  struct Table {
    struct Entry {
      V value;
      size_t cost;
    };
    std::unordered_map<std::string, Entry> newer, older;
    size_t used = 0, budget = 0;
    explicit Table(size_t b) : budget(b) {}
    const V* Find(const std::string& s) {
      if (auto it = newer.find(s); it != newer.end()) return &it->second.value;
      auto it = older.find(s);
      if (it == older.end()) return nullptr;
      auto node = older.extract(it);
      Make(node.mapped().cost);
      return &newer.insert(std::move(node)).position->second.value;
    }
    void Put(const std::string& s, const V& v, size_t cost) {
      Make(cost);
      newer.insert_or_assign(s, Entry{v, cost});
    }
    // Room for `cost` in the newer half.
    void Make(size_t cost) {
      if (used + cost > budget) older = std::move(newer), newer.clear(), used = 0;
      used += cost;
    }
  };
  struct InkEntry {
    RECT box{0, 0, 0, 0};
    int advance = 0;
    bool inked = false;
  };
  struct Kept {
    std::shared_ptr<FontFace> face;
    Table<int> widths{kStrings};
    Table<TextMask> masks{kMasksBytes};
    Table<InkEntry> inks{kStrings};
  };
  Kept* KeptOf(const FontFace& face) {
    for (auto& k : kept_)
      if (k.face.get() == &face) return &k;
    return nullptr;
  }
  std::vector<Kept> kept_;
  TextMask scratch_;  // a mask not kept
};

Widths& MeasuredWidths() {
  static Widths* w = new Widths;  // faces may be measured until the end of the process
  return *w;
}

int Width(const FontFace& face, const std::string& s) { return MeasuredWidths().Of(face, s); }

// The face of the DC's font, held by the font object: valid while the caller holds GdiLock.
const std::shared_ptr<FontFace>& CurrentFace(Dc& d) {
  Lock lock(GdiLock());
  Font* f = PeekAs<Font>(d.st.font, Kind::Font);
  if (!f) f = PeekAs<Font>(GetStockObject(SYSTEM_FONT), Kind::Font);
  const std::shared_ptr<FontFace>& face = ResolveFont(*f);
  if (face) MeasuredWidths().Hold(face);
  return face;
}

// Draws the text mask with its cell's top-left at store (x, y).
void BlitTextMask(Canvas& c, int x, int y, const Widths::TextMask& m, std::uint32_t colour, const RECT* clipStore) {
  // Only the rows with ink: a tall cell of a music font is mostly empty.
  RECT area{x, y + m.inkTop, x + m.w, y + m.inkBottom};
  if (area.top >= area.bottom) return;
  if (clipStore && !IntersectRect(&area, &area, clipStore)) return;
  const std::vector<std::uint8_t>& mask = *m.mask;
  const std::vector<std::pair<int, int>>& columns = *m.inkColumns;
  const bool mono = c.S().mono;
  c.ForEachPiece(area, [&](const RECT& i) {
    for (int py = i.top; py < i.bottom; ++py) {
      const auto [inkFrom, inkTo] = columns[static_cast<size_t>(py - y)];
      const int from = std::max<int>(i.left, x + inkFrom), to = std::min<int>(i.right, x + inkTo);
      if (from >= to) continue;
      std::uint32_t* dst = c.S().Row(py) + from;
      const std::uint8_t* cover = mask.data() + static_cast<size_t>(py - y) * m.w + (from - x);
      const std::uint8_t* const end = cover + (to - from);
      if (mono) {
        for (; cover != end; ++cover, ++dst)
          if (*cover >= 128) *dst = colour;
        continue;
      }
      for (; cover != end; ++cover, ++dst) {
        const unsigned a = *cover;
        if (a == 255) *dst = colour;
        else if (a != 0) *dst = Blend(*dst & 0xFFFFFF, colour, a);
      }
    }
  });
}

void FillOpaque(Canvas& c, const RECT& storeRect, std::uint32_t px, const RECT* clipStore) {
  RECT area = storeRect;
  if (clipStore && !IntersectRect(&area, &area, clipStore)) return;
  if (!g_generalPaths) return c.Fill(area, px);
  c.ForEach(area, [&](int x, int y) { c.S().At(x, y) = px; });
}

// Splits UTF-8 into code points (each as its own UTF-8 string).
std::vector<std::string> CodePoints(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    size_t n = ch < 0x80 ? 1 : (ch >> 5) == 6 ? 2 : (ch >> 4) == 14 ? 3 : (ch >> 3) == 30 ? 4 : 1;
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The text output shared by TextOut and ExtTextOut. (x, y) is the reference point in logical
// coordinates; returns the text's width.
int OutputText(Dc& d, int x, int y, UINT options, const RECT* rect, const std::string& text, const INT* widths,
               std::size_t widthCount) {
  Canvas c(d);
  // No text (an opaque fill, as FillSolidRect makes) needs no font.
  const FontFace* face = text.empty() ? nullptr : CurrentFace(d).get();
  const TextMetricsPx m = face ? Metrics(*face) : TextMetricsPx{};
  int w = 0;
  std::vector<std::string> cps;
  // Text drawn into pixels in one run: its mask, whose width is the text's.
  const bool oneMask = !widths && c.Ok() && !text.empty() && !(d.print && !IsPreviewDc(d));
  static const Widths::TextMask none;
  const Widths::TextMask& whole = oneMask ? MeasuredWidths().Mask(*face, text) : none;
  if (widths) {
    cps = CodePoints(text);
    for (size_t i = 0; i < cps.size() && i < widthCount; ++i) w += widths[i];
  } else {
    w = oneMask && whole.h > 0 ? whole.w : face ? Width(*face, text) : 0;
  }
  UINT align = d.st.textAlign;
  if (align & TA_UPDATECP) x = d.st.cur.x, y = d.st.cur.y;
  int left = x;
  if ((align & TA_CENTER) == TA_CENTER) left = x - w / 2;
  else if (align & TA_RIGHT) left = x - w;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE) top = y - m.ascent;
  else if (align & TA_BOTTOM) top = y - m.height;
  if (align & TA_UPDATECP) {
    if ((align & TA_CENTER) == TA_CENTER) {
    } else if (align & TA_RIGHT) d.st.cur.x = x - w;
    else d.st.cur.x = x + w;
  }
  if (!c.Ok()) return w;
  RECT clipStore{};
  const RECT* clip = nullptr;
  if (rect && (options & ETO_CLIPPED)) {
    clipStore = c.ToStore(Normalized(rect->left, rect->top, rect->right, rect->bottom));
    clip = &clipStore;
  }
  std::uint32_t bk = c.Quant(DcPixel(d, d.st.bkColour));
  if (rect && (options & ETO_OPAQUE)) FillOpaque(c, c.ToStore(Normalized(rect->left, rect->top, rect->right, rect->bottom)), bk, nullptr);
  if (text.empty()) return w;
  POINT p = c.ToStore(left, top);
  // Clipped to the rectangle just filled opaque, the cell's background is there already.
  const bool cellFilled = clip != nullptr && (options & ETO_OPAQUE);
  if (d.st.bkMode == OPAQUE && !cellFilled) FillOpaque(c, RECT{p.x, p.y, p.x + w, p.y + m.height}, bk, clip);
  std::uint32_t fg = c.Quant(DcPixel(d, d.st.textColour));
  if (d.print && !IsPreviewDc(d)) {
    // Printed text stays text: it is written into the page's PDF, not into its pixels.
    if (widths) {
      int px = p.x;
      for (size_t i = 0; i < cps.size(); ++i) {
        AddPrintText(d, px, p.y, cps[i], CurrentFace(d), fg, clip);
        px += i < widthCount ? widths[i] : Width(*face, cps[i]);
      }
    } else {
      AddPrintText(d, p.x, p.y, text, CurrentFace(d), fg, clip);
    }
    return w;
  }
  if (widths) {
    int px = p.x;
    for (size_t i = 0; i < cps.size(); ++i) {
      const Widths::TextMask mask = MeasuredWidths().Mask(*face, cps[i]);
      if (mask.w > 0) BlitTextMask(c, px, p.y, mask, fg, clip);
      px += i < widthCount ? widths[i] : mask.w;
    }
  } else if (whole.w > 0) {
    BlitTextMask(c, p.x, p.y, whole, fg, clip);
  }
  return w;
}

// ---- pixel transfer ------------------------------------------------------------------------------------

// Reads source pixels of a DC (store coordinates of the source), converted for the destination.
struct SourceImage {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  std::vector<bool> valid;
  bool mono = false;
};

SourceImage ReadSource(Dc& src, int lx, int ly, int w, int h) {
  SourceImage img;
  img.w = w;
  img.h = h;
  img.px.assign(static_cast<size_t>(w) * h, 0);
  img.valid.assign(static_cast<size_t>(w) * h, false);
  Canvas c(src);
  if (!c.S().Valid()) return img;
  img.mono = c.S().mono;
  POINT o = c.ToStore(lx, ly);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = o.x + x, sy = o.y + y;
      if (sx < 0 || sy < 0 || sx >= c.S().width || sy >= c.S().height) continue;
      img.px[static_cast<size_t>(y) * w + x] = c.S().At(sx, sy) & 0xFFFFFFFFu;
      img.valid[static_cast<size_t>(y) * w + x] = true;
    }
  return img;
}

// ---- row-wise transfer ----------------------------------------------------------------------------

// Source pixels at store coordinates: the pixel (x, y) for x0 <= x < x1, y0 <= y < y1 is
// Row(y)[x - x0].
struct SourceView {
  const std::uint32_t* base = nullptr;
  std::ptrdiff_t stride = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool mono = false;
  const std::uint32_t* Row(int y) const { return base + (y - y0) * stride; }
};

// dst[i] = op(pat, src[i], dst[i]) for a row; only the low 24 bits of each operand reach the
// low 24 bits of the result, so operands need no masking.
// Rows of n pixels, `rows` of them, each pointer moving by its stride (in pixels) from row to row.
template <bool ToMono, class Op>
void RowOp(std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src, std::ptrdiff_t srcStride, int n, int rows,
           std::uint32_t pat, Op op) {
  if (dstStride == n && srcStride == n) n *= rows, rows = 1;  // rows end to end: one run
  for (int r = 0; r < rows; ++r, dst += dstStride, src += srcStride)
    for (int i = 0; i < n; ++i) {
      std::uint32_t v = op(pat, src[i], dst[i]) & 0xFFFFFF;
      dst[i] = ToMono ? Mono(v) : v;
    }
}

using RowFn = void (*)(std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src, std::ptrdiff_t srcStride, int n,
                       int rows, std::uint32_t pat, DWORD rop);

// The row function of a raster operation, chosen once per blit: the operations in daily use as
// plain expressions, the others through the truth table.
template <bool ToMono>
RowFn RowFor(DWORD rop) {
  using U = std::uint32_t;
  switch ((rop >> 16) & 0xFF) {
    case 0xCC:
      if constexpr (!ToMono) {
        return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U, DWORD) {
          for (int r = 0; r < rows; ++r, dst += ds, src += ss) CopyRun(dst, src, n);
        };
      }
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U) { return s; }); };
    case 0x88:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return s & d; }); };
    case 0xEE:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return s | d; }); };
    case 0x66:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return s ^ d; }); };
    case 0x33:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U) { return ~s; }); };
    case 0x44:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return s & ~d; }); };
    case 0x11:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return ~(s | d); }); };
    case 0x22:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return ~s & d; }); };
    case 0xBB:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U s, U d) { return ~s | d; }); };
    case 0xC0:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U p, U s, U) { return p & s; }); };
    case 0xFB:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U p, U s, U d) { return p | ~s | d; }); };
    case 0xB8:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U p, U s, U d) { return (s & d) | (~s & p); }); };
    case 0xE2:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U p, U s, U d) { return (s & p) | (~s & d); }); };
    case 0xF0:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U p, U, U) { return p; }); };
    case 0x5A:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U p, U, U d) { return p ^ d; }); };
    case 0x55:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U, U d) { return ~d; }); };
    case 0x00:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U, U) { return U{0}; }); };
    case 0xFF:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD) { RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [](U, U, U) { return U{0xFFFFFF}; }); };
    default:
      return [](U* dst, std::ptrdiff_t ds, const U* src, std::ptrdiff_t ss, int n, int rows, U pat, DWORD r) {
        RowOp<ToMono>(dst, ds, src, ss, n, rows, pat, [r](U p, U s, U d) { return Rop3(r, p, s, d); });
      };
  }
}

// A growing row buffer per thread for converted or gathered source pixels.
std::uint32_t* RowBuffer(size_t n) {
  thread_local std::vector<std::uint32_t> buf;
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}

// A copy of a store's pixels within itself, as a scroll makes: destination pixel p of `area`
// takes source pixel p + by where that lies in `read`. Each row in one pass, the rows and the
// pixels of a row in the order that reads each pixel before it is written; the clip must be one
// rectangle, so that no piece reads what another wrote.
void MoveWithin(Canvas& c, const RECT& area, POINT by, const RECT& read) {
  const bool mono = c.S().mono;
  c.ForEachPiece(area, [&](const RECT& i) {
    const int x0 = std::max<int>(i.left, read.left - by.x), x1 = std::min<int>(i.right, read.right - by.x);
    const int y0 = std::max<int>(i.top, read.top - by.y), y1 = std::min<int>(i.bottom, read.bottom - by.y);
    if (x0 >= x1 || y0 >= y1) return;
    const int n = x1 - x0;
    auto move = [&](int y) {
      std::uint32_t* dst = c.S().Row(y) + x0;
      const std::uint32_t* src = c.S().Row(y + by.y) + x0 + by.x;
      if (by.y != 0 || by.x > 0) {
        for (int k = 0; k < n; ++k) dst[k] = mono ? Mono(src[k] & 0xFFFFFF) : src[k] & 0xFFFFFF;
      } else {
        for (int k = n - 1; k >= 0; --k) dst[k] = mono ? Mono(src[k] & 0xFFFFFF) : src[k] & 0xFFFFFF;
      }
    };
    if (by.y < 0)
      for (int y = y1 - 1; y >= y0; --y) move(y);
    else
      for (int y = y0; y < y1; ++y) move(y);
  });
}

// The blit of Transfer row by row, with the same result as the per-pixel path below. The
// source is read where it lies, copied only when it shares the destination's store and overlaps
// the written area. False when the pattern is a patterned brush (the per-pixel path draws it).
bool TransferRows(Dc& d, Dc* s, int lx, int ly, int aw, int ah, int slx, int sly, int asw, int ash, bool mirrorX, bool mirrorY,
                  DWORD rop) {
  const bool useSrc = s != nullptr;
  const bool usePat = RopUsesPattern(rop);
  const Brush* brush = PeekAs<Brush>(d.st.brush, Kind::Brush);
  if (!brush) brush = PeekAs<Brush>(GetStockObject(WHITE_BRUSH), Kind::Brush);
  if (usePat && brush->style == BS_PATTERN && !brush->pattern.empty()) return false;
  Canvas c(d);
  if (!c.Ok()) return true;
  const POINT o = c.ToStore(lx, ly);
  const RECT area{o.x, o.y, o.x + aw, o.y + ah};
  const bool dstMono = c.S().mono;
  auto pal = DcPalette(d);
  const std::uint32_t fg = ToPixel(d.st.textColour, pal), bg = ToPixel(d.st.bkColour, pal);
  BrushSampler bs(c, usePat ? brush : nullptr);
  const std::uint32_t pat = usePat && !bs.null ? bs.solid : 0;
  const RowFn rowFn = dstMono ? RowFor<true>(rop) : RowFor<false>(rop);
  auto row = [&](std::uint32_t* dst, const std::uint32_t* src, int n) { rowFn(dst, 0, src, 0, n, 1, pat, rop); };
  if (!useSrc) {
    c.ForEachPiece(area, [&](const RECT& i) {
      std::uint32_t* at = c.S().Row(i.top) + i.left;
      rowFn(at, c.S().stride, at, c.S().stride, i.right - i.left, i.bottom - i.top, pat, rop);
    });
    return true;
  }
  // The source, in its store's coordinates.
  DcStore st = StoreOf(*s);
  const POINT so = LogicalToStore(*s, st.origin, slx, sly);
  SourceView sv;
  Surface ss;
  bool locked = false;
  if (st.store && st.store == c.Store()) {
    ss = c.S();
  } else if (st.store) {
    ss = st.store->Lock();
    locked = true;
  }
  struct Unlocker {
    PixelStore* p;
    ~Unlocker() {
      if (p) p->Unlock(nullptr);
    }
  } unlocker{locked ? st.store : nullptr};
  std::vector<std::uint32_t> snapshot;
  const bool stretched = aw != asw || ah != ash;
  if (ss.Valid()) {
    sv = SourceView{ss.data, ss.stride, 0, 0, ss.width, ss.height, ss.mono};
    RECT from{so.x, so.y, so.x + asw, so.y + ash}, bounds{0, 0, ss.width, ss.height}, read, overlap;
    if (!IntersectRect(&read, &from, &bounds)) sv = SourceView{};
    else if (!locked && IntersectRect(&overlap, &read, &area)) {
      if (rop == SRCCOPY && !stretched && !mirrorX && !mirrorY && c.OneRect()) {
        MoveWithin(c, area, POINT{so.x - area.left, so.y - area.top}, read);
        return true;
      }
      // Reading and writing the same pixels: the source as it was before the blit.
      const int rw = read.right - read.left;
      snapshot.resize(static_cast<size_t>(rw) * (read.bottom - read.top));
      for (int y = read.top; y < read.bottom; ++y)
        std::memcpy(&snapshot[static_cast<size_t>(y - read.top) * rw], ss.Row(y) + read.left, sizeof(std::uint32_t) * rw);
      sv = SourceView{snapshot.data(), rw, read.left, read.top, read.right, read.bottom, ss.mono};
    }
  }
  if (!sv.base) {  // nothing to read: no pixel changes, as in the per-pixel path
    c.ForEachPiece(area, [](const RECT&) {});
    return true;
  }
  const std::uint32_t srcBk = ToPixel(s->st.bkColour, DcPalette(*s));
  enum class Convert { None, MonoToColour, ColourToMono } conv = Convert::None;
  if (sv.mono && !dstMono) conv = Convert::MonoToColour;
  else if (!sv.mono && dstMono) conv = Convert::ColourToMono;
  // Source column and row (store coordinates) of a destination column and row of the area.
  auto srcColumn = [&](int ix) {
    long long fx = stretched ? (static_cast<long long>(ix) * 2 + 1) * asw / (2LL * aw) : ix;
    if (mirrorX) fx = asw - 1 - fx;
    return static_cast<int>(so.x + fx);
  };
  auto srcRow = [&](int iy) {
    long long fy = stretched ? (static_cast<long long>(iy) * 2 + 1) * ash / (2LL * ah) : iy;
    if (mirrorY) fy = ash - 1 - fy;
    return static_cast<int>(so.y + fy);
  };
  // Destination columns whose source column lies in the view: one run, as the mapping is monotonic.
  const bool direct = !stretched && !mirrorX;
  std::vector<int> columns;  // source column of destination column colFrom + k
  int ixLo = 0, ixHi = 0, colFrom = 0;
  if (direct) {
    ixLo = std::max(0, sv.x0 - so.x);
    ixHi = std::min(aw, sv.x1 - so.x);
  } else {
    const RECT box = c.ClipBox();
    colFrom = std::max(0, box.left - area.left);
    const int to = std::min(aw, box.right - area.left);
    ixLo = to, ixHi = colFrom;
    for (int ix = colFrom; ix < to; ++ix) {
      int sx = srcColumn(ix);
      columns.push_back(sx);
      if (sx >= sv.x0 && sx < sv.x1) ixLo = std::min(ixLo, ix), ixHi = std::max(ixHi, ix + 1);
    }
  }
  c.ForEachPiece(area, [&](const RECT& i) {
    const int x0 = std::max<int>(i.left, area.left + ixLo), x1 = std::min<int>(i.right, area.left + ixHi);
    if (x0 >= x1) return;
    const int n = x1 - x0;
    if (direct && conv == Convert::None && !mirrorY) {
      // Source rows follow the destination's one for one: the whole piece in one call.
      const int y0 = std::max<int>(i.top, area.top + sv.y0 - so.y), y1 = std::min<int>(i.bottom, area.top + sv.y1 - so.y);
      if (y0 < y1)
        rowFn(c.S().Row(y0) + x0, c.S().stride, sv.Row(so.y + (y0 - area.top)) + (so.x + (x0 - area.left) - sv.x0), sv.stride, n,
              y1 - y0, pat, rop);
      return;
    }
    for (int y = i.top; y < i.bottom; ++y) {
      const int sy = srcRow(y - area.top);
      if (sy < sv.y0 || sy >= sv.y1) continue;
      const std::uint32_t* in = sv.Row(sy);
      const std::uint32_t* src;
      if (direct && conv == Convert::None) {
        src = in + (so.x + (x0 - area.left) - sv.x0);
      } else {
        std::uint32_t* buf = RowBuffer(static_cast<size_t>(n));
        const std::uint32_t* from = buf;  // the source row, gathered into buf when stretched
        if (direct) {
          from = in + (so.x + (x0 - area.left) - sv.x0);
        } else {
          const int* col = &columns[static_cast<size_t>(x0 - area.left - colFrom)];
          for (int k = 0; k < n; ++k) buf[k] = in[col[k] - sv.x0];
        }
        if (conv == Convert::MonoToColour) {
          for (int k = 0; k < n; ++k) buf[k] = (from[k] & 0xFFFFFF) ? bg : fg;
        } else if (conv == Convert::ColourToMono) {
          for (int k = 0; k < n; ++k) buf[k] = (from[k] & 0xFFFFFF) == srcBk ? 0xFFFFFF : 0;
        }
        src = buf;
      }
      row(c.S().Row(y) + x0, src, n);
    }
  });
  return true;
}

// The blit shared by BitBlt and StretchBlt: dst rect (logical, may be mirrored) from src rect.
BOOL Transfer(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
  Lock lock(GdiLock());
  Dc* d = PeekDc(hdst);
  if (!d) return FALSE;
  bool useSrc = RopUsesSource(rop);
  Dc* s = nullptr;
  if (useSrc) {
    s = PeekDc(hsrc);
    if (!s) return FALSE;
  }
  if (w == 0 || h == 0) return TRUE;
  int aw = std::abs(w), ah = std::abs(h), asw = std::abs(sw), ash = std::abs(sh);
  if (useSrc && (asw == 0 || ash == 0)) return TRUE;
  int slx = sw < 0 ? sx + sw + 1 : sx, sly = sh < 0 ? sy + sh + 1 : sy;
  bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
  int lx = w < 0 ? x + w + 1 : x, ly = h < 0 ? y + h + 1 : y;
  if (!g_generalPaths && TransferRows(*d, s, lx, ly, aw, ah, slx, sly, asw, ash, mirrorX, mirrorY, rop)) return TRUE;
  SourceImage img;
  std::uint32_t srcBk = 0xFFFFFF;
  if (useSrc) {
    img = ReadSource(*s, slx, sly, asw, ash);
    srcBk = ToPixel(s->st.bkColour, DcPalette(*s));
  }
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  auto pal = DcPalette(*d);
  std::uint32_t fg = ToPixel(d->st.textColour, pal), bg = ToPixel(d->st.bkColour, pal);
  bool usePat = RopUsesPattern(rop);
  auto brush = CurrentBrush(*d);
  BrushSampler bs(c, usePat ? brush.get() : nullptr);
  POINT o = c.ToStore(lx, ly);
  bool dstMono = c.S().mono;
  c.ForEach(RECT{o.x, o.y, o.x + aw, o.y + ah}, [&](int px, int py) {
    std::uint32_t srcPx = 0;
    if (useSrc) {
      int ix = px - o.x, iy = py - o.y;
      long long fx = (static_cast<long long>(ix) * 2 + 1) * asw / (2LL * aw);
      long long fy = (static_cast<long long>(iy) * 2 + 1) * ash / (2LL * ah);
      if (mirrorX) fx = asw - 1 - fx;
      if (mirrorY) fy = ash - 1 - fy;
      size_t idx = static_cast<size_t>(fy) * asw + static_cast<size_t>(fx);
      if (!img.valid[idx]) return;
      srcPx = img.px[idx] & 0xFFFFFF;
      if (img.mono && !dstMono) srcPx = srcPx ? bg : fg;
      else if (!img.mono && dstMono) srcPx = srcPx == srcBk ? 0xFFFFFF : 0;
    }
    std::uint32_t pat = usePat ? bs.At(c, px, py) : 0;
    std::uint32_t& dst = c.S().At(px, py);
    dst = c.Quant(Rop3(rop, pat, srcPx, dst & 0xFFFFFF));
  });
  return TRUE;
}

// ---- DC state helpers ---------------------------------------------------------------------------------

void Select(Dc& d, HGDIOBJ& slot, HGDIOBJ h) {
  if (slot == h) return;
  if (auto* old = Peek(slot)) old->selected = std::max(0, old->selected - 1);
  slot = h;
  if (auto* o = Peek(h)) o->selected++;
  (void)d;
}

template <class H>
void SelectTyped(Dc& d, H& slot, HGDIOBJ h) {
  HGDIOBJ s = slot;
  Select(d, s, h);
  slot = static_cast<H>(s);
}

void SelectState(Dc& d, const DcState& st) {
  SelectTyped(d, d.st.pen, st.pen);
  SelectTyped(d, d.st.brush, st.brush);
  SelectTyped(d, d.st.font, st.font);
  SelectTyped(d, d.st.bitmap, st.bitmap);
  SelectTyped(d, d.st.palette, st.palette);
  DcState copy = st;
  copy.pen = d.st.pen, copy.brush = d.st.brush, copy.font = d.st.font, copy.bitmap = d.st.bitmap, copy.palette = d.st.palette;
  d.st = copy;
}

void InitDcState(Dc& d) {
  SelectTyped(d, d.st.pen, GetStockObject(BLACK_PEN));
  SelectTyped(d, d.st.brush, GetStockObject(WHITE_BRUSH));
  SelectTyped(d, d.st.font, GetStockObject(SYSTEM_FONT));
  SelectTyped(d, d.st.palette, GetStockObject(DEFAULT_PALETTE));
}

void ReleaseDcState(Dc& d) {
  SelectTyped(d, d.st.pen, nullptr);
  SelectTyped(d, d.st.brush, nullptr);
  SelectTyped(d, d.st.font, nullptr);
  SelectTyped(d, d.st.bitmap, nullptr);
  SelectTyped(d, d.st.palette, nullptr);
}

// The area the DC can draw on, in device coordinates.
RegionData DeviceVisible(Dc& d) {
  RegionData r;
  if (d.type == Dc::Type::Memory) {
    if (auto bm = LookupAs<Bitmap>(d.st.bitmap, Kind::Bitmap)) r.Set(RECT{0, 0, bm->width, bm->height});
  } else if (d.type == Dc::Type::Window) {
    r = d.target.visible;
  } else {
    ScreenInfo s = GetScreenInfo();
    r.Set(RECT{0, 0, s.width, s.height});
  }
  if (d.st.clip) r &= *d.st.clip;
  return r;
}

POINT DevToLog(const Dc& d, POINT p) { return POINT{p.x - d.st.viewportOrg.x + d.st.windowOrg.x, p.y - d.st.viewportOrg.y + d.st.windowOrg.y}; }
POINT LogToDev(const Dc& d, POINT p) { return POINT{p.x - d.st.windowOrg.x + d.st.viewportOrg.x, p.y - d.st.windowOrg.y + d.st.viewportOrg.y}; }

}  // namespace

void UseGeneralPaths(bool on) {
  Lock lock(GdiLock());
  g_generalPaths = on;
}

HDC NewWindowDc(HWND hwnd, WindowTarget target, kv::ui::DrawRecorder* recorder) {
  Lock lock(GdiLock());
  auto d = std::make_shared<Dc>(Dc::Type::Window);
  d->hwnd = hwnd;
  d->target = std::move(target);
  d->recorder = recorder;
  InitDcState(*d);
  return static_cast<HDC>(AddObject(d));
}

void BeginHelperRecord(HDC dc, const char* name, std::string (*args)(const void*), const void* context) {
  Lock lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return;
  if (Recording(*d)) Record(*d, name, args(context));
  d->recordSuppress++;
}

void EndHelperRecord(HDC dc) {
  Lock lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return;
  if (d->recordSuppress > 0) d->recordSuppress--;
}

void FillSolidRectInOneCall(HDC dc, const RECT& rect, COLORREF colour) {
  Lock lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return;
  if (Recording(*d)) Record(*d, "FillSolidRect", FormatRect(rect) + "," + FormatColour(colour));
  // What SetBkColor and an opaque ExtTextOut without text leave behind.
  d->st.bkColour = colour;
  const RECT r = Normalized(rect.left, rect.top, rect.right, rect.bottom);
  Canvas c(*d);
  if (c.Ok()) FillOpaque(c, c.ToStore(r), c.Quant(DcPixel(*d, colour)), nullptr);
}

}  // namespace kv::ui::gdi

using namespace kv::ui::gdi;
using kv::ui::RegionData;
using Lk = std::lock_guard<GdiMutex>;

namespace kv::ui {

std::vector<std::string> DrawRecorder::Lines() const {
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(c.ToString());
  return out;
}

std::vector<std::string> DrawRecorder::Lines(const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    if (std::find(names.begin(), names.end(), c.name) != names.end()) out.push_back(c.ToString());
  return out;
}

BOOL SetDcRecorder(HDC dc, DrawRecorder* recorder) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  d->recorder = recorder;
  return TRUE;
}

DrawRecorder* GetDcRecorder(HDC dc) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  return d != nullptr ? d->recorder : nullptr;
}

DrawingRun::DrawingRun() { GdiLock().lock(); }
DrawingRun::~DrawingRun() { GdiLock().unlock(); }

}  // namespace kv::ui

// ---- device contexts ------------------------------------------------------------------------------

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return NewPrinterDc(device, output);
  Lk lock(GdiLock());
  auto d = std::make_shared<Dc>(Dc::Type::Display);
  InitDcState(*d);
  return static_cast<HDC>(AddObject(d));
}

HDC CreateCompatibleDC(HDC dc) {
  Lk lock(GdiLock());
  if (dc && !PeekDc(dc)) return nullptr;
  auto d = std::make_shared<Dc>(Dc::Type::Memory);
  InitDcState(*d);
  // Every memory DC starts on one stock 1x1 monochrome bitmap, which any number of DCs may hold.
  static const HBITMAP initial = [] {
    HBITMAP b = CreateBitmap(1, 1, 1, 1, nullptr);
    Peek(b)->stock = true;
    return b;
  }();
  d->defaultBitmap = initial;
  SelectTyped(*d, d->st.bitmap, d->defaultBitmap);
  return static_cast<HDC>(AddObject(d));
}

BOOL DeleteDC(HDC dc) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  ReleaseDcState(*d);
  RemoveObject(dc);
  return TRUE;
}

int SaveDC(HDC dc) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return 0;
  d->saved.push_back(d->st);
  if (Recording(*d)) Record(*d, "SaveDC", "");
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int level) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  int n = static_cast<int>(d->saved.size());
  int target = level < 0 ? n + level + 1 : level;
  if (target < 1 || target > n) return FALSE;
  DcState st = d->saved[static_cast<size_t>(target - 1)];
  d->saved.resize(static_cast<size_t>(target - 1));
  SelectState(*d, st);
  if (Recording(*d)) Record(*d, "RestoreDC", std::to_string(level));
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  Object* o = Peek(object);
  if (!d || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Pen: old = d->st.pen; SelectTyped(*d, d->st.pen, object); break;
    case Kind::Brush: old = d->st.brush; SelectTyped(*d, d->st.brush, object); break;
    case Kind::Font: old = d->st.font; SelectTyped(*d, d->st.font, object); break;
    case Kind::Bitmap: {
      if (d->type != Dc::Type::Memory) return nullptr;
      if (o->selected > 0 && d->st.bitmap != object && !o->stock) return nullptr;  // one DC at a time
      old = d->st.bitmap;
      SelectTyped(*d, d->st.bitmap, object);
      break;
    }
    case Kind::Region: {
      if (Recording(*d)) Record(*d, "SelectObject", Describe(object));
      d->recordSuppress++;
      int kind = SelectClipRgn(dc, static_cast<HRGN>(object));
      d->recordSuppress--;
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(kind));
    }
    default: return nullptr;
  }
  if (Recording(*d)) Record(*d, "SelectObject", Describe(object));
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return d->st.pen;
    case OBJ_BRUSH: return d->st.brush;
    case OBJ_FONT: return d->st.font;
    case OBJ_BITMAP: return d->st.bitmap;
    case OBJ_PAL: return d->st.palette;
    default: return nullptr;
  }
}

#define KV_DC_SETTER(Name, field, fmt)           \
  Lk lock(GdiLock());                            \
  Dc* d = PeekDc(dc);                            \
  if (!d) return 0;                              \
  auto old = d->st.field;                        \
  d->st.field = value;                           \
  if (Recording(*d)) Record(*d, Name, fmt);      \
  return old;

int SetBkMode(HDC dc, int value) {
  if (value != TRANSPARENT && value != OPAQUE) return 0;
  KV_DC_SETTER("SetBkMode", bkMode, value == TRANSPARENT ? "TRANSPARENT" : "OPAQUE")
}
int GetBkMode(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.bkMode : 0;
}
COLORREF SetBkColor(HDC dc, COLORREF value) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->st.bkColour;
  d->st.bkColour = value;
  if (Recording(*d)) Record(*d, "SetBkColor", FormatColour(value));
  return old;
}
COLORREF GetBkColor(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.bkColour : CLR_INVALID;
}
COLORREF SetTextColor(HDC dc, COLORREF value) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->st.textColour;
  d->st.textColour = value;
  if (Recording(*d)) Record(*d, "SetTextColor", FormatColour(value));
  return old;
}
COLORREF GetTextColor(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.textColour : CLR_INVALID;
}
int SetROP2(HDC dc, int value) {
  if (value < R2_BLACK || value > R2_WHITE) return 0;
  KV_DC_SETTER("SetROP2", rop2, std::to_string(value))
}
int GetROP2(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.rop2 : 0;
}
int SetPolyFillMode(HDC dc, int value) {
  if (value != ALTERNATE && value != WINDING) return 0;
  KV_DC_SETTER("SetPolyFillMode", polyFill, std::to_string(value))
}
int GetPolyFillMode(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.polyFill : 0;
}
int SetStretchBltMode(HDC dc, int value) {
  if (value < BLACKONWHITE || value > HALFTONE) return 0;
  KV_DC_SETTER("SetStretchBltMode", stretchMode, std::to_string(value))
}
int GetStretchBltMode(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.stretchMode : 0;
}
UINT SetTextAlign(HDC dc, UINT value) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return 0xFFFFFFFF;
  UINT old = d->st.textAlign;
  d->st.textAlign = value;
  if (Recording(*d)) Record(*d, "SetTextAlign", std::to_string(value));
  return old;
}
UINT GetTextAlign(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->st.textAlign : 0xFFFFFFFF;
}
int SetMapMode(HDC dc, int mode) {
  auto d = LookupDc(dc);
  if (!d || mode != MM_TEXT) return 0;
  return MM_TEXT;
}
int GetMapMode(HDC dc) { return LookupDc(dc) ? MM_TEXT : 0; }

namespace {
BOOL SetOrigin(HDC dc, POINT DcState::*field, int x, int y, POINT* old, bool offset, const char* name) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  POINT& p = d->st.*field;
  if (old) *old = p;
  if (offset) p.x += x, p.y += y;
  else p = POINT{x, y};
  if (Recording(*d)) Record(*d, name, FormatArgs({x, y}));
  return TRUE;
}
BOOL GetOrigin(HDC dc, POINT DcState::*field, POINT* out) {
  auto d = LookupDc(dc);
  if (!d || !out) return FALSE;
  Lk lock(GdiLock());
  *out = d->st.*field;
  return TRUE;
}
}  // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) { return SetOrigin(dc, &DcState::windowOrg, x, y, old, false, "SetWindowOrg"); }
BOOL GetWindowOrgEx(HDC dc, POINT* org) { return GetOrigin(dc, &DcState::windowOrg, org); }
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old) { return SetOrigin(dc, &DcState::windowOrg, dx, dy, old, true, "OffsetWindowOrg"); }
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) { return SetOrigin(dc, &DcState::viewportOrg, x, y, old, false, "SetViewportOrg"); }
BOOL GetViewportOrgEx(HDC dc, POINT* org) { return GetOrigin(dc, &DcState::viewportOrg, org); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old) { return SetOrigin(dc, &DcState::viewportOrg, dx, dy, old, true, "OffsetViewportOrg"); }
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) { return SetOrigin(dc, &DcState::brushOrg, x, y, old, false, "SetBrushOrg"); }
BOOL GetCurrentPositionEx(HDC dc, POINT* pos) { return GetOrigin(dc, &DcState::cur, pos); }

BOOL LPtoDP(HDC dc, POINT* points, int count) {
  auto d = LookupDc(dc);
  if (!d || (!points && count > 0)) return FALSE;
  Lk lock(GdiLock());
  for (int i = 0; i < count; ++i) points[i] = LogToDev(*d, points[i]);
  return TRUE;
}
BOOL DPtoLP(HDC dc, POINT* points, int count) {
  auto d = LookupDc(dc);
  if (!d || (!points && count > 0)) return FALSE;
  Lk lock(GdiLock());
  for (int i = 0; i < count; ++i) points[i] = DevToLog(*d, points[i]);
  return TRUE;
}

// ---- clipping ----------------------------------------------------------------------------------------

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return ERROR;
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!r) {
    if (mode != RGN_COPY) return ERROR;
    d->st.clip.reset();
    if (Recording(*d)) Record(*d, "SelectClipRgn", "null");
    return SIMPLEREGION;
  }
  RegionData cur = d->st.clip ? *d->st.clip : DeviceVisible(*d);
  switch (mode) {
    case RGN_COPY: d->st.clip = r->data; break;
    case RGN_AND: d->st.clip = RegionData::Combine(cur, r->data, RegionData::Op::And); break;
    case RGN_OR: d->st.clip = RegionData::Combine(cur, r->data, RegionData::Op::Or); break;
    case RGN_XOR: d->st.clip = RegionData::Combine(cur, r->data, RegionData::Op::Xor); break;
    case RGN_DIFF: d->st.clip = RegionData::Combine(cur, r->data, RegionData::Op::Diff); break;
    default: return ERROR;
  }
  if (Recording(*d)) Record(*d, "SelectClipRgn", FormatRect(r->data.Box()));
  return DeviceVisible(*d).Kind();
}

namespace {
int ClipRect(HDC dc, int l, int t, int r, int b, bool exclude) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return ERROR;
  POINT a = LogToDev(*d, POINT{l, t}), z = LogToDev(*d, POINT{r, b});
  RECT rc = Normalized(a.x, a.y, z.x, z.y);
  // In place: controls cut many rectangles in a row.
  if (!d->st.clip) d->st.clip = DeviceVisible(*d);
  RegionData& cur = *d->st.clip;
  if (exclude) cur.SubtractRect(rc);
  else cur.IntersectRect(rc);
  if (Recording(*d)) Record(*d, exclude ? "ExcludeClipRect" : "IntersectClipRect", FormatArgs({l, t, r, b}));
  if (d->type == Dc::Type::Memory && !cur.Empty()) {
    // A clip inside the bitmap is what the DC can draw on.
    auto bm = PeekAs<Bitmap>(d->st.bitmap, Kind::Bitmap);
    const RECT box = cur.Box();
    if (bm && box.left >= 0 && box.top >= 0 && box.right <= bm->width && box.bottom <= bm->height) return cur.Kind();
  }
  return DeviceVisible(*d).Kind();
}
}  // namespace

int IntersectClipRect(HDC dc, int l, int t, int r, int b) { return ClipRect(dc, l, t, r, b, false); }
int ExcludeClipRect(HDC dc, int l, int t, int r, int b) { return ClipRect(dc, l, t, r, b, true); }

int OffsetClipRgn(HDC dc, int dx, int dy) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return ERROR;
  if (d->st.clip) d->st.clip->Offset(dx, dy);
  return DeviceVisible(*d).Kind();
}

int GetClipRgn(HDC dc, HRGN rgn) {
  auto d = LookupDc(dc);
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!d || !r) return -1;
  Lk lock(GdiLock());
  if (!d->st.clip) return 0;
  r->data = *d->st.clip;
  return 1;
}

int GetClipBox(HDC dc, RECT* box) {
  auto d = LookupDc(dc);
  if (!d || !box) return ERROR;
  Lk lock(GdiLock());
  RegionData v = DeviceVisible(*d);
  RECT b = v.Box();
  POINT a = DevToLog(*d, POINT{b.left, b.top}), z = DevToLog(*d, POINT{b.right, b.bottom});
  *box = RECT{a.x, a.y, z.x, z.y};
  return v.Kind();
}

BOOL PtVisible(HDC dc, int x, int y) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  POINT p = LogToDev(*d, POINT{x, y});
  return DeviceVisible(*d).Contains(p.x, p.y);
}

BOOL RectVisible(HDC dc, const RECT* rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  Lk lock(GdiLock());
  POINT a = LogToDev(*d, POINT{rect->left, rect->top}), z = LogToDev(*d, POINT{rect->right, rect->bottom});
  return DeviceVisible(*d).Intersects(Normalized(a.x, a.y, z.x, z.y));
}

int GetDeviceCaps(HDC dc, int index) {
  auto d = LookupDc(dc);
  if (!d) return 0;
  kv::ui::ScreenInfo s = kv::ui::GetScreenInfo();
  bool monoMem = false;
  if (d->type == Dc::Type::Memory) {
    auto bm = LookupAs<Bitmap>(d->st.bitmap, Kind::Bitmap);
    monoMem = bm && bm->mono;
  }
  if (d->print) {
    switch (index) {
      case TECHNOLOGY: return DT_RASPRINTER;
      case HORZRES: case PHYSICALWIDTH: return kPrintPageWidth;
      case VERTRES: case PHYSICALHEIGHT: return kPrintPageHeight;
      case HORZSIZE: return 210;
      case VERTSIZE: return 297;
      case LOGPIXELSX: case LOGPIXELSY: return kPrintDpi;
      case BITSPIXEL: return 24;
      case PLANES: return 1;
      case NUMCOLORS: return -1;
      case RASTERCAPS: return d->noBitBlt ? 0 : RC_BITBLT | RC_STRETCHBLT;
      default: return 0;
    }
  }
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return s.width;
    case VERTRES: return s.height;
    case BITSPIXEL: return monoMem ? 1 : s.bitsPerPixel;
    case PLANES: return 1;
    case NUMCOLORS: return s.bitsPerPixel <= 8 ? (1 << s.bitsPerPixel) : -1;
    case RASTERCAPS: return (d->noBitBlt ? 0 : RC_BITBLT | RC_STRETCHBLT) | (s.bitsPerPixel <= 8 ? RC_PALETTE : 0);
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    case SIZEPALETTE: return s.bitsPerPixel <= 8 ? (1 << s.bitsPerPixel) : 0;
    default: return 0;
  }
}

// ---- lines and shapes ----------------------------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->st.cur;
  d->st.cur = POINT{x, y};
  if (Recording(*d)) Record(*d, "MoveTo", FormatArgs({x, y}));
  return TRUE;
}

namespace {
// LineTo from the current position through each point in turn (logical coordinates), each
// segment drawn as LineTo draws it; the caller has recorded the calls.
void LinesFromCurrent(Dc& d, const POINT* points, int count) {
  POINT from = d.st.cur;
  d.st.cur = points[count - 1];
  Canvas c(d);
  if (!c.Ok()) return;
  const PenDraw p = CurrentPen(c);
  if (p.null) return;
  for (int i = 0; i < count; ++i) {
    const POINT a = c.ToStore(from.x, from.y), b = c.ToStore(points[i].x, points[i].y);
    from = points[i];
    if (p.width > 1) {
      WideStroke(c, {a, b}, false, p);
      continue;
    }
    int phase = 0;  // a dashed pen starts again with each call
    ThinLine(c, a, b, p, phase);
  }
}
}  // namespace

BOOL LineTo(HDC dc, int x, int y) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "LineTo", FormatArgs({x, y}));
  const POINT to{x, y};
  LinesFromCurrent(*d, &to, 1);
  return TRUE;
}

BOOL kv::ui::DrawLineRun(HDC dc, const POINT* points, int count) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || !points || count < 1) return FALSE;
  if (Recording(*d)) {
    Record(*d, "MoveTo", FormatArgs({points[0].x, points[0].y}));
    for (int i = 1; i < count; ++i) Record(*d, "LineTo", FormatArgs({points[i].x, points[i].y}));
  }
  d->st.cur = points[0];
  if (count > 1) LinesFromCurrent(*d, points + 1, count - 1);
  return TRUE;
}

namespace {
std::string FormatPoints(const POINT* pts, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += std::to_string(pts[i].x) + "," + std::to_string(pts[i].y);
  }
  return s;
}
}  // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) {
  auto d = LookupDc(dc);
  if (!d || !points || count < 2) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "Polyline", FormatPoints(points, count));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  std::vector<POINT> pts;
  for (int i = 0; i < count; ++i) pts.push_back(c.ToStore(points[i].x, points[i].y));
  StrokePolyline(c, pts, false);
  return TRUE;
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) {
  auto d = LookupDc(dc);
  if (!d || !points || count < 1) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "PolylineTo", FormatPoints(points, static_cast<int>(count)));
  std::vector<POINT> logical{d->st.cur};
  logical.insert(logical.end(), points, points + count);
  d->st.cur = points[count - 1];
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  std::vector<POINT> pts;
  for (auto& p : logical) pts.push_back(c.ToStore(p.x, p.y));
  StrokePolyline(c, pts, false);
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  auto d = LookupDc(dc);
  if (!d || !points || count < 2) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "Polygon", FormatPoints(points, count));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  std::vector<POINT> pts;
  for (int i = 0; i < count; ++i) pts.push_back(c.ToStore(points[i].x, points[i].y));
  RECT box{pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y + 1};
  for (auto& p : pts) {
    RECT r{p.x, p.y, p.x + 1, p.y + 1};
    UnionRect(&box, &box, &r);
  }
  bool winding = d->st.polyFill == WINDING;
  Mask fill = MakeMask(Grow(box, 1), [&](cairo_t* cr) {
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  PenDraw p = CurrentPen(c);
  // The outline as the pen draws it, so the brush does not paint under it.
  Mask outline;
  if (!p.null) {
    outline = MakeMask(Grow(box, p.width + 1), [&](cairo_t* cr) {
      cairo_set_line_width(cr, p.width);
      cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
      for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
      cairo_close_path(cr);
      cairo_stroke(cr);
    });
  }
  CompositeBrush(c, fill, CurrentBrush(*d).get(), p.null ? nullptr : &outline);
  StrokePolyline(c, pts, true);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "Rectangle", FormatArgs({left, top, right, bottom}));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  RECT r = c.ToStore(Normalized(left, top, right, bottom));
  PenDraw p = CurrentPen(c);
  auto brush = CurrentBrush(*d);
  if (p.null) {
    FillArea(c, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush.get(), d->st.rop2);
    return TRUE;
  }
  if (p.width <= 1) {
    FillArea(c, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush.get(), d->st.rop2);
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
    std::vector<POINT> frame{{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    StrokePolyline(c, frame, true);
    return TRUE;
  }
  DrawShape(c, r, ShapeKey{1}, [&](cairo_t* cr, double inset) {
    double in = inset > 0 ? inset : 0.0;
    cairo_rectangle(cr, r.left + 0.5 + in, r.top + 0.5 + in, r.right - r.left - 1 - 2 * in, r.bottom - r.top - 1 - 2 * in);
  });
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "RoundRect", FormatArgs({left, top, right, bottom, width, height}));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  RECT r = c.ToStore(Normalized(left, top, right, bottom));
  DrawShape(c, r, ShapeKey{2, width, height}, [&](cairo_t* cr, double inset) {
    RoundRectPath(cr, r.left + 0.5 + inset, r.top + 0.5 + inset, r.right - 0.5 - inset, r.bottom - 0.5 - inset, width, height);
  });
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "Ellipse", FormatArgs({left, top, right, bottom}));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  RECT r = c.ToStore(Normalized(left, top, right, bottom));
  DrawShape(c, r, ShapeKey{3}, [&](cairo_t* cr, double inset) {
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    EllipsePath(cr, cx, cy, (r.right - r.left - 1) / 2.0 - inset, (r.bottom - r.top - 1) / 2.0 - inset);
  });
  return TRUE;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "Arc", FormatArgs({left, top, right, bottom, xStart, yStart, xEnd, yEnd}));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  RECT r = c.ToStore(Normalized(left, top, right, bottom));
  POINT s = c.ToStore(xStart, yStart), e = c.ToStore(xEnd, yEnd);
  double cx = (r.left + r.right - 1) / 2.0, cy = (r.top + r.bottom - 1) / 2.0;
  double rx = (r.right - r.left - 1) / 2.0, ry = (r.bottom - r.top - 1) / 2.0;
  if (rx <= 0 || ry <= 0) return TRUE;
  // Angles of the ellipse's parameter (y up, so counter-clockwise on the screen increases them).
  auto param = [&](POINT p) { return std::atan2((cy - p.y) / ry, (p.x - cx) / rx); };
  double a0 = param(s), a1 = param(e);
  if (a1 <= a0) a1 += 2 * M_PI;
  int n = std::clamp(static_cast<int>((a1 - a0) * std::max(rx, ry)) + 2, 4, 8192);
  std::vector<POINT> pts;
  for (int i = 0; i <= n; ++i) {
    double a = a0 + (a1 - a0) * i / n;
    POINT p{static_cast<LONG>(std::lround(cx + rx * std::cos(a))), static_cast<LONG>(std::lround(cy - ry * std::sin(a)))};
    if (pts.empty() || pts.back().x != p.x || pts.back().y != p.y) pts.push_back(p);
  }
  StrokePolyline(c, pts, false);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  auto b = BrushFromHandle(brush);
  if (!d || !rect || !b) return 0;
  if (Recording(*d)) Record(*d, "FillRect", FormatRect(*rect) + "," + Describe(static_cast<HGDIOBJ>(brush)));
  Canvas c(*d);
  if (c.Ok()) PaintArea(c, c.ToStore(*rect), b.get());
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = LookupDc(dc);
  auto b = BrushFromHandle(brush);
  if (!d || !rect || !b) return 0;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "FrameRect", FormatRect(*rect) + "," + Describe(static_cast<HGDIOBJ>(brush)));
  Canvas c(*d);
  if (!c.Ok()) return 1;
  RECT r = c.ToStore(*rect);
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  PaintArea(c, RECT{r.left, r.top, r.right, r.top + 1}, b.get());
  PaintArea(c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, b.get());
  PaintArea(c, RECT{r.left, r.top, r.left + 1, r.bottom}, b.get());
  PaintArea(c, RECT{r.right - 1, r.top, r.right, r.bottom}, b.get());
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "InvertRect", FormatRect(*rect));
  Canvas c(*d);
  if (c.Ok()) c.ForEach(c.ToStore(*rect), [&](int x, int y) { c.S().At(x, y) = c.Quant(~c.S().At(x, y) & 0xFFFFFF); });
  return TRUE;
}

namespace {
BOOL RegionOp(HDC dc, HRGN rgn, const char* name, const std::function<void(Canvas&, const RECT&)>& op) {
  auto d = LookupDc(dc);
  auto r = LookupAs<Region>(rgn, Kind::Region);
  if (!d || !r) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, name, FormatRect(r->data.Box()));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  for (const RECT& rc : r->data.Rects()) {
    // Region coordinates are logical here, as the filling functions take them.
    op(c, c.ToStore(rc));
  }
  return TRUE;
}
}  // namespace

BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
  auto b = BrushFromHandle(brush);
  if (!b) return FALSE;
  return RegionOp(dc, rgn, "FillRgn", [&](Canvas& c, const RECT& r) { PaintArea(c, r, b.get()); });
}
BOOL PaintRgn(HDC dc, HRGN rgn) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  auto b = CurrentBrush(*d);
  return RegionOp(dc, rgn, "PaintRgn", [&](Canvas& c, const RECT& r) { FillArea(c, r, b.get(), d->st.rop2); });
}
BOOL InvertRgn(HDC dc, HRGN rgn) {
  return RegionOp(dc, rgn, "InvertRgn", [&](Canvas& c, const RECT& r) {
    c.ForEach(r, [&](int x, int y) { c.S().At(x, y) = c.Quant(~c.S().At(x, y) & 0xFFFFFF); });
  });
}
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int width, int height) {
  auto d = LookupDc(dc);
  auto r = LookupAs<Region>(rgn, Kind::Region);
  auto b = BrushFromHandle(brush);
  if (!d || !r || !b) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "FrameRgn", FormatRect(r->data.Box()));
  // The frame is the region minus the region shrunk by (width, height).
  RegionData inner = r->data;
  for (int dx = -width; dx <= width; dx += std::max(1, width)) {
    RegionData s = r->data;
    s.Offset(dx, 0);
    inner &= s;
  }
  for (int dy = -height; dy <= height; dy += std::max(1, height)) {
    RegionData s = r->data;
    s.Offset(0, dy);
    inner &= s;
  }
  RegionData frame = RegionData::Combine(r->data, inner, RegionData::Op::Diff);
  Canvas c(*d);
  if (c.Ok())
    for (const RECT& rc : frame.Rects()) PaintArea(c, c.ToStore(rc), b.get());
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "DrawFocusRect", FormatRect(*rect));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  RECT r = c.ToStore(*rect);
  // Every other pixel of the frame, XOR white; drawing it twice restores the picture.
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) || !c.Visible(x, y)) return;
    c.S().At(x, y) = c.Quant((c.S().At(x, y) ^ 0xFFFFFF) & 0xFFFFFF);
    c.MarkPixel(x, y);
  };
  for (int x = r.left; x < r.right; ++x) dot(x, r.top), dot(x, r.bottom - 1);
  for (int y = r.top + 1; y < r.bottom - 1; ++y) dot(r.left, y), dot(r.right - 1, y);
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return CLR_INVALID;
  if (Recording(*d)) Record(*d, "SetPixel", FormatArgs({x, y}) + "," + FormatColour(colour));
  Canvas c(*d);
  if (!c.Ok()) return CLR_INVALID;
  POINT p = c.ToStore(x, y);
  if (!c.Visible(p.x, p.y)) return CLR_INVALID;
  std::uint32_t px = c.Quant(ToPixel(colour, DcPalette(*d)));
  c.S().At(p.x, p.y) = px;
  c.MarkPixel(p.x, p.y);
  return ToColorRef(px);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return CLR_INVALID;
  Canvas c(*d);
  if (!c.S().Valid()) return CLR_INVALID;
  POINT p = c.ToStore(x, y);
  if (!c.Visible(p.x, p.y)) return CLR_INVALID;
  return ToColorRef(c.S().At(p.x, p.y));
}

COLORREF GetNearestColor(HDC dc, COLORREF colour) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return CLR_INVALID;
  kv::ui::ScreenInfo s = kv::ui::GetScreenInfo();
  std::uint32_t px = ToPixel(colour, DcPalette(*d));
  if (d->type == Dc::Type::Memory) {
    auto bm = LookupAs<Bitmap>(d->st.bitmap, Kind::Bitmap);
    if (bm && bm->mono) return ToColorRef(Mono(px));
  }
  if (s.bitsPerPixel <= 8) {
    // The nearest of the 20 static colours.
    auto pal = LookupAs<Palette>(GetStockObject(DEFAULT_PALETTE), Kind::Palette);
    UINT i = GetNearestPaletteIndex(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), ToColorRef(px));
    const auto& e = pal->entries[i];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return ToColorRef(px);
}

// ---- blits ---------------------------------------------------------------------------------------------------

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  auto d = LookupDc(dc);
  if (!d || RopUsesSource(rop)) return FALSE;
  {
    Lk lock(GdiLock());
    if (Recording(*d)) Record(*d, "PatBlt", FormatArgs({x, y, width, height}) + "," + std::to_string(rop));
    d->recordSuppress++;
  }
  BOOL ok = Transfer(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
  Lk lock(GdiLock());
  d->recordSuppress--;
  return ok;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dst);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "BitBlt", FormatArgs({x, y, width, height, srcX, srcY}) + "," + std::to_string(rop));
  return Transfer(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight, DWORD rop) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dst);
  if (!d) return FALSE;
  if (Recording(*d)) Record(*d, "StretchBlt", FormatArgs({x, y, width, height, srcX, srcY, srcWidth, srcHeight}) + "," + std::to_string(rop));
  return Transfer(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                BLENDFUNCTION blend) {
  auto d = LookupDc(dst);
  auto s = LookupDc(src);
  if (!d || !s || blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "AlphaBlend", FormatArgs({x, y, width, height, srcX, srcY, srcWidth, srcHeight, blend.SourceConstantAlpha, blend.AlphaFormat}));
  if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return TRUE;
  SourceImage img = ReadSource(*s, srcX, srcY, srcWidth, srcHeight);
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  POINT o = c.ToStore(x, y);
  unsigned sca = blend.SourceConstantAlpha;
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  c.ForEach(RECT{o.x, o.y, o.x + width, o.y + height}, [&](int px, int py) {
    long long fx = (static_cast<long long>(px - o.x) * 2 + 1) * srcWidth / (2LL * width);
    long long fy = (static_cast<long long>(py - o.y) * 2 + 1) * srcHeight / (2LL * height);
    size_t idx = static_cast<size_t>(fy) * srcWidth + static_cast<size_t>(fx);
    if (!img.valid[idx]) return;
    std::uint32_t sp = img.px[idx];
    std::uint32_t& dp = c.S().At(px, py);
    std::uint32_t dv = dp & 0xFFFFFF;
    if (!perPixel) {
      dp = c.Quant(Blend(dv, sp & 0xFFFFFF, sca));
      return;
    }
    // Premultiplied source: dst = src * sca + dst * (1 - srcAlpha * sca).
    unsigned sa = ((sp >> 24) & 0xFF) * sca / 255;
    auto ch = [&](int sh) {
      unsigned sv = ((sp >> sh) & 0xFF) * sca / 255, dvv = (dv >> sh) & 0xFF;
      unsigned v = sv + (dvv * (255 - sa) + 127) / 255;
      return std::min(v, 255u) << sh;
    };
    dp = c.Quant(ch(16) | ch(8) | ch(0));
  });
  return TRUE;
}

// ---- edges and frame controls -------------------------------------------------------------------------

namespace {
void SolidLine(Canvas& c, int x0, int y0, int x1, int y1, std::uint32_t px) {
  RECT r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  if (r.left == r.right) r.right++;
  if (r.top == r.bottom) r.bottom++;
  c.ForEach(r, [&](int x, int y) { c.S().At(x, y) = c.Quant(px); });
}

// One ring of an edge in store coordinates: top and left in `tl`, bottom and right in `br`.
void EdgeRing(Canvas& c, const RECT& r, UINT sides, std::uint32_t tl, std::uint32_t br) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (sides & BF_TOP) SolidLine(c, r.left, r.top, r.right, r.top, tl);
  if (sides & BF_LEFT) SolidLine(c, r.left, r.top, r.left, r.bottom, tl);
  if (sides & BF_BOTTOM) SolidLine(c, r.left, r.bottom - 1, r.right, r.bottom - 1, br);
  if (sides & BF_RIGHT) SolidLine(c, r.right - 1, r.top, r.right - 1, r.bottom, br);
}

void EdgeInStore(Canvas& c, RECT& r, UINT edge, UINT flags) {
  std::uint32_t light = SysPixel(COLOR_3DLIGHT), hil = SysPixel(COLOR_3DHILIGHT), shadow = SysPixel(COLOR_3DSHADOW),
                dark = SysPixel(COLOR_3DDKSHADOW), face = SysPixel(COLOR_3DFACE);
  std::uint32_t otl = 0, obr = 0, itl = 0, ibr = 0;
  bool outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  if (edge & BDR_RAISEDOUTER) otl = (flags & BF_SOFT) ? hil : light, obr = dark;
  else if (edge & BDR_SUNKENOUTER) otl = (flags & BF_SOFT) ? dark : shadow, obr = hil;
  if (edge & BDR_RAISEDINNER) itl = (flags & BF_SOFT) ? light : hil, ibr = shadow;
  else if (edge & BDR_SUNKENINNER) itl = (flags & BF_SOFT) ? shadow : dark, ibr = light;
  if (flags & BF_FLAT) otl = obr = shadow, itl = ibr = face;
  if (flags & BF_MONO) otl = obr = 0, itl = ibr = SysPixel(COLOR_WINDOW);
  UINT sides = flags & BF_RECT;
  auto shrink = [&](RECT& q) {
    if (sides & BF_LEFT) q.left++;
    if (sides & BF_TOP) q.top++;
    if (sides & BF_RIGHT) q.right--;
    if (sides & BF_BOTTOM) q.bottom--;
  };
  if (outer) {
    EdgeRing(c, r, sides, otl, obr);
    shrink(r);
  }
  if (inner) {
    EdgeRing(c, r, sides, itl, ibr);
    shrink(r);
  }
  if (flags & BF_MIDDLE) c.ForEach(r, [&](int x, int y) { c.S().At(x, y) = c.Quant(face); });
}
}  // namespace

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "DrawEdge", FormatRect(*rect) + "," + std::to_string(edge) + "," + std::to_string(flags));
  Canvas c(*d);
  RECT r = c.ToStore(*rect);
  RECT before = r;
  if (c.Ok()) EdgeInStore(c, r, edge, flags);
  else {
    UINT sides = flags & BF_RECT;
    int n = ((edge & BDR_OUTER) ? 1 : 0) + ((edge & BDR_INNER) ? 1 : 0);
    if (sides & BF_LEFT) r.left += n;
    if (sides & BF_TOP) r.top += n;
    if (sides & BF_RIGHT) r.right -= n;
    if (sides & BF_BOTTOM) r.bottom -= n;
  }
  if (flags & BF_ADJUST) {
    rect->left += r.left - before.left;
    rect->top += r.top - before.top;
    rect->right += r.right - before.right;
    rect->bottom += r.bottom - before.bottom;
  }
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "DrawFrameControl", FormatRect(*rect) + "," + std::to_string(type) + "," + std::to_string(state));
  Canvas c(*d);
  if (!c.Ok()) return TRUE;
  RECT r = c.ToStore(*rect);
  std::uint32_t text = SysPixel((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  bool pushed = state & DFCS_PUSHED;
  auto face = [&](RECT& q) {
    if (state & DFCS_FLAT) {
      c.ForEach(q, [&](int x, int y) { c.S().At(x, y) = c.Quant(SysPixel(COLOR_3DFACE)); });
      return;
    }
    EdgeInStore(c, q, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | (pushed ? 0 : BF_SOFT));
  };
  int shift = pushed ? 1 : 0;
  switch (type) {
    case DFC_BUTTON: {
      if (state & DFCS_BUTTONPUSH) {
        face(r);
        break;
      }
      std::uint32_t bg = SysPixel(pushed || (state & DFCS_INACTIVE) ? COLOR_3DFACE : COLOR_WINDOW);
      if ((state & 0x000F) == DFCS_BUTTONRADIO) {
        // Round: a sunken ring (the shadow up and left, the light down and right) around the
        // face, a dot in the middle when checked; the corners keep what is under them.
        const RECT box{r.left, r.top, r.left + 12, r.top + 12};
        const std::uint32_t shadow = SysPixel(COLOR_3DSHADOW), hil = SysPixel(COLOR_3DHILIGHT), dark = SysPixel(COLOR_3DDKSHADOW),
                            light = SysPixel(COLOR_3DLIGHT);
        const bool checked = state & DFCS_CHECKED;
        for (int y = 0; y < 12; ++y) {
          for (int x = 0; x < 12; ++x) {
            const double dx = x + 0.5 - 6.0, dy = y + 0.5 - 6.0, d = std::sqrt(dx * dx + dy * dy);
            if (d > 6.0 || !c.Visible(box.left + x, box.top + y)) continue;
            const bool upperLeft = dx + dy < 0;
            const std::uint32_t px = d > 5.0 ? (upperLeft ? shadow : hil) : d > 4.0 ? (upperLeft ? dark : light) : checked && d < 2.5 ? text : bg;
            c.S().At(box.left + x, box.top + y) = c.Quant(px);
          }
        }
        c.Mark(box);
        break;
      }
      RECT box{r.left, r.top, r.left + 13, r.top + 13};
      EdgeInStore(c, box, EDGE_SUNKEN, BF_RECT);
      c.ForEach(box, [&](int x, int y) { c.S().At(x, y) = c.Quant(bg); });
      if (state & DFCS_CHECKED) {
        int cx = box.left, cy = box.top;
        for (int i = 0; i < 7; ++i) {
          int y = cy + (i < 3 ? 2 + i : 6 - (i - 2)) + 0;
          for (int k = 0; k < 3; ++k)
            if (c.Visible(cx + i + 1, y + k)) c.S().At(cx + i + 1, y + k) = c.Quant(text);
        }
        c.Mark(box);
      }
      break;
    }
    case DFC_CAPTION: {
      face(r);
      int w = r.right - r.left, h = r.bottom - r.top;
      int s = std::max(3, std::min(w, h) / 2 - 1);
      int cx = r.left + w / 2 + shift, cy = r.top + h / 2 + shift;
      UINT glyph = state & 0x000F;
      if (glyph == DFCS_CAPTIONCLOSE) {
        for (int i = -s / 2; i < s - s / 2; ++i)
          for (int k = 0; k < 2; ++k) {
            int x1 = cx + i + k - 1, y1 = cy + i, x2 = cx + i + k - 1, y2 = cy - i - 1;
            if (c.Visible(x1, y1)) c.S().At(x1, y1) = c.Quant(text);
            if (c.Visible(x2, y2)) c.S().At(x2, y2) = c.Quant(text);
          }
        c.Mark(r);
      } else if (glyph == DFCS_CAPTIONMIN) {
        SolidLine(c, cx - s / 2, cy + s / 2 - 1, cx + s / 2, cy + s / 2 - 1, text);
        SolidLine(c, cx - s / 2, cy + s / 2, cx + s / 2, cy + s / 2, text);
      } else {
        RECT q{cx - s / 2, cy - s / 2, cx + s / 2 + 1, cy + s / 2 + 1};
        SolidLine(c, q.left, q.top, q.right, q.top, text);
        SolidLine(c, q.left, q.top + 1, q.right, q.top + 1, text);
        SolidLine(c, q.left, q.bottom - 1, q.right, q.bottom - 1, text);
        SolidLine(c, q.left, q.top, q.left, q.bottom, text);
        SolidLine(c, q.right - 1, q.top, q.right - 1, q.bottom, text);
      }
      break;
    }
    case DFC_SCROLL: {
      face(r);
      int w = r.right - r.left, h = r.bottom - r.top;
      int cx = r.left + w / 2 + shift, cy = r.top + h / 2 + shift;
      int n = std::max(2, std::min(w, h) / 4);
      UINT dir = state & 0x000F;
      for (int i = 0; i < n; ++i) {
        switch (dir) {
          case DFCS_SCROLLUP: SolidLine(c, cx - i, cy - n / 2 + i, cx + i + 1, cy - n / 2 + i, text); break;
          case DFCS_SCROLLDOWN: SolidLine(c, cx - i, cy + n / 2 - i, cx + i + 1, cy + n / 2 - i, text); break;
          case DFCS_SCROLLLEFT: SolidLine(c, cx - n / 2 + i, cy - i, cx - n / 2 + i, cy + i + 1, text); break;
          default: SolidLine(c, cx + n / 2 - i, cy - i, cx + n / 2 - i, cy + i + 1, text); break;
        }
      }
      break;
    }
    case DFC_MENU: {
      if ((state & 0x000F) == DFCS_MENUCHECK) {
        int cx = r.left + (r.right - r.left) / 2 - 3, cy = r.top + (r.bottom - r.top) / 2 - 1;
        for (int i = 0; i < 7; ++i) {
          int y = cy + (i < 3 ? i : 4 - i + 2) - 1;
          for (int k = 0; k < 3; ++k)
            if (c.Visible(cx + i, y + k)) c.S().At(cx + i, y + k) = c.Quant(text);
        }
        c.Mark(r);
      }
      break;
    }
    default: return FALSE;
  }
  return TRUE;
}

// ---- text -------------------------------------------------------------------------------------------

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || !tm) return FALSE;
  auto f = LookupAs<Font>(d->st.font, Kind::Font);
  if (!f) f = LookupAs<Font>(GetStockObject(SYSTEM_FONT), Kind::Font);
  auto face = ResolveFont(*f);
  const TextMetricsPx& m = Metrics(*face);
  std::memset(tm, 0, sizeof *tm);
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveWidth;
  tm->tmMaxCharWidth = m.maxWidth;
  tm->tmWeight = f->lf.lfWeight ? f->lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f->lf.lfItalic;
  tm->tmUnderlined = f->lf.lfUnderline;
  tm->tmStruckOut = f->lf.lfStrikeOut;
  tm->tmPitchAndFamily = static_cast<BYTE>((f->lf.lfPitchAndFamily & 0xF0) | ((f->lf.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = f->lf.lfCharSet;
  return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD, void*, const MAT2*) {
  auto d = LookupDc(dc);
  if (!d || !metrics || format != GGO_METRICS || d->noOutlines || ch > 0xFF) return GDI_ERROR;
  Lk lock(GdiLock());
  auto face = CurrentFace(*d);
  char byte = static_cast<char>(ch);
  std::string s = SanitizeUtf8(&byte, 1);
  RECT ink{};
  int advance = 0;
  std::memset(metrics, 0, sizeof *metrics);
  if (MeasuredWidths().Ink(*face, s, &ink, &advance)) {
    metrics->gmBlackBoxX = static_cast<UINT>(ink.right - ink.left);
    metrics->gmBlackBoxY = static_cast<UINT>(ink.bottom - ink.top);
    metrics->gmptGlyphOrigin = POINT{ink.left, -ink.top};
  } else {
    // A blank: one pixel, as the system answers.
    metrics->gmBlackBoxX = metrics->gmBlackBoxY = 1;
  }
  metrics->gmCellIncX = static_cast<short>(advance);
  return 0;
}

namespace kv::ui {
std::string GetDrawingFamily(HDC dc) {
  auto d = LookupDc(dc);
  if (!d) return {};
  Lk lock(GdiLock());
  auto face = CurrentFace(*d);
  return face ? FamilyOf(*face) : std::string();
}

BOOL LimitDeviceCaps(HDC dc, bool outlines, bool bitBlt) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  Lk lock(GdiLock());
  d->noOutlines = !outlines;
  d->noBitBlt = !bitBlt;
  return TRUE;
}
}  // namespace kv::ui

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || !size || count < 0 || (!text && count > 0)) return FALSE;
  const auto& face = CurrentFace(*d);
  std::string s = SanitizeUtf8(text, static_cast<size_t>(count));
  size->cx = Width(*face, s);
  size->cy = Metrics(*face).height;
  return TRUE;
}

int GetTextFaceA(HDC dc, int count, LPSTR face) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d) return 0;
  auto f = LookupAs<Font>(d->st.font, Kind::Font);
  if (!f) return 0;
  std::string name(f->lf.lfFaceName, strnlen(f->lf.lfFaceName, LF_FACESIZE));
  if (!face) return static_cast<int>(name.size()) + 1;
  if (count <= 0) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(count - 1));
  std::memcpy(face, name.data(), n);
  face[n] = 0;
  return static_cast<int>(n);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || count < 0 || (!text && count > 0)) return FALSE;
  std::string s = SanitizeUtf8(text, static_cast<size_t>(count));
  if (Recording(*d)) Record(*d, "TextOut", FormatArgs({x, y}) + "," + Quote(s));
  OutputText(*d, x, y, 0, nullptr, s, nullptr, 0);
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* widths) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || (!text && count > 0)) return FALSE;
  std::string s = SanitizeUtf8(text, count);
  if (Recording(*d)) Record(*d, "ExtTextOut",
         FormatArgs({x, y, static_cast<long>(options)}) + "," + (rect ? FormatRect(*rect) : std::string("null")) + "," + Quote(s));
  OutputText(*d, x, y, options, rect, s, widths, widths ? CodePoints(s).size() : 0);
  return TRUE;
}

namespace {
// Expands tabs: to the given stops, or every 8 average character widths.
int TabbedWidth(const FontFace& face, const std::string& s, int tabCount, const INT* stops, int origin, std::vector<std::pair<int, std::string>>* pieces) {
  int x = 0;
  size_t start = 0;
  int defaultTab = 8 * Metrics(face).aveWidth;
  auto nextStop = [&](int pos) {
    if (tabCount > 0 && stops) {
      if (tabCount == 1) {
        int step = std::max(1, stops[0]);
        return ((pos + origin) / step + 1) * step - origin;
      }
      for (int i = 0; i < tabCount; ++i)
        if (stops[i] - origin > pos) return stops[i] - origin;
      return pos;
    }
    return (pos / std::max(1, defaultTab) + 1) * std::max(1, defaultTab);
  };
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\t') {
      std::string piece = s.substr(start, i - start);
      if (pieces) pieces->emplace_back(x, piece);
      x += Width(face, piece);
      if (i < s.size()) x = nextStop(x);
      start = i + 1;
    }
  }
  return x;
}
}  // namespace

LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int count, int tabCount, const INT* tabStops, int tabOrigin) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || count < 0 || (!text && count > 0)) return 0;
  std::string s = SanitizeUtf8(text, static_cast<size_t>(count));
  if (Recording(*d)) Record(*d, "TabbedTextOut", FormatArgs({x, y}) + "," + Quote(s));
  auto face = CurrentFace(*d);
  std::vector<std::pair<int, std::string>> pieces;
  int w = TabbedWidth(*face, s, tabCount, tabStops, tabOrigin - x, &pieces);
  UINT align = d->st.textAlign;
  d->st.textAlign = align & ~(TA_UPDATECP | TA_RIGHT | TA_CENTER);
  for (auto& p : pieces) OutputText(*d, x + p.first, y, 0, nullptr, p.second, nullptr, 0);
  d->st.textAlign = align;
  return MAKELONG(w, Metrics(*face).height);
}

DWORD GetTabbedTextExtentA(HDC dc, LPCSTR text, int count, int tabCount, const INT* tabStops) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || count < 0 || (!text && count > 0)) return 0;
  auto face = CurrentFace(*d);
  std::string s = SanitizeUtf8(text, static_cast<size_t>(count));
  int w = TabbedWidth(*face, s, tabCount, tabStops, 0, nullptr);
  return static_cast<DWORD>(MAKELONG(w, Metrics(*face).height));
}

namespace {

struct DtLine {
  std::string text;
  int underlineChar = -1;  // byte index of the prefixed character
};

// Removes '&' prefixes ("&&" stays one '&'); notes the underlined character.
DtLine StripPrefix(const std::string& s, bool noPrefix) {
  DtLine l;
  if (noPrefix) {
    l.text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        l.text += '&';
        ++i;
        continue;
      }
      if (i + 1 < s.size()) l.underlineChar = static_cast<int>(l.text.size());
      continue;
    }
    l.text += s[i];
  }
  return l;
}

std::string ExpandTabs(const FontFace& face, const std::string& s) {
  if (s.find('\t') == std::string::npos) return s;
  std::string out;
  int spaceW = std::max(1, Width(face, " "));
  for (char ch : s) {
    if (ch != '\t') {
      out += ch;
      continue;
    }
    int w = Width(face, out);
    int target = (w / (8 * Metrics(face).aveWidth) + 1) * 8 * Metrics(face).aveWidth;
    while (Width(face, out) < target) out += ' ';
    (void)spaceW;
  }
  return out;
}

// Breaks one paragraph into lines no wider than `width` at blanks (a word wider than the line
// is broken where it must).
std::vector<std::string> WrapParagraph(const FontFace& face, const std::string& para, int width) {
  std::vector<std::string> lines;
  if (para.empty()) {
    lines.push_back("");
    return lines;
  }
  size_t pos = 0;
  while (pos < para.size()) {
    size_t lineStart = pos;
    size_t lastBreak = std::string::npos;
    size_t i = pos;
    std::string cur;
    while (i < para.size()) {
      size_t n = 1;
      unsigned char ch = static_cast<unsigned char>(para[i]);
      if (ch >= 0xC0) n = (ch >> 5) == 6 ? 2 : (ch >> 4) == 14 ? 3 : 4;
      std::string next = para.substr(lineStart, i + n - lineStart);
      if (Width(face, next) > width && i > lineStart) break;
      if (para[i] == ' ') lastBreak = i;
      i += n;
    }
    if (i >= para.size()) {
      lines.push_back(para.substr(lineStart));
      break;
    }
    if (lastBreak != std::string::npos && lastBreak > lineStart) {
      lines.push_back(para.substr(lineStart, lastBreak - lineStart));
      pos = lastBreak + 1;
      while (pos < para.size() && para[pos] == ' ') ++pos;
    } else {
      lines.push_back(para.substr(lineStart, i - lineStart));
      pos = i;
    }
  }
  return lines;
}

std::string Ellipsize(const FontFace& face, const std::string& s, int width) {
  if (Width(face, s) <= width) return s;
  auto cps = CodePoints(s);
  while (!cps.empty()) {
    cps.pop_back();
    std::string t;
    for (auto& c : cps) t += c;
    t += "...";
    if (Width(face, t) <= width) return t;
  }
  return "...";
}

}  // namespace

int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
  Lk lock(GdiLock());
  Dc* d = PeekDc(dc);
  if (!d || !rect || (!text && count != 0)) return 0;
  size_t n = count < 0 ? (text ? std::strlen(text) : 0) : static_cast<size_t>(count);
  std::string s = SanitizeUtf8(text, n);
  if (Recording(*d)) Record(*d, "DrawText", Quote(s) + "," + FormatRect(*rect) + "," + std::to_string(format));
  auto face = CurrentFace(*d);
  const TextMetricsPx& m = Metrics(*face);
  int lineH = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  bool single = format & DT_SINGLELINE;
  int width = rect->right - rect->left;

  std::vector<DtLine> lines;
  std::vector<std::string> paras;
  if (single) {
    std::string t;
    for (char ch : s)
      if (ch != '\r' && ch != '\n') t += ch;
      else t += ' ';
    paras.push_back(t);
  } else {
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
      if (s[i] == '\n' || s[i] == '\r') {
        paras.push_back(cur);
        cur.clear();
      } else {
        cur += s[i];
      }
    }
    paras.push_back(cur);
  }
  for (auto& p : paras) {
    DtLine stripped = StripPrefix((format & DT_EXPANDTABS) ? ExpandTabs(*face, p) : p, format & DT_NOPREFIX);
    if ((format & DT_WORDBREAK) && !single) {
      // Prefix positions are kept only for unwrapped lines.
      for (auto& w : WrapParagraph(*face, stripped.text, width)) lines.push_back(DtLine{w, -1});
      if (!lines.empty() && paras.size() == 1 && lines.size() == 1) lines.back().underlineChar = stripped.underlineChar;
    } else {
      lines.push_back(stripped);
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
    for (auto& l : lines) l.text = Ellipsize(*face, l.text, width);

  int maxW = 0;
  for (auto& l : lines) maxW = std::max(maxW, Width(*face, l.text));
  int totalH = static_cast<int>(lines.size()) * lineH;
  int top = rect->top;
  if (single && (format & DT_VCENTER)) top = rect->top + (rect->bottom - rect->top - lineH) / 2;
  else if (single && (format & DT_BOTTOM)) top = rect->bottom - lineH;

  if (format & DT_CALCRECT) {
    if (!single && !(format & DT_WORDBREAK)) rect->right = rect->left + maxW;
    else if (single) rect->right = rect->left + maxW;
    else rect->right = rect->left + std::max(maxW, 0);
    rect->bottom = rect->top + totalH;
    return totalH;
  }

  UINT savedAlign = d->st.textAlign;
  d->st.textAlign = TA_TOP | TA_LEFT;
  RECT clip = *rect;
  int y = top;
  for (auto& l : lines) {
    int w = Width(*face, l.text);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    OutputText(*d, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, &clip, l.text, nullptr, 0);
    if (l.underlineChar >= 0 && !(format & DT_HIDEPREFIX)) {
      auto cps = CodePoints(l.text.substr(static_cast<size_t>(l.underlineChar)));
      int ux = x + Width(*face, l.text.substr(0, static_cast<size_t>(l.underlineChar)));
      int uw = cps.empty() ? 0 : Width(*face, cps.front());
      Canvas c(*d);
      if (c.Ok() && uw > 0) {
        POINT p = c.ToStore(ux, y + m.ascent + 1);
        std::uint32_t fg = c.Quant(ToPixel(d->st.textColour, DcPalette(*d)));
        RECT u{p.x, p.y, p.x + uw, p.y + 1};
        RECT cs = c.ToStore(clip);
        if ((format & DT_NOCLIP) || IntersectRect(&u, &u, &cs)) c.ForEach(u, [&](int px, int py) { c.S().At(px, py) = fg; });
      }
    }
    y += lineH;
  }
  d->st.textAlign = savedAlign;
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top - rect->top + lineH;
  return totalH;
}

BOOL GrayStringA(HDC dc, HBRUSH, GRAYSTRINGPROC output, LPARAM data, int count, int x, int y, int, int) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (output) return output(dc, data, count);
  Lk lock(GdiLock());
  const char* text = reinterpret_cast<const char*>(data);
  if (!text) return FALSE;
  size_t n = count <= 0 ? std::strlen(text) : static_cast<size_t>(count);
  std::string s = SanitizeUtf8(text, n);
  if (Recording(*d)) Record(*d, "GrayString", FormatArgs({x, y}) + "," + Quote(s));
  COLORREF saved = d->st.textColour;
  d->st.textColour = GetSysColor(COLOR_GRAYTEXT);
  int mode = d->st.bkMode;
  d->st.bkMode = TRANSPARENT;
  OutputText(*d, x, y, 0, nullptr, s, nullptr, 0);
  d->st.textColour = saved;
  d->st.bkMode = mode;
  return TRUE;
}

// ---- palettes ---------------------------------------------------------------------------------------

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
  auto d = LookupDc(dc);
  if (!d || !LookupAs<Palette>(palette, Kind::Palette)) return nullptr;
  Lk lock(GdiLock());
  HPALETTE old = d->st.palette;
  SelectTyped(*d, d->st.palette, palette);
  if (Recording(*d)) Record(*d, "SelectPalette", Describe(palette) + "," + (forceBackground ? "1" : "0"));
  return old;
}

// True colour: nothing to map, but the call is recorded so painting code can be checked for it.
UINT RealizePalette(HDC dc) {
  auto d = LookupDc(dc);
  if (!d) return static_cast<UINT>(-1);
  Lk lock(GdiLock());
  if (Recording(*d)) Record(*d, "RealizePalette", "");
  return 0;
}

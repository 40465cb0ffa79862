// Inside the drawing layer: the objects behind GDI handles, pixel buffers and the compositor.
// Not for callers outside platform/ui.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/gdiapi.h"
#include "platform/ui/internal/region_data.h"

namespace kv::ui {
class DrawRecorder;
}

namespace kv::ui::gdi {

// ---- pixels -------------------------------------------------------------------------------

// A view of 32-bit 0x00RRGGBB pixels; stride in pixels, negative for bottom-up storage.
struct Surface {
  std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  bool mono = false;  // only 0x000000 and 0xFFFFFF may be stored

  bool Valid() const { return data && width > 0 && height > 0; }
  std::uint32_t* Row(int y) const { return data + y * stride; }
  std::uint32_t& At(int x, int y) const { return data[y * stride + x]; }
};

// Something that holds pixels: a bitmap or a top-level window's backing store. Lock gives a
// view valid until Unlock; Unlock reports the area written (surface coordinates).
class PixelStore {
 public:
  virtual ~PixelStore() = default;
  virtual Surface Lock() = 0;
  virtual void Unlock(const RECT* written) = 0;
};

// ---- objects ------------------------------------------------------------------------------

enum class Kind { Pen = OBJ_PEN, Brush = OBJ_BRUSH, Dc = OBJ_DC, Palette = OBJ_PAL, Font = OBJ_FONT, Bitmap = OBJ_BITMAP, Region = OBJ_REGION, MemDc = OBJ_MEMDC };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  int selected = 0;  // number of DCs it is selected into
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};

struct Bitmap;

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  int sysColour = -1;  // a system-colour brush follows SetSysColors
  // Pattern brushes: a copy of the pattern's pixels.
  int patWidth = 0, patHeight = 0;
  bool patMono = false;
  std::vector<std::uint32_t> pattern;
};

struct FontFace;  // text.cpp

struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTA lf{};
  std::shared_ptr<FontFace> face;  // resolved on first use
};

struct Bitmap : Object, PixelStore {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override;
  int width = 0;
  int height = 0;
  bool mono = false;
  std::vector<std::uint32_t> pixels;  // plain bitmaps, and the shadow of a converted DIB

  // DIB sections.
  bool dib = false;
  int bpp = 32;
  bool topDown = false;
  std::uint8_t* bits = nullptr;  // owned
  std::size_t bitsSize = 0;
  int dibStride = 0;  // bytes per row
  std::vector<RGBQUAD> colourTable;
  BITMAPINFOHEADER header{};

  Surface Lock() override;
  void Unlock(const RECT* written) override;

 private:
  void SyncFromBits();
  void SyncToBits(const RECT& area);
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  RegionData data;
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColour = 0x000000;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFill = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  UINT textAlign = TA_TOP | TA_LEFT;
  int mapMode = MM_TEXT;
  POINT cur{0, 0};
  POINT windowOrg{0, 0};
  POINT viewportOrg{0, 0};
  POINT brushOrg{0, 0};
  std::optional<RegionData> clip;  // device coordinates
};

// Where a window DC draws: the top-level backing store, the DC's origin in it, and the area of
// the store the DC may touch (in the DC's device coordinates).
struct WindowTarget {
  std::shared_ptr<PixelStore> store;
  POINT origin{0, 0};
  RegionData visible;
};

struct PrintJob;  // print.cpp

struct Dc : Object {
  enum class Type { Display, Memory, Window };
  explicit Dc(Type t) : Object(t == Type::Memory ? Kind::MemDc : Kind::Dc), type(t) {}
  Type type;
  DcState st;
  std::vector<DcState> saved;
  HBITMAP defaultBitmap = nullptr;  // memory DCs: the initial 1x1 monochrome bitmap (a stock object)
  HWND hwnd = nullptr;
  WindowTarget target;
  kv::ui::DrawRecorder* recorder = nullptr;
  int recordSuppress = 0;
  std::shared_ptr<PrintJob> print;  // printer DCs: the document being written
  // A device of lesser abilities (tests): no glyph outlines, no bit-block transfer.
  bool noOutlines = false;
  bool noBitBlt = false;
};

// ---- printing (print.cpp) -------------------------------------------------------------------

constexpr int kPrintDpi = 300;
constexpr int kPrintPageWidth = 2480;   // A4 at 300 dpi
constexpr int kPrintPageHeight = 3508;
// A printer DC (a memory DC on its page), or null.
HDC NewPrinterDc(const char* device, const char* output);
// A printer DC of a print preview: its text goes into the page's pixels.
bool IsPreviewDc(const Dc& d);
// Text on a printer page: kept as text for the PDF (store coordinates, cell top-left).
void AddPrintText(Dc& d, int x, int y, const std::string& utf8, const std::shared_ptr<FontFace>& face, std::uint32_t rgb,
                  const RECT* clip);
// Draws text of a face with its cell's top-left at (x, y) of a Cairo context.
void ShowTextOnCairo(void* cairo, const FontFace& face, const std::string& utf8, double x, double y, std::uint32_t rgb);

// ---- the handle table ---------------------------------------------------------------------

// The lock of the handle table and of all drawing: recursive. A thread takes the mutex on its
// first hold only; the holds nested in it (every drawing call inside a DrawingRun, and the
// helpers those calls make) find it as the owner and count.
class GdiMutex {
 public:
  constexpr GdiMutex() = default;
  [[gnu::always_inline]] void lock() {
    const std::uintptr_t self = Self();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    mu_.lock();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  [[gnu::always_inline]] void unlock() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    mu_.unlock();
  }
  bool try_lock() {
    const std::uintptr_t self = Self();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    if (!mu_.try_lock()) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }

 private:
  // Only a thread itself stores its own id here, and only while it holds the mutex, so it reads
  // its id back exactly when it holds the lock. No thread's id is 0.
  static std::uintptr_t Self() { return static_cast<std::uintptr_t>(pthread_self()); }
  std::mutex mu_;
  std::atomic<std::uintptr_t> owner_{0};
  int depth_ = 0;  // the owner's holds
};

// The table's functions are the library's own: called directly, not through its symbol table.
[[gnu::visibility("hidden")]] extern GdiMutex g_gdiLock;  // constant-initialised: usable at any time
[[gnu::always_inline]] inline GdiMutex& GdiLock() { return g_gdiLock; }
[[gnu::visibility("hidden")]] HGDIOBJ AddObject(std::shared_ptr<Object> object);
[[gnu::visibility("hidden")]] std::shared_ptr<Object> Lookup(const void* handle);
template <class T>
std::shared_ptr<T> LookupAs(const void* handle, Kind kind) {
  auto o = Lookup(handle);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}
[[gnu::visibility("hidden")]] std::shared_ptr<Dc> LookupDc(HDC dc);
// Handles found lately, by their low bits: a drawing sequence asks for the same few DCs and
// objects again and again. A slot is cleared when its handle is freed; handles are never reused.
struct HandleSlot {
  std::uintptr_t handle = 0;
  Object* object = nullptr;
  std::shared_ptr<Object>* owner = nullptr;  // the table's entry (entries stay in place until erased)
};
constexpr std::size_t kRecentHandles = 256;
[[gnu::visibility("hidden")]] extern HandleSlot g_recentHandles[kRecentHandles];
[[gnu::visibility("hidden")]] Object* PeekUncached(const void* handle);
// The object of a handle for a caller holding GdiLock, valid while it holds it; no reference taken.
[[gnu::always_inline]] inline Object* Peek(const void* handle) {
  const auto h = reinterpret_cast<std::uintptr_t>(handle);
  const HandleSlot& slot = g_recentHandles[h & (kRecentHandles - 1)];
  if (slot.handle == h && h != 0) return slot.object;
  return PeekUncached(handle);
}
template <class T>
[[gnu::always_inline]] inline T* PeekAs(const void* handle, Kind kind) {
  Object* o = Peek(handle);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
[[gnu::always_inline]] inline Dc* PeekDc(HDC dc) {
  Object* o = Peek(dc);
  return o && (o->kind == Kind::Dc || o->kind == Kind::MemDc) ? static_cast<Dc*>(o) : nullptr;
}
// Frees a DC's entry (the caller has dropped what it selected).
[[gnu::visibility("hidden")]] void RemoveObject(const void* handle);

// Tests: on, every blit and fill takes the per-pixel path, which the row-wise paths must match.
void UseGeneralPaths(bool on);

// A window DC: the window layer supplies the target. Recorder may be null.
HDC NewWindowDc(HWND hwnd, WindowTarget target, kv::ui::DrawRecorder* recorder);

// ---- colours ------------------------------------------------------------------------------

// A palette index (0x01000000 | index) as a 0x00RRGGBB pixel of the palette; 0 past its end.
std::uint32_t PaletteIndexPixel(COLORREF c, const Palette* palette);
// A COLORREF as a 0x00RRGGBB pixel (palette indices through the DC's palette).
[[gnu::always_inline]] inline std::uint32_t ToPixel(COLORREF c, const Palette* palette = nullptr) {
  if ((c & 0xFF000000u) == 0x01000000u) return PaletteIndexPixel(c, palette);
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF ToColorRef(std::uint32_t px) {
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}
std::uint32_t SysPixel(int index);
std::string FormatColour(COLORREF c);

// ---- text (text.cpp) ------------------------------------------------------------------------

struct TextMetricsPx {
  int ascent = 0, descent = 0, height = 0, internalLeading = 0, externalLeading = 0;
  int aveWidth = 0, maxWidth = 0;
};

// The font's face and metrics, resolved on first use.
const std::shared_ptr<FontFace>& ResolveFont(Font& font);
const TextMetricsPx& Metrics(const FontFace& face);
std::string FamilyOf(const FontFace& face);
// Advance width of UTF-8 text in pixels.
int TextWidth(const FontFace& face, const std::string& utf8);
// Renders UTF-8 text with its cell's top-left at (0, 0) into an 8-bit coverage mask of
// width x height (width = TextWidth, height = cell height).
std::vector<std::uint8_t> RenderText(const FontFace& face, const std::string& utf8, int& width, int& height);
// The ink box of UTF-8 text in pixels, relative to its origin on the baseline (y downwards), and its
// advance. False when the text leaves no ink.
bool InkBox(const FontFace& face, const std::string& utf8, RECT* box, int* advance);
// Valid UTF-8 (bad bytes become U+FFFD).
std::string SanitizeUtf8(const char* text, std::size_t bytes);
// Windows face name -> installed family (fontconfig), for tests and diagnostics.
std::string MatchFamily(const std::string& face, int pitchAndFamily);

}  // namespace kv::ui::gdi

namespace kv::ui::gdi {
// The class layer records its multi-call helpers (FillSolidRect, Draw3dRect) once: it records
// the helper's own entry and silences the calls it makes until the matching end.
// The arguments' text is made only for a DC that records.
void BeginHelperRecord(HDC dc, const char* name, std::string (*args)(const void*), const void* context);
template <class F>
void BeginHelperRecord(HDC dc, const char* name, const F& args) {
  BeginHelperRecord(dc, name, [](const void* f) { return (*static_cast<const F*>(f))(); }, &args);
}
void EndHelperRecord(HDC dc);
// CDC::FillSolidRect under one hold of the lock: the DC's background colour becomes `colour`
// and the rectangle (in either corner order) is filled with it, recorded once.
void FillSolidRectInOneCall(HDC dc, const RECT& rect, COLORREF colour);
// The drawing layer's text form of arguments, shared with the class layer.
std::string FormatArgs(std::initializer_list<long> values);
std::string FormatRect(const RECT& r);
}  // namespace kv::ui::gdi

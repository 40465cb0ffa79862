#include "platform/ui/capture.h"

#include <cairo.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/internal/window_internal.h"
#include "platform/ui/testing.h"

namespace kv::ui {

bool ReadWindowPixels(HWND hwnd, bool client, std::vector<std::uint32_t>& px, int& w, int& h);  // window.cpp
int CursorId(HCURSOR cursor);                                                                   // window.cpp
void PresentAll();

namespace {
bool WritePixels(const std::vector<std::uint32_t>& px, int w, int h, const char* path) {
  if (!path || w <= 0 || h <= 0) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) std::memcpy(data + y * stride, &px[static_cast<size_t>(y) * w], sizeof(std::uint32_t) * w);
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool BitmapPixels(HBITMAP bitmap, std::vector<std::uint32_t>& px, int& w, int& h) {
  auto bm = gdi::LookupAs<gdi::Bitmap>(bitmap, gdi::Kind::Bitmap);
  if (!bm) return false;
  std::lock_guard<gdi::GdiMutex> lock(gdi::GdiLock());
  gdi::Surface s = bm->Lock();
  w = s.width;
  h = s.height;
  px.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = s.At(x, y) & 0xFFFFFF;
  bm->Unlock(nullptr);
  return true;
}
}  // namespace

bool WriteWindowPng(HWND hwnd, const char* path, bool clientOnly) {
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  if (!ReadWindowPixels(hwnd, clientOnly, px, w, h)) return false;
  return WritePixels(px, w, h, path);
}

bool WriteBitmapPng(HBITMAP bitmap, const char* path) {
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  return BitmapPixels(bitmap, px, w, h) && WritePixels(px, w, h, path);
}

bool WriteDcPng(HDC dc, const char* path) {
  auto d = gdi::LookupDc(dc);
  if (!d) return false;
  if (d->type == gdi::Dc::Type::Memory) return WriteBitmapPng(d->st.bitmap, path);
  if (d->type == gdi::Dc::Type::Window) return WriteWindowPng(d->hwnd, path, false);
  return false;
}

bool GetWindowPixels(HWND hwnd, const RECT& rect, std::vector<COLORREF>& pixels) {
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  pixels.clear();
  if (!ReadWindowPixels(hwnd, true, px, w, h) || rect.left < 0 || rect.top < 0 || rect.right > w || rect.bottom > h ||
      rect.left > rect.right || rect.top > rect.bottom)
    return false;
  pixels.reserve(static_cast<size_t>(rect.right - rect.left) * static_cast<size_t>(rect.bottom - rect.top));
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x) pixels.push_back(gdi::ToColorRef(px[static_cast<size_t>(y) * w + x]));
  return true;
}

COLORREF GetWindowPixel(HWND hwnd, int x, int y) {
  std::vector<COLORREF> pixel;
  return x < INT_MAX && y < INT_MAX && GetWindowPixels(hwnd, RECT{x, y, x + 1, y + 1}, pixel) ? pixel[0] : CLR_INVALID;
}

void SetWindowRecorder(HWND hwnd, DrawRecorder* recorder) { SetWindowRecorderImpl(hwnd, recorder); }

}  // namespace kv::ui

// ---- test input -------------------------------------------------------------------------------

#include "platform/ui/internal/backend.h"

namespace kv::ui::testing {

namespace {
POINT ToScreen(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}
}  // namespace

void MoveMouse(HWND hwnd, int x, int y) { input::MouseMove(ToScreen(hwnd, x, y)); }
void PressMouse(HWND hwnd, int x, int y, int button) {
  POINT p = ToScreen(hwnd, x, y);
  input::MouseMove(p);
  input::MouseButton(p, button, true);
}
void ReleaseMouse(HWND hwnd, int x, int y, int button) { input::MouseButton(ToScreen(hwnd, x, y), button, false); }
void Click(HWND hwnd, int x, int y, int button) {
  PressMouse(hwnd, x, y, button);
  ReleaseMouse(hwnd, x, y, button);
}
void Wheel(HWND hwnd, int x, int y, int delta) { input::MouseWheel(ToScreen(hwnd, x, y), delta); }
void LeaveAll() { input::PointerLeft(); }
void PressKey(UINT vk, const char* text) { input::Key(vk, vk & 0xFF, true, text ? text : ""); }
void ReleaseKey(UINT vk) { input::Key(vk, vk & 0xFF, false, ""); }
void TypeKey(UINT vk, const char* text) {
  PressKey(vk, text);
  ReleaseKey(vk);
}

int PumpMessages(int limit) {
  EnsureUiThread();
  int n = 0;
  MSG msg;
  while (n < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    NoteRetrievedMessage(msg);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++n;
  }
  PresentAll();
  return n;
}

}  // namespace kv::ui::testing

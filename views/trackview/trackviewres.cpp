#include "views/trackview/trackviewres.h"

#include <cstdint>
#include <mutex>

#include "app/controls/consoleres.h"
#include "platform/ui/cursors.h"
#include "platform/ui/resource.h"

namespace {
using kv::ctl::Picture;

constexpr std::uint32_t kFace = 0xC0C0C0;
constexpr std::uint32_t kInk = 0x000000;

Picture Blank(int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w * h), kFace);
  return p;
}

void Set(Picture& p, int x, int y, std::uint32_t c) {
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[static_cast<size_t>(y * p.width + x)] = c;
}

Picture Sign(bool plus) {
  Picture p = Blank(9, 9);
  for (int x = 1; x < 8; ++x) Set(p, x, 4, kInk);
  if (plus)
    for (int y = 1; y < 8; ++y) Set(p, 4, y, kInk);
  return p;
}

// A magnifier: a ring with a handle.
Picture ZoomTool() {
  Picture p = Blank(11, 11);
  for (int i = 2; i <= 5; ++i) Set(p, i, 0, kInk), Set(p, i, 7, kInk), Set(p, 0, i, kInk), Set(p, 7, i, kInk);
  Set(p, 1, 1, kInk), Set(p, 6, 1, kInk), Set(p, 1, 6, kInk), Set(p, 6, 6, kInk);
  for (int i = 7; i <= 10; ++i) Set(p, i, i, kInk), Set(p, i - 1, i, kInk);
  return p;
}

// Two bus strips side by side; the checked face fills them.
Picture Buses(bool checked) {
  Picture p = Blank(11, 11);
  for (int strip = 0; strip < 2; ++strip) {
    const int left = 1 + strip * 5;
    for (int y = 1; y < 10; ++y)
      for (int x = left; x < left + 4; ++x) {
        const bool edge = y == 1 || y == 9 || x == left || x == left + 3;
        if (edge || checked) Set(p, x, y, edge ? kInk : 0x008000);
      }
  }
  return p;
}

// A vertical double arrow with scale ticks; the adjusting form has a bar across.
kv::ui::CursorPicture ScaleCursor(bool adjust) {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  auto set = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.argb[static_cast<size_t>(y * 32 + x)] = c;
  };
  const std::uint32_t black = 0xFF000000;
  const std::uint32_t white = 0xFFFFFFFF;
  for (int y = 4; y <= 27; ++y) set(15, y, black), set(14, y, white), set(16, y, white);
  for (int i = 0; i < 5; ++i)
    for (int x = 15 - i; x <= 15 + i; ++x) set(x, 4 + i, black), set(x, 27 - i, black);
  for (int y = 10; y <= 22; y += 3) set(18, y, black), set(19, y, black);
  if (adjust)
    for (int x = 9; x <= 21; ++x) set(x, 15, black), set(x, 16, white);
  pic.hotSpot = POINT{15, 15};
  return pic;
}
}  // namespace

void RegisterTrackViewResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    kv::ui::RegisterBitmapResource(nullptr, 504u, kv::ctl::PackDib(Sign(true), 24));
    kv::ui::RegisterBitmapResource(nullptr, 506u, kv::ctl::PackDib(Sign(false), 24));
    kv::ui::RegisterBitmapResource(nullptr, 507u, kv::ctl::PackDib(ZoomTool(), 24));
    kv::ui::RegisterBitmapResource(nullptr, 806u, kv::ctl::PackDib(Buses(true), 24));
    kv::ui::RegisterBitmapResource(nullptr, 807u, kv::ctl::PackDib(Buses(false), 24));
    kv::ui::RegisterCursorResource("WAVE_SCALE", ScaleCursor(false));
    kv::ui::RegisterCursorResource("WAVE_SCALE_ADJ", ScaleCursor(true));
  });
}

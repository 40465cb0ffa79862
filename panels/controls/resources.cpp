// The panel library's pictures, drawn here and registered as bitmap resources: the kinds'
// default pictures and the insertion tools' 16 x 16 bitmaps.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "panels/controls/factory.h"
#include "platform/ui/resource.h"

namespace {

struct Image {
  int w, h;
  std::vector<std::uint32_t> px;  // 0x00RRGGBB, top row first
  Image(int width, int height, std::uint32_t fill) : w(width), h(height), px(static_cast<std::size_t>(width * height), fill) {}
  void Set(int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<std::size_t>(y * w + x)] = c;
  }
  void Fill(int l, int t, int r, int b, std::uint32_t c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Set(x, y, c);
  }
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

std::uint32_t Grey(int v) {
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return static_cast<std::uint32_t>(v * 0x010101);
}

// A packed palette DIB (4 bits when 16 colours do, else 8), bottom-up rows.
std::vector<std::uint8_t> Pack(const Image& image, int bits) {
  std::map<std::uint32_t, int> index;
  std::vector<std::uint32_t> palette;
  for (std::uint32_t c : image.px)
    if (index.emplace(c, static_cast<int>(palette.size())).second) palette.push_back(c);
  const int entries = 1 << bits;
  const int stride = ((image.w * bits + 31) / 32) * 4;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = image.w;
  h.biHeight = image.h;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biSizeImage = static_cast<DWORD>(stride * image.h);
  h.biClrUsed = static_cast<DWORD>(entries);
  std::vector<std::uint8_t> out(sizeof h + 4 * entries + h.biSizeImage, 0);
  std::memcpy(out.data(), &h, sizeof h);
  for (std::size_t i = 0; i < palette.size() && i < static_cast<std::size_t>(entries); ++i) {
    std::uint8_t* q = out.data() + sizeof h + 4 * i;
    q[0] = static_cast<std::uint8_t>(palette[i]);
    q[1] = static_cast<std::uint8_t>(palette[i] >> 8);
    q[2] = static_cast<std::uint8_t>(palette[i] >> 16);
  }
  std::uint8_t* rows = out.data() + sizeof h + 4 * entries;
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x) {
      const int v = index[image.px[static_cast<std::size_t>(y * image.w + x)]] % entries;
      std::uint8_t* row = rows + (image.h - 1 - y) * stride;
      if (bits == 8)
        row[x] = static_cast<std::uint8_t>(v);
      else
        row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (x % 2 ? v : v << 4));
    }
  return out;
}

// A bevelled grey face inside a white margin (the margin shows through when drawn).
Image Face(int w, int h, bool pressed) {
  Image img(w, h, kWhite);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int shade = pressed ? 150 - (y * 30) / h : 215 - (y * 40) / h;
      img.Set(x, y, Grey(shade));
    }
  img.Fill(1, 1, w - 1, 2, Grey(pressed ? 90 : 250));
  img.Fill(1, 1, 2, h - 1, Grey(pressed ? 90 : 250));
  img.Fill(1, h - 2, w - 1, h - 1, Grey(pressed ? 240 : 100));
  img.Fill(w - 2, 1, w - 1, h - 1, Grey(pressed ? 240 : 100));
  return img;
}

Image SliderThumb() {
  Image img = Face(100, 42, false);
  for (int x = 8; x < 92; x += 6) img.Fill(x, 6, x + 2, 36, Grey(160));
  img.Fill(48, 4, 52, 38, 0x008000);
  return img;
}

Image KnobFace() {
  Image img(84, 84, kWhite);
  const double c = 41.5;
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 84; ++x) {
      const double d = std::hypot(x - c, y - c);
      if (d <= 40) img.Set(x, y, Grey(static_cast<int>(225 - (x + y) * 0.6)));
      if (d > 37 && d <= 40) img.Set(x, y, Grey(x + y < 84 ? 245 : 110));
    }
  return img;
}

Image KnobPointer() {
  Image img(5, 5, kWhite);
  img.Fill(1, 0, 4, 5, 0x0000C0);
  img.Fill(0, 1, 5, 4, 0x0000C0);
  return img;
}

// Soft stripes of greys, seamless across its edges.
Image Wallpaper() {
  Image img(300, 300, 0);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const int v = 180 + static_cast<int>(12 * std::sin((x + y) * 2 * 3.14159265 / 50)) + ((x * 7 + y * 13) % 5);
      img.Set(x, y, Grey(v));
    }
  return img;
}

// The tools: black, dark grey, light grey and white, mapped to the system's button colours.
Image Tool(int type) {
  Image img(16, 16, 0xC0C0C0);
  auto box = [&](int l, int t, int r, int b) {
    img.Fill(l, t, r, t + 1, 0);
    img.Fill(l, b - 1, r, b, 0);
    img.Fill(l, t, l + 1, b, 0);
    img.Fill(r - 1, t, r, b, 0);
  };
  switch (type) {
    case 0: box(1, 1, 15, 15); box(4, 4, 12, 12); break;                                       // cluster
    case 1: img.Fill(3, 4, 13, 12, kWhite); box(3, 4, 13, 12); break;                          // button
    case 2: for (int a = 0; a < 64; ++a) img.Set(8 + static_cast<int>(6 * std::cos(a / 10.0)), 8 + static_cast<int>(6 * std::sin(a / 10.0)), 0); img.Fill(8, 3, 9, 8, 0); break;  // knob
    case 3: img.Fill(7, 1, 9, 15, 0); img.Fill(4, 6, 12, 10, 0x808080); break;                 // slider
    case 4: img.Fill(5, 5, 11, 11, 0x808080); img.Set(6, 6, kWhite); break;                    // LED
    case 5: box(5, 1, 11, 15); img.Fill(6, 8, 10, 14, 0); break;                               // meter
    case 6: img.Fill(3, 3, 13, 5, 0); img.Fill(7, 3, 9, 14, 0); break;                         // text
    default: box(1, 2, 15, 14); img.Fill(3, 9, 13, 12, 0x808080); img.Fill(10, 4, 12, 6, kWhite); break;  // image
  }
  return img;
}

}  // namespace

void RegisterPanelResources(HINSTANCE module) {
  kv::ui::RegisterBitmapResource(module, "PNLFORESLID", Pack(SliderThumb(), 8));
  kv::ui::RegisterBitmapResource(module, "PNLBACKKNOB", Pack(KnobFace(), 8));
  kv::ui::RegisterBitmapResource(module, "PNLFOREKNOB", Pack(KnobPointer(), 4));
  kv::ui::RegisterBitmapResource(module, "PNLBACKBUTT", Pack(Face(100, 42, false), 8));
  kv::ui::RegisterBitmapResource(module, "PNLFOREBUTT", Pack(Face(100, 42, true), 8));
  kv::ui::RegisterBitmapResource(module, "PANELWALLPAPER", Pack(Wallpaper(), 8));
  for (int type = 0; type < 8; ++type)
    kv::ui::RegisterBitmapResource(module, static_cast<UINT>(FindFactory(type) ? FindFactory(type)->GetToolBitmapId() : 0),
                                   Pack(Tool(type), 4));
  SetPanelResourceModule(module);
}

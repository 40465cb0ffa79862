#include "app/controls/consoleres.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/strres.h"
#include "platform/ui/cursors.h"
#include "platform/ui/resource.h"

namespace kv::ctl {

namespace {

constexpr std::uint32_t Rgb(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8) | static_cast<std::uint32_t>(b & 0xFF);
}

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int i, int n) {
  if (n <= 1) return a;
  auto ch = [&](int shift) {
    const int x = static_cast<int>((a >> shift) & 0xFF);
    const int y = static_cast<int>((b >> shift) & 0xFF);
    return x + (y - x) * i / (n - 1);
  };
  return Rgb(ch(16), ch(8), ch(0));
}

class Canvas {
 public:
  Canvas(int w, int h, std::uint32_t fill) { pic.width = w, pic.height = h, pic.pixels.assign(static_cast<size_t>(w * h), fill); }
  void Set(int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < pic.width && y < pic.height) pic.pixels[static_cast<size_t>(y * pic.width + x)] = c;
  }
  void Fill(int l, int t, int r, int b, std::uint32_t c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Set(x, y, c);
  }
  // Rows from `top` colour to `bottom` colour.
  void GradientV(int l, int t, int r, int b, std::uint32_t top, std::uint32_t bottom) {
    for (int y = t; y < b; ++y) Fill(l, y, r, y + 1, Mix(top, bottom, y - t, b - t));
  }
  void GradientH(int l, int t, int r, int b, std::uint32_t left, std::uint32_t right) {
    for (int x = l; x < r; ++x) Fill(x, t, x + 1, b, Mix(left, right, x - l, r - l));
  }
  // A one-pixel frame: `light` on top and left, `dark` at right and bottom.
  void Frame(int l, int t, int r, int b, std::uint32_t light, std::uint32_t dark) {
    Fill(l, t, r, t + 1, light);
    Fill(l, t, l + 1, b, light);
    Fill(l, b - 1, r, b, dark);
    Fill(r - 1, t, r, b, dark);
  }
  bool InEllipse(int x, int y, double cx, double cy, double rx, double ry) const {
    const double dx = (x + 0.5 - cx) / rx;
    const double dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  }
  Picture pic;
};

// The thumb of the vertical fader: a grey cap with ridges and a centre line.
Picture VertThumb(bool deep) {
  Canvas c(16, 30, Rgb(160, 160, 160));
  c.GradientV(1, 1, 15, 29, Rgb(224, 224, 224), deep ? Rgb(96, 96, 104) : Rgb(128, 128, 128));
  c.Frame(0, 0, 16, 30, Rgb(240, 240, 240), Rgb(48, 48, 48));
  for (int y = 4; y < 26; y += 3)
    if (y < 13 || y > 17) c.Fill(2, y, 14, y + 1, Rgb(112, 112, 112));
  c.Fill(1, 14, 15, 16, Rgb(32, 32, 32));
  return c.pic;
}

// The vertical fader's background: a dark panel with the slot of the track.
Picture FaderBacking(bool deep) {
  Canvas c(33, 191, Rgb(64, 64, 72));
  if (deep) c.GradientH(0, 0, 33, 191, Rgb(72, 72, 80), Rgb(48, 48, 56));
  c.Fill(10, 14, 13, 177, Rgb(16, 16, 16));
  c.Frame(9, 13, 14, 178, Rgb(24, 24, 24), Rgb(120, 120, 128));
  return c.pic;
}

Picture ConsoleBackground() {
  Canvas c(893, 715, Rgb(72, 72, 80));
  for (int y = 0; y < 715; ++y)
    for (int x = (y % 4 == 0 ? 0 : 893); x < 893; x += 4) c.Set(x, y, Rgb(80, 80, 88));
  return c.pic;
}

// The horizontal send fader's backgrounds; chorus and reverb carry a coloured band.
Picture HorzBackground(int height, std::uint32_t band, bool deep) {
  Canvas c(55, height, Rgb(56, 56, 64));
  if (deep) c.GradientV(0, 0, 55, height, Rgb(80, 80, 88), Rgb(40, 40, 48));
  c.Frame(1, 1, 54, 12, Rgb(24, 24, 24), Rgb(112, 112, 120));
  c.Fill(2, 2, 53, 11, Rgb(20, 20, 24));
  if (band != 0) c.Fill(2, 13, 53, height - 2, band);
  return c.pic;
}

Picture HorzLit(bool deep) {
  Canvas c(51, 9, Rgb(40, 160, 40));
  if (deep) c.GradientH(0, 0, 51, 9, Rgb(24, 112, 24), Rgb(120, 232, 96));
  c.Fill(0, 0, 51, 1, Rgb(160, 240, 160));
  return c.pic;
}

Picture PanBackground(bool deep) {
  Canvas c(56, 12, Rgb(56, 56, 64));
  if (deep) c.GradientV(0, 0, 56, 12, Rgb(88, 88, 96), Rgb(40, 40, 48));
  c.Fill(10, 5, 48, 7, Rgb(16, 16, 16));
  c.Fill(27, 2, 29, 10, Rgb(144, 144, 152));
  return c.pic;
}

// A thumb shape (pan: a rounded bar; horizontal fader: a small pointer) as a mask: 0 on the thumb.
Picture ThumbMask(bool pan, bool inverted) {
  const int w = pan ? 18 : 10;
  const int h = pan ? 9 : 11;
  Canvas c(w, h, inverted ? 0 : 0xFFFFFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool on = pan ? !((x == 0 || x == w - 1) && (y == 0 || y == h - 1)) : (y < 7 || std::abs(2 * x - (w - 1)) <= 2 * (h - 1 - y));
      if (on) c.Set(x, y, inverted ? 0xFFFFFF : 0);
    }
  return c.pic;
}

// The untinted thumbs: light grey caps with a dark centre mark, black outside their masks.
Picture ThumbBase(bool pan) {
  const Picture mask = ThumbMask(pan, false);
  Canvas c(mask.width, mask.height, 0);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.pixels[static_cast<size_t>(y * mask.width + x)] == 0) c.Set(x, y, Mix(Rgb(232, 232, 232), Rgb(136, 136, 136), y, mask.height));
  const int mid = mask.width / 2;
  c.Fill(mid - 1, 1, mid + 1, pan ? mask.height - 1 : 7, Rgb(32, 32, 32));
  return c.pic;
}

Picture AuxButton(bool post, bool deep) {
  Canvas c(19, 11, deep ? Rgb(96, 104, 120) : Rgb(96, 96, 128));
  c.Frame(0, 0, 19, 11, Rgb(192, 192, 208), Rgb(32, 32, 40));
  // "pre": a bar on the left half, "post": on the right half.
  c.Fill(post ? 10 : 3, 4, post ? 16 : 9, 7, Rgb(240, 240, 240));
  return c.pic;
}

// The send-on lamp of an aux send: a lit bar, or a dark one.
Picture SendLamp(bool on, bool deep) {
  Canvas c(16, 5, deep ? Rgb(40, 44, 52) : Rgb(32, 32, 32));
  c.Fill(1, 1, 15, 4, on ? Rgb(255, 64, 32) : (deep ? Rgb(64, 232, 96) : Rgb(0, 255, 0)));
  return c.pic;
}

// The strips' isolated buttons: a framed face, lit ones bright.
Picture IsolatedButton(int w, int h, std::uint32_t face, bool deep) {
  Canvas c(w, h, face);
  if (deep) c.GradientV(1, 1, w - 1, h - 1, Mix(face, Rgb(255, 255, 255), 1, 3), Mix(face, Rgb(0, 0, 0), 1, 3));
  c.Frame(0, 0, w, h, Rgb(208, 208, 216), Rgb(24, 24, 32));
  return c.pic;
}

void RegisterIsolated(const char* deepName, const char* plainName, int w, int h, std::uint32_t face) {
  kv::ui::RegisterBitmapResource(nullptr, plainName, PackDib(IsolatedButton(w, h, face, false), 8));
  kv::ui::RegisterBitmapResource(nullptr, deepName, PackDib(IsolatedButton(w, h, face, true), 24));
}

Picture MenuGlint(bool deep) {
  Canvas c(14, 7, Rgb(64, 64, 72));
  for (int y = 0; y < 7; ++y) c.Fill(3 + y / 2, y, 11 - y / 2, y + 1, deep ? Mix(Rgb(255, 255, 255), Rgb(128, 128, 160), y, 7) : Rgb(224, 224, 224));
  return c.pic;
}

Picture MenuButtonBackground(bool deep) {
  Canvas c(230, 24, Rgb(88, 88, 96));
  if (deep) c.GradientV(0, 0, 230, 24, Rgb(128, 128, 136), Rgb(56, 56, 64));
  c.Frame(0, 0, 230, 24, Rgb(160, 160, 168), Rgb(24, 24, 32));
  return c.pic;
}

Picture KnobFace() {
  Canvas c(30, 30, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      if (!c.InEllipse(x, y, 15, 15, 14.5, 14.5)) continue;
      const bool rim = !c.InEllipse(x, y, 15, 15, 12.5, 12.5);
      const int shade = 200 - (x + y) * 3;
      c.Set(x, y, rim ? Rgb(40, 40, 48) : Rgb(std::max(48, shade), std::max(48, shade), std::max(56, shade + 8)));
    }
  return c.pic;
}

Picture KnobMask() {
  Canvas c(30, 30, 0xFFFFFF);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (c.InEllipse(x, y, 15, 15, 14.5, 14.5)) c.Set(x, y, 0);
  return c.pic;
}

// A 32 x 32 cursor: a double arrow along the drag (vertical) or a ring with arrow heads.
kv::ui::CursorPicture DragCursor(bool circular) {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  auto set = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.argb[static_cast<size_t>(y * 32 + x)] = c;
  };
  const std::uint32_t black = 0xFF000000;
  const std::uint32_t white = 0xFFFFFFFF;
  if (!circular) {
    for (int y = 2; y <= 29; ++y) set(15, y, black), set(14, y, white), set(16, y, white);
    for (int i = 0; i < 5; ++i)
      for (int x = 15 - i; x <= 15 + i; ++x) set(x, 2 + i, black), set(x, 29 - i, black);
  } else {
    for (int a = 0; a < 360; a += 2) {
      const double r = a * 3.14159265358979 / 180.0;
      set(15 + static_cast<int>(std::lround(10 * std::cos(r))), 15 + static_cast<int>(std::lround(10 * std::sin(r))), black);
    }
    for (int i = 0; i < 4; ++i) set(25 - i, 15 + i, black), set(25 + i, 15 + i, black);
  }
  pic.hotSpot = POINT{15, 15};
  return pic;
}

void Register(const char* name, const Picture& picture, int bits) {
  kv::ui::RegisterBitmapResource(nullptr, name, PackDib(picture, bits));
}

// A colour picture under its plain name (8 bits) and its "_24BIT" name; `plainName` when the
// plain one is named otherwise.
void RegisterPair(const std::string& base, Picture (*draw)(bool), const char* plainName = nullptr) {
  Register(plainName != nullptr ? plainName : base.c_str(), draw(false), 8);
  Register((base + "_24BIT").c_str(), draw(true), 24);
}

}  // namespace

std::vector<std::uint8_t> PackDib(const Picture& picture, int bits) {
  const int w = picture.width;
  const int h = picture.height;
  std::vector<std::uint32_t> table;
  std::map<std::uint32_t, int> index;
  if (bits == 8) {
    for (std::uint32_t p : picture.pixels)
      if (index.count(p) == 0 && index.size() < 256) index.emplace(p, 0);
    const bool cube = index.size() >= 256;
    if (cube) {
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) table.push_back(Rgb(r * 51, g * 51, b * 51));
    } else {
      for (auto& e : index) {
        e.second = static_cast<int>(table.size());
        table.push_back(e.first);
      }
    }
  } else if (bits == 1) {
    table = {0x000000, 0xFFFFFF};
  }
  auto paletteIndex = [&](std::uint32_t p) {
    if (auto it = index.find(p); it != index.end() && table.size() != 216) return it->second;
    auto q = [](std::uint32_t v) { return static_cast<int>((v + 25) / 51); };
    return q((p >> 16) & 0xFF) * 36 + q((p >> 8) & 0xFF) * 6 + q(p & 0xFF);
  };
  const int stride = ((w * bits + 31) / 32) * 4;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biClrUsed = static_cast<DWORD>(table.size());
  std::vector<std::uint8_t> dib(sizeof header + 4 * table.size() + static_cast<size_t>(stride * h), 0);
  std::memcpy(dib.data(), &header, sizeof header);
  std::uint8_t* colours = dib.data() + sizeof header;
  for (size_t i = 0; i < table.size(); ++i) {
    colours[4 * i] = static_cast<std::uint8_t>(table[i] & 0xFF);
    colours[4 * i + 1] = static_cast<std::uint8_t>((table[i] >> 8) & 0xFF);
    colours[4 * i + 2] = static_cast<std::uint8_t>((table[i] >> 16) & 0xFF);
  }
  std::uint8_t* rows = colours + 4 * table.size();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = rows + static_cast<size_t>((h - 1 - y) * stride);  // bottom-up
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = picture.pixels[static_cast<size_t>(y * w + x)];
      if (bits == 24) {
        row[3 * x] = static_cast<std::uint8_t>(p & 0xFF);
        row[3 * x + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
        row[3 * x + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
      } else if (bits == 8) {
        row[x] = static_cast<std::uint8_t>(paletteIndex(p));
      } else if ((p & 0xFFFFFF) != 0) {
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  return dib;
}

void RegisterConsoleResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{kIdsLabelFace, "Arial"}, {kIdsSymbolFace, "Symbol"}, {kIdsZoomedFace, "Arial"}};
    kv::RegisterStringTable(nullptr, kStrings);
    RegisterPair("IDB_VERT_FADER_THUMB_GREY", VertThumb);
    RegisterPair("IDB_FADER_BACKING", FaderBacking);
    Register("IDB_CONSOLE_BACKGROUND", ConsoleBackground(), 24);
    RegisterPair("IDB_HORZ_FADER_BACKGROUND", [](bool deep) { return HorzBackground(23, 0, deep); });
    RegisterPair("IDB_HORZ_FADER_REVERB", [](bool deep) { return HorzBackground(25, deep ? Rgb(40, 72, 136) : Rgb(32, 64, 128), deep); });
    RegisterPair("IDB_HORZ_FADER_CHORUS", [](bool deep) { return HorzBackground(25, deep ? Rgb(136, 72, 40) : Rgb(128, 64, 32), deep); });
    RegisterPair("IDB_HORZ_FADER_LIT", HorzLit, "IDB_HORZ_FADER_LIT_8BIT");
    RegisterPair("IDB_PAN", PanBackground);
    RegisterPair("IDB_AUX_PRE_BTN", [](bool deep) { return AuxButton(false, deep); });
    RegisterPair("IDB_AUX_POST_BTN", [](bool deep) { return AuxButton(true, deep); });
    RegisterPair("IDB_MENU_GLINT_SMALL", MenuGlint);
    RegisterPair("IDB_HORZ_FADER_ENABLE_ON", [](bool deep) { return SendLamp(true, deep); });
    RegisterPair("IDB_HORZ_FADER_ENABLE_OFF", [](bool deep) { return SendLamp(false, deep); });
    RegisterPair("IDB_MENUBUTTON_BACKGROUND", MenuButtonBackground);
    Register("IDB_HORZ_FADER_THUMB_ALPHA", ThumbMask(false, false), 1);
    Register("IDB_PAN_THUMB_ALPHA_MASK", ThumbMask(true, false), 1);
    Register("IDB_HORZ_FADER_THUMB_BASE", ThumbBase(false), 24);
    Register("IDB_PAN_THUMBS_PLAIN", ThumbBase(true), 24);
    Register("IDB_KNOB_BASE", KnobFace(), 24);
    Register("IDB_KNOB_BASE_ALPHA", KnobMask(), 1);
    const std::uint32_t unlit = Rgb(96, 96, 104);
    RegisterIsolated("IDB_ISOLATED_SOLO_ON_24BIT", "IDB_ISOLATED_SOLO_ON", 18, 22, Rgb(240, 208, 32));
    RegisterIsolated("IDB_ISOLATED_SOLO_OFF_24BIT", "IDB_ISOLATED_SOLO_OFF", 18, 22, unlit);
    RegisterIsolated("IDB_ISOLATED_MUTE_ON_24BIT", "IDB_ISOLATED_MUTE_ON", 20, 22, Rgb(64, 200, 64));
    RegisterIsolated("IDB_ISOLATED_MUTE_OFF_24BIT", "IDB_ISOLATED_MUTE_OFF", 20, 22, unlit);
    RegisterIsolated("IDB_ISOLATED_ARM_ON_24BIT", "IDB_ISOLATED_ARM_ON", 20, 22, Rgb(224, 40, 40));
    RegisterIsolated("IDB_ISOLATED_ARM_OFF_24BIT", "IDB_ISOLATED_ARM_OFF", 20, 22, unlit);
    RegisterIsolated("IDB_ISOLATED_ARCHIVE_24BIT", "IDB_ISOLATED_ARCHIVED", 20, 22, Rgb(64, 120, 224));
    RegisterIsolated("IDB_ISOLATED_PHASE_OUT_24BIT", "IDB_ISOLATED_PHASE_OUT", 29, 21, Rgb(240, 144, 32));
    RegisterIsolated("IDB_ISOLATED_PHASE_IN_24BIT", "IDB_ISOLATED_PHASE_IN", 29, 22, unlit);
    RegisterIsolated("IDB_ISOLATED_INTERLEAVE_STEREO_24BIT", "IDB_ISOLATED_INTERLEAVE_STEREO", 29, 22, Rgb(80, 160, 224));
    RegisterIsolated("IDB_ISOLATED_INTERLEAVE_MONO_24BIT", "IDB_ISOLATED_INTERLEAVE_MONO", 29, 22, Rgb(160, 160, 176));
    RegisterIsolated("IDB_ISOLATED_INTERLEAVE_AUTO_STEREO_24BIT", "IDB_ISOLATED_INTERLEAVE_AUTO_STEREO", 29, 22, Rgb(56, 112, 160));
    RegisterIsolated("IDB_ISOLATED_INTERLEAVE_AUTO_MONO_24BIT", "IDB_ISOLATED_INTERLEAVE_AUTO_MONO", 29, 22, Rgb(112, 112, 128));
    kv::ui::RegisterCursorResource("DRAG_VERTICAL", DragCursor(false));
    kv::ui::RegisterCursorResource("DRAG_CIRCULAR", DragCursor(true));
  });
}

}  // namespace kv::ctl

#include "platform/ui/resource.h"

#include "platform/ui/dlgapi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/shellapi.h"
#include "platform/win/path.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Key {
  HMODULE module;
  std::string name;
  bool operator<(const Key& o) const { return module != o.module ? module < o.module : name < o.name; }
};

struct Store {
  std::mutex mu;
  std::map<Key, kv::ui::DialogTemplate> dialogs;
  std::map<Key, std::vector<kv::ui::MenuTemplateItem>> menus;
  std::map<Key, std::vector<ACCEL>> accels;
  std::map<Key, std::vector<std::uint8_t>> bitmaps;
  std::map<Key, std::vector<std::uint8_t>> icons;
};

Store& TheStore() {
  static Store* s = new Store;
  return *s;
}

// Numbered resources are keyed "#<id>", as the template texts name them.
std::string NameOf(UINT id) {
  std::string name = "#";
  name.append(std::to_string(id));
  return name;
}
std::string NameOf(LPCSTR name) {
  if (!name) return "";
  if (IS_INTRESOURCE(name)) return NameOf(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
  return name;
}

template <class Map>
const typename Map::mapped_type* Lookup(Map& map, HMODULE module, LPCSTR name) {
  std::string n = NameOf(name);
  auto it = map.find(Key{module, n});
  if (it == map.end() && module) it = map.find(Key{nullptr, n});
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

namespace kv::ui {

CString LoadResString(UINT id) {
  auto text = FindString(AfxGetResourceHandle(), id);
  return text ? CString(text->c_str()) : CString();
}

void RegisterDialogTemplate(HMODULE module, UINT id, DialogTemplate tpl) {
  std::lock_guard lock(TheStore().mu);
  TheStore().dialogs[Key{module, NameOf(id)}] = std::move(tpl);
}

void RegisterDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate tpl) {
  std::lock_guard lock(TheStore().mu);
  TheStore().dialogs[Key{module, NameOf(name)}] = std::move(tpl);
}

const DialogTemplate* FindDialogTemplate(HMODULE module, LPCSTR name) {
  std::lock_guard lock(TheStore().mu);
  return Lookup(TheStore().dialogs, module, name);
}

void RegisterMenuTemplate(HMODULE module, UINT id, std::vector<MenuTemplateItem> items) {
  std::lock_guard lock(TheStore().mu);
  TheStore().menus[Key{module, NameOf(id)}] = std::move(items);
}

const std::vector<MenuTemplateItem>* FindMenuTemplate(HMODULE module, LPCSTR name) {
  std::lock_guard lock(TheStore().mu);
  return Lookup(TheStore().menus, module, name);
}

void RegisterAcceleratorTable(HMODULE module, UINT id, std::vector<ACCEL> entries) {
  std::lock_guard lock(TheStore().mu);
  TheStore().accels[Key{module, NameOf(id)}] = std::move(entries);
}

const std::vector<ACCEL>* FindAcceleratorTable(HMODULE module, LPCSTR name) {
  std::lock_guard lock(TheStore().mu);
  return Lookup(TheStore().accels, module, name);
}

void RegisterBitmapResource(HMODULE module, UINT id, std::vector<std::uint8_t> packedDib) {
  std::lock_guard lock(TheStore().mu);
  TheStore().bitmaps[Key{module, NameOf(id)}] = std::move(packedDib);
}

void RegisterBitmapResource(HMODULE module, LPCSTR name, std::vector<std::uint8_t> packedDib) {
  std::lock_guard lock(TheStore().mu);
  TheStore().bitmaps[Key{module, NameOf(name)}] = std::move(packedDib);
}

const std::vector<std::uint8_t>* FindBitmapResource(HMODULE module, LPCSTR name) {
  std::lock_guard lock(TheStore().mu);
  return Lookup(TheStore().bitmaps, module, name);
}

void RegisterIconResource(HMODULE module, const std::string& name, std::vector<std::uint8_t> packedDib) {
  std::lock_guard lock(TheStore().mu);
  TheStore().icons[Key{module, name}] = std::move(packedDib);
}

const std::vector<std::uint8_t>* FindIconResource(HMODULE module, LPCSTR name) {
  std::lock_guard lock(TheStore().mu);
  return Lookup(TheStore().icons, module, name);
}

void ResetResourcesForTesting() {
  kv::mfc::SetStringSource(nullptr);
  std::lock_guard lock(TheStore().mu);
  Store& s = TheStore();
  s.dialogs.clear();
  s.menus.clear();
  s.accels.clear();
  s.bitmaps.clear();
  s.icons.clear();
}

bool DecodePackedDib(const std::uint8_t* data, std::size_t size, BITMAPINFOHEADER& h, std::vector<RGBQUAD>& colours,
                     std::vector<std::uint32_t>& pixels) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
  std::memcpy(&h, data, sizeof h);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biCompression != BI_RGB || h.biPlanes != 1) return false;
  int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (h.biWidth <= 0 || h.biWidth > 16384 || h.biHeight == 0 || h.biHeight > 16384 || h.biHeight < -16384) return false;
  std::size_t ncol = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bits)) : 0;
  if (ncol > 256) return false;
  std::size_t off = h.biSize;
  if (ncol * sizeof(RGBQUAD) > size - off) return false;
  colours.resize(ncol);
  if (ncol) std::memcpy(colours.data(), data + off, ncol * sizeof(RGBQUAD));
  off += ncol * sizeof(RGBQUAD);
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  if (stride * hh > size - off) return false;
  pixels.assign(static_cast<std::size_t>(w) * hh, 0);
  for (int y = 0; y < hh; ++y) {
    int srcRow = h.biHeight > 0 ? hh - 1 - y : y;
    const std::uint8_t* row = data + off + stride * srcRow;
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      switch (bits) {
        case 1: v = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: v = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
        case 8: v = row[x]; break;
        case 24: v = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16); break;
        default: v = (row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16)) & 0xFFFFFF; break;
      }
      if (bits <= 8 && v >= ncol) return false;
      pixels[static_cast<std::size_t>(y) * w + x] = v;
    }
  }
  return true;
}

HBITMAP CreateDib32(int width, int height, std::uint32_t** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* raw = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &raw, nullptr, 0);
  if (dib && !raw) {
    DeleteObject(dib);
    dib = nullptr;
  }
  *bits = static_cast<std::uint32_t*>(raw);
  return dib;
}

}  // namespace kv::ui

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  auto text = kv::ui::FindString(instance, id);
  if (!text) {
    buffer[0] = 0;
    return 0;
  }
  int n = static_cast<int>(std::min<std::size_t>(text->size(), static_cast<std::size_t>(size - 1)));
  std::memcpy(buffer, text->data(), static_cast<std::size_t>(n));
  buffer[n] = 0;
  return n;
}

namespace {

// A 32-bit top-down DIB section of a decoded packed DIB; null when it is damaged.
HBITMAP DibSectionFromPackedDib(const std::uint8_t* data, std::size_t size, int* width, int* height) {
  BITMAPINFOHEADER h;
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> px;
  if (!kv::ui::DecodePackedDib(data, size, h, colours, px)) return nullptr;
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  std::uint32_t* out = nullptr;
  HBITMAP dibSection = kv::ui::CreateDib32(w, hh, &out);
  if (!dibSection) return nullptr;
  for (std::size_t i = 0; i < px.size(); ++i) {
    std::uint32_t v = px[i];
    if (h.biBitCount <= 8) v = (colours[v].rgbRed << 16) | (colours[v].rgbGreen << 8) | colours[v].rgbBlue;
    out[i] = v;
  }
  *width = w;
  *height = hh;
  return dibSection;
}

// A bitmap of `cx` x `cy` (a device bitmap, or a DIB section when asked) with the picture of
// `source` (w x h) copied or stretched into it. `source` is deleted.
HBITMAP CopyPicture(HBITMAP source, int w, int h, int cx, int cy, bool dibSection) {
  if (cx <= 0) cx = w;
  if (cy <= 0) cy = h;
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP result = nullptr;
  if (dibSection) {
    std::uint32_t* bits = nullptr;
    result = kv::ui::CreateDib32(cx, cy, &bits);
  } else {
    result = CreateCompatibleBitmap(screen, cx, cy);
  }
  if (result) {
    HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
    HGDIOBJ o1 = SelectObject(src, source), o2 = SelectObject(dst, result);
    if (cx == w && cy == h) {
      BitBlt(dst, 0, 0, w, h, src, 0, 0, SRCCOPY);
    } else {
      StretchBlt(dst, 0, 0, cx, cy, src, 0, 0, w, h, SRCCOPY);
    }
    SelectObject(src, o1);
    SelectObject(dst, o2);
    DeleteDC(src);
    DeleteDC(dst);
  }
  DeleteDC(screen);
  DeleteObject(source);
  return result;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  const auto* dib = kv::ui::FindBitmapResource(instance, name);
  if (!dib) return nullptr;
  int w = 0, h = 0;
  HBITMAP dibSection = DibSectionFromPackedDib(dib->data(), dib->size(), &w, &h);
  if (!dibSection) return nullptr;
  // A device bitmap of the same picture.
  return CopyPicture(dibSection, w, h, 0, 0, false);
}

HBITMAP CreateMappedBitmap(HINSTANCE instance, INT_PTR id, UINT, void*, int) {
  const auto* dib = kv::ui::FindBitmapResource(instance, MAKEINTRESOURCEA(id));
  if (!dib) return nullptr;
  int w = 0, h = 0;
  HBITMAP dibSection = DibSectionFromPackedDib(dib->data(), dib->size(), &w, &h);
  if (!dibSection) return nullptr;
  DIBSECTION section{};
  if (GetObjectA(dibSection, sizeof(section), &section) != 0 && section.dsBm.bmBits != nullptr) {
    auto* px = static_cast<std::uint32_t*>(section.dsBm.bmBits);
    auto rgb = [](COLORREF c) -> std::uint32_t { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    const std::uint32_t from[4] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF};
    const std::uint32_t to[4] = {rgb(GetSysColor(COLOR_BTNTEXT)), rgb(GetSysColor(COLOR_BTNSHADOW)),
                                 rgb(GetSysColor(COLOR_BTNFACE)), rgb(GetSysColor(COLOR_BTNHIGHLIGHT))};
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 4; ++k)
        if ((px[i] & 0xFFFFFF) == from[k]) {
          px[i] = to[k];
          break;
        }
  }
  return CopyPicture(dibSection, w, h, 0, 0, false);
}

namespace kv::ui {

std::optional<std::vector<std::uint8_t>> PackedDibFromBmpFile(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFileHeader = 14;
  if (!data || size < kFileHeader + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  const std::uint32_t offBits = Le32(data + 10);
  const std::uint32_t headerSize = Le32(data + kFileHeader);
  if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > size - kFileHeader) return std::nullopt;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data + kFileHeader, sizeof h);
  const int bits = h.biBitCount;
  const std::size_t colours = bits >= 1 && bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bits)) : 0;
  if (colours > 256) return std::nullopt;
  const std::size_t table = kFileHeader + headerSize + colours * sizeof(RGBQUAD);
  // The rows start where the file header says; they may not overlap the header or the table.
  if (table > size || offBits < table || offBits > size) return std::nullopt;
  std::vector<std::uint8_t> dib(data + kFileHeader, data + table);
  dib.insert(dib.end(), data + offBits, data + size);
  BITMAPINFOHEADER check;
  std::vector<RGBQUAD> palette;
  std::vector<std::uint32_t> pixels;
  if (!DecodePackedDib(dib.data(), dib.size(), check, palette, pixels)) return std::nullopt;
  return dib;
}

std::optional<std::vector<std::uint8_t>> ReadBmpFile(const char* path) {
  constexpr std::uintmax_t kLargest = 256u << 20;
  if (!path || !*path) return std::nullopt;
  std::FILE* file = std::fopen(kv::path::ToPosix(path).c_str(), "rb");
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  bool tooLarge = false;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + n > kLargest) {
      tooLarge = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (tooLarge || failed) return std::nullopt;
  return PackedDibFromBmpFile(bytes.data(), bytes.size());
}

}  // namespace kv::ui

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_ICON && name) return kv::ui::LoadIconResource(instance, name, cx > 0 ? cx : 32, cy > 0 ? cy : 32);
  if (type != IMAGE_BITMAP || !name || cx < 0 || cy < 0) return nullptr;
  std::optional<std::vector<std::uint8_t>> fromFile;
  const std::vector<std::uint8_t>* dib = nullptr;
  if (flags & LR_LOADFROMFILE) {
    fromFile = kv::ui::ReadBmpFile(name);
    if (!fromFile) return nullptr;
    dib = &*fromFile;
  } else {
    dib = kv::ui::FindBitmapResource(instance, name);
    if (!dib) return nullptr;
  }
  int w = 0, h = 0;
  HBITMAP picture = DibSectionFromPackedDib(dib->data(), dib->size(), &w, &h);
  if (!picture) return nullptr;
  const bool dibSection = (flags & LR_CREATEDIBSECTION) != 0;
  if (dibSection && (cx == 0 || cx == w) && (cy == 0 || cy == h)) return picture;
  return CopyPicture(picture, w, h, cx, cy, dibSection);
}

HINSTANCE AfxGetResourceHandle() { return kv::mfc::ResourceModule(); }
void AfxSetResourceHandle(HINSTANCE instance) { kv::mfc::SetResourceModule(instance); }
HINSTANCE AfxGetInstanceHandle() { return nullptr; }

#include "platform/ui/shellapi.h"

#include "platform/ui/internal/backend.h"
#include "platform/ui/resource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

struct IconImage {
  HIMAGELIST list;
  int index;
  bool ownsList = false;  // a loaded icon's own list, freed with it
};

struct TrayIcon {
  HWND owner;
  UINT id;
  UINT callback = 0;
  HICON icon = nullptr;
  std::string tip;
  HWND window = nullptr;
};

constexpr int kIconSize = 24;

std::vector<TrayIcon>& Icons() {
  static auto* icons = new std::vector<TrayIcon>();
  return *icons;
}

TrayIcon* Find(HWND owner, UINT id) {
  for (auto& i : Icons())
    if (i.owner == owner && i.id == id) return &i;
  return nullptr;
}

TrayIcon* FindByWindow(HWND window) {
  for (auto& i : Icons())
    if (i.window == window) return &i;
  return nullptr;
}

LRESULT CALLBACK TrayProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_MOUSEFIRST && m <= WM_MBUTTONDBLCLK) {
    if (TrayIcon* icon = FindByWindow(h); icon && icon->callback && IsWindow(icon->owner))
      PostMessageA(icon->owner, icon->callback, icon->id, static_cast<LPARAM>(m));
    return 0;
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r{};
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
    if (TrayIcon* icon = FindByWindow(h); icon && icon->icon) {
      auto* image = reinterpret_cast<IconImage*>(icon->icon);
      int cx = 0, cy = 0;
      ImageList_GetIconSize(image->list, &cx, &cy);
      ImageList_Draw(image->list, image->index, dc, (r.right - cx) / 2, (r.bottom - cy) / 2, ILD_TRANSPARENT);
    }
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

void RegisterTrayClass() {
  static bool done = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TrayProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "KvTrayIcon";
    RegisterClassA(&wc);
    return true;
  }();
  (void)done;
}

std::string TipOf(const NOTIFYICONDATAA& data) {
  return std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip - 1));
}

}  // namespace

namespace kv::ui {

void SetNotifyTip(NOTIFYICONDATAA& data, const std::string& tip) {
  size_t n = std::min(tip.size(), sizeof data.szTip - 1);
  // Back off to the start of a character.
  if (n < tip.size())
    while (n > 0 && (static_cast<unsigned char>(tip[n]) & 0xC0) == 0x80) --n;
  std::memcpy(data.szTip, tip.data(), n);
  data.szTip[n] = '\0';
}

HICON CreateImageListIcon(HIMAGELIST list, int index) {
  if (!list || index < 0 || index >= ImageList_GetImageCount(list)) return nullptr;
  return reinterpret_cast<HICON>(new IconImage{list, index});
}

BOOL DestroyIcon(HICON icon) {
  if (!icon) return FALSE;
  for (auto& i : Icons())
    if (i.icon == icon) i.icon = nullptr;
  auto* image = reinterpret_cast<IconImage*>(icon);
  if (image->ownsList) ImageList_Destroy(image->list);
  delete image;
  return TRUE;
}

// An icon owning a one-picture list made of the two pictures, which it deletes; null when either
// is missing or the list cannot be made.
static HICON OwnIcon(HBITMAP picture, HBITMAP mask, int cx, int cy) {
  HIMAGELIST list = nullptr;
  if (picture && mask) {
    list = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (list && ImageList_Add(list, picture, mask) != 0) {
      ImageList_Destroy(list);
      list = nullptr;
    }
  }
  if (picture) DeleteObject(picture);
  if (mask) DeleteObject(mask);
  return list ? reinterpret_cast<HICON>(new IconImage{list, 0, true}) : nullptr;
}

HICON LoadIconResource(HMODULE module, LPCSTR name, int cx, int cy) {
  const auto* dib = FindIconResource(module, name);
  if (!dib || cx <= 0 || cy <= 0 || cx > 256 || cy > 256) return nullptr;
  BITMAPINFOHEADER h;
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> px;
  if (!DecodePackedDib(dib->data(), dib->size(), h, colours, px)) return nullptr;
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (w <= 0 || hh <= 0) return nullptr;
  // The alpha bytes of a 32-bit picture (the decoder gives colours only); they count only where
  // the picture carries any.
  std::vector<std::uint8_t> alphas;
  if (h.biBitCount == 32) {
    alphas.resize(px.size());
    for (int y = 0; y < hh; ++y) {
      std::size_t row = h.biSize + static_cast<std::size_t>(h.biHeight > 0 ? hh - 1 - y : y) * w * 4;
      for (int x = 0; x < w; ++x) alphas[static_cast<std::size_t>(y) * w + x] = (*dib)[row + x * 4 + 3];
    }
  }
  bool alpha = std::any_of(alphas.begin(), alphas.end(), [](std::uint8_t a) { return a != 0; });
  std::uint32_t* out = nullptr;
  std::uint32_t* outMask = nullptr;
  HBITMAP picture = CreateDib32(cx, cy, &out);
  HBITMAP mask = CreateDib32(cx, cy, &outMask);
  if (picture && mask) {
    // Nearest pixel: the resource holds one picture, the caller asks for the size it shows.
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) {
        std::size_t at = static_cast<std::size_t>(y * hh / cy) * w + x * w / cx;
        std::uint32_t v = px[at];
        bool clear = alpha && alphas[at] == 0;
        if (h.biBitCount <= 8) v = v < colours.size() ? (colours[v].rgbRed << 16) | (colours[v].rgbGreen << 8) | colours[v].rgbBlue : 0;
        out[y * cx + x] = v & 0xFFFFFF;
        outMask[y * cx + x] = clear ? 0xFFFFFF : 0;
      }
  }
  return OwnIcon(picture, mask, cx, cy);
}

std::vector<TrayIconInfo> TrayIcons() {
  std::vector<TrayIconInfo> out;
  for (auto& i : Icons()) out.push_back({i.owner, i.id, i.tip, i.icon, i.window});
  return out;
}

}  // namespace kv::ui

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  const int size = GetSystemMetrics(SM_CXICON);
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (instance != nullptr || id < 32513 || id > 32516) return kv::ui::LoadIconResource(instance, name, size, size);
  static std::mutex lock;
  static HICON shared[4] = {};
  std::lock_guard<std::mutex> hold(lock);
  HICON& icon = shared[id - 32513];
  if (icon) return icon;
  // A disc (stop red, question and information blue) or a yellow triangle, with a white mark of
  // its own: a cross, a question mark, an exclamation mark or an "i".
  std::uint32_t* px = nullptr;
  std::uint32_t* maskPx = nullptr;
  HBITMAP picture = kv::ui::CreateDib32(size, size, &px);
  HBITMAP mask = kv::ui::CreateDib32(size, size, &maskPx);
  if (picture && mask) {
    const bool triangle = id == 32515;
    const std::uint32_t fill = id == 32513 ? 0xD02020 : triangle ? 0xF0C000 : 0x2050D0;
    const double c = (size - 1) / 2.0;
    const double stroke = size / 16.0;
    const auto dot = [&](double dx, double y, double at) { return dx * dx + (y - at) * (y - at) <= 1.7 * stroke * stroke; };
    const auto markAt = [&](double dx, double dy, double y) {
      switch (id) {
        case 32513:  // stop: a cross
          return std::abs(std::abs(dx) - std::abs(dy)) <= stroke * 1.2 && std::abs(dx) <= size / 4.0;
        case 32514: {  // question: a hook over a stem and a dot
          const double hx = dx, hy = y - size * 0.36;
          const double r = std::sqrt(hx * hx + hy * hy);
          const bool hook = r >= size * 0.12 && r <= size * 0.12 + 2 * stroke && (hy <= 0 || hx >= 0) && !(hx < 0 && hy > -stroke);
          return hook || (std::abs(dx) <= stroke && y >= size * 0.48 && y <= size * 0.6) || dot(dx, y, size * 0.71);
        }
        case 32515:  // exclamation: a bar over a dot
          return (std::abs(dx) <= stroke && y >= size * 0.3 && y <= size * 0.62) || dot(dx, y, size * 0.76);
        default:  // information: a dot over a bar
          return dot(dx, y, size * 0.28) || (std::abs(dx) <= stroke && y >= size * 0.42 && y <= size * 0.76);
      }
    };
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const double dx = x - c, dy = y - c;
        const bool inside = triangle ? (y >= 2 && std::abs(dx) * 2 <= y - 1) : dx * dx + dy * dy <= c * c;
        const bool mark = markAt(dx, dy, y);
        px[y * size + x] = !inside ? 0 : mark ? 0xFFFFFF : fill;
        maskPx[y * size + x] = inside ? 0 : 0xFFFFFF;
      }
  }
  icon = kv::ui::OwnIcon(picture, mask, size, size);
  return icon;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (!icon) return FALSE;
  auto* image = reinterpret_cast<IconImage*>(icon);
  return ImageList_Draw(image->list, image->index, dc, x, y, ILD_TRANSPARENT);
}

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
  if (!data || !data->hWnd) return FALSE;
  TrayIcon* icon = Find(data->hWnd, data->uID);
  switch (message) {
    case NIM_ADD: {
      if (icon || !IsWindow(data->hWnd)) return FALSE;
      RegisterTrayClass();
      TrayIcon added{data->hWnd, data->uID};
      if (data->uFlags & NIF_MESSAGE) added.callback = data->uCallbackMessage;
      if (data->uFlags & NIF_ICON) added.icon = data->hIcon;
      if (data->uFlags & NIF_TIP) added.tip = TipOf(*data);
      // Side by side at the screen's bottom right, as a tray would place them.
      int slot = static_cast<int>(Icons().size());
      int x = GetSystemMetrics(SM_CXSCREEN) - (slot + 1) * kIconSize;
      int y = GetSystemMetrics(SM_CYSCREEN) - kIconSize;
      added.window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "KvTrayIcon", added.tip.c_str(), WS_POPUP | WS_VISIBLE,
                                     x, y, kIconSize, kIconSize, nullptr, nullptr, nullptr, nullptr);
      if (!added.window) return FALSE;
      // In a tray when the display has one; else the window stands alone, titled with the tip.
      kv::ui::Backend().DockInTray(added.window);
      Icons().push_back(std::move(added));
      return TRUE;
    }
    case NIM_MODIFY:
      if (!icon) return FALSE;
      if (data->uFlags & NIF_MESSAGE) icon->callback = data->uCallbackMessage;
      if (data->uFlags & NIF_ICON) icon->icon = data->hIcon;
      if (data->uFlags & NIF_TIP) {
        icon->tip = TipOf(*data);
        SetWindowTextA(icon->window, icon->tip.c_str());
      }
      InvalidateRect(icon->window, nullptr, TRUE);
      return TRUE;
    case NIM_DELETE: {
      if (!icon) return FALSE;
      HWND window = icon->window;
      std::erase_if(Icons(), [&](const TrayIcon& i) { return &i == icon; });
      DestroyWindow(window);
      return TRUE;
    }
    default: return FALSE;
  }
}


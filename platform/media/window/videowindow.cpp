// The video renderer's window in the window layer: a child of its owner (or, in full screen, a
// window of its own over the whole screen) that paints the renderer's current picture stretched
// to its size. Pictures arrive on the streaming thread; it only posts a message, so the painting
// stays on the thread that owns the window.
#include "platform/media/window/videowindow.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/media/baseclasses.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/videowindow.h"
#include "platform/media/window/propertyframe.h"
#include "platform/ui/app.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "platform/win/thread.h"

namespace kv::media {
namespace {

constexpr char kClassName[] = "KvVideoRenderer";
constexpr UINT kMsgPicture = WM_APP + 0x3F0;
constexpr long kDefaultStyle = static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS);

LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool RegisterOnce() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &WindowProc;
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

class CRendererWindow final : public CUnknown,
                              public IVideoWindow,
                              public IBasicVideo,
                              public IFullScreenVideo,
                              public IRendererWindow {
 public:
  explicit CRendererWindow(IBaseFilter* renderer) : CUnknown("video renderer window", nullptr), m_pRenderer(renderer) {}
  ~CRendererWindow() override {
    Destroy();
    DropBitmap();
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    if (iid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    if (iid == IID_IFullScreenVideo) return GetInterface(static_cast<IFullScreenVideo*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }

  // IRendererWindow
  IUnknown* Unknown() override { return static_cast<IVideoWindow*>(this); }
  void PictureChanged() override {
    HWND hwnd = m_hwnd.load();
    if (hwnd != nullptr) PostMessageA(hwnd, kMsgPicture, 0, 0);
  }
  void RendererGone() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pRenderer = nullptr;
  }

  // IVideoWindow
  HRESULT put_Owner(OAHWND owner) override {
    HWND hwnd = reinterpret_cast<HWND>(owner);
    if (hwnd != nullptr && !IsWindow(hwnd)) return E_INVALIDARG;
    m_owner = hwnd;
    if (!m_bFullScreen) Destroy();
    return m_bFullScreen ? S_OK : Create();
  }
  HRESULT get_Owner(OAHWND* owner) override {
    if (owner == nullptr) return E_POINTER;
    *owner = reinterpret_cast<OAHWND>(m_owner);
    return S_OK;
  }
  HRESULT put_MessageDrain(OAHWND drain) override {
    m_drain = reinterpret_cast<HWND>(drain);
    return S_OK;
  }
  HRESULT get_MessageDrain(OAHWND* drain) override {
    if (drain == nullptr) return E_POINTER;
    *drain = reinterpret_cast<OAHWND>(m_drain);
    return S_OK;
  }
  HRESULT put_WindowStyle(long style) override {
    m_style = style;
    if (m_bFullScreen || m_hwnd.load() == nullptr) return S_OK;
    Destroy();
    return Create();
  }
  HRESULT get_WindowStyle(long* style) override {
    if (style == nullptr) return E_POINTER;
    *style = m_style;
    return S_OK;
  }
  HRESULT put_Visible(long visible) override {
    m_bVisible = visible != OAFALSE;
    if (HWND hwnd = m_hwnd.load(); hwnd != nullptr && !m_bFullScreen) ShowWindow(hwnd, m_bVisible ? SW_SHOW : SW_HIDE);
    return S_OK;
  }
  HRESULT get_Visible(long* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = m_bVisible ? OATRUE : OAFALSE;
    return S_OK;
  }
  HRESULT put_Width(long width) override {
    Measure();
    return SetWindowPosition(m_left, m_top, width, m_height);
  }
  HRESULT get_Width(long* width) override {
    if (width == nullptr) return E_POINTER;
    Measure();
    *width = m_width;
    return S_OK;
  }
  HRESULT put_Height(long height) override {
    Measure();
    return SetWindowPosition(m_left, m_top, m_width, height);
  }
  HRESULT get_Height(long* height) override {
    if (height == nullptr) return E_POINTER;
    Measure();
    *height = m_height;
    return S_OK;
  }
  HRESULT SetWindowPosition(long left, long top, long width, long height) override {
    if (width < 0 || height < 0) return E_INVALIDARG;
    m_bMeasured = true;
    m_left = left, m_top = top, m_width = width, m_height = height;
    HWND hwnd = m_hwnd.load();
    if (hwnd != nullptr && !m_bFullScreen) {
      SetWindowPos(hwnd, nullptr, m_left, m_top, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
  }
  HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    Measure();
    *left = m_left, *top = m_top, *width = m_width, *height = m_height;
    return S_OK;
  }
  HRESULT put_FullScreenMode(long on) override {
    const bool full = on != OAFALSE;
    if (full == m_bFullScreen) return S_OK;
    Destroy();
    m_bFullScreen = full;
    return Create();
  }
  HRESULT get_FullScreenMode(long* on) override {
    if (on == nullptr) return E_POINTER;
    *on = m_bFullScreen ? OATRUE : OAFALSE;
    return S_OK;
  }
  HRESULT put_BackgroundPalette(long) override { return S_OK; }

  // IBasicVideo
  HRESULT GetVideoSize(long* width, long* height) override {
    if (width == nullptr || height == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pRenderer != nullptr && VideoRendererSize(m_pRenderer, width, height) ? S_OK : VFW_E_NOT_CONNECTED;
  }

  // IFullScreenVideo: the display has one monitor.
  HRESULT SetMonitor(long monitor) override { return monitor == 0 ? S_OK : E_INVALIDARG; }
  HRESULT GetMonitor(long* monitor) override {
    if (monitor == nullptr) return E_POINTER;
    *monitor = 0;
    return S_OK;
  }
  HRESULT SetMessageDrain(HWND drain) override {
    m_fullDrain = drain;
    return S_OK;
  }
  HRESULT GetMessageDrain(HWND* drain) override {
    if (drain == nullptr) return E_POINTER;
    *drain = m_fullDrain;
    return S_OK;
  }
  HRESULT SetCaption(const char* caption) override {
    m_caption = caption != nullptr ? caption : "";
    if (HWND hwnd = m_hwnd.load(); hwnd != nullptr && m_bFullScreen) SetWindowTextA(hwnd, m_caption.c_str());
    return S_OK;
  }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgPicture) {
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    if (message == WM_PAINT) {
      Paint(hwnd);
      return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    const bool mouse = message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
    // Key presses and releases only: the drain's message loop makes their characters itself, so
    // forwarding this window's characters too would type each key twice.
    const bool key = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    HWND drain = m_bFullScreen && m_fullDrain != nullptr ? m_fullDrain : m_drain;
    if ((mouse || key) && drain != nullptr && IsWindow(drain)) {
      if (mouse && message != WM_MOUSEWHEEL) {
        // The drain sees the point in its own client coordinates.
        POINT p{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
        MapWindowPoints(hwnd, drain, &p, 1);
        lParam = static_cast<LPARAM>((static_cast<DWORD>(p.y & 0xFFFF) << 16) | static_cast<DWORD>(p.x & 0xFFFF));
      }
      if (key && GetWindowThreadProcessId(drain, nullptr) == GetCurrentThreadId()) {
        TakeKeyAsDrain(drain, message, wParam, lParam);
        return 0;
      }
      PostMessageA(drain, message, wParam, lParam);
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

 private:
  // A key goes through the drain's message loop now, while the key state is still this key's:
  // posted, it would come behind input already queued (a modifier's release), and Ctrl+S would
  // reach the accelerators as a plain S.
  static void TakeKeyAsDrain(HWND drain, UINT message, WPARAM wParam, LPARAM lParam) {
    const DWORD pos = GetMessagePos();
    MSG msg{drain, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()),
            {static_cast<short>(pos & 0xFFFF), static_cast<short>((pos >> 16) & 0xFFFF)}};
    CWinThread* thread = AfxGetThread();
    if (thread != nullptr && thread->PreTranslateMessage(&msg)) return;
    TranslateMessage(&msg);
    SendMessageA(drain, message, wParam, lParam);
  }

  // The position starts as the native picture at (0, 0).
  void Measure() {
    if (m_bMeasured) return;
    long w = 0, h = 0;
    if (GetVideoSize(&w, &h) != S_OK) return;
    m_bMeasured = true;
    m_width = w, m_height = h;
  }

  HRESULT Create() {
    if (!RegisterOnce()) return E_FAIL;
    HWND hwnd = nullptr;
    Measure();
    if (m_bFullScreen) {
      hwnd = CreateWindowExA(0, kClassName, m_caption.c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr,
                             this);
    } else {
      if (m_owner == nullptr) return S_OK;
      const DWORD style = (static_cast<DWORD>(m_style) | WS_CHILD) & ~WS_POPUP;
      hwnd = CreateWindowExA(0, kClassName, "", style | (m_bVisible ? WS_VISIBLE : 0), m_left, m_top, m_width,
                             m_height, m_owner, nullptr, nullptr, this);
    }
    if (hwnd == nullptr) return E_OUTOFMEMORY;
    m_hwnd.store(hwnd);
    return S_OK;
  }
  void Destroy() {
    HWND hwnd = m_hwnd.exchange(nullptr);
    if (hwnd != nullptr && IsWindow(hwnd)) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
    }
  }

  void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    bool have = false;
    {
      // The picture straight into the bitmap: a copy of it on the way would cost as much again.
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_pRenderer != nullptr) ReadVideoFrame(m_pRenderer, [&](const VideoFrame& frame) { have = Keep(dc, frame); });
    }
    RECT to = client;
    if (have && m_bFullScreen) to = Letterbox(client, m_bitmapWidth, m_bitmapHeight);
    // Black only where the picture does not cover the window.
    if (!have || !EqualRect(&to, &client)) FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (have) Draw(dc, to);
    EndPaint(hwnd, &ps);
  }
  // The largest rectangle of the picture's proportions, centred.
  static RECT Letterbox(const RECT& area, int width, int height) {
    const long aw = area.right - area.left, ah = area.bottom - area.top;
    long w = aw, h = width > 0 ? aw * height / width : ah;
    if (h > ah) h = ah, w = height > 0 ? ah * width / height : aw;
    RECT r{area.left + (aw - w) / 2, area.top + (ah - h) / 2, 0, 0};
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
  }
  // The picture into the bitmap, which is kept while pictures keep their size: a new one per
  // picture would cost more than drawing it.
  bool Keep(HDC dc, const VideoFrame& frame) {
    if (m_bitmap == nullptr || m_bitmapWidth != frame.width || m_bitmapHeight != frame.height) {
      DropBitmap();
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = frame.width;
      info.bmiHeader.biHeight = frame.height;  // bottom-up, as the renderer holds it
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      m_bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
      if (m_bitmap == nullptr || m_bits == nullptr) {
        DropBitmap();
        return false;
      }
      m_bitmapWidth = frame.width;
      m_bitmapHeight = frame.height;
    }
    std::memcpy(m_bits, frame.pixels.data(), frame.pixels.size());
    return true;
  }
  void Draw(HDC dc, const RECT& to) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, m_bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, memory, 0, 0, m_bitmapWidth,
               m_bitmapHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  void DropBitmap() {
    if (m_bitmap != nullptr) DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_bitmapWidth = m_bitmapHeight = 0;
  }

  std::mutex m_mutex;
  IBaseFilter* m_pRenderer;  // not held: the renderer holds this window and says when it goes
  std::atomic<HWND> m_hwnd{nullptr};
  HWND m_owner = nullptr;
  HWND m_drain = nullptr;
  HWND m_fullDrain = nullptr;
  long m_style = kDefaultStyle;
  bool m_bVisible = false;
  bool m_bFullScreen = false;
  bool m_bMeasured = false;
  long m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  std::string m_caption;
  HBITMAP m_bitmap = nullptr;
  void* m_bits = nullptr;
  int m_bitmapWidth = 0, m_bitmapHeight = 0;
};

LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<CRendererWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return window != nullptr ? window->Handle(hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
}

IRendererWindow* MakeWindow(IBaseFilter* renderer) {
  auto* window = new (std::nothrow) CRendererWindow(renderer);
  if (window == nullptr) return nullptr;
  window->NonDelegatingAddRef();
  return window;
}

BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(window, message, wParam, lParam);
}
void Notify(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    SendMessageA(window, message, wParam, lParam);
  } else {
    PostMessageA(window, message, wParam, lParam);
  }
}

const WindowServices g_services{&MakeWindow, &Post, &Notify};

}  // namespace

void InstallVideoWindows() {
  SetWindowServices(&g_services);
  SetPropertyFrameFunction(&ShowPropertyFrameWindow);
}

}  // namespace kv::media

#include "app/shell/splash.h"

#include "base/pathutil.h"
#include "platform/ui/app.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"

namespace {

constexpr const char* kClassName = "KvSplash";

struct Splash {
  HWND window = nullptr;
  HBITMAP picture = nullptr;
  int width = 0;
  int height = 0;
  DWORD closeAfter = 0;
  std::string path;  // read when the window is created
};

Splash& S() {
  static Splash splash;
  return splash;
}

LRESULT CALLBACK SplashProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Splash& s = S();
  switch (m) {
    case WM_CREATE: {
      s.picture = static_cast<HBITMAP>(LoadImageA(nullptr, s.path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
      BITMAP info{};
      if (!s.picture || !GetObjectA(s.picture, sizeof info, &info)) return -1;  // no picture: no splash
      s.width = info.bmWidth;
      s.height = info.bmHeight;
      RECT area{};
      if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      MoveWindow(h, (area.right - area.left - s.width) / 2, (area.bottom - area.top - s.height) / 2, s.width, s.height, FALSE);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, s.picture);
      SetStretchBltMode(dc, HALFTONE);
      BitBlt(dc, 0, 0, s.width, s.height, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

bool RegisterSplashClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = SplashProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_WAIT);
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

void FreePicture() {
  if (S().picture) DeleteObject(S().picture);
  S().picture = nullptr;
}

}  // namespace

bool DisplayShowsSplash(int planes, int bitsPerPixel) {
  const int power = planes * bitsPerPixel;
  const long long colours = power >= 31 ? (1LL << 31) : (power <= 0 ? 1 : (1LL << power));
  return colours >= 256;
}

bool ShowSplash(DWORD minimumMs, const std::string& picturePath) {
  Splash& s = S();
  if (s.window) return true;
  static const bool enoughColours = [] {
    HDC screen = GetDC(nullptr);
    const bool ok = DisplayShowsSplash(GetDeviceCaps(screen, PLANES), GetDeviceCaps(screen, BITSPIXEL));
    ReleaseDC(nullptr, screen);
    return ok;
  }();
  if (!enoughColours || !RegisterSplashClass()) return false;
  s.path = picturePath;
  if (s.path.empty()) {
    char path[MAX_PATH];
    if (!GetModuleDirFile(nullptr, path, sizeof path, kSplashPictureName)) return false;
    s.path = path;
  }
  s.window = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!s.window) {
    FreePicture();
    return false;
  }
  SetWindowPos(s.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  UpdateWindow(s.window);
  s.closeAfter = GetTickCount() + minimumMs;
  return true;
}

void CloseSplash(bool immediate) {
  Splash& s = S();
  if (s.window) {
    if (!immediate) {
      const auto left = static_cast<LONG>(s.closeAfter - GetTickCount());
      if (left > 0) Sleep(static_cast<DWORD>(left));
    }
    DestroyWindow(s.window);
    s.window = nullptr;
    FreePicture();
  }
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) SetFocus(main->GetSafeHwnd());
}

void SetSplashTopMost(bool on) {
  if (S().window) SetWindowPos(S().window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND GetSplashWindow() { return S().window; }

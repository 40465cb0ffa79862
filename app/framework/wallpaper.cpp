#include "app/framework/wallpaper.h"

#include <algorithm>
#include <vector>

#include "app/framework/baseapp.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/win/registry.h"

namespace {

constexpr const char* kAppKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";
int g_lastClientWidth = 0;
int g_lastClientHeight = 0;

CString WallpaperSetting() {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return CString();
  std::vector<char> buffer(4096, '\0');
  DWORD type = 0, size = static_cast<DWORD>(buffer.size() - 1);
  CString value;
  if (::RegQueryValueExA(key, "Wallpaper", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    value = buffer.data();
  }
  ::RegCloseKey(key);
  return value;
}

}  // namespace

CWallpaper& g_wallpaper = *new CWallpaper;

LPCSTR GetDefaultWallpaperName() { return GetDisplayColorCount() <= 256 ? "WALLPAPER256" : "WALLPAPER1"; }

void CWallpaper::Release() {
  if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_nWidth = m_nHeight = 0;
  m_nKind = kNone;
}

BOOL CWallpaper::Take(HBITMAP bitmap, int kind) {
  if (bitmap == nullptr) return FALSE;
  BITMAP info{};
  ::GetObjectA(bitmap, sizeof info, &info);
  m_hBitmap = bitmap;
  m_nWidth = info.bmWidth;
  m_nHeight = info.bmHeight;
  m_nKind = kind;
  return TRUE;
}

BOOL CWallpaper::LoadFromResource(LPCSTR name) {
  Release();
  return Take(static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)),
              kResource);
}

BOOL CWallpaper::LoadFromFile(LPCSTR path) {
  Release();
  return Take(static_cast<HBITMAP>(::LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)),
              kFile);
}

void CWallpaper::Set(int kind, LPCSTR path) {
  switch (kind) {
    case kResource:
      LoadFromResource(GetDefaultWallpaperName());
      break;
    case kNone:
      Release();
      break;
    case kFile:
      LoadFromFile(path);
      break;
    default:
      break;
  }
}

void CWallpaper::Tile(CDC* dc, int cx, int cy) {
  if (dc == nullptr || cx < 1 || cy < 1) return;
  if (m_hBitmap != nullptr && m_nWidth > 0 && m_nHeight > 0) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = ::SelectObject(memory.GetSafeHdc(), m_hBitmap);
    CPalette* oldPalette = g_palette.GetSafeHandle() != nullptr ? dc->SelectPalette(&g_palette, FALSE) : nullptr;
    if (oldPalette != nullptr) dc->RealizePalette();
    for (int x = 0; x < cx; x += m_nWidth) {
      for (int y = 0; y < cy; y += m_nHeight) dc->BitBlt(x, y, m_nWidth, m_nHeight, &memory, 0, 0, SRCCOPY);
    }
    if (oldPalette != nullptr) dc->SelectPalette(oldPalette, TRUE);
    ::SelectObject(memory.GetSafeHdc(), oldBitmap);
    return;
  }
  const RECT all{0, 0, cx, cy};
  const COLORREF old = dc->SetBkColor(::GetSysColor(COLOR_APPWORKSPACE));
  dc->ExtTextOut(0, 0, ETO_OPAQUE, &all, "", 0, nullptr);
  dc->SetBkColor(old);
}

// ---- CMDIClient ----

IMPLEMENT_DYNCREATE(CMDIClient, CWnd)
BEGIN_MESSAGE_MAP(CMDIClient, CWnd)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

CMDIClient::CMDIClient() {
  const CString file = WallpaperSetting();
  if (!file.IsEmpty()) {
    g_wallpaper.LoadFromFile(file);
  } else {
    g_wallpaper.LoadFromResource(GetDefaultWallpaperName());
  }
}

void CMDIClient::ResetLastSizeForTesting() { g_lastClientWidth = g_lastClientHeight = 0; }

BOOL CMDIClient::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  g_wallpaper.Tile(dc, client.Width(), client.Height());
  return TRUE;
}

void CMDIClient::OnSize(UINT type, int cx, int cy) {
  Default();
  if (type == SIZE_MINIMIZED) return;
  if (cx >= g_lastClientWidth && cy >= g_lastClientHeight) {
    g_lastClientWidth = cx;
    g_lastClientHeight = cy;
    return;
  }
  const int minWidth = ::GetSystemMetrics(SM_CXMINIMIZED), minHeight = ::GetSystemMetrics(SM_CYMINIMIZED);
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsIconic(child)) continue;
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    const int x = std::max(0, std::min(static_cast<int>(r.left), cx - minWidth));
    const int y = std::max(0, std::min(static_cast<int>(r.top), cy - minHeight));
    if (x != r.left || y != r.top) ::SetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  g_lastClientWidth = cx;
  g_lastClientHeight = cy;
}

// ---- COffscreenDC ----

BOOL COffscreenDC::Create(CDC* dc, int cx, int cy) {
  if (!CreateCompatibleDC(dc)) return FALSE;
  if (!m_bitmap.CreateCompatibleBitmap(dc, cx, cy)) return FALSE;
  m_hOldBitmap = static_cast<HBITMAP>(::SelectObject(m_hDC, m_bitmap.GetSafeHandle()));
  m_nWidth = cx;
  m_nHeight = cy;
  return TRUE;
}

COffscreenDC::~COffscreenDC() {
  if (m_hOldBitmap != nullptr && m_hDC != nullptr) ::SelectObject(m_hDC, m_hOldBitmap);
  if (m_bitmap.GetSafeHandle() != nullptr) m_bitmap.DeleteObject();
  DeleteDC();
}

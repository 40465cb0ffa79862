// The wallpaper of the main window's MDI area: a built-in picture chosen by the display's colour
// depth, a bitmap file named in the registry ("Wallpaper"), or none; the window object over the
// MDI client that paints it and keeps minimised children inside a shrinking area; and the
// memory DC views draw through to avoid flicker.
//
// User-interface thread only.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CWallpaper {
 public:
  enum Kind { kResource = 0, kNone = 1, kFile = 2 };
  using Mode = Kind;

  CWallpaper() = default;
  ~CWallpaper() { Release(); }
  CWallpaper(const CWallpaper&) = delete;
  CWallpaper& operator=(const CWallpaper&) = delete;

  // A bitmap resource by name as a DIB section; kind 0 on success, else 1.
  BOOL LoadFromResource(LPCSTR name);
  // A .bmp file; kind 2 on success, else 1.
  BOOL LoadFromFile(LPCSTR path);
  // 0 the default picture, 1 none, 2 the file; other kinds change nothing.
  void Set(int kind, LPCSTR path);
  // Tiles the picture over (0, 0, cx, cy), or fills that with the workspace colour without one.
  void Tile(CDC* dc, int cx, int cy);

  HBITMAP GetBitmap() const { return m_hBitmap; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetKind() const { return m_nKind; }

 private:
  void Release();
  BOOL Take(HBITMAP bitmap, int kind);

  HBITMAP m_hBitmap = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nKind = kNone;
};

extern CWallpaper& g_wallpaper;

// "WALLPAPER256" on displays of at most 256 colours, else "WALLPAPER1".
LPCSTR GetDefaultWallpaperName();

class CMDIClient : public CWnd {
  DECLARE_DYNCREATE(CMDIClient)
 public:
  // Loads the wallpaper the registry names, else the default picture.
  CMDIClient();

  // The client size last seen; tests start again from nothing.
  static void ResetLastSizeForTesting();

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()
};

// A memory DC with a bitmap of its own; the bitmap that was selected before is put back and
// both are freed with it.
class COffscreenDC : public CDC {
 public:
  COffscreenDC() = default;
  ~COffscreenDC() override;
  // A DC compatible with `dc` and a `cx` x `cy` bitmap selected into it.
  BOOL Create(CDC* dc, int cx, int cy);

  CBitmap m_bitmap;
  HBITMAP m_hOldBitmap = nullptr;
  int m_nWidth = -1;
  int m_nHeight = -1;
};

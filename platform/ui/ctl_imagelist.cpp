// Image lists: images of one size with their masks, drawn with the masked pixels left alone, and
// the drag image that follows the mouse over a locked window.
#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/wndapi.h"

struct IMAGELIST {
  int cx = 16, cy = 16;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  struct Image {
    std::vector<COLORREF> px;
    std::vector<bool> transparent;
  };
  std::vector<Image> images;
};

namespace {

std::mutex& Mu() {
  static std::mutex m;
  return m;
}
std::set<HIMAGELIST>& Live() {
  static std::set<HIMAGELIST> s;
  return s;
}
bool Valid(HIMAGELIST l) {
  std::lock_guard lock(Mu());
  return l && Live().count(l);
}

// The pixels of a bitmap (GetPixel through a memory DC); false when it is not one.
bool ReadBitmap(HBITMAP bm, int& w, int& h, std::vector<COLORREF>& px) {
  BITMAP info{};
  if (!bm || !GetObjectA(bm, sizeof info, &info)) return false;
  w = info.bmWidth, h = info.bmHeight;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  px.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return true;
}

int AddImages(HIMAGELIST l, HBITMAP image, HBITMAP mask, COLORREF maskColour, bool byColour) {
  if (!Valid(l)) return -1;
  int w, h;
  std::vector<COLORREF> px;
  if (!ReadBitmap(image, w, h, px) || w < l->cx || h < l->cy) return -1;
  int mw = 0, mh = 0;
  std::vector<COLORREF> mpx;
  bool haveMask = !byColour && mask && ReadBitmap(mask, mw, mh, mpx) && mw >= w && mh >= h;
  int first = static_cast<int>(l->images.size());
  for (int n = 0; n < w / l->cx; ++n) {
    IMAGELIST::Image img;
    img.px.resize(static_cast<size_t>(l->cx) * l->cy);
    img.transparent.assign(img.px.size(), false);
    for (int y = 0; y < l->cy; ++y)
      for (int x = 0; x < l->cx; ++x) {
        size_t src = static_cast<size_t>(y) * w + n * l->cx + x, dst = static_cast<size_t>(y) * l->cx + x;
        img.px[dst] = px[src];
        if (l->flags & ILC_MASK) {
          if (byColour) img.transparent[dst] = px[src] == maskColour;
          else if (haveMask) img.transparent[dst] = mpx[static_cast<size_t>(y) * mw + n * l->cx + x] != RGB(0, 0, 0);
        }
      }
    l->images.push_back(std::move(img));
  }
  return first;
}

void DrawImage(HIMAGELIST l, int index, HDC dc, int x, int y, UINT style, bool invert) {
  const IMAGELIST::Image& img = l->images[static_cast<size_t>(index)];
  bool masked = (l->flags & ILC_MASK) && (l->bk == CLR_NONE || (style & ILD_TRANSPARENT));
  for (int yy = 0; yy < l->cy; ++yy)
    for (int xx = 0; xx < l->cx; ++xx) {
      size_t i = static_cast<size_t>(yy) * l->cx + xx;
      bool clear = img.transparent[i];
      if (style & ILD_MASK) {
        SetPixel(dc, x + xx, y + yy, clear ? RGB(255, 255, 255) : RGB(0, 0, 0));
        continue;
      }
      if (clear && masked) continue;
      COLORREF c = clear ? l->bk : img.px[i];
      if (invert) {
        COLORREF under = GetPixel(dc, x + xx, y + yy);
        c = RGB(255 - GetRValue(under), 255 - GetGValue(under), 255 - GetBValue(under));
      } else if (style & ILD_BLEND50) {
        // Selected: half way to the highlight colour.
        COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
        c = RGB((GetRValue(c) + GetRValue(hl)) / 2, (GetGValue(c) + GetGValue(hl)) / 2, (GetBValue(c) + GetBValue(hl)) / 2);
      }
      SetPixel(dc, x + xx, y + yy, c);
    }
}

struct DragState {
  HIMAGELIST list = nullptr;
  int index = 0;
  POINT hot{0, 0};
  HWND lock = nullptr;
  POINT at{0, 0};
  bool shown = false;
};
DragState& Drag() {
  static DragState d;
  return d;
}

// Drawn inverted over the lock window, so a second drawing at the same place takes it away.
void ToggleDrag() {
  DragState& d = Drag();
  if (!d.list || !Valid(d.list)) return;
  HDC dc = GetWindowDC(d.lock);
  DrawImage(d.list, d.index, dc, d.at.x - d.hot.x, d.at.y - d.hot.y, ILD_NORMAL, true);
  ReleaseDC(d.lock, dc);
  d.shown = !d.shown;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) return nullptr;
  auto* l = new IMAGELIST;
  l->cx = cx, l->cy = cy, l->flags = flags;
  std::lock_guard lock(Mu());
  Live().insert(l);
  return l;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  {
    std::lock_guard lock(Mu());
    if (!list || !Live().erase(list)) return FALSE;
  }
  if (Drag().list == list) Drag() = DragState{};
  delete list;
  return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddImages(list, image, mask, 0, false); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour) {
  return AddImages(list, image, nullptr, maskColour, true);
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  if (!Valid(list)) return FALSE;
  if (index == -1) {
    list->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return Valid(list) ? static_cast<int>(list->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!Valid(list)) return FALSE;
  if (cx) *cx = list->cx;
  if (cy) *cy = list->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
  if (!Valid(list)) return CLR_NONE;
  COLORREF old = list->bk;
  list->bk = colour;
  return old;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  if (!Valid(list) || index < 0 || index >= static_cast<int>(list->images.size()) || !dc) return FALSE;
  DrawImage(list, index, dc, x, y, style, false);
  return TRUE;
}

BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int hotX, int hotY) {
  if (!Valid(list) || index < 0 || index >= static_cast<int>(list->images.size()) || Drag().list) return FALSE;
  Drag() = DragState{list, index, POINT{hotX, hotY}, nullptr, POINT{0, 0}, false};
  return TRUE;
}

BOOL ImageList_DragEnter(HWND lockWindow, int x, int y) {
  DragState& d = Drag();
  if (!d.list) return FALSE;
  if (d.shown) ToggleDrag();
  d.lock = lockWindow ? lockWindow : GetDesktopWindow();
  d.at = POINT{x, y};
  ToggleDrag();
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  DragState& d = Drag();
  if (!d.list) return FALSE;
  bool was = d.shown;
  if (was) ToggleDrag();
  d.at = POINT{x, y};
  if (was) ToggleDrag();
  return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
  DragState& d = Drag();
  if (!d.list || !d.lock) return FALSE;
  if (static_cast<bool>(show) != d.shown) ToggleDrag();
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
  DragState& d = Drag();
  if (!d.list) return FALSE;
  if (d.shown) ToggleDrag();
  d.lock = nullptr;
  return TRUE;
}

void ImageList_EndDrag() {
  if (Drag().shown) ToggleDrag();
  Drag() = DragState{};
}

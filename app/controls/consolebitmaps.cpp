#include "app/controls/consolebitmaps.h"

#include <map>
#include <memory>
#include <vector>

#include "app/controls/consoleres.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/resource.h"

namespace {

int g_refs = 0;
std::unique_ptr<ConsoleBitmaps> g_set;
// Kind 0 pan thumbs, kind 1 horizontal-fader thumbs, by colour.
std::map<COLORREF, std::unique_ptr<CBitmap>> g_thumbs[2];

void Load(CBitmap& bitmap, const char* name, bool device) { bitmap.Attach(kv::ctl::LoadConsoleBitmap(name, device)); }

// A monochrome mask with every bit flipped.
void LoadInverted(CBitmap& bitmap, const char* name) {
  Load(bitmap, name, true);
  if (bitmap.GetSafeHandle() == nullptr) return;
  BITMAP info{};
  bitmap.GetBitmap(&info);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::PatBlt(dc, 0, 0, info.bmWidth, info.bmHeight, DSTINVERT);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
}

}  // namespace

namespace kv::ctl {

const char* PickVariant(const char* deep, const char* plain) { return GetDisplayColorCount() > 256 ? deep : plain; }

HBITMAP LoadConsoleBitmap(const char* name, bool device) {
  RegisterConsoleResources();
  if (device) return ::LoadBitmapA(AfxGetResourceHandle(), name);
  return static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

int ConsoleBitmapRefsForTesting() { return g_refs; }
int CachedThumbsForTesting() { return static_cast<int>(g_thumbs[0].size() + g_thumbs[1].size()); }

}  // namespace kv::ctl

void AcquireConsoleBitmaps() {
  using kv::ctl::PickVariant;
  if (g_refs++ > 0) return;
  g_thumbs[0].clear();
  g_thumbs[1].clear();
  g_set = std::make_unique<ConsoleBitmaps>();
  ConsoleBitmaps& s = *g_set;
  Load(s.horzThumbMask, "IDB_HORZ_FADER_THUMB_ALPHA", true);
  LoadInverted(s.horzThumbMaskInverted, "IDB_HORZ_FADER_THUMB_ALPHA");
  Load(s.panThumbMask, "IDB_PAN_THUMB_ALPHA_MASK", true);
  LoadInverted(s.panThumbMaskInverted, "IDB_PAN_THUMB_ALPHA_MASK");
  Load(s.consoleBackground, "IDB_CONSOLE_BACKGROUND", false);
  Load(s.horzBackground, PickVariant("IDB_HORZ_FADER_BACKGROUND_24BIT", "IDB_HORZ_FADER_BACKGROUND"), false);
  Load(s.horzLit, PickVariant("IDB_HORZ_FADER_LIT_24BIT", "IDB_HORZ_FADER_LIT_8BIT"), false);
  Load(s.pan, PickVariant("IDB_PAN_24BIT", "IDB_PAN"), false);
  Load(s.auxPre, PickVariant("IDB_AUX_PRE_BTN_24BIT", "IDB_AUX_PRE_BTN"), false);
  Load(s.auxPost, PickVariant("IDB_AUX_POST_BTN_24BIT", "IDB_AUX_POST_BTN"), false);
  Load(s.menuGlint, PickVariant("IDB_MENU_GLINT_SMALL_24BIT", "IDB_MENU_GLINT_SMALL"), false);
  Load(s.menuButtonBackground, PickVariant("IDB_MENUBUTTON_BACKGROUND_24BIT", "IDB_MENUBUTTON_BACKGROUND"), false);
  const CString face = kv::ui::LoadResString(kv::ctl::kIdsLabelFace);
  s.labelFont.CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face.GetString());
}

void ReleaseConsoleBitmaps() {
  if (g_refs <= 0) return;
  if (--g_refs > 0) return;
  g_set.reset();
  g_thumbs[0].clear();
  g_thumbs[1].clear();
}

ConsoleBitmaps* GetConsoleBitmaps() { return g_set.get(); }

CBitmap* GetTintedThumb(CDC* dc, COLORREF colour, int kind) {
  if (kind != 0 && kind != 1) return nullptr;
  auto& cache = g_thumbs[kind];
  if (auto it = cache.find(colour); it != cache.end()) return it->second.get();
  auto thumb = std::make_unique<CBitmap>();
  thumb->Attach(kv::ctl::LoadConsoleBitmap(kind == 1 ? "IDB_HORZ_FADER_THUMB_BASE" : "IDB_PAN_THUMBS_PLAIN"));
  if (colour != 0xFF000000 && thumb->GetSafeHandle() != nullptr) {
    AlphaBlendBitmap(*thumb, dc, colour, 160);
    CBitmap* inverted = nullptr;
    if (ConsoleBitmaps* set = GetConsoleBitmaps()) inverted = kind == 1 ? &set->horzThumbMaskInverted : &set->panThumbMaskInverted;
    if (inverted != nullptr && inverted->GetSafeHandle() != nullptr) {
      BITMAP info{};
      thumb->GetBitmap(&info);
      CDC thumbDc;
      CDC maskDc;
      thumbDc.CreateCompatibleDC(dc);
      maskDc.CreateCompatibleDC(dc);
      HPALETTE palette = dc != nullptr ? static_cast<HPALETTE>(::GetCurrentObject(dc->GetSafeHdc(), OBJ_PAL)) : nullptr;
      if (palette != nullptr) ::SelectPalette(thumbDc, palette, TRUE);
      HGDIOBJ oldThumb = thumbDc.SelectObject(thumb->GetSafeHandle());
      HGDIOBJ oldMask = maskDc.SelectObject(inverted->GetSafeHandle());
      thumbDc.SetTextColor(RGB(0, 0, 0));
      thumbDc.SetBkColor(RGB(255, 255, 255));
      thumbDc.BitBlt(0, 0, info.bmWidth, info.bmHeight, &maskDc, 0, 0, SRCAND);
      maskDc.SelectObject(oldMask);
      thumbDc.SelectObject(oldThumb);
    }
  }
  CBitmap* result = thumb.get();
  cache.emplace(colour, std::move(thumb));
  return result;
}

void DrawTransparentBitmap(CDC* dc, HBITMAP bitmap, int x, int y, int width, int height, COLORREF andColour) {
  if (dc == nullptr || bitmap == nullptr) return;
  BITMAP info{};
  if (::GetObjectA(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return;
  const int w = width == static_cast<int>(0x80000000) ? info.bmWidth : width;
  const int h = height == static_cast<int>(0x80000000) ? info.bmHeight : height;
  if (w <= 0 || h <= 0) return;
  // The picture at the drawn size, as 32-bit pixels.
  std::uint32_t* bits = nullptr;
  HBITMAP image = kv::ui::CreateDib32(w, h, &bits);
  if (image == nullptr) return;
  HDC src = ::CreateCompatibleDC(dc->GetSafeHdc());
  HDC img = ::CreateCompatibleDC(dc->GetSafeHdc());
  HGDIOBJ oldSrc = ::SelectObject(src, bitmap);
  HGDIOBJ oldImg = ::SelectObject(img, image);
  ::SetStretchBltMode(img, COLORONCOLOR);
  if (w == info.bmWidth && h == info.bmHeight) {
    ::BitBlt(img, 0, 0, w, h, src, 0, 0, SRCCOPY);
  } else {
    ::StretchBlt(img, 0, 0, w, h, src, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  }
  const COLORREF key = ::GetNearestColor(dc->GetSafeHdc(), ::GetPixel(src, 0, 0));
  const std::uint32_t keyPixel = (static_cast<std::uint32_t>(GetRValue(key)) << 16) | (static_cast<std::uint32_t>(GetGValue(key)) << 8) | GetBValue(key);
  const std::uint32_t andPixel =
      (static_cast<std::uint32_t>(GetRValue(andColour)) << 16) | (static_cast<std::uint32_t>(GetGValue(andColour)) << 8) | GetBValue(andColour);
  // The mask: 1 (white) on transparent pixels; the image black there.
  const int stride = ((w + 15) / 16) * 2;
  std::vector<std::uint8_t> maskBits(static_cast<size_t>(stride * h), 0);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      std::uint32_t& p = bits[static_cast<size_t>(yy * w + xx)];
      if ((p & 0xFFFFFF) == keyPixel) {
        maskBits[static_cast<size_t>(yy * stride + xx / 8)] |= static_cast<std::uint8_t>(0x80 >> (xx % 8));
        p = 0;
      } else {
        p &= andPixel;
      }
    }
  HBITMAP mask = ::CreateBitmap(w, h, 1, 1, maskBits.data());
  HDC maskDc = ::CreateCompatibleDC(dc->GetSafeHdc());
  HGDIOBJ oldMask = ::SelectObject(maskDc, mask);
  const COLORREF oldText = ::SetTextColor(dc->GetSafeHdc(), RGB(0, 0, 0));
  const COLORREF oldBk = ::SetBkColor(dc->GetSafeHdc(), RGB(255, 255, 255));
  ::BitBlt(dc->GetSafeHdc(), x, y, w, h, maskDc, 0, 0, SRCAND);
  ::BitBlt(dc->GetSafeHdc(), x, y, w, h, img, 0, 0, SRCPAINT);
  ::SetTextColor(dc->GetSafeHdc(), oldText);
  ::SetBkColor(dc->GetSafeHdc(), oldBk);
  ::SelectObject(maskDc, oldMask);
  ::SelectObject(img, oldImg);
  ::SelectObject(src, oldSrc);
  ::DeleteDC(maskDc);
  ::DeleteDC(img);
  ::DeleteDC(src);
  ::DeleteObject(mask);
  ::DeleteObject(image);
}

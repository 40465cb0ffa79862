#include "panels/clusters/sharedbitmap.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

// Live image objects in creation order; the merge walks it.
std::vector<CSharedBitmap::CImp*>& Registry() {
  static std::vector<CSharedBitmap::CImp*> registry;
  return registry;
}

// Nothing larger is taken from a file: 16384 pixels a side and 64 MiB of rows.
constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxImageBytes = 64LL << 20;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoSize = sizeof(BITMAPINFOHEADER);

std::uint64_t HashBytes(const std::vector<BYTE>& bytes) {
  std::uint64_t h = 1469598103934665603ULL;
  for (BYTE b : bytes) h = (h ^ b) * 1099511628211ULL;
  return h;
}

std::uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

std::int64_t RowBytes(std::int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Colour entries of a header as the embedded form counts them.
std::uint32_t TableEntries(const BITMAPINFOHEADER& h) {
  if (h.biClrUsed) return h.biClrUsed & 0xFFFF;
  switch (h.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// The written image size: the header's for run-length pictures, else computed.
std::uint32_t ImageBytes(const BITMAPINFOHEADER& h) {
  if (h.biCompression == 1 || h.biCompression == 2) return h.biSizeImage;
  std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  return static_cast<std::uint32_t>(RowBytes(h.biWidth, h.biBitCount) * rows);
}

// A packed picture from a loaded bitmap: 24 bits per pixel rows fetched from the layer.
bool PackBitmap(HBITMAP bitmap, std::vector<BYTE>* packed) {
  BITMAP bm{};
  if (!GetObject(bitmap, sizeof bm, &bm) || bm.bmWidth < 1 || bm.bmHeight < 1) return false;
  BITMAPINFOHEADER h{};
  h.biSize = kInfoSize;
  h.biWidth = bm.bmWidth;
  h.biHeight = bm.bmHeight;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = ImageBytes(h);
  packed->assign(kInfoSize + h.biSizeImage, 0);
  std::memcpy(packed->data(), &h, kInfoSize);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), packed->data() + kInfoSize,
                       reinterpret_cast<BITMAPINFO*>(packed->data()), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  std::memcpy(packed->data(), &h, kInfoSize);
  if (rows != bm.bmHeight) {
    packed->clear();
    return false;
  }
  return true;
}

// Unpacks run-length rows (RLE8 for 8 bits, RLE4 for 4) into plain rows of `stride` bytes in
// storage order. Pixels the codes skip (delta, early ends) keep entry 0; codes past the picture
// or past the data are cut off there, so damaged runs draw what they can without reading or
// writing outside.
std::vector<BYTE> UnpackRunLength(const BYTE* src, std::size_t size, int bits, std::int64_t width, std::int64_t rows,
                                  std::int64_t stride) {
  std::vector<BYTE> out(std::size_t(stride * rows), 0);
  auto put = [&](std::int64_t x, std::int64_t y, unsigned index) {
    if (x < 0 || x >= width || y < 0 || y >= rows) return;
    BYTE* row = out.data() + y * stride;
    if (bits == 8) {
      row[x] = static_cast<BYTE>(index);
    } else {
      BYTE& b = row[x / 2];
      b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (index & 0x0F)) : static_cast<BYTE>((b & 0x0F) | (index << 4));
    }
  };
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  while (i + 1 < size && y < rows) {
    const unsigned count = src[i], value = src[i + 1];
    i += 2;
    if (count > 0) {
      // An encoded run: RLE4 alternates the two nibbles of the value.
      for (unsigned k = 0; k < count && x < width; ++k, ++x)
        put(x, y, bits == 8 ? value : (k & 1) ? value & 0x0F : value >> 4);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) break;
      x += src[i];
      y += src[i + 1];
      i += 2;
    } else {
      // Absolute run of `value` pixels, its bytes padded to a 16-bit boundary.
      const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
      for (unsigned k = 0; k < value; ++k, ++x) {
        const std::size_t at = i + (bits == 8 ? k : k / 2);
        if (at >= size) break;
        put(x, y, bits == 8 ? src[at] : (k & 1) ? src[at] & 0x0F : src[at] >> 4);
      }
      i += bytes + (bytes & 1);
    }
  }
  return out;
}

}  // namespace

CSharedBitmap::CImp::CImp() { Registry().push_back(this); }

CSharedBitmap::CImp::~CImp() {
  Reset();
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void CSharedBitmap::CImp::FreeTransparentCopy() {
  TransparentCopy& t = m_transparent;
  for (auto [dc, old, bitmap] : {std::tuple{t.imageDc, t.imageOld, t.image}, std::tuple{t.maskDc, t.maskOld, t.maskBitmap},
                                 std::tuple{t.workDc, t.workOld, t.work}}) {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
  t = TransparentCopy{};
}

void CSharedBitmap::CImp::Reset() {
  FreeTransparentCopy();
  if (m_bitmap) DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_packed.clear();
  m_hash = 0;
  m_width = m_height = 0;
}

bool CSharedBitmap::CImp::SameContent(const CImp& other) const {
  if (m_packed.empty() || other.m_packed.empty()) return m_packed.empty() && other.m_packed.empty();
  return m_hash == other.m_hash && m_packed == other.m_packed;
}

CSharedBitmap::CSharedBitmap() : m_pImp(new CImp) {}

CSharedBitmap::CSharedBitmap(const CSharedBitmap& other) : m_pImp(other.m_pImp) { ++m_pImp->m_refs; }

CSharedBitmap& CSharedBitmap::operator=(const CSharedBitmap& other) {
  if (this == &other || m_pImp == other.m_pImp) return *this;
  ++other.m_pImp->m_refs;
  Release();
  m_pImp = other.m_pImp;
  return *this;
}

CSharedBitmap::~CSharedBitmap() { Release(); }

void CSharedBitmap::Release() {
  if (--m_pImp->m_refs == 0) delete m_pImp;
  m_pImp = nullptr;
}

void CSharedBitmap::Clear() {
  Release();
  m_pImp = new CImp;
}

int CSharedBitmap::GetImageCount() { return static_cast<int>(Registry().size()); }

void CSharedBitmap::Merge() {
  for (CImp* imp : Registry()) {
    if (imp != m_pImp && imp->SameContent(*m_pImp)) {
      ++imp->m_refs;
      Release();
      m_pImp = imp;
      return;
    }
  }
}

int CSharedBitmap::FinishLoad(std::vector<BYTE> packed, HBITMAP bitmap) {
  Clear();
  if (packed.empty()) {
    if (bitmap) DeleteObject(bitmap);
    return 0;
  }
  int w = 0, h = 0;
  if (!bitmap) bitmap = CreateBitmapFromPacked(packed, &w, &h);
  if (!bitmap) return 0;
  BITMAP bm{};
  GetObject(bitmap, sizeof bm, &bm);
  m_pImp->m_bitmap = bitmap;
  m_pImp->m_width = bm.bmWidth;
  m_pImp->m_height = bm.bmHeight;
  m_pImp->m_packed = std::move(packed);
  m_pImp->m_hash = HashBytes(m_pImp->m_packed);
  Merge();
  return 1;
}

int CSharedBitmap::LoadResource(HINSTANCE instance, LPCSTR name) {
  auto bitmap = static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) {
    Clear();
    return 0;
  }
  std::vector<BYTE> packed;
  if (!PackBitmap(bitmap, &packed)) {
    DeleteObject(bitmap);
    Clear();
    return 0;
  }
  return FinishLoad(std::move(packed), bitmap);
}

int CSharedBitmap::LoadFile(LPCSTR path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead)) {
    Clear();
    return 0;
  }
  int ok = Read(&file);
  file.Abort();
  return ok;
}

int CSharedBitmap::LoadPacked(const BYTE* data, std::size_t size) {
  return FinishLoad(std::vector<BYTE>(data, data + size), nullptr);
}

int CSharedBitmap::Read(CFile* file) {
  std::vector<BYTE> packed;
  try {
    ULONGLONG start = file->GetPosition();
    BYTE tag[2];
    if (file->Read(tag, 2) != 2) {
      Clear();
      return 0;
    }
    if (tag[0] == 0 && tag[1] == 0) {
      Clear();
      return 1;
    }
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    if (!ReadBmpPacked(file, &packed)) packed.clear();
  } catch (const CException&) {
    packed.clear();
  }
  return FinishLoad(std::move(packed), nullptr);
}

bool ReadBmpPacked(CFile* file, std::vector<BYTE>* packed) {
  packed->clear();
  try {
    const ULONGLONG start = file->GetPosition();
    const ULONGLONG length = file->GetLength();
    BYTE fh[kFileHeaderSize];
    if (file->Read(fh, kFileHeaderSize) != kFileHeaderSize || fh[0] != 'B' || fh[1] != 'M') return false;
    const std::uint32_t pixelOffset = Le32(fh + 10);
    BITMAPINFOHEADER h;
    if (file->Read(&h, kInfoSize) != kInfoSize) return false;
    // Older core headers and anything shorter are refused; longer ones are read as their first
    // 40 bytes.
    if (h.biSize < kInfoSize || h.biSize > 124) return false;
    if (h.biPlanes != 1) return false;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (h.biCompression == 1 ? bits != 8 : h.biCompression == 2 ? bits != 4 : h.biCompression != 0) return false;
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    if (h.biWidth < 1 || h.biWidth > kMaxSide || height < 1 || height > kMaxSide) return false;
    if (bits <= 8 ? h.biClrUsed > (1u << bits) : h.biClrUsed > 256) return false;
    std::uint32_t entries = h.biClrUsed;
    if (entries == 0 && bits <= 8) entries = 1u << bits;
    h.biClrUsed = entries;
    const std::int64_t computed = RowBytes(h.biWidth, bits) * height;
    std::int64_t image = h.biSizeImage;
    if (h.biCompression == 0) {
      if (image == 0) image = computed;
      if (image < computed) return false;
    } else if (image == 0) {
      return false;
    }
    if (image > kMaxImageBytes) return false;
    h.biSizeImage = static_cast<DWORD>(image);
    const std::int64_t tableAt = static_cast<std::int64_t>(start) + kFileHeaderSize + h.biSize;
    const std::int64_t tableEnd = tableAt + 4LL * entries;
    const std::int64_t rowsAt = pixelOffset ? static_cast<std::int64_t>(start) + pixelOffset : tableEnd;
    if (rowsAt < tableEnd || rowsAt + image > static_cast<std::int64_t>(length)) return false;
    const std::uint32_t extra = h.biSize - kInfoSize;
    h.biSize = kInfoSize;
    packed->assign(kInfoSize + 4 * std::size_t(entries) + std::size_t(image), 0);
    std::memcpy(packed->data(), &h, kInfoSize);
    if (extra) file->Seek(extra, CFile::current);
    const UINT tableBytes = 4 * entries;
    if (file->Read(packed->data() + kInfoSize, tableBytes) != tableBytes) {
      packed->clear();
      return false;
    }
    file->Seek(rowsAt, CFile::begin);
    const UINT rowBytes = static_cast<UINT>(image);
    if (file->Read(packed->data() + kInfoSize + tableBytes, rowBytes) != rowBytes) {
      packed->clear();
      return false;
    }
    return true;
  } catch (const CException&) {
    packed->clear();
    return false;
  }
}

HBITMAP CreateBitmapFromPacked(const std::vector<BYTE>& packed, int* width, int* height) {
  if (packed.size() < kInfoSize) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, packed.data(), kInfoSize);
  const bool runLength = (h.biCompression == 1 && h.biBitCount == 8) || (h.biCompression == 2 && h.biBitCount == 4);
  if ((h.biCompression != 0 && !runLength) || h.biWidth < 1 || h.biHeight == 0) return nullptr;
  const std::uint32_t entries = TableEntries(h);
  const std::size_t rowsAt = kInfoSize + 4 * std::size_t(entries);
  const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  const std::int64_t stride = RowBytes(h.biWidth, h.biBitCount);
  if (rowsAt > packed.size()) return nullptr;
  const BYTE* src = packed.data() + rowsAt;
  std::vector<BYTE> info(kInfoSize + 4 * std::size_t(std::max<std::uint32_t>(entries, 1)));
  std::memcpy(info.data(), packed.data(), kInfoSize + 4 * std::size_t(entries));
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  std::vector<BYTE> converted;
  if (runLength) {
    // The drawing bitmap takes plain rows; the packed picture keeps the runs.
    const std::size_t data = std::min<std::size_t>(h.biSizeImage, packed.size() - rowsAt);
    converted = UnpackRunLength(src, data, h.biBitCount, h.biWidth, rows, stride);
    bi->bmiHeader.biCompression = 0;
    bi->bmiHeader.biSizeImage = 0;
    src = converted.data();
  } else if (rowsAt + stride * rows > packed.size()) {
    return nullptr;
  }
  if (h.biBitCount == 16) {
    // 5-5-5 rows become 32-bit ones, which the layer draws.
    bi->bmiHeader.biBitCount = 32;
    const std::int64_t outStride = RowBytes(h.biWidth, 32);
    converted.assign(std::size_t(outStride * rows), 0);
    for (std::int64_t y = 0; y < rows; ++y)
      for (std::int64_t x = 0; x < h.biWidth; ++x) {
        const BYTE* p = src + y * stride + x * 2;
        unsigned v = p[0] | (p[1] << 8);
        BYTE* q = converted.data() + y * outStride + x * 4;
        q[0] = static_cast<BYTE>(((v & 31) * 255) / 31);
        q[1] = static_cast<BYTE>((((v >> 5) & 31) * 255) / 31);
        q[2] = static_cast<BYTE>((((v >> 10) & 31) * 255) / 31);
      }
    src = converted.data();
  }
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  const std::int64_t size = RowBytes(h.biWidth, bi->bmiHeader.biBitCount) * rows;
  std::memcpy(bits, src, std::size_t(size));
  if (width) *width = h.biWidth;
  if (height) *height = static_cast<int>(rows);
  return bitmap;
}

int CSharedBitmap::Write(CFile* file) const {
  try {
    const auto& packed = m_pImp->m_packed;
    if (packed.empty()) {
      const BYTE zero[2] = {0, 0};
      file->Write(zero, 2);
      return 1;
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, packed.data(), kInfoSize);
    if (h.biSize != kInfoSize) return 0;
    const std::uint32_t table = 4 * TableEntries(h);
    h.biSizeImage = ImageBytes(h);
    if (kInfoSize + table + std::size_t(h.biSizeImage) > packed.size()) return 0;
    BYTE fh[kFileHeaderSize] = {'B', 'M'};
    Put32(fh + 2, static_cast<std::uint32_t>(kFileHeaderSize + kInfoSize + table + h.biSizeImage));
    Put32(fh + 10, static_cast<std::uint32_t>(kFileHeaderSize + kInfoSize + table));
    std::vector<BYTE> out(fh, fh + kFileHeaderSize);
    out.insert(out.end(), reinterpret_cast<BYTE*>(&h), reinterpret_cast<BYTE*>(&h) + kInfoSize);
    out.insert(out.end(), packed.begin() + kInfoSize, packed.begin() + kInfoSize + table + h.biSizeImage);
    file->Write(out.data(), static_cast<UINT>(out.size()));
    return 1;
  } catch (const CException&) {
    return 0;
  }
}

namespace {

// A memory context holding a picture while it is drawn. Widgets draw their pictures on every
// paint, so one context per thread is kept for it; a nested use makes its own.
class PictureDc {
 public:
  explicit PictureDc(HBITMAP bitmap) {
    thread_local HDC kept = CreateCompatibleDC(nullptr);
    thread_local bool busy = false;
    if (!busy && kept) {
      dc_ = kept;
      busy_ = &busy;
      busy = true;
    } else {
      dc_ = CreateCompatibleDC(nullptr);
      own_ = true;
    }
    old_ = SelectObject(dc_, bitmap);
  }
  ~PictureDc() {
    SelectObject(dc_, old_);
    if (own_) DeleteDC(dc_);
    if (busy_) *busy_ = false;
  }
  PictureDc(const PictureDc&) = delete;
  PictureDc& operator=(const PictureDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  bool own_ = false;
  bool* busy_ = nullptr;
};

}  // namespace

void CSharedBitmap::Draw(HDC dc, int x, int y, int cx, int cy) const {
  const int w = GetWidth(), h = GetHeight();
  if (!GetHandle() || w < 1 || h < 1) return;
  if (cx == kNaturalSize) cx = w;
  if (cy == kNaturalSize) cy = h;
  if (cx < 1 || cy < 1) return;
  PictureDc picture(GetHandle());
  HDC mem = picture.Get();
  if (cx == w && cy == h) {
    BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
  } else {
    int mode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, cx, cy, mem, 0, 0, w, h, SRCCOPY);
    if (mode) SetStretchBltMode(dc, mode);
  }
}

void CSharedBitmap::StretchDraw(HDC dc, const RECT& dest, const RECT& clip) const {
  const int w = GetWidth(), h = GetHeight();
  if (!GetHandle() || w < 1 || h < 1 || dest.left >= dest.right || dest.top >= dest.bottom) return;
  int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  SetStretchBltMode(dc, COLORONCOLOR);
  {
    PictureDc picture(GetHandle());
    StretchBlt(dc, dest.left, dest.top, dest.right - dest.left + 1, dest.bottom - dest.top + 1, picture.Get(), 0, 0, w,
               h, SRCCOPY);
  }
  RestoreDC(dc, saved);
}

void CSharedBitmap::DrawTransparent(HDC dc, int x, int y, int cx, int cy, COLORREF mask) const {
  const int w = GetWidth(), h = GetHeight();
  if (!GetHandle() || w < 1 || h < 1) return;
  if (cx == kNaturalSize) cx = w;
  if (cy == kNaturalSize) cy = h;
  if (cx < 1 || cy < 1) return;
  PictureDc picture(GetHandle());
  HDC src = picture.Get();
  const COLORREF transparent = GetNearestColor(dc, GetPixel(src, 0, 0));
  const bool mono = GetDeviceCaps(dc, BITSPIXEL) == 1;
  CImp::TransparentCopy& copy = m_pImp->m_transparent;
  if (!copy.workDc || copy.cx != cx || copy.cy != cy || copy.mask != mask || copy.transparent != transparent ||
      copy.mono != mono) {
    m_pImp->FreeTransparentCopy();
    copy.cx = cx;
    copy.cy = cy;
    copy.mask = mask;
    copy.transparent = transparent;
    copy.mono = mono;
    copy.image = CreateCompatibleBitmap(dc, cx, cy);
    copy.maskBitmap = CreateBitmap(cx, cy, 1, 1, nullptr);
    copy.work = CreateCompatibleBitmap(dc, cx, cy);
    copy.imageDc = CreateCompatibleDC(dc);
    copy.maskDc = CreateCompatibleDC(dc);
    copy.workDc = CreateCompatibleDC(dc);
    copy.imageOld = SelectObject(copy.imageDc, copy.image);
    copy.maskOld = SelectObject(copy.maskDc, copy.maskBitmap);
    copy.workOld = SelectObject(copy.workDc, copy.work);
    HDC image = copy.imageDc;
    // The image at the target size.
    if (cx == w && cy == h) {
      BitBlt(image, 0, 0, cx, cy, src, 0, 0, SRCCOPY);
    } else {
      SetStretchBltMode(image, COLORONCOLOR);
      StretchBlt(image, 0, 0, cx, cy, src, 0, 0, w, h, SRCCOPY);
    }
    // The mask: 1 where the image has the transparent colour.
    SetBkColor(image, transparent);
    SetTextColor(image, RGB(0, 0, 0));
    BitBlt(copy.maskDc, 0, 0, cx, cy, image, 0, 0, SRCCOPY);
    if (transparent != RGB(0, 0, 0)) {
      SetBkColor(image, RGB(0, 0, 0));
      SetTextColor(image, mask);
      BitBlt(image, 0, 0, cx, cy, copy.maskDc, 0, 0, SRCAND);
    }
  }
  // The target's pixels with the opaque ones cleared and the image put in, then copied back.
  HDC work = copy.workDc;
  BitBlt(work, 0, 0, cx, cy, dc, x, y, SRCCOPY);
  SetBkColor(work, RGB(255, 255, 255));
  SetTextColor(work, RGB(0, 0, 0));
  BitBlt(work, 0, 0, cx, cy, copy.maskDc, 0, 0, SRCAND);
  BitBlt(work, 0, 0, cx, cy, copy.imageDc, 0, 0, SRCPAINT);
  BitBlt(dc, x, y, cx, cy, work, 0, 0, SRCCOPY);
}

void CSharedBitmap::Tile(HDC dc, const RECT& rect, int ox, int oy, COLORREF background) const {
  if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1) return;
  const int w = GetWidth(), h = GetHeight();
  if (!GetHandle() || w < 1 || h < 1) {
    COLORREF old = SetBkColor(dc, background);
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &rect, "", 0, nullptr);
    SetBkColor(dc, old);
    return;
  }
  PictureDc picture(GetHandle());
  HDC mem = picture.Get();
  const int firstX = ox + ((rect.left - ox) / w) * w;
  const int firstY = oy + ((rect.top - oy) / h) * h;
  for (int tx = firstX; tx < rect.right; tx += w) {
    for (int ty = firstY; ty < rect.bottom; ty += h) {
      const int dx = tx <= rect.left ? rect.left : tx;
      const int dy = ty <= rect.top ? rect.top : ty;
      const int sx = dx - tx, sy = dy - ty;
      BitBlt(dc, dx, dy, std::min(w - sx, rect.right - dx), std::min(h - sy, rect.bottom - dy), mem, sx, sy, SRCCOPY);
    }
  }
}

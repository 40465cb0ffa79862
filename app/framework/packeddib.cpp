#include "app/framework/packeddib.h"

#include <cstring>

#include "platform/ui/gdiapi.h"

namespace kv::app {
namespace {

// The header and zeroed rows of a bottom-up picture whose rows take `stride` bytes.
std::vector<std::uint8_t> EmptyDib(int width, int height, int bits, int stride) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * height);
  std::vector<std::uint8_t> out(sizeof(header) + header.biSizeImage, 0);
  std::memcpy(out.data(), &header, sizeof(header));
  return out;
}

}  // namespace

std::vector<std::uint8_t> PackDib24(const std::vector<COLORREF>& pixels, int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  std::vector<std::uint8_t> out = EmptyDib(width, height, 24, stride);
  constexpr std::size_t kHeader = sizeof(BITMAPINFOHEADER);
  for (int y = 0; y < height; ++y) {
    // Rows go bottom-up.
    std::uint8_t* row = out.data() + kHeader + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const COLORREF c = pixels[static_cast<std::size_t>(y) * width + x];
      row[x * 3 + 0] = GetBValue(c);
      row[x * 3 + 1] = GetGValue(c);
      row[x * 3 + 2] = GetRValue(c);
    }
  }
  return out;
}

std::vector<std::uint8_t> PackDib32(const std::vector<std::uint32_t>& argb, int width, int height) {
  std::vector<std::uint8_t> out = EmptyDib(width, height, 32, width * 4);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = out.data() + sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = argb[static_cast<std::size_t>(y) * width + x];
      row[x * 4 + 0] = static_cast<std::uint8_t>(c);
      row[x * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
      row[x * 4 + 2] = static_cast<std::uint8_t>(c >> 16);
      row[x * 4 + 3] = static_cast<std::uint8_t>(c >> 24);
    }
  }
  return out;
}

}  // namespace kv::app

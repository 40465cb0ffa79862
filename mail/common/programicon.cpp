#include "mail/common/programicon.h"

#include <cstdlib>
#include <cstring>

#include "platform/ui/resource.h"

namespace mail {

std::vector<std::uint8_t> ProgramIconDib() {
  constexpr int kSize = 32;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kSize;
  h.biHeight = kSize;  // bottom-up rows
  h.biPlanes = 1;
  h.biBitCount = 32;
  std::vector<std::uint8_t> dib(sizeof h + kSize * kSize * 4, 0);
  std::memcpy(dib.data(), &h, sizeof h);
  // The envelope: x 3..28, y 7..24 (top-down), its flap two lines from the top corners to the middle.
  constexpr int left = 3, right = 28, top = 7, bottom = 24, middleX = 15, middleY = 17;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* p = dib.data() + sizeof h + ((kSize - 1 - y) * kSize + x) * 4;  // B, G, R, A
      if (x < left || x > right || y < top || y > bottom) continue;
      const bool edge = x == left || x == right || y == top || y == bottom;
      // Distance of the pixel from the flap's lines (top corners to the middle point).
      const int flapLeft = std::abs((y - top) * (middleX - left) - (x - left) * (middleY - top));
      const int flapRight = std::abs((y - top) * (right - middleX) - (right - x) * (middleY - top));
      const bool flap = y <= middleY && (flapLeft < (middleX - left) || flapRight < (right - middleX));
      const std::uint8_t shade = edge || flap ? 0x40 : 0xF4;
      p[0] = edge || flap ? 0x80 : shade;
      p[1] = shade;
      p[2] = shade;
      p[3] = 0xFF;
    }
  }
  return dib;
}

void RegisterProgramIcon() { kv::ui::RegisterIconResource(nullptr, "MAINICON", ProgramIconDib()); }

}  // namespace mail

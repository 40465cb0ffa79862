// The pictures, cursors and texts of the console's control library, drawn in code and
// registered as resources of the running program under their names: each colour picture in a
// plain (8-bit) and a "_24BIT" form, the masks as 1-bit pictures. Registering twice changes
// nothing; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace kv::ctl {

constexpr UINT kIdsLabelFace = 26729;   // "Arial": the label font of the shared console bitmaps
constexpr UINT kIdsSymbolFace = 26739;  // "Symbol": the faders' symbol font
constexpr UINT kIdsZoomedFace = 26774;  // "Arial": the zoomed popups' fonts

void RegisterConsoleResources();

// A picture of 0x00RRGGBB pixels, top row first, as the resources are drawn.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
// The packed DIB of a picture: 24 bits, 8 bits with a colour table of its colours (nearest of a
// 6 x 6 x 6 cube when there are more than 256), or 1 bit (black and white).
std::vector<std::uint8_t> PackDib(const Picture& picture, int bits);

}  // namespace kv::ctl

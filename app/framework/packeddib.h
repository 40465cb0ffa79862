// Pictures the program draws itself, handed to the resource table as packed 24-bit DIBs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace kv::app {
// The packed DIB of width x height pixels given top row first.
std::vector<std::uint8_t> PackDib24(const std::vector<COLORREF>& pixels, int width, int height);
// A 32-bit packed DIB of 0xAARRGGBB pixels given top row first; alpha 0 is transparent.
std::vector<std::uint8_t> PackDib32(const std::vector<std::uint32_t>& argb, int width, int height);
}  // namespace kv::app

// Pictures the program draws itself, handed to the resource table as packed 24-bit DIBs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace kv::app {
// The packed DIB of width x height pixels given top row first.
std::vector<std::uint8_t> PackDib24(const std::vector<COLORREF>& pixels, int width, int height);
}  // namespace kv::app

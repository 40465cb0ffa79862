// A program's own cursors: pictures registered under a resource name, which LoadCursorA then
// finds (with any instance) in place of the plain arrow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/wndapi.h"

namespace kv::ui {

struct CursorPicture {
  int width = 32;
  int height = 32;
  // Row by row from the top, 0xAARRGGBB; alpha below 0x80 is transparent.
  std::vector<std::uint32_t> argb;
  POINT hotSpot{0, 0};
};

// Registers (or replaces, before its first load) the picture of the named cursor. The name is
// matched without regard to case. False for an empty name or a picture whose size does not fit.
bool RegisterCursorResource(const char* name, CursorPicture picture);
// The registered name of a cursor loaded from a picture; empty for system cursors.
std::string CursorName(HCURSOR cursor);

}  // namespace kv::ui

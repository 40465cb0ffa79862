// The mail programs' own icon (a letter), registered as "MAINICON" for the tray and the windows.
#pragma once

#include <cstdint>
#include <vector>

namespace mail {

// A 32 x 32 picture with alpha as a packed DIB: the envelope in the middle, the rest transparent.
std::vector<std::uint8_t> ProgramIconDib();
// Registers it as the process's "MAINICON".
void RegisterProgramIcon();

}  // namespace mail

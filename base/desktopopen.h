// Opening a file or an address with the desktop's default program (xdg-open), started without a
// shell so no character of the target is interpreted, and reaped in the background.
#pragma once

#include <functional>
#include <string>

namespace kv {

// False when xdg-open cannot be started.
bool OpenWithDesktop(const std::string& target);

// Tests: every OpenWithDesktop goes to `opener` instead (null: xdg-open again).
void SetDesktopOpenerForTesting(std::function<bool(const std::string&)> opener);

}  // namespace kv

// The window tests draw into the headless display whatever DISPLAY says.
#pragma once

#include <cstdlib>

namespace vcltest {
inline const bool kHeadless = [] {
  setenv("KV_UI_BACKEND", "headless", 1);
  return true;
}();
}  // namespace vcltest

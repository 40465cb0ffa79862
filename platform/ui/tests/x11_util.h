// Helpers of the tests that look at the X server themselves (include after gtest).
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace kvtest {

// The top-level X window titled `name`, or 0.
inline Window FindTopByName(Display* d, const char* name) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, root, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      char* title = nullptr;
      if (XFetchName(d, kids[i], &title) && title) {
        if (std::string(title) == name) found = kids[i];
        XFree(title);
      }
    }
    if (kids) XFree(kids);
  }
  return found;
}

}  // namespace kvtest

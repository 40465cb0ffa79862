// Helpers of the tests that look at the X server themselves (include after gtest).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/types.h>

#include <string>
#include <vector>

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

// Any X window titled `name`, at any depth (embedded ones too), or 0.
inline Window FindAnyByName(Display* d, const char* name) {
  std::vector<Window> stack{DefaultRootWindow(d)};
  Window found = 0;
  while (!stack.empty() && !found) {
    Window w = stack.back(), root = 0, parent = 0, *kids = nullptr;
    stack.pop_back();
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) continue;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* title = nullptr;
      if (XFetchName(d, kids[i], &title) && title) {
        if (std::string(title) == name) found = kids[i];
        XFree(title);
      }
      stack.push_back(kids[i]);
    }
    if (kids) XFree(kids);
  }
  return found;
}

// The top-level window (child of the root) that holds `w`; `w` itself when it is one; 0 when it
// is gone.
inline Window TopOf(Display* d, Window w) {
  for (int depth = 0; depth < 16 && w; ++depth) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root) return w;
    w = parent;
  }
  return 0;
}

// The process id a window's client set in _NET_WM_PID, or 0.
inline pid_t PidOf(Display* d, Window w) {
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False), type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success && data) {
    if (n == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// A pixel of the screen as the server shows it, as 0x00BBGGRR (a COLORREF).
inline unsigned long ScreenPixel(Display* d, int x, int y) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long px = img ? XGetPixel(img, 0, 0) : 0;
  if (img) XDestroyImage(img);
  return ((px >> 16) & 0xFF) | (px & 0xFF00) | ((px & 0xFF) << 16);
}

}  // namespace kvtest

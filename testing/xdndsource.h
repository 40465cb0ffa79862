// A small XDND source on an X connection of its own, for tests that drop files on a program's
// window the way a file manager does.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace kvtest {

// A small XDND source on its own connection: drags `uri` to (x, y) of the screen and drops it.
// Returns whether the target said it accepted the drop.
inline bool DropUri(const std::string& display, Window target, int x, int y, const std::string& uri) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom sel = XInternAtom(d, "XdndSelection", False), uriList = XInternAtom(d, "text/uri-list", False);
  XSetSelectionOwner(d, sel, self, CurrentTime);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(self);
    e.xclient.data.l[1] = l1, e.xclient.data.l[2] = l2, e.xclient.data.l[3] = l3, e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  };
  send("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
  send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
  bool accepted = false, finished = false;
  bool dropped = false;
  for (int i = 0; i < 400 && !finished; ++i) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndStatus", False) && !dropped) {
        dropped = true;
        send("XdndDrop", 0, CurrentTime, 0, 0);
      } else if (e.type == SelectionRequest) {
        XSelectionRequestEvent& r = e.xselectionrequest;
        XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(uri.data()),
                        static_cast<int>(uri.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        reply.xselection.time = r.time;
        XSendEvent(d, r.requestor, False, 0, &reply);
        XFlush(d);
      } else if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndFinished", False)) {
        accepted = e.xclient.data.l[1] & 1;
        finished = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(d, self);
  XCloseDisplay(d);
  return accepted;
}

}  // namespace kvtest

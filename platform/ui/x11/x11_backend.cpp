// The X11 display: each top-level window is an X window showing its backing store; X input
// becomes window messages through the common dispatcher.
//
// One connection serves the process (Xlib in its thread-safe mode). Whichever thread polls reads
// all pending events; input for another thread's window is posted to that thread's queue.
//
// Keys go through an X input method (dead keys, compose, input-method servers named by
// XMODIFIERS), opened for a UTF-8 locale; the text each key types arrives as UTF-8 and becomes
// WM_CHAR code points, also for keys that have no virtual key.
//
// The clipboard is the CLIPBOARD selection, held through a hidden window of the connection:
// requests of other programs are answered from the process's clipboard (TARGETS lists what it
// offers), and reads from another owner wait a bounded time and take a bounded size, also when
// the owner sends its data in pieces (INCR).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <langinfo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/afxole.h"
#include "platform/ui/internal/backend.h"

namespace kv::ui {

namespace {

UINT VkFromKeysym(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(VK_F1 + (k - XK_F1));
  if (k >= XK_KP_0 && k <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (k - XK_KP_0));
  switch (k) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Menu: return VK_APPS;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_plus: case XK_equal: return VK_OEM_PLUS;
    case XK_minus: case XK_underscore: return VK_OEM_MINUS;
    case XK_comma: case XK_less: return VK_OEM_COMMA;
    case XK_period: case XK_greater: return VK_OEM_PERIOD;
    case XK_slash: case XK_question: return VK_OEM_2;
    case XK_bracketleft: case XK_braceleft: return VK_OEM_4;
    case XK_bracketright: case XK_braceright: return VK_OEM_6;
    case XK_semicolon: case XK_colon: return VK_OEM_1;
    case XK_apostrophe: case XK_quotedbl: return VK_OEM_7;
    case XK_backslash: case XK_bar: return VK_OEM_5;
    case XK_grave: case XK_asciitilde: return VK_OEM_3;
    default: return 0;
  }
}

std::string Latin1ToUtf8(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) out += static_cast<char>(c);
    else out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

unsigned ShapeForCursor(int id) {
  switch (id) {
    case 32513: return XC_xterm;
    case 32514: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_sb_up_arrow;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
    case 32650: return XC_watch;
    case 32651: return XC_question_arrow;
    default: return XC_left_ptr;
  }
}

class X11Backend final : public DisplayBackend {
 public:
  explicit X11Backend(Display* d) : dpy_(d) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    wmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    wmState_ = XInternAtom(dpy_, "_NET_WM_STATE", False);
    wmMaxVert_ = XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    wmMaxHorz_ = XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
    clipProp_ = XInternAtom(dpy_, "KV_CLIPBOARD", False);
    xdndAware_ = XInternAtom(dpy_, "XdndAware", False);
    xdndEnter_ = XInternAtom(dpy_, "XdndEnter", False);
    xdndPosition_ = XInternAtom(dpy_, "XdndPosition", False);
    xdndStatus_ = XInternAtom(dpy_, "XdndStatus", False);
    xdndLeave_ = XInternAtom(dpy_, "XdndLeave", False);
    xdndDrop_ = XInternAtom(dpy_, "XdndDrop", False);
    xdndFinished_ = XInternAtom(dpy_, "XdndFinished", False);
    xdndSelection_ = XInternAtom(dpy_, "XdndSelection", False);
    xdndCopy_ = XInternAtom(dpy_, "XdndActionCopy", False);
    xdndTypeList_ = XInternAtom(dpy_, "XdndTypeList", False);
    uriList_ = XInternAtom(dpy_, "text/uri-list", False);
    XSetWindowAttributes ca{};
    ca.event_mask = PropertyChangeMask;
    clipWin_ = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &ca);
    OpenInputMethod();
  }
  ~X11Backend() override {
    std::lock_guard<std::mutex> lock(mu_);
    ReleaseSharedImage();
    for (auto& ic : ics_) XDestroyIC(ic.second);
    if (im_) XCloseIM(im_);
    for (auto& w : windows_) XDestroyWindow(dpy_, w.second);
    for (auto& c : cursors_) XFreeCursor(dpy_, c.second);
    for (auto& c : pictureCursors_) XFreeCursor(dpy_, c.second);
    if (empty_) XFreeCursor(dpy_, empty_);
    XDestroyWindow(dpy_, clipWin_);
    if (confineWin_) XDestroyWindow(dpy_, confineWin_);
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }

  const char* Name() const override { return "x11"; }

  ScreenInfo Screen() override {
    ScreenInfo s;
    s.width = DisplayWidth(dpy_, screen_);
    s.height = DisplayHeight(dpy_, screen_);
    int depth = DefaultDepth(dpy_, screen_);
    s.bitsPerPixel = depth >= 24 ? 32 : depth;
    // The window manager's work area of the current desktop.
    long desktop = 0;
    std::vector<long> current = RootCardinals("_NET_CURRENT_DESKTOP");
    if (!current.empty() && current[0] >= 0) desktop = current[0];
    std::vector<long> area = RootCardinals("_NET_WORKAREA");
    if (area.size() >= static_cast<std::size_t>(desktop + 1) * 4) {
      const long* a = &area[static_cast<std::size_t>(desktop) * 4];
      if (a[2] > 0 && a[3] > 0) {
        s.workLeft = static_cast<int>(a[0]);
        s.workTop = static_cast<int>(a[1]);
        s.workWidth = static_cast<int>(a[2]);
        s.workHeight = static_cast<int>(a[3]);
      }
    }
    return s;
  }

  void SetOwner(HWND hwnd, HWND owner) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd), o = Find(owner);
    if (!w || !o) return;
    XSetTransientForHint(dpy_, w, o);
    owners_[w] = o;
    XFlush(dpy_);
  }

  void SetMaximized(HWND hwnd, bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    if (!w || !ManagerRunning()) return;
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, w, &attrs);
    if (attrs.map_state == IsUnmapped) {
      // Read by the window manager when the window is mapped.
      if (on) {
        Atom states[2] = {wmMaxVert_, wmMaxHorz_};
        XChangeProperty(dpy_, w, wmState_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states), 2);
      } else {
        XDeleteProperty(dpy_, w, wmState_);
      }
    } else {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = wmState_;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = on ? 1 : 0;  // add or remove
      ev.xclient.data.l[1] = static_cast<long>(wmMaxVert_);
      ev.xclient.data.l[2] = static_cast<long>(wmMaxHorz_);
      ev.xclient.data.l[3] = 1;  // a normal application
      XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    XFlush(dpy_);
  }

  void AwaitManaged(HWND hwnd) override {
    // The manager maps the window once it has framed and placed it.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        Window w = Find(hwnd);
        if (!w || docked_.count(w) || !ManagerRunning()) return;
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.override_redirect) return;
        if (attrs.map_state == IsViewable) {
          XSync(dpy_, False);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void CreateTopLevel(HWND hwnd, const RECT& r, const std::string& title, bool bare) override {
    std::lock_guard<std::mutex> lock(mu_);
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.override_redirect = bare ? True : False;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                   StructureNotifyMask | LeaveWindowMask | EnterWindowMask | FocusChangeMask;
    Window w = XCreateWindow(dpy_, root_, r.left, r.top, static_cast<unsigned>(std::max(1L, static_cast<long>(r.right - r.left))),
                             static_cast<unsigned>(std::max(1L, static_cast<long>(r.bottom - r.top))), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &a);
    XSetWMProtocols(dpy_, w, &wmDelete_, 1);
    // Keep the window where the program put it: the place it asks is the client's, not that of
    // the frame a window manager puts around it.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PWinGravity;
    hints.x = r.left;
    hints.y = r.top;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(dpy_, w, &hints);
    SetTitleLocked(w, title);
    if (hidden_ && empty_) XDefineCursor(dpy_, w, empty_);
    else if (cursor_) XDefineCursor(dpy_, w, cursor_);
    if (im_) {
      XIC ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow, w, nullptr);
      if (ic) {
        // The input method may want events of its own on the window.
        long filter = 0;
        if (!XGetICValues(ic, XNFilterEvents, &filter, nullptr) && filter) XSelectInput(dpy_, w, a.event_mask | filter);
        ics_[w] = ic;
      }
    }
    windows_[hwnd] = w;
    hwnds_[w] = hwnd;
    XFlush(dpy_);
  }

  bool DockInTray(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    if (!w) return false;
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    Window tray = XGetSelectionOwner(dpy_, XInternAtom(dpy_, name.c_str(), False));
    if (tray == None) return false;
    // Embedders size the icon from its hints; without a minimum it would shrink to nothing.
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, w, &attrs);
    // The embedder maps the icon itself once it is in place. An override-redirect window would map
    // past the embedder's notice, and the embedder would keep treating it as unmapped (and 1 pixel
    // wide); a window already shown at the root would flash there.
    XUnmapWindow(dpy_, w);
    XSetWindowAttributes plain{};
    plain.override_redirect = False;
    XChangeWindowAttributes(dpy_, w, CWOverrideRedirect, &plain);
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.base_width = attrs.width;
    hints.min_height = hints.base_height = attrs.height;
    XSetWMNormalHints(dpy_, w, &hints);
    // XEmbed protocol version 0, to be mapped by the embedder.
    Atom info = XInternAtom(dpy_, "_XEMBED_INFO", False);
    long data[2] = {0, 1};
    XChangeProperty(dpy_, w, info, info, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = tray;
    ev.xclient.message_type = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    ev.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy_, tray, False, NoEventMask, &ev);
    XFlush(dpy_);
    docked_.insert(w);
    return true;
  }

  void DestroyTopLevel(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    hwnds_.erase(it->second);
    owners_.erase(it->second);
    std::erase_if(owners_, [&](const auto& entry) { return entry.second == it->second; });
    docked_.erase(it->second);
    framed_.erase(it->second);
    mapped_.erase(it->second);
    dockHint_.erase(it->second);
    moveSerial_.erase(it->second);
    if (auto ic = ics_.find(it->second); ic != ics_.end()) {
      if (focusedIc_ == ic->second) focusedIc_ = nullptr;
      XDestroyIC(ic->second);
      ics_.erase(ic);
    }
    XDestroyWindow(dpy_, it->second);
    windows_.erase(it);
    XFlush(dpy_);
  }

  void ShowTopLevel(HWND hwnd, bool show) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    if (!w) return;
    if (show) {
      XMapRaised(dpy_, w);
      // Owned windows stay above their owner: a window manager keeps them there by the hint;
      // without one an owner shown later would cover them.
      if (!ManagerRunning()) {
        for (const auto& [owned, owner] : owners_) {
          if (owner == w) XRaiseWindow(dpy_, owned);
        }
      }
    } else {
      XUnmapWindow(dpy_, w);
    }
    XFlush(dpy_);
  }

  void MoveTopLevel(HWND hwnd, const RECT& r) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    // A docked window is placed by its embedder; its reported moves must not come back.
    if (!w || docked_.count(w)) return;
    // Configure events the server made before it saw this request tell an older place.
    moveSerial_[w] = NextRequest(dpy_);
    XMoveResizeWindow(dpy_, w, r.left, r.top, static_cast<unsigned>(std::max(1L, static_cast<long>(r.right - r.left))),
                      static_cast<unsigned>(std::max(1L, static_cast<long>(r.bottom - r.top))));
    XFlush(dpy_);
  }

  void SetClassHint(HWND hwnd, const std::string& className) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    if (!w || className.empty()) return;
    std::string name = className;
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(dpy_, w, &hint);
    XFlush(dpy_);
  }

  void SetTitle(HWND hwnd, const std::string& title) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (Window w = Find(hwnd)) SetTitleLocked(w, title);
  }

  void Present(HWND hwnd, const gdi::Surface& s, const RECT& dirty) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    if (!w || !s.Valid() || s.stride <= 0) return;
    RECT d{std::max<LONG>(0, dirty.left), std::max<LONG>(0, dirty.top), std::min<LONG>(s.width, dirty.right),
           std::min<LONG>(s.height, dirty.bottom)};
    if (d.right <= d.left || d.bottom <= d.top) return;
    Visual* visual = DefaultVisual(dpy_, screen_);
    int depth = DefaultDepth(dpy_, screen_);
    XImage* img = XCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(s.data),
                               static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), 32, static_cast<int>(s.stride * 4));
    if (!img) return;
    bool direct = depth >= 24 && img->bits_per_pixel == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                  visual->blue_mask == 0xFF && img->byte_order == LSBFirst;
    const unsigned dw = static_cast<unsigned>(d.right - d.left), dh = static_cast<unsigned>(d.bottom - d.top);
    if (direct && dw * dh >= kShmMinPixels && SharedImage(visual, depth, dw, dh)) {
      // Large areas go through shared memory: the server copies them without the socket.
      for (unsigned y = 0; y < dh; ++y) {
        std::memcpy(shmImage_->data + static_cast<size_t>(y) * shmImage_->bytes_per_line,
                    reinterpret_cast<const char*>(s.data + static_cast<size_t>(d.top + y) * s.stride + d.left), dw * 4);
      }
      XShmPutImage(dpy_, w, gc_, shmImage_, 0, 0, d.left, d.top, dw, dh, False);
      // The next present writes the segment again: the server must have read it.
      XSync(dpy_, False);
    } else if (direct) {
      XPutImage(dpy_, w, gc_, img, d.left, d.top, d.left, d.top, dw, dh);
    } else {
      // Another visual: let Xlib convert pixel by pixel.
      XImage* conv = XCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, static_cast<unsigned>(d.right - d.left),
                                  static_cast<unsigned>(d.bottom - d.top), 32, 0);
      if (conv) {
        conv->data = static_cast<char*>(std::malloc(static_cast<size_t>(conv->bytes_per_line) * conv->height));
        for (int y = d.top; y < d.bottom; ++y)
          for (int x = d.left; x < d.right; ++x) {
            std::uint32_t px = s.At(x, y);
            XColor c;
            c.red = static_cast<unsigned short>(((px >> 16) & 0xFF) * 257);
            c.green = static_cast<unsigned short>(((px >> 8) & 0xFF) * 257);
            c.blue = static_cast<unsigned short>((px & 0xFF) * 257);
            c.flags = DoRed | DoGreen | DoBlue;
            XAllocColor(dpy_, DefaultColormap(dpy_, screen_), &c);
            XPutPixel(conv, x - d.left, y - d.top, c.pixel);
          }
        XPutImage(dpy_, w, gc_, conv, 0, 0, d.left, d.top, static_cast<unsigned>(d.right - d.left), static_cast<unsigned>(d.bottom - d.top));
        XDestroyImage(conv);
      }
    }
    img->data = nullptr;  // the pixels belong to the backing store
    XDestroyImage(img);
    XFlush(dpy_);
  }

  void SetCursorShape(int id) override {
    std::lock_guard<std::mutex> lock(mu_);
    unsigned shape = ShapeForCursor(id);
    Cursor& c = cursors_[shape];
    if (!c) c = XCreateFontCursor(dpy_, shape);
    cursor_ = c;
    if (hidden_) return;  // shown again with the pointer
    for (auto& w : windows_) XDefineCursor(dpy_, w.second, c);
    XFlush(dpy_);
  }

  // Two-colour cursor: dark opaque pixels black, light ones white, the rest transparent.
  void SetCursorPicture(const std::string& name, const CursorPicture& pic) override {
    std::lock_guard<std::mutex> lock(mu_);
    Cursor& c = pictureCursors_[name];
    if (!c) {
      const int stride = (pic.width + 7) / 8;
      std::vector<char> source(static_cast<size_t>(stride * pic.height), 0);
      std::vector<char> mask(source.size(), 0);
      for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
          const std::uint32_t px = pic.argb[static_cast<size_t>(y * pic.width + x)];
          if ((px >> 24) < 0x80) continue;
          const int luma = (static_cast<int>((px >> 16) & 0xFF) * 3 + static_cast<int>((px >> 8) & 0xFF) * 6 + static_cast<int>(px & 0xFF)) / 10;
          const size_t at = static_cast<size_t>(y * stride + x / 8);
          const char bit = static_cast<char>(1 << (x % 8));  // bitmap data is LSB first
          mask[at] = static_cast<char>(mask[at] | bit);
          if (luma < 128) source[at] = static_cast<char>(source[at] | bit);
        }
      }
      const auto w = static_cast<unsigned>(pic.width);
      const auto h = static_cast<unsigned>(pic.height);
      Pixmap src = XCreateBitmapFromData(dpy_, root_, source.data(), w, h);
      Pixmap msk = XCreateBitmapFromData(dpy_, root_, mask.data(), w, h);
      XColor black{};
      XColor white{};
      white.red = white.green = white.blue = 0xFFFF;
      black.flags = white.flags = DoRed | DoGreen | DoBlue;
      c = XCreatePixmapCursor(dpy_, src, msk, &black, &white, static_cast<unsigned>(pic.hotSpot.x), static_cast<unsigned>(pic.hotSpot.y));
      XFreePixmap(dpy_, src);
      XFreePixmap(dpy_, msk);
    }
    cursor_ = c;
    if (hidden_) return;  // shown again with the pointer
    for (auto& w : windows_) XDefineCursor(dpy_, w.second, c);
    XFlush(dpy_);
  }

  // An empty cursor over every window of ours: a pointer captured for a drag is inside one.
  void SetPointerHidden(bool hidden) override {
    std::lock_guard<std::mutex> lock(mu_);
    hidden_ = hidden;
    if (hidden && !empty_) {
      const char none[1] = {0};
      Pixmap blank = XCreateBitmapFromData(dpy_, root_, none, 1, 1);
      XColor black{};
      empty_ = XCreatePixmapCursor(dpy_, blank, blank, &black, &black, 0, 0);
      XFreePixmap(dpy_, blank);
    }
    for (auto& w : windows_) {
      if (hidden) XDefineCursor(dpy_, w.second, empty_);
      else if (cursor_) XDefineCursor(dpy_, w.second, cursor_);
      else XUndefineCursor(dpy_, w.second);
    }
    XFlush(dpy_);
  }

  void WarpPointer(POINT p) override {
    std::lock_guard<std::mutex> lock(mu_);
    XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, p.x, p.y);
    XFlush(dpy_);
  }

  // The pointer is grabbed for one of our windows and confined to an input-only window of the
  // rectangle. That window selects no input, so what happens over it goes to the grab window.
  void ConfinePointer(HWND top, const RECT* r) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (r == nullptr) {
      if (confined_) XUngrabPointer(dpy_, CurrentTime);
      if (confineWin_) XUnmapWindow(dpy_, confineWin_);
      confined_ = false;
      // Freed when this returns: the server has dealt with the release before anyone's next move.
      XSync(dpy_, False);
      return;
    }
    const auto w = static_cast<unsigned>(std::max(1, static_cast<int>(r->right - r->left)));
    const auto h = static_cast<unsigned>(std::max(1, static_cast<int>(r->bottom - r->top)));
    if (!confineWin_) {
      XSetWindowAttributes ca{};
      ca.override_redirect = True;
      confineWin_ = XCreateWindow(dpy_, root_, r->left, r->top, w, h, 0, CopyFromParent, InputOnly, CopyFromParent,
                                  CWOverrideRedirect, &ca);
    } else {
      XMoveResizeWindow(dpy_, confineWin_, r->left, r->top, w, h);
    }
    XMapRaised(dpy_, confineWin_);
    // The grab window must be viewable: the given one, else any other of ours that is (a popup
    // confines the pointer while it is still being created).
    std::vector<Window> candidates;
    if (auto it = windows_.find(top); it != windows_.end()) candidates.push_back(it->second);
    for (auto& w : windows_) candidates.push_back(w.second);
    XSync(dpy_, False);
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    confined_ = false;
    for (Window grab : candidates) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(dpy_, grab, &a) || a.map_state != IsViewable) continue;
      confined_ = XGrabPointer(dpy_, grab, True, mask, GrabModeAsync, GrabModeAsync, confineWin_, None, CurrentTime) == GrabSuccess;
      if (confined_) break;
    }
    XFlush(dpy_);
  }

  void Beep() override {
    std::lock_guard<std::mutex> lock(mu_);
    XBell(dpy_, 0);
    XFlush(dpy_);
  }

  int Fd() override { return ConnectionNumber(dpy_); }

  bool ClipboardOwn(bool own) override {
    std::lock_guard<std::mutex> lock(mu_);
    XSetSelectionOwner(dpy_, clipboard_, own ? clipWin_ : None, CurrentTime);
    bool owned = XGetSelectionOwner(dpy_, clipboard_) == clipWin_;
    XFlush(dpy_);
    return owned == own;
  }

  bool ClipboardExternal() override {
    std::lock_guard<std::mutex> lock(mu_);
    Window owner = XGetSelectionOwner(dpy_, clipboard_);
    return owner != None && owner != clipWin_;
  }

  std::vector<std::string> ClipboardTargets() override {
    std::string raw;
    std::vector<std::string> out;
    if (!ClipboardRead("TARGETS", raw, 64 * 1024)) return out;
    std::lock_guard<std::mutex> lock(mu_);
    // Atoms come as longs of the client side.
    size_t n = raw.size() / sizeof(long);
    for (size_t i = 0; i < n; ++i) {
      long a = 0;
      std::memcpy(&a, raw.data() + i * sizeof(long), sizeof(long));
      if (!a) continue;
      if (char* name = XGetAtomName(dpy_, static_cast<Atom>(a))) {
        out.emplace_back(name);
        XFree(name);
      }
    }
    return out;
  }

  bool ClipboardRead(const std::string& target, std::string& out, std::size_t limit) override {
    return ReadSelection(clipboard_, target, CurrentTime, out, limit);
  }

  void AcceptDrops(HWND hwnd) override {
    std::lock_guard<std::mutex> lock(mu_);
    Window w = Find(hwnd);
    if (!w) return;
    long version = 5;
    XChangeProperty(dpy_, w, xdndAware_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
    XFlush(dpy_);
  }

  // Asks the owner of `selection` for `target`, waiting a bounded time; at most `limit` bytes.
  bool ReadSelection(Atom selection, const std::string& target, Time time, std::string& out, std::size_t limit) {
    std::lock_guard<std::mutex> lock(mu_);
    out.clear();
    Atom t = XInternAtom(dpy_, target.c_str(), False);
    auto ours = [&](const XEvent& e) {
      return e.xany.window == clipWin_ && (e.type == SelectionNotify || (e.type == PropertyNotify && e.xproperty.atom == clipProp_));
    };
    // An answer to an earlier request given up on is none to this one.
    DropQueued(ours);
    XDeleteProperty(dpy_, clipWin_, clipProp_);
    XConvertSelection(dpy_, selection, t, clipProp_, clipWin_, time);
    XFlush(dpy_);
    XEvent ev;
    if (!WaitForEvent(ev, [&](XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == clipWin_; }))
      return false;
    if (ev.xselection.property == None) return false;
    // The notices queued so far are about the answer's own property (and our deletion before the
    // request); in pieces, only those after we delete it announce data.
    DropQueued(ours);
    Atom type = None;
    std::string chunk;
    if (!ReadProperty(type, chunk, limit)) return false;
    if (type == incr_) {
      // The owner's lower bound of the size already says whether it fits.
      long announced = 0;
      if (chunk.size() >= sizeof announced) std::memcpy(&announced, chunk.data(), sizeof announced);
      if (announced < 0 || static_cast<unsigned long>(announced) > limit) return false;
      // Each new value of the property is the next piece; an empty one ends.
      for (;;) {
        if (!WaitForEvent(ev, [&](XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == clipWin_ && e.xproperty.atom == clipProp_ &&
                     e.xproperty.state == PropertyNewValue;
            }))
          return false;
        if (!ReadProperty(type, chunk, limit - std::min(limit, out.size()))) return false;
        if (chunk.empty()) break;
        out += chunk;
        if (out.size() > limit) return false;
      }
    } else {
      out = std::move(chunk);
    }
    if (target == "STRING") out = Latin1ToUtf8(out.data(), static_cast<int>(out.size()));
    return true;
  }

  void Poll() override {
    for (;;) {
      XEvent ev;
      HWND hwnd = nullptr;
      KeyInput key;
      bool selectionEvent = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!XPending(dpy_)) return;
        XNextEvent(dpy_, &ev);
        if (ev.type == KeyPress || ev.type == KeyRelease) FocusInputContext(ev.xkey.window);
        // The input method's own events, and keys it keeps (a dead key waiting for the next).
        if (XFilterEvent(&ev, None)) continue;
        if (ev.type == MappingNotify) {
          // The keyboard layout changed (setxkbmap): look keys up in the new one.
          XRefreshKeyboardMapping(&ev.xmapping);
          continue;
        }
        if (ev.xany.window == clipWin_ && (ev.type == SelectionRequest || ev.type == SelectionClear)) {
          selectionEvent = true;
        } else if (ev.type == KeyPress || ev.type == KeyRelease) {
          // Keys go to the focus whatever window the server gave them to: one of ours that has
          // gone since (it was under the pointer) must not lose them, or a released Ctrl would
          // stay held.
        } else {
          auto it = hwnds_.find(ev.xany.window);
          if (it == hwnds_.end()) continue;
          hwnd = it->second;
        }
        if (ev.type == KeyPress || ev.type == KeyRelease) key = LookUpKey(ev.xkey);
      }
      if (selectionEvent) {
        if (ev.type == SelectionClear) clip::Lost();
        else ServeSelection(ev.xselectionrequest);
        continue;
      }
      if (ev.type == KeyPress || ev.type == KeyRelease) {
        if (key.vk || !key.text.empty()) input::Key(key.vk, key.scan, ev.type == KeyPress, key.text);
        continue;
      }
      Handle(hwnd, ev);
    }
  }

 private:
  void SendXdnd(Window to, Atom type, long l1, long l2, long l3, long l4, Window self) {
    std::lock_guard<std::mutex> lock(mu_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy_;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(self);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy_, to, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  // Files dragged in from another program (we are the XDND target).
  void HandleXdnd(const XClientMessageEvent& m) {
    Window source = static_cast<Window>(m.data.l[0]);
    if (m.message_type == xdndEnter_) {
      dndSource_ = source;
      dndUris_ = false;
      dndTarget_ = nullptr;
      std::vector<Atom> types;
      if (m.data.l[1] & 1) {
        std::lock_guard<std::mutex> lock(mu_);
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, source, xdndTypeList_, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success && data) {
          auto* atoms = reinterpret_cast<Atom*>(data);
          types.assign(atoms, atoms + count);
        }
        if (data) XFree(data);
      } else {
        for (int i = 2; i <= 4; ++i)
          if (m.data.l[i]) types.push_back(static_cast<Atom>(m.data.l[i]));
      }
      dndUris_ = std::find(types.begin(), types.end(), uriList_) != types.end();
      return;
    }
    if (source != dndSource_) return;
    if (m.message_type == xdndPosition_) {
      dndPos_ = POINT{static_cast<LONG>((m.data.l[2] >> 16) & 0xFFFF), static_cast<LONG>(m.data.l[2] & 0xFFFF)};
      dndTarget_ = dndUris_ ? FileDropTargetAt(dndPos_) : nullptr;
      SendXdnd(source, xdndStatus_, dndTarget_ ? 1 : 0, 0, 0, dndTarget_ ? static_cast<long>(xdndCopy_) : 0, m.window);
      return;
    }
    if (m.message_type == xdndLeave_) {
      dndSource_ = 0, dndTarget_ = nullptr;
      return;
    }
    if (m.message_type == xdndDrop_) {
      bool accepted = false;
      std::string list;
      if (dndTarget_ && IsWindow(dndTarget_) &&
          ReadSelection(xdndSelection_, "text/uri-list", static_cast<Time>(m.data.l[2]), list, kMaxDropBytes)) {
        std::vector<std::string> paths = LocalPathsFromUriList(list);
        if (!paths.empty()) {
          PostDroppedFiles(dndTarget_, dndPos_, paths);
          accepted = true;
        }
      }
      SendXdnd(source, xdndFinished_, accepted ? 1 : 0, accepted ? static_cast<long>(xdndCopy_) : 0, 0, 0, m.window);
      dndSource_ = 0, dndTarget_ = nullptr;
    }
  }

  // Takes the first queued event that `match` accepts, reading what the connection has (with
  // the lock held).
  template <class F>
  bool CheckEvent(XEvent& out, F& match) {
    struct Ctx {
      F* match;
    } ctx{&match};
    auto pred = [](Display*, XEvent* e, XPointer arg) -> Bool { return (*reinterpret_cast<Ctx*>(arg)->match)(*e) ? True : False; };
    return XCheckIfEvent(dpy_, &out, pred, reinterpret_cast<XPointer>(&ctx));
  }

  // Waits (with the lock held) for an event that `match` accepts, reading the connection for at
  // most two seconds; other events stay queued for Poll.
  template <class F>
  bool WaitForEvent(XEvent& out, F match) {
    for (int waited = 0; waited < 2000; waited += 10) {
      if (CheckEvent(out, match)) return true;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return false;
  }

  // Drops the queued events that `match` accepts (with the lock held).
  template <class F>
  void DropQueued(F match) {
    XEvent dropped;
    while (CheckEvent(dropped, match)) {
    }
  }

  // Reads and deletes the clipboard property (with the lock held); false when it is missing,
  // larger than `limit` or unreadable.
  bool ReadProperty(Atom& type, std::string& out, std::size_t limit) {
    out.clear();
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long longs = static_cast<long>(std::min<std::size_t>(limit / 4 + 1, 0x7FFFFFF));
    if (XGetWindowProperty(dpy_, clipWin_, clipProp_, 0, longs, True, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
      return false;
    bool ok = after == 0 && type != None;
    if (data && ok) {
      std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
      std::size_t bytes = static_cast<std::size_t>(count) * unit;
      ok = bytes <= limit || type == incr_;
      if (ok) out.assign(reinterpret_cast<const char*>(data), bytes);
    }
    if (data) XFree(data);
    if (!ok) XDeleteProperty(dpy_, clipWin_, clipProp_);
    return ok;
  }

  // The most bytes one property change may carry on this server (with the lock held).
  std::size_t MaxPropertyBytes() const {
    long units = XExtendedMaxRequestSize(dpy_);
    if (units <= 0) units = XMaxRequestSize(dpy_);
    // Less the request's own header, with room to spare.
    return static_cast<std::size_t>(units) * 4 - 1024;
  }

  // Answers another program's request for the clipboard. Data too large for one request goes
  // in pieces: the reply announces INCR, and each time the requestor deletes the property the
  // next piece replaces it, an empty one last.
  void ServeSelection(const XSelectionRequestEvent& r) {
    std::string target;
    Atom property = r.property == None ? r.target : r.property;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (char* name = XGetAtomName(dpy_, r.target)) {
        target = name;
        XFree(name);
      }
    }
    bool answered = false;
    std::string pieces;
    Atom type = None;
    if (r.selection == clipboard_ && r.target == targets_) {
      std::vector<std::string> offered = clip::Offered();
      std::lock_guard<std::mutex> lock(mu_);
      std::vector<Atom> atoms{targets_};
      for (const std::string& t : offered) {
        atoms.push_back(XInternAtom(dpy_, t.c_str(), False));
        if (t == "UTF8_STRING") {
          atoms.push_back(XInternAtom(dpy_, "TEXT", False));
          atoms.push_back(XInternAtom(dpy_, "text/plain;charset=utf-8", False));
        }
      }
      XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
      answered = true;
    } else if (r.selection == clipboard_ && target != "STRING") {
      std::string data;
      if (clip::Render(target, data)) {
        std::lock_guard<std::mutex> lock(mu_);
        type = target == "TEXT" ? utf8_ : r.target;
        if (data.size() > MaxPropertyBytes()) {
          // The requestor's deletions are what we wait for; selected before it can see the reply.
          XSelectInput(dpy_, r.requestor, PropertyChangeMask);
          long size = static_cast<long>(data.size());
          XChangeProperty(dpy_, r.requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
          pieces = std::move(data);
        } else {
          XChangeProperty(dpy_, r.requestor, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
        }
        answered = true;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = answered ? property : None;
    XSendEvent(dpy_, r.requestor, False, 0, &reply);
    XFlush(dpy_);
    if (!pieces.empty()) SendPieces(r.requestor, property, type, pieces);
  }

  // The pieces of an INCR transfer (with the lock held); a requestor that stops taking them (or
  // went away) is given up after the bounded wait.
  void SendPieces(Window requestor, Atom property, Atom type, const std::string& data) {
    const std::size_t piece = std::min<std::size_t>(MaxPropertyBytes(), 256 * 1024);
    std::size_t at = 0;
    for (;;) {
      XEvent ev;
      if (!WaitForEvent(ev, [&](XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == requestor && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyDelete;
          }))
        break;
      const std::size_t n = std::min(piece, data.size() - at);
      XChangeProperty(dpy_, requestor, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data() + at),
                      static_cast<int>(n));
      XFlush(dpy_);
      if (n == 0) break;
      at += n;
    }
    XSelectInput(dpy_, requestor, NoEventMask);
    XFlush(dpy_);
  }

  struct KeyInput {
    UINT vk = 0;
    UINT scan = 0;
    std::string text;  // UTF-8, presses only
  };

  // Opens the input method for the environment's locale, or for C.UTF-8 when that one is not a
  // UTF-8 locale (dead keys and compose sequences come with UTF-8 locales). Xlib reads the locale
  // when the method opens; the program's own locale is put back afterwards.
  void OpenInputMethod() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    for (const char* locale : {"", "C.UTF-8"}) {
      if (!std::setlocale(LC_CTYPE, locale) || !XSupportsLocale()) continue;
      if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && *locale == 0) continue;
      XSetLocaleModifiers("");
      im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
      if (!im_) {
        // The input-method server named by XMODIFIERS is not there: the built-in one.
        XSetLocaleModifiers("@im=none");
        im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
      }
      if (im_) break;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
  }

  // The input context of the window that keys go to has the input method's attention (called
  // with the lock held).
  void FocusInputContext(Window w) {
    auto ic = ics_.find(w);
    XIC next = ic == ics_.end() ? nullptr : ic->second;
    if (next == focusedIc_) return;
    if (focusedIc_) XUnsetICFocus(focusedIc_);
    focusedIc_ = next;
    if (focusedIc_) XSetICFocus(focusedIc_);
  }

  // The virtual key and the text of a key event (called with the lock held).
  KeyInput LookUpKey(XKeyEvent& e) {
    KeyInput k;
    k.scan = e.keycode & 0xFF;
    KeySym sym = NoSymbol;
    auto ic = ics_.find(e.window);
    if (e.type == KeyPress && ic != ics_.end()) {
      std::vector<char> buf(64);
      Status status = 0;
      int n = Xutf8LookupString(ic->second, &e, buf.data(), static_cast<int>(buf.size()), &sym, &status);
      if (status == XBufferOverflow) {
        buf.resize(static_cast<size_t>(n) + 1);
        n = Xutf8LookupString(ic->second, &e, buf.data(), static_cast<int>(buf.size()), &sym, &status);
      }
      if ((status == XLookupChars || status == XLookupBoth) && n > 0) k.text.assign(buf.data(), static_cast<size_t>(n));
      if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
    } else {
      char buf[32];
      int n = XLookupString(&e, buf, sizeof buf, &sym, nullptr);
      if (e.type == KeyPress) k.text = Latin1ToUtf8(buf, n);
    }
    k.vk = VkFromKeysym(sym);
    // The key without modifiers names it (a key event an input method made up has no key code).
    if (!k.vk && e.keycode) k.vk = VkFromKeysym(XLookupKeysym(&e, 0));
    // Delete types no character.
    if (k.text == "\x7f") k.text.clear();
    return k;
  }

  Window Find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second;
  }

  // A 32-bit property of the root window as longs; empty when it is not there.
  std::vector<long> RootCardinals(const char* name) {
    std::vector<long> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, XInternAtom(dpy_, name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32) {
      const long* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  // Whether a window manager that follows the desktop conventions runs on the screen.
  bool ManagerRunning() { return !RootCardinals("_NET_SUPPORTING_WM_CHECK").empty(); }

  // Whether a running window manager holds the window maximised both ways.
  bool ManagerMaximized(Window w) {
    if (!ManagerRunning()) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool vert = false, horz = false;
    if (XGetWindowProperty(dpy_, w, wmState_, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const Atom* states = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        vert = vert || states[i] == wmMaxVert_;
        horz = horz || states[i] == wmMaxHorz_;
      }
    }
    if (data != nullptr) XFree(data);
    return vert && horz;
  }

  void SetTitleLocked(Window w, const std::string& title) {
    XStoreName(dpy_, w, title.c_str());
    XChangeProperty(dpy_, w, wmName_, utf8_, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }

  POINT ScreenPoint(HWND hwnd, int x, int y) {
    RECT r{0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    return POINT{r.left + x, r.top + y};
  }

  void Handle(HWND hwnd, XEvent& ev) {
    switch (ev.type) {
      case Expose:
        input::TopLevelExposed(hwnd, RECT{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height});
        break;
      case MotionNotify: input::MouseMove(ScreenPoint(hwnd, ev.xmotion.x, ev.xmotion.y)); break;
      case EnterNotify: input::MouseMove(ScreenPoint(hwnd, ev.xcrossing.x, ev.xcrossing.y)); break;
      case LeaveNotify:
        if (ev.xcrossing.detail != NotifyInferior) input::PointerLeft(POINT{ev.xcrossing.x_root, ev.xcrossing.y_root});
        break;
      case ButtonPress:
      case ButtonRelease: {
        POINT p = ScreenPoint(hwnd, ev.xbutton.x, ev.xbutton.y);
        bool down = ev.type == ButtonPress;
        switch (ev.xbutton.button) {
          case Button1: input::MouseButton(p, 0, down); break;
          case Button2: input::MouseButton(p, 2, down); break;
          case Button3: input::MouseButton(p, 1, down); break;
          case Button4: if (down) input::MouseWheel(p, WHEEL_DELTA); break;
          case Button5: if (down) input::MouseWheel(p, -WHEEL_DELTA); break;
          default: break;
        }
        break;
      }
      case MapNotify:
      case UnmapNotify: {
        std::lock_guard<std::mutex> lock(mu_);
        if (ev.type == MapNotify) mapped_.insert(ev.xmap.window);
        else mapped_.erase(ev.xunmap.window);
        break;
      }
      case ReparentNotify: {
        std::lock_guard<std::mutex> lock(mu_);
        if (ev.xreparent.parent == root_) framed_.erase(ev.xreparent.window);
        else framed_.insert(ev.xreparent.window);
        break;
      }
      case ConfigureNotify: {
        int x = ev.xconfigure.x, y = ev.xconfigure.y;
        bool keepPlace = false;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto sent = moveSerial_.find(ev.xconfigure.window);
          if (sent != moveSerial_.end() && ev.xany.serial < sent->second) break;
          if (docked_.count(ev.xconfigure.window)) {
            Window child;
            XTranslateCoordinates(dpy_, ev.xconfigure.window, root_, 0, 0, &x, &y, &child);
          } else if (!ev.xconfigure.send_event && !mapped_.count(ev.xconfigure.window) && ManagerRunning()) {
            // An unmapped window stays where the program put it: what the server tells of it are
            // the program's own requests, which the window manager carries out late.
            break;
          } else if (!ev.xconfigure.send_event && framed_.count(ev.xconfigure.window)) {
            // The place within the frame: the window manager tells where on the screen by an event
            // of its own. The frame, still moving, would tell a place the window does not keep.
            keepPlace = true;
          }
          // A docked icon asks for a square of the height its tray gives it.
          if (docked_.count(ev.xconfigure.window) && ev.xconfigure.height > 1 && ev.xconfigure.width != ev.xconfigure.height &&
              dockHint_[ev.xconfigure.window] != ev.xconfigure.height) {
            dockHint_[ev.xconfigure.window] = ev.xconfigure.height;  // asked once per height: no loop with the tray
            XSizeHints hints{};
            hints.flags = PMinSize | PBaseSize;
            hints.min_width = hints.base_width = hints.min_height = hints.base_height = ev.xconfigure.height;
            XSetWMNormalHints(dpy_, ev.xconfigure.window, &hints);
            XFlush(dpy_);
          }
        }
        bool maximized = false;
        {
          std::lock_guard<std::mutex> lock(mu_);
          maximized = ManagerMaximized(ev.xconfigure.window);
        }
        if (keepPlace) {
          RECT now{0, 0, 0, 0};
          GetWindowRect(hwnd, &now);
          x = now.left, y = now.top;
        }
        input::TopLevelConfigured(hwnd, RECT{x, y, x + ev.xconfigure.width, y + ev.xconfigure.height}, maximized);
        break;
      }
      case ClientMessage:
        if (ev.xclient.message_type != xdndEnter_ && ev.xclient.message_type != xdndPosition_ && ev.xclient.message_type != xdndLeave_ &&
            ev.xclient.message_type != xdndDrop_) {
          if (static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete_) input::TopLevelCloseRequested(hwnd);
        } else {
          HandleXdnd(ev.xclient);
        }
        break;
      default: break;
    }
  }

  // An image in a shared memory segment of at least w x h pixels, made or grown on demand;
  // false when the server cannot share memory with this process (another machine, no extension).
  bool SharedImage(Visual* visual, int depth, unsigned w, unsigned h) {
    if (shmImage_ != nullptr && static_cast<unsigned>(shmImage_->width) >= w && static_cast<unsigned>(shmImage_->height) >= h) {
      return true;
    }
    if (!shmUsable_) return false;
    if (!shmChecked_) {
      shmChecked_ = true;
      const char* name = DisplayString(dpy_);
      shmUsable_ = name != nullptr && name[0] == ':' && XShmQueryExtension(dpy_);
      if (!shmUsable_) return false;
    }
    ReleaseSharedImage();
    // Room for the whole screen at once, so that the segment is made once.
    w = std::max<unsigned>(w, static_cast<unsigned>(DisplayWidth(dpy_, screen_)));
    h = std::max<unsigned>(h, static_cast<unsigned>(DisplayHeight(dpy_, screen_)));
    XImage* image = XShmCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_, w, h);
    if (image == nullptr) return shmUsable_ = false;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      XDestroyImage(image);
      return shmUsable_ = false;
    }
    shm_.shmaddr = image->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
      // A refused attach is told only as an error event: catch it here.
      XSync(dpy_, False);
      shmFailed_ = false;
      auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        shmFailed_ = true;
        return 0;
      });
      attached = XShmAttach(dpy_, &shm_) != 0;
      XSync(dpy_, False);
      XSetErrorHandler(previous);
      attached = attached && !shmFailed_;
    }
    // The segment goes once both sides have let it go.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      return shmUsable_ = false;
    }
    shmImage_ = image;
    return true;
  }
  void ReleaseSharedImage() {
    if (shmImage_ == nullptr) return;
    XShmDetach(dpy_, &shm_);
    XSync(dpy_, False);
    shmdt(shm_.shmaddr);
    shmImage_->data = nullptr;
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
  }

  // Smaller areas go over the socket: the round trip would cost more than it saves.
  static constexpr unsigned kShmMinPixels = 64 * 64;
  inline static bool shmFailed_ = false;
  bool shmChecked_ = false;
  bool shmUsable_ = true;
  XShmSegmentInfo shm_{};
  XImage* shmImage_ = nullptr;

  Display* dpy_;
  int screen_ = 0;
  Window root_ = 0;
  Atom wmDelete_ = 0, wmName_ = 0, utf8_ = 0;
  Atom wmState_ = 0, wmMaxVert_ = 0, wmMaxHorz_ = 0;
  std::set<Window> docked_;  // embedded in a tray
  std::set<Window> framed_;  // in a window manager's frame
  std::set<Window> mapped_;
  std::map<Window, Window> owners_;  // owned window to its owner
  std::map<Window, int> dockHint_;  // the square a docked icon last asked for
  Atom clipboard_ = 0, targets_ = 0, incr_ = 0, clipProp_ = 0;
  Atom xdndAware_ = 0, xdndEnter_ = 0, xdndPosition_ = 0, xdndStatus_ = 0, xdndLeave_ = 0, xdndDrop_ = 0, xdndFinished_ = 0,
       xdndSelection_ = 0, xdndCopy_ = 0, xdndTypeList_ = 0, uriList_ = 0;
  // The drag another program is making over one of our windows.
  Window dndSource_ = 0;
  bool dndUris_ = false;
  HWND dndTarget_ = nullptr;
  POINT dndPos_{0, 0};
  Window clipWin_ = 0;
  Window confineWin_ = 0;
  bool confined_ = false;
  GC gc_ = nullptr;
  Cursor cursor_ = 0;
  Cursor empty_ = 0;
  bool hidden_ = false;
  std::mutex mu_;
  std::map<HWND, Window> windows_;
  std::map<Window, unsigned long> moveSerial_;  // the request of each window's last move
  std::map<Window, HWND> hwnds_;
  std::map<unsigned, Cursor> cursors_;
  std::map<std::string, Cursor> pictureCursors_;
  XIM im_ = nullptr;
  std::map<Window, XIC> ics_;
  XIC focusedIc_ = nullptr;
};

}  // namespace

namespace {
// Xlib's own handler ends the program on any error. The errors that come are those of requests
// on other programs' windows (a clipboard requestor that went away): they are not ours to die of.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::unique_ptr<DisplayBackend> MakeX11Backend(const char* display) {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
  XSetErrorHandler(IgnoreXError);
  Display* d = XOpenDisplay(display);
  if (!d) return nullptr;
  return std::make_unique<X11Backend>(d);
}

}  // namespace kv::ui

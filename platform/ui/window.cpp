// The window layer: classes, the window tree, messages, activation, focus, capture, timers,
// invalidation and the paint cycle, key state, cursors, and the routing of display input.
//
// One recursive lock guards the tables; it is never held while a window procedure runs, so a
// procedure may call back into any function here. Window records are looked up by handle after
// every message sent, because a procedure may destroy its window.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/ui/cursors.h"
#include "platform/ui/internal/backend.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/internal/gdi_internal.h"
#include "platform/ui/internal/window_internal.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace kv::ui {

using gdi::Surface;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::recursive_mutex& Mu() {
  static std::recursive_mutex* mu = new std::recursive_mutex;
  return *mu;
}

bool SameName(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

// ---- records ---------------------------------------------------------------------------------

struct WndClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  ATOM atom = 0;
  std::vector<std::uint8_t> extra;
};

// A top-level window's backing store.
class WindowSurface : public gdi::PixelStore {
 public:
  void Resize(int w, int h) {
    std::lock_guard<std::mutex> lock(mu_);
    w = std::max(1, w);
    h = std::max(1, h);
    if (w == w_ && h == h_) return;
    std::vector<std::uint32_t> p(static_cast<size_t>(w) * h, 0xFFFFFF);
    for (int y = 0; y < std::min(h, h_); ++y)
      std::memcpy(&p[static_cast<size_t>(y) * w], &px_[static_cast<size_t>(y) * w_], sizeof(std::uint32_t) * std::min(w, w_));
    px_.swap(p);
    w_ = w;
    h_ = h;
  }
  Surface Lock() override {
    mu_.lock();
    Surface s;
    s.data = px_.data();
    s.width = w_;
    s.height = h_;
    s.stride = w_;
    return s;
  }
  void Unlock(const RECT* written) override {
    if (written) {
      if (!dirty_) dirtyRect_ = *written, dirty_ = true;
      else UnionRect(&dirtyRect_, &dirtyRect_, written);
    }
    mu_.unlock();
  }
  // Takes the changed area (false when nothing changed).
  bool TakeDirty(RECT* r) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!dirty_) return false;
    *r = dirtyRect_;
    dirty_ = false;
    return true;
  }
  void MarkAllDirty() {
    std::lock_guard<std::mutex> lock(mu_);
    dirtyRect_ = RECT{0, 0, w_, h_};
    dirty_ = true;
  }

 private:
  std::mutex mu_;
  std::vector<std::uint32_t> px_{0xFFFFFF};
  int w_ = 1, h_ = 1;
  bool dirty_ = false;
  RECT dirtyRect_{0, 0, 0, 0};
};

struct Window;

// Which children of a window overlap a given one and lie above it: a grid over the children's
// rectangles (parent client coordinates), rebuilt after the layout changed. Clipping a child by
// its siblings then costs what overlaps it, not every sibling above it, so repainting n children
// stays linear in n.
struct ChildIndex {
  std::uint64_t layout = ~std::uint64_t{0};
  int cell = 64;
  std::vector<const Window*> order;  // the visible children, top first
  std::unordered_map<HWND, int> rank;  // place in `order`
  std::unordered_map<std::uint64_t, std::vector<int>> cells;
  std::vector<int> large;  // children over too many cells, checked for everyone
};

struct Window {
  HWND h = nullptr;
  DWORD thread = 0;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT_PTR id = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // child windows only
  HWND owner = nullptr;   // top-level windows only
  std::vector<HWND> children;  // Z order, front is the top
  RECT rect{0, 0, 0, 0};  // in the parent's client coordinates (top-level: screen)
  RECT nc{0, 0, 0, 0};    // frame widths: left, top, right, bottom
  std::string text;
  std::vector<std::pair<std::string, HANDLE>> props;
  std::vector<std::uint8_t> extra;
  LONG_PTR userData = 0;
  RegionData update;  // client coordinates
  bool erase = false;
  bool ncPaint = false;
  bool internalPaint = false;
  bool paintPosted = false;
  bool destroying = false;
  bool created = false;
  int show = 0;  // 0 normal, 1 minimised, 2 maximised
  RECT normalRect{0, 0, 0, 0};
  POINT minPos{-1, -1};
  POINT maxPos{-1, -1};
  DrawRecorder* recorder = nullptr;
  HWND lastActivePopup = nullptr;
  std::shared_ptr<WindowSurface> surface;  // top-level windows
  HMENU menu = nullptr;  // the menu bar (top-level windows)
  std::unique_ptr<ChildIndex> childIndex;  // made on first use
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  std::uint64_t due;
  TIMERPROC proc;
  bool pending = false;
};

struct ThreadState {
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  bool hooked = false;
  int hookGeneration = 0;
  std::uint64_t paintChangesSeen = ~std::uint64_t{0};
  std::function<void(HWND)> createHook;
  // Double clicks.
  HWND clickHwnd = nullptr;
  int clickButton = -1;
  DWORD clickTime = 0;
  POINT clickPos{0, 0};
  // Mouse-leave tracking.
  HWND trackLeave = nullptr;
  // The message last retrieved, and the key state as of it.
  MSG lastMsg{};
  BYTE keys[256]{};
};

struct State {
  std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> windows;
  static constexpr std::uintptr_t kFirstHandle = 0x20000;
  std::uintptr_t nextHandle = kFirstHandle;
  // The windows by handle less the first: handles count up and are not given twice, so the
  // look-up every call makes (a child's parents too) is an index, not a hash.
  std::vector<Window*> byHandle;
  std::vector<HWND> topLevels;  // Z order, front is the top
  std::vector<std::shared_ptr<WndClass>> classes;
  ATOM nextAtom = 0xC000;
  std::map<DWORD, ThreadState> threads;
  HWND desktop = nullptr;
  HWND locked = nullptr;
  BYTE asyncKeys[256]{};
  POINT cursorPos{0, 0};
  // ClipCursor: the pointer stays inside clipRect (right and bottom exclusive) while clipOn.
  bool clipOn = false;
  RECT clipRect{0, 0, 0, 0};
  HCURSOR cursor = nullptr;
  HWND underMouse = nullptr;
  // A button press posted and not yet handled: mouse input made meanwhile goes to the same
  // window, as it would after the press had been handled (and the window had taken the capture).
  HWND pendingPress = nullptr;
  // Sent messages across threads.
  UINT sentMessage = 0;
  // Atoms.
  std::map<std::string, std::pair<ATOM, int>> atoms;
  // The name as first added: atoms compare without case but keep it.
  std::map<ATOM, std::string> atomNames;
  ATOM nextGlobalAtom = 0xC000;
  // Counts the changes that may leave a window to paint: the queue hook looks for windows to
  // paint only after one, not each time a thread looks at its queue.
  std::uint64_t paintChanges = 0;
  // Counts the changes of the window tree's layout (children, places, sizes, Z order,
  // visibility, styles): indexes built before one are stale.
  std::uint64_t layoutChanges = 0;
};

State& S() {
  static State* s = new State;
  return *s;
}

ThreadState& TS(DWORD thread) { return S().threads[thread]; }
// A window may need painting: an update area, its frame, an internal paint, or it became
// visible (called with the lock held).
void PaintChanged() { ++S().paintChanges; }
void LayoutChanged() { ++S().layoutChanges; }
ThreadState& Me() { return TS(GetCurrentThreadId()); }

Window* Find(HWND h) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(h) - State::kFirstHandle;
  const std::vector<Window*>& by = S().byHandle;
  return v < by.size() ? by[v] : nullptr;
}

void AddWindow(std::unique_ptr<Window> w) {
  const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(w->h), v = key - State::kFirstHandle;
  if (v >= S().byHandle.size()) S().byHandle.resize(v + 1, nullptr);
  S().byHandle[v] = w.get();
  S().windows[key] = std::move(w);
}

void DropWindow(HWND h) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(h) - State::kFirstHandle;
  if (v < S().byHandle.size()) S().byHandle[v] = nullptr;
  S().windows.erase(reinterpret_cast<std::uintptr_t>(h));
}

bool IsDesktop(HWND h) { return h && h == S().desktop; }

Window* ParentOf(const Window* w) { return w ? Find(w->parent) : nullptr; }

Window* TopOf(Window* w) {
  while (w && w->parent) w = Find(w->parent);
  return w;
}

bool IsTop(const Window* w) { return w && !w->parent; }

// ---- geometry ---------------------------------------------------------------------------------

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

RECT ClientLocal(const Window* w) {
  return RECT{0, 0, std::max(0, W(w->rect) - w->nc.left - w->nc.right), std::max(0, H(w->rect) - w->nc.top - w->nc.bottom)};
}

// Origin of the window rectangle in screen coordinates.
POINT ScreenOrigin(const Window* w) {
  POINT p{w->rect.left, w->rect.top};
  for (const Window* a = ParentOf(w); a; a = ParentOf(a)) {
    p.x += a->rect.left + a->nc.left;
    p.y += a->rect.top + a->nc.top;
  }
  return p;
}

POINT ClientScreenOrigin(const Window* w) {
  POINT p = ScreenOrigin(w);
  return POINT{p.x + w->nc.left, p.y + w->nc.top};
}

// Origin of the window rectangle in its top-level window's backing store.
POINT StoreOrigin(const Window* w) {
  POINT s = ScreenOrigin(w), t = ScreenOrigin(TopOf(const_cast<Window*>(w)));
  return POINT{s.x - t.x, s.y - t.y};
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

RECT WindowInStore(const Window* w) {
  POINT o = StoreOrigin(w);
  return RECT{o.x, o.y, o.x + W(w->rect), o.y + H(w->rect)};
}

RECT ClientInStore(const Window* w) {
  POINT o = StoreOrigin(w);
  RECT c = ClientLocal(w);
  OffsetRect(&c, o.x + w->nc.left, o.y + w->nc.top);
  return c;
}

bool VisibleChain(const Window* w) {
  for (; w; w = ParentOf(w))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

bool EnabledChain(const Window* w) {
  for (; w; w = ParentOf(w))
    if (w->style & WS_DISABLED) return false;
  return true;
}

bool InSubtree(const Window* root, HWND h) {
  for (Window* w = Find(h); w; w = ParentOf(w))
    if (w == root) return true;
  return false;
}

bool LockedOut(const Window* w) {
  HWND locked = S().locked;
  return locked && InSubtree(Find(locked), w->h);
}

std::uint64_t CellKey(int cx, int cy) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cy);
}

void BuildChildIndex(const Window* parent, ChildIndex& ix) {
  ix.order.clear();
  ix.rank.clear();
  ix.cells.clear();
  ix.large.clear();
  long long extent = 0;
  for (HWND h : parent->children)
    if (const Window* c = Find(h); c && (c->style & WS_VISIBLE)) {
      ix.rank[h] = static_cast<int>(ix.order.size());
      ix.order.push_back(c);
      extent += std::max<long long>(1, (W(c->rect) + H(c->rect)) / 2);
    }
  // Cells about the size of a typical child: each child lands in a few.
  ix.cell = ix.order.empty() ? 64 : static_cast<int>(std::clamp<long long>(extent / static_cast<long long>(ix.order.size()), 8, 1024));
  constexpr long long kMostCells = 64;
  for (int i = 0; i < static_cast<int>(ix.order.size()); ++i) {
    const RECT& r = ix.order[static_cast<size_t>(i)]->rect;
    if (r.right <= r.left || r.bottom <= r.top) continue;
    int x0 = FloorDiv(r.left, ix.cell), x1 = FloorDiv(r.right - 1, ix.cell);
    int y0 = FloorDiv(r.top, ix.cell), y1 = FloorDiv(r.bottom - 1, ix.cell);
    if (static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1) > kMostCells) {
      ix.large.push_back(i);
      continue;
    }
    for (int cy = y0; cy <= y1; ++cy)
      for (int cx = x0; cx <= x1; ++cx) ix.cells[CellKey(cx, cy)].push_back(i);
  }
}

// The visible siblings above `x` that overlap it.
std::vector<const Window*> SiblingsAbove(const Window* x) {
  std::vector<const Window*> out;
  Window* p = ParentOf(x);
  if (!p) return out;
  if (!p->childIndex) p->childIndex = std::make_unique<ChildIndex>();
  ChildIndex& ix = *p->childIndex;
  if (ix.layout != S().layoutChanges) {
    BuildChildIndex(p, ix);
    ix.layout = S().layoutChanges;
  }
  auto me = ix.rank.find(x->h);
  if (me == ix.rank.end()) return out;
  const RECT& r = x->rect;
  std::vector<int> hits;
  auto consider = [&](int i) {
    RECT common;
    if (i < me->second && ::IntersectRect(&common, &ix.order[static_cast<size_t>(i)]->rect, &r)) hits.push_back(i);
  };
  for (int i : ix.large) consider(i);
  if (r.right > r.left && r.bottom > r.top) {
    int x0 = FloorDiv(r.left, ix.cell), x1 = FloorDiv(r.right - 1, ix.cell);
    int y0 = FloorDiv(r.top, ix.cell), y1 = FloorDiv(r.bottom - 1, ix.cell);
    for (int cy = y0; cy <= y1; ++cy)
      for (int cx = x0; cx <= x1; ++cx) {
        auto cell = ix.cells.find(CellKey(cx, cy));
        if (cell == ix.cells.end()) continue;
        for (int i : cell->second) {
          if (i >= me->second) break;  // the cell's children come top first
          consider(i);
        }
      }
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  for (int i : hits) out.push_back(ix.order[static_cast<size_t>(i)]);
  return out;
}

// What of the window (client area or whole) can be drawn, in store coordinates.
RegionData VisibleInStore(const Window* w, bool client) {
  RegionData r;
  if (!VisibleChain(w) || LockedOut(w)) return r;
  r.Set(client ? ClientInStore(w) : WindowInStore(w));
  for (const Window* a = ParentOf(w); a; a = ParentOf(a)) r.IntersectRect(ClientInStore(a));
  for (const Window* x = w; x && x->parent; x = ParentOf(x)) {
    if (!(x->style & WS_CLIPSIBLINGS)) continue;
    for (const Window* s : SiblingsAbove(x)) r.SubtractRect(WindowInStore(s));
    if (r.Empty()) return r;
  }
  if (w->style & WS_CLIPCHILDREN) {
    RECT box = r.Box();
    // Children show only inside the client area: one reaching past it leaves the frame and the
    // scroll bars there.
    const RECT inside = ClientInStore(w);
    for (HWND ch : w->children) {
      const Window* c = Find(ch);
      if (!c || !(c->style & WS_VISIBLE)) continue;
      RECT cr{}, common;
      const RECT whole = WindowInStore(c);
      if (!::IntersectRect(&cr, &whole, &inside) || !::IntersectRect(&common, &cr, &box)) continue;
      r.SubtractRect(cr);
      if (r.Empty()) break;
      box = r.Box();
    }
  }
  return r;
}

// Whether an ancestor that does not clip its children still has to paint where `w` lies: its
// paint draws over `w`, so `w` paints after it.
bool AncestorWillPaintOver(const Window* w) {
  RECT mine = WindowInStore(w);
  for (const Window* a = ParentOf(w); a; a = ParentOf(a)) {
    if ((a->style & WS_CLIPCHILDREN) || a->update.Empty()) continue;
    RECT client = ClientInStore(a);
    RECT local = mine;
    OffsetRect(&local, -client.left, -client.top);
    if (a->update.Intersects(local)) return true;
  }
  return false;
}

// ---- frames -------------------------------------------------------------------------------------

RECT FrameInsets(DWORD style, DWORD exStyle, bool child, bool menu = false) {
  RECT n{0, 0, 0, 0};
  auto add = [&](int d) { n.left += d, n.top += d, n.right += d, n.bottom += d; };
  if (child) {
    if (style & WS_THICKFRAME) add(GetSystemMetrics(SM_CXFRAME));
    else if (style & WS_DLGFRAME) add(GetSystemMetrics(SM_CXDLGFRAME));
    else if (style & WS_BORDER) add(1);
    if ((style & WS_CAPTION) == WS_CAPTION) n.top += GetSystemMetrics(SM_CYCAPTION);
  }
  if (menu) n.top += GetSystemMetrics(SM_CYMENU);
  if (exStyle & WS_EX_CLIENTEDGE) add(2);
  if (exStyle & WS_EX_STATICEDGE) add(1);
  if (style & WS_VSCROLL) n.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) n.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return n;
}

// ---- sending -----------------------------------------------------------------------------------

struct SentRecord {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  HANDLE done = nullptr;
};

LRESULT Send(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageA(h, m, w, l); }

// ---- thread hook --------------------------------------------------------------------------------

DWORD PollThread();

void PostPaints(DWORD thread);

}  // namespace

// ---- classes ---------------------------------------------------------------------------------------

}  // namespace kv::ui

using namespace kv::ui;
using kv::ui::Lock;

namespace {
ATOM RegisterClassImpl(UINT style, WNDPROC proc, int clsExtra, int wndExtra, HINSTANCE inst, HICON icon, HCURSOR cursor,
                       HBRUSH bg, LPCSTR menu, LPCSTR name) {
  if (!name || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock lock(Mu());
  std::string n = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name)) : std::string(name);
  for (auto& c : S().classes)
    if (SameName(c->name, n.c_str())) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  auto c = std::make_shared<WndClass>();
  c->name = n;
  c->style = style;
  c->proc = proc;
  c->clsExtra = std::clamp(clsExtra, 0, 4096);
  c->wndExtra = std::clamp(wndExtra, 0, 4096);
  c->instance = inst;
  c->icon = icon;
  c->cursor = cursor;
  c->background = bg;
  if (menu && !IS_INTRESOURCE(menu)) c->menuName = menu;
  c->atom = S().nextAtom++;
  c->extra.assign(static_cast<size_t>(c->clsExtra), 0);
  S().classes.push_back(c);
  return c->atom;
}

std::shared_ptr<WndClass> FindClass(LPCSTR name) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM a = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& c : S().classes)
      if (c->atom == a) return c;
    return nullptr;
  }
  for (auto& c : S().classes)
    if (SameName(c->name, name)) return c;
  return nullptr;
}
}  // namespace

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) return 0;
  return RegisterClassImpl(wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hCursor,
                           wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) return 0;
  return RegisterClassImpl(wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hCursor,
                           wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  Lock lock(Mu());
  auto c = FindClass(name);
  if (!c) return FALSE;
  for (auto& w : S().windows)
    if (w.second->cls == c) return FALSE;  // still in use
  S().classes.erase(std::remove(S().classes.begin(), S().classes.end(), c), S().classes.end());
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc) {
  EnsureSystemClasses();
  Lock lock(Mu());
  auto c = FindClass(name);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  if (wc) {
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = c->menuName.empty() ? nullptr : c->menuName.c_str();
    wc->lpszClassName = c->name.c_str();
  }
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE inst, LPCSTR name, WNDCLASSEXA* wc) {
  WNDCLASSA a{};
  if (!GetClassInfoA(inst, name, &a)) return FALSE;
  if (wc) {
    wc->style = a.style;
    wc->lpfnWndProc = a.lpfnWndProc;
    wc->cbClsExtra = a.cbClsExtra;
    wc->cbWndExtra = a.cbWndExtra;
    wc->hInstance = a.hInstance;
    wc->hIcon = a.hIcon;
    wc->hCursor = a.hCursor;
    wc->hbrBackground = a.hbrBackground;
    wc->lpszMenuName = a.lpszMenuName;
    wc->lpszClassName = a.lpszClassName;
    wc->hIconSm = a.hIcon;
  }
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR name, int size) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || !name || size <= 0) return 0;
  size_t n = std::min(w->cls->name.size(), static_cast<size_t>(size - 1));
  std::memcpy(name, w->cls->name.data(), n);
  name[n] = 0;
  return static_cast<int>(n);
}

// ---- the desktop -----------------------------------------------------------------------------------

namespace {
LRESULT DesktopProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void EnsureDesktop() {
  if (S().desktop) return;
  auto w = std::make_unique<Window>();
  w->h = reinterpret_cast<HWND>(S().nextHandle++);
  w->cls = std::make_shared<WndClass>();
  w->cls->name = "#32769";
  w->cls->proc = DesktopProc;
  w->proc = DesktopProc;
  w->style = WS_VISIBLE | WS_CLIPCHILDREN;
  ScreenInfo s = Backend().Screen();
  SetScreenInfo(s);
  w->rect = RECT{0, 0, s.width, s.height};
  w->created = true;
  S().desktop = w->h;
  AddWindow(std::move(w));
}
}  // namespace

HWND GetDesktopWindow() {
  Lock lock(Mu());
  EnsureDesktop();
  return S().desktop;
}

// ---- creation ----------------------------------------------------------------------------------

namespace kv::ui {
void SetCreateHookForThread(std::function<void(HWND)> hook) {
  Lock lock(Mu());
  Me().createHook = std::move(hook);
}
}  // namespace kv::ui

namespace {

void ApplyNcCalc(HWND h) {
  RECT r;
  {
    Lock lock(Mu());
    Window* w = Find(h);
    if (!w) return;
    r = w->rect;
  }
  RECT client = r;
  Send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  Lock lock(Mu());
  Window* w = Find(h);
  if (!w) return;
  w->nc = RECT{std::max<LONG>(0, client.left - r.left), std::max<LONG>(0, client.top - r.top),
               std::max<LONG>(0, r.right - client.right), std::max<LONG>(0, r.bottom - client.bottom)};
}

void SendSizeMove(HWND h) {
  RECT c;
  POINT o;
  int state;
  {
    Lock lock(Mu());
    Window* w = Find(h);
    if (!w) return;
    c = ClientLocal(w);
    o = POINT{w->rect.left + w->nc.left, w->rect.top + w->nc.top};
    state = w->show == 1 ? SIZE_MINIMIZED : w->show == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED;
  }
  Send(h, WM_SIZE, static_cast<WPARAM>(state), MAKELPARAM(W(c), H(c)));
  Send(h, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
}

void RemoveWindowRecord(HWND h);

}  // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  EnsureUiThread();
  EnsureSystemClasses();
  HWND h;
  bool child = (style & WS_CHILD) != 0;
  std::function<void(HWND)> hook;
  std::string classHint;
  HWND owner = nullptr;
  {
    Lock lock(Mu());
    EnsureDesktop();
    auto cls = FindClass(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    classHint = cls->name;
    if (IsDesktop(parent)) parent = nullptr, child = false, style &= ~WS_CHILD;
    Window* p = Find(parent);
    if (parent && !p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (child && !p) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a child needs a parent
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    h = reinterpret_cast<HWND>(S().nextHandle++);
    w->h = h;
    w->thread = GetCurrentThreadId();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName ? windowName : "";
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    ScreenInfo scr = GetScreenInfo();
    if (child) {
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) width = height = 0;
      w->parent = parent;
      w->id = reinterpret_cast<UINT_PTR>(menuOrId);
      p->children.push_back(h);  // new children go to the bottom of the Z order
      LayoutChanged();
    } else {
      if (x == CW_USEDEFAULT) {
        int n = static_cast<int>(S().topLevels.size() % 8);
        x = 32 * n, y = 32 * n;
      }
      if (width == CW_USEDEFAULT) width = scr.width * 2 / 3, height = scr.height * 2 / 3;
      if (Window* o = TopOf(p)) w->owner = owner = o->h;
      w->surface = std::make_shared<WindowSurface>();
      w->surface->Resize(width, height);
      S().topLevels.insert(S().topLevels.begin(), h);
    }
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->normalRect = w->rect;
    AddWindow(std::move(w));
    hook = std::move(Me().createHook);
    Me().createHook = nullptr;
  }
  if (!child) {
    // A pop-up without a caption (menus, tips, drop-downs) gets no frame from the window manager.
    bool bare = (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
    Backend().CreateTopLevel(h, RECT{x, y, x + std::max(0, width), y + std::max(0, height)}, windowName ? windowName : "", bare);
    Backend().SetClassHint(h, classHint);
    if (!bare && owner != nullptr) Backend().SetOwner(h, owner);
  }
  if (hook) hook(h);

  CREATESTRUCTA cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
  if (!child) {
    MINMAXINFO mmi{};
    ScreenInfo scr = GetScreenInfo();
    mmi.ptMaxSize = POINT{scr.width, scr.height};
    mmi.ptMaxTrackSize = POINT{scr.width, scr.height};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (IsWindow(h)) {
      Send(h, WM_NCDESTROY, 0, 0);
      Lock lock(Mu());
      RemoveWindowRecord(h);
    }
    return nullptr;
  }
  ApplyNcCalc(h);
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    if (IsWindow(h)) DestroyWindow(h);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  SendSizeMove(h);
  UINT_PTR id = 0;
  bool notify;
  {
    Lock lock(Mu());
    Window* w = Find(h);
    if (!w) return nullptr;
    w->created = true;
    w->ncPaint = true;
    PaintChanged();
    id = w->id;
    notify = child && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
  }
  if (notify) Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, id), reinterpret_cast<LPARAM>(h));
  // A top-level window's menu bar given at creation.
  if (!child && menuOrId && IsWindow(h)) SetMenu(h, menuOrId);
  if (style & WS_VISIBLE) {
    if (child) {
      {
        Lock lock(Mu());
        if (Window* w = Find(h)) w->style |= WS_VISIBLE, PaintChanged(), LayoutChanged();
      }
      RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    } else {
      ShowWindow(h, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
    }
  }
  return IsWindow(h) ? h : nullptr;
}

BOOL IsWindow(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return w != nullptr;
}

// ---- destruction ----------------------------------------------------------------------------

namespace {

void KillTimersOf(HWND h) {
  for (auto& t : S().threads) {
    auto& v = t.second.timers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& tm) { return tm.hwnd == h; }), v.end());
  }
}

// A top-level window brought forward keeps the windows it owns above it, as they were; under
// the lock.
void KeepOwnedAbove(HWND owner) {
  auto& tl = S().topLevels;
  auto at = std::find(tl.begin(), tl.end(), owner);
  if (at == tl.end()) return;
  std::vector<HWND> owned;
  for (auto it = at + 1; it != tl.end(); ++it) {
    if (Window* o = Find(*it); o != nullptr && o->owner == owner) owned.push_back(*it);
  }
  if (owned.empty()) return;
  tl.erase(std::remove_if(at + 1, tl.end(), [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); }),
           tl.end());
  tl.insert(std::find(tl.begin(), tl.end(), owner), owned.begin(), owned.end());
}

void RemoveWindowRecord(HWND h) {
  Window* w = Find(h);
  if (!w) return;
  KillTimersOf(h);
  if (Window* p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
  LayoutChanged();
  auto& tl = S().topLevels;
  tl.erase(std::remove(tl.begin(), tl.end(), h), tl.end());
  for (auto& t : S().threads) {
    ThreadState& ts = t.second;
    if (ts.active == h) ts.active = nullptr;
    if (ts.focus == h) ts.focus = nullptr;
    if (ts.capture == h) ts.capture = nullptr;
    if (ts.trackLeave == h) ts.trackLeave = nullptr;
    if (ts.clickHwnd == h) ts.clickHwnd = nullptr;
  }
  if (S().underMouse == h) S().underMouse = nullptr;
  if (S().locked == h) S().locked = nullptr;
  for (auto& o : S().windows)
    if (o.second->lastActivePopup == h) o.second->lastActivePopup = nullptr;
  DropWindow(h);
}

void SendDestroyDown(HWND h) {
  Send(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    Lock lock(Mu());
    if (Window* w = Find(h)) kids = w->children;
  }
  for (HWND c : kids) SendDestroyDown(c);
}

void SendNcDestroyUp(HWND h) {
  std::vector<HWND> kids;
  {
    Lock lock(Mu());
    if (Window* w = Find(h)) kids = w->children;
  }
  for (HWND c : kids) SendNcDestroyUp(c);
  bool top = false;
  {
    Lock lock(Mu());
    Window* w = Find(h);
    if (!w) return;
    top = IsTop(w);
  }
  Send(h, WM_NCDESTROY, 0, 0);
  if (top) Backend().DestroyTopLevel(h);
  Lock lock(Mu());
  RemoveWindowRecord(h);
}

void MarkDestroying(Window* w) {
  w->destroying = true;
  for (HWND c : w->children)
    if (Window* cw = Find(c)) MarkDestroying(cw);
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  HWND parent;
  UINT_PTR id;
  bool notify, top;
  std::vector<HWND> owned;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || IsDesktop(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return FALSE;
    MarkDestroying(w);
    parent = w->parent;
    id = w->id;
    top = IsTop(w);
    notify = parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && w->created;
    for (HWND t : S().topLevels)
      if (Window* o = Find(t); o && o->owner == hwnd) owned.push_back(t);
  }
  for (HWND o : owned) DestroyWindow(o);
  if (IsWindowVisible(hwnd)) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (notify) Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, id), reinterpret_cast<LPARAM>(hwnd));
  // Capture and focus held inside go; an active top-level window hands activation on.
  HWND capture, focus, active;
  {
    Lock lock(Mu());
    ThreadState& ts = Me();
    Window* w = Find(hwnd);
    capture = (w && InSubtree(w, ts.capture)) ? ts.capture : nullptr;
    focus = (w && InSubtree(w, ts.focus)) ? ts.focus : nullptr;
    active = (top && ts.active == hwnd) ? hwnd : nullptr;
  }
  if (capture) ReleaseCapture();
  if (focus) {
    Window* p;
    {
      Lock lock(Mu());
      p = Find(parent);
    }
    SetFocus(p && !p->destroying ? parent : nullptr);
  }
  if (active) {
    HWND next = nullptr;
    {
      Lock lock(Mu());
      Window* w = Find(hwnd);
      if (w && Find(w->owner) && VisibleChain(Find(w->owner))) next = w->owner;
      if (!next)
        for (HWND t : S().topLevels) {
          Window* o = Find(t);
          if (t != hwnd && o && !o->destroying && o->thread == GetCurrentThreadId() && (o->style & WS_VISIBLE)) {
            next = t;
            break;
          }
        }
    }
    if (next) SetActiveWindow(next);
    else {
      Send(hwnd, WM_NCACTIVATE, FALSE, 0);
      Send(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
      Lock lock(Mu());
      if (Me().active == hwnd) Me().active = nullptr;
    }
  }
  SendDestroyDown(hwnd);
  SendNcDestroyUp(hwnd);
  return TRUE;
}

// ---- procedures, sending and posting ------------------------------------------------------------

namespace {
// Procedures are called from code that cannot unwind (the message loop, other threads' waits): an
// exception ends at this boundary, is reported, and the message gets the answer of a failure.
template <class Call>
LRESULT CallGuarded(UINT message, Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window procedure threw on message 0x%04x: %s\n", message, e.what());
  } catch (...) {
    std::fprintf(stderr, "window procedure threw on message 0x%04x\n", message);
  }
  return message == WM_CREATE ? -1 : 0;  // a failed WM_CREATE or WM_NCCREATE ends the creation
}
}  // namespace

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return CallGuarded(message, [&] { return proc(hwnd, message, wParam, lParam); });
}

namespace {
UINT SentMessageId() {
  Lock lock(Mu());
  if (!S().sentMessage) S().sentMessage = RegisterWindowMessageA("kv.ui.SentMessage");
  return S().sentMessage;
}
}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  DWORD thread;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
    thread = w->thread;
  }
  if (thread == GetCurrentThreadId() || IsDesktop(hwnd)) return CallWindowProcA(proc, hwnd, message, wParam, lParam);
  // Another thread's window: its loop runs the procedure while this thread waits.
  SentRecord rec{hwnd, message, wParam, lParam, 0, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  MSG m{hwnd, SentMessageId(), 0, reinterpret_cast<LPARAM>(&rec), GetTickCount(), {0, 0}};
  if (!kv::PostToThreadQueue(thread, m)) {
    CloseHandle(rec.done);
    return 0;
  }
  WaitForSingleObject(rec.done, INFINITE);
  CloseHandle(rec.done);
  return rec.result;
}

namespace {
BOOL PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool aheadOfInput) {
  DWORD thread;
  POINT pt;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = w->thread;
    pt = S().cursorPos;
  }
  MSG m{hwnd, message, wParam, lParam, GetTickCount(), pt};
  return (aheadOfInput ? kv::PostToThreadQueueAheadOfInput(thread, m) : kv::PostToThreadQueue(thread, m)) ? TRUE : FALSE;
}
}  // namespace

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  return PostToWindow(hwnd, message, wParam, lParam, false);
}

BOOL kv::ui::PostAheadOfInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return hwnd != nullptr ? PostToWindow(hwnd, message, wParam, lParam, true) : FALSE;
}

namespace kv::ui {
void NoteRetrievedMessage(const MSG& msg) {
  Lock lock(Mu());
  ThreadState& ts = Me();
  const MSG& l = ts.lastMsg;
  if (l.hwnd == msg.hwnd && l.message == msg.message && l.wParam == msg.wParam && l.lParam == msg.lParam && l.time == msg.time) return;
  ts.lastMsg = msg;
  auto setKey = [&](UINT vk, bool down) {
    if (vk > 255) return;
    if (down) ts.keys[vk] |= 0x80;
    else ts.keys[vk] &= 0x7F;
  };
  switch (msg.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      if (!(msg.lParam & KF_REPEAT_BIT) && msg.wParam <= 255) ts.keys[msg.wParam] ^= 0x01;
      setKey(static_cast<UINT>(msg.wParam), true);
      break;
    case WM_KEYUP: case WM_SYSKEYUP: setKey(static_cast<UINT>(msg.wParam), false); break;
    default:
      if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MBUTTONDBLCLK)) {
        UINT mk = static_cast<UINT>(msg.wParam);
        setKey(VK_LBUTTON, mk & MK_LBUTTON);
        setKey(VK_RBUTTON, mk & MK_RBUTTON);
        setKey(VK_MBUTTON, mk & MK_MBUTTON);
        setKey(VK_SHIFT, mk & MK_SHIFT);
        setKey(VK_CONTROL, mk & MK_CONTROL);
      }
      break;
  }
}
}  // namespace kv::ui

LONG GetMessageTime() {
  Lock lock(Mu());
  return static_cast<LONG>(Me().lastMsg.time);
}

DWORD GetMessagePos() {
  Lock lock(Mu());
  POINT p = Me().lastMsg.pt;
  return static_cast<DWORD>(MAKELONG(p.x, p.y));
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  NoteRetrievedMessage(*msg);
  if (msg->message == SentMessageId() && msg->message != 0) {
    auto* rec = reinterpret_cast<SentRecord*>(msg->lParam);
    if (!rec) return 0;
    WNDPROC proc = nullptr;
    {
      Lock lock(Mu());
      if (Window* w = Find(rec->hwnd)) proc = w->proc;
    }
    rec->result = proc ? CallWindowProcA(proc, rec->hwnd, rec->message, rec->wParam, rec->lParam) : 0;
    SetEvent(rec->done);
    return 0;
  }
  if (msg->message == WM_TIMER) {
    TIMERPROC proc = nullptr;
    {
      Lock lock(Mu());
      ThreadState& ts = Me();
      auto it = std::find_if(ts.timers.begin(), ts.timers.end(),
                             [&](const Timer& t) { return t.hwnd == msg->hwnd && t.id == msg->wParam; });
      if (it == ts.timers.end()) return 0;  // killed since it was posted
      it->pending = false;
      proc = it->proc;
    }
    if (proc) {
      CallGuarded(WM_TIMER, [&] {
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return LRESULT{0};
      });
      return 0;
    }
    if (!msg->hwnd) return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc;
  {
    Lock lock(Mu());
    Window* w = Find(msg->hwnd);
    if (!w) return 0;
    if (msg->message == WM_PAINT) {
      w->paintPosted = false;
      if (w->update.Empty() && !w->internalPaint && !w->ncPaint) return 0;  // painted meanwhile
      if (AncestorWillPaintOver(w)) {
        // Painted now, the window would be covered by the ancestor's paint that follows (it does
        // not clip its children): it is asked again after that one.
        PaintChanged();
        return 0;
      }
    }
    proc = w->proc;
  }
  LRESULT r = CallWindowProcA(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
  bool press = msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN || msg->message == WM_MBUTTONDOWN ||
               msg->message == WM_LBUTTONDBLCLK || msg->message == WM_RBUTTONDBLCLK || msg->message == WM_MBUTTONDBLCLK;
  if (press) {
    Lock lock(Mu());
    if (S().pendingPress == msg->hwnd) S().pendingPress = nullptr;
  }
  if (msg->message == WM_PAINT) {
    // A window that left its area invalid is asked again.
    Lock lock(Mu());
    if (Window* w = Find(msg->hwnd); w && (!w->update.Empty() || w->internalPaint || w->ncPaint)) PaintChanged();
  }
  return r;
}

namespace {
// The text of a key without a back end's help (headless input given no text).
std::string TextForKey(UINT vk, bool shift, bool ctrl, bool caps) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return std::string(1, static_cast<char>(vk - 'A' + 1));
    bool upper = shift != caps;
    return std::string(1, static_cast<char>(upper ? vk : vk - 'A' + 'a'));
  }
  if (ctrl) return vk == VK_TAB ? "\t" : vk == VK_RETURN ? "\n" : "";
  if (vk >= '0' && vk <= '9' && !shift) return std::string(1, static_cast<char>(vk));
  switch (vk) {
    case VK_SPACE: return " ";
    case VK_RETURN: return "\r";
    case VK_BACK: return "\b";
    case VK_TAB: return "\t";
    case VK_ESCAPE: return "\x1b";
    default: return "";
  }
}

std::vector<std::uint32_t> Utf8ToCodePoints(const std::string& s) {
  std::vector<std::uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
    else {
      ++i;
      continue;
    }
    if (i + n > s.size()) break;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}
}  // namespace

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  std::vector<std::uint32_t> chars;
  std::uint64_t typed = static_cast<std::uint64_t>(msg->lParam) >> KF_TEXT_SHIFT;
  if (typed == kKeyTypesNothing) return FALSE;
  if (typed) {
    chars.push_back(static_cast<std::uint32_t>(typed - 1));
  } else {
    std::string text;
    {
      Lock lock(Mu());
      const BYTE* k = Me().keys;
      text = TextForKey(static_cast<UINT>(msg->wParam), k[VK_SHIFT] & 0x80, k[VK_CONTROL] & 0x80, k[VK_CAPITAL] & 0x01);
    }
    chars = Utf8ToCodePoints(text);
  }
  if (chars.empty()) return FALSE;
  UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The characters come before any input queued after the key (a fast typist's next key, or
  // Enter right after the text).
  LPARAM keyBits = msg->lParam & 0xFFFFFFFF;
  for (std::uint32_t cp : chars) kv::ui::PostAheadOfInput(msg->hwnd, charMsg, cp, keyBits);
  return TRUE;
}

// ---- default processing -------------------------------------------------------------------------------

namespace {
void DrawDefaultFrame(HWND h) {
  DWORD style, ex;
  RECT wr, nc;
  std::string text;
  bool active;
  bool top;
  bool menu;
  {
    Lock lock(Mu());
    Window* w = Find(h);
    if (!w) return;
    top = IsTop(w);
    menu = w->menu != nullptr;
    style = w->style;
    ex = w->exStyle;
    wr = RECT{0, 0, W(w->rect), H(w->rect)};
    nc = w->nc;
    text = w->text;
    active = true;
    for (Window* a = w; a; a = ParentOf(a))
      if (a->exStyle & WS_EX_MDICHILD) break;
  }
  if (nc.left == 0 && nc.top == 0 && nc.right == 0 && nc.bottom == 0) return;
  HDC dc = GetWindowDC(h);
  RECT r = wr;
  if (top) {
    // The window manager draws the frame; the menu bar, edges and scroll bars are ours.
    if (menu) {
      RECT bar{r.left, r.top, r.right, r.top + GetSystemMetrics(SM_CYMENU)};
      DrawMenuBarInto(h, dc, bar);
      r.top = bar.bottom;
    }
    if (ex & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    if (ex & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    DrawWindowScrollBars(h, dc, r);
    ReleaseDC(h, dc);
    return;
  }
  if (style & WS_THICKFRAME) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    HBRUSH b = GetSysColorBrush(COLOR_3DFACE);
    for (int i = 2; i < GetSystemMetrics(SM_CXFRAME); ++i) {
      FrameRect(dc, &r, b);
      InflateRect(&r, -1, -1);
    }
  } else if (style & WS_DLGFRAME) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
    InflateRect(&r, -1, -1);
  } else if (style & WS_BORDER) {
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -1, -1);
  }
  if ((style & WS_CAPTION) == WS_CAPTION) {
    RECT cap{r.left, r.top, r.right, r.top + GetSystemMetrics(SM_CYCAPTION)};
    HBRUSH b = GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    FillRect(dc, &cap, b);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT tr = cap;
    tr.left += 4;
    DrawTextA(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    r.top = cap.bottom;
  }
  if (ex & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (ex & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  DrawWindowScrollBars(h, dc, r);
  ReleaseDC(h, dc);
}

int DefaultHitTest(HWND h, POINT screen) {
  Lock lock(Mu());
  Window* w = Find(h);
  if (!w) return HTNOWHERE;
  POINT o = ScreenOrigin(w);
  POINT p{screen.x - o.x, screen.y - o.y};
  RECT wr{0, 0, W(w->rect), H(w->rect)};
  if (!PtInRect(&wr, p)) return HTNOWHERE;
  RECT c = ClientLocal(w);
  OffsetRect(&c, w->nc.left, w->nc.top);
  if (PtInRect(&c, p)) return HTCLIENT;
  if (w->menu) {
    int menuBottom = c.top - ((w->exStyle & WS_EX_CLIENTEDGE) ? 2 : 0) - ((w->exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    if (p.y < menuBottom && p.y >= menuBottom - GetSystemMetrics(SM_CYMENU)) return HTMENU;
  }
  if (w->style & WS_VSCROLL && p.x >= c.right && p.y >= c.top && p.y < c.bottom) return HTVSCROLL;
  if (w->style & WS_HSCROLL && p.y >= c.bottom && p.x >= c.left && p.x < c.right) return HTHSCROLL;
  if (!IsTop(w) && (w->style & WS_THICKFRAME)) {
    int f = GetSystemMetrics(SM_CXFRAME);
    bool l = p.x < f, r = p.x >= wr.right - f, t = p.y < f, b = p.y >= wr.bottom - f;
    if (t && l) return HTTOPLEFT;
    if (t && r) return HTTOPRIGHT;
    if (b && l) return HTBOTTOMLEFT;
    if (b && r) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
    if (b) return HTBOTTOM;
  }
  if (!IsTop(w) && (w->style & WS_CAPTION) == WS_CAPTION && p.y < c.top) return HTCAPTION;
  return HTBORDER;
}

int CursorForHit(int hit) {
  switch (hit) {
    case HTLEFT: case HTRIGHT: return 32644;
    case HTTOP: case HTBOTTOM: return 32645;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return 32642;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return 32643;
    default: return 32512;
  }
}

// A child window with a caption or sizing border (an MDI child) is moved or sized by the mouse
// here; top-level windows are the window manager's. The window follows the pointer until the
// button is released; Escape puts it back.
void TrackMoveSize(HWND hwnd, int hit, POINT start) {
  const bool move = hit == HTCAPTION;
  if (!move && (hit < HTLEFT || hit > HTBOTTOMRIGHT)) return;
  // A press already released (the clicks of a double click queued together) moves nothing.
  if (IsZoomed(hwnd) || IsIconic(hwnd) || (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return;
  RECT from{};
  GetWindowRect(hwnd, &from);
  HWND parent = GetParent(hwnd);
  POINT corner{from.left, from.top};
  if (parent) ScreenToClient(parent, &corner);
  OffsetRect(&from, corner.x - from.left, corner.y - from.top);
  MINMAXINFO mmi{};
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
  ScreenInfo scr = GetScreenInfo();
  mmi.ptMaxTrackSize = POINT{scr.width, scr.height};
  Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
  const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
  const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
  const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
  auto place = [&](POINT at) {
    const int dx = at.x - start.x, dy = at.y - start.y;
    RECT r = from;
    if (move) {
      OffsetRect(&r, dx, dy);
    } else {
      const auto span = [](LONG low, LONG high, LONG least, LONG most) { return std::clamp(high - low, least, most); };
      if (left) r.left = r.right - span(from.left + dx, from.right, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
      if (right) r.right = r.left + span(from.left, from.right + dx, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
      if (top) r.top = r.bottom - span(from.top + dy, from.bottom, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
      if (bottom) r.bottom = r.top + span(from.top, from.bottom + dy, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
    }
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (move ? SWP_NOSIZE : 0));
  };
  bool done = false;
  Send(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(hwnd);
  kv::ui::RunModalLoop(
      hwnd, nullptr, MSGF_DIALOGBOX, [&] { return done || !IsWindow(hwnd); },
      [&](MSG& m) -> BOOL {
        // Input read before the capture was taken comes as non-client messages.
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP || m.message == WM_NCMOUSEMOVE ||
            m.message == WM_NCLBUTTONUP) {
          place(m.pt);
          done = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
          return TRUE;
        }
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
          place(start);
          done = true;
          return TRUE;
        }
        if (m.message == WM_CAPTURECHANGED) done = true;
        return m.message == WM_KEYDOWN;
      },
      [&] { done = true; });
  if (IsWindow(hwnd)) {
    if (GetCapture() == hwnd) ReleaseCapture();
    Send(hwnd, WM_EXITSIZEMOVE, 0, 0);
  }
}
}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      Lock lock(Mu());
      if (Window* w = Find(hwnd); w && cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      Lock lock(Mu());
      Window* w = Find(hwnd);
      if (!w) return 0;
      RECT n = FrameInsets(w->style, w->exStyle, !IsTop(w), w->menu != nullptr);
      r->left += n.left;
      r->top += n.top;
      r->right -= n.right;
      r->bottom -= n.bottom;
      if (r->right < r->left) r->right = r->left;
      if (r->bottom < r->top) r->bottom = r->top;
      return 0;
    }
    case WM_NCHITTEST: return DefaultHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT: DrawDefaultFrame(hwnd); return 0;
    case WM_NCACTIVATE: DrawDefaultFrame(hwnd); return TRUE;
    case WM_ERASEBKGND: {
      HBRUSH bg;
      {
        Lock lock(Mu());
        Window* w = Find(hwnd);
        if (!w) return 0;
        bg = w->cls->background;
      }
      if (!bg) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, bg);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      const char* t = reinterpret_cast<const char*>(lParam);
      bool top;
      {
        Lock lock(Mu());
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        w->text = t ? t : "";
        top = IsTop(w);
        if (!top && (w->style & WS_CAPTION) == WS_CAPTION) w->ncPaint = true, PaintChanged();
      }
      if (top) Backend().SetTitle(hwnd, t ? t : "");
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam == 0) return 0;
      Lock lock(Mu());
      Window* w = Find(hwnd);
      if (!w) return 0;
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
      std::memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Lock lock(Mu());
      Window* w = Find(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      if (!(wp->flags & SWP_NOMOVE) || !(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED)) {
        RECT c;
        POINT o;
        int state;
        {
          Lock lock(Mu());
          Window* w = Find(hwnd);
          if (!w) return 0;
          c = ClientLocal(w);
          o = POINT{w->rect.left + w->nc.left, w->rect.top + w->nc.top};
          state = w->show == 1 ? SIZE_MINIMIZED : w->show == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED;
        }
        if (!(wp->flags & SWP_NOMOVE)) Send(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
        if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED)) Send(hwnd, WM_SIZE, static_cast<WPARAM>(state), MAKELPARAM(W(c), H(c)));
      }
      return 0;
    }
    case WM_ACTIVATE: {
      if (LOWORD(wParam) == WA_INACTIVE || HIWORD(wParam)) return 0;
      HWND focus = GetFocus();
      if (!IsChild(hwnd, focus) && focus != hwnd) SetFocus(hwnd);
      return 0;
    }
    case WM_MOUSEACTIVATE: {
      HWND parent = GetParent(hwnd);
      if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
        LRESULT r = Send(parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
      HWND parent = (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
      if (parent && Send(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      int hit = static_cast<SHORT>(LOWORD(lParam));
      if (hit == HTERROR) {
        UINT m = HIWORD(lParam);
        if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN) MessageBeep(0);
        return FALSE;
      }
      if (hit == HTCLIENT) {
        HCURSOR c;
        {
          Lock lock(Mu());
          Window* w = Find(hwnd);
          c = w ? w->cls->cursor : nullptr;
        }
        if (c) {
          SetCursor(c);
          return TRUE;
        }
        return FALSE;
      }
      SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(CursorForHit(hit))));
      return FALSE;
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == HTMENU) TrackMenuBar(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, -1);
      else if (wParam == HTVSCROLL || wParam == HTHSCROLL) TrackWindowScrollBar(hwnd, static_cast<int>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      else if (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) TrackMoveSize(hwnd, static_cast<int>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // A child's caption maximises it, or restores it when maximised.
      if (wParam == HTCAPTION && (GetWindowLongA(hwnd, GWL_STYLE) & (WS_CHILD | WS_MAXIMIZEBOX)) == (WS_CHILD | WS_MAXIMIZEBOX)) {
        Send(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    case WM_NCDESTROY:
      DropWindowBars(hwnd);
      ForgetWindowMenus(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          if (!SystemCloseAllowed(hwnd)) return 0;
          Send(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & KF_ALTDOWN_BIT)) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top) Send(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (wParam == VK_F10) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top && GetWindowMenuImpl(top)) TrackMenuBar(top, POINT{0, 0}, 0);
      }
      return 0;
    case WM_SYSCHAR: {
      // Alt and a letter open the menu-bar item with that mnemonic.
      HWND top = GetAncestor(hwnd, GA_ROOT);
      if (top && GetWindowMenuImpl(top)) {
        const int item = MenuBarMnemonicItem(top, static_cast<UINT>(wParam));
        if (item >= 0) TrackMenuBar(top, POINT{0, 0}, item);
      }
      return 0;
    }
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SETREDRAW: {
      Lock lock(Mu());
      Window* w = Find(hwnd);
      if (w) {
        if (wParam) w->style |= WS_VISIBLE, PaintChanged();
        else w->style &= ~WS_VISIBLE;
        LayoutChanged();
      }
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      if (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        if (parent) return Send(parent, message, message == WM_CONTEXTMENU ? reinterpret_cast<WPARAM>(hwnd) : wParam, lParam);
      }
      return 0;
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE));
    }
    default: return 0;
  }
}

// ---- window longs ---------------------------------------------------------------------------------

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG_PTR v;
  std::memcpy(&v, &w->extra[static_cast<size_t>(index)], sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    struct {
      DWORD oldStyle, newStyle;
    } ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
    Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      Lock lock(Mu());
      Window* w = Find(hwnd);
      if (!w) return 0;
      if (index == GWL_STYLE) w->style = ss.newStyle;
      else w->exStyle = ss.newStyle;
      PaintChanged();
      LayoutChanged();
    }
    Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return old;
  }
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC: old = reinterpret_cast<LONG_PTR>(w->proc); w->proc = reinterpret_cast<WNDPROC>(value); return old;
    case GWLP_HINSTANCE: old = reinterpret_cast<LONG_PTR>(w->instance); w->instance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWLP_HWNDPARENT:
      if (w->parent) return 0;
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID: old = static_cast<LONG_PTR>(w->id); w->id = static_cast<UINT_PTR>(value); return old;
    case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    default: break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(&old, &w->extra[static_cast<size_t>(index)], sizeof old);
  std::memcpy(&w->extra[static_cast<size_t>(index)], &value, sizeof value);
  return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  if (index >= 0) {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG v;
    std::memcpy(&v, &w->extra[static_cast<size_t>(index)], sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (index >= 0) {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG old;
    std::memcpy(&old, &w->extra[static_cast<size_t>(index)], sizeof old);
    std::memcpy(&w->extra[static_cast<size_t>(index)], &value, sizeof value);
    return old;
  }
  if (index == GWL_STYLE || index == GWL_EXSTYLE) return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(w->cls->icon);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->proc);
    case GCL_STYLE: return w->cls->style;
    default: return 0;
  }
}

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return 0;
  ULONG_PTR old = GetClassLongPtrA(hwnd, index);
  switch (index) {
    case GCLP_HBRBACKGROUND: w->cls->background = reinterpret_cast<HBRUSH>(value); break;
    case GCLP_HCURSOR: w->cls->cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: w->cls->icon = reinterpret_cast<HICON>(value); break;
    case GCLP_WNDPROC: w->cls->proc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: w->cls->style = static_cast<UINT>(value); break;
    default: return 0;
  }
  return old;
}

// ---- tree ---------------------------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
  Lock lock(Mu());
  Window* w = Find(child);
  if (!w || w->thread != GetCurrentThreadId()) return nullptr;
  if (IsDesktop(newParent)) newParent = nullptr;
  Window* np = Find(newParent);
  if (newParent && !np) return nullptr;
  if (np && InSubtree(w, newParent)) return nullptr;  // no cycles
  HWND old = w->parent;
  RECT scr{0, 0, 0, 0};
  POINT so = ScreenOrigin(w);
  scr = RECT{so.x, so.y, so.x + W(w->rect), so.y + H(w->rect)};
  (void)scr;
  if (Window* op = Find(old)) op->children.erase(std::remove(op->children.begin(), op->children.end(), child), op->children.end());
  LayoutChanged();
  bool wasTop = IsTop(w);
  if (np) {
    w->parent = newParent;
    w->style |= WS_CHILD;
    w->style &= ~WS_POPUP;
    np->children.insert(np->children.begin(), child);
    if (wasTop) {
      S().topLevels.erase(std::remove(S().topLevels.begin(), S().topLevels.end(), child), S().topLevels.end());
      w->surface.reset();
    }
  } else {
    w->parent = nullptr;
    w->style &= ~WS_CHILD;
    if (!wasTop) {
      w->surface = std::make_shared<WindowSurface>();
      w->surface->Resize(W(w->rect), H(w->rect));
      S().topLevels.insert(S().topLevels.begin(), child);
    }
  }
  w->ncPaint = true;
  RegionData all(ClientLocal(w));
  w->update = all;
  w->erase = true;
  PaintChanged();
  if (!old) return GetDesktopWindow();
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || IsDesktop(hwnd)) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : S().desktop;
    case GA_ROOT: return TopOf(w)->h;
    case GA_ROOTOWNER: {
      Window* t = TopOf(w);
      while (t && Find(t->owner)) t = TopOf(Find(t->owner));
      return t ? t->h : nullptr;
    }
    default: return nullptr;
  }
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) {
    if (IsDesktop(hwnd)) return S().topLevels.empty() ? nullptr : S().topLevels.front();
    return w->children.empty() ? nullptr : w->children.front();
  }
  if (cmd == GW_OWNER) return w->owner;
  const std::vector<HWND>* sibs = nullptr;
  if (IsDesktop(hwnd)) return nullptr;
  if (Window* p = Find(w->parent)) sibs = &p->children;
  else sibs = &S().topLevels;
  auto it = std::find(sibs->begin(), sibs->end(), hwnd);
  if (it == sibs->end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return sibs->front();
    case GW_HWNDLAST: return sibs->back();
    case GW_HWNDNEXT: return (it + 1) == sibs->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == sibs->begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }

BOOL IsChild(HWND parent, HWND hwnd) {
  Lock lock(Mu());
  Window* p = Find(parent);
  Window* w = Find(hwnd);
  if (!p || !w || parent == hwnd) return FALSE;
  for (Window* a = ParentOf(w); a; a = ParentOf(a))
    if (a == p) return TRUE;
  return FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  Lock lock(Mu());
  Window* p = Find(parent);
  if (!p) return nullptr;
  for (HWND c : p->children)
    if (Window* w = Find(c); w && static_cast<int>(w->id) == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return (w && w->parent) ? static_cast<int>(w->id) : 0;
}

namespace {
void CollectDescendants(Window* w, std::vector<HWND>& out) {
  for (HWND c : w->children) {
    out.push_back(c);
    if (Window* cw = Find(c)) CollectDescendants(cw, out);
  }
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  {
    Lock lock(Mu());
    Window* p = Find(parent ? parent : S().desktop);
    if (!p) return FALSE;
    if (IsDesktop(p->h))
      for (HWND t : S().topLevels) {
        all.push_back(t);
        if (Window* tw = Find(t)) CollectDescendants(tw, all);
      }
    else CollectDescendants(p, all);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, param)) break;
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  std::vector<HWND> tops;
  {
    Lock lock(Mu());
    tops = S().topLevels;
  }
  for (HWND h : tops)
    if (IsWindow(h) && !proc(h, param)) break;
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  Lock lock(Mu());
  for (HWND t : S().topLevels) {
    Window* w = Find(t);
    if (!w) continue;
    if (className && !(IS_INTRESOURCE(className) ? w->cls->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))
                                                 : SameName(w->cls->name, className)))
      continue;
    if (windowName && w->text != windowName) continue;
    return t;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (processId) *processId = GetCurrentProcessId();
  return w->thread;
}

// ---- geometry -----------------------------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  POINT o = ScreenOrigin(w);
  *rect = RECT{o.x, o.y, o.x + W(w->rect), o.y + H(w->rect)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ClientLocal(w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  POINT o = ClientScreenOrigin(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  POINT o = ClientScreenOrigin(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  Lock lock(Mu());
  POINT a{0, 0}, b{0, 0};
  if (Window* f = Find(from); f && !IsDesktop(from)) a = ClientScreenOrigin(f);
  if (Window* t = Find(to); t && !IsDesktop(to)) b = ClientScreenOrigin(t);
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) points[i].x += dx, points[i].y += dy;
  return MAKELONG(dx, dy);
}

namespace {
// The deepest visible window at a screen point, starting from the top-level windows.
HWND WindowAt(POINT screen, bool skipDisabled) {
  for (HWND t : S().topLevels) {
    Window* w = Find(t);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    RECT r = w->rect;
    if (!PtInRect(&r, screen)) continue;
    Window* cur = w;
    for (;;) {
      Window* next = nullptr;
      POINT co = ClientScreenOrigin(cur);
      RECT cr = ClientLocal(cur);
      POINT local{screen.x - co.x, screen.y - co.y};
      if (!PtInRect(&cr, local)) break;
      for (HWND c : cur->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        if (skipDisabled && (cw->style & WS_DISABLED)) continue;
        if (PtInRect(&cw->rect, local)) {
          next = cw;
          break;
        }
      }
      if (!next) break;
      cur = next;
    }
    return cur->h;
  }
  return nullptr;
}
}  // namespace

HWND WindowFromPoint(POINT screen) {
  Lock lock(Mu());
  return WindowAt(screen, false);
}

HWND ChildWindowFromPointEx(HWND parent, POINT client, UINT flags) {
  Lock lock(Mu());
  Window* p = Find(parent);
  if (!p) return nullptr;
  RECT cr = ClientLocal(p);
  if (!PtInRect(&cr, client)) return nullptr;
  for (HWND c : p->children) {
    Window* cw = Find(c);
    if (!cw) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
    if (PtInRect(&cw->rect, client)) return c;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) { return ChildWindowFromPointEx(parent, client, CWP_ALL); }

// ---- invalidation (needed by positioning) -----------------------------------------------------------

namespace {

// Adds `r` (client coordinates) to the window's update region, and to its children unless it
// clips them.
void InvalidateImpl(Window* w, const RegionData& r, bool erase, bool frame, UINT flags) {
  if (!w || !VisibleChain(w)) return;
  RegionData area = r;
  area.IntersectRect(ClientLocal(w));
  if (!area.Empty()) {
    w->update |= area;
    if (erase) w->erase = true;
    PaintChanged();
  }
  if (frame) w->ncPaint = true, PaintChanged();
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (!children) return;
  // Children are clipped to their own rectangles: one the area does not reach gets nothing, nor
  // do its own children (a row of thousands of windows is not walked for each small area).
  const RECT box = r.Box();
  for (HWND c : w->children) {
    Window* cw = Find(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    if (cw->rect.right <= box.left || cw->rect.left >= box.right || cw->rect.bottom <= box.top || cw->rect.top >= box.bottom)
      continue;
    RegionData cr = r;
    // To the child's client coordinates.
    cr.Offset(-(cw->rect.left + cw->nc.left), -(cw->rect.top + cw->nc.top));
    RECT wr{-cw->nc.left, -cw->nc.top, W(cw->rect) - cw->nc.left, H(cw->rect) - cw->nc.top};
    bool touchesFrame = RegionData::Combine(cr, RegionData(wr), RegionData::Op::And).Kind() != NULLREGION &&
                        !(cw->nc.left == 0 && cw->nc.top == 0 && cw->nc.right == 0 && cw->nc.bottom == 0);
    InvalidateImpl(cw, cr, erase, touchesFrame, flags);
  }
}

void InvalidateParentArea(Window* w) {
  // The parent's area under a window (parent client coordinates) after it moved or hid.
  Window* p = ParentOf(w);
  if (!p) return;
  InvalidateImpl(p, RegionData(w->rect), true, false, RDW_ALLCHILDREN);
}

void ValidateImpl(Window* w, const RegionData* r, UINT flags) {
  if (!w) return;
  if (r) w->update -= *r;
  else w->update.Clear();
  if (w->update.Empty()) {
    if (!(flags & RDW_NOERASE)) w->erase = false;
  }
  if (flags & RDW_NOFRAME) w->ncPaint = false;
  if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
  if (flags & RDW_ALLCHILDREN)
    for (HWND c : w->children)
      if (Window* cw = Find(c)) {
        if (r) {
          RegionData cr = *r;
          cr.Offset(-(cw->rect.left + cw->nc.left), -(cw->rect.top + cw->nc.top));
          ValidateImpl(cw, &cr, flags);
        } else {
          ValidateImpl(cw, nullptr, flags);
        }
      }
}

void InvalidateAll(Window* w) {
  w->ncPaint = true;
  PaintChanged();
  InvalidateImpl(w, RegionData(ClientLocal(w)), true, true, RDW_ALLCHILDREN);
}

}  // namespace

// ---- positioning -----------------------------------------------------------------------------------

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  bool top;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || IsDesktop(hwnd)) return FALSE;
    top = IsTop(w);
    if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
    if (flags & SWP_NOSIZE) wp.cx = W(w->rect), wp.cy = H(w->rect);
    if ((flags & SWP_SHOWWINDOW) && (w->style & WS_VISIBLE)) wp.flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !(w->style & WS_VISIBLE)) wp.flags &= ~SWP_HIDEWINDOW;
  }
  if (!(flags & SWP_NOSENDCHANGING)) Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool moved, sized, shown = false, hidden = false;
  RECT newRect{};
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wp.cx = std::max(0, wp.cx);
    wp.cy = std::max(0, wp.cy);
    moved = !(wp.flags & SWP_NOMOVE) && (wp.x != w->rect.left || wp.y != w->rect.top);
    sized = !(wp.flags & SWP_NOSIZE) && (wp.cx != W(w->rect) || wp.cy != H(w->rect));
    bool wasVisible = VisibleChain(w);
    if (wasVisible && (moved || sized || (wp.flags & SWP_HIDEWINDOW))) InvalidateParentArea(w);
    LayoutChanged();
    if (!(wp.flags & SWP_NOMOVE)) OffsetRect(&w->rect, wp.x - w->rect.left, wp.y - w->rect.top);
    if (!(wp.flags & SWP_NOSIZE)) w->rect.right = w->rect.left + wp.cx, w->rect.bottom = w->rect.top + wp.cy;
    if (w->show == 0 && (moved || sized)) w->normalRect = w->rect;
    if (!(wp.flags & SWP_NOZORDER)) {
      std::vector<HWND>* sibs = w->parent ? &Find(w->parent)->children : &S().topLevels;
      sibs->erase(std::remove(sibs->begin(), sibs->end(), hwnd), sibs->end());
      HWND after = wp.hwndInsertAfter;
      if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) sibs->insert(sibs->begin(), hwnd);
      else if (after == HWND_BOTTOM) sibs->push_back(hwnd);
      else {
        auto it = std::find(sibs->begin(), sibs->end(), after);
        sibs->insert(it == sibs->end() ? sibs->begin() : it + 1, hwnd);
      }
      if (!w->parent) KeepOwnedAbove(hwnd);
      if (VisibleChain(w)) InvalidateAll(w);
    }
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE, shown = true, PaintChanged();
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE, hidden = true;
    if (top && sized) w->surface->Resize(W(w->rect), H(w->rect));
    newRect = w->rect;
  }
  if (sized || (wp.flags & SWP_FRAMECHANGED)) ApplyNcCalc(hwnd);
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    bool redraw = !(wp.flags & SWP_NOREDRAW);
    if (VisibleChain(w) && redraw && (moved || sized || shown || (wp.flags & SWP_FRAMECHANGED))) {
      if (top && !sized && !shown && !(wp.flags & SWP_FRAMECHANGED)) {
        // A top-level window keeps its picture when it only moves.
      } else {
        InvalidateAll(w);
      }
    }
  }
  if (top) {
    if (moved || sized) Backend().MoveTopLevel(hwnd, newRect);
    if (shown) Backend().ShowTopLevel(hwnd, true);
    if (hidden) Backend().ShowTopLevel(hwnd, false);
  }
  if (hidden) {
    // A hidden window keeps neither the focus nor the capture.
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(top ? nullptr : GetParent(hwnd));
  }
  // What did not change is reported as not asked for, so no WM_MOVE or WM_SIZE follows for it.
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (shown && top && !(flags & SWP_NOACTIVATE)) SetActiveWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible, top;
  int oldShow;
  RECT normal;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || IsDesktop(hwnd)) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    top = IsTop(w);
    oldShow = w->show;
    normal = w->normalRect;
  }
  bool show = cmd != SW_HIDE;
  bool activate = top && (cmd == SW_SHOWNORMAL || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOW ||
                          cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT);
  int newShow = oldShow;
  if (cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE || cmd == SW_SHOWMINNOACTIVE) newShow = 1;
  else if (cmd == SW_SHOWMAXIMIZED) newShow = 2;
  else if (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT) newShow = 0;
  if (show != wasVisible) Send(hwnd, WM_SHOWWINDOW, show, 0);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  RECT target = normal;
  if (newShow != oldShow) {
    {
      Lock lock(Mu());
      Window* w = Find(hwnd);
      if (!w) return wasVisible;
      if (oldShow == 0) w->normalRect = w->rect;
      normal = w->normalRect;
      w->show = newShow;
      if (newShow == 2) {
        if (Window* p = ParentOf(w)) {
          RECT c = ClientLocal(p);
          RECT n = FrameInsets(w->style, w->exStyle, true);
          target = RECT{-n.left, -n.top, c.right + n.right, c.bottom + n.bottom};
        } else {
          target = WorkAreaRect();
        }
        w->maxPos = POINT{target.left, target.top};
      } else if (newShow == 1) {
        POINT mp = w->minPos;
        if (mp.x == -1 && mp.y == -1) {
          Window* p = ParentOf(w);
          int bottom = p ? H(ClientLocal(p)) : GetScreenInfo().height;
          mp = POINT{0, bottom - GetSystemMetrics(SM_CYMINIMIZED)};
        }
        target = RECT{mp.x, mp.y, mp.x + GetSystemMetrics(SM_CXMINIMIZED), mp.y + GetSystemMetrics(SM_CYMINIMIZED)};
      } else {
        target = normal;
      }
    }
    // Before the window is shown: a window manager then frames it within the work area.
    if (top && (newShow == 2 || oldShow == 2)) Backend().SetMaximized(hwnd, newShow == 2);
    flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
    flags |= SWP_FRAMECHANGED;
    SetWindowPos(hwnd, nullptr, target.left, target.top, W(target), H(target), flags);
    // A state change alone (same rectangle) still reports the new size state.
    SendSizeMove(hwnd);
  } else {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
  }
  if (!IsWindow(hwnd)) return wasVisible;
  if (activate && show) SetActiveWindow(hwnd);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return w && VisibleChain(w);
}

BOOL IsIconic(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return w && w->show == 1;
}

BOOL IsZoomed(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return w && w->show == 2;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w || !wp) return FALSE;
  wp->length = sizeof(WINDOWPLACEMENT);
  wp->flags = 0;
  bool visible = (w->style & WS_VISIBLE) != 0;
  wp->showCmd = !visible ? SW_HIDE : w->show == 1 ? SW_SHOWMINIMIZED : w->show == 2 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  wp->ptMinPosition = w->minPos;
  wp->ptMaxPosition = w->maxPos;
  wp->rcNormalPosition = w->show == 0 ? w->rect : w->normalRect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  if (!wp) return FALSE;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    w->minPos = wp->ptMinPosition;
    w->maxPos = wp->ptMaxPosition;
    w->normalRect = wp->rcNormalPosition;
    if (w->show == 0) {
      // Applied below through SetWindowPos.
    }
  }
  int cmd = static_cast<int>(wp->showCmd);
  if (cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE || cmd == SW_SHOWMINNOACTIVE) {
    // A window still in its normal state takes the normal rectangle first, or maximizing would
    // keep its present one as the place to restore to.
    if (!IsIconic(hwnd) && !IsZoomed(hwnd)) {
      const RECT& r = wp->rcNormalPosition;
      SetWindowPos(hwnd, nullptr, r.left, r.top, W(r), H(r), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(hwnd, cmd);
    return TRUE;
  }
  if (IsIconic(hwnd) || IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  const RECT& r = wp->rcNormalPosition;
  SetWindowPos(hwnd, nullptr, r.left, r.top, W(r), H(r), SWP_NOZORDER | SWP_NOACTIVATE);
  if (cmd != SW_HIDE || IsWindowVisible(hwnd)) ShowWindow(hwnd, cmd);
  return TRUE;
}

// ---- text, properties, atoms --------------------------------------------------------------------

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) { return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0; }

int GetWindowTextA(HWND hwnd, LPSTR text, int size) {
  if (!text || size <= 0) return 0;
  text[0] = 0;
  return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string PropKey(LPCSTR name) {
  if (!name) return "";
  if (IS_INTRESOURCE(name)) {
    // A global atom names the same property as its text.
    ATOM atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (const auto& a : S().atoms)
      if (a.second.first == atom) return a.first;
    return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  }
  return Lower(name);
}
}  // namespace

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  std::string key = PropKey(name);
  if (!w || key.empty()) return FALSE;
  for (auto& p : w->props)
    if (p.first == key) {
      p.second = data;
      return TRUE;
    }
  w->props.emplace_back(key, data);
  return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  std::string key = PropKey(name);
  for (auto& p : w->props)
    if (p.first == key) return p.second;
  return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  std::string key = PropKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == key) {
      HANDLE h = it->second;
      w->props.erase(it);
      return h;
    }
  return nullptr;
}

ATOM GlobalAddAtomA(LPCSTR name) {
  if (!name) return 0;
  if (IS_INTRESOURCE(name)) return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  Lock lock(Mu());
  std::string key = Lower(name);
  if (key.empty() || key.size() > 255) return 0;
  auto it = S().atoms.find(key);
  if (it != S().atoms.end()) {
    it->second.second++;
    return it->second.first;
  }
  if (S().nextGlobalAtom == 0) return 0;  // used up
  ATOM a = S().nextGlobalAtom++;
  S().atoms[key] = {a, 1};
  S().atomNames[a] = name;
  return a;
}

ATOM GlobalFindAtomA(LPCSTR name) {
  if (!name) return 0;
  if (IS_INTRESOURCE(name)) return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  Lock lock(Mu());
  auto it = S().atoms.find(Lower(name));
  return it == S().atoms.end() ? 0 : it->second.first;
}

ATOM GlobalDeleteAtom(ATOM atom) {
  Lock lock(Mu());
  for (auto it = S().atoms.begin(); it != S().atoms.end(); ++it)
    if (it->second.first == atom) {
      if (--it->second.second <= 0) {
        S().atomNames.erase(atom);
        S().atoms.erase(it);
      }
      return 0;
    }
  return atom;
}

UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  Lock lock(Mu());
  for (auto& a : S().atoms)
    if (a.second.first == atom) {
      auto named = S().atomNames.find(atom);
      const std::string& text = named != S().atomNames.end() ? named->second : a.first;
      size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
      std::memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      return static_cast<UINT>(n);
    }
  return 0;
}

// ---- activation, enabling, focus, capture -------------------------------------------------------------

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
  }
  if (wasDisabled == !enable) return wasDisabled;
  if (!enable) Send(hwnd, WM_CANCELMODE, 0, 0);
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return wasDisabled;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  if (!enable) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (hwnd && (!w || w->thread != GetCurrentThreadId())) return nullptr;
    if (w) hwnd = TopOf(w)->h;
    old = Me().active;
    if (old == hwnd) return old;
    Me().active = hwnd;
    if (Window* tw = Find(hwnd)) {
      if (Window* o = Find(tw->owner)) o->lastActivePopup = hwnd;
      auto& tl = S().topLevels;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.insert(tl.begin(), hwnd);
      KeepOwnedAbove(hwnd);
    }
  }
  if (old && IsWindow(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd && IsWindow(hwnd)) {
    Send(hwnd, WM_NCACTIVATE, TRUE, 0);
    Send(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd)), reinterpret_cast<LPARAM>(old));
  }
  if (!hwnd) {
    HWND f = GetFocus();
    if (f) SetFocus(nullptr);
  }
  return old;
}

HWND GetActiveWindow() {
  Lock lock(Mu());
  return Me().active;
}

BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) != hwnd || GetActiveWindow() == hwnd; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND GetLastActivePopup(HWND owner) {
  Lock lock(Mu());
  Window* w = Find(owner);
  if (!w) return nullptr;
  if (w->lastActivePopup && Find(w->lastActivePopup) && VisibleChain(Find(w->lastActivePopup))) return w->lastActivePopup;
  return owner;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  HWND top = nullptr;
  {
    Lock lock(Mu());
    ThreadState& ts = Me();
    old = ts.focus;
    if (hwnd) {
      Window* w = Find(hwnd);
      if (!w || w->thread != GetCurrentThreadId() || w->destroying) return nullptr;
      if (!VisibleChain(w) || !EnabledChain(w)) return nullptr;
      top = TopOf(w)->h;
    }
    if (old == hwnd) return old;
  }
  if (top && GetActiveWindow() != top) {
    SetActiveWindow(top);  // activation may already have focused something
    Lock lock(Mu());
    old = Me().focus;
    if (old == hwnd) return old;
  }
  {
    Lock lock(Mu());
    Me().focus = hwnd;
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  bool stillFocus;
  {
    Lock lock(Mu());
    stillFocus = Me().focus == hwnd;
  }
  if (hwnd && stillFocus && IsWindow(hwnd)) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  Lock lock(Mu());
  return Me().focus;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || w->thread != GetCurrentThreadId()) return nullptr;
    old = Me().capture;
    Me().capture = hwnd;
    // A window of another top-level window took the mouse (a menu's loop): the next click starts
    // a new double click. A parent taking it for its child's click keeps it.
    if (Me().clickHwnd != nullptr && Me().clickHwnd != hwnd) {
      Window* clicked = Find(Me().clickHwnd);
      if (clicked == nullptr || TopOf(clicked) != TopOf(w)) Me().clickHwnd = nullptr;
    }
  }
  if (old && old != hwnd && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    Lock lock(Mu());
    old = Me().capture;
    Me().capture = nullptr;
  }
  if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  Lock lock(Mu());
  return Me().capture;
}

// ---- painting ---------------------------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  const BOOL done = RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
  // From another thread (a meter's poll): the owner may be waiting for messages and would not see
  // the paint; a message posted to it wakes it.
  if (done && hwnd != nullptr) {
    const DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
    if (owner != 0 && owner != GetCurrentThreadId()) PostMessageA(hwnd, WM_NULL, 0, 0);
  }
  return done;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) { return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN); }
BOOL ValidateRgn(HWND hwnd, HRGN rgn) { return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE | RDW_NOCHILDREN); }

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
  bool needErase, empty;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->update.Box();
    empty = w->update.Empty();
    needErase = w->erase;
  }
  if (erase && needErase && !empty) RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASENOW | RDW_NOCHILDREN);
  return !empty;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  RegionData r;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return ERROR;
    r = w->update;
  }
  auto reg = gdi::LookupAs<gdi::Region>(rgn, gdi::Kind::Region);
  if (!reg) return ERROR;
  {
    std::lock_guard<gdi::GdiMutex> lock(gdi::GdiLock());
    reg->data = r;
  }
  if (erase) GetUpdateRect(hwnd, nullptr, TRUE);
  return r.Kind();
}

namespace {

std::shared_ptr<WindowSurface> SurfaceOf(HWND h, gdi::WindowTarget* target, bool client, const RegionData* limit,
                                          DrawRecorder** recorder) {
  Lock lock(Mu());
  Window* w = Find(h);
  if (!w) return nullptr;
  Window* t = TopOf(w);
  RegionData vis = VisibleInStore(w, client);
  POINT o = client ? POINT{ClientInStore(w).left, ClientInStore(w).top} : POINT{WindowInStore(w).left, WindowInStore(w).top};
  vis.Offset(-o.x, -o.y);
  if (limit) vis &= *limit;
  target->store = t->surface;
  target->origin = o;
  target->visible = vis;
  *recorder = w->recorder;
  return t->surface;
}

HDC MakeDc(HWND h, bool client, const RegionData* limit) {
  gdi::WindowTarget target;
  DrawRecorder* rec = nullptr;
  if (!SurfaceOf(h, &target, client, limit, &rec)) return nullptr;
  return gdi::NewWindowDc(h, std::move(target), rec);
}

// Sends WM_ERASEBKGND through a DC limited to the update region, when erasing is pending.
bool EraseNow(HWND h, HDC dc) { return Send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0; }

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  std::memset(ps, 0, sizeof *ps);
  bool nc;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    nc = w->ncPaint;
    w->ncPaint = false;
  }
  if (nc) Send(hwnd, WM_NCPAINT, 1, 0);
  RegionData update;
  bool erase;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    update = w->update;
    update.IntersectRect(ClientLocal(w));
    erase = w->erase;
    w->update.Clear();
    w->erase = false;
    w->internalPaint = false;
  }
  HDC dc = MakeDc(hwnd, true, &update);
  ps->hdc = dc;
  ps->rcPaint = update.Box();
  ps->fErase = FALSE;
  if (erase && dc) ps->fErase = EraseNow(hwnd, dc) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) DeleteDC(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  if (!hwnd || IsDesktop(hwnd)) return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  return MakeDc(hwnd, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd || IsDesktop(hwnd)) return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  return MakeDc(hwnd, false, nullptr);
}

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

BOOL UpdateWindow(HWND hwnd) {
  bool need;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    need = VisibleChain(w) && (!w->update.Empty() || w->internalPaint || w->ncPaint);
  }
  if (need) Send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

namespace {
void UpdateTree(HWND h, bool children, bool eraseOnly) {
  if (eraseOnly) {
    bool erase, nc;
    RegionData update;
    {
      Lock lock(Mu());
      Window* w = Find(h);
      if (!w) return;
      erase = w->erase && !w->update.Empty();
      nc = w->ncPaint;
      w->ncPaint = false;
      update = w->update;
      w->erase = false;
    }
    if (nc) Send(h, WM_NCPAINT, 1, 0);
    if (erase) {
      HDC dc = MakeDc(h, true, &update);
      if (dc) {
        EraseNow(h, dc);
        DeleteDC(dc);
      }
    }
  } else {
    UpdateWindow(h);
  }
  if (!children) return;
  std::vector<HWND> kids;
  {
    Lock lock(Mu());
    if (Window* w = Find(h)) kids = w->children;
  }
  for (HWND c : kids) UpdateTree(c, true, eraseOnly);
}
}  // namespace

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  std::vector<HWND> targets;
  {
    Lock lock(Mu());
    if (!hwnd || IsDesktop(hwnd)) {
      for (HWND t : S().topLevels) targets.push_back(t);
      flags |= RDW_ALLCHILDREN;
    } else {
      if (!Find(hwnd)) return FALSE;
      targets.push_back(hwnd);
    }
    RegionData area;
    bool whole = !rect && !rgn;
    if (rgn) {
      auto r = gdi::LookupAs<gdi::Region>(rgn, gdi::Kind::Region);
      if (r) {
        std::lock_guard<gdi::GdiMutex> glock(gdi::GdiLock());
        area = r->data;
      }
    } else if (rect) {
      area.Set(*rect);
    }
    for (HWND h : targets) {
      Window* w = Find(h);
      if (!w) continue;
      RegionData a = whole ? RegionData(ClientLocal(w)) : area;
      if (flags & RDW_INVALIDATE) {
        InvalidateImpl(w, a, flags & RDW_ERASE, flags & RDW_FRAME, flags);
        if (flags & RDW_INTERNALPAINT) w->internalPaint = true, PaintChanged();
      } else if (flags & RDW_VALIDATE) {
        ValidateImpl(w, whole ? nullptr : &a, flags);
      } else if (flags & RDW_INTERNALPAINT) {
        w->internalPaint = true;
        PaintChanged();
      }
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    bool children = (flags & RDW_ALLCHILDREN) != 0;
    for (HWND h : targets) UpdateTree(h, children, !(flags & RDW_UPDATENOW));
    PresentAll();
  }
  return TRUE;
}

BOOL LockWindowUpdate(HWND hwnd) {
  HWND unlocked = nullptr;
  {
    Lock lock(Mu());
    if (hwnd) {
      if (S().locked || !Find(hwnd)) return FALSE;
      S().locked = hwnd;
      return TRUE;
    }
    unlocked = S().locked;
    S().locked = nullptr;
  }
  if (unlocked) RedrawWindow(unlocked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return TRUE;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect) {
  RECT client;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    client = ClientLocal(w);
  }
  RECT src = scrollRect ? *scrollRect : client;
  RECT clip = clipRect ? *clipRect : client;
  IntersectRect(&clip, &clip, &client);
  // Move the pixels.
  HDC dc = GetDC(hwnd);
  if (dc) {
    HRGN r = CreateRectRgnIndirect(&clip);
    SelectClipRgn(dc, r);
    DeleteObject(r);
    BitBlt(dc, src.left + dx, src.top + dy, W(src), H(src), dc, src.left, src.top, SRCCOPY);
    ReleaseDC(hwnd, dc);
  }
  // What the move uncovered needs painting.
  RegionData exposed(src);
  RECT moved = src;
  OffsetRect(&moved, dx, dy);
  exposed.SubtractRect(moved);
  exposed.IntersectRect(clip);
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Pending invalid areas move along with the pixels.
    RegionData upd = w->update;
    upd.Offset(dx, dy);
    w->update = upd;
    PaintChanged();
    InvalidateImpl(w, exposed, true, false, RDW_NOCHILDREN);
    // Children move along. Where the parent does not clip them its pixels held theirs, which the
    // move took along: only a child the move uncovered paints again. A parent that clips them
    // moved none of their pixels: they all paint, and the parent where they stood.
    // Children outside the client area before and after need nothing: one scrolled in later
    // is uncovered by that scroll.
    const bool clipsChildren = (w->style & WS_CLIPCHILDREN) != 0;
    RECT seen{};
    if (!scrollRect)
      for (HWND c : w->children)
        if (Window* cw = Find(c)) {
          const bool shownBefore = ::IntersectRect(&seen, &cw->rect, &client) != FALSE;
          if (clipsChildren && shownBefore && (cw->style & WS_VISIBLE))
            InvalidateImpl(w, RegionData(cw->rect), true, false, RDW_NOCHILDREN);
          OffsetRect(&cw->rect, dx, dy);
          LayoutChanged();
          const bool shownAfter = ::IntersectRect(&seen, &cw->rect, &client) != FALSE;
          if (clipsChildren ? shownAfter : exposed.Intersects(cw->rect)) InvalidateAll(cw);
        }
  }
  return TRUE;
}

// ---- timers ---------------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  EnsureUiThread();
  Lock lock(Mu());
  if (hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->thread != GetCurrentThreadId()) return 0;
  }
  ThreadState& ts = Me();
  UINT interval = std::max<UINT>(elapse, 10);
  std::uint64_t now = GetTickCount64();
  if (hwnd) {
    for (Timer& t : ts.timers)
      if (t.hwnd == hwnd && t.id == id) {
        t.interval = interval;
        t.due = now + interval;
        t.proc = proc;
        return id ? id : 1;
      }
  } else {
    id = ts.nextTimerId++;
    if (ts.nextTimerId == 0) ts.nextTimerId = 1;
  }
  ts.timers.push_back(Timer{hwnd, id, interval, now + interval, proc, false});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  Lock lock(Mu());
  ThreadState& ts = Me();
  auto it = std::find_if(ts.timers.begin(), ts.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == ts.timers.end()) return FALSE;
  ts.timers.erase(it);
  return TRUE;
}

// ---- keys, cursor ----------------------------------------------------------------------------------------

namespace {
BYTE CombinedKey(const BYTE* keys, int vk) {
  switch (vk) {
    case VK_SHIFT: return keys[VK_SHIFT] | keys[VK_LSHIFT] | keys[VK_RSHIFT];
    case VK_CONTROL: return keys[VK_CONTROL] | keys[VK_LCONTROL] | keys[VK_RCONTROL];
    case VK_MENU: return keys[VK_MENU] | keys[VK_LMENU] | keys[VK_RMENU];
    default: return keys[vk & 0xFF];
  }
}
}  // namespace

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  Lock lock(Mu());
  BYTE k = CombinedKey(Me().keys, vk);
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
  kv::ui::input::Key(vk, scan, (flags & KEYEVENTF_KEYUP) == 0, std::string());
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  Lock lock(Mu());
  return static_cast<SHORT>((CombinedKey(S().asyncKeys, vk) & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  Lock lock(Mu());
  *point = S().cursorPos;
  return TRUE;
}

// With the lock held: the point moved inside the clip rectangle, if one is set.
POINT Clipped(POINT p) {
  if (!S().clipOn) return p;
  const RECT& r = S().clipRect;
  p.x = std::max(r.left, std::min(p.x, r.right - 1));
  p.y = std::max(r.top, std::min(p.y, r.bottom - 1));
  return p;
}

BOOL SetCursorPos(int x, int y) {
  POINT p{x, y};
  {
    Lock lock(Mu());
    p = Clipped(p);
  }
  Backend().WarpPointer(p);
  input::MouseMove(p);
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  HWND top = nullptr;
  RECT clip{0, 0, 0, 0};
  POINT before{0, 0};
  POINT after{0, 0};
  {
    Lock lock(Mu());
    if (rect == nullptr) {
      S().clipOn = false;
    } else {
      const ScreenInfo scr = GetScreenInfo();
      clip.left = std::max(static_cast<LONG>(0), static_cast<LONG>(std::min(rect->left, rect->right)));
      clip.top = std::max(static_cast<LONG>(0), static_cast<LONG>(std::min(rect->top, rect->bottom)));
      clip.right = std::min(static_cast<LONG>(scr.width), static_cast<LONG>(std::max(rect->left, rect->right)));
      clip.bottom = std::min(static_cast<LONG>(scr.height), static_cast<LONG>(std::max(rect->top, rect->bottom)));
      // An empty rectangle still holds the pointer at one point.
      if (clip.right <= clip.left) clip.right = clip.left + 1;
      if (clip.bottom <= clip.top) clip.bottom = clip.top + 1;
      S().clipOn = true;
      S().clipRect = clip;
      HWND holder = Me().capture ? Me().capture : Me().focus;
      if (Window* t = TopOf(Find(holder))) top = t->h;
      before = S().cursorPos;
      after = Clipped(before);
    }
  }
  Backend().ConfinePointer(top, rect != nullptr ? &clip : nullptr);
  if (rect != nullptr && (after.x != before.x || after.y != before.y)) {
    Backend().WarpPointer(after);
    input::MouseMove(after);
  }
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (rect == nullptr) return FALSE;
  Lock lock(Mu());
  if (S().clipOn) {
    *rect = S().clipRect;
  } else {
    const ScreenInfo scr = GetScreenInfo();
    *rect = RECT{0, 0, scr.width, scr.height};
  }
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  bool leaveNow = false;
  {
    Lock lock(Mu());
    ThreadState& ts = Me();
    if (track->dwFlags & TME_CANCEL) {
      if ((track->dwFlags & TME_LEAVE) && ts.trackLeave == track->hwndTrack) ts.trackLeave = nullptr;
      return TRUE;
    }
    Window* w = Find(track->hwndTrack);
    if (!w) return FALSE;
    if (track->dwFlags & TME_LEAVE) {
      HWND under = S().underMouse;
      if (under != track->hwndTrack) leaveNow = true;  // already outside: the leave comes at once
      else ts.trackLeave = track->hwndTrack;
    }
  }
  if (leaveNow) PostMessageA(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

namespace {
std::atomic<int> g_beeps{0};
}  // namespace

BOOL MessageBeep(UINT) {
  g_beeps.fetch_add(1, std::memory_order_relaxed);
  Backend().Beep();
  return TRUE;
}

namespace {
std::atomic<int> g_cursorCount{0};
}  // namespace

int ShowCursor(BOOL show) {
  const int before = g_cursorCount.fetch_add(show ? 1 : -1);
  const int after = before + (show ? 1 : -1);
  if ((before < 0) != (after < 0)) Backend().SetPointerHidden(after < 0);
  return after;
}

int kv::ui::testing::CursorShowCount() { return g_cursorCount.load(); }

int kv::ui::testing::BeepCount() { return g_beeps.load(std::memory_order_relaxed); }

namespace {
struct CursorRecord {
  int id;
  std::string name;  // a registered picture's name, with the picture
  std::shared_ptr<const kv::ui::CursorPicture> picture;
};
std::map<int, std::unique_ptr<CursorRecord>>& Cursors() {
  static std::map<int, std::unique_ptr<CursorRecord>> m;
  return m;
}
std::string UpperName(const char* name) {
  std::string s(name);
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
struct NamedCursor {
  std::shared_ptr<const kv::ui::CursorPicture> picture;
  std::unique_ptr<CursorRecord> record;  // made on the first load
};
std::map<std::string, NamedCursor>& NamedCursors() {
  static std::map<std::string, NamedCursor> m;
  return m;
}
}  // namespace

namespace kv::ui {
bool RegisterCursorResource(const char* name, CursorPicture picture) {
  if (name == nullptr || *name == 0 || picture.width <= 0 || picture.height <= 0 || picture.width > 256 || picture.height > 256 ||
      picture.argb.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
    return false;
  picture.hotSpot.x = std::clamp<LONG>(picture.hotSpot.x, 0, picture.width - 1);
  picture.hotSpot.y = std::clamp<LONG>(picture.hotSpot.y, 0, picture.height - 1);
  Lock lock(Mu());
  NamedCursor& n = NamedCursors()[UpperName(name)];
  if (n.record) return false;  // handed out already: its picture stays
  n.picture = std::make_shared<const CursorPicture>(std::move(picture));
  return true;
}

std::string CursorName(HCURSOR cursor) {
  if (!cursor) return {};
  Lock lock(Mu());
  return reinterpret_cast<CursorRecord*>(cursor)->name;
}
}  // namespace kv::ui

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  Lock lock(Mu());
  if (name != nullptr && !IS_INTRESOURCE(name)) {
    const std::string key = UpperName(name);
    auto found = NamedCursors().find(key);
    if (found != NamedCursors().end() && found->second.picture) {
      NamedCursor& n = found->second;
      if (!n.record) n.record = std::make_unique<CursorRecord>(CursorRecord{32512 + 0x10000, key, n.picture});
      return reinterpret_cast<HCURSOR>(n.record.get());
    }
  }
  int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : 32512;
  if (instance || id < 32512 || id > 32651) id = id + 0x10000;  // a program's own cursor without a picture: an arrow
  auto& c = Cursors()[id];
  if (!c) c = std::make_unique<CursorRecord>(CursorRecord{id, {}, nullptr});
  return reinterpret_cast<HCURSOR>(c.get());
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  int id = 0;
  std::string name;
  std::shared_ptr<const kv::ui::CursorPicture> picture;
  {
    Lock lock(Mu());
    old = S().cursor;
    S().cursor = cursor;
    if (cursor) {
      const auto* record = reinterpret_cast<CursorRecord*>(cursor);
      id = record->id;
      name = record->name;
      picture = record->picture;
    }
    if (id >= 0x10000) id = 32512;
  }
  if (old == cursor) return old;
  if (picture) {
    Backend().SetCursorPicture(name, *picture);
  } else {
    Backend().SetCursorShape(id);
  }
  return old;
}

HCURSOR GetCursor() {
  Lock lock(Mu());
  return S().cursor;
}

namespace kv::ui {
int CursorId(HCURSOR cursor) {
  if (!cursor) return 0;
  Lock lock(Mu());
  int id = reinterpret_cast<CursorRecord*>(cursor)->id;
  return id >= 0x10000 ? id - 0x10000 : id;
}
}  // namespace kv::ui

// ---- the thread hook: timers, paints, presentation ------------------------------------------------------

namespace kv::ui {

namespace {

void CollectPaints(Window* w, std::vector<HWND>& out) {
  if (!(w->style & WS_VISIBLE)) return;
  if (!w->paintPosted && (!w->update.Empty() || w->internalPaint || w->ncPaint)) out.push_back(w->h);
  for (HWND c : w->children)
    if (Window* cw = Find(c)) CollectPaints(cw, out);
}

void PostPaints(DWORD thread) {
  std::vector<HWND> paints;
  {
    Lock lock(Mu());
    // Nothing changed since the last look: nothing new to paint (the walk over every window
    // would make a loop that delivers n paints cost n * n).
    ThreadState& ts = TS(thread);
    if (ts.paintChangesSeen == S().paintChanges) return;
    ts.paintChangesSeen = S().paintChanges;
    // Bottom-most top-level windows first, each window before its children.
    for (auto it = S().topLevels.rbegin(); it != S().topLevels.rend(); ++it) {
      Window* w = Find(*it);
      if (w && w->thread == thread) CollectPaints(w, paints);
    }
    for (HWND h : paints) Find(h)->paintPosted = true;
  }
  for (HWND h : paints) {
    MSG m{h, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
    if (!kv::PostToThreadQueue(thread, m)) {
      Lock lock(Mu());
      if (Window* w = Find(h)) w->paintPosted = false, PaintChanged();
    }
  }
}

DWORD PostTimers(DWORD thread) {
  std::vector<MSG> due;
  DWORD wait = INFINITE;
  {
    Lock lock(Mu());
    std::uint64_t now = GetTickCount64();
    for (Timer& t : TS(thread).timers) {
      if (t.pending) continue;
      if (t.due <= now) {
        t.pending = true;
        t.due = now + t.interval;
        due.push_back(MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), S().cursorPos});
      } else {
        wait = std::min<DWORD>(wait, static_cast<DWORD>(std::min<std::uint64_t>(t.due - now, 0x7FFFFFFF)));
      }
    }
  }
  for (const MSG& m : due) kv::PostToThreadQueue(thread, m);
  return wait;
}

DWORD PollThread() {
  Backend().Poll();
  DWORD thread = GetCurrentThreadId();
  DWORD wait = PostTimers(thread);
  PresentAll();
  PostPaints(thread);
  return wait;
}

}  // namespace

int BackendGeneration();  // display.cpp

void AwaitPlaced(HWND hwnd) {
  if (!IsWindow(hwnd) || !IsWindowVisible(hwnd) || IsIconic(hwnd)) return;
  Backend().AwaitManaged(hwnd);
  PollThread();
}

void EnsureUiThread() {
  {
    Lock lock(Mu());
    ThreadState& ts = Me();
    int gen = BackendGeneration();
    if (ts.hooked && ts.hookGeneration == gen) return;
    ts.hooked = true;
    ts.hookGeneration = gen;
    EnsureDesktop();
  }
  kv::EnsureThreadQueue();
  kv::SetQueueWaitHook(Backend().Fd(), [] { return PollThread(); });
}

void PresentAll() {
  std::vector<std::pair<HWND, std::shared_ptr<WindowSurface>>> tops;
  {
    Lock lock(Mu());
    DWORD me = GetCurrentThreadId();
    for (HWND t : S().topLevels)
      if (Window* w = Find(t); w && w->thread == me && w->surface) tops.emplace_back(t, w->surface);
  }
  for (auto& t : tops) {
    RECT dirty;
    if (!t.second->TakeDirty(&dirty)) continue;
    Surface s = t.second->Lock();
    Backend().Present(t.first, s, dirty);
    t.second->Unlock(nullptr);
  }
}

void SetWindowRecorderImpl(HWND hwnd, DrawRecorder* recorder) {
  Lock lock(Mu());
  if (Window* w = Find(hwnd)) w->recorder = recorder;
}

// Window layer hook of SetSysColors.
void NotifySysColorChange() {
  std::vector<HWND> tops;
  {
    Lock lock(Mu());
    DWORD me = GetCurrentThreadId();
    for (HWND t : S().topLevels)
      if (Window* w = Find(t); w && w->thread == me) tops.push_back(t);
  }
  for (HWND t : tops) Send(t, WM_SYSCOLORCHANGE, 0, 0);
}

// ---- reading pixels back ------------------------------------------------------------------------------

bool ReadWindowPixels(HWND hwnd, bool client, std::vector<std::uint32_t>& px, int& w, int& h) {
  std::shared_ptr<WindowSurface> surf;
  RECT area;
  {
    Lock lock(Mu());
    Window* win = Find(hwnd);
    if (!win || IsDesktop(hwnd)) return false;
    surf = TopOf(win)->surface;
    area = client ? ClientInStore(win) : WindowInStore(win);
  }
  w = W(area);
  h = H(area);
  px.assign(static_cast<size_t>(std::max(0, w)) * std::max(0, h), 0);
  Surface s = surf->Lock();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = area.left + x, sy = area.top + y;
      if (sx >= 0 && sy >= 0 && sx < s.width && sy < s.height) px[static_cast<size_t>(y) * w + x] = s.At(sx, sy) & 0xFFFFFF;
    }
  surf->Unlock(nullptr);
  return true;
}

// ---- input from the display -------------------------------------------------------------------------

namespace input {

namespace {

UINT MouseKeys() {
  const BYTE* k = S().asyncKeys;
  UINT mk = 0;
  if (k[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (CombinedKey(k, VK_SHIFT) & 0x80) mk |= MK_SHIFT;
  if (CombinedKey(k, VK_CONTROL) & 0x80) mk |= MK_CONTROL;
  return mk;
}

// To h's thread; the message names `as` in place of h when given.
void PostTo(HWND h, UINT m, WPARAM w, LPARAM l, HWND as = nullptr) {
  DWORD thread;
  POINT pt;
  {
    Lock lock(Mu());
    Window* win = Find(h);
    if (!win) return;
    thread = win->thread;
    pt = S().cursorPos;
  }
  MSG msg{as ? as : h, m, w, l, GetTickCount(), pt, kv::kFromInput};
  kv::PostToThreadQueue(thread, msg);
}

bool OwnedByMe(HWND h) {
  Lock lock(Mu());
  Window* w = Find(h);
  return w && w->thread == GetCurrentThreadId();
}

// The mouse moved onto `now`: a tracked window it left gets WM_MOUSELEAVE.
void UpdateUnderMouse(HWND now) {
  std::vector<HWND> leave;
  {
    Lock lock(Mu());
    S().underMouse = now;
    for (auto& t : S().threads)
      if (t.second.trackLeave && t.second.trackLeave != now) {
        leave.push_back(t.second.trackLeave);
        t.second.trackLeave = nullptr;
      }
  }
  for (HWND h : leave) PostTo(h, WM_MOUSELEAVE, 0, 0);
}

// Where mouse input at a screen point goes: the capture window, else the window under it.
// Returns the target and its hit-test code (HTCLIENT under capture).
HWND Target(POINT screen, int* hit) {
  HWND capture = nullptr;
  {
    Lock lock(Mu());
    for (auto& t : S().threads)
      if (t.second.capture && Find(t.second.capture)) {
        capture = t.second.capture;
        break;
      }
  }
  if (capture) {
    *hit = HTCLIENT;
    return capture;
  }
  {
    Lock lock(Mu());
    if (S().pendingPress && Find(S().pendingPress)) {
      *hit = HTCLIENT;
      return S().pendingPress;
    }
  }
  HWND h;
  {
    Lock lock(Mu());
    h = WindowAt(screen, false);
  }
  if (!h) return nullptr;
  *hit = OwnedByMe(h) ? static_cast<int>(static_cast<LRESULT>(Send(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y))))
                      : DefaultHitTest(h, screen);
  if (*hit == HTTRANSPARENT) {
    HWND p = GetParent(h);
    if (p && (GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) {
      h = p;
      *hit = DefaultHitTest(h, screen);
    }
  }
  Lock lock(Mu());
  Window* w = Find(h);
  if (w && !EnabledChain(w)) *hit = HTERROR;
  return h;
}

void SetCursorFor(HWND h, int hit, UINT mouseMsg) {
  if (!OwnedByMe(h)) return;
  Send(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(hit, mouseMsg));
}

}  // namespace

void MouseMove(POINT screen) {
  {
    Lock lock(Mu());
    screen = Clipped(screen);
    S().cursorPos = screen;
  }
  int hit = HTNOWHERE;
  HWND h = Target(screen, &hit);
  UpdateUnderMouse(h);
  if (!h) return;
  SetCursorFor(h, hit, WM_MOUSEMOVE);
  if (hit == HTERROR) return;
  UINT mk;
  {
    Lock lock(Mu());
    mk = MouseKeys();
  }
  if (hit == HTCLIENT) {
    POINT p = screen;
    ScreenToClient(h, &p);
    PostTo(h, WM_MOUSEMOVE, mk, MAKELPARAM(p.x, p.y));
  } else {
    PostTo(h, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
  }
}

void MouseButton(POINT screen, int button, bool down) {
  static const UINT vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT ups[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static const UINT dbls[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  if (button < 0 || button > 2) return;
  {
    Lock lock(Mu());
    screen = Clipped(screen);
    S().cursorPos = screen;
    if (down) S().asyncKeys[vks[button]] |= 0x80;
    else S().asyncKeys[vks[button]] &= 0x7F;
  }
  int hit = HTNOWHERE;
  HWND h = Target(screen, &hit);
  UpdateUnderMouse(h);
  if (!h) return;
  SetCursorFor(h, hit, down ? downs[button] : ups[button]);
  if (hit == HTERROR) return;
  if (down && OwnedByMe(h)) {
    // Clicking an inactive top-level window activates it (unless a procedure says otherwise).
    // A click on a child window asks too, also in the active window: frames use it to switch
    // their active view or child frame.
    HWND top = GetAncestor(h, GA_ROOT);
    if (top && (top != GetActiveWindow() || h != top)) {
      bool inactive = top != GetActiveWindow();
      LRESULT ma = Send(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, downs[button]));
      if (inactive && (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT)) SetActiveWindow(top);
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return;
      if (!IsWindow(h)) return;
    }
  }
  UINT msg = down ? downs[button] : ups[button];
  UINT mk;
  POINT p = screen;
  bool client = hit == HTCLIENT;
  if (client) ScreenToClient(h, &p);
  {
    Lock lock(Mu());
    mk = MouseKeys();
    if (down) {
      ThreadState& ts = Me();
      DWORD now = GetTickCount();
      Window* w = Find(h);
      bool dblClass = w && (w->cls->style & CS_DBLCLKS);
      int dx = std::abs(screen.x - ts.clickPos.x), dy = std::abs(screen.y - ts.clickPos.y);
      bool dbl = ts.clickHwnd == h && ts.clickButton == button && now - ts.clickTime <= GetDoubleClickTime() &&
                 dx <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 && dy <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      if (dbl && (dblClass || !client)) {
        msg = dbls[button];
        ts.clickHwnd = nullptr;  // a third click starts again
        ts.clickButton = -1;
      } else {
        ts.clickHwnd = h;
        ts.clickButton = button;
        ts.clickTime = now;
        ts.clickPos = screen;
      }
    }
  }
  {
    // Held from the press until the release is on its way.
    Lock lock(Mu());
    S().pendingPress = down && client ? h : nullptr;
  }
  if (client) {
    PostTo(h, msg, mk, MAKELPARAM(p.x, p.y));
  } else {
    PostTo(h, msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
  }
  if (!down && button == 1 && client) {
    // The context menu follows the right button's release.
    POINT sp = screen;
    PostTo(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(sp.x, sp.y));
  }
}

void MouseWheel(POINT screen, int delta) {
  HWND target;
  UINT mk;
  {
    Lock lock(Mu());
    S().cursorPos = screen;
    target = nullptr;
    for (auto& t : S().threads)
      if (t.second.focus && Find(t.second.focus)) target = t.second.focus;
    if (!target) target = WindowAt(screen, true);
    mk = MouseKeys();
  }
  if (target) PostTo(target, WM_MOUSEWHEEL, MAKEWPARAM(mk, delta), MAKELPARAM(screen.x, screen.y));
}

void PointerLeft() { UpdateUnderMouse(nullptr); }

void PointerLeft(POINT screen) {
  {
    Lock lock(Mu());
    S().cursorPos = screen;
  }
  UpdateUnderMouse(nullptr);
}

namespace {
// The focus window, or the active one; with Mu() held.
HWND KeyTargetLocked() {
  HWND target = nullptr;
  for (auto& t : S().threads) {
    if (t.second.focus && Find(t.second.focus)) target = t.second.focus;
    else if (!target && t.second.active && Find(t.second.active)) target = t.second.active;
  }
  return target;
}

HWND KeyTarget() {
  Lock lock(Mu());
  return KeyTargetLocked();
}

const bool kKeyTargetResolver = (kv::SetInputFocusResolver(&KeyTarget), true);

// A client mouse message queued before this thread took the capture goes to the capture window,
// at the screen point it came in at: a drag whose moves were queued right behind its press follows
// the window that took the mouse.
void RetargetMouse(MSG* msg) {
  HWND capture = nullptr;
  {
    Lock lock(Mu());
    capture = Me().capture;
    if (!capture || capture == msg->hwnd || !Find(capture)) return;
  }
  POINT p = msg->pt;
  ScreenToClient(capture, &p);
  msg->hwnd = capture;
  msg->lParam = MAKELPARAM(p.x, p.y);
}

const bool kMouseTargetResolver = (kv::SetMouseTargetResolver(&RetargetMouse), true);

bool IsModifierKey(UINT vk) {
  switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU: return true;
    default: return false;
  }
}

// One key message to the focus window (or the active one), with the key state kept.
void PostKey(UINT vk, UINT scan, bool down, std::uint64_t typed) {
  HWND target = nullptr;
  bool alt, previous;
  {
    Lock lock(Mu());
    BYTE& k = S().asyncKeys[vk];
    previous = (k & 0x80) != 0;
    if (down) {
      if (!previous) k ^= 0x01;
      k |= 0x80;
    } else {
      k &= 0x7F;
    }
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) S().asyncKeys[VK_SHIFT] = down ? (S().asyncKeys[VK_SHIFT] | 0x80) : (S().asyncKeys[VK_SHIFT] & 0x7F);
    alt = (CombinedKey(S().asyncKeys, VK_MENU) & 0x80) != 0;
    target = KeyTargetLocked();
    // Two clicks with a typed key between them are two clicks, not a double click (a modifier
    // held for the double click does not count).
    if (down && !IsModifierKey(vk)) Me().clickHwnd = nullptr;
  }
  if (!target) return;
  bool sys = alt || vk == VK_F10 || vk == VK_MENU;
  bool ctrl;
  {
    Lock lock(Mu());
    ctrl = (CombinedKey(S().asyncKeys, VK_CONTROL) & 0x80) != 0;
  }
  if (ctrl && vk != VK_MENU) sys = false;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM l = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
  if (alt) l |= KF_ALTDOWN_BIT;
  if (previous) l |= KF_REPEAT_BIT;
  if (!down) l |= KF_UP_BIT | KF_REPEAT_BIT;
  if (down) l |= static_cast<LPARAM>(typed << KF_TEXT_SHIFT);
  // The window is chosen when the key is taken from the queue: a click ahead of it in the queue
  // may still move the focus.
  PostTo(target, msg, vk, l, kv::kInputFocusWindow);
}
}  // namespace

void Key(UINT vk, UINT scan, bool down, const std::string& text) {
  if (vk > 255) return;
  std::vector<std::uint32_t> chars = down ? Utf8ToCodePoints(text) : std::vector<std::uint32_t>{};
  // One character rides on the key itself; a key without a virtual key, or one that typed
  // several characters (an input method's text), hands each character over as a VK_PACKET key.
  bool packets = vk == 0 || chars.size() > 1;
  if (vk) PostKey(vk, scan, down, !down || chars.empty() ? 0 : packets ? kKeyTypesNothing : chars[0] + std::uint64_t{1});
  if (!packets) return;
  for (std::uint32_t cp : chars) {
    PostKey(VK_PACKET, scan, true, cp + std::uint64_t{1});
    PostKey(VK_PACKET, scan, false, 0);
  }
}

void TopLevelConfigured(HWND hwnd, const RECT& rect, bool managerMaximized) {
  RECT cur;
  if (!GetWindowRect(hwnd, &cur) || EqualRect(&cur, &rect)) return;
  if (!OwnedByMe(hwnd)) return;
  // Tell the window the usual way: a position change from outside.
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w) return;
    // A maximised window sized from outside is a normal window of that size from now on, unless
    // a window manager fitted it as a maximised one.
    if (w->show == 2 && !managerMaximized && (W(rect) != W(cur) || H(rect) != H(cur))) w->show = 0;
  }
  SetWindowPos(hwnd, nullptr, rect.left, rect.top, W(rect), H(rect), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TopLevelCloseRequested(HWND hwnd) { PostTo(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

void TopLevelExposed(HWND hwnd, const RECT& rect) {
  std::shared_ptr<WindowSurface> s;
  {
    Lock lock(Mu());
    Window* w = Find(hwnd);
    if (!w || !w->surface) return;
    s = w->surface;
  }
  s->Lock();
  RECT r = rect;
  s->Unlock(&r);
}

}  // namespace input

}  // namespace kv::ui

namespace kv::ui {

bool ThreadHasTimers() {
  Lock lock(Mu());
  return !Me().timers.empty();
}

void SetWindowMenuImpl(HWND hwnd, HMENU menu) {
  Lock lock(Mu());
  if (Window* w = Find(hwnd); w && IsTop(w)) w->menu = menu;
}

HMENU GetWindowMenuImpl(HWND hwnd) {
  Lock lock(Mu());
  Window* w = Find(hwnd);
  return w ? w->menu : nullptr;
}

}  // namespace kv::ui

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/ui/afxole.h"
#include "platform/ui/internal/backend.h"

IMPLEMENT_DYNAMIC(COleDataSource, CCmdTarget)
IMPLEMENT_DYNAMIC(COleDropTarget, CCmdTarget)

// ---- dropped files ---------------------------------------------------------------------------

namespace {

// The block behind an HDROP: a header, then the paths (UTF-8), each ending in a zero, and one
// more zero after the last.
struct DropHeader {
  DWORD offset;  // of the first path
  POINT pt;
  BOOL nonClient;
  BOOL wide;
};

std::vector<std::string> PathsOf(HDROP drop) {
  std::vector<std::string> out;
  auto block = reinterpret_cast<HGLOBAL>(drop);
  SIZE_T size = GlobalSize(block);
  auto* p = static_cast<const char*>(GlobalLock(block));
  if (!p || size < sizeof(DropHeader)) {
    if (p) GlobalUnlock(block);
    return out;
  }
  DropHeader h;
  std::memcpy(&h, p, sizeof h);
  for (SIZE_T at = h.offset; at < size && p[at];) {
    SIZE_T end = at;
    while (end < size && p[end]) ++end;
    out.emplace_back(p + at, end - at);
    at = end + 1;
  }
  GlobalUnlock(block);
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ThisHost() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  LONG ex = GetWindowLongA(hwnd, GWL_EXSTYLE);
  SetWindowLongA(hwnd, GWL_EXSTYLE, accept ? (ex | static_cast<LONG>(WS_EX_ACCEPTFILES)) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES)));
  // The top-level window tells other programs that it takes drops (whether a window under the
  // pointer does is decided when they arrive).
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (accept) kv::ui::Backend().AcceptDrops(top ? top : hwnd);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
  std::vector<std::string> paths = PathsOf(drop);
  if (index == 0xFFFFFFFF) return static_cast<UINT>(paths.size());
  if (index >= paths.size()) return 0;
  const std::string& p = paths[index];
  if (!file || size == 0) return static_cast<UINT>(p.size());
  UINT n = static_cast<UINT>(std::min<size_t>(p.size(), size - 1));
  std::memcpy(file, p.data(), n);
  file[n] = 0;
  return n;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  auto block = reinterpret_cast<HGLOBAL>(drop);
  auto* p = static_cast<const char*>(GlobalLock(block));
  if (!p || GlobalSize(block) < sizeof(DropHeader)) {
    if (p) GlobalUnlock(block);
    return FALSE;
  }
  DropHeader h;
  std::memcpy(&h, p, sizeof h);
  GlobalUnlock(block);
  if (point) *point = h.pt;
  return !h.nonClient;
}

void DragFinish(HDROP drop) { GlobalFree(reinterpret_cast<HGLOBAL>(drop)); }

namespace kv::ui {

std::vector<std::string> LocalPathsFromUriList(const std::string& uriList) {
  std::vector<std::string> out;
  if (uriList.size() > kMaxDropBytes) return out;
  std::string host = ThisHost();
  size_t at = 0;
  while (at < uriList.size() && out.size() < kMaxDropFiles) {
    size_t end = uriList.find('\n', at);
    if (end == std::string::npos) end = uriList.size();
    std::string line = uriList.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 7, "file://") != 0) continue;
    size_t slash = line.find('/', 7);
    if (slash == std::string::npos) continue;
    std::string uriHost = line.substr(7, slash - 7);
    if (!uriHost.empty() && uriHost != "localhost" && uriHost != host) continue;
    std::string path;
    bool bad = false;
    for (size_t i = slash; i < line.size(); ++i) {
      if (line[i] == '%') {
        int hi = i + 2 < line.size() ? HexValue(line[i + 1]) : -1, lo = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') {
          bad = true;  // a zero would cut the path short
          break;
        }
        path.push_back(c);
        i += 2;
      } else {
        path.push_back(line[i]);
      }
    }
    if (bad || path.size() > 4096) continue;
    out.push_back(path);
  }
  return out;
}

HWND FileDropTargetAt(POINT screen) {
  for (HWND h = WindowFromPoint(screen); h; h = (GetWindowLongA(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
    if (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) return h;
  return nullptr;
}

HGLOBAL MakeDroppedFiles(HWND hwnd, POINT screen, const std::vector<std::string>& paths) {
  size_t size = sizeof(DropHeader) + 1;
  for (const std::string& p : paths) size += p.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) return nullptr;
  auto* base = static_cast<char*>(GlobalLock(block));
  DropHeader h{sizeof(DropHeader), screen, FALSE, FALSE};
  ScreenToClient(hwnd, &h.pt);
  RECT client;
  GetClientRect(hwnd, &client);
  h.nonClient = !PtInRect(&client, h.pt);
  std::memcpy(base, &h, sizeof h);
  size_t at = sizeof h;
  for (const std::string& p : paths) {
    std::memcpy(base + at, p.c_str(), p.size() + 1);
    at += p.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

void PostDroppedFiles(HWND hwnd, POINT screen, const std::vector<std::string>& paths) {
  if (!hwnd || paths.empty()) return;
  HGLOBAL block = MakeDroppedFiles(hwnd, screen, paths);
  if (!block) return;
  if (!PostMessageA(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) GlobalFree(block);
}

}  // namespace kv::ui

// ---- data sources and objects ------------------------------------------------------------------

namespace {
HGLOBAL CopyBlock(HGLOBAL from) {
  SIZE_T n = GlobalSize(from);
  HGLOBAL to = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!to) return nullptr;
  void* d = GlobalLock(to);
  const void* s = GlobalLock(from);
  if (n && s) std::memcpy(d, s, n);
  GlobalUnlock(from);
  GlobalUnlock(to);
  return to;
}
}  // namespace

COleDataSource::~COleDataSource() { Empty(); }

COleDataSource::Entry* COleDataSource::Find(CLIPFORMAT format) {
  for (auto& e : entries_)
    if (e.first == format) return &e.second;
  return nullptr;
}

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL data) {
  Entry* e = Find(format);
  if (!e) {
    entries_.emplace_back(format, Entry{});
    e = &entries_.back().second;
  }
  if (e->data && e->data != data) GlobalFree(e->data);
  e->data = data;
  e->delayed = false;
}

void COleDataSource::CacheData(CLIPFORMAT format, const void* bytes, std::size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return;
  if (size) std::memcpy(GlobalLock(h), bytes, size), GlobalUnlock(h);
  CacheGlobalData(format, h);
}

void COleDataSource::DelayRenderData(CLIPFORMAT format) {
  Entry* e = Find(format);
  if (!e) {
    entries_.emplace_back(format, Entry{});
    e = &entries_.back().second;
  }
  if (e->data) GlobalFree(e->data);
  e->data = nullptr;
  e->delayed = true;
}

void COleDataSource::Empty() {
  for (auto& e : entries_)
    if (e.second.data) GlobalFree(e.second.data);
  entries_.clear();
}

BOOL COleDataSource::OnRenderGlobalData(CLIPFORMAT, HGLOBAL*) { return FALSE; }

void COleDataSource::SetClipboard() {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  for (auto& [format, e] : entries_) {
    HGLOBAL data = e.data ? CopyBlock(e.data) : nullptr;
    if (!data && e.delayed) {
      HGLOBAL rendered = nullptr;
      if (OnRenderGlobalData(format, &rendered) && rendered) data = rendered;
    }
    if (data && !SetClipboardData(format, data)) GlobalFree(data);
  }
  CloseClipboard();
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const {
  if (!source_) return FALSE;
  return source_->Find(format) ? TRUE : FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) const {
  if (!source_) return nullptr;
  COleDataSource::Entry* e = source_->Find(format);
  if (!e) return nullptr;
  if (e->data) return CopyBlock(e->data);
  HGLOBAL rendered = nullptr;
  if (!source_->OnRenderGlobalData(format, &rendered) || !rendered) return nullptr;
  return rendered;
}

std::vector<CLIPFORMAT> COleDataObject::GetFormats() const {
  std::vector<CLIPFORMAT> out;
  if (source_)
    for (auto& e : source_->entries_) out.push_back(e.first);
  return out;
}

// ---- drop targets --------------------------------------------------------------------------------

namespace {
std::mutex& TargetsMu() {
  static std::mutex m;
  return m;
}
std::map<HWND, COleDropTarget*>& Targets() {
  static std::map<HWND, COleDropTarget*> t;
  return t;
}
}  // namespace

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd) {
  if (!wnd || !wnd->m_hWnd) return FALSE;
  Revoke();
  std::lock_guard lock(TargetsMu());
  Targets()[wnd->m_hWnd] = this;
  wnd_ = wnd;
  hwnd_ = wnd->m_hWnd;
  return TRUE;
}

void COleDropTarget::Revoke() {
  std::lock_guard lock(TargetsMu());
  if (auto it = Targets().find(hwnd_); hwnd_ != nullptr && it != Targets().end() && it->second == this) Targets().erase(it);
  hwnd_ = nullptr;
  wnd_ = nullptr;
}

COleDropTarget* COleDropTarget::FromWindow(HWND hwnd) {
  std::lock_guard lock(TargetsMu());
  auto it = Targets().find(hwnd);
  return it == Targets().end() ? nullptr : it->second;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  auto* view = dynamic_cast<CView*>(wnd);
  return view ? view->OnDragEnter(data, keyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  auto* view = dynamic_cast<CView*>(wnd);
  return view ? view->OnDragOver(data, keyState, point) : DROPEFFECT_NONE;
}

void COleDropTarget::OnDragLeave(CWnd* wnd) {
  if (auto* view = dynamic_cast<CView*>(wnd)) view->OnDragLeave();
}

DROPEFFECT COleDropTarget::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT dropDefault, DROPEFFECT allowed,
                                    CPoint point) {
  auto* view = dynamic_cast<CView*>(wnd);
  return view ? view->OnDropEx(data, dropDefault, allowed, point) : static_cast<DROPEFFECT>(-1);
}

BOOL COleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  auto* view = dynamic_cast<CView*>(wnd);
  return view ? view->OnDrop(data, effect, point) : FALSE;
}

// ---- the drag loop -------------------------------------------------------------------------------

namespace {

DWORD KeyState() {
  DWORD k = 0;
  if (GetKeyState(VK_LBUTTON) & 0x8000) k |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) & 0x8000) k |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) & 0x8000) k |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) & 0x8000) k |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) k |= MK_CONTROL;
  if (GetKeyState(VK_MENU) & 0x8000) k |= 0x20;  // MK_ALT
  return k;
}

// The registered target at a screen point (the window or a parent of it).
COleDropTarget* TargetAt(POINT screen, HWND* hwnd) {
  for (HWND h = WindowFromPoint(screen); h; h = GetParent(h)) {
    if (COleDropTarget* t = COleDropTarget::FromWindow(h)) {
      *hwnd = h;
      return t;
    }
    if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) break;
  }
  *hwnd = nullptr;
  return nullptr;
}

}  // namespace

DROPEFFECT COleDataSource::DoDragDrop(DROPEFFECT allowed, const RECT* startRect) {
  POINT start;
  GetCursorPos(&start);
  HWND tracker = GetCapture();
  if (!tracker) tracker = WindowFromPoint(start);
  if (!tracker) return DROPEFFECT_NONE;
  SetCapture(tracker);
  COleDataObject data(this);
  bool started = startRect == nullptr;
  bool done = false;
  DROPEFFECT effect = DROPEFFECT_NONE, result = DROPEFFECT_NONE;
  COleDropTarget* current = nullptr;
  HWND currentWnd = nullptr;
  POINT last = start;
  auto leave = [&] {
    if (current && IsWindow(currentWnd)) current->OnDragLeave(CWnd::FromHandle(currentWnd));
    current = nullptr, currentWnd = nullptr, effect = DROPEFFECT_NONE;
  };
  auto track = [&](POINT screen) {
    last = screen;
    if (!started) {
      if (PtInRect(startRect, screen)) return;
      started = true;
    }
    HWND h = nullptr;
    COleDropTarget* t = TargetAt(screen, &h);
    if (t != current || h != currentWnd) {
      leave();
      if (t) {
        current = t, currentWnd = h;
        POINT p = screen;
        ScreenToClient(h, &p);
        effect = t->OnDragEnter(CWnd::FromHandle(h), &data, KeyState(), CPoint(p)) & allowed;
        return;
      }
    }
    if (current) {
      POINT p = screen;
      ScreenToClient(currentWnd, &p);
      effect = current->OnDragOver(CWnd::FromHandle(currentWnd), &data, KeyState(), CPoint(p)) & allowed;
    }
  };
  auto finish = [&](bool drop) {
    if (drop && started && current && (effect & ~DROPEFFECT_SCROLL)) {
      POINT p = last;
      ScreenToClient(currentWnd, &p);
      DROPEFFECT e = effect & ~DROPEFFECT_SCROLL;
      const DROPEFFECT done = current->OnDropEx(CWnd::FromHandle(currentWnd), &data, e, allowed, CPoint(p));
      if (done != static_cast<DROPEFFECT>(-1)) {
        result = done & allowed;
      } else {
        result = current->OnDrop(CWnd::FromHandle(currentWnd), &data, e, CPoint(p)) ? e : DROPEFFECT_NONE;
      }
    } else {
      leave();
    }
    done = true;
  };
  kv::ui::RunModalLoop(
      tracker, nullptr, 0, [&] { return done; },
      [&](MSG& msg) -> BOOL {
        auto screenOf = [&] {
          POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
          ClientToScreen(msg.hwnd, &p);
          return p;
        };
        switch (msg.message) {
          case WM_MOUSEMOVE:
            track(screenOf());
            return TRUE;
          case WM_LBUTTONUP:
            track(screenOf());
            finish(true);
            return TRUE;
          case WM_RBUTTONDOWN:
          case WM_MBUTTONDOWN:
            finish(false);
            return TRUE;
          case WM_KEYDOWN:
          case WM_KEYUP:
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
              finish(false);
              return TRUE;
            }
            // Ctrl and Shift change what the target offers.
            if (started) track(last);
            return TRUE;
          case WM_CHAR:
          case WM_LBUTTONDOWN:
          case WM_RBUTTONUP:
          case WM_MBUTTONUP:
            return TRUE;
          default: return FALSE;
        }
      },
      [&] { finish(false); });
  if (GetCapture() == tracker) ReleaseCapture();
  return result;
}

// ---- the server role ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocItem, CCmdTarget)
IMPLEMENT_DYNAMIC(COleServerItem, CDocItem)
IMPLEMENT_DYNAMIC(COleLinkingDoc, CDocument)
IMPLEMENT_DYNAMIC(COleServerDoc, COleLinkingDoc)

COleServerDoc::~COleServerDoc() { delete item_; }

COleServerItem* COleServerDoc::GetEmbeddedItem() {
  if (!item_) item_ = OnGetEmbeddedItem();
  return item_;
}

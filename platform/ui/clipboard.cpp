// The clipboard: one owner at a time between OpenClipboard and CloseClipboard. The contents of
// this process live here; with a display that shares a clipboard, closing after a change makes
// them the system's, and while another program holds it, reads go to that program.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dlgapi.h"
#include "platform/ui/internal/backend.h"
#include "platform/ui/wndapi.h"
#include "platform/win/thread.h"

// ---- global memory ------------------------------------------------------------------------
// The blocks are the COM layer's (platform/com/hglobal.h), so a block made for the clipboard or a
// drag also serves a memory stream, and the other way round.

namespace {

std::string BlockBytes(HGLOBAL h) {
  if (!kv::IsGlobalHandle(h)) return {};
  const SIZE_T n = GlobalSize(h);
  const void* p = GlobalLock(h);
  std::string bytes = p != nullptr && n > 0 ? std::string(static_cast<const char*>(p), n) : std::string();
  GlobalUnlock(h);
  return bytes;
}

HGLOBAL BlockOf(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// ---- the clipboard --------------------------------------------------------------------------

struct Entry {
  std::string bytes;
  bool delayed = false;     // announced, to be rendered by the owner
  HGLOBAL handle = nullptr;  // the block handed out or in; the clipboard frees it
};

struct Clip {
  std::mutex mu;
  bool open = false;
  DWORD openThread = 0;
  HWND opener = nullptr;
  HWND owner = nullptr;
  bool changed = false;
  int rendering = 0;  // WM_RENDERFORMAT calls under way
  std::vector<std::pair<UINT, Entry>> data;  // in the order set
  std::vector<HGLOBAL> fetched;              // blocks of another program's data, freed at close
  std::map<std::string, UINT> formats;
  std::map<UINT, std::string> names;
  UINT nextFormat = 0xC000;
};

Clip& C() {
  static auto* c = new Clip;
  return *c;
}

bool OpenedByMe() { return C().open && C().openThread == GetCurrentThreadId(); }

Entry* FindEntry(UINT format) {
  for (auto& e : C().data)
    if (e.first == format) return &e.second;
  return nullptr;
}

std::string TargetOf(UINT format) {
  if (format == CF_TEXT) return "UTF8_STRING";
  if (format == CF_RIFF) return "CF_RIFF";
  auto it = C().names.find(format);
  return it == C().names.end() ? std::string() : it->second;
}

// The format of a target name (0 for none); text comes under several names.
UINT FormatOfTarget(const std::string& target) {
  if (target == "UTF8_STRING" || target == "TEXT" || target == "STRING" || target == "text/plain;charset=utf-8" ||
      target == "text/plain")
    return CF_TEXT;
  if (target == "CF_RIFF") return CF_RIFF;
  auto it = C().formats.find(target);
  return it == C().formats.end() ? 0 : it->second;
}

void FreeEntry(Entry& e) {
  if (e.handle) GlobalFree(e.handle);
  e.handle = nullptr;
}

// Drops the contents; the owner hears of it (outside the lock).
HWND DropContents() {
  for (auto& e : C().data) FreeEntry(e.second);
  C().data.clear();
  HWND old = C().owner;
  C().owner = nullptr;
  return old;
}

void FreeFetched() {
  for (HGLOBAL h : C().fetched) GlobalFree(h);
  C().fetched.clear();
}

// Another program's contents are read while it holds the clipboard, unless this process has
// changed the contents since opening (they become the system's at close).
bool External() {
  {
    std::lock_guard lock(C().mu);
    if (C().open && C().changed) return false;
  }
  return kv::ui::Backend().ClipboardExternal();
}

// The bytes of a format of this process, rendering it through its owner when it was announced.
bool LocalBytes(UINT format, std::string& out) {
  HWND owner = nullptr;
  {
    std::lock_guard lock(C().mu);
    Entry* e = FindEntry(format);
    if (!e) return false;
    if (!e->delayed) {
      out = e->handle ? BlockBytes(e->handle) : e->bytes;
      return true;
    }
    owner = C().owner;
  }
  // The owner renders with SetClipboardData, which it may call without opening the clipboard.
  if (!owner || !IsWindow(owner)) return false;
  {
    std::lock_guard lock(C().mu);
    ++C().rendering;
  }
  SendMessageA(owner, WM_RENDERFORMAT, format, 0);
  std::lock_guard lock(C().mu);
  --C().rendering;
  Entry* e = FindEntry(format);
  if (!e || e->delayed) return false;
  out = e->handle ? BlockBytes(e->handle) : e->bytes;
  return true;
}

// Text from another program gets the terminator of CF_TEXT.
bool ExternalBytes(UINT format, std::string& out) {
  std::string target;
  {
    std::lock_guard lock(C().mu);
    target = TargetOf(format);
  }
  if (target.empty()) return false;
  if (!kv::ui::Backend().ClipboardRead(target, out, kv::ui::kMaxClipboardBytes)) {
    if (format != CF_TEXT || !kv::ui::Backend().ClipboardRead("STRING", out, kv::ui::kMaxClipboardBytes)) return false;
  }
  if (format == CF_TEXT) {
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    out.push_back('\0');
  }
  return true;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  std::lock_guard lock(C().mu);
  if (C().open && C().openThread != GetCurrentThreadId()) return FALSE;
  C().open = true;
  C().openThread = GetCurrentThreadId();
  C().opener = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  bool publish = false;
  {
    std::lock_guard lock(C().mu);
    if (!OpenedByMe()) return FALSE;
    C().open = false;
    publish = C().changed;
    C().changed = false;
    FreeFetched();
  }
  if (publish) kv::ui::Backend().ClipboardOwn(true);
  return TRUE;
}

BOOL EmptyClipboard() {
  HWND old = nullptr, now = nullptr;
  {
    std::lock_guard lock(C().mu);
    if (!OpenedByMe()) return FALSE;
    old = DropContents();
    C().owner = now = C().opener;
    C().changed = true;
  }
  if (old && old != now && IsWindow(old)) SendMessageA(old, WM_DESTROYCLIPBOARD, 0, 0);
  return TRUE;
}

HWND GetClipboardOwner() {
  std::lock_guard lock(C().mu);
  return C().owner;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::lock_guard lock(C().mu);
  // Only the owner (the window that emptied the clipboard) puts data on it.
  bool mayChange = C().rendering > 0 || (OpenedByMe() && C().opener == C().owner);
  if (!mayChange || !format) return nullptr;
  Entry* e = FindEntry(format);
  if (!e) {
    C().data.emplace_back(format, Entry{});
    e = &C().data.back().second;
  }
  if (e->handle != data) FreeEntry(*e);
  e->bytes.clear();
  e->delayed = data == nullptr;
  e->handle = data;
  if (C().rendering == 0) C().changed = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  {
    std::lock_guard lock(C().mu);
    if (!OpenedByMe()) return nullptr;
  }
  std::string bytes;
  if (!kv::ui::GetClipboardBytes(format, bytes)) return nullptr;
  bool external = External();
  std::lock_guard lock(C().mu);
  if (Entry* e = FindEntry(format); e && !external) {
    if (!e->handle) {
      e->handle = BlockOf(bytes);
      e->bytes.clear();
    }
    return e->handle;
  }
  HGLOBAL h = BlockOf(bytes);
  if (h) C().fetched.push_back(h);
  return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (External()) {
    std::string target;
    {
      std::lock_guard lock(C().mu);
      target = TargetOf(format);
    }
    if (target.empty()) return FALSE;
    for (const std::string& t : kv::ui::Backend().ClipboardTargets()) {
      std::lock_guard lock(C().mu);
      if (FormatOfTarget(t) == format) return TRUE;
    }
    return FALSE;
  }
  std::lock_guard lock(C().mu);
  return FindEntry(format) ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT format) {
  std::vector<UINT> list;
  if (External()) {
    for (const std::string& t : kv::ui::Backend().ClipboardTargets()) {
      std::lock_guard lock(C().mu);
      UINT f = FormatOfTarget(t);
      if (f && std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
    }
  } else {
    std::lock_guard lock(C().mu);
    for (auto& e : C().data) list.push_back(e.first);
  }
  if (format == 0) return list.empty() ? 0 : list.front();
  auto it = std::find(list.begin(), list.end(), format);
  return it == list.end() || it + 1 == list.end() ? 0 : *(it + 1);
}

int CountClipboardFormats() {
  int n = 0;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) ++n;
  return n;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (!name || !*name) return 0;
  std::lock_guard lock(C().mu);
  auto it = C().formats.find(name);
  if (it != C().formats.end()) return it->second;
  if (C().nextFormat == 0xFFFF) return 0;
  UINT id = C().nextFormat++;
  C().formats[name] = id;
  C().names[id] = name;
  return id;
}

int GetClipboardFormatNameA(UINT format, LPSTR name, int size) {
  if (!name || size <= 0) return 0;
  std::lock_guard lock(C().mu);
  auto it = C().names.find(format);
  if (it == C().names.end()) return 0;
  int n = static_cast<int>(std::min<size_t>(it->second.size(), static_cast<size_t>(size - 1)));
  std::memcpy(name, it->second.data(), static_cast<size_t>(n));
  name[n] = 0;
  return n;
}

namespace kv::ui {

BOOL SetClipboardBytes(UINT format, const void* data, std::size_t size) {
  HGLOBAL h = BlockOf(data ? std::string(static_cast<const char*>(data), size) : std::string());
  if (!h) return FALSE;
  if (!SetClipboardData(format, h)) {
    GlobalFree(h);
    return FALSE;
  }
  return TRUE;
}

bool GetClipboardBytes(UINT format, std::string& out) {
  if (External()) return ExternalBytes(format, out);
  return LocalBytes(format, out);
}

namespace clip {

std::vector<std::string> Offered() {
  std::lock_guard lock(C().mu);
  std::vector<std::string> out;
  for (auto& e : C().data) {
    std::string t = TargetOf(e.first);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

bool Render(const std::string& target, std::string& out) {
  UINT format;
  {
    std::lock_guard lock(C().mu);
    format = FormatOfTarget(target);
  }
  if (!format || !LocalBytes(format, out)) return false;
  if (format == CF_TEXT) {
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
  }
  return true;
}

void Lost() {
  HWND old;
  {
    std::lock_guard lock(C().mu);
    old = DropContents();
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_DESTROYCLIPBOARD, 0, 0);
}

}  // namespace clip
}  // namespace kv::ui

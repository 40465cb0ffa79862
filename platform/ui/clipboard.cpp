// The process's clipboard: one owner at a time between OpenClipboard and CloseClipboard.
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/dlgapi.h"
#include "platform/win/thread.h"

namespace {

struct Clip {
  std::mutex mu;
  bool open = false;
  DWORD openThread = 0;
  HWND owner = nullptr;
  std::map<UINT, std::string> data;
  std::map<std::string, UINT> formats;
  UINT nextFormat = 0xC000;
};

Clip& C() {
  static auto* c = new Clip;
  return *c;
}

bool OpenedByMe() { return C().open && C().openThread == GetCurrentThreadId(); }

}  // namespace

BOOL OpenClipboard(HWND owner) {
  std::lock_guard lock(C().mu);
  if (C().open && C().openThread != GetCurrentThreadId()) return FALSE;
  C().open = true;
  C().openThread = GetCurrentThreadId();
  C().owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard lock(C().mu);
  if (!OpenedByMe()) return FALSE;
  C().open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard lock(C().mu);
  if (!OpenedByMe()) return FALSE;
  C().data.clear();
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard lock(C().mu);
  return C().data.count(format) ? TRUE : FALSE;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (!name || !*name) return 0;
  std::lock_guard lock(C().mu);
  auto it = C().formats.find(name);
  if (it != C().formats.end()) return it->second;
  if (C().nextFormat == 0xFFFF) return 0;
  return C().formats[name] = C().nextFormat++;
}

namespace kv::ui {

BOOL SetClipboardBytes(UINT format, const void* data, std::size_t size) {
  std::lock_guard lock(C().mu);
  if (!OpenedByMe() || !format) return FALSE;
  C().data[format] = data ? std::string(static_cast<const char*>(data), size) : std::string();
  return TRUE;
}

bool GetClipboardBytes(UINT format, std::string& out) {
  std::lock_guard lock(C().mu);
  auto it = C().data.find(format);
  if (it == C().data.end()) return false;
  out = it->second;
  return true;
}

}  // namespace kv::ui

#include "base/helpfile.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "base/desktopopen.h"
#include "base/pathutil.h"
#include "platform/win/path.h"

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The HTML form of a help file, or empty when there is none on disk.
std::string HtmlFormOf(const CString& file) {
  const std::string posix = kv::path::ToPosix(file.str());
  const CString ext = GetExtension(file);
  if ((ext.CompareNoCase("html") == 0 || ext.CompareNoCase("htm") == 0) && IsRegularFile(posix)) return posix;
  for (const char* candidate : {".html", ".htm"}) {
    CString other = file;
    if (!ReplaceExtension(other, candidate, nullptr)) return {};
    const std::string path = kv::path::ToPosix(other.str());
    if (IsRegularFile(path)) return path;
  }
  return {};
}

DWORD_PTR DefaultService(const kv::HelpRequest& request) {
  static std::atomic<DWORD_PTR> nextCookie{1};
  switch (request.command) {
    case HH_INITIALIZE:
      return nextCookie.fetch_add(1);
    case HH_UNINITIALIZE:
    case HH_CLOSE_ALL:
      return 1;
    default: {
      const std::string html = HtmlFormOf(request.file);
      return !html.empty() && kv::OpenWithDesktop(html) ? 1 : 0;
    }
  }
}

struct ServiceSlot {
  std::mutex mutex;
  kv::HelpService service;
};

ServiceSlot& TheSlot() {
  static ServiceSlot slot;
  return slot;
}

}  // namespace

namespace kv {

void SetHelpService(HelpService service) {
  ServiceSlot& slot = TheSlot();
  std::lock_guard lock(slot.mutex);
  slot.service = std::move(service);
}

DWORD_PTR CallHelpService(HWND owner, LPCSTR file, UINT command, DWORD_PTR data) {
  HelpService service;
  {
    ServiceSlot& slot = TheSlot();
    std::lock_guard lock(slot.mutex);
    service = slot.service;
  }
  const HelpRequest request{owner, CString(file), command, data};
  return service ? service(request) : DefaultService(request);
}

UINT HtmlHelpCommand(UINT winHelpCommand) {
  switch (winHelpCommand) {
    case HELP_CONTEXT:
      return HH_HELP_CONTEXT;
    case HELP_QUIT:
      return HH_CLOSE_ALL;
    case HELP_INDEX:
      return HH_DISPLAY_INDEX;
    case HELP_CONTEXTPOPUP:
      return HH_DISPLAY_TEXT_POPUP;
    case HELP_CONTEXTMENU:
      return HH_TP_HELP_CONTEXTMENU;
    case HELP_WM_HELP:
      return HH_TP_HELP_WM_HELP;
    default:
      return HH_DISPLAY_TOPIC;
  }
}

}  // namespace kv

BOOL CHelpFile::Init(HMODULE module, HWND owner, LPCSTR fileName) {
  m_owner = owner;
  if (!fileName || !*fileName) return FALSE;
  const CString name(fileName);
  if (name.FindOneOf("\\/") >= 0) {
    m_path = name;
  } else {
    if (!module) return FALSE;
    char buffer[4096];  // Linux paths may be longer than MAX_PATH
    if (!GetModuleDirFile(module, buffer, sizeof buffer, fileName)) return FALSE;
    m_path = buffer;
  }
  m_cookie = kv::CallHelpService(nullptr, nullptr, HH_INITIALIZE, 0);
  return m_cookie != 0 ? TRUE : FALSE;
}

DWORD_PTR CHelpFile::Show(UINT command, DWORD_PTR data, LPCSTR file) {
  if (!m_cookie) return 0;
  const CString target = file ? CString(file) : m_path;
  if (target.IsEmpty()) return 0;
  return kv::CallHelpService(m_owner, target, kv::HtmlHelpCommand(command), data);
}

void CHelpFile::Uninit() {
  if (!m_cookie) return;
  kv::CallHelpService(nullptr, nullptr, HH_UNINITIALIZE, m_cookie);
  m_cookie = 0;
}

#include "mail/common/programfolder.h"

#include <cstdlib>
#include <mutex>

#include "platform/vcl/sysutils.h"

namespace mail {

namespace {
std::mutex gMutex;
std::string gFolder;
}  // namespace

std::string ProgramFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    folder = gFolder;
  }
  if (folder.empty()) {
    if (const char* p = std::getenv("KV_MAIL_HOME"); p && *p) {
      folder = p;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
      folder = std::string(x) + "/korvanta/mail";
    } else {
      const char* home = std::getenv("HOME");
      folder = std::string(home ? home : "") + "/.local/share/korvanta/mail";
    }
  }
  folder = vcl::IncludeTrailingPathDelimiter(vcl::ToNativePath(folder));
  // It holds the users, their accounts and the key of the stored passwords.
  vcl::ForceDirectories(folder, vcl::TFileAccess::Private);
  return folder;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFolder = folder;
}

std::string ProgramFile(std::string_view name) { return ProgramFolder() + std::string(name); }

std::string ResolveStoredPath(std::string_view path) {
  std::string p = vcl::ToNativePath(path);
  if (p.empty() || p[0] == '/') return p;
  return ProgramFolder() + p;
}

}  // namespace mail

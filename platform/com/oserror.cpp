#include "platform/com/oserror.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/win/files.h"

namespace kv::detail {

LONG Win32ErrorForPath(int err, const char* path) {
  if (err == EMFILE || err == ENFILE) return ERROR_TOO_MANY_OPEN_FILES;
  if (err == ENOENT && path != nullptr) {
    std::string p(path);
    auto slash = p.find_last_of('/');
    if (slash != std::string::npos && slash != 0) {
      struct stat st {};
      if (::stat(p.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
  }
  return kv::Win32ErrorFromErrno(err);
}

}  // namespace kv::detail

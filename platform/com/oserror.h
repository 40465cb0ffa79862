// POSIX errors of file operations as the Win32 error codes that the calling code knows.
#pragma once

#include "platform/win/types.h"

namespace kv::detail {
// As kv::Win32ErrorFromErrno (files.h), except that ENOENT becomes ERROR_PATH_NOT_FOUND when the
// folder of path does not exist, and EMFILE/ENFILE become ERROR_TOO_MANY_OPEN_FILES.
LONG Win32ErrorForPath(int err, const char* path);
}  // namespace kv::detail

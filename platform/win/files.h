// Win32 file-system calls on POSIX, and the safe file replacement the settings stores use.
//
// Every path argument goes through kv::path::ToPosix first, so stored Windows paths work; paths
// these functions hand back are POSIX paths. Failures set the last error (sync.h) to the Win32
// code a Win32 caller would test (ERROR_FILE_NOT_FOUND, ERROR_ALREADY_EXISTS, ...).
//
// Attributes: a folder is FILE_ATTRIBUTE_DIRECTORY; a name that starts with '.' counts as
// hidden; an entry without the owner's write permission is read-only; a plain file with none of
// these is FILE_ATTRIBUTE_NORMAL. Creation times are reported as the last write time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/sync.h"
#include "platform/win/types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x00000800;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// INVALID_FILE_ATTRIBUTES when the entry does not exist.
DWORD GetFileAttributesA(LPCSTR path);
// Fails with ERROR_ALREADY_EXISTS for an existing entry, ERROR_PATH_NOT_FOUND without the parent.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
// Only an empty folder (ERROR_DIR_NOT_EMPTY otherwise).
BOOL RemoveDirectoryA(LPCSTR path);
// Only a file; a folder gives ERROR_ACCESS_DENIED.
BOOL DeleteFileA(LPCSTR path);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with ERROR_ALREADY_EXISTS and is
// left alone. A file moved to another file system is copied and then deleted when
// MOVEFILE_COPY_ALLOWED is given (MoveFileA always allows it); a folder cannot move there.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// Copies a file with its permission bits and last write time. The target appears complete or not
// at all; with failIfExists an existing target gives ERROR_FILE_EXISTS and is left alone.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);

// "<path>/<first 3 characters of prefix><hex number>.tmp" into `buffer` (MAX_PATH bytes). With
// unique 0 a free number is found and the empty file created; otherwise only the name is formed.
// Returns the number used, 0 on failure.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The pattern's last part may hold '*' and '?' and matches names without regard to case; "x.*"
// also matches "x" and "*.*" matches every name, as on Windows. "." and ".." are listed like any
// other entry. Entries come in name order (case ignored); the list is taken at FindFirstFileA.
// INVALID_HANDLE_VALUE when nothing matches (ERROR_FILE_NOT_FOUND) or the folder is missing
// (ERROR_PATH_NOT_FOUND). FindNextFileA ends with FALSE and ERROR_NO_MORE_FILES.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);

// The C runtime's check: mode 0 existence, 2 write, 4 read, 6 both; 0 when allowed, else -1.
int _access(const char* path, int mode);

namespace kv {

// The Win32 error code for an errno value.
LONG Win32ErrorFromErrno(int err);

// 100-ns intervals since 1601-01-01 from a POSIX time.
FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
FILETIME FileTimeNow();

// Case-insensitive match of a name against a pattern of '*' and '?' (Windows rules as above).
bool MatchesFilePattern(std::string_view name, std::string_view pattern);

// Reads a whole file. 0, or the errno of the failure (ENOENT when it does not exist).
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string& out);

// Replaces the file at `path` (a POSIX path) with `data`: written to a temporary file beside it,
// flushed to disk, renamed into place, and the folder flushed. An existing file keeps its
// permission bits; a new one gets `newMode` less the umask. A symbolic link is followed and its
// target replaced. 0, or the errno of the failure, in which case the old file is untouched.
[[nodiscard]] int WriteFileAtomically(const std::string& path, std::string_view data, unsigned newMode);

// The file at a path replaced safely: the new contents go to a temporary file beside it, which
// takes the target's name only once it is complete, and the folder is flushed after the rename.
// Until Commit succeeds the old file stays as it was; a replacement not committed removes its
// temporary file. Used on one thread.
class FileReplacement {
 public:
  // Creates the temporary file: with the permission bits of an existing target, else `newMode`
  // less the umask. With followLink, a symbolic link at `path` is followed and its target
  // replaced.
  FileReplacement(const std::string& path, unsigned newMode, bool followLink = true);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // 0 when the temporary file was made, else the errno of the failure.
  int Error() const { return error_; }
  // The temporary file, open for writing, and its path (empty after a failure).
  int Descriptor() const { return fd_; }
  const std::string& TempPath() const { return temp_; }
  // Moves the temporary file over the target, whose contents its writer has already flushed to
  // disk (fsync or fdatasync), then flushes the folder. keepExisting refuses an existing target
  // (EEXIST). 0, or the errno of the first failure; a failure before the rename keeps the old file
  // and removes the temporary one. A failing folder flush is reported too: the new file is then
  // in place but not known to be on disk.
  [[nodiscard]] int Commit(bool keepExisting = false);

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

}  // namespace kv

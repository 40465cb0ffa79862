#include "platform/win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/win/path.h"

namespace kv {

LONG Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
  }
}

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  std::int64_t ticks = (seconds + kSecondsFrom1601To1970) * 10000000 + nanoseconds / 100;
  if (ticks < 0) ticks = 0;
  const auto u = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

FILETIME FileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

namespace {

bool GlobNoCase(std::string_view name, std::string_view pattern) {
  // Iterative match with one back-tracking point for the last '*'.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesFilePattern(std::string_view name, std::string_view pattern) {
  if (GlobNoCase(name, pattern)) return true;
  // "name.*" also finds "name" without an extension (so "*.*" finds everything).
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return GlobNoCase(name, pattern.substr(0, pattern.size() - 2));
  }
  return false;
}

int ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return 0;
}

namespace {

std::atomic<unsigned> g_tempCounter{0};

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

// Creates a fresh temporary file beside `target`; its name goes to `tempPath`. fd or -1 (errno).
int CreateTempBeside(const std::string& target, unsigned mode, std::string& tempPath) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + "." + base + ".tmp-" + std::to_string(getpid()) + "-" +
               std::to_string(g_tempCounter.fetch_add(1));
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// rename() that refuses to replace an existing target (EEXIST).
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // File systems without the flag: a hard link fails on an existing name; else check, then rename.
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st{};
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

// A descriptor that keeps a large file at `path` alive past its last name, or -1. Freeing a large
// file's pages and blocks takes the kernel a while; a descriptor held over the rename moves that
// work to its close.
int HoldLargeFile(const std::string& path) {
  constexpr off_t kLarge = 128 << 10;
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLarge) return fd;
  close(fd);
  return -1;
}

// Closes on a thread of its own, so that the caller does not wait for what the close frees.
void CloseElsewhere(int fd) {
  try {
    std::thread([fd] { close(fd); }).detach();
  } catch (const std::system_error&) {
    close(fd);
  }
}

// Writes a temporary file beside `target` with `fill`, flushes it, then moves it into place.
template <class Fill>
int ReplaceFile(const std::string& target, unsigned mode, bool keepExisting, bool followLink, Fill fill) {
  FileReplacement replacement(target, mode, followLink);
  if (replacement.Error() != 0) return replacement.Error();
  int err = fill(replacement.Descriptor());
  if (err == 0 && fsync(replacement.Descriptor()) != 0) err = errno;
  return err != 0 ? err : replacement.Commit(keepExisting);
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path, unsigned newMode, bool followLink) : target_(path) {
  struct stat st{};
  if (followLink && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) target_ = resolved;
  }
  const bool exists = stat(target_.c_str(), &st) == 0;
  fd_ = CreateTempBeside(target_, newMode, temp_);
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
    return;
  }
  if (exists && fchmod(fd_, st.st_mode & 07777) != 0) error_ = errno;
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

int FileReplacement::Commit(bool keepExisting) {
  int err = error_;
  if (fd_ >= 0) {
    if (close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
  }
  const int replaced = err == 0 && !keepExisting ? HoldLargeFile(target_) : -1;
  if (err == 0) {
    err = keepExisting ? RenameNoReplace(temp_.c_str(), target_.c_str())
                       : (rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno);
  }
  if (err != 0) {
    if (replaced >= 0) close(replaced);
    return err;
  }
  committed_ = true;
  err = SyncFolderOf(target_);
  if (replaced >= 0) CloseElsewhere(replaced);
  return err;
}

int WriteFileAtomically(const std::string& path, std::string_view data, unsigned newMode) {
  return ReplaceFile(path, newMode, false, true, [&](int fd) { return WriteAll(fd, data.data(), data.size()); });
}

}  // namespace kv

namespace {

BOOL Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

BOOL FailErrno(int err) { return Fail(kv::Win32ErrorFromErrno(err)); }

// ENOENT means a missing folder on the way when the parent folder is not there.
LONG MissingError(const std::string& posix) {
  const size_t slash = posix.rfind('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st{};
  return stat(posix.substr(0, slash).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD AttributesOf(const std::string& name, const struct stat& st) {
  DWORD attrs = 0;
  if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

std::string LastComponent(const std::string& posix) {
  std::string s = posix;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

int CopyContents(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int err = kv::WriteAll(to, buf, static_cast<size_t>(n))) return err;
  }
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string posix = kv::path::ToPosix(path);
  struct stat st{};
  if (stat(posix.c_str(), &st) != 0) {
    SetLastError(static_cast<DWORD>(errno == ENOENT ? MissingError(posix) : kv::Win32ErrorFromErrno(errno)));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(LastComponent(posix), st);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(kv::path::ToPosix(path).c_str(), 0777) != 0) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : kv::Win32ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  const std::string posix = kv::path::ToPosix(path);
  if (rmdir(posix.c_str()) != 0) {
    if (errno == ENOENT) return Fail(MissingError(posix));
    return FailErrno(errno == EEXIST ? ENOTEMPTY : errno);
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  const std::string posix = kv::path::ToPosix(path);
  struct stat st{};
  if (lstat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(posix.c_str()) != 0) {
    return errno == ENOENT ? Fail(MissingError(posix)) : FailErrno(errno);
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  const std::string src = kv::path::ToPosix(from);
  const std::string dst = kv::path::ToPosix(to);
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno == ENOENT ? Fail(MissingError(src)) : FailErrno(errno);
  struct stat st{};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (failIfExists) {
    struct stat existing{};
    if (lstat(dst.c_str(), &existing) == 0) {
      close(in);
      return Fail(ERROR_FILE_EXISTS);
    }
  }
  const int err = kv::ReplaceFile(dst, st.st_mode & 07777, failIfExists != 0, false, [&](int out) {
    if (int e = CopyContents(in, out)) return e;
    if (fchmod(out, st.st_mode & 07777) != 0) return errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);  // best effort, as Windows keeps the time when it can
    return 0;
  });
  close(in);
  if (err == EEXIST && failIfExists) return Fail(ERROR_FILE_EXISTS);
  if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return err ? FailErrno(err) : TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  const std::string src = kv::path::ToPosix(from);
  const std::string dst = kv::path::ToPosix(to);
  struct stat st{};
  if (lstat(src.c_str(), &st) != 0) return errno == ENOENT ? Fail(MissingError(src)) : FailErrno(errno);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  int err = replace ? (rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno) : kv::RenameNoReplace(src.c_str(), dst.c_str());
  if (err == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    if (!CopyFileA(src.c_str(), dst.c_str(), replace ? FALSE : TRUE)) return FALSE;
    if (unlink(src.c_str()) != 0) return FailErrno(errno);
    return TRUE;
  }
  if (err == EEXIST || (err == ENOTEMPTY && !replace)) return Fail(ERROR_ALREADY_EXISTS);
  if (err == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return err ? FailErrno(err) : TRUE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
  if (!path || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string folder = kv::path::ToPosix(*path ? path : ".");
  const std::string pre = std::string(prefix ? prefix : "").substr(0, 3);
  auto nameFor = [&](UINT number) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", number);
    return kv::path::Join(folder, pre + hex + ".tmp");
  };
  auto put = [&](const std::string& name) {
    if (name.size() + 1 > MAX_PATH) return false;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
  };
  if (unique != 0) {
    if (!put(nameFor(unique & 0xFFFF))) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    return unique & 0xFFFF;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  UINT number = static_cast<UINT>((ts.tv_nsec ^ getpid()) & 0xFFFF);
  for (UINT tries = 0; tries < 0xFFFF; ++tries) {
    number = (number & 0xFFFF) == 0 ? 1 : (number & 0xFFFF);
    const std::string name = nameFor(number);
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      put(name);
      return number;
    }
    if (errno != EEXIST) {
      SetLastError(static_cast<DWORD>(errno == ENOENT ? ERROR_PATH_NOT_FOUND : kv::Win32ErrorFromErrno(errno)));
      return 0;
    }
    ++number;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

namespace {

struct FindEntry {
  std::string name;
  WIN32_FIND_DATAA data;
};

class FindSearch : public kv::KernelObject {
 public:
  std::vector<FindEntry> entries;
  size_t next = 0;
};

void FillFindData(const std::string& folder, const std::string& name, WIN32_FIND_DATAA& data) {
  std::memset(&data, 0, sizeof data);
  const std::string full = kv::path::Join(folder, name);
  struct stat st{};
  if (stat(full.c_str(), &st) != 0) lstat(full.c_str(), &st);
  data.dwFileAttributes = AttributesOf(name, st);
  data.ftLastWriteTime = kv::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data.ftCreationTime = data.ftLastWriteTime;
  data.ftLastAccessTime = kv::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  if (!S_ISDIR(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
}

std::shared_ptr<FindSearch> SearchFromHandle(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE) return nullptr;
  return std::dynamic_pointer_cast<FindSearch>(kv::ObjectFromHandle(find));
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string posix = kv::path::ToPosix(pattern);
  const size_t slash = posix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : posix.substr(0, slash));
  const std::string mask = slash == std::string::npos ? posix : posix.substr(slash + 1);

  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(static_cast<DWORD>(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                         : kv::Win32ErrorFromErrno(errno)));
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindSearch>();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // A name that a Windows caller's buffer cannot hold is not listed.
    if (name.size() + 1 > MAX_PATH || mask.empty() || !kv::MatchesFilePattern(name, mask)) continue;
    search->entries.push_back(FindEntry{name, {}});
  }
  closedir(dir);
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(search->entries.begin(), search->entries.end(),
            [](const FindEntry& a, const FindEntry& b) { return LessNoCase(a.name, b.name); });
  for (FindEntry& e : search->entries) FillFindData(folder, e.name, e.data);
  *data = search->entries[0].data;
  search->next = 1;
  return kv::NewHandle(search);
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  const std::shared_ptr<FindSearch> search = SearchFromHandle(find);
  if (!search || !data) return Fail(ERROR_INVALID_HANDLE);
  if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = search->entries[search->next++].data;
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (!SearchFromHandle(find)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(find);
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  const std::string posix = kv::path::ToPosix(folder && *folder ? folder : ".");
  struct statvfs vfs{};
  if (statvfs(posix.c_str(), &vfs) != 0) {
    return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailErrno(errno);
  }
  const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (freeToCaller) freeToCaller->QuadPart = unit * vfs.f_bavail;
  if (total) total->QuadPart = unit * vfs.f_blocks;
  if (totalFree) totalFree->QuadPart = unit * vfs.f_bfree;
  return TRUE;
}

int _access(const char* path, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return access(kv::path::ToPosix(path).c_str(), mode & (R_OK | W_OK));
}

#include "platform/mfc/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/com/oserror.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "platform/win/sync.h"

namespace {

CFileException ErrnoException(int err, const std::string& posixPath, LPCSTR shownName) {
  LONG os = kv::detail::Win32ErrorForPath(err, posixPath.c_str());
  return CFileException(CFileException::OsErrorToException(os), os, shownName);
}

bool FillStatus(const struct stat& st, const std::string& absolute, CFileStatus& status) {
  std::memset(&status, 0, sizeof status);
  status.m_ctime = st.st_ctime;
  status.m_mtime = st.st_mtime;
  status.m_atime = st.st_atime;
  status.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  if (S_ISDIR(st.st_mode)) status.m_attribute |= 0x10;
  if ((st.st_mode & S_IWUSR) == 0) status.m_attribute |= 0x01;
  std::string name = kv::path::FileNameOf(absolute);
  if (!name.empty() && name[0] == '.') status.m_attribute |= 0x02;
  std::size_t n = std::min(absolute.size(), sizeof status.m_szFullName - 1);
  std::memcpy(status.m_szFullName, absolute.data(), n);
  return true;
}

}  // namespace

CFile::CFile(LPCSTR fileName, UINT openFlags) {
  CFileException error;
  if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() {
  if (fd_ >= 0) ::close(fd_);
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  Abort();
  const std::string shown = fileName != nullptr ? fileName : "";
  const std::string posix = kv::path::ToPosix(shown);
  auto fail = [&](const CFileException& e) {
    if (error != nullptr) *error = e;
    return FALSE;
  };
  if (posix.empty()) return fail(CFileException(CFileException::badPath, ERROR_PATH_NOT_FOUND, shown.c_str()));
  int flags = O_CLOEXEC;
  switch (openFlags & 3) {
    case modeRead:
      flags |= O_RDONLY;
      break;
    case modeWrite:
      flags |= O_WRONLY;
      break;
    case modeReadWrite:
      flags |= O_RDWR;
      break;
    default:
      return fail(CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, shown.c_str()));
  }
  if ((openFlags & modeCreate) != 0) {
    flags |= O_CREAT;
    if ((openFlags & modeNoTruncate) == 0) flags |= O_TRUNC;
  }
  int fd;
  do {
    fd = ::open(posix.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(ErrnoException(errno, posix, shown.c_str()));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, shown.c_str()));
  }
  fd_ = fd;
  flags_ = openFlags;
  m_strFileName = kv::path::Absolute(shown).c_str();
  return TRUE;
}

void CFile::ThrowErrno(int err, int defaultCause) const {
  CFileException e = ErrnoException(err, kv::path::ToPosix(m_strFileName.GetString()), m_strFileName);
  if (e.m_cause == CFileException::genericException) e.m_cause = defaultCause;
  throw e;
}

void CFile::ThrowNotOpen() const {
  throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
}

UINT CFile::Read(void* buffer, UINT count) {
  if (fd_ < 0) ThrowNotOpen();
  if (count == 0) return 0;
  if (buffer == nullptr) throw CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
  if ((flags_ & 3) == modeWrite) throw CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, m_strFileName);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIO) throw CFileException(CFileException::hardIO, ERROR_READ_FAULT, m_strFileName);
      ThrowErrno(errno, CFileException::hardIO);
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  if (fd_ < 0) ThrowNotOpen();
  if (count == 0) return;
  if (buffer == nullptr) throw CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
  if ((flags_ & 3) == modeRead) throw CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, m_strFileName);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIO) throw CFileException(CFileException::hardIO, ERROR_WRITE_FAULT, m_strFileName);
      ThrowErrno(errno, CFileException::hardIO);
    }
    if (n == 0) throw CFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
    done += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (fd_ < 0) ThrowNotOpen();
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
  off_t pos = whence < 0 ? -1 : ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) throw CFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
  if (fd_ < 0) ThrowNotOpen();
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) ThrowErrno(errno, CFileException::badSeek);
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
  if (fd_ < 0) ThrowNotOpen();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, CFileException::hardIO);
  return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG newLength) {
  if (fd_ < 0) ThrowNotOpen();
  if ((flags_ & 3) == modeRead) throw CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, m_strFileName);
  if (newLength > static_cast<ULONGLONG>(INT64_MAX))
    throw CFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
  // Callers rely on the position moving to the new end.
  Seek(static_cast<LONGLONG>(newLength), begin);
  while (::ftruncate(fd_, static_cast<off_t>(newLength)) != 0) {
    if (errno != EINTR) ThrowErrno(errno, CFileException::hardIO);
  }
}

void CFile::Flush() {
  if (fd_ < 0) return;
  if ((flags_ & 3) != modeRead && ::fdatasync(fd_) != 0)
    throw CFileException(CFileException::hardIO, ERROR_WRITE_FAULT, m_strFileName);
}

void CFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  CString name = m_strFileName;
  m_strFileName.Empty();
  if (::close(fd) != 0 && errno != EINTR) throw CFileException(CFileException::hardIO, ERROR_WRITE_FAULT, name);
}

void CFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  m_strFileName.Empty();
}

CString CFile::GetFileName() const { return CString(kv::path::FileNameOf(m_strFileName.GetString()).c_str()); }

CString CFile::GetFileTitle() const { return CString(kv::path::Split(m_strFileName.GetString()).name.c_str()); }

CString CFile::GetFilePath() const { return m_strFileName; }

void CFile::SetFilePath(LPCSTR newName) { m_strFileName = newName; }

BOOL CFile::GetStatus(CFileStatus& status) const {
  if (fd_ < 0) return FALSE;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return FALSE;
  return FillStatus(st, m_strFileName.GetString(), status) ? TRUE : FALSE;
}

BOOL CFile::GetStatus(LPCSTR fileName, CFileStatus& status) {
  if (fileName == nullptr) return FALSE;
  struct stat st {};
  if (::stat(kv::path::ToPosix(fileName).c_str(), &st) != 0) return FALSE;
  return FillStatus(st, kv::path::Absolute(fileName), status) ? TRUE : FALSE;
}

void CFile::Remove(LPCSTR fileName) {
  if (!DeleteFileA(fileName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

void CFile::Rename(LPCSTR oldName, LPCSTR newName) {
  if (!MoveFileA(oldName, newName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

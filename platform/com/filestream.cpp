// Streams over disk files. Every stream keeps its own position and reads and writes with
// pread/pwrite, so clones share one descriptor without disturbing each other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/oserror.h"
#include "platform/com/stream.h"
#include "platform/com/stream_common.h"
#include "platform/win/files.h"
#include "platform/win/path.h"

namespace {

struct SharedFile {
  std::atomic<int> refs{1};
  int fd = -1;
  DWORD mode = 0;
  std::string name;  // the file's name without its folder, for Stat
  // The start of what was written since the disk was last handed a piece (see Write).
  std::atomic<std::int64_t> writeBackFrom{0};

  void AddRef() { ++refs; }
  void Release() {
    if (--refs == 0) {
      ::close(fd);
      delete this;
    }
  }
  bool CanRead() const { return (mode & 3) != STGM_WRITE; }
  bool CanWrite() const { return (mode & 3) != STGM_READ; }
};

HRESULT WriteFault(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT; }

class FileStream final : public kv::detail::SharedStoreStream<FileStream, SharedFile> {
 public:
  using SharedStoreStream::SharedStoreStream;

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (!shared_->CanRead()) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = ::pread(shared_->fd, static_cast<char*>(pv) + done, cb - done, static_cast<off_t>(position_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        position_ += done;
        if (pcbRead != nullptr) *pcbRead = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    position_ += done;
    if (pcbRead != nullptr) *pcbRead = done;
    return done < cb ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (!shared_->CanWrite()) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
      ssize_t n = ::pwrite(shared_->fd, static_cast<const char*>(pv) + done, cb - done, static_cast<off_t>(position_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        hr = WriteFault(errno);
        break;
      }
      if (n == 0) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      done += static_cast<ULONG>(n);
    }
    position_ += done;
    if (pcbWritten != nullptr) *pcbWritten = done;
    StartWriteBack();
    return hr;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ULONGLONG size = 0;
    if (origin == STREAM_SEEK_END) {
      HRESULT hr = Size(&size);
      if (FAILED(hr)) return hr;
    }
    ULONGLONG target;
    HRESULT hr = kv::detail::SeekTarget(position_, size, move, origin, &target);
    if (FAILED(hr)) return hr;
    position_ = target;
    if (newPosition != nullptr) newPosition->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if (!shared_->CanWrite()) return STG_E_ACCESSDENIED;
    if (newSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    while (::ftruncate(shared_->fd, static_cast<off_t>(newSize.QuadPart)) != 0) {
      if (errno != EINTR) return WriteFault(errno);
    }
    return S_OK;
  }

  HRESULT Commit(DWORD) override {
    if (shared_->CanWrite() && ::fdatasync(shared_->fd) != 0) return STG_E_WRITEFAULT;
    return S_OK;
  }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    if (flags > (STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    struct stat st {};
    if (::fstat(shared_->fd, &st) != 0) return STG_E_ACCESSDENIED;
    std::memset(stat, 0, sizeof *stat);
    if ((flags & STATFLAG_NONAME) == 0) {
      stat->pwcsName = kv::TaskStrDupUtf8(shared_->name);
      if (stat->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
    }
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    stat->mtime = kv::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    stat->ctime = kv::FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    stat->atime = kv::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    stat->grfMode = shared_->mode;
    return S_OK;
  }

 private:
  // A file goes to the disk in pieces of a save's block while it is written (a large save writes
  // its blocks from a thread of its own), so that a Commit at its end has only the last piece to
  // wait for.
  static constexpr std::int64_t kWriteBackBytes = 256 << 10;
  void StartWriteBack() {
    const auto end = static_cast<std::int64_t>(position_);
    std::int64_t from = shared_->writeBackFrom.load(std::memory_order_relaxed);
    if (end - from < kWriteBackBytes) return;
    if (!shared_->writeBackFrom.compare_exchange_strong(from, end, std::memory_order_relaxed)) return;
    ::sync_file_range(shared_->fd, from, end - from, SYNC_FILE_RANGE_WRITE);
  }

  HRESULT Size(ULONGLONG* size) const {
    struct stat st {};
    if (::fstat(shared_->fd, &st) != 0) return STG_E_SEEKERROR;
    *size = static_cast<ULONGLONG>(st.st_size);
    return S_OK;
  }
};

}  // namespace

bool kv::detail::IsFileStream(IStream* stream) { return dynamic_cast<FileStream*>(stream) != nullptr; }

HRESULT SHCreateStreamOnFileA(LPCSTR path, DWORD mode, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  if (path == nullptr || *path == 0) return E_INVALIDARG;
  const std::string posix = kv::path::ToPosix(path);
  if ((mode & (STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE)) != 0 || (mode & 3) == 3)
    return STG_E_INVALIDFLAG;
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case STGM_READ:
      flags |= O_RDONLY;
      break;
    case STGM_WRITE:
      flags |= O_WRONLY;
      break;
    default:
      flags |= O_RDWR;
      break;
  }
  if ((mode & STGM_CREATE) != 0) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(posix.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return HRESULT_FROM_WIN32(kv::detail::Win32ErrorForPath(errno, posix.c_str()));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  auto* file = new (std::nothrow) SharedFile;
  if (file == nullptr) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  file->fd = fd;
  file->mode = mode;
  file->name = kv::path::FileNameOf(posix);
  FileStream* s = nullptr;
  HRESULT hr = kv::NewComObject(&s, file, 0ULL);
  file->Release();
  if (FAILED(hr)) return E_OUTOFMEMORY;
  *stream = s;
  return S_OK;
}

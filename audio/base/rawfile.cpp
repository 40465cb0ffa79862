#include "audio/base/rawfile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/path.h"

namespace kv::audio {

int OpenRaw(const char* path, int flags, bool* direct) { return OpenRawAt(-1, path, flags, direct); }

int OpenRawAt(int folder, const char* path, int flags, bool* direct) {
  if (direct != nullptr) *direct = false;
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Names already in POSIX form (most are) are opened as they stand, without a converted copy;
  // so is a name inside a folder.
  const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  const bool posixAlready = folder >= 0 || (std::strchr(path, '\\') == nullptr && !drive);
  std::string converted;
  const char* posix = path;
  if (!posixAlready) posix = (converted = kv::path::ToPosix(path)).c_str();
  const int at = folder >= 0 ? folder : AT_FDCWD;
  int oflags = O_CLOEXEC;
  if ((flags & kRawWrite) != 0) {
    oflags |= (flags & kRawRead) != 0 ? O_RDWR : O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if ((flags & kRawCreate) != 0) oflags |= O_CREAT | O_TRUNC;
  if ((flags & kRawNoFollow) != 0) oflags |= O_NOFOLLOW;
  if ((flags & kRawDirect) != 0) {
    const int fd = ::openat(at, posix, oflags | O_DIRECT, 0666);
    if (fd >= 0) {
      if (direct != nullptr) *direct = true;
      return fd;
    }
    // tmpfs and some others refuse unbuffered access: the cached path serves instead.
    if (errno != EINVAL) return -1;
  }
  return ::openat(at, posix, oflags, 0666);
}

void CloseRaw(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

bool DropDirect(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || (fl & O_DIRECT) == 0) return false;
  return ::fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0;
}

template <class Op>
bool Transfer(int fd, std::int64_t offset, std::size_t bytes, std::size_t* done, bool stopAtEnd, Op op) {
  std::size_t moved = 0;
  bool retried = false;
  while (moved < bytes) {
    const ssize_t n = op(moved, offset + static_cast<std::int64_t>(moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && !retried && DropDirect(fd)) {
        retried = true;
        continue;
      }
      if (done != nullptr) *done = moved;
      return false;
    }
    if (n == 0) {
      if (done != nullptr) *done = moved;
      return stopAtEnd;
    }
    moved += static_cast<std::size_t>(n);
  }
  if (done != nullptr) *done = moved;
  return true;
}

}  // namespace

bool ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t bytes, std::size_t* done) {
  if (fd < 0 || offset < 0) return false;
  auto* p = static_cast<char*>(buffer);
  return Transfer(fd, offset, bytes, done, true, [&](std::size_t at, std::int64_t off) {
    return ::pread(fd, p + at, bytes - at, off);
  });
}

bool WriteAt(int fd, std::int64_t offset, const void* buffer, std::size_t bytes, std::size_t* done) {
  if (fd < 0 || offset < 0) return false;
  const auto* p = static_cast<const char*>(buffer);
  return Transfer(fd, offset, bytes, done, false, [&](std::size_t at, std::int64_t off) {
    return ::pwrite(fd, p + at, bytes - at, off);
  });
}

std::int64_t FileLength(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

bool SetFileLength(int fd, std::int64_t length) { return fd >= 0 && ::ftruncate(fd, length) == 0; }

bool ReadHeldAt(const HeldBytes* held, int fd, std::int64_t offset, void* buffer, std::size_t bytes,
                std::size_t* done) {
  if (held != nullptr && offset >= held->offset &&
      offset - held->offset + static_cast<std::int64_t>(bytes) <= static_cast<std::int64_t>(held->size)) {
    std::memcpy(buffer, held->bytes + (offset - held->offset), bytes);
    if (done != nullptr) *done = bytes;
    return true;
  }
  return ReadAt(fd, offset, buffer, bytes, done);
}

bool ReadChunkHeader(int fd, std::int64_t offset, std::int64_t end, RiffChunk* chunk, const HeldBytes* held) {
  if (offset < 0 || offset + 8 > end) return false;
  unsigned char head[12];
  std::size_t got = 0;
  const std::size_t want = offset + 12 <= end ? 12 : 8;
  // Only RIFF and LIST need the four bytes behind the size: a header that ends with the held
  // bytes is read from them.
  const bool short8 =
      held != nullptr && want == 12 && offset + 8 == held->offset + static_cast<std::int64_t>(held->size);
  if (!ReadHeldAt(held, fd, offset, head, short8 ? 8 : want, &got) || got < 8) return false;
  const std::uint32_t id = LoadU32(head);
  if (short8 && (id == FourCC("RIFF") || id == FourCC("LIST"))) {
    std::size_t more = 0;
    if (!ReadAt(fd, offset + 8, head + 8, 4, &more)) return false;
    got += more;
  }
  chunk->id = LoadU32(head);
  chunk->size = LoadU32(head + 4);
  chunk->header = offset;
  chunk->data = offset + 8;
  chunk->formType = 0;
  if (chunk->id == FourCC("RIFF") || chunk->id == FourCC("LIST")) {
    if (got < 12) return false;
    chunk->formType = LoadU32(head + 8);
  }
  return true;
}

bool FindChunk(int fd, std::int64_t offset, std::int64_t end, std::uint32_t id, std::uint32_t formType,
               RiffChunk* found, const HeldBytes* held) {
  RiffChunk chunk;
  while (ReadChunkHeader(fd, offset, end, &chunk, held)) {
    if (chunk.id == id && (formType == 0 || chunk.formType == formType)) {
      *found = chunk;
      return true;
    }
    offset = ChunkEnd(chunk, true);
  }
  return false;
}

}  // namespace kv::audio

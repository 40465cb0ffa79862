#include "platform/media/mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

struct HMMIO__ {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  // Reads stop here: the end of the chunk last descended into (the file's end before any).
  std::uint64_t limit = 0;
};

namespace {

bool ReadAt(HMMIO f, std::uint64_t at, void* out, std::size_t n) {
  if (at > f->size || f->size - at < n) return false;
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    ssize_t got = ::pread(f->fd, p, n, static_cast<off_t>(at));
    if (got <= 0) return false;
    p += got;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

DWORD Le32(const unsigned char* b) {
  return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
         (static_cast<DWORD>(b[3]) << 24);
}

}  // namespace

HMMIO mmioOpen(const char* name, void* info, DWORD flags) {
  if (name == nullptr || info != nullptr || (flags & 0x3) != MMIO_READ) return nullptr;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto* f = new HMMIO__;
  f->fd = fd;
  f->size = static_cast<std::uint64_t>(st.st_size);
  f->limit = f->size;
  return f;
}

MMRESULT mmioClose(HMMIO file, UINT) {
  if (file == nullptr) return MMSYSERR_INVALHANDLE;
  ::close(file->fd);
  delete file;
  return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO file, char* buffer, LONG count) {
  if (file == nullptr || buffer == nullptr || count < 0) return -1;
  std::uint64_t room = file->pos < file->limit ? file->limit - file->pos : 0;
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, static_cast<std::uint64_t>(count)));
  if (n > 0 && !ReadAt(file, file->pos, buffer, n)) return -1;
  file->pos += n;
  return static_cast<LONG>(n);
}

LONG mmioSeek(HMMIO file, LONG offset, int origin) {
  if (file == nullptr) return -1;
  std::int64_t base = origin == SEEK_SET   ? 0
                      : origin == SEEK_CUR ? static_cast<std::int64_t>(file->pos)
                      : origin == SEEK_END ? static_cast<std::int64_t>(file->size)
                                           : -1;
  if (base < 0) return -1;
  std::int64_t to = base + offset;
  if (to < 0 || to > static_cast<std::int64_t>(file->size) || to > 0x7fffffff) return -1;
  file->pos = static_cast<std::uint64_t>(to);
  return static_cast<LONG>(to);
}

MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
  if (file == nullptr || chunk == nullptr) return MMSYSERR_INVALPARAM;
  std::uint64_t end = file->size;
  if (parent != nullptr) {
    // A RIFF or LIST parent's data start behind its form type.
    std::uint64_t start = parent->dwDataOffset;
    std::uint64_t parentEnd = start + parent->cksize;
    end = std::min(end, parentEnd);
    if (file->pos < start) file->pos = start + ((parent->ckid == FOURCC_RIFF || parent->ckid == FOURCC_LIST) ? 4 : 0);
  }
  const FOURCC wantId = chunk->ckid;
  const FOURCC wantType = chunk->fccType;
  std::uint64_t at = file->pos;
  while (at + 8 <= end) {
    unsigned char head[12];
    if (!ReadAt(file, at, head, 8)) return MMIOERR_CANNOTREAD;
    FOURCC id = Le32(head);
    DWORD size = Le32(head + 4);
    std::uint64_t dataAt = at + 8;
    // Not entered when it runs past its parent: the header is damaged or the file cut short.
    if (size > end - dataAt) return MMIOERR_CHUNKNOTFOUND;
    bool isForm = id == FOURCC_RIFF || id == FOURCC_LIST;
    FOURCC type = 0;
    if (isForm) {
      if (size < 4 || !ReadAt(file, dataAt, head + 8, 4)) return MMIOERR_CHUNKNOTFOUND;
      type = Le32(head + 8);
    }
    bool match = true;
    if (flags & MMIO_FINDRIFF) {
      match = id == FOURCC_RIFF && type == wantType;
    } else if (flags & MMIO_FINDLIST) {
      match = id == FOURCC_LIST && type == wantType;
    } else if (flags & MMIO_FINDCHUNK) {
      match = id == wantId;
    }
    if (match) {
      chunk->ckid = id;
      chunk->cksize = size;
      chunk->fccType = type;
      chunk->dwDataOffset = static_cast<DWORD>(dataAt);
      chunk->dwFlags = 0;
      file->pos = dataAt + (isForm ? 4 : 0);
      file->limit = dataAt + size;
      return MMSYSERR_NOERROR;
    }
    at = dataAt + size + (size & 1);
  }
  file->pos = std::min(at, file->size);
  return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT) {
  if (file == nullptr || chunk == nullptr) return MMSYSERR_INVALPARAM;
  std::uint64_t behind = static_cast<std::uint64_t>(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
  if (behind > file->size) behind = file->size;
  file->pos = behind;
  // Reads may go on to the end of the file again: the enclosing chunk's bound is not tracked.
  file->limit = file->size;
  return MMSYSERR_NOERROR;
}

namespace {

struct TagName {
  WORD tag;
  const char* name;
};

// The wave format tags this system names.
constexpr TagName kTagNames[] = {
    {0x0001, "PCM"},         {0x0002, "ADPCM"},        {0x0003, "IEEE Float"},  {0x0006, "A-Law"},
    {0x0007, "u-Law"},       {0x0011, "IMA ADPCM"},    {0x0031, "GSM 6.10"},    {0x0050, "MPEG"},
    {0x0055, "MPEG Layer-3"}, {0x0160, "WMA"},         {0x0161, "WMA"},         {0xFFFE, "PCM (Extensible)"},
};

}  // namespace

MMRESULT acmFormatTagDetails(HACMDRIVER, ACMFORMATTAGDETAILSA* details, DWORD query) {
  if (details == nullptr || details->cbStruct < sizeof(ACMFORMATTAGDETAILSA) ||
      query != ACM_FORMATTAGDETAILSF_FORMATTAG)
    return MMSYSERR_INVALPARAM;
  for (std::size_t i = 0; i < std::size(kTagNames); ++i) {
    if (kTagNames[i].tag != details->dwFormatTag) continue;
    details->dwFormatTagIndex = static_cast<DWORD>(i);
    details->cbFormatSize = details->dwFormatTag == 0x0001 || details->dwFormatTag == 0x0003 ? 16 : 18;
    details->fdwSupport = 0;
    details->cStandardFormats = 0;
    std::snprintf(details->szFormatTag, sizeof details->szFormatTag, "%s", kTagNames[i].name);
    return MMSYSERR_NOERROR;
  }
  return ACMERR_NOTPOSSIBLE;
}

BOOL kv::media::ReadWaveHeader(const char* path, void* format, LONG size, LONG* read, MMCKINFO* data) {
  HMMIO file = path != nullptr ? mmioOpen(path, nullptr, MMIO_READ) : nullptr;
  if (file == nullptr || format == nullptr || size < 0 || data == nullptr) {
    if (file != nullptr) mmioClose(file, 0);
    return FALSE;
  }
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  *data = MMCKINFO{};
  data->ckid = mmioFOURCC('d', 'a', 't', 'a');
  bool ok = mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR &&
            mmioDescend(file, &fmt, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR;
  if (ok) {
    const LONG want = static_cast<LONG>(std::min<DWORD>(fmt.cksize, static_cast<DWORD>(size)));
    ok = mmioRead(file, static_cast<char*>(format), want) == want && mmioAscend(file, &fmt, 0) == MMSYSERR_NOERROR &&
         mmioDescend(file, data, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR;
    if (read != nullptr) *read = want;
  }
  mmioClose(file, 0);
  return ok ? TRUE : FALSE;
}

#include "audio/base/wavefile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/rawfile.h"

using kv::audio::FourCC;
using kv::audio::LoadU32;
using kv::audio::RiffChunk;
using kv::audio::StoreU32;

std::recursive_mutex CRiffWaveFile::m_cs;
std::mutex CRiffWaveFile::m_csDefer;
std::set<CRiffWaveFile*> CRiffWaveFile::m_setDeferWrite;
std::atomic<long> CRiffWaveFile::m_lFlushReq{0};

namespace {

std::atomic<int> g_flushTimeoutMsec{5000};
// A read-ahead block fills one large page: a transfer into ordinary pages is handed to the device
// in a piece per page and reads at half the speed.
constexpr LONG kReadAheadBytes = 2 << 20;
// The transfers of Write in unbuffered mode: large enough for the disk's full speed.
constexpr LONG kDirectWriteBytes = 2 << 20;
std::atomic<LONG> g_directWriteBytes{kDirectWriteBytes};
std::atomic<std::uint64_t> g_openSerial{0};
// Buffered writers hand the kernel their data for the disk in pieces of this size as they go, so
// that the sync at Close has little left to wait for.
constexpr std::int64_t kWriteBackBytes = 8 << 20;

// Sequential unbuffered reads are served from blocks of the file read ahead into a few slots of
// the class (under the read lock). The blocks after the one being copied are asked of the kernel
// as asynchronous reads, so that the disk works on them while the caller copies and asks on; where
// the kernel offers no asynchronous reads they are read when needed.
class ReadAhead {
 public:
  static constexpr int kSlots = 8;
  // The slot holding the byte at `at` of the file of the serial, waiting for its read if needed;
  // null when none holds it.
  const char* Find(std::uint64_t serial, std::int64_t at, std::int64_t* start, LONG* length) {
    if (serial != m_serial) return nullptr;
    for (Slot& s : m_slot) {
      if (s.start < 0 || at < s.start || at >= s.start + kReadAheadBytes) continue;
      if (s.pending && !Wait(s)) continue;
      if (at >= s.start + s.length) continue;
      *start = s.start;
      *length = s.length;
      return static_cast<const char*>(s.buffer.GetBufPtr());
    }
    return nullptr;
  }
  // Reads the block at `start` now and asks for the ones after it, up to `end`.
  bool Load(int fd, std::uint64_t serial, std::int64_t start, std::int64_t end) {
    if (serial != m_serial) Forget();
    m_serial = serial;
    for (Slot& s : m_slot) {
      if (s.start == start && s.pending) Wait(s);
    }
    Slot* now = nullptr;
    for (Slot& s : m_slot) {
      if (s.start == start && !s.pending && s.length > 0) now = &s;
    }
    if (now == nullptr) {
      // The block and the ones after it are asked together, so the disk serves them side by side.
      Ask(fd, start, end, start);
      Continue(fd, start, end);
      for (Slot& s : m_slot) {
        if (s.start == start && s.pending && Wait(s) && s.length > 0) now = &s;
      }
    }
    if (now == nullptr) {
      now = &m_slot[0];
      for (Slot& s : m_slot) {
        if (!s.pending && (s.start < 0 || s.start < start)) now = &s;
      }
      if (now->pending) Wait(*now);
      if (!Buffer(*now)) return false;
      LONG got = 0;
      now->start = -1;
      if (!CRiffWaveFile::readFile(fd, start, now->buffer.GetBufPtr(), kReadAheadBytes, &got) || got <= 0) return false;
      now->start = start;
      now->length = got;
    }
    Continue(fd, start, end);
    return true;
  }
  // Asks for the blocks after the one at `start` (being copied), up to `end`.
  void Continue(int fd, std::int64_t start, std::int64_t end) {
    for (int k = 1; k < kSlots; ++k) Ask(fd, start + static_cast<std::int64_t>(k) * kReadAheadBytes, end, start);
  }
  // Waits for every read still under way and gives the slots back (the file closes or another
  // file takes them): no locked memory stays behind a closed file.
  void Forget() {
    for (Slot& s : m_slot) {
      if (s.pending) Wait(s);
      s.start = -1;
      s.length = 0;
      s.buffer.SetBufSize(0);
    }
    m_serial = 0;
  }
  std::uint64_t Serial() const { return m_serial; }
  ~ReadAhead() {
    Forget();
    if (m_ctx != 0) ::syscall(SYS_io_destroy, m_ctx);
  }

 private:
  struct Slot {
    CVirtualPages buffer;
    std::int64_t start = -1;
    LONG length = 0;
    bool pending = false;
    iocb cb{};
  };
  static bool Buffer(Slot& s) { return s.buffer.GetBufPtr() != nullptr || s.buffer.SetBufSize(kReadAheadBytes, true); }
  bool Context() {
    if (!m_tried) {
      m_tried = true;
      if (::syscall(SYS_io_setup, kSlots, &m_ctx) != 0) m_ctx = 0;
    }
    return m_ctx != 0;
  }
  // Asks for the block at `start` in a free slot unless a slot has it or it lies past `end`. The
  // block at `keep` and those between it and `start` stay.
  void Ask(int fd, std::int64_t start, std::int64_t end, std::int64_t keep) {
    if (start >= end || !Context()) return;
    Slot* free = nullptr;
    for (Slot& s : m_slot) {
      if (s.start == start) return;
      if (s.pending || (s.start >= keep && s.start < start)) continue;
      if (free == nullptr || s.start < free->start) free = &s;
    }
    if (free == nullptr || !Buffer(*free)) return;
    free->cb = iocb{};
    free->cb.aio_fildes = static_cast<std::uint32_t>(fd);
    free->cb.aio_lio_opcode = IOCB_CMD_PREAD;
    free->cb.aio_buf = reinterpret_cast<std::uintptr_t>(free->buffer.GetBufPtr());
    free->cb.aio_nbytes = kReadAheadBytes;
    free->cb.aio_offset = start;
    free->cb.aio_data = reinterpret_cast<std::uintptr_t>(free);
    iocb* list[1] = {&free->cb};
    free->start = start;
    free->length = 0;
    free->pending = ::syscall(SYS_io_submit, m_ctx, 1, list) == 1;
    if (!free->pending) free->start = -1;
  }
  // Completes reads until the slot's is done; false when it failed.
  bool Wait(Slot& slot) {
    while (slot.pending) {
      io_event ev[kSlots];
      const long n = ::syscall(SYS_io_getevents, m_ctx, 1, kSlots, ev, nullptr);
      if (n < 0) {
        if (errno == EINTR) continue;
        // No way to learn how the reads ended: they are dropped.
        for (Slot& s : m_slot) s.pending = false, s.start = -1;
        return false;
      }
      for (long i = 0; i < n; ++i) {
        auto* s = reinterpret_cast<Slot*>(static_cast<std::uintptr_t>(ev[i].data));
        s->pending = false;
        s->length = ev[i].res > 0 ? static_cast<LONG>(ev[i].res) : 0;
        if (s->length == 0) s->start = -1;
      }
    }
    return slot.start >= 0;
  }

  Slot m_slot[kSlots];
  std::uint64_t m_serial = 0;
  aio_context_t m_ctx = 0;
  bool m_tried = false;
};
ReadAhead& Ahead() {
  static ReadAhead ahead;
  return ahead;
}

constexpr std::int64_t kHeadBytes = 4096;  // the headers' bytes read at once

LONG PageSize() {
  CDosFileSys::InitAlignment();
  return CDosFileSys::GetPageSize();
}

// A chunk's content into a new buffer of at least `minimum` zeroed bytes.
unsigned char* ReadChunkContent(int fd, const RiffChunk& chunk, LONG minimum, LONG* size, HRESULT* hr,
                                const kv::audio::HeldBytes* held = nullptr) {
  const LONG n = static_cast<LONG>(chunk.size);
  auto* out = new (std::nothrow) unsigned char[static_cast<std::size_t>(std::max(n, minimum))]();
  if (out == nullptr) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  std::size_t got = 0;
  if (!kv::audio::ReadHeldAt(held, fd, chunk.data, out, chunk.size, &got) || got != chunk.size) {
    delete[] out;
    *hr = AUDERR_BADWAVEFILE;
    return nullptr;
  }
  *size = n;
  return out;
}

}  // namespace

bool kv::audio::IsReadableWaveFormat(const tWAVEFORMATEX& format) {
  const int channels = format.nChannels;
  if (channels < 1 || channels > 2 || !IsPlausibleWaveRate(format.nSamplesPerSec)) return false;
  const int container = (format.wBitsPerSample + 7) / 8;
  return container > 0 && format.nBlockAlign == channels * container;
}

CRiffWaveFile::CRiffWaveFile() = default;

CRiffWaveFile::CRiffWaveFile(const char* name, int mode, int blockOrUnused, LONG framesOrOffset) {
  Open(name, mode, blockOrUnused, framesOrOffset);
}

CRiffWaveFile::~CRiffWaveFile() {
  Close();
  ForgetChunks();
  delete m_pWriteBuf;
}

HRESULT CRiffWaveFile::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IFile) {
    *ppv = static_cast<IFile*>(this);
  } else if (iid == IID_IStreamingFile) {
    *ppv = static_cast<IStreamingFile*>(&m_streaming);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CRiffWaveFile::Release() {
  const long left = --m_cRef;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT CRiffWaveFile::Fail(HRESULT hr) {
  _theAudHR = hr;
  return hr;
}

void CRiffWaveFile::ForgetChunks() {
  if (OwnsFormat()) delete[] reinterpret_cast<unsigned char*>(m_pFormat);
  m_pFormat = nullptr;
  m_cbFormat = 0;
  delete[] m_pAcid;
  m_pAcid = nullptr;
  m_cbAcid = 0;
  delete[] m_pStrc;
  m_pStrc = nullptr;
  m_cbStrc = 0;
  m_bAcidized = FALSE;
  m_bStrc = FALSE;
}

HRESULT CRiffWaveFile::Open(const char* name, int mode, int blockOrUnused, LONG framesOrOffset) {
  if (IsOpen()) return Fail(E_FAIL);
  const HRESULT hr = OpenSteps(name, mode, blockOrUnused, std::max<LONG>(framesOrOffset, 0));
  if (FAILED(hr)) {
    kv::audio::CloseRaw(m_fd);
    delete m_pWriteBuf;
    m_pWriteBuf = nullptr;
    return Fail(hr);
  }
  return S_OK;
}

HRESULT CRiffWaveFile::OpenPlain(const char* name, int mode, int folder) {
  if ((mode & (AUDFILE_WRITE | AUDFILE_CREATE)) != 0) return Fail(E_INVALIDARG);
  m_rawNoFollow = kv::audio::kRawNoFollow;
  m_rawFolder = folder;
  const HRESULT hr = Open(name, mode, 0, 0);
  m_rawNoFollow = 0;
  m_rawFolder = -1;
  return hr;
}

HRESULT CRiffWaveFile::OpenSteps(const char* name, int mode, int block, LONG value) {
  if (name == nullptr || *name == 0) return AUDERR_FILEOPEN;
  m_nMode = mode;
  const bool create = (mode & AUDFILE_CREATE) != 0;
  const bool append = !create && (mode & (AUDFILE_READ | AUDFILE_WRITE)) == (AUDFILE_READ | AUDFILE_WRITE);
  const bool write = create || (mode & AUDFILE_WRITE) != 0;
  if ((mode & AUDFILE_UNBUFFERED) != 0) {
    if (!write && theAudCfg.m_bReadCache) m_nMode &= ~AUDFILE_UNBUFFERED;
    if (write && theAudCfg.m_bWriteCache) m_nMode &= ~AUDFILE_UNBUFFERED;
  }
  const LONG P = PageSize();
  m_offHeader = 0;
  m_cbWritten = 0;
  m_offWriteBack = 0;
  m_cbFill = 0;
  m_flushReq = kFlushNone;
  if (write) {
    delete m_pWriteBuf;
    m_pWriteBuf = new (std::nothrow) CVirtualPages();
    if (m_pWriteBuf == nullptr || !m_pWriteBuf->SetBufSize(std::max(theAudCfg.m_nDiskRecBufSize, 1) * 2048)) {
      return E_OUTOFMEMORY;
    }
    ForgetChunks();
  }
  if (create) {
    m_offData = P;
    m_cbData = static_cast<std::int64_t>(std::max(block, 0)) * value;
    int fd = kv::audio::OpenRaw(name, kv::audio::kRawRead | kv::audio::kRawWrite | kv::audio::kRawCreate);
    if (fd < 0) return AUDERR_FILEOPEN;
    const bool sized = kv::audio::SetFileLength(fd, m_offData + m_cbData) && ::fsync(fd) == 0;
    kv::audio::CloseRaw(fd);
    if (!sized) {
      std::remove(name);
      return AUDERR_FILEWRITE;
    }
  } else if (append) {
    int fd = kv::audio::OpenRaw(name, kv::audio::kRawRead | kv::audio::kRawWrite);
    if (fd < 0) return AUDERR_FILEOPEN;
    std::int64_t end = kv::audio::FileLength(fd);
    bool ok = end >= 0;
    if (ok && end % P != 0) {
      LONG gap = static_cast<LONG>(P - end % P);
      if (gap < 8) gap += P;
      std::vector<unsigned char> pad(static_cast<std::size_t>(gap), 0);
      StoreU32(pad.data(), FourCC("PAD "));
      StoreU32(pad.data() + 4, static_cast<std::uint32_t>(gap - 8));
      ok = kv::audio::WriteAt(fd, end, pad.data(), pad.size(), nullptr);
      end += gap;
    }
    m_offHeader = end;
    m_offData = end + P;
    m_cbData = static_cast<std::int64_t>(std::max(block, 0)) * value;
    ok = ok && kv::audio::SetFileLength(fd, m_offData + m_cbData) && ::fsync(fd) == 0;
    kv::audio::CloseRaw(fd);
    if (!ok) return AUDERR_FILEWRITE;
  } else if ((mode & AUDFILE_READ) != 0) {
    const HRESULT hr = ScanRiffHeaders(name, value);
    if (FAILED(hr)) return hr;
  }
  // No write-through: the data are synced once, when Close has completed the file.
  int flags = write ? kv::audio::kRawRead | kv::audio::kRawWrite : kv::audio::kRawRead | m_rawNoFollow;
  if (Unbuffered()) flags |= kv::audio::kRawDirect;
  m_fd = kv::audio::OpenRawAt(write ? -1 : m_rawFolder, name, flags);
  if (m_fd < 0) return AUDERR_FILEOPEN;
  m_nSerial = ++g_openSerial;
  m_pos = m_offData;
  m_lastReadEnd = -1;
  return S_OK;
}

HRESULT CRiffWaveFile::ScanRiffHeaders(const char* name, std::int64_t offset) {
  int fd = kv::audio::OpenRawAt(m_rawFolder, name, kv::audio::kRawRead | m_rawNoFollow);
  if (fd < 0) return AUDERR_FILEOPEN;
  struct Closer {
    int& fd;
    ~Closer() { kv::audio::CloseRaw(fd); }
  } closer{fd};
  const std::int64_t fileEnd = kv::audio::FileLength(fd);
  if (fileEnd < 0 || offset > fileEnd) return AUDERR_RIFF;
  // The headers are read at once: the engine writes them into the first page, and most files
  // written elsewhere hold them in its first few hundred bytes. What lies beyond is read as needed.
  unsigned char head[kHeadBytes];
  std::size_t got = 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kHeadBytes, fileEnd - offset));
  if (!kv::audio::ReadAt(fd, offset, head, want, &got)) got = 0;
  const kv::audio::HeldBytes heldBytes{offset, got, head};
  const kv::audio::HeldBytes* held = &heldBytes;
  RiffChunk riff;
  if (!kv::audio::ReadChunkHeader(fd, offset, fileEnd, &riff, held) || riff.id != FourCC("RIFF") ||
      riff.formType != FourCC("WAVE")) {
    return AUDERR_BADWAVEFILE;
  }
  // Every size read below is bounded by the file, whatever the form claims.
  const std::int64_t end = fileEnd;
  RiffChunk fmt;
  if (!kv::audio::FindChunk(fd, riff.data + 4, end, FourCC("fmt "), 0, &fmt, held) || fmt.data + fmt.size > end ||
      fmt.size < 16 || fmt.size > 0x10000) {
    return AUDERR_BADWAVEFILE;
  }
  HRESULT hr = S_OK;
  LONG cbFormat = 0;
  // A small format is read beside the one held and replaces it only when read whole.
  unsigned char small[sizeof(m_formatBytes)] = {};
  unsigned char* format = nullptr;
  if (fmt.size <= sizeof(small)) {
    std::size_t got = 0;
    if (!kv::audio::ReadHeldAt(held, fd, fmt.data, small, fmt.size, &got) || got != fmt.size) return AUDERR_BADWAVEFILE;
    cbFormat = static_cast<LONG>(fmt.size);
  } else {
    format = ReadChunkContent(fd, fmt, 18, &cbFormat, &hr, held);
    if (format == nullptr) return hr;
  }
  ForgetChunks();
  if (format == nullptr) {
    std::memcpy(m_formatBytes, small, sizeof(small));
    format = m_formatBytes;
  }
  if (fmt.size < 18) format[16] = format[17] = 0;  // no extra bytes in a 16-byte format
  m_pFormat = reinterpret_cast<tWAVEFORMATEX*>(format);
  m_cbFormat = std::max<LONG>(cbFormat, 18);
  if (!kv::audio::IsReadableWaveFormat(*m_pFormat)) return AUDERR_BADWAVEFILE;
  RiffChunk data;
  if (!kv::audio::FindChunk(fd, kv::audio::ChunkEnd(fmt, true), end, FourCC("data"), 0, &data, held)) {
    return AUDERR_BADWAVEFILE;
  }
  m_offData = data.data;
  // A data chunk that runs past the file keeps the bytes present.
  m_cbData = std::min<std::int64_t>(data.size, end - data.data);
  RiffChunk acid;
  if (data.data + data.size <= end &&
      kv::audio::FindChunk(fd, kv::audio::ChunkEnd(data, true), end, FourCC("acid"), 0, &acid, held) &&
      acid.data + acid.size <= end) {
    m_pAcid = ReadChunkContent(fd, acid, 24, &m_cbAcid, &hr, held);
    if (m_pAcid == nullptr) return hr;
    RiffChunk strc;
    if (kv::audio::FindChunk(fd, kv::audio::ChunkEnd(acid, true), end, FourCC("strc"), 0, &strc, held) &&
        strc.data + strc.size <= end) {
      m_pStrc = ReadChunkContent(fd, strc, 28, &m_cbStrc, &hr, held);
      if (m_pStrc == nullptr) return hr;
      m_bStrc = TRUE;
    }
    m_bAcidized = LoadU32(m_pAcid + 12) != 0 ? TRUE : FALSE;
  }
  if (!m_bAcidized) {
    delete[] m_pAcid;
    m_pAcid = nullptr;
    m_cbAcid = 0;
    delete[] m_pStrc;
    m_pStrc = nullptr;
    m_cbStrc = 0;
    m_bStrc = FALSE;
  }
  return S_OK;
}

BOOL CRiffWaveFile::GetListWave(const char* name) {
  if (!IsOpen() || name == nullptr || *name == 0) return FALSE;
  int fd = kv::audio::OpenRaw(name, kv::audio::kRawRead);
  if (fd < 0) return FALSE;
  struct Closer {
    int& fd;
    ~Closer() { kv::audio::CloseRaw(fd); }
  } closer{fd};
  const std::int64_t end = kv::audio::FileLength(fd);
  RiffChunk riff, data;
  if (!kv::audio::ReadChunkHeader(fd, 0, end, &riff) || riff.id != FourCC("RIFF") ||
      riff.formType != FourCC("WAVE") ||
      !kv::audio::FindChunk(fd, riff.data + 4, end, FourCC("data"), 0, &data)) {
    return FALSE;
  }
  std::int64_t from = data.header;
  if ((data.size & 1u) != 0) {
    // Data written without the pad byte: step by exact sizes to the next LIST header.
    RiffChunk chunk = data;
    std::int64_t at = kv::audio::ChunkEnd(data, false);
    bool found = false;
    while (kv::audio::ReadChunkHeader(fd, at, end, &chunk)) {
      if (chunk.id == FourCC("LIST")) {
        found = true;
        break;
      }
      at = kv::audio::ChunkEnd(chunk, false);
    }
    if (!found) return FALSE;
    from = chunk.header;
  }
  RiffChunk list, fmt, takeData;
  if (!kv::audio::FindChunk(fd, from, end, FourCC("LIST"), FourCC("WAVE"), &list)) return FALSE;
  const std::int64_t listEnd = std::min<std::int64_t>(end, list.data + list.size);
  if (!kv::audio::FindChunk(fd, list.data + 4, listEnd, FourCC("fmt "), 0, &fmt) || fmt.size < 16 ||
      fmt.size > 0x10000 || fmt.data + fmt.size > end) {
    return FALSE;
  }
  HRESULT hr = S_OK;
  LONG cb = 0;
  unsigned char* format = ReadChunkContent(fd, fmt, 18, &cb, &hr);
  if (format == nullptr) return FALSE;
  if (fmt.size < 18) format[16] = format[17] = 0;
  const auto* f = reinterpret_cast<tWAVEFORMATEX*>(format);
  if (f->nBlockAlign == 0 || !kv::audio::FindChunk(fd, kv::audio::ChunkEnd(fmt, true), end, FourCC("data"), 0, &takeData)) {
    delete[] format;
    return FALSE;
  }
  if (OwnsFormat()) delete[] reinterpret_cast<unsigned char*>(m_pFormat);
  m_pFormat = reinterpret_cast<tWAVEFORMATEX*>(format);
  m_cbFormat = std::max<LONG>(cb, 18);
  m_offHeader = list.header;
  m_offData = takeData.data;
  m_cbData = std::min<std::int64_t>(takeData.size, end - takeData.data);
  m_pos = m_offData;
  return TRUE;
}

HRESULT CRiffWaveFile::GetWaveFormat(void* buffer, int size) {
  if (m_pFormat == nullptr) return Fail(E_FAIL);
  if (buffer == nullptr || size <= 0) return S_OK;
  const int n = std::min(size, 18 + static_cast<int>(m_pFormat->cbSize));
  const int held = std::min(n, static_cast<int>(m_cbFormat));
  std::memcpy(buffer, m_pFormat, static_cast<std::size_t>(held));
  if (n > held) std::memset(static_cast<char*>(buffer) + held, 0, static_cast<std::size_t>(n - held));
  return S_OK;
}

HRESULT CRiffWaveFile::SetWaveFormat(const tWAVEFORMATEX* format) {
  if (m_pFormat != nullptr || format == nullptr || !IsOpen() || !Writing()) return Fail(E_FAIL);
  if (format->nBlockAlign == 0) return Fail(E_INVALIDARG);
  std::memcpy(m_formatBytes, format, 18);
  m_pFormat = reinterpret_cast<tWAVEFORMATEX*>(m_formatBytes);
  m_pFormat->cbSize = 0;
  m_cbFormat = 18;
  const LONG P = PageSize();
  CVirtualPages page(1);
  auto* h = static_cast<unsigned char*>(page.GetBufPtr());
  if (h == nullptr) return Fail(E_OUTOFMEMORY);
  std::memset(h, 0, static_cast<std::size_t>(P));
  StoreU32(h, m_offHeader == 0 ? FourCC("RIFF") : FourCC("LIST"));
  StoreU32(h + 8, FourCC("WAVE"));
  StoreU32(h + 12, FourCC("fmt "));
  StoreU32(h + 16, 18);
  std::memcpy(h + 20, m_pFormat, 18);
  StoreU32(h + 38, FourCC("PAD "));
  StoreU32(h + 42, static_cast<std::uint32_t>(P - 54));
  StoreU32(h + P - 8, FourCC("data"));
  if (!writeFile(m_fd, m_offHeader, h, P, nullptr)) return Fail(AUDERR_FILEWRITE);
  m_pos = m_offHeader + P;
  m_offData = m_pos;
  if (format->nChannels == 2 && m_pWriteBuf != nullptr) {
    if (!m_pWriteBuf->SetBufSize(m_pWriteBuf->GetBufSize() * 2)) return Fail(E_OUTOFMEMORY);
  }
  return S_OK;
}

LONG CRiffWaveFile::GetDuration() {
  if (m_pFormat == nullptr) return -1;
  if (Writing()) return static_cast<LONG>(std::max(m_cbData, m_cbWritten) / Block());
  return static_cast<LONG>(m_cbData / Block());
}

LONG CRiffWaveFile::Seek(LONG frames, int origin) {
  const std::int64_t block = Block();
  std::int64_t pos = m_pos;
  switch (origin) {
    case 0: pos = m_offData + frames * block; break;
    case 1: pos = m_pos + frames * block; break;
    case 2: pos = m_offData + m_cbData - frames * block; break;
    default: break;
  }
  if (pos < m_offData) return -1;
  m_pos = pos;
  return static_cast<LONG>((m_pos - m_offData) / block);
}

LONG CRiffWaveFile::Read(LONG frames, int origin, void* buffer, LONG count) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (Seek(frames, origin) < 0 || !IsOpen()) return -1;
  if (buffer == nullptr || count <= 0) return 0;
  const LONG block = Block();
  const std::int64_t dataEnd = m_offData + m_cbData;
  std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(count) * block, std::max<std::int64_t>(dataEnd - m_pos, 0));
  want -= want % block;
  auto* out = static_cast<char*>(buffer);
  std::int64_t copied = 0;
  if (!Unbuffered()) {
    LONG got = 0;
    readFile(m_fd, m_pos, out, static_cast<LONG>(want), &got);
    copied = got;
  } else {
    const LONG P = PageSize();
    char* misc = CDosFileSys::GetMiscReadBufPtr();
    LONG span = CDosFileSys::GetCacheBufSize();
    CVirtualPages own;
    const bool sequential = m_pos == m_lastReadEnd;
    if (misc == nullptr || span <= 0) {
      // No read cache yet: a buffer of our own, aligned the same way.
      span = 16 * P;
      if (!own.SetBufSize(span + P)) return 0;
      misc = static_cast<char*>(own.GetBufPtr());
    }
    while (copied < want) {
      const std::int64_t at = m_pos + copied;
      const std::int64_t remaining = want - copied;
      // Sequential reads go through the read-ahead: fewer and larger disk requests, and the next
      // ones under way while this one is copied.
      ReadAhead& ahead = Ahead();
      std::int64_t blockStart = 0;
      LONG blockLength = 0;
      const char* block = ahead.Find(m_nSerial, at, &blockStart, &blockLength);
      if (block == nullptr && sequential && ahead.Load(m_fd, m_nSerial, at - at % P, dataEnd)) {
        block = ahead.Find(m_nSerial, at, &blockStart, &blockLength);
      } else if (block != nullptr && sequential) {
        ahead.Continue(m_fd, blockStart, dataEnd);
      }
      if (block != nullptr) {
        const std::int64_t piece = std::min<std::int64_t>(remaining, blockStart + blockLength - at);
        std::memcpy(out + copied, block + (at - blockStart), static_cast<std::size_t>(piece));
        copied += piece;
        continue;
      }
      const std::int64_t start = at - at % P;
      const LONG inPage = static_cast<LONG>(at - start);
      std::int64_t length = inPage + remaining;
      length = (length + P - 1) / P * P;
      length = std::min<std::int64_t>(length, span);
      LONG got = 0;
      if (!readFile(m_fd, start, misc, static_cast<LONG>(length), &got) || got <= inPage) break;
      const std::int64_t piece = std::min<std::int64_t>({remaining, static_cast<std::int64_t>(span - inPage), static_cast<std::int64_t>(got - inPage)});
      std::memcpy(out + copied, misc + inPage, static_cast<std::size_t>(piece));
      copied += piece;
    }
  }
  copied -= copied % block;
  m_pos += copied;
  m_lastReadEnd = m_pos;
  return static_cast<LONG>(copied / block);
}

LONG CRiffWaveFile::Write(const void* buffer, LONG frames) {
  if (!IsOpen() || !Writing() || buffer == nullptr || frames <= 0) return 0;
  const LONG block = Block();
  const std::int64_t bytes = static_cast<std::int64_t>(frames) * block;
  if (!Unbuffered()) {
    const LONG done = WriteCached(buffer, bytes);
    StartWriteBack();
    return done / block;
  }
  // The halves take turns: one is written in the background while the other fills, so that the
  // disk and the caller work side by side. A writer's first write makes the buffer large enough
  // for transfers that the disk serves at full speed (the recorder's files keep the configured
  // size: they are written through DeferWrite).
  const LONG transfer = g_directWriteBytes.load();
  if (m_cbWritten == 0 && m_cbFill == 0 && !m_pending.valid() && m_pWriteBuf->GetBufSize() < 2 * transfer &&
      !m_pWriteBuf->SetBufSize(2 * transfer)) {
    Fail(E_OUTOFMEMORY);
    return 0;
  }
  const LONG half = HalfSize();
  const auto* in = static_cast<const char*>(buffer);
  std::int64_t taken = 0;
  auto* buf = static_cast<char*>(m_pWriteBuf->GetBufPtr());
  while (taken < bytes) {
    const LONG limit = m_cbFill < half ? half : 2 * half;
    const LONG piece = static_cast<LONG>(std::min<std::int64_t>(limit - m_cbFill, bytes - taken));
    std::memcpy(buf + m_cbFill, in + taken, static_cast<std::size_t>(piece));
    m_cbFill += piece;
    taken += piece;
    if (m_cbFill == half || m_cbFill == 2 * half) {
      // The other half's transfer ends before this one starts, and before that half refills.
      if (FAILED(WaitPending()) || FAILED(WriteHalf(m_cbFill == half ? 1 : 2, false))) {
        m_cbFill -= piece;
        taken -= piece;
        break;
      }
      if (m_cbFill == 2 * half) m_cbFill = 0;
    }
  }
  return static_cast<LONG>(taken / block);
}

LONG CRiffWaveFile::WriteCached(const void* buffer, std::int64_t bytes) {
  LONG done = 0;
  writeFile(m_fd, m_pos, buffer, static_cast<LONG>(bytes), &done);
  m_pos += done;
  m_cbWritten += done;
  return done;
}

LONG CRiffWaveFile::CopyFrames(CRiffWaveFile& source, LONG frame, LONG frames) {
  if (!IsOpen() || !Writing() || Unbuffered() || !source.IsOpen() || source.Unbuffered() || frame < 0 || frames <= 0 ||
      source.m_pFormat == nullptr || source.Block() != Block()) {
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  const LONG block = Block();
  const std::int64_t from = source.m_offData + static_cast<std::int64_t>(frame) * block;
  std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(frames) * block,
                                             std::max<std::int64_t>(source.m_offData + source.m_cbData - from, 0));
  want -= want % block;
  loff_t in = from;
  loff_t out = m_pos;
  std::int64_t moved = 0;
  while (moved < want) {
    const ssize_t n = ::copy_file_range(source.m_fd, &in, m_fd, &out, static_cast<std::size_t>(want - moved), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    moved += n;
  }
  // A frame copied in part is written again by the caller.
  moved -= moved % block;
  m_pos += moved;
  m_cbWritten += moved;
  source.m_pos = from + moved;
  source.m_lastReadEnd = source.m_pos;
  StartWriteBack();
  return static_cast<LONG>(moved / block);
}

// The recorder's writes (DeferWrite) never come here: starting a write-back may wait for the disk.
void CRiffWaveFile::StartWriteBack() {
  if (m_offWriteBack < m_offData) m_offWriteBack = m_offData;
  if (m_pos - m_offWriteBack < kWriteBackBytes) return;
  ::sync_file_range(m_fd, m_offWriteBack, m_pos - m_offWriteBack, SYNC_FILE_RANGE_WRITE);
  m_offWriteBack = m_pos;
}

LONG CRiffWaveFile::DeferWrite(const void* buffer, LONG frames) {
  if (!IsOpen() || !Writing() || buffer == nullptr || frames <= 0) return 0;
  if (!Unbuffered()) return WriteCached(buffer, static_cast<std::int64_t>(frames) * Block()) / Block();
  const LONG block = Block();
  const std::int64_t bytes = static_cast<std::int64_t>(frames) * block;
  const LONG half = HalfSize();
  auto* buf = static_cast<char*>(m_pWriteBuf->GetBufPtr());
  const auto* in = static_cast<const char*>(buffer);
  std::int64_t taken = 0;
  while (taken < bytes) {
    const LONG limit = m_cbFill < half ? half : 2 * half;
    const LONG piece = static_cast<LONG>(std::min<std::int64_t>(limit - m_cbFill, bytes - taken));
    std::memcpy(buf + m_cbFill, in + taken, static_cast<std::size_t>(piece));
    m_cbFill += piece;
    taken += piece;
    if (m_cbFill == half || m_cbFill == 2 * half) {
      // A half full while the other still waits for its flush: the recorder's disk overrun.
      if (m_flushReq != kFlushNone) return 0;
      SetFlushRequest(m_cbFill == half ? kFlushFirst : kFlushSecond);
      if (m_cbFill == 2 * half) m_cbFill = 0;
    }
  }
  return static_cast<LONG>(taken / block);
}

void CRiffWaveFile::EnableDeferWrite(BOOL enable) {
  std::lock_guard<std::mutex> lock(m_csDefer);
  if (enable) {
    m_setDeferWrite.insert(this);
    m_flushReq = kFlushNone;
    m_lFlushReq = 0;
  } else {
    m_setDeferWrite.erase(this);
  }
}

void CRiffWaveFile::SetFlushRequest(EFlushReq request) {
  if (request != kFlushNone && m_flushReq == kFlushNone) ++m_lFlushReq;
  m_flushReq = request;
}

HRESULT CRiffWaveFile::WriteHalf(int half, bool wait) {
  const LONG size = HalfSize();
  const char* from = static_cast<const char*>(m_pWriteBuf->GetBufPtr()) + (half == 2 ? size : 0);
  const std::int64_t at = m_pos;
  m_pos += size;
  m_cbWritten += size;
  if (wait) {
    return writeFile(m_fd, at, from, size, nullptr) ? S_OK : Fail(AUDERR_FILEWRITE);
  }
  const int fd = m_fd;
  try {
    m_pending = std::async(std::launch::async, [fd, at, from, size] { return writeFile(fd, at, from, size, nullptr) != FALSE; });
  } catch (const std::system_error&) {
    // No thread to be had: the write is done here.
    return writeFile(fd, at, from, size, nullptr) ? S_OK : Fail(AUDERR_FILEWRITE);
  }
  return S_OK;
}

HRESULT CRiffWaveFile::WaitPending() {
  if (!m_pending.valid()) return S_OK;
  const bool ok = m_pending.get();
  return ok ? S_OK : Fail(AUDERR_FILEWRITE);
}

HRESULT CRiffWaveFile::FlushWriteBuffer(BOOL wait) {
  if (!IsOpen() || m_pWriteBuf == nullptr) return Fail(E_FAIL);
  const EFlushReq request = m_flushReq;
  m_flushReq = kFlushNone;
  HRESULT hr = WaitPending();
  if (FAILED(hr)) return hr;
  return WriteHalf(request == kFlushSecond ? 2 : 1, wait != FALSE);
}

void CRiffWaveFile::SetWriteTransferForTesting(LONG bytes) { g_directWriteBytes = bytes > 0 ? bytes : kDirectWriteBytes; }

void CRiffWaveFile::SetFlushTimeoutForTesting(int msec) { g_flushTimeoutMsec = msec > 0 ? msec : 5000; }

HRESULT CRiffWaveFile::FlushAll() {
  std::vector<CRiffWaveFile*> files;
  {
    std::lock_guard<std::mutex> lock(m_csDefer);
    files.assign(m_setDeferWrite.begin(), m_setDeferWrite.end());
  }
  const bool together = theAudCfg.m_nFlushMultiple != 0;
  std::vector<CRiffWaveFile*> issued;
  for (CRiffWaveFile* file : files) {
    if (file->m_flushReq == kFlushNone) continue;
    --m_lFlushReq;
    const HRESULT hr = file->FlushWriteBuffer(together ? FALSE : TRUE);
    if (FAILED(hr)) return hr;
    if (together) issued.push_back(file);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_flushTimeoutMsec.load());
  for (CRiffWaveFile* file : issued) {
    if (file->m_pending.valid() && file->m_pending.wait_until(deadline) != std::future_status::ready) {
      _theAudHR = E_FAIL;
      return E_FAIL;
    }
    const HRESULT hr = file->WaitPending();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

BOOL CRiffWaveFile::ReadyToFlush() {
  std::lock_guard<std::mutex> lock(m_csDefer);
  const long pending = m_lFlushReq.load();
  return pending >= 1 && pending == static_cast<long>(m_setDeferWrite.size()) ? TRUE : FALSE;
}

HRESULT CRiffWaveFile::FinishWrite() {
  const LONG P = PageSize();
  // A half still waiting for the disk thread is written now, also when background writing was
  // switched off before the close.
  if (m_flushReq != kFlushNone) {
    --m_lFlushReq;
    const HRESULT hr = FlushWriteBuffer(TRUE);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = WaitPending();
  if (FAILED(hr)) return hr;
  if (m_pFormat == nullptr) return S_OK;  // no header was written: nothing to patch
  // The samples end at the position (a writer may also have sought past its last write).
  std::int64_t samplesEnd = m_pos;
  if (Unbuffered() && m_cbFill > 0) {
    const LONG half = HalfSize();
    char* buf = static_cast<char*>(m_pWriteBuf->GetBufPtr());
    char* tail = buf;
    LONG tailSize = m_cbFill;
    LONG room = half;
    // The halves are written in turn: a full first half is on its way already, and the tail
    // starts at the middle.
    if (m_cbFill >= half) {
      tail = buf + half;
      tailSize = m_cbFill - half;
    }
    room -= tailSize;
    samplesEnd = m_pos + tailSize;
    LONG written = tailSize;
    CVirtualPages extra;
    bool split = false;
    if (tailSize % P != 0) {
      LONG gap = P - tailSize % P;
      if (gap < 8 && room >= gap + P) gap += P;
      if (gap >= 8) {
        std::memset(tail + tailSize, 0, static_cast<std::size_t>(gap));
        StoreU32(tail + tailSize, FourCC("PAD "));
        StoreU32(tail + tailSize + 4, static_cast<std::uint32_t>(gap - 8));
        written += gap;
      } else {
        // The PAD header straddles the page end: its first bytes end this page, the rest opens
        // one more page of zeros.
        unsigned char head[8];
        StoreU32(head, FourCC("PAD "));
        StoreU32(head + 4, static_cast<std::uint32_t>(gap + P - 8));
        std::memcpy(tail + tailSize, head, static_cast<std::size_t>(gap));
        written += gap;
        if (!extra.SetBufSize(P)) return Fail(E_OUTOFMEMORY);
        auto* next = static_cast<char*>(extra.GetBufPtr());
        std::memset(next, 0, static_cast<std::size_t>(P));
        std::memcpy(next, head + gap, static_cast<std::size_t>(8 - gap));
        split = true;
      }
    }
    if (!writeFile(m_fd, m_pos, tail, written, nullptr)) return Fail(AUDERR_FILEWRITE);
    m_pos += written;
    if (split) {
      if (!writeFile(m_fd, m_pos, extra.GetBufPtr(), P, nullptr)) return Fail(AUDERR_FILEWRITE);
      m_pos += P;
    }
    m_cbWritten += tailSize;
    m_cbFill = 0;
  }
  const std::int64_t fileEnd = m_pos;
  // Space reserved but never written is given back.
  kv::audio::SetFileLength(m_fd, fileEnd);
  CVirtualPages page(1);
  auto* h = static_cast<unsigned char*>(page.GetBufPtr());
  if (h == nullptr) return Fail(E_OUTOFMEMORY);
  LONG got = 0;
  if (!readFile(m_fd, m_offHeader, h, P, &got) || got != P) return Fail(AUDERR_FILEREAD);
  StoreU32(h + 4, static_cast<std::uint32_t>(fileEnd - m_offHeader - 8));
  StoreU32(h + (m_offData - m_offHeader) - 4, static_cast<std::uint32_t>(samplesEnd - m_offData));
  if (!writeFile(m_fd, m_offHeader, h, P, nullptr)) return Fail(AUDERR_FILEWRITE);
  if (m_offHeader != 0) {
    if (!readFile(m_fd, 0, h, P, &got) || got != P) return Fail(AUDERR_FILEREAD);
    StoreU32(h + 4, static_cast<std::uint32_t>(fileEnd - 8));
    if (!writeFile(m_fd, 0, h, P, nullptr)) return Fail(AUDERR_FILEWRITE);
    m_offHeader = 0;
  }
  m_cbData = samplesEnd - m_offData;
  // Complete: on the disk before anyone is told so.
  if (::fdatasync(m_fd) != 0) return Fail(AUDERR_FILEWRITE);
  return S_OK;
}

HRESULT CRiffWaveFile::Close() {
  if (!IsOpen()) return S_OK;
  HRESULT hr = S_OK;
  if (Writing()) {
    hr = FinishWrite();
    delete m_pWriteBuf;
    m_pWriteBuf = nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // Reads of this file still under way end before its descriptor closes.
    if (Ahead().Serial() == m_nSerial) Ahead().Forget();
  }
  kv::audio::CloseRaw(m_fdStreaming);
  kv::audio::CloseRaw(m_fd);
  {
    std::lock_guard<std::mutex> lock(m_csDefer);
    m_setDeferWrite.erase(this);
  }
  return hr;
}

HRESULT CRiffWaveFile::CopyLoopChunk(const unsigned char* chunk, LONG size, LONG minimum, void* buffer, int bytes) {
  if (!m_bAcidized) return S_OK;
  if (chunk == nullptr) return Fail(E_FAIL);
  if (buffer != nullptr && bytes > 0) {
    std::memcpy(buffer, chunk, static_cast<std::size_t>(std::min<LONG>(bytes, std::max(size, minimum))));
  }
  return S_OK;
}

HRESULT CRiffWaveFile::GetAcidInfo(void* buffer, int size) { return CopyLoopChunk(m_pAcid, m_cbAcid, 24, buffer, size); }

HRESULT CRiffWaveFile::GetStrcInfo(void* buffer, int size) { return CopyLoopChunk(m_pStrc, m_cbStrc, 28, buffer, size); }

int CRiffWaveFile::GetStreamingHandle() {
  if (m_fdStreaming >= 0) return m_fdStreaming;
  if (m_fd < 0) return -1;
  m_fdStreaming = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  return m_fdStreaming;
}

LONG CRiffWaveFile::StreamingRead(LONG frame, int, GATHERINFO* info, GATHERCALLBACK callback) {
  if (info == nullptr || callback == nullptr || m_pFormat == nullptr) return -1;
  const LONG block = Block();
  info->cFramesDone = 0;
  info->pSource = &m_streaming;
  std::int64_t remaining = static_cast<std::int64_t>(info->cFramesWanted) * block;
  std::int64_t pos = m_offData + static_cast<std::int64_t>(frame) * block;
  const int handle = GetStreamingHandle();
  while (remaining > 0) {
    char* data = nullptr;
    LONG offset = 0;
    LONG size = 0;
    if (!CDosFileSys::CacheLookup(handle, static_cast<LONG>(pos), &data, &offset, &size)) return -1;
    std::int64_t piece = std::min<std::int64_t>(remaining, offset + size - pos);
    piece -= piece % block;
    char straddling[64];
    if (piece <= 0) {
      // The data of another program's file need not start on a page, so a frame can run from
      // this cache entry into the next: it is handed over alone, gathered from both.
      const std::int64_t head = offset + size - pos;
      if (head <= 0 || block > static_cast<LONG>(sizeof straddling)) return -1;
      std::memcpy(straddling, data + (pos - offset), static_cast<std::size_t>(head));
      char* nextData = nullptr;
      LONG nextOffset = 0;
      LONG nextSize = 0;
      if (!CDosFileSys::CacheLookup(handle, static_cast<LONG>(pos + head), &nextData, &nextOffset, &nextSize) ||
          nextOffset + nextSize - (pos + head) < block - head)
        return -1;
      std::memcpy(straddling + head, nextData + (pos + head - nextOffset), static_cast<std::size_t>(block - head));
      piece = block;
      info->pSamples = straddling;
    } else {
      info->pSamples = data + (pos - offset);
    }
    info->cFramesPiece = static_cast<LONG>(piece / block);
    if (callback(info) < 0) return -1;
    info->cFramesDone += info->cFramesPiece;
    pos += piece;
    remaining -= piece;
  }
  return info->cFramesDone;
}

BOOL CRiffWaveFile::readFile(int fd, std::int64_t offset, void* buffer, LONG bytes, LONG* done) {
  std::size_t moved = 0;
  const bool ok = bytes >= 0 && kv::audio::ReadAt(fd, offset, buffer, static_cast<std::size_t>(bytes), &moved);
  if (done != nullptr) *done = static_cast<LONG>(moved);
  return ok ? TRUE : FALSE;
}

BOOL CRiffWaveFile::writeFile(int fd, std::int64_t offset, const void* buffer, LONG bytes, LONG* done) {
  std::size_t moved = 0;
  const bool ok = bytes >= 0 && kv::audio::WriteAt(fd, offset, buffer, static_cast<std::size_t>(bytes), &moved);
  if (done != nullptr) *done = static_cast<LONG>(moved);
  return ok ? TRUE : FALSE;
}

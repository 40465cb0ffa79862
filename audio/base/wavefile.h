// CRiffWaveFile: the engine's RIFF WAVE files. Reads format, data chunk and loop chunks (acid,
// strc) of existing files, reads frames buffered or unbuffered in whole pages, serves playback's
// streaming reads from the read cache (CDosFileSys), and writes page-aligned through a double
// buffer: recordings' halves are flushed by the disk thread, Write sends each full half off in the
// background while the other fills. New data always start on a page boundary behind a header page
// of the engine's own layout; further takes are appended as LIST forms. Close patches the header
// with the final sizes and syncs the file's data to the disk once.
//
// Threads: Read and the cache rebuild hold the class-wide read lock; streaming reads take none
// (the read-ahead fills the cache first). The recorder calls DeferWrite, the disk thread FlushAll;
// flush requests are counted atomically. Each file's own fields are used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <set>

#include "audio/base/audapi.h"
#include "audio/base/lockedmem.h"
#include "platform/com/unknown.h"

class IStreamingFile;

namespace kv::audio {
// The sample rates a wave file may have; a rate outside them is damage, whatever the file claims.
constexpr DWORD kMinWaveRate = 1000;
constexpr DWORD kMaxWaveRate = 768000;
inline bool IsPlausibleWaveRate(std::int64_t rate) { return rate >= kMinWaveRate && rate <= kMaxWaveRate; }
// A format whose frames the engine reads and mixes: a plausible rate, one or two channels, and a
// block of one container of the stated bits for each channel.
bool IsReadableWaveFormat(const tWAVEFORMATEX& format);
}  // namespace kv::audio

// What StreamingRead hands its callback for each piece.
struct GATHERINFO {
  DWORD dwUser = 0;
  IStreamingFile* pSource = nullptr;
  LONG cFramesDone = 0;
  LONG cFramesWanted = 0;
  LONG cFramesPiece = 0;
  const char* pSamples = nullptr;
};
using GATHERCALLBACK = int (*)(GATHERINFO* info);

class IFile : public IUnknown {
 public:
  virtual HRESULT Open(const char* name, int mode, int blockOrUnused, LONG framesOrOffset) = 0;
  virtual HRESULT Close() = 0;
  virtual BOOL IsOpen() = 0;
  // The descriptor (-1 while closed).
  virtual int GetHandle() = 0;
  virtual const tWAVEFORMATEX* GetWaveFormat() = 0;
  virtual HRESULT GetWaveFormat(void* buffer, int size) = 0;
  virtual HRESULT SetWaveFormat(const tWAVEFORMATEX* format) = 0;
  virtual LONG GetDuration() = 0;
  virtual LONG Seek(LONG frames, int origin) = 0;
  virtual LONG Read(LONG frames, int origin, void* buffer, LONG count) = 0;
  virtual LONG Write(const void* buffer, LONG frames) = 0;
  virtual BOOL GetAcidized() = 0;
  virtual HRESULT GetAcidInfo(void* buffer, int size) = 0;
  virtual LONG GetAcidSize() = 0;
  virtual HRESULT GetStrcInfo(void* buffer, int size) = 0;
  virtual LONG GetStrcSize() = 0;

 protected:
  ~IFile() = default;
};
KV_DEFINE_IID(IFile, IID_IFile)

class IStreamingFile : public IUnknown {
 public:
  virtual int GetStreamingHandle() = 0;
  virtual LONG StreamingRead(LONG frame, int spare, GATHERINFO* info, GATHERCALLBACK callback) = 0;

 protected:
  ~IStreamingFile() = default;
};
KV_DEFINE_IID(IStreamingFile, IID_IStreamingFile)

// Open mode bits: 1 read, 2 write, 4 create, 8 unbuffered. 1/9 read, 4/12 create, 3/11 append.
constexpr int AUDFILE_READ = 1;
constexpr int AUDFILE_WRITE = 2;
constexpr int AUDFILE_CREATE = 4;
constexpr int AUDFILE_UNBUFFERED = 8;

class CRiffWaveFile final : public IFile {
 public:
  enum EFlushReq { kFlushNone = 0, kFlushFirst = 1, kFlushSecond = 2 };

  CRiffWaveFile();
  // Opens at once; IsOpen tells the result (the code also in _theAudHR).
  CRiffWaveFile(const char* name, int mode, int blockOrUnused, LONG framesOrOffset);
  ~CRiffWaveFile();
  CRiffWaveFile(const CRiffWaveFile&) = delete;
  CRiffWaveFile& operator=(const CRiffWaveFile&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
  ULONG Release() override;

  // Creating: block size in bytes and frames to reserve. Reading: the RIFF form's byte offset in
  // the file (the int unused). Negative longs count as 0. E_FAIL when already open.
  HRESULT Open(const char* name, int mode, int blockOrUnused, LONG framesOrOffset) override;
  // Opens for reading what lies under this very name, never through a link as its last part:
  // the open itself tells that a plain file is there (AUDERR_FILEOPEN when none is).
  // The folder's descriptor, when not below 0, opens the name inside it.
  HRESULT OpenPlain(const char* name, int mode, int folder = -1);
  HRESULT Close() override;
  BOOL IsOpen() override { return m_fd >= 0 ? TRUE : FALSE; }
  int GetHandle() override { return m_fd; }
  const tWAVEFORMATEX* GetWaveFormat() override { return m_pFormat; }
  // Copies min(size, 18 + cbSize) bytes (zeros past what the file held); E_FAIL without one.
  HRESULT GetWaveFormat(void* buffer, int size) override;
  // Writes the header page of a new file or take; E_FAIL when a format is set or read-only.
  HRESULT SetWaveFormat(const tWAVEFORMATEX* format) override;
  LONG GetDuration() override;
  // Origin 0 from the data start, 1 from the position, 2 back from the data end. -1 before the
  // data start; another origin keeps the position.
  LONG Seek(LONG frames, int origin) override;
  // Frames read (never past the data end), -1 when the seek fails.
  LONG Read(LONG frames, int origin, void* buffer, LONG count) override;
  LONG Write(const void* buffer, LONG frames) override;
  // Writes `frames` frames of the source's data from `frame` on at the position, copied inside
  // the kernel, where this writer and the source both go through the page cache and share the
  // block size. Frames copied: fewer at the source's data end or where a transfer fails, 0 where
  // this way is closed; the caller reads and writes the rest, which tells why it failed.
  LONG CopyFrames(CRiffWaveFile& source, LONG frame, LONG frames);
  BOOL GetAcidized() override { return m_bAcidized; }
  HRESULT GetAcidInfo(void* buffer, int size) override;
  LONG GetAcidSize() override { return m_cbAcid; }
  HRESULT GetStrcInfo(void* buffer, int size) override;
  LONG GetStrcSize() override { return m_cbStrc; }

  // Selects the first take appended behind the main data chunk; FALSE on any failure.
  BOOL GetListWave(const char* name);

  // Background writing.
  LONG DeferWrite(const void* buffer, LONG frames);
  void EnableDeferWrite(BOOL enable);
  void SetFlushRequest(EFlushReq request);
  EFlushReq GetFlushRequest() const { return m_flushReq; }
  HRESULT FlushWriteBuffer(BOOL wait);
  static HRESULT FlushAll();
  static BOOL ReadyToFlush();
  static std::recursive_mutex& GetReadCritSect() { return m_cs; }
  // How long FlushAll waits for the writes it issued together (5000 ms; tests shorten it).
  static void SetFlushTimeoutForTesting(int msec);
  // The smallest transfer of Write in unbuffered mode (2 MB; 0 restores it). Tests make it small
  // to cross many halves.
  static void SetWriteTransferForTesting(LONG bytes);

  // Streaming.
  int GetStreamingHandle();
  LONG StreamingRead(LONG frame, int spare, GATHERINFO* info, GATHERCALLBACK callback);
  IStreamingFile* GetStreamingInterface() { return &m_streaming; }

  LONG GetDataOffset() const { return static_cast<LONG>(m_offData); }
  LONG GetHeaderPosition() const { return static_cast<LONG>(m_offHeader); }
  int GetMode() const { return m_nMode; }
  CRiffWaveFile* GetNext() const { return m_pNext; }
  void SetNext(CRiffWaveFile* next) { m_pNext = next; }
  int GetReadID() const { return m_nReadID; }
  void SetReadID(int id) { m_nReadID = id; }

  // Whole transfers at a byte offset; FALSE on failure. A read that meets the file's end counts
  // as done (bytes tells how many).
  static BOOL readFile(int fd, std::int64_t offset, void* buffer, LONG bytes, LONG* done);
  static BOOL writeFile(int fd, std::int64_t offset, const void* buffer, LONG bytes, LONG* done);

 private:
  class Streaming final : public IStreamingFile {
   public:
    explicit Streaming(CRiffWaveFile* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_owner->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }
    int GetStreamingHandle() override { return m_owner->GetStreamingHandle(); }
    LONG StreamingRead(LONG frame, int spare, GATHERINFO* info, GATHERCALLBACK callback) override {
      return m_owner->StreamingRead(frame, spare, info, callback);
    }

   private:
    CRiffWaveFile* m_owner;
  };

  HRESULT Fail(HRESULT hr);
  HRESULT OpenSteps(const char* name, int mode, int block, LONG value);
  HRESULT ScanRiffHeaders(const char* name, std::int64_t offset);
  HRESULT WriteHalf(int half, bool wait);
  HRESULT WaitPending();
  HRESULT FinishWrite();
  void ForgetChunks();
  HRESULT CopyLoopChunk(const unsigned char* chunk, LONG size, LONG minimum, void* buffer, int bytes);
  bool Unbuffered() const { return (m_nMode & AUDFILE_UNBUFFERED) != 0; }
  bool Writing() const { return (m_nMode & (AUDFILE_WRITE | AUDFILE_CREATE)) != 0; }
  LONG Block() const { return m_pFormat != nullptr && m_pFormat->nBlockAlign > 0 ? m_pFormat->nBlockAlign : 1; }
  // Buffered: writes at the position and advances it; the bytes written.
  LONG WriteCached(const void* buffer, std::int64_t bytes);
  void StartWriteBack();
  LONG HalfSize() const { return m_pWriteBuf != nullptr ? m_pWriteBuf->GetBufSize() / 2 : 0; }

  // Counted from the disk thread's reads and the user-interface thread at once.
  std::atomic<long> m_cRef{0};
  int m_fd = -1;
  int m_fdStreaming = -1;
  int m_nMode = 0;
  int m_rawNoFollow = 0;  // kRawNoFollow while OpenPlain opens
  int m_rawFolder = -1;   // the folder OpenPlain opens in, -1 for none
  std::int64_t m_offData = 0;
  std::int64_t m_cbData = 0;
  std::int64_t m_pos = 0;
  tWAVEFORMATEX* m_pFormat = nullptr;
  LONG m_cbFormat = 0;  // bytes held at m_pFormat (18 or more)
  // Formats of up to 40 bytes (PCM and extensible ones) are held here: no allocation per file.
  alignas(8) unsigned char m_formatBytes[40] = {};
  bool OwnsFormat() const {
    return m_pFormat != nullptr && reinterpret_cast<const unsigned char*>(m_pFormat) != m_formatBytes;
  }
  CVirtualPages* m_pWriteBuf = nullptr;
  LONG m_cbFill = 0;
  std::int64_t m_offHeader = 0;
  std::int64_t m_cbWritten = 0;  // sample bytes written to this take
  std::int64_t m_offWriteBack = 0;  // buffered writers: where the write-back not yet started begins
  std::uint64_t m_nSerial = 0;   // of this opening, for the read-ahead
  std::int64_t m_lastReadEnd = -1;
  EFlushReq m_flushReq = kFlushNone;
  BOOL m_bAcidized = FALSE;
  BOOL m_bStrc = FALSE;
  unsigned char* m_pAcid = nullptr;
  LONG m_cbAcid = 0;
  unsigned char* m_pStrc = nullptr;
  LONG m_cbStrc = 0;
  CRiffWaveFile* m_pNext = nullptr;
  int m_nReadID = -1;
  Streaming m_streaming{this};
  // A write issued without waiting (background flushes issued together).
  std::future<bool> m_pending;

  static std::recursive_mutex m_cs;
  static std::mutex m_csDefer;
  static std::set<CRiffWaveFile*> m_setDeferWrite;
  static std::atomic<long> m_lFlushReq;
};

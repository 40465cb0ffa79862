#include "base/persist.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/com/stream_common.h"
#include "platform/com/taskmem.h"
#include "platform/mfc/cstring.h"

namespace {

// Holds the owner's lock, when there is one, for a scope.
class PersistLockGuard {
 public:
  explicit PersistLockGuard(CRITICAL_SECTION* lock) : m_lock(lock) {
    if (m_lock != nullptr) EnterCriticalSection(m_lock);
  }
  ~PersistLockGuard() {
    if (m_lock != nullptr) LeaveCriticalSection(m_lock);
  }
  PersistLockGuard(const PersistLockGuard&) = delete;
  PersistLockGuard& operator=(const PersistLockGuard&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

HRESULT SeekTo(IStream* stream, LONGLONG offset, DWORD origin, ULONGLONG* newPosition) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER position{};
  const HRESULT hr = stream->Seek(move, origin, &position);
  if (SUCCEEDED(hr) && newPosition != nullptr) *newPosition = position.QuadPart;
  return hr;
}

HRESULT Position(IStream* stream, ULONGLONG* position) { return SeekTo(stream, 0, STREAM_SEEK_CUR, position); }

// The stream's end, leaving the position where it was.
HRESULT EndOf(IStream* stream, ULONGLONG* end) {
  ULONGLONG position = 0;
  HRESULT hr = Position(stream, &position);
  if (FAILED(hr)) return hr;
  hr = SeekTo(stream, 0, STREAM_SEEK_END, end);
  const HRESULT back = SeekTo(stream, static_cast<LONGLONG>(position), STREAM_SEEK_SET, nullptr);
  return FAILED(hr) ? hr : back;
}

HRESULT WriteExact(IStream* stream, const void* data, ULONG count) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, count, &written);
  if (FAILED(hr)) return hr;
  return written == count ? S_OK : STG_E_WRITEFAULT;
}

// Ends a chunk that began at `start` with `length` counted bytes: an empty chunk leaves the stream
// at its first byte (the next write overwrites the header); otherwise the final length goes over
// the provisional one and the stream returns to the chunk's end.
HRESULT EndChunk(IStream* stream, ULONGLONG start, ULONGLONG length, bool empty) {
  ULONGLONG end = 0;
  HRESULT hr = Position(stream, &end);
  if (FAILED(hr)) return hr;
  if (end < start || length != end - start) return STG_E_WRITEFAULT;
  hr = SeekTo(stream, static_cast<LONGLONG>(start), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  if (empty) return S_OK;
  hr = WriteExact(stream, &length, 8);
  if (FAILED(hr)) return hr;
  return SeekTo(stream, static_cast<LONGLONG>(end), STREAM_SEEK_SET, nullptr);
}

HRESULT BeginChunk(IStream* stream, DWORD persistId, ULONGLONG* start) {
  HRESULT hr = Position(stream, start);
  if (FAILED(hr)) return hr;
  const ULONGLONG provisional = 8;
  hr = WriteExact(stream, &provisional, 8);
  if (FAILED(hr)) return hr;
  return WriteExact(stream, &persistId, 4);
}

}  // namespace

// ---- the reader of one load and the writer of one save ---------------------------------------

namespace kv::detail {

// What the two views below share: they live on the stack of a load or save, so Release never
// deletes, and they answer only as streams.
class ViewStream : public IStream {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }
  ULONG Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_refCount)); }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  ViewStream() = default;
  ~ViewStream() = default;

 private:
  LONG m_refCount = 0;
};

// A stream, a block of memory that holds a stretch of it, and a position of its own. The stream
// is sought only when a block is exchanged, so its own position is kept here too.
class StreamBlock {
 public:
  static constexpr ULONG kBlock = 256 * 1024;

  StreamBlock(IStream* stream, ULONGLONG position)
      : m_stream(stream), m_bufStart(position), m_pos(position), m_streamPos(position) {}
  StreamBlock(const StreamBlock&) = delete;
  StreamBlock& operator=(const StreamBlock&) = delete;

  ULONGLONG GetPosition() const { return m_pos; }
  void SetPosition(ULONGLONG position) { m_pos = position; }
  IStream* GetStream() const { return m_stream; }
  // After the stream was used directly: where it now stands, or that it may have moved (a new
  // size moves the framework's file to its end).
  void StreamMoved(ULONGLONG position) { m_streamPos = position; }
  void StreamMayHaveMoved() { m_streamPos = kUnknownPosition; }

 protected:
  ~StreamBlock() = default;

  static constexpr ULONGLONG kUnknownPosition = ~0ULL;

  HRESULT StreamSeek(ULONGLONG to) {
    if (to == m_streamPos) return S_OK;
    const HRESULT hr = SeekTo(m_stream, static_cast<LONGLONG>(to), STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) m_streamPos = to;
    return hr;
  }

  IStream* m_stream;
  std::unique_ptr<BYTE[]> m_buffer;
  ULONGLONG m_bufStart;  // the stream position of the block's first byte
  ULONG m_bufLen = 0;    // bytes of the block that hold the stream's
  ULONGLONG m_pos;
  ULONGLONG m_streamPos;
};

// Reads its stream in blocks and hands out the bytes from memory. Its position is the load's;
// the stream itself is positioned only when a block is fetched and once more by Finish. A block
// that cannot be fetched whole (a stream that fails part-way) is not an error by itself: the
// reader then asks the stream for exactly the bytes wanted, so a failure surfaces where it is.
class BlockReader final : public StreamBlock {
 public:
  // Never a block larger than what lies between position and end: a small stream costs no more
  // memory than its own size.
  BlockReader(IStream* stream, ULONGLONG position, ULONGLONG end)
      : StreamBlock(stream, position),
        m_block(end > position && end - position < kBlock ? static_cast<ULONG>(end - position) : kBlock) {}

  // Up to cb bytes, none at or past limit; *read says how many. The stream's error as it is.
  HRESULT Read(void* pv, ULONG cb, ULONG* read, ULONGLONG limit) {
    *read = 0;
    const ULONGLONG available = limit > m_pos ? limit - m_pos : 0;
    const ULONG n = available < cb ? static_cast<ULONG>(available) : cb;
    if (n == 0) return S_OK;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (InBuffer(n)) {
      Take(pv, n);
      *read = n;
      return S_OK;
    }
    return ReadSlow(static_cast<BYTE*>(pv), n, read);
  }

  // Exactly count bytes from the buffer, when they are there.
  bool TryTake(void* pv, ULONG count, ULONGLONG limit) {
    if (count == 0) return true;
    if (limit < m_pos || count > limit - m_pos || !InBuffer(count)) return false;
    Take(pv, count);
    return true;
  }

  // Leaves the stream at the reader's position.
  HRESULT Finish() { return StreamSeek(m_pos); }

 private:
  bool InBuffer(ULONG n) const {
    return m_pos >= m_bufStart && m_pos - m_bufStart <= m_bufLen && m_bufLen - (m_pos - m_bufStart) >= n;
  }
  void Take(void* pv, ULONG n) {
    kv::detail::CopyBytes(pv, m_buffer.get() + (m_pos - m_bufStart), n);
    m_pos += n;
  }

  HRESULT ReadSlow(BYTE* pv, ULONG n, ULONG* read) {
    HRESULT hr = StreamSeek(m_pos);
    if (FAILED(hr)) return hr;
    if (n < m_block && !m_exact) {
      if (!m_buffer) m_buffer.reset(new (std::nothrow) BYTE[m_block]);
      if (m_buffer) {
        m_bufLen = 0;
        ULONG got = 0;
        hr = m_stream->Read(m_buffer.get(), m_block, &got);
        m_streamPos = m_pos + got;
        if (SUCCEEDED(hr)) {
          m_bufStart = m_pos;
          m_bufLen = got;
          const ULONG take = got < n ? got : n;
          Take(pv, take);
          *read = take;
          return S_OK;
        }
        // Fetch again, exactly, so the stream reports what the wanted bytes alone give.
        m_exact = true;
        if (FAILED(hr = StreamSeek(m_pos))) return hr;
      }
    }
    ULONG got = 0;
    hr = m_stream->Read(pv, n, &got);
    m_streamPos += got;
    m_pos += got;
    *read = got;
    return FAILED(hr) ? hr : S_OK;
  }

  ULONG m_block;
  bool m_exact = false;
};

// A read-only view of the load's stream that ends where a chunk ends, so a body cannot be read
// past its chunk. Positions are those of the underlying stream. It lives on the stack of the load.
class ChunkReadStream final : public ViewStream {
 public:
  ChunkReadStream(BlockReader* reader, ULONGLONG end) : m_reader(reader), m_end(end) {}

  BlockReader* GetReader() const { return m_reader; }
  ULONGLONG GetEnd() const { return m_end; }
  ULONGLONG GetRemaining() const {
    const ULONGLONG at = m_reader->GetPosition();
    return m_end > at ? m_end - at : 0;
  }
  // Exactly count bytes: S_OK, the stream's error, or STG_E_READFAULT when fewer are left.
  HRESULT ReadExact(void* pv, ULONG count) {
    if (m_reader->TryTake(pv, count, m_end)) return S_OK;
    ULONG read = 0;
    const HRESULT hr = m_reader->Read(pv, count, &read, m_end);
    if (FAILED(hr)) return hr;
    return read == count ? S_OK : STG_E_READFAULT;
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    ULONG read = 0;
    const HRESULT hr = m_reader->Read(pv, cb, &read, m_end);
    if (pcbRead != nullptr) *pcbRead = read;
    if (FAILED(hr)) return hr;
    return read < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    // The end is the chunk's; only the reader moves.
    ULONGLONG target = 0;
    const HRESULT hr = kv::detail::SeekTarget(m_reader->GetPosition(), m_end, move, origin, &target);
    if (FAILED(hr)) return hr;
    m_reader->SetPosition(target);
    if (newPosition != nullptr) newPosition->QuadPart = target;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    const HRESULT hr = m_reader->GetStream()->Stat(stat, flags);
    if (SUCCEEDED(hr)) stat->cbSize.QuadPart = m_end;
    return hr;
  }

 private:
  BlockReader* m_reader;
  ULONGLONG m_end;
};

// A short write below the block being filled, kept until the blocks before it are out.
struct Patch {
  static constexpr ULONG kMax = 16;
  ULONGLONG at;
  ULONG length;
  BYTE bytes[kMax];
};

// Writes a patch at its place: S_OK, the stream's error, or STG_E_WRITEFAULT for a short write.
HRESULT WritePatch(IStream* stream, const Patch& patch) {
  HRESULT hr = SeekTo(stream, static_cast<LONGLONG>(patch.at), STREAM_SEEK_SET, nullptr);
  ULONG written = 0;
  if (SUCCEEDED(hr)) hr = stream->Write(patch.bytes, patch.length, &written);
  return SUCCEEDED(hr) && written != patch.length ? STG_E_WRITEFAULT : hr;
}

// Gathers one save's writes in a block of memory and writes them out in large pieces. Its position
// is the save's. A short write below the block (a chunk length written back over a header that
// already went out) is kept aside and goes out after the blocks, so the block being filled goes on;
// any other write outside the block first sends the block on. The first failure of the stream
// sticks: every later write and Finish return it.
class BlockWriter final : public StreamBlock {
 public:
  using StreamBlock::StreamBlock;

  // Exactly count bytes into the block, when they fit there without a gap.
  bool TryPut(const void* pv, ULONG count) {
    if (m_pos < m_bufStart || m_pos - m_bufStart > m_bufLen || kBlock - (m_pos - m_bufStart) < count || !m_buffer) {
      return false;
    }
    const auto at = static_cast<ULONG>(m_pos - m_bufStart);
    kv::detail::CopyBytes(m_buffer.get() + at, pv, count);
    if (at + count > m_bufLen) m_bufLen = at + count;
    m_pos += count;
    return true;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* written) {
    *written = 0;
    if (FAILED(m_error)) return m_error;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (TryPut(pv, cb)) {
      *written = cb;
      return S_OK;
    }
    if (cb > 0 && m_pos + cb <= m_bufStart && cb <= Patch::kMax && m_patches.size() < kMaxPatches) {
      Patch& patch = m_patches.emplace_back();
      patch.at = m_pos;
      patch.length = cb;
      std::memcpy(patch.bytes, pv, cb);
      m_pos += cb;
      *written = cb;
      return S_OK;
    }
    // Below the block the bytes already gathered must be out first; past it the block may go on
    // its own.
    HRESULT hr = m_pos < m_bufStart ? Flush() : SendBlock();
    if (FAILED(hr)) return hr;
    m_bufStart = m_pos;
    if (cb <= kBlock) {
      if (!m_buffer) m_buffer.reset(new (std::nothrow) BYTE[kBlock]);
      if (TryPut(pv, cb)) {
        *written = cb;
        return S_OK;
      }
    }
    // Too large for the block (or no block to be had): straight to the stream.
    if (FAILED(hr = Flush())) return hr;
    if (FAILED(hr = StreamSeek(m_pos))) return m_error = hr;
    hr = m_stream->Write(pv, cb, written);
    m_streamPos += *written;
    m_pos += *written;
    m_bufStart = m_pos;
    if (FAILED(hr)) m_error = hr;
    return hr;
  }

  // Sends the gathered bytes to the stream, and those kept aside after them.
  HRESULT Flush() {
    HRESULT hr = SendBlock();
    for (const Patch& patch : m_patches) {
      if (FAILED(hr)) break;
      hr = WritePatch(m_stream, patch);
      m_streamPos = kUnknownPosition;
    }
    m_patches.clear();
    if (FAILED(hr)) m_error = hr;
    return hr;
  }

  // Flushes and leaves the stream at the writer's position.
  HRESULT Finish() {
    const HRESULT hr = Flush();
    return FAILED(hr) ? hr : StreamSeek(m_pos);
  }

 private:
  static constexpr std::size_t kMaxPatches = 4096;

  // Writes the gathered bytes to the stream.
  HRESULT SendBlock() {
    if (FAILED(m_error) || m_bufLen == 0) return m_error;
    HRESULT hr = StreamSeek(m_bufStart);
    ULONG written = 0;
    if (SUCCEEDED(hr)) hr = m_stream->Write(m_buffer.get(), m_bufLen, &written);
    m_streamPos = m_bufStart + written;
    if (SUCCEEDED(hr) && written != m_bufLen) hr = STG_E_WRITEFAULT;
    m_bufLen = 0;
    m_bufStart = m_pos;
    if (FAILED(hr)) m_error = hr;
    return hr;
  }

  HRESULT m_error = S_OK;
  std::vector<Patch> m_patches;
};

// The stream as one save sees it: writes and seeks go through the writer; anything else sends the
// gathered bytes on and asks the stream itself. It lives on the stack of the save.
class ChunkWriteStream final : public ViewStream {
 public:
  explicit ChunkWriteStream(BlockWriter* writer) : m_writer(writer) {}

  // Exactly count bytes: S_OK, the stream's error, or STG_E_WRITEFAULT for a short write.
  HRESULT WriteExact(const void* pv, ULONG count) {
    if (m_writer->TryPut(pv, count)) return S_OK;
    ULONG written = 0;
    const HRESULT hr = m_writer->Write(pv, count, &written);
    if (FAILED(hr)) return hr;
    return written == count ? S_OK : STG_E_WRITEFAULT;
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    HRESULT hr = Settle();
    if (FAILED(hr)) return hr;
    ULONG read = 0;
    hr = m_writer->GetStream()->Read(pv, cb, &read);
    m_writer->SetPosition(m_writer->GetPosition() + read);
    m_writer->StreamMoved(m_writer->GetPosition());
    if (pcbRead != nullptr) *pcbRead = read;
    return hr;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    ULONG written = 0;
    const HRESULT hr = m_writer->Write(pv, cb, &written);
    if (pcbWritten != nullptr) *pcbWritten = written;
    return hr;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ULONGLONG target = 0;
    if (origin == STREAM_SEEK_END) {
      // Only the stream knows its end.
      HRESULT hr = Settle();
      if (FAILED(hr)) return hr;
      ULARGE_INTEGER at{};
      if (FAILED(hr = m_writer->GetStream()->Seek(move, origin, &at))) return hr;
      m_writer->StreamMoved(at.QuadPart);
      target = at.QuadPart;
    } else {
      const HRESULT hr = kv::detail::SeekTarget(m_writer->GetPosition(), 0, move, origin, &target);
      if (FAILED(hr)) return hr;
    }
    m_writer->SetPosition(target);
    if (newPosition != nullptr) newPosition->QuadPart = target;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    HRESULT hr = m_writer->Flush();
    if (FAILED(hr)) return hr;
    hr = m_writer->GetStream()->SetSize(newSize);
    m_writer->StreamMayHaveMoved();
    return hr;
  }
  HRESULT Commit(DWORD flags) override {
    const HRESULT hr = m_writer->Flush();
    return FAILED(hr) ? hr : m_writer->GetStream()->Commit(flags);
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    const HRESULT hr = m_writer->Flush();
    return FAILED(hr) ? hr : m_writer->GetStream()->Stat(stat, flags);
  }

 private:
  // Sends the gathered bytes on and puts the stream at the save's position.
  HRESULT Settle() { return m_writer->Finish(); }

  BlockWriter* m_writer;
};

}  // namespace kv::detail

using kv::detail::BlockReader;
using kv::detail::BlockWriter;
using kv::detail::ChunkReadStream;
using kv::detail::ChunkWriteStream;

namespace {

// The chunk view a stream is, when it is one of a load in progress.
ChunkReadStream* AsChunkView(IStream* stream) { return dynamic_cast<ChunkReadStream*>(stream); }

// The view a stream is, when it is one of a save in progress.
ChunkWriteStream* AsWriteView(IStream* stream) { return dynamic_cast<ChunkWriteStream*>(stream); }

}  // namespace

// ---- CQVSPersistStream ---------------------------------------------------------------------

bool CQVSPersistStream::AcceptsId(DWORD persistId) const {
  return PersistIdClass(persistId) == m_classId && PersistIdVersion(persistId) <= m_version;
}

HRESULT CQVSPersistStream::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  return S_FALSE;
}

HRESULT CQVSPersistStream::IsDirty() {
  PersistLockGuard guard(m_lock);
  return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CQVSPersistStream::SaveChunk(DWORD persistId, IStream* stream, BOOL clearDirty, ULONGLONG* chunkLength,
                                     bool* empty) {
  ULONGLONG start = 0;
  HRESULT hr = BeginChunk(stream, persistId, &start);
  if (FAILED(hr)) return hr;
  ULONGLONG body = 0;
  hr = SaveVersion(persistId, stream, &body, clearDirty);
  if (FAILED(hr)) return hr;
  *empty = body == 0;
  *chunkLength = 12 + body;
  return EndChunk(stream, start, *chunkLength, *empty);
}

HRESULT CQVSPersistStream::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  PersistLockGuard guard(m_lock);
  HRESULT hr;
  if (AsWriteView(stream) == nullptr && (kv::detail::IsMemoryStream(stream) || kv::detail::IsFileStream(stream) ||
                                         dynamic_cast<kv::persist::GatheredWriteTarget*>(stream) != nullptr)) {
    // The outermost save into one of the layer's streams: its writes and its children's are
    // gathered, and the object counts as saved only once they are out.
    ULONGLONG start = 0;
    if (FAILED(hr = Position(stream, &start))) return hr;
    BlockWriter writer(stream, start);
    ChunkWriteStream view(&writer);
    hr = SaveChunks(&view, clearDirty);
    const HRESULT flushed = writer.Finish();
    if (SUCCEEDED(hr) && FAILED(flushed)) hr = flushed;
  } else {
    hr = SaveChunks(stream, clearDirty);
  }
  if (SUCCEEDED(hr) && clearDirty == TRUE) m_bDirty = FALSE;
  return hr;
}

HRESULT CQVSPersistStream::SaveChunks(IStream* stream, BOOL clearDirty) {
  if (m_version == m_baseVersion) {
    ULONGLONG length = 0;
    bool empty = false;
    return SaveChunk(GetPersistId(), stream, clearDirty, &length, &empty);
  }
  ULONGLONG start = 0;
  HRESULT hr = BeginChunk(stream, GetPersistId(), &start);
  if (FAILED(hr)) return hr;
  ULONGLONG length = 12;
  for (int v = m_baseVersion; v <= m_version; ++v) {
    ULONGLONG nested = 0;
    bool empty = false;
    hr = SaveChunk(MakePersistId(m_classId, static_cast<WORD>(v)), stream, clearDirty, &nested, &empty);
    if (FAILED(hr)) return hr;
    if (!empty) length += nested;
  }
  return EndChunk(stream, start, length, false);
}

HRESULT CQVSPersistStream::Load(IStream* stream) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  PersistLockGuard guard(m_lock);
  // A child of a load in progress reads through its parent's view and reader.
  if (ChunkReadStream* view = AsChunkView(stream)) return LoadChunk(view);

  ULONGLONG start = 0;
  ULONGLONG end = 0;
  HRESULT hr = Position(stream, &start);
  if (FAILED(hr)) return hr;
  hr = EndOf(stream, &end);
  if (FAILED(hr)) return hr;
  BlockReader reader(stream, start, end);
  ChunkReadStream whole(&reader, end);
  hr = LoadChunk(&whole);
  const HRESULT where = reader.Finish();
  return FAILED(hr) ? hr : (FAILED(where) ? where : hr);
}

HRESULT CQVSPersistStream::LoadChunk(ChunkReadStream* view) {
  const ULONGLONG available = view->GetRemaining();
  ULONGLONG length = 0;
  DWORD persistId = 0;
  HRESULT hr;
  if (FAILED(hr = view->ReadExact(&length, 8))) return hr;
  if (FAILED(hr = view->ReadExact(&persistId, 4))) return hr;
  if (length > available) return STG_E_READFAULT;
  if (length < 12 || PersistIdClass(persistId) != m_classId) return STG_E_INVALIDHEADER;
  ULONGLONG remaining = length - 12;

  const WORD storedVersion = PersistIdVersion(persistId);
  if (storedVersion <= m_baseVersion) return LoadVersion(persistId, view, remaining);

  // Nested form: one chunk per version, read until the outer chunk's version or its end.
  while (remaining > 0) {
    if (remaining < 12) return STG_E_UNKNOWN;
    ULONGLONG nestedLength = 0;
    DWORD nestedId = 0;
    if (FAILED(hr = view->ReadExact(&nestedLength, 8))) return hr;
    if (FAILED(hr = view->ReadExact(&nestedId, 4))) return hr;
    if (nestedLength < 12) return STG_E_INVALIDHEADER;
    if (nestedLength > remaining) return STG_E_UNKNOWN;
    remaining -= nestedLength;
    const WORD nestedVersion = PersistIdVersion(nestedId);
    if (PersistIdClass(nestedId) != m_classId || nestedVersion > storedVersion) return STG_E_INVALIDHEADER;
    const ULONGLONG body = nestedLength - 12;
    if (nestedVersion > m_version) {
      hr = SeekTo(view, static_cast<LONGLONG>(body), STREAM_SEEK_CUR, nullptr);
    } else {
      hr = LoadVersion(nestedId, view, body);
    }
    if (FAILED(hr)) return hr;
    if (nestedVersion == storedVersion) break;
  }
  if (remaining != 0) return STG_E_UNKNOWN;
  m_bDirty = FALSE;
  return S_OK;
}

HRESULT CQVSPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  PersistLockGuard guard(m_lock);
  if (m_version == m_baseVersion) {
    ULONGLONG body = 0;
    const HRESULT hr = GetSizeMaxVersion(GetPersistId(), &body);
    size->QuadPart = body + 12;
    return hr;
  }
  ULONGLONG total = 0;
  for (int v = m_version; v >= m_baseVersion; --v) {
    ULONGLONG body = 0;
    const HRESULT hr = GetSizeMaxVersion(MakePersistId(m_classId, static_cast<WORD>(v)), &body);
    if (FAILED(hr)) return hr;
    total += body;
    if (total == 0) break;
    total += 12;
  }
  if (total != 0) total += 12;
  size->QuadPart = total;
  return S_OK;
}

HRESULT CQVSPersistStream::LoadVersion(DWORD persistId, IStream* stream, ULONGLONG remaining) {
  if (!AcceptsId(persistId)) return E_INVALIDARG;
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  if (ChunkReadStream* view = AsChunkView(stream)) {
    BlockReader* reader = view->GetReader();
    const ULONGLONG start = reader->GetPosition();
    // Never past the parent's end.
    const ULONGLONG parentEnd = view->GetEnd();
    const ULONGLONG end = start <= parentEnd && remaining <= parentEnd - start ? start + remaining : parentEnd;
    ChunkReadStream body(reader, end);
    CPersistArchive archive(&body, FALSE, TRUE);
    return Persist(persistId, &archive);
  }
  ULONGLONG start = 0;
  HRESULT hr = Position(stream, &start);
  if (FAILED(hr)) return hr;
  BlockReader reader(stream, start, start + remaining);
  {
    ChunkReadStream body(&reader, start + remaining);
    CPersistArchive archive(&body, FALSE, TRUE);
    hr = Persist(persistId, &archive);
  }
  const HRESULT where = reader.Finish();
  return FAILED(hr) ? hr : (FAILED(where) ? where : hr);
}

HRESULT CQVSPersistStream::SaveVersion(DWORD persistId, IStream* stream, ULONGLONG* size, BOOL clearDirty) {
  if (!AcceptsId(persistId)) return E_INVALIDARG;
  if (size == nullptr) return E_POINTER;
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  ULONGLONG start = 0;
  HRESULT hr = Position(stream, &start);
  if (FAILED(hr)) return hr;
  CPersistArchive archive(stream, TRUE, clearDirty);
  hr = Persist(persistId, &archive);
  ULONGLONG end = start;
  const HRESULT where = Position(stream, &end);
  *size = end > start ? end - start : 0;
  return FAILED(hr) ? hr : where;
}

HRESULT CQVSPersistStream::GetSizeMaxVersion(DWORD persistId, ULONGLONG* size) {
  if (!AcceptsId(persistId)) return E_INVALIDARG;
  if (size == nullptr) return E_POINTER;
  NullWriteStream counter;
  HRESULT hr;
  {
    CPersistArchive archive(&counter, TRUE, FALSE, &counter);
    hr = Persist(persistId, &archive);
  }
  *size = counter.GetSize();
  return hr;
}

// ---- CQVSPersistObject ---------------------------------------------------------------------

HRESULT CQVSPersistObject::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPersistStreamInit) {
    *ppv = static_cast<IPersistStreamInit*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOTIMPL;
}

ULONG CQVSPersistObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CQVSPersistObject::Release() { return static_cast<ULONG>(InterlockedDecrement(&m_refCount)); }

// ---- CPersistArchive -----------------------------------------------------------------------

CPersistArchive::CPersistArchive(IStream* stream, BOOL storing, BOOL clearDirty, IStream* countingStream)
    : m_stream(stream), m_countingStream(countingStream), m_storing(storing), m_clearDirty(clearDirty) {
  if (m_stream != nullptr) m_stream->AddRef();
  if (m_stream != nullptr && !m_storing) m_view = AsChunkView(m_stream);
  if (m_stream != nullptr && m_storing) m_writeView = AsWriteView(m_stream);
}

CPersistArchive::~CPersistArchive() {
  if (m_stream != nullptr) m_stream->Release();
}

HRESULT CPersistArchive::Transfer(ULONG count, void* address) {
  if (m_stream == nullptr) return E_FAIL;
  if (address == nullptr) return E_POINTER;
  if (m_storing) {
    if (m_writeView != nullptr) return m_writeView->WriteExact(address, count);
    ULONG written = 0;
    const HRESULT hr = m_stream->Write(address, count, &written);
    if (FAILED(hr)) return hr;
    return written == count ? hr : STG_E_WRITEFAULT;
  }
  if (m_view != nullptr) return m_view->ReadExact(address, count);
  ULONG read = 0;
  const HRESULT hr = m_stream->Read(address, count, &read);
  if (FAILED(hr)) return hr;
  return read == count ? S_OK : STG_E_READFAULT;
}

HRESULT CPersistArchive::TransferBool(std::int32_t* value) {
  if (m_stream == nullptr) return E_FAIL;
  if (value == nullptr) return E_POINTER;
  BYTE b = m_storing ? (*value != 0 ? 1 : 0) : 0;
  const HRESULT hr = Transfer(1, &b);
  if (SUCCEEDED(hr) && !m_storing) *value = b;
  return hr;
}

HRESULT CPersistArchive::TransferString(CString* text) {
  if (m_stream == nullptr) return E_FAIL;
  if (m_storing) {
    if (text == nullptr) {
      std::uint32_t none = 0;
      return Transfer(4, &none);
    }
    std::uint32_t count = static_cast<std::uint32_t>(text->GetLength()) + 1;
    const HRESULT hr = Transfer(4, &count);
    if (FAILED(hr)) return hr;
    return Transfer(count, const_cast<char*>(text->GetString()));
  }
  if (text == nullptr) return E_POINTER;
  std::int32_t count = 0;
  HRESULT hr = Transfer(4, &count);
  if (FAILED(hr)) return hr;
  if (count <= 0) {
    text->Empty();
    return hr;
  }
  if (static_cast<ULONGLONG>(count) > GetRemaining()) return STG_E_READFAULT;
  std::string buffer(static_cast<std::size_t>(count), '\0');
  hr = Transfer(static_cast<ULONG>(count), buffer.data());
  if (FAILED(hr)) return hr;
  // The text ends at its first NUL, never beyond the stored count.
  *text = CString(buffer.data(), static_cast<int>(::strnlen(buffer.data(), buffer.size())));
  return hr;
}

HRESULT CPersistArchive::TransferWString(WCHAR** text) {
  if (m_stream == nullptr) return E_FAIL;
  if (text == nullptr) return E_POINTER;
  if (m_storing) {
    std::uint32_t units = 0;
    if (*text != nullptr) {
      while ((*text)[units] != 0) ++units;
    }
    std::uint32_t count = units * 2;
    HRESULT hr = Transfer(4, &count);
    if (FAILED(hr) || count == 0) return hr;
    return Transfer(count, *text);
  }
  std::uint32_t count = 0;
  HRESULT hr = Transfer(4, &count);
  if (FAILED(hr)) return hr;
  if (count > GetRemaining()) return STG_E_READFAULT;
  // Room for the code units (an odd count rounds up) and the terminating NUL.
  const SIZE_T bytes = (static_cast<SIZE_T>(count) + 1) / 2 * 2 + 2;
  auto* block = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, bytes);
  if (count > 0) {
    hr = Transfer(count, block);
    if (FAILED(hr)) {
      CoTaskMemFree(block);
      return hr;
    }
  }
  *text = block;
  return hr;
}

HRESULT CPersistArchive::TransferObject(IPersistStreamInit* child) {
  if (m_stream == nullptr) return E_FAIL;
  if (child == nullptr) return E_POINTER;
  return m_storing ? child->Save(m_stream, m_clearDirty) : child->Load(m_stream);
}

ULONGLONG CPersistArchive::GetRemaining() const {
  if (m_stream == nullptr) return 0;
  if (m_view != nullptr) return m_view->GetRemaining();
  ULONGLONG position = 0;
  ULONGLONG end = 0;
  if (FAILED(Position(m_stream, &position)) || FAILED(EndOf(m_stream, &end))) return 0;
  return end > position ? end - position : 0;
}

HRESULT CPersistArchive::CheckCount(ULONGLONG count, ULONGLONG itemSize) const {
  if (itemSize == 0) return S_OK;
  return count <= GetRemaining() / itemSize ? S_OK : STG_E_READFAULT;
}

// ---- NullWriteStream -----------------------------------------------------------------------

HRESULT NullWriteStream::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOTIMPL;
}

ULONG NullWriteStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG NullWriteStream::Release() { return static_cast<ULONG>(InterlockedDecrement(&m_refCount)); }

HRESULT NullWriteStream::Read(void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT NullWriteStream::Write(const void*, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = cb;
  m_position += cb;
  if (m_position > m_size) m_size = m_position;
  return S_OK;
}

HRESULT NullWriteStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  if (newPosition == nullptr) return STG_E_INVALIDPOINTER;
  LONGLONG base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<LONGLONG>(m_position);
      break;
    case STREAM_SEEK_END:
      base = static_cast<LONGLONG>(m_size);
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const LONGLONG target = base + move.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  m_position = static_cast<ULONGLONG>(target);
  if (m_position > m_size) m_size = m_position;
  newPosition->QuadPart = m_position;
  return S_OK;
}

HRESULT NullWriteStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT NullWriteStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT NullWriteStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT NullWriteStream::Revert() { return E_NOTIMPL; }
HRESULT NullWriteStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT NullWriteStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT NullWriteStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT NullWriteStream::Stat(STATSTG* stat, DWORD flags) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = m_size;
  if ((flags & STATFLAG_NONAME) == 0) {
    static constexpr char16_t kName[] = u"NullWriteStream";
    auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kName));
    if (name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(name, kName, sizeof kName);
    stat->pwcsName = name;
  }
  return S_OK;
}

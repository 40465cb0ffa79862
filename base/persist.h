// The persistence base of every project object: one self-describing chunk per object.
//
// Stored form (little-endian):  uint64 chunk length (these 8 bytes included) | uint32 persist id
// (class id << 16 | version) | body. When a class's version is above its base version (0), the
// body is a run of nested chunks, one per version from the base up, each with the same header,
// so a reader that knows fewer versions skips the newer ones. Each class transfers its fields in
// one method, Persist(persist id, archive), which serves both directions; the archive says which.
//
// Loading is bounded: a chunk's body is read through a view of the stream that ends where the
// chunk ends, so neither a field, a string, nor a child object can read past its parent, and every
// count read from a body can be checked against what remains (CPersistArchive::GetRemaining).
// The views of one load share one reader that takes the stream in large blocks, so a field costs a
// copy out of memory, not a call into the stream; the stream is left where the load stopped. A save
// into the layer's own memory or file streams, or into a stream that is a GatheredWriteTarget,
// gathers its writes the same way (a failed write then shows when the gathered bytes go out, still
// as the save's result); into any other stream each field is one write, as it comes.
//
// Threads: Load, Save, GetSizeMax and IsDirty hold the object's lock when its owner set one;
// reference counts are interlocked; nothing else is locked here. Objects are owned and deleted by
// their owners: Release never deletes.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/com/stream.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

static_assert(std::endian::native == std::endian::little,
              "stored forms are the machine's little-endian bytes of fixed-width fields");

class CString;
class CPersistArchive;

namespace kv::detail {
// The bounded view of a chunk body that a load reads through, and the view of the stream that a
// save writes through (defined in persist.cpp).
class ChunkReadStream;
class ChunkWriteStream;
}  // namespace kv::detail

namespace kv::persist {
// Marks a stream of a layer above whose saves may gather their writes: it takes writes at any
// position it has been at and seeks back over them, as a file does.
class GatheredWriteTarget {
 public:
  virtual ~GatheredWriteTarget() = default;
};
}  // namespace kv::persist

// ---- load statuses and results --------------------------------------------------------------

// Load status codes of project objects: 21 success, below 12 errors, the rest warnings.
constexpr int kLoadStatusOk = 21;
constexpr int kLoadStatusCannotRead = 4;  // a short read, or contents that do not fit their rules

// The HRESULT of facility 0xCA2 that carries a load status: a failure below 12, else a success.
constexpr HRESULT LoadStatusToHresult(int status) {
  return status < 12 ? MakeHresult(0x8CA20000u | static_cast<std::uint32_t>(status))
                     : MakeHresult(0x0CA20000u | static_cast<std::uint32_t>(status));
}
// A version that Persist does not know.
constexpr HRESULT PERSIST_E_UNKNOWNVERSION = MakeHresult(0x8CA2000B);
// Stored contents that break their own rules (a tempo of 0, a meter of 0 beats...).
constexpr HRESULT PERSIST_E_BADCONTENT = LoadStatusToHresult(kLoadStatusCannotRead);

constexpr DWORD MakePersistId(WORD classId, WORD version) {
  return (static_cast<DWORD>(classId) << 16) | version;
}
constexpr WORD PersistIdClass(DWORD persistId) { return static_cast<WORD>(persistId >> 16); }
constexpr WORD PersistIdVersion(DWORD persistId) { return static_cast<WORD>(persistId & 0xFFFF); }

// ---- the persist interface ------------------------------------------------------------------

class IQVSPersist {
 public:
  // Transfers the fields of the version in the persist id's low 16 bits through the archive;
  // the first failing transfer's result is returned as it is, PERSIST_E_UNKNOWNVERSION for a
  // version the class does not know.
  virtual HRESULT Persist(DWORD persistId, CPersistArchive* archive) = 0;

 protected:
  ~IQVSPersist() = default;
};

// The IPersistStreamInit part: the chunk layer.
class CQVSPersistStream : public IPersistStreamInit {
 public:
  virtual ~CQVSPersistStream() = default;

  // Writes an all-zero class id and returns S_FALSE; E_POINTER for null.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  // STG_E_INVALIDPOINTER for a null stream; STG_E_READFAULT for a short header or a chunk
  // longer than the stream; STG_E_INVALIDHEADER for a chunk of another class, a nested version
  // out of order or a length below the header's; STG_E_UNKNOWN when nested chunks do not fill
  // the outer chunk exactly. A failed load keeps the fields Persist had read.
  HRESULT Load(IStream* stream) override;
  // STG_E_INVALIDPOINTER for a null stream; STG_E_WRITEFAULT for a short header write or a
  // length that does not add up. A chunk whose body is empty leaves nothing in the stream.
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT InitNew() override { return S_OK; }

  // One version's body. The persist id must name this class at a version not above its own
  // (else E_INVALIDARG). LoadVersion reads at most `remaining` bytes.
  virtual HRESULT LoadVersion(DWORD persistId, IStream* stream, ULONGLONG remaining);
  virtual HRESULT SaveVersion(DWORD persistId, IStream* stream, ULONGLONG* size, BOOL clearDirty);
  virtual HRESULT GetSizeMaxVersion(DWORD persistId, ULONGLONG* size);

  // The same operation as IQVSPersist::Persist; the concrete class's override serves both.
  virtual HRESULT Persist(DWORD persistId, CPersistArchive* archive) = 0;

  DWORD GetPersistId() const { return MakePersistId(m_classId, m_version); }
  WORD GetPersistClassId() const { return m_classId; }
  WORD GetPersistVersion() const { return m_version; }
  void SetDirty(BOOL dirty = TRUE) { m_bDirty = dirty; }
  // The owner's lock (may be null), held by Load, Save, GetSizeMax and IsDirty.
  void SetPersistLock(CRITICAL_SECTION* lock) { m_lock = lock; }

 protected:
  explicit CQVSPersistStream(DWORD persistId)
      : m_classId(PersistIdClass(persistId)), m_version(PersistIdVersion(persistId)) {}
  CQVSPersistStream(const CQVSPersistStream& other) = default;
  CQVSPersistStream& operator=(const CQVSPersistStream& other) = default;
  // For an object whose stored form depends on its state: the version the next save writes and
  // the highest a load reads.
  void SetPersistVersion(WORD version) { m_version = version; }

 private:
  // Whether a persist id names this class at a version this object writes.
  bool AcceptsId(DWORD persistId) const;
  HRESULT SaveChunk(DWORD persistId, IStream* stream, BOOL clearDirty, ULONGLONG* chunkLength, bool* empty);
  HRESULT LoadChunk(kv::detail::ChunkReadStream* view);
  HRESULT SaveChunks(IStream* stream, BOOL clearDirty);

  BOOL m_bDirty = FALSE;
  WORD m_classId;
  WORD m_version;
  WORD m_baseVersion = 0;
  CRITICAL_SECTION* m_lock = nullptr;
};

class CQVSPersistCOMObject : public CQVSPersistStream, public IQVSPersist {
 protected:
  explicit CQVSPersistCOMObject(DWORD persistId) : CQVSPersistStream(persistId) {}
  CQVSPersistCOMObject(const CQVSPersistCOMObject& other) = default;
  CQVSPersistCOMObject& operator=(const CQVSPersistCOMObject& other) = default;
};

class CQVSPersistObject : public CQVSPersistCOMObject {
 public:
  // IID_IUnknown and IID_IPersistStreamInit give the object; anything else E_NOTIMPL.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;  // never deletes

 protected:
  explicit CQVSPersistObject(DWORD persistId) : CQVSPersistCOMObject(persistId) {}
  // Copies keep their own reference count.
  CQVSPersistObject(const CQVSPersistObject& other) : CQVSPersistCOMObject(other) {}
  CQVSPersistObject& operator=(const CQVSPersistObject& other) {
    CQVSPersistCOMObject::operator=(other);
    return *this;
  }

 private:
  LONG m_refCount = 0;
};

// ---- the archive ----------------------------------------------------------------------------

// What Persist transfers its fields through. Holds a reference to its stream for its life.
// Every operation returns an HRESULT: E_FAIL without a stream, E_POINTER for a null data pointer,
// the stream's error as it is, STG_E_READFAULT / STG_E_WRITEFAULT when fewer bytes than asked
// could be moved.
class CPersistArchive {
 public:
  CPersistArchive(IStream* stream, BOOL storing, BOOL clearDirty, IStream* countingStream = nullptr);
  ~CPersistArchive();
  CPersistArchive(const CPersistArchive&) = delete;
  CPersistArchive& operator=(const CPersistArchive&) = delete;

  BOOL IsStoring() const { return m_storing; }
  BOOL GetClearDirty() const { return m_clearDirty; }
  IStream* GetStream() const { return m_stream; }
  // Set only while an object is being sized.
  IStream* GetCountingStream() const { return m_countingStream; }

  // Raw bytes in their in-memory (little-endian) form.
  [[nodiscard]] HRESULT Transfer(ULONG count, void* address);
  // One byte: 1 for a nonzero value when storing; loading sets the value to the byte.
  [[nodiscard]] HRESULT TransferBool(std::int32_t* value);
  // uint32 length + 1, then the text and its NUL; a null pointer stores length 0. A stored
  // length of 0 or less loads as the empty string; one longer than what remains fails.
  [[nodiscard]] HRESULT TransferString(CString* text);
  // uint32 byte count (2 per code unit, no terminator), then the code units. Loading puts a new
  // task-allocated, NUL-terminated block into *text (E_OUTOFMEMORY when it cannot be had).
  [[nodiscard]] HRESULT TransferWString(WCHAR** text);
  // The child's whole chunk: Save with this archive's clear-dirty flag, or Load.
  [[nodiscard]] HRESULT TransferObject(IPersistStreamInit* child);

  // Loading: the bytes left before the end of the stream (of the chunk body when the archive
  // was made by LoadVersion).
  ULONGLONG GetRemaining() const;
  // Loading: S_OK when `count` items of `itemSize` bytes can still follow, else STG_E_READFAULT.
  [[nodiscard]] HRESULT CheckCount(ULONGLONG count, ULONGLONG itemSize) const;

 private:
  IStream* m_stream;
  IStream* m_countingStream;
  // Set when loading or saving through one of the views: fields then go through its buffer
  // directly.
  kv::detail::ChunkReadStream* m_view = nullptr;
  kv::detail::ChunkWriteStream* m_writeView = nullptr;
  BOOL m_storing;
  BOOL m_clearDirty;
};

// An IStream that stores nothing and counts how far writes reach; the sizing pass of
// GetSizeMaxVersion writes into one on its stack. Release only decrements.
class NullWriteStream final : public IStream {
 public:
  NullWriteStream() = default;
  NullWriteStream(const NullWriteStream&) = delete;
  NullWriteStream& operator=(const NullWriteStream&) = delete;
  ~NullWriteStream() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT SetSize(ULARGE_INTEGER newSize) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* cbRead, ULARGE_INTEGER* cbWritten) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** clone) override;

  ULONGLONG GetPosition() const { return m_position; }
  ULONGLONG GetSize() const { return m_size; }

 private:
  LONG m_refCount = 1;
  ULONGLONG m_position = 0;
  ULONGLONG m_size = 0;
};

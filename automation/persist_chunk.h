// CAutomationPersist: the chunk framing that every persistent object of the server saves through.
//
// A chunk is a little-endian 64-bit size (the 12 header bytes included), a 32-bit tag (class tag
// in the high 16 bits, version in the low 16 bits) and the content. An object whose current and
// oldest versions are equal writes one chunk with its current version's data; otherwise the
// content is one sub-chunk (same framing and class tag) per version from the oldest up to the
// current, each holding that version's data. A chunk whose data is empty leaves nothing behind.
//
// Loading is bounded: no chunk may claim more bytes than remain in the stream or in its parent
// chunk, and a chunk's content must be used up exactly. A stored version not above the oldest one
// is handed to LoadVersion once; newer sub-chunks than this build knows are skipped.
//
// Derived classes supply IUnknown and the three versioned hooks. Load, Save, GetSizeMax and
// IsDirty hold the lock given with SetPersistLock (may be null).
#pragma once

#include <atomic>

#include "automation/critsec.h"
#include "platform/com/comobject.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"

// Both persistence faces: callers that ask for IPersistStream get that interface itself.
class CAutomationPersist : public IPersistStreamInit, public IPersistStream {
 public:
  // GUID_NULL and S_FALSE; E_POINTER for null.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  // STG_E_INVALIDPOINTER (null stream); STG_E_READFAULT (short header, or a chunk longer than
  // the stream); STG_E_INVALIDHEADER (other class, a sub-chunk newer than its outer chunk, a size
  // below the header's); STG_E_UNKNOWN (content not used up exactly); the hooks' failures.
  HRESULT Load(IStream* stream) override;
  // Load of a chunk nested in another: it may not claim more than `limit` bytes.
  HRESULT LoadWithin(IStream* stream, ULONGLONG limit);
  // STG_E_INVALIDPOINTER; STG_E_WRITEFAULT when a hook's reported bytes differ from what the
  // stream advanced. The dirty flag is cleared when clearDirty is exactly 1.
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  // 12 header bytes for every non-empty chunk, plus what the hooks report.
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT InitNew() override { return S_OK; }

  // The hooks: the version is the low 16 bits of the tag. LoadVersion may read `remaining` bytes.
  virtual HRESULT LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) = 0;
  virtual HRESULT SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMaxVersion(DWORD tag, ULONGLONG* size) = 0;

  bool Dirty() const { return m_bDirty.load() != 0; }
  void SetDirty(bool dirty = true) { m_bDirty.store(dirty ? 1 : 0); }

 protected:
  CAutomationPersist(WORD classTag, WORD currentVersion, WORD oldestVersion)
      : m_classTag(classTag), m_current(currentVersion), m_oldest(oldestVersion) {}
  ~CAutomationPersist() = default;

  void SetPersistLock(CCritSec* lock) { m_pLock = lock; }
  DWORD Tag(WORD version) const { return (static_cast<DWORD>(m_classTag) << 16) | version; }

 private:
  HRESULT SaveChunk(IStream* stream, DWORD tag, bool versioned, BOOL clearDirty, ULONGLONG* chunkSize);
  HRESULT LoadChunk(IStream* stream, ULONGLONG limit, bool top, ULONGLONG* consumed);

  std::atomic<LONG> m_bDirty{0};
  WORD m_classTag;
  WORD m_current;
  WORD m_oldest;
  CCritSec* m_pLock = nullptr;
};

// The position of a stream, or a failure.
[[nodiscard]] HRESULT StreamPosition(IStream* stream, ULONGLONG* position);

// The records of a collection's members, gathered behind their count: each member writes its
// record into a memory stream of its own first, so that a member that writes nothing is left
// out, and the rest follow one another, each after its GUID.
class CRecordCollector {
 public:
  HRESULT Init();
  // save(IStream*) writes one member's record; a record of no bytes is not added.
  template <class Save>
  HRESULT Add(const GUID& id, BOOL idWithCount, Save&& save, bool* added) {
    *added = false;
    kv::ComPtr<IStream> one;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &one);
    if (SUCCEEDED(hr)) hr = save(one.Get());
    if (FAILED(hr)) return hr;
    return Append(id, idWithCount, one.Get(), added);
  }
  // Writes the count (4 bytes, with its own count when countWithCount) and the records.
  HRESULT WriteTo(IStream* stream, DWORD count, BOOL countWithCount, ULONGLONG* written);

 private:
  HRESULT Append(const GUID& id, BOOL idWithCount, IStream* one, bool* added);
  kv::ComPtr<IStream> m_collected;
};

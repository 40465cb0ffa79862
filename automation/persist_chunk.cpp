#include "automation/persist_chunk.h"

#include "automation/stream_block.h"

namespace {

constexpr ULONGLONG kHeader = 12;

class OptionalLock {
 public:
  explicit OptionalLock(CCritSec* cs) : cs_(cs) {
    if (cs_) cs_->Enter();
  }
  ~OptionalLock() {
    if (cs_) cs_->Leave();
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  CCritSec* cs_;
};

HRESULT SeekTo(IStream* stream, ULONGLONG position) {
  return stream->Seek(LARGE_INTEGER{static_cast<LONGLONG>(position)}, STREAM_SEEK_SET, nullptr);
}

HRESULT WriteHeader(IStream* stream, ULONGLONG size, DWORD tag) {
  BYTE header[kHeader];
  kv::le::Put64(header, size);
  kv::le::Put32(header + 8, tag);
  return WriteStreamBlock(stream, sizeof(header), header, nullptr, FALSE);
}

}  // namespace

HRESULT StreamPosition(IStream* stream, ULONGLONG* position) {
  ULARGE_INTEGER pos{};
  HRESULT hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos);
  if (SUCCEEDED(hr)) *position = pos.QuadPart;
  return hr;
}

HRESULT CAutomationPersist::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  return S_FALSE;
}

HRESULT CAutomationPersist::IsDirty() {
  OptionalLock lock(m_pLock);
  return Dirty() ? S_OK : S_FALSE;
}

HRESULT CAutomationPersist::SaveChunk(IStream* stream, DWORD tag, bool versioned, BOOL clearDirty,
                                      ULONGLONG* chunkSize) {
  *chunkSize = 0;
  ULONGLONG start = 0;
  HRESULT hr = StreamPosition(stream, &start);
  if (FAILED(hr)) return hr;
  hr = WriteHeader(stream, 0, tag);
  if (FAILED(hr)) return hr;

  ULONGLONG content = 0;
  if (versioned) {
    for (DWORD v = m_oldest; v <= m_current; ++v) {
      ULONGLONG sub = 0;
      hr = SaveChunk(stream, Tag(static_cast<WORD>(v)), false, clearDirty, &sub);
      if (FAILED(hr)) return hr;
      content += sub;
    }
  } else {
    hr = SaveVersion(tag, stream, &content, clearDirty);
    if (FAILED(hr)) return hr;
  }
  ULONGLONG end = 0;
  hr = StreamPosition(stream, &end);
  if (FAILED(hr)) return hr;
  if (end - start != content + kHeader) return STG_E_WRITEFAULT;

  if (content == 0) {
    // An empty chunk is taken back; when it was appended, the stream shrinks again too.
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart == end) {
      hr = stream->SetSize(ULARGE_INTEGER{start});
      if (FAILED(hr)) return hr;
    }
    return SeekTo(stream, start);
  }
  hr = SeekTo(stream, start);
  if (SUCCEEDED(hr)) hr = WriteHeader(stream, content + kHeader, tag);
  if (SUCCEEDED(hr)) hr = SeekTo(stream, end);
  if (FAILED(hr)) return hr;
  *chunkSize = content + kHeader;
  return S_OK;
}

HRESULT CAutomationPersist::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  OptionalLock lock(m_pLock);
  ULONGLONG size = 0;
  HRESULT hr = SaveChunk(stream, Tag(m_current), m_current != m_oldest, clearDirty, &size);
  if (FAILED(hr)) return hr;
  if (clearDirty == 1) SetDirty(false);
  return S_OK;
}

HRESULT CAutomationPersist::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  OptionalLock lock(m_pLock);
  ULONGLONG total = 0;
  if (m_current == m_oldest) {
    HRESULT hr = GetSizeMaxVersion(Tag(m_current), &total);
    if (FAILED(hr)) return hr;
    if (total != 0) total += kHeader;
  } else {
    for (DWORD v = m_oldest; v <= m_current; ++v) {
      ULONGLONG one = 0;
      HRESULT hr = GetSizeMaxVersion(Tag(static_cast<WORD>(v)), &one);
      if (FAILED(hr)) return hr;
      if (one != 0) total += one + kHeader;
    }
    if (total != 0) total += kHeader;
  }
  size->QuadPart = total;
  return S_OK;
}

// Reads one chunk whose size may not exceed `limit`; *consumed gets the bytes used.
HRESULT CAutomationPersist::LoadChunk(IStream* stream, ULONGLONG limit, bool top, ULONGLONG* consumed) {
  *consumed = 0;
  BYTE header[kHeader];
  HRESULT hr = ReadStreamBlock(stream, sizeof(header), header, nullptr, FALSE);
  if (FAILED(hr)) return hr;
  const ULONGLONG size = kv::le::Get64(header);
  const DWORD tag = kv::le::Get32(header + 8);
  if (static_cast<WORD>(tag >> 16) != m_classTag || size < kHeader) return STG_E_INVALIDHEADER;
  if (size > limit) return STG_E_READFAULT;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  const ULONGLONG content = size - kHeader;
  *consumed = size;

  ULONGLONG start = 0;
  hr = StreamPosition(stream, &start);
  if (FAILED(hr)) return hr;

  if (!top || version <= m_oldest) {
    hr = LoadVersion(tag, stream, content);
    if (FAILED(hr)) return hr;
    ULONGLONG end = 0;
    hr = StreamPosition(stream, &end);
    if (FAILED(hr)) return hr;
    return end - start == content ? S_OK : STG_E_UNKNOWN;
  }

  ULONGLONG remaining = content;
  while (remaining > 0) {
    if (remaining < kHeader) return STG_E_UNKNOWN;
    BYTE sub[kHeader];
    hr = ReadStreamBlock(stream, sizeof(sub), sub, nullptr, FALSE);
    if (FAILED(hr)) return hr;
    const ULONGLONG subSize = kv::le::Get64(sub);
    const DWORD subTag = kv::le::Get32(sub + 8);
    const WORD subVersion = static_cast<WORD>(subTag & 0xFFFF);
    if (static_cast<WORD>(subTag >> 16) != m_classTag || subVersion > version || subSize < kHeader)
      return STG_E_INVALIDHEADER;
    if (subSize > remaining) return STG_E_UNKNOWN;
    if (subVersion > m_current) {
      // Written by a newer build: skipped.
      hr = stream->Seek(LARGE_INTEGER{static_cast<LONGLONG>(subSize - kHeader)}, STREAM_SEEK_CUR, nullptr);
      if (FAILED(hr)) return hr;
    } else {
      hr = stream->Seek(LARGE_INTEGER{-static_cast<LONGLONG>(kHeader)}, STREAM_SEEK_CUR, nullptr);
      if (FAILED(hr)) return hr;
      ULONGLONG used = 0;
      hr = LoadChunk(stream, remaining, false, &used);
      if (FAILED(hr)) return hr;
    }
    remaining -= subSize;
  }
  SetDirty(false);
  return S_OK;
}

HRESULT CAutomationPersist::Load(IStream* stream) { return LoadWithin(stream, ~0ull); }

HRESULT CAutomationPersist::LoadWithin(IStream* stream, ULONGLONG limit) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  OptionalLock lock(m_pLock);
  ULONGLONG available = 0;
  HRESULT hr = GetStreamRemaining(stream, &available);
  if (FAILED(hr)) return hr;
  ULONGLONG consumed = 0;
  return LoadChunk(stream, available < limit ? available : limit, true, &consumed);
}

HRESULT CRecordCollector::Init() { return CreateStreamOnHGlobal(nullptr, TRUE, &m_collected); }

HRESULT CRecordCollector::Append(const GUID& id, BOOL idWithCount, IStream* one, bool* added) {
  STATSTG stat{};
  HRESULT hr = one->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr) || stat.cbSize.QuadPart == 0) return hr;
  hr = SeekTo(one, 0);
  if (FAILED(hr)) return hr;
  BYTE raw[16];
  kv::le::PutGuid(raw, id);
  hr = WriteStreamBlock(m_collected.Get(), sizeof(raw), raw, nullptr, idWithCount);
  if (SUCCEEDED(hr)) hr = one->CopyTo(m_collected.Get(), stat.cbSize, nullptr, nullptr);
  if (SUCCEEDED(hr)) *added = true;
  return hr;
}

HRESULT CRecordCollector::WriteTo(IStream* stream, DWORD count, BOOL countWithCount, ULONGLONG* written) {
  *written = 0;
  BYTE countBytes[4];
  kv::le::Put32(countBytes, count);
  ULONG n = 0;
  HRESULT hr = WriteStreamBlock(stream, sizeof(countBytes), countBytes, &n, countWithCount);
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  hr = m_collected->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) hr = SeekTo(m_collected.Get(), 0);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER copied{};
  if (stat.cbSize.QuadPart > 0) {
    hr = m_collected->CopyTo(stream, stat.cbSize, nullptr, &copied);
    if (FAILED(hr)) return hr;
    if (copied.QuadPart != stat.cbSize.QuadPart) return STG_E_WRITEFAULT;
  }
  *written = n + copied.QuadPart;
  return S_OK;
}

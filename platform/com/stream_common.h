// Pieces shared by the layer's stream implementations and the stream views of the persistence code
// (not for other calling code).
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/com/comobject.h"
#include "platform/com/stream.h"

namespace kv::detail {
// memcpy for the transfers of single fields: their usual widths become plain moves instead of a
// library call.
inline void CopyBytes(void* to, const void* from, std::size_t n) {
  switch (n) {
    case 1:
      std::memcpy(to, from, 1);
      break;
    case 2:
      std::memcpy(to, from, 2);
      break;
    case 4:
      std::memcpy(to, from, 4);
      break;
    case 8:
      std::memcpy(to, from, 8);
      break;
    default:
      std::memcpy(to, from, n);
  }
}

// Whether the stream is one of this layer's own memory or file streams itself (not a stream that
// wraps one): streams whose small writes may be gathered into larger ones.
bool IsMemoryStream(IStream* stream);
bool IsFileStream(IStream* stream);

// IStream::CopyTo in terms of Read and Write on the two streams.
HRESULT CopyStream(IStream* from, IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* cbRead, ULARGE_INTEGER* cbWritten);
// The position that Seek(move, origin) gives from current and size; STG_E_INVALIDFUNCTION for an
// unknown origin or a position before the start.
HRESULT SeekTarget(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* target);

// A stream with its own position over a store that it shares with its clones. Shared counts its
// users (AddRef/Release); Self is the final class, built from (Shared*, position).
template <class Self, class Shared>
class SharedStoreStream : public kv::ComObject<IStream> {
 public:
  SharedStoreStream(Shared* shared, ULONGLONG position) : shared_(shared), position_(position) { shared_->AddRef(); }
  ~SharedStoreStream() override { shared_->Release(); }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* cbRead, ULARGE_INTEGER* cbWritten) override {
    return CopyStream(this, target, cb, cbRead, cbWritten);
  }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Clone(IStream** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    Self* copy = nullptr;
    HRESULT hr = kv::NewComObject(&copy, shared_, position_);
    *clone = copy;
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    if (iid == IID_ISequentialStream) return Hand(static_cast<ISequentialStream*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  Shared* shared_;
  ULONGLONG position_;
};

}  // namespace kv::detail

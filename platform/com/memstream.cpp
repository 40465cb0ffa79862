// Memory streams over global memory blocks.
#include <atomic>
#include <cstring>
#include <limits>

#include "platform/com/comobject.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/com/stream_common.h"

namespace {

// Identifies our memory streams to GetHGlobalFromStream; never handed out of this file.
KV_GUID(IID_KvHGlobalStream, 0x47a8599d, 0xc8a5, 0x4489, 0xb6, 0xc5, 0x1b, 0x21, 0x0a, 0xca, 0x35, 0x0c);

// The block shared by a stream and its clones.
struct SharedBlock {
  std::atomic<int> refs{1};
  HGLOBAL handle = nullptr;
  bool deleteOnRelease = false;

  void AddRef() { ++refs; }
  void Release() {
    if (--refs == 0) {
      if (deleteOnRelease) GlobalFree(handle);
      delete this;
    }
  }
};

class HGlobalStream final : public kv::detail::SharedStoreStream<HGlobalStream, SharedBlock> {
 public:
  using SharedStoreStream::SharedStoreStream;

  HGLOBAL Handle() const { return shared_->handle; }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    SIZE_T size = GlobalSize(shared_->handle);
    ULONG n = 0;
    if (position_ < size) n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
    if (n > 0) {
      auto* data = static_cast<unsigned char*>(GlobalLock(shared_->handle));
      if (data == nullptr) return STG_E_READFAULT;
      std::memcpy(pv, data + position_, n);
      GlobalUnlock(shared_->handle);
      position_ += n;
    }
    if (pcbRead != nullptr) *pcbRead = n;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    ULONGLONG end = position_ + cb;
    if (end > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    if (end > GlobalSize(shared_->handle)) {
      HRESULT hr = Resize(end);
      if (FAILED(hr)) return hr;
    }
    auto* data = static_cast<unsigned char*>(GlobalLock(shared_->handle));
    if (data == nullptr) return STG_E_WRITEFAULT;
    std::memcpy(data + position_, pv, cb);
    GlobalUnlock(shared_->handle);
    position_ = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ULONGLONG target;
    HRESULT hr = kv::detail::SeekTarget(position_, GlobalSize(shared_->handle), move, origin, &target);
    if (FAILED(hr)) return hr;
    position_ = target;
    if (newPosition != nullptr) newPosition->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if (newSize.QuadPart > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    if (newSize.QuadPart == GlobalSize(shared_->handle)) return S_OK;
    return Resize(newSize.QuadPart);
  }

  HRESULT Commit(DWORD) override { return S_OK; }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    if (flags > (STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(shared_->handle);
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override {
    if (iid == IID_KvHGlobalStream) return Hand(static_cast<IStream*>(this), ppv);
    return SharedStoreStream::QueryExtraInterface(iid, ppv);
  }

 private:
  HRESULT Resize(ULONGLONG size) {
    // No GMEM_MOVEABLE: a fixed block handed in by the caller must keep its handle.
    HGLOBAL h = GlobalReAlloc(shared_->handle, static_cast<SIZE_T>(size), GMEM_ZEROINIT);
    return h == nullptr ? STG_E_MEDIUMFULL : S_OK;
  }
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  bool ours = false;
  if (hGlobal == nullptr) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (hGlobal == nullptr) return E_OUTOFMEMORY;
    ours = true;
  } else if (!kv::IsGlobalHandle(hGlobal)) {
    return E_INVALIDARG;
  }
  auto* block = new (std::nothrow) SharedBlock;
  if (block == nullptr) {
    if (ours) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  block->handle = hGlobal;
  block->deleteOnRelease = deleteOnRelease != FALSE;
  HGlobalStream* s = nullptr;
  HRESULT hr = kv::NewComObject(&s, block, 0ULL);
  if (FAILED(hr)) block->deleteOnRelease = ours || block->deleteOnRelease;
  block->Release();  // the stream holds its own reference
  if (FAILED(hr)) return E_OUTOFMEMORY;
  *stream = s;
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hGlobal) {
  if (hGlobal == nullptr) return E_INVALIDARG;
  *hGlobal = nullptr;
  if (stream == nullptr) return E_INVALIDARG;
  IStream* ours = nullptr;
  if (FAILED(stream->QueryInterface(IID_KvHGlobalStream, reinterpret_cast<void**>(&ours)))) return E_INVALIDARG;
  *hGlobal = static_cast<HGlobalStream*>(ours)->Handle();
  ours->Release();
  return S_OK;
}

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

// The block shared by a stream and its clones, held directly (see kv::detail::GlobalBlock).
struct SharedBlock {
  std::atomic<int> refs{1};
  HGLOBAL handle = nullptr;
  kv::detail::GlobalBlock* block = nullptr;
  bool deleteOnRelease = false;

  void AddRef() { ++refs; }
  void Release() {
    if (--refs == 0) {
      if (deleteOnRelease) GlobalFree(handle);
      kv::detail::DropGlobalBlock(block);
      delete this;
    }
  }
  // GlobalSize without the table: 0 once the block was freed underneath.
  SIZE_T Size() const { return block->freed ? 0 : block->size; }
};

class HGlobalStream final : public kv::detail::SharedStoreStream<HGlobalStream, SharedBlock> {
 public:
  using SharedStoreStream::SharedStoreStream;

  HGLOBAL Handle() const { return shared_->handle; }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    const SIZE_T size = shared_->Size();
    ULONG n = 0;
    if (position_ < size) n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
    if (n > 0) {
      kv::detail::CopyBytes(pv, shared_->block->data + position_, n);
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
    kv::detail::GlobalBlock* b = shared_->block;
    if (b->freed) return STG_E_MEDIUMFULL;
    if (end > b->size) {
      if (end <= b->capacity) {
        // Growing within the capacity moves nothing: the added bytes start as zeros.
        if (position_ > b->size) std::memset(b->data + b->size, 0, static_cast<SIZE_T>(position_ - b->size));
        b->size = static_cast<SIZE_T>(end);
      } else {
        HRESULT hr = Resize(end);
        if (FAILED(hr)) return hr;
      }
    }
    kv::detail::CopyBytes(b->data + position_, pv, cb);
    position_ = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ULONGLONG target;
    HRESULT hr = kv::detail::SeekTarget(position_, shared_->Size(), move, origin, &target);
    if (FAILED(hr)) return hr;
    position_ = target;
    if (newPosition != nullptr) newPosition->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if (newSize.QuadPart > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    if (newSize.QuadPart == shared_->Size()) return S_OK;
    return Resize(newSize.QuadPart);
  }

  HRESULT Commit(DWORD) override { return S_OK; }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    if (flags > (STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = shared_->Size();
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
    if (shared_->block->freed) return STG_E_MEDIUMFULL;
    // No GMEM_MOVEABLE: a fixed block handed in by the caller must keep its handle.
    HGLOBAL h = GlobalReAlloc(shared_->handle, static_cast<SIZE_T>(size), GMEM_ZEROINIT);
    return h == nullptr ? STG_E_MEDIUMFULL : S_OK;
  }
};

}  // namespace

bool kv::detail::IsMemoryStream(IStream* stream) { return dynamic_cast<HGlobalStream*>(stream) != nullptr; }

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  bool ours = false;
  if (hGlobal == nullptr) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (hGlobal == nullptr) return E_OUTOFMEMORY;
    ours = true;
  }
  kv::detail::GlobalBlock* held = kv::detail::HoldGlobalBlock(hGlobal);
  if (held == nullptr) return E_INVALIDARG;
  auto* block = new (std::nothrow) SharedBlock;
  if (block == nullptr) {
    kv::detail::DropGlobalBlock(held);
    if (ours) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  block->handle = hGlobal;
  block->block = held;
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

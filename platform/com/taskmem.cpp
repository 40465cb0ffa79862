#include "platform/com/taskmem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its requested size in front, so IMalloc::GetSize is exact.
constexpr SIZE_T kHeader = alignof(std::max_align_t) > sizeof(SIZE_T) ? alignof(std::max_align_t) : sizeof(SIZE_T);

std::atomic<long> g_failCountdown{0};

bool InjectedFailure() {
  long n = g_failCountdown.load(std::memory_order_relaxed);
  while (n > 0) {
    if (g_failCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

unsigned char* Base(void* pv) { return static_cast<unsigned char*>(pv) - kHeader; }

SIZE_T StoredSize(void* pv) {
  SIZE_T size;
  std::memcpy(&size, Base(pv), sizeof size);
  return size;
}

class TaskMalloc final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The allocator lives for the whole process.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  void* Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  void Free(void* pv) override { CoTaskMemFree(pv); }
  SIZE_T GetSize(void* pv) override { return pv == nullptr ? static_cast<SIZE_T>(-1) : StoredSize(pv); }
  int DidAlloc(void*) override { return -1; }  // blocks carry no mark that could be read safely
  void HeapMinimize() override {}
};

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  if (cb > static_cast<SIZE_T>(-1) - kHeader || InjectedFailure()) return nullptr;
  auto* base = static_cast<unsigned char*>(std::malloc(cb + kHeader));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &cb, sizeof cb);
  return base + kHeader;
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (pv == nullptr) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    CoTaskMemFree(pv);
    return nullptr;
  }
  if (cb > static_cast<SIZE_T>(-1) - kHeader || InjectedFailure()) return nullptr;
  auto* base = static_cast<unsigned char*>(std::realloc(Base(pv), cb + kHeader));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &cb, sizeof cb);
  return base + kHeader;
}

void CoTaskMemFree(LPVOID pv) {
  if (pv != nullptr) std::free(Base(pv));
}

HRESULT CoGetMalloc(DWORD memContext, IMalloc** malloc) {
  if (malloc == nullptr) return E_INVALIDARG;
  *malloc = nullptr;
  if (memContext != MEMCTX_TASK) return E_INVALIDARG;
  static TaskMalloc allocator;
  *malloc = &allocator;
  return S_OK;
}

namespace kv {
void FailTaskAllocationForTesting(long n) { g_failCountdown.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
}  // namespace kv

#include "audio/base/lockedmem.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The static state of all buffers, under one lock.
struct Registry {
  std::mutex lock;
  CDict<void*, CLockedMemBuf*> buffers;
  bool dirty = false;
};

Registry& Reg() {
  static Registry* registry = new Registry();  // outlives every static buffer
  return *registry;
}

// Keeps the touching reads from being optimised away.
std::atomic<unsigned> g_touchSink{0};

std::size_t PageRound(std::size_t bytes, std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
  return (bytes + page - 1) / page * page;
}

// The large pages of x86-64.
constexpr std::size_t kLargePage = 2 << 20;

// A mapping of `mapped` bytes starting on a large page, the system asked to back it with them
// before any page is touched; MAP_FAILED when none is given.
void* MapLarge(std::size_t mapped, int prot) {
  void* raw = mmap(nullptr, mapped + kLargePage, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return raw;
  auto* base = static_cast<char*>(raw);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kLargePage - 1) & ~(kLargePage - 1));
  // The parts before and after the aligned range go back: Free unmaps exactly what is kept.
  if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
  const std::size_t after = static_cast<std::size_t>(base + mapped + kLargePage - (aligned + mapped));
  if (after > 0) munmap(aligned + mapped, after);
  madvise(aligned, mapped, MADV_HUGEPAGE);  // refused: ordinary pages, only slower transfers
  return aligned;
}

}  // namespace

CLockedMemBuf::CLockedMemBuf(const CLockedMemBuf& other) {
  if (other.m_cbSize > 0) Alloc(other.m_cbSize, AUD_MEM_COMMIT, AUD_PAGE_READWRITE);
}

CLockedMemBuf::~CLockedMemBuf() { Free(); }

BOOL CLockedMemBuf::Alloc(ULONG size, DWORD allocationType, DWORD protection) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  reg.dirty = true;
  // A buffer still held would stay registered after its owner is gone: it is released first.
  if (m_pData != nullptr) {
    reg.buffers.RemoveKey(m_pData);
    munmap(m_pData, m_cbMapped);
    m_pData = nullptr;
    m_cbMapped = 0;
    m_bReadable = false;
  }
  m_cbSize = size;
  if (size == 0) return FALSE;
  const bool commit = (allocationType & AUD_MEM_COMMIT) != 0;
  int prot = PROT_NONE;
  if (commit && (protection & AUD_PAGE_READWRITE)) prot = PROT_READ | PROT_WRITE;
  else if (commit && (protection & AUD_PAGE_READONLY)) prot = PROT_READ;
  const bool large = commit && (allocationType & AUD_MEM_LARGE_PAGES) != 0;
  const std::size_t mapped = large ? PageRound(size, kLargePage) : PageRound(size);
  void* data = large ? MapLarge(mapped, prot) : mmap(nullptr, mapped, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return FALSE;
  m_pData = data;
  m_cbMapped = mapped;
  m_bReadable = prot != PROT_NONE;
  reg.buffers.SetAt(data, this);
  // A granted lock has made the fresh pages resident, and they are zero already; where the lock
  // is refused, touching them is what makes them resident (a refused lock only costs page faults
  // later).
  const bool locked = prot != PROT_NONE && mlock(data, mapped) == 0;
  if ((prot & PROT_WRITE) && !locked) std::memset(data, 0, mapped);
  return TRUE;
}

BOOL CLockedMemBuf::Realloc(ULONG size, DWORD allocationType, DWORD protection) {
  Free();
  if (size == 0) return TRUE;
  return Alloc(size, allocationType, protection);
}

void CLockedMemBuf::Free() {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  if (m_pData == nullptr) {
    m_cbSize = 0;
    return;
  }
  reg.dirty = true;
  reg.buffers.RemoveKey(m_pData);
  munlock(m_pData, m_cbMapped);
  munmap(m_pData, m_cbMapped);
  m_pData = nullptr;
  m_cbSize = 0;
  m_cbMapped = 0;
  m_bReadable = false;
}

CLockedMemBuf* CLockedMemBuf::FromPtr(const void* ptr) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  CLockedMemBuf* buffer = nullptr;
  if (!reg.buffers.Lookup(const_cast<void*>(ptr), &buffer)) return nullptr;
  return buffer;
}

ULONG CLockedMemBuf::TouchAll() {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> guard(reg.lock);
  if (!reg.dirty) return 0;
  ULONG reads = 0;
  unsigned sum = 0;
  for (int i = 0; i < reg.buffers.GetCount(); ++i) {
    CLockedMemBuf* buffer = reg.buffers.GetItem(i);
    if (buffer == nullptr) break;
    const auto* bytes = static_cast<const volatile unsigned char*>(buffer->m_pData);
    // Reserved memory without access cannot be read.
    if (bytes == nullptr || !buffer->m_bReadable) continue;
    for (ULONG offset = 0; offset < buffer->m_cbSize; offset += 4096) {
      sum += bytes[offset];
      ++reads;
    }
  }
  g_touchSink.fetch_add(sum, std::memory_order_relaxed);
  reg.dirty = false;
  return reads;
}

CVirtualPages::CVirtualPages() : m_cbPage(CalcPageSize()) {}

CVirtualPages::CVirtualPages(int pages) : m_cbPage(CalcPageSize()) {
  SetBufSize(static_cast<LONG>(pages * static_cast<LONG>(m_cbPage)));
}

CVirtualPages::CVirtualPages(const CVirtualPages& other)
    : CLockedMemBuf(other), m_cbRequested(other.m_cbRequested), m_cbPage(other.m_cbPage) {}

BOOL CVirtualPages::SetBufSize(LONG bytes, bool largePages) {
  if (bytes < 0 || bytes > 0x7FFFFFFF - static_cast<LONG>(m_cbPage)) return FALSE;
  const LONG pages = (bytes + static_cast<LONG>(m_cbPage) - 1) / static_cast<LONG>(m_cbPage);
  m_cbRequested = pages * static_cast<LONG>(m_cbPage);
  Free();
  if (m_cbRequested == 0) return TRUE;
  return Alloc(static_cast<ULONG>(m_cbRequested), AUD_MEM_COMMIT | (largePages ? AUD_MEM_LARGE_PAGES : 0),
               AUD_PAGE_READWRITE);
}

ULONG CVirtualPages::CalcPageSize() { return static_cast<ULONG>(sysconf(_SC_PAGESIZE)); }

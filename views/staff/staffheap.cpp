#include "views/staff/staffheap.h"

#include <cstring>
#include <new>

CStaffHeap::~CStaffHeap() { Reset(); }

void CStaffHeap::Reset() {
  for (char* block : m_blocks) ::operator delete(block);
  m_blocks.clear();
  m_cursor = nullptr;
  m_left = 0;
  for (FreeRecord*& list : m_free) list = nullptr;
  m_live = 0;
}

void* CStaffHeap::Alloc(std::size_t size) {
  if (size == 0 || size > kClasses * kGranule) throw CStaffHeapError{};
  const std::size_t cls = (size + kGranule - 1) / kGranule - 1;
  const std::size_t rounded = (cls + 1) * kGranule;
  void* out = nullptr;
  if (m_free[cls] != nullptr) {
    out = m_free[cls];
    m_free[cls] = m_free[cls]->next;
  } else {
    if (m_left < rounded) {
      if (m_failAt > 0 && --m_failAt == 0) throw CStaffHeapError{};
      char* block = static_cast<char*>(::operator new(kBlockSize, std::nothrow));
      if (block == nullptr) throw CStaffHeapError{};
      m_blocks.push_back(block);
      m_cursor = block;
      m_left = kBlockSize;
    }
    out = m_cursor;
    m_cursor += rounded;
    m_left -= rounded;
  }
  std::memset(out, 0, rounded);
  ++m_live;
  return out;
}

void CStaffHeap::Free(void* record, std::size_t size) {
  if (record == nullptr) return;
  const std::size_t cls = (size + kGranule - 1) / kGranule - 1;
  auto* node = static_cast<FreeRecord*>(record);
  node->next = m_free[cls];
  m_free[cls] = node;
  --m_live;
}

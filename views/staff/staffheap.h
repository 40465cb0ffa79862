// The staff view's private heap: an arena of fixed-size blocks for the layout's records.
//
// Records are taken one by one and given back to a free list of their size; the blocks are
// released only with the heap. Used by one thread (the user-interface thread); no lock. A failed
// allocation throws CStaffHeapError, which the layout entry catches.
#pragma once

#include <cstddef>
#include <vector>

struct CStaffHeapError {};

class CStaffHeap {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  CStaffHeap() = default;
  ~CStaffHeap();
  CStaffHeap(const CStaffHeap&) = delete;
  CStaffHeap& operator=(const CStaffHeap&) = delete;

  // Zeroed storage for one record of `size` bytes (at most 256); throws CStaffHeapError.
  void* Alloc(std::size_t size);
  void Free(void* record, std::size_t size);
  template <class T>
  T* New() {
    return static_cast<T*>(Alloc(sizeof(T)));
  }
  template <class T>
  void Delete(T* record) {
    if (record != nullptr) Free(record, sizeof(T));
  }

  // Gives every block back at once; records still pointed to become invalid.
  void Reset();

  // Records taken and not given back.
  std::size_t GetLiveCount() const { return m_live; }
  std::size_t GetBlockCount() const { return m_blocks.size(); }

  // Test hook: the n-th block taken from now on (1 the next one) fails; 0 never.
  void FailAtBlock(int n) { m_failAt = n; }

 private:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kClasses = 16;  // 16 .. 256 bytes

  struct FreeRecord {
    FreeRecord* next;
  };

  std::vector<char*> m_blocks;
  char* m_cursor = nullptr;
  std::size_t m_left = 0;
  FreeRecord* m_free[kClasses] = {};
  std::size_t m_live = 0;
  int m_failAt = 0;
};

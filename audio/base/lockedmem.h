// CLockedMemBuf: a buffer of zero-filled memory pages, locked into physical memory where the
// system allows it (a refused lock is ignored), and registered in a process-wide table so that a
// data pointer leads back to its buffer and TouchAll can bring every page in before real-time
// work. CVirtualPages is such a buffer sized in whole system pages.
//
// The page pool of the engine, the read cache, the write buffers of wave files and the mixer's
// voice memory are built on them. Allocation, release, lookup and touching may come from any
// thread; the static table has its own lock. A buffer itself belongs to its owner.
#pragma once

#include "base/collections.h"
#include "base/threadmsg.h"
#include "platform/win/types.h"

// The allocation types and protections that Alloc accepts.
constexpr DWORD AUD_MEM_COMMIT = 0x1000;
constexpr DWORD AUD_MEM_RESERVE = 0x2000;
// With AUD_MEM_COMMIT: in large pages where the system has them (the size rounded up to them),
// so that a device transfer into the buffer meets a few pieces of memory, not one per page.
constexpr DWORD AUD_MEM_LARGE_PAGES = 0x20000000;
constexpr DWORD AUD_PAGE_NOACCESS = 0x01;
constexpr DWORD AUD_PAGE_READONLY = 0x02;
constexpr DWORD AUD_PAGE_READWRITE = 0x04;

class CLockedMemBuf {
 public:
  CLockedMemBuf() = default;
  // A new zero-filled buffer of the other's size; the content is not copied.
  CLockedMemBuf(const CLockedMemBuf& other);
  CLockedMemBuf& operator=(const CLockedMemBuf&) = delete;
  virtual ~CLockedMemBuf();

  // Reserves (AUD_MEM_RESERVE alone: no access) or commits the memory, registers, locks and
  // zero-fills it. FALSE when no memory was given (the size stays recorded). A buffer already
  // held is released first.
  BOOL Alloc(ULONG size, DWORD allocationType, DWORD protection);
  // Free, then TRUE for size 0, else Alloc.
  BOOL Realloc(ULONG size, DWORD allocationType, DWORD protection);
  void Free();

  // The buffer whose data pointer equals `ptr` (a pointer inside a buffer gives null).
  static CLockedMemBuf* FromPtr(const void* ptr);
  // Reads one byte every 4096 bytes of every registered buffer, when a buffer was allocated or
  // released since the last call; returns the number of bytes read.
  static ULONG TouchAll();

  void* GetData() const { return m_pData; }
  ULONG GetSize() const { return m_cbSize; }
  operator char*() const { return static_cast<char*>(m_pData); }
  operator unsigned char*() const { return static_cast<unsigned char*>(m_pData); }
  operator short*() const { return static_cast<short*>(m_pData); }
  operator LONG*() const { return static_cast<LONG*>(m_pData); }
  operator ULONG*() const { return static_cast<ULONG*>(m_pData); }
  operator float*() const { return static_cast<float*>(m_pData); }
  operator void*() const { return m_pData; }

 private:
  void* m_pData = nullptr;
  ULONG m_cbSize = 0;
  // The mapping's length (the size rounded up to pages), for the release.
  std::size_t m_cbMapped = 0;
  bool m_bReadable = false;
};

class CVirtualPages : public CLockedMemBuf {
 public:
  CVirtualPages();
  explicit CVirtualPages(int pages);
  CVirtualPages(const CVirtualPages& other);

  // Rounds up to whole pages, frees the old memory and commits the new (TRUE for 0); in large
  // pages when asked (AUD_MEM_LARGE_PAGES).
  BOOL SetBufSize(LONG bytes, bool largePages = false);
  LONG GetBufSize() const { return m_cbRequested; }
  ULONG GetPageSize() const { return m_cbPage; }
  void* GetBufPtr() const { return GetData(); }

  static ULONG CalcPageSize();

 private:
  LONG m_cbRequested = 0;
  ULONG m_cbPage;
};

// Global memory blocks behind HGLOBAL handles: the clipboard's and the memory streams' storage.
//
// A fixed block's handle is its data pointer. A movable block's handle is an opaque token; its data
// is reached through GlobalLock and may move while the block is unlocked (GlobalReAlloc). Every
// live handle is kept in one process-wide table, so a stale or foreign handle is refused (null, 0 or
// FALSE) instead of being read. All functions may be called from any thread.
#pragma once

#include <atomic>

#include "platform/win/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of size bytes (0 is allowed); null when out of memory.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
// The block's data, counting one lock for a movable block. Null for an invalid handle and for a
// movable block of size 0 (it has no data).
LPVOID GlobalLock(HGLOBAL h);
// Drops one lock; TRUE while the block stays locked, FALSE once unlocked (and for fixed blocks).
BOOL GlobalUnlock(HGLOBAL h);
// The block's size as last allocated; 0 for an invalid handle.
SIZE_T GlobalSize(HGLOBAL h);
// Resizes a block. A movable block keeps its handle and refuses to move while locked; a fixed block
// may move only when flags has GMEM_MOVEABLE, and then gets a new handle. GMEM_ZEROINIT clears the
// bytes added by growing. Returns the block's handle, or null (block unchanged) on failure.
HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T size, UINT flags);
// Frees a block, locked or not; null on success, h for an invalid handle.
HGLOBAL GlobalFree(HGLOBAL h);
// The handle of the block whose data starts at p; null when none does.
HGLOBAL GlobalHandle(LPCVOID p);

namespace kv {
// True when h is a live block of this table.
bool IsGlobalHandle(HGLOBAL h);
}  // namespace kv

namespace kv::detail {
// A block's record. The memory streams hold it directly (HoldGlobalBlock), so that a transfer
// needs neither the table nor its lock: they read and grow it within its capacity themselves and
// call GlobalReAlloc only to move it. A held record outlives GlobalFree, which releases the data
// and marks it freed. Whoever holds it uses the block one call at a time, as the streams do.
struct GlobalBlock {
  bool movable = false;
  SIZE_T size = 0;      // what GlobalSize reports
  SIZE_T capacity = 0;  // bytes allocated behind data
  unsigned char* data = nullptr;
  LONG locks = 0;
  int holders = 0;
  std::atomic<bool> freed{false};
};
// The record of a live block, held until DropGlobalBlock; null for an invalid handle.
GlobalBlock* HoldGlobalBlock(HGLOBAL h);
void DropGlobalBlock(GlobalBlock* block);
}  // namespace kv::detail

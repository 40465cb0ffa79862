// The task allocator: memory handed across interface boundaries (strings out of ProgIDFromCLSID,
// STATSTG names, arrays returned by the automation interfaces). What one side allocates with
// CoTaskMemAlloc the other frees with CoTaskMemFree; never mix with malloc/free or new/delete.
// Thread-safe.
#pragma once

#include "platform/com/unknown.h"

constexpr DWORD MEMCTX_TASK = 1;

// Null when out of memory. CoTaskMemAlloc(0) gives a valid, empty block.
LPVOID CoTaskMemAlloc(SIZE_T cb);
// Null pv allocates; cb 0 with a block frees it and gives null. On failure the old block is kept.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Null is allowed.
void CoTaskMemFree(LPVOID pv);
// The process's allocator object (MEMCTX_TASK only, else E_INVALIDARG); it is never freed.
HRESULT CoGetMalloc(DWORD memContext, IMalloc** malloc);

namespace kv {
// Tests: make the n-th following task allocation fail (1 = the next one); 0 turns it off.
void FailTaskAllocationForTesting(long n);
}  // namespace kv

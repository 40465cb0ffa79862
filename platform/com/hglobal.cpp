#include "platform/com/hglobal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

using Block = kv::detail::GlobalBlock;

// Handle -> block. A fixed block's handle is its data pointer; a movable block's is the Block itself.
class BlockTable {
 public:
  std::mutex mutex;
  std::unordered_map<void*, Block*> byHandle;
  std::unordered_map<void*, void*> handleByData;  // movable blocks only, for GlobalHandle

  Block* Find(HGLOBAL h) {
    auto it = byHandle.find(h);
    return it == byHandle.end() ? nullptr : it->second;
  }
};

BlockTable& Table() {
  static BlockTable* table = new BlockTable;  // never destroyed: blocks may be freed during exit
  return *table;
}

// Data buffers grow geometrically behind the exact size GlobalSize reports, so a memory stream that
// is written in small pieces does not copy its whole block on every write.
// No block grows past what a 32-bit process could ever hold; larger requests are refused as out
// of memory rather than handed to the allocator.
constexpr SIZE_T kMaxBlock = 0x7FFFFFFF;

bool Reserve(Block& b, SIZE_T size, bool exact) {
  if (size <= b.capacity && b.data != nullptr) return true;
  if (size > kMaxBlock) return false;
  SIZE_T cap = size;
  if (!exact && b.capacity > 0) {
    SIZE_T grown = b.capacity + b.capacity / 2;
    if (grown > cap) cap = grown < kMaxBlock ? grown : kMaxBlock;
  }
  if (cap == 0) cap = 1;
  void* p = std::realloc(b.data, cap);
  if (p == nullptr) return false;
  b.data = static_cast<unsigned char*>(p);
  b.capacity = cap;
  return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
  auto* b = new (std::nothrow) Block;
  if (b == nullptr) return nullptr;
  b->movable = (flags & GMEM_MOVEABLE) != 0;
  if (size > 0 || !b->movable) {
    if (!Reserve(*b, size, true)) {
      delete b;
      return nullptr;
    }
  }
  b->size = size;
  if ((flags & GMEM_ZEROINIT) != 0 && size > 0) std::memset(b->data, 0, size);
  HGLOBAL h = b->movable ? static_cast<HGLOBAL>(b) : static_cast<HGLOBAL>(b->data);
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  try {
    t.byHandle.emplace(h, b);
  } catch (const std::bad_alloc&) {
    std::free(b->data);
    delete b;
    return nullptr;
  }
  return h;
}

LPVOID GlobalLock(HGLOBAL h) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Block* b = t.Find(h);
  if (b == nullptr) return nullptr;
  if (!b->movable) return b->data;
  if (b->size == 0) return nullptr;
  ++b->locks;
  try {
    t.handleByData[b->data] = h;
  } catch (const std::bad_alloc&) {
  }
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Block* b = t.Find(h);
  if (b == nullptr || !b->movable || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL h) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Block* b = t.Find(h);
  return b == nullptr ? 0 : b->size;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T size, UINT flags) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Block* b = t.Find(h);
  if (b == nullptr) return nullptr;
  if ((flags & GMEM_MODIFY) != 0) return h;
  SIZE_T old = b->size;
  if (b->movable) {
    if (b->locks > 0 && size > b->capacity) return nullptr;  // would move under a lock
    // The data pointer's entry is taken out before the block may move, and put back under the
    // block's data pointer as it is afterwards.
    auto entry = t.handleByData.extract(b->data);
    const bool ok = size == 0 || Reserve(*b, size, false);
    if (!entry.empty()) {
      entry.key() = b->data;
      t.handleByData.insert(std::move(entry));
    }
    if (!ok) return nullptr;
  } else if (size > b->capacity) {
    if ((flags & GMEM_MOVEABLE) == 0) return nullptr;  // a fixed block cannot move unless allowed
    // A fixed block's handle is its data pointer: re-key it under wherever the data ends up.
    auto entry = t.byHandle.extract(b->data);
    const bool ok = Reserve(*b, size, false);
    if (!entry.empty()) {
      entry.key() = b->data;
      t.byHandle.insert(std::move(entry));
    }
    if (!ok) return nullptr;
    h = b->data;
  }
  b->size = size;
  if ((flags & GMEM_ZEROINIT) != 0 && size > old) std::memset(b->data + old, 0, size - old);
  return h;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  auto& t = Table();
  Block* b = nullptr;
  unsigned char* data = nullptr;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.byHandle.find(h);
    if (it == t.byHandle.end()) return h;
    b = it->second;
    t.byHandle.erase(it);
    if (b->movable && b->data != nullptr) t.handleByData.erase(b->data);
    data = b->data;
    if (b->holders > 0) {
      // A stream still holds the record: it stays, empty, until the last holder drops it.
      b->data = nullptr;
      b->size = 0;
      b->capacity = 0;
      b->freed = true;
      b = nullptr;
    }
  }
  std::free(data);
  delete b;
  return nullptr;
}

HGLOBAL GlobalHandle(LPCVOID p) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  void* key = const_cast<void*>(p);
  if (t.byHandle.count(key) != 0 && !t.byHandle[key]->movable) return key;
  auto it = t.handleByData.find(key);
  return it == t.handleByData.end() ? nullptr : it->second;
}

namespace kv::detail {

GlobalBlock* HoldGlobalBlock(HGLOBAL h) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  Block* b = t.Find(h);
  if (b != nullptr) ++b->holders;
  return b;
}

void DropGlobalBlock(GlobalBlock* block) {
  if (block == nullptr) return;
  auto& t = Table();
  {
    std::lock_guard lock(t.mutex);
    if (--block->holders > 0 || !block->freed) return;
  }
  delete block;
}

}  // namespace kv::detail

namespace kv {
bool IsGlobalHandle(HGLOBAL h) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  return t.Find(h) != nullptr;
}
}  // namespace kv

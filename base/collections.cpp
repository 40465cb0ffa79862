#include "base/collections.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

using kv::coll::LoadWord;

namespace {

void StoreWord(void* p, KVWord w) { std::memcpy(p, &w, sizeof w); }

}  // namespace

// ---- CRawArray -----------------------------------------------------------------------------

CRawArray::CRawArray(int elementSize, int growBy, int initialCapacity, BOOL freeFlag)
    : m_elementSize(elementSize), m_growBy(growBy < 1 ? 1 : growBy), m_freeFlag(freeFlag) {
  SetSize(initialCapacity);
  m_count = 0;
}

CRawArray::~CRawArray() { FreeAll(); }

int CRawArray::SetSize(int n) {
  if (n < 0) return 0;
  if (n == 0) {
    if (m_freeFlag) {
      std::free(m_buffer);
      m_buffer = nullptr;
      m_capacity = 0;
    }
    m_count = 0;
    return 1;
  }
  const std::int64_t newCapacity = (static_cast<std::int64_t>(n) + m_growBy - 1) / m_growBy * m_growBy;
  if (newCapacity > INT_MAX) return 0;
  if (newCapacity == m_capacity || (newCapacity < m_capacity && !m_freeFlag)) {
    m_count = n;
    return 1;
  }
  const std::size_t oldBytes = static_cast<std::size_t>(m_capacity) * static_cast<std::size_t>(m_elementSize);
  const std::size_t newBytes = static_cast<std::size_t>(newCapacity) * static_cast<std::size_t>(m_elementSize);
  void* grown = std::realloc(m_buffer, newBytes);
  if (!grown) {
    // A shrink that the heap refuses keeps the larger block: the elements are intact either way.
    if (newCapacity < m_capacity) {
      m_count = n;
      return 1;
    }
    return 0;
  }
  m_buffer = static_cast<BYTE*>(grown);
  if (newBytes > oldBytes) std::memset(m_buffer + oldBytes, 0, newBytes - oldBytes);
  m_capacity = static_cast<std::int32_t>(newCapacity);
  m_count = n;
  return 1;
}

int CRawArray::InsertAt(int index, int n) {
  if (index < 0 || index > m_count || n < 0) return 0;
  if (static_cast<std::int64_t>(m_count) + n > INT_MAX) return 0;
  const int oldCount = m_count;
  if (!SetSize(oldCount + n)) return 0;
  if (n > 0 && index < oldCount) {
    std::memmove(ElementAt(index + n), ElementAt(index),
                 static_cast<std::size_t>(oldCount - index) * static_cast<std::size_t>(m_elementSize));
  }
  return 1;
}

int CRawArray::RemoveAt(int index, int n) {
  if (index < 0 || index >= m_count || n < 0 || n > m_count - index) return 0;
  const int tail = m_count - index - n;
  if (n > 0 && tail > 0) {
    std::memmove(ElementAt(index), ElementAt(index + n),
                 static_cast<std::size_t>(tail) * static_cast<std::size_t>(m_elementSize));
  }
  return SetSize(m_count - n);
}

void CRawArray::FreeAll() {
  m_freeFlag = TRUE;
  SetSize(0);
}

// ---- KVPtrArray ----------------------------------------------------------------------------

KVPtrArray::KVPtrArray(int growBy, int initialCapacity, BOOL freeFlag)
    : m_array(sizeof(KVWord), growBy, initialCapacity, freeFlag) {}

KVPtrArray::~KVPtrArray() { m_array.FreeAll(); }

int KVPtrArray::InsertAt(int index, KVWord value) {
  if (index == -1) index = m_array.GetCount();
  if (!m_array.InsertAt(index, 1)) return 0;
  StoreWord(m_array.ElementAt(index), value);
  return 1;
}

int KVPtrArray::Find(KVWord value, int& index) const {
  const int count = m_array.GetCount();
  for (int i = index < 0 ? 0 : index; i < count; ++i) {
    if (GetAt(i) == value) {
      index = i;
      return 1;
    }
  }
  return 0;
}

int KVPtrArray::Remove(KVWord value) {
  int index = 0;
  if (!Find(value, index)) return 0;
  return m_array.RemoveAt(index, 1);
}

// ---- CPtrSet -------------------------------------------------------------------------------

namespace {

// The first index in [0, count) whose key is not below `key` (count when all are below).
template <class KeyAt, class Less>
int LowerBound(int count, KeyAt keyAt, Less less) {
  int lo = 0;
  int hi = count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (less(keyAt(mid))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

CPtrSet::CPtrSet(int growBy, int initialCapacity, BOOL freeFlag) : m_array(growBy, initialCapacity, freeFlag) {}

int CPtrSet::FindIndex(KVWord value) const {
  return LowerBound(
      m_array.GetCount(), [this](int i) { return m_array.GetAt(i); }, [value](KVWord k) { return k < value; });
}

int CPtrSet::Add(KVWord value, BOOL failIfPresent) {
  const int index = FindIndex(value);
  if (index < m_array.GetCount() && m_array.GetAt(index) == value) return failIfPresent ? 0 : 1;
  return m_array.InsertAt(index, value);
}

int CPtrSet::Remove(KVWord value) {
  const int index = FindIndex(value);
  if (index >= m_array.GetCount() || m_array.GetAt(index) != value) return 0;
  return m_array.RemoveAt(index, 1);
}

int CPtrSet::Contains(KVWord value) const {
  const int index = FindIndex(value);
  return index < m_array.GetCount() && m_array.GetAt(index) == value ? 1 : 0;
}

// ---- CPtrToPtrDict -------------------------------------------------------------------------

CPtrToPtrDict::CPtrToPtrDict(int growBy, int initialCapacity, BOOL freeFlag)
    : m_array(sizeof(Entry), growBy, initialCapacity, freeFlag) {}

CPtrToPtrDict::~CPtrToPtrDict() { m_array.FreeAll(); }

int CPtrToPtrDict::FindIndex(KVWord key) const {
  return LowerBound(
      m_array.GetCount(), [this](int i) { return GetKeyAt(i); }, [key](KVWord k) { return k < key; });
}

int CPtrToPtrDict::Lookup(KVWord key, KVWord* out) const {
  const int index = FindIndex(key);
  if (index >= m_array.GetCount() || GetKeyAt(index) != key) return 0;
  if (out) *out = GetValueAt(index);
  return 1;
}

int CPtrToPtrDict::Add(KVWord key, KVWord value) {
  const int index = FindIndex(key);
  if (index < m_array.GetCount() && GetKeyAt(index) == key) return 0;
  if (!m_array.InsertAt(index, 1)) return 0;
  BYTE* entry = m_array.ElementAt(index);
  StoreWord(entry + offsetof(Entry, key), key);
  StoreWord(entry + offsetof(Entry, value), value);
  return 1;
}

int CPtrToPtrDict::SetAt(KVWord key, KVWord value) {
  const int index = FindIndex(key);
  if (index < m_array.GetCount() && GetKeyAt(index) == key) {
    StoreWord(m_array.ElementAt(index) + offsetof(Entry, value), value);
    return 1;
  }
  return Add(key, value);
}

int CPtrToPtrDict::RemoveKey(KVWord key) {
  const int index = FindIndex(key);
  if (index >= m_array.GetCount() || GetKeyAt(index) != key) return 0;
  return m_array.RemoveAt(index, 1);
}

int CPtrToPtrDict::RemoveAt(int index) {
  if (index < 0 || index >= m_array.GetCount()) return 0;
  return m_array.RemoveAt(index, 1);
}

int CPtrToPtrDict::GetEntryAt(int index, KVWord* key, KVWord* value) const {
  if (index < 0 || index >= m_array.GetCount()) return 0;
  if (key) *key = GetKeyAt(index);
  if (value) *value = GetValueAt(index);
  return 1;
}

// ---- CGuidToPtrDict ------------------------------------------------------------------------

CGuidToPtrDict::CGuidToPtrDict(int growBy, int initialCapacity, BOOL freeFlag)
    : m_array(sizeof(Entry), growBy, initialCapacity, freeFlag) {}

CGuidToPtrDict::~CGuidToPtrDict() { m_array.FreeAll(); }

namespace {

int CompareGuidBytes(const BYTE* entry, const GUID* key) {
  return std::memcmp(entry + offsetof(CGuidToPtrDict::Entry, key), key, sizeof(GUID));
}

}  // namespace

int CGuidToPtrDict::FindIndex(const GUID* key) const {
  if (!key) return 0;
  return LowerBound(
      m_array.GetCount(), [this](int i) { return m_array.ElementAt(i); },
      [key](const BYTE* entry) { return CompareGuidBytes(entry, key) < 0; });
}

int CGuidToPtrDict::Lookup(const GUID* key, KVWord* out) const {
  if (!key) return 0;
  const int index = FindIndex(key);
  if (index >= m_array.GetCount() || CompareGuidBytes(m_array.ElementAt(index), key) != 0) return 0;
  if (out) *out = LoadWord(m_array.ElementAt(index) + offsetof(Entry, value));
  return 1;
}

int CGuidToPtrDict::Add(const GUID* key, KVWord value) {
  if (!key) return 0;
  const int index = FindIndex(key);
  if (index < m_array.GetCount() && CompareGuidBytes(m_array.ElementAt(index), key) == 0) return 0;
  if (!m_array.InsertAt(index, 1)) return 0;
  BYTE* entry = m_array.ElementAt(index);
  std::memcpy(entry + offsetof(Entry, key), key, sizeof(GUID));
  StoreWord(entry + offsetof(Entry, value), value);
  return 1;
}

int CGuidToPtrDict::SetAt(const GUID* key, KVWord value) {
  if (!key) return 0;
  const int index = FindIndex(key);
  if (index < m_array.GetCount() && CompareGuidBytes(m_array.ElementAt(index), key) == 0) {
    StoreWord(m_array.ElementAt(index) + offsetof(Entry, value), value);
    return 1;
  }
  return Add(key, value);
}

int CGuidToPtrDict::RemoveKey(const GUID* key) {
  if (!key) return 0;
  const int index = FindIndex(key);
  if (index >= m_array.GetCount() || CompareGuidBytes(m_array.ElementAt(index), key) != 0) return 0;
  return m_array.RemoveAt(index, 1);
}

int CGuidToPtrDict::RemoveAt(int index) {
  if (index < 0 || index >= m_array.GetCount()) return 0;
  return m_array.RemoveAt(index, 1);
}

int CGuidToPtrDict::GetEntryAt(int index, GUID* key, KVWord* value) const {
  if (index < 0 || index >= m_array.GetCount()) return 0;
  const BYTE* entry = m_array.ElementAt(index);
  if (key) std::memcpy(key, entry + offsetof(Entry, key), sizeof(GUID));
  if (value) *value = LoadWord(entry + offsetof(Entry, value));
  return 1;
}

// ---- list nodes ----------------------------------------------------------------------------

namespace {

// The process-wide free list of list nodes. Blocks of 64 nodes are taken from the heap when it
// runs dry and are never given back. The lock is held only to pop or push one node, so lists
// owned by different threads can change at the same time.
class NodePool {
 public:
  static constexpr int kBlockNodes = 64;

  KVPtrListNode* Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_free) {
      auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
      if (!block) return nullptr;
      block->nextBlock = m_blocks;
      m_blocks = block;
      for (int i = 0; i < kBlockNodes; ++i) {
        block->nodes[i].next = i + 1 < kBlockNodes ? &block->nodes[i + 1] : nullptr;
        block->nodes[i].prev = nullptr;
        block->nodes[i].value = 0;
      }
      m_free = &block->nodes[0];
    }
    KVPtrListNode* node = m_free;
    m_free = node->next;
    return node;
  }

  void Put(KVPtrListNode* node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    node->prev = nullptr;
    node->next = m_free;
    m_free = node;
  }

 private:
  struct Block {
    Block* nextBlock;
    KVPtrListNode nodes[kBlockNodes];
  };

  std::mutex m_mutex;
  KVPtrListNode* m_free = nullptr;
  Block* m_blocks = nullptr;  // every block ever taken, so none is lost to the leak checker
};

// Never destroyed: lists with static storage may still give nodes back during exit.
NodePool& Pool() {
  static NodePool* pool = new NodePool;
  return *pool;
}

}  // namespace

// ---- KVPtrList -----------------------------------------------------------------------------

KVPtrList::KVPtrList() : m_head{&m_tail, nullptr, 0}, m_tail{nullptr, &m_head, 0} {}

KVPtrList::~KVPtrList() { RemoveAll(); }

KVPtrListNode* KVPtrList::GetNodeAt(int index) {
  if (index < 0 || index >= m_count) {
    ClearCache();
    return nullptr;
  }
  if (m_cacheIndex >= 0) {
    if (index == m_cacheIndex) return m_cacheNode;
    if (index == m_cacheIndex + 1) {
      m_cacheNode = m_cacheNode->next;
      m_cacheIndex = index;
      return m_cacheNode;
    }
    if (index == m_cacheIndex - 1) {
      m_cacheNode = m_cacheNode->prev;
      m_cacheIndex = index;
      return m_cacheNode;
    }
  }
  KVPtrListNode* node = m_head.next;
  for (int i = 0; i < index; ++i) node = node->next;
  m_cacheNode = node;
  m_cacheIndex = index;
  return node;
}

KVWord KVPtrList::GetAt(int index) {
  KVPtrListNode* node = GetNodeAt(index);
  return node ? LoadWord(&node->value) : 0;
}

KVWord* KVPtrList::GetAtPtr(int index) {
  KVPtrListNode* node = GetNodeAt(index);
  if (node) return &node->value;
  // Reset on every miss, so a caller that wrote through an earlier miss leaves no trace.
  thread_local KVWord zero;
  zero = 0;
  return &zero;
}

int KVPtrList::InsertAt(int index, KVWord value) {
  KVPtrListNode* before = nullptr;
  if (index == -1 || index == m_count) {
    before = &m_tail;
  } else {
    before = GetNodeAt(index);
    if (!before) return 0;
  }
  KVPtrListNode* node = Pool().Get();
  if (!node) return 0;
  node->value = value;
  node->next = before;
  node->prev = before->prev;
  before->prev->next = node;
  before->prev = node;
  ++m_count;
  // Appending lies past the cached position; inserting at or before it shifts it up.
  if (before != &m_tail && m_cacheIndex >= index) ++m_cacheIndex;
  return 1;
}

int KVPtrList::Find(KVWord value, int& index) {
  int i = index < 0 ? 0 : index;
  KVPtrListNode* node = GetNodeAt(i);
  for (; node && node != &m_tail; node = node->next, ++i) {
    if (LoadWord(&node->value) == value) {
      m_cacheNode = node;
      m_cacheIndex = i;
      index = i;
      return 1;
    }
  }
  return 0;
}

void KVPtrList::Unlink(KVPtrListNode* node, int index) {
  if (node == m_cacheNode) {
    // The successor takes the removed node's index.
    m_cacheNode = node->next;
    if (m_cacheNode == &m_tail) ClearCache();
  } else if (m_cacheIndex > index) {
    --m_cacheIndex;
  }
  node->prev->next = node->next;
  node->next->prev = node->prev;
  --m_count;
  Pool().Put(node);
}

int KVPtrList::Remove(KVWord value) {
  int index = 0;
  for (KVPtrListNode* node = m_head.next; node != &m_tail; node = node->next, ++index) {
    if (LoadWord(&node->value) == value) {
      Unlink(node, index);
      return 1;
    }
  }
  return 0;
}

int KVPtrList::RemoveAt(int index) {
  KVPtrListNode* node = GetNodeAt(index);
  if (!node) return 0;
  Unlink(node, index);
  return 1;
}

void KVPtrList::RemoveAll() {
  while (m_head.next != &m_tail) Unlink(m_head.next, 0);
  ClearCache();
}

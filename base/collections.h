// The foundation library's containers.
//
// Two layers. The untyped collections store one machine word per element (a pointer or an
// integer, `KVWord`): `KVPtrArray` (unsorted), `CPtrSet` (sorted, distinct), `CPtrToPtrDict`
// (sorted by key), `CGuidToPtrDict` (sorted by the 16 key bytes as they lie in memory) and
// `KVPtrList` (doubly linked, with a cached position). The typed templates (`KVArray`, `CDict`,
// `CSet`, `KVList`, `CGuidDict`) each wrap exactly one untyped member and cast on the way in and
// out; they accept pointers, integers and enums.
//
// Ordering: keys and set values compare as signed words. Integers of 32 bits or less are stored
// sign-extended from 32 bits, so every such key sorts as it did in a 32-bit word (0x80000000 and
// above before small values); pointers with the top bit set sort before small ones.
//
// Storage: the array-based classes sit on `CRawArray`, a malloc'd buffer that grows and shrinks
// in whole steps of grow-by elements; with the free flag clear it never shrinks. Results are
// 1 (success, found) or 0 (failure, refused, not found) unless a function says otherwise;
// nothing throws.
//
// Threads: the collections take no lock; owners serialise access to each collection. List nodes
// come from one process-wide free list, which is locked, so lists owned by different threads may
// insert and remove at the same time.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/win/types.h"

static_assert(std::endian::native == std::endian::little,
              "typed element pointers address the low bytes of a stored word");

// One stored element of the untyped collections: a pointer-sized signed integer.
using KVWord = std::intptr_t;

namespace kv::coll {
// Elements may also be written through typed pointers of another integer type (the typed
// templates hand those out), so stored words are read bytewise.
inline KVWord LoadWord(const void* p) {
  KVWord w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
}  // namespace kv::coll

class CCollection {
 public:
  CCollection() = default;
  CCollection(const CCollection&) = delete;
  CCollection& operator=(const CCollection&) = delete;
  virtual ~CCollection() = default;
};

// ---- storage -------------------------------------------------------------------------------

// A buffer of fixed-size elements from the runtime heap. Capacity is 0 or a whole multiple of
// grow-by and never below the count; bytes beyond the old capacity are zero when it grows.
class CRawArray {
 public:
  // grow-by below 1 is taken as 1. The buffer is sized for `initialCapacity`, count 0.
  CRawArray(int elementSize, int growBy, int initialCapacity, BOOL freeFlag);
  CRawArray(const CRawArray&) = delete;
  CRawArray& operator=(const CRawArray&) = delete;
  ~CRawArray();

  // Sets the count. Capacity becomes n rounded up to grow-by; a smaller capacity only takes
  // effect with the free flag, and n == 0 then frees the buffer. 0 when the heap refuses memory
  // or n is negative (nothing changes).
  int SetSize(int n);
  // Opens a gap of n elements at index (0 <= index <= count, n >= 0). The gap keeps whatever
  // bytes were there; the caller fills it.
  int InsertAt(int index, int n);
  // Removes n elements at index (0 <= index < count, n >= 0, index + n <= count).
  int RemoveAt(int index, int n);
  // Sets the free flag and frees the buffer; the count becomes 0.
  void FreeAll();

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  int GetGrowBy() const { return m_growBy; }
  int GetElementSize() const { return m_elementSize; }
  BOOL GetFreeFlag() const { return m_freeFlag; }
  // Address of element `index`; unchecked (0 <= index < capacity).
  BYTE* ElementAt(int index) { return m_buffer + static_cast<std::ptrdiff_t>(index) * m_elementSize; }
  const BYTE* ElementAt(int index) const {
    return m_buffer + static_cast<std::ptrdiff_t>(index) * m_elementSize;
  }

 private:
  BYTE* m_buffer = nullptr;
  std::int32_t m_elementSize;
  std::int32_t m_count = 0;
  std::int32_t m_capacity = 0;
  std::int32_t m_growBy;
  std::int32_t m_freeFlag;
};

// ---- untyped collections -------------------------------------------------------------------

class KVPtrArray : public CCollection {
 public:
  explicit KVPtrArray(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE);
  ~KVPtrArray() override;

  int GetCount() const { return m_array.GetCount(); }
  // Unchecked: 0 <= index < GetCount().
  KVWord GetAt(int index) const { return kv::coll::LoadWord(m_array.ElementAt(index)); }
  KVWord* GetAtPtr(int index) { return reinterpret_cast<KVWord*>(m_array.ElementAt(index)); }
  const KVWord* GetAtPtr(int index) const { return reinterpret_cast<const KVWord*>(m_array.ElementAt(index)); }
  // index -1 appends; 0..count inserts before that position; anything else is refused.
  int InsertAt(int index, KVWord value);
  // Searches from `index` (a negative start is taken as 0); on success `index` holds the
  // position of the first equal element.
  int Find(KVWord value, int& index) const;
  // Removes the first equal element.
  int Remove(KVWord value);
  int RemoveAt(int index, int n = 1) { return m_array.RemoveAt(index, n); }
  // 0 for an empty array. The buffer stays unless the free flag is set.
  int RemoveAll() { return m_array.RemoveAt(0, m_array.GetCount()); }
  const CRawArray& GetRawArray() const { return m_array; }

 private:
  CRawArray m_array;
};

class CPtrSet : public CCollection {
 public:
  explicit CPtrSet(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE);

  // Lower bound: the index of the first value not below `value`; the count when all are below.
  int FindIndex(KVWord value) const;
  // A present value gives 1 with fail-if-present 0 and 0 otherwise; nothing is inserted then.
  int Add(KVWord value, BOOL failIfPresent);
  int Remove(KVWord value);
  int Contains(KVWord value) const;
  int GetCount() const { return m_array.GetCount(); }
  // Unchecked: 0 <= index < GetCount(). Values are in ascending order.
  KVWord GetAt(int index) const { return m_array.GetAt(index); }
  int RemoveAt(int index) { return m_array.RemoveAt(index, 1); }
  int RemoveAll() { return m_array.RemoveAll(); }
  const CRawArray& GetRawArray() const { return m_array.GetRawArray(); }

 private:
  KVPtrArray m_array;
};

class CPtrToPtrDict : public CCollection {
 public:
  struct Entry {
    KVWord key;
    KVWord value;
  };

  explicit CPtrToPtrDict(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE);
  ~CPtrToPtrDict() override;

  // Lower bound on the keys.
  int FindIndex(KVWord key) const;
  // 1 when the key is present; the value is written to `out` only then and only when not null.
  int Lookup(KVWord key, KVWord* out) const;
  // 0 when the key is present (its value stays).
  int Add(KVWord key, KVWord value);
  // Replaces the value of a present key, else inserts.
  int SetAt(KVWord key, KVWord value);
  int RemoveKey(KVWord key);
  int RemoveAt(int index);
  int RemoveAll() { return m_array.RemoveAt(0, m_array.GetCount()); }
  int GetCount() const { return m_array.GetCount(); }
  // Unchecked: 0 <= index < GetCount(). Entries are in ascending key order.
  KVWord GetKeyAt(int index) const { return kv::coll::LoadWord(m_array.ElementAt(index) + offsetof(Entry, key)); }
  KVWord GetValueAt(int index) const {
    return kv::coll::LoadWord(m_array.ElementAt(index) + offsetof(Entry, value));
  }
  KVWord* GetValuePtr(int index) {
    return reinterpret_cast<KVWord*>(m_array.ElementAt(index) + offsetof(Entry, value));
  }
  // Checked form: 0 for an index out of range; either out pointer may be null.
  int GetEntryAt(int index, KVWord* key, KVWord* value) const;
  const CRawArray& GetRawArray() const { return m_array; }

 private:
  CRawArray m_array;
};

class CGuidToPtrDict : public CCollection {
 public:
  struct Entry {
    GUID key;
    KVWord value;
  };

  explicit CGuidToPtrDict(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE);
  ~CGuidToPtrDict() override;

  // The key is passed by address; a null key finds nothing and is never added.
  int FindIndex(const GUID* key) const;
  int Lookup(const GUID* key, KVWord* out) const;
  int Add(const GUID* key, KVWord value);
  int SetAt(const GUID* key, KVWord value);
  int RemoveKey(const GUID* key);
  int RemoveAt(int index);
  int RemoveAll() { return m_array.RemoveAt(0, m_array.GetCount()); }
  int GetCount() const { return m_array.GetCount(); }
  // Checked: 0 for an index out of range; either out pointer may be null. Entries are in
  // ascending order of the key bytes.
  int GetEntryAt(int index, GUID* key, KVWord* value) const;
  const CRawArray& GetRawArray() const { return m_array; }

 private:
  CRawArray m_array;
};

struct KVPtrListNode {
  KVPtrListNode* next;
  KVPtrListNode* prev;
  KVWord value;
};

// A doubly linked list between two sentinels. It remembers the last position looked up, so
// walking indices 0, 1, 2, ... (or backwards) costs one step each.
class KVPtrList : public CCollection {
 public:
  KVPtrList();
  // Gives the nodes still linked back to the free list.
  ~KVPtrList() override;

  int GetCount() const { return m_count; }
  int IsEmpty() const { return m_head.next == &m_tail; }
  // Null when out of range (which also clears the cached position).
  KVPtrListNode* GetNodeAt(int index);
  // The value, or 0 when out of range.
  KVWord GetAt(int index);
  // The value's address, or the address of a zero word when out of range.
  KVWord* GetAtPtr(int index);
  // index equal to the count, or -1, appends; otherwise inserts before the node at `index`.
  // 0 when there is no such node or no node could be allocated.
  int InsertAt(int index, KVWord value);
  // Walks from the node at `index` (a negative start is taken as 0); on success `index` holds
  // the position of the first node with that value. 0 when nothing matches.
  int Find(KVWord value, int& index);
  int Remove(KVWord value);
  int RemoveAt(int index);
  void RemoveAll();
  // The cached position, -1 when none.
  int GetCachedIndex() const { return m_cacheIndex; }

 private:
  void Unlink(KVPtrListNode* node, int index);
  void ClearCache() {
    m_cacheNode = nullptr;
    m_cacheIndex = -1;
  }

  KVPtrListNode m_head;
  KVPtrListNode m_tail;
  std::int32_t m_count = 0;
  KVPtrListNode* m_cacheNode = nullptr;
  std::int32_t m_cacheIndex = -1;
};

// ---- typed templates -----------------------------------------------------------------------

namespace kv::coll {

template <class T>
inline constexpr bool kIsWordType =
    std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>;

template <class T>
KVWord ToWord(T v) {
  static_assert(kIsWordType<T>, "collections hold pointers, integers and enums");
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<KVWord>(v);
  } else if constexpr (std::is_enum_v<T>) {
    return ToWord(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (sizeof(T) <= sizeof(std::int32_t)) {
    return static_cast<std::int32_t>(v);
  } else {
    static_assert(sizeof(T) <= sizeof(KVWord));
    return static_cast<KVWord>(v);
  }
}

template <class T>
T FromWord(KVWord w) {
  static_assert(kIsWordType<T>, "collections hold pointers, integers and enums");
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(w);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(FromWord<std::underlying_type_t<T>>(w));
  } else if constexpr (std::is_same_v<T, bool>) {
    // Only the low byte is meaningful when the element was written through a bool pointer.
    return static_cast<std::uint8_t>(w) != 0;
  } else {
    return static_cast<T>(w);
  }
}

}  // namespace kv::coll

// The interface through which generic code counts and walks a collection by index.
template <class T>
class CTypedCollection : public CCollection {
 public:
  virtual int GetCount() const = 0;
  // Unchecked: callers keep 0 <= index < GetCount().
  virtual T* GetItemPtr(int index) = 0;
  virtual T GetItem(int index) const = 0;
};

template <class T>
class KVArray : public CTypedCollection<T> {
 public:
  explicit KVArray(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE)
      : m_array(growBy, initialCapacity, freeFlag) {}

  int GetCount() const override { return m_array.GetCount(); }
  T* GetItemPtr(int index) override { return reinterpret_cast<T*>(m_array.GetAtPtr(index)); }
  T GetItem(int index) const override { return kv::coll::FromWord<T>(m_array.GetAt(index)); }

  int InsertAt(int index, T value) { return m_array.InsertAt(index, kv::coll::ToWord(value)); }
  int Find(T value, int& index) const { return m_array.Find(kv::coll::ToWord(value), index); }
  int Remove(T value) { return m_array.Remove(kv::coll::ToWord(value)); }
  int RemoveAt(int index, int n = 1) { return m_array.RemoveAt(index, n); }
  int RemoveAll() { return m_array.RemoveAll(); }
  // Empties this array and appends the source's items in order. Copying an array onto itself
  // leaves it alone. 0 when an item could not be stored.
  int Copy(const CTypedCollection<T>& source) {
    if (&source == this) return 1;
    m_array.RemoveAll();
    const int n = source.GetCount();
    for (int i = 0; i < n; ++i) {
      if (!m_array.InsertAt(-1, kv::coll::ToWord(source.GetItem(i)))) return 0;
    }
    return 1;
  }
  KVPtrArray& GetPtrArray() { return m_array; }
  const KVPtrArray& GetPtrArray() const { return m_array; }

 private:
  KVPtrArray m_array;
};

// A sorted dictionary; walked by index it yields the values in ascending key order.
template <class K, class V>
class CDict : public CTypedCollection<V> {
 public:
  explicit CDict(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE)
      : m_dict(growBy, initialCapacity, freeFlag) {}

  int GetCount() const override { return m_dict.GetCount(); }
  V* GetItemPtr(int index) override { return reinterpret_cast<V*>(m_dict.GetValuePtr(index)); }
  V GetItem(int index) const override { return kv::coll::FromWord<V>(m_dict.GetValueAt(index)); }

  int FindIndex(K key) const { return m_dict.FindIndex(kv::coll::ToWord(key)); }
  int Lookup(K key, V* out) const {
    KVWord w = 0;
    if (!m_dict.Lookup(kv::coll::ToWord(key), &w)) return 0;
    if (out) *out = kv::coll::FromWord<V>(w);
    return 1;
  }
  int Add(K key, V value) { return m_dict.Add(kv::coll::ToWord(key), kv::coll::ToWord(value)); }
  int SetAt(K key, V value) { return m_dict.SetAt(kv::coll::ToWord(key), kv::coll::ToWord(value)); }
  int RemoveKey(K key) { return m_dict.RemoveKey(kv::coll::ToWord(key)); }
  int RemoveAt(int index) { return m_dict.RemoveAt(index); }
  int RemoveAll() { return m_dict.RemoveAll(); }
  // 0 for an index out of range; either out pointer may be null.
  int GetEntryAt(int index, K* key, V* value) const {
    KVWord k = 0;
    KVWord v = 0;
    if (!m_dict.GetEntryAt(index, &k, &v)) return 0;
    if (key) *key = kv::coll::FromWord<K>(k);
    if (value) *value = kv::coll::FromWord<V>(v);
    return 1;
  }
  // Unchecked: 0 <= index < GetCount().
  K GetKeyAt(int index) const { return kv::coll::FromWord<K>(m_dict.GetKeyAt(index)); }
  CPtrToPtrDict& GetPtrDict() { return m_dict; }
  const CPtrToPtrDict& GetPtrDict() const { return m_dict; }

 private:
  CPtrToPtrDict m_dict;
};

template <class T>
class CSet : public CCollection {
 public:
  explicit CSet(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE)
      : m_set(growBy, initialCapacity, freeFlag) {}

  int FindIndex(T value) const { return m_set.FindIndex(kv::coll::ToWord(value)); }
  int Add(T value, BOOL failIfPresent = FALSE) { return m_set.Add(kv::coll::ToWord(value), failIfPresent); }
  int Remove(T value) { return m_set.Remove(kv::coll::ToWord(value)); }
  int Contains(T value) const { return m_set.Contains(kv::coll::ToWord(value)); }
  int GetCount() const { return m_set.GetCount(); }
  // Unchecked: 0 <= index < GetCount(). Values are in ascending order.
  T GetAt(int index) const { return kv::coll::FromWord<T>(m_set.GetAt(index)); }
  int RemoveAt(int index) { return m_set.RemoveAt(index); }
  int RemoveAll() { return m_set.RemoveAll(); }
  CPtrSet& GetPtrSet() { return m_set; }
  const CPtrSet& GetPtrSet() const { return m_set; }

 private:
  CPtrSet m_set;
};

template <class T>
class KVList : public CCollection {
 public:
  int GetCount() const { return m_list.GetCount(); }
  int IsEmpty() const { return m_list.IsEmpty(); }
  // The value, or a zero value when out of range.
  T GetAt(int index) { return kv::coll::FromWord<T>(m_list.GetAt(index)); }
  T* GetAtPtr(int index) { return reinterpret_cast<T*>(m_list.GetAtPtr(index)); }
  int InsertAt(int index, T value) { return m_list.InsertAt(index, kv::coll::ToWord(value)); }
  int Find(T value, int& index) { return m_list.Find(kv::coll::ToWord(value), index); }
  int Remove(T value) { return m_list.Remove(kv::coll::ToWord(value)); }
  int RemoveAt(int index) { return m_list.RemoveAt(index); }
  void RemoveAll() { m_list.RemoveAll(); }
  KVPtrList& GetPtrList() { return m_list; }
  const KVPtrList& GetPtrList() const { return m_list; }

 private:
  KVPtrList m_list;
};

template <class T>
class CGuidDict : public CCollection {
 public:
  explicit CGuidDict(int growBy = 16, int initialCapacity = 0, BOOL freeFlag = TRUE)
      : m_dict(growBy, initialCapacity, freeFlag) {}

  int FindIndex(REFGUID key) const { return m_dict.FindIndex(&key); }
  int Lookup(REFGUID key, T* out) const {
    KVWord w = 0;
    if (!m_dict.Lookup(&key, &w)) return 0;
    if (out) *out = kv::coll::FromWord<T>(w);
    return 1;
  }
  int Add(REFGUID key, T value) { return m_dict.Add(&key, kv::coll::ToWord(value)); }
  int SetAt(REFGUID key, T value) { return m_dict.SetAt(&key, kv::coll::ToWord(value)); }
  int RemoveKey(REFGUID key) { return m_dict.RemoveKey(&key); }
  int RemoveAt(int index) { return m_dict.RemoveAt(index); }
  int RemoveAll() { return m_dict.RemoveAll(); }
  int GetCount() const { return m_dict.GetCount(); }
  int GetEntryAt(int index, GUID* key, T* value) const {
    KVWord v = 0;
    if (!m_dict.GetEntryAt(index, key, &v)) return 0;
    if (value) *value = kv::coll::FromWord<T>(v);
    return 1;
  }
  CGuidToPtrDict& GetPtrDict() { return m_dict; }
  const CGuidToPtrDict& GetPtrDict() const { return m_dict; }

 private:
  CGuidToPtrDict m_dict;
};

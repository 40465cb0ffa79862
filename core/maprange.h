// Array and range helpers shared by the sorted change maps (meter, tempo).
//
// Each map keeps a malloc'd array of trivially copyable entries sorted by one 32-bit key (measure
// or tick) and a count; these helpers work on that pair in place. They know nothing of derived
// fields: the caller recomputes those afterwards. No locking; the maps are edited on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/xtime.h"

namespace kv::maprange {

// The last index whose key is at or before `key`; 0 when none is (or the array is empty).
template <class Entry, class Key>
int LastAtOrBefore(const Entry* entries, int count, Key key, Key Entry::*field) {
  int lo = 0;
  int hi = count;  // first index whose key is after `key`
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (entries[mid].*field <= key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo > 0 ? lo - 1 : 0;
}

// n >= 1 reallocates to n entries (new ones uninitialised); n < 1 frees them. 0 when the
// allocation fails (nothing changed), else 1.
template <class Entry>
int Resize(Entry*& entries, int& count, int n) {
  if (n < 1) {
    std::free(entries);
    entries = nullptr;
    count = n;
    return 1;
  }
  void* grown = std::realloc(entries, sizeof(Entry) * static_cast<std::size_t>(n));
  if (grown == nullptr) return 0;
  entries = static_cast<Entry*>(grown);
  count = n;
  return 1;
}

template <class Entry>
void RemoveAt(Entry*& entries, int& count, int index) {
  std::memmove(static_cast<void*>(entries + index), entries + index + 1,
               sizeof(Entry) * static_cast<std::size_t>(count - 1 - index));
  --count;
  // Shrinking cannot lose data; a refused shrink keeps the larger block.
  if (void* shrunk = std::realloc(entries, sizeof(Entry) * static_cast<std::size_t>(count)); shrunk != nullptr) {
    entries = static_cast<Entry*>(shrunk);
  }
}

// Adds `shift` to every key at or after `at`, clamped to the 32-bit range.
template <class Entry>
void ShiftFrom(Entry* entries, int count, std::int32_t Entry::*key, std::int32_t at, LONGLONG shift) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].*key >= at) entries[i].*key = kv::ClampToInt32(entries[i].*key + shift);
  }
}

// The entries a paste reads. Pasting a map into itself reads a copy, since adding entries moves
// the array.
template <class Entry>
class PasteSource {
 public:
  PasteSource(const Entry* entries, int count, bool self) : m_entries(entries), m_count(count < 1 ? 0 : count) {
    if (self && m_count > 0) {
      m_copy = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<std::size_t>(m_count)));
      if (m_copy == nullptr) {
        m_failed = true;
        return;
      }
      std::memcpy(static_cast<void*>(m_copy), entries, sizeof(Entry) * static_cast<std::size_t>(m_count));
      m_entries = m_copy;
    }
  }
  ~PasteSource() { std::free(m_copy); }
  PasteSource(const PasteSource&) = delete;
  PasteSource& operator=(const PasteSource&) = delete;

  // The copy could not be allocated.
  bool Failed() const { return m_failed; }

  // Makes room for `span` keys at `at` (shifts the later entries when inserting, otherwise
  // removes those up to at + span, entry 0 always kept), then adds every entry `repetitions`
  // times, repetition r with its key moved by origin + r * length. Stops at the first entry `add`
  // refuses; false then.
  template <class Add>
  bool PasteInto(Entry*& entries, int& count, std::int32_t Entry::*key, std::int32_t at, LONGLONG origin,
                 int repetitions, std::int32_t length, bool insert, Add add) const {
    const LONGLONG span = static_cast<LONGLONG>(repetitions) * length;
    int i = 0;
    while (i < count && entries[i].*key < at) ++i;
    if (!insert) {
      const LONGLONG limit = static_cast<LONGLONG>(at) + span;
      const int j = i < 1 ? 1 : i;
      while (j < count && entries[j].*key <= limit) RemoveAt(entries, count, j);
    } else {
      for (int k = i; k < count; ++k) entries[k].*key = kv::ClampToInt32(entries[k].*key + span);
    }

    for (int r = 0; r < repetitions; ++r) {
      for (int s = 0; s < m_count; ++s) {
        Entry copy = m_entries[s];
        copy.*key = kv::ClampToInt32(static_cast<LONGLONG>(m_entries[s].*key) + origin + static_cast<LONGLONG>(r) * length);
        if (!add(copy)) return false;
      }
    }
    return true;
  }

 private:
  const Entry* m_entries;
  int m_count;
  Entry* m_copy = nullptr;
  bool m_failed = false;
};

}  // namespace kv::maprange

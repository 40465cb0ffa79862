#include "base/growbuf.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::size_t Bytes(std::int64_t elements, int elementSize) {
  return static_cast<std::size_t>(elements) * static_cast<std::size_t>(elementSize);
}

}  // namespace

// ---- CGrowBuf ------------------------------------------------------------------------------

CGrowBuf::CGrowBuf(int elementSize, int growBy, BOOL shrinkFlag)
    : m_elementSize(elementSize), m_growBy(growBy < 1 ? 1 : growBy), m_shrinkFlag(shrinkFlag) {}

CGrowBuf::~CGrowBuf() {
  if (!m_lent) std::free(m_buffer);
}

int CGrowBuf::UseLentStorage(void* storage, int n) {
  if (storage == nullptr || n < 1 || m_buffer != nullptr) return 0;
  m_buffer = static_cast<BYTE*>(storage);
  m_capacity = n;
  m_lent = true;
  return 1;
}

int CGrowBuf::SetLength(int n) {
  if (n < 0) return 0;
  if (n == m_count) return 1;
  const std::int64_t newCapacity = (static_cast<std::int64_t>(n) + m_growBy - 1) / m_growBy * m_growBy;
  if (newCapacity > INT_MAX) return 0;
  if (newCapacity != m_capacity && (newCapacity > m_capacity || m_shrinkFlag)) {
    if (newCapacity == 0) {
      if (!m_lent) std::free(m_buffer);
      m_buffer = nullptr;
      m_capacity = 0;
      m_lent = false;
    } else if (m_lent) {
      void* own = std::malloc(Bytes(newCapacity, m_elementSize));
      if (own != nullptr) {
        std::memcpy(own, m_buffer, Bytes(std::min<std::int64_t>(m_count, newCapacity), m_elementSize));
        m_buffer = static_cast<BYTE*>(own);
        m_capacity = static_cast<std::int32_t>(newCapacity);
        m_lent = false;
      } else if (newCapacity > m_capacity) {
        return 0;
      }
    } else if (void* grown = std::realloc(m_buffer, Bytes(newCapacity, m_elementSize))) {
      m_buffer = static_cast<BYTE*>(grown);
      m_capacity = static_cast<std::int32_t>(newCapacity);
    } else if (newCapacity > m_capacity) {
      return 0;
    }
    // A shrink that the heap refuses keeps the larger block; the elements are intact.
  }
  if (n > m_count) std::memset(ElementAt(m_count), 0, Bytes(n - m_count, m_elementSize));
  m_count = n;
  return 1;
}

int CGrowBuf::CopyRange(int destIndex, const CGrowBuf* source, int from, int to) {
  if (from == to) return 1;
  if (!source || source->m_elementSize != m_elementSize || from < 0 || from > to || to > source->m_count ||
      destIndex < 0) {
    return 0;
  }
  const std::int64_t end = static_cast<std::int64_t>(destIndex) + (to - from);
  if (end > INT_MAX) return 0;
  if (end > m_count && !SetLength(static_cast<int>(end))) return 0;
  // Read the source only now: growing may have moved this buffer, which may be the source.
  std::memmove(ElementAt(destIndex), source->ElementAt(from), Bytes(to - from, m_elementSize));
  return 1;
}

int CGrowBuf::InsertAt(int index, int n) {
  if (index < 0 || index > m_count || n < 0) return 0;
  if (n == 0) return 1;
  if (static_cast<std::int64_t>(m_count) + n > INT_MAX) return 0;
  const int oldCount = m_count;
  if (!SetLength(oldCount + n)) return 0;
  std::memmove(ElementAt(index + n), ElementAt(index), Bytes(oldCount - index, m_elementSize));
  std::memset(ElementAt(index), 0, Bytes(n, m_elementSize));
  return 1;
}

int CGrowBuf::RemoveAt(int index, int n) {
  if (index < 0 || n < 0 || index > m_count || n > m_count - index) return 0;
  if (n == 0) return 1;
  if (!CopyRange(index, this, index + n, m_count)) return 0;
  return SetLength(m_count - n);
}

int CGrowBuf::Copy(const CGrowBuf& source) {
  if (&source == this) return 1;
  m_shrinkFlag = FALSE;
  SetLength(0);
  if (source.m_elementSize != m_elementSize) {
    // The capacity counts elements of the old size; it must not be carried over to the new one.
    if (!m_lent) std::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_lent = false;
    m_elementSize = source.m_elementSize;
  }
  m_shrinkFlag = source.m_shrinkFlag;
  return CopyRange(0, &source, 0, source.m_count);
}

// ---- CRangeSet -----------------------------------------------------------------------------

CRangeSet::CRangeSet() : CGrowBuf(sizeof(Range), 4, FALSE) {}

CRangeSet::Range CRangeSet::GetRange(int index) const {
  Range r;
  std::memcpy(&r, ElementAt(index), sizeof r);
  return r;
}

void CRangeSet::SetRange(int index, std::int64_t start, std::int64_t end) {
  const Range r{static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)};
  std::memcpy(ElementAt(index), &r, sizeof r);
}

namespace {

// The first range whose end is at or after `value` (count when none). Ends ascend because the
// ranges are sorted and disjoint.
int FirstEndAtOrAfter(const CRangeSet& set, std::int64_t value) {
  int lo = 0;
  int hi = set.GetCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (set.GetRange(mid).end < value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

int CRangeSet::FindFirstEndingAfter(int value) const {
  if (GetCount() == 0) return -1;
  return FirstEndAtOrAfter(*this, value);
}

int CRangeSet::FindLastStartingBefore(int value) const {
  int lo = 0;
  int hi = GetCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (GetRange(mid).start <= value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

int CRangeSet::AddRange(int start, int end) {
  if (start == end) return 1;
  if (start > end) return 0;
  const int count = GetCount();
  if (count > 0) {
    // At or after the last range's start, as ascending selections add: no search.
    const Range last = GetRange(count - 1);
    if (start >= last.start && start <= last.end) {
      if (end > last.end) SetRange(count - 1, last.start, end);
      return 1;
    }
    if (start > last.end) {
      if (!CGrowBuf::InsertAt(count, 1)) return 0;
      SetRange(count, start, end);
      return 1;
    }
  }
  const int lo = FindFirstEndingAfter(start);
  const int hi = FindLastStartingBefore(end);
  if (count > 0 && 0 <= lo && lo <= hi && hi < count) {
    // Ranges lo..hi overlap or touch the new one: fold them into range lo.
    SetRange(lo, std::min(GetRange(lo).start, start), std::max(GetRange(hi).end, end));
    return hi > lo ? RemoveAt(lo + 1, hi - lo) : 1;
  }
  const int at = hi < 0 ? 0 : hi + 1;
  if (!CGrowBuf::InsertAt(at, 1)) return 0;
  SetRange(at, start, end);
  return 1;
}

int CRangeSet::RemoveRange(int start, int end) {
  if (start >= end) return 0;
  if (GetCount() == 0) return 1;
  int lo = FindFirstEndingAfter(start);
  int hi = FindLastStartingBefore(end);
  if (lo > hi) return 1;
  if (lo == hi) {
    const Range r = GetRange(lo);
    if (start > r.start && end < r.end) {
      if (!CGrowBuf::InsertAt(lo + 1, 1)) return 0;
      SetRange(lo, r.start, start);
      SetRange(lo + 1, end, r.end);
    } else if (start > r.start) {
      SetRange(lo, r.start, start);
    } else if (r.end > end) {
      SetRange(lo, end, r.end);
    } else {
      return RemoveAt(lo, 1);
    }
    return 1;
  }
  if (GetRange(lo).start < start) {
    SetRange(lo, GetRange(lo).start, start);
    ++lo;
  }
  if (GetRange(hi).end <= end) {
    ++hi;
  } else {
    SetRange(hi, end, GetRange(hi).end);
  }
  return hi > lo ? RemoveAt(lo, hi - lo) : 1;
}

int CRangeSet::InsertGap(int position, int length) {
  if (length < 0) return 0;
  const int count = GetCount();
  if (count == 0 || length == 0) return 1;
  int i = FirstEndAtOrAfter(*this, static_cast<std::int64_t>(position) + 1);
  if (i == count) return 1;
  if (static_cast<std::int64_t>(GetRange(count - 1).end) + length > INT_MAX) return 0;
  const Range r = GetRange(i);
  if (r.start < position) {
    if (!CGrowBuf::InsertAt(i + 1, 1)) return 0;
    SetRange(i, r.start, position);
    SetRange(i + 1, position, r.end);
    ++i;
  }
  for (int k = i; k < GetCount(); ++k) {
    const Range m = GetRange(k);
    SetRange(k, static_cast<std::int64_t>(m.start) + length, static_cast<std::int64_t>(m.end) + length);
  }
  return 1;
}

int CRangeSet::DeleteGap(int position, int delta) {
  if (delta > 0) return 0;
  if (GetCount() == 0 || delta == 0) return 1;
  const std::int64_t p = position;
  const std::int64_t n = -static_cast<std::int64_t>(delta);
  const std::int64_t q = p + n;
  const int i = FirstEndAtOrAfter(*this, p + 1);
  if (i == GetCount()) return 1;
  // j: the first range reaching past the span; those before it (from i on) end inside it.
  const int j = FirstEndAtOrAfter(*this, q + 1);
  auto shiftDownFrom = [this, n](int first) {
    for (int k = first; k < GetCount(); ++k) {
      const Range m = GetRange(k);
      SetRange(k, m.start - n, m.end - n);
    }
  };
  if (j < GetCount() && GetRange(j).start < q) {
    const Range r = GetRange(j);
    if (r.start < p) {
      // One range covers the whole span: it only gets shorter.
      SetRange(j, r.start, r.end - n);
      shiftDownFrom(j + 1);
      return 1;
    }
    SetRange(j, q, r.end);
  }
  int first = i;
  if (i < j && GetRange(i).start < p) {
    SetRange(i, GetRange(i).start, p);
    ++first;
  }
  if (j > first && !RemoveAt(first, j - first)) return 0;
  // The range that was j now sits at `first`.
  shiftDownFrom(first);
  // Whatever ends at the position (a cut range or an untouched one) joins what now starts there.
  if (first > 0 && first < GetCount() && GetRange(first - 1).end == GetRange(first).start) {
    SetRange(first - 1, GetRange(first - 1).start, GetRange(first).end);
    return RemoveAt(first, 1);
  }
  return 1;
}

// ---- MulDivTrunc ---------------------------------------------------------------------------

std::int32_t MulDivTrunc(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  if (c == 0) return product > 0 ? INT32_MAX : product < 0 ? INT32_MIN : 0;
  const std::int64_t quotient = product / c;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(quotient, INT32_MIN, INT32_MAX));
}

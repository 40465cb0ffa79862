// A growable buffer of fixed-size elements, a sorted set of integer ranges on it, and a scaled
// division.
//
// `CGrowBuf` owns its storage (runtime heap). Capacity moves in whole steps of grow-by elements;
// without the shrink flag it never gets smaller. Elements past the old count always read as zero
// after a change of size. The sizing operations are virtual so that a subclass can be handed
// around as a plain buffer and still size itself its own way. No locking: the owner serialises
// access. Results are 1 on success and 0 on failure (bad argument or refused memory); a failed
// operation leaves the elements as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

class CGrowBuf {
 public:
  // grow-by below 1 is taken as 1.
  CGrowBuf(int elementSize, int growBy, BOOL shrinkFlag);
  CGrowBuf(const CGrowBuf&) = delete;
  CGrowBuf& operator=(const CGrowBuf&) = delete;
  virtual ~CGrowBuf();

  // Copies the source's elements [from, to) over this buffer's elements from `destIndex` on,
  // first growing the count to destIndex + (to - from) when that is larger. The source may be
  // this buffer. It must have the same element size and 0 <= from <= to <= its count.
  virtual int CopyRange(int destIndex, const CGrowBuf* source, int from, int to);
  // Sets the count; the capacity becomes n rounded up to grow-by (shrinking only with the
  // shrink flag, and a capacity of 0 frees the buffer).
  virtual int SetLength(int n);
  // Opens n zeroed elements at index (0 <= index <= count).
  virtual int InsertAt(int index, int n);

  // Gives a buffer without a block storage for n elements that stays its lender's: the elements
  // live there while the capacity stays n, and the first change of capacity moves them into a
  // block of the buffer's own (at 0 the buffer just lets go). The lender keeps the storage valid
  // and aligned for the elements until then. 0 when the buffer has a block already.
  int UseLentStorage(void* storage, int n);

  // Removes n elements at index.
  int RemoveAt(int index, int n);
  // Makes this buffer a copy of the source: its element size, shrink flag and elements (grow-by
  // stays). Copying a buffer onto itself does nothing.
  int Copy(const CGrowBuf& source);

  int GetLength() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  int GetElementSize() const { return m_elementSize; }
  int GetGrowBy() const { return m_growBy; }
  BOOL GetShrinkFlag() const { return m_shrinkFlag; }
  void* GetData() { return m_buffer; }
  const void* GetData() const { return m_buffer; }
  // Address of element `index`; unchecked (0 <= index < capacity).
  BYTE* ElementAt(int index) { return m_buffer + static_cast<std::ptrdiff_t>(index) * m_elementSize; }
  const BYTE* ElementAt(int index) const {
    return m_buffer + static_cast<std::ptrdiff_t>(index) * m_elementSize;
  }

 private:
  BYTE* m_buffer = nullptr;
  std::int32_t m_count = 0;
  std::int32_t m_capacity = 0;
  std::int32_t m_elementSize;
  std::int32_t m_growBy;
  std::int32_t m_shrinkFlag;
  bool m_lent = false;  // m_buffer is lent storage, never freed here
};

// A sorted set of disjoint half-open ranges [start, end) with start < end. Ranges never overlap
// or touch: adding a range that meets another joins them.
class CRangeSet : public CGrowBuf {
 public:
  struct Range {
    std::int32_t start;
    std::int32_t end;
  };

  CRangeSet();

  // start == end does nothing (1); start > end gives 0.
  int AddRange(int start, int end);
  // Removes [start, end) from the set, cutting and splitting ranges; start >= end gives 0.
  int RemoveRange(int start, int end);
  // Opens `length` (> 0) units at `position`: a range strictly containing the position is split
  // there and everything at or after it moves up. 0 when a range would move past the int32 range.
  int InsertGap(int position, int length);
  // Deletes the span [position, position - delta) (delta < 0): later ranges move down by
  // -delta and pieces that meet at `position` are joined.
  int DeleteGap(int position, int delta);
  // Index of the first range whose end is at or after `value`; the count when none; -1 for an
  // empty set.
  int FindFirstEndingAfter(int value) const;
  // Index of the last range whose start is at or before `value`; -1 when none.
  int FindLastStartingBefore(int value) const;

  int GetCount() const { return GetLength(); }
  // Unchecked: 0 <= index < GetCount().
  Range GetRange(int index) const;

 private:
  void SetRange(int index, std::int64_t start, std::int64_t end);
};

// The node list of the curve editor: 8-byte points, grow-by 4, shrinking.
class CPointArray : public CGrowBuf {
 public:
  CPointArray() : CGrowBuf(sizeof(POINT), 4, TRUE) {}
};

// a * b / c with a 64-bit product, truncated toward zero. A quotient beyond int32, or a
// division by zero, gives INT32_MAX or INT32_MIN after the sign of a * b (0 for 0 / 0).
std::int32_t MulDivTrunc(std::int32_t a, std::int32_t b, std::int32_t c);

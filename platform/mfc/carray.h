// CArray<TYPE, ARG_TYPE>: the framework's growable array, and the named arrays built on it.
//
// Capacity grows by the grow-by step given to SetSize (when it is 0 or never set: an eighth of the
// size, at least 4 and at most 1024 elements), so pointers from GetData stay valid until the
// capacity changes. New elements are value-initialised (0 for numbers and pointers). Indexes are
// checked by assert in debug builds only; InsertAt and SetAtGrow past the end
// grow the array.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
  static_assert(!std::is_same_v<TYPE, bool>, "use BOOL");

 public:
  CArray() = default;
  CArray(const CArray&) = delete;  // no copy: Copy() says what is meant
  CArray& operator=(const CArray&) = delete;
  virtual ~CArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(data_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  BOOL IsEmpty() const { return data_.empty() ? TRUE : FALSE; }

  // Grows (with value-initialised elements) or shrinks to newSize; growBy -1 keeps the step.
  // A size of 0 frees the memory.
  void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
    if (growBy >= 0) growBy_ = growBy;
    if (newSize <= 0) {
      std::vector<TYPE>().swap(data_);
      return;
    }
    Reserve(static_cast<std::size_t>(newSize));
    data_.resize(static_cast<std::size_t>(newSize));
  }
  void FreeExtra() { data_.shrink_to_fit(); }
  void RemoveAll() { SetSize(0); }

  const TYPE& GetAt(INT_PTR i) const { return data_[Index(i)]; }
  void SetAt(INT_PTR i, ARG_TYPE value) { data_[Index(i)] = value; }
  TYPE& ElementAt(INT_PTR i) { return data_[Index(i)]; }
  const TYPE& ElementAt(INT_PTR i) const { return data_[Index(i)]; }
  TYPE& operator[](INT_PTR i) { return ElementAt(i); }
  const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
  TYPE* GetData() { return data_.data(); }
  const TYPE* GetData() const { return data_.data(); }

  void SetAtGrow(INT_PTR i, ARG_TYPE value) {
    assert(i >= 0);
    if (i >= GetSize()) {
      TYPE copy(value);  // value may live in this array
      SetSize(i + 1);
      data_[static_cast<std::size_t>(i)] = std::move(copy);
      return;
    }
    data_[static_cast<std::size_t>(i)] = value;
  }
  // The index of the new element.
  INT_PTR Add(ARG_TYPE value) {
    INT_PTR i = GetSize();
    SetAtGrow(i, value);
    return i;
  }
  // The index of the first appended element.
  INT_PTR Append(const CArray& src) {
    INT_PTR old = GetSize();
    if (&src == this) {
      std::vector<TYPE> copy(src.data_);
      Reserve(data_.size() + copy.size());
      data_.insert(data_.end(), copy.begin(), copy.end());
    } else {
      Reserve(data_.size() + src.data_.size());
      data_.insert(data_.end(), src.data_.begin(), src.data_.end());
    }
    return old;
  }
  void Copy(const CArray& src) {
    if (&src == this) return;
    SetSize(src.GetSize());
    std::copy(src.data_.begin(), src.data_.end(), data_.begin());
  }

  // Inserts count copies of value before index i; an index past the end grows the array first.
  void InsertAt(INT_PTR i, ARG_TYPE value, INT_PTR count = 1) {
    assert(i >= 0 && count >= 0);
    if (count <= 0) return;
    TYPE copy(value);  // value may live in this array
    if (i >= GetSize()) {
      SetSize(i + count);
      std::fill(data_.begin() + i, data_.end(), copy);
      return;
    }
    Reserve(data_.size() + static_cast<std::size_t>(count));
    data_.insert(data_.begin() + i, static_cast<std::size_t>(count), copy);
  }
  // Inserts all of other's elements before index start.
  void InsertAt(INT_PTR start, const CArray* other) {
    assert(other != nullptr && start >= 0);
    if (other == nullptr || other->GetSize() == 0) return;
    std::vector<TYPE> copy(other->data_);
    if (start > GetSize()) SetSize(start);
    Reserve(data_.size() + copy.size());
    data_.insert(data_.begin() + start, copy.begin(), copy.end());
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    assert(i >= 0 && count >= 0 && i + count <= GetSize());
    if (i < 0 || count <= 0 || i >= GetSize()) return;
    INT_PTR last = std::min(GetSize(), i + count);
    data_.erase(data_.begin() + i, data_.begin() + last);
  }

  // The allocated capacity in elements.
  INT_PTR GetAllocSize() const { return static_cast<INT_PTR>(data_.capacity()); }

 private:
  std::size_t Index(INT_PTR i) const {
    assert(i >= 0 && i < GetSize());
    return static_cast<std::size_t>(i);
  }

  void Reserve(std::size_t needed) {
    if (needed <= data_.capacity()) return;
    std::size_t step = static_cast<std::size_t>(growBy_);
    if (growBy_ <= 0) step = std::clamp<std::size_t>(data_.size() / 8, 4, 1024);
    // The first allocation takes at least the given step; later ones add at least one step.
    std::size_t capacity = data_.capacity() == 0 ? std::max(needed, static_cast<std::size_t>(std::max<INT_PTR>(growBy_, 0)))
                                                 : std::max(needed, data_.capacity() + step);
    data_.reserve(capacity);
  }

  std::vector<TYPE> data_;
  INT_PTR growBy_ = 0;
};

class CStringArray : public CArray<CString, const CString&> {};
class CPtrArray : public CArray<void*, void*> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};

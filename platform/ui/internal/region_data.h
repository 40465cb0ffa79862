// A region as a list of non-overlapping rectangles, kept in y-x bands (rows of equal top and
// bottom, sorted by top, each row sorted by left, touching rectangles of a row merged). Plain
// data: copied freely, no handle.
#pragma once

#include <vector>

#include "platform/ui/geometry.h"

namespace kv::ui {

class RegionData {
 public:
  RegionData() = default;
  explicit RegionData(const RECT& r);

  bool Empty() const { return rects_.empty(); }
  const std::vector<RECT>& Rects() const { return rects_; }
  RECT Box() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Kind() const;

  bool Contains(int x, int y) const;
  bool Intersects(const RECT& r) const;
  void Offset(int dx, int dy);
  void Set(const RECT& r);
  void Clear() { rects_.clear(), normal_ = true, boxKnown_ = false; }

  enum class Op { And, Or, Xor, Diff };
  static RegionData Combine(const RegionData& a, const RegionData& b, Op op);
  RegionData& operator&=(const RegionData& o) { return *this = Combine(*this, o, Op::And); }
  RegionData& operator|=(const RegionData& o) { return *this = Combine(*this, o, Op::Or); }
  RegionData& operator-=(const RegionData& o) { return *this = Combine(*this, o, Op::Diff); }
  void IntersectRect(const RECT& r);
  void UnionRect(const RECT& r) { *this |= RegionData(r); }
  void SubtractRect(const RECT& r);

  bool operator==(const RegionData& o) const;

  // Builds a region from rows of spans (each row a list of [x0, x1) at y), as rasterised shapes
  // produce them.
  void AppendRowSpan(int y, int x0, int x1);
  void Normalize();

 private:
  // Both in normal form (see Normalize).
  static RegionData CombineNormal(const RegionData& a, const RegionData& b, Op op);

  std::vector<RECT> rects_;
  bool normal_ = true;  // in normal form: false only between AppendRowSpan and Normalize
  // Box() as last found (windows ask for it after each rectangle they cut); every change of
  // rects_ drops it.
  mutable RECT box_{0, 0, 0, 0};
  mutable bool boxKnown_ = false;
};

}  // namespace kv::ui

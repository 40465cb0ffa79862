#include "platform/ui/internal/region_data.h"

#include <algorithm>
#include <climits>

namespace kv::ui {

RegionData::RegionData(const RECT& r) { Set(r); }

void RegionData::Set(const RECT& r) {
  rects_.clear();
  normal_ = true;
  boxKnown_ = false;
  if (!IsRectEmpty(&r)) rects_.push_back(r);
}

RECT RegionData::Box() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  if (boxKnown_) return box_;
  RECT b = rects_.front();
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  box_ = b;
  boxKnown_ = true;
  return b;
}

int RegionData::Kind() const {
  if (rects_.empty()) return 1;  // NULLREGION
  return rects_.size() == 1 ? 2 : 3;
}

bool RegionData::Contains(int x, int y) const {
  POINT p{x, y};
  for (const RECT& r : rects_)
    if (PtInRect(&r, p)) return true;
  return false;
}

bool RegionData::Intersects(const RECT& rc) const {
  RECT tmp;
  for (const RECT& r : rects_)
    if (::IntersectRect(&tmp, &r, &rc)) return true;
  return false;
}

void RegionData::Offset(int dx, int dy) {
  for (RECT& r : rects_) OffsetRect(&r, dx, dy);
  OffsetRect(&box_, dx, dy);
}

bool RegionData::operator==(const RegionData& o) const {
  if (rects_.size() != o.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i)
    if (!EqualRect(&rects_[i], &o.rects_[i])) return false;
  return true;
}

namespace {

// The x spans of one band [top, bottom) of a banded region, in order.
struct Band {
  LONG top, bottom;
  std::vector<std::pair<LONG, LONG>> spans;
};

std::vector<Band> ToBands(const std::vector<RECT>& rects) {
  std::vector<Band> bands;
  for (const RECT& r : rects) {
    if (bands.empty() || bands.back().top != r.top || bands.back().bottom != r.bottom)
      bands.push_back(Band{r.top, r.bottom, {}});
    bands.back().spans.emplace_back(r.left, r.right);
  }
  return bands;
}

bool SameSpans(const RECT* a, const RECT* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
  return true;
}

// One band of a banded list: rects [begin, end) sharing top and bottom.
struct BandRef {
  LONG top, bottom;
  size_t begin, end;
};

std::vector<BandRef> BandRefs(const std::vector<RECT>& rects) {
  std::vector<BandRef> bands;
  for (size_t i = 0; i < rects.size(); ++i) {
    if (bands.empty() || bands.back().top != rects[i].top || bands.back().bottom != rects[i].bottom)
      bands.push_back(BandRef{rects[i].top, rects[i].bottom, i, i});
    bands.back().end = i + 1;
  }
  return bands;
}

// Appends the spans of op(a, b) over one band's x range to `out` (both inputs sorted, disjoint).
void SweepSpans(const RECT* a, size_t na, const RECT* b, size_t nb, RegionData::Op op, LONG top, LONG bottom,
                std::vector<RECT>& out) {
  size_t ia = 0, ib = 0;
  bool inA = false, inB = false, in = false;
  LONG start = 0;
  while (ia < na || ib < nb) {
    // Wider than LONG, so that no coordinate meets the end marker.
    long long xa = ia < na ? (inA ? a[ia].right : a[ia].left) : LLONG_MAX;
    long long xb = ib < nb ? (inB ? b[ib].right : b[ib].left) : LLONG_MAX;
    const LONG x = static_cast<LONG>(std::min(xa, xb));
    if (xa == x) {
      if (inA) ++ia;
      inA = !inA;
    }
    if (xb == x) {
      if (inB) ++ib;
      inB = !inB;
    }
    bool now = false;
    switch (op) {
      case RegionData::Op::And: now = inA && inB; break;
      case RegionData::Op::Or: now = inA || inB; break;
      case RegionData::Op::Xor: now = inA != inB; break;
      case RegionData::Op::Diff: now = inA && !inB; break;
    }
    if (now == in) continue;
    if (now) start = x;
    else out.push_back(RECT{start, top, x, bottom});
    in = now;
  }
}

}  // namespace

RegionData RegionData::Combine(const RegionData& a, const RegionData& b, Op op) {
  if (!a.normal_ || !b.normal_) {
    // Rows as a rasteriser leaves them (any order, overlapping): normal form first.
    RegionData na = a, nb = b;
    na.Normalize();
    nb.Normalize();
    return CombineNormal(na, nb, op);
  }
  return CombineNormal(a, b, op);
}

RegionData RegionData::CombineNormal(const RegionData& a, const RegionData& b, Op op) {
  // Canonical inputs: a sweep over both band lists, each band joined to the one above when they
  // touch and hold the same spans, which gives the one canonical form of the result.
  if (a.Empty() || b.Empty()) {
    switch (op) {
      case Op::And: return RegionData();
      case Op::Diff: return a;
      case Op::Or:
      case Op::Xor: return a.Empty() ? b : a;
    }
  }
  if (op == Op::And && (a.rects_.size() == 1 || b.rects_.size() == 1)) {
    // A rectangle around the other region leaves it as it is.
    const RegionData& one = a.rects_.size() == 1 ? a : b;
    const RegionData& other = &one == &a ? b : a;
    const RECT box = other.Box(), r = one.rects_[0];
    if (r.left <= box.left && r.top <= box.top && r.right >= box.right && r.bottom >= box.bottom) return other;
  }
  if (op == Op::And && a.rects_.size() == 1 && b.rects_.size() == 1) {
    RECT r;
    RegionData out;
    if (::IntersectRect(&r, &a.rects_[0], &b.rects_[0])) out.rects_.push_back(r);
    return out;
  }
  std::vector<BandRef> ba = BandRefs(a.rects_), bb = BandRefs(b.rects_);
  RegionData out;
  std::vector<RECT>& o = out.rects_;
  o.reserve(a.rects_.size() + b.rects_.size());
  size_t prevStart = 0, prevEnd = 0;  // the last band written
  long long y = LLONG_MIN;  // wider than LONG, as the end markers below
  size_t i = 0, j = 0;
  while (i < ba.size() || j < bb.size()) {
    if (i < ba.size() && ba[i].bottom <= y) {
      ++i;
      continue;
    }
    if (j < bb.size() && bb[j].bottom <= y) {
      ++j;
      continue;
    }
    long long at = i < ba.size() ? std::max<long long>(ba[i].top, y) : LLONG_MAX;
    long long bt = j < bb.size() ? std::max<long long>(bb[j].top, y) : LLONG_MAX;
    const long long y0 = std::min(at, bt);
    bool inA = at == y0, inB = bt == y0;
    long long y1 = LLONG_MAX;
    if (i < ba.size()) y1 = std::min<long long>(y1, inA ? ba[i].bottom : at);
    if (j < bb.size()) y1 = std::min<long long>(y1, inB ? bb[j].bottom : bt);
    y = y1;
    bool any = false;
    switch (op) {
      case Op::And: any = inA && inB; break;
      case Op::Diff: any = inA; break;
      default: any = true; break;
    }
    if (!any) continue;
    size_t start = o.size();
    const RECT* ra = inA ? &a.rects_[ba[i].begin] : nullptr;
    const RECT* rb = inB ? &b.rects_[bb[j].begin] : nullptr;
    SweepSpans(ra, inA ? ba[i].end - ba[i].begin : 0, rb, inB ? bb[j].end - bb[j].begin : 0, op, static_cast<LONG>(y0),
               static_cast<LONG>(y1), o);
    size_t n = o.size() - start;
    if (n == 0) continue;
    if (prevEnd > prevStart && o[prevStart].bottom == y0 && prevEnd - prevStart == n && SameSpans(&o[prevStart], &o[start], n)) {
      o.resize(start);
      for (size_t k = prevStart; k < prevEnd; ++k) o[k].bottom = static_cast<LONG>(y1);
    } else {
      prevStart = start, prevEnd = o.size();
    }
  }
  return out;
}

void RegionData::IntersectRect(const RECT& r) {
  if (rects_.size() == 1 && !IsRectEmpty(&r)) {
    RECT i;
    boxKnown_ = false;
    if (::IntersectRect(&i, &rects_[0], &r)) rects_[0] = i;
    else rects_.clear();
    return;
  }
  *this &= RegionData(r);
}

void RegionData::SubtractRect(const RECT& r) {
  if (!normal_) {
    *this -= RegionData(r);
    return;
  }
  if (r.left >= r.right || r.top >= r.bottom) return;
  // A cut clear of the box's edges leaves the pixels on them, and so the box.
  boxKnown_ = boxKnown_ && r.left > box_.left && r.right < box_.right && r.top > box_.top && r.bottom < box_.bottom;
  // Only the bands r crosses change, with the band on each side that they may join: that part
  // is rebuilt and put back in place. Bands are sorted and apart, so their bottoms ascend too.
  auto first = std::partition_point(rects_.begin(), rects_.end(), [&](const RECT& x) { return x.bottom <= r.top; });
  auto last = std::partition_point(first, rects_.end(), [&](const RECT& x) { return x.top < r.bottom; });
  if (std::none_of(first, last, [&](const RECT& x) { return x.left < r.right && x.right > r.left; })) return;
  if (first->top == r.top && first->bottom == r.bottom && std::prev(last)->top == r.top) {
    // r spans exactly one band (windows of one row cut from their parent): its spans lose
    // [r.left, r.right) in place, unless that makes it equal to a band it touches.
    std::vector<RECT> spans;
    for (auto it = first; it != last; ++it) {
      if (it->right <= r.left || it->left >= r.right) {
        spans.push_back(*it);
        continue;
      }
      if (it->left < r.left) spans.push_back(RECT{it->left, it->top, r.left, it->bottom});
      if (it->right > r.right) spans.push_back(RECT{r.right, it->top, it->right, it->bottom});
    }
    auto equalBand = [&](std::vector<RECT>::iterator from, std::vector<RECT>::iterator to) {
      return static_cast<size_t>(to - from) == spans.size() && SameSpans(&*from, spans.data(), spans.size());
    };
    bool joins = false;
    if (!spans.empty() && first != rects_.begin() && std::prev(first)->bottom == r.top) {
      auto above = std::prev(first);
      while (above != rects_.begin() && std::prev(above)->top == std::prev(first)->top) --above;
      joins = equalBand(above, first);
    }
    if (!spans.empty() && !joins && last != rects_.end() && last->top == r.bottom) {
      auto below = last;
      while (below != rects_.end() && below->top == last->top) ++below;
      joins = equalBand(last, below);
    }
    if (!joins) {
      const auto at = first - rects_.begin();
      rects_.erase(first, last);
      rects_.insert(rects_.begin() + at, spans.begin(), spans.end());
      return;
    }
  }
  if (first != rects_.begin()) {
    const LONG top = std::prev(first)->top;
    while (first != rects_.begin() && std::prev(first)->top == top) --first;
  }
  if (last != rects_.end()) {
    const LONG top = last->top;
    while (last != rects_.end() && last->top == top) ++last;
  }
  RegionData part;
  part.rects_.assign(first, last);
  part = CombineNormal(part, RegionData(r), Op::Diff);
  const auto at = first - rects_.begin();
  rects_.erase(first, last);
  rects_.insert(rects_.begin() + at, part.rects_.begin(), part.rects_.end());
}

void RegionData::AppendRowSpan(int y, int x0, int x1) {
  if (x1 > x0) rects_.push_back(RECT{x0, y, x1, y + 1}), normal_ = false, boxKnown_ = false;
}

void RegionData::Normalize() {
  // Re-band from scratch: split into unit-free bands by every distinct top and bottom.
  normal_ = true;
  boxKnown_ = false;
  if (rects_.empty()) return;
  std::vector<LONG> ys;
  for (auto& r : rects_) ys.push_back(r.top), ys.push_back(r.bottom);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECT> banded;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    std::vector<std::pair<LONG, LONG>> spans;
    for (auto& r : rects_)
      if (r.top <= ys[i] && r.bottom >= ys[i + 1] && r.right > r.left) spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second) merged.back().second = std::max(merged.back().second, s.second);
      else merged.push_back(s);
    }
    for (auto& s : merged) banded.push_back(RECT{s.first, ys[i], s.second, ys[i + 1]});
  }
  // Merge vertically adjacent bands with identical spans.
  std::vector<Band> bands = ToBands(banded);
  std::vector<Band> joined;
  for (auto& b : bands) {
    if (!joined.empty() && joined.back().bottom == b.top && joined.back().spans == b.spans) joined.back().bottom = b.bottom;
    else joined.push_back(b);
  }
  rects_.clear();
  for (auto& b : joined)
    for (auto& s : b.spans) rects_.push_back(RECT{s.first, b.top, s.second, b.bottom});
}

}  // namespace kv::ui

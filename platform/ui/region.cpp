#include "platform/ui/internal/region_data.h"

#include <algorithm>
#include <climits>

namespace kv::ui {

RegionData::RegionData(const RECT& r) { Set(r); }

void RegionData::Set(const RECT& r) {
  rects_.clear();
  if (!IsRectEmpty(&r)) rects_.push_back(r);
}

RECT RegionData::Box() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects_.front();
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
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

// Spans covering the x values inside `spans` (sorted, disjoint) at a given band, or empty.
const std::vector<std::pair<LONG, LONG>>* SpansAt(const std::vector<Band>& bands, LONG y) {
  // Bands are sorted by top and do not overlap.
  auto it = std::upper_bound(bands.begin(), bands.end(), y, [](LONG v, const Band& b) { return v < b.top; });
  if (it == bands.begin()) return nullptr;
  --it;
  if (y >= it->top && y < it->bottom) return &it->spans;
  return nullptr;
}

std::vector<std::pair<LONG, LONG>> CombineSpans(const std::vector<std::pair<LONG, LONG>>* a,
                                                 const std::vector<std::pair<LONG, LONG>>* b,
                                                 RegionData::Op op) {
  static const std::vector<std::pair<LONG, LONG>> none;
  const auto& sa = a ? *a : none;
  const auto& sb = b ? *b : none;
  std::vector<LONG> xs;
  for (auto& s : sa) xs.push_back(s.first), xs.push_back(s.second);
  for (auto& s : sb) xs.push_back(s.first), xs.push_back(s.second);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto inside = [](const std::vector<std::pair<LONG, LONG>>& s, LONG x) {
    for (auto& p : s)
      if (x >= p.first && x < p.second) return true;
    return false;
  };
  std::vector<std::pair<LONG, LONG>> out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    bool ia = inside(sa, xs[i]), ib = inside(sb, xs[i]);
    bool in = false;
    switch (op) {
      case RegionData::Op::And: in = ia && ib; break;
      case RegionData::Op::Or: in = ia || ib; break;
      case RegionData::Op::Xor: in = ia != ib; break;
      case RegionData::Op::Diff: in = ia && !ib; break;
    }
    if (!in) continue;
    if (!out.empty() && out.back().second == xs[i]) out.back().second = xs[i + 1];
    else out.emplace_back(xs[i], xs[i + 1]);
  }
  return out;
}

}  // namespace

RegionData RegionData::Combine(const RegionData& a, const RegionData& b, Op op) {
  std::vector<Band> ba = ToBands(a.rects_), bb = ToBands(b.rects_);
  std::vector<LONG> ys;
  for (auto& band : ba) ys.push_back(band.top), ys.push_back(band.bottom);
  for (auto& band : bb) ys.push_back(band.top), ys.push_back(band.bottom);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  RegionData out;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    auto spans = CombineSpans(SpansAt(ba, ys[i]), SpansAt(bb, ys[i]), op);
    for (auto& s : spans) out.rects_.push_back(RECT{s.first, ys[i], s.second, ys[i + 1]});
  }
  out.Normalize();
  return out;
}

void RegionData::AppendRowSpan(int y, int x0, int x1) {
  if (x1 > x0) rects_.push_back(RECT{x0, y, x1, y + 1});
}

void RegionData::Normalize() {
  // Re-band from scratch: split into unit-free bands by every distinct top and bottom.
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

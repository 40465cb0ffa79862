#include "views/trackview/busenvelopes.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <iterator>

#include "app/selection/shapecache.h"
#include "app/shell/screencolor.h"
#include "base/ui/drawhelpers.h"
#include "core/fadertaper.h"
#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"

namespace kv::trackview {

namespace {
// Writes a cache's nodes anew over its present ones: they are all spared and taken back in order
// as they stand (their converter references kept), so the cache's last node is always the last one
// written. A node keeps the selected mark of the node that stood at its position when kind and
// event index are the same (as a rebuild after a Clear does).
class NodeWriter {
 public:
  NodeWriter(CShapeCache* cache, int inverted, int taper) : m_nodes(cache->m_nodes), m_cache(cache), m_inverted(inverted), m_taper(taper) {
    m_nodes.SpareAll();
  }

  void Add(int kind, const CXTime& at, double value, int eventIndex) {
    Old old;
    if (m_position <= m_furthest) {
      old = m_last;  // written again after the last node was taken back
    } else if (m_nodes.SpareCount() > 0) {
      const CShapeCacheItem& was = *m_nodes.SpareBegin();
      old = {was.m_kind, was.m_eventIndex, was.m_selected};
    }
    CShapeCacheItem& node = m_nodes.TakeSpare();
    m_last = old;
    m_furthest = std::max(m_furthest, m_position);
    node.m_kind = kind;
    node.m_time.Set(at);
    node.m_eventIndex = eventIndex;
    node.m_value = value;
    node.m_inverted = m_inverted;
    node.m_taper = m_taper;
    node.m_selected = old.selected != 0 && old.kind == kind && old.eventIndex == eventIndex ? 1 : 0;
    ++m_position;
  }
  void TakeBackLast() {
    m_nodes.SpareLast();
    --m_position;
  }
  void Finish() {
    m_nodes.DropSpares();
    // Marks a Clear remembered go back on the nodes built after it.
    m_cache->Restore();
  }

 private:
  struct Old {
    int kind = -1;
    int eventIndex = -1;
    int selected = 0;
  };
  CShapeCacheNodes& m_nodes;
  CShapeCache* m_cache;
  int m_position = 0;
  int m_furthest = -1;
  Old m_last;
  int m_inverted;
  int m_taper;
};
}  // namespace

BOOL RebuildCache(CShapeCache* cache, CStream* stream, const HitsLastNodeFn& hitsLastNode, int taper,
                  const CacheBounds* bounds) {
  if (cache == nullptr || stream == nullptr) return FALSE;
  cache->m_pStream = stream;
  ITimeConvert* converter = stream->GetTimeConverter();
  const int count = stream->GetEventCount();
  CEvent* first = count > 0 ? stream->GetChildAt(0) : nullptr;
  if (count > 0 && (first == nullptr || CEvent::KindOf(first->GetKind()) != CEvent::kShape || first->GetShape() == nullptr)) {
    cache->Clear();
    return FALSE;
  }
  const int inverted = cache->IsPanLeftOnTop() ? 1 : 0;
  if (count == 0) {
    NodeWriter nodes(cache, bounds != nullptr ? inverted : 0, taper);
    nodes.Add(kNodeVirtual, bounds != nullptr ? bounds->emptyAt : CXTime(converter, TIME{0}),
              bounds != nullptr ? bounds->neutral : 0.5, -1);
    nodes.Finish();
    return TRUE;
  }
  const bool clip = bounds != nullptr && bounds->clip;
  NodeWriter nodes(cache, inverted, taper);
  if (clip)
    nodes.Add(kNodeVirtual, bounds->clipStart, bounds->neutral, -1);
  else
    nodes.Add(kNodeVirtual, CXTime(converter, TIME{0}), first->GetShape()->GetStartValue(), -1);
  // The shapes' ends are worked out in one value: a counted copy of the converter per shape
  // stalls a long rebuild on its locked counts.
  CXTime end(converter);
  for (int i = 0; i < count; ++i) {
    CEvent* event = stream->GetChildAt(i);
    const CShapeEvent* shape = event != nullptr ? event->GetShape() : nullptr;
    if (shape == nullptr) continue;
    const CXTime& start = shape->GetStart();
    if (shape->GetCurve() == kCurveJump) {
      nodes.Add(kNodeJump, start, shape->GetStartValue(), i);
      continue;
    }
    if (hitsLastNode && hitsLastNode(cache, start.GetUTicks(), shape->GetStartValue())) {
      nodes.TakeBackLast();
      nodes.Add(kNodeJoint, start, shape->GetStartValue(), i);
    } else {
      nodes.Add(kNodeStart, start, shape->GetStartValue(), i);
    }
    shape->GetEndTime(&end);
    nodes.Add(kNodeEnd, end, shape->GetEndValue(), i);
  }
  if (clip) {
    nodes.Add(kNodeVirtual, bounds->clipEnd, bounds->neutral, -1);
  } else {
    const double lastValue = cache->m_nodes.back().m_value;
    CXTime closing(converter);
    closing.SetSamples(kClosingSample, 0);
    nodes.Add(kNodeVirtual, closing, lastValue, -1);
  }
  nodes.Finish();
  return TRUE;
}

}  // namespace kv::trackview

namespace kv::trackview {

namespace {
constexpr int kHandle = 3;

LONGLONG UTicksOf(const CShapeCacheItem& node) { return node.m_time.GetValue().GetUTicks(); }
double SecondsOf(const CShapeCacheItem& node) { return node.m_time.GetValue().GetSeconds(nullptr); }

const CShapeEvent* ShapeOf(CShapeCache* cache, const CShapeCacheItem& node) {
  if (cache == nullptr || cache->m_pStream == nullptr || node.m_eventIndex < 0 ||
      node.m_eventIndex >= cache->m_pStream->GetEventCount())
    return nullptr;
  CEvent* event = cache->m_pStream->GetChildAt(node.m_eventIndex);
  return event != nullptr ? event->GetShape() : nullptr;
}
}  // namespace

int BusEnvelopePainter::XOf(const CShapeCacheItem& node) const { return m_view.pixelOf(UTicksOf(node) - m_view.origin); }

int BusEnvelopePainter::YOf(const CShapeCacheItem& node, double value, const RECT& row) const {
  const double height = node.ValueToPosition(value) * (row.bottom - row.top);
  return row.bottom - static_cast<int>(m_view.truncateY ? height : std::lround(height));
}

void BusNodeIndex::Build(CShapeCache* cache) {
  samples.clear();
  nodes.clear();
  if (cache == nullptr) return;
  samples.reserve(cache->m_nodes.size());
  nodes.reserve(cache->m_nodes.size());
  for (auto it = cache->m_nodes.begin(); it != cache->m_nodes.end(); ++it) {
    samples.push_back(it->GetSamples());
    nodes.push_back(it);
  }
}

BOOL BusNodeIndex::Matches(const CShapeCache* cache) const {
  return cache != nullptr && nodes.size() == cache->m_nodes.size() && (nodes.empty() || nodes.front() == cache->m_nodes.begin())
             ? TRUE
             : FALSE;
}

CShapeCacheNodes::iterator BusNodeIndex::StartAt(CShapeCache* cache, LONGLONG position) const {
  const auto after = std::upper_bound(samples.begin(), samples.end(), position);
  if (after != samples.end() && after != samples.begin())
    return nodes[static_cast<std::size_t>(after - samples.begin()) - 1];
  const auto atOrAfter = std::lower_bound(samples.begin(), samples.end(), position);
  return atOrAfter != samples.end() ? nodes[static_cast<std::size_t>(atOrAfter - samples.begin())] : cache->m_nodes.end();
}

BOOL BusEnvelopePainter::DrawEnvelope(CDC* dc, const RECT& row, CShapeCache* cache, const BusNodeIndex* index) {
  if (dc == nullptr || cache == nullptr || cache->m_nodes.empty()) return FALSE;
  ITimeConvert* converter = cache->m_nodes.front().m_time.GetValue().GetConverter();
  const LONGLONG originSamples = CXTime(converter, XTimeUTicks{m_view.origin}).GetSamples(nullptr, 0);
  const LONGLONG visibleEnd = m_view.origin + m_view.timeOfX(m_view.clientWidth);
  auto startAt = cache->m_nodes.end();
  if (index != nullptr && index->Matches(cache)) {
    startAt = index->StartAt(cache, originSamples);
  } else {
    CShapeCacheItem* start = cache->FindSegmentStart(originSamples);
    if (start == nullptr) start = cache->FindNodeAtOrAfter(originSamples);
    for (auto it = cache->m_nodes.begin(); start != nullptr && it != cache->m_nodes.end(); ++it)
      if (&*it == start) {
        startAt = it;
        break;
      }
  }
  const bool found = startAt != cache->m_nodes.end();
  const int oldBkMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldText = dc->SetTextColor(m_color);
  const COLORREF oldBk = dc->SetBkColor(m_color);
  CPen pen(PS_SOLID, m_current ? 2 : 1, m_color);
  CGdiObject* oldPen = dc->SelectObject(&pen);
  BOOL drawn = FALSE;
  if (!found && cache->m_nodes.size() == 1) {
    // An envelope without events holds its value everywhere: its flat line crosses the view
    // however far it is scrolled.
    const CShapeCacheItem& only = cache->m_nodes.front();
    CPen dotted(PS_DOT, 0, m_color);
    CGdiObject* solid = dc->SelectObject(&dotted);
    const int y = YOf(only, only.m_value, row);
    dc->MoveTo(0, y);
    dc->LineTo(m_view.clientWidth, y);
    dc->SelectObject(solid);
    drawn = TRUE;
  } else if (found) {
    for (auto it = startAt; it != cache->m_nodes.end(); ++it) {
      auto next = std::next(it);
      const CShapeCacheItem& a = *it;
      const CShapeCacheItem& b = next != cache->m_nodes.end() ? *next : a;
      DrawSegment(dc, cache, a, b, row);
      if (a.m_kind != kNodeVirtual) DrawNodeHandle(dc, a, row);
      drawn = TRUE;
      if (UTicksOf(b) >= visibleEnd || next == cache->m_nodes.end()) break;
    }
  }
  dc->SelectObject(oldPen);
  dc->SetBkColor(oldBk);
  dc->SetTextColor(oldText);
  dc->SetBkMode(oldBkMode);
  return drawn;
}

void BusEnvelopePainter::DrawSegment(CDC* dc, CShapeCache* cache, const CShapeCacheItem& a, const CShapeCacheItem& b,
                                     const RECT& row) {
  int xa = XOf(a);
  int xb = XOf(b);
  if (b.m_kind == kNodeVirtual)
    xb = UTicksOf(b) > m_view.sequenceEnd ? m_view.clientWidth : m_view.pixelOf(m_view.streamEnd - m_view.origin);
  if (&a == &b && m_view.lastToRightEdge) xb = m_view.clientWidth;
  const bool sameEvent = a.m_eventIndex >= 0 && a.m_eventIndex == b.m_eventIndex;
  if (!sameEvent && a.m_kind != kNodeJoint && b.m_kind != kNodeJoint) {
    // A first shape right at the start boundary has no hold before it.
    if (a.m_kind == kNodeVirtual && a.m_eventIndex < 0 && b.m_eventIndex == 0 && xa == xb && &a != &b &&
        &a == &cache->m_nodes.front())
      return;
    // The value holds until the next shape begins.
    CPen dotted(PS_DOT, 0, m_color);
    CGdiObject* old = dc->SelectObject(&dotted);
    const int ya = YOf(a, a.m_value, row);
    dc->MoveTo(xa, ya);
    dc->LineTo(xb, ya);
    dc->LineTo(xb, YOf(b, b.m_value, row));
    dc->SelectObject(old);
    return;
  }
  const CShapeEvent* shape = ShapeOf(cache, a);
  if (shape == nullptr) return;
  const double length = shape->GetDuration().GetSeconds(nullptr);
  const double t0 = SecondsOf(a);
  double va = a.m_value, vb = b.m_value;
  const LONGLONG visibleEnd = m_view.origin + m_view.timeOfX(m_view.clientWidth);
  ITimeConvert* converter = a.m_time.GetValue().GetConverter();
  auto valueAt = [&](LONGLONG uticks) {
    double v = 0.0;
    (void)EvaluateShapeCurve(&v, CXTime(converter, XTimeUTicks{uticks}).GetSeconds(nullptr), shape->GetCurve(), t0, length,
                             a.m_value, b.m_value);
    return v;
  };
  if (UTicksOf(a) < m_view.origin) {
    xa = 0;
    va = valueAt(m_view.origin);
  }
  if (UTicksOf(b) > visibleEnd) {
    xb = m_view.clientWidth;
    vb = valueAt(visibleEnd);
  }
  const int curve = shape->GetCurve();
  if (curve == kCurveLinear || ((curve == kCurveSlowStart || curve == kCurveFastStart) && !(xa + 1 < xb))) {
    dc->MoveTo(xa, YOf(a, va, row));
    dc->LineTo(xb, YOf(a, vb, row));
  } else if (curve == kCurveSlowStart || curve == kCurveFastStart) {
    DrawCurve(dc, curve, a, b, length, row);
  }
}

void BusEnvelopePainter::DrawCurve(CDC* dc, int curve, const CShapeCacheItem& a, const CShapeCacheItem& b, double length,
                                   const RECT& row) {
  ITimeConvert* converter = a.m_time.GetValue().GetConverter();
  const int first = m_view.pixelOf(std::max(UTicksOf(a), m_view.origin) - m_view.origin);
  const int last = m_view.pixelOf(std::min(UTicksOf(b), m_view.origin + m_view.timeOfX(m_view.clientWidth)) - m_view.origin);
  const double t0 = SecondsOf(a);
  double v0 = a.m_value, v1 = b.m_value;
  if (a.m_taper == 1) {
    v0 = FaderPosToGain(static_cast<float>(v0));
    v1 = FaderPosToGain(static_cast<float>(v1));
  }
  std::vector<POINT> points;
  points.reserve(static_cast<std::size_t>(std::max(0, last - first + 1)));
  for (int x = first; x <= last; ++x) {
    const double t = std::clamp(CXTime(converter, XTimeUTicks{m_view.origin + m_view.timeOfX(x)}).GetSeconds(nullptr), t0,
                                t0 + length);
    double v = 0.0;
    (void)EvaluateShapeCurve(&v, t, curve, t0, length, v0, v1);
    const double position = a.m_taper == 1 ? std::min(v / 2.0, 1.0) : a.ValueToPosition(v);
    const int y = row.top + static_cast<int>(std::lround((1.0 - position) * (row.bottom - row.top)));
    points.push_back(POINT{x, y});
  }
  if (!points.empty()) dc->Polyline(points.data(), static_cast<int>(points.size()));
}

void BusEnvelopePainter::DrawNodeHandle(CDC* dc, const CShapeCacheItem& node, const RECT& row) {
  if (UTicksOf(node) < m_view.origin) return;
  const int x = XOf(node);
  const int y = YOf(node, node.m_value, row);
  const RECT box{x - kHandle, y - kHandle, x + kHandle, y + kHandle};
  dc->FillSolidRect(&box, node.m_selected ? RGB(255, 255, 255) : m_color);
  CPen light(PS_SOLID, 1, LightenColor(m_color, m_view.lightFraction));
  CPen dark(PS_SOLID, 1, DarkenColor(m_color, 0.25));
  CGdiObject* old = dc->SelectObject(&light);
  dc->MoveTo(box.left, box.bottom - 1);
  dc->LineTo(box.left, box.top);
  dc->LineTo(box.right - 1, box.top);
  dc->SelectObject(&dark);
  dc->LineTo(box.right - 1, box.bottom - 1);
  dc->LineTo(box.left, box.bottom - 1);
  dc->SelectObject(old);
}

void BusEnvelopePainter::DrawSelectionBand(CDC* dc, const RECT& row, LONGLONG start, LONGLONG end, int rowsAbove) {
  const LONGLONG visibleEnd = m_view.origin + m_view.timeOfX(m_view.clientWidth);
  const LONGLONG from = std::max(start, m_view.origin), to = std::min(end, visibleEnd);
  if (dc == nullptr || to <= from) return;
  const RECT band{m_view.pixelOf(from - m_view.origin), row.top, m_view.pixelOf(to - m_view.origin), row.bottom};
  CPatternBitmap dots(dc, 30, row.bottom - row.top, m_view.pixelOf(m_view.origin), rowsAbove, 1, 0x80, RGB(0, 0, 0));
  dots.Fill(dc, band);
}

}  // namespace kv::trackview

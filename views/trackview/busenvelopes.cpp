#include "views/trackview/busenvelopes.h"

#include <algorithm>
#include <iterator>
#include <list>

#include "app/selection/shapecache.h"
#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"

namespace kv::trackview {

namespace {
// Writes a cache's nodes anew, reusing its present ones: they wait in a spare list and come back
// one by one (their converter references kept), so the cache's last node is always the last one
// written. A node keeps the selected mark of the node that stood at its position when kind and
// event index are the same (as a rebuild after a Clear does).
class NodeWriter {
 public:
  NodeWriter(CShapeCache* cache, int inverted, int taper) : m_cache(cache), m_inverted(inverted), m_taper(taper) {
    m_spare.splice(m_spare.begin(), cache->m_nodes);
  }

  void Add(int kind, const CXTime& at, double value, int eventIndex) {
    Old old;
    if (m_position <= m_furthest) {
      old = m_last;  // written again after the last node was taken back
    } else if (!m_spare.empty()) {
      const CShapeCacheItem& was = m_spare.front();
      old = {was.m_kind, was.m_eventIndex, was.m_selected};
    }
    if (m_spare.empty())
      m_cache->m_nodes.emplace_back();
    else
      m_cache->m_nodes.splice(m_cache->m_nodes.end(), m_spare, m_spare.begin());
    m_last = old;
    m_furthest = std::max(m_furthest, m_position);
    CShapeCacheItem& node = m_cache->m_nodes.back();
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
    m_spare.splice(m_spare.begin(), m_cache->m_nodes, std::prev(m_cache->m_nodes.end()));
    --m_position;
  }
  void Finish() {
    m_spare.clear();
    // Marks a Clear remembered go back on the nodes built after it.
    m_cache->Restore();
  }

 private:
  struct Old {
    int kind = -1;
    int eventIndex = -1;
    int selected = 0;
  };
  CShapeCache* m_cache;
  std::list<CShapeCacheItem> m_spare;
  int m_position = 0;
  int m_furthest = -1;
  Old m_last;
  int m_inverted;
  int m_taper;
};
}  // namespace

BOOL RebuildCache(CShapeCache* cache, CStream* stream, const HitsLastNodeFn& hitsLastNode, int taper) {
  if (cache == nullptr || stream == nullptr) return FALSE;
  cache->m_pStream = stream;
  ITimeConvert* converter = stream->GetTimeConverter();
  const int count = stream->GetEventCount();
  CEvent* first = count > 0 ? stream->GetChildAt(0) : nullptr;
  if (count > 0 && (first == nullptr || CEvent::KindOf(first->GetKind()) != CEvent::kShape || first->GetShape() == nullptr)) {
    cache->Clear();
    return FALSE;
  }
  if (count == 0) {
    NodeWriter nodes(cache, 0, taper);
    nodes.Add(kNodeVirtual, CXTime(converter, TIME{0}), 0.5, -1);
    nodes.Finish();
    return TRUE;
  }
  NodeWriter nodes(cache, cache->IsPanLeftOnTop() ? 1 : 0, taper);
  nodes.Add(kNodeVirtual, CXTime(converter, TIME{0}), first->GetShape()->GetStartValue(), -1);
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
    nodes.Add(kNodeEnd, shape->GetEndTime(), shape->GetEndValue(), i);
  }
  const double lastValue = cache->m_nodes.back().m_value;
  CXTime closing(converter);
  closing.SetSamples(kClosingSample, 0);
  nodes.Add(kNodeVirtual, closing, lastValue, -1);
  nodes.Finish();
  return TRUE;
}

}  // namespace kv::trackview

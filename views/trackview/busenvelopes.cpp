#include "views/trackview/busenvelopes.h"

#include "app/selection/shapecache.h"
#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"

namespace kv::trackview {

BOOL RebuildCache(CShapeCache* cache, CStream* stream, const HitsLastNodeFn& hitsLastNode, int taper) {
  if (cache == nullptr || stream == nullptr) return FALSE;
  cache->Clear();
  cache->m_pStream = stream;
  ITimeConvert* converter = stream->GetTimeConverter();
  const int inverted = cache->IsPanLeftOnTop() ? 1 : 0;
  auto add = [&](int kind, const CXTime& at, double value, int eventIndex) {
    CXTimeCache time;
    time.Set(at);
    CShapeCacheItem node;
    node.Set(kind, time, value, eventIndex, true);
    node.m_inverted = inverted;
    node.m_taper = taper;
    cache->m_nodes.push_back(node);
  };
  const int count = stream->GetEventCount();
  if (count == 0) {
    add(kNodeVirtual, CXTime(converter, TIME{0}), 0.5, -1);
    cache->m_nodes.back().m_inverted = 0;
    cache->Restore();
    return TRUE;
  }
  CEvent* first = stream->GetChildAt(0);
  if (first == nullptr || CEvent::KindOf(first->GetKind()) != CEvent::kShape || first->GetShape() == nullptr) return FALSE;
  add(kNodeVirtual, CXTime(converter, TIME{0}), first->GetShape()->GetStartValue(), -1);
  for (int i = 0; i < count; ++i) {
    CEvent* event = stream->GetChildAt(i);
    const CShapeEvent* shape = event != nullptr ? event->GetShape() : nullptr;
    if (shape == nullptr) continue;
    const CXTime start = shape->GetStart();
    if (shape->GetCurve() == kCurveJump) {
      add(kNodeJump, start, shape->GetStartValue(), i);
      continue;
    }
    if (hitsLastNode && hitsLastNode(cache, start.GetUTicks(), shape->GetStartValue())) {
      cache->m_nodes.pop_back();
      add(kNodeJoint, start, shape->GetStartValue(), i);
    } else {
      add(kNodeStart, start, shape->GetStartValue(), i);
    }
    add(kNodeEnd, shape->GetEndTime(), shape->GetEndValue(), i);
  }
  const CShapeCacheItem last = cache->m_nodes.back();
  CXTime closing(converter);
  closing.SetSamples(kClosingSample, 0);
  add(kNodeVirtual, closing, last.m_value, -1);
  cache->m_nodes.back().m_inverted = last.m_inverted;
  cache->m_nodes.back().m_taper = last.m_taper;
  cache->Restore();
  return TRUE;
}

}  // namespace kv::trackview

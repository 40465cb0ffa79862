#include "app/selection/selection.h"

#include <functional>

#include "app/document/korvantadoc.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/tempomap.h"

struct CSelection::TimeLine {
  std::function<int()> count;
  // The position of item i in UTicks.
  std::function<LONGLONG(int)> position;
  // The last item at or before a UTicks position.
  std::function<int(LONGLONG)> indexAt;
};

CSelection::CSelection(CSeq* seq, CKorvantaDoc* document)
    : CBaseSelection(document), m_pSeq(seq), m_pDoc(document) {}

CSelection::~CSelection() {
  m_bDestroying = 1;
  for (int i = 0; i < m_sinks.GetCount(); ++i) m_sinks.GetAt(i)->OnSelectionDestroyed(this);
  m_bDestroying = 0;
  m_sinks.RemoveAll();
}

BOOL CSelection::Advise(ISelectionAdviseSink* sink) {
  if (m_bDestroying != 0 || sink == nullptr) return FALSE;
  return m_sinks.Add(sink, TRUE) ? TRUE : FALSE;
}

BOOL CSelection::Unadvise(ISelectionAdviseSink* sink) {
  if (m_bDestroying != 0) return FALSE;
  return m_sinks.Remove(sink) ? TRUE : FALSE;
}

LONGLONG CSelection::StartUTicks() {
  CXTime t;
  return GetStartTime(t).GetUTicks();
}

LONGLONG CSelection::EndUTicks() {
  CXTime t;
  return GetEndTime(t).GetUTicks();
}

CSelection::TimeLine CSelection::MakeTempoLine() {
  CTempoMap* map = m_pSeq != nullptr ? m_pSeq->GetTempoMap() : nullptr;
  return {[map] { return map != nullptr ? map->GetCount() : 0; },
          [map](int i) { return static_cast<LONGLONG>(map->GetEntry(i).tick) * kUTicksPerTick; },
          [map](LONGLONG start) { return map->FindIndexAtTick(UTicksToTicks(start)); }};
}

CSelection::TimeLine CSelection::MakeMeterLine() {
  CMeterMap* map = m_pSeq != nullptr ? m_pSeq->GetMeterMap() : nullptr;
  return {[map] { return map != nullptr ? map->GetCount() : 0; },
          [map](int i) { return static_cast<LONGLONG>(map->GetEntry(i).tick) * kUTicksPerTick; },
          [map](LONGLONG start) { return map->FindIndexAtTick(UTicksToTicks(start)); }};
}

CSelection::TimeLine CSelection::MakeMarkerLine() {
  CMarkerMap* map = m_pSeq != nullptr ? m_pSeq->GetMarkerMap() : nullptr;
  return {[map] { return map != nullptr ? map->GetCount() : 0; },
          [map](int i) { return map->GetMarkerTime(map->GetAt(i)); },
          [map](LONGLONG start) { return map->FindIndexAt(start); }};
}

int CSelection::FirstIndexInRange(const TimeLine& line, LONGLONG start, bool* moved) {
  *moved = false;
  const int count = line.count();
  if (count < 1) return 0;
  int index = line.indexAt(start);
  if (index >= 0 && index < count && line.position(index) < start) {
    ++index;
    *moved = true;
  }
  return index;
}

BOOL CSelection::HasInRange(const TimeLine& line) {
  bool moved = false;
  const int index = FirstIndexInRange(line, StartUTicks(), &moved);
  return index >= 0 && index < line.count() && line.position(index) < EndUTicks() ? TRUE : FALSE;
}

BOOL CSelection::IsInRange(const TimeLine& line, int index) {
  const LONGLONG at = line.position(index);
  return at >= StartUTicks() && at < EndUTicks() ? TRUE : FALSE;
}

template <class Visit>
BOOL CSelection::WalkForward(const TimeLine& line, Visit visit) {
  const LONGLONG start = StartUTicks();
  const LONGLONG end = EndUTicks();
  bool moved = false;
  int index = FirstIndexInRange(line, start, &moved);
  int count = line.count();
  // Several items on the start position are all visited, the earliest first.
  if (!moved) {
    while (index > 0 && index <= count && line.position(index - 1) == start) --index;
  }
  while (index < count && line.position(index) < end) {
    const int result = visit(index);
    if (result == kVisitStop) return FALSE;
    if (result == kVisitRemoved) {
      --count;
    } else {
      ++index;
    }
  }
  return TRUE;
}

BOOL CSelection::HasTempoChangeInRange() { return HasInRange(MakeTempoLine()); }
BOOL CSelection::IsTempoChangeInRange(int index) { return IsInRange(MakeTempoLine(), index); }
BOOL CSelection::ForEachTempoChangeInRange(IForEachTempo* visitor) {
  return WalkForward(MakeTempoLine(), [&](int i) { return visitor->Visit(this, i); });
}

BOOL CSelection::HasMeterChangeInRange() { return HasInRange(MakeMeterLine()); }
BOOL CSelection::IsMeterChangeInRange(int index) { return IsInRange(MakeMeterLine(), index); }
BOOL CSelection::ForEachMeterChangeInRange(IForEachMeter* visitor, BOOL backwards) {
  const TimeLine line = MakeMeterLine();
  if (!backwards) return WalkForward(line, [&](int i) { return visitor->Visit(this, i); });
  bool moved = false;
  const int first = FirstIndexInRange(line, StartUTicks(), &moved);
  const LONGLONG end = EndUTicks();
  for (int i = line.count() - 1; i >= first; --i) {
    if (line.position(i) >= end) continue;
    if (visitor->Visit(this, i) == kVisitStop) return FALSE;
  }
  return TRUE;
}

BOOL CSelection::HasMarkerInRange() { return HasInRange(MakeMarkerLine()); }
BOOL CSelection::IsMarkerInRange(int index) { return IsInRange(MakeMarkerLine(), index); }
BOOL CSelection::ForEachMarkerInRange(IForEachMarker* visitor) {
  return WalkForward(MakeMarkerLine(), [&](int i) { return visitor->Visit(this, i); });
}

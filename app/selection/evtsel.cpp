#include "app/selection/evtsel.h"

#include <memory>
#include <new>

#include "automation/guids.h"
#include "core/event.h"
#include "app/selection/selection.h"

namespace {

bool HasLength(int kind) { return kind == CEvent::kAudio || kind == CEvent::kHairpin || kind == CEvent::kShape; }

}  // namespace

void GetEventTimes(CStream* stream, int index, CXTime* start, CXTime* end, bool noteLengths) {
  ITimeConvert* converter = stream->GetTimeConverter();
  CXTime s(converter);
  const CEvent* event = stream->GetEventAt(index, &s);
  CXTime e = s;
  const int kind = event->GetKind();
  if (HasLength(kind) || (kind == CEvent::kNote && noteLengths)) {
    CXTime length(converter);
    event->GetDurationXTime(&length, converter, 0);
    e.Add(length);
  } else {
    e.ConvertToUTicks();
    e.SetUTicks(e.GetUTicks() + 1);
  }
  if (stream->GetStartOffset().IsUTicks()) {
    s.ConvertToUTicks();
    e.ConvertToUTicks();
  } else {
    s.ConvertToSeconds();
    e.ConvertToSeconds();
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
}

void GetClipExtent(CStream* stream, CXTime* start, CXTime* end) {
  CXTime s(stream->GetTimeConverter());
  CXTime e(stream->GetTimeConverter());
  stream->GetTimeRange(&s, &e, 1);
  *start = s;
  *end = e;
}

CEvtSel::CEvtSel(CStream* stream) : m_pStream(stream) {
  if (m_pStream != nullptr) m_pStream->AdviseEventsSink(this);
}

CEvtSel::~CEvtSel() {
  if (m_pStream != nullptr) m_pStream->UnadviseEventsSink(this);
}

CEvtSel* CEvtSel::Clone(void*) const {
  std::unique_ptr<CEvtSel> copy(new (std::nothrow) CEvtSel(m_pStream));
  if (copy == nullptr || !copy->CopyRangesFrom(m_ranges)) return nullptr;
  return copy.release();
}

bool CEvtSel::CopyRangesFrom(const CRangeSet& source) {
  m_ranges.SetLength(0);
  for (int i = 0; i < source.GetCount(); ++i) {
    const CRangeSet::Range r = source.GetRange(i);
    if (!m_ranges.AddRange(r.start, r.end)) return false;
  }
  return true;
}

bool CEvtSel::Contains(int index) const {
  const int count = m_ranges.GetCount();
  if (count == 0) return false;
  // Past the last range's start, as ascending walks ask: no search.
  const CRangeSet::Range last = m_ranges.GetRange(count - 1);
  if (index >= last.start) return index < last.end;
  const int i = m_ranges.FindLastStartingBefore(index);
  return i >= 0 && index < m_ranges.GetRange(i).end;
}

int CEvtSel::GetFirstIndex() const { return IsEmpty() ? -1 : m_ranges.GetRange(0).start; }
int CEvtSel::GetLastIndex() const { return IsEmpty() ? -1 : m_ranges.GetRange(m_ranges.GetCount() - 1).end - 1; }

void CEvtSel::OnEventsInserted(CStream* stream, int index, int count) {
  if (stream != m_pStream || count == 0) return;
  if (count > 0) {
    m_ranges.InsertGap(index, count);
  } else {
    m_ranges.DeleteGap(index, count);
  }
}

void CEvtSel::OnEventsRemoved(CStream* stream, int index, int count) { OnEventsInserted(stream, index, -count); }

void CEvtSel::OnEventsSwapped(CStream* stream, int a, int b) {
  if (stream != m_pStream) return;
  const bool selectedA = Contains(a);
  const bool selectedB = Contains(b);
  if (selectedA == selectedB) return;
  m_ranges.RemoveRange(selectedA ? a : b, (selectedA ? a : b) + 1);
  m_ranges.AddRange(selectedA ? b : a, (selectedA ? b : a) + 1);
}

void CEvtSel::SelectTimeRange(const CXTime* from, const CXTime* thru) {
  m_ranges.SetLength(0);
  if (m_pStream == nullptr) return;
  LONGLONG extentStart = 0;
  LONGLONG extentEnd = kMaxRangeUTicks;
  if (!m_pStream->IsNonClipEnvelope()) {
    CXTime s;
    CXTime e;
    GetClipExtent(m_pStream, &s, &e);
    extentStart = s.GetUTicks();
    extentEnd = e.GetUTicks();
  }
  const LONGLONG f = from->GetUTicks();
  const LONGLONG t = thru->GetUTicks();
  if (extentStart >= t || extentEnd <= f) return;
  const int count = m_pStream->GetEventCount();
  if (f <= extentStart && t >= extentEnd) {
    if (count > 0) m_ranges.AddRange(0, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    CXTime s;
    CXTime e;
    GetEventTimes(m_pStream, i, &s, &e, false);
    const LONGLONG start = s.GetUTicks();
    const LONGLONG end = e.GetUTicks();
    if (start >= t || start >= extentEnd) break;
    if (start < extentStart && end <= extentStart) continue;
    if (start < f && end <= f) continue;
    m_ranges.AddRange(i, i + 1);
  }
}

void CEvtSel::RestrictToTimeRange(const CXTime* start, const CXTime* end) {
  if (m_pStream == nullptr) return;
  const int count = m_pStream->GetEventCount();
  const LONGLONG s = start->GetUTicks();
  const LONGLONG e = end->GetUTicks();
  // The last event, going back from the start, that is over before the start.
  int i = count;
  int j = count;
  for (int k = 0; k < count; ++k) {
    CXTime es;
    CXTime ee;
    GetEventTimes(m_pStream, k, &es, &ee, true);
    // An end is exclusive: an event ending on the start lies before it.
    if (es.GetUTicks() < s && ee.GetUTicks() <= s) i = k;
    if (es.GetUTicks() >= e) {
      j = k;
      break;
    }
  }
  if (i != count) m_ranges.RemoveRange(0, i + 1);
  if (j != count) m_ranges.RemoveRange(j, count);
}

void CEvtSel::ReplaceStream(CStream* oldStream, CStream* newStream) {
  if (oldStream != m_pStream) return;
  MoveToStream(newStream);
}

void CEvtSel::MoveToStream(CStream* stream) {
  if (m_pStream != nullptr) m_pStream->UnadviseEventsSink(this);
  m_pStream = stream;
  if (m_pStream != nullptr) m_pStream->AdviseEventsSink(this);
}

void CEvtSel::SwapWith(CEvtSel* other, CStream* stream, CStream* second, int) {
  if (other == nullptr || (m_pStream != stream && other->m_pStream != stream)) return;
  CRangeSet mine;
  mine.Copy(m_ranges);
  m_ranges.Copy(other->m_ranges);
  other->m_ranges.Copy(mine);
  if (second == nullptr) std::swap(m_pStream, other->m_pStream);
}

BOOL CEvtSel::IsEventSelected(CStream* stream, int index, CXTime* start, CXTime* end) {
  if (stream != m_pStream || !Contains(index)) return FALSE;
  if (start != nullptr || end != nullptr) GetEventTimes(m_pStream, index, start, end, false);
  return TRUE;
}

BOOL CEvtSel::IsWholeStreamSelected() const {
  if (m_pStream == nullptr || m_ranges.GetCount() != 1) return FALSE;
  const CRangeSet::Range r = m_ranges.GetRange(0);
  return r.start == 0 && r.end == m_pStream->GetEventCount() ? TRUE : FALSE;
}

BOOL CEvtSel::IsTimeSlice(const CXTime& from, const CXTime& thru) {
  if (m_pStream == nullptr || m_ranges.GetCount() != 1) return FALSE;
  const CRangeSet::Range r = m_ranges.GetRange(0);
  CXTime extentStart;
  CXTime extentEnd;
  GetClipExtent(m_pStream, &extentStart, &extentEnd);
  const LONGLONG f = from.GetUTicks();
  const LONGLONG t = thru.GetUTicks();
  auto startOf = [&](int index) {
    CXTime s;
    m_pStream->GetEventAt(index, &s);
    return s.GetUTicks();
  };
  if (r.start > 0) {
    const LONGLONG s = startOf(r.start - 1);
    if (s >= f && s < t && s >= extentStart.GetUTicks()) return FALSE;
  }
  if (r.end < m_pStream->GetEventCount()) {
    const LONGLONG s = startOf(r.end);
    if (s >= f && s < t && s < extentEnd.GetUTicks()) return FALSE;
  }
  return TRUE;
}

template <class Pred>
bool CEvtSel::AnySelected(Pred pred) const {
  for (int r = 0; r < m_ranges.GetCount(); ++r) {
    const CRangeSet::Range range = m_ranges.GetRange(r);
    for (int i = range.start; i < range.end; ++i) {
      if (pred(m_pStream->GetChildAt(i)->GetKind())) return true;
    }
  }
  return false;
}

BOOL CEvtSel::HasSelectedAudioEvents() {
  if (m_pStream == nullptr || m_pStream->GetContentType() != CStream::kContentAudio) return FALSE;
  return AnySelected([](int kind) { return kind == CEvent::kAudio; }) ? TRUE : FALSE;
}

BOOL CEvtSel::HasSelectedPlainAudioEvents() {
  if (m_pStream == nullptr || m_pStream->IsGrooveClip()) return FALSE;
  return HasSelectedAudioEvents();
}

BOOL CEvtSel::HasSelectedMidiEvents() {
  if (m_pStream == nullptr || m_pStream->GetContentType() != CStream::kContentMidi) return FALSE;
  return AnySelected([](int kind) { return kind != CEvent::kAudio && kind != CEvent::kShape; }) ? TRUE : FALSE;
}

BOOL CEvtSel::IsOnEnvelopeStream() {
  return m_pStream != nullptr && m_pStream->GetContentType() == CStream::kContentEnvelope ? TRUE : FALSE;
}

int CEvtSel::EnvelopeContainerIsClip() const {
  if (m_pStream == nullptr || m_pStream->GetContentType() != CStream::kContentEnvelope) return -1;
  CParamConnectionEnvelope* connection = m_pStream->GetEnvelopeConnection();
  if (connection == nullptr) return -1;
  GUID kind = GUID_NULL;
  INT number = 0;
  GUID id = GUID_NULL;
  if (FAILED(connection->GetContainerAttributes(&kind, &number, &id))) return -1;
  return kind == CONTAINER_CLIP ? 1 : 0;
}

BOOL CEvtSel::HasSelectedClipEnvelopeNodes() { return EnvelopeContainerIsClip() == 1 && !IsEmpty() ? TRUE : FALSE; }

BOOL CEvtSel::HasSelectedTrackEnvelopeNodes() { return EnvelopeContainerIsClip() == 0 && !IsEmpty() ? TRUE : FALSE; }

// CStream: event access, lookups by absolute time, plain and placed edits, shifts and order.
#include <algorithm>
#include <cmath>
#include <utility>

#include "automation/guids.h"
#include "core/clip.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/streamimp.h"

namespace {

CXTime OneUTick(ITimeConvert* converter) { return CXTime(converter, XTimeUTicks{1}); }

// The time in the form of `form` (absolute conversion).
CXTime InFormOfValue(const CXTime& time, const XTimeValue& form) {
  CXTime copy(time);
  if (form.IsSeconds()) {
    copy.ConvertToSeconds(nullptr);
  } else {
    copy.ConvertToUTicks(nullptr);
  }
  return copy;
}

}  // namespace

// ---- helpers ---------------------------------------------------------------------------------

LONGLONG CStream::RelUTicks(int index) {
  const CXTime& start = GetStart();
  return m_pImp->GetEventPtr(index)->GetUTicks(start);
}

CXTime CStream::EventDuration(const CEvent& event, const CXTime& at, int musical) const {
  (void)at;
  CXTime duration(GetTimeConverter());
  event.GetDurationXTime(&duration, GetTimeConverter(), musical);
  return duration;
}

LONGLONG CStream::RelEndUTicks(int index) {
  // No counted time value is made for a plain event.
  LONGLONG plain = 0;
  if (PlainRelEndUTicks(*m_pImp->GetEventPtr(index), &plain)) return plain;
  const CXTime& start = GetStart();
  const LONGLONG rel = RelUTicks(index);
  const CXTime at(GetTimeConverter(), XTimeUTicks{start.GetUTicks() + rel});
  const CXTime duration = EventDuration(*m_pImp->GetEventPtr(index), at, 0);
  return rel + duration.GetUTicks(&at);
}

// ---- access ----------------------------------------------------------------------------------

CEvent* CStream::GetEventAtUTicks(int index, LONGLONG* out) {
  CEvent* event = m_pImp->GetEventPtr(index);
  if (out != nullptr) {
    const CXTime& start = GetStart();
    const XTimeValue raw = event->GetRawTime();
    // Saturating: a seconds-form time far out reads as the largest count, never as overflow.
    const LONGLONG relative = raw.IsUTicks() ? raw.UTicks() : event->GetUTicks(start);
    *out = kv::ClampWideToInt64(static_cast<__int128>(start.GetUTicks()) + relative);
  }
  return event;
}

CEvent* CStream::GetEventAt(int index, CXTime* out) {
  CEvent* event = m_pImp->GetEventPtr(index);
  if (out != nullptr) {
    const XTimeValue raw = event->GetRawTime();
    const CXTime& start = GetStart();
    if (out->GetConverter() == start.GetConverter()) {
      // Worked out in place: the same converter reads it.
      out->SetValue(start.GetValue());
      if (raw.IsSeconds()) {
        out->ConvertToSeconds(nullptr);
      } else {
        out->ConvertToUTicks(nullptr);
      }
      out->Add(GetTimeConverter(), raw);
    } else {
      CXTime sum = InFormOfValue(start, raw);
      sum.Add(GetTimeConverter(), raw);
      *out = sum;
    }
  }
  return event;
}

CEvent* CStream::GetEventAtTicks(int index, TIME* out) {
  if (out == nullptr) return GetEventAtUTicks(index, nullptr);
  CXTime time(GetTimeConverter());
  CEvent* event = GetEventAt(index, &time);
  *out = UTicksToTicks(time.GetUTicks());
  return event;
}

CEvent* CStream::GetEventSampleRange(int index, int* start, int* end) {
  CXTime time(GetTimeConverter());
  CEvent* event = GetEventAt(index, &time);
  const LONGLONG first = time.GetSamples(nullptr, 0);
  if (start != nullptr) *start = static_cast<int>(first);
  if (end != nullptr) {
    const CXTime duration = EventDuration(*event, time, 1);
    *end = kv::ClampToInt32(first + duration.GetSamples(&time, 0));
  }
  return event;
}

CEvent CStream::GetEventCopy(int index) {
  const CEvent* record = m_pImp->GetEventPtr(index);
  CEvent copy(*record);
  const XTimeValue raw = record->GetRawTime();
  CXTime absolute = InFormOfValue(GetStart(), raw);
  absolute.Add(CXTime(GetTimeConverter(), raw));
  copy.SetXTimeRaw(absolute);
  return copy;
}

CXTime* CStream::GetClipStart(CXTime* out) {
  if (out == nullptr) return out;
  *out = GetStart();
  if (GetEventCount() > 0) GetEventAt(0, out);
  return out;
}

// ---- lookups ---------------------------------------------------------------------------------

namespace {
enum TickMode { kUTicksMode = 0, kTickMode = 1 };
}  // namespace

int CStream::FindEventAtTime(const CXTime* t, int clip) {
  if (t == nullptr) return GetEventCount();
  const int n = GetEventCount();
  if (n == 0) return 0;
  const CXTime start(GetStart());
  if (clip != 0 && *t > GetEnd()) return n;
  LONGLONG r = t->GetUTicks() - start.GetUTicks();
  if (clip != 0 && !(*t > GetOffsetStart())) r = GetStartOffset().GetUTicks(&start);
  const int index = m_pImp->FindEventAtUTicks(start, r);
  if (index == n) return n;
  if (clip != 0) {
    CXTime endOffset(GetTimeConverter());
    GetEndOffset(&endOffset);
    if (RelUTicks(index) >= endOffset.GetUTicks(&start)) return n;
  }
  return index;
}

int CStream::FindEventAtTIME(TIME t, int clip) {
  const int n = GetEventCount();
  if (n == 0) return 0;
  const CXTime time(GetTimeConverter(), t);
  const CXTime start(GetStart());
  if (clip != 0 && time > GetEnd()) return n;
  LONGLONG r = time.GetUTicks() - start.GetUTicks();
  if (clip != 0 && !(time > GetOffsetStart())) r = GetStartOffset().GetUTicks(&start);
  const int index = m_pImp->FindEventAtTick(start, UTicksToTicks(r));
  if (index == n) return n;
  if (clip != 0) {
    CXTime endOffset(GetTimeConverter());
    GetEndOffset(&endOffset);
    if (RelUTicks(index) >= endOffset.GetUTicks(&start)) return n;
  }
  return index;
}

int CStream::FindEventAfterTime(const CXTime* t, int clip) {
  int i = FindEventAtTime(t, clip);
  if (t == nullptr) return i;
  const int n = GetEventCount();
  const LONGLONG r = t->GetUTicks() - GetStart().GetUTicks();
  while (i < n && RelUTicks(i) == r) ++i;
  return i;
}

int CStream::FindEventAfterTIME(TIME t) {
  const CXTime start(GetStart());
  return m_pImp->FindEventAfterUTicks(start, static_cast<LONGLONG>(t) * kUTicksPerTick - start.GetUTicks());
}

int CStream::FindEventAtTimeEx(const CXTime* t, int clip) {
  const int n = GetEventCount();
  if (t == nullptr) return n;
  CXTime time(*t);
  if (clip != 0) {
    if (!(time > GetOffsetStart())) return n;
    if (time > GetEnd()) time = CXTime(GetTimeConverter(), XTimeUTicks{GetEnd().GetUTicks() + 1});
  }
  const int found = FindEventAtTime(&time, 0);
  if (found == 0) return n;
  const int last = found - 1;
  if (clip == 0) return last;
  const CXTime start(GetStart());
  const LONGLONG o = GetStartOffset().GetUTicks(&start);
  CXTime endOffset(GetTimeConverter());
  GetEndOffset(&endOffset);
  const LONGLONG ol = endOffset.GetUTicks(&start);
  for (int i = last; i >= 0; --i) {
    const LONGLONG rel = RelUTicks(i);
    const LONGLONG end = RelEndUTicks(i);
    if ((end > o || rel >= o) && (rel < ol || end == ol)) return i;
  }
  return n;
}

int CStream::CountEventsInRange(const CXTime* from, const CXTime* to, int clip, int* first) {
  if (GetEventCount() == 0 || from == nullptr || to == nullptr) return 0;
  CXTime lo(*from);
  CXTime hi(*to);
  if (clip != 0) {
    const CXTime windowStart(GetOffsetStart());
    const CXTime windowEnd(GetEnd());
    if (lo < windowStart) lo = windowStart;
    if (hi < windowStart) return 0;
    if (hi > windowEnd) hi = windowEnd;
    if (lo > windowEnd) return 0;
  }
  const int n = FindEventAfterTime(&hi, 0);
  const LONGLONG fromU = lo.GetUTicks();
  const LONGLONG startU = GetStart().GetUTicks();
  int i = 0;
  for (; i < n; ++i) {
    const LONGLONG absolute = startU + RelUTicks(i);
    const LONGLONG end = startU + RelEndUTicks(i);
    if (absolute >= fromU || end > fromU) break;
  }
  if (first != nullptr) *first = i;
  return n - i;
}

// ---- plain edits -----------------------------------------------------------------------------

void CStream::SetEventAt(int index, CEvent* event) {
  if (event == nullptr) return;
  event->SetShapeConverter(GetTimeConverter());
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  m_pImp->SetEventAt(index, *event, Quiet());
}

void CStream::SetEventAt(int index, CEvent&& event) {
  event.SetShapeConverter(GetTimeConverter());
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  m_pImp->SetEventAt(index, std::move(event), Quiet());
}

void CStream::ExchangeEventAt(int index, CEvent& event) {
  event.SetShapeConverter(GetTimeConverter());
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  m_pImp->ExchangeEventAt(index, event, Quiet());
}

void CStream::BeginEditEventAt(int index) {
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  m_pImp->PreEventChange(index, Quiet());
}

void CStream::EndEditEventAt(int index) {
  m_pImp->GetEventPtr(index)->SetFlags(1);
  m_pImp->PostEventChange(index, Quiet());
}

int CStream::InsertEventAt(int index, CEvent* event) {
  if (event == nullptr) return 0;
  event->SetShapeConverter(GetTimeConverter());
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  return m_pImp->InsertEvents(index, *event, 1, Quiet());
}

int CStream::AppendEvents(CEvent* events, int n) {
  if (n <= 0) return n == 0 ? 1 : 0;
  if (events == nullptr) return 0;
  ITimeConvert* converter = GetTimeConverter();
  for (int i = 0; i < n; ++i) {
    if (events[i].GetKind() == CEvent::kShape) events[i].SetShapeConverter(converter);
  }
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  return m_pImp->InsertEventRange(GetEventCount(), events, n, Quiet());
}

CEvent* CStream::AppendRoom(int n) {
  UnlinkOtherSequences();
  return m_pImp->TailRoom(n);
}

int CStream::CommitAppended(int n) {
  m_nMixedContent = 2;
  return m_pImp->CommitTail(n, GetTimeConverter(), Quiet());
}

int CStream::CommitAppendedPlain(int n) {
  m_nMixedContent = 2;
  return m_pImp->CommitTail(n, nullptr, Quiet(), true);
}

void CStream::ReleaseAppendRoom() { m_pImp->ReleaseTailRoom(); }

int CStream::AddEvent(CEvent* event) {
  if (event == nullptr) return 0;
  event->SetShapeConverter(GetTimeConverter());
  // An edit of a store shared with another sequence first gives that sequence its own copy.
  UnlinkOtherSequences();
  const CXTime time(GetTimeConverter(), event->GetRawTime());
  if (GetEventCount() == 0) SetStart(time);
  m_nMixedContent = 2;
  CEvent copy(*event);
  CXTime relative(time);
  relative.Subtract(GetStart());
  copy.SetXTimeRaw(relative);
  return m_pImp->AppendEvent(copy);
}

void CStream::RemoveEvents(int index, int count, int /*ignored*/) {
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  m_pImp->RemoveEvents(index, count, Quiet());
}

HRESULT CStream::RemoveAll() {
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  m_pImp->RemoveAllEvents(Quiet());
  return 0;
}

// ---- placed edits ----------------------------------------------------------------------------

void CStream::PlaceEvent(CEvent* event) {
  if (event == nullptr) return;
  ITimeConvert* converter = GetTimeConverter();
  const CXTime time(converter, event->GetRawTime());
  CXTime start(GetStart());
  CXTime relative(converter);
  if (GetStartOffset().IsUTicks()) {
    relative.SetUTicks(time.GetUTicks() - start.GetUTicks());
  } else {
    const CXTime difference = time - start;
    relative.SetSamples(difference.GetSamples(&start, 0), 0);
  }
  const bool envelope = GetContentType() == kContentEnvelope || event->GetKind() == CEvent::kShape;
  if (XTimeValueIsNegative(relative.GetValue()) && !envelope) {
    const XTimeValue newStart = time.GetValue();
    MoveStartKeepEvents(&newStart);
    start = GetStart();
    if (relative.IsSeconds()) {
      relative.SetSeconds(0.0);
    } else {
      relative.SetUTicks(0);
    }
  }
  if (time.IsUTicks()) {
    relative.ConvertToUTicks(&start);
  } else {
    relative.ConvertToSeconds(&start);
  }
  event->SetXTimeRaw(relative);
  if (envelope && ConnectionContainerKind() == CONTAINER_CLIP) return;

  const CSet<CStream*>& sharers = m_pImp->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* sharer = sharers.GetAt(i);
    CXTime at(sharer->GetStart());
    at.Add(relative);
    const CXTime duration = EventDuration(*event, at, 0);
    CXTime end(at);
    if (event->GetKind() != CEvent::kAudio && duration.IsZero()) {
      end.Add(OneUTick(converter));
    } else {
      end.Add(duration);
    }
    if (end > sharer->GetEnd()) {
      const CXTime length = end - sharer->GetOffsetStart();
      sharer->SetLength(length);
    }
    if (at < sharer->GetOffsetStart()) {
      sharer->CBaseSeqCont::SetOffsetStart(at);
    } else if (!IsLoadingProject()) {
      const CXTime offset(sharer->GetStartOffset());
      sharer->SetStartOffset(offset);
    }
  }
}

void CStream::ReplaceEvent(int index, CEvent* event) {
  if (event == nullptr) return;
  const CXTime offset(GetStartOffset());
  // Refused (the event unchanged) for an event that carries flags.
  (void)event->ConvertTimeForm(&offset, nullptr);
  if (CStreamNotifySuspend::GetCount() != 0) {
    SetEventAt(index, event);
    return;
  }
  event->SetShapeConverter(GetTimeConverter());
  if (GetContentType() == kContentEnvelope) {
    RemoveEvents(index, 1, 0);
    InsertEvent(index, event);
    return;
  }
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  const BOOL quiet = Quiet();
  m_pImp->PreEventChange(index, quiet);
  CEvent copy(*event);
  PlaceEvent(&copy);
  CEvent* record = m_pImp->GetEventPtr(index);
  *record = copy;
  record->SetFlags(1);
  m_pImp->PostEventChange(index, quiet);
}

int CStream::InsertEvent(int index, CEvent* event) {
  if (event == nullptr) return 0;
  const bool suspended = CStreamNotifySuspend::GetCount() != 0;
  const bool groove = IsGrooveClip() != 0;
  const CXTime offset(GetStartOffset());
  if (event->GetRawTime().IsSeconds() != offset.IsSeconds()) {
    const CXTime start(GetStart());
    (void)event->ConvertTimeForm(&offset, suspended || groove ? &start : nullptr);
  }
  if (suspended || groove) return InsertEventAt(index, event);
  event->SetShapeConverter(GetTimeConverter());
  UnlinkOtherSequences();

  const CShapeEvent* segment = event->GetShape();
  if (m_lHoldCount == 0 && !IsLoadingProject() && GetContentType() == kContentEnvelope && segment != nullptr) {
    Sort();
    ITimeConvert* converter = GetTimeConverter();
    const CXTime t1(converter, event->GetRawTime());
    const CXTime t2 = t1 + EventDuration(*event, t1, 0);
    const LONGLONG t1U = t1.GetUTicks();
    const LONGLONG t2U = t2.GetUTicks();
    const int n = FindEventAtTime(&t1, 0);
    const int count = GetEventCount();
    const LONGLONG startU = GetStart().GetUTicks();
    CShapeEvent* before = n > 0 ? m_pImp->GetEventPtr(n - 1)->GetShape() : nullptr;
    CShapeEvent* after = n < count ? m_pImp->GetEventPtr(n)->GetShape() : nullptr;
    const bool touchBefore = before != nullptr && startU + RelEndUTicks(n - 1) == t1U;
    const bool touchAfter = after != nullptr && startU + RelUTicks(n) == t2U;
    // Neighbours that nearly meet the new segment are made to meet it exactly.
    if (touchBefore) {
      const double p = before->GetEndValue();
      if (p != segment->GetStartValue() && std::fabs(p - segment->GetStartValue()) < 0.01) {
        before->SetEndValue(segment->GetStartValue());
      }
    }
    if (touchAfter) {
      const double q = after->GetStartValue();
      if (q != segment->GetEndValue() && std::fabs(q - segment->GetEndValue()) < 0.01) {
        after->SetStartValue(segment->GetEndValue());
      }
      if (t2U == t1U) return 1;
    }
  }
  m_nMixedContent = 2;
  if (GetEventCount() == 0) {
    if (event->GetKind() == CEvent::kShape) {
      AlignStartWithClip();
    } else if (GetStartOffset().GetUTicks() == 0) {
      CXTime start(GetTimeConverter(), event->GetRawTime());
      start.ConvertToUTicks(nullptr);
      SetStart(start);
    }
  }
  CEvent copy(*event);
  PlaceEvent(&copy);
  return m_pImp->InsertEvents(index, copy, 1, Quiet());
}

int CStream::MergeEvents(CStream* source, int count, int all, const CXTime* offset) {
  if (source == nullptr) return 0;
  CXTime shift = offset != nullptr ? *offset : CXTime(source->GetTimeConverter(), TIME{0});
  UnlinkOtherSequences();
  m_nMixedContent = 2;
  if (m_pImp == source->m_pImp) {
    CStreamImp* old = m_pImp;
    CStreamImp* copy = nullptr;
    if (!old->Clone(this, &copy) || copy == nullptr) return 0;
    old->RemoveSharer(this);
    m_pImp = copy;
  }
  count = std::min(count, source->GetEventCount());
  for (int i = 0; i < count; ++i) {
    CEvent event = source->GetEventCopyAt(i);
    CXTime time(source->GetTimeConverter(), event.GetRawTime());
    if (all == 0 && event.GetKind() != CEvent::kAudio && !source->ContainsTime(time)) continue;
    if (!shift.IsZero()) {
      time.Add(shift);
      event.SetXTimeRaw(time);
    }
    // After every event of the same tick; read through the converter, so audio events in
    // seconds find their tick too.
    const int index = FindEventAfterTIME(time.GetTIME());
    if (!InsertEvent(index, &event)) return 0;
  }
  return 1;
}

// ---- shifts ----------------------------------------------------------------------------------

int CStream::ShiftEventsAfter(LONGLONG from, LONGLONG delta) {
  const CXTime start(GetStart());
  const LONGLONG startU = start.GetUTicks();
  if (from <= startU) {
    // The whole stream moves by the delta from its own start.
    SetStart(CXTime(GetTimeConverter(), XTimeUTicks{startU + delta}));
  } else {
    UnlinkOtherSequences();
    m_pImp->ShiftEvents(start, from - startU, delta);
  }
  SetStaleFlags();
  return 1;
}

void CStream::ShiftEventsBack(LONGLONG delta) {
  if (delta >= 0) return;
  UnlinkOtherSequences();
  const CXTime start(GetStart());
  m_pImp->ShiftEvents(start, -delta, delta);
}

void CStream::ShiftEvents(LONGLONG delta) {
  UnlinkOtherSequences();
  const CXTime start(GetStart());
  m_pImp->ShiftEvents(start, 0, delta);
  InvalidateEventTimes();
}

HRESULT CStream::Sort() {
  UnlinkOtherSequences();
  const CXTime start(GetStart());
  if (GetContentType() == kContentEnvelope) {
    m_pImp->StableSort(start);
  } else {
    m_pImp->Sort(start);
  }
  return 1;
}

HRESULT CStream::RepairEnvelopeOverlaps() {
  if (GetContentType() != kContentEnvelope) return E_UNEXPECTED;
  UnlinkOtherSequences();
  int changed = 0;
  ITimeConvert* converter = GetTimeConverter();
  const LONGLONG startU = GetStart().GetUTicks();
  // A segment's start and end in stream time; a jump ends where it starts.
  auto span = [&](int index, LONGLONG* begin, LONGLONG* end) {
    const CShapeEvent* shape = m_pImp->GetEventPtr(index)->GetShape();
    *begin = RelUTicks(index);
    const CXTime at(converter, XTimeUTicks{startU + *begin});
    *end = *begin + (shape != nullptr ? shape->GetDuration().GetUTicks(&at) : 0);
  };
  // Cuts a segment to a length in UTicks, keeping its curve in place.
  auto trim = [&](int index, LONGLONG length, int fromStart) -> bool {
    CEvent* record = m_pImp->GetEventPtr(index);
    CShapeEvent* shape = record->GetShape();
    if (shape == nullptr) return false;
    CXTime duration(converter, XTimeUTicks{length});
    if (shape->GetStoredDuration().IsSeconds()) {
      const CXTime at(converter, XTimeUTicks{startU + RelUTicks(index)});
      duration.ConvertToSeconds(&at);
    }
    if (FAILED(shape->Trim(duration, fromStart))) return false;
    record->SetRawTime(shape->GetStart().GetValue());
    return true;
  };
  int i = 0;
  while (i < GetEventCount() - 1) {
    const int j = i + 1;
    LONGLONG si = 0;
    LONGLONG ei = 0;
    LONGLONG sj = 0;
    LONGLONG ej = 0;
    span(i, &si, &ei);
    span(j, &sj, &ej);
    if (sj == si) {
      changed = 1;
      if (ej == ei) {
        RemoveEvents(i, 1, 1);
        continue;
      }
      if (ej < ei) {
        m_pImp->SwapEvents(i, j);
        std::swap(ei, ej);
      }
      // The longer one (now at j) starts one UTick after the shorter one ends. A cut the
      // segment refuses leaves the pair as it is, so the walk always moves on.
      if (!trim(j, ej - ei - 1, 1)) {
        ++i;
        continue;
      }
      LONGLONG sk = 0;
      LONGLONG ek = 0;
      LONGLONG sn = 0;
      LONGLONG en = 0;
      for (int k = j; k + 1 < GetEventCount(); ++k) {
        span(k, &sk, &ek);
        span(k + 1, &sn, &en);
        if (!(sn < sk)) break;
        m_pImp->SwapEvents(k, k + 1);
      }
      continue;
    }
    if (ei > sj) {
      changed = 1;
      (void)trim(i, sj - si - 1, 0);
    }
    ++i;
  }
  return changed;
}

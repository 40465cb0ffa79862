// CStream: what a stream holds and where its data lies against its clip window.
#include <algorithm>

#include "audio/base/audevent.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/track.h"

// ---- content ---------------------------------------------------------------------------------

int CStream::GetEventContentType(int index) {
  if (index < 0 || index >= GetEventCount()) return kContentNone;
  const int kind = m_pImp->GetEventPtr(index)->GetKind();
  if (kind == CEvent::kAudio) return kContentAudio;
  if (kind == CEvent::kShape) return kContentEnvelope;
  return kContentMidi;
}

int CStream::GetContentType() {
  if (GetEventCount() == 0) return m_pEnvConn != nullptr ? kContentEnvelope : kContentNone;
  return GetEventContentType(0);
}

bool CStream::IsContentType(int content) { return content == kContentNone || GetContentType() == content; }

int CStream::HasMixedContent() {
  if (m_nMixedContent == 2) {
    m_nMixedContent = 0;
    const int n = GetEventCount();
    const int first = GetEventContentType(0);
    for (int i = 1; i < n; ++i) {
      if (GetEventContentType(i) != first) {
        m_nMixedContent = 1;
        break;
      }
    }
  }
  return m_nMixedContent;
}

// ---- extent ----------------------------------------------------------------------------------

void CStream::GetTimeRange(CXTime* start, CXTime* end, int mode) {
  if (start == nullptr || end == nullptr || mode < 0 || mode > 2) return;
  CXTime dataStart(GetTimeConverter());
  GetClipStart(&dataStart);
  const CXTime dataEnd = GetEventsEndTime(1, FALSE);
  const CXTime windowStart(GetOffsetStart());
  const CXTime windowEnd = windowStart + GetLength();
  if (mode == 0) {
    *start = dataStart;
    *end = dataEnd;
  } else if (mode == 1) {
    *start = windowStart;
    *end = windowEnd;
  } else {
    *start = dataStart.GetUTicks() <= windowStart.GetUTicks() ? dataStart : windowStart;
    *end = dataEnd.GetUTicks() >= windowEnd.GetUTicks() ? dataEnd : windowEnd;
  }
}

bool CStream::ContainsTime(const CXTime& time) {
  const CXTime windowStart(GetOffsetStart());
  const CXTime windowEnd(GetEnd());
  return !(windowStart > time) && time < windowEnd;
}

bool CStream::OverlapsNeighbour() {
  CTrack* track = GetTrack();
  KVArray<CStream*>* streams = track != nullptr ? track->GetStreams() : nullptr;
  if (streams == nullptr) return false;
  CXTime start;
  CXTime end;
  GetTimeRange(&start, &end, 1);
  const LONGLONG b = start.GetUTicks();
  const LONGLONG e = end.GetUTicks();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* other = streams->GetItem(i);
    if (other == this) continue;
    CXTime otherStart;
    CXTime otherEnd;
    other->GetTimeRange(&otherStart, &otherEnd, 1);
    const LONGLONG ob = otherStart.GetUTicks();
    const LONGLONG oe = otherEnd.GetUTicks();
    if ((ob < b && oe > b && oe < e) || (ob > b && ob < e && oe > e)) return true;
  }
  return false;
}

CXTime CStream::GetEndTime() {
  CXTime end(GetStart());
  end.Add(GetStartOffset());
  end.Add(GetLength());
  return end;
}

CXTime CStream::GetEventsEndTime(int /*unused*/, BOOL clamp) {
  ITimeConvert* converter = GetTimeConverter();
  const CXTime& start = GetStart();
  if (m_bEventsEndStale != 0 || m_eventsEnd.GetConverter() != converter) {
    m_eventsEnd.ComPtrAssign(converter);
    LONGLONG end = 0;
    const int n = GetEventCount();
    // Reading an end changes no record, so the array stays where it is.
    const CEvent* const records = n > 0 ? m_pImp->GetEventPtr(0) : nullptr;
    for (int i = 0; i < n; ++i) {
      LONGLONG eventEnd = 0;
      if (!PlainRelEndUTicks(records[i], &eventEnd)) eventEnd = RelEndUTicks(i);
      end = std::max(end, eventEnd);
    }
    m_eventsEnd.SetUTicks(end);
    if (GetStartOffset().IsSeconds()) m_eventsEnd.ConvertToSeconds(&start);
    m_bEventsEndStale = 0;
  }
  CXTime result = start + m_eventsEnd;
  if (clamp) {
    const CXTime& windowEnd = GetEnd();
    if (windowEnd < result) {
      result = start;
      result.Add(CXTime(converter, XTimeUTicks{windowEnd.GetUTicks() - start.GetUTicks()}));
    }
  }
  return result;
}

int CStream::GetLastClipEventIndex(int inClip) {
  const int n = GetEventCount();
  if (inClip == 0) return n - 1;
  if (n == 0) return -1;
  if (m_bLastEventStale != 0) {
    const CXTime end = GetOffsetStart() + GetLength();
    const LONGLONG endU = end.GetUTicks();
    int i = FindEventAtTime(&end, 1);
    if (i >= n) i = n - 1;
    LONGLONG at = 0;
    while (i >= 0) {
      GetEventAtUTicks(i, &at);
      if (at < endU) break;
      --i;
    }
    m_nLastClipEvent = i;
    m_bLastEventStale = 0;
  }
  return m_nLastClipEvent;
}

TIME CStream::GetLastEventTick(int inClip) {
  const int index = GetLastClipEventIndex(inClip);
  if (index == -1) return UTicksToTicks(inClip != 0 ? GetOffsetStart().GetUTicks() : GetStart().GetUTicks());
  TIME tick = 0;
  GetEventAtTicks(index, &tick);
  return tick;
}

bool CStream::EventsFitClip() {
  // The window's cached times, read in place: nothing here changes them.
  const CXTime& windowStart = GetOffsetStart();
  const CXTime& windowEnd = GetEnd();
  const int n = GetEventCount();
  if (GetContentType() != kContentAudio) {
    for (int i = 0; i < n; ++i) {
      CXTime at(GetTimeConverter());
      GetEventAt(i, &at);
      if (!(windowStart > at) && at < windowEnd) return false;
    }
    return true;
  }
  if (GetLength().GetSamples(&windowStart, 0) <= 0) return true;
  if (IsGrooveClip()) return false;
  CXTime at(GetTimeConverter());
  const CEvent* first = GetEventAt(0, &at);
  const LONGLONG s = at.GetSamples(nullptr, 0);
  const LONGLONG e = s + EventDuration(*first, at, 0).GetSamples(&at, 0);
  return s >= windowEnd.GetSamples(nullptr, 0) || e <= windowStart.GetSamples(nullptr, 0);
}

int CStream::TrimAudioToClip() {
  UnlinkOtherSequences();
  if (GetEventCount() == 0 || GetEventContentType(0) != kContentAudio) return 0;
  ITimeConvert* converter = GetTimeConverter();
  CXTime s(converter);
  const CEvent* first = GetEventAt(0, &s);
  const CXTime e = s + EventDuration(*first, s, 0);
  if (EventsFitClip()) return 0;

  CEvent copy(*first);
  CAudEvent* clip = copy.GetAudEvent();
  if (clip == nullptr) return 0;

  const CXTime windowStart(GetOffsetStart());
  if (windowStart < s) {
    // The window starts at the audio.
    const CXTime delta = s - windowStart;
    CXTime offset(GetStartOffset());
    offset.Add(delta);
    CXTime length(GetLength());
    length.Subtract(delta);
    SetStartOffset(offset);
    SetLength(length);
  }
  const CXTime windowEnd(GetEnd());
  if (windowEnd > e) {
    // The window ends with the audio.
    CXTime length(GetLength());
    length.Subtract(windowEnd - e);
    SetLength(length);
  }
  const LONGLONG sS = s.GetSamples(nullptr, 0);
  const LONGLONG eS = e.GetSamples(nullptr, 0);
  const CXTime adjustedStart(GetOffsetStart());
  const LONGLONG startS = adjustedStart.GetSamples(nullptr, 0);
  const LONGLONG endS = GetEnd().GetSamples(nullptr, 0);
  if (endS < eS && !clip->Delete(static_cast<LONG>(endS - sS), static_cast<LONG>(eS - sS))) return 0;
  if (startS > sS && !clip->Delete(0, static_cast<LONG>(startS - sS))) return 0;

  copy.SetXTimeRaw(CXTime(converter, TIME{0}));
  SetEventAt(0, &copy);
  CXTime zero(GetStartOffset());
  if (zero.IsSeconds()) {
    zero.SetSeconds(0.0);
  } else {
    zero.SetUTicks(0);
  }
  SetStartOffset(zero);
  CXTime newLength(converter);
  m_pImp->GetEventPtr(0)->GetDurationXTime(&newLength, converter, 0);
  SetLength(newLength);
  CXTime newStart(adjustedStart);
  newStart.ConvertToUTicks(nullptr);
  SetStart(newStart);
  return 1;
}

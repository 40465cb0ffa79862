// CStream: clip membership, the clip-wide timing overrides and the loop link.
#include <new>
#include <optional>

#include "core/clip.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/track.h"

namespace {

// Streams without a clip object of the clip class answer this list; nobody adds to it.
KVArray<CStream*>& EmptyClipStreams() {
  static KVArray<CStream*> empty(16, 0, TRUE);
  return empty;
}

// The default loop when the loop data has no beat count: four beats.
constexpr LONGLONG kDefaultLoopUTicks = 4 * CStreamLoopRemix::kUTicksPerBeat;

void ToForm(CXTime& time, bool seconds, const CXTime* reference) {
  if (seconds) {
    time.ConvertToSeconds(reference);
  } else {
    time.ConvertToUTicks(reference);
  }
}

}  // namespace

// ---- membership ------------------------------------------------------------------------------

HRESULT CStream::SetClip(IClip* clip) {
  if (clip == nullptr) return E_INVALIDARG;
  if (clip == m_pClip) return S_OK;
  if (m_pClip != nullptr) {
    m_pClip->RemoveStream(this);
    m_pClip->Release();
  }
  m_pClip = clip;
  m_pClip->AddRef();
  m_pClip->AddStream(this);
  return S_OK;
}

IClip** CStream::GetClip(IClip** out) const {
  if (out == nullptr) return out;
  *out = m_pClip;
  if (m_pClip != nullptr) m_pClip->AddRef();
  return out;
}

GUID* CStream::GetClipId(GUID* out) const {
  if (out == nullptr) return out;
  *out = GUID_NULL;
  if (m_pClip != nullptr) m_pClip->GetGuid(out);
  return out;
}

KVArray<CStream*>& CStream::GetClipStreams() const {
  if (auto* clip = dynamic_cast<CClip*>(m_pClip)) return clip->GetStreams();
  return EmptyClipStreams();
}

CStream* CStream::GetClipDataStream() const {
  KVArray<CStream*>& streams = GetClipStreams();
  for (int i = 0; i < streams.GetCount(); ++i) {
    const int content = streams.GetItem(i)->GetContentType();
    if (content == kContentMidi || content == kContentAudio) return streams.GetItem(i);
  }
  return nullptr;
}

int CStream::GetClipContentStart(CXTime* out) {
  CStream* data = GetClipDataStream();
  if (data == nullptr || out == nullptr) return 0;
  data->GetClipStart(out);
  return 1;
}

int CStream::GetClipContentEnd(CXTime* out) {
  CStream* data = GetClipDataStream();
  if (data == nullptr || out == nullptr) return 0;
  *out = data->GetEventsEndTime(1, TRUE);
  return 1;
}

HRESULT CStream::DetachToNewClip() {
  IClip* clip = nullptr;
  if (FAILED(CClip::Create(&clip, nullptr)) || clip == nullptr) return E_FAIL;
  const HRESULT hr = SetClip(clip);
  clip->Release();
  return hr;
}

// ---- clip timing -----------------------------------------------------------------------------

void CStream::SetClipExtentFromWindow() {
  if (m_pClip == nullptr) return;
  // Both are the stream's cached times, read in place.
  const CXTime& windowStart = GetOffsetStart();
  const CXTime& windowEnd = GetEnd();
  m_pClip->SetExtent(static_cast<LONG>(windowStart.GetSamples(nullptr, 0)),
                     static_cast<LONG>(windowEnd.GetSamples(nullptr, 0)));
}

void CStream::UpdateExtent() {
  if (m_pClip != nullptr) {
    SetClipExtentFromWindow();
  } else {
    CBaseSeqCont::InvalidateTimes();
  }
}

HRESULT CStream::SetStart(const CXTime& start) {
  CXTime t(GetTimeConverter());
  t.SetValue(start.GetValue());
  if (t.IsSeconds()) t.ConvertToUTicks(nullptr);
  const LONGLONG tU = t.GetUTicks();
  KVArray<CStream*>& streams = GetClipStreams();
  for (int i = 0; i < streams.GetCount(); ++i) {
    CStream* s = streams.GetItem(i);
    if (s->GetStart().GetUTicks() == tU) continue;
    const bool audio = s->GetAudioEventCount() > 0;
    if (s->GetParent() == nullptr) return E_POINTER;
    CSeqAudBridge* bridge = s->GetBridge();
    if (audio && bridge != nullptr) bridge->RemoveStreamAudioEvents(s);
    s->CBaseSeqCont::SetStart(t);
    if (audio) {
      s->SetClipExtentFromWindow();
      if (bridge != nullptr) {
        bridge->AddStreamAudioEvents(s, s->GetStart());
        bridge->SortAudTrack(s);
      }
    }
    s->SetStaleFlags();
  }
  return S_OK;
}

HRESULT CStream::SetStartOffset(const CXTime& newOffset) {
  ITimeConvert* converter = GetTimeConverter();
  // The argument is read once, here: the stored offset itself may be passed. The stored values
  // are read in place, so a stream refreshing itself takes no counted copies of its times.
  const XTimeValue oldOffset = GetStartOffset().GetValue();
  CXTime offset(converter);
  offset.SetValue(newOffset.GetValue());
  const CXTime* start = &GetStart();

  bool seconds;
  if (m_pClip != nullptr && m_pClip->GetGrooveClip()) {
    seconds = false;
  } else {
    int content = kContentEnvelope;
    KVArray<CStream*>& streams = GetClipStreams();
    for (int i = 0; i < streams.GetCount(); ++i) {
      const int type = streams.GetItem(i)->GetContentType();
      if (type != kContentEnvelope && type != kContentNone) content = type;
    }
    seconds = content == kContentAudio || (m_pClip != nullptr && !m_pClip->IsWithoutParamCollection());
  }
  ToForm(offset, seconds, start);
  ToForm(m_fadeIn, seconds, start);
  ToForm(m_fadeOut, seconds, start);

  const bool changed = offset.GetValue().bits != oldOffset.bits;
  std::optional<CXTime> moved;
  if (IsLoopEnabled() && changed && offset.GetUTicks(start) != CXTime(converter, oldOffset).GetUTicks(start)) {
    const LONGLONG loop = m_pLoopRemix->GetLengthUTicks();
    // A loop without length cannot re-anchor anything.
    if (loop > 0) {
      LONGLONG offsetU = offset.GetUTicks(start);
      LONGLONG startU = start->GetUTicks();
      if (offsetU < 0) {
        const LONGLONG shift = static_cast<LONGLONG>(GetLoopRepeatCount(CXTime(converter, XTimeUTicks{-offsetU}))) * loop;
        startU -= shift;
        offsetU += shift;
      } else if (offsetU >= loop) {
        const LONGLONG shift = (offsetU / loop) * loop;
        startU += shift;
        offsetU -= shift;
      }
      start = &moved.emplace(converter, XTimeUTicks{startU});
      offset.SetUTicks(offsetU);
      ToForm(offset, seconds, start);
      SetStart(*start);
    }
  }
  if (offset.GetValue().bits != GetStartOffset().GetValue().bits &&
      offset.GetUTicks(start) != GetStartOffset().GetUTicks(start)) {
    m_bEventsEndStale = 1;
  }

  KVArray<CStream*>& streams = GetClipStreams();
  for (int i = 0; i < streams.GetCount(); ++i) {
    CStream* s = streams.GetItem(i);
    const bool formChanged = s->GetStartOffset().IsSeconds() != offset.IsSeconds();
    s->CBaseSeqCont::SetStartOffset(offset);
    if (!formChanged) continue;
    s->CBaseSeqCont::SetLength(GetLength());
    CXTime sStart(s->GetStart());
    ToForm(sStart, offset.IsSeconds(), nullptr);
    for (int k = s->GetEventCount() - 1; k >= 0; --k) {
      (void)s->m_pImp->GetEventPtr(k)->ConvertTimeForm(&sStart, &sStart);
    }
    s->SetStaleFlags();
  }
  SetClipExtentFromWindow();
  if (m_nType != kWorkingCopy) {
    if (CSeqAudBridge* bridge = GetBridge()) bridge->SortAudTrack(this);
  }
  return S_OK;
}

HRESULT CStream::SetLength(const CXTime& newLength) {
  CXTime length(GetTimeConverter());
  length.SetValue(newLength.GetValue());
  const CXTime reference(GetOffsetStart());
  ToForm(length, GetStartOffset().IsSeconds(), &reference);
  if (GetLength().GetUTicks(&reference) != length.GetUTicks(&reference)) {
    KVArray<CStream*>& streams = GetClipStreams();
    for (int i = 0; i < streams.GetCount(); ++i) {
      CStream* s = streams.GetItem(i);
      s->CBaseSeqCont::SetLength(length);
      s->SetStaleFlags();
    }
    SetClipExtentFromWindow();
    if (m_nType != kWorkingCopy) {
      if (CSeqAudBridge* bridge = GetBridge()) bridge->SortAudTrack(this);
    }
  }
  LoopToLength(GetStartOffset() + length);
  return S_OK;
}

void CStream::SyncTimeForm() {
  bool seconds;
  if (m_pClip != nullptr && m_pClip->GetGrooveClip()) {
    seconds = false;
  } else if (GetAudioEventCount() > 0) {
    seconds = true;
  } else {
    seconds = m_pClip != nullptr && !m_pClip->IsWithoutParamCollection();
  }
  const CXTime length(GetLength());
  CBaseSeqCont::SetLength(length);
  if (GetStartOffset().IsSeconds() != seconds) {
    const CXTime offset(GetStartOffset());
    SetStartOffset(offset);
  }
}

void CStream::AlignStartWithClip() {
  if (m_nType == kWorkingCopy) return;
  if (CStream* data = GetClipDataStream()) {
    const CXTime start(data->GetStart());
    data->SetStart(start);
    return;
  }
  CXTime zero(GetStart());
  zero.SetUTicks(0);
  CBaseSeqCont::SetStart(zero);
}

void CStream::FitEnvelopeToEvents() {
  if (GetContentType() != kContentEnvelope || m_nType == kWorkingCopy || !IsNonClipEnvelope()) return;
  CXTime zero(GetStartOffset());
  if (zero.IsSeconds()) {
    zero.SetSeconds(0.0);
  } else {
    zero.SetUTicks(0);
  }
  SetStartOffset(zero);
  // The events' own end: clamped to the window, the window could never grow to cover them.
  const CXTime end = GetEventsEndTime(1, FALSE);
  const LONGLONG length = end.GetUTicks() - GetOffsetStart().GetUTicks() + 1;
  SetLength(CXTime(GetTimeConverter(), XTimeUTicks{length}));
}

int CStream::IsHeadTrimmed() {
  CXTime content(GetTimeConverter());
  GetClipStart(&content);
  const CXTime windowStart(GetOffsetStart());
  if (GetStartOffset().IsSeconds()) {
    return windowStart.GetSamples(nullptr, 0) > content.GetSamples(nullptr, 0) ? 1 : 0;
  }
  return windowStart.GetUTicks() > content.GetUTicks() ? 1 : 0;
}

int CStream::IsTailTrimmed() {
  // The events' own end: clamped to the window it could never lie after the window's end.
  const CXTime eventsEnd = GetEventsEndTime(1, FALSE);
  const CXTime windowEnd(GetEnd());
  if (GetStartOffset().IsSeconds()) {
    return eventsEnd.GetSamples(nullptr, 0) > windowEnd.GetSamples(nullptr, 0) ? 1 : 0;
  }
  return eventsEnd.GetUTicks() > windowEnd.GetUTicks() ? 1 : 0;
}

HRESULT CStream::MoveStartKeepEvents(const XTimeValue* newStartValue) {
  if (newStartValue == nullptr) return E_POINTER;
  ITimeConvert* converter = GetTimeConverter();
  const CXTime newStart(converter, *newStartValue);
  if (IsGrooveClip()) return E_FAIL;
  const CXTime oldStart(GetStart());
  const LONGLONG deltaU = oldStart.GetUTicks() - newStart.GetUTicks();
  const double deltaS = oldStart.GetSeconds() - newStart.GetSeconds();
  auto shifted = [&](CXTime time) {
    if (time.IsUTicks()) {
      time.SetUTicks(time.GetValue().UTicks() + deltaU);
    } else {
      time.SetSeconds(time.GetValue().Seconds() + deltaS);
    }
    return time;
  };

  KVArray<CStream*> streams;
  streams.Copy(GetClipStreams());
  for (int k = streams.GetCount() - 1; k >= 0; --k) {
    CStream* s = streams.GetItem(k);
    const bool offsetSeconds = s->GetStartOffset().IsSeconds();
    for (int i = 0; i < s->GetEventCount(); ++i) {
      CEvent* event = s->m_pImp->GetEventPtr(i);
      CXTime time = shifted(CXTime(converter, event->GetRawTime()));
      ToForm(time, offsetSeconds, &newStart);
      event->SetXTimeRaw(time);
    }
    const CSet<CStream*>& sharers = s->m_pImp->GetSharers();
    for (int i = 0; i < sharers.GetCount(); ++i) {
      CStream* t = sharers.GetAt(i);
      t->CBaseSeqCont::SetStartOffset(shifted(t->GetStartOffset()));
      if (t == s) {
        t->CBaseSeqCont::SetStart(newStart);
      } else {
        CXTime start(t->GetStart());
        start.SetUTicks(start.GetUTicks() - deltaU);
        t->CBaseSeqCont::SetStart(start);
      }
      t->m_bEventsEndStale = 1;
    }
  }
  return S_OK;
}

// ---- loop link -------------------------------------------------------------------------------

void CStream::CreateLoopRemix() {
  if (m_pLoopRemix == nullptr) m_pLoopRemix = new (std::nothrow) CStreamLoopRemix(this);
}

int CStream::IsLoopEnabled() const { return m_pLoopRemix != nullptr ? m_pLoopRemix->IsLoopEnabled() : 0; }

int CStream::IsGrooveClip() const { return m_pLoopRemix != nullptr ? m_pLoopRemix->IsGrooveClip() : 0; }

int CStream::GetLoopRepeatCount(const CXTime& span) const {
  const LONGLONG loop = m_pLoopRemix != nullptr && m_pLoopRemix->GetBeats() > 0
                            ? static_cast<LONGLONG>(m_pLoopRemix->GetBeats()) * CStreamLoopRemix::kUTicksPerBeat
                            : kDefaultLoopUTicks;
  const LONGLONG s = span.GetUTicks();
  LONGLONG n = s / loop;
  if (s % loop != 0) ++n;
  return static_cast<int>(n);
}

void CStream::RefreshLoopRepeatCount() {
  if (m_pImp == nullptr) return;
  const int n = GetLoopRepeatCount(GetStartOffset() + GetLength());
  if (n > m_pImp->GetLoopCount()) m_pImp->SetLoopCount(n);
}

void CStream::LoopToLength(const CXTime& span) {
  if (!IsLoopEnabled() || m_pImp == nullptr) return;
  UnlinkOtherSequences();
  CXTime longest(span);
  const CSet<CStream*>& sharers = m_pImp->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* other = sharers.GetAt(i);
    if (other == this) continue;
    const CXTime otherSpan = other->GetStartOffset() + other->GetLength();
    if (otherSpan.GetUTicks() > longest.GetUTicks()) longest = otherSpan;
  }
  RepeatLoopEvents(longest);
}

void CStream::RepeatLoopEvents(const CXTime& span) {
  if (m_pImp == nullptr) return;
  int n = GetLoopRepeatCount(span);
  int old = m_pImp->GetLoopCount();
  m_pImp->SetLoopCount(n);
  const TIME startTick = UTicksToTicks(GetStart().GetUTicks());
  const LONGLONG period =
      m_pLoopRemix != nullptr ? static_cast<LONGLONG>(m_pLoopRemix->GetBeats()) * 960 : 0;
  if (n > old) {
    if (old == 0) old = 1;
    for (int k = old; k < n; ++k) {
      const LONGLONG offset = static_cast<LONGLONG>(k) * period;
      for (int i = 0; i < GetEventCount(); ++i) {
        CEvent copy = GetEventCopy(i);
        const TIME tick = UTicksToTicks(CXTime(GetTimeConverter(), copy.GetRawTime()).GetUTicks());
        if (tick - startTick >= period) break;
        const LONGLONG absolute = (tick + offset) * kUTicksPerTick;
        copy.SetXTimeRaw(CXTime(GetTimeConverter(), XTimeUTicks{absolute - GetStart().GetUTicks()}));
        if (!m_pImp->InsertEvents(GetEventCount(), copy, 1, Quiet())) return;
      }
    }
  } else if (n < old) {
    if (n == 0) n = 1;
    const LONGLONG limit = period * n;
    for (int i = GetEventCount() - 1; i >= 1; --i) {
      LONGLONG at = 0;
      GetEventAtUTicks(i, &at);
      if (UTicksToTicks(at) - startTick < limit) break;
      RemoveEvents(i, 1, 1);
    }
  }
}

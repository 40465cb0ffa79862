// Building and changing the selection: event selections, tracks, the range and its upkeep, the
// snapshot support and the holder.
#include "app/selection/trkevtsel.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/undo/duperswapper.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/selectfilter.h"

namespace {

// The program-wide filter-active flag.
int g_filterActive = 0;
ISelectFilter* g_selectFilter = nullptr;

CXTime UTicksOn(ITimeConvert* converter, LONGLONG value) { return CXTime(converter, XTimeUTicks{value}); }

// A zero offset in the form of the given time.
CXTime ZeroInFormOf(const CXTime& time) {
  CXTime zero(time.GetConverter(), XTimeUTicks{0});
  if (time.IsSeconds()) zero.SetSeconds(0.0);
  return zero;
}

// The stream's start, its clip start offset and its clip end offset.
struct ClipParts {
  CXTime base;
  CXTime offset;
  CXTime endOffset;
  LONGLONG extentStart = 0;
  LONGLONG extentEnd = 0;
};

ClipParts PartsOf(CStream* stream) {
  ClipParts parts;
  parts.base = stream->GetStart();
  parts.offset = stream->GetStartOffset();
  CXTime endOffset(stream->GetTimeConverter());
  stream->GetEndOffset(&endOffset);
  parts.endOffset = endOffset;
  CXTime s;
  CXTime e;
  GetClipExtent(stream, &s, &e);
  parts.extentStart = s.GetUTicks();
  parts.extentEnd = e.GetUTicks();
  return parts;
}

// base + offset, in the form of the offset.
CXTime Sum(const CXTime& base, const CXTime& offset) {
  CXTime sum = base;
  if (offset.IsSeconds()) {
    sum.ConvertToSeconds();
  } else {
    sum.ConvertToUTicks();
  }
  sum.Add(offset);
  return sum;
}

LONGLONG SumU(const CXTime& base, const CXTime& offset) { return Sum(base, offset).GetUTicks(); }

// The streams of the stream's clip, taken before any of them changes.
std::vector<CStream*> ClipStreamsOf(CStream* stream) {
  KVArray<CStream*>& clipStreams = stream->GetClipStreams();
  std::vector<CStream*> streams;
  for (int i = 0; i < clipStreams.GetCount(); ++i) streams.push_back(clipStreams.GetItem(i));
  return streams;
}

// A candidate edge of the range while it is recomputed.
struct Edge {
  CXTime base;
  CXTime offset;
  LONGLONG at;
};

bool IsEffectChainEnvelope(CStream* stream) {
  if (stream->GetContentType() != CStream::kContentEnvelope) return false;
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return false;
  GUID kind = GUID_NULL;
  INT number = 0;
  GUID id = GUID_NULL;
  if (FAILED(connection->GetContainerAttributes(&kind, &number, &id))) return false;
  return kind == CONTAINER_TRACK || kind == CONTAINER_AUX || kind == CONTAINER_MAIN;
}

template <class F>
void ForEachSelectedIndex(CEvtSel* evtSel, F f) {
  const CRangeSet& ranges = evtSel->GetRanges();
  for (int r = 0; r < ranges.GetCount(); ++r) {
    const CRangeSet::Range range = ranges.GetRange(r);
    for (int i = range.start; i < range.end; ++i) f(i);
  }
}

constexpr UINT kFilterTitleId = 16832;
constexpr UINT kSelectSomeId = 16829;

// An event's start and end in UTicks (with note lengths), read without building times, when the
// stream's start, its start offset and the event's time all hold UTicks and the event is not an
// audio or shape event; the same sums GetEventTimes makes. False leaves the times to it.
bool PlainEventUTicks(CStream* stream, int index, LONGLONG* start, LONGLONG* end) {
  const CXTime& base = stream->GetStart();
  if (!base.IsUTicks() || !stream->GetStartOffset().IsUTicks()) return false;
  const CEvent* event = stream->GetEventAt(index, nullptr);
  const XTimeValue raw = event->GetRawTime();
  const int kind = event->GetKind();
  if (!raw.IsUTicks() || kind == CEvent::kAudio || kind == CEvent::kShape) return false;
  const auto s = static_cast<std::uint64_t>(base.GetValue().UTicks()) + static_cast<std::uint64_t>(raw.UTicks());
  const std::uint64_t length = kind == CEvent::kNote || kind == CEvent::kHairpin
                                   ? static_cast<std::uint64_t>(static_cast<LONGLONG>(event->GetDuration()) * kUTicksPerTick)
                                   : 1u;
  *start = static_cast<LONGLONG>(s);
  *end = static_cast<LONGLONG>(s + length);
  return true;
}

// base + offset in UTicks when both hold UTicks (Sum's answer for that form, without a copy).
bool PlainSumU(const CXTime& base, const CXTime& offset, LONGLONG* sum) {
  if (!base.IsUTicks() || !offset.IsUTicks()) return false;
  *sum = static_cast<LONGLONG>(static_cast<std::uint64_t>(base.GetValue().UTicks()) +
                               static_cast<std::uint64_t>(offset.GetValue().UTicks()));
  return true;
}

bool IsEventIndex(CStream* stream, int index) { return stream != nullptr && index >= 0 && index < stream->GetEventCount(); }

}  // namespace

// ---- construction --------------------------------------------------------------------------

CTrkEvtSelection::CTrkEvtSelection(CSeq* seq, CKorvantaDoc* document) : CSelection(seq, document) {
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeConverter() : nullptr;
  const LONGLONG now = seq != nullptr ? seq->GetNowTime().GetUTicks() : 0;
  m_startBase = UTicksOn(converter, now);
  m_endBase = UTicksOn(converter, now);
  m_startOffset = UTicksOn(converter, 0);
  m_endOffset = UTicksOn(converter, 0);
}

CTrkEvtSelection::~CTrkEvtSelection() {
  while (m_evtSels.GetCount() > 0) RemoveEvtSelAt(m_evtSels.GetCount() - 1);
}

// ---- event selections ----------------------------------------------------------------------

void CTrkEvtSelection::StopObserving(CStream* stream) {
  if (stream != nullptr) stream->UnadviseStreamSink(this);
}

void CTrkEvtSelection::RemoveEvtSelAt(int index) {
  CStream* stream = m_evtSels.GetKeyAt(index);
  CEvtSel* evtSel = m_evtSels.GetItem(index);
  StopObserving(stream);
  m_evtSels.RemoveAt(index);
  delete evtSel;
}

CEvtSel* CTrkEvtSelection::FindEvtSel(CStream* stream) const {
  CEvtSel* evtSel = nullptr;
  return m_evtSels.Lookup(stream, &evtSel) ? evtSel : nullptr;
}

CEvtSel* CTrkEvtSelection::CreateEvtSel(CStream* stream, const CRangeSet* ranges) {
  if (stream == nullptr || FindEvtSel(stream) != nullptr) return nullptr;
  if (!stream->AdviseStreamSink(this)) return nullptr;
  std::unique_ptr<CEvtSel> evtSel(new (std::nothrow) CEvtSel(stream));
  if (evtSel == nullptr || (ranges != nullptr && !evtSel->CopyRangesFrom(*ranges)) ||
      !m_evtSels.Add(stream, evtSel.get())) {
    StopObserving(stream);
    return nullptr;
  }
  return evtSel.release();
}

CEvtSel* CTrkEvtSelection::GetEvtSel(CStream* stream) {
  CEvtSel* evtSel = FindEvtSel(stream);
  return evtSel != nullptr ? evtSel : CreateEvtSel(stream, nullptr);
}

void CTrkEvtSelection::RemoveEvtSel(CStream* stream) {
  const int index = m_evtSels.FindIndex(stream);
  if (index >= 0 && index < m_evtSels.GetCount() && m_evtSels.GetKeyAt(index) == stream) RemoveEvtSelAt(index);
}

void CTrkEvtSelection::EnsureEvtSels(const CTypedCollection<CTrack*>* tracks) {
  if (tracks == nullptr) return;
  for (int t = 0; t < tracks->GetCount(); ++t) {
    CTrack* track = tracks->GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) GetEvtSel(streams->GetItem(s));
  }
}

void CTrkEvtSelection::OnStreamDestroyed(CStream* stream) {
  const int index = m_evtSels.FindIndex(stream);
  if (index < 0 || index >= m_evtSels.GetCount() || m_evtSels.GetKeyAt(index) != stream) return;
  CEvtSel* evtSel = m_evtSels.GetItem(index);
  m_evtSels.RemoveAt(index);
  delete evtSel;
}

int CTrkEvtSelection::TrackIndexOf(CStream* stream) {
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  return track != nullptr ? track->GetId() : -1;
}

void CTrkEvtSelection::TracksInUse(CSet<int>* tracks) {
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (!m_evtSels.GetItem(i)->IsEmpty()) tracks->Add(TrackIndexOf(m_evtSels.GetKeyAt(i)));
  }
  for (int i = 0; i < m_tracks.GetCount(); ++i) tracks->Add(m_tracks.GetAt(i));
}

// ---- the range -----------------------------------------------------------------------------

CXTime& CTrkEvtSelection::GetStartTime(CXTime& out) {
  ResolveRange();
  out = Sum(m_startBase, m_startOffset);
  return out;
}

CXTime& CTrkEvtSelection::GetEndTime(CXTime& out) {
  ResolveRange();
  out = Sum(m_endBase, m_endOffset);
  return out;
}

LONGLONG CTrkEvtSelection::RawStartU() {
  LONGLONG sum = 0;
  return PlainSumU(m_startBase, m_startOffset, &sum) ? sum : SumU(m_startBase, m_startOffset);
}

LONGLONG CTrkEvtSelection::RawEndU() {
  LONGLONG sum = 0;
  return PlainSumU(m_endBase, m_endOffset, &sum) ? sum : SumU(m_endBase, m_endOffset);
}

LONGLONG CTrkEvtSelection::StartU() {
  ResolveRange();
  return RawStartU();
}

LONGLONG CTrkEvtSelection::EndU() {
  ResolveRange();
  return RawEndU();
}

void CTrkEvtSelection::SetStart(const CXTime& base, const CXTime& offset) {
  ResolveRange();
  m_startBase = base;
  m_startOffset = offset;
}

void CTrkEvtSelection::SetEnd(const CXTime& base, const CXTime& offset) {
  ResolveRange();
  m_endBase = base;
  m_endOffset = offset;
}

LONGLONG CTrkEvtSelection::SequenceEndPlusOne() {
  const LONGLONG end = GetSeq()->GetEndTime(0).GetUTicks();
  return end != 0 ? end + 1 : 0;
}

void CTrkEvtSelection::SetTimeRange(const CXTime* start, const CXTime* end, BOOL restrictEvents) {
  SetStart(*start, ZeroInFormOf(*start));
  SetEnd(*end, ZeroInFormOf(*end));
  if (!restrictEvents) return;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) m_evtSels.GetItem(i)->RestrictToTimeRange(start, end);
}

void CTrkEvtSelection::SetTimeRangeParts(const CXTime* startBase, const CXTime* startOffset, const CXTime* endBase,
                                         const CXTime* endOffset) {
  SetStart(*startBase, *startOffset);
  SetEnd(*endBase, *endOffset);
  CXTime start;
  CXTime end;
  GetStartTime(start);
  GetEndTime(end);
  for (int i = 0; i < m_evtSels.GetCount(); ++i) m_evtSels.GetItem(i)->RestrictToTimeRange(&start, &end);
}

void CTrkEvtSelection::GetTimeRangeParts(CXTime* startBase, CXTime* startOffset, CXTime* endBase, CXTime* endOffset) {
  ResolveRange();
  if (startBase != nullptr) *startBase = m_startBase;
  if (startOffset != nullptr) *startOffset = m_startOffset;
  if (endBase != nullptr) *endBase = m_endBase;
  if (endOffset != nullptr) *endOffset = m_endOffset;
}

void CTrkEvtSelection::SetTimeConverter(ITimeConvert* converter) {
  ResolveRange();
  m_startBase.ComPtrAssign(converter);
  m_startOffset.ComPtrAssign(converter);
  m_endBase.ComPtrAssign(converter);
  m_endOffset.ComPtrAssign(converter);
}

void CTrkEvtSelection::FlushPendingRecalc() {
  if (m_bPendingRecalc == 0) return;
  RecalcTimeRange();
  m_bPendingRecalc = 0;
}

void CTrkEvtSelection::UpdateRangeForWholeStream(CStream* stream, BOOL wasEmpty) {
  const ClipParts parts = PartsOf(stream);
  if (wasEmpty) {
    SetStart(parts.base, parts.offset);
    SetEnd(parts.base, parts.endOffset);
    return;
  }
  if (parts.extentStart < StartU()) SetStart(parts.base, parts.offset);
  if (parts.extentEnd > EndU()) SetEnd(parts.base, parts.endOffset);
}

BOOL CTrkEvtSelection::RecalcTimeRange() {
  if (IsFilterActive()) return FALSE;
  m_bRangeStale = false;
  CSet<int> tracksWithEvents(16);
  if (!ShrinkToSelectedEvents(&tracksWithEvents)) return TRUE;
  PruneTrackSet(tracksWithEvents);
  return FALSE;
}

void CTrkEvtSelection::PruneTrackSet(const CSet<int>& tracksWithEvents) {
  for (int i = m_tracks.GetCount() - 1; i >= 0; --i) {
    const int index = m_tracks.GetAt(i);
    if (tracksWithEvents.Contains(index)) continue;
    CTrack* track = GetSeq()->GetTrack(index);
    if (track != nullptr && track->GetStreams()->GetCount() > 0) m_tracks.RemoveAt(i);
  }
}

bool CTrkEvtSelection::CollectTracksWithEvents(CSet<int>* tracks) {
  bool any = false;
  for (int n = 0; n < m_evtSels.GetCount(); ++n) {
    if (m_evtSels.GetItem(n)->IsEmpty()) continue;
    any = true;
    tracks->Add(TrackIndexOf(m_evtSels.GetKeyAt(n)));
  }
  return any;
}

void CTrkEvtSelection::ResolveRange() {
  if (!m_bRangeStale) return;
  m_bRangeStale = false;
  CSet<int> unused(16);
  ShrinkToSelectedEvents(&unused);
}

bool CTrkEvtSelection::ShrinkToSelectedEvents(CSet<int>* tracksWithEvents) {
  ITimeConvert* converter = m_startBase.GetConverter();
  Edge start{UTicksOn(converter, kMaxRangeUTicks), UTicksOn(converter, 0), kMaxRangeUTicks};
  Edge end{UTicksOn(converter, -kMaxRangeUTicks), UTicksOn(converter, 0), -kMaxRangeUTicks};
  bool any = false;
  for (int n = 0; n < m_evtSels.GetCount(); ++n) {
    CEvtSel* evtSel = m_evtSels.GetItem(n);
    if (evtSel->IsEmpty()) continue;
    any = true;
    CStream* stream = m_evtSels.GetKeyAt(n);
    tracksWithEvents->Add(TrackIndexOf(stream));
    const ClipParts parts = PartsOf(stream);
    if (evtSel->IsWholeStreamSelected()) {
      const LONGLONG s = SumU(parts.base, parts.offset);
      const LONGLONG e = SumU(parts.base, parts.endOffset);
      if (s < start.at) start = {parts.base, parts.offset, s};
      if (e > end.at) end = {parts.base, parts.endOffset, e};
      continue;
    }
    // An event reaching out of its clip counts with the clip's edge, and is compared with it: the
    // time beyond the edge would let a later-listed stream's event keep the clip edge as the
    // span's end although it ends after it.
    const LONGLONG clipStart = SumU(parts.base, parts.offset);
    const LONGLONG clipEnd = SumU(parts.base, parts.endOffset);
    ForEachSelectedIndex(evtSel, [&](int i) {
      CXTime s;
      CXTime e;
      GetEventTimes(stream, i, &s, &e, true);
      const LONGLONG su = s.GetUTicks();
      const LONGLONG eu = e.GetUTicks();
      const bool startClipped = su < parts.extentStart;
      const bool endClipped = eu > parts.extentEnd;
      if ((startClipped ? clipStart : su) < start.at) {
        start = startClipped ? Edge{parts.base, parts.offset, clipStart} : Edge{parts.base, s - parts.base, su};
      }
      if ((endClipped ? clipEnd : eu) > end.at) {
        end = endClipped ? Edge{parts.base, parts.endOffset, clipEnd} : Edge{parts.base, e - parts.base, eu};
      }
    });
  }
  if (!any) return false;
  if (RawStartU() < start.at) SetStart(start.base, start.offset);
  if (RawEndU() > end.at) SetEnd(end.base, end.offset);
  return true;
}

BOOL CTrkEvtSelection::ExtendTimeRange(CEvtSel* evtSel) {
  if (evtSel == nullptr || evtSel->IsEmpty() || evtSel->GetStream() == nullptr) return FALSE;
  CStream* stream = evtSel->GetStream();
  if (IsEffectChainEnvelope(stream)) return FALSE;
  ITimeConvert* converter = m_startBase.GetConverter();
  if (IsEventSelectionEmpty()) {
    SetStart(UTicksOn(converter, kMaxRangeUTicks), UTicksOn(converter, 0));
    SetEnd(UTicksOn(converter, -kMaxRangeUTicks), UTicksOn(converter, 0));
  }
  const LONGLONG oldStart = StartU();
  const LONGLONG oldEnd = EndU();
  const ClipParts parts = PartsOf(stream);
  if (evtSel->IsWholeStreamSelected()) {
    if (SumU(parts.base, parts.offset) < StartU()) SetStart(parts.base, parts.offset);
    if (SumU(parts.base, parts.endOffset) > EndU()) SetEnd(parts.base, parts.endOffset);
  } else {
    ForEachSelectedIndex(evtSel, [&](int i) {
      CXTime s;
      CXTime e;
      GetEventTimes(stream, i, &s, &e, true);
      const LONGLONG su = s.GetUTicks();
      const LONGLONG eu = e.GetUTicks();
      if (su >= parts.extentEnd || eu <= parts.extentStart) return;
      if (eu > EndU()) SetEnd(parts.base, eu > parts.extentEnd ? parts.endOffset : e - parts.base);
      if (su < StartU()) SetStart(parts.base, su < parts.extentStart ? parts.offset : s - parts.base);
    });
  }
  if (StartU() == kMaxRangeUTicks) SetStart(parts.base, parts.offset);
  if (EndU() == -kMaxRangeUTicks) SetEnd(parts.base, parts.endOffset);
  return StartU() != oldStart || EndU() != oldEnd ? TRUE : FALSE;
}

// ---- events and clips ----------------------------------------------------------------------

BOOL CTrkEvtSelection::SelectEvent(CStream* stream, int index) {
  // An index the stream does not hold would be read past its events.
  if (!IsEventIndex(stream, index)) return FALSE;
  const BOOL wasEmpty = IsEventSelectionEmpty();
  CEvtSel* evtSel = GetEvtSel(stream);
  if (evtSel == nullptr || !evtSel->GetRanges().AddRange(index, index + 1)) return FALSE;
  if (evtSel->IsWholeStreamSelected()) {
    UpdateRangeForWholeStream(stream, wasEmpty);
    return TRUE;
  }
  // A pending shrink takes events at their clip's edges, a widening takes them whole, so the
  // shrink comes first.
  ResolveRange();
  LONGLONG su = 0;
  LONGLONG eu = 0;
  if (m_startBase.GetConverter() != nullptr && m_endBase.GetConverter() != nullptr &&
      m_startOffset.GetConverter() != nullptr && m_endOffset.GetConverter() != nullptr &&
      PlainEventUTicks(stream, index, &su, &eu)) {
    // Every part holds UTicks: the edges are set as values, without building times.
    const XTimeValue base = stream->GetStart().GetValue();
    auto offsetTo = [&](LONGLONG at) {
      return XTimeValue::FromUTicks(static_cast<LONGLONG>(static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(base.UTicks())));
    };
    if (wasEmpty || su < RawStartU()) {
      m_startBase.SetValue(base);
      m_startOffset.SetValue(offsetTo(su));
    }
    if (wasEmpty || eu > RawEndU()) {
      m_endBase.SetValue(base);
      m_endOffset.SetValue(offsetTo(eu));
    }
    return TRUE;
  }
  CXTime s;
  CXTime e;
  GetEventTimes(stream, index, &s, &e, true);
  const CXTime base = stream->GetStart();
  if (wasEmpty) {
    SetStart(base, s - base);
    SetEnd(base, e - base);
    return TRUE;
  }
  if (s.GetUTicks() < RawStartU()) SetStart(base, s - base);
  if (e.GetUTicks() > RawEndU()) SetEnd(base, e - base);
  return TRUE;
}

BOOL CTrkEvtSelection::DeselectEvent(CStream* stream, int index) {
  if (!IsEventIndex(stream, index)) return FALSE;
  CEvtSel* evtSel = GetEvtSel(stream);
  if (evtSel == nullptr) return FALSE;
  bool recalc = false;
  if (!evtSel->IsEmpty()) {
    const int kind = stream->GetChildAt(index)->GetKind();
    recalc = kind == CEvent::kAudio || kind == CEvent::kShape || index == evtSel->GetFirstIndex() ||
             index == evtSel->GetLastIndex() || evtSel->IsWholeStreamSelected();
  }
  if (m_nDeferRange == 0) {
    if (!evtSel->GetRanges().RemoveRange(index, index + 1)) return FALSE;
    if (recalc) RecalcTimeRange();
    return TRUE;
  }
  // Deferred: a run of shrinks at edges ends where one shrink to the events left ends. A middle
  // event or the last one selected anywhere would not shrink now, so a pending shrink is resolved
  // before them.
  if (m_bRangeStale && (!recalc || IsOnlySelectedEvent(evtSel, index))) ResolveRange();
  if (!evtSel->GetRanges().RemoveRange(index, index + 1)) return FALSE;
  if (!recalc || IsFilterActive() || IsEventSelectionEmpty()) return TRUE;
  if (m_tracks.GetCount() > 0) {
    CSet<int> tracksWithEvents(16);
    CollectTracksWithEvents(&tracksWithEvents);
    PruneTrackSet(tracksWithEvents);
  }
  m_bRangeStale = true;
  return TRUE;
}

bool CTrkEvtSelection::IsOnlySelectedEvent(CEvtSel* evtSel, int index) {
  if (evtSel->GetFirstIndex() != index || evtSel->GetLastIndex() != index) return false;
  for (int n = 0; n < m_evtSels.GetCount(); ++n) {
    if (m_evtSels.GetItem(n) != evtSel && !m_evtSels.GetItem(n)->IsEmpty()) return false;
  }
  return true;
}

CTrkEvtSelection::CDeferredRange::CDeferredRange(CTrkEvtSelection* selection) : m_pSelection(selection) {
  if (m_pSelection != nullptr) ++m_pSelection->m_nDeferRange;
}

CTrkEvtSelection::CDeferredRange::~CDeferredRange() {
  if (m_pSelection == nullptr || --m_pSelection->m_nDeferRange > 0) return;
  m_pSelection->ResolveRange();
}

BOOL CTrkEvtSelection::SelectAllEvents(CStream* stream) {
  const BOOL wasEmpty = IsEventSelectionEmpty();
  CEvtSel* evtSel = GetEvtSel(stream);
  if (evtSel == nullptr) return TRUE;
  const int count = stream->GetEventCount();
  if (count > 0) evtSel->GetRanges().AddRange(0, count);
  UpdateRangeForWholeStream(stream, wasEmpty);
  return TRUE;
}

BOOL CTrkEvtSelection::DeselectAllEvents(CStream* stream) {
  CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr) return TRUE;
  const ClipParts parts = PartsOf(stream);
  const bool overlapped = parts.extentStart < EndU() && parts.extentEnd >= StartU();
  evtSel->GetRanges().SetLength(0);
  if (overlapped) RecalcTimeRange();
  return TRUE;
}

std::vector<CStream*> CTrkEvtSelection::EnvelopesWithClip(CStream* stream) {
  std::vector<CStream*> out;
  CKorvantaDoc* doc = GetDocument();
  if (doc == nullptr || !doc->GetSelectEnvelopesWithClips() || doc->GetEnvelopeManager() == nullptr) return out;
  for (CStream* envelope : doc->GetEnvelopeManager()->GetTrackEnvelopes(stream->GetTrack())) {
    if (envelope != nullptr && envelope->GetSeq() == GetSeq()) out.push_back(envelope);
  }
  return out;
}

BOOL CTrkEvtSelection::SelectClip(CStream* stream) {
  for (CStream* s : ClipStreamsOf(stream)) SelectAllEvents(s);
  CXTime extentStart;
  CXTime extentEnd;
  GetClipExtent(stream, &extentStart, &extentEnd);
  for (CStream* envelope : EnvelopesWithClip(stream)) {
    if (CEvtSel* evtSel = GetEvtSel(envelope)) evtSel->SelectTimeRange(&extentStart, &extentEnd);
  }
  return TRUE;
}

BOOL CTrkEvtSelection::DeselectClip(CStream* stream) {
  for (CStream* s : ClipStreamsOf(stream)) DeselectAllEvents(s);
  CXTime extentStart;
  CXTime extentEnd;
  GetClipExtent(stream, &extentStart, &extentEnd);
  for (CStream* envelope : EnvelopesWithClip(stream)) {
    CEvtSel* evtSel = FindEvtSel(envelope);
    if (evtSel == nullptr) continue;
    std::vector<int> inside;
    ForEachSelectedIndex(evtSel, [&](int i) {
      CXTime s;
      CXTime e;
      GetEventTimes(envelope, i, &s, &e, true);
      if (e.GetUTicks() > extentStart.GetUTicks() && s.GetUTicks() < extentEnd.GetUTicks()) inside.push_back(i);
    });
    for (int i : inside) DeselectEvent(envelope, i);
  }
  return TRUE;
}

// ---- tracks and the whole selection --------------------------------------------------------

void CTrkEvtSelection::SelectTrack(int track, BOOL select) {
  CTrack* t = GetSeq()->GetTrack(track);
  if (t == nullptr) return;
  m_tracks.Remove(track);
  ITimeConvert* converter = m_startBase.GetConverter();
  if (select && StartU() == EndU()) {
    SetStart(UTicksOn(converter, 0), UTicksOn(converter, 0));
    SetEnd(UTicksOn(converter, SequenceEndPlusOne()), UTicksOn(converter, 0));
  }
  CXTime start;
  CXTime end;
  GetStartTime(start);
  GetEndTime(end);
  KVArray<CStream*>* streams = t->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CEvtSel* evtSel = GetEvtSel(streams->GetItem(i));
    if (evtSel == nullptr) continue;
    if (select) {
      evtSel->SelectTimeRange(&start, &end);
    } else {
      evtSel->GetRanges().SetLength(0);
    }
  }
  if (select) m_tracks.Add(track);
}

void CTrkEvtSelection::DeselectAll() {
  while (m_evtSels.GetCount() > 0) RemoveEvtSelAt(m_evtSels.GetCount() - 1);
  m_tracks.RemoveAll();
  ITimeConvert* converter = m_startBase.GetConverter();
  const LONGLONG now = GetSeq()->GetNowTime().GetUTicks();
  SetStart(UTicksOn(converter, now), UTicksOn(converter, 0));
  SetEnd(UTicksOn(converter, now), UTicksOn(converter, 0));
}

void CTrkEvtSelection::SelectAll(const CTypedCollection<CTrack*>* tracks) {
  EnsureEvtSels(tracks);
  CSet<int> indices(16);
  for (int t = 0; tracks != nullptr && t < tracks->GetCount(); ++t) {
    if (CTrack* track = tracks->GetItem(t)) indices.Add(track->GetId());
  }
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CStream* stream = m_evtSels.GetKeyAt(i);
    const int count = stream->GetEventCount();
    if (count > 0 && indices.Contains(TrackIndexOf(stream))) m_evtSels.GetItem(i)->GetRanges().AddRange(0, count);
  }
  for (int i = 0; i < indices.GetCount(); ++i) m_tracks.Add(indices.GetAt(i));
  ITimeConvert* converter = m_startBase.GetConverter();
  SetStart(UTicksOn(converter, 0), UTicksOn(converter, 0));
  SetEnd(UTicksOn(converter, SequenceEndPlusOne()), UTicksOn(converter, 0));
}

void CTrkEvtSelection::SelectAllTracks() { SelectAll(GetSeq()->GetChildren()); }

void CTrkEvtSelection::SelectTracksOfFocusView() {
  CBaseAppView* view = CBaseAppView::GetFocusView();
  if (view == nullptr || view == FindTrackView(m_pDocument)) return;
  const std::vector<int> ids = view->GetTrackIds();
  m_tracks.RemoveAll();
  for (int i = 0; i < m_evtSels.GetCount(); ++i) m_evtSels.GetItem(i)->GetRanges().SetLength(0);
  for (int id : ids) {
    CTrack* track = GetSeq()->GetTrack(id);
    if (track == nullptr) return;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      CEvtSel* evtSel = GetEvtSel(stream);
      if (evtSel == nullptr) return;
      if (stream->GetEventCount() > 0) evtSel->GetRanges().AddRange(0, stream->GetEventCount());
    }
    m_tracks.Add(id);
  }
}

void CTrkEvtSelection::SelectTimeRange(const CXTime* from, const CXTime* thru) {
  EnsureEvtSels(GetSeq()->GetChildren());
  CSet<int> tracks(16);
  TracksInUse(&tracks);
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (tracks.Contains(TrackIndexOf(m_evtSels.GetKeyAt(i)))) m_evtSels.GetItem(i)->SelectTimeRange(from, thru);
  }
  SetTimeRange(from, thru, FALSE);
}

void CTrkEvtSelection::SelectLinkedCopies() {
  CStream* first = nullptr;
  for (int i = 0; i < m_evtSels.GetCount() && first == nullptr; ++i) {
    if (IsStreamInSelection(m_evtSels.GetKeyAt(i))) first = m_evtSels.GetKeyAt(i);
  }
  if (first == nullptr || first->GetSharers().GetCount() < 2) return;
  std::vector<CStream*> copies;
  const CSet<CStream*>& sharers = first->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) copies.push_back(sharers.GetAt(i));
  for (CStream* copy : copies) {
    if (copy != first && copy->GetSeq() == GetSeq() && !IsStreamInSelection(copy)) SelectAllEvents(copy);
  }
}

// ---- the filter ----------------------------------------------------------------------------

void SetSelectFilter(ISelectFilter* filter) { g_selectFilter = filter; }
ISelectFilter* GetSelectFilter() { return g_selectFilter; }

void CTrkEvtSelection::SetFilterActive(BOOL active) { g_filterActive = active ? 1 : 0; }
BOOL CTrkEvtSelection::IsFilterActive() { return g_filterActive != 0 ? TRUE : FALSE; }
BOOL CTrkEvtSelection::MatchesSelectFilter(const CEvent* event, CSeq* seq) {
  return g_selectFilter == nullptr || g_selectFilter->Matches(event, seq) ? TRUE : FALSE;
}

void CTrkEvtSelection::SelectByFilter() {
  if (g_selectFilter == nullptr) return;
  const std::string format = kv::FindStringResource(nullptr, kFilterTitleId).value_or("Event-Filter - %s");
  const std::string name = kv::FindStringResource(nullptr, kSelectSomeId).value_or("Einige ausw\u00e4hlen");
  CString title;
  title.Format(format.c_str(), name.c_str());
  if (!g_selectFilter->Edit(GetDocument(), GetSeq(), title.GetString())) return;
  for (int n = 0; n < m_evtSels.GetCount(); ++n) {
    CStream* stream = m_evtSels.GetKeyAt(n);
    CEvtSel* evtSel = m_evtSels.GetItem(n);
    std::vector<int> failing;
    ForEachSelectedIndex(evtSel, [&](int i) {
      const CEvent copy = stream->GetEventCopy(i);
      if (!MatchesSelectFilter(&copy, GetSeq())) failing.push_back(i);
    });
    for (int i : failing) evtSel->GetRanges().RemoveRange(i, i + 1);
  }
  if (GetDocument() != nullptr && GetDocument()->GetDocSelection() != nullptr) {
    GetDocument()->GetDocSelection()->NotifyChanged(nullptr);
  }
}

void CTrkEvtSelection::ApplyEventFilter() {
  if (IsEventSelectionEmpty()) return;
  const LONGLONG start = StartU();
  const LONGLONG end = EndU();
  for (int n = 0; n < m_evtSels.GetCount(); ++n) {
    CStream* stream = m_evtSels.GetKeyAt(n);
    if (!IsTrackSelected(TrackIndexOf(stream))) continue;
    CEvtSel* evtSel = m_evtSels.GetItem(n);
    const int count = stream->GetEventCount();
    int first = count;
    int last = count;
    for (int i = 0; i < count; ++i) {
      LONGLONG at = 0;
      stream->GetEventAtUTicks(i, &at);
      if (first == count && at >= start) first = i;
      if (at > end) {
        last = i;
        break;
      }
    }
    for (int i = 0; i < count; ++i) {
      const CEvent copy = stream->GetEventCopy(i);
      const bool passes = MatchesSelectFilter(&copy, GetSeq()) != FALSE;
      if (evtSel->Contains(i)) {
        if (!passes) evtSel->GetRanges().RemoveRange(i, i + 1);
      } else if (passes && i >= first && i < last) {
        evtSel->GetRanges().AddRange(i, i + 1);
      }
    }
  }
}

// ---- track hints ---------------------------------------------------------------------------

void CTrkEvtSelection::RemoveTrack(int track) {
  m_tracks.Remove(track);
  for (int i = m_evtSels.GetCount() - 1; i >= 0; --i) {
    if (TrackIndexOf(m_evtSels.GetKeyAt(i)) == track) RemoveEvtSelAt(i);
  }
  RecalcTimeRange();
}

BOOL CTrkEvtSelection::ShiftTrackIndices(int position, int delta) {
  CSet<int> shifted(16);
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    const int index = m_tracks.GetAt(i);
    if (!shifted.Add(index < position ? index : index + delta, TRUE)) return FALSE;
  }
  m_tracks.RemoveAll();
  for (int i = 0; i < shifted.GetCount(); ++i) m_tracks.Add(shifted.GetAt(i));
  return TRUE;
}

void CTrkEvtSelection::RemapTrackIndices(const kv::hint::TrackRemapTable& table) {
  CSet<int> mapped(16);
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    if (m_tracks.Contains(i)) mapped.Add(table[static_cast<std::size_t>(i)]);
  }
  m_tracks.RemoveAll();
  for (int i = 0; i < mapped.GetCount(); ++i) m_tracks.Add(mapped.GetAt(i));
}

// ---- snapshot support ----------------------------------------------------------------------

CSelection* CTrkEvtSelection::Clone(CSeq* seq) {
  std::unique_ptr<CTrkEvtSelection> copy(new (std::nothrow) CTrkEvtSelection(seq, GetDocument()));
  if (copy == nullptr) return nullptr;
  for (int i = 0; i < m_tracks.GetCount(); ++i) copy->m_tracks.Add(m_tracks.GetAt(i));
  ResolveRange();
  copy->SetStart(m_startBase, m_startOffset);
  copy->SetEnd(m_endBase, m_endOffset);
  copy->m_bPendingRecalc = m_bPendingRecalc;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CStream* stream = m_evtSels.GetKeyAt(i);
    std::unique_ptr<CEvtSel> evtSel(m_evtSels.GetItem(i)->Clone());
    if (evtSel == nullptr || !stream->AdviseStreamSink(copy.get())) return nullptr;
    if (!copy->m_evtSels.Add(stream, evtSel.get())) {
      copy->StopObserving(stream);
      return nullptr;
    }
    evtSel.release();
  }
  return copy.release();
}

BOOL CTrkEvtSelection::PrepareSnapshot(CDuperSwapper** snapshotOut, CSelection** workingOut) {
  CDuperSwapper* snapshot = CDuperSwapper::Create(GetSeq(), this);
  for (int i = m_evtSels.GetCount() - 1; i >= 0; --i) {
    if (m_evtSels.GetKeyAt(i)->GetSeq() != GetSeq()) RemoveEvtSelAt(i);
  }
  if (snapshot == nullptr) return FALSE;
  std::unique_ptr<CTrkEvtSelection> working(new (std::nothrow) CTrkEvtSelection(snapshot->GetWorkingSeq(), GetDocument()));
  auto fail = [&] {
    working.reset();
    snapshot->Release();
    return FALSE;
  };
  if (working == nullptr) return fail();
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    working->m_tracks.Add(m_tracks.GetAt(i));
    CTrack* track = GetSeq()->GetTrack(m_tracks.GetAt(i));
    if (track == nullptr || snapshot->DupeTrack(track) == nullptr) return fail();
  }
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CEvtSel* evtSel = m_evtSels.GetItem(i);
    if (evtSel->IsEmpty()) continue;
    CStream* duplicate = snapshot->DupeStream(m_evtSels.GetKeyAt(i));
    if (duplicate == nullptr || working->CreateEvtSel(duplicate, &evtSel->GetRanges()) == nullptr) return fail();
  }
  ResolveRange();
  working->SetStart(m_startBase, m_startOffset);
  working->SetEnd(m_endBase, m_endOffset);
  *snapshotOut = snapshot;
  *workingOut = working.release();
  return TRUE;
}

void CTrkEvtSelection::ReplaceStream(CStream* oldStream, CStream* newStream) {
  if (oldStream == newStream || newStream == nullptr) return;
  CEvtSel* evtSel = GetEvtSel(oldStream);
  if (evtSel == nullptr) return;
  RemoveEvtSel(newStream);
  StopObserving(oldStream);
  m_evtSels.RemoveKey(oldStream);
  evtSel->ReplaceStream(oldStream, newStream);
  if (!newStream->AdviseStreamSink(this) || !m_evtSels.Add(newStream, evtSel)) {
    StopObserving(newStream);
    delete evtSel;
  }
}

bool CTrkEvtSelection::AdoptEvtSel(CEvtSel* evtSel, CStream* stream) {
  if (!stream->AdviseStreamSink(this)) return false;
  if (!m_evtSels.Add(stream, evtSel)) {
    StopObserving(stream);
    return false;
  }
  evtSel->MoveToStream(stream);
  return true;
}

void CTrkEvtSelection::ExchangeStreamSelection(CSelection* otherBase, CStream* stream, CStream* second,
                                               BOOL updateRange) {
  auto* other = dynamic_cast<CTrkEvtSelection*>(otherBase);
  if (other == nullptr || stream == nullptr) return;
  if (second != nullptr) {
    CStream* mineOn = stream;
    CStream* theirsOn = second;
    CEvtSel* mine = FindEvtSel(mineOn);
    CEvtSel* theirs = other->FindEvtSel(theirsOn);
    if (mine == nullptr && theirs == nullptr) {
      mineOn = second;
      theirsOn = stream;
      mine = FindEvtSel(mineOn);
      theirs = other->FindEvtSel(theirsOn);
    }
    if (mine != nullptr && theirs != nullptr) {
      mine->SwapWith(theirs, stream, second, 0);
      if (updateRange) {
        if (ExtendTimeRange(mine)) m_bPendingRecalc = 1;
        if (other->ExtendTimeRange(theirs)) other->m_bPendingRecalc = 1;
      }
    } else if (mine != nullptr) {
      StopObserving(mineOn);
      m_evtSels.RemoveKey(mineOn);
      if (!other->AdoptEvtSel(mine, theirsOn)) {
        delete mine;
        return;
      }
      if (updateRange && other->ExtendTimeRange(mine)) other->m_bPendingRecalc = 1;
    } else if (theirs != nullptr) {
      other->StopObserving(theirsOn);
      other->m_evtSels.RemoveKey(theirsOn);
      if (!AdoptEvtSel(theirs, mineOn)) {
        delete theirs;
        return;
      }
      if (updateRange && ExtendTimeRange(theirs)) m_bPendingRecalc = 1;
    }
    return;
  }
  CTrkEvtSelection* from = this;
  CTrkEvtSelection* to = other;
  CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr) {
    std::swap(from, to);
    evtSel = from->FindEvtSel(stream);
  }
  if (evtSel == nullptr) return;
  if (updateRange) {
    const ClipParts parts = PartsOf(stream);
    if (parts.extentStart < from->EndU() && parts.extentEnd > from->StartU()) from->m_bPendingRecalc = 1;
    if (to->ExtendTimeRange(evtSel)) to->m_bPendingRecalc = 1;
  }
  to->CreateEvtSel(stream, &evtSel->GetRanges());
  from->RemoveEvtSel(stream);
}

void CTrkEvtSelection::SwapTimeRange(CSelection* otherBase) {
  auto* other = dynamic_cast<CTrkEvtSelection*>(otherBase);
  if (other == nullptr) return;
  ResolveRange();
  other->ResolveRange();
  auto swapOne = [](CXTime& mine, CXTime& theirs) {
    if (theirs.IsUTicks()) {
      const LONGLONG a = mine.GetUTicks();
      const LONGLONG b = theirs.GetUTicks();
      mine.SetUTicks(b);
      theirs.SetUTicks(a);
    } else {
      const REFERENCE_TIME a = mine.GetRefTime();
      const REFERENCE_TIME b = theirs.GetRefTime();
      mine.SetSeconds(static_cast<double>(b) * 1e-7);
      theirs.SetSeconds(static_cast<double>(a) * 1e-7);
    }
  };
  swapOne(m_startBase, other->m_startBase);
  swapOne(m_startOffset, other->m_startOffset);
  swapOne(m_endBase, other->m_endBase);
  swapOne(m_endOffset, other->m_endOffset);
}

// ---- the holder ----------------------------------------------------------------------------

CDocSelection::CDocSelection(CKorvantaDoc* document)
    : m_pSelection(std::make_unique<CTrkEvtSelection>(document != nullptr ? document->GetSeq() : nullptr, document)) {}

CDocSelection::~CDocSelection() = default;

void CDocSelection::RecordState(CTrkEvtSelection* selection) {
  m_old = m_new;
  m_new = {};
  if (selection == nullptr) return;
  CXTime t;
  m_new.start = selection->GetStartTime(t).GetUTicks();
  m_new.end = selection->GetEndTime(t).GetUTicks();
  CTypedCollection<CTrack*>* tracks = selection->GetSeq()->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    if (track != nullptr && selection->IsTrackSelectedEx(track->GetId(), FALSE)) m_new.tracks.push_back(track->GetId());
  }
}

void CDocSelection::NotifyChanged(CView* sender) {
  RecordState(m_pSelection.get());
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(m_pSelection->GetSeq());
  if (doc == nullptr) return;
  auto change = std::make_shared<kv::hint::SelectionChange>();
  change->oldState = m_old;
  change->newState = m_new;
  doc->NotifyViews(sender, kv::hint::kSelectionChanged, std::shared_ptr<const kv::hint::SelectionChange>(change));
}

int CDocSelection::OnUpdate(int hint, const kv::hint::Payload& payload) {
  if (hint == kv::hint::kTrackRemoved) {
    if (const LONG* value = std::get_if<LONG>(&payload)) m_pSelection->RemoveTrack(static_cast<int>(*value));
  } else if (hint == kv::hint::kTracksShifted) {
    if (const LONG* value = std::get_if<LONG>(&payload)) {
      const auto bits = static_cast<std::uint32_t>(*value);
      m_pSelection->ShiftTrackIndices(static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16));
    }
  } else if (hint == kv::hint::kTracksReordered) {
    if (const auto* table = std::get_if<std::shared_ptr<const kv::hint::TrackRemapTable>>(&payload)) {
      if (*table != nullptr) m_pSelection->RemapTrackIndices(**table);
    }
  }
  return 0;
}

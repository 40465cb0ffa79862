// Apply trimming: the hidden parts of the selected clips deleted for good.
#include <algorithm>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/doccmds/clipcmds.h"
#include "midi/transportedit.h"

namespace {

// One unit of the time form: 1 UTick, or 100 ns for a time kept in seconds.
CXTime OneUnit(const CXTime& form) {
  CXTime unit(form.GetConverter());
  if (form.IsSeconds()) {
    unit.SetSeconds(1e-7);
  } else {
    unit.SetUTicks(1);
  }
  return unit;
}

// The stream's own event store; false when the copy cannot be made.
bool OwnStore(CStream* stream) { return stream->Unlink() != 0; }

// The event's time as the stream stores it, relative to the stream's start (as a placed event
// would be kept).
CXTime RelativeTo(CStream* stream, const CXTime& absolute) {
  const CXTime& start = stream->GetStart();
  CXTime relative(stream->GetTimeConverter());
  if (stream->GetStartOffset().IsUTicks()) {
    relative.SetUTicks(absolute.GetUTicks() - start.GetUTicks());
  } else {
    relative.SetSamples((absolute - start).GetSamples(&start, 0), 0);
  }
  return relative;
}

// Cuts the audio outside [t0, t1) from the first event; false when a delete is refused. With
// `kept` the stream's audio event as it was goes there, otherwise it is freed.
bool CutAudio(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right, CEvent* kept) {
  if (stream->GetEventCount() == 0) return true;
  int s0 = 0;
  const CEvent* first = stream->GetEventSampleRange(0, &s0, nullptr);
  if (first == nullptr || first->GetAudEvent() == nullptr) return true;
  // A clone shares the audio's regions: the deletes copy no samples, and the stream takes the
  // clone as it is.
  CEvent copy(*first);
  CAudEvent* audio = copy.GetAudEvent();
  const LONGLONG duration = audio->GetDuration();
  if (right) {
    const LONGLONG from = t1.GetSamples(nullptr, 0) - s0;
    if (from != duration && (from < 0 || from > duration || !audio->Delete(static_cast<LONG>(from), static_cast<LONG>(duration))))
      return false;
  }
  if (left) {
    const LONGLONG cut = t0.GetSamples(nullptr, 0) - s0;
    if (cut != 0) {
      if (cut < 0 || cut > audio->GetDuration() || !audio->Delete(0, static_cast<LONG>(cut))) return false;
      copy.SetTimeSamples(stream->GetSeq(), s0 + cut);
      copy.SetXTimeRaw(RelativeTo(stream, CXTime(stream->GetTimeConverter(), copy.GetRawTime())));
    }
  }
  if (kept != nullptr) {
    stream->ExchangeEventAt(0, copy);
    *kept = std::move(copy);
  } else {
    stream->SetEventAt(0, std::move(copy));
  }
  return true;
}

// Envelope segments before t0 (left) or from t1 on (right) go; the segment across the edge is
// split there.
void CutEnvelope(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right) {
  if (left) {
    const int i = stream->FindEventAtTimeEx(&t0, 0);
    if (i >= 0 && i < stream->GetEventCount()) {
      CEvent rest = stream->GetEventCopy(i);
      CEvent before;
      rest.SplitAt(&before, t0);
      stream->RemoveEvents(0, i + 1, 0);
      if (rest.GetKind() != CEvent::kNone) stream->InsertEvent(0, &rest);
    }
  }
  if (right) {
    const int j = stream->FindEventAtTimeEx(&t1, 0);
    const int n = stream->GetEventCount();
    if (j >= 0 && j < n) {
      CEvent rest = stream->GetEventCopy(j);
      CEvent before;
      rest.SplitAt(&before, t1);
      stream->RemoveEvents(j, n - j, 0);
      if (before.GetKind() != CEvent::kNone) stream->InsertEvent(j, &before);
    }
  }
}

// MIDI events before t0 (left; the clip then starts at t0 without offset, every event keeping its
// time) or after the last one before t1 (right) go.
void CutMidi(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right) {
  if (left) {
    const int i = stream->FindEventAtTimeEx(&t0, 0);
    if (i >= 0 && i < stream->GetEventCount()) {
      stream->RemoveEvents(0, i + 1, 0);
      const CXTime start(stream->GetStart());
      stream->ShiftEvents(-(t0.GetUTicks() - start.GetUTicks()));
      CXTime newStart(t0);
      newStart.ConvertToUTicks(nullptr);
      stream->SetStart(newStart);
      stream->SetStartOffset(CXTime(stream->GetTimeConverter(), XTimeUTicks{0}));
    }
  }
  if (right) {
    const int j = stream->FindEventAtTimeEx(&t1, 0);
    const int n = stream->GetEventCount();
    if (j >= 0 && j + 1 < n) stream->RemoveEvents(j + 1, n - j - 1, 0);
  }
}

}  // namespace

// The window is kept as its stored values: the stream reads only those when it is set back.
struct CCmdApplyTrimming::Trim {
  CStream* stream = nullptr;
  XTimeValue start, offset, length;
  CEvent event;
  bool hasEvent = false;
};

CCmdApplyTrimming::CCmdApplyTrimming() { m_bSwapFlag = FALSE; }
CCmdApplyTrimming::~CCmdApplyTrimming() = default;

BOOL CCmdApplyTrimming::Execute(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (sel == nullptr || sel->GetSeq() == nullptr) return CCommand::Execute(selection);
  ReleaseSnapshot();
  m_kept.clear();
  m_pSeq = sel->GetSeq();
  ITransportControl& transport = kv::transport::Control();
  const bool restartRecording = transport.IsRecording() != FALSE;
  if (restartRecording) transport.StopRecording();
  bool done = false;
  {
    CTransportEditGuard guard(m_pSeq);
    m_bInPlace = true;
    m_bNeedsCopies = false;
    done = DoIt(selection) != FALSE;
    m_bInPlace = false;
    // A failed walk leaves the project as it found it.
    if (!done) ExchangeKept();
  }
  if (restartRecording) transport.StartRecording();
  if (!done) {
    m_kept.clear();
    return m_bNeedsCopies ? CCommand::Execute(selection) : FALSE;
  }
  m_state = kDone;
  NotifyKept();
  return TRUE;
}

BOOL CCmdApplyTrimming::Undo() { return m_pSnapshot != nullptr ? CCommand::Undo() : Trade(kDone, kUndone); }

BOOL CCmdApplyTrimming::Redo() { return m_pSnapshot != nullptr ? CCommand::Redo() : Trade(kUndone, kDone); }

BOOL CCmdApplyTrimming::Trade(State from, State to) {
  if (m_state != from) return FALSE;
  {
    CTransportEditGuard guard(m_pSeq);
    ExchangeKept();
  }
  m_state = to;
  NotifyKept();
  return TRUE;
}

bool CCmdApplyTrimming::Keep(CStream* stream) {
  if (!m_bInPlace) return true;
  // The walk meets each clip once: a clip already kept is the last one.
  if (!m_kept.empty() && m_kept.back().stream == stream) return true;
  // Linked clips, envelopes and MIDI need their working copies.
  if (stream->GetContentType() != CStream::kContentAudio || stream->GetEventCount() != 1 ||
      stream->GetSharers().GetCount() > 1) {
    m_bNeedsCopies = true;
    return false;
  }
  Trim& trim = m_kept.emplace_back();
  trim.stream = stream;
  trim.start = stream->GetStart().GetValue();
  trim.offset = stream->GetStartOffset().GetValue();
  trim.length = stream->GetLength().GetValue();
  return true;
}

void CCmdApplyTrimming::ExchangeKept() {
  for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
    CStream* stream = it->stream;
    const XTimeValue start = stream->GetStart().GetValue();
    const XTimeValue offset = stream->GetStartOffset().GetValue();
    const XTimeValue length = stream->GetLength().GetValue();
    if (start.bits != it->start.bits) stream->SetStart(CXTime(stream->GetTimeConverter(), it->start));
    if (offset.bits != it->offset.bits) stream->SetStartOffset(CXTime(stream->GetTimeConverter(), it->offset));
    if (length.bits != it->length.bits) stream->SetLength(CXTime(stream->GetTimeConverter(), it->length));
    it->start = start;
    it->offset = offset;
    it->length = length;
    if (it->hasEvent) stream->ExchangeEventAt(0, it->event);
  }
}

void CCmdApplyTrimming::NotifyKept() {
  CKorvantaDoc* document = CKorvantaDoc::FromSeq(m_pSeq);
  if (document == nullptr) return;
  // One notice a track, in track order: the walk meets the clips in the selection's order, which
  // follows where they live in memory.
  std::vector<int> told;
  told.reserve(m_kept.size());
  for (const Trim& trim : m_kept) {
    if (const CTrack* track = trim.stream->GetTrack()) told.push_back(track->GetId());
  }
  std::sort(told.begin(), told.end());
  told.erase(std::unique(told.begin(), told.end()), told.end());
  for (const int id : told) document->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(id));
}

BOOL CCmdApplyTrimming::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  m_rangeOf = nullptr;
  m_selStart.reset();
  m_selEnd.reset();
  // The envelopes first: an audio or MIDI clip that goes takes its envelopes with it. An
  // envelope keeps its absolute times, so it stays in line with the trimmed audio.
  const bool done = working->ForEachSelectedStream(this, TRUE, kKindEnvelopes) != 0 &&
                    working->ForEachSelectedStream(this, TRUE, kKindNoEnvelopes) != 0;
  return done ? TRUE : FALSE;
}

void CCmdApplyTrimming::RemoveClip(CStream* stream) {
  if (stream->GetContentType() != CStream::kContentEnvelope) {
    std::vector<CStream*> others;
    const KVArray<CStream*>& streams = stream->GetClipStreams();
    for (int i = 0; i < streams.GetCount(); ++i) {
      if (streams.GetItem(i) != stream) others.push_back(streams.GetItem(i));
    }
    for (CStream* other : others) {
      (void)other->Unlink();
      ForgetStream(other);
      CStream::Destroy(other);
    }
  }
  ForgetStream(stream);
  CStream::Destroy(stream);
}

int CCmdApplyTrimming::Visit(CSelection* selection, CStream* stream) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (sel == nullptr) return kVisitStop;
  if (stream->IsGrooveClip() != 0 || stream->IsNonClipEnvelope()) return kVisitNext;
  const int content = stream->GetContentType();
  // The walk changes no selection: its range is read once per walk.
  if (m_rangeOf != sel || !m_selStart || !m_selEnd) {
    sel->GetStartTime(m_selStart.emplace());
    sel->GetEndTime(m_selEnd.emplace());
    m_rangeOf = sel;
  }
  const CXTime& selStart = *m_selStart;
  const CXTime& selEnd = *m_selEnd;
  // The window.
  const CXTime t0(stream->GetOffsetStart());
  const CXTime t1 = t0 + stream->GetLength();
  CXTime cs(stream->GetTimeConverter());
  stream->GetClipStart(&cs);
  const CXTime ee = stream->GetEventsEndTime(1, FALSE);

  bool left = !(selStart > t0) && t0 < selEnd;
  bool right = !(selStart > t1) && !(t1 > selEnd);
  // A clip selected whole has both edges trimmed; asked only when the range leaves one out.
  if (!(left && right) && sel->IsClipSelected(stream, TRUE) != 0) left = right = true;

  // Empty room before the contents: the window's start closes in on them.
  if (left && !(cs < t0) && !(cs > t1)) {
    if (!Keep(stream)) return kVisitStop;
    const CXTime room = cs - t0;
    CXTime offset(stream->GetStartOffset());
    CXTime length(stream->GetLength());
    offset.Add(room);
    length.Subtract(room);
    if (FAILED(stream->SetStartOffset(offset)) || FAILED(stream->SetLength(length))) return kVisitStop;
    if (stream->GetStartOffset().GetUTicks() > 0) {
      // The kept window does not bring moved events back.
      if (m_bInPlace) {
        m_bNeedsCopies = true;
        return kVisitStop;
      }
      const XTimeValue at = cs.GetValue();
      if (FAILED(stream->MoveStartKeepEvents(&at))) return kVisitStop;
    }
    left = false;
  }
  // Empty room after them: the end one unit after the last event.
  if (right && !(ee < t0) && !(ee > t1)) {
    if (ee < t1) {
      if (!Keep(stream)) return kVisitStop;
      CXTime cut = t1 - ee;
      CXTime length(stream->GetLength());
      cut = cut.InFormOf(length);
      cut.Subtract(OneUnit(length));
      length.Subtract(cut);
      if (FAILED(stream->SetLength(length))) return kVisitStop;
    }
    right = false;
  }
  if (!left && !right) return kVisitNext;

  // Nothing of the contents would stay: the clip goes with its envelopes.
  if ((left && right && stream->EventsFitClip()) || (left && !right && !(ee > t0)) || (right && !left && !(cs < t1))) {
    if (m_bInPlace) {
      m_bNeedsCopies = true;
      return kVisitStop;
    }
    if (!OwnStore(stream)) return kVisitStop;
    RemoveClip(stream);
    return kVisitRemoved;
  }

  if (!Keep(stream) || !OwnStore(stream)) return kVisitStop;
  if (content == CStream::kContentAudio) {
    Trim* trim = m_bInPlace ? &m_kept.back() : nullptr;
    if (!CutAudio(stream, t0, t1, left, right, trim != nullptr ? &trim->event : nullptr)) return kVisitStop;
    if (trim != nullptr) trim->hasEvent = true;
  } else if (content == CStream::kContentEnvelope) {
    CutEnvelope(stream, t0, t1, left, right);
  } else {
    CutMidi(stream, t0, t1, left, right);
  }
  return kVisitNext;
}

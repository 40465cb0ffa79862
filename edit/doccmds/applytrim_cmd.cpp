// Apply trimming: the hidden parts of the selected clips deleted for good.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/audclip.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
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

// Where the audio outside [t0, t1) is cut, in samples of the audio: [from, to) at the right
// edge, [0, cut) at the left.
struct AudioCuts {
  bool right = false;
  bool left = false;
  LONG from = 0, to = 0;
  LONG cut = 0;
};

// False when a cut falls outside the audio (the delete is refused).
bool PlanCuts(LONGLONG duration, LONGLONG s0, const CXTime& t0, const CXTime& t1, bool left, bool right,
              AudioCuts* cuts) {
  if (right) {
    const LONGLONG from = t1.GetSamples(nullptr, 0) - s0;
    if (from != duration) {
      if (from < 0 || from > duration) return false;
      cuts->right = true;
      cuts->from = static_cast<LONG>(from);
      cuts->to = static_cast<LONG>(duration);
      duration = from;
    }
  }
  if (left) {
    const LONGLONG cut = t0.GetSamples(nullptr, 0) - s0;
    if (cut != 0) {
      if (cut < 0 || cut > duration) return false;
      cuts->left = true;
      cuts->cut = static_cast<LONG>(cut);
    }
  }
  return true;
}

// The audio event starts `samples` (absolute) on, kept relative to the stream's start.
void MoveAudioStart(CStream* stream, CEvent* event, LONGLONG samples) {
  event->SetTimeSamples(stream->GetSeq(), samples);
  event->SetXTimeRaw(RelativeTo(stream, CXTime(stream->GetTimeConverter(), event->GetRawTime())));
}

// Cuts the planned audio from a clone of the stream's first event, which shares the audio's
// regions: the deletes copy no samples, and the stream takes the clone as it is. False when a
// delete is refused. With `kept` the stream's audio event as it was goes there, otherwise it is
// freed.
bool CutAudioCopy(CStream* stream, const CEvent& first, LONGLONG s0, const AudioCuts& cuts, CEvent* kept) {
  CEvent copy(first);
  CAudEvent* audio = copy.GetAudEvent();
  if (audio == nullptr) return false;
  if (cuts.right && !audio->Delete(cuts.from, cuts.to)) return false;
  if (cuts.left) {
    if (!audio->Delete(0, cuts.cut)) return false;
    MoveAudioStart(stream, &copy, s0 + cuts.cut);
  }
  if (kept != nullptr) {
    stream->ExchangeEventAt(0, copy);
    *kept = std::move(copy);
  } else {
    stream->SetEventAt(0, std::move(copy));
  }
  return true;
}

// Around an edit of a stream's first event where it is stored.
class CAudioEditInPlace {
 public:
  explicit CAudioEditInPlace(CStream* stream) : m_pStream(stream) { m_pStream->BeginEditEventAt(0); }
  ~CAudioEditInPlace() { m_pStream->EndEditEventAt(0); }
  CAudioEditInPlace(const CAudioEditInPlace&) = delete;
  CAudioEditInPlace& operator=(const CAudioEditInPlace&) = delete;

 private:
  CStream* m_pStream;
};

// Whether none of the stream's contents shows in [t0, t1): an envelope's segment that reaches into
// the window shows there although it starts before it.
bool NothingVisible(CStream* stream, const CXTime& t0, const CXTime& t1) {
  if (stream->GetContentType() != CStream::kContentEnvelope) return stream->EventsFitClip();
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    CXTime at(stream->GetTimeConverter());
    const CShapeEvent* shape = stream->GetEventAt(i, &at)->GetShape();
    CXTime end(at);
    if (shape != nullptr) end.Add(shape->GetDuration());
    if (at < t1 && (end > t0 || !(t0 > at))) return false;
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
// time) or after the last one before t1 (right) go. The clip's envelopes move with its start, so
// they take the trimmed time out at theirs and keep their times too; false when one of them
// cannot have a store of its own.
bool CutMidi(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right) {
  if (left) {
    const int i = stream->FindEventAtTimeEx(&t0, 0);
    if (i >= 0 && i < stream->GetEventCount()) {
      stream->RemoveEvents(0, i + 1, 0);
      const CXTime start(stream->GetStart());
      const LONGLONG trimmed = t0.GetUTicks() - start.GetUTicks();
      stream->ShiftEvents(-trimmed);
      const KVArray<CStream*>& streams = stream->GetClipStreams();
      for (int k = 0; k < streams.GetCount(); ++k) {
        CStream* other = streams.GetItem(k);
        if (other == stream || other->GetContentType() != CStream::kContentEnvelope) continue;
        if (!OwnStore(other)) return false;
        other->ShiftEvents(-trimmed);
      }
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
  return true;
}

}  // namespace

// The window is kept as its stored values: the stream reads only those when it is set back.
// The engine's clips are cut where they are stored, and the step keeps what the cuts took, the
// values they changed and the transients (which the cut clip has not: they lay where the audio
// was); other audio is cut on a clone and the event as it was kept.
struct CCmdApplyTrimming::Trim {
  CStream* stream = nullptr;
  XTimeValue start, offset, length;
  CEvent event;
  bool hasEvent = false;
  bool inPlace = false;
  AudioCuts cuts;
  CAudEventImp::DeletedRegions taken[2];  // the right cut's and the left cut's
  // The other state's event time, hot spot and anchor.
  XTimeValue time;
  LONG hotSpot = 0;
  LONG anchor = 0;
  std::vector<LONG> transients;

  // The planned cuts on the clip; false (the clip as it was) when one is refused.
  bool Cut(CAudClip* clip) {
    if (cuts.right && !clip->Delete(cuts.from, cuts.to, &taken[0])) return false;
    if (cuts.left && !clip->Delete(0, cuts.cut, &taken[1])) {
      if (cuts.right) clip->PutBack(&taken[0]);
      return false;
    }
    return true;
  }
  // What the cuts took, back in its place; false (the clip as it was) when memory is refused.
  bool PutBack(CAudClip* clip) {
    if (cuts.left && !clip->PutBack(&taken[1])) return false;
    if (cuts.right && !clip->PutBack(&taken[0])) {
      if (cuts.left) clip->Delete(0, cuts.cut, &taken[1]);
      return false;
    }
    return true;
  }
  // The event's time, hot spot and anchor trade places with the other state's.
  void ExchangeFields(CEvent* record, CAudClip* clip) {
    const XTimeValue t = record->GetRawTime();
    record->SetRawTime(time);
    time = t;
    const LONG h = clip->GetHotSpot();
    clip->SetHotSpot(hotSpot);
    hotSpot = h;
    const LONG a = clip->GetAnchorPoint();
    clip->RestoreAnchorPoint(anchor);
    anchor = a;
  }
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
    if (!done) ExchangeKept(true);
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
  bool done = false;
  {
    CTransportEditGuard guard(m_pSeq);
    done = ExchangeKept(to == kUndone);
  }
  if (!done) return FALSE;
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

bool CCmdApplyTrimming::ExchangeKept(bool back) {
  const int n = static_cast<int>(m_kept.size());
  for (int i = n - 1; i >= 0; --i) {
    if (ExchangeOne(m_kept[static_cast<std::size_t>(i)], back)) continue;
    // Memory refused: the clips already exchanged go back as well.
    for (int j = i + 1; j < n; ++j) ExchangeOne(m_kept[static_cast<std::size_t>(j)], !back);
    return false;
  }
  return true;
}

bool CCmdApplyTrimming::ExchangeOne(Trim& trim, bool back) {
  CStream* stream = trim.stream;
  const auto exchangeWindow = [&] {
    const XTimeValue start = stream->GetStart().GetValue();
    const XTimeValue offset = stream->GetStartOffset().GetValue();
    const XTimeValue length = stream->GetLength().GetValue();
    if (start.bits != trim.start.bits) stream->SetStart(CXTime(stream->GetTimeConverter(), trim.start));
    if (offset.bits != trim.offset.bits) stream->SetStartOffset(CXTime(stream->GetTimeConverter(), trim.offset));
    if (length.bits != trim.length.bits) stream->SetLength(CXTime(stream->GetTimeConverter(), trim.length));
    trim.start = start;
    trim.offset = offset;
    trim.length = length;
  };
  exchangeWindow();
  if (trim.hasEvent) stream->ExchangeEventAt(0, trim.event);
  if (!trim.inPlace) return true;
  bool done = false;
  {
    CAudioEditInPlace edit(stream);
    CEvent* record = stream->GetChildAt(0);
    CAudClip* clip = CAudClip::From(record->GetAudEvent());
    if (clip != nullptr) done = ExchangeInPlace(trim, record, clip, back);
  }
  if (!done) exchangeWindow();
  return done;
}

bool CCmdApplyTrimming::ExchangeInPlace(Trim& trim, CEvent* record, CAudClip* clip, bool back) {
  CArray<LONG, LONG>& transients = *clip->GetTransientArray();
  const auto count = static_cast<INT_PTR>(trim.transients.size());
  if (!back) {
    if (!trim.Cut(clip)) return false;
    transients.RemoveAll();
  } else {
    if (count > 0) {
      try {
        transients.SetSize(count);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    if (!trim.PutBack(clip)) {
      transients.RemoveAll();
      return false;
    }
    if (count > 0) std::copy(trim.transients.begin(), trim.transients.end(), transients.GetData());
  }
  trim.ExchangeFields(record, clip);
  return true;
}

bool CCmdApplyTrimming::CutAudio(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right,
                                 Trim* trim) {
  if (stream->GetEventCount() == 0) return true;
  int s0 = 0;
  const CEvent* first = stream->GetEventSampleRange(0, &s0, nullptr);
  const CAudEvent* audio = first != nullptr ? first->GetAudEvent() : nullptr;
  if (audio == nullptr) return true;
  AudioCuts cuts;
  if (!PlanCuts(audio->GetDuration(), s0, t0, t1, left, right, &cuts)) return false;
  // The engine's clips of a stream that is no working copy are cut where they are stored.
  if (trim == nullptr || CAudClip::From(audio) == nullptr || stream->GetType() == CStream::kWorkingCopy) {
    if (!CutAudioCopy(stream, *first, s0, cuts, trim != nullptr ? &trim->event : nullptr)) return false;
    if (trim != nullptr) trim->hasEvent = true;
    return true;
  }
  if (!cuts.left && !cuts.right) return true;
  trim->cuts = cuts;
  CAudioEditInPlace edit(stream);
  CEvent* record = stream->GetChildAt(0);
  CAudClip* clip = CAudClip::From(record->GetAudEvent());
  // The cut clip is without transients, as a clone would be; the step keeps them.
  const CArray<LONG, LONG>& transients = *clip->GetTransientArray();
  try {
    trim->transients.assign(transients.GetData(), transients.GetData() + transients.GetSize());
  } catch (const std::bad_alloc&) {
    return false;
  }
  trim->time = record->GetRawTime();
  trim->hotSpot = clip->GetHotSpot();
  trim->anchor = clip->GetAnchorPoint();
  if (!trim->Cut(clip)) return false;
  clip->ClearTransientArray();
  if (cuts.left) MoveAudioStart(stream, record, s0 + cuts.cut);
  trim->inPlace = true;
  return true;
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
  if ((left && right && NothingVisible(stream, t0, t1)) || (left && !right && !(ee > t0)) ||
      (right && !left && !(cs < t1))) {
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
    if (!CutAudio(stream, t0, t1, left, right, m_bInPlace ? &m_kept.back() : nullptr)) return kVisitStop;
  } else if (content == CStream::kContentEnvelope) {
    CutEnvelope(stream, t0, t1, left, right);
  } else if (!CutMidi(stream, t0, t1, left, right)) {
    return kVisitStop;
  }
  return kVisitNext;
}

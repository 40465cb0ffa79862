#include "edit/clipboard/clipcmds.h"

#include <algorithm>

#include "app/document/docfile.h"
#include "app/document/seqclipboard.h"
#include "app/selection/trkevtsel.h"
#include "automation/guids.h"
#include "base/waitcursor.h"
#include "core/envconnection.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/shape.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipboardcopy.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/script/kal.h"
#include "edit/standin.h"
#include "core/trackconnections.h"

namespace {
CXTime OnServer(CSeq* seq) { return CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}); }

constexpr int kClipStreamsDone = kVisitNextStream;
}  // namespace

// ---- shared helpers ----------------------------------------------------------------------------

BOOL EventHasExtent(const CEvent& event) {
  switch (event.GetKind()) {
    case CEvent::kAudio: return TRUE;
    case CEvent::kShape: {
      const CShapeEvent* shape = event.GetShape();
      return shape != nullptr && shape->GetDuration().GetUTicks() > 0 ? TRUE : FALSE;
    }
    default: return FALSE;
  }
}

BOOL GetMeasureAtTicks(CSeq* seq, TIME tick, int* measure) {
  CMeterMap* map = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (map == nullptr) return FALSE;
  int m = 1;
  int beat = 1;
  int inBeat = 0;
  map->TicksToMBT(tick, &m, &beat, &inBeat);
  if (measure != nullptr) *measure = m;
  return beat == 1 && inBeat == 0 ? TRUE : FALSE;
}

BOOL GetMeasureAtTime(CSeq* seq, const CXTime& time, int* measure) { return GetMeasureAtTicks(seq, time.GetTIME(), measure); }

EnvelopeTarget EnvelopeTargetOf(CStream* stream) {
  if (stream == nullptr || stream->GetContentType() != CStream::kContentEnvelope) return EnvelopeTarget::kNone;
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return EnvelopeTarget::kNone;
  GUID container{};
  GUID containerGuid{};
  INT number = 0;
  if (FAILED(connection->GetContainerAttributes(&container, &number, &containerGuid))) return EnvelopeTarget::kNone;
  if (container == CONTAINER_TRACK) return EnvelopeTarget::kTrack;
  if (container == CONTAINER_AUX) return EnvelopeTarget::kAux;
  if (container == CONTAINER_MAIN) return EnvelopeTarget::kMain;
  if (container == CONTAINER_CLIP) return EnvelopeTarget::kClip;
  return EnvelopeTarget::kNone;
}

BOOL IsTimeRangeSelection(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  CXTime from;
  CXTime thru;
  sel->GetStartTime(from);
  sel->GetEndTime(thru);
  const LONGLONG f = from.GetUTicks();
  const LONGLONG t = thru.GetUTicks();
  // Picked events anywhere make it no range.
  for (int i = 0; i < sel->GetEvtSelCount(); ++i) {
    CStream* stream = sel->GetSelectedStream(i);
    if (sel->IsStreamInSelection(stream) && !sel->IsTimeSliceSelected(stream)) return FALSE;
  }
  for (int i = 0; i < sel->GetTrackSet().GetCount(); ++i) {
    CTrack* track = seq->GetTrack(sel->GetTrackSet().GetAt(i));
    KVArray<CStream*>* streams = track != nullptr ? track->GetStreams() : nullptr;
    for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      CXTime b;
      CXTime e;
      stream->GetTimeRange(&b, &e, 1);
      if (b.GetUTicks() >= t || e.GetUTicks() <= f) continue;
      if (!sel->IsTimeSliceSelected(stream)) return FALSE;
    }
  }
  return TRUE;
}

std::set<CStream*>& DragStreams() {
  static std::set<CStream*> streams;
  return streams;
}

std::set<void*>& DragClips() {
  static std::set<void*> clips;
  return clips;
}

void ClearDragCopies() {
  DragStreams().clear();
  DragClips().clear();
}

namespace kv::clipboard {

TIME NearestTick(const CXTime& time) { return time.GetTIME(); }

BOOL SeedTempo(CSeq* project, const CXTime& from) {
  CSeq* board = CSeqClipboard::Get().GetSeq();
  CTempoMap* source = project != nullptr ? project->GetTempoMap() : nullptr;
  CTempoMap* target = board != nullptr ? board->GetTempoMap() : nullptr;
  if (source == nullptr || target == nullptr || source->GetCount() == 0) return FALSE;
  const int index = source->FindIndexAtTick(NearestTick(from));
  TempoEntry entry = source->GetEntry(index < 0 ? 0 : index);
  entry.tick = 0;
  return target->ResetToTempo(board, entry) != 0 ? TRUE : FALSE;
}

int CopyTempo(CSeq* project, int index, const CXTime& from) {
  CSeq* board = CSeqClipboard::Get().GetSeq();
  CTempoMap* source = project->GetTempoMap();
  if (board == nullptr || source == nullptr || index < 0 || index >= source->GetCount()) return kVisitStop;
  TempoEntry entry = source->GetEntry(index);
  entry.tick -= NearestTick(from);
  if (entry.tick < 0) entry.tick = 0;
  return board->GetTempoMap()->AddTempo(board, entry, nullptr) != 0 ? kVisitNext : kVisitStop;
}

int CopyMeter(CSeq* project, int index, const CXTime& from) {
  CSeq* board = CSeqClipboard::Get().GetSeq();
  CMeterMap* source = project->GetMeterMap();
  if (board == nullptr || source == nullptr || index < 0 || index >= source->GetCount()) return kVisitStop;
  MeterKeyEntry entry = source->GetEntry(index);
  int fromMeasure = 1;
  GetMeasureAtTicks(project, NearestTick(from), &fromMeasure);
  entry.measure = entry.measure - fromMeasure + 1;
  if (entry.measure < 1) entry.measure = 1;
  if (board->GetMeterMap()->AddMeter(entry) == 0) return kVisitStop;
  CSeqClipboard::Get().m_bMeter = TRUE;
  return kVisitNext;
}

int CopyMarker(CSeq* project, int index, const CXTime& from) {
  CSeq* board = CSeqClipboard::Get().GetSeq();
  CMarkerMap* source = project->GetMarkerMap();
  CMarkerMap* target = board != nullptr ? board->GetMarkerMap() : nullptr;
  if (target == nullptr || source == nullptr || index < 0 || index >= source->GetCount()) return kVisitStop;
  Marker marker = source->GetAt(index);
  const LONGLONG start = static_cast<LONGLONG>(NearestTick(from)) * kUTicksPerTick;
  target->SetMarkerTime(marker, source->GetMarkerTime(marker) - start);
  return target->Add(marker) != 0 ? kVisitNext : kVisitStop;
}

CTrack* BoardTrack(CTrack* track) {
  CSeq* board = CSeqClipboard::Get().GetSeq();
  if (board == nullptr || track == nullptr) return nullptr;
  if (CTrack* existing = board->GetTrack(track->GetId())) return existing;
  CTrack* copy = track->Duplicate(board, 0, 1, 1, 0, 0);
  if (copy == nullptr) return nullptr;
  (void)copy->SyncAutomation(TRUE);
  if (CTrackConnections* connections = copy->GetConnections()) (void)connections->SetActive(FALSE);
  return copy;
}

void WarnNoMemory() { kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.")); }

void TrimCopy(CStream* source, CStream* copy, const CXTime& from, const CXTime& thru) {
  CXTime b;
  CXTime e;
  source->GetTimeRange(&b, &e, 1);
  const CXTime s = source->GetStart();
  const bool fromCuts = b < from && from < e;
  const bool thruCuts = b < thru && thru < e;
  if (!fromCuts && !thruCuts) return;
  CXTime fadeIn(copy->GetTimeConverter());
  CXTime fadeOut(copy->GetTimeConverter());
  (void)copy->GetFadeLengths(&fadeIn, &fadeOut);
  if (fadeIn.GetUTicks() < 0) fadeIn.SetUTicks(0);
  if (fadeOut.GetUTicks() < 0) fadeOut.SetUTicks(0);
  const CXTime& newStart = fromCuts ? from : b;
  const CXTime& newEnd = thruCuts ? thru : e;
  // The fades stay where they lie in the material, cut by the new window.
  CXTime fadeInEnd = b + fadeIn;
  CXTime fadeOutStart = e - fadeOut;
  if (fadeInEnd < newStart) fadeInEnd = newStart;
  if (fadeInEnd > newEnd) fadeInEnd = newEnd;
  if (fadeOutStart < newStart) fadeOutStart = newStart;
  if (fadeOutStart > newEnd) fadeOutStart = newEnd;
  if (fromCuts) (void)copy->SetStartOffset((from - s).InFormOf(copy->GetStartOffset()));
  (void)copy->SetLength((newEnd - newStart).InFormOf(copy->GetLength()));
  (void)copy->SetFadeLengths(fadeInEnd - newStart, newEnd - fadeOutStart);
}

// A fade kept on a shortened part lasts at most the part's length.
CXTime Capped(const CXTime& fade, const CXTime& length) {
  if (fade.GetUTicks() < 0) return CXTime(fade.GetConverter(), XTimeUTicks{0});
  return fade.GetUTicks() > length.GetUTicks() ? length : fade;
}

CXTime Zero(const CXTime& like) { return CXTime(like.GetConverter(), XTimeUTicks{0}); }

// The part of a clip before `at`: its window ends there, its fade-out goes.
void KeepLeftPart(CStream* stream, const CXTime& b, const CXTime& at) {
  CXTime fadeIn(stream->GetTimeConverter());
  CXTime fadeOut(stream->GetTimeConverter());
  (void)stream->GetFadeLengths(&fadeIn, &fadeOut);
  const CXTime length = at - b;
  (void)stream->SetLength(length.InFormOf(stream->GetLength()));
  (void)stream->SetFadeLengths(Capped(fadeIn, length), Zero(fadeIn));
}

// The part of a clip from `at` on: its window starts there, its fade-in goes.
void KeepRightPart(CStream* stream, const CXTime& at, const CXTime& e) {
  CXTime fadeIn(stream->GetTimeConverter());
  CXTime fadeOut(stream->GetTimeConverter());
  (void)stream->GetFadeLengths(&fadeIn, &fadeOut);
  const CXTime s = stream->GetStart();
  CXTime length = e - at;
  if (length.GetUTicks() < 0) length = Zero(length);
  (void)stream->SetStartOffset((at - s).InFormOf(stream->GetStartOffset()));
  (void)stream->SetLength(length.InFormOf(stream->GetLength()));
  (void)stream->SetFadeLengths(Zero(fadeIn), Capped(fadeOut, length));
}

void FinishCopy(BOOL copied) {
  CSeqClipboard& board = CSeqClipboard::Get();
  if (copied) {
    board.AnnounceFormats();
  } else {
    board.Clear();
  }
}

BOOL CClipAppender::Begin(CStream* stream) {
  const BOOL flushed = Flush();
  if (m_pStream != nullptr && !DragStreams().contains(m_pStream)) (void)m_pStream->Sort();
  m_pStream = stream;
  ReadWindow();
  return flushed;
}

void CClipAppender::ReadWindow() {
  m_bTicks = m_pStream != nullptr && m_pStream->GetStartOffset().IsUTicks();
  if (!m_bTicks) return;
  m_start = m_pStream->GetStart().GetUTicks();
  m_windowStart = m_pStream->GetOffsetStart().GetUTicks();
  m_windowEnd = m_pStream->GetEnd().GetUTicks();
}

bool CClipAppender::CanWait(const CEvent& event) const {
  const int kind = event.GetKind();
  if (!m_bTicks || kind == CEvent::kAudio || kind == CEvent::kShape || !event.GetRawTime().IsUTicks()) return false;
  if (m_pStream->GetEventCount() == 0 && m_pending.empty()) return false;
  // Notes and hairpins last their second value in ticks, other kinds nothing; a zero length still
  // takes one UTick of the window.
  const LONGLONG length = kind == CEvent::kNote || kind == CEvent::kHairpin
                              ? static_cast<LONGLONG>(event.GetDuration()) * kUTicksPerTick
                              : 0;
  const LONGLONG start = event.GetTimeUTicks();
  return start >= m_windowStart && start + std::max<LONGLONG>(length, 1) <= m_windowEnd;
}

int CClipAppender::Append(const CEvent& source, const CXTime& from, const CXTime& thru) {
  if (m_pStream == nullptr) return kVisitNext;
  CEvent event(source);
  if (EventHasExtent(event)) {
    CEvent before;
    event.SplitAt(&before, from);
    if (event.GetKind() == CEvent::kNone) return kVisitNext;
    CEvent inside;
    event.SplitAt(&inside, thru);
    event = inside;
    if (event.GetKind() == CEvent::kNone) return kVisitNext;
  }
  if (CanWait(event)) {
    // Stored as the stream stores it: relative to its start.
    const LONGLONG relative = event.GetTimeUTicks() - m_start;
    event.SetXTimeRaw(CXTime(m_pStream->GetTimeConverter(), XTimeUTicks{relative}));
    m_pending.push_back(std::move(event));
    return kVisitNext;
  }
  // Placing this one may move the stream's start: what waits goes in first.
  if (!Flush()) return kVisitStop;
  CStreamHold hold(m_pStream);
  if (m_pStream->InsertEvent(m_pStream->GetEventCount(), &event) == 0) {
    WarnNoMemory();
    return kVisitStop;
  }
  ReadWindow();
  return kVisitNext;
}

BOOL CClipAppender::Flush() {
  if (m_pStream == nullptr || m_pending.empty()) return TRUE;
  const int added = m_pStream->AppendEvents(m_pending.data(), static_cast<int>(m_pending.size()));
  m_pending.clear();
  if (added == 0) {
    WarnNoMemory();
    return FALSE;
  }
  return TRUE;
}

}  // namespace kv::clipboard

using namespace kv::clipboard;

// ---- copy --------------------------------------------------------------------------------------

CCmdCopyProps::CCmdCopyProps() { m_options.fill(CPropBool(1)); }

CCmdCopyProps& CCmdCopyProps::Global() {
  static CCmdCopyProps global;
  return global;
}

CCmdCopy::CCmdCopy(CSeq* seq) : m_pSeq(seq), m_from(OnServer(seq)), m_thru(OnServer(seq)), m_clipEnd(OnServer(seq)) {}

void CCmdCopy::MergeGlobalOptions() {
  const CCmdCopyProps& global = Global();
  for (size_t i = 0; i < m_options.size(); ++i) {
    if (global.m_options[i].m_value == 0) m_options[i].m_value = 0;
  }
}

BOOL CCmdCopy::RunInteractive(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (sel == nullptr) return FALSE;
  const CopyParts parts = CopyParts::Of(sel);
  static constexpr int kSix[] = {kEvents, kTempo, kMeter, kMarkers, kClipAutomation, kTrackAutomation};
  for (int option : kSix) Set(option, parts.Has(option));
  const int count = parts.Count();
  if (count == 0) return FALSE;
  if (count > 1 || parts.AsksDialog()) {
    CEditCopyDlg dialog(&Global(), nullptr);
    dialog.SetSelection(sel);
    if (dialog.DoModal() != IDOK) return FALSE;
    for (int option : kSix) Set(option, parts.Has(option) && Global().On(option));
  }
  Set(kLinkClips, true);
  bool any = false;
  for (int option : kSix) any = any || On(option);
  if (!any) return FALSE;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdCopy::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  m_bEventByEvent = TRUE;
  CPropBool ignored(0);
  const int count = argc - 1;
  if (count == 4 || count == 5) {
    if (!KalArgsToProps(argc, argv, context, {&m_options[kEvents], &m_options[kTempo], &m_options[kMeter],
                                              &m_options[kMarkers], &ignored})) {
      return {};
    }
    Set(kLinkClips, false);
  } else if (count == 6) {
    if (!KalArgsToProps(argc, argv, context, {&m_options[kEvents], &m_options[kTempo], &m_options[kMeter],
                                              &m_options[kMarkers], &ignored, &m_options[kLinkClips]})) {
      return {};
    }
  } else {
    KalErrorWrongArgCount(context);
    if (context != nullptr) return {};
  }
  Execute(selection);
  return {};
}

BOOL CCmdCopy::ExecuteForDrag(CSelection* selection, const std::set<int>* trackFilter, BOOL eventByEvent) {
  ClearDragCopies();
  m_pTrackFilter = trackFilter;
  m_bEventByEvent = eventByEvent;
  m_bDrag = TRUE;
  return Execute(selection);
}

BOOL CCmdCopy::Execute(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  CSeq* project = sel != nullptr ? sel->GetSeq() : nullptr;
  if (project == nullptr) return FALSE;
  kv::CWaitCursorScope wait;
  sel->GetStartTime(m_from);
  sel->GetEndTime(m_thru);
  m_clipEnd = m_thru;
  m_bCopied = FALSE;
  CSeqClipboard& board = CSeqClipboard::Get();
  board.Clear();
  if (!board.Reset(TRUE)) return FALSE;
  auto fail = [&] {
    m_pStreamMap = nullptr;
    m_pSource = m_pClipStream = nullptr;
    m_appender = CClipAppender();
    board.Clear();
    return FALSE;
  };
  if (!SeedTempo(project, m_from)) return fail();
  m_walk = Walk::kTempo;
  if (!sel->ForEachTempoChangeInRange(this)) return fail();
  if (On(kEvents) || On(kClipAutomation) || On(kTrackAutomation)) {
    std::map<CStream*, CStream*> map;
    m_pStreamMap = &map;
    m_pSource = m_pClipStream = nullptr;
    if (!sel->ForEachSelectedEvent(this, TRUE, FALSE, kKindAll) || !LeaveStream()) return fail();
    if (!sel->ForEachSelectedTrack(this)) return fail();
    m_pStreamMap = nullptr;
  }
  board.SetTimeRange(m_from, m_clipEnd);
  if (On(kMeter)) {
    m_walk = Walk::kMeter;
    if (!sel->ForEachMeterChangeInRange(this, FALSE)) return fail();
  }
  if (On(kMarkers)) {
    m_walk = Walk::kMarker;
    if (!sel->ForEachMarkerInRange(this)) return fail();
  }
  FinishCopy(m_bCopied);
  return TRUE;
}

BOOL CCmdCopy::LeaveStream() {
  m_pClipStream = nullptr;
  return m_appender.Begin(nullptr);
}

int CCmdCopy::Visit(CSelection* selection, CStream* stream, int index) {
  if (stream != m_pSource) {
    if (!LeaveStream()) return kVisitStop;
    m_pSource = stream;
    const int result = OnNewStream(static_cast<CTrkEvtSelection*>(selection), stream);
    if (result != kVisitNext) return result;
  }
  if (m_pClipStream == nullptr) return kVisitNextStream;
  const int result = m_appender.Append(stream->GetEventCopy(index), m_from, m_thru);
  if (result == kVisitNext) m_bCopied = TRUE;
  return result;
}

int CCmdCopy::OnNewStream(CTrkEvtSelection* sel, CStream* stream) {
  CTrack* track = stream->GetTrack();
  if (track == nullptr) return kVisitNextStream;
  if (m_pTrackFilter != nullptr && !m_pTrackFilter->contains(track->GetId())) return kVisitNextStream;
  CXTime b;
  CXTime e;
  stream->GetTimeRange(&b, &e, 1);
  if (!(b < m_thru) || !(e > m_from) || stream->GetShown() == 0) return kVisitNextStream;
  CTrack* boardTrack = BoardTrack(track);
  if (boardTrack == nullptr) {
    WarnNoMemory();
    return kVisitStop;
  }
  CSeqClipboard& board = CSeqClipboard::Get();
  const int content = stream->GetContentType();
  const EnvelopeTarget target = EnvelopeTargetOf(stream);
  bool wanted = false;
  bool oneByOne = m_bEventByEvent != FALSE;
  if (content == CStream::kContentEnvelope) {
    if (target == EnvelopeTarget::kClip) {
      if (On(kClipAutomation)) {
        KVArray<CStream*>& clipStreams = stream->GetClipStreams();
        for (int i = 0; i < clipStreams.GetCount(); ++i) {
          CStream* other = clipStreams.GetItem(i);
          if (other == stream || other->GetContentType() == CStream::kContentEnvelope) continue;
          wanted = sel->IsStreamInSelection(other) != FALSE;
          break;
        }
      }
    } else if (On(kTrackAutomation)) {
      wanted = true;
      if (target == EnvelopeTarget::kTrack || target == EnvelopeTarget::kNone) oneByOne = true;
    }
  } else if (On(kEvents)) {
    wanted = true;
    if (content == CStream::kContentAudio) board.m_bAudio = TRUE;
    if (content == CStream::kContentMidi) board.m_bMidi = TRUE;
  }
  if (!wanted) return kVisitNextStream;
  const bool whole = sel->IsClipSelected(stream, TRUE) != FALSE;
  const bool slice = sel->IsTimeSliceSelected(stream) != FALSE;
  if (!whole && !slice) oneByOne = true;
  const int mode = oneByOne ? 0 : (On(kLinkClips) ? 1 : 2);

  CStream* copy = nullptr;
  bool groove = false;
  auto found = m_pStreamMap->find(stream);
  if (found != m_pStreamMap->end()) {
    copy = found->second;
    CStream* data = copy->GetClipDataStream();
    groove = data != nullptr && data != copy && data->IsGrooveClip() != 0;
  } else {
    CDict<CStream*, CStream*> pairs;
    if (On(kClipAutomation)) {
      copy = stream->DuplicateViaClip(boardTrack, mode, &pairs);
    } else {
      copy = stream->Duplicate(boardTrack, mode, 1, nullptr);
      if (copy != nullptr) pairs.Add(stream, copy);
    }
    if (copy == nullptr) {
      WarnNoMemory();
      return kVisitStop;
    }
    for (int i = 0; i < pairs.GetCount(); ++i) {
      CStream* duplicate = pairs.GetItem(i);
      (*m_pStreamMap)[pairs.GetKeyAt(i)] = duplicate;
      const EnvelopeTarget kind = EnvelopeTargetOf(duplicate);
      if (duplicate->GetContentType() != CStream::kContentEnvelope) continue;
      if (kind == EnvelopeTarget::kClip) {
        board.m_bClipAutomation = TRUE;
      } else {
        board.m_bTrackAutomation = TRUE;
      }
    }
  }
  if (mode == 0) {
    m_pClipStream = copy;
    return m_appender.Begin(copy) ? kVisitNext : kVisitStop;
  }
  if (slice && !groove) {
    if (b < m_thru && m_thru < e) {
      const int last = sel->GetLastSelectedIndex(stream);
      if (last >= 0) {
        const CEvent event = stream->GetEventCopy(last);
        const int kind = event.GetKind();
        CXTime at(stream->GetTimeConverter(), event.GetRawTime());
        if (kind != CEvent::kNote && kind != CEvent::kAudio && kind != CEvent::kShape && !(at > m_thru)) {
          CXTime end = m_thru;
          if (last == stream->GetEventCount() - 1) {
            CXTime duration(stream->GetTimeConverter());
            event.GetDurationXTime(&duration, stream->GetTimeConverter(), 0);
            const CXTime eventEnd = at + duration;
            if (eventEnd > end) end = eventEnd;
          } else {
            const CEvent next = stream->GetEventCopy(last + 1);
            end = CXTime(stream->GetTimeConverter(), next.GetRawTime());
          }
          if (end > m_clipEnd) m_clipEnd = end;
        }
      }
    }
    TrimCopy(stream, copy, m_from, m_thru);
  }
  if (m_bDrag) {
    DragStreams().insert(copy);
    DragClips().insert(copy->GetClipPtr());
  }
  m_bCopied = TRUE;
  return kClipStreamsDone;
}

int CCmdCopy::CopyTrack(CTrack* track) {
  if (BoardTrack(track) != nullptr) return kVisitNext;
  WarnNoMemory();
  return kVisitStop;
}

int CCmdCopy::Visit(CSelection*, CTrack* track) { return CopyTrack(track); }

int CCmdCopy::Visit(CSelection* selection, int index) {
  CSeq* project = selection->GetSeq();
  int result = kVisitStop;
  switch (m_walk) {
    case Walk::kTempo:
      result = CopyTempo(project, index, m_from);
      if (result == kVisitNext) CSeqClipboard::Get().m_bTempo = On(kTempo) ? TRUE : FALSE;
      break;
    case Walk::kMeter: result = CopyMeter(project, index, m_from); break;
    case Walk::kMarker: result = CopyMarker(project, index, m_from); break;
  }
  if (result == kVisitNext) m_bCopied = TRUE;
  return result;
}

namespace kv::clipboard {

CopyParts CopyParts::Of(CTrkEvtSelection* selection) {
  CopyParts parts;
  if (selection == nullptr) return parts;
  parts.events = selection->HasSelectedAudioEvents() || selection->HasSelectedMidiEvents();
  parts.clipAutomation = selection->HasSelectedClipEnvelopeNodes() != FALSE;
  parts.trackAutomation = selection->HasSelectedTrackEnvelopeNodes() != FALSE;
  parts.tempo = selection->HasTempoChangeInRange() != FALSE;
  parts.meter = selection->HasMeterChangeInRange() != FALSE;
  parts.markers = selection->HasMarkerInRange() != FALSE;
  return parts;
}

bool CopyParts::Has(int option) const {
  switch (option) {
    case CCmdCopyProps::kEvents: return events;
    case CCmdCopyProps::kTempo: return tempo;
    case CCmdCopyProps::kMeter: return meter;
    case CCmdCopyProps::kMarkers: return markers;
    case CCmdCopyProps::kClipAutomation: return clipAutomation;
    case CCmdCopyProps::kTrackAutomation: return trackAutomation;
    default: return true;
  }
}

int CopyParts::Count() const {
  return int{events} + int{clipAutomation} + int{trackAutomation} + int{tempo} + int{meter} + int{markers};
}

}  // namespace kv::clipboard

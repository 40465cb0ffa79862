#include <algorithm>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "app/undo/undohistory.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipboardcopy.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/script/kal.h"

using namespace kv::clipboard;

namespace {

CXTime OnServer(CSeq* seq) { return CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}); }

bool IsEventsStream(CStream* stream) {
  const int content = stream->GetContentType();
  return content == CStream::kContentAudio || content == CStream::kContentMidi;
}


// A part whose window is held in seconds starts where its window does once the window came
// loose from its start (the left part ending before it, the right part beginning after it).
void RebaseLoosePart(CStream* stream, bool left) {
  if (!stream->GetStartOffset().IsSeconds()) return;
  const CXTime start = stream->GetStart();
  const CXTime visibleStart = start + stream->GetStartOffset();
  const CXTime visibleEnd = visibleStart + stream->GetLength();
  if (left ? !(visibleEnd < start) : !(visibleStart > start)) return;
  stream->UnlinkOtherSequences();
  (void)stream->MoveStartKeepEvents(&visibleStart.GetValue());
}

}  // namespace

// ---- options -----------------------------------------------------------------------------------

CCmdCutOrDeleteProps::CCmdCutOrDeleteProps() {
  static constexpr int kStart[kCount] = {1, 1, 1, 1, 1, 1, 0, 1, 0};
  for (size_t i = 0; i < m_options.size(); ++i) m_options[i] = CPropBool(kStart[i]);
}

CCmdCutOrDeleteProps& CCmdCutOrDeleteProps::Global() {
  static CCmdCutOrDeleteProps global;
  return global;
}

// ---- the command -------------------------------------------------------------------------------

CCmdCutOrDelete::CCmdCutOrDelete(BOOL cut, CSeq* seq)
    : m_bCut(cut ? TRUE : FALSE),
      m_pSeq(seq),
      m_from(OnServer(seq)),
      m_thru(OnServer(seq)),
      m_clipEnd(OnServer(seq)),
      m_gapStart(OnServer(seq)),
      m_gapEnd(OnServer(seq)) {
  m_bSwapFlag = FALSE;
}

BOOL CCmdCutOrDelete::RunInteractive(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (sel == nullptr) return FALSE;
  const bool available[4] = {sel->IsAnythingSelected() != FALSE, sel->HasTempoChangeInRange() != FALSE,
                             sel->HasMeterChangeInRange() != FALSE, sel->HasMarkerInRange() != FALSE};
  CEditCutDlg dialog(&Global(), nullptr);
  dialog.SetSelection(sel, m_bCut);
  if (!m_bCut) dialog.m_nIDHelp = kDeleteHelpId;
  if (dialog.DoModal() != IDOK) return FALSE;
  const CCmdCutOrDeleteProps& global = Global();
  const bool gap = global.On(kCloseGap);
  for (int option = kEvents; option <= kMarkers; ++option) Set(option, (available[option] || gap) && global.On(option));
  for (int option : {kClipAutomation, kTrackAutomation, kCloseGap, kWholeMeasures}) Set(option, global.On(option));
  bool any = false;
  for (int option = kEvents; option <= kTrackAutomation; ++option) any = any || On(option);
  if (!any) return FALSE;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdCutOrDelete::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  m_bEventByEvent = TRUE;
  const int count = argc - 1;
  CPropBool ignored(0);
  if (count == 5) {
    if (!KalArgsToProps(argc, argv, context, {&m_options[kEvents], &m_options[kTempo], &m_options[kMeter],
                                              &m_options[kMarkers], &m_options[kCloseGap]})) {
      return {};
    }
    Set(kWholeMeasures, false);
  } else if (count == 7) {
    if (!KalArgsToProps(argc, argv, context, {&m_options[kEvents], &m_options[kTempo], &m_options[kMeter],
                                              &m_options[kMarkers], &m_options[kCloseGap], &ignored,
                                              &m_options[kWholeMeasures]})) {
      return {};
    }
  } else {
    KalErrorWrongArgCount(context);
    return {};
  }
  Execute(selection);
  return {};
}

BOOL CCmdCutOrDelete::ExecuteForDrag(CSelection* selection, const std::set<int>* trackFilter, BOOL eventByEvent) {
  ClearDragCopies();
  m_pTrackFilter = trackFilter;
  m_bEventByEvent = eventByEvent;
  m_bDrag = TRUE;
  return Execute(selection);
}

BOOL CCmdDelete::ExecuteWithOptions(CSelection* selection, const CCmdCutOrDeleteProps& options) {
  m_options = options.m_options;
  return Execute(selection);
}

BOOL CCmdDelete::RunWithoutDialog(CSelection* selection, BOOL eventByEvent) {
  if (selection == nullptr) return FALSE;
  auto command = std::make_unique<CCmdDelete>(selection->GetSeq());
  command->Set(kEvents, true);
  for (int option : {kTempo, kMeter, kMarkers, kWholeMeasures}) command->Set(option, false);
  command->m_bEventByEvent = eventByEvent;
  if (!command->Execute(selection)) return FALSE;
  CKorvantaDoc* document = selection->GetDocument();
  if (document != nullptr && document->GetUndoHistory().Add(command.get())) command.release();
  return TRUE;
}

BOOL CCmdCutOrDelete::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  auto* snap = dynamic_cast<CSnapshot*>(snapshot);
  if (selection == nullptr || snapshot == nullptr) return FALSE;
  if ((On(kMeter) || On(kTempo)) && (snap == nullptr || !snap->DupeTimeServer())) return FALSE;
  if (On(kMarkers) && (snap == nullptr || !snap->DupeMarkers())) return FALSE;
  CSeq* seq = selection->GetSeq();
  selection->GetStartTime(m_from);
  selection->GetEndTime(m_thru);
  m_clipEnd = m_thru;
  if (!On(kCloseGap) || !On(kIncludeOverlaps)) return TRUE;
  m_gapStart = m_from;
  m_gapEnd = m_thru;
  if (On(kWholeMeasures)) {
    int m0 = 1;
    int m1 = 1;
    const bool s0 = GetMeasureAtTime(seq, m_gapStart, &m0) != FALSE;
    const bool s1 = GetMeasureAtTime(seq, m_gapEnd, &m1) != FALSE;
    const int n = m1 - m0;
    if (s0) m_gapStart = CXTime(seq->GetTimeServer(), m_gapStart.GetTIME());
    if (s1) m_gapEnd = CXTime(seq->GetTimeServer(), m_gapEnd.GetTIME());
    if (!(s0 && s1)) {
      if (n < 2 && !(n == 1 && (s0 || s1))) {
        Set(kCloseGap, false);
      } else {
        TIME tick = 0;
        if (!s0) {
          seq->GetMeterMap()->MBTToTicks(&tick, m0 + 1, 1, 0);
          m_gapStart = CXTime(seq->GetTimeServer(), tick);
        }
        if (!s1) {
          seq->GetMeterMap()->MBTToTicks(&tick, m1, 1, 0);
          m_gapEnd = CXTime(seq->GetTimeServer(), tick);
        }
      }
    }
  }
  auto* tracks = seq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    if (!selection->IsTrackSelected(track->GetId())) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    std::vector<CStream*> list;
    for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) list.push_back(streams->GetItem(s));
    for (CStream* stream : list) {
      CXTime b;
      CXTime e;
      stream->GetTimeRange(&b, &e, 1);
      const bool later = On(kCloseGap) && !(e < m_gapStart);
      if (!later && !stream->OverlapsNeighbour()) continue;
      if (snapshot->DupeStream(stream) == nullptr) return FALSE;
    }
  }
  return TRUE;
}

bool CCmdCutOrDelete::IsTrackEnvelope(CStream* stream) {
  if (stream->GetContentType() != CStream::kContentEnvelope) return false;
  // A working copy has no parameter connection; its project stream knows the target.
  CStream* project = nullptr;
  if (stream->GetEnvelopeConnection() == nullptr) {
    if (auto* snap = dynamic_cast<CSnapshot*>(m_pSnapshot)) project = snap->GetProjectStream(stream);
  }
  return EnvelopeTargetOf(project != nullptr ? project : stream) != EnvelopeTarget::kClip;
}

BOOL CCmdCutOrDelete::CanSwapWhilePlaying(CSelection* selection) {
  return selection != nullptr && selection->AreAllStreamsEnvelopes() ? TRUE : FALSE;
}

void CCmdCutOrDelete::Fail() {
  if (m_bCut) CSeqClipboard::Get().Clear();
}

BOOL CCmdCutOrDelete::DoIt(CSelection* working) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(working);
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  if (sel == nullptr || seq == nullptr) return FALSE;
  m_bCopied = FALSE;
  m_bSort = FALSE;
  m_created.clear();
  m_split.clear();
  CSeqClipboard& board = CSeqClipboard::Get();
  auto fail = [&] {
    m_pSource = m_pClipStream = nullptr;
    m_appender = CClipAppender();
    Fail();
    return FALSE;
  };
  if (m_bCut) {
    board.Clear();
    if (!board.Reset(TRUE) || !SeedTempo(seq, m_from)) return fail();
    m_walk = Walk::kTempoCopy;
    if (!sel->ForEachTempoChangeInRange(this)) return fail();
  }
  if (On(kEvents) || On(kClipAutomation) || On(kTrackAutomation)) {
    m_copies.clear();
    m_removals.clear();
    m_pSource = m_pClipStream = nullptr;
    m_bWholeCopy = FALSE;
    if (!sel->ForEachSelectedEvent(this, TRUE, FALSE, kKindAll) || !m_appender.Begin(nullptr)) return fail();
    m_pSource = m_pClipStream = nullptr;
    if (m_bCut && !sel->ForEachSelectedTrack(this)) return fail();
    if (!sel->ForEachSelectedStream(this, TRUE, kKindAll)) return fail();
    if (m_bCut) board.SetTimeRange(m_from, m_clipEnd);
  }
  if (On(kTempo)) {
    m_walk = Walk::kTempoRemove;
    if (!sel->ForEachTempoChangeInRange(this)) return fail();
    if (m_bCut) board.m_bTempo = TRUE;
  }
  if (On(kMeter)) {
    m_walk = Walk::kMeterCopy;
    if (!sel->ForEachMeterChangeInRange(this, FALSE)) return fail();
    if (!On(kCloseGap)) {
      m_walk = Walk::kMeterRemove;
      if (!sel->ForEachMeterChangeInRange(this, FALSE)) return fail();
    }
  }
  if (On(kMarkers)) {
    m_walk = Walk::kMarker;
    if (!sel->ForEachMarkerInRange(this)) return fail();
  }
  if (On(kCloseGap) && On(kIncludeOverlaps) && !CloseGap(seq)) return fail();
  if (m_bCut) FinishCopy(m_bCopied);
  return TRUE;
}

BOOL CCmdCutOrDelete::CloseGap(CSeq* seq) {
  const TIME startTick = m_gapStart.GetTIME();
  const TIME endTick = m_gapEnd.GetTIME();
  if (On(kTempo) && endTick > startTick) {
    int notEmpty = 0;
    if (seq->GetTempoMap()->CopyRange(seq, nullptr, startTick, endTick, 1, &notEmpty) == 0) return FALSE;
  }
  if (On(kMeter)) {
    int m0 = 1;
    int m1 = 1;
    if (!GetMeasureAtTime(seq, m_from, &m0)) ++m0;
    GetMeasureAtTime(seq, m_thru, &m1);
    int notEmpty = 0;
    if (m0 < m1 && seq->GetMeterMap()->CopyRange(nullptr, m0, m1, 1, &notEmpty) == 0) return FALSE;
  }
  if (On(kMarkers) && seq->GetMarkerMap() != nullptr) {
    int notEmpty = 0;
    if (seq->GetMarkerMap()->CutRange(nullptr, m_gapStart.GetUTicks(), m_gapEnd.GetUTicks(), 1, &notEmpty) == 0) {
      return FALSE;
    }
  }
  if (!On(kEvents)) return TRUE;
  const CXTime gap = m_gapEnd - m_gapStart;
  auto* tracks = seq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    KVArray<CStream*>* streams = tracks->GetItem(i)->GetStreams();
    for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (m_created.contains(stream)) continue;
      if (m_bSort) (void)stream->Sort();
      CXTime b;
      CXTime e;
      stream->GetTimeRange(&b, &e, 1);
      if (!(m_gapStart < e)) continue;
      CXTime start = stream->GetStart();
      start.Subtract(gap.InFormOf(start));
      (void)stream->SetStart(start);
      // A stream starts no earlier than its first event; nothing moves on the time line.
      CXTime first(stream->GetTimeConverter());
      stream->GetClipStart(&first);
      if (stream->GetStart() < first) (void)stream->MoveStartKeepEvents(&first.GetValue());
    }
  }
  return TRUE;
}

int CCmdCutOrDelete::Visit(CSelection* selection, CStream* stream, int index) {
  auto* sel = static_cast<CTrkEvtSelection*>(selection);
  if (stream != m_pSource) {
    if (!m_appender.Begin(nullptr)) return kVisitStop;
    m_pClipStream = nullptr;
    const int result = OnNewStream(sel, stream);
    if (result != kVisitNext) return result;
  }
  return OnEventRemove(sel, stream, index);
}

int CCmdCutOrDelete::OnNewStream(CTrkEvtSelection* sel, CStream* stream) {
  const bool envelope = stream->GetContentType() == CStream::kContentEnvelope;
  const bool trackEnvelope = IsTrackEnvelope(stream);
  if (!On(kEvents) && IsEventsStream(stream)) return kVisitNextStream;
  if (envelope && !trackEnvelope && !On(kClipAutomation)) return kVisitNextStream;
  if (trackEnvelope && !On(kTrackAutomation)) return kVisitNextStream;
  m_pSource = stream;
  m_bWholeCopy = FALSE;
  CTrack* track = stream->GetTrack();
  if (track == nullptr) return kVisitNextStream;
  if (m_pTrackFilter != nullptr && !m_pTrackFilter->contains(track->GetId())) return kVisitNextStream;
  CSeqClipboard& board = CSeqClipboard::Get();
  if (m_bCut && envelope && stream->GetEnvelopeConnection() != nullptr) {
    if (trackEnvelope) {
      board.m_bTrackAutomation = TRUE;
    } else {
      board.m_bClipAutomation = TRUE;
    }
  }
  const bool whole = sel->IsClipSelected(stream, TRUE) != FALSE;
  const bool slice = sel->IsTimeSliceSelected(stream) != FALSE;
  CXTime b;
  CXTime e;
  stream->GetTimeRange(&b, &e, 1);
  if (!(b < m_thru) || !(e > m_from)) return kVisitNextStream;
  const bool fromCuts = b < m_from && m_from < e;
  bool thruCuts = b < m_thru && m_thru < e;
  const bool thruCutsCopy = thruCuts;
  if (thruCuts) {
    const int last = sel->GetLastSelectedIndex(stream);
    if (last >= 0) {
      const CEvent event = stream->GetEventCopy(last);
      const int kind = event.GetKind();
      const CXTime at(stream->GetTimeConverter(), event.GetRawTime());
      if (kind != CEvent::kAudio && kind != CEvent::kShape && !(at > m_thru)) {
        CXTime end = m_thru;
        if (last == stream->GetEventCount() - 1) {
          thruCuts = false;
          CXTime duration(stream->GetTimeConverter());
          event.GetDurationXTime(&duration, stream->GetTimeConverter(), 0);
          end = m_thru + duration;
        } else {
          end = CXTime(stream->GetTimeConverter(), stream->GetEventCopy(last + 1).GetRawTime());
        }
        if (end > m_clipEnd) m_clipEnd = end;
      }
    }
  }
  const bool asClip = !m_bEventByEvent && !trackEnvelope && (whole || (slice && (fromCuts || thruCuts)));
  CStream* copy = nullptr;
  if (m_bCut) {
    CTrack* boardTrack = BoardTrack(track);
    if (boardTrack == nullptr) {
      WarnNoMemory();
      return kVisitStop;
    }
    if (On(kEvents) && stream->GetContentType() == CStream::kContentAudio) board.m_bAudio = TRUE;
    if (On(kEvents) && stream->GetContentType() == CStream::kContentMidi) board.m_bMidi = TRUE;
    int mode = 0;
    if (!m_bEventByEvent && !trackEnvelope) mode = whole ? 1 : (slice ? 2 : 0);
    m_bWholeCopy = mode != 0 ? TRUE : FALSE;
    auto found = m_copies.find(stream);
    if (found == m_copies.end()) {
      CDict<CStream*, CStream*> pairs;
      copy = stream->DuplicateViaClip(boardTrack, mode, &pairs);
      if (copy == nullptr) {
        WarnNoMemory();
        return kVisitStop;
      }
      for (int i = 0; i < pairs.GetCount(); ++i) m_copies[pairs.GetKeyAt(i)] = pairs.GetItem(i);
    } else {
      copy = found->second;
    }
    if (asClip) TrimCopy(stream, copy, m_from, thruCutsCopy ? m_thru : e);
  }
  if (m_split.contains(stream)) {
    // Split already with its clip.
  } else if (!m_bEventByEvent && !trackEnvelope && slice && !whole && fromCuts && thruCuts) {
    CDict<CStream*, CStream*> pairs;
    if (stream->DuplicateViaClip(track, 2, &pairs) == nullptr) {
      WarnNoMemory();
      return kVisitStop;
    }
    const CXTime gap = m_gapEnd - m_gapStart;
    for (int i = 0; i < pairs.GetCount(); ++i) {
      CStream* right = pairs.GetItem(i);
      m_split.insert(pairs.GetKeyAt(i));
      AddNewStream(right);
      m_created.insert(right);
      CXTime rb;
      CXTime re;
      pairs.GetKeyAt(i)->GetTimeRange(&rb, &re, 1);
      KeepRightPart(right, m_thru, re);
      if (On(kCloseGap)) {
        CXTime start = right->GetStart();
        start.Subtract(gap.InFormOf(start));
        (void)right->SetStart(start);
      }
      if (pairs.GetKeyAt(i) != stream) KeepLeftPart(pairs.GetKeyAt(i), rb, m_from);
      RebaseLoosePart(right, false);
    }
    KeepLeftPart(stream, b, m_from);
    RebaseLoosePart(stream, true);
  } else if (!m_bEventByEvent && !trackEnvelope && slice && !whole && fromCuts) {
    KeepLeftPart(stream, b, m_from);
    RebaseLoosePart(stream, true);
  } else if (!m_bEventByEvent && !trackEnvelope && slice && !whole && thruCuts) {
    KeepRightPart(stream, m_thru, e);
    RebaseLoosePart(stream, false);
  } else if (!m_bEventByEvent && !trackEnvelope && whole) {
    m_removals.insert(stream);
  }
  if (asClip) {
    if (m_bDrag && copy != nullptr) {
      DragStreams().insert(copy);
      DragClips().insert(copy->GetClipPtr());
    }
    if (m_bCut) m_bCopied = TRUE;
    return kVisitNextStream;
  }
  m_pClipStream = copy;
  return m_appender.Begin(copy) ? kVisitNext : kVisitStop;
}

int CCmdCutOrDelete::OnEventRemove(CTrkEvtSelection* sel, CStream* stream, int index) {
  int result = kVisitRemoved;
  CStream* target = stream;
  int at = index;
  std::vector<CStream*> fresh;
  bool restartAtThru = false;
  if (EventHasExtent(stream->GetEventCopy(index))) {
    CStream* part = nullptr;
    if (CCmdSlideOrWipe::SplitEventAt(stream, index, m_from, &part)) {
      // The part before the range stays, unselected.
      sel->DeselectEvent(stream, index);
      m_bSort = TRUE;
      if (part != nullptr) {
        fresh.push_back(part);
        target = part;
        at = 0;
        result = kVisitNext;
      } else {
        (void)stream->Sort();
        at = std::min(index + 1, stream->GetEventCount() - 1);
        result = kVisitRemovedSkip;
      }
    }
    part = nullptr;
    if (CCmdSlideOrWipe::SplitEventAt(target, at, m_thru, &part)) {
      m_bSort = TRUE;
      if (part != nullptr) {
        fresh.push_back(part);
      } else {
        (void)target->Sort();
        if (target == stream) sel->DeselectEvent(stream, at + 1);
        // The part after the range becomes the first event; track envelopes keep their start.
        restartAtThru = target == stream && at == 0 && !IsTrackEnvelope(stream);
      }
    }
  }
  if (m_bCut && !m_bWholeCopy && m_pClipStream != nullptr) {
    if (m_appender.Append(target->GetEventCopy(at), m_from, m_thru) == kVisitStop) return kVisitStop;
  }
  if (m_bCut) m_bCopied = TRUE;
  target->RemoveEvents(at, 1, 1);
  // Nothing moves on the time line: the window and the events stay where they were.
  if (restartAtThru) (void)stream->MoveStartKeepEvents(&m_thru.GetValue());
  // The parts outside the range stay on the track in clips of their own.
  for (CStream* part : fresh) {
    if (part->GetEventCount() == 0) {
      CStream::Destroy(part);
      continue;
    }
    AddNewStream(part);
    m_created.insert(part);
  }
  return result;
}

int CCmdCutOrDelete::Visit(CSelection* selection, CStream* stream) {
  auto* sel = static_cast<CTrkEvtSelection*>(selection);
  CTrack* track = stream->GetTrack();
  if (m_pTrackFilter != nullptr && (track == nullptr || !m_pTrackFilter->contains(track->GetId()))) return kVisitNext;
  const bool envelope = stream->GetContentType() == CStream::kContentEnvelope;
  const bool trackEnvelope = IsTrackEnvelope(stream);
  if (!On(kEvents) && IsEventsStream(stream)) return kVisitNext;
  if (envelope && !trackEnvelope && !On(kClipAutomation)) return kVisitNext;
  if (trackEnvelope && !On(kTrackAutomation)) return kVisitNext;
  if (stream->GetEventCount() == 0 || m_removals.contains(stream)) {
    if (IsEventsStream(stream)) {
      std::vector<CStream*> others;
      KVArray<CStream*>& clipStreams = stream->GetClipStreams();
      for (int i = 0; i < clipStreams.GetCount(); ++i) others.push_back(clipStreams.GetItem(i));
      if (others.empty()) return kVisitStop;
      for (CStream* other : others) {
        if (other == stream || sel->IsStreamInSelection(other)) continue;
        m_removals.erase(other);
        ForgetStream(other);
        CStream::Destroy(other);
      }
    }
    m_removals.erase(stream);
    ForgetStream(stream);
    CStream::Destroy(stream);
    return kVisitRemoved;
  }
  if (m_bSort) (void)stream->Sort();
  return kVisitNext;
}

int CCmdCutOrDelete::Visit(CSelection*, CTrack* track) { return CCmdCopy::CopyTrack(track); }

int CCmdCutOrDelete::Visit(CSelection* selection, int index) {
  CSeq* seq = selection->GetSeq();
  switch (m_walk) {
    case Walk::kTempoCopy: {
      const int result = CopyTempo(seq, index, m_from);
      if (result == kVisitNext) m_bCopied = TRUE;
      return result;
    }
    case Walk::kTempoRemove:
      if (index == 0) return kVisitNext;
      return seq->GetTempoMap()->RemoveAt(seq, index) != 0 ? kVisitRemoved : kVisitStop;
    case Walk::kMeterCopy: {
      if (!m_bCut) return kVisitNext;
      const int result = CopyMeter(seq, index, m_from);
      if (result == kVisitNext) m_bCopied = TRUE;
      return result;
    }
    case Walk::kMeterRemove:
      if (index == 0) return kVisitNext;
      return seq->GetMeterMap()->RemoveAt(index) != 0 ? kVisitRemoved : kVisitStop;
    case Walk::kMarker: {
      if (m_bCut) {
        if (CopyMarker(seq, index, m_from) != kVisitNext) return kVisitStop;
        m_bCopied = TRUE;
      }
      return seq->GetMarkerMap()->RemoveAt(index) != 0 ? kVisitRemoved : kVisitStop;
    }
  }
  return kVisitStop;
}

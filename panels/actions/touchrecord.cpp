// Touches: opening and closing them, the events they keep, the flush at transport stop and the
// writing of a record into the tracks.
#include "panels/library/touchrecord.h"

#include <new>
#include <set>
#include <utility>

#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/library/host.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/widget.h"

bool WidgetTouchRecord::AddEvent(CAction* action, int trackIndex, const CEvent& event) {
  try {
    events.push_back(WidgetTouchEvent{action, trackIndex, event});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

CTrack* TrackOf(CSeq* seq, int index) {
  CTrack* track = nullptr;
  return seq != nullptr && seq->m_tracks.Lookup(index, &track) ? track : nullptr;
}

// The track's clip at the time, the first clip when none lies near it. A track of one clip
// answers it without the search, which after every insertion would walk the whole clip again to
// find where its events end.
CStream* ClipAt(CSeq* seq, CTrack* track, TIME t) {
  KVArray<CStream*>* clips = track->GetStreams();
  if (clips->GetCount() == 1) return clips->GetItem(0);
  const LONGLONG at = CXTime(seq->GetTimeServer(), t).GetUTicks();
  CStream* clip = track->FindStreamAt(&at, -1);
  return clip != nullptr ? clip : clips->GetItem(0);
}

// Removes the events in [start, end] of the clip that the action matches, run by run.
void EraseMatches(CStream* clip, CAction* action, TIME start, TIME end) {
  int i = clip->FindEventAtTIME(start, 0);
  int runStart = -1;
  while (i < clip->GetEventCount()) {
    TIME t = 0;
    CEvent* e = clip->GetEventAtTicks(i, &t);
    if (e == nullptr || t > end) break;
    if (t >= start && action->Matches(*e, e->GetChannel())) {
      if (runStart < 0) runStart = i;
      ++i;
      continue;
    }
    if (runStart >= 0) {
      clip->RemoveEvents(runStart, i - runStart, 0);
      i = runStart;
      runStart = -1;
    }
    ++i;
  }
  if (runStart >= 0) clip->RemoveEvents(runStart, i - runStart, 0);
}

}  // namespace

bool WidgetTouchRecord::Commit(CSeq* seq) {
  if (seq == nullptr) return false;
  // Clips sharing their events with others get their own copy first.
  std::set<CStream*> unlinked;
  for (const WidgetTouchEvent& recorded : events) {
    CTrack* track = TrackOf(seq, recorded.trackIndex);
    if (track == nullptr || track->GetStreams()->GetCount() == 0) continue;
    if (CStream* clip = ClipAt(seq, track, recorded.event.GetTime()); unlinked.insert(clip).second) clip->Unlink();
  }
  // The span is walked once for each track and action, however many events they recorded.
  std::set<std::pair<int, CAction*>> erased;
  for (const WidgetTouchEvent& recorded : events) {
    if (recorded.action == nullptr || !erased.insert({recorded.trackIndex, recorded.action}).second) continue;
    CTrack* track = TrackOf(seq, recorded.trackIndex);
    if (track == nullptr) continue;
    KVArray<CStream*>* clips = track->GetStreams();
    for (int c = 0; c < clips->GetCount(); ++c) EraseMatches(clips->GetItem(c), recorded.action, start, end);
  }
  CStream* clip = nullptr;
  int index = -1;
  for (std::size_t n = 0; n < events.size(); ++n) {
    const WidgetTouchEvent& recorded = events[n];
    CTrack* track = TrackOf(seq, recorded.trackIndex);
    // A track deleted since the touch (or left without clips) loses its events; the others are
    // written all the same.
    if (track == nullptr || track->GetStreams()->GetCount() == 0) {
      clip = nullptr;
      index = -1;
      continue;
    }
    const TIME t = recorded.event.GetTime();
    if (clip == nullptr || index < 0) {
      clip = ClipAt(seq, track, t);
      index = clip->FindEventAtTIME(t, 0);
    }
    CEvent copy = recorded.event;
    copy.SetXTime(t - clip->GetStart().GetTIME());
    if (!clip->InsertEventAt(index, &copy)) return false;
    const bool sameMoment = n + 1 < events.size() && events[n + 1].trackIndex == recorded.trackIndex &&
                            events[n + 1].event.GetTime() == t;
    if (sameMoment) {
      ++index;
    } else {
      clip = nullptr;
      index = -1;
    }
  }
  return true;
}

bool CPanel::BeginWidgetTouch(CWidget*) {
  PanelLibraryState& lib = PanelLib();
  if (m_pHost == nullptr || !m_recordMode || !m_pHost->IsPlaying() || m_pHost->IsRecording() || lib.touching) {
    return false;
  }
  auto* record = new (std::nothrow) WidgetTouchRecord;
  if (record == nullptr) return false;
  record->next = lib.touchChain;
  lib.touchChain = record;
  record->start = record->end = m_pSeq != nullptr ? m_pSeq->GetNow() : 0;
  lib.touching = true;
  m_pHost->SetTouchActive(1);
  return true;
}

bool CPanel::EndWidgetTouch() {
  PanelLibraryState& lib = PanelLib();
  if (!lib.touching) return false;
  if (lib.touchChain != nullptr) lib.touchChain->end = m_pSeq != nullptr ? m_pSeq->GetNow() : lib.touchChain->start;
  lib.touching = false;
  if (m_pHost != nullptr) m_pHost->SetTouchActive(0);
  return true;
}

void CPanel::FlushWidgetTouches() {
  EndWidgetTouch();
  PanelLibraryState& lib = PanelLib();
  WidgetTouchRecord* chain = lib.touchChain;
  if (chain == nullptr) return;
  if (m_pHost != nullptr) m_pHost->RecordWidgetMoves(chain);
  lib.touchChain = nullptr;
  FreeWidgetTouchChain(chain);
}

void FlushAllWidgetTouches() {
  const std::vector<CPanel*> panels = PanelLib().panels;
  for (CPanel* panel : panels) panel->FlushWidgetTouches();
}

bool CWidget::OfferRecordedEvent(CAction* action, int trackIndex, CEvent* event) {
  PanelLibraryState& lib = PanelLib();
  if (!lib.touching || lib.touchChain == nullptr || event == nullptr) return false;
  return lib.touchChain->AddEvent(action, trackIndex, *event);
}

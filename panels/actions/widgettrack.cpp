// A widget and its track: following the track's events, writing a snapshot of its value into the
// track, reading the track's mix, and the links restored after a load.
#include <cstdint>

#include "core/event.h"
#include "core/multistream.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"

namespace {

// The controller number of a controller action (7 volume, 10 pan), else -1.
int MixController(CAction* action) {
  if (action->GetActionKind() != 0xB0 || action->GetData1Node() == nullptr) return -1;
  const int number = action->GetData1Node()->GetValue();
  return number == 7 || number == 10 ? number : -1;
}

}  // namespace

bool CWidget::GetTrackMixValue(std::int32_t* out) {
  CSeq* seq = m_pOwner ? m_pOwner->GetSeq() : nullptr;
  const int index = GetTrackIndex();
  CTrack* track = seq && index >= 0 ? seq->GetTrack(index) : nullptr;
  const int number = MixController(m_pPrimary);
  if (track == nullptr || number < 0) return false;
  const double level = number == 7 ? track->GetStrip().GetVolume() : track->GetStrip().GetPan();
  const auto value = static_cast<std::int64_t>(level * 127.0 + 0.5);
  if (value < 0 || value > 127) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

void CWidget::FollowTrack(TIME to, TIME from) {
  if (m_pOwner == nullptr || m_portMode != 0 || m_pControl == nullptr || !m_pControl->IsEnabled()) return;
  // The widget the user holds, and its group, stay where the hand puts them.
  CWidget* pressed = PanelLib().pressedWidget;
  if (pressed && (pressed == this || IsInGroup(pressed))) return;
  const int index = GetTrackIndex();
  CMultiStreamIter* cursor = nullptr;
  int count = -1;
  if (index < 0 || !m_pOwner->GetTrackStreams(index, &cursor, &count) || count < 0) return;
  bool decided = false;
  for (int i = count - 1; i >= 0 && !decided; --i) {
    TIME tick = 0;
    if (!cursor->GetEventTime(i, &tick)) continue;
    if (tick > to) continue;
    if (tick < from) break;
    CEvent event;
    if (!cursor->GetEvent(&event, i)) continue;
    if (m_pPrimary->Matches(event, -1)) {
      m_pPrimary->ApplyEvent(event);
      decided = true;
    } else if (m_pMinimum->GetActionKind() != CAction::SameAsPrimary && m_pMinimum->Matches(event, -1)) {
      m_pMinimum->ApplyEvent(event);
      decided = true;
    }
  }
  if (decided || from != 0) return;
  std::int32_t mix = 0;
  if (GetTrackMixValue(&mix) && mix != m_value)
    SetValue(ClampToRange(m_pControl->GetLow(), mix, m_pControl->GetHigh()), 1, nullptr, 0);
}

void CWidget::SnapshotToTrack(CSeq* seq, TIME time) {
  if (seq == nullptr || m_portMode != 0 || m_pControl == nullptr || !m_pControl->IsEnabled()) return;
  const std::int32_t kind = m_pPrimary->GetActionKind();
  if (kind <= 0 || kind >= 0x100) return;
  const int index = GetTrackIndex();
  CTrack* track = index >= 0 ? seq->GetTrack(index) : nullptr;
  if (track == nullptr) return;
  // The events this action wrote at exactly that time are replaced.
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    int i = stream->FindEventAtTIME(time, 0);
    while (i < stream->GetEventCount()) {
      TIME tick = 0;
      stream->GetEventAtTicks(i, &tick);
      if (tick > time) break;
      CEvent event = stream->GetEventCopy(i);
      if (tick == time && m_pPrimary->Matches(event, -1))
        stream->RemoveEvents(i, 1, 0);
      else
        ++i;
    }
  }
  const int number = MixController(m_pPrimary);
  if (time == 0 && number >= 0) {
    double level = m_value / 127.0;
    level = level < 0.0 ? 0.0 : (level > 1.0 ? 1.0 : level);
    if (number == 7)
      track->GetStrip().SetVolume(level);
    else
      track->GetStrip().SetPan(level);
    return;
  }
  if (streams->GetCount() == 0) return;
  const LONGLONG uticks = static_cast<LONGLONG>(time) * kUTicksPerTick;
  CStream* target = track->FindStreamAt(&uticks, -1);
  if (target == nullptr) target = CStream::Create(track, 0, 0);
  if (target == nullptr) return;
  // The first event goes where the time is in the stream, each further one right after it.
  int at = target->FindEventAtTIME(time, 0);
  std::int32_t step = 0;
  do {
    CEvent event;
    if (!BuildEvent(&event, &step)) break;
    event.SetXTime(time);
    target->PlaceEvent(&event);
    if (!target->InsertEventAt(at, &event)) break;
    ++at;
  } while (step != 0);
}

void CWidget::ResolveLinks() {
  PanelLibraryState& lib = PanelLib();
  auto find = [&](std::uint32_t id) -> CWidget* {
    const auto it = id ? lib.loadMap.find(id) : lib.loadMap.end();
    return it == lib.loadMap.end() ? nullptr : it->second;
  };
  // Each stored neighbour joins this ring once: the rings are rebuilt from the links of every
  // member, so a member already in the ring is left where it is.
  if (CWidget* next = find(m_groupLinkId); next && next != this && !IsInGroup(next) && next->m_pGangNext == next) {
    next->m_pGangNext = m_pGangNext;
    m_pGangNext = next;
  }
  if (CWidget* next = find(m_radioLinkId); next && next != this && !IsInRadioGroup(next) &&
                                            next->m_pRadioNext == next) {
    next->m_pRadioNext = m_pRadioNext;
    m_pRadioNext = next;
  }
  m_groupLinkId = 0;
  m_radioLinkId = 0;
  if (m_pControl) m_pControl->ResolveBitmaps();
}

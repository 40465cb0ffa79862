// Editing one event under the pointer through its property dialog, written back as one undoable
// change into the track's clip at the event's new time.
#include <algorithm>

#include "app/dialogs/lyricpropsdlg.h"
#include "app/undo/eventundo.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "settings/chords/chordpropsdlg.h"
#include "views/staff/markdlgs.h"
#include "views/staff/staffview.h"

CEvent& CStaffView::HairpinTemplate() {
  static CEvent hairpin = [] {
    CEvent e(CEvent::kHairpin);
    e.SetHairpinDirection(1);
    e.SetDuration(960);
    return e;
  }();
  return hairpin;
}

CEvent& CStaffView::PedalDownTemplate() {
  static CEvent pedal = [] {
    CEvent e(CEvent::kController);
    e.SetDataByte(0, 64);
    e.SetDataByte(1, 127);
    return e;
  }();
  return pedal;
}

bool CStaffView::EditEventProperties(int code, const StaffHit& hit, CWnd* parent) {
  CStream* stream = hit.item.stream;
  CEvent* original = stream != nullptr ? stream->GetChildAt(hit.item.eventIndex) : nullptr;
  if (original == nullptr) return false;
  CEvent edited(*original);
  switch (code) {
    case kHitNote: {
      const int slot = std::clamp<int>(hit.measureColumn, 0, kMeasureSlots - 1);
      CNotePropsDlg dlg(0, &edited, measures[slot].keySig[std::min<int>(hit.staff, kMaxStaves - 1)], parent);
      dlg.m_time.m_value = edited.GetTime();
      dlg.m_pitch.m_value = edited.GetEnharmonicSpelling() * 256 + (edited.GetDataByte(0) & 0x7F);
      dlg.m_velocity.m_value = edited.GetNoteVel();
      dlg.m_duration.m_value = edited.GetDuration();
      dlg.m_channel.m_value = edited.GetChannel() + 1;
      if (dlg.DoModal() != IDOK) return false;
      CEvent note(static_cast<int>(CEvent::kNote | ((dlg.m_channel.m_value - 1) & 0x0F)));
      note.SetXTime(static_cast<TIME>(dlg.m_time.m_value));
      note.SetDataByte(0, static_cast<BYTE>(dlg.m_pitch.m_value & 0x7F));
      note.SetEnharmonicSpelling(static_cast<int>(dlg.m_pitch.m_value >> 8));
      note.SetNoteVel(static_cast<int>(dlg.m_velocity.m_value & 0x7F));
      note.SetDuration(static_cast<int>(dlg.m_duration.m_value));
      edited = note;
      break;
    }
    case kHitExpression:
      if (!EditExpressionProperties(edited, seq, parent)) return false;
      break;
    case kHitHairpin:
      if (!EditHairpinProperties(edited, seq, parent)) return false;
      HairpinTemplate() = edited;
      break;
    case kHitPedal: {
      CPedalPropsDlg dlg(parent);
      dlg.m_time.m_value = edited.GetTime();
      dlg.m_channel.m_value = edited.GetChannel() + 1;
      dlg.m_value.m_value = edited.GetDataByte(1) & 127;
      if (dlg.DoModal() != IDOK) return false;
      edited.SetXTime(static_cast<TIME>(dlg.m_time.m_value));
      edited.SetChannel(static_cast<int>(dlg.m_channel.m_value - 1));
      edited.SetDataByte(1, static_cast<BYTE>(dlg.m_value.m_value & 127));
      if (dlg.m_value.m_value >= 64) PedalDownTemplate() = edited;
      insertChannel = static_cast<BYTE>(edited.GetChannel());
      break;
    }
    case kHitLyric: {
      CLyricPropsDlg dlg(parent);
      dlg.m_time.m_value = edited.GetTime();
      dlg.m_text.m_text = edited.GetText();
      if (dlg.DoModal() != IDOK) return false;
      edited.SetXTime(static_cast<TIME>(dlg.m_time.m_value));
      edited.SetText(dlg.m_text.m_text.GetString());
      break;
    }
    case kHitChord:
      if (!EditChordEvent(&edited, hit.track != nullptr ? hit.track : stream->GetTrack(), parent)) return false;
      break;
    default:
      return false;
  }
  CTrack* track = hit.track != nullptr ? hit.track : stream->GetTrack();
  const LONGLONG at = static_cast<LONGLONG>(edited.GetTime()) * kUTicksPerTick;
  CStream* target = track != nullptr ? track->FindStreamAt(&at, CStream::kContentMidi) : nullptr;
  if (target == nullptr && track != nullptr) target = CStream::Create(track, 1, CStream::kClipStream);
  if (target == nullptr || !CModifyEvent::ModifyUndoable(stream, hit.item.eventIndex, target, edited, nullptr)) {
    if (showWarning) showWarning(kIdsNoMemory, 0);
    CloseFrame(true);
    return false;
  }
  return true;
}

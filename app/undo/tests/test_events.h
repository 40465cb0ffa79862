// Events the undo tests build their streams from.
#pragma once

#include "core/event.h"

namespace kvtest {

// A note at a tick relative to its stream's start.
inline CEvent Note(TIME tick, int key, int velocity = 100, int duration = 120) {
  CEvent note(CEvent::kNote);
  note.SetXTime(tick);
  note.SetDataByte(0, static_cast<BYTE>(key));
  note.SetVelocity(velocity);
  note.SetDuration(duration);
  return note;
}

}  // namespace kvtest

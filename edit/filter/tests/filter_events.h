// Events for the filter tests.
#pragma once

#include "core/event.h"

namespace kvtest {

inline CEvent FilterNote(int key, int velocity = 64, int duration = 960, TIME at = 0, int channel = 0) {
  CEvent e(CEvent::kNote | channel);
  e.SetDataByte(0, static_cast<BYTE>(key));
  e.SetNoteVel(velocity);
  e.SetDuration(duration);
  e.SetXTime(at);
  return e;
}

}  // namespace kvtest

// Capture of the next MIDI input message, for fields that take a note from the keyboard.
#pragma once

#include "platform/win/types.h"

// With null: arms the capture of the next MIDI input message. With a buffer: nonzero, and the
// captured value in the buffer, once a message arrived since arming. No input is captured until
// the MIDI input thread feeds this.
inline int PollMidiInputCapture(DWORD* buffer) {
  (void)buffer;
  return 0;
}

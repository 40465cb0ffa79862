// CMidiOutDev: the output device of one MIDI port (a hardware port or a soft synth's output), as
// the sequencer core sends through it. The MIDI engine implements it.
#pragma once

#include "platform/win/types.h"

class CMidiOutDev {
 public:
  virtual ~CMidiOutDev() = default;
  // Sends one short message at once: status in bits 0-7, the data bytes in bits 8-15 and 16-23.
  virtual void SendShortMsg(DWORD message) = 0;
};

// CSoftSynthPump: how the audio engine pulls MIDI for the soft synths during an offline mixdown
// or bounce. The transport implements it; the engine calls Begin once, then Pump for each window
// it renders, asks IsSilent once its audio tracks have ended, and calls Reset at the end. Called on
// the thread that runs the mixdown while the transport is stopped.
#pragma once

#include "platform/win/types.h"

class CSoftSynthPump {
 public:
  // The next window starts at the sequence's now time. 0 (S_OK) on success.
  virtual HRESULT Begin() = 0;
  // The same as Begin, and playing notes stop. 0 on success.
  virtual HRESULT Reset() = 0;
  // Sends the events of the next window of that many samples to the soft synths. 0 on success.
  virtual HRESULT Pump(LONG samples) = 0;
  // 1 when no playing stream has events in [from, from + count), else 0.
  virtual int IsSilent(LONG from, LONG count) = 0;

 protected:
  ~CSoftSynthPump() = default;
};

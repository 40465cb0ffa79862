// IMvxTempoMap: the interface through which MIDI effects and soft synths read a sequence's tempo
// map. Plug-ins hold it as a binary interface, so the slot order is fixed. The sequence's time
// server implements it; the MIDI effect host context answers it too. The audio engine reads the
// project tempo through it as well.
#pragma once

#include "platform/com/unknown.h"

KV_GUID(IID_IMvxTempoMap, 0xFF76F7C3, 0xF166, 0x11D1, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);

class IMvxTempoMap : public IUnknown {
 public:
  // Milliseconds from the start of a tick, rounded to nearest, clamped to 32 bits.
  virtual LONG TicksToMillis(LONG ticks) = 0;
  virtual LONG MillisToTicks(LONG milliseconds) = 0;
  // Ticks per quarter note of the positions handed over: always 960.
  virtual LONG GetTimebase() = 0;
  // Index of the tempo change in effect at a tick.
  virtual LONG FindTempoIndex(LONG ticks) = 0;
  virtual LONG GetTempoCount() = 0;
  // The change's tick and its tempo in hundredths of a beat per minute; E_INVALIDARG for an index
  // outside 0..count-1, E_POINTER for a null out pointer.
  virtual HRESULT GetTempoEntry(LONG index, LONG* ticks, LONG* tempo) = 0;

 protected:
  ~IMvxTempoMap() = default;
};
KV_DEFINE_IID(IMvxTempoMap, IID_IMvxTempoMap)

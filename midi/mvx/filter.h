// IMvxEventFilter: the interface every MIDI effect implements. The host calls it from the play
// thread (playback notifications, FilterEvents once per pump cycle), from the input thread
// (FilterInput for echoed input and input pulses) and from the thread that stops the transport.
// Plug-ins implement it as a binary interface, so the slot order is fixed; the host looks at none
// of the answers after ConnectHost.
#pragma once

#include "core/mvxevents.h"
#include "platform/com/unknown.h"

KV_GUID(IID_IMvxEventFilter, 0x8D7FDE01, 0x1B1B, 0x11D2, 0xA8, 0xE0, 0x00, 0x00, 0xB1, 0xD2, 0x7C, 0x4E);

class IMvxEventFilter : public IUnknown {
 public:
  virtual HRESULT ConnectHost(IUnknown* context) = 0;
  virtual HRESULT DisconnectHost() = 0;
  virtual HRESULT BeginPlayback(LONG startTick, IMvxEventQueue* output) = 0;
  virtual HRESULT LoopPlayback(LONG loopStart, LONG loopEnd, IMvxEventQueue* output) = 0;
  virtual HRESULT EndPlayback(LONG stopTick, IMvxEventQueue* output) = 0;
  // The range is inclusive: from .. to.
  virtual HRESULT FilterEvents(LONG fromTick, LONG toTick, IMvxEventQueue* input, IMvxEventQueue* output) = 0;
  virtual HRESULT FilterInput(IMvxDataQueue* input, IMvxDataQueue* output) = 0;

 protected:
  ~IMvxEventFilter() = default;
};
KV_DEFINE_IID(IMvxEventFilter, IID_IMvxEventFilter)

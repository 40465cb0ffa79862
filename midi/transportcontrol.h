// CMidiTransportControl: the MIDI engine's implementation of the transport control the sequence
// calls (kv::midi::ITransportControl, core/seqhost.h), installed when the engine starts.
#pragma once

#include "core/seqhost.h"

namespace kv::midi {

// The MIDI engine's transport control as far as the engine is built: the hardware ports are the
// open output ports; the instrument of a port and channel comes from the assignment registry
// (else "<default>"; null while no definitions are loaded). Making a sequence active binds it to
// the transport (refused while it runs); detaching suspends the input thread.
class CMidiTransportControl : public detail::NoMidiTransport {
 public:
  void SetActiveSeq(CSeq* seq, int flag) override;
  void DetachSeq(CSeq* seq) override;
  int GetMidiOutDeviceCount() override;
  CMidiOutDev* GetMidiOutDevice(int index) override;
  IInstrument* GetPortChannelInstrument(int port, int channel) override;
};

}  // namespace kv::midi

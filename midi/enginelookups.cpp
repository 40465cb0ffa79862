// The engine's port and transport services that the model calls: ports, previews and soft-synth
// look-ups from the port layer, instruments from the instrument registry.
#include "core/seq.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/inputthread.h"
#include "midi/midiports.h"
#include "midi/transportcontrol.h"
#include "core/strip_services.h"
#include "midi/transport.h"

namespace kv::midi {

int CMidiStripServices::GetPortBankSelMethod(int port, int channel) { return GetEffectiveBankSelMethod(port, channel); }

void CMidiStripServices::SetPortBankSelMethod(int port, int channel, int method) {
  if (method >= IInstrument::Normal && method <= IInstrument::Patch100) {
    SetBankSelOverride(port, channel, static_cast<IInstrument::BankSelMethod>(method));
  }
}

void CMidiStripServices::PreviewMidiEvent(CTrack* track, CEvent* event, int transpose, int velocityOffset) {
  ::PreviewMidiEvent(track, event, transpose, velocityOffset);
}

BOOL CMidiStripServices::GetSoftSynthClassId(CSeq* seq, int port, GUID* clsid) {
  if (seq == nullptr || clsid == nullptr) return FALSE;
  CSeqPorts ports(seq);
  if (!ports.IsSoftSynthPort(port)) return FALSE;
  auto* synth = dynamic_cast<CMidiOutSoftware*>(ports.GetPort(port));
  if (synth == nullptr) return FALSE;
  *clsid = synth->GetClassId();
  return TRUE;
}

void CMidiTransportControl::SetActiveSeq(CSeq* seq, int flag) {
  // The transport binds the sequence's timing source and resumes the input thread with it; it
  // refuses while it runs.
  if (CTransport::SetActiveSeq(seq, flag != 0 ? TRUE : FALSE) && seq == nullptr) SuspendInputThread();
}

void CMidiTransportControl::DetachSeq(CSeq* seq) { CTransport::Detach(seq); }

int CMidiTransportControl::GetMidiOutDeviceCount() { return ::GetMidiOutDeviceCount(); }

CMidiOutDev* CMidiTransportControl::GetMidiOutDevice(int index) { return ::GetMidiOutDevice(index); }

IInstrument* CMidiTransportControl::GetPortChannelInstrument(int port, int channel) {
  return GetAssignedInstrument(port, channel);
}

}  // namespace kv::midi

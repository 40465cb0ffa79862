// The parts of the engine's port and transport services that the instrument registry answers.
#include "midi/InstrMgr/instrument.h"
#include "midi/seqhost.h"
#include "midi/strip_services.h"

namespace kv::midi {

int CMidiStripServices::GetPortBankSelMethod(int port, int channel) { return GetEffectiveBankSelMethod(port, channel); }

void CMidiStripServices::SetPortBankSelMethod(int port, int channel, int method) {
  if (method >= IInstrument::Normal && method <= IInstrument::Patch100) {
    SetBankSelOverride(port, channel, static_cast<IInstrument::BankSelMethod>(method));
  }
}

IInstrument* CMidiTransportControl::GetPortChannelInstrument(int port, int channel) {
  return GetAssignedInstrument(port, channel);
}

}  // namespace kv::midi

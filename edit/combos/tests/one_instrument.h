// One hardware port whose channels all play one instrument, named "Synth", that names controller
// 7 "Volume" and 10 "Pan": the tests' instrument for number pickers.
#pragma once

#include <memory>

#include "base/kvcomptr.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/seqhost.h"

namespace kvtest {

class OneInstrumentTransport final : public kv::midi::detail::NoMidiTransport {
 public:
  int GetMidiOutDeviceCount() override { return 1; }
  IInstrument* GetPortChannelInstrument(int, int) override { return instrument; }
  IInstrument* instrument = nullptr;
};

inline std::unique_ptr<CInstrument> MakeNamingInstrument() {
  auto instrument = std::make_unique<CInstrument>("Synth");
  KVComPtr<CNameList> controllers(new CRealNameList(128, "Mixer", nullptr));
  controllers->SetName(7, "Volume");
  controllers->SetName(10, "Pan");
  instrument->SetControllerNames(controllers);
  return instrument;
}

}  // namespace kvtest

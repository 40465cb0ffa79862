// A stopped transport whose active sequence is the one the test sets.
#pragma once

#include "core/transport_services.h"

namespace kvtest {

class TransportSeq final : public kv::midi::ITransportServices {
 public:
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return seq; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  CSeq* seq = nullptr;
};

}  // namespace kvtest

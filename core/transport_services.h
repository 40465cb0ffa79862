// What the sequencer core reads of the MIDI engine's transport, and the tempo hand-overs it makes
// to the engine while a sequence plays.
//
// The MIDI engine installs its implementation (SetTransportServices) when it starts. Until then,
// and in tests that install nothing, the transport is stopped, no sequence is active, the play
// position is 0 and the hand-overs go nowhere. The transport's flags are read from any thread
// without a lock, as the engine sets them.
#pragma once

#include <atomic>
#include <cstdint>

class CSeq;
class CTimeServer;

namespace kv::midi {

class ITransportServices {
 public:
  virtual ~ITransportServices() = default;

  // CTransport state: non-zero while playing or recording / while recording; the active sequence.
  virtual bool IsRunning() const = 0;
  virtual bool IsRecording() const = 0;
  virtual CSeq* GetActiveSeq() const = 0;
  // GetMidiPlayTick: the play position in ticks; valid while the transport runs.
  virtual std::int32_t GetMidiPlayTick() const = 0;
  // The sequencer core's "set current tempo" (tempo x 100); the core plays on at that tempo.
  virtual void SetCoreTempo(std::int32_t tempo100) = 0;
  // SetTimingSourceTempoFactor: hands the factor to the timing source when the active sequence
  // runs on this time server and a timing source exists; nothing otherwise.
  virtual void SetTimingSourceTempoFactor(CTimeServer* timeServer, std::int32_t factor) = 0;
};

namespace detail {
class StoppedTransport final : public ITransportServices {
 public:
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return nullptr; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
};
inline StoppedTransport g_stoppedTransport;
inline std::atomic<ITransportServices*> g_transportServices{nullptr};
}  // namespace detail

inline ITransportServices& TransportServices() {
  ITransportServices* services = detail::g_transportServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_stoppedTransport;
}

// Null: back to the stopped transport. The object must outlive its installation.
inline void SetTransportServices(ITransportServices* services) {
  detail::g_transportServices.store(services, std::memory_order_release);
}

}  // namespace kv::midi

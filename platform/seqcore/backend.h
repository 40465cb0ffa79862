// What a back end of the sequencer core does: it lists and opens the system's MIDI ports, writes
// messages to outputs, and hands every received message to the core's input sink on its own
// thread. The core (core.h) keeps handles, the shared blocks, the clock and the input ring above it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/seqcore/seqcore.h"

namespace kv::seqcore {

class InputSink {
 public:
  // Back-end input thread (real time for JACK): one complete message of an input device, its time
  // in microseconds of the back end's clock. Takes no lock and allocates nothing.
  virtual void OnInput(int device, std::int64_t micros, const BYTE* bytes, std::size_t length) = 0;
  // The back end's clock thread, once a period: the clock moved from `fromMicros` to `toMicros`;
  // the core plays what fell due. Takes no lock and allocates nothing.
  virtual void OnPeriod(std::int64_t /*fromMicros*/, std::int64_t /*toMicros*/) {}
  // The clock thread, for a period in which the back end has nothing to move either: true when
  // the period is done (nothing to send, the play position moved); false leaves it to OnPeriod.
  virtual bool OnQuietPeriod(std::int64_t /*fromMicros*/, std::int64_t /*toMicros*/) { return false; }

 protected:
  ~InputSink() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Connects to the system; false when this back end cannot run here. The sink outlives Stop.
  virtual bool Start(InputSink* sink) = 0;
  virtual void Stop() = 0;

  virtual int OutputCount() = 0;
  // Device -1 is the mapper; false when the device does not answer.
  virtual bool GetOutputCaps(int device, OutputCaps* caps) = 0;
  virtual int InputCount() = 0;
  virtual bool GetInputCaps(int device, InputCaps* caps) = 0;

  virtual bool OpenOutput(int device) = 0;
  virtual void CloseOutput(int device) = 0;
  // Engine threads: one whole message (short or system exclusive) to an open output.
  virtual bool Write(int device, const BYTE* bytes, std::size_t length) = 0;
  // The clock thread inside OnPeriod: a message due at a time of the back end's clock within the
  // period (earlier times go out at its start). Back ends without timed output write it now.
  virtual bool WriteAt(int device, std::int64_t /*micros*/, const BYTE* bytes, std::size_t length) {
    return Write(device, bytes, length);
  }
  virtual bool OpenInput(int device) = 0;
  virtual void CloseInput(int device) = 0;

  // Whether input reaches the sink only between periods: from the clock thread itself, or from a
  // thread that takes turns with it. The core then takes its play lock for input without a wait
  // or a barrier.
  virtual bool InputBetweenPeriods() const { return false; }

  // The lines the sink's OnPeriod reads first; a later call replaces them, any thread may call. A
  // clock thread that sleeps between periods asks for them the moment it wakes, from addresses
  // it holds itself, so that their misses overlap its own work of the period instead of following
  // it (and a call into the sink to name them, through its object, would itself miss first).
  static constexpr int kPeriodLines = 8;
  virtual void SetPeriodLines(const void* const* /*lines*/, int /*count*/) {}

  // The back end's clock, in microseconds.
  virtual std::int64_t NowMicros() = 0;
  // Whether that clock follows real time, so that a thread may sleep until a time of it.
  virtual bool RealTimeClock() const { return false; }
  // The earliest time at which output can still go out on time: where a start anchors its clock.
  virtual std::int64_t NextOutputMicros() { return NowMicros(); }
  // The core's run begins (true) or ends (false): a clock thread that only serves playback may rest
  // while nothing plays.
  virtual void SetPlaying(bool /*playing*/) {}
  // Patch caching of devices that support it: the core's 16-bit answer (non-zero: refused).
  virtual WORD CachePatches(int /*device*/, bool /*drum*/, UINT /*number*/, WORD* /*table*/, UINT /*flags*/) {
    return 8;
  }
  // A set-up call of the core that no port carries (tempo, timebase, meter, immediate sends), for
  // back ends that keep a record of them; the others ignore it.
  virtual void OnCoreCall(const char* /*name*/, const std::int64_t* /*args*/, int /*count*/, const BYTE* /*data*/,
                          std::size_t /*length*/) {}
};

// Nanoseconds the back ends' real-time process callbacks have run, summed over the process: what
// the playing side costs apart from the sound server's own thread switching.
std::atomic<std::int64_t>& ProcessCallbackNanos();

std::unique_ptr<Backend> MakeLoopbackBackend();
std::unique_ptr<Backend> MakeJackBackend();
std::unique_ptr<Backend> MakeAlsaBackend();

// The length of the short message that begins with `status` (1 to 3; 0 for no status).
inline std::size_t ShortMessageLength(BYTE status) {
  if (status < 0x80) return 0;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  return 1;
}

}  // namespace kv::seqcore

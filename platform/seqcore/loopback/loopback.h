// The loopback back end: MIDI ports inside the process, for tests and machines without MIDI.
//
// Its devices are configured before the core starts (SeqLoopbackConfigure; by default two outputs
// and two inputs). Every message written to an output lands in the output log, every set-up call
// of the core in the call log; input is injected by the caller, stamped with the virtual clock,
// which moves only when it is set or advanced.
// Both functions are exported by the core library, so a test reaches the loopback of the core that
// the engine loaded by looking them up in the same library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/seqcore/seqcore.h"
#include "platform/win/types.h"

namespace kv::seqcore {

struct LoopbackDevice {
  std::string name;
  bool answers = true;  // false: the capability query fails
  WORD technology = 1;  // a MIDI port
  DWORD support = 0;
  WORD voices = 0;
  WORD notes = 0;
  bool opens = true;
  PortOrigin origin{};
};

struct LoopbackConfig {
  std::vector<LoopbackDevice> outputs;
  std::vector<LoopbackDevice> inputs;
  bool mapper = false;        // device -1 answers its capabilities
  bool startFails = false;    // the core's initialisation fails
};

// One set-up call of the core (SetTempo, SetTimebase, SetTempoPosition, SetMeter, SendImmediate)
// with its arguments and, for SendImmediate, the entries' bytes.
struct LoopbackCoreCall {
  std::string name;
  std::vector<std::int64_t> args;
  std::vector<BYTE> data;
};

struct LoopbackMessage {
  int device;
  std::int64_t micros;
  std::vector<BYTE> bytes;
};

class ILoopback {
 public:
  virtual void SetTimeMicros(std::int64_t micros) = 0;
  virtual void AdvanceMicros(std::int64_t micros) = 0;
  virtual std::int64_t GetTimeMicros() = 0;
  // Delivers one message of an input device at the virtual clock's time; false when the core is
  // not started.
  virtual bool Inject(int device, const std::vector<BYTE>& bytes) = 0;
  virtual std::vector<LoopbackMessage> TakeSent() = 0;
  virtual std::vector<LoopbackCoreCall> TakeCoreCalls() = 0;
  // Whether the core has told the back end that a run is on (between its start and stop).
  virtual bool IsPlaying() = 0;
  // The answer to patch caching calls (table may be changed); none set: refused.
  virtual void SetCacheHandler(std::function<WORD(int device, bool drum, UINT number, WORD* table, UINT flags)>) = 0;

 protected:
  ~ILoopback() = default;
};

}  // namespace kv::seqcore

extern "C" {
// The devices of loopback back ends made from now on (null: the default two and two).
void SeqLoopbackConfigure(const kv::seqcore::LoopbackConfig* config);
// The running loopback back end, or null.
kv::seqcore::ILoopback* SeqLoopbackGet();
}
using SeqLoopbackConfigureProc = void (*)(const kv::seqcore::LoopbackConfig*);
using SeqLoopbackGetProc = kv::seqcore::ILoopback* (*)();

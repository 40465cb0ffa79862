// What the audio bridge takes from the MIDI engine: the audio bus a negative port names
// (PortToAudioBus) and the transport's process-wide list of streams being recorded, to which new
// audio takes are appended (CTransport::GetRecordStreams).
//
// Audio bus ports are enabled unless the MIDI engine turns them off. Both are used on the
// user-interface thread; tests reset the list with RemoveAll.
#pragma once

#include <atomic>

#include "platform/mfc/carray.h"

class CStream;

namespace kv::midi {
inline std::atomic<int> g_audioBusPortsEnabled{1};
}  // namespace kv::midi

// For a negative port, the audio bus it names (-1 -> 0, -2 -> 1, ...) while audio bus ports are
// enabled; -1 otherwise.
inline int PortToAudioBus(int port) {
  if (port >= 0 || kv::midi::g_audioBusPortsEnabled.load() == 0) return -1;
  return ~port;
}

class CTransport {
 public:
  // The streams being recorded (not owned).
  static CArray<CStream*, CStream*>& GetRecordStreams() {
    static CArray<CStream*, CStream*> streams;
    return streams;
  }
};

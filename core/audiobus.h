// What the audio bridge shares with the MIDI engine: the audio bus a negative port names
// (PortToAudioBus) and the transport's process-wide list of streams being recorded, to which new
// audio takes are appended (RecordStreams; the transport hands it out as
// CTransport::GetRecordStreams).
//
// Negative ports name audio buses while the audio configuration has virtual main buses: the MIDI
// engine reads their count when it creates its output ports (GetAudioBusPortSetting). Until then,
// and after it closes, audio bus ports are on. Used on the user-interface thread; the count is
// also read by senders on the play and input threads.
#pragma once

#include <atomic>

#include "platform/mfc/carray.h"

class CStream;

namespace kv::midi {
// The virtual main bus count; -1 while no output ports were made (buses are then on).
inline std::atomic<int> g_virtualMainCount{-1};

// The streams being recorded (not owned).
inline CArray<CStream*, CStream*>& RecordStreams() {
  static CArray<CStream*, CStream*> streams;
  return streams;
}
}  // namespace kv::midi

// For a negative port, the audio bus it names (-1 -> 0, -2 -> 1, ...) while audio bus ports are
// on; -1 otherwise.
inline int PortToAudioBus(int port) {
  if (port >= 0 || kv::midi::g_virtualMainCount.load() == 0) return -1;
  return ~port;
}

// The virtual main bus count read when the output ports were made.
inline int GetAudioBusPortSetting() {
  const int count = kv::midi::g_virtualMainCount.load();
  return count < 0 ? 0 : count;
}

// The MIDI input thread: it drains the input block that the sequencer core fills, handing each
// message to the recorder, the MIDI input monitor and the echo track's effects (MIDI thru), each
// completed system-exclusive message to system-exclusive input, and pulses the MIDI effects that
// asked for a pulse every 500 ms.
//
// The recorder and the effect processor belong to the recording and effect-processing parts of the
// engine; they reach the thread through the input route (SetMidiInputRoute). Until one is
// installed nothing records and nothing is echoed.
//
// Threads: the core alone moves the write index, this thread alone the read index. Create, stop,
// resume and suspend run on the main thread; the thread's lock is held while draining or pulsing
// and while suspending, so it is never suspended in the middle of a drain.
#pragma once

#include <cstdint>

#include "platform/seqcore/seqcore.h"
#include "platform/win/types.h"

class CMidiDataQueue;

namespace kv::midi {

class IMidiInputRoute {
 public:
  virtual ~IMidiInputRoute() = default;
  // Transport state at the time of the drain.
  virtual bool IsRunning() = 0;
  virtual bool IsRecording() = 0;
  // Punch in and out ticks; false when punch is off.
  virtual bool GetPunch(std::int32_t* in, std::int32_t* out) = 0;
  // The echo settings' further channel: controllers on it are not recorded (-1: none).
  virtual int GetEchoControllerChannel() = 0;
  virtual void RecordMessage(std::int32_t time, DWORD message) = 0;
  // A record-pass marker while recording: the current pass ends at the time.
  virtual void CloseRecordPass(std::int32_t time) = 0;
  // The echo track's effects: a block of input (with its earliest time), or an empty queue as the
  // pulse.
  virtual void ProcessInput(CMidiDataQueue* queue, std::int32_t earliest) = 0;
};

// Null: back to no recorder and no effects. The object must outlive its installation.
void SetMidiInputRoute(IMidiInputRoute* route);
// Installs the route unless one is installed; removes it only while it is the installed one.
void InstallMidiInputRoute(IMidiInputRoute* route);
void RemoveMidiInputRoute(IMidiInputRoute* route);

}  // namespace kv::midi

BOOL CreateInputThread();
void StopInputThread();
void ResumeInputThread();
void SuspendInputThread();
BOOL IsInputThreadRunning();

// Input thread: hands every entry between the read and write indexes on, only while MIDI input is
// enabled (otherwise the block keeps it).
void DrainMidiInput(kv::seqcore::InputBlock* block);

int GetInputPulseMsec();
void BeginInputPulse();
void EndInputPulse();

// Cleared while an offline mixdown runs.
void SetMidiInputEnabled(BOOL enabled);
BOOL IsMidiInputEnabled();
// Record-pass markers seen since start.
LONG GetRecordPassMarkerCount();
// The thread's pulses since start (a diagnostic count).
LONG GetInputPulseCount();
// Pulses begun and not yet ended.
LONG GetInputPulseClients();

// The play thread and the playback pump: the thread wakes when the sequencer core frees a play
// buffer (or after one and a half windows) and has the timing source pump; the pump fills the free
// buffer of the shared play block with the next window of events.
//
// The play block is 26 bytes shared with the core: the two buffers' instance values and mapped
// ids, the buffer the core plays (1 A, 2 B, 0 none), the busy word and the core's play position.
// A locate resets it, marks A playing and fills A with the prime flag; each pump then fills the
// buffer that is not playing once the core has cleared its filled flag.
//
// Threads: the thread pumps under its own lock, so a suspension (taken under the same lock) never
// cuts a pump in half; the main thread locates, starts and stops.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CSeq;
class CTrack;

namespace kv::midi {

// The play block as the pump reads it; null before the first activation of a timing source.
struct PlayBlockView {
  BYTE* block = nullptr;
  BYTE* buffers[2] = {nullptr, nullptr};
};
// Maps the block and its two buffers from the core once; FALSE when the core refuses.
BOOL MapPlayBlock();
const PlayBlockView& GetPlayBlock();
// Forgets the mapping (engine close: the core that owned it is gone).
void ForgetPlayBlock();

}  // namespace kv::midi

// The window length in milliseconds (at least 20) and the play thread's wait (1.5 windows).
void SetPumpPeriod(int ms);
int GetPumpPeriod();

BOOL CreatePlayThread();
void StopPlayThread();
void ResumePlayThread();
void SuspendPlayThread();
// Whether the thread exists and is not suspended; whether its last pump failed.
BOOL IsPlayThreadRunning();
BOOL HasPumpFailed();

// No buffer playing, both unfilled, not busy.
void ResetPlayBlock();
// Locate: reset, A playing, A filled from the tick with the prime flag.
void PrimePlayBlock(std::int32_t tick);
// Fills buffer 1 (A) or 2 (B) with the window from `from`.
void FillPlayBuffer(int which, std::int32_t from, BOOL prime, BOOL loopRestart);
// 0 when the core is busy; 1 otherwise (also when nothing needed filling).
BOOL PumpPlayBlock(BOOL pumpAutomation);
// One window of the buffer's header for the sequence (null: the transport's): 1.
BOOL PumpData(void* buffer, BOOL softSynthOnly, CSeq* seq = nullptr);

// The effect look-ahead: 3840 ticks when some visible MIDI track has a MIDI effect, else 0.
std::int32_t GetEffectLookahead(CSeq* seq);

// The five track notifications to the track's output device (see the transport's rules).
void NotifyTrackOutput(CTrack* track);
void NotifyAllTrackOutputs(CSeq* seq);

// The window end reached by adding `ms` milliseconds to `start` on the sequence's tempo map.
std::int32_t AddMsecToTick(CSeq* seq, std::int32_t start, int ms);

// MIDI machine control: the transport remote-controls the tape machine or device that sends the
// time code it follows, with MMC system-exclusive messages (locate, play, stop, record strobe and
// exit, punch events). Only for a sequence that follows time code with its MMC switch on.
//
// Options of [Options] in QVSSEQ.INI, read at the first message: "MMCDelayMsecs" (100, the least
// time between two messages), "MMCPreRoll" (tenths of a second taken off locate targets; its
// default is "ChaseDelay", 20), "MMCPort" (-1 every output port) and "MMCUseEvent" (1: punch in and
// out are programmed into the device as events). Main thread only.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CSeq;

class CMmcMessage {
 public:
  static constexpr int kMaxBytes = 64;
  CMmcMessage(CSeq* seq, BOOL command, BOOL allCall);
  // F0 7F <device id> 06 (command) or 07 (response).
  void Begin();
  // Bytes beyond 64 are left out.
  void AppendByte(BYTE value);
  // The tick as hours (with the rate bits), minutes, seconds, frames and 0 subframes; with
  // `preroll`, MMCPreRoll tenths of a second earlier.
  void AppendTime(std::int32_t tick, BOOL preroll);
  // Appends F7 and sends, MMCDelayMsecs after the last message at the earliest.
  void Send();
  int GetCount() const { return m_count; }
  const BYTE* GetBytes() const { return m_bytes; }

 private:
  int m_count = 0;
  BYTE m_bytes[kMaxBytes] = {};
  CSeq* m_pSeq;
  BOOL m_bCommand;
  BOOL m_bAllCall;
};

// Moves a time by `delta` tenths of a second, whole seconds rounded away from zero; any move sets
// the frames to 0; the result stays within 00:00:00 and 23:59:59.
void AdjustSmpteTime(int delta, int* h, int* m, int* s, int* f);

void MmcReset(CSeq* seq);
void MmcAssignMaster(CSeq* seq);
void MmcLocate(CSeq* seq, std::int32_t tick);
void MmcPlay(CSeq* seq, std::int32_t tick);
void MmcPunchEvents(CSeq* seq, std::int32_t in, std::int32_t out);
void MmcRecord(CSeq* seq, BOOL on, BOOL force);
void MmcStop(CSeq* seq);
void MmcService(CSeq* seq);
// Whether MMC acts for the sequence: time code clock and the MMC switch on.
BOOL MmcEnabled(CSeq* seq);

namespace kv::midi {
// Tests: the options are read again, the reset may go once more and the record state is off.
void ResetMmcForTesting();
}  // namespace kv::midi

// CMetronome: the metronome settings of a project, owned by the sequence and stored with it.
// The MIDI engine reads the fields when it plays the click and the count-in; the metronome dialog
// writes them. Plain fields, read and written directly on the user-interface thread.
#pragma once

#include <cstdint>

#include "base/persist.h"

class CMetronome : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x100E;

  CMetronome();

  // Version 0: the fourteen fields in declaration order, flags as one byte, the rest 4 bytes.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_bDuringPlayback = 0;
  std::int32_t m_bDuringRecording = 1;
  std::int32_t m_bAccentFirstBeat = 1;
  std::int32_t m_nCountIn = 0;
  std::int32_t m_nCountInUnit = 0;  // 0 measures, 1 beats
  std::int32_t m_bPcSpeaker = 0;
  std::int32_t m_bMidiNote = 1;
  std::int32_t m_nPort = 0;
  std::int32_t m_nChannel = 9;  // 0-based: channel 10
  std::int32_t m_nFirstBeatKey = 42;
  std::int32_t m_nOtherBeatsKey = 42;
  std::int32_t m_nFirstBeatVelocity = 127;
  std::int32_t m_nOtherBeatsVelocity = 100;
  std::int32_t m_nDuration = 6;  // ticks
};

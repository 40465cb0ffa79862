// The settings objects of a sequence, each stored as a child object of the sequence: loop and
// auto-shuttle (CSeqShuttleProps), MIDI input (CSeqInputProps), MIDI output and synchronisation
// (CSeqOutputProps), channel-to-track (CSeqChan2Track) and the sound-font banks
// (CSoundFontBanks); and the two bus configurations that exist only while a sequence is stored or
// loaded (CMainBusConfig, CAuxBusConfig), whose stored form belongs to the project files.
//
// The sequence embeds the first five. Its setters (CSeq::SetShuttleProps, SetInputProps,
// SetOutputProps) are the Set...Props functions below: they store a copy and hand the change to
// the running MIDI side. Copies and assignments carry every field, so the sequence can copy its
// settings into a working sequence and exchange them back (dupe-and-swap).
//
// Plain values read and written on the user-interface thread.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "base/persist.h"

class CSeq;
class ISeqAudBridge;

class CSeqShuttleProps : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1004;

  CSeqShuttleProps();
  CSeqShuttleProps(const CSeqShuttleProps& other) = default;
  CSeqShuttleProps& operator=(const CSeqShuttleProps& other) = default;

  // Takes the five fields.
  void SetProps(CSeqShuttleProps props);
  // Looping is on when playback stops at the end time and the endless loop is set.
  BOOL IsLoopOn() const { return m_bStopAtEnd != 0 && m_bEndlessLoop != 0; }

  // Version 0: the three flags as one byte each, loop start and end as 8 bytes.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_bStopAtEnd = 0;     // "Bei Endzeit an&halten"
  std::int32_t m_bRewindOnStop = 0;  // "Bei Stop zur Startzeit &zurückspulen"
  std::int32_t m_bEndlessLoop = 0;   // "End&losschleife"
  std::int64_t m_llLoopStart = 0;    // UTicks
  std::int64_t m_llLoopEnd = 0;      // UTicks
};

class CSeqInputProps : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1006;

  // Bits of the receive mask (the option "RxEventMask" has the same bits).
  static constexpr DWORD kReceiveNotes = 0x03;
  static constexpr DWORD kReceiveKeyAftertouch = 0x04;
  static constexpr DWORD kReceiveControllers = 0x08;
  static constexpr DWORD kReceivePatches = 0x10;
  static constexpr DWORD kReceiveChannelAftertouch = 0x20;
  static constexpr DWORD kReceiveWheel = 0x40;

  CSeqInputProps();
  CSeqInputProps(const CSeqInputProps& other) = default;
  CSeqInputProps& operator=(const CSeqInputProps& other) = default;

  // Version 0: the two masks, 4 bytes each.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  DWORD m_dwReceiveMask = 91;          // notes, controllers, patch changes and wheel
  DWORD m_dwChannelMask = 0xFFFFFFFFu;  // bit n: MIDI channel n + 1 is recorded and echoed
};

class CSeqOutputProps : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1005;
  // The stored byte of a sync port that is none.
  static constexpr BYTE kSyncPortNoneByte = 0xFF;

  CSeqOutputProps();
  CSeqOutputProps(const CSeqOutputProps& other) = default;
  CSeqOutputProps& operator=(const CSeqOutputProps& other) = default;

  // Version 0: five flags, the sync port as one byte, the send-MMC flag (flags one byte each),
  // then sync delay and MMC device id as 4 bytes. The sync port byte holds ports 0..254 as they
  // are and 0xFF for none, so files holding the old 0 or 1 read as ports 0 and 1; ports above
  // 254 cannot be stored and are stored as none.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // Hands the settings and the sync port's device to the sequencer core (the MIDI engine).
  static void Apply(CSeqOutputProps* props, CSeq* seq);

  // "Instrument/Controller-Einstellung vor &Wiedergabebeginn". Was 0 on a 386 or 486
  // processor, which this build never runs on.
  std::int32_t m_bChaseBeforePlay = 1;
  std::int32_t m_bResetAfterStop = 1;  // "Nach Beenden der Wiedergabe Controller &zurücksetzen"
  std::int32_t m_bSongPosition = 0;    // with sync switch A: a song-position pointer on start
  std::int32_t m_bSyncSwitchA = 0;
  std::int32_t m_bSyncSwitchB = 0;
  std::int32_t m_nSyncPort = 0;  // MIDI output port of the sync messages, 0-based; negative: none
  DWORD m_dwSyncDelay = 0;       // units of 54 ms after a song-position pointer
  std::int32_t m_bSendMmc = 0;   // "&MMC senden"
  DWORD m_dwMmcDeviceId = 0;     // "Timecode-Master-Geräte-&ID:"; the low byte is used
};

class CSeqChan2Track : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1007;

  CSeqChan2Track();

  // Version 0: the flag as one byte, then the 16 table bytes.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_bEnabled = 0;
  BYTE m_abChannelTable[16] = {};  // one byte per MIDI channel 1..16
};

// Sound-font file names by bank number. Owns its dictionary and the names in it.
class CSoundFontBanks : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1008;

  CSoundFontBanks();
  CSoundFontBanks(const CSoundFontBanks&) = delete;
  CSoundFontBanks& operator=(const CSoundFontBanks&) = delete;
  ~CSoundFontBanks() override;

  // 1 and the name (owned by this object) when the bank has one, else 0.
  BOOL GetBank(int bank, char** name) const;
  // Replaces the bank's name by a copy of name; a null name only removes the old one.
  void SetBank(int bank, const char* name);
  // 0 when the bank had no name.
  BOOL RemoveBank(int bank);
  int GetCount() const { return m_pBanks != nullptr ? m_pBanks->GetCount() : 0; }

  // Version 0: the entry count (4 bytes), then per entry in bank order the bank number (4 bytes)
  // and the file name as a string. Loaded entries go through SetBank. E_FAIL without a
  // dictionary; a count that cannot fit in what remains is a read fault.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  CDict<int, char*>* m_pBanks;  // null when memory ran out
};

// The configuration of the engine's main buses, made while a sequence is stored or loaded.
class CMainBusConfig : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x2000;

  CMainBusConfig(int count, CSeq* seq);

  // Version 0; the body is the project files'.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_nCount;
  CSeq* m_pSeq;  // not counted
};

// The names of the engine's aux buses, made while a sequence is stored or loaded.
class CAuxBusConfig : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x2001;

  CAuxBusConfig(int count, CSeq* seq);

  // Version 0; the body is the project files'.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t m_nCount;
  CSeq* m_pSeq;  // not counted
};

// ---- the sequence's setters ---------------------------------------------------------------------
// CSeq::SetShuttleProps, SetInputProps and SetOutputProps call these with the sequence, its stored
// settings object and (for the shuttle) its audio bridge, null without one.

// Stores the props; while seq is the transport's active sequence the sequencer core gets the loop
// (on, start and end in ticks); the bridge mirrors the loop into the audio document.
void SetSeqShuttleProps(CSeq* seq, ISeqAudBridge* bridge, CSeqShuttleProps& stored, const CSeqShuttleProps& props);
// Stores the props; while seq is active the sequencer core gets the two masks.
void SetSeqInputProps(CSeq* seq, CSeqInputProps& stored, const CSeqInputProps& props);
// Stores the props; while seq is active the MIDI machine control state is sent again and the
// output settings are applied.
void SetSeqOutputProps(CSeq* seq, CSeqOutputProps& stored, const CSeqOutputProps& props);

// CMidiOutDev: the output device of one MIDI port, a hardware port driven through the sequencer
// core (CMidiOutHardware, mididevices.h) or a soft synth's output (CMidiOutSoftware, seqhost.h).
// Every sender (ports, the playback pump, previews, the patch cache) uses these operations;
// results are 1 for success and 0 for failure. The base has no behaviour of its own: a device
// kind answers what it supports.
//
// Senders run on the main, play and input threads; a device is opened and closed on the main
// thread only.
#pragma once

#include <string>

#include "platform/win/types.h"

class CMidiOutDev {
 public:
  virtual ~CMidiOutDev() = default;

  virtual BOOL IsOpen() { return FALSE; }
  virtual DWORD GetCoreHandle() { return 0; }
  virtual int GetDeviceNumber() { return m_nDeviceNumber; }
  virtual BOOL IsFmSynth() { return FALSE; }
  virtual int GetFmVoiceCount() { return 0; }
  virtual BOOL Open() { return FALSE; }
  virtual void Close() {}
  // One short message at once: status in bits 0-7, the data bytes in bits 8-15 and 16-23.
  virtual BOOL SendShort(DWORD /*message*/) { return FALSE; }
  virtual BOOL SendLong(const BYTE* /*bytes*/, DWORD /*length*/) { return FALSE; }
  virtual BOOL Reset() { return FALSE; }

  // Patch caching (devices whose capabilities carry the cache bit). A table has 128 words: one
  // per program (or drum key), bit n for MIDI channel n + 1.
  static constexpr UINT kCacheAll = 1;
  static constexpr UINT kCacheBestFit = 2;
  static constexpr UINT kCacheQuery = 3;
  static constexpr UINT kUncache = 4;
  virtual BOOL SupportsPatchCaching() { return FALSE; }
  virtual BOOL CachePatches(UINT /*bank*/, WORD* /*patches*/, UINT /*flags*/) { return FALSE; }
  virtual BOOL CacheDrumPatches(UINT /*patch*/, WORD* /*keys*/, UINT /*flags*/) { return FALSE; }

  // Per-track live state for the device's player (track ids are 16-bit, values bytes).
  virtual void NotifyMute(WORD /*trackId*/, BYTE /*muted*/, BYTE /*notMuted*/) {}
  virtual void NotifyKeyOffsetNow(WORD /*trackId*/, BYTE /*value*/) {}
  virtual void NotifyKeyOffset(WORD /*trackId*/, BYTE /*value*/) {}
  virtual void NotifyVelocityOffsetNow(WORD /*trackId*/, BYTE /*value*/) {}
  virtual void NotifyVelocityOffset(WORD /*trackId*/, BYTE /*value*/) {}

  // Packs and sends a two- or three-byte message.
  BOOL SendMessage2(int status, int data) { return SendShort(Pack(status, data, 0)); }
  BOOL SendMessage3(int status, int data1, int data2) { return SendShort(Pack(status, data1, data2)); }
  static DWORD Pack(int status, int data1, int data2) {
    return static_cast<DWORD>(status & 0xFF) | (static_cast<DWORD>(data1 & 0x7F) << 8) |
           (static_cast<DWORD>(data2 & 0x7F) << 16);
  }

  const char* GetName() const { return m_name.c_str(); }

 protected:
  int m_nDeviceNumber = -1;
  std::string m_name;
};

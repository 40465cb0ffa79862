// The MIDI devices of the system as the sequencer core lists them: CMidiInDev (an input device)
// and CMidiOutHardware (an output device driven through the core). Constructing one appends it to
// its device list (seqengine.h); destroying one closes it and takes it out. Made, opened and closed
// on the main thread; the hardware send operations run on any engine thread.
#pragma once

#include <string>

#include "core/midioutdev.h"

class CMidiInDev {
 public:
  explicit CMidiInDev(int deviceNumber);
  ~CMidiInDev();
  CMidiInDev(const CMidiInDev&) = delete;
  CMidiInDev& operator=(const CMidiInDev&) = delete;

  // Opens through the core and starts: 1, or 0 when the core refuses.
  BOOL Open();
  void Close();
  BOOL Start();
  BOOL Stop();
  BOOL IsOpen() const { return m_handle != 0; }
  int GetDeviceNumber() const { return m_nDeviceNumber; }
  DWORD GetCoreHandle() const { return m_handle; }
  const char* GetName() const { return m_name.c_str(); }

 private:
  int m_nDeviceNumber;
  std::string m_name;  // at most 31 characters; empty when the capability query failed
  DWORD m_handle = 0;
};

class CMidiOutHardware final : public CMidiOutDev {
 public:
  // Device -1 is the mapper.
  explicit CMidiOutHardware(int deviceNumber);
  ~CMidiOutHardware() override;

  BOOL IsOpen() override { return m_handle != 0; }
  DWORD GetCoreHandle() override { return m_handle; }
  BOOL IsFmSynth() override { return m_bFm ? TRUE : FALSE; }
  int GetFmVoiceCount() override { return m_nFmVoices; }
  BOOL Open() override;
  void Close() override;
  BOOL SendShort(DWORD message) override;
  BOOL SendLong(const BYTE* bytes, DWORD length) override;
  BOOL Reset() override;
  BOOL SupportsPatchCaching() override { return m_bCaching ? TRUE : FALSE; }
  // Best fit (flags 2) answers 1 only when the core left every requested word as it was (bit 9
  // aside): every patch asked for was cached.
  BOOL CachePatches(UINT bank, WORD* patches, UINT flags) override;
  BOOL CacheDrumPatches(UINT patch, WORD* keys, UINT flags) override;
  void NotifyMute(WORD trackId, BYTE muted, BYTE notMuted) override;
  void NotifyKeyOffsetNow(WORD trackId, BYTE value) override;
  void NotifyKeyOffset(WORD trackId, BYTE value) override;
  void NotifyVelocityOffsetNow(WORD trackId, BYTE value) override;
  void NotifyVelocityOffset(WORD trackId, BYTE value) override;

  // The technology the capabilities gave (software synthesizers are left out under kind 2000).
  WORD GetTechnology() const { return m_technology; }
  // Whether the capability query answered.
  bool HasCaps() const { return m_bCaps; }

 private:
  DWORD m_handle = 0;
  bool m_bCaching = false;
  bool m_bFm = false;
  bool m_bCaps = false;
  int m_nFmVoices = 0;
  WORD m_technology = 0;
};

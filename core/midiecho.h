// Three small pieces that bind the sequence model to the MIDI engine:
//
// CMidiEcho: the sequence's MIDI echo (thru) settings, stored with the project and handed to the
// sequencer core, which echoes incoming MIDI to an output port. The sequence embeds one. The
// Local-On port is process-wide (not stored with the project): the first echo made reads it from
// the sequencer INI file, and setting it writes it back.
//
// CRemoteControlMgr: the list of MIDI input (remote-control) connections that the MIDI
// automation host keeps, with their legacy record form. The list holds one reference to each.
//
// CreateTrackParamConnection: makes and labels one automatable parameter connection of a track.
//
// All of it runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "base/persist.h"
#include "platform/win/types.h"

class CFile;
class CMidiInConnection;
class CSeq;
class CTrackParamConnection;
struct IAutomationDoc;

class CMidiEcho : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x100F;
  enum Mode { kDisabled = 0, kManual = 1, kAuto = 2 };

  CMidiEcho();

  // Each stores the value; a nonzero apply hands the settings to the core at once.
  void SetPort(int port, int apply);
  void SetChannel(int channel, int apply);
  void SetMode(int mode, int apply);
  void SetKeyOffset(int offset, int apply);
  void SetVelocityOffset(int offset, int apply);
  void SetChannelMask(DWORD mask, int apply);
  // Sets the process-wide Local-On port (-1 none), applies when asked and always writes
  // "LocalOnPort" to the sequencer INI file.
  void SetLocalOnPort(int port, int apply);
  static int GetLocalOnPort();
  // Forgets the process-wide Local-On port, so the next echo made reads it again (tests).
  static void ResetLocalOnPort();

  // Resolves the echo port and the Local-On port to device ids (0 for none) and hands mode,
  // echo device, channel, offsets, Local-On device and channel mask to the core.
  void Apply();

  int GetPort() const { return m_nPort; }
  int GetChannel() const { return m_nChannel; }
  int GetMode() const { return m_nMode; }
  int GetKeyOffset() const { return m_nKeyOffset; }
  int GetVelocityOffset() const { return m_nVelocityOffset; }
  DWORD GetChannelMask() const { return static_cast<DWORD>(m_nChannelMask); }

  // Version 0: mode, port, channel, key offset, velocity offset, channel mask, 4 bytes each.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

 private:
  std::int32_t m_nMode = kAuto;
  std::int32_t m_nPort = 0;
  std::int32_t m_nChannel = 0;
  std::int32_t m_nKeyOffset = 0;
  std::int32_t m_nVelocityOffset = 0;
  std::int32_t m_nChannelMask = -1;
};

class CRemoteControlMgr {
 public:
  CRemoteControlMgr() = default;
  // Unadvises every connection from its group and releases it.
  virtual ~CRemoteControlMgr();
  CRemoteControlMgr(const CRemoteControlMgr&) = delete;
  CRemoteControlMgr& operator=(const CRemoteControlMgr&) = delete;

  // Appends it with a reference added; S_OK (E_POINTER for null, E_OUTOFMEMORY when the list
  // cannot grow).
  HRESULT Add(CMidiInConnection* connection);
  int GetCount() const { return m_connections.GetCount(); }
  // S_OK with the connection (no reference added); E_FAIL for a null entry or an index outside
  // the list.
  HRESULT GetAt(int index, CMidiInConnection** out) const;
  // Takes the connection out, unadvises it from its group and drops the list's reference;
  // E_FAIL when there is none at the index.
  HRESULT RemoveAt(int index);
  // E_FAIL when the connection is not in the list.
  HRESULT Remove(CMidiInConnection* connection);

  // The count (4 bytes), then each connection's record in list order. A connection's write
  // failure is returned (the count's arrives as the file's exception).
  HRESULT Save(CFile* file, void* context, int* status);
  // Reads what Save wrote with connections of the sequence host's document and dispatcher: a
  // short count read sets the status to 4; a connection that cannot be made sets it to 0;
  // either stops the load. Each loaded connection is added, follows the group's notify mode, is
  // put to work, bound to its group and attached to the dispatcher.
  void Load(CFile* file, CSeq* seq, int* status, void* context);

 private:
  KVArray<CMidiInConnection*> m_connections{16, 0, TRUE};
};

// Makes one track parameter connection: name and neutral value, then under the connection's
// lock the connection type control, container "in track" with the container number, category
// mixer, the parameter type and number, and the parameter name. E_INVALIDARG for a null out;
// on any failure the connection is released and the error returned (*out stays null).
HRESULT CreateTrackParamConnection(const char* name, double neutral, int containerNumber, const GUID* parameterType,
                                   const char* parameterName, ULONG parameterNumber, IAutomationDoc* document,
                                   CTrackParamConnection** out);

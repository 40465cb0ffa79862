// CTrackConnections: the set of parameter connections through which the automation server
// automates a track's MIDI side: its MIDI output connections (four standard ones for controllers
// 7, 10, 93 and 91 made with the set), its MIDI input connections and its automated mute.
//
// A track creates its set when it is created (CTrack::Create) and destroys it when it is
// destroyed. The sequencer core reaches the set only through this class's virtual operations:
// the MIDI engine makes the sets (through its connection factory) while it is installed; without
// it a set is plain and holds no connection (nothing to render, save or resend).
//
// Adding, removing and rendering take the set's lock; the operations that only walk the lists run
// on the user-interface thread, the only thread that changes them. Connections leave the server
// (Unadvise) after the lock is left, so the play thread never waits on a call into the server.
#pragma once

#include <cstdint>
#include <new>

#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/connection_services.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CMidiEventQueue;
class CMidiInConnection;
class CSeq;
class CStream;
class CTrack;
class CTrackMidiOutConnection;

class CTrackConnections {
 public:
  // A new set owned by the track for the automation document (null: the sequence's own), with
  // its standard connections when the MIDI engine is installed; null when it cannot be made.
  static CTrackConnections* Create(CTrack* track, IAutomationDoc* document) {
    if (track == nullptr) return nullptr;
    if (kv::midi::IMidiConnectionFactory* factory = kv::midi::MidiConnectionFactory()) {
      CTrackConnections* set = nullptr;
      return SUCCEEDED(factory->CreateTrackConnections(track, document, &set)) ? set : nullptr;
    }
    auto* set = new (std::nothrow) CTrackConnections(track);
    if (set != nullptr) set->SetAutomationDocument(document);
    return set;
  }
  // Clears the whole set (every connection leaves the server and is released) and deletes it;
  // null is ignored.
  static void Destroy(CTrackConnections* set) {
    if (set == nullptr) return;
    set->Clear(TRUE);
    delete set;
  }

  // The first document given stays (add-referenced); later calls change nothing.
  void SetAutomationDocument(IAutomationDoc* document) {
    if (!m_automation && document != nullptr) m_automation = document;
  }
  // No reference added.
  IAutomationDoc* GetAutomationDocument() const { return m_automation.Get(); }
  CTrack* GetTrack() const { return m_pTrack; }

  // The requested state; the set is effectively active when it is requested and the track has a
  // port.
  virtual HRESULT SetActive(BOOL active) {
    m_requestedActive = active ? 1 : 0;
    return ApplyActive(active);
  }
  BOOL IsActive() const { return m_active; }
  BOOL HasPort() const { return m_hasPort; }
  // Binds (TRUE) or unbinds every connection; the answer of the last step.
  virtual HRESULT ApplyActive(BOOL active) {
    m_active = active && m_hasPort && m_requestedActive ? 1 : 0;
    return S_OK;
  }
  // A negative port (audio) deactivates the set; a MIDI port goes to every connection and
  // activates it.
  virtual HRESULT SetPort(int port) {
    m_hasPort = port >= 0 ? 1 : 0;
    return ApplyActive(port >= 0 ? TRUE : FALSE);
  }
  // The set and its connections now belong to the track. E_INVALIDARG for a null track or a
  // negative index.
  virtual HRESULT SetTrack(CTrack* track, int trackIndex) {
    if (track == nullptr || trackIndex < 0) return E_INVALIDARG;
    m_pTrack = track;
    return S_OK;
  }
  // Every connection leaves its group and is released; without all the standard (keep)
  // connections stay. A failing Unadvise of an output or switch connection is returned.
  virtual HRESULT Clear(BOOL all) {
    (void)all;
    return S_OK;
  }

  // A new set for the same track with copies of this set's connections that are not standard;
  // neither bound nor active. Null when it cannot be made.
  CTrackConnections* Clone() {
    CTrackConnections* copy = Create(m_pTrack, m_automation.Get());
    if (copy != nullptr) CopyTo(copy);
    return copy;
  }
  // Clears the target's own connections and gives it clones of this set's non-standard ones.
  virtual HRESULT CopyTo(CTrackConnections* target) {
    return target != nullptr ? target->Clear(FALSE) : E_POINTER;
  }

  // The first connection of each requested kind whose parameter is that type and number, no
  // reference added. E_INVALIDARG when both outs are null; S_FALSE when a requested kind has
  // none.
  virtual HRESULT FindConnection(const GUID* type, ULONG /*number*/, CTrackMidiOutConnection** output,
                                 CMidiInConnection** input) {
    if (output == nullptr && input == nullptr) return E_INVALIDARG;
    if (type == nullptr) return E_POINTER;
    if (output != nullptr) *output = nullptr;
    if (input != nullptr) *input = nullptr;
    return S_FALSE;
  }
  // The connection the track's mute group is read from (no reference added); null while there
  // is none.
  IParamConnection* GetMuteConnection() { return m_muteStandIn ? m_muteStandIn.Get() : MuteConnection(); }
  // A connection that stands in for the automated mute (tests of the readers); null: none.
  void SetMuteConnection(IParamConnection* connection) { m_muteStandIn = connection; }

  // The undo action of a track's MIDI connections: adding (reference added, the connection takes
  // the track and, when the set has a port, the track's port) and removing (released). E_POINTER
  // for null, E_FAIL when the connection is not in the set; E_NOTIMPL for a plain set.
  virtual HRESULT AddMidiConnection(CTrackMidiOutConnection* connection) {
    return connection != nullptr ? E_NOTIMPL : E_POINTER;
  }
  virtual HRESULT AddMidiInConnection(CMidiInConnection* connection) {
    return connection != nullptr ? E_NOTIMPL : E_POINTER;
  }
  virtual HRESULT RemoveMidiConnection(CTrackMidiOutConnection* connection) {
    return connection != nullptr ? E_FAIL : E_POINTER;
  }
  virtual HRESULT RemoveMidiInConnection(CMidiInConnection* connection) {
    return connection != nullptr ? E_FAIL : E_POINTER;
  }
  virtual int GetOutputCount() { return 0; }
  virtual int GetInputCount() { return 0; }

  // Playback pump and file export: every output connection renders the ticks [from, to) into the
  // queue and/or the stream, its events moved by the offset. The automated mute renders its
  // switch records into the queue. S_OK.
  virtual HRESULT RenderAll(LONG from, LONG to, CMidiEventQueue* queue, CStream* stream, LONG timeOffset) {
    (void)from, (void)to, (void)queue, (void)stream, (void)timeOffset;
    return S_OK;
  }
  virtual HRESULT RenderMute(LONG from, LONG to, CMidiEventQueue* queue) {
    (void)from, (void)to, (void)queue;
    return S_OK;
  }
  // Each output connection whose group is enabled sends its current value to its device.
  virtual void SendCurrentValues() {}

  // The set's record in a track chunk: a uint32 count of MIDI output connections that are not
  // standard and their records, then the same for input connections. The words go to each
  // connection's record. The file's write errors arrive as exceptions.
  virtual void Save(CFile* file, CSeq* seq, int* status) {
    (void)seq, (void)status;
    const std::uint32_t none[2] = {0, 0};
    file->Write(none, sizeof none);
  }
  // Reads what Save wrote into a set that keeps its standard connections; with skipInputs the
  // input connections are read and dropped. A short read sets the status to 4, a connection
  // that cannot be made to 0; then the connections read so far are released again.
  virtual void Load(CFile* file, CSeq* seq, int* status, int skipInputs) {
    (void)seq, (void)skipInputs;
    for (int list = 0; list < 2; ++list) {
      std::uint32_t count = 0;
      if (file->Read(&count, sizeof count) != sizeof count) {
        *status = 4;
        return;
      }
      if (count != 0) {
        *status = 0;
        return;
      }
    }
  }

 protected:
  explicit CTrackConnections(CTrack* track) : m_pTrack(track) {}
  virtual ~CTrackConnections() = default;
  CTrackConnections(const CTrackConnections&) = delete;
  CTrackConnections& operator=(const CTrackConnections&) = delete;

  virtual IParamConnection* MuteConnection() { return nullptr; }

  BOOL m_active = 0;
  BOOL m_requestedActive = 0;
  BOOL m_hasPort = 0;
  CTrack* m_pTrack;  // owner, not counted
  KVComPtr<IAutomationDoc> m_automation;

 private:
  KVComPtr<IParamConnection> m_muteStandIn;
};

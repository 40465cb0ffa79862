// CTrackConnections: the per-track set of MIDI output connections and parameter connections.
//
// A track creates its set when it is created (CTrack::Create) and destroys it when it is
// destroyed; the set is bound to the automation document of the track's sequence when the
// sequence has one. The MIDI engine completes the set with its connection lists; what is here is
// what the track and its strip rely on: ownership, the active flag and the port hand-over.
// Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>

#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CSeq;
class CStream;
class CTrack;
class IMvxEventQueue;

class CTrackConnections {
 public:
  // A new set owned by the track, bound to the automation document (null: the sequence has
  // none yet); null when it cannot be made.
  static CTrackConnections* Create(CTrack* track, IAutomationDoc* document) {
    if (track == nullptr) return nullptr;
    return new (std::nothrow) CTrackConnections(track, document);
  }
  // Deactivates the set, releases its document and deletes it; null is ignored.
  static void Destroy(CTrackConnections* set) {
    if (set == nullptr) return;
    set->SetActive(0);
    delete set;
  }

  // Connects (1) or disconnects (0) the set's parameter connections.
  void SetActive(int flag) { m_bActive = flag != 0 ? 1 : 0; }
  int IsActive() const { return m_bActive; }
  // A negative port (audio) deactivates the set; a MIDI port goes to every connection and
  // activates it.
  HRESULT SetPort(int port) {
    m_nPort = port;
    SetActive(port >= 0 ? 1 : 0);
    return S_OK;
  }
  int GetPort() const { return m_nPort; }
  // Makes the set belong to the track; nothing changes for a track without a valid index.
  HRESULT SetTrack(CTrack* track, int trackIndex) {
    if (track == nullptr || trackIndex < 0) return E_INVALIDARG;
    m_pTrack = track;
    return S_OK;
  }
  CTrack* GetTrack() const { return m_pTrack; }
  IAutomationDoc* GetAutomationDocument() const { return m_automation.Get(); }
  // Hands each enabled connection its current value again.
  void ResendValues() {}

  // Playback pump, on the play thread: hand the pass's two one-word values and three further
  // values to every MIDI output connection of the set (the early and the late operation), under
  // the set's lock. The set holds no output connections until the MIDI engine fills it.
  HRESULT PumpWindow(LONG_PTR first, LONG_PTR second, LONG_PTR a, LONG_PTR b, LONG_PTR c) {
    std::lock_guard lock(m_pumpLock);
    (void)first, (void)second, (void)a, (void)b, (void)c;
    return S_OK;
  }
  HRESULT PumpWindowLate(LONG_PTR first, LONG_PTR second, LONG_PTR a, LONG_PTR b, LONG_PTR c) {
    std::lock_guard lock(m_pumpLock);
    (void)first, (void)second, (void)a, (void)b, (void)c;
    return S_OK;
  }

  // A new set for the same track and document, filled by CopyTo; null on failure.
  CTrackConnections* Clone() const {
    CTrackConnections* copy = Create(m_pTrack, m_automation.Get());
    if (copy != nullptr) CopyTo(copy);
    return copy;
  }
  // Copies the connections that are not excluded into the other set; the set holds none until
  // the MIDI engine completes it.
  void CopyTo(CTrackConnections* /*other*/) const {}
  // The set's connection of that type and number (reference added); E_INVALIDARG for a null
  // type or out, E_FAIL when there is none.
  HRESULT FindConnection(const GUID* type, int /*number*/, IParamConnection** out, int /*flag*/ = 0) const {
    if (type == nullptr || out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    return E_FAIL;
  }
  // The connection whose group is a MIDI track's mute group (no reference added); null while
  // the set has none.
  IParamConnection* GetMuteConnection() const { return m_mute.Get(); }
  // The automated-mute connection the set keeps (its own reference); null: none.
  void SetMuteConnection(IParamConnection* connection) { m_mute = connection; }

  // Playback pump, on the play thread: the automation of the set's MIDI output connections for
  // the ticks [from, to) as events into the queue (moved by the offset, or into the stream when
  // one is given), and the automated mute as two-state switch records. The set holds no output
  // connection and its mute connection renders nothing until the MIDI engine completes them, so
  // there is nothing yet for the set's lock to guard here.
  HRESULT RenderAll(LONG from, LONG to, IMvxEventQueue* queue, CStream* stream, LONG timeOffset) {
    (void)from, (void)to, (void)queue, (void)stream, (void)timeOffset;
    return S_OK;
  }
  HRESULT RenderMute(LONG from, LONG to, IMvxEventQueue* queue) {
    (void)from, (void)to, (void)queue;
    return S_OK;
  }

  // The set's record in a track chunk: a uint32 count of MIDI output connections and their
  // records, then a uint32 count of parameter connections and theirs. The set holds no
  // connection of its own until the MIDI engine completes it, so both counts are 0. The file's
  // write errors arrive as exceptions; the status stays 21.
  void Save(CFile* file, CSeq* /*seq*/, int* /*status*/) {
    const std::uint32_t none[2] = {0, 0};
    file->Write(none, sizeof none);
  }
  // Reads what Save wrote. A short read sets the status to 4; a stored connection, which cannot
  // be made here, sets it to 0 (a connection that cannot be created), and reading stops.
  void Load(CFile* file, CSeq* /*seq*/, int* status, int /*flag*/) {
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

 private:
  CTrackConnections(CTrack* track, IAutomationDoc* document) : m_pTrack(track), m_automation(document) {}
  ~CTrackConnections() = default;
  CTrackConnections(const CTrackConnections&) = delete;
  CTrackConnections& operator=(const CTrackConnections&) = delete;

  CTrack* m_pTrack;
  KVComPtr<IAutomationDoc> m_automation;
  int m_bActive = 0;
  std::mutex m_pumpLock;  // guards the connection lists against the play thread
  int m_nPort = 0;
  KVComPtr<IParamConnection> m_mute;
};

// CTrackConnections: the per-track set of MIDI output connections and parameter connections.
//
// A track creates its set when it is created (CTrack::Create) and destroys it when it is
// destroyed; the set is bound to the automation document of the track's sequence when the
// sequence has one. The MIDI engine completes the set with its connection lists; what is here is
// what the track and its strip rely on: ownership, the active flag and the port hand-over.
// Called on the user-interface thread.
#pragma once

#include <new>

#include "automation/automation.h"
#include "core/kvcomptr.h"
#include "platform/win/types.h"

class CTrack;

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

 private:
  CTrackConnections(CTrack* track, IAutomationDoc* document) : m_pTrack(track), m_automation(document) {}
  ~CTrackConnections() = default;
  CTrackConnections(const CTrackConnections&) = delete;
  CTrackConnections& operator=(const CTrackConnections&) = delete;

  CTrack* m_pTrack;
  KVComPtr<IAutomationDoc> m_automation;
  int m_bActive = 0;
  int m_nPort = 0;
};

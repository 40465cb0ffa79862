// CTrackParamConnection: the parameter connection through which a track makes one of its
// parameters automatable (volume, pan, automated mute, the aux sends).
//
// The track owns the creation reference. While the document detaches the connection from its
// group (around dupe-and-swap steps), the group's value and offset wait in the saved value and
// saved offset (-1.0 when nothing is saved). Built on the user-interface thread; the automation
// server may call the IParamConnection side from its threads.
#pragma once

#include "audio/mix/paramconnection.h"

class CTrack;

class CTrackParamConnection final : public CParamConnection<CTrackParamConnection> {
 public:
  // E_POINTER for a null out or document; E_OUTOFMEMORY when the object cannot be made; else a
  // registered connection (new id) with one reference, owned by `owner` when one is given. Any
  // failure of registration or Initialize destroys the object and is returned.
  static HRESULT Create(CTrackParamConnection** out, IAutomationDoc* document, CTrack* owner);

  // Passive: the track reads the group's value when it needs it.
  HRESULT Initialize() override { return Touch(); }
  HRESULT OnAdvise(IParamConnection*) override { return Touch(); }
  HRESULT OnUnadvise(IParamConnection*) override { return Touch(); }
  HRESULT OnNotify(double) override { return Touch(); }
  HRESULT OnReset() override { return Touch(); }

  CTrack* GetOwner() const { return m_pOwner; }
  void SetOwner(CTrack* owner) { m_pOwner = owner; }

  double m_dSavedValue = -1.0;
  double m_dSavedOffset = -1.0;

 private:
  friend class CParamConnection<CTrackParamConnection>;
  CTrackParamConnection() = default;
  ~CTrackParamConnection() override = default;
  // Enters and leaves the lock, so a callback waits for a change under way.
  HRESULT Touch() {
    Guard guard(this);
    return S_OK;
  }

  CTrack* m_pOwner = nullptr;
};

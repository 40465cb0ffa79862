// CTwoStateParamConnection: the automated mute of a MIDI track, an on/off parameter, joined to
// the MIDI engine.
//
// During playback the parameter's envelope arrives from the automation server, the decimator base
// thins it, and each change of state becomes a two-state switch record for the owner track in
// the queue the play pump is filling (Render). A live change of the value (a mute button, a remote
// control) has the engine re-send the track's mute to its output instead. While automation of the
// parameter is recorded, points of the stored envelope inside the punch range only move the state,
// so the played mute follows the live value; at the punch-out the group's value is applied.
//
// The punch ticks, the punched-in flag, the state value, the owner track and the target queue are
// read and written under the decimator's lock, which the play pump holds while it renders and the
// server's callbacks take for their changes; the lock is never held across a call into the server.
#pragma once

#include "audio/mix/paramconnection.h"
#include "midi/envdecimator.h"

class CMidiEventQueue;
class CTrack;

KV_GUID(PARAMTYPE_AUTOMATED_MUTE, 0x8F81D335, 0xCBC4, 0x415A, 0x8B, 0x7D, 0x87, 0x53, 0x14, 0x4D, 0x5D, 0x7D);

class CTwoStateParamConnection final : public CParamConnection<CTwoStateParamConnection>,
                                       public CEnvelopeSegmentDecimator {
 public:
  // E_POINTER for a null out or document; E_OUTOFMEMORY; a failure of registration. On success
  // a registered connection with one reference (the outer object's when one is given).
  static HRESULT Create(CTwoStateParamConnection** out, IAutomationDoc* document, IUnknown* outer = nullptr);

  HRESULT Initialize() override { return S_OK; }

  void SetTrack(CTrack* track);
  CTrack* GetTrack() const;

  using CEnvelopeSegmentDecimator::Render;
  // Play pump: the switch records of ticks [from, to) into the queue (kept as the target). S_OK.
  HRESULT Render(CMidiEventQueue* queue, TIME from, TIME to);

  // The decimator's points, under its lock.
  void OnDecimatedPoint(double value, TIME tick, BOOL boundary) override;

  // ---- state, for the engine and tests ----
  double GetStateValue() const;

  // ---- IParamConnection ----
  HRESULT GetParamInfo(_MP_PARAMINFO* info) override;
  HRESULT OnNotify(double value) override;
  HRESULT OnReset() override;
  HRESULT OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
  HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) override;
  HRESULT OnPunchIn(LONGLONG start, PUNCH_TYPE kind) override;
  HRESULT OnPunchOut(LONGLONG end, PUNCH_TYPE kind) override;
  HRESULT OnEndRecord() override;

 private:
  friend class CParamConnection<CTwoStateParamConnection>;
  CTwoStateParamConnection() = default;
  ~CTwoStateParamConnection() override = default;

  CMidiEventQueue* m_pQueue = nullptr;  // not counted
  double m_stateValue = 0.0;
  CTrack* m_pTrack = nullptr;  // not counted
};

// The MIDI engine's automation host: the sequence's dispatcher and remote-control list, and the
// control-surface bank.
//
// The bank is made on the user-interface thread and read by the play thread: it is published
// only once complete, and a strip's connection is released only after a render that took it
// returned (the render holds its own reference).
#pragma once

#include <mutex>

#include "base/threadmsg.h"
#include "core/seqhost.h"

class CMidiEngineAutomationHost final : public CMidiAutomationHost {
 public:
  // A host with its dispatcher and list, one reference. E_POINTER; E_FAIL when any part
  // cannot be made.
  static HRESULT Create(CMidiAutomationHost** out);

  CSurfaceBank* GetSurfaceBank() override;
  HRESULT RenderSurfaceStrip(int trackId, LONG from, LONG to, CMidiEventQueue* queue) override;
  bool HasSurfaceStrips() override { return PeekSurfaceBank() != nullptr; }
  void RefreshSurfaceOutputs() override;
  HRESULT PunchOutSurfaceInputs() override;

  // The strips' connections of a bank; E_UNEXPECTED without one.
  HRESULT CreateSurfaceConnections(CSurfaceBank* bank);
  HRESULT ReleaseSurfaceConnections(CSurfaceBank* bank);
  // The bank as it stands, without making one.
  CSurfaceBank* PeekSurfaceBank();

 private:
  CMidiEngineAutomationHost() = default;
  ~CMidiEngineAutomationHost() override;

  // The strip's output connection for the track with a reference, or null.
  CTrackMidiOutConnection* OutputFor(int trackId);

  CHeapCriticalSection m_cs;  // the published bank and its entries
  std::mutex m_making;        // one bank made at a time
  CSurfaceBank* m_pBank = nullptr;
};

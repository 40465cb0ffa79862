// What the track source and its streams use of their filter graph beyond the mixers' part: spare
// samples from the engine allocator, the real-time flag, the starved flag, the scrub rate, the
// pitch in effect at a position, the track's buffer-matching insert and the bus inserts' block
// notice. The graph fills these in; the defaults are a real-time graph without inserts.
#pragma once

#include "audio/engine/audmemalloc.h"
#include "audio/engine/mixergraph.h"

class CSourceGraph : public CMixerGraph {
 public:
  // A sample of the graph's allocator with a reference for the caller.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample) {
    IMemAllocator* allocator = nullptr;
    HRESULT hr = GetAllocator(&allocator);
    if (FAILED(hr)) return hr;
    hr = allocator->GetBuffer(sample, nullptr, nullptr, 0);
    allocator->Release();
    return hr;
  }
  // FALSE while the graph mixes offline.
  virtual BOOL IsRealTime() { return TRUE; }
  virtual void SetStarved(BOOL /*starved*/) {}
  virtual BOOL IsStarved() { return FALSE; }
  // The device set's scrub rate (negative backwards); 1.0 when not scrubbing.
  virtual double GetScrubRate() { return 1.0; }
  // The pitch of the play document's pitch markers at a sample; -1 when it has none.
  virtual int GetPitchAt(LONG /*sample*/) { return -1; }
  // A record port's place on its device: 0 left (or mono), 1 right, 2 both channels of a stereo
  // device.
  virtual int GetInputPortOffset(int /*port*/) { return 0; }
  // The track's buffer-matching insert with a reference, or null.
  virtual IUnknown* GetTrackInsert(int /*track*/) { return nullptr; }
  // The frames of the block just delivered, for the bus inserts.
  virtual void NotifyBusInserts(LONG /*frames*/) {}
  // The device set's block size in samples.
  virtual LONG GetBlockSize() { return 2048; }
  // Frames to add to a block of count frames for rate correction (and its drift recorded);
  // 0 without a correction.
  virtual LONG GetBlockAdjustment(LONG /*count*/) { return 0; }
  // Moves the device set's loop end (a loop shorter than a block is widened to one).
  virtual void SetLoopEnd(LONG /*thru*/) {}
  // The renderer's preparation for a pass and whether it wants another block.
  virtual void PrepareRenderer() {}
  virtual BOOL RendererWantsData() { return FALSE; }
  // Open outputs, and how many blocks prefill pushes (2 while scrubbing).
  virtual int GetOpenOutputCount() { return 1; }
  virtual int GetPrefillPasses() { return 2; }
  // TRUE while the record path records.
  virtual BOOL IsRecording() { return FALSE; }
  // An event for the graph manager (EC_ERRORABORT with the failure).
  virtual void NotifyEvent(long /*code*/, LONG_PTR /*param*/) {}

 protected:
  ~CSourceGraph() = default;
};

// What the track source and its streams use of their filter graph beyond the mixers' part: spare
// samples from the engine allocator, the real-time flag, the starved flag, the scrub rate, the
// pitch in effect at a position, the track's buffer-matching insert and the bus inserts' block
// notice, the live input of the record ports and the flushing of deferred writes. The graph fills
// these in; the defaults are a real-time graph without inserts and without inputs.
#pragma once

#include "audio/engine/audmemalloc.h"
#include "audio/engine/mixergraph.h"
#include "audio/engine/wavedevices.h"

// A record port's device as monitoring reads it.
struct LiveInputDevice {
  // Null, or a block without a handle: the device is not open and nothing is read.
  WaveCoreBlock* block = nullptr;
  CWaveInDev::MonitorRead* monitor = nullptr;
  // The record device's number (the history slot of the block-length adjuster).
  int device = 0;
  // The port's place on the device: 0 left (or the port of a mono device), 1 right, 2 both.
  int portOffset = 0;
  int channels = 2;
  // The device set's sample width.
  int bits = 16;
  // 0: packed samples; else the samples come in 32-bit words, left-justified for 2 and 4.
  int wordKind = 0;
};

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
  // The device of a record port; FALSE when there is none.
  virtual BOOL GetLiveInput(int /*port*/, LiveInputDevice* /*out*/) { return FALSE; }
  // Whether the configuration enables the record device of a port.
  virtual BOOL IsInputEnabled(int /*port*/) { return FALSE; }
  // Moves the monitor read state of every open record device on (CWaveInDev::MonitorRead).
  virtual void AdvanceInputReads(BOOL /*advance*/) {}
  // Writes the recording files' deferred writes out under the recorder's lock; a failure marks
  // the recorder's write error.
  virtual HRESULT FlushDeferredWrites();
  // An event for the graph manager (EC_ERRORABORT with the failure).
  virtual void NotifyEvent(long /*code*/, LONG_PTR /*param*/) {}

 protected:
  ~CSourceGraph() = default;
};

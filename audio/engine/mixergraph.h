// What the engine's mixing filters use of their filter graph beyond the shared allocator: the
// document and its tracks, the transport position, the device set's buffer size, loop and aux
// buses and the engine settings. The graph fills these in; until then the defaults are an engine
// without devices.
#pragma once

#include "audio/engine/audgraph.h"

class CAudDocument;
class CVUMeterServer;

class CMixerGraph : public CFilterGraph {
 public:
  // Not counted; null without a document.
  virtual CAudDocument* GetDocument() = 0;
  // The transport position in samples.
  virtual LONG GetTransportPosition() { return 0; }
  // The device set's buffer bytes; 8192 until the devices' buffers are allocated.
  virtual LONG GetDeviceBufferBytes() { return 8192; }

  // What a mixer needs of a track of the document: FALSE when there is no such track.
  struct TrackMix {
    BOOL muteBecauseSolo = FALSE;  // another track is soloed, this one is not
    double trim = 1.0;             // linear factor of 16-bit inputs
    BOOL inPhase = TRUE;
  };
  virtual BOOL GetTrackMix(int /*track*/, TrackMix* /*out*/) { return FALSE; }
  // The device set's loop range in samples (FALSE without one) and whether it scrubs.
  virtual BOOL GetLoopRange(LONG* /*from*/, LONG* /*thru*/) { return FALSE; }
  virtual BOOL IsScrubbing() { return FALSE; }
  virtual int GetAuxBusCount() { return 0; }
  // Microseconds of de-zipper ramp a decibel of gain change.
  virtual int GetDezipperUsec() { return 1000; }
  // Whether sends follow the track's pan instead of their own.
  virtual BOOL GetLinkSendPan() { return FALSE; }
  // The device set's smallest number of buffers.
  virtual LONG GetDeviceMinBuffers() { return 1; }

 protected:
  ~CMixerGraph() = default;
};

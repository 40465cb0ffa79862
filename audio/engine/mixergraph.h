// What the engine's mixing filters use of their filter graph beyond the shared allocator: the
// document, the transport position, the device set's buffer size and meter activation. The
// graph fills these in; until then the defaults are an engine without devices.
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
  // Prepares a pin's meter for a run (reset, the graph's clock).
  virtual HRESULT ActivateMeter(CVUMeterServer* /*meter*/) { return S_OK; }

 protected:
  ~CMixerGraph() = default;
};

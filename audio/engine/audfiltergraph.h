// IAudFilterGraph: what the sequencer core calls of the engine's per-document filter graph.
//
// The audio document hands its graph out with a reference added (CAudDocument::GetFilterGraph).
// Called on the user-interface thread.
#pragma once

#include "platform/com/unknown.h"

class IAudFilterGraph : public IUnknown {
 public:
  // Disconnects the graph unless it is already disconnected, so that the next play rebuilds it.
  virtual HRESULT Invalidate() = 0;

 protected:
  ~IAudFilterGraph() = default;
};

// CFilterGraph: what the engine's filters use of the per-document filter graph so far: the
// shared allocator every pin takes its samples from. The graph itself joins here.
#pragma once

#include "platform/media/mediaapi.h"

class CFilterGraph {
 public:
  // The graph's allocator with a reference added; a failure when it has none.
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  // TRUE while the graph is not the engine's current one (its outputs keep their state).
  virtual BOOL IsInactive() { return FALSE; }

 protected:
  ~CFilterGraph() = default;
};

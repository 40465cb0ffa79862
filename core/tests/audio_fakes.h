// A filter graph that counts its invalidations, for fake audio documents.
#pragma once

#include "audio/engine/audfiltergraph.h"

namespace kvtest {

class CountingGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override {
    ++invalidations;
    return S_OK;
  }
  int invalidations = 0;
};

}  // namespace kvtest

// The engine's configuration as far as a project measures it: two outputs, four of 64 main
// buses and two of 16 aux buses.
#pragma once

#include "testing/audconfig_stub.h"

namespace kvtest {

class EngineConfig final : public AudConfigStub {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetActiveOutputCount(int* n) override { return Answer(n, 2); }
  HRESULT GetMaxVirtualMains(int* n) override { return Answer(n, 64); }
  HRESULT GetNumVirtualMains(int* n) override { return Answer(n, 4); }
  HRESULT GetMaxAuxBusses(int* n) override { return Answer(n, 16); }
  HRESULT GetNumAuxBusses(int* n) override { return Answer(n, 2); }

 private:
  static HRESULT Answer(int* out, int value) {
    *out = value;
    return S_OK;
  }
};

}  // namespace kvtest

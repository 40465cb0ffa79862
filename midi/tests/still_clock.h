// The sequence's clock as the automation server reads it in tests: standing still at 0.
#pragma once

#include "testing/automation_stubs.h"

namespace kvtest {

class StillClock final : public TimeConvertStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetMidiRefTime(REFERENCE_TIME* t) override {
    *t = 0;
    return S_OK;
  }
  HRESULT SetTimer(ITimerCallback*, void*, LONG) override { return S_OK; }
};

}  // namespace kvtest

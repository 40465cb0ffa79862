// Another member of a parameter's group: counts what the group tells its members.
#pragma once

#include <atomic>

#include "midi/widgetadvise.h"

namespace kvtest {

class WidgetObserver : public CWidgetAdvise {
 public:
  HRESULT GetRange(float* low, float* high) override {
    *low = 0.0f;
    *high = 1.0f;
    return S_OK;
  }
  HRESULT SetValue(float v) override {
    value = v;
    ++notifies;
    return S_OK;
  }
  HRESULT GetValue(float* v) override {
    if (v == nullptr) return E_POINTER;
    *v = value;
    return S_OK;
  }
  HRESULT OnEnableRecord(BOOL) override { return S_OK; }
  HRESULT SetGangColor(void*) override { return S_OK; }
  BOOL IsContinuous() override { return TRUE; }
  HRESULT OnEnableGroup(BOOL) override { return S_OK; }
  HRESULT OnDeferredNotify() override { return S_OK; }
  HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
  HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
  HRESULT OnPunch(BOOL in) override {
    ++(in ? punchIns : punchOuts);
    return S_OK;
  }
  HRESULT OnModeChange(BOOL) override { return S_OK; }
  void Reset() { notifies = punchIns = punchOuts = 0; }
  std::atomic<float> value{-1.0f};
  std::atomic<int> notifies{0}, punchIns{0}, punchOuts{0};
};

}  // namespace kvtest

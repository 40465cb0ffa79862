// An engine level meter whose format, levels, accumulated peaks and modes a test sets; it counts
// its references, its polls and its peak resets. Polls may come from another thread.
#pragma once

#include <atomic>

#include "audio/mix/ivumeter.h"

namespace kvtest {

class VUMeterFake : public IVUMeter {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT Enable(DWORD m) override {
    modes = m;
    return S_OK;
  }
  HRESULT IsEnabled(DWORD* m) override {
    *m = modes;
    return S_OK;
  }
  HRESULT SetThreshold(float) override { return S_OK; }
  HRESULT GetThreshold(float* db) override {
    *db = 0;
    return S_OK;
  }
  HRESULT SetHoldTime(DWORD) override { return S_OK; }
  HRESULT SetDecayRate(DWORD) override { return S_OK; }
  HRESULT GetFormat(WAVEFORMATEX* format) override {
    if (failFormat) return E_ACCESSDENIED;
    *format = WAVEFORMATEX{};
    format->nChannels = static_cast<WORD>(channels);
    return S_OK;
  }
  HRESULT GetLevels(int n, VUMeterVal* out) override {
    ++polls;
    for (int c = 0; c < n && c < 2; ++c) out[c] = levels[c];
    return S_OK;
  }
  HRESULT GetAccumulatedLevels(int n, VUMeterVal* out) override {
    for (int c = 0; c < n && c < 2; ++c) out[c] = peaks[c];
    return S_OK;
  }
  HRESULT Reset() override { return S_OK; }
  HRESULT ResetAccumulated() override {
    ++resets;
    for (VUMeterVal& p : peaks) p.peak = -120.0f;
    return S_OK;
  }
  void Set(int channel, float peak, float rms, float held) {
    levels[channel].peak = peak;
    levels[channel].sum = rms;
    levels[channel].held = held;
  }

  std::atomic<int> refs{1};
  std::atomic<int> polls{0};
  int channels = 2;
  bool failFormat = false;
  std::atomic<DWORD> modes{3};
  int resets = 0;
  VUMeterVal levels[2]{{0, -120.0f, -120.0f, -120.0f, 0}, {0, -120.0f, -120.0f, -120.0f, 0}};
  VUMeterVal peaks[2]{{0, -120.0f, -120.0f, -120.0f, 0}, {0, -120.0f, -120.0f, -120.0f, 0}};
};

}  // namespace kvtest

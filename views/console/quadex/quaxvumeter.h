// The level meter of a hardware bus or channel: the same IVUMeter the engine's meters offer, fed
// from the hardware's linear levels, with a per-channel peak hold that falls off in dB.
#pragma once

#include <vector>

#include "audio/mix/ivumeter.h"
#include "base/threadmsg.h"
#include "platform/media/baseclasses.h"
#include "views/console/quadex/quaxapi.h"

class CQuaxVUMeter final : public CUnknown, public IVUMeter {
 public:
  // Either null: the meter stays off and unconfigured. Otherwise it holds both, reads the channel
  // count and the sample rate, and is on with flags 1.
  CQuaxVUMeter(IUnknown* properties, IQuaxBus* source);
  ~CQuaxVUMeter() override;
  // A new meter with one reference for the caller; null when memory runs out.
  static IVUMeter* Create(IUnknown* properties, IQuaxBus* source);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT Enable(DWORD flags) override;
  HRESULT IsEnabled(DWORD* flags) override;
  HRESULT SetThreshold(float db) override;
  HRESULT GetThreshold(float* db) override;
  HRESULT SetHoldTime(DWORD ms) override;
  HRESULT SetDecayRate(DWORD msPerDb) override;
  HRESULT GetFormat(WAVEFORMATEX* format) override;
  HRESULT GetLevels(int count, VUMeterVal* out) override;
  HRESULT GetAccumulatedLevels(int count, VUMeterVal* out) override;
  HRESULT Reset() override;
  HRESULT ResetAccumulated() override;

  int GetChannelCount() const { return m_nChannels; }
  DWORD GetSampleRate() const { return m_dwSampleRate; }

 private:
  struct Hold {
    float db = kVUNoSignal;
    DWORD tick = 0;
  };
  void ApplyHold(VUMeterVal* record, int channel);
  HRESULT ResetMaxLocked();

  CHeapCriticalSection m_lock;
  IUnknown* m_pProperties = nullptr;
  IQuaxBus* m_pSource = nullptr;
  CMediaType m_type;
  DWORD m_dwSampleRate = 44100;
  DWORD m_dwFlags = 0;
  float m_threshold = 0.0f;  // linear
  DWORD m_dwDecay = 40;      // ms per dB
  DWORD m_dwHold = 750;      // ms
  int m_nChannels = 0;
  bool m_bSetUp = false;
  std::vector<float> m_raw;
  std::vector<VUMeterVal> m_current, m_last, m_held, m_max;
  // One per channel: every channel starts without a held peak.
  std::vector<Hold> m_hold;
};

// The sequence's time in the source tests: one tempo from the start, in hundredths of a beat per
// minute (12000: 120 BPM, so that a second is 125829120 units).
#pragma once

#include "audio/base/mvxtempomap.h"
#include "core/xtime.h"

namespace srctest {

// The sequence's time: one tempo from the start.
class FakeTime final : public ITimeConvert, public IMvxTempoMap {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMvxTempoMap) {
      *ppv = static_cast<IMvxTempoMap*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  LONGLONG ToUTicks(double seconds, double) override { return static_cast<LONGLONG>(seconds * tempo * 0.01 * 1048576.0); }
  double ToSeconds(LONGLONG units, LONGLONG) override { return units / 1048576.0 / (tempo * 0.01); }
  HRESULT GetMidiRefTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetSampleRate(double) override { return S_OK; }
  double GetSampleRate() override { return 44100.0; }
  LONG RefTime2Sample(REFERENCE_TIME) override { return 0; }
  HRESULT SetTimer(ITimerCallback*, void*, LONG) override { return E_NOTIMPL; }
  LONG TicksToMillis(LONG) override { return 0; }
  LONG MillisToTicks(LONG) override { return 0; }
  LONG GetTimebase() override { return 960; }
  LONG FindTempoIndex(LONG) override { return 0; }
  LONG GetTempoCount() override { return 1; }
  HRESULT GetTempoEntry(LONG index, LONG* ticks, LONG* value) override {
    if (index != 0) return E_INVALIDARG;
    *ticks = 0;
    *value = tempo;
    return S_OK;
  }
  LONG tempo = 12000;
};

}  // namespace srctest

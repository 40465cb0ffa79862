// The level-meter interface of a metering point, as the user interface reads it (the engine's
// server and client are in vumeter.h). Windows code that shows levels needs only this.
#pragma once

#include "platform/com/unknown.h"
#include "platform/media/mediaapi.h"

struct VUMeterVal {
  LONGLONG time;  // stream time of the frame's start (100 ns); -1 none
  float peak;     // 16-bit: largest magnitude; float: largest square; then dB
  float sum;      // sum of squares; then dB
  float held;     // client: held peak in dB
  DWORD reserved;
};
static_assert(sizeof(VUMeterVal) == 24);

constexpr float kVUNoSignal = -1e30f;
// Mode flags of a client.
constexpr DWORD VUMETER_RMS = 2;
constexpr DWORD VUMETER_HOLD = 4;

KV_GUID(IID_IVUMeter, 0xAA37CD47, 0xE0AA, 0x4BA3, 0xA9, 0x92, 0x2D, 0xC5, 0x88, 0x86, 0x0D, 0xE0);
class IVUMeter : public IUnknown {
 public:
  virtual HRESULT Enable(DWORD modes) = 0;
  virtual HRESULT IsEnabled(DWORD* modes) = 0;
  // dB; kVUNoSignal gives a threshold of 0.
  virtual HRESULT SetThreshold(float db) = 0;
  virtual HRESULT GetThreshold(float* db) = 0;
  virtual HRESULT SetHoldTime(DWORD ms) = 0;
  virtual HRESULT SetDecayRate(DWORD msPerDb) = 0;
  // E_ACCESSDENIED without a wave format or while busy.
  virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
  // The audible frame in dB per channel; S_OK when any channel changed, S_FALSE otherwise or busy.
  virtual HRESULT GetLevels(int channels, VUMeterVal* out) = 0;
  virtual HRESULT GetAccumulatedLevels(int channels, VUMeterVal* out) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT ResetAccumulated() = 0;

 protected:
  ~IVUMeter() = default;
};
KV_DEFINE_IID(IVUMeter, IID_IVUMeter)

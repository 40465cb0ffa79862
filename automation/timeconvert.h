// The converter of time values and the callback of its timers: the sequence's time server
// implements the converter and hands it to the audio engine and the automation server, whose type
// library publishes both interfaces.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/media/mprecords.h"
#include "platform/win/types.h"

class ITimerCallback;

// A count of whole MIDI ticks (960 per quarter note), passed by value.
using TIME = std::int32_t;

// The units the converter counts in.
constexpr LONGLONG kUTicksPerTick = 65536;
constexpr LONGLONG kUTicksPerQuarter = 62914560;
constexpr LONGLONG kRefTimePerSecond = 10000000;

// The identifiers of the two interfaces below are published by the automation server's type
// library (which names the constants); here they are reached as kv::IidOf<ITimeConvert>().
namespace kv {
KV_GUID(kTimeConvertIid, 0xC975EBE0, 0x3A20, 0x11D4, 0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03);
KV_GUID(kTimerCallbackIid, 0x5E03583B, 0x427F, 0x44C4, 0xA4, 0x84, 0xB2, 0xD9, 0xFA, 0xC6, 0x83, 0x45);
}  // namespace kv

// The converter of time values; the sequence's time server implements it. The engine and the
// automation server receive it too. Slot order is the published one.
class ITimeConvert : public IUnknown {
 public:
  // UTicks length of the interval of lfSeconds that begins at lfStartSecond (0: an absolute time).
  virtual LONGLONG ToUTicks(double lfSeconds, double lfStartSecond) = 0;
  // Seconds length of the interval of llTick UTicks that begins at llStartTick (0: absolute).
  virtual double ToSeconds(LONGLONG llTick, LONGLONG llStartTick) = 0;
  // The now time (the play position while its sequence plays), in 100-ns units / in UTicks.
  virtual HRESULT GetMidiRefTime(REFERENCE_TIME* prt) = 0;
  virtual HRESULT GetMidiUTicks(LONGLONG* pllTicks) = 0;
  virtual HRESULT SetSampleRate(double lfSampleRate) = 0;
  virtual double GetSampleRate() = 0;
  virtual LONG RefTime2Sample(REFERENCE_TIME llRefTime) = 0;
  // A one-shot callback after nTimeoutMilisecs; a negative timeout cancels the callback's timer
  // with that cookie. Fires from the application's idle processing.
  virtual HRESULT SetTimer(ITimerCallback* pCallback, void* vpCookie, LONG nTimeoutMilisecs) = 0;

 protected:
  ~ITimeConvert() = default;
};
KV_DEFINE_IID(ITimeConvert, kv::kTimeConvertIid)

class ITimerCallback : public IUnknown {
 public:
  virtual HRESULT TimeExpired(void* vpCookie) = 0;

 protected:
  ~ITimerCallback() = default;
};
KV_DEFINE_IID(ITimerCallback, kv::kTimerCallbackIid)

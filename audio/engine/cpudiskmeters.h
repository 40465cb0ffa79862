// The engine's load meters. Three timers measure scoped work: the disk timer (the track source's
// disk reads), the mix timer (the audio thread's fill of output buffers) and the record timer (the
// record path). CCpuDiskMeters answers the program's processor and disk meters from them: 1.0
// means the work took as long as the time available.
//
// A timer is written by the thread that measures and read by the program's thread without a lock.
// The current scope is process-wide: scopes of different threads that overlap mark each other
// interrupted instead of measuring. Timing reads the platform's performance counter, which tests
// drive with a manual clock.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class IAudDiskMeter {
 public:
  // E_POINTER for null.
  virtual HRESULT GetDiskLoad(float* load) = 0;

 protected:
  ~IAudDiskMeter() = default;
};

class IAudProcessorMeter {
 public:
  // E_POINTER for null.
  virtual HRESULT GetProcessorLoad(float* load) = 0;

 protected:
  ~IAudProcessorMeter() = default;
};

class CAudTimer {
 public:
  // Clears the figures and the interrupted flag; the next measurement starts a new maximum.
  void Reset();
  // The longest duration in seconds since the last read (0 when nothing was measured since).
  double Read();

 private:
  friend class CAudTimingScope;
  void End();

  std::atomic<double> m_dLongest{0};
  LONGLONG m_nStart = 0;
  LONGLONG m_nLast = 0;
  std::atomic<bool> m_bInterrupted{false};
  std::atomic<bool> m_bRestart{true};
};

// Measures the enclosing block on its timer; the time of inner scopes is left out of the outer
// measurement. Scopes must end in the reverse order of their start.
class CAudTimingScope {
 public:
  explicit CAudTimingScope(CAudTimer& timer);
  ~CAudTimingScope();
  CAudTimingScope(const CAudTimingScope&) = delete;
  CAudTimingScope& operator=(const CAudTimingScope&) = delete;

 private:
  CAudTimer& m_timer;
  CAudTimer* m_pOuter;
};

// The engine's three timers.
CAudTimer& AudDiskTimer();
CAudTimer& AudMixTimer();
CAudTimer& AudRecordTimer();
// Resets all three (the device's Stop does it; the engine resets them when it loads).
void ResetAudTimers();

// Dropouts: periods the output device played silence because the audio thread came late (all its
// buffers had come back before the pass began). Counted since the engine loaded or the last
// reset; the processor meter's next read shows a full load after one.
void CountAudDropout();
LONG AudDropoutCount();
void ResetAudDropouts();

class CCpuDiskMeters final : public IAudDiskMeter, public IAudProcessorMeter {
 public:
  // Registers itself with the engine; the destructor registers null.
  CCpuDiskMeters();
  ~CCpuDiskMeters();
  CCpuDiskMeters(const CCpuDiskMeters&) = delete;
  CCpuDiskMeters& operator=(const CCpuDiskMeters&) = delete;

  // 0.0 unless the engine exists and the device set streams; the processor load is at least 1.0
  // when a dropout came since the last read.
  HRESULT GetDiskLoad(float* load) override;
  HRESULT GetProcessorLoad(float* load) override;

  // The loads from their figures: the disk timer's longest read against the seconds the disk
  // cache holds, the larger of mix and record time against one buffer period. 0 where a figure
  // is missing.
  static double DiskLoad(double diskSeconds, LONG cacheBytes, int bits, LONG sampleRate);
  static double ProcessorLoad(double mixSeconds, double recordSeconds, LONG bufferLength, LONG sampleRate);

  // The bytes of one disk-cache page, from the engine's file system (0 until it installs its
  // source).
  using CacheBytesSource = LONG (*)();
  static void SetCacheBytesSource(CacheBytesSource source);

  // Tests: whether the engine counts as present (default: its root exists).
  using EnginePresentSource = bool (*)();
  static void SetEnginePresentSource(EnginePresentSource source);
};

// The timing sources of the transport (internal clock, incoming MIDI clock, incoming time code,
// the audio clock), the two objects through which the audio engine reads the MIDI clock, the
// audio clock's advise sink, and the link to the automation server's transport.
//
// Everything runs on the main thread except Pump (play thread) and the CTimeMaster,
// CRefTimeSource and CTimeAdvise calls (the audio engine's threads).
#pragma once

#include <cstdint>

#include "platform/win/types.h"

class CSeq;
class IAutomationDoc;
class IAutomationTransport;

class CTimerManager {
 public:
  virtual ~CTimerManager() = default;
  virtual BOOL CanExternalSync() = 0;
  virtual BOOL CanLoop() = 0;
  virtual BOOL CanCountIn() = 0;
  virtual BOOL HasMetronome() { return TRUE; }
  virtual BOOL WantsSongPosition() = 0;
  virtual void SetSampleRate(DWORD /*rate*/) {}
  virtual BOOL IsFinished();
  // Maps the play block on first use and selects the timing mode; non-zero: the source takes
  // MIDI input.
  virtual BOOL Activate();
  virtual void Deactivate() {}
  virtual void Locate(std::int32_t tick, BOOL flag);
  virtual BOOL Start(std::int32_t tick);
  virtual BOOL Pump(BOOL pumpAutomation);
  virtual void Stop();
  // While audio runs, the audio transport's answer; otherwise TRUE.
  virtual BOOL StartRecord();
  virtual BOOL StopRecord(BOOL running);
  virtual void TempoChanged(std::int32_t /*tempo100*/) {}

  virtual int GetKind() const = 0;
  BOOL IsLocated() const { return m_bLocated; }
  BOOL IsAudioRunning() const { return m_bAudioRunning; }
  // Whether the audio engine must run with this run, told to the core: always with the audio
  // clock; otherwise when some audio track of the play document holds material or has an input, or
  // some track of the transport sequence plays on a soft-synth port.
  BOOL CheckAudioNeeded();

 protected:
  void CommonStop();

  BOOL m_bLocated = FALSE;
  BOOL m_bAudioRunning = FALSE;
  BOOL m_bVideo = FALSE;
  BOOL m_bLoopBackPending = FALSE;
};

class CInternalTimerManager final : public CTimerManager {
 public:
  BOOL CanExternalSync() override { return FALSE; }
  BOOL CanLoop() override { return TRUE; }
  BOOL CanCountIn() override { return TRUE; }
  BOOL WantsSongPosition() override { return TRUE; }
  BOOL IsFinished() override;
  BOOL Start(std::int32_t tick) override;
  void TempoChanged(std::int32_t tempo100) override;
  int GetKind() const override { return 0; }
};

class CMidiTimerManager final : public CTimerManager {
 public:
  BOOL CanExternalSync() override { return TRUE; }
  BOOL CanLoop() override { return FALSE; }
  BOOL CanCountIn() override { return FALSE; }
  BOOL WantsSongPosition() override { return FALSE; }
  BOOL IsFinished() override;
  int GetKind() const override { return 1; }
};

class CSmpteTimerManager final : public CTimerManager {
 public:
  BOOL CanExternalSync() override { return TRUE; }
  BOOL CanLoop() override { return FALSE; }
  BOOL CanCountIn() override { return FALSE; }
  BOOL WantsSongPosition() override { return TRUE; }
  BOOL IsFinished() override;
  // The core follows the code's position and plays on at the tempo map's tempo from there.
  void Locate(std::int32_t tick, BOOL flag) override;
  // The machine sending the code is located before the core starts and played after it; stopped
  // with the core.
  BOOL Start(std::int32_t tick) override;
  void Stop() override;
  int GetKind() const override { return 2; }
};

class CAudioTimerManager final : public CTimerManager {
 public:
  BOOL CanExternalSync() override { return FALSE; }
  BOOL CanLoop() override { return TRUE; }
  BOOL CanCountIn() override { return TRUE; }
  BOOL WantsSongPosition() override { return TRUE; }
  void SetSampleRate(DWORD rate) override;
  BOOL Activate() override;
  BOOL IsFinished() override;
  BOOL Start(std::int32_t tick) override;
  BOOL Pump(BOOL pumpAutomation) override;
  void Stop() override;
  BOOL StartRecord() override;
  BOOL StopRecord(BOOL running) override;
  int GetKind() const override { return 3; }

  DWORD GetSampleRate() const { return m_dwSampleRate; }
  std::int64_t m_llLastSampleTime = 0;

 private:
  DWORD m_dwSampleRate = 48000;
};

// Kinds 0 to 3; null for any other.
CTimerManager* GetTimerManager(int kind);

// Whether the sequence's project plays against the audio clock when one is there: its audio
// document holds material, its graph is connected, or an audio track has an input; or the
// sequence has soft-synth outputs.
BOOL ProjectNeedsAudioClock(CSeq* seq);

// The audio clock's samples in the core's clock units, truncated.
DWORD SamplesToCoreClocks(std::int64_t samples, DWORD rate);

// Read by the audio engine: the core's clock count, period and clocks per second.
class CTimeMaster {
 public:
  virtual ~CTimeMaster() = default;
  virtual DWORD GetClockCount();
  virtual DWORD GetClockPeriod();
  virtual DWORD GetClocksPerSec();
};

class CRefTimeSource {
 public:
  virtual ~CRefTimeSource() = default;
  // The transport sequence's now time as a sample position.
  virtual LONG GetSampleTime();
  virtual DWORD GetAbsoluteMsecTime();
};

// The audio engine drives the MIDI clock through it when the audio clock is the timing source.
class CTimeAdvise {
 public:
  virtual ~CTimeAdvise() = default;
  virtual void OnStart(std::int64_t sampleTime);
  virtual void OnNewTime(std::int64_t sampleTime, std::int64_t delta, DWORD flags);
  virtual void OnStop() {}
};

CTimeMaster& GetTimeMaster();
CRefTimeSource& GetRefTimeSource();
CTimeAdvise& GetTimeAdvise();

// Hands the audio engine's transport the reference time source (off: none).
void BindAudioRefTimeSource(BOOL on);
// Hands the audio engine's transport the timing of a bound source: with the audio clock the time
// advise sink and no time master, otherwise the time master and no sink; sync unless the source
// follows MIDI clock.
void BindAudioTiming(const CTimerManager& source);

// The automation server's transport, created once by class id at engine open.
class CAutomationTransportLink {
 public:
  static BOOL Create();
  static void Release();
  static BOOL IsCreated();
  // Hands the sequence's automation document (when it has one) to the transport, pre-rolled at
  // the tick; TRUE when every call succeeded.
  static BOOL Prepare(std::int32_t tick);
  static BOOL Start();
  static BOOL Stop();
  static BOOL PumpData();
  static int GetRecordedCount();
};

// In 100-ns units: what the automation transport renders ahead, and its buffer.
LONGLONG GetAutomationLookahead(CSeq* seq);
LONGLONG GetAutomationLatency(CSeq* seq);

// CTimeServer: the time converter of one sequence, and the process-wide callback timers.
//
// A time server owns the sequence's tempo map and meter map and keeps the sample rate, the project
// timebase (48..960 ticks per quarter shown to the user; the internal resolution stays 960) and
// the now time. It is handed out as ITimeServer to the sequencer, as ITimeConvert to every CXTime
// and to the audio engine, and as IMvxTempoMap to MIDI effects. It lives as long as references are
// held (the sequence holds one, every CXTime on it another) and deletes itself on the last Release.
//
// Threads: no lock. Conversions run on the user-interface, MIDI play and audio threads; the maps
// they read are changed only on the user-interface thread. The reference count is interlocked.
//
// CCallbackTimers: one-shot callbacks due at a tick count (ITimeConvert::SetTimer). SetTimer may
// be called from any thread; timers fire only from the application's idle processing (OnIdle), on
// the user-interface thread, with the list's re-entrant lock held, so a callback may set timers.
#pragma once

#include <cstdint>

#include "audio/base/mvxtempomap.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "base/threadmsg.h"
#include "core/xtime.h"
#include "platform/mfc/carray.h"

KV_GUID(IID_ITimeServer, 0x9DF1815B, 0x9455, 0x45EA, 0x9A, 0x61, 0x61, 0x21, 0xF7, 0xA9, 0xD7, 0xB3);

class ITimeServer : public ITimeConvert {
 public:
  // A multiple of 24 from 48 to 960, else E_INVALIDARG.
  virtual HRESULT SetTimebase(int ticksPerQuarter) = 0;
  virtual int GetTimebase() = 0;
  // The owned maps; no reference is added.
  virtual CTempoMap* GetTempoMap() = 0;
  virtual CMeterMap* GetMeterMap() = 0;
  virtual HRESULT SetNow(double seconds) = 0;

 protected:
  ~ITimeServer() = default;
};
KV_DEFINE_IID(ITimeServer, IID_ITimeServer)

class CTimeServer final : public ITimeServer {
 public:
  // A copy for a duplicated sequence, with one reference: the source sequence's now time,
  // timebase and sample rate, and clones of its maps. Null when the sequence has no time server
  // or memory is exhausted.
  static CTimeServer* CreateCopy(CSeq* seq);

  // IUnknown, ITimeServer and the IMvxTempoMap sub-object; anything else E_NOINTERFACE.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  LONGLONG ToUTicks(double lfSeconds, double lfStartSecond) override;
  double ToSeconds(LONGLONG llTick, LONGLONG llStartTick) override;
  HRESULT GetMidiRefTime(REFERENCE_TIME* prt) override;
  HRESULT GetMidiUTicks(LONGLONG* pllTicks) override;
  // The rate must be a finite number from 1.0 to 2,147,483,647.0, else E_INVALIDARG.
  HRESULT SetSampleRate(double lfSampleRate) override;
  double GetSampleRate() override { return m_sampleRate; }
  LONG RefTime2Sample(REFERENCE_TIME llRefTime) override;
  // E_POINTER for a null callback.
  HRESULT SetTimer(ITimerCallback* pCallback, void* vpCookie, LONG nTimeoutMilisecs) override;

  HRESULT SetTimebase(int ticksPerQuarter) override;
  int GetTimebase() override { return m_timebase; }
  CTempoMap* GetTempoMap() override { return m_tempoMap; }
  CMeterMap* GetMeterMap() override { return m_meterMap; }
  HRESULT SetNow(double seconds) override;

  IMvxTempoMap* GetMvxTempoMap() { return &m_mvx; }

 private:
  friend CTimeServer* CreateTimeServer();

  // What MIDI effects hold: forwards its IUnknown to the server.
  class MvxTempoMap final : public IMvxTempoMap {
   public:
    explicit MvxTempoMap(CTimeServer* server) : m_server(server) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_server->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return m_server->AddRef(); }
    ULONG Release() override { return m_server->Release(); }
    LONG TicksToMillis(LONG ticks) override;
    LONG MillisToTicks(LONG milliseconds) override;
    LONG GetTimebase() override { return 960; }
    LONG FindTempoIndex(LONG ticks) override;
    LONG GetTempoCount() override;
    HRESULT GetTempoEntry(LONG index, LONG* ticks, LONG* tempo) override;

   private:
    CTimeServer* m_server;
  };

  CTimeServer();
  ~CTimeServer();
  CTimeServer(const CTimeServer&) = delete;
  CTimeServer& operator=(const CTimeServer&) = delete;

  // The play position while this server's sequence plays, else the stored now.
  void RefreshNow();
  LONGLONG AbsoluteUTicks(double seconds) const;
  double AbsoluteSeconds(LONGLONG uticks) const;

  MvxTempoMap m_mvx{this};
  LONG m_refCount = 0;
  CMeterMap* m_meterMap = nullptr;
  CTempoMap* m_tempoMap = nullptr;
  LONGLONG m_now = 0;
  double m_sampleRate = 44100.0;
  int m_timebase = 960;
};

// A new time server with default settings and one reference; null when memory is exhausted.
CTimeServer* CreateTimeServer();

// The seconds of UTick times under one tempo entry, for times where it is in effect: every
// tick-to-seconds conversion ends here, so a caller holding the entry gets the same bits as
// ToSeconds. The entry's factors are worked out once.
class SecondsInTempoEntry {
 public:
  SecondsInTempoEntry() : SecondsInTempoEntry(TempoEntry{}) {}
  explicit SecondsInTempoEntry(const TempoEntry& e)
      : m_tick(e.tick),
        m_perQuarter(static_cast<double>(UsPerQuarterFromTempo(e.tempo)) * 0.000001),
        m_start(static_cast<double>(e.time) * (1.0 / static_cast<double>(kTempoTimePerSecond))) {}
  double operator()(LONGLONG uticks) const {
    // The difference as a 64-bit count where it fits: the same number, so the same double,
    // without the wide conversion's library call.
    LONGLONG within = 0;
    if (!__builtin_sub_overflow(uticks, static_cast<LONGLONG>(m_tick) * kUTicksPerTick, &within)) {
      return FromWithin(static_cast<double>(within));
    }
    return FromWithin(static_cast<double>(static_cast<__int128>(uticks) - static_cast<__int128>(m_tick) * kUTicksPerTick));
  }
  // The same for whole ticks: the difference from the entry is the same number, worked out in 64
  // bits (two 32-bit ticks are less than 2^32 apart, times 2^16).
  double AtTick(TIME tick) const {
    return FromWithin(static_cast<double>((static_cast<LONGLONG>(tick) - m_tick) * kUTicksPerTick));
  }
  // The factors, for a caller that works out many ticks at once by AtTick's operations.
  std::int32_t EntryTick() const { return m_tick; }
  double SecondsPerQuarter() const { return m_perQuarter; }
  double StartSeconds() const { return m_start; }

 private:
  double FromWithin(double within) const {
    return (within * m_perQuarter) * (1.0 / static_cast<double>(kUTicksPerQuarter)) + m_start;
  }

  std::int32_t m_tick;
  double m_perQuarter;  // seconds per quarter
  double m_start;       // seconds at the entry
};

class CTickSecondsCursor {
 public:
  explicit CTickSecondsCursor(ITimeServer* server) : m_map(server != nullptr ? server->GetTempoMap() : nullptr) {}
  double Seconds(TIME tick) {
    if (tick < m_first || tick >= m_end) Find(tick);
    return m_seconds.AtTick(tick);
  }
  // The entry in effect from first to last (first <= last), null when a change lies between.
  const SecondsInTempoEntry* EntryHolding(TIME first, TIME last) {
    if (first < m_first || first >= m_end) Find(first);
    return last < m_end ? &m_seconds : nullptr;
  }

 private:
  void Find(TIME tick);

  const CTempoMap* m_map;
  SecondsInTempoEntry m_seconds;
  LONGLONG m_first = 1;  // the span [m_first, m_end) of the entry, empty until the first lookup
  LONGLONG m_end = 0;
};

class CCallbackTimers {
 public:
  CCallbackTimers();
  // Fires every remaining timer, earliest first.
  ~CCallbackTimers();
  CCallbackTimers(const CCallbackTimers&) = delete;
  CCallbackTimers& operator=(const CCallbackTimers&) = delete;

  // Due = tick count now + timeout (wrapping). A timeout of 0 or more (re)sets the timer of this
  // callback and cookie; a negative one cancels it. S_OK.
  HRESULT SetTimer(ITimerCallback* callback, void* cookie, LONG timeoutMs);
  // Fires the earliest timer (none: nothing).
  void FireLast();
  // Fires every timer due at `nowMs`, earliest first. Returns E_NOTIMPL, which nobody reads.
  HRESULT FireDue(DWORD nowMs);
  // The application's idle processing: fires what is due at the current tick count.
  void OnIdle();

 private:
  struct TimerInfo {
    DWORD due;
    ITimerCallback* callback;  // counted
    void* cookie;
  };

  void RemoveTimer(INT_PTR index);

  CHeapCriticalSection m_lock;
  // Descending due time: the last element fires next.
  CArray<TimerInfo> m_timers;
};

// The process-wide list that ITimeConvert::SetTimer and the idle processing use.
CCallbackTimers& GetCallbackTimers();

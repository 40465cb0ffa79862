#include "core/timeserver.h"

#include <cmath>
#include <new>

#include "core/transport_services.h"
#include "platform/win/clock.h"

// ---- CTimeServer ---------------------------------------------------------------------------

CTimeServer::CTimeServer() = default;

CTimeServer::~CTimeServer() {
  CMeterMap::Destroy(m_meterMap);
  CTempoMap::Destroy(m_tempoMap);
}

CTimeServer* CreateTimeServer() {
  auto* server = new (std::nothrow) CTimeServer();
  if (server == nullptr) return nullptr;
  server->m_meterMap = CMeterMap::Create(server);
  server->m_tempoMap = CTempoMap::Create(server);
  if (server->m_meterMap == nullptr || server->m_tempoMap == nullptr) {
    delete server;
    return nullptr;
  }
  server->AddRef();
  return server;
}

CTimeServer* CTimeServer::CreateCopy(CSeq* seq) {
  CTimeServer* source = SeqTimeServices().GetSeqTimeServer(seq);
  if (source == nullptr) return nullptr;
  auto* server = new (std::nothrow) CTimeServer();
  if (server == nullptr) return nullptr;
  source->GetMidiUTicks(&server->m_now);
  server->m_timebase = source->m_timebase;
  server->m_sampleRate = source->m_sampleRate;
  server->m_tempoMap = source->m_tempoMap->Clone(server);
  server->m_meterMap = source->m_meterMap->Clone(server);
  if (server->m_meterMap == nullptr || server->m_tempoMap == nullptr) {
    delete server;
    return nullptr;
  }
  server->AddRef();
  return server;
}

HRESULT CTimeServer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ITimeServer) {
    *ppv = static_cast<ITimeServer*>(this);
  } else if (iid == IID_IMvxTempoMap) {
    *ppv = static_cast<IMvxTempoMap*>(&m_mvx);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CTimeServer::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CTimeServer::Release() {
  const LONG count = InterlockedDecrement(&m_refCount);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

LONGLONG CTimeServer::AbsoluteUTicks(double seconds) const {
  const TempoEntry& e = m_tempoMap->EntryAtSeconds(seconds);
  const double offset = seconds * 1000000.0 - e.microseconds;
  const LONGLONG usPerQuarter = UsPerQuarterFromTempo(e.tempo);
  if (usPerQuarter == 0) return static_cast<LONGLONG>(e.tick) * kUTicksPerTick;
  const double v = (offset / static_cast<double>(usPerQuarter)) * static_cast<double>(kUTicksPerQuarter);
  const LONGLONG rounded = offset > 0.0 ? kv::TruncToInt64(v + 0.5) : -kv::TruncToInt64(0.5 - v);
  return kv::ClampWideToInt64(static_cast<__int128>(e.tick) * kUTicksPerTick + rounded);
}

double CTimeServer::AbsoluteSeconds(LONGLONG uticks) const {
  return SecondsInTempoEntry(m_tempoMap->EntryAtTick(UTicksToTicks(uticks)))(uticks);
}

void CTickSecondsCursor::Find(TIME tick) {
  if (m_map == nullptr || m_map->GetCount() < 1) {
    // The map's default entry holds everywhere.
    m_seconds = SecondsInTempoEntry(m_map != nullptr ? m_map->EntryAtTick(tick) : TempoEntry{});
    m_first = INT64_MIN;
    m_end = INT64_MAX;
    return;
  }
  // EntryAtTick's choice: the last entry at or before the tick, else the first.
  const int index = m_map->FindIndexAtTick(tick);
  m_seconds = SecondsInTempoEntry(m_map->GetEntry(index));
  m_first = index == 0 ? INT64_MIN : m_map->GetEntry(index).tick;
  m_end = index + 1 < m_map->GetCount() ? m_map->GetEntry(index + 1).tick : INT64_MAX;
}

LONGLONG CTimeServer::ToUTicks(double lfSeconds, double lfStartSecond) {
  if (lfStartSecond == 0.0) return AbsoluteUTicks(lfSeconds);
  const __int128 length =
      static_cast<__int128>(AbsoluteUTicks(lfSeconds + lfStartSecond)) - AbsoluteUTicks(lfStartSecond);
  return kv::ClampWideToInt64(length);
}

double CTimeServer::ToSeconds(LONGLONG llTick, LONGLONG llStartTick) {
  if (llStartTick == 0) return AbsoluteSeconds(llTick);
  const LONGLONG end = kv::ClampWideToInt64(static_cast<__int128>(llTick) + llStartTick);
  return AbsoluteSeconds(end) - AbsoluteSeconds(llStartTick);
}

void CTimeServer::RefreshNow() {
  kv::midi::ITransportServices& transport = kv::midi::TransportServices();
  if (!transport.IsRunning()) return;
  CSeq* playing = transport.GetActiveSeq();
  if (playing == nullptr || SeqTimeServices().GetSeqTimeServer(playing) != this) return;
  m_now = static_cast<LONGLONG>(transport.GetMidiPlayTick()) * kUTicksPerTick;
}

HRESULT CTimeServer::GetMidiRefTime(REFERENCE_TIME* prt) {
  if (prt == nullptr) return E_POINTER;
  RefreshNow();
  *prt = kv::RoundHalfAwayToInt64(ToSeconds(m_now, 0) * static_cast<double>(kRefTimePerSecond));
  return S_OK;
}

HRESULT CTimeServer::GetMidiUTicks(LONGLONG* pllTicks) {
  if (pllTicks == nullptr) return E_POINTER;
  RefreshNow();
  *pllTicks = m_now;
  return S_OK;
}

HRESULT CTimeServer::SetSampleRate(double lfSampleRate) {
  // The conversions use the rate as a whole number and divide by it.
  if (!(lfSampleRate >= 1.0 && lfSampleRate <= 2147483647.0)) return E_INVALIDARG;
  m_sampleRate = lfSampleRate;
  return S_OK;
}

LONG CTimeServer::RefTime2Sample(REFERENCE_TIME llRefTime) {
  return RefTimeToSampleCount(llRefTime, static_cast<int>(m_sampleRate), true);
}

HRESULT CTimeServer::SetTimer(ITimerCallback* pCallback, void* vpCookie, LONG nTimeoutMilisecs) {
  if (pCallback == nullptr) return E_POINTER;
  return GetCallbackTimers().SetTimer(pCallback, vpCookie, nTimeoutMilisecs);
}

HRESULT CTimeServer::SetTimebase(int ticksPerQuarter) {
  if (ticksPerQuarter < 48 || ticksPerQuarter > 960 || ticksPerQuarter % 24 != 0) return E_INVALIDARG;
  m_timebase = ticksPerQuarter;
  return S_OK;
}

HRESULT CTimeServer::SetNow(double seconds) {
  m_now = ToUTicks(seconds, 0.0);
  return S_OK;
}

LONG CTimeServer::MvxTempoMap::TicksToMillis(LONG ticks) { return m_server->m_tempoMap->TicksToSamples(ticks, 1000); }

LONG CTimeServer::MvxTempoMap::MillisToTicks(LONG milliseconds) {
  TIME tick = 0;
  m_server->m_tempoMap->SamplesToTicks(&tick, milliseconds, 1000);
  return tick;
}

LONG CTimeServer::MvxTempoMap::FindTempoIndex(LONG ticks) { return m_server->m_tempoMap->FindIndexAtTick(ticks); }

LONG CTimeServer::MvxTempoMap::GetTempoCount() { return m_server->m_tempoMap->GetCount(); }

HRESULT CTimeServer::MvxTempoMap::GetTempoEntry(LONG index, LONG* ticks, LONG* tempo) {
  const CTempoMap* map = m_server->m_tempoMap;
  if (index < 0 || index >= map->GetCount()) return E_INVALIDARG;
  if (ticks == nullptr || tempo == nullptr) return E_POINTER;
  *ticks = map->GetEntry(index).tick;
  *tempo = map->GetEntry(index).tempo;
  return S_OK;
}

// ---- CCallbackTimers -----------------------------------------------------------------------

CCallbackTimers::CCallbackTimers() = default;

CCallbackTimers::~CCallbackTimers() {
  while (!m_timers.IsEmpty()) FireLast();
}

void CCallbackTimers::RemoveTimer(INT_PTR index) {
  ITimerCallback* callback = m_timers[index].callback;
  m_timers.RemoveAt(index);
  if (callback != nullptr) callback->Release();
}

HRESULT CCallbackTimers::SetTimer(ITimerCallback* callback, void* cookie, LONG timeoutMs) {
  EnterCriticalSection(m_lock);
  const DWORD due = GetTickCount() + static_cast<DWORD>(timeoutMs);
  INT_PTR existing = -1;
  for (INT_PTR i = 0; i < m_timers.GetSize(); ++i) {
    if (m_timers[i].callback == callback && m_timers[i].cookie == cookie) {
      existing = i;
      break;
    }
  }
  if (timeoutMs >= 0) {
    // After the last entry that is due later, so equal due times fire in the order they were set.
    INT_PTR insertAt = 0;
    for (INT_PTR i = m_timers.GetSize() - 1; i >= 0; --i) {
      if (static_cast<std::int32_t>(m_timers[i].due - due) >= 1) {
        insertAt = i + 1;
        break;
      }
    }
    try {
      m_timers.InsertAt(insertAt, TimerInfo{due, callback, cookie});
      if (callback != nullptr) callback->AddRef();
      if (existing >= insertAt) ++existing;
    } catch (const std::bad_alloc&) {
      existing = -1;  // out of memory: the timer that was set stays as it was
    }
  }
  if (existing >= 0) RemoveTimer(existing);
  LeaveCriticalSection(m_lock);
  return S_OK;
}

void CCallbackTimers::FireLast() {
  EnterCriticalSection(m_lock);
  if (m_timers.IsEmpty()) {
    LeaveCriticalSection(m_lock);
    return;
  }
  const TimerInfo timer = m_timers[m_timers.GetUpperBound()];
  if (timer.callback != nullptr) timer.callback->AddRef();
  RemoveTimer(m_timers.GetUpperBound());
  LeaveCriticalSection(m_lock);
  if (timer.callback != nullptr) {
    timer.callback->TimeExpired(timer.cookie);
    timer.callback->Release();
  }
}

HRESULT CCallbackTimers::FireDue(DWORD nowMs) {
  EnterCriticalSection(m_lock);
  while (!m_timers.IsEmpty() && static_cast<std::int32_t>(m_timers[m_timers.GetUpperBound()].due - nowMs) <= 0) {
    FireLast();
  }
  LeaveCriticalSection(m_lock);
  return E_NOTIMPL;
}

void CCallbackTimers::OnIdle() {
  EnterCriticalSection(m_lock);
  if (!m_timers.IsEmpty()) FireDue(GetTickCount());
  LeaveCriticalSection(m_lock);
}

CCallbackTimers& GetCallbackTimers() {
  static CCallbackTimers timers;
  return timers;
}

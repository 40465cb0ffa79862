#include "platform/media/refclock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/win/sync.h"

CBaseReferenceClock::CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* /*result*/, void* /*scheduler*/)
    : CUnknown(name, outer) {}

CBaseReferenceClock::~CBaseReferenceClock() {
  {
    std::lock_guard<std::mutex> lock(m_adviseMutex);
    m_bQuit = true;
  }
  m_adviseChanged.notify_all();
  if (m_scheduler.joinable()) m_scheduler.join();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<REFERENCE_TIME>(ts.tv_sec) * kUnitsPerSecond + ts.tv_nsec / 100;
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  CAutoLock lock(&m_Lock);
  REFERENCE_TIME now = GetPrivateTime();
  if (now > m_rtLastGotTime) m_rtLastGotTime = now;
  *time = m_rtLastGotTime;
  return S_OK;
}

HRESULT CBaseReferenceClock::AddAdvise(const Advise& advise, DWORD_PTR* cookie) {
  std::lock_guard<std::mutex> lock(m_adviseMutex);
  Advise a = advise;
  a.cookie = m_nextCookie++;
  m_advises.push_back(a);
  *cookie = a.cookie;
  if (!m_scheduler.joinable()) m_scheduler = std::thread([this] { SchedulerLoop(); });
  m_adviseChanged.notify_all();
  return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event,
                                        DWORD_PTR* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  REFERENCE_TIME due = baseTime + streamTime;
  if (event == nullptr || due <= 0 || streamTime < 0) return E_INVALIDARG;
  return AddAdvise({0, due, 0, event}, cookie);
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE event,
                                            DWORD_PTR* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (event == nullptr || start <= 0 || period <= 0) return E_INVALIDARG;
  return AddAdvise({0, start, period, event}, cookie);
}

HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
  std::lock_guard<std::mutex> lock(m_adviseMutex);
  auto it = std::find_if(m_advises.begin(), m_advises.end(), [cookie](const Advise& a) { return a.cookie == cookie; });
  if (it == m_advises.end()) return S_FALSE;
  m_advises.erase(it);
  return S_OK;
}

int CBaseReferenceClock::GetPendingAdviseCount() {
  std::lock_guard<std::mutex> lock(m_adviseMutex);
  return static_cast<int>(m_advises.size());
}

void CBaseReferenceClock::SchedulerLoop() {
  std::unique_lock<std::mutex> lock(m_adviseMutex);
  while (!m_bQuit) {
    if (m_advises.empty()) {
      m_adviseChanged.wait(lock);
      continue;
    }
    lock.unlock();
    REFERENCE_TIME now = 0;
    GetTime(&now);
    lock.lock();
    REFERENCE_TIME next = INT64_MAX;
    for (auto it = m_advises.begin(); it != m_advises.end();) {
      if (it->due <= now) {
        SetEvent(it->event);
        if (it->period == 0) {
          it = m_advises.erase(it);
          continue;
        }
        // A periodic advise that fell behind catches up one period per pass.
        it->due += it->period;
      }
      next = std::min(next, it->due);
      ++it;
    }
    if (m_advises.empty()) continue;
    REFERENCE_TIME wait = std::clamp<REFERENCE_TIME>(next - now, 10'000, 50'000);  // 1 .. 5 ms
    m_adviseChanged.wait_for(lock, std::chrono::microseconds(wait / 10));
  }
}

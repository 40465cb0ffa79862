#include "audio/engine/cpudiskmeters.h"

#include <algorithm>

#include "audio/base/audapi.h"
#include "audio/base/audext.h"
#include "audio/engine/deviceset.h"
#include "platform/win/clock.h"

namespace {

CAudTimer g_diskTimer;
CAudTimer g_mixTimer;
CAudTimer g_recordTimer;
std::atomic<CAudTimer*> g_pCurrent{nullptr};
std::atomic<CCpuDiskMeters::CacheBytesSource> g_cacheBytes{nullptr};
std::atomic<CCpuDiskMeters::EnginePresentSource> g_enginePresent{nullptr};
std::atomic<LONG> g_dropouts{0};
std::atomic<LONG> g_dropoutsShown{0};

LONGLONG Counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

double Frequency() {
  // The counter's rate is constant; read once.
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return frequency;
}

bool Streaming() {
  CCpuDiskMeters::EnginePresentSource present = g_enginePresent.load();
  bool engine = present != nullptr ? present() : CAudExtension::GetRoot() != nullptr;
  return engine && CDXDeviceSet::GetStreamState() == 2;
}

}  // namespace

CAudTimer& AudDiskTimer() { return g_diskTimer; }
CAudTimer& AudMixTimer() { return g_mixTimer; }
CAudTimer& AudRecordTimer() { return g_recordTimer; }

void ResetAudTimers() {
  g_diskTimer.Reset();
  g_mixTimer.Reset();
  g_recordTimer.Reset();
}

void CountAudDropout() { g_dropouts.fetch_add(1, std::memory_order_relaxed); }
LONG AudDropoutCount() { return g_dropouts.load(std::memory_order_relaxed); }
void ResetAudDropouts() {
  g_dropouts.store(0);
  g_dropoutsShown.store(0);
}

void CAudTimer::Reset() {
  m_dLongest = 0;
  m_nStart = 0;
  m_nLast = 0;
  m_bInterrupted = false;
  m_bRestart = true;
}

double CAudTimer::Read() {
  // Nothing measured since the last read: no load.
  if (m_bRestart.exchange(true)) return 0.0;
  return m_dLongest.load();
}

void CAudTimer::End() {
  if (m_bInterrupted) {
    m_nLast = 0;
    return;
  }
  m_nLast = Counter() - m_nStart;
  double seconds = static_cast<double>(m_nLast) / Frequency();
  double longest = m_bRestart.exchange(false) ? 0.0 : m_dLongest.load();
  m_dLongest = std::max(longest, seconds);
}

CAudTimingScope::CAudTimingScope(CAudTimer& timer) : m_timer(timer) {
  timer.m_nStart = Counter();
  timer.m_bInterrupted = false;
  m_pOuter = g_pCurrent.exchange(&timer);
}

CAudTimingScope::~CAudTimingScope() {
  CAudTimer* current = g_pCurrent.load();
  if (current != &m_timer) {
    // Out of order (or another thread's scope overlapped): neither measurement can be trusted.
    m_timer.m_bInterrupted = true;
    m_timer.m_nLast = 0;
    if (current != nullptr) current->m_bInterrupted = true;
    return;
  }
  m_timer.End();
  if (m_pOuter != nullptr) m_pOuter->m_nStart += m_timer.m_nLast;
  g_pCurrent = m_pOuter;
}

CCpuDiskMeters::CCpuDiskMeters() {
  AudSetDiskMeter(this);
  AudSetProcessorMeter(this);
}

CCpuDiskMeters::~CCpuDiskMeters() {
  AudSetDiskMeter(nullptr);
  AudSetProcessorMeter(nullptr);
}

double CCpuDiskMeters::DiskLoad(double diskSeconds, LONG cacheBytes, int bits, LONG sampleRate) {
  int bytesPerFrame = (bits + 7) / 8;
  if (bytesPerFrame <= 0 || sampleRate <= 0 || cacheBytes <= 0) return 0.0;
  double held = static_cast<double>(cacheBytes / bytesPerFrame) / sampleRate;
  return held > 0 ? diskSeconds / held : 0.0;
}

double CCpuDiskMeters::ProcessorLoad(double mixSeconds, double recordSeconds, LONG bufferLength, LONG sampleRate) {
  if (bufferLength <= 0 || sampleRate <= 0) return 0.0;
  double period = static_cast<double>(bufferLength) / sampleRate;
  return std::max(mixSeconds / period, recordSeconds / period);
}

HRESULT CCpuDiskMeters::GetDiskLoad(float* load) {
  if (load == nullptr) return E_POINTER;
  *load = 0.0f;
  if (!Streaming()) return S_OK;
  CacheBytesSource source = g_cacheBytes.load();
  LONG cache = source != nullptr ? source() : 0;
  *load = static_cast<float>(
      DiskLoad(g_diskTimer.Read(), cache, CDXDeviceSet::GetBitsPerSample(), CDXDeviceSet::GetSampleRate()));
  return S_OK;
}

HRESULT CCpuDiskMeters::GetProcessorLoad(float* load) {
  if (load == nullptr) return E_POINTER;
  *load = 0.0f;
  if (!Streaming()) return S_OK;
  *load = static_cast<float>(ProcessorLoad(g_mixTimer.Read(), g_recordTimer.Read(), CDXDeviceSet::GetBufferLength(),
                                           CDXDeviceSet::GetSampleRate()));
  // A period the pass missed took longer than the time available.
  const LONG dropouts = g_dropouts.load(std::memory_order_relaxed);
  if (g_dropoutsShown.exchange(dropouts) != dropouts) *load = std::max(*load, 1.0f);
  return S_OK;
}

void CCpuDiskMeters::SetCacheBytesSource(CacheBytesSource source) { g_cacheBytes.store(source); }
void CCpuDiskMeters::SetEnginePresentSource(EnginePresentSource source) { g_enginePresent.store(source); }

// The engine's one meter object, registered while the library is loaded.
CCpuDiskMeters theCpuDiskMeters;

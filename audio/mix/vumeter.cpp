#include "audio/mix/vumeter.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "audio/engine/audmemalloc.h"
#include "platform/win/clock.h"

namespace {

// LatencyMsec, the output latency of the settings, is kept within 1 .. 350 ms.
constexpr LONGLONG kLongestOutputLatencyMs = 350;
constexpr REFERENCE_TIME kOneDay = 864000000000LL;
constexpr float kFloatNearFull = 0.998849f;
constexpr float kInt16NearFull = 32729.285f;

void ResetRecord(VUMeterVal& v, LONGLONG time) {
  v.time = time;
  v.peak = FLT_MIN;
  v.sum = 0;
}

float Floor30(double magnitude, double scale) {
  return magnitude < 1e-30 ? static_cast<float>(-1e30 * scale) : static_cast<float>(scale * 20.0 * std::log10(magnitude));
}

// Clears the tail records of an output beyond the meter's channels.
void NoSignal(VUMeterVal* out, int from, int to) {
  for (int c = from; c < to; ++c) {
    out[c] = VUMeterVal{-1, kVUNoSignal, kVUNoSignal, kVUNoSignal, 0};
  }
}

}  // namespace

// ---- scan kernels --------------------------------------------------------------------------

void CVUMeterServer::ScanScalar(const void* data, int frames, int channels, bool is16, DWORD modes, VUMeterVal* rec) {
  bool rms = (modes & VUMETER_RMS) != 0;
  for (int c = 0; c < channels; ++c) {
    if (is16) {
      auto* p = static_cast<const short*>(data) + c;
      int lo = 0, hi = 0;
      float sum = 0;
      for (int i = 0; i < frames; ++i, p += channels) {
        lo = std::min<int>(lo, *p);
        hi = std::max<int>(hi, *p);
        if (rms) sum += static_cast<float>(*p) * static_cast<float>(*p);
      }
      rec[c].peak = std::max({rec[c].peak, static_cast<float>(-lo), static_cast<float>(hi)});
      rec[c].sum += sum;
    } else {
      auto* p = static_cast<const float*>(data) + c;
      float peak = 0, sum = 0;
      for (int i = 0; i < frames; ++i, p += channels) {
        float sq = *p * *p;
        peak = std::max(peak, sq);
        if (rms) sum += sq;
      }
      rec[c].peak = std::max(rec[c].peak, peak);
      rec[c].sum += sum;
    }
  }
}

bool CVUMeterServer::HasVectorScan() {
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
}

// Four lanes at a time: interleaved mono or stereo samples map onto fixed lanes (stereo: L R L R),
// so per-lane maxima and sums fold into the channels at the end. The tail goes through the scalar
// kernel.
__attribute__((target("sse2"))) void CVUMeterServer::ScanVector(const void* data, int frames, int channels, bool is16,
                                                                 DWORD modes, VUMeterVal* rec) {
  if (channels != 1 && channels != 2) {
    ScanScalar(data, frames, channels, is16, modes, rec);
    return;
  }
  bool rms = (modes & VUMETER_RMS) != 0;
  int total = frames * channels;
  int vec = total & ~7;
  if (is16) {
    auto* p = static_cast<const short*>(data);
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < vec; i += 8) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      lo = _mm_min_epi16(lo, x);
      hi = _mm_max_epi16(hi, x);
      if (rms) {
        __m128i sign = _mm_srai_epi16(x, 15);
        __m128 a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, sign));
        __m128 b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(x, sign));
        sum = _mm_add_ps(sum, _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)));
      }
    }
    alignas(16) short l[8], h[8];
    alignas(16) float s[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    _mm_store_ps(s, sum);
    for (int lane = 0; lane < 8; ++lane) {
      int c = lane % channels;
      rec[c].peak = std::max({rec[c].peak, static_cast<float>(-l[lane]), static_cast<float>(h[lane])});
    }
    for (int lane = 0; lane < 4; ++lane) rec[lane % channels].sum += s[lane];
    ScanScalar(p + vec, (total - vec) / channels, channels, true, modes, rec);
  } else {
    auto* p = static_cast<const float*>(data);
    __m128 peak0 = _mm_setzero_ps(), peak1 = _mm_setzero_ps();
    __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps();
    for (int i = 0; i < vec; i += 8) {
      __m128 a = _mm_loadu_ps(p + i);
      __m128 b = _mm_loadu_ps(p + i + 4);
      a = _mm_mul_ps(a, a);
      b = _mm_mul_ps(b, b);
      peak0 = _mm_max_ps(peak0, a);
      peak1 = _mm_max_ps(peak1, b);
      sum0 = _mm_add_ps(sum0, a);
      sum1 = _mm_add_ps(sum1, b);
    }
    alignas(16) float pk[4], sm[4];
    _mm_store_ps(pk, _mm_max_ps(peak0, peak1));
    _mm_store_ps(sm, _mm_add_ps(sum0, sum1));
    for (int lane = 0; lane < 4; ++lane) {
      int c = lane % channels;
      rec[c].peak = std::max(rec[c].peak, pk[lane]);
      if (rms) rec[c].sum += sm[lane];
    }
    ScanScalar(p + vec, (total - vec) / channels, channels, false, modes, rec);
  }
}

// ---- server --------------------------------------------------------------------------------

CVUMeterServer::CVUMeterServer(DWORD periodLow, DWORD periodHigh, const GUID& timeFormat, IReferenceClock* clock,
                               HRESULT* /*result*/)
    : CUnknown("VU meter server", nullptr), m_timeFormat(timeFormat), m_pClock(clock) {
  LONGLONG period = (static_cast<LONGLONG>(periodHigh) << 32) | periodLow;
  if (timeFormat == TIME_FORMAT_SAMPLE) {
    m_nFrameSamples = static_cast<LONG>(std::min<LONGLONG>(period, 0x7FFFFFFF));
  } else {
    m_rtPeriod = period;
  }
  if (m_pClock != nullptr) m_pClock->AddRef();
}

CVUMeterServer::~CVUMeterServer() {
  CAutoLock lock(&m_stateLock);
  for (int i = 0; i < m_clients.GetCount(); ++i) m_clients.GetAt(i)->Detach();
  m_clients.RemoveAll();
  PublishReady();
  if (m_pClock != nullptr) m_pClock->Release();
}

HRESULT CVUMeterServer::CreateClient(IVUMeter** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  auto* client = new (std::nothrow) CVUMeterClient(this);
  if (client == nullptr) return E_OUTOFMEMORY;
  CAutoLock lock(&m_stateLock);
  if (m_nChannels > 0) {
    HRESULT hr = client->SetFormat(m_mt);
    if (FAILED(hr)) {
      delete client;
      return hr;
    }
  }
  m_clients.Add(client);
  PublishReady();
  NonDelegatingAddRef();  // the client holds its server
  return client->NonDelegatingQueryInterface(IID_IVUMeter, reinterpret_cast<void**>(out));
}

HRESULT CVUMeterServer::RemoveClient(CVUMeterClient* client) {
  if (client == nullptr) return E_INVALIDARG;
  CAutoLock lock(&m_stateLock);
  m_clients.Remove(client);
  PublishReady();
  UpdateModes();
  if (!(m_clients.GetCount() > 0 && m_nChannels > 0 && m_pClock != nullptr && m_dwModes != 0)) Reset();
  return S_OK;
}

void CVUMeterServer::UpdateModes() {
  CAutoLock lock(&m_stateLock);
  DWORD modes = 0;
  for (int i = 0; i < m_clients.GetCount(); ++i) modes |= m_clients.GetAt(i)->GetModes();
  m_dwModes = modes;
}

void CVUMeterServer::SetClock(IReferenceClock* clock) {
  CAutoLock lock(&m_stateLock);
  if (clock != nullptr) clock->AddRef();
  if (m_pClock != nullptr) m_pClock->Release();
  m_pClock = clock;
  PublishReady();
}

HRESULT CVUMeterServer::SetMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (*type->FormatType() != FORMAT_WaveFormatEx || type->FormatLength() < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  CAutoLock lock(&m_stateLock);
  if (m_nChannels > 0 && *type == m_mt) return S_OK;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, type->Format(), sizeof wfx);
  if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) return E_INVALIDARG;
  bool is16 = wfx.wFormatTag == WAVE_FORMAT_PCM;
  if (m_nChannels == wfx.nChannels && m_nRate == static_cast<LONG>(wfx.nSamplesPerSec) && m_b16 == is16) {
    m_mt = *type;
    return S_OK;
  }
  m_mt = *type;
  m_nChannels = wfx.nChannels;
  PublishReady();
  m_nRate = static_cast<LONG>(wfx.nSamplesPerSec);
  m_b16 = is16;
  m_cbFrame = m_nChannels * (is16 ? 2 : 4);
  if (m_timeFormat == TIME_FORMAT_SAMPLE) {
    m_rtPeriod = static_cast<REFERENCE_TIME>(m_nFrameSamples) * kUnitsPerSecond / m_nRate;
  } else {
    LONGLONG samples = m_rtPeriod >= kOneDay ? 0x7FFFFFFF : m_nRate * m_rtPeriod / kUnitsPerSecond;
    m_nFrameSamples = static_cast<LONG>(std::clamp<LONGLONG>(samples, 1, 0x7FFFFFFF));
  }
  int capacity = static_cast<int>(m_nRate / m_nFrameSamples);
  if (capacity < 6) capacity = 5;
  // Frames not heard yet stay in the ring for as long as the longest output latency holds them.
  LONGLONG latencyFrames = (kLongestOutputLatencyMs * m_nRate / 1000 + m_nFrameSamples - 1) / m_nFrameSamples + 1;
  capacity = static_cast<int>(std::max<LONGLONG>(capacity, latencyFrames));
  LockFrames();
  try {
    m_ring.assign(static_cast<std::size_t>(capacity) * m_nChannels, VUMeterVal{});
    m_current.assign(m_nChannels, VUMeterVal{});
    m_last.assign(m_nChannels, VUMeterVal{});
  } catch (const std::bad_alloc&) {
    m_ring.clear();
    m_nChannels = 0;
    PublishReady();
    UnlockFrames();
    return E_OUTOFMEMORY;
  }
  m_nRingCapacity = capacity;
  m_nRingRead = m_nRingWrite = m_nRingCount = 0;
  UnlockFrames();
  m_nSamplesLeft = m_nFrameSamples;
  for (auto& v : m_current) ResetRecord(v, -1);
  for (auto& v : m_last) ResetRecord(v, -1);
  HRESULT result = S_OK;
  for (int i = 0; i < m_clients.GetCount(); ++i) {
    HRESULT hr = m_clients.GetAt(i)->SetFormat(m_mt);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

void CVUMeterServer::LockFrames() {
  // Readers hold the frame lock only for a short walk; the feeder waits that out.
  while (!TryLockFrames()) std::this_thread::yield();
}

HRESULT CVUMeterServer::Feed(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  if (!IsInUse()) return S_FALSE;
  CAutoLock lock(&m_stateLock);
  if (!ReadyToFeed()) return S_FALSE;
  const void* data = nullptr;
  if (!IsDeferredZerofill(sample)) {
    BYTE* p = nullptr;
    HRESULT hr = GetMediaSamplePointer(sample, &p);
    if (FAILED(hr)) return hr;
    data = p;
  }
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) start = end = 0;
  return FeedLocked(data, sample->GetActualDataLength() / m_cbFrame, start);
}

void CVUMeterServer::RestartCurrent(bool advance) {
  for (auto& v : m_current) ResetRecord(v, advance ? v.time + m_rtPeriod : v.time);
  m_nSamplesLeft = m_nFrameSamples;
}

void CVUMeterServer::CompleteFrame() {
  AddMeterFrame();
  for (int i = 0; i < m_clients.GetCount(); ++i) m_clients.GetAt(i)->CountFrame();
  RestartCurrent(true);
}

HRESULT CVUMeterServer::FeedBuffer(const void* data, LONG frames, REFERENCE_TIME start, REFERENCE_TIME /*end*/) {
  if (!IsInUse()) return S_FALSE;
  CAutoLock lock(&m_stateLock);
  return FeedLocked(data, frames, start);
}

HRESULT CVUMeterServer::FeedLocked(const void* data, LONG frames, REFERENCE_TIME start) {
  if (!ReadyToFeed()) return S_FALSE;
  if (m_rtFirst == -1) {
    m_rtFirst = start;
    for (auto& v : m_current) v.time = start;
  }
  m_nSamplesFed += frames;
  if (m_dwModes == 0) return S_OK;
  if (data == nullptr) {
    LONGLONG rest = frames;
    while (rest >= m_nSamplesLeft) {
      rest -= m_nSamplesLeft;
      CompleteFrame();
    }
    m_nSamplesLeft -= rest;
    return S_OK;
  }
  auto* p = static_cast<const BYTE*>(data);
  bool vector = HasVectorScan();
  while (frames > 0) {
    LONG chunk = static_cast<LONG>(std::min<LONGLONG>(frames, m_nSamplesLeft));
    if (vector) {
      ScanVector(p, chunk, m_nChannels, m_b16, m_dwModes, m_current.data());
    } else {
      ScanScalar(p, chunk, m_nChannels, m_b16, m_dwModes, m_current.data());
    }
    p += static_cast<std::size_t>(chunk) * m_cbFrame;
    frames -= chunk;
    m_nSamplesLeft -= chunk;
    if (m_nSamplesLeft == 0) CompleteFrame();
  }
  return S_OK;
}

HRESULT CVUMeterServer::AddMeterFrame() {
  if (m_dwModes == 0) return S_FALSE;
  if (m_pClock == nullptr) return E_FAIL;
  LockFrames();
  if (m_nRingCount == m_nRingCapacity) {
    // Full: the oldest frame goes into the accumulated levels and its entry is reused.
    VUMeterVal* oldest = RingEntry(m_nRingRead);
    for (int i = 0; i < m_clients.GetCount(); ++i) m_clients.GetAt(i)->Accumulate(oldest);
    m_nRingRead = (m_nRingRead + 1) % m_nRingCapacity;
    --m_nRingCount;
  }
  std::copy(m_current.begin(), m_current.end(), RingEntry(m_nRingWrite));
  m_nRingWrite = (m_nRingWrite + 1) % m_nRingCapacity;
  ++m_nRingCount;
  UnlockFrames();
  return S_OK;
}

HRESULT CVUMeterServer::LookupFrame(REFERENCE_TIME t, int channels, VUMeterVal* out) {
  if (out == nullptr) return E_POINTER;
  if (!TryLockFrames()) return S_FALSE;
  HRESULT result = S_FALSE;
  REFERENCE_TIME now = 0;
  if (ReadyToFeed() && m_dwModes != 0 && SUCCEEDED(m_pClock->GetTime(&now))) {
    if (t == -1) t = now;
    while (m_nRingCount > 0) {
      VUMeterVal* frame = RingEntry(m_nRingRead);
      REFERENCE_TIME begin = frame[0].time;
      if (begin + m_rtPeriod < now) {
        for (int i = 0; i < m_clients.GetCount(); ++i) m_clients.GetAt(i)->Accumulate(frame);
        std::copy(frame, frame + m_nChannels, m_last.begin());
        m_nRingRead = (m_nRingRead + 1) % m_nRingCapacity;
        --m_nRingCount;
        continue;
      }
      if (begin <= t && t <= begin + m_rtPeriod) {
        std::copy(frame, frame + m_nChannels, m_last.begin());
        result = S_OK;
        break;
      }
      if (begin > t) break;
      // A frame that ends before t but not before the clock: look further.
      int index = m_nRingRead;
      bool found = false;
      for (int k = 1; k < m_nRingCount && !found; ++k) {
        VUMeterVal* f = RingEntry((index + k) % m_nRingCapacity);
        if (f[0].time > t) break;
        if (f[0].time <= t && t <= f[0].time + m_rtPeriod) {
          std::copy(f, f + m_nChannels, m_last.begin());
          found = true;
        }
      }
      result = found ? S_OK : S_FALSE;
      break;
    }
  }
  int n = std::min(channels, m_nChannels);
  for (int c = 0; c < n; ++c) out[c] = m_last[c];
  NoSignal(out, std::max(n, 0), channels);
  UnlockFrames();
  return result;
}

HRESULT CVUMeterServer::Reset() {
  CAutoLock lock(&m_stateLock);
  if (m_nChannels == 0) return E_FAIL;
  LockFrames();
  m_nRingRead = m_nRingWrite = m_nRingCount = 0;
  UnlockFrames();
  m_rtFirst = -1;
  m_nSamplesFed = 0;
  m_nSamplesLeft = m_nFrameSamples;
  for (int i = 0; i < m_clients.GetCount(); ++i) m_clients.GetAt(i)->Reset();
  for (auto& v : m_current) ResetRecord(v, -1);
  for (auto& v : m_last) ResetRecord(v, -1);
  return S_OK;
}

void CVUMeterServer::ConvertToDecibels(const CVUMeterClient* client, VUMeterVal& v, LONGLONG frames) const {
  DWORD modes = client != nullptr ? client->GetModes() : m_dwModes;
  double full = m_b16 ? 32767.0 : 1.0;
  auto peakDb = [&](float raw) {
    return m_b16 ? Floor30(std::fabs(raw) / 32767.0, 1.0) : Floor30(std::fabs(raw), 0.5);
  };
  float peak = peakDb(v.peak);
  v.held = (modes & VUMETER_HOLD) ? peakDb(v.held) : peak;
  if (modes & VUMETER_RMS) {
    double n = static_cast<double>(m_nFrameSamples) * static_cast<double>(frames);
    double denominator = n * full * full;
    if (denominator != 0) {
      v.sum = Floor30(std::fabs(v.sum / denominator), 0.5);
    } else {
      v.sum = kVUNoSignal;
    }
  }
  v.peak = peak;
}

// ---- client --------------------------------------------------------------------------------

CVUMeterClient::CVUMeterClient(CVUMeterServer* server) : CUnknown("VU meter", nullptr), m_pServer(server) {}

CVUMeterClient::~CVUMeterClient() {
  if (CVUMeterServer* server = m_pServer) {
    server->RemoveClient(this);
    server->NonDelegatingRelease();
  }
}

HRESULT CVUMeterClient::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IVUMeter) return GetInterface(static_cast<IVUMeter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CVUMeterClient::SetFormat(const CMediaType& type) {
  CAutoLock lock(&m_formatLock);
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, type.Format(), sizeof wfx);
  m_mt = type;
  m_b16 = wfx.wFormatTag == WAVE_FORMAT_PCM;
  if (wfx.nChannels != m_nChannels) {
    try {
      m_previous.assign(wfx.nChannels, VUMeterVal{});
      m_shown.assign(wfx.nChannels, VUMeterVal{});
      m_accumulated.assign(wfx.nChannels, VUMeterVal{});
      m_holds.assign(wfx.nChannels, Hold{});
    } catch (const std::bad_alloc&) {
      m_nChannels = 0;
      return E_OUTOFMEMORY;
    }
    m_nChannels = wfx.nChannels;
    Reset();
  }
  return S_OK;
}

HRESULT CVUMeterClient::Enable(DWORD modes) {
  m_dwModes = modes;
  if (m_pServer != nullptr) m_pServer->UpdateModes();
  return S_OK;
}

HRESULT CVUMeterClient::IsEnabled(DWORD* modes) {
  if (modes == nullptr) return E_POINTER;
  *modes = m_dwModes;
  return S_OK;
}

HRESULT CVUMeterClient::SetThreshold(float db) {
  if (m_pServer == nullptr) return E_UNEXPECTED;
  m_fThreshold = db == kVUNoSignal ? 0.0f : static_cast<float>(std::pow(10.0, db * 0.05));
  return S_OK;
}

HRESULT CVUMeterClient::GetThreshold(float* db) {
  if (m_pServer == nullptr) return E_UNEXPECTED;
  if (db == nullptr) return E_POINTER;
  *db = m_fThreshold < 1e-30f ? kVUNoSignal : static_cast<float>(20.0 * std::log10(m_fThreshold));
  return S_OK;
}

HRESULT CVUMeterClient::SetHoldTime(DWORD ms) {
  m_dwHoldMs = ms;
  return S_OK;
}

HRESULT CVUMeterClient::SetDecayRate(DWORD msPerDb) {
  m_dwDecayMsPerDb = msPerDb;
  return S_OK;
}

HRESULT CVUMeterClient::GetFormat(WAVEFORMATEX* format) {
  if (format == nullptr) return E_POINTER;
  if (!TryEnter()) return E_ACCESSDENIED;
  HRESULT hr = E_ACCESSDENIED;
  {
    CAutoLock lock(&m_formatLock);
    if (m_mt.FormatLength() >= sizeof(WAVEFORMATEX)) {
      std::memcpy(format, m_mt.Format(), sizeof(WAVEFORMATEX));
      hr = S_OK;
    }
  }
  Leave();
  return hr;
}

HRESULT CVUMeterClient::Accumulate(const VUMeterVal* frame) {
  if (m_dwModes == 0) return S_FALSE;
  for (int c = 0; c < m_nChannels; ++c) {
    m_accumulated[c].peak = std::max(m_accumulated[c].peak, frame[c].peak);
    if (m_dwModes & VUMETER_RMS) m_accumulated[c].sum += frame[c].sum;
    if (m_accumulated[c].time == -1) m_accumulated[c].time = frame[c].time;
  }
  ++m_nAccumulatedFrames;
  return S_OK;
}

bool CVUMeterClient::NearFullScale(const VUMeterVal& v) const {
  // The sum is over a whole frame: its mean square is what compares with full scale (squared
  // for 16-bit streams, whose peaks are magnitudes).
  double samples = m_pServer != nullptr ? std::max<LONG>(m_pServer->GetFrameSamples(), 1) : 1;
  double meanSquare = v.sum / samples;
  if (m_b16) return v.peak > kInt16NearFull || meanSquare > static_cast<double>(kInt16NearFull) * kInt16NearFull;
  return v.peak > kFloatNearFull || meanSquare > kFloatNearFull;
}

bool CVUMeterClient::WithinTolerance(const VUMeterVal& a, const VUMeterVal& b) const {
  if (m_fThreshold == 0) return a.peak == b.peak && a.sum == b.sum;
  double samples = m_pServer != nullptr ? std::max<LONG>(m_pServer->GetFrameSamples(), 1) : 1;
  double limit = m_b16 ? m_fThreshold * 32767.0 : static_cast<double>(m_fThreshold) * m_fThreshold;
  return std::fabs(a.peak - b.peak) <= limit && std::fabs(a.sum - b.sum) / samples <= limit;
}

void CVUMeterClient::PeakHold(int channel, VUMeterVal& v) {
  Hold& hold = m_holds[channel];
  DWORD now = timeGetTime();
  if (m_shown[channel].held <= v.peak) {
    v.held = v.peak;
    hold.value = v.peak;
    hold.since = now;
  } else if ((m_dwModes & VUMETER_HOLD) && now - hold.since > m_dwHoldMs) {
    double decayed = hold.value - static_cast<double>(now - hold.since - m_dwHoldMs) / std::max<DWORD>(m_dwDecayMsPerDb, 1);
    v.held = static_cast<float>(std::max(decayed, -1e30));
  } else {
    v.held = m_shown[channel].held;
  }
}

HRESULT CVUMeterClient::GetLevels(int channels, VUMeterVal* out) {
  if (!TryEnter()) return S_FALSE;
  HRESULT result = S_FALSE;
  do {
    if (m_pServer == nullptr) {
      result = E_UNEXPECTED;
      break;
    }
    if (out == nullptr) {
      result = E_POINTER;
      break;
    }
    if (m_dwModes == 0) break;
    std::vector<VUMeterVal>& looked = m_scratch;
    looked.resize(std::max(m_nChannels, 0));
    HRESULT hr = m_pServer->LookupFrame(-1, m_nChannels, looked.data());
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    int n = std::min(channels, m_nChannels);
    for (int c = 0; c < n; ++c) {
      if (!NearFullScale(looked[c]) && WithinTolerance(looked[c], m_previous[c])) {
        out[c] = m_shown[c];
        PeakHold(c, out[c]);
        m_shown[c].held = out[c].held;
      } else {
        m_previous[c] = looked[c];
        VUMeterVal v = looked[c];
        // A frame's RMS is over that frame's samples.
        m_pServer->ConvertToDecibels(this, v, 1);
        PeakHold(c, v);
        m_shown[c] = v;
        out[c] = v;
        result = S_OK;
      }
    }
    NoSignal(out, std::max(n, 0), channels);
  } while (false);
  Leave();
  return result;
}

HRESULT CVUMeterClient::GetAccumulatedLevels(int channels, VUMeterVal* out) {
  if (m_pServer == nullptr) return E_UNEXPECTED;
  if (out == nullptr) return E_INVALIDARG;
  if (m_dwModes == 0 || !TryEnter()) return S_FALSE;
  int n = std::min(channels, m_nChannels);
  for (int c = 0; c < n; ++c) {
    VUMeterVal v = m_accumulated[c];
    // The sums of every accumulated frame are over all their samples.
    m_pServer->ConvertToDecibels(this, v, m_nAccumulatedFrames);
    v.held = v.peak;
    out[c] = v;
  }
  NoSignal(out, std::max(n, 0), channels);
  Leave();
  return S_OK;
}

HRESULT CVUMeterClient::Reset() {
  if (m_previous.empty()) return S_FALSE;
  m_dwModes = 0;
  m_nFrameCount = 0;
  for (int c = 0; c < m_nChannels; ++c) {
    m_previous[c] = VUMeterVal{-1, FLT_MIN, FLT_MIN, 0, 0};
    m_shown[c] = VUMeterVal{-1, kVUNoSignal, kVUNoSignal, kVUNoSignal, 0};
    m_holds[c] = Hold{};
  }
  return ResetAccumulated();
}

HRESULT CVUMeterClient::ResetAccumulated() {
  if (m_accumulated.empty()) return S_FALSE;
  for (auto& v : m_accumulated) v = VUMeterVal{-1, FLT_MIN, 0, 0, 0};
  m_nAccumulatedFrames = 0;
  return S_OK;
}

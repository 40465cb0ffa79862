#include "views/console/quadex/quaxvumeter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/win/clock.h"

namespace {

// About -0.01 dB: a level this high counts as clipping and is reported on every call.
constexpr float kClipLevel = 0.998849f;

float ToDb(float linear) { return linear < 1e-30f ? kVUNoSignal : 20.0f * std::log10(linear); }

DWORD ReadSampleRate(IUnknown* properties) {
  IQuaxPropertySet* set = nullptr;
  if (FAILED(properties->QueryInterface(IID_IQuaxPropertySet, reinterpret_cast<void**>(&set))) || set == nullptr)
    return 44100;
  BYTE buffer[512] = {};
  ULONG returned = 0;
  const HRESULT hr = set->Get(QUAXPROPSETID_Device, 0, nullptr, 0, buffer, sizeof buffer, &returned);
  set->Release();
  if (FAILED(hr)) return 44100;
  DWORD rate = 0;
  std::memcpy(&rate, buffer, sizeof rate);
  return rate;
}

}  // namespace

CQuaxVUMeter::CQuaxVUMeter(IUnknown* properties, IQuaxBus* source) : CUnknown("Quax VU meter", nullptr) {
  if (properties == nullptr || source == nullptr) return;
  m_pProperties = properties;
  m_pSource = source;
  m_pProperties->AddRef();
  m_pSource->AddRef();

  int count = 0;
  if (FAILED(m_pSource->GetChannelCount(&count))) count = 0;
  m_nChannels = static_cast<std::uint16_t>(count);
  m_dwSampleRate = ReadSampleRate(m_pProperties);

  m_type.SetType(&MEDIATYPE_Audio);
  m_type.SetSubtype(&GUID_NULL);
  m_type.SetFormatType(&FORMAT_WaveFormatEx);
  if (auto* format = reinterpret_cast<WAVEFORMATEX*>(m_type.AllocFormatBuffer(sizeof(WAVEFORMATEX)))) {
    format->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    format->nChannels = static_cast<WORD>(m_nChannels);
    format->nSamplesPerSec = m_dwSampleRate;
    format->wBitsPerSample = 32;
    format->nBlockAlign = static_cast<WORD>(m_nChannels * 4);
    format->nAvgBytesPerSec = m_dwSampleRate * format->nBlockAlign;
    format->cbSize = 0;
    m_type.SetSampleSize(format->nBlockAlign);
  }

  {
    CHeapLockHolder hold(m_lock);
    try {
      const auto n = static_cast<size_t>(m_nChannels);
      m_raw.assign(n, 0.0f);
      m_current.assign(n, VUMeterVal{});
      m_last.assign(n, VUMeterVal{});
      m_held.assign(n, VUMeterVal{});
      m_max.assign(n, VUMeterVal{});
      m_hold.assign(n, Hold{});
      m_bSetUp = true;
    } catch (const std::bad_alloc&) {
      m_raw.clear();
      m_current.clear();
      m_last.clear();
      m_held.clear();
      m_max.clear();
      m_hold.clear();
    }
  }
  if (m_bSetUp) Reset();
  Enable(1);
}

CQuaxVUMeter::~CQuaxVUMeter() {
  if (m_pSource != nullptr) m_pSource->Release();
  if (m_pProperties != nullptr) m_pProperties->Release();
}

IVUMeter* CQuaxVUMeter::Create(IUnknown* properties, IQuaxBus* source) {
  auto* meter = new (std::nothrow) CQuaxVUMeter(properties, source);
  if (meter == nullptr) return nullptr;
  meter->NonDelegatingAddRef();
  return meter;
}

HRESULT CQuaxVUMeter::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IVUMeter) return GetInterface(static_cast<IVUMeter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CQuaxVUMeter::Enable(DWORD flags) {
  if ((flags & 2) != 0) return E_INVALIDARG;
  CHeapLockHolder hold(m_lock);
  m_dwFlags = flags;
  return S_OK;
}

HRESULT CQuaxVUMeter::IsEnabled(DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  CHeapLockHolder hold(m_lock);
  *flags = m_dwFlags;
  return S_OK;
}

HRESULT CQuaxVUMeter::SetThreshold(float db) {
  CHeapLockHolder hold(m_lock);
  m_threshold = db == kVUNoSignal ? 0.0f : std::pow(10.0f, db * 0.05f);
  return S_OK;
}

HRESULT CQuaxVUMeter::GetThreshold(float* db) {
  if (db == nullptr) return E_POINTER;
  CHeapLockHolder hold(m_lock);
  *db = ToDb(std::fabs(m_threshold));
  return S_OK;
}

HRESULT CQuaxVUMeter::SetHoldTime(DWORD ms) {
  m_dwHold = ms;
  return S_OK;
}

HRESULT CQuaxVUMeter::SetDecayRate(DWORD msPerDb) {
  m_dwDecay = msPerDb;
  return S_OK;
}

HRESULT CQuaxVUMeter::GetFormat(WAVEFORMATEX* format) {
  if (format == nullptr) return E_POINTER;
  if (*m_type.FormatType() != FORMAT_WaveFormatEx || m_type.Format() == nullptr ||
      m_type.FormatLength() < sizeof(WAVEFORMATEX))
    return E_ACCESSDENIED;
  std::memcpy(format, m_type.Format(), sizeof(WAVEFORMATEX));
  return S_OK;
}

void CQuaxVUMeter::ApplyHold(VUMeterVal* record, int channel) {
  const DWORD now = ::GetTickCount();
  Hold& hold = m_hold[static_cast<size_t>(channel)];
  const float heldPeak = m_held[static_cast<size_t>(channel)].held;
  if (record->peak < heldPeak) {
    const DWORD elapsed = now - hold.tick;
    if ((m_dwFlags & VUMETER_HOLD) != 0 && elapsed > m_dwHold) {
      const float fall = m_dwDecay != 0 ? static_cast<float>(elapsed - m_dwHold) / static_cast<float>(m_dwDecay)
                                        : -kVUNoSignal;
      record->held = std::max(kVUNoSignal, hold.db - fall);
    } else {
      record->held = heldPeak;
    }
  } else {
    record->held = record->peak;
    hold.db = record->peak;
    hold.tick = now;
  }
}

HRESULT CQuaxVUMeter::GetLevels(int count, VUMeterVal* out) {
  if (out == nullptr) return E_INVALIDARG;
  CHeapLockHolder lock(m_lock);
  if (m_dwFlags == 0 || !m_bSetUp || m_nChannels == 0) return S_FALSE;
  const int read = std::min(count, m_nChannels);
  if (read > 0) {
    DWORD unused = 0;
    const HRESULT hr = m_pSource->GetLevels(read, m_raw.data(), &unused);
    if (FAILED(hr)) return hr;
  }
  for (int i = 0; i < read; ++i) {
    const auto k = static_cast<size_t>(i);
    VUMeterVal& current = m_current[k];
    current.time = -1;
    current.peak = m_raw[k];
    current.held = m_raw[k];
    current.sum = kVUNoSignal;
    m_max[k].peak = std::max(m_max[k].peak, current.peak);
  }
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    VUMeterVal& record = out[i];
    if (i >= m_nChannels) {
      record.time = -1;
      record.peak = kVUNoSignal;
      record.sum = kVUNoSignal;
      continue;
    }
    const auto k = static_cast<size_t>(i);
    const float level = m_current[k].peak;
    const float delta = std::fabs(level - m_last[k].peak);
    const bool moved = m_threshold == 0.0f ? level != m_last[k].peak : delta > m_threshold;
    if (level > kClipLevel || moved) {
      record = m_current[k];
      m_last[k] = m_current[k];
      record.peak = ToDb(record.peak);
      record.held = ToDb(record.held);
      ApplyHold(&record, i);
      m_held[k] = record;
      changed = true;
    } else {
      record = m_held[k];
      ApplyHold(&record, i);
    }
  }
  return changed ? S_OK : S_FALSE;
}

HRESULT CQuaxVUMeter::GetAccumulatedLevels(int count, VUMeterVal* out) {
  if (out == nullptr) return E_INVALIDARG;
  CHeapLockHolder lock(m_lock);
  if (m_dwFlags == 0 || !m_bSetUp) return S_FALSE;
  for (int i = 0; i < count; ++i) {
    if (i < m_nChannels) {
      out[i] = m_max[static_cast<size_t>(i)];
      out[i].peak = ToDb(out[i].peak);
    } else {
      out[i].time = -1;
      out[i].peak = kVUNoSignal;
      out[i].sum = kVUNoSignal;
    }
  }
  return S_OK;
}

HRESULT CQuaxVUMeter::ResetMaxLocked() {
  if (!m_bSetUp) return S_FALSE;
  for (VUMeterVal& max : m_max) {
    max.time = -1;
    max.peak = FLT_MIN;
    max.sum = 0.0f;
  }
  return S_OK;
}

HRESULT CQuaxVUMeter::Reset() {
  CHeapLockHolder lock(m_lock);
  if (!m_bSetUp) return S_FALSE;
  for (size_t k = 0; k < m_current.size(); ++k) {
    m_current[k].time = m_held[k].time = m_last[k].time = -1;
    m_last[k].peak = m_last[k].sum = FLT_MIN;
    m_held[k].peak = m_held[k].sum = m_held[k].held = kVUNoSignal;
  }
  return ResetMaxLocked();
}

HRESULT CQuaxVUMeter::ResetAccumulated() {
  CHeapLockHolder lock(m_lock);
  return ResetMaxLocked();
}

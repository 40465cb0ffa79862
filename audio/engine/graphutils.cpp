#include "audio/engine/graphutils.h"

#include <cstring>
#include <mutex>
#include <new>

#include "audio/base/audseqdoc.h"
#include "audio/engine/clockstate.h"
#include "audio/mix/vumeter.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/media/filtergraph.h"

extern HRESULT _theAudHR;

namespace {

HRESULT Stored(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

std::mutex g_clockMutex;
CAudRefClock* g_pSharedClock = nullptr;

// The major type of a connected pin's stream; GUID_NULL when it cannot be read.
HRESULT ConnectionMajorType(IPin* pin, GUID* major) {
  AM_MEDIA_TYPE mt{};
  HRESULT hr = pin->ConnectionMediaType(&mt);
  if (FAILED(hr)) return hr;
  *major = mt.majortype;
  FreeMediaType(mt);
  return S_OK;
}

IBaseFilter* FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return info.pFilter;  // with a reference
}

}  // namespace

// ---- media types ---------------------------------------------------------------------------

unsigned short CalcBlockAlign(const WAVEFORMATEX* format) {
  if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return static_cast<unsigned short>(format->nChannels * 4);
  return static_cast<unsigned short>(format->nChannels * ((format->wBitsPerSample + 7) / 8));
}

HRESULT FillMediaType(CMediaType* type, CAudDocument* document, unsigned short formatTag, int channels,
                      int sampleRate, unsigned short bits) {
  if (type == nullptr) return E_POINTER;
  if (bits == 0) {
    if (formatTag == WAVE_FORMAT_IEEE_FLOAT) {
      bits = 32;
    } else {
      kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices();
      if (document == nullptr || services == nullptr) return E_INVALIDARG;
      bits = static_cast<unsigned short>(services->GetBitDepth(document));
    }
  }
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (wfx == nullptr) return E_OUTOFMEMORY;
  wfx->wFormatTag = formatTag;
  wfx->wBitsPerSample = bits;
  wfx->nChannels = static_cast<WORD>(channels);
  wfx->nSamplesPerSec = static_cast<DWORD>(sampleRate);
  wfx->nBlockAlign = CalcBlockAlign(wfx);
  wfx->nAvgBytesPerSec = wfx->nBlockAlign * wfx->nSamplesPerSec;
  wfx->cbSize = 0;
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_PCM);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(wfx->nBlockAlign);
  return S_OK;
}

HRESULT IsValidMediaType(const CMediaType* type, unsigned short formatTag, int channels) {
  if (type == nullptr || type->Format() == nullptr || type->FormatLength() < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  if (*type->Type() != MEDIATYPE_Audio || *type->FormatType() != FORMAT_WaveFormatEx) return E_INVALIDARG;
  if (type->IsTemporalCompressed() || !type->IsFixedSize()) return E_INVALIDARG;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, type->Format(), sizeof wfx);
  if (wfx.wFormatTag != formatTag) return E_INVALIDARG;
  if (wfx.wBitsPerSample != (formatTag == WAVE_FORMAT_PCM ? 16 : 32)) return E_INVALIDARG;
  if (channels != 0 && wfx.nChannels != channels) return E_INVALIDARG;
  return S_OK;
}

// ---- devices, property pages, graphs -------------------------------------------------------

HRESULT EnumerateDevicesByCategory(const GUID& category, CDict<IMoniker*, CString*>& devices) {
  kv::ComPtr<ICreateDevEnum> enumerator;
  HRESULT hr = CreateSystemDeviceEnum(&enumerator);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IEnumMoniker> monikers;
  hr = enumerator->CreateClassEnumerator(category, &monikers, 0);
  if (FAILED(hr) || !monikers) return hr;
  for (;;) {
    IMoniker* moniker = nullptr;
    ULONG fetched = 0;
    hr = monikers->Next(1, &moniker, &fetched);
    if (hr != S_OK || fetched != 1) break;
    char name[80] = "Name not found";
    kv::ComPtr<IPropertyBag> bag;
    char text[256];
    if (SUCCEEDED(moniker->BindToStorage(IID_IPropertyBag, bag.AsOut())) && bag &&
        SUCCEEDED(bag->ReadText("FriendlyName", text, sizeof text))) {
      // Cut to the buffer at a character boundary.
      std::size_t n = std::strlen(text);
      if (n > sizeof name - 1) {
        n = sizeof name - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      }
      std::memcpy(name, text, n);
      name[n] = 0;
    }
    auto* value = new CString(name);
    if (!devices.Add(moniker, value)) {
      delete value;
      moniker->Release();
    }
  }
  return hr;
}

HRESULT DisplayFilterPropSheet(IBaseFilter* filter, HWND owner, const char* caption, unsigned int x, unsigned int y,
                               BOOL queryOnly) {
  if (filter == nullptr) return E_POINTER;
  kv::ComPtr<ISpecifyPropertyPages> pages;
  HRESULT hr = filter->QueryInterface(IID_ISpecifyPropertyPages, pages.AsOut());
  if (FAILED(hr)) return hr;
  if (queryOnly) return hr;
  CAUUID list{0, nullptr};
  hr = pages->GetPages(&list);
  if (FAILED(hr)) return hr;
  IUnknown* object = filter;
  hr = ShowPropertyFrame(owner, x, y, caption, 1, &object, list.cElems, list.pElems);
  CoTaskMemFree(list.pElems);
  return hr;
}

HRESULT CoCreateGraphBuilder(IGraphBuilder** out) { return Stored(CreateFilterGraphManager(out)); }

// ---- reference clock -----------------------------------------------------------------------

CAudRefClock::CAudRefClock(HRESULT* result) : CBaseReferenceClock("engine clock", nullptr, result) {}

CAudRefClock::~CAudRefClock() {
  if (m_pTraceHook != nullptr) m_pTraceHook->Release();
}

ULONG CAudRefClock::NonDelegatingRelease() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    LONG n = --m_cRef;
    if (n != 0) return static_cast<ULONG>(n);
    if (g_pSharedClock == this) g_pSharedClock = nullptr;
  }
  delete this;
  return 0;
}

REFERENCE_TIME CAudRefClock::GetPrivateTime() {
  kv::audio::IAudClockState& state = kv::audio::AudClockState();
  LONGLONG ms = 0;
  LONGLONG extra = 0;
  CAudDocument* document = state.GetPlayDocument();
  CAudRefTimeSource* source = state.GetRefTimeSource();
  if (source != nullptr && state.IsPlaying()) {
    ms = source->GetAbsoluteMsecTime();
    if (state.IsLoopEnabled() && document != nullptr && state.HasDevice()) {
      LONG n = state.GetLoopCount();
      LONG rate = state.GetSampleRate(document);
      if (n >= 2 && rate > 0) {
        // The loop length times the passes in 32 bits, as the stored figures are.
        auto product = static_cast<LONG>(static_cast<std::uint32_t>(state.GetLoopThru() - state.GetLoopFrom()) *
                                         static_cast<std::uint32_t>(n - 1));
        extra = static_cast<LONGLONG>(product) * kUnitsPerSecond / rate;
      }
    }
  } else if (document != nullptr && state.HasDevice()) {
    LONG rate = state.GetSampleRate(document);
    if (rate > 0) ms = static_cast<LONGLONG>(state.GetPosition()) * 1000 / rate;
  }
  return ms * 10'000 + extra;
}

HRESULT CAudRefClock::GetTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  CAutoLock lock(&m_Lock);
  *time = GetPrivateTime();
  return S_OK;
}

// ---- CGraphUtils ---------------------------------------------------------------------------

HRESULT CGraphUtils::GetReferenceClock(IReferenceClock** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(g_clockMutex);
  if (g_pSharedClock == nullptr) {
    HRESULT hr = S_OK;
    auto* clock = new (std::nothrow) CAudRefClock(&hr);
    if (clock == nullptr) return Stored(E_OUTOFMEMORY);
    if (FAILED(hr)) {
      delete clock;
      return Stored(hr);
    }
    g_pSharedClock = clock;
  }
  // Counted under the lock, so a clock whose last release is running is never handed out.
  g_pSharedClock->NonDelegatingAddRef();
  *out = g_pSharedClock;
  return S_OK;
}

CAudRefClock* CGraphUtils::PeekSharedClock() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  return g_pSharedClock;
}

HRESULT CGraphUtils::FindFilterByInterface(const GUID& iid, IBaseFilter** out, IEnudEdavids** enumerator) {
  if (out == nullptr || enumerator == nullptr || *enumerator == nullptr) return E_INVALIDARG;
  *out = nullptr;
  IBaseFilter* filter = nullptr;
  while ((*enumerator)->Next(1, &filter, nullptr) == S_OK) {
    IUnknown* answer = nullptr;
    if (SUCCEEDED(filter->QueryInterface(iid, reinterpret_cast<void**>(&answer))) && answer != nullptr) {
      answer->Release();
      *out = filter;
      return S_OK;
    }
    filter->Release();
  }
  return E_NOINTERFACE;
}

HRESULT CGraphUtils::DisconnectAllFilters(IGraphBuilder* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  kv::ComPtr<IEnumFilters> filters;
  HRESULT hr = graph->EnumFilters(&filters);
  if (FAILED(hr)) return Stored(hr);
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    kv::ComPtr<IEnumPins> pins;
    hr = filter->EnumPins(&pins);
    if (FAILED(hr)) {
      filter->Release();
      return Stored(hr);
    }
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      IPin* peer = nullptr;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
        graph->Disconnect(pin);
        peer->Release();
      }
      pin->Release();
    }
    filter->Release();
  }
  return S_OK;
}

HRESULT CGraphUtils::RemoveAllFilters(IGraphBuilder* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  kv::ComPtr<IEnumFilters> filters;
  HRESULT hr = graph->EnumFilters(&filters);
  if (FAILED(hr)) return Stored(hr);
  CSet<IBaseFilter*> all;
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    // Each filter once, holding the enumeration's reference.
    if (all.Contains(filter)) {
      filter->Release();
    } else {
      all.Add(filter);
    }
  }
  for (int i = 0; i < all.GetCount(); ++i) {
    IBaseFilter* f = all.GetAt(i);
    graph->RemoveFilter(f);
    f->Release();
  }
  return S_OK;
}

HRESULT CGraphUtils::DisconnectAndRemoveAllFilters(IGraphBuilder* graph) {
  HRESULT hr = DisconnectAllFilters(graph);
  if (FAILED(hr)) return Stored(hr);
  return Stored(RemoveAllFilters(graph));
}

HRESULT CGraphUtils::FindStream(LPCWSTR file, const GUID& majorType, IMediaDet** out, int* index) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (index != nullptr) *index = -1;
  kv::ComPtr<IMediaDet> det;
  HRESULT hr = CreateMediaDet(&det);
  if (FAILED(hr)) return hr;
  hr = det->put_Filename(file);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  HRESULT countResult = det->get_OutputStreams(&count);
  bool found = false;
  for (LONG i = 0; SUCCEEDED(countResult) && i < count; ++i) {
    det->put_CurrentStream(i);
    GUID major = GUID_NULL;
    if (SUCCEEDED(det->get_StreamType(&major)) && major == majorType) {
      if (index != nullptr) *index = i;
      found = true;
      break;
    }
  }
  *out = det.Detach();
  return found ? countResult : VFW_E_INVALIDMEDIATYPE;
}

HRESULT CGraphUtils::GetStreamDuration(LPCWSTR file, const GUID& majorType, double* seconds) {
  if (seconds == nullptr) return E_INVALIDARG;
  kv::ComPtr<IMediaDet> det;
  HRESULT hr = FindStream(file, majorType, &det, nullptr);
  if (FAILED(hr)) return hr;
  return det->get_StreamLength(seconds);
}

HRESULT CGraphUtils::GetFrameRate(LPCWSTR file, double* fps) {
  if (fps == nullptr) return E_INVALIDARG;
  kv::ComPtr<IMediaDet> det;
  HRESULT hr = FindStream(file, MEDIATYPE_Video, &det, nullptr);
  if (FAILED(hr)) return hr;
  return det->get_FrameRate(fps);
}

HRESULT CGraphUtils::GetStreamMediaType(LPCWSTR file, const GUID& majorType, AM_MEDIA_TYPE* out) {
  if (out == nullptr) return E_INVALIDARG;
  kv::ComPtr<IMediaDet> det;
  HRESULT hr = FindStream(file, majorType, &det, nullptr);
  if (FAILED(hr)) return hr;
  return det->get_StreamMediaType(out);
}

HRESULT CGraphUtils::SelectOutputStream(IGraphBuilder* graph, GUID majorType, IBaseFilter* filter, IPin** out) {
  if (graph == nullptr) return E_INVALIDARG;
  if (out != nullptr) *out = nullptr;
  if (filter == nullptr) return E_INVALIDARG;
  kv::ComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  IPin* raw = nullptr;
  while (pins->Next(1, &raw, nullptr) == S_OK) {
    kv::ComPtr<IPin> pin;
    pin.Attach(raw);
    PIN_INFO info{};
    hr = pin->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (info.dir == PINDIR_INPUT) continue;
    kv::ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
    GUID major = GUID_NULL;
    hr = ConnectionMajorType(pin.Get(), &major);
    if (FAILED(hr)) return hr;
    if (major == majorType) {
      if (out != nullptr) {
        graph->Disconnect(pin.Get());
        graph->Disconnect(peer.Get());
        if (*out == nullptr) *out = pin.Detach();
      }
    } else {
      graph->Disconnect(pin.Get());
      graph->Disconnect(peer.Get());
      if (IBaseFilter* consumer = FilterOf(peer.Get())) {
        graph->RemoveFilter(consumer);
        consumer->Release();
      }
    }
  }
  return S_OK;
}

HRESULT CGraphUtils::FindSplitterFilter(IBaseFilter* source, IBaseFilter** out) {
  if (source == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  kv::ComPtr<IBaseFilter> current(source);
  kv::ComPtr<IBaseFilter> video;
  kv::ComPtr<IBaseFilter> firstDownstream;
  while (current) {
    kv::ComPtr<IEnumPins> pins;
    HRESULT hr = current->EnumPins(&pins);
    if (FAILED(hr)) return Stored(hr);
    int outputs = 0;
    bool audio = false;
    kv::ComPtr<IPin> lastConnected;
    IPin* raw = nullptr;
    while (pins->Next(1, &raw, nullptr) == S_OK) {
      kv::ComPtr<IPin> pin;
      pin.Attach(raw);
      PIN_DIRECTION dir;
      if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
      ++outputs;
      kv::ComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        lastConnected = peer;
        GUID major = GUID_NULL;
        hr = ConnectionMajorType(pin.Get(), &major);
        if (FAILED(hr)) return Stored(hr);
        if (major == MEDIATYPE_Audio) audio = true;
        if (major == MEDIATYPE_Video && !video) video = current;
      }
      if (outputs >= 2 && audio) {
        *out = current.Detach();
        return S_OK;
      }
    }
    if (!lastConnected) break;
    kv::ComPtr<IBaseFilter> next;
    next.Attach(FilterOf(lastConnected.Get()));
    if (!firstDownstream) firstDownstream = next;
    current = next;
  }
  IBaseFilter* result = video ? video.Get() : firstDownstream.Get();
  if (result != nullptr) result->AddRef();
  *out = result;
  return S_FALSE;
}

HRESULT AttachMeterClock(CBaseFilter* filter, CVUMeterServer* server) {
  if (server == nullptr) return S_OK;
  server->Reset();
  if (filter == nullptr || filter->GetFilterGraph() == nullptr) return E_FAIL;
  if (!server->HasClock()) {
    IReferenceClock* clock = nullptr;
    filter->GetSyncSource(&clock);
    server->SetClock(clock);
    if (clock != nullptr) clock->Release();
  }
  return S_OK;
}

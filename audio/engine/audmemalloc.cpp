#include "audio/engine/audmemalloc.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "audio/mix/sampleconv.h"

extern HRESULT _theAudHR;

namespace {

// The allocation granularity of the memory the engine's blocks come from.
constexpr LONG kAllocationGranularity = 0x10000;

HRESULT Stored(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

bool IsCounted(REFCLSID clsid) {
  return clsid == CLSID_AudTrackSourceFilter || clsid == CLSID_AudSubmixSend || clsid == CLSID_AudMainMixer ||
         clsid == CLSID_BufferMatchFilter || clsid == GUID_NULL;
}

}  // namespace

// ---- CAudMediaSample -----------------------------------------------------------------------

CAudMediaSample::CAudMediaSample(CAudMemAllocator* allocator, HRESULT* result, BYTE* buffer, LONG length)
    : CMediaSample("engine sample", allocator, result, buffer, length) {}

HRESULT CAudMediaSample::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IDeferZeroFill) {
    *ppv = static_cast<IDeferZeroFill*>(this);
    AddRef();
    return S_OK;
  }
  return CMediaSample::QueryInterface(iid, ppv);
}

HRESULT CAudMediaSample::GetPointerFilling(BYTE** buffer) {
  HRESULT hr = CMediaSample::GetPointer(buffer);
  if (FAILED(hr)) {
    // A null out pointer is no fault here.
    if (buffer == nullptr) return S_OK;
    return Stored(hr);
  }
  if (m_bZeroFillPending) {
    LONG n = m_lActual;
    if (n <= 0 || n > m_cbBuffer) n = m_cbBuffer;
    ZeroFillFloatBuf(reinterpret_cast<float*>(m_pBuffer), n / 4);
    m_bZeroFillPending = FALSE;
  }
  return S_OK;
}

HRESULT CAudMediaSample::GetPointerNoFill(BYTE** buffer) {
  HRESULT hr = CMediaSample::GetPointer(buffer);
  if (FAILED(hr)) return Stored(hr);
  m_bZeroFillPending = FALSE;
  return S_OK;
}

// ---- CAudMemAllocator ----------------------------------------------------------------------

CAudMemAllocator::CAudMemAllocator(HRESULT* result) : CBaseAllocator(nullptr, nullptr, result, TRUE, FALSE) {}

CAudMemAllocator::~CAudMemAllocator() {
  DestroyFreeSamples();
  m_block.Free();
}

HRESULT CAudMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IAudMemAllocator) return GetInterface(static_cast<IAudMemAllocator*>(this), ppv);
  return CBaseAllocator::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CAudMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  return SetPropertiesFor(GUID_NULL, request, actual);
}

HRESULT CAudMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return Stored(E_POINTER);
  CAutoLock lock(&m_cObjectLock);
  props->cBuffers = std::min<LONG>(m_lCount, 2);
  props->cbBuffer = m_lSize;
  props->cbAlign = m_lAlignment;
  props->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CAudMemAllocator::CheckProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual, LONG* rounded) {
  if (actual == nullptr || request == nullptr) return Stored(E_POINTER);
  *actual = ALLOCATOR_PROPERTIES{};
  if (request->cbAlign == 0 || ((request->cbAlign - 1) & kAllocationGranularity) != 0) return Stored(VFW_E_BADALIGN);
  if (m_bCommitted) return Stored(VFW_E_ALREADY_COMMITTED);
  if (m_lFree.GetCount() < m_lAllocated) return Stored(VFW_E_BUFFERS_OUTSTANDING);
  LONG total = request->cbBuffer + request->cbPrefix;
  LONG over = total % request->cbAlign;
  *rounded = over == 0 ? total : total + request->cbAlign - over;
  return S_OK;
}

HRESULT CAudMemAllocator::SetPropertiesFor(REFCLSID clsid, ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  CAutoLock lock(&m_cObjectLock);
  LONG rounded = 0;
  HRESULT hr = CheckProperties(request, actual, &rounded);
  if (FAILED(hr)) return hr;
  bool listed = IsCounted(clsid);
  auto grant = [&] {
    m_lCount = m_lOthers + m_lSends + m_lSources + 1;
    *actual = {request->cBuffers, rounded - request->cbPrefix, request->cbAlign, request->cbPrefix};
    m_bChanged = TRUE;
    return S_OK;
  };
  if (m_bFirstRequest) {
    m_bFirstRequest = FALSE;
    if (!listed) return grant();
    m_lAlignment = request->cbAlign;
    m_lPrefix = request->cbPrefix;
  } else {
    m_lAlignment = std::max(m_lAlignment, request->cbAlign);
  }
  if (listed) {
    if (clsid == CLSID_AudTrackSourceFilter) {
      ++m_lSources;
    } else if (clsid == CLSID_AudSubmixSend) {
      if (request->cBuffers == 1) ++m_lSends;
    } else {
      m_lOthers += request->cBuffers;
    }
    m_lSize = std::max(m_lSize, rounded - m_lPrefix);
  }
  return grant();
}

HRESULT CAudMemAllocator::ResetRequests(LONG baseCount) {
  m_block.Free();
  m_bFirstRequest = TRUE;
  m_lCount = m_lSize = m_lAlignment = m_lPrefix = 0;
  m_lSources = m_lSends = 0;
  m_lOthers = baseCount;
  m_bChanged = TRUE;
  return S_OK;
}

HRESULT CAudMemAllocator::AllocSamples() {
  CAutoLock lock(&m_cObjectLock);
  if (m_lCount == 0 && m_lSize == 0) return S_OK;
  if (m_lCount < 1 || m_lSize < 1 || m_lAlignment < 1) return Stored(VFW_E_SIZENOTSET);
  LONG stride = m_lPrefix + m_lSize;
  ULONG total = static_cast<ULONG>(stride) * static_cast<ULONG>(m_lCount);
  if (m_bChanged) {
    if (m_block.GetData() != nullptr) FreeSamples();
    m_block.Free();
    if (total != 0) {
      ++m_nAllocations;
      if (!m_block.Alloc(total, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) return Stored(E_OUTOFMEMORY);
    }
  }
  auto* base = static_cast<BYTE*>(m_block.GetData());
  if (base == nullptr) return Stored(E_OUTOFMEMORY);
  while (m_lAllocated < m_lCount) {
    HRESULT hr = S_OK;
    ++m_nAllocations;
    auto* sample = new (std::nothrow) CAudMediaSample(this, &hr, base + m_lAllocated * stride + m_lPrefix, m_lSize);
    if (sample == nullptr) return Stored(E_OUTOFMEMORY);
    if (FAILED(hr)) {
      delete sample;
      return Stored(hr);
    }
    m_lFree.Add(sample);
    ++m_lAllocated;
  }
  m_bCommitted = TRUE;
  m_bChanged = FALSE;
  return S_OK;
}

void CAudMemAllocator::DestroyFreeSamples() {
  while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
}

HRESULT CAudMemAllocator::FreeSamples() {
  CAutoLock lock(&m_cObjectLock);
  DestroyFreeSamples();
  m_bCommitted = FALSE;
  m_lAllocated = 0;
  return S_OK;
}

HRESULT CAudMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* /*start*/, REFERENCE_TIME* /*end*/,
                                    DWORD /*flags*/) {
  if (sample == nullptr) return Stored(E_POINTER);
  *sample = nullptr;
  if (!m_bCommitted) return Stored(VFW_E_NOT_COMMITTED);
  auto* s = static_cast<CAudMediaSample*>(m_lFree.RemoveHead());
  if (s == nullptr) return Stored(E_OUTOFMEMORY);
  s->SetRefCount(1);
  s->SetZeroFillPending(FALSE);
  *sample = s;
  return S_OK;
}

HRESULT CAudMemAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return Stored(E_POINTER);
  m_lFree.Add(static_cast<CMediaSample*>(sample));
  if (m_pNotify != nullptr) m_pNotify->NotifyRelease();
  return S_OK;
}

// ---- free functions ------------------------------------------------------------------------

HRESULT CreateAudMemAllocator(CAudMemAllocator** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  auto* allocator = new (std::nothrow) CAudMemAllocator(&hr);
  if (allocator == nullptr) return Stored(E_OUTOFMEMORY);
  if (FAILED(hr)) {
    delete allocator;
    return Stored(hr);
  }
  allocator->ResetRequests(0);
  static_cast<IMemAllocator*>(allocator)->AddRef();
  *out = allocator;
  return S_OK;
}

BOOL IsAudMemAllocator(IMemAllocator* allocator, CAudMemAllocator** out) {
  if (out != nullptr) *out = nullptr;
  if (allocator == nullptr) return FALSE;
  IAudMemAllocator* aud = nullptr;
  if (FAILED(allocator->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&aud))) || aud == nullptr) {
    return FALSE;
  }
  aud->Release();
  if (out != nullptr) *out = static_cast<CAudMemAllocator*>(aud);
  return TRUE;
}

HRESULT DeferZeroFill(IMediaSample* sample) {
  if (sample == nullptr) return Stored(E_POINTER);
  IDeferZeroFill* defer = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer != nullptr) {
    defer->SetZeroFillPending(TRUE);
    defer->Release();
    return S_OK;
  }
  BYTE* payload = nullptr;
  HRESULT hr = sample->GetPointer(&payload);
  if (FAILED(hr)) return Stored(hr);
  ZeroFillFloatBuf(reinterpret_cast<float*>(payload), sample->GetSize() / 4);
  return S_OK;
}

IDeferZeroFill* OwnDeferZeroFill(IMediaSample* sample) {
  // The audio thread asks for every input of every block: the engine's own samples answer
  // without a query and the two counts it costs.
  if (sample == nullptr || typeid(*sample) != typeid(CAudMediaSample)) return nullptr;
  return static_cast<CAudMediaSample*>(sample);
}

HRESULT GetMediaSamplePointer(IMediaSample* sample, BYTE** buffer) {
  if (sample == nullptr) return Stored(E_POINTER);
  if (IDeferZeroFill* own = OwnDeferZeroFill(sample)) {
    const HRESULT hr = own->GetPointerNoFill(buffer);
    return FAILED(hr) ? Stored(hr) : S_OK;
  }
  IDeferZeroFill* defer = nullptr;
  if (FAILED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) || defer == nullptr) {
    return sample->GetPointer(buffer);
  }
  HRESULT hr = defer->GetPointerNoFill(buffer);
  defer->Release();
  return FAILED(hr) ? Stored(hr) : S_OK;
}

BOOL IsDeferredZerofill(IMediaSample* sample) {
  if (sample == nullptr) return FALSE;
  if (IDeferZeroFill* own = OwnDeferZeroFill(sample)) return own->IsZeroFillPending();
  IDeferZeroFill* defer = nullptr;
  if (FAILED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) || defer == nullptr) {
    return FALSE;
  }
  BOOL pending = defer->IsZeroFillPending();
  defer->Release();
  return pending;
}

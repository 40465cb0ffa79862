#include "platform/media/baseclasses.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/taskmem.h"

// ---- media type records --------------------------------------------------------------------

void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0 || type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  target->pbFormat = nullptr;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    target->cbFormat = 0;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

// ---- CUnknown ------------------------------------------------------------------------------

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : m_pOwner(outer != nullptr ? outer : &m_inner), m_pName(name) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) return GetInterface(&m_inner, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG n = --m_cRef;
  if (n == 0) {
    // Guards against a second delete through AddRef/Release pairs in the destructor.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

HRESULT CUnknown::GetInterface(IUnknown* p, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = p;
  p->AddRef();
  return S_OK;
}

// ---- CMediaType ----------------------------------------------------------------------------

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* majorType) {
  InitMediaType();
  majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) {
  InitMediaType();
  Set(type);
}

CMediaType::CMediaType(const CMediaType& type) : AM_MEDIA_TYPE() {
  InitMediaType();
  Set(type);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  Set(type);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& type) {
  Set(type);
  return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

void CMediaType::InitMediaType() {
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  pUnk = nullptr;
  cbFormat = 0;
  pbFormat = nullptr;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
  if (&type == this) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &type);
  if (FAILED(hr)) {
    InitMediaType();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool CMediaType::operator==(const CMediaType& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype) return false;
  if (cbFormat != other.cbFormat) return false;
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  ResetFormatBuffer();
  if (length == 0) return nullptr;
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (pbFormat == nullptr) return nullptr;
  std::memset(pbFormat, 0, length);
  cbFormat = length;
  return pbFormat;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
  BYTE* p = AllocFormatBuffer(length);
  if (p == nullptr && length != 0) return false;
  if (length != 0) std::memcpy(p, format, length);
  return true;
}

void CMediaType::ResetFormatBuffer() {
  if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (partial->majortype != GUID_NULL && partial->majortype != majortype) return false;
  if (partial->subtype != GUID_NULL && partial->subtype != subtype) return false;
  if (partial->formattype != GUID_NULL) {
    if (partial->formattype != formattype || partial->cbFormat != cbFormat) return false;
    if (cbFormat != 0 && std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

// ---- CMediaSample --------------------------------------------------------------------------

CMediaSample::CMediaSample(const char* /*name*/, CBaseAllocator* allocator, HRESULT* result, BYTE* buffer,
                           LONG length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length) {
  if (length < 0 && result != nullptr) *result = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IMediaSample || iid == IID_IUnknown) {
    *ppv = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
  LONG n = --m_cRef;
  if (n == 0) {
    ResetProperties();
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(n);
}

void CMediaSample::ResetProperties() {
  m_dwFlags = 0;
  m_lActual = m_cbBuffer;
  if (m_pMediaType != nullptr) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!(m_dwFlags & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start == nullptr || end == nullptr) return E_POINTER;
  *start = m_Start;
  *end = (m_dwFlags & kStopValid) ? m_End : m_Start + 1;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  m_dwFlags &= ~(kTimeValid | kStopValid);
  if (start != nullptr) {
    m_Start = *start;
    m_dwFlags |= kTimeValid;
    if (end != nullptr) {
      m_End = *end;
      m_dwFlags |= kStopValid;
    }
  }
  return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
  m_dwFlags = sync ? (m_dwFlags | kSyncPoint) : (m_dwFlags & ~kSyncPoint);
  return S_OK;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  m_dwFlags = preroll ? (m_dwFlags | kPreroll) : (m_dwFlags & ~kPreroll);
  return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  m_dwFlags = discontinuity ? (m_dwFlags | kDiscontinuity) : (m_dwFlags & ~kDiscontinuity);
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (!(m_dwFlags & kTypeChanged) || m_pMediaType == nullptr) return S_FALSE;
  *type = CreateMediaType(m_pMediaType);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  m_dwFlags &= ~kTypeChanged;
  if (type == nullptr) return S_OK;
  m_pMediaType = CreateMediaType(type);
  if (m_pMediaType == nullptr) return E_OUTOFMEMORY;
  m_dwFlags |= kTypeChanged;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!(m_dwFlags & kMediaTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start == nullptr || end == nullptr) return E_POINTER;
  *start = m_MediaStart;
  *end = m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr) {
    m_dwFlags &= ~kMediaTimeValid;
    return S_OK;
  }
  if (end == nullptr) return E_POINTER;
  m_MediaStart = *start;
  m_MediaEnd = *end;
  m_dwFlags |= kMediaTimeValid;
  return S_OK;
}

// ---- CBaseAllocator ------------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT* /*result*/, BOOL /*event*/,
                               BOOL releaseCallback)
    : CUnknown(name, outer), m_fEnableReleaseCallback(releaseCallback) {}

CBaseAllocator::~CBaseAllocator() {
  if (m_pNotify != nullptr) m_pNotify->Release();
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  CAutoLock lock(&m_cObjectLock);
  std::memset(actual, 0, sizeof(*actual));
  if (request->cbAlign == 0 || (request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  actual->cbBuffer = m_lSize = request->cbBuffer;
  actual->cBuffers = m_lCount = request->cBuffers;
  actual->cbAlign = m_lAlignment = request->cbAlign;
  actual->cbPrefix = m_lPrefix = request->cbPrefix;
  m_bChanged = TRUE;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  CAutoLock lock(&m_cObjectLock);
  props->cbBuffer = m_lSize;
  props->cBuffers = m_lCount;
  props->cbAlign = m_lAlignment;
  props->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  CAutoLock lock(&m_cObjectLock);
  if (m_bCommitted) return S_OK;
  m_bDecommitInProgress = FALSE;
  // Samples still out from before the last Decommit keep the memory alive.
  if (m_lAllocated == 0 || m_bChanged) {
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
  }
  m_bCommitted = TRUE;
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  bool release = false;
  {
    CAutoLock lock(&m_cObjectLock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    if (m_lFree.GetCount() < m_lAllocated) {
      m_bDecommitInProgress = TRUE;
    } else {
      m_bDecommitInProgress = FALSE;
      release = true;
    }
  }
  {
    // Waiters check and wait under this mutex, so the wake-up cannot slip between the two.
    std::lock_guard<std::mutex> wait(m_waitMutex);
  }
  m_freed.notify_all();
  if (release) {
    CAutoLock lock(&m_cObjectLock);
    Free();
  }
  return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  m_bChanged = FALSE;
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* /*start*/, REFERENCE_TIME* /*end*/,
                                  DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  CMediaSample* s = nullptr;
  {
    std::unique_lock<std::mutex> wait(m_waitMutex);
    for (;;) {
      {
        CAutoLock lock(&m_cObjectLock);
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        s = m_lFree.RemoveHead();
      }
      if (s != nullptr) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      m_freed.wait(wait);
    }
  }
  s->SetRefCount(1);
  *sample = s;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  bool release = false;
  IMemAllocatorNotifyCallbackTemp* notify = nullptr;
  {
    CAutoLock lock(&m_cObjectLock);
    m_lFree.Add(static_cast<CMediaSample*>(sample));
    if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
      m_bDecommitInProgress = FALSE;
      release = true;
    }
    notify = m_pNotify;
    if (notify != nullptr) notify->AddRef();
  }
  {
    std::lock_guard<std::mutex> wait(m_waitMutex);
  }
  m_freed.notify_one();
  if (notify != nullptr) {
    notify->NotifyRelease();
    notify->Release();
  }
  if (release) {
    CAutoLock lock(&m_cObjectLock);
    Free();
  }
  return S_OK;
}

HRESULT CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
  CAutoLock lock(&m_cObjectLock);
  if (notify != nullptr) notify->AddRef();
  if (m_pNotify != nullptr) m_pNotify->Release();
  m_pNotify = notify;
  return S_OK;
}

HRESULT CBaseAllocator::GetFreeCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  CAutoLock lock(&m_cObjectLock);
  *count = m_lFree.GetCount();
  return S_OK;
}

// ---- CMemAllocator -------------------------------------------------------------------------

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* result)
    : CBaseAllocator(name, outer, result) {}

CMemAllocator::~CMemAllocator() {
  Decommit();
  ReallyFree();
}

HRESULT CMemAllocator::Create(IMemAllocator** out) {
  if (out == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  auto* allocator = new (std::nothrow) CMemAllocator("memory allocator", nullptr, &hr);
  if (allocator == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete allocator;
    return hr;
  }
  *out = allocator;
  allocator->AddRef();
  return S_OK;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES rounded = *request;
  if (rounded.cbAlign > 0) {
    LONG total = rounded.cbBuffer + rounded.cbPrefix;
    LONG over = total % rounded.cbAlign;
    if (over != 0) rounded.cbBuffer += rounded.cbAlign - over;
  }
  return CBaseAllocator::SetProperties(&rounded, actual);
}

HRESULT CMemAllocator::Alloc() {
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  if (m_pBuffer != nullptr) {
    // Samples of the old properties all came back (SetProperties checked), so they can go.
    ReallyFree();
  }
  LONG stride = m_lSize + m_lPrefix;
  m_pBuffer = new (std::nothrow) BYTE[static_cast<std::size_t>(stride) * m_lCount + m_lAlignment];
  if (m_pBuffer == nullptr) return E_OUTOFMEMORY;
  BYTE* base = m_pBuffer;
  auto misalign = reinterpret_cast<std::uintptr_t>(base) % static_cast<std::uintptr_t>(m_lAlignment);
  if (misalign != 0) base += m_lAlignment - misalign;
  for (; m_lAllocated < m_lCount; ++m_lAllocated) {
    HRESULT shr = S_OK;
    auto* s = new (std::nothrow) CMediaSample("memory sample", this, &shr, base + m_lAllocated * stride + m_lPrefix, m_lSize);
    if (s == nullptr) return E_OUTOFMEMORY;
    m_lFree.Add(s);
  }
  return S_OK;
}

void CMemAllocator::Free() {}

void CMemAllocator::ReallyFree() {
  while (CMediaSample* s = m_lFree.RemoveHead()) delete s;
  m_lAllocated = 0;
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
}

// CAudMemAllocator: the one allocator of an engine graph, and CAudMediaSample, its samples with
// deferred zero fill.
//
// Filters state their wish for buffers by class id (SetPropertiesFor); the graph adds the wishes
// up, allocates all samples in one locked block after the last connection (AllocSamples) and
// frees them on stop or rebuild (FreeSamples). Commit and Decommit of pins do nothing. GetBuffer
// never waits: an empty pool fails at once. Samples are handed out and returned by the thread
// that pumps the graph; GetBuffer, ReleaseBuffer and the sample calls take no lock.
//
// A sample marked by DeferZeroFill is silence: consumers test IsDeferredZerofill and skip it; a
// consumer that asks for the payload through IMediaSample::GetPointer gets it filled with the
// configured zero-fill pattern first. Every failure is also left in _theAudHR.
#pragma once

#include "audio/base/lockedmem.h"
#include "platform/media/baseclasses.h"

// The requesters whose wishes are counted.
KV_GUID(CLSID_AudTrackSourceFilter, 0x071436E0, 0x59AB, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(CLSID_AudSubmixSend, 0x7CCE8C20, 0x2A01, 0x11D1, 0x9A, 0x6F, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(CLSID_AudMainMixer, 0x2BB4DDA0, 0x40CA, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(CLSID_BufferMatchFilter, 0xB38B593F, 0x76C1, 0x4CA7, 0xAA, 0xCA, 0x2F, 0x63, 0xAA, 0xBC, 0xBB, 0x3A);

KV_GUID(IID_IAudMemAllocator, 0x243E2AC0, 0x59BD, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(IID_IDeferZeroFill, 0x4603E060, 0x51D8, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);

class IAudMemAllocator : public IUnknown {
 public:
  virtual HRESULT SetPropertiesFor(REFCLSID clsid, ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT ResetRequests(LONG baseCount) = 0;
  virtual HRESULT AllocSamples() = 0;
  virtual HRESULT FreeSamples() = 0;

 protected:
  ~IAudMemAllocator() = default;
};
KV_DEFINE_IID(IAudMemAllocator, IID_IAudMemAllocator)

class IDeferZeroFill : public IUnknown {
 public:
  virtual BOOL IsZeroFillPending() = 0;
  virtual HRESULT SetZeroFillPending(BOOL pending) = 0;
  virtual HRESULT GetPointerNoFill(BYTE** buffer) = 0;

 protected:
  ~IDeferZeroFill() = default;
};
KV_DEFINE_IID(IDeferZeroFill, IID_IDeferZeroFill)

class CAudMemAllocator;

class CAudMediaSample final : public CMediaSample, public IDeferZeroFill {
 public:
  CAudMediaSample(CAudMemAllocator* allocator, HRESULT* result, BYTE* buffer, LONG length);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return CMediaSample::AddRef(); }
  ULONG Release() override { return CMediaSample::Release(); }
  // Fills the actual length (the whole buffer for 0 or more than the buffer) with the zero-fill
  // pattern first when a fill is pending. Audio thread; every effect asks once per block, so the
  // usual case is inline.
  HRESULT GetPointer(BYTE** buffer) override {
    if (buffer != nullptr && !m_bZeroFillPending) {
      *buffer = m_pBuffer;
      return S_OK;
    }
    return GetPointerFilling(buffer);
  }

  BOOL IsZeroFillPending() override { return m_bZeroFillPending; }
  HRESULT SetZeroFillPending(BOOL pending) override {
    m_bZeroFillPending = pending;
    return S_OK;
  }
  HRESULT GetPointerNoFill(BYTE** buffer) override;

 private:
  HRESULT GetPointerFilling(BYTE** buffer);

  BOOL m_bZeroFillPending = FALSE;
};

class CAudMemAllocator final : public CBaseAllocator, public IAudMemAllocator {
 public:
  CAudMemAllocator(HRESULT* result);
  ~CAudMemAllocator() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBaseAllocator::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBaseAllocator::AddRef(); }
  ULONG Release() override { return CBaseAllocator::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // SetPropertiesFor with the null class id.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  // Buffers: the smaller of the count and 2.
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override { return S_OK; }
  HRESULT Decommit() override { return S_OK; }
  // Never waits: VFW_E_NOT_COMMITTED, E_OUTOFMEMORY when every sample is out. Audio thread.
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  // Audio thread.
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  HRESULT SetPropertiesFor(REFCLSID clsid, ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT ResetRequests(LONG baseCount) override;
  HRESULT AllocSamples() override;
  HRESULT FreeSamples() override;

  LONG GetCount() const { return m_lCount; }
  LONG GetSize() const { return m_lSize; }
  LONG GetAllocatedCount() const { return m_lAllocated; }
  // Heap allocations this allocator made since it was created (samples and blocks).
  LONG GetAllocationCount() const { return m_nAllocations; }

 protected:
  void Free() override {}

 private:
  HRESULT CheckProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual, LONG* rounded);
  void DestroyFreeSamples();

  CLockedMemBuf m_block;
  BOOL m_bFirstRequest = TRUE;
  LONG m_lSources = 0;
  LONG m_lSends = 0;
  LONG m_lOthers = 0;
  LONG m_nAllocations = 0;
};

// A new allocator with one reference and ResetRequests(0) done; E_POINTER, E_OUTOFMEMORY.
HRESULT CreateAudMemAllocator(CAudMemAllocator** out);
// TRUE and the engine allocator behind `allocator` (no reference kept), else FALSE and null.
BOOL IsAudMemAllocator(IMemAllocator* allocator, CAudMemAllocator** out);
// Marks the sample silent without touching the payload; a sample of another allocator has its
// whole buffer filled with the zero-fill pattern at once. Audio thread.
HRESULT DeferZeroFill(IMediaSample* sample);
// The payload for a caller that writes all of it or has tested IsDeferredZerofill: a pending
// fill is dropped without filling. Audio thread.
HRESULT GetMediaSamplePointer(IMediaSample* sample, BYTE** buffer);
// Non-zero while the sample's payload is to be taken as silence. Takes no lock, changes nothing.
BOOL IsDeferredZerofill(IMediaSample* sample);
// The zero-fill face of the engine allocator's own sample, without a reference; null for a
// sample of another allocator (ask it with QueryInterface).
IDeferZeroFill* OwnDeferZeroFill(IMediaSample* sample);

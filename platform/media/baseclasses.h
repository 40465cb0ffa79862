// The classes every streaming filter stands on: locks, the delegating unknown, media types,
// media samples and their allocators, pins and filters.
//
// A filter owns its pins; a pin's reference count is its filter's. A filter's lock (a CCritSec
// the filter hands to its pins) guards state changes and connections; streaming calls (Receive,
// Deliver, end of stream) come from the thread that pushes samples and take what the filter
// decides. Samples return to their allocator when their last reference goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/media/mediaapi.h"

// ---- locks ---------------------------------------------------------------------------------

class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { m_mutex.lock(); }
  bool TryLock() { return m_mutex.try_lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : m_pLock(lock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

// ---- the delegating unknown ----------------------------------------------------------------

class INonDelegatingUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Reference count and identity of an object that may be aggregated: its IUnknown methods go to
// the outer object when there is one, else to the non-delegating ones here. The count starts at 0;
// the last NonDelegatingRelease deletes the object.
class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(const char* name, IUnknown* outer);
  virtual ~CUnknown() = default;
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // The controlling unknown: the outer object, else this object's own.
  IUnknown* GetOwner() const { return m_pOwner; }
  // This object's non-delegating unknown as an IUnknown (what an outer object holds).
  IUnknown* GetInner() { return &m_inner; }
  const char* Name() const { return m_pName; }

 protected:
  // Puts p into *ppv with a reference.
  static HRESULT GetInterface(IUnknown* p, void** ppv);

  std::atomic<LONG> m_cRef{0};

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* owner) : m_pObject(owner) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pObject->NonDelegatingQueryInterface(iid, ppv); }
    ULONG AddRef() override { return m_pObject->NonDelegatingAddRef(); }
    ULONG Release() override { return m_pObject->NonDelegatingRelease(); }

   private:
    CUnknown* m_pObject;
  };
  Inner m_inner{this};
  IUnknown* m_pOwner;
  const char* m_pName;
};

// The IUnknown methods of a class over CUnknown: everything goes to the controlling unknown.
#define DECLARE_IUNKNOWN                                                                            \
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return GetOwner()->QueryInterface(iid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                          \
  ULONG Release() override { return GetOwner()->Release(); }

// ---- media types ---------------------------------------------------------------------------

// An AM_MEDIA_TYPE that owns its format block (task memory) and copies it with itself.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majorType);
  CMediaType(const AM_MEDIA_TYPE& type);  // NOLINT: converting, as callers expect
  CMediaType(const CMediaType& type);
  CMediaType& operator=(const AM_MEDIA_TYPE& type);
  CMediaType& operator=(const CMediaType& type);
  ~CMediaType();

  // Major type, subtype, format type and format block equal.
  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  // Copies another type in; E_OUTOFMEMORY leaves this one empty.
  HRESULT Set(const AM_MEDIA_TYPE& type);
  bool IsValid() const { return majortype != GUID_NULL; }
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  bool IsFixedSize() const { return bFixedSizeSamples != 0; }
  bool IsTemporalCompressed() const { return bTemporalCompression != 0; }
  ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // A new zero-filled format block of the length (the old one is freed); null on failure.
  BYTE* AllocFormatBuffer(ULONG length);
  // A copy of the bytes as the format block; false when memory runs out.
  bool SetFormat(const BYTE* format, ULONG length);
  void ResetFormatBuffer();
  void InitMediaType();
  // Some of major type, subtype and format type left open.
  bool IsPartiallySpecified() const;
  // The open fields of this type match anything.
  bool MatchesPartial(const CMediaType* partial) const;
};

// ---- media samples and allocators ----------------------------------------------------------

class CBaseAllocator;

// One buffer of an allocator. Its reference count is its own; when it falls to 0 the sample
// goes back to its allocator (ReleaseBuffer). Only allocators create samples.
class CMediaSample : public IMediaSample {
 public:
  CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* result, BYTE* buffer = nullptr,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = m_pBuffer;
    return S_OK;
  }
  LONG GetSize() override { return m_cbBuffer; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override { return (m_dwFlags & kSyncPoint) ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override { return (m_dwFlags & kPreroll) ? S_OK : S_FALSE; }
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override { return m_lActual; }
  // VFW_E_BUFFER_OVERFLOW beyond the buffer.
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override { return (m_dwFlags & kDiscontinuity) ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  // The allocator sets the count of a sample it hands out.
  void SetRefCount(LONG count) { m_cRef.store(count); }
  // Points the sample at another buffer.
  HRESULT SetPointer(BYTE* buffer, LONG length);
  // Clears times, flags and the type: a sample coming off the free list.
  void ResetProperties();

  CMediaSample* m_pNext = nullptr;  // the allocator's free list

 protected:
  static constexpr DWORD kSyncPoint = 1, kPreroll = 2, kDiscontinuity = 4, kTimeValid = 8, kStopValid = 16,
                         kMediaTimeValid = 32, kTypeChanged = 64;
  CBaseAllocator* m_pAllocator;
  BYTE* m_pBuffer;
  LONG m_cbBuffer;
  LONG m_lActual = 0;
  DWORD m_dwFlags = 0;
  REFERENCE_TIME m_Start = 0, m_End = 0;
  LONGLONG m_MediaStart = 0, m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  std::atomic<LONG> m_cRef{0};
};

// The free list, count and properties every allocator shares. Samples wait on the free list
// (front first); GetBuffer waits for one unless AM_GBF_NOWAIT is given. Commit allocates (Alloc),
// the last sample back after Decommit frees (Free).
class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(const char* name, IUnknown* outer, HRESULT* result, BOOL event = TRUE, BOOL releaseCallback = FALSE);
  ~CBaseAllocator() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  // The callback told when a sample returns (null: none); with a reference.
  HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* notify);
  HRESULT GetFreeCount(LONG* count);

  // The list of free samples.
  class CSampleList {
   public:
    CMediaSample* Head() const { return m_pHead; }
    int GetCount() const { return m_nCount; }
    void Add(CMediaSample* sample) {
      sample->m_pNext = m_pHead;
      m_pHead = sample;
      ++m_nCount;
    }
    CMediaSample* RemoveHead() {
      CMediaSample* s = m_pHead;
      if (s != nullptr) {
        m_pHead = s->m_pNext;
        s->m_pNext = nullptr;
        --m_nCount;
      }
      return s;
    }

   private:
    CMediaSample* m_pHead = nullptr;
    int m_nCount = 0;
  };

 protected:
  // Allocates the samples for the committed properties.
  virtual HRESULT Alloc();
  // Destroys the samples (all are back on the free list).
  virtual void Free() = 0;

  CCritSec m_cObjectLock;
  CSampleList m_lFree;
  LONG m_lAllocated = 0;
  LONG m_lCount = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
  IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
  BOOL m_fEnableReleaseCallback;
  std::mutex m_waitMutex;
  std::condition_variable m_freed;
};

// An allocator over one heap block: what pins use when nobody offers another.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const char* name, IUnknown* outer, HRESULT* result);
  ~CMemAllocator() override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

  // A new allocator with one reference.
  static HRESULT Create(IMemAllocator** out);

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  void ReallyFree();
  BYTE* m_pBuffer = nullptr;
};

// ---- pins and filters ----------------------------------------------------------------------

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  // A pin's count is its filter's.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return NonDelegatingQueryInterface(iid, ppv); }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  HRESULT Notify(IBaseFilter* self, Quality q) override;
  HRESULT SetSink(IQualityControl* sink) override;

  // S_OK when the type is acceptable.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* /*receivePin*/) { return S_OK; }
  // The preferred types in order; VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  // Releases the connection without asking the filter's state (the graph calls it on stopped filters).
  HRESULT DisconnectInternal();

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  bool IsStopped() const;
  LPCWSTR Name() const { return m_pName.c_str(); }
  CBaseFilter* GetFilter() const { return m_pFilter; }

 protected:
  HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* type);
  HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);

  std::u16string m_pName;
  IPin* m_Connected = nullptr;
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  CBaseFilter* m_pFilter;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFF;
  double m_dRate = 1.0;
  IQualityControl* m_pQSink = nullptr;
};

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // The downstream pin's allocator when it offers one and the size suits, else InitAllocator's.
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
  virtual HRESULT InitAllocator(IMemAllocator** allocator);
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

  // Streaming: the downstream pin's Receive; VFW_E_NOT_CONNECTED when there is none. Inline: it
  // is on every block's way through every filter.
  virtual HRESULT Deliver(IMediaSample* sample) {
    return m_pInputPin != nullptr ? m_pInputPin->Receive(sample) : VFW_E_NOT_CONNECTED;
  }
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);

  // An output pin receives no stream calls.
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  IMemAllocator* GetAllocatorPtr() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  IMemInputPin* m_pInputPin = nullptr;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);
  ~CBaseInputPin() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBasePin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  // Checks that streaming may go on (CheckStreaming); filters override and call it. Inline, with
  // CheckStreaming: a filter's Receive runs them once per block.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // S_OK while streaming may go on; S_FALSE while flushing; VFW_E_WRONG_STATE when stopped.
  virtual HRESULT CheckStreaming();
  bool IsFlushing() const { return m_bFlushing; }
  bool IsReadOnly() const { return m_bReadOnly; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  bool m_bReadOnly = false;
  bool m_bFlushing = false;
  bool m_bRunTimeError = false;
};

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  ~CBaseFilter() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT GetClassID(CLSID* clsid) override;
  // Connected pins go Inactive, then the state is stopped.
  HRESULT Stop() override;
  // From stopped, connected pins go Active; the state is paused.
  HRESULT Pause() override;
  // Pauses first when stopped; keeps the start time.
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** out) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;

  virtual int GetPinCount() = 0;
  // No reference added; null outside the range.
  virtual CBasePin* GetPin(int n) = 0;

  // Posts an event to the graph's queue; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  bool IsActive() const { return m_State != State_Stopped; }
  bool IsStopped() const { return m_State == State_Stopped; }
  FILTER_STATE GetStateNow() const { return m_State; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }

 protected:
  FILTER_STATE m_State = State_Stopped;
  IReferenceClock* m_pClock = nullptr;
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::u16string m_pName;
  IFilterGraph* m_pGraph = nullptr;    // not counted: the graph holds the filter
  IMediaEventSink* m_pSink = nullptr;  // not counted
};

inline bool CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

inline HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

inline HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  return CheckStreaming();
}

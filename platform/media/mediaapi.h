// The flat interface of the streaming-filter layer: reference time, wave formats, media types,
// the result codes of the layer and the interfaces that filters, pins, samples, allocators,
// clocks and graphs answer. The classes over it are in baseclasses.h, refclock.h and
// filtergraph.h; the media-file detector's back end is in sndfile/.
//
// Interface slots keep the order that calling code expects; identifiers are the layer's own
// except where the calling code names them.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"

// 100-ns units.
using REFERENCE_TIME = std::int64_t;
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// ---- wave formats and media types ----------------------------------------------------------

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// Four-character media types: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
KV_GUID(MEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
KV_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
KV_GUID(MEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
KV_GUID(MEDIASUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
KV_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
KV_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
KV_GUID(MEDIATYPE_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);

// Frees the format block (task memory) and the held unknown; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A task-allocated copy with its format block; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// FreeMediaType, then frees the record (null is ignored).
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Copies the record and its format block into an empty target; E_OUTOFMEMORY.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// ---- result codes of the layer -------------------------------------------------------------

constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHresult(0x80040200);
constexpr HRESULT VFW_E_INVALIDSUBTYPE = MakeHresult(0x80040201);
constexpr HRESULT VFW_E_NEED_OWNER = MakeHresult(0x80040202);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeHresult(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHresult(0x80040204);
constexpr HRESULT VFW_E_FILTER_ACTIVE = MakeHresult(0x80040205);
constexpr HRESULT VFW_E_NO_TYPES = MakeHresult(0x80040206);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHresult(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHresult(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHresult(0x80040209);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHresult(0x8004020A);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHresult(0x8004020B);
constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeHresult(0x8004020C);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHresult(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = MakeHresult(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHresult(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHresult(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHresult(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHresult(0x80040212);
constexpr HRESULT VFW_E_NO_CLOCK = MakeHresult(0x80040213);
constexpr HRESULT VFW_E_NO_SINK = MakeHresult(0x80040214);
constexpr HRESULT VFW_E_NO_INTERFACE = MakeHresult(0x80040215);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040216);
constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHresult(0x80040217);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHresult(0x80040218);
constexpr HRESULT VFW_E_CHANGING_FORMAT = MakeHresult(0x80040219);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHresult(0x80040224);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x80040227);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = MakeHresult(0x80040228);
constexpr HRESULT VFW_E_TIMEOUT = MakeHresult(0x8004022E);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHresult(0x8004022A);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = MakeHresult(0x8004022B);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHresult(0x80040249);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHresult(0x8004025F);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeHresult(0x80040240);
constexpr HRESULT VFW_E_NOT_FOUND_FILE = MakeHresult(0x80070002);
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHresult(0x00040237);
constexpr HRESULT VFW_S_DUPLICATE_NAME = MakeHresult(0x0004022D);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHresult(0x00040103);
constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHresult(0x00040242);
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = MakeHresult(0x00040258);

// The German text of a result code of the layer or of the common codes, cut to fit `size`
// characters with its terminator. Returns the number of characters written (0 for an unknown
// code, a null buffer or a size of 0).
DWORD AMGetErrorTextA(HRESULT hr, char* buffer, DWORD size);

// ---- interfaces ----------------------------------------------------------------------------

class IMemAllocator;
class IPin;
class IBaseFilter;
class IReferenceClock;
class IFilterGraph;

struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

KV_GUID(IID_IMediaSample, 0x3A6E5B10, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  // VFW_E_SAMPLE_TIME_NOT_SET when no time was set; VFW_S_NO_STOP_TIME-like success for a start only.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  // S_FALSE and null when the type did not change since the last sample.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;

 protected:
  ~IMediaSample() = default;
};
KV_DEFINE_IID(IMediaSample, IID_IMediaSample)

KV_GUID(IID_IMemAllocator, 0x3A6E5B11, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMemAllocator : public IUnknown {
 public:
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

 protected:
  ~IMemAllocator() = default;
};
KV_DEFINE_IID(IMemAllocator, IID_IMemAllocator)
// GetBuffer flag: fail at once instead of waiting for a free sample.
constexpr DWORD AM_GBF_NOWAIT = 4;

// Told when a sample returns to its allocator.
class IMemAllocatorNotifyCallbackTemp : public IUnknown {
 public:
  virtual HRESULT NotifyRelease() = 0;

 protected:
  ~IMemAllocatorNotifyCallbackTemp() = default;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
struct PIN_INFO {
  IBaseFilter* pFilter;  // with a reference
  PIN_DIRECTION dir;
  WCHAR achName[128];
};

KV_GUID(IID_IEnumMediaTypes, 0x3A6E5B12, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IEnumMediaTypes : public IUnknown {
 public:
  // The types are task-allocated copies the caller deletes (DeleteMediaType).
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;

 protected:
  ~IEnumMediaTypes() = default;
};
KV_DEFINE_IID(IEnumMediaTypes, IID_IEnumMediaTypes)

KV_GUID(IID_IPin, 0x3A6E5B13, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IPin : public IUnknown {
 public:
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

 protected:
  ~IPin() = default;
};
KV_DEFINE_IID(IPin, IID_IPin)

KV_GUID(IID_IEnumPins, 0x3A6E5B14, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IEnumPins : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** out) = 0;

 protected:
  ~IEnumPins() = default;
};
KV_DEFINE_IID(IEnumPins, IID_IEnumPins)

KV_GUID(IID_IMemInputPin, 0x3A6E5B15, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;

 protected:
  ~IMemInputPin() = default;
};
KV_DEFINE_IID(IMemInputPin, IID_IMemInputPin)

KV_GUID(IID_IQualityControl, 0x3A6E5B16, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
struct Quality {
  int Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};
class IQualityControl : public IUnknown {
 public:
  virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;

 protected:
  ~IQualityControl() = default;
};
KV_DEFINE_IID(IQualityControl, IID_IQualityControl)

KV_GUID(IID_IReferenceClock, 0x3A6E5B17, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IReferenceClock : public IUnknown {
 public:
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // Signals the event (an event handle of platform/win) once at base + stream time.
  virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) = 0;
  // Releases the semaphore-like event every period from start on.
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HANDLE event, DWORD_PTR* cookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;

 protected:
  ~IReferenceClock() = default;
};
KV_DEFINE_IID(IReferenceClock, IID_IReferenceClock)

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
struct FILTER_INFO {
  WCHAR achName[128];
  IFilterGraph* pGraph;  // with a reference, null outside a graph
};

KV_GUID(IID_IMediaFilter, 0x3A6E5B18, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMediaFilter : public IPersist {
 public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

 protected:
  ~IMediaFilter() = default;
};
KV_DEFINE_IID(IMediaFilter, IID_IMediaFilter)

KV_GUID(IID_IBaseFilter, 0x3A6E5B19, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IBaseFilter : public IMediaFilter {
 public:
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;

 protected:
  ~IBaseFilter() = default;
};
KV_DEFINE_IID(IBaseFilter, IID_IBaseFilter)

KV_GUID(IID_IEnumFilters, 0x3A6E5B1A, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IEnumFilters : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** out) = 0;

 protected:
  ~IEnumFilters() = default;
};
KV_DEFINE_IID(IEnumFilters, IID_IEnumFilters)
// The name the engine's graph utilities use for the filter enumeration.
using IEnudEdavids = IEnumFilters;

KV_GUID(IID_IFilterGraph, 0x3A6E5B1B, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IFilterGraph : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;

 protected:
  ~IFilterGraph() = default;
};
KV_DEFINE_IID(IFilterGraph, IID_IFilterGraph)

KV_GUID(IID_IGraphBuilder, 0x3A6E5B1C, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IGraphBuilder : public IFilterGraph {
 public:
  // Connects directly with any type both pins agree on; there is no intermediate-filter search.
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;
  virtual HRESULT Render(IPin* output) = 0;
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;

 protected:
  ~IGraphBuilder() = default;
};
KV_DEFINE_IID(IGraphBuilder, IID_IGraphBuilder)

KV_GUID(IID_IMediaControl, 0x3A6E5B1D, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG milliseconds, LONG* state) = 0;

 protected:
  ~IMediaControl() = default;
};
KV_DEFINE_IID(IMediaControl, IID_IMediaControl)

// Event codes of the graph's queue.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;

KV_GUID(IID_IMediaEventSink, 0x3A6E5B1E, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMediaEventSink : public IUnknown {
 public:
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};
KV_DEFINE_IID(IMediaEventSink, IID_IMediaEventSink)

KV_GUID(IID_IMediaEvent, 0x3A6E5B1F, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMediaEvent : public IUnknown {
 public:
  // The event handle (platform/win) is signalled while the queue holds events.
  virtual HRESULT GetEventHandle(HANDLE* event) = 0;
  // E_ABORT when nothing arrived within the time (0: do not wait).
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) = 0;
  // Waits until every renderer reported EC_COMPLETE; E_ABORT on time-out.
  virtual HRESULT WaitForCompletion(LONG milliseconds, LONG* code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEvent() = default;
};
KV_DEFINE_IID(IMediaEvent, IID_IMediaEvent)

// Property pages of a filter.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;  // task memory; the caller frees it
};
KV_GUID(IID_ISpecifyPropertyPages, 0x3A6E5B20, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};
KV_DEFINE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages)

struct MSG;

// A property page object that edits objects through their interfaces, hosted in a window of its
// site's choosing.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // task memory, like the two strings below; each may be null
  SIZE size;          // pixels
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

KV_GUID(IID_IPropertyPageSite, 0x3A6E5B24, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IPropertyPageSite : public IUnknown {
 public:
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(DWORD* locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

 protected:
  ~IPropertyPageSite() = default;
};
KV_DEFINE_IID(IPropertyPageSite, IID_IPropertyPageSite)

KV_GUID(IID_IPropertyPage, 0x3A6E5B25, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IPropertyPage : public IUnknown {
 public:
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  // Makes the page's window as a child of `parent` within `rect`.
  virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // The objects the page edits; (0, null) lets go of them.
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(UINT cmdShow) = 0;
  virtual HRESULT Move(const RECT* rect) = 0;
  virtual HRESULT IsPageDirty() = 0;
  // Writes the page's values into the objects; anything but S_OK refuses.
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR helpDir) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

 protected:
  ~IPropertyPage() = default;
};
KV_DEFINE_IID(IPropertyPage, IID_IPropertyPage)

// The property frame the window layer shows for objects and their pages (modal). The window
// layer installs it; without one, showing a frame gives E_NOTIMPL.
using PropertyFrameFunction = HRESULT (*)(HWND owner, UINT x, UINT y, LPCSTR caption, ULONG objectCount,
                                          IUnknown** objects, ULONG pageCount, const CLSID* pages);
void SetPropertyFrameFunction(PropertyFrameFunction function);
HRESULT ShowPropertyFrame(HWND owner, UINT x, UINT y, LPCSTR caption, ULONG objectCount, IUnknown** objects,
                          ULONG pageCount, const CLSID* pages);

// Time formats of positions and periods.
KV_GUID(TIME_FORMAT_MEDIA_TIME, 0x3A6E5B21, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(TIME_FORMAT_FRAME, 0x6B1D0F13, 0x33A4, 0x4E0B, 0x8C, 0x51, 0x7A, 0x02, 0x4E, 0x19, 0xC3, 0x60);
KV_GUID(TIME_FORMAT_SAMPLE, 0x3A6E5B22, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);

// ---- media detector -------------------------------------------------------------------------

KV_GUID(CLSID_MediaDet, 0x65BD0711, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);
KV_GUID(IID_IMediaDet, 0x65BD0710, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);
class IMediaDet : public IUnknown {
 public:
  // Opens the file and lists its streams; VFW_E_NOT_FOUND_FILE or VFW_E_UNKNOWN_FILE_TYPE.
  virtual HRESULT put_Filename(LPCWSTR file) = 0;
  virtual HRESULT get_OutputStreams(LONG* count) = 0;
  // E_INVALIDARG outside 0 .. count - 1.
  virtual HRESULT put_CurrentStream(LONG index) = 0;
  virtual HRESULT get_CurrentStream(LONG* index) = 0;
  virtual HRESULT get_StreamType(GUID* majorType) = 0;
  // The current stream's media type (the caller frees its format block).
  virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) = 0;
  // Seconds.
  virtual HRESULT get_StreamLength(double* seconds) = 0;
  // Frames per second of a video stream; VFW_E_INVALIDMEDIATYPE for others.
  virtual HRESULT get_FrameRate(double* fps) = 0;

 protected:
  ~IMediaDet() = default;
};
KV_DEFINE_IID(IMediaDet, IID_IMediaDet)
// A new media detector with one reference; E_POINTER, E_OUTOFMEMORY.
HRESULT CreateMediaDet(IMediaDet** out);

// ---- system device enumerator ---------------------------------------------------------------

KV_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KV_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

// A named value set of a device (its "FriendlyName").
KV_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
class IPropertyBag : public IUnknown {
 public:
  // UTF-8 text of the named value; E_INVALIDARG when the bag has no such value.
  virtual HRESULT ReadText(LPCSTR name, char* buffer, ULONG size) = 0;

 protected:
  ~IPropertyBag() = default;
};
KV_DEFINE_IID(IPropertyBag, IID_IPropertyBag)

// A device's name object.
KV_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
class IMoniker : public IUnknown {
 public:
  virtual HRESULT BindToStorage(REFIID iid, void** out) = 0;
  // The named object itself (a filter's moniker creates the filter).
  virtual HRESULT BindToObject(REFIID iid, void** out) = 0;

 protected:
  ~IMoniker() = default;
};
KV_DEFINE_IID(IMoniker, IID_IMoniker)

KV_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
class IEnumMoniker : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumMoniker() = default;
};
KV_DEFINE_IID(IEnumMoniker, IID_IEnumMoniker)

class ICreateDevEnum : public IUnknown {
 public:
  // S_FALSE with a null enumerator when the category has no devices.
  virtual HRESULT CreateClassEnumerator(REFGUID category, IEnumMoniker** out, DWORD flags) = 0;

 protected:
  ~ICreateDevEnum() = default;
};
KV_DEFINE_IID(ICreateDevEnum, IID_ICreateDevEnum)
KV_GUID(CLSID_VideoCompressorCategory, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KV_GUID(CLSID_AudioCompressorCategory, 0x33D9A761, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

// The system device enumerator with one reference. The compressor categories hold the media
// library's picture encoders (MJPEG, MPEG-4, FFV1; the moniker makes the filter) and PCM, the
// sound as it is (nothing to make: binding it gives E_NOINTERFACE); the other categories are empty.
HRESULT CreateSystemDeviceEnum(ICreateDevEnum** out);

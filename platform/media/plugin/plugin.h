// The effect plug-in interface: what crosses between the host and a plug-in library. Only
// abstract classes, GUIDs, plain records and HRESULTs cross it; a plug-in is an in-process server
// (the four Dll... exports) that the host creates by class id. Filters and pins are those of
// mediaapi.h, parameters those of mediaparams.h, state goes through IPersistStream (stream.h).
#pragma once

#include "platform/com/stream.h"
#include "platform/media/mediaapi.h"
#include "platform/media/mediaparams.h"

// ---- media objects -------------------------------------------------------------------------

// A media object's type is a media type; the same record.
using DMO_MEDIA_TYPE = AM_MEDIA_TYPE;

constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = MakeHresult(0x80040201);
constexpr HRESULT DMO_E_INVALIDTYPE = MakeHresult(0x80040202);
constexpr HRESULT DMO_E_TYPE_NOT_SET = MakeHresult(0x80040203);
constexpr HRESULT DMO_E_NOTACCEPTING = MakeHresult(0x80040204);
constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = MakeHresult(0x80040205);
constexpr HRESULT DMO_E_NO_MORE_ITEMS = MakeHresult(0x80040206);

// SetInputType/SetOutputType flags.
constexpr DWORD DMO_SET_TYPEF_TEST_ONLY = 0x1;
constexpr DWORD DMO_SET_TYPEF_CLEAR = 0x2;
// GetInputStatus.
constexpr DWORD DMO_INPUT_STATUSF_ACCEPT_DATA = 0x1;
// ProcessInput buffer flags.
constexpr DWORD DMO_INPUT_DATA_BUFFERF_SYNCPOINT = 0x1;
constexpr DWORD DMO_INPUT_DATA_BUFFERF_TIME = 0x2;
constexpr DWORD DMO_INPUT_DATA_BUFFERF_TIMELENGTH = 0x4;
// ProcessOutput flags.
constexpr DWORD DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1;
// Output buffer status.
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT = 0x1;
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_TIME = 0x2;
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH = 0x4;
constexpr DWORD DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000;
// Stream info flags.
constexpr DWORD DMO_INPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr DWORD DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
constexpr DWORD DMO_OUTPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr DWORD DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;

KV_GUID(IID_IMediaBuffer, 0x3A6E5B40, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(IID_IMediaObject, 0x3A6E5B41, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(IID_IEnumDMO, 0x3A6E5B42, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(IID_IDMOWrapperFilter, 0x3A6E5B43, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(IID_IFilterMapper, 0x3A6E5B44, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(IID_IEnumRegFilters, 0x3A6E5B45, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(CLSID_DMOWrapperFilter, 0x3A6E5B50, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(CLSID_FilterMapper, 0x3A6E5B51, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
KV_GUID(DMOCATEGORY_AUDIO_EFFECT, 0x3A6E5B60, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);

// A block of memory a media object reads from or writes into.
class IMediaBuffer : public IUnknown {
 public:
  virtual HRESULT SetLength(DWORD length) = 0;
  virtual HRESULT GetMaxLength(DWORD* maxLength) = 0;
  virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;

 protected:
  ~IMediaBuffer() = default;
};
KV_DEFINE_IID(IMediaBuffer, IID_IMediaBuffer)

struct DMO_OUTPUT_DATA_BUFFER {
  IMediaBuffer* pBuffer;
  DWORD dwStatus;
  REFERENCE_TIME rtTimestamp;
  REFERENCE_TIME rtTimelength;
};

class IMediaObject : public IUnknown {
 public:
  virtual HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) = 0;
  virtual HRESULT GetInputStreamInfo(DWORD stream, DWORD* flags) = 0;
  virtual HRESULT GetOutputStreamInfo(DWORD stream, DWORD* flags) = 0;
  virtual HRESULT GetInputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) = 0;
  virtual HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) = 0;
  virtual HRESULT GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* maxLookahead, DWORD* alignment) = 0;
  virtual HRESULT GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) = 0;
  virtual HRESULT GetInputMaxLatency(DWORD stream, REFERENCE_TIME* latency) = 0;
  virtual HRESULT SetInputMaxLatency(DWORD stream, REFERENCE_TIME latency) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT Discontinuity(DWORD stream) = 0;
  virtual HRESULT AllocateStreamingResources() = 0;
  virtual HRESULT FreeStreamingResources() = 0;
  virtual HRESULT GetInputStatus(DWORD stream, DWORD* flags) = 0;
  virtual HRESULT ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timestamp,
                               REFERENCE_TIME timelength) = 0;
  virtual HRESULT ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) = 0;
  virtual HRESULT Lock(LONG lock) = 0;

 protected:
  ~IMediaObject() = default;
};
KV_DEFINE_IID(IMediaObject, IID_IMediaObject)

// The wrapper filter (CLSID_DMOWrapperFilter) presents the media object Init names as a filter
// with one input and one output pin.
class IDMOWrapperFilter : public IUnknown {
 public:
  virtual HRESULT Init(REFCLSID clsidDMO, REFCLSID category) = 0;

 protected:
  ~IDMOWrapperFilter() = default;
};
KV_DEFINE_IID(IDMOWrapperFilter, IID_IDMOWrapperFilter)

// ---- media-object registration -------------------------------------------------------------

struct DMO_PARTIAL_MEDIATYPE {
  GUID type;
  GUID subtype;
};

class IEnumDMO : public IUnknown {
 public:
  // names[i] is task memory (CoTaskMemFree); names may be null.
  virtual HRESULT Next(DWORD count, CLSID* clsids, WCHAR** names, DWORD* fetched) = 0;
  virtual HRESULT Skip(DWORD count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDMO** out) = 0;

 protected:
  ~IEnumDMO() = default;
};
KV_DEFINE_IID(IEnumDMO, IID_IEnumDMO)

constexpr DWORD DMO_ENUMF_INCLUDE_KEYED = 0x1;

// Registers clsid under category with the types it takes and gives; a second call replaces.
HRESULT DMORegister(LPCWSTR name, REFCLSID clsid, REFCLSID category, DWORD flags, DWORD inputTypeCount,
                    const DMO_PARTIAL_MEDIATYPE* inputTypes, DWORD outputTypeCount,
                    const DMO_PARTIAL_MEDIATYPE* outputTypes);
// S_FALSE when it was not registered there.
HRESULT DMOUnregister(REFCLSID clsid, REFCLSID category);
// The media objects of category (GUID_NULL: every category) that take one of inputTypes and give
// one of outputTypes (no types: any; GUID_NULL in a type or subtype: any), in class-id order.
HRESULT DMOEnum(REFGUID category, DWORD flags, DWORD inputTypeCount, const DMO_PARTIAL_MEDIATYPE* inputTypes,
                DWORD outputTypeCount, const DMO_PARTIAL_MEDIATYPE* outputTypes, IEnumDMO** out);
// The registered name into 80 characters (cut, terminated); REGDB_E_CLASSNOTREG when none.
HRESULT DMOGetName(REFCLSID clsid, WCHAR* name);

// ---- the filter mapper ---------------------------------------------------------------------

constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;

struct REGFILTER {
  CLSID Clsid;
  LPWSTR Name;
};

// REGFILTER records come back as one task-memory block each (record and name), freed with
// CoTaskMemFree.
class IEnumRegFilters : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, REGFILTER** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumRegFilters** out) = 0;

 protected:
  ~IEnumRegFilters() = default;
};
KV_DEFINE_IID(IEnumRegFilters, IID_IEnumRegFilters)

class IFilterMapper : public IUnknown {
 public:
  virtual HRESULT RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) = 0;
  virtual HRESULT RegisterFilterInstance(CLSID clsid, LPCWSTR name, CLSID* mrId) = 0;
  virtual HRESULT RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                              CLSID connectsToFilter, LPCWSTR connectsToPin) = 0;
  virtual HRESULT RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType, CLSID subType) = 0;
  virtual HRESULT UnregisterFilter(CLSID filter) = 0;
  virtual HRESULT UnregisterFilterInstance(CLSID mrId) = 0;
  virtual HRESULT UnregisterPin(CLSID filter, LPCWSTR name) = 0;
  // Filters of at least merit with an input pin of (inMajor, inSub) when inputNeeded, an output
  // pin of (outMajor, outSub) when outputNeeded; GUID_NULL matches any; render asks for a
  // rendered input. Highest merit first, then by name.
  virtual HRESULT EnumMatchingFilters(IEnumRegFilters** out, DWORD merit, BOOL inputNeeded, CLSID inMajor,
                                      CLSID inSub, BOOL render, BOOL outputNeeded, CLSID outMajor,
                                      CLSID outSub) = 0;

 protected:
  ~IFilterMapper() = default;
};
KV_DEFINE_IID(IFilterMapper, IID_IFilterMapper)

struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};

struct REGFILTERPINS {
  LPCWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  LPCWSTR strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};

// Version 1 only: merit and pins.
struct REGFILTER2 {
  DWORD dwVersion;
  DWORD dwMerit;
  ULONG cPins;
  const REGFILTERPINS* rgPins;
};

struct REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
};

KV_GUID(IID_IFilterMapper2, 0x3A6E5B46, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
// The same registrations as IFilterMapper, with categories and monikers. A filter's moniker
// binds to a property bag ("FriendlyName", "CLSID") and to the filter itself.
class IFilterMapper2 : public IUnknown {
 public:
  virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
  // category null: the filter's own registration.
  virtual HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
  // Registers the filter with its pins; with a category, also its entry there (instance: the
  // entry's name, null for the filter's class id). device, when not null, receives the moniker.
  virtual HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** device, const CLSID* category,
                                 LPCOLESTR instance, const REGFILTER2* rf2) = 0;
  // Types are (major, sub) pairs; mediums and pin categories must be null (none is registered).
  virtual HRESULT EnumMatchingFilters(IEnumMoniker** out, DWORD flags, BOOL exactMatch, DWORD merit,
                                      BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                                      const REGPINMEDIUM* mediumIn, const CLSID* pinCategoryIn, BOOL render,
                                      BOOL outputNeeded, DWORD outputTypeCount, const GUID* outputTypes,
                                      const REGPINMEDIUM* mediumOut, const CLSID* pinCategoryOut) = 0;

 protected:
  ~IFilterMapper2() = default;
};
KV_DEFINE_IID(IFilterMapper2, IID_IFilterMapper2)

// The mapper over the registry (what CLSID_FilterMapper creates; it answers both mapper
// interfaces), one reference.
HRESULT CreateFilterMapper(IFilterMapper** out);

// The host's own entry of an effect plug-in under HKEY_CLASSES_ROOT, "KorvantaPlugIns\{clsid}"
// ("MvxSoftSynths\{clsid}" for a soft synth): the description and help file when given, always
// the help topic. The host lists an effect's help by it and loads a project's effects only when
// it is there.
HRESULT RegisterPlugInEntry(REFCLSID clsid, bool synth, const char* description, const char* helpFile, DWORD helpTopic);
// Removes that entry with everything below it; a missing entry is no failure.
HRESULT UnregisterPlugInEntry(REFCLSID clsid, bool synth);

// ---- plug-in extras ------------------------------------------------------------------------

// A plug-in that answers this generates sound (a soft synth); the host asks, never calls it.
KV_GUID(IID_IPlugInSoftSynth, 0x5BBDF239, 0x3046, 0x4DAA, 0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74);

KV_GUID(IID_IOfflinePasses, 0xF7FDEB83, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
// A plug-in that needs several runs over the same audio (offline processing).
class IOfflinePasses : public IUnknown {
 public:
  // Not called by the host through this interface: the plug-in's property pages, where the
  // plug-in's processing interface of the same id (KVDXPX1's) has them.
  virtual HRESULT GetPages(CAUUID* pages) = 0;
  virtual int GetPassCount() = 0;
  virtual HRESULT BeginPass(int pass, LONG trackPosition, LONG length) = 0;

 protected:
  ~IOfflinePasses() = default;
};
KV_DEFINE_IID(IOfflinePasses, IID_IOfflinePasses)

KV_GUID(IID_IMediaParamsUICallback, 0xB8E0480A, 0xE08D, 0x4A5D, 0x92, 0x28, 0x24, 0x80, 0x17, 0x03, 0x23, 0x68);
// What a plug-in's editor calls on its host when the user moves a control.
class IMediaParamsUICallback : public IUnknown {
 public:
  virtual HRESULT CaptureBegin(DWORD count, DWORD* indexes) = 0;
  virtual HRESULT ValuesChanged(DWORD count, DWORD* indexes, float* values) = 0;
  virtual HRESULT CaptureEnd(DWORD count, DWORD* indexes) = 0;

 protected:
  ~IMediaParamsUICallback() = default;
};
KV_DEFINE_IID(IMediaParamsUICallback, IID_IMediaParamsUICallback)

KV_GUID(IID_IMediaParamsUIRegister, 0xF5011136, 0xC416, 0x48B9, 0x8C, 0x35, 0xE7, 0xC5, 0xF9, 0xAA, 0x6F, 0xDF);
class IMediaParamsUIRegister : public IUnknown {
 public:
  // null unregisters; the plug-in holds a reference while registered.
  virtual HRESULT RegisterUICallback(IMediaParamsUICallback* callback) = 0;

 protected:
  ~IMediaParamsUIRegister() = default;
};
KV_DEFINE_IID(IMediaParamsUIRegister, IID_IMediaParamsUIRegister)

// A filter that registers and unregisters itself with the filter mapper from its own set-up data.
KV_GUID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20);
class IAMovieSetup : public IUnknown {
 public:
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;

 protected:
  ~IAMovieSetup() = default;
};
KV_DEFINE_IID(IAMovieSetup, IID_IAMovieSetup)

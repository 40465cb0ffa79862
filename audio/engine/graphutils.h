// The engine's small filter toolkit: the reference clock every engine and video graph runs on,
// the media-type functions by which engine pins describe and check their formats, and the
// static graph utilities of media import, the video player and offline plug-in processing.
//
// The utilities run on the calling thread and keep no state. Failures are also left in _theAudHR
// where noted.
#pragma once

#include "base/collections.h"
#include "platform/media/refclock.h"
#include "platform/mfc/cstring.h"

class CAudDocument;
class CBaseFilter;
class CVUMeterServer;

// A filter's meter server starts afresh and, when it has no clock yet, takes the sync source the
// filter's graph gave the filter. Nothing for a null server; E_FAIL for a filter in no graph.
HRESULT AttachMeterClock(CBaseFilter* filter, CVUMeterServer* server);

// Stereo 24-bit PCM 6, float (tag 3) channels x 4, else channels x whole bytes of the bits.
unsigned short CalcBlockAlign(const WAVEFORMATEX* format);
// The engine audio type: audio/PCM (also for float), wave format block of 18 bytes, fixed-size
// samples of one block align. Bits 0: 32 for tag 3, else the document's depth (E_INVALIDARG
// without a document then). E_OUTOFMEMORY.
HRESULT FillMediaType(CMediaType* type, CAudDocument* document, unsigned short formatTag, int channels,
                      int sampleRate, unsigned short bits);
// S_OK for an engine audio type of the tag (16 bits for PCM, 32 for others) and, when channels is
// not 0, that many channels; else E_INVALIDARG.
HRESULT IsValidMediaType(const CMediaType* type, unsigned short formatTag, int channels);

// The devices of a category, each moniker (with its reference) mapped to a new string of its
// friendly name, or "Name not found". S_FALSE once the devices are exhausted or when there are none.
HRESULT EnumerateDevicesByCategory(const GUID& category, CDict<IMoniker*, CString*>& devices);
// Shows the filter's property pages in a modal frame of the window layer; with queryOnly only
// asks whether it has any (the failure tells it has none). E_POINTER for null.
HRESULT DisplayFilterPropSheet(IBaseFilter* filter, HWND owner, const char* caption, unsigned int x, unsigned int y,
                               BOOL queryOnly);
// A new filter graph manager; a failure is also left in _theAudHR.
HRESULT CoCreateGraphBuilder(IGraphBuilder** out);

// The process's one engine reference clock. While the transport plays it follows the
// sequencer's time (plus the completed loop passes); otherwise the device position. Its time
// may step back (a relocation).
class CAudRefClock final : public CBaseReferenceClock {
 public:
  explicit CAudRefClock(HRESULT* result);
  ~CAudRefClock() override;

  // Clears the shared pointer under its lock as the last reference goes, so that
  // GetReferenceClock never revives a dying clock.
  ULONG NonDelegatingRelease() override;

  REFERENCE_TIME GetPrivateTime() override;
  HRESULT GetTime(REFERENCE_TIME* time) override;

 private:
  IUnknown* m_pTraceHook = nullptr;  // never set here; released when set
};

class CGraphUtils {
 public:
  static HRESULT Initialize() { return S_OK; }
  // The shared clock with a reference; made when there is none. E_INVALIDARG for null.
  static HRESULT GetReferenceClock(IReferenceClock** out);
  // Continues the enumeration to the next filter answering the interface; E_NOINTERFACE at the end.
  static HRESULT FindFilterByInterface(const GUID& iid, IBaseFilter** out, IEnudEdavids** enumerator);
  static HRESULT DisconnectAllFilters(IGraphBuilder* graph);
  static HRESULT RemoveAllFilters(IGraphBuilder* graph);
  static HRESULT DisconnectAndRemoveAllFilters(IGraphBuilder* graph);
  // The first stream of the major type: the detector (with a reference, also on failure) and the
  // index (-1 when none); VFW_E_INVALIDMEDIATYPE when none matches.
  static HRESULT FindStream(LPCWSTR file, const GUID& majorType, IMediaDet** out, int* index);
  static HRESULT GetStreamDuration(LPCWSTR file, const GUID& majorType, double* seconds);
  static HRESULT GetFrameRate(LPCWSTR file, double* fps);
  static HRESULT GetStreamMediaType(LPCWSTR file, const GUID& majorType, AM_MEDIA_TYPE* out);
  // Keeps the filter's output stream of the major type (cut from its peer when out is given,
  // returned there) and cuts the others away with the filters that consumed them.
  static HRESULT SelectOutputStream(IGraphBuilder* graph, GUID majorType, IBaseFilter* filter, IPin** out);
  // Follows the graph downstream from the source to the first filter with two outputs one of
  // which is audio (S_OK); else S_FALSE with the first video filter or the source's downstream one.
  static HRESULT FindSplitterFilter(IBaseFilter* source, IBaseFilter** out);

  // Tests only: the shared clock, without a reference (null when none).
  static CAudRefClock* PeekSharedClock();
};

// CAudFilterGraph: the filter graph of one audio document. It owns the graph manager, the engine
// allocator, the track source with its streams, the mixers, sends, inserts and renderers, and the
// recorder; it decides from the document which of them take part (the routing map), builds and
// connects them, and moves the graph through its run states. One graph at a time is the engine's
// current graph: the one the audio thread runs.
//
// The user-interface thread builds and controls the graph under its one re-entrant lock; the audio
// thread and the disk thread call the starved flag, the delivery buffers and the track streams
// without it.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "audio/engine/audfiltergraph.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/engine/recorder.h"
#include "audio/engine/sourcegraph.h"
#include "platform/media/baseclasses.h"
#include "platform/mfc/cstring.h"

class CAudClip;
class CAudEngineDocument;
class CAudEngineTrack;
class CAudioRenderer;
class CAuxMixer;
class CBaseAudioMixer;
class CBaseSourceStream;
class CMainBusMixer;
class CMainMixer;
class CMergeSwitch;
class CSubmixSend;
class CTrackSource;
class CTrackSrcStream;
class IFxChain;

KV_GUID(IID_IAudFilterGraph, 0xE144D39B, 0x7A97, 0x40A1, 0xA5, 0x74, 0xC1, 0x0E, 0xE0, 0x3F, 0x31, 0xAC);
// The buffer-matching insert: its class, and the interface whose first method takes the byte
// length of the next block.
KV_GUID(CLSID_BufMatch, 0xB38B593F, 0x76C1, 0x4CA7, 0xAA, 0xCA, 0x2F, 0x63, 0xAA, 0xBC, 0xBB, 0x3A);
KV_GUID(IID_IBufMatchNotify, 0xA3BBEF81, 0xC3FD, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);

class IBufMatchNotify : public IUnknown {
 public:
  virtual HRESULT SetNextBlockBytes(LONG bytes) = 0;

 protected:
  ~IBufMatchNotify() = default;
};

enum GraphState {
  GraphInvalid = 1,
  GraphCreatingFilters = 2,
  GraphFiltersCreated = 3,
  GraphConnecting = 4,
  GraphConnected = 5,
};

enum RouteFlag : BYTE {
  RouteUsed = 1,
  RouteHasEffects = 2,
  RouteHasSends = 4,
  RouteLive = 8,
};

// Which tracks and buses take part in a build. Every array is indexed by the number, and -1 has an
// entry of its own after the last number. A number the map cannot hold has no entry (null).
struct RoutingMap {
  static constexpr int kTracks = 2048;
  static constexpr int kBuses = 128;
  static constexpr int kAuxBuses = 16;

  BYTE tracks[kTracks + 1];
  BYTE virtualBuses[kBuses + 1];
  BYTE hardwareBuses[kBuses + 1];
  BYTE virtualMains[kBuses + 1];
  BYTE aux[kAuxBuses];
  int auxDest[kAuxBuses];

  BYTE* Track(int track) { return Entry(tracks, kTracks, track); }
  BYTE* VirtualBus(int bus) { return Entry(virtualBuses, kBuses, bus); }
  BYTE* HardwareBus(int bus) { return Entry(hardwareBuses, kBuses, bus); }
  BYTE* VirtualMain(int bus) { return Entry(virtualMains, kBuses, bus); }
  BYTE* Aux(int bus) { return bus >= 0 && bus < kAuxBuses ? &aux[bus] : nullptr; }
  // 0 for a number the map cannot hold.
  BYTE TrackFlags(int track) const { return Flags(tracks, kTracks, track); }
  BYTE VirtualBusFlags(int bus) const { return Flags(virtualBuses, kBuses, bus); }
  BYTE HardwareBusFlags(int bus) const { return Flags(hardwareBuses, kBuses, bus); }
  BYTE VirtualMainFlags(int bus) const { return Flags(virtualMains, kBuses, bus); }
  BYTE AuxFlags(int bus) const { return bus >= 0 && bus < kAuxBuses ? aux[bus] : 0; }
  int AuxDest(int bus) const { return bus >= 0 && bus < kAuxBuses ? auxDest[bus] : -1; }

 private:
  static BYTE* Entry(BYTE* array, int count, int n) {
    if (n == -1) return &array[count];
    return n >= 0 && n < count ? &array[n] : nullptr;
  }
  static BYTE Flags(const BYTE* array, int count, int n) {
    if (n == -1) return array[count];
    return n >= 0 && n < count ? array[n] : 0;
  }
};

void ClearRoutingMap(RoutingMap* map);

// The filters of an effect chain as the graph inserts them: the chain's input switch (one input,
// two outputs) and output switch (three inputs, one output), and per effect its switch and its
// plug-in filter. Effect chains that play in a graph implement it beside IFxChain.
class CFxChainFilters {
 public:
  virtual ~CFxChainFilters() = default;
  // Creates the two chain switches when the chain lacks them.
  virtual HRESULT CreateSwitches() = 0;
  virtual CMergeSwitch* GetInputSwitch() = 0;
  virtual CMergeSwitch* GetOutputSwitch() = 0;
  virtual BOOL IsBypassed() = 0;
  // The chain's own switch value for its input switch while its route plays.
  virtual int GetSwitchValue() = 0;
  virtual CMergeSwitch* GetEffectSwitch(int index) = 0;
  virtual BOOL IsEffectBypassed(int index) = 0;
  // The plug-in filter of the effect, no reference added.
  virtual IBaseFilter* GetEffectFilter(int index) = 0;
};

// What the graph does to the devices and the audio thread. The engine's own drives the device set
// and the root object's audio thread; a test may install its own.
class IGraphDevices {
 public:
  virtual ~IGraphDevices() = default;
  // 0 stopped, 1 prepared, 2 streaming.
  virtual int GetState() = 0;
  virtual HRESULT Prepare(BOOL withRecord) = 0;
  virtual HRESULT StartStreaming(BOOL notify) = 0;
  virtual HRESULT StopStreaming() = 0;
  virtual HRESULT StopNotify() = 0;
  virtual void SetPosition(LONG position) = 0;
  virtual int GetOutputCount() = 0;
  virtual int GetOutputChannels(int output) = 0;
  // Input devices (SetInputUsed takes their index).
  virtual int GetInputCount() = 0;
  virtual HRESULT SetInputUsed(int input, BOOL used) = 0;
  // Record ports (a stereo device has three: left, right, stereo; a mono one one) and the device
  // of a port; by default one port a device.
  virtual int GetInputPortCount() { return GetInputCount(); }
  virtual int InputPortDevice(int port) { return port; }
  virtual HRESULT SetOutputUsed(int output, BOOL used) = 0;
  // An open playback or record device.
  virtual BOOL HasOpenPlayback() = 0;
  virtual BOOL IsScrubbing() = 0;
  // Whether the configuration enables the input device of a port.
  virtual BOOL IsInputEnabled(int port) = 0;
  // The audio thread: the graph it runs (null detaches and parks it) and its pass event.
  virtual HRESULT SetPassGraph(IAudPassGraph* graph) = 0;
  virtual IAudPassGraph* GetPassGraph() = 0;
  virtual BOOL IsAudioThreadParked() = 0;
  virtual HRESULT ParkAudioThread() = 0;
  virtual HANDLE GetPassEvent() = 0;
};
IGraphDevices& GraphDevices();
// Null: back to the engine's own. The object must outlive its installation.
void SetGraphDevices(IGraphDevices* devices);

class CAudFilterGraph final : public IAudFilterGraph,
                              public CUnknown,
                              public CSourceGraph,
                              public IAudPassGraph,
                              public COfflineRender::IGraph {
 public:
  CAudFilterGraph();
  ~CAudFilterGraph() override;
  CAudFilterGraph(const CAudFilterGraph&) = delete;
  CAudFilterGraph& operator=(const CAudFilterGraph&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CUnknown::GetInner()->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // ---- the document's interface ----
  HRESULT Initialize();
  HRESULT Terminate();
  HRESULT Invalidate() override;
  BOOL IsDisconnected() override;
  BOOL IsIdle();
  BOOL IsStopped() override;
  BOOL HasNoLiveInput();
  BOOL IsInputQuiet() override { return HasNoLiveInput(); }
  HRESULT Connect() override;
  HRESULT TearDown() override;
  HRESULT SetDocument(CAudDocument* document) override;
  HRESULT GetDocument(CAudDocument** out) override;
  HRESULT SetParamRefreshSuppressed(int value);
  BOOL IsParamRefreshEnabled();
  HRESULT Activate(BOOL activate, BOOL noStart);
  BOOL IsInactive() override;
  HRESULT SetOfflineRender(BOOL offline) { return m_offline.SetOfflineRender(offline); }
  BOOL IsRealTime() override { return m_offline.IsRealTime(); }
  HRESULT FindRoutedVirtualBus(CAudDocument* document, int* bus);
  HRESULT GetUsedVirtualBus(int* bus) override;
  HRESULT AddPreviewStream(int bus, long* id) override;
  HRESULT SetStreamFile(long id, const char* file) override;
  HRESULT GetStreamName(long id, CString& name);
  HRESULT SetStreamEvents(long id, const std::vector<CAudClip*>& clips) override;
  HRESULT MuteStream(long id, BOOL mute);
  HRESULT EnableStream(long id, BOOL off) override { return MuteStream(id, off); }
  HRESULT RemoveStream(long id) override;
  HRESULT RemoveAllStreams();
  HRESULT GetStreamCount(int kind, long* count) override;
  HRESULT BeginPreview();
  HRESULT EndPreview();
  HRESULT BeginPreviewStreaming() override { return BeginPreview(); }
  HRESULT EndPreviewStreaming() override { return EndPreview(); }
  BOOL IsPreviewIdle() override;

  // ---- the offline part: the rendered buses, their format and file renderers ----
  COfflineRender* GetOfflineRender() override { return &m_offline; }
  int GetOfflineChannels() const { return m_offline.GetOfflineChannels(); }
  LONG GetOfflineSampleRate() const { return m_offline.GetOfflineSampleRate(); }
  int GetOfflineMode() const { return m_offline.GetOfflineMode(); }
  BOOL IsRenderPerVirtualBus() const { return m_offline.IsRenderPerVirtualBus(); }
  // COfflineRender::IGraph
  BOOL IsStarted() override { return m_nRunState != 0 ? TRUE : FALSE; }
  void ReleaseVirtualMainBusMixer(int bus) override;

  // ---- services of the graph's filters ----
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT GetDeliveryBuffer(IMediaSample** sample) override;
  CTrackSrcStream* GetTrackStream(int track);
  void SetStarved(BOOL starved) override;
  BOOL IsStarved() override;
  CAudDocument* GetDocument() override { return m_pDocument; }
  BOOL IsScrubbing() override;
  int GetAuxBusCount() override;
  IUnknown* GetTrackInsert(int track) override;
  void NotifyBusInserts(LONG frames) override;
  BOOL IsRecording() override { return m_pRecorder != nullptr && m_pRecorder->IsRecording(); }
  LONG GetTransportPosition() override;
  LONG GetDeviceBufferBytes() override;
  LONG GetDeviceMinBuffers() override;
  BOOL GetTrackMix(int track, TrackMix* out) override;
  BOOL GetLoopRange(LONG* from, LONG* thru) override;
  void SetLoopEnd(LONG thru) override;
  int GetDezipperUsec() override;
  BOOL GetLinkSendPan() override;
  double GetScrubRate() override;
  int GetPitchAt(LONG sample) override;
  int GetInputPortOffset(int port) override;
  BOOL GetLiveInput(int port, LiveInputDevice* out) override;
  BOOL IsInputEnabled(int port) override;
  void AdvanceInputReads(BOOL advance) override;
  HRESULT FlushDeferredWrites() override;
  LONG GetBlockSize() override;
  LONG GetBlockAdjustment(LONG count) override;
  void PrepareRenderer() override;
  BOOL RendererWantsData() override;
  int GetOpenOutputCount() override;

  // ---- building ----
  HRESULT BuildRoutingMap(RoutingMap* map, CAudDocument* document);
  HRESULT Prepare() override;
  HRESULT CreateBusFilters();
  HRESULT AddMixerInputs();
  HRESULT AddFiltersToGraph();
  HRESULT BuildAndConnect();
  HRESULT InsertEffectChain(IFxChain* chain, IPin** out, CMediaType* type, BOOL allowChange);
  HRESULT InsertMergeSwitch(IPin** out, const CMediaType* type, CMergeSwitch* merge, BOOL second);
  HRESULT InsertBufMatch(IPin** out, IBaseFilter* filter, CMediaType* type);
  HRESULT ConnectSends(int track, IPin** out, const CMediaType* trackType, const CMediaType* busType);
  HRESULT ConnectAuxBuses(const CMediaType* busType);
  HRESULT ConnectPreviewStreams(const CMediaType* busType);
  HRESULT ConnectVirtualBuses(const CMediaType* busType);
  HRESULT ConnectBusOutputs();
  HRESULT RefreshMixerParams();
  HRESULT ReleaseMixerParams();
  BOOL TrackNeedsFloat(CAudEngineTrack* track);

  // Lookups by key or by position; null when absent or of another class.
  CMainMixer* GetMainMixer(int bus);
  CMainBusMixer* GetHardwareBusMixer(int bus);
  CMainBusMixer* GetVirtualMainBusMixer(int bus);
  CAuxMixer* GetAuxMixer(int bus);
  CSubmixSend* GetSubmixSend(int track);
  IBaseFilter* GetFileRenderer(int destination);
  CMainMixer* GetMainMixerAt(int position);
  CMainBusMixer* GetHardwareBusMixerAt(int position);
  CAuxMixer* GetAuxMixerAt(int position);
  CSubmixSend* GetSubmixSendAt(int position);
  IBaseFilter* GetFileRendererAt(int position);

  // ---- run control ----
  HRESULT PauseGraph(int mode);
  HRESULT StopGraph();
  HRESULT FinalStop() override;
  HRESULT StopNow();
  HRESULT RunGraph();
  HRESULT PreRollGraph(LONG position, BOOL withoutRecord);
  HRESULT StartGraph();
  HRESULT PauseStreaming();
  HRESULT StartRecording();
  HRESULT StopRecording();
  BOOL IsRecorderRecording() { return IsRecording(); }
  HRESULT SetGraphPosition(LONG position);
  HRESULT Seek(LONG position, BOOL withRecorder);
  HRESULT SeekAll(LONG position);
  HRESULT SetMergeSwitches(BOOL flush);
  HRESULT BuildStreamMap();
  HRESULT ApplyStreamStates();
  HRESULT SetStreamsEnabled(BOOL on, BOOL onlyWithData);
  HRESULT SetStreamEnabled(long id, BOOL on, BOOL onlyWithData);
  HRESULT PropagateBusActivity(CMainMixer* mixer, BOOL active);
  HRESULT AttachMeterClock(CVUMeterServer* server);

  // ---- state, for the device object and tests ----
  int GetBuildState() const { return m_nBuildState; }
  int GetRunState() override { return m_nRunState; }
  BOOL IsPreRolled() const { return m_bPreRolled; }
  BOOL IsRecordPending() const { return m_bRecordPending; }
  LONG GetStartPosition() const { return m_lPlayPosition; }
  BOOL IsPreviewOpen() const { return m_bPreviewOpen; }
  int GetPreviewNesting() const { return m_nPreviewNesting; }
  long GetReservedPreviewStream() const { return m_lReservedPreview; }
  const RoutingMap& GetRoutingMap() const { return m_map; }
  CTrackSource* GetTrackSource() const { return m_pTrackSource; }
  CAudioRenderer* GetRenderer() const { return m_pRenderer; }
  CRecorder* GetRecorder() const { return m_pRecorder; }
  IGraphBuilder* GetGraphBuilder() const { return m_pBuilder; }
  IFilterGraph* GetFilterGraphManager() const { return m_pBuilder; }
  // The engine's current graph (no reference), null when none.
  static CAudFilterGraph* GetCurrent();

  // ---- IAudPassGraph ----
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }
  HRESULT StartPrerolled() override { return StartGraph(); }
  BOOL IsEndOfData() override;
  void CountDropout() override;
  HRESULT FillNextBuffer() override;
  BOOL HasReadPending() override;
  HRESULT ProcessRecordedInput() override { return S_OK; }
  void CloseRecordInterval(LONG /*position*/) override {}
  HANDLE GetDiskThread() override { return nullptr; }
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) override;
  void NotifyEvent(long code, LONG_PTR param) override { NotifyEvent(code, param, 0); }

 private:
  using Dict = std::map<int, IBaseFilter*>;
  using Factory = HRESULT (*)(CMixerGraph* graph, int key, IBaseFilter** out);
  HRESULT GetOrCreateFilter(Dict& dict, int key, Factory factory, IBaseFilter** out);
  HRESULT GetOrCreateInsert(Dict& dict, int key, IBaseFilter** out);
  HRESULT GetOrCreateFileRenderer(int destination);
  HRESULT Fail(HRESULT hr);
  CAudEngineDocument* Doc() const;
  // Enables a preview stream with or without the empty-source check, and its mixer input.
  HRESULT EnablePreviewStream(long id, BOOL enable, BOOL check);
  HRESULT StopWithDevices();
  HRESULT RunAndWait(int mode);
  HRESULT ConnectPins(IPin* out, IPin* in, const CMediaType* type);
  // The first output pin of a filter (null when none).
  static IPin* OutputOf(IBaseFilter* filter);
  HRESULT MakeBusType(CMediaType* type, int channels, LONG rate);
  BOOL TrackEchoesInput(CAudEngineTrack* track);
  CBaseAudioMixer* AnyMixer(IBaseFilter* filter);

  CCritSec m_lock;
  IGraphBuilder* m_pBuilder = nullptr;
  CAudMemAllocator* m_pAllocator = nullptr;
  IMediaControl* m_pControl = nullptr;
  IReferenceClock* m_pClock = nullptr;
  CTrackSource* m_pTrackSource = nullptr;
  CAudioRenderer* m_pRenderer = nullptr;
  CRecorder* m_pRecorder = nullptr;
  Dict m_mainMixers;
  Dict m_hardwareBusMixers;
  Dict m_virtualMainBusMixers;
  Dict m_fileRenderers;
  Dict m_virtualBusInserts;
  Dict m_submixSends;
  Dict m_trackInserts;
  Dict m_auxMixers;
  Dict m_auxInserts;
  std::map<int, int> m_savedPreviewStates;
  std::map<long, int> m_streamMap;
  LONG m_lPlayPosition = 0;
  std::atomic<BOOL> m_bStarved{FALSE};
  int m_nRunState = 0;
  BOOL m_bPlaying = FALSE;
  BOOL m_bRecordPending = FALSE;
  BOOL m_bPreRolled = FALSE;
  BOOL m_bFinalStop = FALSE;
  BOOL m_bPreviewOpen = FALSE;
  BOOL m_bStopping = FALSE;
  long m_lReservedPreview = 0;
  BOOL m_bStartedByPreview = FALSE;
  int m_nPreviewNesting = 0;
  int m_nBuildState = 0;
  CAudDocument* m_pDocument = nullptr;
  int m_nParamRefreshSuppressed = 0;
  RoutingMap m_map{};
  // The graph answers its offline calls through it; Terminate drops its renderers.
  COfflineRender m_offline{this};
};

class CAudFilterGraphFactory {
 public:
  // A new graph, initialised, with one reference; E_FAIL when it cannot be made. A failing
  // initialisation is left in the engine's last error.
  static HRESULT Create(IAudFilterGraph** graph);
};

// CAudEngineDocument: the engine's audio document behind the model's CAudDocument, the audio half
// of one project. It owns the audio tracks and their effect inserts by track number, the effect
// loops and masters, the virtual main buses, the transport properties, sample rate and bit depth,
// the data folder, the last audio controller values and the links to the project's automation
// document; it is bound for its whole life to one filter graph.
//
// The engine installs the model's document services (CAudDocumentServices) when it opens. Used on
// the user-interface thread; the engine's threads read it through the graph and the transport.
#pragma once

#include <atomic>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/exactcast.h"
#include "audio/base/videoobjects.h"
#include "base/kvcomptr.h"
#include "platform/mfc/cstring.h"

class ITimeConvert;
class IPitchMarkers;
struct IParamConnections;
struct IParamConnectionGroups;
struct IParamGangs;


// The automation container kinds and the connection type the bus counts look for.
KV_GUID(GUID_AudMainBusContainer, 0xB7BDD965, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(GUID_AudAuxBusContainer, 0xB7BDD964, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(GUID_AudBusCategory, 0xB7BDD966, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(GUID_AudMixConnection, 0xB7BDD95F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(GUID_AudClipContainer, 0x6FA5C1CC, 0x1C8D, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(GUID_AudPanParameter, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(IID_ISoftSynth, 0x5BBDF239, 0x3046, 0x4DAA, 0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74);

class CAudEngineDocument final : public CAudDocument {
 public:
  struct VirtualBusConfig {
    int hardwareDest = -1;
    int interleave = 2;
    CString description;
  };
  using ISoftSynthAdvise = kv::audio::ISoftSynthAdvise;

  // Null for a null graph or when any step fails; a null automation document makes a new one;
  // -1 takes the default rate or depth.
  static CAudEngineDocument* Create(IAudFilterGraph* graph, IAutomationDoc* automation, LONG sampleRate,
                                    int bitDepth);
  // A new empty document on the same graph and automation document.
  CAudEngineDocument* CreateEmpty() const;
  // Properties, buses and shared effects; not the tracks. Null on failure.
  CAudEngineDocument* CreateCopy() const;
  ~CAudEngineDocument() override;
  static CAudEngineDocument* From(CAudDocument* doc) { return ExactCast<CAudEngineDocument>(doc); }
  static const CAudEngineDocument* From(const CAudDocument* doc) { return ExactCast<const CAudEngineDocument>(doc); }

  void CopyPropsTo(CAudEngineDocument* target) const;
  void SwapPropsWith(CAudEngineDocument* other);

  // ---- tracks and effects ----
  CAudEngineTrack* GetTrack(int number, int create);
  // Refused (FALSE, nothing changes) for the track already stored under the number.
  int SetTrack(int number, CAudEngineTrack* track);
  void SetTrack(int index, CAudTrack* track) override { SetTrack(index, CAudEngineTrack::From(track)); }
  int DestroyTrack(int number) override;
  void SwapTrackDocument(int number, CAudDocument* other) override;
  void ShiftTrack(int first, int distance);
  // Refused (FALSE) when the new number is taken.
  int RenumberTrackChecked(int oldNumber, int newNumber);
  void RenumberTrack(int oldNumber, int newNumber) override { RenumberTrackChecked(oldNumber, newNumber); }
  LONG CalcDuration() const;
  const std::map<int, CAudEngineTrack*>& GetTracks() const { return m_tracks; }
  void GetTrackIndexes(CArray<int, int>& out) override;
  IFxInsert* GetFxInsert(int number, int create) override;
  int DestroyFxInsert(int number) override;
  void RenumberFxInsert(int oldNumber, int newNumber) override;
  const std::map<int, IFxInsert*>& GetFxInserts() const { return m_inserts; }
  HRESULT GetFxCount(long* count) override;
  // The most channels the track's clips hold (0 for no such track).
  int GetTrackMaxInterleave(int track) override;
  // Asked once per process of the effect factory (0 without one).
  static int GetFxLoopCount();
  static int GetFxMasterCount();
  static void ResetFxCountsForTesting();
  IFxLoop* GetFxLoop(int index) override;
  void SetFxLoop(int index, IFxLoop* loop) override;
  // Null for an index outside the masters.
  IFxMaster* GetFxMaster(int index) override;
  void SetFxMaster(int index, IFxMaster* master) override;
  IFxLoop** GetFxLoops() const { return m_loops.empty() ? nullptr : const_cast<IFxLoop**>(m_loops.data()); }
  IFxMaster** GetFxMasters() const {
    return m_masters.empty() ? nullptr : const_cast<IFxMaster**>(m_masters.data());
  }

  // ---- soft synths ----
  HRESULT AdviseSoftSynth(ISoftSynthAdvise* sink, int advise);
  HRESULT CreateSoftSynth(const char* name, IUnknown* synth, const GUID& clsid) override;
  HRESULT DestroySoftSynth(IUnknown* synth) override;
  static void NotifySoftSynthsOfInsert(CAudEngineDocument* doc, IFxInsert* insert, int created);

  // ---- virtual main buses ----
  HRESULT GetVirtualBusCount(long* count) const;
  int GetVirtualBusCount() override { return static_cast<int>(m_buses.size()); }
  HRESULT SetVirtualBusCount(int count);
  HRESULT GetVirtualBusHardwareDest(int bus, int* dest) const;
  int GetVirtualBusHardwareDest(int bus) override;
  HRESULT SetVirtualBusHardwareDestHr(int bus, int dest);
  void SetVirtualBusHardwareDest(int bus, int dest) override { SetVirtualBusHardwareDestHr(bus, dest); }
  HRESULT GetVirtualBusInterleave(int bus, int* interleave) const;
  int GetVirtualBusInterleave(int bus) override;
  HRESULT SetVirtualBusInterleaveHr(int bus, int interleave);
  void SetVirtualBusInterleave(int bus, int interleave) override { SetVirtualBusInterleaveHr(bus, interleave); }
  HRESULT GetVirtualBusDescription(int bus, CString& out) const;
  CString GetVirtualBusDescription(int bus) override;
  HRESULT SetVirtualBusDescriptionHr(int bus, const CString& text);
  void SetVirtualBusDescription(int bus, const char* text) override {
    SetVirtualBusDescriptionHr(bus, CString(text != nullptr ? text : ""));
  }
  HRESULT GetRequiredVirtualBusCount(long* count);
  HRESULT GetRequiredVirtualBusCount(int* count) override;
  HRESULT GetRequiredFxLoopCount(long* count);
  HRESULT GetRequiredFxLoopCount(int* count) override;
  static int GetMainVolCtrlNum(int bus) { return bus / 8 + 40; }
  static int GetMainVolChanNum(int bus) { return (bus % 8) * 2; }
  static int GetMainDevFromController(int controller, int channel) { return channel / 2 + controller * 8 - 320; }

  // ---- properties ----
  LONG GetNow() const;
  void SetNow(LONG now) { m_now = now; }
  void SetNowPosition(LONG sample) override { m_now = sample; }
  void SetLoop(LONG from, LONG thru) override {
    m_loopFrom = from;
    m_loopThru = thru;
  }
  LONG GetLoopFrom() const { return m_loopFrom; }
  LONG GetLoopThru() const { return m_loopThru; }
  void EnableLoopPlay(int on) { m_loopPlay = on; }
  int IsLoopPlayEnabled() const { return m_loopPlay; }
  void SetAutoPunchRange(LONG in, LONG out) {
    m_punchIn = in;
    m_punchOut = out;
  }
  void SetPunchIn(LONG sample) override { m_punchIn = sample; }
  void SetPunchOut(LONG sample) override { m_punchOut = sample; }
  LONG GetPunchInSample() const { return m_punchIn; }
  LONG GetPunchOutSample() const { return m_punchOut; }
  void SetPunchEnabled(int on) override { m_autoPunch = on; }
  int GetAutoPunch() const { return m_autoPunch; }
  void SetFramesPerFoot(int frames) { m_framesPerFoot = frames; }
  int GetFramesPerFoot() const { return m_framesPerFoot; }
  void SetEQAutoPatch(int on) override { m_eqAutoPatch = on; }
  int GetEQAutoPatch() const override { return m_eqAutoPatch; }
  void SetStarved(int starved);
  int IsStarved() const { return m_starved != m_starvedAck ? TRUE : FALSE; }
  // A period the output played silence because the audio thread came late; the play goes on, so
  // the document is not starved by it.
  void CountDropout() { m_dropouts.fetch_add(1, std::memory_order_relaxed); }
  // What the dropout check compares: the starvations and the dropouts played through.
  unsigned GetStarved() const { return m_starved + m_dropouts.load(std::memory_order_relaxed); }
  int HasSoloTracks() const { return m_hasSolo; }
  int ScanForSoloTracks() override;
  std::map<int, int>& GetCtrlValDict() { return m_ctrlValues; }
  void SetCurrentCtrlValue(int channel, int controller, int value) override;
  int GetCurrentCtrlValue(int channel, int controller) const override;
  IUnknown* GetMixAutomation() const { return m_mixAutomation; }

  // ---- format ----
  int GetSampleRate() const override { return static_cast<int>(m_sampleRate); }
  int GetBitDepth() const override { return m_bitDepth; }
  BOOL SetSampleRate(int rate, int force) override;
  BOOL SetBitDepth(int bits, int force) override;
  BOOL QuerySampleRate(LONG rate) const;
  static LONG GetDefaultSampleRate();
  static int GetDefaultBitDepth();

  // ---- files ----
  // FALSE when the folder is missing and the user cancels the folder picker.
  BOOL SetDataPath(const CString& path);
  CString GetDataPath() const { return m_dataPath; }
  HRESULT MakeTempName(CString& out, const char* extension, const char* folder, const char* prefix) override;

  // ---- video ----
  CVideoTrack& GetVideoTrack() { return *TheVideoPlayer().GetVideoTrack(this); }
  CVideoGraph* GetVideoGraph() const { return m_videoGraph; }
  CVideoGraph* GetThumbnailGraph() const { return m_thumbGraph; }
  int IsSharedVideoGraph() const { return !m_ownsVideoGraph; }
  int IsSharedThumbnailGraph() const { return !m_ownsThumbGraph; }
  // With old, the previous graph is handed back; without, an owned previous graph is deleted.
  void SetVideoGraph(CVideoGraph* graph, int owns, CVideoGraph** old = nullptr) {
    SwapGraph(m_videoGraph, m_ownsVideoGraph, graph, owns, old);
  }
  void SetThumbnailGraph(CVideoGraph* graph, int owns, CVideoGraph** old = nullptr) {
    SwapGraph(m_thumbGraph, m_ownsThumbGraph, graph, owns, old);
  }

  // ---- links ----
  void SetTimeConverter(ITimeConvert* converter);
  ITimeConvert* GetTimeConverter() const override { return m_timeConverter; }
  void SetPitchMarkers(IPitchMarkers* markers);
  IPitchMarkers* GetPitchMarkers() const { return m_pitchMarkers; }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(m_graph); }
  long InvalidateFilterGraph();
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override;
  HRESULT GetAutomationDocument(IAutomationDoc** out) const;
  HRESULT GetParamConnections(IParamConnections** out) const;
  HRESULT GetParamConnectionGroups(IParamConnectionGroups** out) const;
  HRESULT GetParamGangs(IParamGangs** out) const;

 private:
  CAudEngineDocument() = default;
  CAudEngineDocument(const CAudEngineDocument&) = delete;
  CAudEngineDocument& operator=(const CAudEngineDocument&) = delete;
  HRESULT LinkAutomation(IAutomationDoc* automation);
  // Highest i below count whose bus container (kind) holds a mixer connection; hr of the searches.
  HRESULT RaiseByAutomation(const GUID& container, int count, long* value) const;
  void BindTrack(int number, CAudEngineTrack* track);
  // Keeps m_trackIndex in step with m_tracks for one number (null: none).
  void IndexTrack(int number, CAudEngineTrack* track);
  static void SwapGraph(CVideoGraph*& field, int& owned, CVideoGraph* graph, int owns, CVideoGraph** old);

  IAudFilterGraph* m_graph = nullptr;
  std::map<int, CAudEngineTrack*> m_tracks;
  // The tracks numbered 0 .. kIndexedTracks - 1 by number, for the audio pass's lookups of every
  // track in every block (the map's walk was a string of cache misses).
  static constexpr int kIndexedTracks = 4096;
  std::vector<CAudEngineTrack*> m_trackIndex;
  std::map<int, IFxInsert*> m_inserts;
  std::vector<IFxLoop*> m_loops;
  std::vector<IFxMaster*> m_masters;
  IUnknown* m_mixAutomation = nullptr;
  LONG m_now = 0;
  LONG m_loopFrom = -1;
  LONG m_loopThru = -1;
  LONG m_punchIn = -1;
  LONG m_punchOut = -1;
  int m_autoPunch = 0;
  LONG m_sampleRate = -1;
  int m_bitDepth = -1;
  int m_rateFixed = 0;
  int m_depthFixed = 0;
  std::map<int, int> m_ctrlValues;
  int m_hasSolo = 0;
  CString m_dataPath;
  int m_loopPlay = 0;
  int m_framesPerFoot = 16;
  unsigned m_starved = 0;
  unsigned m_starvedAck = 0;
  std::atomic<unsigned> m_dropouts{0};
  int m_eqAutoPatch = 0;
  std::vector<VirtualBusConfig> m_buses;
  ITimeConvert* m_timeConverter = nullptr;
  IPitchMarkers* m_pitchMarkers = nullptr;
  std::set<ISoftSynthAdvise*> m_sinks;
  IParamConnections* m_connections = nullptr;
  IParamConnectionGroups* m_groups = nullptr;
  IParamGangs* m_gangs = nullptr;
  CVideoGraph* m_videoGraph = nullptr;
  int m_ownsVideoGraph = 0;
  CVideoGraph* m_thumbGraph = nullptr;
  int m_ownsThumbGraph = 0;
};

namespace kv::audio {
// One name for a new file that does not exist yet, reserved by creating it exclusively: folder,
// "/", prefix, the base-36 id of the time and a process-wide try counter, ".", extension. S_OK, or
// AUDERR_FILEOPEN after five names in use (out then holds the last one tried), or the failure of
// the creation.
HRESULT MakeUniqueFileName(const char* folder, const char* prefix, const char* extension, std::string* out);

// The model's document services over engine documents, installed while the engine is open.
IAudDocumentServices& EngineDocumentServices();
}  // namespace kv::audio

// CAudParamCollection: the engine's parameter collection (see IAudParamCollection). One engine
// parameter connection per parameter in the document's automation, the values and envelopes in a
// CAutoTrack, the gains of a volume/pan/mute triple and their per-sample ramps for the mixers.
// Aggregated by the mixer filters; a clip owns one of its own.
//
// Structural changes (adding, removing all) raise the busy count and wait until per-block calls
// already inside have left, so the audio thread never sees a track being replaced or grown.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "audio/mix/audparamcollection.h"
#include "audio/mix/autotrack.h"
#include "platform/media/baseclasses.h"
#include "platform/media/mediaparams.h"

class CMixerGraph;

// A main bus's stereo/mono switch: 1.0 stereo, 0.0 mono.
KV_GUID(GUID_ParamMonoSwitch, 0x03EEC842, 0x853D, 0x47FE, 0x9D, 0x50, 0x31, 0x76, 0x27, 0xA9, 0xB9, 0x31);

class IAutomationDoc;
struct IParamConnectionGroup;
struct IParamConnectionGroupStamp;

namespace kv::audio {

// The taper kind of a parameter type: linear for pans, switch for the automated mute, fader else.
std::int32_t TaperKindOf(const GUID& parameterType);

class CAudParamCollection : public CUnknown,
                            public IAudParamCollection,
                            public IMediaParams,
                            public IMediaParamInfo,
                            public IMediaParamsCapture,
                            public CAutoTrackHost {
 public:
  // A counted collection (through IAudParamCollection; the outer object's count when aggregated).
  static HRESULT Create(IUnknown* outer, CAudDocument* document, IAudParamCollection** out);

  CAudParamCollection(IUnknown* outer, CAudDocument* document);
  ~CAudParamCollection() override;
  // A mixer's collection reads the document its graph plays now: a graph keeps its mixers from
  // one document to the next, and the one they were made with may be gone.
  void FollowGraphDocument(CMixerGraph* graph) { m_graph = graph; }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // IAudParamCollection
  HRESULT AddParam(const char* name, double neutralValue, const GUID* connectionType, const GUID* containerKind,
                   int containerNumber, const GUID* containerGuid, const GUID* category, const GUID* categoryClsid,
                   const GUID* parameterType, const char* parameterName, DWORD parameterNumber) override;
  HRESULT RemoveAllParams() override;
  HRESULT SetSampleTime(LONGLONG time, BOOL relative) override;
  BOOL IsParamFixed(DWORD index) override;
  HRESULT GetChannelGains(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw, double* left,
                          double* right) override;
  HRESULT GetChannelGainSlopes(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw, double* slopeLeft,
                               double* slopeRight, double* curveLeft, double* curveRight, int frames) override;
  BOOL IsParamSteady(DWORD index) override;
  // GetChannelGains and GetChannelGainSlopes answered together: one call, each parameter read once.
  struct GainRamp {
    double gain[2] = {0.0, 0.0};
    double slope[2] = {0.0, 0.0};
    double curve[2] = {0.0, 0.0};
  };
  HRESULT GetChannelGainRamp(int volIndex, int panIndex, int muteIndex, BOOL balanceLaw, int frames, GainRamp* out);
  // Held by a mixer over one block's segments: one call in progress for all its gain reads, and
  // the kept offsets and gains its own unless another reader has them.
  class BlockCall {
   public:
    explicit BlockCall(CAudParamCollection* c);
    ~BlockCall();
    BlockCall(const BlockCall&) = delete;
    BlockCall& operator=(const BlockCall&) = delete;

   private:
    friend class CAudParamCollection;
    CAudParamCollection* m_c;
    bool m_busy;
    bool m_kept;
  };
  HRESULT GetChannelGainRamp(const BlockCall& call, int volIndex, int panIndex, int muteIndex, BOOL balanceLaw,
                             int frames, GainRamp* out);
  int GetLastChangeTime() override;
  int GetNextChangeTime() override;
  int GetSampleTime() override;
  LONG RefTimeToSample(REFERENCE_TIME time) override;

  // The aux mixer's form: the parameter number is the new parameter's index.
  HRESULT AddParam(const char* name, double neutralValue, const GUID* connectionType, const GUID* containerKind,
                   int containerNumber, const GUID* containerGuid, const GUID* category, const GUID* categoryClsid,
                   const GUID* parameterType, const char* parameterName);

  // Members for the mixers.
  HRESULT FindContainerParams(const GUID* containerKind, int containerNumber, DWORD* first);
  // Changes whenever a parameter is added, all are removed or one moves to another container: an
  // answer of FindContainerParams stays good while this stays the same.
  unsigned GetLayoutVersion() const { return m_layout.load(std::memory_order_acquire); }
  HRESULT BindParam(DWORD index);
  HRESULT UnbindParam(DWORD index);
  HRESULT MoveParamToContainer(DWORD index, int containerNumber);
  HRESULT UnbindOrphanedParams();
  HRESULT RebuildChangeIndex();
  int GetParamCount() const { return static_cast<int>(m_connections.size()); }
  // Told of each value set on a parameter (not envelopes), on the setting thread, once stored.
  // Set before the first parameter is added and kept for the collection's life.
  using ValueObserver = std::function<void(DWORD index, double value)>;
  void SetValueObserver(ValueObserver observer) { m_observer = std::move(observer); }
  IParamConnection* GetConnection(int index) { return m_connections[static_cast<size_t>(index)]; }

  // IMediaParams
  HRESULT GetParam(DWORD index, MP_DATA* value) override;
  HRESULT SetParam(DWORD index, MP_DATA value) override;
  HRESULT AddEnvelope(DWORD index, DWORD cSegments, MP_ENVELOPE_SEGMENT* segments) override;
  HRESULT FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override;
  HRESULT SetTimeFormat(GUID format, MP_TIMEDATA data) override;

  // IMediaParamInfo
  HRESULT GetParamCount(DWORD* count) override;
  HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) override;
  HRESULT GetParamText(DWORD index, WCHAR** text) override;
  HRESULT GetNumTimeFormats(DWORD* count) override;
  HRESULT GetSupportedTimeFormat(DWORD index, GUID* format) override;
  HRESULT GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* data) override;

  // IMediaParamsCapture
  HRESULT BeginCapture(DWORD index, REFERENCE_TIME rt, DWORD flags) override;
  HRESULT EndCapture(DWORD index, REFERENCE_TIME rt, DWORD flags) override;

  // CAutoTrackHost
  LONG GetPosition() override { return 0; }
  LONG GetSampleRate() override;

 private:
  // Counts a call in progress; `busy` when a structural change holds the collection.
  class Call {
   public:
    explicit Call(CAudParamCollection* c);
    ~Call();
    bool busy;

   private:
    CAudParamCollection* m_c;
  };
  // Raises busy and waits until calls already inside have left.
  void EnterBusy();
  void LeaveBusy();
  bool ValidIndex(int index) const { return index >= 0 && index < static_cast<int>(m_connections.size()); }
  // The group's offset of a connection; `fallback` without group or offset. `cached`: the caller
  // holds m_offsetsInUse, so the kept offset serves while neither stamp moved.
  double GroupOffset(int index, double fallback, bool cached);
  double ReadGroupOffset(int index, double fallback);
  void ForgetOffsets();
  static double MapPan(double p, double offset);
  bool ValidGainIndices(int volIndex, int panIndex, int muteIndex) const;
  // Both answers of a triple, inside a call; slopes over `frames`.
  // `kept`: the caller holds m_offsetsInUse (TakeKept).
  void ReadGainRamp(int volIndex, int panIndex, int muteIndex, bool balanceLaw, int frames, bool kept,
                    GainRamp* out);
  bool TakeKept() { return !m_offsetsInUse.exchange(true, std::memory_order_acquire); }
  void LeaveKept(bool taken) {
    if (taken) m_offsetsInUse.store(false, std::memory_order_release);
  }
  void ComputeGainRamp(int volIndex, int panIndex, int muteIndex, bool balanceLaw, int frames, bool cached,
                       GainRamp* out);
  bool TripleIdle(int volIndex, int panIndex, int muteIndex);
  HRESULT AddParamImpl(const char* name, double neutralValue, const GUID* connectionType, const GUID* containerKind,
                       int containerNumber, const GUID* containerGuid, const GUID* category,
                       const GUID* categoryClsid, const GUID* parameterType, const char* parameterName,
                       DWORD parameterNumber, bool numberIsIndex);

  // A parameter's container kind and the document's handle for it.
  struct Slot {
    GUID kind = GUID_NULL;
    INT handle = static_cast<INT>(0x80000000u);
  };
  static Slot SlotOf(IParamConnection* connection);

  CAudDocument* Document() const;
  CAudDocument* m_document;
  CMixerGraph* m_graph = nullptr;
  std::vector<Slot> m_slots;
  std::atomic<size_t> m_findHint{0};  // where the last search ended
  std::unique_ptr<CAutoTrack> m_track;
  std::vector<IParamConnection*> m_connections;
  // Per parameter: the group last found and its offset, good while the connection's group stamp
  // and the group's change stamp stay as they were then.
  struct KeptOffset {
    bool valid = false;
    bool has = false;
    unsigned connectionStamp = 0;
    ULONG groupStamp = 0;
    double offset = 0.0;
    IParamConnectionGroup* group = nullptr;       // counted
    IParamConnectionGroupStamp* stamp = nullptr;  // counted; null when the group keeps none
    // The gains of the triple whose first parameter this is, while its parameters stand idle,
    // none changed and the offsets stay.
    struct {
      bool valid = false;
      int vol = -1, pan = -1, mute = -1;
      bool balance = false;
      std::uint32_t changes = 0;
      double volOffset = 0.0, panOffset = 0.0;
      GainRamp ramp;
    } gains;
  };
  std::vector<KeptOffset> m_offsets;
  std::atomic<bool> m_offsetsInUse{false};
  std::atomic<int> m_busy{0};
  std::atomic<int> m_calls{0};
  std::atomic<unsigned> m_layout{0};
  ValueObserver m_observer;
};

}  // namespace kv::audio

// The host of MIDI effect plug-ins: the installed effects and soft synths as their registration
// lists them, the chain of effects of one track (CMidiFxChain) inside its insert (CMidiFxInsert),
// and the host context (CMidiFxContext) through which a plug-in reads the sequence's maps, the
// instrument definitions' name lists and the selection, asks for input pulses and makes private
// MIDI documents.
//
// Chains change on the user-interface thread while the play and input threads run their effects:
// a reader enters the chain (CMidiFxChain::Reader) and works on an immutable snapshot of its
// effects, which a change replaces whole; a removed effect is disconnected and released only after
// every reader has left the snapshot that held it. Readers take no lock and allocate nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "midi/mvx/mvx.h"
#include "platform/win/types.h"

class CNameList;
class CSeq;

namespace kv::midi {
// Where the installed MIDI effects and soft synths are registered.
inline constexpr const char* kMidiFilterKey = "Software\\Korvanta Music Software\\MIDI Filters";
inline constexpr const char* kSoftSynthKey = "MvxSoftSynths";
// How many MIDI effects one sequence may hold in all its chains while the engine was opened
// without a limit of its own (its second open value).
inline constexpr int kMidiFxLimit = 4;

// Installs the engine's effect host as the sequence's seam (SetMidiFxFactory) / removes it.
void InstallMidiFxFactory();
void RemoveMidiFxFactory();
}  // namespace kv::midi

// ---- registry --------------------------------------------------------------------------------------

int GetMidiFilterCount();
BOOL GetMidiFilterClsid(int index, CLSID* clsid);
// The class's display name (the default value of its class key); FALSE when it has none or the
// buffer takes nothing.
BOOL GetPlugInDisplayName(REFCLSID clsid, char* buffer, int size);
int GetMvxSoftSynthCount();
// Each of the last three may be null (not asked for); the texts come from CoTaskMemAlloc and the
// caller frees them, also those read before a failure. S_FALSE without the soft-synth key.
HRESULT GetMvxSoftSynthInfo(int index, CLSID* clsid, char** description, char** helpFile, DWORD* helpTopic);
// A REG_SZ value of at most 259 characters as a CoTaskMemAlloc copy; E_FAIL when missing, of
// another type or too long.
HRESULT ReadRegStringAlloc(HKEY key, const char* name, char** text);
// Whether the class is listed under the MIDI effect key.
BOOL IsRegisteredMidiFilter(REFCLSID clsid);

// ---- host context ----------------------------------------------------------------------------------

class CMidiFxContext final : public IMvxTempoMap,
                             public IMvxMeterMap,
                             public IMvxKeySigMap,
                             public IMvxInstruments,
                             public IMvxSelection,
                             public IMvxInputPulse,
                             public IMvxDocumentFactory {
 public:
  // Stored unchanged; the chains and sequences give no selection.
  CMidiFxContext(CSeq* seq, LONG selection, LONG from, LONG thru, LONG firstEvent, LONG lastEvent, LONG lastEnd);

  // A new context with one reference, known to the sequence so its destruction detaches it;
  // null when memory is exhausted.
  static CMidiFxContext* Create(CSeq* seq, LONG selection = 0, LONG from = 0, LONG thru = 0, LONG firstEvent = 0,
                                LONG lastEvent = 0, LONG lastEnd = 0);
  // Every context of the sequence stops reading it: the map getters answer E_FAIL, counts 0.
  static void DetachAll(CSeq* seq);

  IUnknown* GetUnknown() { return static_cast<IMvxTempoMap*>(this); }
  CSeq* GetSeq() const { return m_pSeq.load(); }
  LONG GetPulseCount() const { return m_nPulses; }

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  LONG TicksToMillis(LONG ticks) override;
  LONG MillisToTicks(LONG milliseconds) override;
  LONG GetTimebase() override { return 960; }
  LONG FindTempoIndex(LONG ticks) override;
  LONG GetTempoCount() override;
  HRESULT GetTempoEntry(LONG index, LONG* ticks, LONG* tempo) override;

  HRESULT TicksToMBT(LONG ticks, LONG* measure, LONG* beat, LONG* tick) override;
  LONG MBTToTicks(LONG measure, LONG beat, LONG tick) override;
  LONG FindMeterIndex(LONG ticks) override;
  LONG GetMeterCount() override;
  HRESULT GetMeterEntry(LONG index, LONG* ticks, LONG* beats, LONG* unit) override;

  LONG FindKeySigIndex(LONG ticks) override;
  LONG GetKeySigCount() override;
  HRESULT GetKeySigEntry(LONG index, LONG* ticks, LONG* key) override;

  HRESULT GetPatchNameLists(IMvxNameListSet** set) override;
  HRESULT GetNoteNameLists(IMvxNameListSet** set) override;
  HRESULT GetControllerNameLists(IMvxNameListSet** set) override;

  LONG GetFrom() override { return m_values[0]; }
  LONG GetThru() override { return m_values[1]; }
  LONG GetFirstEventTime() override { return m_values[2]; }
  LONG GetLastEventTime() override { return m_values[3]; }
  LONG GetLastEventEnd() override { return m_values[4]; }

  HRESULT GetPulsePeriod(LONG* milliseconds) override;
  HRESULT BeginPulse() override;
  HRESULT EndPulse() override;

  HRESULT CreateDocument(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT Lock(BOOL) override { return E_NOTIMPL; }

 private:
  ~CMidiFxContext();

  std::atomic<LONG> m_refs{1};
  std::atomic<CSeq*> m_pSeq;
  LONG m_selection;
  LONG m_values[5];
  std::mutex m_pulseLock;
  LONG m_nPulses = 0;
};

// A plug-in's view of one of the instrument definitions' sets of name lists.
class CIMvxNameListSet final : public IMvxNameListSet {
 public:
  explicit CIMvxNameListSet(const void* set) : m_set(set) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetNameList(LONG index, IMvxNameList** list) override;

 private:
  ~CIMvxNameListSet() = default;
  std::atomic<LONG> m_refs{1};
  const void* m_set;  // a CNameListSet of the definitions, not owned
};

// A plug-in's view of one name list; holds a reference of the list.
class CIMvxNameList final : public IMvxNameList {
 public:
  explicit CIMvxNameList(CNameList* list);
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override;
  HRESULT GetTitle(char* text, LONG size) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetName(LONG number, char* text, LONG size) override;

 private:
  ~CIMvxNameList();
  std::atomic<LONG> m_refs{1};
  CNameList* m_list;
};

// ---- chain and insert ------------------------------------------------------------------------------

class CMidiFxChain final : public IFxChain {
 public:
  // The effects as one reader sees them.
  struct Snapshot {
    int count = 0;
    IMvxEventFilter* const* effects = nullptr;
  };

  // Enters the chain for one pass over its effects; the snapshot stays valid until it goes.
  class Reader {
   public:
    explicit Reader(const CMidiFxChain* chain);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    const Snapshot& Get() const { return *m_snapshot; }

   private:
    const CMidiFxChain* m_chain;
    int m_side;
    const Snapshot* m_snapshot;
  };

  explicit CMidiFxChain(CSeq* seq);
  ~CMidiFxChain();
  CMidiFxChain(const CMidiFxChain&) = delete;
  CMidiFxChain& operator=(const CMidiFxChain&) = delete;

  int GetCount() override;
  HRESULT Insert(int index, FxInfo* info) override;
  BOOL Remove(int index) override;
  BOOL GetEffectInfo(int index, FxInfo* info) override;
  BOOL GetEffect(int index, IUnknown** effect) override;
  BOOL Move(int from, IFxChain* dest, int to) override;
  void RemoveAll() override;
  HRESULT SetParamsBound(BOOL) override { return 0; }
  BOOL GetBypass() override { return 0; }
  void SetBypass(BOOL) override {}
  void TearDownGraph() override {}
  void SetDocument(CAudDocument*) override {}
  CAudDocument* GetDocument() override { return nullptr; }
  // Takes the effect as it stands: no reference, no count, no connection.
  BOOL AttachEffect(int index, IUnknown* effect) override;
  int GetTag() override { return 0; }
  void SetTag(int) override {}
  HRESULT GetEffectBypass(int, BOOL* out) override {
    if (out != nullptr) *out = FALSE;
    return 0;
  }
  HRESULT SetEffectBypass(int, BOOL) override { return S_OK; }
  HRESULT GetPlaybackInterleaveMode(int*) override { return E_NOTIMPL; }
  HRESULT SetPlaybackInterleaveMode(int) override { return E_NOTIMPL; }
  HRESULT GetPlaybackInterleave(int*) override { return E_NOTIMPL; }
  HRESULT SetPlaybackInterleave(int) override { return E_NOTIMPL; }
  HRESULT SetUserInterleaveMode(int, BOOL) override { return E_NOTIMPL; }

  // The receiving side of a move between MIDI chains.
  BOOL InsertEffect(int index, IMvxEventFilter* effect);
  // E_ACCESSDENIED when the sequence holds as many MIDI effects as it may.
  HRESULT CheckLimit();
  // The effect with a new reference; FALSE for a bad index.
  BOOL GetFilterAt(int index, IMvxEventFilter** effect);
  CMidiFxContext* GetContext() const { return m_pContext; }

 private:
  friend class Reader;
  // Publishes the list as the new snapshot and waits until no reader holds the old one.
  void Publish(std::vector<IMvxEventFilter*> effects);
  std::vector<IMvxEventFilter*> Current() const;

  CSeq* m_pSeq;
  CMidiFxContext* m_pContext;
  std::mutex m_writeLock;  // changes come one at a time
  struct Published {
    Snapshot view;
    std::vector<IMvxEventFilter*> effects;
  };
  std::atomic<const Published*> m_current;
  mutable std::atomic<int> m_side{0};
  mutable std::atomic<int> m_readers[2] = {0, 0};
};

class CMidiFxInsert final : public IFxInsert {
 public:
  explicit CMidiFxInsert(CSeq* seq) : m_chain(seq) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override;
  IFxChain* GetFxChain() override { return &m_chain; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  // The owner's value: stored and handed back, not used by the insert.
  void SetTrack(int value) override { m_owner = value; }
  int GetTrack() override { return m_owner; }
  CMidiFxChain& Chain() { return m_chain; }

 private:
  ~CMidiFxInsert() = default;
  std::atomic<LONG> m_refs{1};
  int m_owner = 0;
  CMidiFxChain m_chain;
};

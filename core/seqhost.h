// The MIDI engine's objects that a sequence creates and holds for its whole life: the MIDI
// automation host (shared between a sequence and the working sequences made from it), the MIDI
// effect host context handed to its soft synths and the MIDI effect insert of a track index (both
// made through the engine's effect factory), and the MIDI output of one soft synth; and the
// transport control the sequence uses when it is created (make it the active sequence) and when a
// soft synth goes away (count the hardware output ports).
//
// The MIDI engine installs its factories and the transport control when it starts; until then,
// and in tests that install nothing, there are no hardware ports, making a sequence active goes
// nowhere, contexts offer no services and inserts have no chain. Reference counts are
// interlocked; everything else runs on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "audio/mix/fxinsert.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/connection_services.h"
#include "core/midiecho.h"
#include "core/midioutdev.h"
#include "core/mvxqueue.h"
#include "core/mvxsoftsynth.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CSeq;
class CTrack;
class IInstrument;

namespace kv::midi {

// A COM object whose only interface is IUnknown; deleted with its last reference.
class RefCountedUnknown : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  virtual ~RefCountedUnknown() = default;

 private:
  std::atomic<LONG> m_refs{0};
};

}  // namespace kv::midi

class CMidiInConnection;
class CMidiInConnectionMgr;
class CRemoteSyncMidiConnection;
class CTrackMidiOutConnection;
class CMidiEventQueue;

// The control-surface bank: nine strips, each with a two-way remote-sync connection, three
// input connections and a track output connection. Strips 1 to 8 serve the tracks base - 1 to
// base + 6, strip 9 the hidden track 2047.
struct CSurfaceBank {
  static constexpr int kStrips = 9;
  CRemoteSyncMidiConnection* remoteSync[kStrips] = {};
  CMidiInConnection* firstInput[kStrips] = {};
  CMidiInConnection* secondInput[kStrips] = {};
  CMidiInConnection* thirdInput[kStrips] = {};
  CTrackMidiOutConnection* output[kStrips] = {};
  std::int32_t surfaceState = 0;
  std::int32_t baseTrack = 0;
};

// The sequence's MIDI automation host: shared by a sequence and the sequences made from it with
// CSeq::New and CSeq::Clone. It owns the sequence's MIDI input dispatcher and remote-control
// list and keeps the automation document its connections bind to (the first one given stays).
// The MIDI engine makes it (CreateMidiAutomationHost) with its dispatcher and, on demand, the
// control-surface bank; without the engine a host has neither.
class CMidiAutomationHost {
 public:
  ULONG AddRef() { return static_cast<ULONG>(++m_refs); }
  ULONG Release() {
    const LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // No reference added; null while the host has none.
  IAutomationDoc* GetAutomationDocument() const { return m_automation.Get(); }
  // The first document given stays; later ones are ignored.
  void SetAutomationDocument(IAutomationDoc* document) {
    if (!m_automation && document != nullptr) m_automation = document;
  }
  // Owned, not add-referenced; the dispatcher is null without the MIDI engine.
  CMidiInConnectionMgr* GetDispatcher() const { return m_pDispatcher; }
  CRemoteControlMgr* GetRemoteControlMgr() const { return m_pRemoteControl; }

  // The bank, made on first demand; null when it cannot be made (or without the engine).
  virtual CSurfaceBank* GetSurfaceBank() { return nullptr; }
  // Playback pump, on the play thread: the strip that serves the track renders its envelope for
  // the ticks [from, to) into the queue. S_FALSE without a bank or for a track no strip serves.
  virtual HRESULT RenderSurfaceStrip(int trackId, LONG from, LONG to, CMidiEventQueue* queue) {
    (void)trackId, (void)from, (void)to, (void)queue;
    return S_FALSE;
  }
  // Whether some strip may serve a track now: without, RenderSurfaceStrip renders nothing.
  virtual bool HasSurfaceStrips() { return false; }
  // Each strip's output connection sends its current value again.
  virtual void RefreshSurfaceOutputs() {}
  // The transport stopped: punched strip inputs are punched out. S_FALSE without a bank.
  virtual HRESULT PunchOutSurfaceInputs() { return S_FALSE; }

  // A host of its own without dispatcher or bank: the sequence's host while no MIDI engine is
  // installed. Null when memory is exhausted.
  static CMidiAutomationHost* CreatePlain() {
    auto* host = new (std::nothrow) CMidiAutomationHost();
    if (host == nullptr) return nullptr;
    if (host->m_pRemoteControl == nullptr) {
      delete host;
      return nullptr;
    }
    host->AddRef();
    return host;
  }

 protected:
  CMidiAutomationHost() : m_pRemoteControl(new (std::nothrow) CRemoteControlMgr()) {}
  // The engine's host deletes its bank and dispatcher first; then the document goes and the
  // remote-control list.
  virtual ~CMidiAutomationHost() {
    m_automation = nullptr;
    delete m_pRemoteControl;
  }
  CMidiAutomationHost(const CMidiAutomationHost&) = delete;
  CMidiAutomationHost& operator=(const CMidiAutomationHost&) = delete;

  CMidiInConnectionMgr* m_pDispatcher = nullptr;  // owned by the engine's host

 private:
  std::atomic<LONG> m_refs{0};
  KVComPtr<IAutomationDoc> m_automation;
  CRemoteControlMgr* m_pRemoteControl;
};

// The sequence's host with one reference: the MIDI engine's (dispatcher, remote-control list)
// when installed, else a plain one. E_POINTER for a null out; E_FAIL when it cannot be made.
inline HRESULT CreateMidiAutomationHost(CMidiAutomationHost** ppHost) {
  if (ppHost == nullptr) return E_POINTER;
  *ppHost = nullptr;
  if (kv::midi::IMidiConnectionFactory* factory = kv::midi::MidiConnectionFactory()) {
    return factory->CreateAutomationHost(ppHost);
  }
  *ppHost = CMidiAutomationHost::CreatePlain();
  return *ppHost != nullptr ? S_OK : E_FAIL;
}

namespace kv::midi {

// The MIDI engine's effect host as the sequence reaches it: host contexts, the MIDI effect insert
// of a track with its chain, and the instrument of a soft-synth output. The engine installs it
// when it starts (SetMidiFxFactory); without it a sequence's context offers no services and its
// inserts have no chain.
class IMidiFxFactory {
 public:
  virtual ~IMidiFxFactory() = default;
  // A new context with one reference (its IUnknown identity); null on failure. With a selection,
  // values holds from, thru, the first and last event times and the latest event end.
  virtual IUnknown* CreateContext(CSeq* seq, BOOL selection, const LONG* values) = 0;
  // A new insert with one reference; null on failure.
  virtual IFxInsert* CreateInsert(CSeq* seq) = 0;
  // The sequence is going: every context made for it stops reading it.
  virtual void DetachContexts(CSeq* seq) = 0;
  // The instrument of a soft-synth output, owned by the output; null on failure.
  virtual IInstrument* CreateSoftInstrument(const char* name, IUnknown* synth) = 0;
  virtual void DestroySoftInstrument(IInstrument* instrument) = 0;
};

namespace detail {
inline std::atomic<IMidiFxFactory*> g_midiFxFactory{nullptr};

// The insert of a sequence while no engine is installed: it keeps its values, it has no chain.
class PlainFxInsert final : public IFxInsert {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  IFxChain* GetFxChain() override { return nullptr; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  void SetTrack(int value) override { m_value = value; }
  int GetTrack() override { return m_value; }

 private:
  ~PlainFxInsert() = default;
  std::atomic<LONG> m_refs{0};
  int m_value = 0;
};
}  // namespace detail

inline IMidiFxFactory* MidiFxFactory() { return detail::g_midiFxFactory.load(std::memory_order_acquire); }
// Null: back to no engine. The factory must outlive its installation.
inline void SetMidiFxFactory(IMidiFxFactory* factory) {
  detail::g_midiFxFactory.store(factory, std::memory_order_release);
}

// The sequence's own context with one reference; null when it cannot be made.
inline IUnknown* CreateMidiFxContext(CSeq* seq) {
  if (IMidiFxFactory* factory = MidiFxFactory()) return factory->CreateContext(seq, FALSE, nullptr);
  auto* plain = new (std::nothrow) RefCountedUnknown();
  if (plain != nullptr) plain->AddRef();
  return plain;
}

// A new insert for the sequence with one reference; null when it cannot be made.
inline IFxInsert* CreateMidiFxInsert(CSeq* seq) {
  if (IMidiFxFactory* factory = MidiFxFactory()) return factory->CreateInsert(seq);
  auto* plain = new (std::nothrow) detail::PlainFxInsert();
  if (plain != nullptr) plain->AddRef();
  return plain;
}

}  // namespace kv::midi

// CMidiOutSoftware: the MIDI output device of one soft synth of the sequence's audio document.
// Open and close only flip its flag; a short message goes to the synth's PlayInput in a data
// queue of its own per call, so sends from the main, play and input threads never share one.
// Messages to a synth without ISoftSynthMidi are accepted and dropped.
class CMidiOutSoftware final : public CMidiOutDev {
 public:
  // Keeps a reference to the synth; its class id stands for the values describing it.
  CMidiOutSoftware(const char* name, IUnknown* synth, const GUID& clsid) : m_synth(synth), m_clsid(clsid) {
    m_name = name != nullptr ? name : "";
    m_nDeviceNumber = 0;
    if (kv::midi::IMidiFxFactory* factory = kv::midi::MidiFxFactory()) {
      m_pInstrument = factory->CreateSoftInstrument(m_name.c_str(), synth);
      m_pFactory = factory;
    }
  }
  ~CMidiOutSoftware() override {
    Close();
    if (m_pFactory != nullptr && m_pInstrument != nullptr) m_pFactory->DestroySoftInstrument(m_pInstrument);
  }

  IUnknown* GetSynth() const { return m_synth.Get(); }
  const GUID& GetClassId() const { return m_clsid; }
  // The synth's own instrument, made by the MIDI engine; null without the engine.
  IInstrument* GetInstrument() const { return m_pInstrument; }

  BOOL IsOpen() override { return m_bOpen ? TRUE : FALSE; }
  DWORD GetCoreHandle() override { return 0; }
  int GetDeviceNumber() override { return 0; }
  BOOL Open() override {
    m_bOpen = true;
    return TRUE;
  }
  void Close() override { m_bOpen = false; }
  BOOL SendShort(DWORD message) override {
    KVComPtr<ISoftSynthMidi> midi = Query<ISoftSynthMidi>(IID_ISoftSynthMidi);
    if (!midi) return TRUE;
    CMidiDataQueue queue;
    queue.AddMessage(0, message);
    midi->PlayInput(-1, &queue);
    return TRUE;
  }
  BOOL SendLong(const BYTE*, DWORD) override { return TRUE; }
  BOOL Reset() override { return TRUE; }
  BOOL CachePatches(UINT, WORD*, UINT) override { return TRUE; }
  BOOL CacheDrumPatches(UINT, WORD*, UINT) override { return TRUE; }
  void NotifyMute(WORD trackId, BYTE muted, BYTE notMuted) override { Notify(1, trackId, muted, notMuted); }
  void NotifyKeyOffsetNow(WORD trackId, BYTE value) override { Notify(4, trackId, value, 0); }
  void NotifyKeyOffset(WORD trackId, BYTE value) override { Notify(5, trackId, value, 0); }
  void NotifyVelocityOffsetNow(WORD trackId, BYTE value) override { Notify(2, trackId, value, 0); }
  void NotifyVelocityOffset(WORD trackId, BYTE value) override { Notify(3, trackId, value, 0); }

 private:
  template <class I>
  KVComPtr<I> Query(REFIID iid) const {
    KVComPtr<I> out;
    I* raw = nullptr;
    if (m_synth && SUCCEEDED(m_synth->QueryInterface(iid, reinterpret_cast<void**>(&raw))) && raw != nullptr) {
      out = raw;
      raw->Release();
    }
    return out;
  }
  void Notify(DWORD kind, WORD trackId, BYTE first, BYTE second) {
    KVComPtr<ISoftSynthTrackNotify> notify = Query<ISoftSynthTrackNotify>(IID_ISoftSynthTrackNotify);
    if (!notify) return;
    const SoftSynthTrackRecord record{kind, trackId, first, second};
    notify->Notify(&record);
  }

  KVComPtr<IUnknown> m_synth;
  GUID m_clsid;
  IInstrument* m_pInstrument = nullptr;
  kv::midi::IMidiFxFactory* m_pFactory = nullptr;  // the one that made the instrument
  bool m_bOpen = false;
};

namespace kv::midi {

// What the sequence calls of the MIDI engine's transport and port list.
class ITransportControl {
 public:
  virtual ~ITransportControl() = default;
  // CTransport::SetActiveSeq: makes the sequence the transport's active one (null detaches).
  virtual void SetActiveSeq(CSeq* seq, int flag) = 0;
  // A sequence being destroyed: the transport lets go of it when it holds it.
  virtual void DetachSeq(CSeq* /*seq*/) {}
  // GetMidiOutDeviceCount: the number of hardware MIDI output ports.
  virtual int GetMidiOutDeviceCount() = 0;
  // GetMidiOutDevice: the hardware output device at the index modulo the count; null when
  // there is none.
  virtual CMidiOutDev* GetMidiOutDevice(int /*index*/) { return nullptr; }
  // GetPortChannelInstrument: the instrument mapped to the hardware port and channel, else the
  // default instrument; null while no instrument definitions are loaded.
  virtual IInstrument* GetPortChannelInstrument(int /*port*/, int /*channel*/) { return nullptr; }
};

namespace detail {
class NoMidiTransport : public ITransportControl {
 public:
  void SetActiveSeq(CSeq*, int) override {}
  int GetMidiOutDeviceCount() override { return 0; }
};
inline NoMidiTransport g_noMidiTransport;
inline std::atomic<ITransportControl*> g_transportControl{nullptr};
}  // namespace detail

inline ITransportControl& TransportControl() {
  ITransportControl* control = detail::g_transportControl.load(std::memory_order_acquire);
  return control != nullptr ? *control : detail::g_noMidiTransport;
}

// Null: back to no MIDI engine. The object must outlive its installation.
inline void SetTransportControl(ITransportControl* control) {
  detail::g_transportControl.store(control, std::memory_order_release);
}

}  // namespace kv::midi

// The MIDI engine's objects that a sequence creates and holds for its whole life: the MIDI
// automation host (shared between a sequence and the working sequences made from it), the MIDI
// effect host context handed to MIDI effects and soft synths, the MIDI effect slot of a track
// index, the MIDI output of one soft synth, and the soft synth's host-context interface; and the
// transport control the sequence uses when it is created (make it the active sequence) and when
// a soft synth goes away (count the hardware output ports).
//
// The MIDI engine completes these objects; what is here is what the sequence relies on. The
// transport control is installed by the MIDI engine (SetTransportControl) when it starts; until
// then, and in tests that install nothing, there are no hardware ports and making a sequence
// active goes nowhere. Reference counts are interlocked; everything else runs on the
// user-interface thread.
#pragma once

#include <atomic>
#include <new>
#include <string>

#include "audio/mix/fxinsert.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/midiecho.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CMidiOutDev;
class CSeq;
class CTrack;
class IInstrument;

// The interface a soft synth answers to take the MIDI effect host context.
KV_GUID(IID_ISoftSynthHostContext, 0x5BBDF239, 0x3046, 0x4DAA, 0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74);

class ISoftSynthHostContext : public IUnknown {
 public:
  // The synth keeps the context (adding a reference).
  virtual HRESULT SetHostContext(IUnknown* context) = 0;
  // The synth lets go of the context.
  virtual HRESULT ReleaseHostContext() = 0;

 protected:
  ~ISoftSynthHostContext() = default;
};
KV_DEFINE_IID(ISoftSynthHostContext, IID_ISoftSynthHostContext)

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

// The sequence's MIDI automation host: shared by a sequence and the sequences made from it with
// CSeq::New and CSeq::Clone; it keeps the automation document that its connections bind to.
class CMidiAutomationHost {
 public:
  // A new host with one reference; E_POINTER for a null out, E_FAIL when it cannot be made.
  static HRESULT Create(CMidiAutomationHost** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CMidiAutomationHost();
    if (*out == nullptr) return E_FAIL;
    (*out)->AddRef();
    return S_OK;
  }
  ULONG AddRef() { return static_cast<ULONG>(++m_refs); }
  ULONG Release() {
    const LONG left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // No reference added; null while the host has none.
  IAutomationDoc* GetAutomationDocument() const { return m_automation.Get(); }
  // The host keeps its own reference.
  void SetAutomationDocument(IAutomationDoc* document) { m_automation = document; }
  // Hands each fixed connection its current value again; nothing while it has no connections.
  void ResendValues() {}
  // The sequence's remote-control list, stored with the project.
  CRemoteControlMgr* GetRemoteControlMgr() { return &m_remoteControl; }

 private:
  CMidiAutomationHost() = default;
  ~CMidiAutomationHost() = default;
  CMidiAutomationHost(const CMidiAutomationHost&) = delete;
  CMidiAutomationHost& operator=(const CMidiAutomationHost&) = delete;

  std::atomic<LONG> m_refs{0};
  KVComPtr<IAutomationDoc> m_automation;
  CRemoteControlMgr m_remoteControl;
};

// The host-services object given to MIDI effects and soft synths.
class CMidiFxContext final : public kv::midi::RefCountedUnknown {
 public:
  // A new context with one reference; null when memory is exhausted.
  static CMidiFxContext* Create(CSeq* seq, CTrack* track, LONGLONG t0, LONGLONG t1, LONGLONG t2, LONGLONG t3) {
    auto* context = new (std::nothrow) CMidiFxContext(seq, track, t0, t1, t2, t3);
    if (context != nullptr) context->AddRef();
    return context;
  }
  CSeq* GetSeq() const { return m_pSeq; }
  CTrack* GetTrack() const { return m_pTrack; }
  LONGLONG GetTime(int i) const { return i >= 0 && i < 4 ? m_times[i] : 0; }

 private:
  CMidiFxContext(CSeq* seq, CTrack* track, LONGLONG t0, LONGLONG t1, LONGLONG t2, LONGLONG t3)
      : m_pSeq(seq), m_pTrack(track), m_times{t0, t1, t2, t3} {}

  CSeq* m_pSeq;
  CTrack* m_pTrack;
  LONGLONG m_times[4];
};

// The MIDI effect slot of one track index of a sequence.
class CMidiFxInsert final : public IFxInsert {
 public:
  // A new slot with one reference; null when memory is exhausted.
  static CMidiFxInsert* Create(CSeq* seq) {
    auto* insert = new (std::nothrow) CMidiFxInsert(seq);
    if (insert != nullptr) insert->AddRef();
    return insert;
  }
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
  // The slot's effect chain; null until the MIDI effect host gives it one.
  IFxChain* GetFxChain() override { return nullptr; }
  void SetState(DWORD state) override { m_state = state; }
  DWORD GetState() override { return m_state; }
  CSeq* GetSeq() const { return m_pSeq; }

 private:
  explicit CMidiFxInsert(CSeq* seq) : m_pSeq(seq) {}
  ~CMidiFxInsert() = default;

  std::atomic<LONG> m_refs{0};
  DWORD m_state = 0;
  CSeq* m_pSeq;
};

// The MIDI output device of one soft synth of the sequence's audio document.
class CMidiOutSoftware {
 public:
  // Keeps a reference to the synth.
  CMidiOutSoftware(const char* name, IUnknown* synth, const GUID& clsid)
      : m_name(name != nullptr ? name : ""), m_synth(synth), m_clsid(clsid) {}
  const char* GetName() const { return m_name.c_str(); }
  IUnknown* GetSynth() const { return m_synth.Get(); }
  const GUID& GetClassId() const { return m_clsid; }
  // The instrument definition the MIDI engine gives the synth's output (not owned); null
  // without one.
  IInstrument* GetInstrument() const { return m_pInstrument; }
  void SetInstrument(IInstrument* instrument) { m_pInstrument = instrument; }

 private:
  std::string m_name;
  KVComPtr<IUnknown> m_synth;
  GUID m_clsid;
  IInstrument* m_pInstrument = nullptr;
};

namespace kv::midi {

// What the sequence calls of the MIDI engine's transport and port list.
class ITransportControl {
 public:
  virtual ~ITransportControl() = default;
  // CTransport::SetActiveSeq: makes the sequence the transport's active one (null detaches).
  virtual void SetActiveSeq(CSeq* seq, int flag) = 0;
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

// The MIDI engine's transport control as far as the engine is built: the instrument of a port and
// channel comes from the assignment registry (else "<default>"; null while no definitions are
// loaded); there are no hardware ports yet.
class CMidiTransportControl : public detail::NoMidiTransport {
 public:
  IInstrument* GetPortChannelInstrument(int port, int channel) override;
};

}  // namespace kv::midi

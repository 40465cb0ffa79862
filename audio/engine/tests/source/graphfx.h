// Effect surroundings of the graph tests: a factory whose loops, masters and inserts hold chains
// the test fills, chains of pass-through plug-ins with real merge switches, a soft synth, and
// devices that count what the graph asks of them.
#pragma once

#include <memory>
#include <vector>

#include "audio/base/audenginedoc.h"
#include "audio/engine/filtergraph.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/mergeswitch.h"
#include "platform/media/baseclasses.h"
#include "testing/fxchain_fake.h"

namespace graphtest {

// Counted by hand; the test owns every object.
template <class Base>
class Counted : public Base {
 public:
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  long refs = 1;
};

// An effect that is nothing but an object; with synth it answers the soft-synth interface.
class FakeEffect final : public Counted<IUnknown> {
 public:
  explicit FakeEffect(bool synth) : m_synth(synth) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || (m_synth && iid == IID_ISoftSynth)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  bool m_synth;
};

class PassFilter;

class PassInput final : public CBaseInputPin {
 public:
  PassInput(PassFilter* filter, CCritSec* lock);
  // A stereo-only plug-in refuses mono.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  int channels = 0;  // accepted channel count, 0 any
  int received = 0;
};

class PassOutput final : public CBaseOutputPin {
 public:
  PassOutput(PassFilter* filter, CCritSec* lock);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
  HRESULT InitAllocator(IMemAllocator** allocator) override;
  PassFilter* owner;
};

// A plug-in that hands every sample on unchanged.
class PassFilter : public CBaseFilter {
 public:
  explicit PassFilter(CFilterGraph* graph)
      : CBaseFilter("pass", nullptr, &m_cs, GUID_NULL), m_in(this, &m_cs), m_out(this, &m_cs), m_graph(graph) {
    NonDelegatingAddRef();
  }
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }
  CCritSec m_cs;
  PassInput m_in;
  PassOutput m_out;
  CFilterGraph* m_graph;
};

inline PassInput::PassInput(PassFilter* filter, CCritSec* lock)
    : CBaseInputPin("pass in", filter, lock, nullptr, u"In") {}
inline HRESULT PassInput::CheckMediaType(const CMediaType* type) {
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->Format());
  if (wave == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  return channels == 0 || wave->nChannels == channels ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
inline HRESULT PassInput::Receive(IMediaSample* sample) {
  ++received;
  return static_cast<PassFilter*>(m_pFilter)->m_out.Deliver(sample);
}
inline PassOutput::PassOutput(PassFilter* filter, CCritSec* lock)
    : CBaseOutputPin("pass out", filter, lock, nullptr, u"Out"), owner(filter) {}
inline HRESULT PassOutput::GetMediaType(int position, CMediaType* type) {
  if (position != 0 || !owner->m_in.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  *type = owner->m_in.CurrentMediaType();
  return S_OK;
}
inline HRESULT PassOutput::InitAllocator(IMemAllocator** allocator) { return owner->m_graph->GetAllocator(allocator); }

// A buffer-matching insert that passes blocks on and records the block lengths it is told.
class BufMatchFilter final : public PassFilter, public IBufMatchNotify {
 public:
  explicit BufMatchFilter(CFilterGraph* graph) : PassFilter(graph) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IBufMatchNotify) return GetInterface(static_cast<IBufMatchNotify*>(this), ppv);
    return PassFilter::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT SetNextBlockBytes(LONG bytes) override {
    told.push_back(bytes);
    return S_OK;
  }
  std::vector<LONG> told;
};

// Makes the buffer-matching inserts of the tests and keeps them.
class BufMatchFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** ppv) override {
    auto* filter = new BufMatchFilter(graph);  // one reference, the factory's
    made.push_back(filter);
    return filter->NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ~BufMatchFactory() {
    for (auto* f : made) f->NonDelegatingRelease();
  }
  CFilterGraph* graph = nullptr;
  std::vector<BufMatchFilter*> made;
};

// A chain of effects; each plug-in effect is a pass filter behind its own merge switch.
class FakeChain final : public kvtest::ChainFake, public CFxChainFilters {
 public:
  ~FakeChain() override {
    for (auto* f : filters) f->NonDelegatingRelease();
    for (auto* s : switches) s->NonDelegatingRelease();
    if (input != nullptr) input->NonDelegatingRelease();
    if (output != nullptr) output->NonDelegatingRelease();
  }
  // One effect: a soft synth (no filter needed to route) or a pass-through plug-in.
  void AddEffect(CFilterGraph* graph, bool synth, int channels = 0) {
    effects.push_back(std::make_unique<FakeEffect>(synth));
    HRESULT hr = S_OK;
    auto* merge = new CMergeSwitch(&hr, 2, 2);
    merge->NonDelegatingAddRef();
    switches.push_back(merge);
    auto* filter = new PassFilter(graph);
    filter->m_in.channels = channels;
    filters.push_back(filter);
  }
  int GetCount() override { return static_cast<int>(effects.size()); }
  BOOL GetEffect(int index, IUnknown** effect) override {
    if (index < 0 || index >= GetCount()) return 0;
    *effect = effects[static_cast<size_t>(index)].get();
    (*effect)->AddRef();
    return 1;
  }
  void SetDocument(CAudDocument*) override {}
  HRESULT SetPlaybackInterleaveMode(int mode) override {
    interleaveMode = mode;
    return S_OK;
  }
  HRESULT GetPlaybackInterleaveMode(int* out) override {
    *out = interleaveMode;
    return S_OK;
  }
  HRESULT SetPlaybackInterleave(int channels) override {
    interleave = channels;
    return S_OK;
  }
  HRESULT GetPlaybackInterleave(int* out) override {
    *out = interleave;
    return S_OK;
  }
  HRESULT CreateSwitches() override {
    HRESULT hr = S_OK;
    if (input == nullptr) {
      input = new CMergeSwitch(&hr, 1, 2);
      input->NonDelegatingAddRef();
    }
    if (output == nullptr) {
      output = new CMergeSwitch(&hr, 3, 1);
      output->NonDelegatingAddRef();
    }
    return hr;
  }
  CMergeSwitch* GetInputSwitch() override { return input; }
  CMergeSwitch* GetOutputSwitch() override { return output; }
  BOOL IsBypassed() override { return bypassed; }
  int GetSwitchValue() override { return switchValue; }
  CMergeSwitch* GetEffectSwitch(int index) override { return switches[static_cast<size_t>(index)]; }
  BOOL IsEffectBypassed(int) override { return FALSE; }
  IBaseFilter* GetEffectFilter(int index) override { return filters[static_cast<size_t>(index)]; }

  std::vector<std::unique_ptr<FakeEffect>> effects;
  std::vector<CMergeSwitch*> switches;
  std::vector<PassFilter*> filters;
  CMergeSwitch* input = nullptr;
  CMergeSwitch* output = nullptr;
  BOOL bypassed = FALSE;
  int switchValue = 0;
  int interleaveMode = 0;
  int interleave = 1;
};

class FakeInsert final : public Counted<IFxInsert> {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  FakeChain chain;
};

class FakeLoop final : public Counted<IFxLoop> {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int o) override { output = o; }
  int GetOutput() override { return output; }
  void SetIndex(int) override {}
  FakeChain chain;
  int output = 0;
};

class FakeMaster final : public Counted<IFxMaster> {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetOutput(int o) override { output = o; }
  int GetOutput() override { return output; }
  FakeChain chain;
  int output = 0;
};

// The effect factory: every object it makes stays with it.
class FakeFx final : public IFxFactory, public kv::audio::IFxBusServices {
 public:
  int GetAuxBusCount() override { return auxBuses; }
  int CreateFxLoop(IFxLoop** out) override {
    loops.push_back(std::make_unique<FakeLoop>());
    *out = loops.back().get();
    return 1;
  }
  int CreateFxMaster(IFxMaster** out) override {
    masters.push_back(std::make_unique<FakeMaster>());
    *out = masters.back().get();
    return 1;
  }
  int GetNumVirtualMains() override { return 4; }
  int CreateFxInsert(IFxInsert** out) override {
    inserts.push_back(std::make_unique<FakeInsert>());
    *out = inserts.back().get();
    return 1;
  }
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return auxBuses; }
  int GetFxMasterCount() override { return 4; }

  int auxBuses = 2;
  std::vector<std::unique_ptr<FakeLoop>> loops;
  std::vector<std::unique_ptr<FakeMaster>> masters;
  std::vector<std::unique_ptr<FakeInsert>> inserts;
};

// Devices without hardware that count the graph's requests.
class FakeDevices final : public IGraphDevices {
 public:
  int GetState() override { return state; }
  HRESULT Prepare(BOOL) override {
    ++prepares;
    if (state == 0) state = 1;
    return S_OK;
  }
  HRESULT StartStreaming(BOOL) override {
    ++starts;
    state = 2;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    ++stops;
    state = 0;
    return S_OK;
  }
  HRESULT StopNotify() override { return S_OK; }
  void SetPosition(LONG p) override { position = p; }
  int GetOutputCount() override { return outputs; }
  int GetOutputChannels(int) override { return 2; }
  int GetInputCount() override { return 2; }
  HRESULT SetInputUsed(int input, BOOL used) override {
    if (input >= 0 && input < 2) inputUsed[input] = used;
    return S_OK;
  }
  HRESULT SetOutputUsed(int, BOOL) override { return S_OK; }
  BOOL HasOpenPlayback() override { return FALSE; }
  BOOL IsScrubbing() override { return scrubbing; }
  BOOL IsInputEnabled(int port) override { return port >= 0 && port < 2; }
  HRESULT SetPassGraph(IAudPassGraph* g) override {
    passGraph = g;
    return S_OK;
  }
  IAudPassGraph* GetPassGraph() override { return passGraph; }
  BOOL IsAudioThreadParked() override { return TRUE; }
  HRESULT ParkAudioThread() override { return S_OK; }
  HANDLE GetPassEvent() override { return nullptr; }

  int outputs = 2;
  int state = 0;
  int prepares = 0;
  int starts = 0;
  int stops = 0;
  LONG position = -1;
  BOOL scrubbing = FALSE;
  BOOL inputUsed[2] = {FALSE, FALSE};
  IAudPassGraph* passGraph = nullptr;
};

}  // namespace graphtest

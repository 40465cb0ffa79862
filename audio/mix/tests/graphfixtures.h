// Filters for tests and benchmarks of engine filters: a graph that owns the engine allocator, a
// source that pushes float blocks taken from it, and a sink that records what arrives.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "audio/engine/audgraph.h"
#include "audio/engine/mixergraph.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/mergeswitch.h"
#include "audio/mix/vumeter.h"
#include "platform/com/comobject.h"
#include "platform/media/filtergraph.h"

namespace kv::test {

// A graph manager with the engine allocator behind it, as the engine's graph holds them; the
// mixers' document is the test's.
class EngineTestGraph final : public CMixerGraph {
 public:
  EngineTestGraph() {
    CreateFilterGraphManager(&manager);
    CreateAudMemAllocator(&allocator);
    allocator->ResetRequests(0);
  }
  ~EngineTestGraph() {
    if (manager) CGraphUtils::DisconnectAndRemoveAllFilters(manager.Get());
    manager.Reset();
    allocator->FreeSamples();
    static_cast<IMemAllocator*>(allocator)->Release();
  }
  HRESULT GetAllocator(IMemAllocator** out) override {
    *out = allocator;
    allocator->AddRef();
    return S_OK;
  }
  CAudDocument* GetDocument() override { return document; }
  BOOL GetTrackMix(int track, TrackMix* out) override {
    auto it = tracks.find(track);
    if (it == tracks.end()) return FALSE;
    *out = it->second;
    return TRUE;
  }
  BOOL GetLoopRange(LONG* from, LONG* thru) override {
    *from = loopFrom;
    *thru = loopThru;
    return loopFrom >= 0;
  }
  int GetAuxBusCount() override { return auxBuses; }
  int GetDezipperUsec() override { return dezipperUsec; }
  BOOL GetLinkSendPan() override { return linkSendPan; }
  HRESULT Add(IBaseFilter* filter, const char16_t* name) { return manager->AddFilter(filter, name); }
  HRESULT Connect(IPin* out, IPin* in) { return manager->ConnectDirect(out, in, nullptr); }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }

  kv::ComPtr<IGraphBuilder> manager;
  CAudMemAllocator* allocator = nullptr;
  CAudDocument* document = nullptr;
  std::map<int, TrackMix> tracks;
  LONG loopFrom = -1;
  LONG loopThru = -1;
  int auxBuses = 0;
  int dezipperUsec = 1000;
  BOOL linkSendPan = FALSE;
};

class TestSourceFilter;

class TestSourcePin final : public CBaseOutputPin {
 public:
  TestSourcePin(TestSourceFilter* filter, CCritSec* lock, const CMediaType& type, LONG blockBytes);
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT InitAllocator(IMemAllocator** allocator) override;
  // Asks the engine allocator as a main mixer does (two buffers counted).
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES want{2, m_blockBytes, 16, 0}, actual{};
    *request = want;
    CAudMemAllocator* engine = nullptr;
    if (IsAudMemAllocator(allocator, &engine)) return engine->SetPropertiesFor(CLSID_AudMainMixer, &want, &actual);
    return allocator->SetProperties(&want, &actual);
  }
  CMediaType m_type;
  LONG m_blockBytes;
  CFilterGraph* m_graph = nullptr;
};

// Pushes blocks on the caller's thread: Push takes a sample, lets `fill` write it and delivers it.
class TestSourceFilter final : public CBaseFilter {
 public:
  TestSourceFilter(CFilterGraph* graph, const CMediaType& type, LONG blockBytes)
      : CBaseFilter("test source", nullptr, &m_cs, GUID_NULL), m_pin(this, &m_cs, type, blockBytes) {
    m_pin.m_graph = graph;
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  // Audio thread.
  HRESULT Push(const std::function<void(BYTE*, LONG)>& fill, LONG bytes, REFERENCE_TIME start = -1) {
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    GetMediaSamplePointer(sample, &p);
    if (fill) fill(p, bytes);
    sample->SetActualDataLength(bytes);
    if (start >= 0) {
      REFERENCE_TIME end = start + 1;
      sample->SetTime(&start, &end);
    }
    hr = m_pin.Deliver(sample);
    sample->Release();
    return hr;
  }
  CCritSec m_cs;
  TestSourcePin m_pin;
};

inline TestSourcePin::TestSourcePin(TestSourceFilter* filter, CCritSec* lock, const CMediaType& type, LONG blockBytes)
    : CBaseOutputPin("test source out", filter, lock, nullptr, u"Out"), m_type(type), m_blockBytes(blockBytes) {}

inline HRESULT TestSourcePin::InitAllocator(IMemAllocator** allocator) { return m_graph->GetAllocator(allocator); }

// Records every sample (kept with a reference until Clear) and every end of stream.
class TestSinkFilter;
class TestSinkPin final : public CBaseInputPin {
 public:
  TestSinkPin(TestSinkFilter* filter, CCritSec* lock, CFilterGraph* graph);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return accepted.IsValid() && !(*mt == accepted) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
  }
  HRESULT GetAllocator(IMemAllocator** allocator) override {
    return m_graph != nullptr ? m_graph->GetAllocator(allocator) : CBaseInputPin::GetAllocator(allocator);
  }
  HRESULT Receive(IMediaSample* sample) override {
    if (onSample) return onSample(sample);
    sample->AddRef();
    samples.push_back(sample);
    return S_OK;
  }
  HRESULT EndOfStream() override {
    ++endOfStreams;
    return S_OK;
  }
  void Clear() {
    for (IMediaSample* s : samples) s->Release();
    samples.clear();
  }
  CMediaType accepted;
  std::vector<IMediaSample*> samples;
  int endOfStreams = 0;
  std::function<HRESULT(IMediaSample*)> onSample;
  CFilterGraph* m_graph;
};

class TestSinkFilter final : public CBaseFilter {
 public:
  explicit TestSinkFilter(CFilterGraph* graph = nullptr)
      : CBaseFilter("test sink", nullptr, &m_cs, GUID_NULL), m_pin(this, &m_cs, graph) {}
  ~TestSinkFilter() override { m_pin.Clear(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  CCritSec m_cs;
  TestSinkPin m_pin;
};

inline TestSinkPin::TestSinkPin(TestSinkFilter* filter, CCritSec* lock, CFilterGraph* graph)
    : CBaseInputPin("test sink in", filter, lock, nullptr, u"In"), m_graph(graph) {}

// A reference clock the test sets; it may step back.
class TestClock final : public CBaseReferenceClock {
 public:
  TestClock() : CBaseReferenceClock("test clock", nullptr, nullptr) {}
  REFERENCE_TIME GetPrivateTime() override { return now; }
  HRESULT GetTime(REFERENCE_TIME* t) override {
    *t = now;
    return S_OK;
  }
  // With a reference for the caller.
  IReferenceClock* Interface() {
    IReferenceClock* rc = nullptr;
    NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    return rc;
  }
  REFERENCE_TIME now = 0;
};

// A renderer stand-in: meters every sample it receives in 10 ms frames.
class MeteringSinkFilter;
class MeteringSinkPin final : public CBaseInputPin {
 public:
  MeteringSinkPin(MeteringSinkFilter* filter, CCritSec* lock, CFilterGraph* graph);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return *mt->FormatType() == FORMAT_WaveFormatEx ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT GetAllocator(IMemAllocator** allocator) override { return m_graph->GetAllocator(allocator); }
  // Audio thread.
  HRESULT Receive(IMediaSample* sample) override;
  CFilterGraph* m_graph;
};

class MeteringSinkFilter final : public CBaseFilter {
 public:
  explicit MeteringSinkFilter(CFilterGraph* graph)
      : CBaseFilter("metering sink", nullptr, &m_cs, GUID_NULL), m_pin(this, &m_cs, graph) {
    server = new CVUMeterServer(100000, 0, TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
    server->NonDelegatingAddRef();
  }
  ~MeteringSinkFilter() override { server->NonDelegatingRelease(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  CCritSec m_cs;
  MeteringSinkPin m_pin;
  CVUMeterServer* server;
};

inline MeteringSinkPin::MeteringSinkPin(MeteringSinkFilter* filter, CCritSec* lock, CFilterGraph* graph)
    : CBaseInputPin("metering in", filter, lock, nullptr, u"In"), m_graph(graph) {}

inline HRESULT MeteringSinkPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return static_cast<MeteringSinkFilter*>(m_pFilter)->server->SetMediaType(mt);
}

inline HRESULT MeteringSinkPin::Receive(IMediaSample* sample) {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return static_cast<MeteringSinkFilter*>(m_pFilter)->server->Feed(sample);
}

// source -> merge switch (output 1 active) -> metering sink on the engine allocator, with a test
// clock and one RMS client on the meter; running once Start succeeds.
struct MeteredSwitchChain {
  MeteredSwitchChain(const CMediaType& type, LONG blockBytes) {
    HRESULT hr = S_OK;
    source = new TestSourceFilter(&graph, type, blockBytes);
    sw = new CMergeSwitch(&hr, 1, 2);
    sw->SetGraph(&graph);
    sink = new MeteringSinkFilter(&graph);
    clock = new TestClock();
    clock->NonDelegatingAddRef();
  }
  ~MeteredSwitchChain() {
    graph.Control(&IMediaControl::Stop);
    if (meter != nullptr) meter->Release();
    clock->NonDelegatingRelease();
  }
  // Adds, connects, allocates, meters and runs; the first failure.
  HRESULT Start() {
    HRESULT hr = S_OK;
    auto step = [&hr](HRESULT r) {
      if (SUCCEEDED(hr) && FAILED(r)) hr = r;
    };
    step(graph.Add(source, u"source"));
    step(graph.Add(sw, u"switch"));
    step(graph.Add(sink, u"sink"));
    step(graph.Connect(&source->m_pin, sw->GetInputPin(0)));
    step(graph.Connect(sw->GetOutputPin(1), &sink->m_pin));
    step(sw->SetActiveOutput(1));
    step(graph.allocator->AllocSamples());
    IReferenceClock* rc = clock->Interface();
    sink->server->SetClock(rc);
    rc->Release();
    step(sink->server->CreateClient(&meter));
    if (meter != nullptr) meter->Enable(VUMETER_RMS);
    step(graph.Control(&IMediaControl::Run));
    return hr;
  }

  EngineTestGraph graph;
  TestSourceFilter* source;
  CMergeSwitch* sw;
  MeteringSinkFilter* sink;
  TestClock* clock;
  IVUMeter* meter = nullptr;
};

}  // namespace kv::test

// A track insert of eight gain plug-ins, each behind its merge switch, loaded through their
// registration like the engine's effects, against a plain loop applying the same eight gains with
// the plug-in's own kernel, so that the figure is what the insert adds around the arithmetic.
// One 256-frame stereo float block at 48 kHz goes from a source through the insert to a sink; the
// same source straight into the sink is the pass without the insert. After the run the added time
// of the insert is printed against the loop; the aim is at most 1.2. The three are timed in turn
// in one loop.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mix/floattype.h"
#include "audio/mix/mergeswitch.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaparams.h"
#include "platform/win/config.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/gain/gain_kernel.h"

namespace {

constexpr int kFrames = 256;
constexpr int kChannels = 2;
constexpr int kEffects = 8;
constexpr LONG kBytes = kFrames * kChannels * 4;
const float kGains[kEffects] = {0.9f, 1.1f, 0.95f, 1.05f, 0.8f, 1.2f, 0.99f, 1.01f};

HRESULT CallExport(const char* path, const char* name) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, name));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  ::dlclose(h);
  return hr;
}

// Source -> [switch -> gain] x effects -> sink, or source -> sink without effects.
class Pass {
 public:
  explicit Pass(int effects) {
    FillFloatMediaType(&type_, kChannels, 48000);
    source_ = new kv::test::TestSourceFilter(&graph_, type_, kBytes);
    sink_ = new kv::test::TestSinkFilter(&graph_);
    sink_->m_pin.onSample = [this](IMediaSample* sample) {
      BYTE* p = nullptr;
      if (SUCCEEDED(sample->GetPointer(&p)) && p != nullptr) last_ = reinterpret_cast<const float*>(p)[0];
      return S_OK;
    };
    hr_ = graph_.Add(source_, u"source");
    IPin* out = &source_->m_pin;
    for (int i = 0; i < effects && SUCCEEDED(hr_); ++i) {
      HRESULT made = S_OK;
      auto* sw = new CMergeSwitch(&made, 1, 2);
      sw->SetGraph(&graph_);
      IBaseFilter* gain = nullptr;
      if (SUCCEEDED(made)) made = CoCreateInstance(CLSID_TestGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                   reinterpret_cast<void**>(&gain));
      if (SUCCEEDED(made)) made = SetGain(gain, kGains[i]);
      const std::u16string n = u"fx" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      if (SUCCEEDED(made)) made = graph_.Add(sw, (n + u"s").c_str());
      if (SUCCEEDED(made)) made = graph_.Add(gain, n.c_str());
      if (SUCCEEDED(made)) made = graph_.Connect(out, sw->GetInputPin(0));
      if (SUCCEEDED(made)) made = sw->SetActiveOutput(1);
      IPin* in = nullptr;
      IPin* next = nullptr;
      if (SUCCEEDED(made)) made = Pins(gain, &in, &next);
      if (SUCCEEDED(made)) made = graph_.Connect(sw->GetOutputPin(1), in);
      if (in != nullptr) in->Release();
      if (gain != nullptr) gain->Release();
      out = next;
      hr_ = made;
    }
    if (SUCCEEDED(hr_)) hr_ = graph_.Add(sink_, u"sink");
    if (SUCCEEDED(hr_)) hr_ = graph_.Connect(out, &sink_->m_pin);
    if (SUCCEEDED(hr_)) hr_ = graph_.allocator->AllocSamples();
    if (SUCCEEDED(hr_)) hr_ = graph_.Control(&IMediaControl::Run);
  }
  ~Pass() { graph_.Control(&IMediaControl::Stop); }
  HRESULT Status() const { return hr_; }
  // The first sample that reached the sink last.
  float Last() const { return last_; }
  HRESULT Push() {
    HRESULT hr = source_->Push(
        [](BYTE* p, LONG bytes) {
          auto* f = reinterpret_cast<float*>(p);
          for (LONG i = 0; i < bytes / 4; ++i) f[i] = 0.25f;
        },
        kBytes);
    return hr;
  }

 private:
  static HRESULT SetGain(IBaseFilter* gain, float value) {
    IMediaParams* params = nullptr;
    HRESULT hr = gain->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    if (FAILED(hr)) return hr;
    hr = params->SetParam(0, value);
    params->Release();
    return hr;
  }
  static HRESULT Pins(IBaseFilter* filter, IPin** in, IPin** out) {
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_DIRECTION dir;
      pin->QueryDirection(&dir);
      IPin** slot = dir == PINDIR_INPUT ? in : out;
      if (*slot == nullptr) {
        *slot = pin;
      } else {
        pin->Release();
      }
    }
    pins->Release();
    // The graph keeps the filter, so the output pin lives on without this reference.
    if (*out != nullptr) (*out)->Release();
    return *in != nullptr && *out != nullptr ? S_OK : E_FAIL;
  }

  CMediaType type_;
  kv::test::EngineTestGraph graph_;
  kv::test::TestSourceFilter* source_;
  kv::test::TestSinkFilter* sink_;
  HRESULT hr_ = S_OK;
  float last_ = 0.0f;
};

double g_insertNs = 0;
double g_bareNs = 0;
double g_loopNs = 0;

// One block from the source, and each gain its own pass over it with the plug-in's kernel, as
// each plug-in makes one.
void PlainGains(const std::vector<float>& input, std::vector<float>& block) {
  const float* in = input.data();
  float* p = block.data();
  benchmark::DoNotOptimize(in);
  benchmark::DoNotOptimize(p);
  std::memcpy(p, in, sizeof(float) * kFrames * kChannels);
  benchmark::ClobberMemory();
  for (int k = 0; k < kEffects; ++k) {
    kv::testplugin::ApplyGain(p, kFrames * kChannels, kGains[k]);
    benchmark::ClobberMemory();
  }
}

// The three in turn, in batches, so that each meets the machine as the others do: run as
// benchmarks of their own, one after another, each met its own state of the caches and the clock.
void BM_InTurn(benchmark::State& state) {
  Pass insert(kEffects);
  Pass bare(0);
  if (FAILED(insert.Status()) || FAILED(bare.Status())) {
    state.SkipWithError("the pass does not connect");
    return;
  }
  // The insert must apply every gain, or there is nothing to measure.
  float expected = 0.25f;
  for (int i = 0; i < kEffects; ++i) expected *= kGains[i];
  if (FAILED(insert.Push()) || std::fabs(insert.Last() - expected) > 1e-6f) {
    state.SkipWithError("the insert does not apply its gains");
    return;
  }
  std::vector<float> input(kFrames * kChannels, 0.25f);
  std::vector<float> block(kFrames * kChannels);
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 2000;
  double insertNs = 0, bareNs = 0, plainNs = 0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(insert.Push());
    const auto b = Clock::now();
    for (int r = 0; r < kBatch; ++r) benchmark::DoNotOptimize(bare.Push());
    const auto c = Clock::now();
    for (int r = 0; r < kBatch; ++r) PlainGains(input, block);
    const auto d = Clock::now();
    insertNs += std::chrono::duration<double, std::nano>(b - a).count();
    bareNs += std::chrono::duration<double, std::nano>(c - b).count();
    plainNs += std::chrono::duration<double, std::nano>(d - c).count();
    blocks += kBatch;
  }
  const double n = static_cast<double>(blocks);
  g_insertNs = insertNs / n;
  g_bareNs = bareNs / n;
  g_loopNs = plainNs / n;
  state.counters["insert_ns"] = g_insertNs;
  state.counters["bare_ns"] = g_bareNs;
  state.counters["plain_ns"] = g_loopNs;
  state.counters["ratio"] = (insertNs - bareNs) / plainNs;
}
BENCHMARK(BM_InTurn)->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/kvfxbenchXXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  kv::SetConfigRootForTesting(folder);
  CoInitialize(nullptr);
  if (FAILED(CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer")) ||
      FAILED(CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"))) {
    std::fprintf(stderr, "the plug-ins do not register\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_insertNs > 0 && g_bareNs > 0 && g_loopNs > 0) {
    std::printf("insert adds %.0f ns to the pass; plain gains %.0f ns; ratio %.3f (aim: at most 1.2)\n",
                g_insertNs - g_bareNs, g_loopNs, (g_insertNs - g_bareNs) / g_loopNs);
  }
  benchmark::Shutdown();
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::string cleanup = std::string("rm -rf ") + folder;
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}

// Offline clip effects on a 60 s stereo 24-bit clip read from the page cache: normalize and
// reverse against `sox ... norm` and `sox ... reverse` of the same file, and the test gain
// plug-in (0.5) applied to the clip against `sox ... vol 0.5`, in the same run. The counter
// sox_ratio is our time over sox's in the same iterations (the goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "audio/base/inifile.h"
#include "audio/mix/adedavid.h"
#include "audio/mix/audfx.h"
#include "bench/audengine_bench.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaparams.h"
#include "platform/media/plugin/plugin.h"
#include "testing/plugins/gain/gain_ids.h"

IAutomationDoc* NewBenchAutomationDoc();

namespace {

constexpr int kSeconds = 60;

// The document's graph: nothing plays here.
class IdleGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT GetDocument(CAudDocument** out) override {
    *out = document;
    return S_OK;
  }
  HRESULT SetDocument(CAudDocument* doc) override {
    document = doc;
    return S_OK;
  }
  HRESULT GetUsedVirtualBus(int* bus) override {
    *bus = -1;
    return S_FALSE;
  }
  CAudDocument* document = nullptr;
};

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("clipfx");
    // Reads through the page cache, as sox's do (the settings' ReadCache); new files are written
    // in the engine's large unbuffered blocks (WriteCache off, the default).
    theAudCfg.m_bReadCache = TRUE;
    IAutomationDoc* automation = NewBenchAutomationDoc();
    doc = CAudEngineDocument::Create(&graph, automation, 44100, 24);
    if (automation != nullptr) automation->Release();
    if (doc == nullptr) return;
    source = (root / "source.wav").string();
    // Plain PCM headers: the engine reads no extensible format.
    const std::string make = "sox -n -r 44100 -b 24 -c 2 -t wavpcm '" + source + "' synth " +
                             std::to_string(kSeconds) + " sine 440 pinknoise vol 0.3";
    if (std::system(make.c_str()) != 0) return;
    track = doc->GetTrack(0, TRUE);
    ready = Fresh();
  }
  ~Session() {
    if (track != nullptr) track->RemoveAll();
    if (clip != nullptr) CAudEvent::Destroy(clip);
    delete doc;
    kvbench::CloseBenchEngine(root);
  }
  // A clip over a fresh copy of the source (a clip's region owns its file).
  bool Fresh() {
    if (clip != nullptr) {
      track->RemoveAll();
      CAudEvent::Destroy(clip);
      clip = nullptr;
    }
    const std::string copy = (root / "wav" / ("clip" + std::to_string(++copies) + ".wav")).string();
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    clip = kvbench::AddTrackClip(doc, 0, copy);
    kvbench::WarmFiles({source, copy});
    if (clip == nullptr) return false;
    // A clip on a track has its overview from being shown; normalize reads its peak from there.
    LONG lo = 0, hi = 0;
    return clip->GetMinMax(0, clip->GetDuration(), &lo, &hi) != 0;
  }
  std::string Sox(const std::string& effect) const {
    return "sox '" + source + "' -b 24 -t wavpcm '" + (root / "sox.wav").string() + "' " + effect;
  }

  std::filesystem::path root;
  IdleGraph graph;
  CAudEngineDocument* doc = nullptr;
  CAudEngineTrack* track = nullptr;
  CAudClip* clip = nullptr;
  std::string source;
  int copies = 0;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

// Times ours and sox's in turn; each iteration starts from a fresh clip in the page cache.
void Compare(benchmark::State& state, const std::string& soxEffect, const std::function<bool(Session&)>& ours) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no clip (is sox installed?)");
    return;
  }
  const std::string sox = s.Sox(soxEffect);
  double mine = 0.0, theirs = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!s.Fresh()) {
      state.SkipWithError("no clip");
      break;
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    const bool ok = ours(s);
    mine += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!ok) {
      char text[64];
      std::snprintf(text, sizeof text, "apply failed (0x%08X)", static_cast<unsigned>(_theAudHR));
      state.SkipWithError(text);
      break;
    }
    start = std::chrono::steady_clock::now();
    if (std::system(sox.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  if (mine > 0.0 && theirs > 0.0) {
    state.counters["sox_ratio"] = mine / theirs;
    state.counters["sox_ms"] = 1000.0 * theirs / static_cast<double>(state.iterations());
  }
}

void BM_Normalize(benchmark::State& state) {
  Compare(state, "norm", [](Session& s) {
    CAudFxNormalize normalize;
    return normalize.Apply(s.track, 0, -1) != 0;
  });
}

void BM_Reverse(benchmark::State& state) {
  Compare(state, "reverse", [](Session& s) {
    CAudFxReverse reverse;
    return reverse.Apply(s.track, 0, -1) != 0;
  });
}

#ifdef KV_GAIN_PLUGIN_PATH
HRESULT CallExport(const char* path, const char* name) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, name));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  ::dlclose(h);
  return hr;
}

void BM_GainPlugIn(benchmark::State& state) {
  TheSession();
  CoInitialize(nullptr);
  if (FAILED(CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer")) ||
      FAILED(CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"))) {
    state.SkipWithError("the plug-ins did not register");
    return;
  }
  Compare(state, "vol 0.5", [](Session& s) {
    IBaseFilter* gain = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TestGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&gain))))
      return false;
    IMediaParams* params = nullptr;
    if (SUCCEEDED(gain->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)))) {
      params->SetParam(0, 0.5f);
      params->Release();
    }
    CDict<int, CAudTrack*> tracks;
    tracks.Add(0, s.track);
    CAudADEdavid fx(s.doc, gain);
    gain->Release();
    return fx.Apply(&tracks, nullptr, 0, s.clip->GetDuration(), kADEdavidStereo) != 0;
  });
}
BENCHMARK(BM_GainPlugIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Reverse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

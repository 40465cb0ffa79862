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
#include "bench/soxcompare.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaparams.h"
#include "platform/media/plugin/plugin.h"
#include "testing/plugins/gain/gain_ids.h"

namespace {

constexpr int kSeconds = 60;

kvbench::SoxSession& TheSession() {
  static kvbench::SoxSession session("clipfx", kSeconds, 24);
  return session;
}

void Compare(benchmark::State& state, const std::string& soxEffect,
             const std::function<bool(kvbench::SoxSession&)>& ours) {
  kvbench::CompareWithSox(state, TheSession(), soxEffect, ours);
}

void BM_Normalize(benchmark::State& state) {
  Compare(state, "norm", [](kvbench::SoxSession& s) {
    CAudFxNormalize normalize;
    return normalize.Apply(s.track, 0, -1) != 0;
  });
}

void BM_Reverse(benchmark::State& state) {
  Compare(state, "reverse", [](kvbench::SoxSession& s) {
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
  Compare(state, "vol 0.5", [](kvbench::SoxSession& s) {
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

// Stretching, pitch detection and the transient list of clips, in one run:
// - Stretch of a 60 s stereo 16-bit clip by 1.25 through the graph and the stretch file against
//   `rubberband-r3 -t 1.25` on the same file (counter tool_ratio, the goal at most 1.2);
// - PitchDetect of 60 s mono against `aubiopitch -p yinfft` on the same file (tool_ratio, at most
//   1.5);
// - BuildTransientList of 10 minutes against 1 minute (counter ten_to_one, at most 11).
// The filter is registered in the benchmark's configuration and found by the engine at AudOpen.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "audio/base/inifile.h"
#include "audio/timestretch/timestretchcontrol.h"
#include "bench/audengine_bench.h"
#include "platform/com/runtime.h"

namespace {

constexpr int kSeconds = 60;

class NullSink final : public IPitchAdviseSink {
 public:
  int OnPitch(double, double) override {
    ++reports;
    return 0;
  }
  long reports = 0;
};

double Seconds(const std::function<bool()>& work, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("timestretch");
    // The filter's registration, then the engine again, so that it finds the filter.
    void* module = ::dlopen(KV_TIMESTRETCH_PATH, RTLD_NOW | RTLD_LOCAL);
    auto reg = module != nullptr ? reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer")) : nullptr;
    if (reg == nullptr || FAILED(reg())) return;
    AudClose();
    AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
    if (AudGetTimeStretchFilter(nullptr) == nullptr) return;
    theAudCfg.m_bReadCache = TRUE;
    stereo = Make("stereo", 2, kSeconds, "sine 440 pinknoise vol 0.3");
    mono = Make("mono", 1, kSeconds, "sine 220:660 vol 0.5");
    minute = Make("minute", 1, 60, "pinknoise tremolo 2 100 vol 0.5");
    tenMinutes = Make("ten", 1, 600, "pinknoise tremolo 2 100 vol 0.5");
    ready = !stereo.empty() && !mono.empty() && !minute.empty() && !tenMinutes.empty();
  }
  ~Session() {
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    kvbench::CloseBenchEngine(root);
  }
  std::string Make(const std::string& name, int channels, int seconds, const std::string& synth) {
    const std::string path = (root / (name + ".wav")).string();
    const std::string make = "sox -n -r 44100 -b 16 -c " + std::to_string(channels) + " -t wavpcm '" + path +
                             "' synth " + std::to_string(seconds) + " " + synth;
    return std::system(make.c_str()) == 0 ? path : std::string();
  }
  // A clip over a fresh copy of the file (a clip's region owns its file).
  CAudClip* Fresh(const std::string& source) {
    const std::string copy = (root / "wav" / ("clip" + std::to_string(++copies) + ".wav")).string();
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    kvbench::WarmFiles({source, copy});
    CRegion region;
    if (!region.Init(&doc, copy.c_str())) return nullptr;
    CAudClip* clip = CAudClip::CreateClip();
    clip->GetImp()->PasteRegion(region, 0);
    clips.push_back(clip);
    return clip;
  }

  std::filesystem::path root;
  kvbench::AnyFormatDocument doc;
  std::string stereo, mono, minute, tenMinutes;
  std::vector<CAudEvent*> clips;
  int copies = 0;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

// Ours and the tool's in turn, each from a fresh clip in the page cache.
void AgainstTool(benchmark::State& state, const std::string& source, const std::string& tool,
                 const std::function<bool(CAudClip*)>& ours) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no filter or no clips (are sox and the filter built?)");
    return;
  }
  double mine = 0.0, theirs = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    CAudClip* clip = s.Fresh(source);
    state.ResumeTiming();
    bool ok = clip != nullptr;
    if (ok) mine += Seconds([&] { return ours(clip); }, &ok);
    state.PauseTiming();
    if (!ok) {
      char text[64];
      std::snprintf(text, sizeof text, "ours failed (0x%08X)", static_cast<unsigned>(_theAudHR));
      state.SkipWithError(text);
      break;
    }
    theirs += Seconds([&] { return std::system(tool.c_str()) == 0; }, &ok);
    if (!ok) {
      state.SkipWithError("the tool failed");
      break;
    }
    state.ResumeTiming();
  }
  if (mine > 0.0 && theirs > 0.0) {
    state.counters["tool_ratio"] = mine / theirs;
    state.counters["tool_ms"] = 1000.0 * theirs / static_cast<double>(state.iterations());
  }
}

void BM_Stretch(benchmark::State& state) {
  Session& s = TheSession();
  const std::string tool =
      "rubberband-r3 -q -t 1.25 '" + s.stereo + "' '" + (s.root / "rubberband.wav").string() + "'";
  AgainstTool(state, s.stereo, tool, [&](CAudClip* clip) {
    return clip->Stretch(&s.doc, 0, clip->GetDuration(), 1.25, 0.0, 1, nullptr) != 0;
  });
}

void BM_PitchDetect(benchmark::State& state) {
  Session& s = TheSession();
  const std::string tool = "aubiopitch -p yinfft -i '" + s.mono + "' > /dev/null";
  AgainstTool(state, s.mono, tool, [&](CAudClip* clip) {
    NullSink sink;
    return clip->PitchDetect(&s.doc, 0, clip->GetDuration(), 80, 1000, &sink, 1) != 0 && sink.reports > 0;
  });
}

void BM_TransientList(benchmark::State& state) {
  Session& s = TheSession();
  CAudClip* one = s.ready ? s.Fresh(s.minute) : nullptr;
  CAudClip* ten = s.ready ? s.Fresh(s.tenMinutes) : nullptr;
  if (one == nullptr || ten == nullptr || !one->LoadToMem(0) || !ten->LoadToMem(0)) {
    state.SkipWithError("no clips in memory");
    return;
  }
  double oneSeconds = 0.0, tenSeconds = 0.0;
  long found = 0;
  for (auto _ : state) {
    bool ok = true;
    for (CAudClip* clip : {one, ten}) {
      CArray<LONG, LONG> positions;
      CArray<float, float> strengths;
      (clip == one ? oneSeconds : tenSeconds) += Seconds(
          [&] {
            clip->BuildTransientList(positions, strengths);
            return true;
          },
          &ok);
      found += positions.GetSize();
    }
  }
  state.counters["ten_to_one"] = tenSeconds / oneSeconds;
  state.counters["one_minute_ms"] = 1000.0 * oneSeconds / static_cast<double>(state.iterations());
  state.counters["transients"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PitchDetect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TransientList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

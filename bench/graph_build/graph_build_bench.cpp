// Building the play graph of a project of 100 to 1,600 tracks on the null device, each track with
// one clip of a short stereo file on bus 0 and a container handle of its own: the build
// (SetPlayDocument and Connect) and the rebuild after a one-track edit (a clip added to one
// track, then Connect). Each size opens the engine and makes its project afresh. After the run the
// ratios to the 100-track figures are printed; the aim is at most 20 for 1,600 tracks (linear
// would be 16), and for the rebuild at 800 at most twice the linear part.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSizes[] = {100, 200, 400, 800, 1600};

class NullPlayer : public srctest::WavPlayer {
 public:
  NullPlayer() { rate = 48000; }
  void SelectDevices() override {
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kNull;
    s.outputs = 1;
    kv::media::SelectWaveBackend(s);
  }
};

struct Project {
  Project() {
    player.Open(16, &fx);
    if (player.doc == nullptr) return;
    path = player.env->DataDir() + "/clip.wav";
    SF_INFO info{0, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr) return;
    std::vector<short> frames(2 * 4800);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<short>((i * 37) % 2000 - 1000);
    sf_writef_short(out, frames.data(), 4800);
    sf_close(out);
    graph = static_cast<CAudFilterGraph*>(player.iface);
    ready = true;
  }
  ~Project() { player.Close(); }

  // Tracks up to `count`, each with its container handle and clip.
  bool GrowTo(int count) {
    CAudEngineDocument* doc = player.doc;
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    for (int t = tracks; t < count; ++t) {
      INT handle = 0;
      GUID kind = CONTAINER_TRACK;
      if (automation->GetContainerHandle(&kind, t, &handle) != S_OK &&
          automation->CreateContainerHandle(&kind, t, &handle) != S_OK)
        return false;
      CAudEngineTrack* track = doc->GetTrack(t, TRUE);
      track->SetOutputChannel(0);
      CAudClip* clip = player.env->OpenClip(doc, path);
      if (clip == nullptr) return false;
      extents.push_back(std::make_unique<kvtest::ExtentClip>(0, clip->GetDuration()));
      if (!track->Add(0, clip, extents.back().get(), nullptr, FALSE)) return false;
    }
    tracks = count;
    return true;
  }

  graphtest::FakeFx fx;
  NullPlayer player;
  CAudFilterGraph* graph = nullptr;
  std::string path;
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
  int tracks = 0;
  bool ready = false;
};


std::map<std::string, std::map<int, double>> g_seconds;

void BM_Build(benchmark::State& state) {
  Project p;
  const int count = static_cast<int>(state.range(0));
  if (!p.ready || !p.GrowTo(count)) {
    state.SkipWithError("the project was not made");
    return;
  }
  for (auto _ : state) {
    CAudTransport::SetPlayDocument(nullptr, FALSE);
    const auto a = Clock::now();
    const BOOL set = CAudTransport::SetPlayDocument(p.player.doc, FALSE);
    const HRESULT hr = p.graph->Connect();
    const auto b = Clock::now();
    if (!set || FAILED(hr) || p.graph->IsDisconnected()) {
      state.SkipWithError("the graph did not connect");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
}

void BM_Rebuild(benchmark::State& state) {
  Project p;
  const int count = static_cast<int>(state.range(0));
  if (!p.ready || !p.GrowTo(count) || !CAudTransport::SetPlayDocument(p.player.doc, FALSE) ||
      FAILED(p.graph->Connect())) {
    state.SkipWithError("the graph did not connect");
    return;
  }
  CAudEngineTrack* edited = p.player.doc->GetTrack(count / 2, FALSE);
  LONG at = 0;
  for (auto _ : state) {
    CAudClip* clip = p.player.env->OpenClip(p.player.doc, p.path);
    at += 2 * clip->GetDuration();
    p.extents.push_back(std::make_unique<kvtest::ExtentClip>(at, at + clip->GetDuration()));
    if (!edited->Add(at, clip, p.extents.back().get(), nullptr, FALSE)) {
      state.SkipWithError("the clip was not added");
      return;
    }
    const auto a = Clock::now();
    const HRESULT hr = p.graph->Connect();
    const auto b = Clock::now();
    if (FAILED(hr) || p.graph->IsDisconnected()) {
      state.SkipWithError("the graph did not connect again");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}
BENCHMARK(BM_Build)->Apply(Sizes);
BENCHMARK(BM_Rebuild)->Apply(Sizes);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      const int n = std::stoi(name.substr(slash + 1));
      g_seconds[name.substr(0, slash)][n] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, times] : g_seconds) {
    auto base = times.find(100);
    if (base == times.end() || base->second <= 0) continue;
    for (const auto& [n, t] : times) {
      std::printf("%s %d / 100: %.2f (linear: %.0f)\n", name.c_str(), n, t / base->second, n / 100.0);
    }
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}

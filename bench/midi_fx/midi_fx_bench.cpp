// One 500 ms playback window of the 200-track song through the pump's steps, once plain and once
// with the registered pass-through MIDI effect on four tracks, made by class id into their chains
// as a user would insert it. The ratio of the two window times is what the effect host costs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>

#include "bench/midi_pump/song200.h"
#include "core/seq.h"
#include "midi/midifxhost.h"
#include "platform/com/runtime.h"
#include "testing/plugins/mvx/mvx_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvbench::PumpSong;

bool OpenEngine() {
  static int opened = -1;
  if (opened >= 0) return opened == 1;
  opened = 0;
  CoInitialize(nullptr);
  if (!kvbench::OpenLoopbackEngine("kv_midi_fx", KV_SEQCORE_PATH)) return false;
  void* plugins = dlopen(KV_MVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = plugins != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(plugins, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) return false;
  opened = 1;
  return true;
}

// The song with the pass-through effect on `effects` tracks, 50 apart; null when it cannot be had.
PumpSong* MakeSong(int effects) {
  auto* song = new PumpSong();
  song->seq = CSeq::Create(nullptr);
  kvbench::AddSongTracks(song->seq, 0, [&](CStream* clip) { song->streams.Add(clip); });
  for (int t = 0; t < effects; ++t) {
    IFxChain* chain = nullptr;
    FxInfo info;
    info.clsid = CLSID_TestPassThrough;
    if (!song->seq->GetMidiFxInsert(t * 50, nullptr, &chain, TRUE) || chain->Insert(0, &info) != S_OK) return nullptr;
  }
  song->proc = new CMidiFxProcessor(&song->slow);
  song->proc->SetSeq(song->seq);
  return song;
}

double PumpWindow(PumpSong& song) {
  const auto a = Clock::now();
  kvbench::PumpSongWindow(song);
  return std::chrono::duration<double, std::nano>(Clock::now() - a).count();
}

// Both songs in one loop, window by window: the ratio with effects over without.
void BM_EffectsOverPlainWindow(benchmark::State& state) {
  if (!OpenEngine()) {
    state.SkipWithError("the engine or the test plug-ins could not be had");
    return;
  }
  static PumpSong* plain = MakeSong(0);
  static PumpSong* withFx = MakeSong(4);
  if (plain == nullptr || withFx == nullptr) {
    state.SkipWithError("the pass-through effect could not be inserted");
    return;
  }
  double plainNs = 0;
  double fxNs = 0;
  for (auto _ : state) {
    plainNs += PumpWindow(*plain);
    fxNs += PumpWindow(*withFx);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plainNs / 1e6 / n;
  state.counters["effects_ms"] = fxNs / 1e6 / n;
  state.counters["ratio"] = fxNs / plainNs;
}
BENCHMARK(BM_EffectsOverPlainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

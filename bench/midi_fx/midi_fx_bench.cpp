// One 500 ms playback window of the 200-track song through the pump's steps, once plain and once
// with the registered pass-through MIDI effect on four tracks, made by class id into their chains
// as a user would insert it. The ratio of the two window times is what the effect host costs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "bench/midi_pump/song200.h"
#include "core/seq.h"
#include "midi/midifxhost.h"
#include "midi/midifxproc.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/seqengine.h"
#include "platform/com/runtime.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "testing/plugins/mvx/mvx_ids.h"

namespace {

constexpr std::int32_t kWindow = 960;  // 500 ms at 120 beats per minute
using Clock = std::chrono::steady_clock;

struct Song {
  CSeq* seq = nullptr;
  CSlowEvents slow;
  CPlayingStreams streams;
  CMidiFxProcessor* proc = nullptr;
  std::vector<BYTE> packet = std::vector<BYTE>(kv::midi::CPlayPacket::kBytes);
  std::int32_t from = 0;
};

bool OpenEngine() {
  static int opened = -1;
  if (opened >= 0) return opened == 0;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kv_midi_fx_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  kv::SetConfigRootForTesting(root.string());
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "0", "Loopback Out 1", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "1", "Loopback Out 2", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "1", kSeqIniName);
  dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  CoInitialize(nullptr);
  void* plugins = dlopen(KV_MVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = plugins != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(plugins, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) return (opened = 1) == 0;
  opened = OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0);
  return opened == 0;
}

Song* MakeSong(int effects) {
  auto* song = new Song();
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

double PumpWindow(Song& song) {
  if (song.from + kWindow > kvbench::kSongTicks) song.from = 0;
  const bool prime = song.from == 0;
  const auto a = Clock::now();
  if (prime) {
    song.proc->Clear();
    song.proc->Start(0, 3);
    song.streams.FindFirst(0);
  }
  kv::midi::CPlayPacket packet(song.packet.data());
  packet.Begin(song.from, song.from + kWindow, prime, false);
  song.streams.Feed(*song.proc, song.from, song.from + kWindow);
  song.proc->CollectConnectionEvents(song.from, song.from + kWindow);
  song.proc->RenderMuteSwitches(song.from, song.from + kWindow);
  song.proc->ProcessEffects(song.from, song.from + kWindow);
  song.proc->FillPacket(song.packet.data());
  song.from += kWindow;
  return std::chrono::duration<double, std::nano>(Clock::now() - a).count();
}

// Both songs in one loop, window by window: the ratio with effects over without.
void BM_EffectsOverPlainWindow(benchmark::State& state) {
  if (!OpenEngine()) {
    state.SkipWithError("the engine or the test plug-ins could not be had");
    return;
  }
  static Song* plain = MakeSong(0);
  static Song* withFx = MakeSong(4);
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

// One playback window through the pump's steps: 200 tracks, each a note every sixteenth and a
// controller every beat at 120 beats per minute, a 500 ms window (960 ticks) fed from the clips,
// through the (empty) effect step and into the play buffer. Beside it, a plain k-way merge of the
// same events, pre-sorted per track, into 18-byte entries: the floor any fill must pay. Both also
// after a sleep, as the play thread runs them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <queue>
#include <thread>
#include <vector>

#include "bench/midi_pump/song200.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/seqengine.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"

namespace {

constexpr std::int32_t kWindow = 960;     // 500 ms at 120 beats per minute
constexpr std::int32_t kSong = kvbench::kSongTicks;  // 16 measures
using Clock = std::chrono::steady_clock;

struct Song {
  CSeq* seq = nullptr;
  CSlowEvents slow;
  CPlayingStreams streams;
  CMidiFxProcessor* proc = nullptr;
  std::vector<BYTE> packet = std::vector<BYTE>(kv::midi::CPlayPacket::kBytes);
  std::int32_t from = 0;
  bool ready = false;
};

Song& TheSong() {
  static Song song;
  if (song.ready) return song;
  if (!kvbench::OpenLoopbackEngine("kv_midi_pump", KV_SEQCORE_PATH)) return song;

  song.seq = CSeq::Create(nullptr);
  kvbench::AddSongTracks(song.seq, 0, [&](CStream* clip) { song.streams.Add(clip); });
  song.proc = new CMidiFxProcessor(&song.slow);
  song.proc->SetSeq(song.seq);
  song.ready = true;
  return song;
}

// Time spent in each step, in nanoseconds: feed, connections and effects, fill.
struct StepTimes {
  double feed = 0;
  double effects = 0;
  double fill = 0;
};

// One window through feed, connections, mute switches, effects and fill; the entries written.
int PumpWindow(Song& song, StepTimes* times = nullptr) {
  if (song.from + kWindow > kSong) song.from = 0;
  const bool prime = song.from == 0;
  if (prime) {
    song.proc->Clear();
    song.proc->Start(0, 3);
    song.streams.FindFirst(0);
  }
  kv::midi::CPlayPacket packet(song.packet.data());
  packet.Begin(song.from, song.from + kWindow, prime, false);
  const auto a = Clock::now();
  song.streams.Feed(*song.proc, song.from, song.from + kWindow);
  const auto b = Clock::now();
  song.proc->CollectConnectionEvents(song.from, song.from + kWindow);
  song.proc->RenderMuteSwitches(song.from, song.from + kWindow);
  song.proc->ProcessEffects(song.from, song.from + kWindow);
  const auto c = Clock::now();
  song.proc->FillPacket(song.packet.data());
  const auto d = Clock::now();
  if (times != nullptr) {
    times->feed += std::chrono::duration<double, std::nano>(b - a).count();
    times->effects += std::chrono::duration<double, std::nano>(c - b).count();
    times->fill += std::chrono::duration<double, std::nano>(d - c).count();
  }
  song.from += kWindow;
  return packet.GetCount();
}

void BM_PumpWindow(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.ready) {
    state.SkipWithError("the engine did not open on the loopback core");
    return;
  }
  std::int64_t entries = 0;
  StepTimes times;
  for (auto _ : state) entries += PumpWindow(song, &times);
  state.SetItemsProcessed(entries);
  const double n = static_cast<double>(state.iterations());
  state.counters["feed_us"] = times.feed / 1e3 / n;
  state.counters["effects_us"] = times.effects / 1e3 / n;
  state.counters["fill_us"] = times.fill / 1e3 / n;
}
BENCHMARK(BM_PumpWindow)->Unit(benchmark::kMillisecond);

void BM_KWayMerge(benchmark::State& state) {
  const auto tracks = kvbench::WindowEvents();
  std::vector<BYTE> out(kv::midi::CPlayPacket::kBytes);
  std::int64_t entries = 0;
  for (auto _ : state) {
    entries += kvbench::KWayMerge(tracks, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(entries);
}
BENCHMARK(BM_KWayMerge)->Unit(benchmark::kMicrosecond);

// Both in one loop: the per-event ratio of the pump to the plain merge. With an argument, each after a sleep of that many milliseconds, as the play thread pumps between
// its waits: what they cost with the caches as the rest of the machine left them.
void BM_PumpPerEventOverMerge(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.ready) {
    state.SkipWithError("the engine did not open on the loopback core");
    return;
  }
  const auto sleep = std::chrono::milliseconds(state.range(0));
  const auto tracks = kvbench::WindowEvents();
  std::vector<BYTE> out(kv::midi::CPlayPacket::kBytes);
  double pumpNs = 0;
  double mergeNs = 0;
  std::int64_t pumpEntries = 0;
  std::int64_t mergeEntries = 0;
  for (auto _ : state) {
    if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
    const auto a = Clock::now();
    pumpEntries += PumpWindow(song);
    const auto b = Clock::now();
    if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
    const auto c = Clock::now();
    mergeEntries += kvbench::KWayMerge(tracks, out);
    benchmark::DoNotOptimize(out.data());
    const auto d = Clock::now();
    pumpNs += std::chrono::duration<double, std::nano>(b - a).count();
    mergeNs += std::chrono::duration<double, std::nano>(d - c).count();
  }
  const double perPump = pumpNs / static_cast<double>(std::max<std::int64_t>(1, pumpEntries));
  const double perMerge = mergeNs / static_cast<double>(std::max<std::int64_t>(1, mergeEntries));
  state.counters["pump_ns_per_event"] = perPump;
  state.counters["merge_ns_per_event"] = perMerge;
  state.counters["ratio"] = perPump / perMerge;
  state.counters["window_ms"] = pumpNs / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PumpPerEventOverMerge)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpPerEventOverMerge)->Arg(20)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

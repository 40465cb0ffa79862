// One playback window through the pump's steps: 200 tracks, each a note every sixteenth and a
// controller every beat at 120 beats per minute, a 500 ms window (960 ticks) fed from the clips,
// through the (empty) effect step and into the play buffer. Beside it, a plain k-way merge of the
// same events, pre-sorted per track, into 18-byte entries: the floor any fill must pay.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <queue>
#include <vector>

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

constexpr int kTracks = 200;
constexpr std::int32_t kWindow = 960;     // 500 ms at 120 beats per minute
constexpr std::int32_t kSong = 960 * 64;  // 16 measures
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
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kv_midi_pump_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  kv::SetConfigRootForTesting(root.string());
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "0", "Loopback Out 1", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "1", "Loopback Out 2", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "1", kSeqIniName);
  dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) != 0) return song;

  song.seq = CSeq::Create(nullptr);
  TempoEntry tempo;
  tempo.tempo = 12000;
  song.seq->GetTempoMap()->SetEntry(0, tempo, song.seq);
  for (int t = 0; t < kTracks; ++t) {
    CTrack* track = CTrack::Create(song.seq, t, t % 2);
    track->GetStrip().SetChannel(t % 16);
    CStream* clip = CStream::Create(track, 1024, CStream::kClipStream);
    clip->SetStart(CXTime(song.seq->GetTimeConverter(), 0));
    clip->SetLength(CXTime(song.seq->GetTimeConverter(), kSong));
    for (std::int32_t tick = 0; tick < kSong; tick += 240) {
      if (tick % 960 == 0) {
        CEvent volume(CEvent::kController, 7, (tick / 960 + t) % 128);
        volume.SetXTime(tick);
        clip->InsertEventAt(clip->GetEventCount(), &volume);
      }
      CEvent note(CEvent::kNote);
      note.SetDataByte(0, static_cast<BYTE>(36 + (tick / 240 + t) % 60));
      note.SetNoteVel(100);
      note.SetDuration(200);
      note.SetXTime(tick);
      clip->InsertEventAt(clip->GetEventCount(), &note);
    }
    song.streams.Add(clip);
  }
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

// The same window's events, sorted per track, merged by a heap into 18-byte entries.
struct Ev {
  std::int32_t time;
  DWORD message;
};
std::vector<std::vector<Ev>> WindowEvents() {
  std::vector<std::vector<Ev>> tracks(kTracks);
  for (int t = 0; t < kTracks; ++t) {
    for (std::int32_t tick = 0; tick < kWindow; tick += 240) {
      if (tick % 960 == 0) tracks[t].push_back({tick, 0x1000B000u | static_cast<DWORD>(t % 16) | (7u << 8)});
      tracks[t].push_back({tick, 0x10000090u | static_cast<DWORD>(t % 16) | (60u << 8) | (100u << 16)});
    }
  }
  return tracks;
}

int KWayMerge(const std::vector<std::vector<Ev>>& tracks, std::vector<BYTE>& out) {
  using Head = std::pair<std::int64_t, int>;  // (time << 16 | track, track)
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heap;
  std::vector<std::size_t> at(tracks.size(), 0);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].empty()) heap.push({(static_cast<std::int64_t>(tracks[t][0].time) << 16) | static_cast<std::int64_t>(t), static_cast<int>(t)});
  }
  int n = 0;
  BYTE* p = out.data() + kv::midi::CPlayPacket::kHeaderBytes;
  while (!heap.empty()) {
    const int t = heap.top().second;
    heap.pop();
    const Ev& e = tracks[static_cast<std::size_t>(t)][at[static_cast<std::size_t>(t)]++];
    const DWORD device = 1;
    const DWORD extra = 200;
    const WORD track = static_cast<WORD>(t);
    std::memcpy(p, &e.time, 4);
    std::memcpy(p + 4, &e.message, 4);
    std::memcpy(p + 8, &device, 4);
    std::memcpy(p + 12, &extra, 4);
    std::memcpy(p + 16, &track, 2);
    p += kv::midi::CPlayPacket::kEntryBytes;
    ++n;
    if (at[static_cast<std::size_t>(t)] < tracks[static_cast<std::size_t>(t)].size()) {
      const Ev& next = tracks[static_cast<std::size_t>(t)][at[static_cast<std::size_t>(t)]];
      heap.push({(static_cast<std::int64_t>(next.time) << 16) | t, t});
    }
  }
  return n;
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
  const std::vector<std::vector<Ev>> tracks = WindowEvents();
  std::vector<BYTE> out(kv::midi::CPlayPacket::kBytes);
  std::int64_t entries = 0;
  for (auto _ : state) {
    entries += KWayMerge(tracks, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(entries);
}
BENCHMARK(BM_KWayMerge)->Unit(benchmark::kMicrosecond);

// Both in one loop: the per-event ratio of the pump to the plain merge.
void BM_PumpPerEventOverMerge(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.ready) {
    state.SkipWithError("the engine did not open on the loopback core");
    return;
  }
  const std::vector<std::vector<Ev>> tracks = WindowEvents();
  std::vector<BYTE> out(kv::midi::CPlayPacket::kBytes);
  double pumpNs = 0;
  double mergeNs = 0;
  std::int64_t pumpEntries = 0;
  std::int64_t mergeEntries = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    pumpEntries += PumpWindow(song);
    const auto b = Clock::now();
    mergeEntries += KWayMerge(tracks, out);
    benchmark::DoNotOptimize(out.data());
    const auto c = Clock::now();
    pumpNs += std::chrono::duration<double, std::nano>(b - a).count();
    mergeNs += std::chrono::duration<double, std::nano>(c - b).count();
  }
  const double perPump = pumpNs / static_cast<double>(std::max<std::int64_t>(1, pumpEntries));
  const double perMerge = mergeNs / static_cast<double>(std::max<std::int64_t>(1, mergeEntries));
  state.counters["pump_ns_per_event"] = perPump;
  state.counters["merge_ns_per_event"] = perMerge;
  state.counters["ratio"] = perPump / perMerge;
  state.counters["window_ms"] = pumpNs / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PumpPerEventOverMerge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

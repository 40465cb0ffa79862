// The 200-track song of the pump benchmark (a note every sixteenth and a controller every beat on
// each track, 120 beats per minute, two output ports) played for 20 s by the transport through a
// JACK server of its own (dummy driver, 48000 Hz, 256-frame periods) to a receiving client in a
// child process. Reported: the 99th percentile of |arrival - scheduled frame|, messages lost and
// reordered, and per played message the CPU time of the play thread and of the core's signaller
// that wakes it, with the time spent inside the engine's process callback (own_*), beside a plain
// k-way merge of the same events timed in the same run: in a loop after the playback (hot), and one
// window every 500 ms during it, after a sleep as the play thread pumps (windowed_*: that thread's
// whole time with its wake-ups, as the play thread's is counted; windowed_merge_only_* the merges
// alone), and the play thread's own time against each (own_per_windowed_merge_with_wakeups,
// own_per_windowed_merge_only; both printed after the table). Also the CPU time of the whole JACK
// client thread, with its library's waking and switching (cpu_*, ratio), and that less what the
// receiving client's own process thread (a near-empty callback) costs in those cycles (net_*); and
// that near-empty callback's own time in a period that brought it nothing (bare_quiet_callback_ns),
// the least a period of the engine's callback can cost.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "bench/midi_pump/song200.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/playpacket.h"
#include "midi/seqengine.h"
#include "midi/transport.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "testing/jackd.h"

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
constexpr int kFramesPerTick = 25;  // 120 beats a minute: 24000 frames a quarter of 960 ticks
constexpr int kSeconds = 20;
constexpr std::size_t kMaxArrivals = 1 << 20;
using Clock = std::chrono::steady_clock;

// What the receiving child writes, in memory shared with the parent.
struct Arrival {
  std::uint32_t frame;
  std::uint8_t port;
  std::uint8_t bytes[3];
};
struct Shared {
  std::atomic<std::size_t> count;
  std::atomic<int> xruns;
  std::atomic<int> ready;
  std::atomic<int> start;  // 1 while the parent measures, 2 after
  std::atomic<int> stop;
  // The child's own process thread over the measured time: what a JACK client with a near-empty
  // callback costs.
  std::atomic<double> sinkCpu;
  // The child's process callback in the measured periods that brought nothing: what any JACK
  // client's callback that only looks up its ports and the frame time costs, timed as the engine
  // times its own.
  std::atomic<std::int64_t> sinkQuietNanos;
  std::atomic<std::int64_t> sinkQuietPeriods;
  Arrival arrivals[kMaxArrivals];
};

// Seconds on the CPU of each thread of this process, by name (nanoseconds from schedstat).
std::map<std::string, double> ThreadCpu() {
  std::map<std::string, double> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    char name[64] = {};
    unsigned long long ns = 0;
    if (FILE* f = std::fopen((task.path() / "comm").c_str(), "r")) {
      if (std::fgets(name, sizeof name, f) == nullptr) name[0] = 0;
      std::fclose(f);
    }
    if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
      if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
      std::fclose(f);
    }
    std::string key(name);
    while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
    out[key] += static_cast<double>(ns) / 1e9;
  }
  return out;
}

// Seconds on the calling thread's CPU.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Sink {
  jack_client_t* client;
  jack_port_t* in[2];
  Shared* shared;
};

int SinkProcess(jack_nframes_t frames, void* arg) {
  const Clock::time_point begin = Clock::now();
  auto* sink = static_cast<Sink*>(arg);
  const jack_nframes_t start = jack_last_frame_time(sink->client);
  bool any = false;
  for (int p = 0; p < 2; ++p) {
    void* buffer = jack_port_get_buffer(sink->in[p], frames);
    const jack_nframes_t n = jack_midi_get_event_count(buffer);
    any = any || n > 0;
    for (jack_nframes_t e = 0; e < n; ++e) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, e) != 0) continue;
      const std::size_t i = sink->shared->count.load(std::memory_order_relaxed);
      if (i >= kMaxArrivals) return 0;
      Arrival& a = sink->shared->arrivals[i];
      a.frame = start + event.time;
      a.port = static_cast<std::uint8_t>(p);
      std::memset(a.bytes, 0, 3);
      std::memcpy(a.bytes, event.buffer, std::min<std::size_t>(event.size, 3));
      sink->shared->count.store(i + 1, std::memory_order_release);
    }
  }
  Shared* shared = sink->shared;
  if (!any && shared->start.load(std::memory_order_relaxed) == 1) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
    // This thread is the only one that adds.
    shared->sinkQuietNanos.store(shared->sinkQuietNanos.load(std::memory_order_relaxed) + nanos, std::memory_order_relaxed);
    shared->sinkQuietPeriods.store(shared->sinkQuietPeriods.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  return 0;
}

[[noreturn]] void RunSink(const std::string& server, Shared* shared) {
  Sink sink{};
  sink.shared = shared;
  for (int tries = 0; tries < 500 && sink.client == nullptr; ++tries) {
    jack_status_t status{};
    sink.client = kv::jack::OpenClient("kvbenchsink", JackNoStartServer, &status, server.c_str());
    if (sink.client == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (sink.client == nullptr) _exit(1);
  sink.in[0] = jack_port_register(sink.client, "in_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  sink.in[1] = jack_port_register(sink.client, "in_2", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_thread_init_callback(sink.client, [](void*) { pthread_setname_np(pthread_self(), "sink-jack"); }, nullptr);
  jack_set_process_callback(sink.client, &SinkProcess, &sink);
  jack_set_xrun_callback(
      sink.client,
      [](void* arg) {
        static_cast<Shared*>(arg)->xruns.fetch_add(1);
        return 0;
      },
      shared);
  if (jack_activate(sink.client) != 0) _exit(1);
  shared->ready.store(1);
  while (shared->start.load() == 0 && shared->stop.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double before = ThreadCpu()["sink-jack"];
  while (shared->stop.load() == 0 && shared->start.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  shared->sinkCpu.store(ThreadCpu()["sink-jack"] - before);
  while (shared->stop.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  jack_client_close(sink.client);
  _exit(0);
}

CSeq* MakeSong() {
  CSeq* seq = CSeq::Create(nullptr);
  if (seq == nullptr) return nullptr;
  CSeqOutputProps props = seq->GetOutputProps();
  props.m_bResetAfterStop = 0;
  props.m_bChaseBeforePlay = 0;
  seq->SetOutputProps(props);
  kvbench::AddSongTracks(seq, 1);
  return seq;
}

void BM_PlaybackThroughJack(benchmark::State& state) {
  if (std::system("command -v jackd >/dev/null 2>&1") != 0) {
    state.SkipWithError("jackd is not installed");
    return;
  }
  for (auto _ : state) {
    // The shared memory and the receiving child come first, before this process has threads.
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
      state.SkipWithError("no shared memory");
      return;
    }
    new (shared) Shared();
    const std::string server = "kvbench-" + std::to_string(getpid());
    auto lock = std::make_unique<kvtest::JackStartLock>();
    const pid_t jackd = kvtest::SpawnJackd(server, kRate, kPeriod);
    if (jackd == 0) {
      state.SkipWithError("jackd did not start");
      return;
    }
    const pid_t child = fork();
    if (child == 0) RunSink(server, shared);
    for (int i = 0; i < 500 && shared->ready.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kv_playback_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    kv::SetConfigRootForTesting(root.string());
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "jack", kSeqIniName);
    WritePrivateProfileStringA("Options", "JackMidiPorts", "2", kSeqIniName);
    WritePrivateProfileStringA("Options", "SendLocalOff", "0", kSeqIniName);
    WritePrivateProfileStringA("MIDI Output Devices", "0", "JACK MIDI Out 1", kSeqIniName);
    WritePrivateProfileStringA("MIDI Output Devices", "1", "JACK MIDI Out 2", kSeqIniName);
    WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "1", kSeqIniName);
    void* core = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    using NanosProc = std::int64_t (*)();
    auto callbackNanos = core != nullptr ? reinterpret_cast<NanosProc>(dlsym(core, "SeqCoreProcessNanos")) : nullptr;
    const bool opened = shared->ready.load() != 0 && OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) == 0;
    lock.reset();
    jack_status_t status{};
    jack_client_t* control = opened ? kv::jack::OpenClient("kvbenchctl", JackNoStartServer, &status, server.c_str())
                                    : nullptr;
    CSeq* seq = control != nullptr ? MakeSong() : nullptr;
    const bool connected = seq != nullptr && jack_connect(control, "kvseq:midi_out_1", "kvbenchsink:in_1") == 0 &&
                           jack_connect(control, "kvseq:midi_out_2", "kvbenchsink:in_2") == 0;
    const auto tracks = kvbench::WindowEvents();
    std::vector<BYTE> out(kv::midi::CPlayPacket::kBytes);
    double cpu = 0, playCpu = 0, signalCpu = 0, callbackCpu = 0, callbackOwn = 0;
    double windowedNs = 0, windowedMergeOnlyNs = 0;
    std::int64_t windowedMerged = 0;
    jack_nframes_t stopFrame = 0;
    if (connected && CTransport::SetActiveSeq(seq, FALSE) && CTransport::Start(nullptr, nullptr)) {
      auto threads = ThreadCpu();
      const std::int64_t nanos = callbackNanos != nullptr ? callbackNanos() : 0;
      shared->start.store(1);
      // Meanwhile one window's merge each 500 ms, as the play thread pumps: the merge after a
      // sleep, with whatever the machine left in the caches. The thread's time counts from before
      // its first sleep to after its last merge, so that its wake-ups count as the play thread's do.
      const auto end = Clock::now() + std::chrono::seconds(kSeconds);
      const double loopStart = ThreadSeconds();
      double lastMerged = loopStart;
      for (auto next = Clock::now() + std::chrono::milliseconds(250); next < end; next += std::chrono::milliseconds(500)) {
        std::this_thread::sleep_until(next);
        const double before = ThreadSeconds();
        windowedMerged += kvbench::KWayMerge(tracks, out);
        benchmark::DoNotOptimize(out.data());
        lastMerged = ThreadSeconds();
        windowedMergeOnlyNs += (lastMerged - before) * 1e9;
      }
      windowedNs = (lastMerged - loopStart) * 1e9;
      std::this_thread::sleep_until(end);
      shared->start.store(2);
      auto after = ThreadCpu();
      callbackOwn = callbackNanos != nullptr ? static_cast<double>(callbackNanos() - nanos) / 1e9 : 0;
      // The core's signaller hands the clock thread's news on to the play thread: its wakes are
      // part of what playing costs.
      signalCpu = after["kvseq-signal"] - threads["kvseq-signal"];
      playCpu = after["kvplay"] - threads["kvplay"] + signalCpu;
      callbackCpu = after["kvseq-jack"] - threads["kvseq-jack"];
      cpu = playCpu + callbackCpu;
      stopFrame = jack_frame_time(control);
      CTransport::Stop(FALSE);
      CTransport::SetActiveSeq(nullptr, FALSE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shared->stop.store(1);

    // The merge timed in the same run, per event: in a loop, hot.
    std::int64_t merged = 0;
    const auto a = Clock::now();
    while (Clock::now() - a < std::chrono::milliseconds(500)) {
      merged += kvbench::KWayMerge(tracks, out);
      benchmark::DoNotOptimize(out.data());
    }
    const double mergeNs = std::chrono::duration<double, std::nano>(Clock::now() - a).count() / static_cast<double>(merged);

    // Arrivals before the stop, against the grid of the song: note-ons and controllers every 240
    // ticks, note-offs 200 ticks after their note.
    const std::size_t n = shared->count.load();
    std::vector<Arrival> got(shared->arrivals, shared->arrivals + n);
    const std::uint32_t origin = got.empty() ? 0 : got.front().frame;
    std::vector<double> error;
    std::map<std::pair<int, std::int64_t>, int> perSlot;  // (port, scheduled frame) -> count
    std::int64_t reordered = 0;
    std::int64_t lastSlot[2] = {-1, -1};
    std::int64_t played = 0;
    for (const Arrival& arrival : got) {
      if (static_cast<std::int32_t>(arrival.frame - stopFrame) >= 0) break;
      const std::int64_t rel = static_cast<std::int64_t>(arrival.frame - origin);
      const bool off = (arrival.bytes[0] & 0xF0) == 0x80;
      const std::int64_t base = off ? 200 * kFramesPerTick : 0;
      const std::int64_t grid = 240 * kFramesPerTick;
      const std::int64_t slot = std::llround(static_cast<double>(rel - base) / static_cast<double>(grid)) * grid + base;
      error.push_back(std::fabs(static_cast<double>(rel - slot)));
      perSlot[{arrival.port, slot}]++;
      if (slot < lastSlot[arrival.port] && !(off && slot + 40 * kFramesPerTick >= lastSlot[arrival.port])) ++reordered;
      lastSlot[arrival.port] = std::max(lastSlot[arrival.port], slot);
      ++played;
    }
    // Whole slots well before the stop must be complete: 100 notes (and 100 controllers on the
    // beat) per port, 100 note-offs.
    std::int64_t lost = 0;
    const std::int64_t last = static_cast<std::int64_t>(stopFrame - origin) - 4 * kPeriod;
    for (std::int64_t slot = 0; slot + 240 * kFramesPerTick < last; slot += 240 * kFramesPerTick) {
      const int ons = (slot / kFramesPerTick) % 960 == 0 ? 200 : 100;
      for (int port = 0; port < 2; ++port) {
        auto on = perSlot.find({port, slot});
        auto offs = perSlot.find({port, slot + 200 * kFramesPerTick});
        const int missing = ons - (on == perSlot.end() ? 0 : on->second) + 100 - (offs == perSlot.end() ? 0 : offs->second);
        lost += missing;
      }
    }
    std::sort(error.begin(), error.end());
    const double p99 = error.empty() ? -1 : error[static_cast<std::size_t>(0.99 * static_cast<double>(error.size() - 1))];
    const double cpuNs = played > 0 ? cpu * 1e9 / static_cast<double>(played) : 0;
    for (int i = 0; i < 100 && shared->start.load() == 2 && shared->sinkCpu.load() == 0.0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Less what any JACK client's process thread costs per cycle, measured in the receiving child.
    const double netNs = played > 0 ? std::max(0.0, cpu - shared->sinkCpu.load()) * 1e9 / static_cast<double>(played) : 0;
    // The play thread and the callback's own time, without the JACK client thread's switching.
    const double ownNs = played > 0 ? (playCpu + callbackOwn) * 1e9 / static_cast<double>(played) : 0;
    const double windowedMergeNs = windowedMerged > 0 ? windowedNs / static_cast<double>(windowedMerged) : 0;
    state.counters["callback_s"] = callbackOwn;
    state.counters["own_ns_per_event"] = ownNs;
    state.counters["own_ratio"] = mergeNs > 0 ? ownNs / mergeNs : 0;
    state.counters["windowed_merge_ns_per_event"] = windowedMergeNs;
    // The merges alone, without the thread's wake-ups.
    const double mergeOnlyNs = windowedMerged > 0 ? windowedMergeOnlyNs / static_cast<double>(windowedMerged) : 0;
    state.counters["windowed_merge_only_ns_per_event"] = mergeOnlyNs;
    // The play thread's own time against the windowed merge: with the merging thread's wake-ups
    // (as the play thread's own are counted), and against the merges alone.
    state.counters["own_per_windowed_merge_with_wakeups"] = windowedMergeNs > 0 ? ownNs / windowedMergeNs : 0;
    state.counters["own_per_windowed_merge_only"] = mergeOnlyNs > 0 ? ownNs / mergeOnlyNs : 0;
    state.counters["xruns"] = shared->xruns.load();
    state.counters["play_thread_s"] = playCpu;  // with the signaller's
    state.counters["signal_thread_s"] = signalCpu;
    state.counters["jack_thread_s"] = callbackCpu;
    state.counters["bare_jack_thread_s"] = shared->sinkCpu.load();
    const std::int64_t quietPeriods = shared->sinkQuietPeriods.load();
    state.counters["bare_quiet_callback_ns"] =
        quietPeriods > 0 ? static_cast<double>(shared->sinkQuietNanos.load()) / static_cast<double>(quietPeriods) : 0;
    state.counters["net_cpu_ns_per_event"] = netNs;
    state.counters["net_ratio"] = mergeNs > 0 ? netNs / mergeNs : 0;
    state.counters["p99_frames"] = p99;
    state.counters["max_frames"] = error.empty() ? -1 : error.back();
    state.counters["played"] = static_cast<double>(played);
    state.counters["lost"] = static_cast<double>(std::max<std::int64_t>(0, lost));  // net of late ones counted in a later slot
    state.counters["reordered"] = static_cast<double>(reordered);
    state.counters["cpu_ns_per_event"] = cpuNs;
    state.counters["merge_ns_per_event"] = mergeNs;
    state.counters["ratio"] = mergeNs > 0 ? cpuNs / mergeNs : 0;

    if (control != nullptr) jack_client_close(control);
    if (seq != nullptr) CSeq::Destroy(seq);
    CloseMidiEngine();
    int status2 = 0;
    waitpid(child, &status2, 0);
    kvtest::EndJackd(jackd);
    munmap(shared, sizeof(Shared));
    unsetenv("JACK_DEFAULT_SERVER");
    std::filesystem::remove_all(root);
    if (!connected) state.SkipWithError("the engine could not play through JACK");
  }
}
BENCHMARK(BM_PlaybackThroughJack)->Unit(benchmark::kSecond)->Iterations(1);

// After the table, the two ratios of the play thread's own time, each with what it divides by.
class WindowedRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto counter = [&](const char* name) {
        const auto it = r.counters.find(name);
        return it != r.counters.end() ? static_cast<double>(it->second) : 0.0;
      };
      std::printf("Own time per event / windowed merge with its thread's wake-ups: %.2f\n",
                  counter("own_per_windowed_merge_with_wakeups"));
      std::printf("Own time per event / windowed merges alone: %.2f\n", counter("own_per_windowed_merge_only"));
      std::fflush(stdout);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WindowedRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

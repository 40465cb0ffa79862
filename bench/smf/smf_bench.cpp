// Standard MIDI files: reading a 16-track file of 2 million events beside python3-mido's load of
// the same file (timed in the same run; ours should be at least 5 times faster); reading a file of
// 200 tracks of 5,000 notes, that file of notes and controllers and one of 2 million controllers
// and pitch bends, each beside a plain tokenizer of the same bytes (at most 3 times as long);
// reading those events with 10,000 and with 100,000 tempo changes (at most 12 times as long for 10
// times the changes); writing a track of 64 overlapping clips with 10^5 and with 10^6 events (at
// most 11 times as long). The timed reads follow an untimed first one; the first read of each of
// the three files in a process (as a user's open is: its events' memory is faulted in) is timed
// apart, each in a process of its own, beside the same tokenizer. The ratios are printed after the
// runs, of the fastest repetitions when the runs are repeated.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/memfile.h"
#include "projfile/midifile.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

constexpr int kTracks = 16;
constexpr int kEvents = 2000000;

// A format 1 file: a conductor chunk with the tempo changes spread over the song, then 16 tracks
// of notes (on and off) and controllers under running status.
std::vector<BYTE> MakeFile(int tempoChanges) {
  const int perTrack = kEvents / kTracks;
  std::vector<kvtest::TrackBytes> tracks;
  kvtest::TrackBytes conductor;
  conductor.Meta(0, 0x58, {4, 2, 24, 8});
  const long long songTicks = static_cast<long long>(perTrack) * 10;
  const long long step = tempoChanges > 0 ? std::max<long long>(1, songTicks / tempoChanges) : 0;
  for (int i = 0; i < tempoChanges; ++i) {
    const DWORD us = 400000 + static_cast<DWORD>(i % 1000) * 100;
    conductor.Meta(static_cast<DWORD>(i == 0 ? 0 : step), 0x51,
                   {static_cast<BYTE>(us >> 16), static_cast<BYTE>(us >> 8), static_cast<BYTE>(us)});
  }
  conductor.End();
  tracks.push_back(conductor);
  for (int t = 0; t < kTracks; ++t) {
    kvtest::TrackBytes track;
    const int channel = t % 16;
    track.Event(0, {0x90 | channel, 60, 100});
    for (int e = 1; e < perTrack; ++e) {
      const int key = 36 + (e / 2) % 60;
      switch (e % 4) {
        case 0: track.Event(10, {0x90 | channel, key, 100}); break;
        case 1: track.Event(10, {key - 1 < 36 ? 60 : key - 1, 0}); break;
        case 2: track.Event(10, {0xB0 | channel, 1, e & 127}); break;
        default: track.Event(10, {0x90 | channel, key, 0}); break;
      }
    }
    track.End();
    tracks.push_back(track);
  }
  return kvtest::SmfBytes(1, 480, tracks);
}

// A conductor chunk of a meter and one tempo at the start.
kvtest::TrackBytes OneTempoConductor() {
  kvtest::TrackBytes conductor;
  conductor.Meta(0, 0x58, {4, 2, 24, 8});
  conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20});
  conductor.End();
  return conductor;
}

// 16 tracks of controllers and pitch bends only, in pairs under running status.
const std::vector<BYTE>& ControllersFile() {
  static const std::vector<BYTE> bytes = [] {
    const int perTrack = kEvents / kTracks;
    std::vector<kvtest::TrackBytes> tracks = {OneTempoConductor()};
    for (int t = 0; t < kTracks; ++t) {
      kvtest::TrackBytes track;
      const int channel = t % 16;
      for (int e = 0; e < perTrack; ++e) {
        const DWORD delta = e == 0 ? 0 : 10;
        switch (e % 4) {
          case 0: track.Event(delta, {0xB0 | channel, 1, e & 127}); break;
          case 1: track.Event(delta, {74, (e >> 2) & 127}); break;
          case 2: track.Event(delta, {0xE0 | channel, e & 127, (e >> 7) & 127}); break;
          default: track.Event(delta, {(e >> 3) & 127, 64}); break;
        }
      }
      track.End();
      tracks.push_back(track);
    }
    return kvtest::SmfBytes(1, 480, tracks);
  }();
  return bytes;
}

const std::vector<BYTE>& File(int tempoChanges) {
  static std::vector<std::pair<int, std::vector<BYTE>>> made;
  for (const auto& [n, bytes] : made) {
    if (n == tempoChanges) return bytes;
  }
  made.emplace_back(tempoChanges, MakeFile(tempoChanges));
  return made.back().second;
}

// A read of the file's bytes into a new sequence; the sequence, 0 when the read failed.
CSeq* ReadOnce(kvtest::FakeProjectEngine& engine, std::vector<BYTE>& bytes) {
  CSeq* seq = engine.NewSeq(false);
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  int status = 0;
  ReadMidiFile(&file, seq, &status);
  if (status == 21) return seq;
  CSeq::Destroy(seq);
  return nullptr;
}

// Reads the file at every iteration from one copy of its bytes in memory, made before the runs as
// the tokenizer's bytes are: a copy at every read would time the copy too. One read before the
// runs, as the tokenizer's bytes are touched before its runs: the process's first read alone
// waits for the memory of its events to be faulted in, which would weigh on the first run only.
void ReadEach(benchmark::State& state, const std::vector<BYTE>& source) {
  kvtest::FakeProjectEngine engine;
  std::vector<BYTE> bytes = source;
  auto read = [&] {
    CSeq* seq = ReadOnce(engine, bytes);
    if (seq == nullptr) state.SkipWithError("read failed");
    return seq;
  };
  if (CSeq* first = read()) CSeq::Destroy(first);
  for (auto _ : state) {
    CSeq* seq = read();
    state.PauseTiming();
    if (seq != nullptr) CSeq::Destroy(seq);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Started as `bench_smf --first-read=<file>`: reads the file's bytes into memory, then reads them
// once as the process's first read and prints the seconds its thread spent on that read.
int FirstReadOfThisProcess(const char* path) {
  std::vector<BYTE> bytes = kvtest::ReadFileBytes(path);
  kvtest::FakeProjectEngine engine;
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  CSeq* seq = ReadOnce(engine, bytes);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  if (seq == nullptr) return 1;
  CSeq::Destroy(seq);
  std::printf("%.9f\n", static_cast<double>(after.tv_sec - before.tv_sec) + static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9);
  return 0;
}

// Each iteration starts this program again for one first read of the file; its thread's CPU time
// on that read is the iteration's time.
void FirstReadEach(benchmark::State& state, const std::vector<BYTE>& source) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    state.SkipWithError("this program's path is unknown");
    return;
  }
  kvtest::TempDir dir;
  const std::string path = dir.File("first.mid");
  kvtest::WriteFileBytes(path, source);
  for (auto _ : state) {
    FILE* pipe = ::popen((std::string("'") + self + "' --first-read='" + path + "'").c_str(), "r");
    double seconds = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) state.SkipWithError("the first read failed");
    if (pipe != nullptr) ::pclose(pipe);
    state.SetIterationTime(seconds);
  }
  state.counters["bytes"] = static_cast<double>(source.size());
}

// 200 tracks of 5,000 notes each, every event with its status byte (4 bytes an event, 8 MB).
const std::vector<BYTE>& NotesFile() {
  static const std::vector<BYTE> bytes = [] {
    std::vector<kvtest::TrackBytes> tracks = {OneTempoConductor()};
    for (int t = 0; t < 200; ++t) {
      kvtest::TrackBytes track;
      const int channel = t % 16;
      for (int n = 0; n < 5000; ++n) {
        const int key = 36 + (n + t) % 60;
        track.Event(n == 0 ? 0 : 5, {0x90 | channel, key, 64 + n % 60});
        track.Event(10, {0x80 | channel, key, 0});
      }
      track.End();
      tracks.push_back(track);
    }
    return kvtest::SmfBytes(1, 480, tracks);
  }();
  return bytes;
}

// Walks the events of every track chunk: delta times, running status, the data bytes of channel
// messages, the lengths of meta and system-exclusive events. The count of events, -1 for a file
// it cannot walk.
long long TokenizeSmf(const BYTE* data, size_t size) {
  auto varLen = [&](size_t& at, size_t end, DWORD& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= end) return false;
      const BYTE b = data[at++];
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  if (size < 14) return -1;
  long long events = 0;
  size_t at = 8 + ((size_t{data[4]} << 24) | (size_t{data[5]} << 16) | (size_t{data[6]} << 8) | data[7]);
  while (at + 8 <= size) {
    const size_t length = (size_t{data[at + 4]} << 24) | (size_t{data[at + 5]} << 16) | (size_t{data[at + 6]} << 8) | data[at + 7];
    const bool track = std::memcmp(data + at, "MTrk", 4) == 0;
    at += 8;
    const size_t end = std::min(size, at + length);
    if (!track) {
      at = end;
      continue;
    }
    BYTE running = 0;
    while (at < end) {
      DWORD delta = 0;
      if (!varLen(at, end, delta) || at >= end) return -1;
      benchmark::DoNotOptimize(delta);
      BYTE status = data[at];
      if (status >= 0x80) {
        ++at;
      } else {
        status = running;
      }
      if (status == 0xFF || status == 0xF0 || status == 0xF7) {
        if (status == 0xFF) ++at;
        DWORD count = 0;
        if (!varLen(at, end, count)) return -1;
        at += count;
      } else if (status >= 0x80) {
        running = status;
        at += (status & 0xE0) == 0xC0 ? 1 : 2;
      } else {
        return -1;
      }
      ++events;
    }
    at = end;
  }
  return events;
}

void BM_TokenizeNotes(benchmark::State& state) {
  const std::vector<BYTE>& bytes = NotesFile();
  long long events = 0;
  for (auto _ : state) {
    events = TokenizeSmf(bytes.data(), bytes.size());
    if (events != 200LL * 10001 + 3) state.SkipWithError("tokenizer miscounted");
  }
  state.counters["events"] = static_cast<double>(events);
}

// The tokenizer over the file of notes and controllers, and over that of controllers and bends.
void TokenizeFile(benchmark::State& state, const std::vector<BYTE>& bytes) {
  long long events = 0;
  for (auto _ : state) {
    events = TokenizeSmf(bytes.data(), bytes.size());
    if (events != 16LL * (kEvents / kTracks + 1) + 3) state.SkipWithError("tokenizer miscounted");
  }
  state.counters["events"] = static_cast<double>(events);
}

void BM_TokenizeMidiFile(benchmark::State& state) { TokenizeFile(state, File(1)); }
void BM_TokenizeControllers(benchmark::State& state) { TokenizeFile(state, ControllersFile()); }

void BM_ReadNotes(benchmark::State& state) { ReadEach(state, NotesFile()); }

void BM_ReadMidiFile(benchmark::State& state) { ReadEach(state, File(1)); }

void BM_ReadControllers(benchmark::State& state) { ReadEach(state, ControllersFile()); }

void BM_FirstReadNotes(benchmark::State& state) { FirstReadEach(state, NotesFile()); }
void BM_FirstReadMidiFile(benchmark::State& state) { FirstReadEach(state, File(1)); }
void BM_FirstReadControllers(benchmark::State& state) { FirstReadEach(state, ControllersFile()); }

// python3-mido's MidiFile load of the same file, its own clock around the load only.
void BM_MidoLoad(benchmark::State& state) {
  kvtest::TempDir dir;
  const std::string path = dir.File("bench.mid");
  kvtest::WriteFileBytes(path, File(1));
  const std::string script = dir.File("load.py");
  {
    FILE* out = std::fopen(script.c_str(), "w");
    std::fputs("import sys, time, mido\nt = time.perf_counter()\nmido.MidiFile(sys.argv[1])\n"
               "print(time.perf_counter() - t)\n",
               out);
    std::fclose(out);
  }
  for (auto _ : state) {
    FILE* pipe = ::popen((kvtest::Python() + " " + script + " " + path).c_str(), "r");
    double seconds = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) state.SkipWithError("python3-mido failed");
    if (pipe != nullptr) ::pclose(pipe);
    state.SetIterationTime(seconds);
  }
}

void BM_ReadWithTempoChanges(benchmark::State& state) { ReadEach(state, File(static_cast<int>(state.range(0)))); }

// One track of 64 clips that all overlap, the events spread over them.
void BM_WriteOverlappingClips(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  CSeq* seq = engine.NewSeq();
  CTrack* track = CTrack::Create(seq, 0, 0);
  track->GetStrip().SetChannel(0);
  const int events = static_cast<int>(state.range(0));
  const int perClip = events / 64;
  for (int c = 0; c < 64; ++c) {
    CStream* clip = CStream::Create(track, perClip, CStream::kClipStream);
    for (int e = 0; e < perClip; ++e) {
      CEvent note(CEvent::kNote);
      note.SetDataByte(0, static_cast<BYTE>(36 + (e + c) % 60));
      note.SetVelocity(100);
      note.SetDuration(30);
      note.SetXTime(e * 20 + c);
      clip->InsertEventAt(clip->GetEventCount(), &note);
    }
    CXTime length(clip->GetTimeConverter());
    length.SetUTicks(static_cast<LONGLONG>(perClip) * 20 * kUTicksPerTick + kUTicksPerTick * 100);
    clip->SetLength(length);
  }
  for (auto _ : state) {
    int status = 0;
    const std::vector<BYTE> bytes = kvtest::WriteBytes(seq, 1, &status);
    if (status != 21) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(bytes.data());
  }
}

BENCHMARK(BM_TokenizeNotes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadNotes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TokenizeMidiFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadMidiFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TokenizeControllers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadControllers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstReadNotes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstReadMidiFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstReadControllers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MidoLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadWithTempoChanges)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Ten writes each: the smaller write's time is the ratio's divisor.
BENCHMARK(BM_WriteOverlappingClips)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);

// CPU times: the machine is shared, so the wall clock of a run says little (a first read's time is
// the CPU time its process measured). Of repeated runs (--benchmark_repetitions) the fastest
// counts, as others' work on the machine only ever slows one.
std::map<std::string, double> g_seconds;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const bool manual = r.benchmark_name().find("/manual_time") != std::string::npos;
      const double seconds = manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      const auto [it, added] = g_seconds.emplace(r.benchmark_name(), seconds);
      if (!added) it->second = std::min(it->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Without a goal (0) the ratio stands alone.
void PrintRatio(const char* what, const std::string& a, const std::string& b, double goal) {
  const auto x = g_seconds.find(a);
  const auto y = g_seconds.find(b);
  if (x == g_seconds.end() || y == g_seconds.end() || y->second <= 0) return;
  if (goal > 0) std::printf("%s: %.2f (goal: at most %.0f)\n", what, x->second / y->second, goal);
  else std::printf("%s: %.2f\n", what, x->second / y->second);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kFirstRead = "--first-read=";
  if (argc == 2 && std::string_view(argv[1]).substr(0, kFirstRead.size()) == kFirstRead) {
    return FirstReadOfThisProcess(argv[1] + kFirstRead.size());
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio("Read / tokenizer (200 x 5,000 notes)", "BM_ReadNotes/iterations:5", "BM_TokenizeNotes/iterations:5", 3);
  PrintRatio("Read / tokenizer (notes and controllers)", "BM_ReadMidiFile/iterations:3",
             "BM_TokenizeMidiFile/iterations:5", 3);
  PrintRatio("Read / tokenizer (controllers and bends)", "BM_ReadControllers/iterations:3",
             "BM_TokenizeControllers/iterations:5", 3);
  PrintRatio("Write 10^6 / 10^5 events", "BM_WriteOverlappingClips/1000000/iterations:10",
             "BM_WriteOverlappingClips/100000/iterations:10", 11);
  std::printf("The first read of a file in a process, each in a process of its own:\n");
  PrintRatio("First read / tokenizer (200 x 5,000 notes)", "BM_FirstReadNotes/iterations:3/manual_time",
             "BM_TokenizeNotes/iterations:5", 0);
  PrintRatio("First read / tokenizer (notes and controllers)", "BM_FirstReadMidiFile/iterations:3/manual_time",
             "BM_TokenizeMidiFile/iterations:5", 0);
  PrintRatio("First read / tokenizer (controllers and bends)", "BM_FirstReadControllers/iterations:3/manual_time",
             "BM_TokenizeControllers/iterations:5", 0);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}

// Standard MIDI files: reading a 16-track file of 2 million events beside python3-mido's load of
// the same file (timed in the same run; ours should be at least 5 times faster); reading those
// events with 10,000 and with 100,000 tempo changes (at most 12 times as long for 10 times the
// changes); writing a track of 64 overlapping clips with 10^5 and with 10^6 events (at most 12
// times as long).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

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

const std::vector<BYTE>& File(int tempoChanges) {
  static std::vector<std::pair<int, std::vector<BYTE>>> made;
  for (const auto& [n, bytes] : made) {
    if (n == tempoChanges) return bytes;
  }
  made.emplace_back(tempoChanges, MakeFile(tempoChanges));
  return made.back().second;
}

void ReadOnce(benchmark::State& state, kvtest::FakeProjectEngine& engine, const std::vector<BYTE>& bytes) {
  CSeq* seq = engine.NewSeq(false);
  if (kvtest::ReadBytes(seq, bytes) != 21) state.SkipWithError("read failed");
  state.PauseTiming();
  CSeq::Destroy(seq);
  state.ResumeTiming();
}

void BM_ReadMidiFile(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  const std::vector<BYTE>& bytes = File(1);
  for (auto _ : state) ReadOnce(state, engine, bytes);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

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

void BM_ReadWithTempoChanges(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  const std::vector<BYTE>& bytes = File(static_cast<int>(state.range(0)));
  for (auto _ : state) ReadOnce(state, engine, bytes);
}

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

BENCHMARK(BM_ReadMidiFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MidoLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadWithTempoChanges)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteOverlappingClips)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

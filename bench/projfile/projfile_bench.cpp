// Saving and loading a project of 500 tracks with 10^5 and with 10^6 note events through the
// project stream, in memory, on the test engine of the project-file tests. The larger project
// should take at most 12 times as long as the smaller one.
#include <benchmark/benchmark.h>

#include <vector>

#include "projfile/tests/projfile_fakes.h"

namespace {

constexpr int kTracks = 500;

CSeq* BuildProject(kvtest::FakeProjectEngine& engine, int events) {
  CSeq* seq = engine.NewSeq();
  const int perTrack = events / kTracks;
  for (int t = 0; t < kTracks; ++t) {
    CTrack* track = CTrack::Create(seq, t, t % 16);
    CStream* stream = CStream::Create(track, perTrack, CStream::kClipStream);
    for (int e = 0; e < perTrack; ++e) {
      CEvent note(CEvent::kNote, 36 + e % 60, 64 + e % 60);
      note.SetXTime(e * 60);
      note.SetDuration(50);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
  }
  return seq;
}

void BM_SaveProject(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  CSeq* seq = BuildProject(engine, static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    int status = 0;
    bytes = kvtest::SaveBytes(seq, &status).size();
    if (status != 21) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LoadProject(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  const std::vector<BYTE> bytes = kvtest::SaveBytes(BuildProject(engine, static_cast<int>(state.range(0))));
  for (auto _ : state) {
    CSeq* seq = engine.NewSeq(false);
    if (kvtest::LoadBytes(seq, bytes) != 21) state.SkipWithError("load failed");
    state.PauseTiming();
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SaveProject)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadProject)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

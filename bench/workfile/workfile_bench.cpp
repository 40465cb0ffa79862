// Loading a work file of 500 tracks with 10^5 and with 10^6 events (notes, controllers and
// patches in third-form event lists), in memory, on the test engine of the project-file tests.
// The larger file should take at most 12 times as long as the smaller one.
#include <benchmark/benchmark.h>

#include <vector>

#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

constexpr int kTracks = 500;

std::vector<BYTE> BuildWorkFile(int events) {
  kvtest::WorkFileBuilder file;
  file.Revision(9).Timebase(480);
  const int perTrack = events / kTracks;
  for (int t = 0; t < kTracks; ++t) {
    kvtest::WorkFileBuilder::TrackHeader header;
    header.index = static_cast<unsigned>(t);
    header.channel = t % 16;
    file.Record(0x24, kvtest::WorkFileBuilder::Header(header));
    kvtest::WorkBody body;
    body.U16(static_cast<unsigned>(t)).Str("Spur").U32(static_cast<std::uint32_t>(perTrack));
    for (int e = 0; e < perTrack; ++e) {
      const auto tick = static_cast<std::uint32_t>(e * 60);
      const unsigned channel = static_cast<unsigned>(t % 16);
      if (e % 10 == 0) {
        body.U32(kvtest::WorkFileBuilder::Head(tick, 0xC0 | channel)).U8(static_cast<unsigned>(e % 128));
      } else if (e % 5 == 0) {
        body.U32(kvtest::WorkFileBuilder::Head(tick, 0xB0 | channel)).U8(7).U8(static_cast<unsigned>(e % 128));
      } else {
        body.U32(kvtest::WorkFileBuilder::Head(tick, 0x90 | channel)).U8(36 + e % 60).U8(64).U16(50);
      }
    }
    file.Record(0x23, body);
  }
  return file.End().Bytes();
}

void BM_LoadWorkFile(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  const std::vector<BYTE> bytes = BuildWorkFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CSeq* seq = engine.NewSeq(false);
    if (kvtest::LoadBytes(seq, bytes) != 21) state.SkipWithError("load failed");
    state.PauseTiming();
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(BM_LoadWorkFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// Loading a work file of 500 tracks with 10^5 and with 10^6 events (notes, controllers and
// patches in third-form event lists), in memory, on the test engine of the project-file tests.
// The larger file should take at most 12 times as long as the smaller one. The same for 500 clip
// streams of new-form events. And the conversion of 10^4 and of 10^5 bus controllers on the
// hidden mains track into bus envelopes: at most 12 times as long for the larger count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workconvert.h"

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

// 500 clip streams, one a track, of notes, controllers and patches with 64-bit times.
std::vector<BYTE> BuildClipStreamFile(int events) {
  kvtest::WorkFileBuilder file;
  file.Revision(10);
  const int perStream = events / kTracks;
  constexpr std::int64_t kSixteenth = 62914560 / 4;
  for (int t = 0; t < kTracks; ++t) {
    std::vector<kvtest::WorkBody> list;
    list.reserve(static_cast<size_t>(perStream));
    const unsigned channel = static_cast<unsigned>(t % 16);
    for (int e = 0; e < perStream; ++e) {
      kvtest::WorkBody body;
      unsigned kind = 0x90 | channel;
      if (e % 10 == 0) {
        kind = 0xC0 | channel;
        body.U32(0).U32(static_cast<std::uint32_t>(e % 128)).U32(0);
      } else if (e % 5 == 0) {
        kind = 0xB0 | channel;
        body.U32(7).U32(static_cast<std::uint32_t>(e % 128));
      } else {
        body.U32(0).U32(static_cast<std::uint32_t>(36 + e % 60)).U32(64).U32(50).U32(1).U32(0).U32(0);
      }
      list.push_back(kvtest::WorkFileBuilder::NewFormEvent(e * kSixteenth, kind, body));
    }
    file.Record(0x59, kvtest::WorkFileBuilder::ClipEvents(
                          kvtest::WorkFileBuilder::ClipStreamHead(static_cast<std::uint32_t>(t),
                                                                  static_cast<std::uint32_t>(t + 1), 0, "Clip",
                                                                  static_cast<unsigned>(t + 1)),
                          0, list));
  }
  return file.End().Bytes();
}

void RunLoad(benchmark::State& state, const std::vector<BYTE>& bytes) {
  kvtest::FakeProjectEngine engine;
  for (auto _ : state) {
    CSeq* seq = engine.NewSeq(false);
    if (kvtest::LoadBytes(seq, bytes) != 21) state.SkipWithError("load failed");
    state.PauseTiming();
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_LoadWorkFile(benchmark::State& state) { RunLoad(state, BuildWorkFile(static_cast<int>(state.range(0)))); }

void BM_LoadClipStreams(benchmark::State& state) {
  RunLoad(state, BuildClipStreamFile(static_cast<int>(state.range(0))));
}

// The hidden track of an older file with main bus pairs and aux bus levels and pans.
CSeq* BusControllerSeq(kvtest::FakeProjectEngine& engine, int events) {
  CSeq* seq = engine.NewSeq(false);
  CTrack* hidden = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
  hidden->SetHidden(1);
  CStream* stream = CStream::Create(hidden, events, CStream::kClipStream);
  std::vector<CEvent> list;
  list.reserve(static_cast<size_t>(events));
  for (int e = 0; e < events; ++e) {
    const int pick = e % 20;
    const int n = pick < 16 ? 40 + pick : (pick < 18 ? 92 : 93);
    CEvent event(CEvent::kController, n, e % 128);
    event.SetChannel((e / 20) % 16);
    event.SetTimeUTicks(static_cast<LONGLONG>(e) * 30 * 65536);
    list.push_back(event);
  }
  stream->AppendEvents(list.data(), events);
  return seq;
}

void BM_ConvertBusControllers(benchmark::State& state) {
  kvtest::FakeProjectEngine engine;
  for (auto _ : state) {
    state.PauseTiming();
    CSeq* seq = BusControllerSeq(engine, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    int status = 21;
    kv::projfile::ConvertWorkFileData(seq, &status);
    if (status != 21) state.SkipWithError("conversion failed");
    state.PauseTiming();
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ConvertBusControllers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadClipStreams)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadWorkFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

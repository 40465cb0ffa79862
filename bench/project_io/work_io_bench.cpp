// Reading work files of growing size: tracks with their headers (every other one asks for an
// audio port, which only the first few get), each track with four clips of notes. The format
// names at most 2,047 tracks, so the series grows in clips, four to a track. Reading goes through
// CSeq::LoadFile on a memory file, as an open does; making and destroying the sequence is not
// timed. The program never writes work files, so no write is timed: the files come from the
// tests' builder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/seq.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

constexpr int kClipsPerTrack = 4;
constexpr std::int64_t kQuarter = 62914560;  // UTicks

std::vector<BYTE> BuildWorkFile(int clips, int notes) {
  WorkFileBuilder file;
  file.Version("10.1.140").Revision(10);
  const int tracks = (clips + kClipsPerTrack - 1) / kClipsPerTrack;
  for (int t = 0; t < tracks; ++t) {
    WorkFileBuilder::TrackHeader header;
    header.index = static_cast<unsigned>(t);
    header.name = "Spur " + std::to_string(t);
    header.port = t % 2 == 0 ? 0 : -1;
    header.channel = t % 16;
    file.Record(0x5C, WorkFileBuilder::Header(header));
  }
  for (int c = 0; c < clips; ++c) {
    const auto track = static_cast<std::uint32_t>(c / kClipsPerTrack);
    const std::int64_t start = (c % kClipsPerTrack) * 4 * kQuarter;
    WorkBody body =
        WorkFileBuilder::ClipStreamHead(track, static_cast<std::uint32_t>(c + 1), start, "Clip " + std::to_string(c));
    // Each note: time, kind, then spelling, key, velocity, duration and three attributes.
    body.bytes.reserve(body.bytes.size() + 28 + static_cast<size_t>(notes) * (9 + 7 * 4));
    WorkFileBuilder::ClipEventsHead(body, 0x336699, static_cast<std::uint32_t>(notes));
    for (int n = 0; n < notes; ++n) {
      WorkFileBuilder::EventHead(body, start + n * (kQuarter / 64), 0x90 | (track % 16));
      body.U32(0).U32(static_cast<std::uint32_t>(36 + (n * 7 + c) % 60)).U32(static_cast<std::uint32_t>(40 + n % 80));
      body.U32(110).U32(0).U32(0).U32(0);
    }
    file.Record(0x59, body);
  }
  return file.End().TakeBytes();
}

const std::vector<BYTE>& WorkFileOf(int clips, int notes) {
  static std::vector<std::pair<std::pair<int, int>, std::unique_ptr<std::vector<BYTE>>>> made;
  for (auto& [key, bytes] : made) {
    if (key == std::make_pair(clips, notes)) return *bytes;
  }
  made.emplace_back(std::make_pair(clips, notes), std::make_unique<std::vector<BYTE>>(BuildWorkFile(clips, notes)));
  return *made.back().second;
}

void Report(benchmark::State& state, const std::vector<BYTE>& bytes, int clips, int notes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(clips) * notes * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["tracks"] = (clips + kClipsPerTrack - 1) / kClipsPerTrack;
}

void BM_WorkFileRead(benchmark::State& state) {
  const int clips = static_cast<int>(state.range(0));
  const int notes = static_cast<int>(state.range(1));
  const std::vector<BYTE>& bytes = WorkFileOf(clips, notes);
  // The reader's memory file lies over one copy made here: a fresh copy each run would come from
  // new pages for the largest files only.
  std::vector<BYTE> buffer(bytes);
  kvtest::FakeProjectEngine engine;
  engine.config.mainsConfigured = 8;
  for (auto _ : state) {
    state.PauseTiming();
    CSeq* seq = engine.NewSeq(false);
    CMemFile file(buffer.data(), static_cast<UINT>(buffer.size()));
    state.ResumeTiming();
    const int status = seq->LoadFile(&file, nullptr);
    state.PauseTiming();
    if (status != 21) state.SkipWithError("the work file did not load");
    const int tracks = (clips + kClipsPerTrack - 1) / kClipsPerTrack;
    if (seq->m_tracks.GetCount() != tracks) state.SkipWithError("tracks are missing");
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
  Report(state, bytes, clips, notes);
}

void ClipSeries(benchmark::internal::Benchmark* b) {
  for (int clips : {100, 400, 1600, 6400}) b->Args({clips, 250});
  b->ArgNames({"clips", "notes"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_WorkFileRead)->Apply(ClipSeries);

}  // namespace

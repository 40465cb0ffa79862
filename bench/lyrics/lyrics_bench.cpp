// Writing 2,000 syllables onto a track of 10,000 notes against inserting the same lyric events
// straight into its clip, and building the text of 2,000 syllables against a plain walk over the
// track's events.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "core/multistream.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/auxviews/lyrics/lyricstext.h"

namespace {

constexpr int kNotes = 10000;
constexpr int kSyllables = 2000;
constexpr TIME kStep = 240;

struct Song {
  explicit Song(bool withLyrics) {
    seq = CSeq::Create(nullptr);
    seq->SetTimebase(960);
    track = CTrack::Create(seq, 0, 0);
    clip = CStream::Create(track, kNotes, CStream::kClipStream);
    std::vector<CEvent> events;
    for (int i = 0; i < kNotes; ++i) {
      if (withLyrics && i < kSyllables) {
        CEvent lyric(CEvent::kLyric);
        lyric.SetText(i % 2 == 0 ? "Sil-" : "be");
        lyric.SetXTime(i * kStep);
        events.push_back(lyric);
      }
      // The text's track: notes under its syllables, controllers between them.
      CEvent note(withLyrics && i >= kSyllables ? CEvent::kController : CEvent::kNote);
      note.SetXTime(i * kStep);
      if (note.GetKind() == CEvent::kNote) note.SetDuration(100);
      events.push_back(note);
    }
    clip->AppendEvents(events.data(), static_cast<int>(events.size()));
    clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(kNotes * kStep + 960)));
  }
  ~Song() { CSeq::Destroy(seq); }
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
  CStream* clip = nullptr;
};

std::string Text() {
  std::string text;
  for (int i = 0; i < kSyllables; ++i) text += i % 2 == 0 ? "Sil-" : "be ";
  return text;
}

void BM_InsertLyricsDirectly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto song = std::make_unique<Song>(false);
    state.ResumeTiming();
    for (int i = 0; i < kSyllables; ++i) {
      CEvent lyric(CEvent::kLyric);
      lyric.SetText(i % 2 == 0 ? "Sil-" : "be");
      lyric.SetXTime(i * kStep);
      const int index = song->clip->FindEventAtTIME(i * kStep, 0);
      song->clip->InsertEventAt(index, &lyric);
    }
    state.PauseTiming();
    song.reset();
    state.ResumeTiming();
  }
}

void BM_ApplyLyrics(benchmark::State& state) {
  const std::string text = Text();
  for (auto _ : state) {
    state.PauseTiming();
    auto song = std::make_unique<Song>(false);
    std::vector<CStream*> removed, created;
    state.ResumeTiming();
    benchmark::DoNotOptimize(kv::lyrics::PlaceLyrics(song->track, text, false, &removed, &created));
    state.PauseTiming();
    song.reset();
    state.ResumeTiming();
  }
}

void BM_WalkTrack(benchmark::State& state) {
  Song song(true);
  CDict<int, CTrack*> one;
  one.SetAt(0, song.track);
  for (auto _ : state) {
    CMultiStreamIter it(&one);
    it.Restart(0);
    CStream* stream = nullptr;
    int index = 0;
    long sum = 0;
    while (it.GetCurrent(&stream, &index)) {
      TIME tick = 0;
      const CEvent* event = stream->GetEventAtTicks(index, &tick);
      sum += tick + event->GetKind();
      if (!it.Next()) break;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_BuildText(benchmark::State& state) {
  Song song(true);
  std::string text;
  std::vector<LyricSpan> table;
  if (!kv::lyrics::BuildLyricsText(song.track, &text, &table) || table.size() != kSyllables) {
    state.SkipWithError("the text was not built");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv::lyrics::BuildLyricsText(song.track, &text, &table));
  }
}

BENCHMARK(BM_InsertLyricsDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLyrics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_ApplyLyrics", "BM_InsertLyricsDirectly"); ratio > 0) {
    std::printf("applying 2000 syllables / inserting them directly: %.2f (at most 3)\n", ratio);
  }
  if (const double ratio = reporter.Ratio("BM_BuildText", "BM_WalkTrack"); ratio > 0) {
    std::printf("building the text of 2000 syllables / walking the track: %.2f (at most 2)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

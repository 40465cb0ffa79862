// The selection's cost does not grow with the events it holds: 200 tracks with one clip each,
// 10^3 against 10^6 events in all. SelectAll and IsEventSelectionEmpty store one range per
// stream; the event walk with a counting visitor is set against a plain loop that reads the same
// events from their stores in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/selection/trkevtsel.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

constexpr int kTracks = 200;

// A sequence of 200 tracks, each with one clip of `perTrack` notes.
class Song {
 public:
  explicit Song(int perTrack) : m_seq(CSeq::Create(nullptr)) {
    for (int t = 0; t < kTracks; ++t) {
      CTrack* track = CTrack::Create(m_seq, t, 0);
      CStream* stream = CStream::Create(track, perTrack, CStream::kClipStream);
      for (int i = 0; i < perTrack; ++i) {
        CEvent note(CEvent::kNote);
        note.SetXTime(static_cast<TIME>(i) * 10);
        note.SetDuration(5);
        stream->InsertEventAt(i, &note);
      }
      stream->SetLength(CXTime(m_seq->GetTimeConverter(), static_cast<TIME>(perTrack) * 10));
      m_streams.push_back(stream);
    }
  }
  ~Song() { CSeq::Destroy(m_seq); }
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;
  CSeq* Seq() const { return m_seq; }
  const std::vector<CStream*>& Streams() const { return m_streams; }

 private:
  CSeq* m_seq;
  std::vector<CStream*> m_streams;
};

Song& SongOf(int events) {
  static std::unique_ptr<Song> small;
  static std::unique_ptr<Song> large;
  std::unique_ptr<Song>& song = events <= 1000 ? small : large;
  if (song == nullptr) song = std::make_unique<Song>(events / kTracks);
  return *song;
}

void BM_SelectAll(benchmark::State& state) {
  Song& song = SongOf(static_cast<int>(state.range(0)));
  CTrkEvtSelection selection(song.Seq(), nullptr);
  for (auto _ : state) {
    selection.SelectAllTracks();
    benchmark::DoNotOptimize(selection.GetEvtSelCount());
  }
}
BENCHMARK(BM_SelectAll)->Arg(1000)->Arg(1000000);

void BM_IsEventSelectionEmpty(benchmark::State& state) {
  Song& song = SongOf(static_cast<int>(state.range(0)));
  CTrkEvtSelection selection(song.Seq(), nullptr);
  selection.SelectAllTracks();
  // Only the last stream holds events, so every entry is looked at.
  for (int i = 0; i + 1 < selection.GetEvtSelCount(); ++i) selection.GetEvtSelRanges(i)->SetLength(0);
  for (auto _ : state) benchmark::DoNotOptimize(selection.IsEventSelectionEmpty());
}
BENCHMARK(BM_IsEventSelectionEmpty)->Arg(1000)->Arg(1000000);

class Counter final : public IForEachEvent {
 public:
  int Visit(CSelection*, CStream*, int) override {
    ++count;
    return kVisitNext;
  }
  long count = 0;
};

void BM_ForEachSelectedEvent(benchmark::State& state) {
  Song& song = SongOf(1000000);
  CTrkEvtSelection selection(song.Seq(), nullptr);
  selection.SelectAllTracks();
  for (auto _ : state) {
    Counter counter;
    selection.ForEachSelectedEvent(&counter, FALSE, state.range(0) != 0 ? TRUE : FALSE, 0);
    benchmark::DoNotOptimize(counter.count);
  }
}
BENCHMARK(BM_ForEachSelectedEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state) {
  Song& song = SongOf(1000000);
  for (auto _ : state) {
    long count = 0;
    for (CStream* stream : song.Streams()) {
      const int n = stream->GetEventCount();
      for (int i = 0; i < n; ++i) count += stream->GetChildAt(i)->GetKind() == CEvent::kNote ? 1 : 0;
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

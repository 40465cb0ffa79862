// The landmark list of a track of 200,000 notes against collecting the same start and end times
// into a vector and sorting it, in the same run; and snapping over 20,000 against 200,000
// landmarks (a binary search, so the larger list costs only a few steps more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/ruler/snapgrid.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {

// A document whose track 0 holds one clip of `count` notes, out of time order.
class Song {
 public:
  explicit Song(int count) {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    CTrack* track = CTrack::Create(doc->GetSeq(), 0, 0);
    stream = CStream::Create(track, count, CStream::kClipStream);
    for (int i = 0; i < count; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(static_cast<TIME>((i * 7919LL) % count) * 10);
      note.SetDuration(5 + i % 30);
      stream->InsertEventAt(i, &note);
    }
    trackId = track->GetId();
  }
  std::unique_ptr<CKorvantaDoc> doc;
  CStream* stream = nullptr;
  int trackId = 0;
};

Song& SongOf(int events) {
  static std::unique_ptr<Song> small;
  static std::unique_ptr<Song> large;
  std::unique_ptr<Song>& song = events <= 20000 ? small : large;
  if (song == nullptr) song = std::make_unique<Song>(events);
  return *song;
}

void BM_BuildPointList(benchmark::State& state) {
  Song& song = SongOf(static_cast<int>(state.range(0)));
  CSnapGrid grid(FALSE, FALSE);
  grid.SetDocument(song.doc.get());
  grid.m_nResolution = 960;
  grid.SetMode(CSnapGrid::kEvents);
  for (auto _ : state) {
    grid.BuildPointList(song.trackId);
    benchmark::DoNotOptimize(grid.GetPoints().GetCount());
  }
}

// The floor: the same times read from the same stream into a vector and sorted.
void BM_CollectAndSort(benchmark::State& state) {
  Song& song = SongOf(static_cast<int>(state.range(0)));
  ITimeConvert* converter = song.doc->GetSeq()->GetTimeServer();
  for (auto _ : state) {
    std::vector<LONGLONG> times;
    const int count = song.stream->GetEventCount();
    times.reserve(static_cast<std::size_t>(2 * count));
    for (int e = 0; e < count; ++e) {
      LONGLONG start = 0;
      const CEvent* event = song.stream->GetEventAtUTicks(e, &start);
      times.push_back(start);
      const CXTime at(converter, XTimeUTicks{start});
      CXTime duration(converter);
      event->GetDurationXTime(&duration, converter, 0);
      times.push_back(start + duration.GetUTicks(&at));
    }
    std::sort(times.begin(), times.end());
    benchmark::DoNotOptimize(times.data());
  }
}

void BM_SnapTime(benchmark::State& state) {
  Song& song = SongOf(static_cast<int>(state.range(0)) / 2);  // two landmarks a note
  CSnapGrid grid(FALSE, FALSE);
  grid.SetDocument(song.doc.get());
  grid.m_nResolution = 960;
  grid.SetMode(CSnapGrid::kEvents);
  grid.BuildPointList(song.trackId);
  const LONGLONG span = static_cast<LONGLONG>(state.range(0)) * 5 * kUTicksPerTick;
  LONGLONG t = 0;
  for (auto _ : state) {
    t = (t + 104729 * kUTicksPerTick + 12345) % span;
    benchmark::DoNotOptimize(grid.SnapTime(t));
  }
}

BENCHMARK(BM_BuildPointList)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectAndSort)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapTime)->Arg(20000)->Arg(200000);

}  // namespace

BENCHMARK_MAIN();

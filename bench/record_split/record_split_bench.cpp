// A recorded take split over 16 targets, one channel each, against copying the same events into
// 16 streams; 10^5 and 10^6 events show how the split grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/transport/recordtakes.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

constexpr int kTargets = 16;

struct Recording {
  Recording() {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    for (int i = 0; i < kTargets; ++i) {
      CTrack* track = CTrack::Create(doc->GetSeq(), i, 0);
      track->GetStrip().ChangeInputFlags(1u << i, 0);
      track->GetStrip().SetArm(1);
      tracks.push_back(track);
    }
    doc->RebuildTrackMap();
  }
  // The take as the engine leaves it: notes on every channel in turn.
  CStream* Take(int events) {
    CStream* take = CStream::Create(tracks[0], events, CStream::kClipStream);
    for (int i = 0; i < events; ++i) {
      CEvent note(CEvent::kNote | (i % kTargets));
      note.SetXTime(i);
      take->AddEvent(&note);
    }
    return take;
  }
  std::unique_ptr<CKorvantaDoc> doc;
  std::vector<CTrack*> tracks;
};

void BM_SplitByChannel(benchmark::State& state) {
  Recording recording;
  const int events = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CStream*> recorded{recording.Take(events)};
    std::vector<CStream*> created;
    state.ResumeTiming();
    DistributeRecordedMidi(recording.doc.get(), recorded, created);
    state.PauseTiming();
    for (CStream* stream : created) CStream::Destroy(stream);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * events);
}

void BM_CopyIntoSixteenStreams(benchmark::State& state) {
  Recording recording;
  const int events = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CStream* take = recording.Take(events);
    std::vector<CStream*> copies;
    state.ResumeTiming();
    for (CTrack* track : recording.tracks) copies.push_back(CStream::Create(track, 0, CStream::kClipStream));
    for (int i = 0; i < take->GetEventCount(); ++i) {
      LONGLONG at = 0;
      CEvent* event = take->GetEventAtUTicks(i, &at);
      for (CStream* copy : copies) {
        CEvent record(*event);
        record.SetTimeUTicks(at);
        copy->AddEvent(&record);
      }
    }
    state.PauseTiming();
    for (CStream* copy : copies) CStream::Destroy(copy);
    CStream::Destroy(take);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * events);
}

BENCHMARK(BM_SplitByChannel)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIntoSixteenStreams)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

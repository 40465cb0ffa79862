// The working copy of an edit: duplicating a large clip against copying its event records, and
// the swap of a large snapshot against that of a small one (contents are exchanged, not copied).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/undo/snapshot.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

constexpr int kTracks = 200;

struct Project {
  explicit Project(int events) {
    seq = CSeq::Create(nullptr);
    for (int i = 0; i < kTracks; ++i) CTrack::Create(seq, i, 0);
    clip = CStream::Create(seq->GetTrack(0), events, CStream::kClipStream);
    for (int i = 0; i < events; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(i * 10);
      clip->InsertEventAt(i, &note);
    }
  }
  ~Project() { CSeq::Destroy(seq); }
  CSeq* seq = nullptr;
  CStream* clip = nullptr;
};

void BM_CopyEventRecords(benchmark::State& state) {
  Project project(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<CEvent> copy;
    copy.reserve(static_cast<size_t>(project.clip->GetEventCount()));
    for (int i = 0; i < project.clip->GetEventCount(); ++i) copy.push_back(project.clip->GetEventCopy(i));
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_DupeStream(benchmark::State& state) {
  Project project(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CDuperSwapper* snapshot = CSnapshot::Make(project.seq, nullptr);
    benchmark::DoNotOptimize(snapshot->DupeStream(project.clip));
    snapshot->Release();
  }
}

void BM_Swap(benchmark::State& state) {
  Project project(static_cast<int>(state.range(0)));
  CDuperSwapper* snapshot = CSnapshot::Make(project.seq, nullptr);
  snapshot->DupeStream(project.clip);
  for (auto _ : state) snapshot->Swap(FALSE, FALSE);
  snapshot->Release();
}

}  // namespace

BENCHMARK(BM_CopyEventRecords)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DupeStream)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swap)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

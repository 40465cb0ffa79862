// One page layout of 30 measures on 24 staves, the 16 pre-scan measures before it included,
// holding 1,000 or 10,000 notes; the larger must cost at most 11 times the smaller.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "views/staff/staffview.h"

namespace {

constexpr int kTracks = 24;
constexpr int kMeasures = 16 + 30 + 1;

struct Page {
  explicit Page(int notes) {
    seq = CSeq::Create(nullptr);
    doc.chanSeparateVoices = 0;
    view.seq = seq;
    view.staffDoc = &doc;
    view.isDrumTrack = [](CTrack*) { return false; };
    view.findOrCreateStream = [](CSeq* s, int n) { return s->GetTrack(n)->GetStreams()->GetItem(0); };
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    for (int t = 0; t < kTracks; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      track->m_nStaffClef = 10;
      CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
      stream->SetLength(CXTime(seq->GetTimeServer(), 3840 * (kMeasures + 2)));
      set->SetAt(t, track);
    }
    // Notes spread evenly over tracks and measures, on sixteenths, in time order per stream.
    const int perTrack = notes / kTracks;
    for (int t = 0; t < kTracks; ++t) {
      CStream* stream = seq->GetTrack(t)->GetStreams()->GetItem(0);
      const long long span = 3840LL * kMeasures;
      for (int i = 0; i < perTrack; ++i) {
        CEvent note(CEvent::kNote);
        note.SetDataByte(0, static_cast<BYTE>(55 + (i * 7 + t) % 30));
        note.SetVelocity(90);
        const TIME tick = static_cast<TIME>(span * i / perTrack / 240 * 240);
        note.SetXTime(tick);
        note.SetDuration(240 * (1 + i % 3));
        stream->InsertEventAt(stream->GetEventCount(), &note);
      }
    }
    view.AssignStaves(set);
  }
  ~Page() {
    view.FreeLayout();
    CSeq::Destroy(seq);
  }
  int Layout() { return view.LayoutMeasures(-1, 17, 1 << 30, nullptr); }

  CSeq* seq = nullptr;
  CStaffDoc doc;
  CStaffView view;
};

void BM_StaffLayout(benchmark::State& state) {
  Page page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (page.Layout() == -2) state.SkipWithError("layout failed");
  }
  state.counters["measures"] = page.view.measureCount;
}
BENCHMARK(BM_StaffLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Both sizes in one run: the cost must grow with the notes, not faster.
void BM_StaffLayoutGrowth(benchmark::State& state) {
  Page small(1000), large(10000);
  auto time = [](Page& page) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) page.Layout();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double ratio = 0;
  for (auto _ : state) {
    time(small);
    ratio = time(large) / time(small);
  }
  state.counters["ratio"] = ratio;
  if (ratio > 11.0) state.SkipWithError("10,000 notes cost more than 11 times 1,000 notes");
}
BENCHMARK(BM_StaffLayoutGrowth)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

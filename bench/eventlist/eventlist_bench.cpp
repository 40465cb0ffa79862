// The event list over long projects: a page down (with its repaint) and a jump of the thumb in
// the middle of 1,000,000 events should cost about what they cost among 10,000 (bounds 1.3 and
// 2), and finding the rows anew over 1,000,000 events at most 3 times a plain loop that reads the
// same streams' events. Prints the three ratios after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "views/eventlist/eventview.h"

namespace {

constexpr int kTracks = 10;

// A song of `events` notes spread over ten tracks of one clip each, interleaved in time, shown
// in an event list on a frame of the headless display.
struct List {
  explicit List(int events) {
    CEventView::ComputeColumns(false);
    seq = CSeq::Create(nullptr);
    const int each = events / kTracks;
    std::vector<CEvent> notes(static_cast<std::size_t>(each));
    for (int t = 0; t < kTracks; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      CStream* clip = CStream::Create(track, each, CStream::kClipStream);
      for (int i = 0; i < each; ++i) {
        CEvent note(0x90, 60 + t, 100);
        note.SetXTime(static_cast<TIME>(i) * kTracks * 4 + t * 4);
        notes[static_cast<std::size_t>(i)] = note;
      }
      clip->AppendEvents(notes.data(), each);
      clip->SetLength(CXTime(seq->GetTimeServer(), static_cast<TIME>(each * kTracks * 4 + 960)));
      streams.push_back(clip);
    }
    frame = new CFrameWnd;
    frame->Create(nullptr, "Event-Liste", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 800, 600});
    view = new CEventView;
    view->SetSeq(seq);
    view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT{0, 0, 780, 560}, frame, AFX_IDW_PANE_FIRST,
                 nullptr);
    int shown[kTracks];
    for (int t = 0; t < kTracks; ++t) shown[t] = t;
    view->SetTracks(shown, kTracks);
    kv::ui::testing::PumpMessages();
  }
  ~List() {
    frame->DestroyWindow();
    kv::ui::testing::PumpMessages();
    CSeq::Destroy(seq);
  }
  void ScrollTo(int row) { view->DoScroll(0xFF | (SB_THUMBTRACK << 8), static_cast<UINT>(row), TRUE); }

  CSeq* seq = nullptr;
  CFrameWnd* frame = nullptr;
  CEventView* view = nullptr;
  std::vector<CStream*> streams;
};

// range(0): the number of events. One page down and one page up, each repainted at once.
void BM_PageDown(benchmark::State& state) {
  List list(static_cast<int>(state.range(0)));
  list.ScrollTo(list.view->GetRowCount() / 2);
  for (auto _ : state) {
    list.view->DoScroll(0xFF | (SB_PAGEDOWN << 8), 0, TRUE);
    list.view->DoScroll(0xFF | (SB_PAGEUP << 8), 0, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_PageDown)->ArgName("events")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// range(0): the number of events. The thumb taken a quarter of the list down and back, repainted.
void BM_ThumbJump(benchmark::State& state) {
  List list(static_cast<int>(state.range(0)));
  const int middle = list.view->GetRowCount() / 2, further = middle + list.view->GetRowCount() / 4;
  for (auto _ : state) {
    list.ScrollTo(further);
    list.ScrollTo(middle);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ThumbJump)->ArgName("events")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The rows found anew over 1,000,000 events.
void BM_Rebuild(benchmark::State& state) {
  List list(1000000);
  for (auto _ : state) {
    list.view->GetCursor().Rebuild();
    benchmark::DoNotOptimize(list.view->GetCursor().GetTotal());
  }
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// What the rebuild is measured against: the same streams' events read and counted by kind.
void BM_PlainCount(benchmark::State& state) {
  List list(1000000);
  for (auto _ : state) {
    long notes = 0;
    for (CStream* stream : list.streams) {
      const int n = stream->GetEventCount();
      for (int i = 0; i < n; ++i) notes += stream->GetChildAt(i)->GetKind() == CEvent::kNote;
    }
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_PlainCount)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("page down, 1,000,000 / 10,000 events: %.2f (bound 1.3)\n",
              reporter.Ratio("BM_PageDown/events:1000000", "BM_PageDown/events:10000"));
  std::printf("thumb jump, 1,000,000 / 10,000 events: %.2f (bound 2)\n",
              reporter.Ratio("BM_ThumbJump/events:1000000", "BM_ThumbJump/events:10000"));
  std::printf("rebuild / plain count over 1,000,000 events: %.2f (bound 3)\n", reporter.Ratio("BM_Rebuild", "BM_PlainCount"));
  benchmark::Shutdown();
  return 0;
}

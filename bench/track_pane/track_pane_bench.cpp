// The track pane at scale: hint 14 with -1 building the strips of 2,000 tracks against 1,000 (the
// layout runs once after the pass, so twice the tracks should cost about twice the time), and
// one SB_LINEDOWN step of a pane of 2,000 tracks against one of 200 with the same 30 strips on
// screen. Prints both ratios after the table.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <map>

#include "bench/best_reporter.h"
#include "bench/clipspane/clips_project.h"
#include "views/trackview/trackview.h"

namespace {

constexpr int kStripHeight = 18;
constexpr int kOnScreen = 30;

// Ordinary tracks, every fourth an audio track.
void Fill(CSeq* seq, int tracks) {
  for (int key = 0; key < tracks; ++key)
    if (seq->GetTrack(key) == nullptr) CTrack::Create(seq, key, key % 4 == 0 ? -1 : 0);
}

// The program's frame with a project of 2,000 tracks, and a track view per other project size;
// 30 strips fit the track pane.
struct Bench {
  Bench() : base([](CSeq* seq) { Fill(seq, 2000); }) {
    // Modified, so that opening the next project keeps it.
    base.doc->SetModifiedFlag(TRUE);
    panes[2000] = Prepare(base.frame);
  }
  CTrackView* Pane(int tracks) {
    auto it = panes.find(tracks);
    if (it != panes.end()) return it->second;
    auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(nullptr, TRUE));
    Fill(doc->GetSeq(), tracks);
    doc->RebuildTrackMap();
    doc->SetModifiedFlag(TRUE);
    return panes[tracks] = Prepare(dynamic_cast<CTrackViewFrame*>(CAppView::FindTrackView(doc)));
  }
  // The track pane 300 pixels wide, the frame as high as makes it hold 30 strips.
  static CTrackView* Prepare(CTrackViewFrame* frame) {
    frame->SetWindowPos(nullptr, 0, 0, 1200, 900, SWP_NOZORDER | SWP_NOACTIVATE);
    frame->GetSplitter().SetColumnInfo(0, 300, 10);
    frame->GetSplitter().RecalcLayout();
    kv::ui::testing::PumpMessages();
    CTrackView* pane = frame->GetTrackView();
    pane->Rebuild();
    CRect client;
    pane->GetClientRect(&client);
    frame->SetWindowPos(nullptr, 0, 0, 1200, 900 - (client.Height() - kOnScreen * kStripHeight), SWP_NOZORDER | SWP_NOACTIVATE);
    kv::ui::testing::PumpMessages();
    return pane;
  }
  kvbench::ClipsProject base;
  std::map<int, CTrackView*> panes;
};

Bench& TheBench() {
  static Bench* bench = new Bench;
  return *bench;
}

// range(0): the project's tracks, every strip built anew by hint 14 with -1.
void BM_BuildStrips(benchmark::State& state) {
  CTrackView* pane = TheBench().Pane(static_cast<int>(state.range(0)));
  auto* doc = dynamic_cast<CKorvantaDoc*>(pane->GetDocument());
  for (auto _ : state) {
    state.PauseTiming();
    pane->DeleteAllStrips();
    state.ResumeTiming();
    doc->NotifyViews(nullptr, 14, LONG{-1});
  }
  state.counters["strips"] = static_cast<double>(pane->GetStripCount(TRUE));
}
BENCHMARK(BM_BuildStrips)->ArgName("tracks")->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// range(0): the project's tracks; one line down, from a top row that leaves room below.
void BM_LineDown(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  CTrackView* pane = TheBench().Pane(tracks);
  const UINT down = (SB_LINEDOWN << 8) | 0xFF;
  int steps = 0, moved = 0, total = 0;
  pane->ScrollToRow(0);
  for (auto _ : state) {
    if (++steps == 100) {
      state.PauseTiming();
      pane->ScrollToRow(0);
      steps = 0;
      state.ResumeTiming();
    }
    moved += pane->OnScroll(down, 0, TRUE) ? 1 : 0;
    ++total;
  }
  // 1 when every step moved the strips.
  state.counters["moved"] = static_cast<double>(moved) / total;
}
BENCHMARK(BM_LineDown)->ArgName("tracks")->Arg(200)->Arg(2000);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("hint 14 with -1, 2,000 / 1,000 strips: %.2f (bound 2.5)\n",
              reporter.Ratio("BM_BuildStrips/tracks:2000", "BM_BuildStrips/tracks:1000"));
  std::printf("SB_LINEDOWN, 2,000 / 200 tracks: %.2f (bound 2)\n",
              reporter.Ratio("BM_LineDown/tracks:2000", "BM_LineDown/tracks:200"));
  benchmark::Shutdown();
  return 0;
}

// The console's meter tick over 64 audio track strips metering engine meter clients at 30 Hz:
// the scheduler's callback (the strip-list lock, every strip in view reading its meter and
// invalidating what moved), then the paint, against a plain loop reading the same 64 clients and
// filling the same bars with Cairo. The engine's feeding of a new frame is outside the timing.
// Prints the share of one core at 30 ticks a second (bound 5 %), the ratio of the two (bound 2)
// and whether a strip painted while the tick held the lock (it must not).
// --benchmark_repetitions=N steadies the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"
#include "bench/best_reporter.h"
#include "bench/meter_engine.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/testing.h"
#include "platform/win/thread.h"
#include "views/console/consoleview.h"

namespace {

using kvbench::BM_PlainCairo;
using kvbench::Engine;
using kvbench::kMeters;

class Console : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override {
    std::vector<TrackRow> rows;
    for (int i = 0; i < kMeters; ++i) rows.push_back({i, -1, "Spur"});
    return rows;
  }
  int GetAuxBusCount() override { return 0; }
  std::vector<CString> GetMainBuses() override { return {}; }
  MeterSources GetMeterSources() override { return {}; }
  int GetCurrentTrack() override { return -1; }
  BOOL IsTransportPlaying() override { return FALSE; }
  void PostNcDestroy() override {}
};

long g_paintedUnderLock = -1;

void BM_AudioStripMeters(benchmark::State& state) {
  Engine engine;
  CAudioTrackStrip::SetEngineForTesting({[&engine](CAudDocument*, int, int track, IVUMeter** out) -> LONG {
                                           *out = engine.points[static_cast<std::size_t>(track % kMeters)]->GetVUMeter();
                                           return 0;
                                         },
                                         nullptr, nullptr, nullptr});
  CScheduleThread scheduler;
  CBaseConsoleView::SetSchedulerForTesting(&scheduler);
  CKorvantaDoc doc;
  for (int i = 0; i < kMeters; ++i) CTrack::Create(doc.GetSeq(), i, -1);
  const int width = kMeters * CAudioTrackStrip::kStripWidth;
  HWND top = ::CreateWindowExA(0, "STATIC", "console", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, 600, nullptr,
                               nullptr, nullptr, nullptr);
  auto view = std::make_unique<Console>();
  doc.AddView(view.get());
  view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, width, 600}, CWnd::FromHandle(top), 1);
  view->OnInitialUpdate();
  std::vector<CAudioTrackStrip*> strips;
  for (SStripInfo* info : view->GetAllStrips())
    if (auto* strip = dynamic_cast<CAudioTrackStrip*>(info->strip)) {
      strip->SetShowPlaybackMeters(1);
      strips.push_back(strip);
    }
  kv::ui::testing::PumpMessages();
  long pendingAfterTicks = 0;
  long ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    engine.Feed();
    state.ResumeTiming();
    view->OnSchedule(1);
    state.PauseTiming();
    // What moved waits for the paint: nothing was drawn while the tick held the lock.
    for (CAudioTrackStrip* s : strips) {
      RECT r{};
      if (s->GetMeterCtrl().GetSafeHwnd() != nullptr && s->GetMeterCtrl().GetUpdateRect(&r)) ++pendingAfterTicks;
    }
    ++ticks;
    state.ResumeTiming();
    kv::ui::testing::PumpMessages();
  }
  g_paintedUnderLock = pendingAfterTicks > 0 ? 0 : 1;
  doc.RemoveView(view.get());
  view->DestroyWindow();
  view.reset();
  ::DestroyWindow(top);
  kv::ui::testing::PumpMessages();
  CBaseConsoleView::SetSchedulerForTesting(nullptr);
  CAudioTrackStrip::SetEngineForTesting({});
  state.SetItemsProcessed(state.iterations() * static_cast<long>(strips.size()));
  state.counters["strips"] = static_cast<double>(strips.size());
}
BENCHMARK(BM_AudioStripMeters)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;  // microseconds per tick
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ours = reporter.Best("BM_AudioStripMeters"); ours > 0) {
    std::printf("one core at 30 ticks a second: %.2f %% (bound 5 %%)\n", ours * 30.0 / 1e6 * 100.0);
  }
  if (const double ratio = reporter.Ratio("BM_AudioStripMeters", "BM_PlainCairo"); ratio > 0) {
    std::printf("strips / plain Cairo: %.2f (bound 2)\n", ratio);
  }
  if (g_paintedUnderLock >= 0) std::printf("painted while the lock was held: %s\n", g_paintedUnderLock != 0 ? "yes" : "no");
  benchmark::Shutdown();
  return 0;
}

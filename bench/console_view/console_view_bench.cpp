// One meter tick of the console (the scheduler's callback: the strip lock, then every strip in
// view polls its meters) over a row of 2,000 strips of which 30 are in view, against the tick
// over a row of just those 30; and one scroll step of a row of 200 strips (the 30 in view drawn
// again: background tiles and titles) against plain Cairo drawing the same tiles and titles.
// Prints both ratios, whose bounds are 1.5, and the allocations of the long row's ticks (none).
// --benchmark_repetitions=N steadies the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/best_reporter.h"
#include "app/controls/consolebitmaps.h"
#include "platform/ui/testing.h"
#include "views/console/consoleview.h"

namespace {

constexpr int kVisible = 30;

std::atomic<long> g_polls{0};

// A plain strip of the audio kind: the row's mechanics, without the audio strip's controls.
class Strip : public CTrackStrip {
 public:
  Strip(CBaseConsoleView* view, int index) : CTrackStrip(view, kAudioTrack, index) {}
  void UpdateMeters() override { g_polls.fetch_add(1, std::memory_order_relaxed); }
};

class Console : public CKorvConsoleView {
 public:
  explicit Console(int strips) : strips_(strips) {}
  std::vector<TrackRow> GetTrackRows() override {
    std::vector<TrackRow> rows;
    for (int i = 0; i < strips_; ++i) rows.push_back({i, -1, "Spur"});
    return rows;
  }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {}; }
  MeterSources GetMeterSources() override { return {}; }
  int GetCurrentTrack() override { return -1; }
  BOOL IsTransportPlaying() override { return FALSE; }
  void PostNcDestroy() override {}
  CTrackStrip* NewTrackStrip(const TrackRow& row) override { return new Strip(this, row.index); }
  int strips_;
};

struct Fixture {
  HWND top = nullptr;
  std::unique_ptr<Console> view;
  explicit Fixture(int strips) {
    const int width = kVisible * kPlainStripWidth;
    top = ::CreateWindowExA(0, "STATIC", "console", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, 400, nullptr,
                            nullptr, nullptr, nullptr);
    view = std::make_unique<Console>(strips);
    view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, width, 400}, CWnd::FromHandle(top), 1);
    view->OnInitialUpdate();
    kv::ui::testing::PumpMessages();
  }
  ~Fixture() {
    view->DestroyWindow();
    view.reset();
    ::DestroyWindow(top);
    kv::ui::testing::PumpMessages();
  }
};

long g_longRowAllocations = -1;

void Tick(benchmark::State& st, int strips) {
  Fixture fixture(strips);
  g_allocations = 0;
  g_counting = true;
  for (auto _ : st) fixture.view->OnSchedule(1);
  g_counting = false;
  if (strips > kVisible) g_longRowAllocations = g_allocations.load();
  st.counters["polls"] = static_cast<double>(g_polls.exchange(0)) / static_cast<double>(st.iterations());
}

void BM_RowOfThirty(benchmark::State& st) { Tick(st, kVisible); }
void BM_RowOfTwoThousand(benchmark::State& st) { Tick(st, 2000); }
BENCHMARK(BM_RowOfThirty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowOfTwoThousand)->Unit(benchmark::kMicrosecond);

// ---- a scroll step ----

constexpr int kScrollStrips = 200;
constexpr int kHeight = 320;

void BM_ScrollStep(benchmark::State& st) {
  Fixture fixture(kScrollStrips);
  kv::ui::testing::PumpMessages();
  bool right = true;
  for (auto _ : st) {
    fixture.view->HandleHScroll(right ? SB_LINERIGHT : SB_LINELEFT, 0);
    kv::ui::testing::PumpMessages();
    right = !right;
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

// The contender: the same 30 strips' background tiles (running on across strips), frames and
// titles drawn straight into an image.
void BM_PlainCairoStrips(benchmark::State& st) {
  AcquireConsoleBitmaps();
  BITMAP info{};
  GetConsoleBitmaps()->consoleBackground.GetBitmap(&info);
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, info.bmWidth, info.bmHeight);
  {
    cairo_t* cr = cairo_create(tile);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.33);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_t* glint = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 14, 7);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kVisible * kPlainStripWidth, kHeight);
  for (auto _ : st) {
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < kVisible; ++i) {
      const double x = i * kPlainStripWidth;
      const int phase = (i * kPlainStripWidth) % info.bmWidth;
      cairo_save(cr);
      cairo_rectangle(cr, x, 0, kPlainStripWidth, kHeight);
      cairo_clip(cr);
      cairo_set_source_surface(cr, tile, x - phase, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, x + 0.5, 0.5, kPlainStripWidth - 1, kHeight - 1);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, x + 3, 3, kPlainStripWidth - 5, 16);
      cairo_fill(cr);
      cairo_set_source_surface(cr, glint, x + 3, 4);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 1, 1);
      cairo_move_to(cr, x + 20, 15);
      cairo_show_text(cr, "Spur");
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  cairo_surface_destroy(glint);
  cairo_surface_destroy(tile);
  ReleaseConsoleBitmaps();
}
BENCHMARK(BM_PlainCairoStrips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_RowOfTwoThousand", "BM_RowOfThirty"); ratio > 0) {
    std::printf("meter tick, 2000 strips / 30 strips, 30 in view: %.2f (at most 1.5)\n", ratio);
  }
  std::printf("allocations during the long row's ticks: %ld\n", g_longRowAllocations);
  if (const double ratio = reporter.Ratio("BM_ScrollStep", "BM_PlainCairoStrips"); ratio > 0) {
    std::printf("scroll step over 200 strips / plain Cairo of the 30 in view: %.2f (at most 1.5)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

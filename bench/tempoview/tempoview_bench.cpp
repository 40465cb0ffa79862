// Painting the tempo graph with 20,000 tempo changes in view (the headless window layer paints
// into a Cairo image surface) against plain Cairo stroking the same step polyline with the same
// pen into an image of the graph's size. Prints the ratio, whose bound is 1.5. --benchmark_repetitions=N steadies
// the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/shell/screencolor.h"
#include "app/transport/timeruler.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "views/auxviews/tempo/tempoview.h"

namespace {

constexpr int kChanges = 20000;
constexpr int kSpacing = 32;  // ticks; at zoom 1 (960 ticks a pixel) all lie in 800 pixels
constexpr int kWidth = 800;
constexpr int kHeight = 390;

std::int32_t TempoOf(int i) { return 6000 + (i * 37) % 12000; }

bool g_painted = false;

struct Fixture {
  std::unique_ptr<CKorvantaDoc> doc = std::make_unique<CKorvantaDoc>();
  HWND top = nullptr;
  CTimeRulerView* ruler = new CTimeRulerView;
  CTempoView* graph = new CTempoView;
  Fixture() {
    CSeq* seq = doc->GetSeq();
    std::vector<TempoEntry> entries(kChanges - 1);
    for (int i = 1; i < kChanges; ++i) {
      entries[static_cast<size_t>(i - 1)].tempo = TempoOf(i);
      entries[static_cast<size_t>(i - 1)].tick = i * kSpacing;
    }
    seq->GetTempoMap()->AddTempos(seq, entries.data(), kChanges - 1);
    top = ::CreateWindowExA(0, "STATIC", "tempo", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight + 40, nullptr,
                            nullptr, nullptr, nullptr);
    ruler->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, 40}, CWnd::FromHandle(top), 1);
    graph->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 40, kWidth, 40 + kHeight}, CWnd::FromHandle(top), 2);
    doc->AddView(ruler);
    doc->AddView(graph);
    graph->SetPanes(ruler, nullptr);
    ruler->OnInitialUpdate();
    graph->OnInitialUpdate();
    ruler->SetZoom(1);
    ruler->ScrollTo(0);
    kv::ui::testing::PumpMessages();
  }
  ~Fixture() {
    ::DestroyWindow(top);
    kv::ui::testing::PumpMessages();
  }
};

void BM_PaintTempoGraph(benchmark::State& st) {
  Fixture fixture;
  for (auto _ : st) fixture.graph->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  st.counters["changes"] = kChanges;
  // The paint really drew the curve: pixels of its colour in the middle column.
  CClientDC dc(fixture.graph);
  int found = 0;
  for (int y = 0; y < kHeight; ++y) found += dc.GetPixel(kWidth / 2, y) == GetScreenColor(4) ? 1 : 0;
  g_painted = found > 0;
}
BENCHMARK(BM_PaintTempoGraph)->Unit(benchmark::kMicrosecond);

// The contender: the background and the same steps (a horizontal and a vertical segment a change)
// stroked 2 pixels wide into an image of the graph's size, with the round joins and ends of a
// 2-pixel pen as the graph's curve has them, and for comparison with Cairo's default mitred joins.
void PlainCairoSteps(benchmark::State& st, bool round) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  auto row = [](std::int32_t tempo) { return (25000 - tempo) / 64; };
  for (auto _ : st) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 2);
    if (round) {
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    cairo_set_source_rgb(cr, 1, 0.5, 0);
    int y = row(10000);
    cairo_move_to(cr, 0, y);
    for (int i = 1; i < kChanges; ++i) {
      const int x = i * kSpacing / 960;
      cairo_line_to(cr, x, y);
      y = row(TempoOf(i));
      cairo_line_to(cr, x, y);
    }
    cairo_line_to(cr, kWidth, y);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}
void BM_PlainCairoSteps(benchmark::State& st) { PlainCairoSteps(st, true); }
BENCHMARK(BM_PlainCairoSteps)->Unit(benchmark::kMicrosecond);
void BM_PlainCairoMitredSteps(benchmark::State& st) { PlainCairoSteps(st, false); }
BENCHMARK(BM_PlainCairoMitredSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

void PrintTempoEditRatios(const kvbench::BestTimeReporter& reporter);

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_PaintTempoGraph", "BM_PlainCairoSteps"); ratio > 0) {
    std::printf("tempo graph with %d changes / plain Cairo steps: %.2f (at most 1.5)%s\n", kChanges, ratio,
                g_painted ? "" : "; the curve was NOT found in the painted graph");
  }
  if (const double ratio = reporter.Ratio("BM_PaintTempoGraph", "BM_PlainCairoMitredSteps"); ratio > 0)
    std::printf("  against mitred joins (not the pen's): %.2f\n", ratio);
  PrintTempoEditRatios(reporter);
  benchmark::Shutdown();
  return 0;
}

// The clips pane at scale: a 1920 x 1080 repaint of 300 tracks holding 50,000 clips (names on,
// contents off) against plain Cairo filling, framing and naming the same rectangles; and the hit
// test on a track of 50,000 clips against one of 5,000, which a bisection keeps nearly equal.
// Prints the two ratios and the repaint's time after the table, each from the fastest of its
// repetitions, so that a burst of load on the machine does not decide them.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "bench/best_reporter.h"
#include "bench/clipspane/clips_project.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/clips/clipsview.h"

namespace {

using kvbench::kPaneHeight;
using kvbench::kPaneWidth;
constexpr int kWidth = kPaneWidth, kHeight = kPaneHeight;

// 300 tracks of 166 or 167 clips a track, a quarter note each with a gap of one; and two more
// tracks of 5,000 and 50,000 back-to-back clips for the hit test.
void Fill(CSeq* seq) {
  for (int key = 0; key < 302; ++key) CTrack::Create(seq, key, 0);
  for (int i = 0; i < 50000; ++i) kvbench::ClipsProject::Clip(seq, i % 300, static_cast<TIME>(i / 300) * 1920, 960);
  for (int i = 0; i < 5000; ++i) kvbench::ClipsProject::Clip(seq, 300, static_cast<TIME>(i) * 960, 960);
  for (int i = 0; i < 50000; ++i) kvbench::ClipsProject::Clip(seq, 301, static_cast<TIME>(i) * 96, 96);
}
using Project = kvbench::ClipsProject;

Project& TheProject() {
  static Project* project = new Project(&Fill);
  return *project;
}

// The boxes the pane draws in its client area.
std::vector<RECT> VisibleBoxes(Project& p) {
  std::vector<RECT> boxes;
  for (int row = 0; row < 300; ++row) {
    RECT r;
    p.pane->GetRowRect(row, &r);
    if (r.top >= kHeight || r.bottom <= r.top) continue;
    KVArray<CStream*>* streams = p.seq->GetTrack(p.pane->RowToTrackKey(row))->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      RECT box;
      p.pane->GetClipRect(row, streams->GetItem(i), &box);
      if (box.left >= kWidth) break;
      if (box.right > 0) boxes.push_back(box);
    }
  }
  return boxes;
}

void BM_PaneRepaint(benchmark::State& state) {
  Project& p = TheProject();
  kvbench::PaneTarget target(p.pane);
  for (auto _ : state) p.pane->OnDraw(&target.dc);
  state.counters["boxes"] = static_cast<double>(VisibleBoxes(p).size());
}
BENCHMARK(BM_PaneRepaint)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Cairo alone: each box filled, framed and named.
void BM_PlainCairo(benchmark::State& state) {
  const std::vector<RECT> boxes = VisibleBoxes(TheProject());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_set_line_width(cr, 1);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_paint(cr);
    for (const RECT& b : boxes) {
      cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
      cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, b.left + 0.5, b.top + 0.5, b.right - b.left - 1, b.bottom - b.top - 1);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
      cairo_clip(cr);
      cairo_move_to(cr, b.left + 4, b.top + 12);
      cairo_show_text(cr, "Clip");
      cairo_restore(cr);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond)->Repetitions(3);

// range(0): the track's clip count.
void BM_HitTestClip(benchmark::State& state) {
  Project& p = TheProject();
  const int key = state.range(0) == 5000 ? 300 : 301;
  CTrack* track = p.seq->GetTrack(key);
  const LONGLONG end = track->GetStreams()->GetItem(track->GetStreams()->GetCount() - 1)->GetEnd().GetUTicks();
  // 997 spread times visited in turn on either track, so both touch as many clips.
  const LONGLONG step = end / 997 + 1;
  LONGLONG t = 0;
  CStream* found = nullptr;
  for (auto _ : state) {
    t = (t + step) % end;
    benchmark::DoNotOptimize(p.pane->FindClipAt(t, track, &found, -1, 0, TRUE));
  }
}
BENCHMARK(BM_HitTestClip)->ArgName("clips")->Arg(5000)->Arg(50000)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("repaint: %.2f ms (bound 16 ms); pane / plain Cairo: %.2f (bound 1.5)\n",
              reporter.Best("BM_PaneRepaint"), reporter.Ratio("BM_PaneRepaint", "BM_PlainCairo"));
  std::printf("hit test 50,000 / 5,000 clips: %.2f (bound 1.2)\n",
              reporter.Ratio("BM_HitTestClip/clips:50000", "BM_HitTestClip/clips:5000"));
  benchmark::Shutdown();
  return 0;
}

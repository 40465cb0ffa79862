// The loop manager's pane repainted 3,840 pixels wide over a five-minute stereo clip at 400
// samples a pixel, against plain Cairo drawing the same min/max column lines; and its ruler's
// repaint against Cairo drawing the same tick lines and labels. Prints both ratios.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "audio/base/audevent.h"
#include "bench/best_reporter.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "views/auxviews/loopconstr/loopconstrview.h"
#include "views/auxviews/loopconstr/loopruler.h"

namespace {

constexpr int kWidth = 3840, kPaneHeight = 400, kRulerHeight = 40;
constexpr LONG kSamples = 300 * 44100;

// Stereo audio whose picture columns swing with the column.
class StereoAudio final : public CAudEvent {
 public:
  CAudEvent* CreateClone() const override { return new StereoAudio(*this); }
  LONG GetDuration() const override { return kSamples; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return 2; }
  int GetWavePicture(LONG, LONG, double, LONG* entries, unsigned count, LONG_PTR* pending) const override {
    if (pending != nullptr) *pending = 0;
    auto* v = reinterpret_cast<short*>(entries);
    for (unsigned x = 0; x < count; ++x) {
      const auto a = static_cast<short>((x * 977) % 30000);
      v[4 * x] = static_cast<short>(-a), v[4 * x + 1] = static_cast<short>(-a / 2);
      v[4 * x + 2] = a, v[4 * x + 3] = static_cast<short>(a / 2);
    }
    return TRUE;
  }
};

class BenchDoc final : public CKorvantaDoc {
 public:
  explicit BenchDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return holder.get(); }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}
  std::unique_ptr<CDocSelection> holder;

 private:
  CSeq* m_seq;
};

struct Project {
  Project() {
    InitScreenColors();
    seq = CSeq::Create(nullptr);
    CTrack* track = CTrack::Create(seq, 0, 0);
    CStream* clip = CStream::Create(track, 1, CStream::kClipStream);
    StereoAudio audio;
    CEvent event(audio);
    event.SetTimeUTicks(0);
    clip->InsertEventAt(0, &event);
    CXTime length(seq->GetTimeConverter());
    length.SetSeconds(300.0);
    clip->SetLength(length);
    doc = std::make_unique<BenchDoc>(seq);
    doc->holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder->GetSelection()->SelectAllEvents(clip);
    view = new CLoopConstrView;
    doc->AddView(view);
    view->SelectCurrentClip();
    view->SetRulerMode(CLoopConstrView::kRulerSamples);
  }
  CSeq* seq = nullptr;
  std::unique_ptr<BenchDoc> doc;
  CLoopConstrView* view = nullptr;
};

Project& TheProject() {
  static Project* project = new Project;
  return *project;
}

struct Target {
  Target(int width, int height) {
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateBitmap(width, height, 1, 32, nullptr);
    old = dc.SelectObject(&bitmap);
  }
  ~Target() { dc.SelectObject(old); }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

void BM_PaneRepaint(benchmark::State& state) {
  Project& p = TheProject();
  Target target(kWidth, kPaneHeight);
  const CRect client(0, 0, kWidth, kPaneHeight);
  for (auto _ : state) p.view->DrawPane(&target.dc, client);
}
BENCHMARK(BM_PaneRepaint)->Unit(benchmark::kMillisecond);

// Cairo alone: the background, each lane's centre line and one min/max line a column.
void BM_PlainCairoWave(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kPaneHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int lane = 0; lane < 2; ++lane) {
      const double centre = kPaneHeight / 4.0 + lane * kPaneHeight / 2.0;
      cairo_set_source_rgb(cr, 1.0, 0.8, 0.6);
      cairo_move_to(cr, 0, centre + 0.5);
      cairo_line_to(cr, kWidth, centre + 0.5);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0.45, 0.5, 0.76);
      for (int x = 0; x < kWidth; ++x) {
        const double a = ((x * 977) % 30000) * (kPaneHeight / 2.0 - 2) / 65536.0;
        cairo_line_to(cr, x + 0.5, centre - a);
        cairo_line_to(cr, x + 0.5, centre + a);
      }
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairoWave)->Unit(benchmark::kMillisecond);

void BM_RulerRepaint(benchmark::State& state) {
  Project& p = TheProject();
  Target target(kWidth, kRulerHeight);
  const CRect client(0, 0, kWidth, kRulerHeight);
  for (auto _ : state) p.view->DrawRuler(&target.dc, client, 30);
}
BENCHMARK(BM_RulerRepaint)->Unit(benchmark::kMillisecond);

// Cairo alone: the same etched tick lines and sample labels.
void BM_PlainCairoRuler(benchmark::State& state) {
  Project& p = TheProject();
  const auto marks = kv::loopconstr::SampleMarks(p.view->Zoom(), kWidth);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kRulerHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_set_line_width(cr, 1);
  const int m = CLoopConstrView::MarkerBand();
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_paint(cr);
    for (const auto& mark : marks) {
      const double top = mark.major ? m - 1 : kRulerHeight - 8;
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_move_to(cr, mark.x + 0.5, top);
      cairo_line_to(cr, mark.x + 0.5, kRulerHeight);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, mark.x + 1.5, top + 1);
      cairo_line_to(cr, mark.x + 1.5, kRulerHeight - 1);
      cairo_stroke(cr);
      if (!mark.label.empty()) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, mark.x + 2, m + 12);
        cairo_show_text(cr, mark.label.c_str());
      }
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairoRuler)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("pane / plain Cairo: %.2f (bound 1.5); ruler / plain Cairo: %.2f (bound 1.5)\n",
              reporter.Ratio("BM_PaneRepaint", "BM_PlainCairoWave"), reporter.Ratio("BM_RulerRepaint", "BM_PlainCairoRuler"));
  benchmark::Shutdown();
  return 0;
}

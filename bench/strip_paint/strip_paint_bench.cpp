// One paint of 100 track strips, each through its own off-screen device context: the tiled
// header, the current track's highlight (one strip), the number and separators, the mute, solo
// and record buttons, the name and four sliders, against plain Cairo filling the same
// rectangles and gradient columns and showing the same glyphs on one surface. Prints the ratio,
// whose bound is 1.5. --benchmark_repetitions=N steadies the figures (the fastest run counts).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "base/ui/uiservices.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/strips/memdc.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/strips/tvtrackstrip.h"

namespace {

constexpr int kStrips = 100;
constexpr int kWidth = 600, kHeight = 40;
constexpr int kSliderTop = 22, kSliderWidth = 120, kSliderHeight = 14;

struct Strips {
  Strips() {
    kv::app::InstallUiServices();
    doc = std::make_unique<CKorvantaDoc>();
    for (int i = 0; i < kStrips; ++i) {
      CTrack* track = CTrack::Create(doc->GetSeq(), i, 0);
      track->SetName(("Spur " + std::to_string(i + 1)).c_str());
      auto strip = std::make_unique<CTVMidiTrackStrip>(nullptr, track, i, doc.get());
      CTVHorizGradient* sliders[] = {new CTVMidiVolumeControl(strip.get()), new CTVTrackPanControl(strip.get()),
                                     new CTVVelocityTrimControl(strip.get()),
                                     new CTVGenericMidiControl(strip.get(), 17097, 36)};
      for (int k = 0; k < 4; ++k) {
        strip->AddControl(sliders[k]);
        const POINT at{4 + k * (kSliderWidth + 4), kSliderTop};
        sliders[k]->SetPosition(&at, FALSE);
        sliders[k]->SetControlSize(kSliderWidth, kSliderHeight, FALSE);
        sliders[k]->SetValue(0.25 + 0.1 * k, 2);
      }
      strip->SetStripRect(kWidth, kHeight);
      strip->LayoutControls();
      strips.push_back(std::move(strip));
    }
  }
  ~Strips() {
    strips.clear();
    doc.reset();
  }
  std::unique_ptr<CKorvantaDoc> doc;
  std::vector<std::unique_ptr<CTVTrackStrip>> strips;
};

void BM_StripsThroughMemDC(benchmark::State& state) {
  Strips strips;
  HDC screen = ::GetDC(nullptr);
  CDC target;
  target.CreateCompatibleDC(CDC::FromHandle(screen));
  CBitmap picture;
  picture.CreateCompatibleBitmap(CDC::FromHandle(screen), kWidth, kStrips * kHeight);
  HGDIOBJ old = target.SelectObject(picture.GetSafeHandle());
  for (auto _ : state) {
    for (int i = 0; i < kStrips; ++i) {
      const int saved = target.SaveDC();
      target.SetViewportOrg(0, i * kHeight);
      target.IntersectClipRect(0, 0, kWidth, kHeight);
      {
        CMemDC dc(&target);
        CTVTrackStrip* strip = strips.strips[static_cast<std::size_t>(i)].get();
        strip->DrawHeader(&dc);
        strip->DrawBackground(&dc);
        for (CTVControl* control : strip->GetControls())
          if (dc.RectVisible(&control->GetRect())) control->Draw(&dc);
      }
      target.RestoreDC(saved);
    }
  }
  target.SelectObject(old);
  ::ReleaseDC(nullptr, screen);
  state.SetItemsProcessed(state.iterations() * kStrips);
}
BENCHMARK(BM_StripsThroughMemDC)->Unit(benchmark::kMicrosecond);

// ---- the contender: the same rectangles, columns and glyphs with Cairo ---------------------------

void Rect(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void Text(cairo_t* cr, double x, double y, const char* text) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

void BM_PlainCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kStrips * kHeight);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int i = 0; i < kStrips; ++i) {
      const double top = i * kHeight;
      for (int x = 0; x < kWidth; x += 64) Rect(cr, x, top, 64, 18, 0.59, 0.59, 0.61);
      if (i == 0) {
        cairo_set_source_rgba(cr, 1, 1, 0.6, 85 / 255.0);
        cairo_rectangle(cr, 1, top + 1, kWidth - 2, 16);
        cairo_fill(cr);
      }
      Rect(cr, 0, top + 18, kWidth, kHeight - 18, 0.59, 0.59, 0.61);
      const std::string number = std::to_string(i + 1);
      Text(cr, 10, top + 13, number.c_str());
      Rect(cr, 28, top + 3, 2, 12, 0.5, 0.5, 0.5);
      for (int b = 0; b < 3; ++b) {
        Rect(cr, 33 + b * 19, top + 2, 16, 14, 0.83, 0.82, 0.78);
        Text(cr, 37 + b * 19, top + 13, b == 0 ? "M" : b == 1 ? "S" : "R");
      }
      Rect(cr, 87, top + 3, 2, 12, 0.5, 0.5, 0.5);
      Rect(cr, 90, top + 2, 60, 14, 1, 1, 1);
      const std::string name = "Spur " + number;
      Text(cr, 92, top + 13, name.c_str());
      for (int k = 0; k < 4; ++k) {
        const double left = 4 + k * (kSliderWidth + 4), y = top + kSliderTop;
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_rectangle(cr, left + 36.5, y + 0.5, kSliderWidth - 37, kSliderHeight - 1);
        cairo_stroke(cr);
        const int fill = static_cast<int>((kSliderWidth - 38) * (0.25 + 0.1 * k));
        for (int c = 0; c < fill; ++c) Rect(cr, left + 37 + c, y + 1, 1, kSliderHeight - 2, 0.2 + 0.6 * c / fill, 0.3, 0.5);
        Text(cr, left + kSliderWidth - 30, y + 11, "-12.5");
        Text(cr, left + 2, y + 11, "Laut");
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kStrips);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_StripsThroughMemDC", "BM_PlainCairo"); ratio > 0) {
    std::printf("100 strips through CMemDC / plain Cairo: %.2f (at most 1.5)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

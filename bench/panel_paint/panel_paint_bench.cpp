// A full paint of a panel of 200 widgets in ten clusters over the tiled 300 x 300 wallpaper on a
// 1280 x 800 memory DC, against plain Cairo drawing the same rectangles, wallpaper tiles and
// caption glyph runs. Prints the paint time (bound 16 ms) and the ratio of the two (bound 1.5).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/stock.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/ui/gdi.h"

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kClusters = 10, kPerCluster = 20;
constexpr int kClusterW = 250, kClusterH = 390;

struct Layout {
  int x, y, w, h, type;
  std::string caption;
};

// Five columns of two clusters, each holding four rows of five widgets.
std::vector<Layout> Clusters() {
  std::vector<Layout> out;
  for (int i = 0; i < kClusters; ++i) out.push_back({5 + (i % 5) * 255, 5 + (i / 5) * 395, kClusterW, kClusterH, 0, "Gruppe"});
  return out;
}

std::vector<Layout> Members(const Layout& c) {
  static const int kTypes[] = {3, 2, 1, 4, 5};
  std::vector<Layout> out;
  for (int i = 0; i < kPerCluster; ++i) {
    const int type = kTypes[i % 5];
    out.push_back({c.x + 8 + (i % 5) * 48, c.y + 20 + (i / 5) * 92, 40, 88, type, "Kanal " + std::to_string(i + 1)});
  }
  return out;
}

struct Panel {
  std::unique_ptr<CPanel> panel = std::make_unique<CPanel>();
  CWCluster* root = nullptr;
  Panel() {
    InitWidgetFactories();
    RegisterPanelResources(nullptr);
    LoadWidgetResources();
    panel->SetPictureFlag(1);
    root = static_cast<CWCluster*>(CreateWidget(0, panel.get(), nullptr));
    panel->SetRoot(root);
    SetWidgetPosition(root, 0, 0, kWidth, kHeight);
    for (const Layout& c : Clusters()) {
      auto* cluster = static_cast<CWCluster*>(CreateWidget(0, panel.get(), root));
      cluster->GetControl()->SetCaption(c.caption.c_str());
      SetWidgetPosition(cluster, c.x, c.y, c.w, c.h);
      for (const Layout& m : Members(c)) {
        CWidget* w = CreateWidget(m.type, panel.get(), cluster);
        w->SetPortNumber(0);
        w->GetControl()->SetCaption(m.caption.c_str());
        SetWidgetPosition(w, m.x, m.y, m.w, m.h);
        w->SetValue(64, 0, nullptr, 0);
      }
    }
    root->RefreshEnabled();
  }
  ~Panel() {
    delete root;
    FreeWidgetResources();
  }
};

void BM_PanelPaint(benchmark::State& state) {
  Panel p;
  CDC screen;
  screen.CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(&screen, kWidth, kHeight);
  CBitmap* old = dc.SelectObject(&bmp);
  for (auto _ : state) {
    p.root->Paint(dc.m_hDC, nullptr);
    benchmark::DoNotOptimize(dc.GetPixel(10, 10));
  }
  dc.SelectObject(old);
}
BENCHMARK(BM_PanelPaint)->Unit(benchmark::kMillisecond);

cairo_surface_t* Wallpaper() {
  const CSharedBitmap& w = PanelStock().wallpaper;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 300);
  CDC screen;
  screen.CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  HGDIOBJ old = SelectObject(dc.m_hDC, w.GetHandle());
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const COLORREF c = dc.GetPixel(x, y);
      auto* px = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
      *px = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  SelectObject(dc.m_hDC, old);
  cairo_surface_mark_dirty(s);
  return s;
}

void Fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void BM_PlainCairo(benchmark::State& state) {
  Panel p;  // the same pictures
  cairo_surface_t* wallpaper = Wallpaper();
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8);
    Fill(cr, 0, 0, kWidth, kHeight, 0.75, 0.75, 0.75);
    for (const Layout& c : Clusters()) {
      // The border, the tiled wallpaper inside, the caption.
      Fill(cr, c.x, c.y, c.w, 1, 1, 1, 1);
      Fill(cr, c.x, c.y + c.h - 1, c.w, 1, 0.5, 0.5, 0.5);
      cairo_save(cr);
      cairo_rectangle(cr, c.x + 1, c.y + 1, c.w - 2, c.h - 2);
      cairo_clip(cr);
      cairo_set_source_surface(cr, wallpaper, c.x, c.y);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, c.x + c.w / 2 - 15, c.y + 10);
      cairo_show_text(cr, c.caption.c_str());
      for (const Layout& m : Members(c)) {
        // The widget's background from the wallpaper, its face, value and caption.
        cairo_save(cr);
        cairo_rectangle(cr, m.x, m.y, m.w, m.h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, wallpaper, c.x, c.y);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
        cairo_paint(cr);
        cairo_restore(cr);
        Fill(cr, m.x + 4, m.y + 14, m.w - 8, m.h - 28, 0.8, 0.8, 0.8);
        Fill(cr, m.x + 18, m.y + 16, 4, m.h - 32, 0, 0, 0);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, m.x + 12, m.y + 10);
        cairo_show_text(cr, "64");
        cairo_move_to(cr, m.x + 2, m.y + m.h - 3);
        cairo_show_text(cr, m.caption.c_str());
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  }
  cairo_surface_destroy(target);
  cairo_surface_destroy(wallpaper);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("full panel paint: %.2f ms (bound 16)\n", reporter.Best("BM_PanelPaint"));
  std::printf("panel paint / plain Cairo: %.2f (bound 1.5)\n", reporter.Ratio("BM_PanelPaint", "BM_PlainCairo"));
  benchmark::Shutdown();
  return 0;
}

// Repainting a console's worth of owner-drawn controls: 64 each of vertical faders, pan faders,
// knobs and horizontal faders, through the window layer (paint messages, memory DCs, raster
// operations with masks) against plain Cairo drawing the same pictures, masks and lines into
// the same double-buffered places. Prints the ratio of the two, whose bound is 1.5.
// Each side runs five times and the fastest run of each counts, so that a burst of load on the
// machine does not decide the ratio.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "app/controls/consolebitmaps.h"
#include "app/controls/faders.h"
#include "app/controls/knob.h"
#include "app/controls/panfaders.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"

namespace {

constexpr int kEach = 64;
constexpr int kColumn = 56;
constexpr int kWidth = kEach * kColumn;
constexpr int kHeight = 300;
// Rows of the four kinds.
constexpr int kFaderY = 0, kPanY = 200, kKnobY = 220, kHorzY = 260;

struct Console {
  CWnd top;
  CBitmap backing;
  std::vector<std::unique_ptr<CMFC_Fader2>> faders;
  std::vector<std::unique_ptr<CMFC_PanFader2>> pans;
  std::vector<std::unique_ptr<CMFC_Knob2>> knobs;
  std::vector<std::unique_ptr<CMFC_HorzFader>> horz;

  Console() {
    top.Attach(::CreateWindowExA(0, "STATIC", "console", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 nullptr, nullptr));
    backing.Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING_24BIT"));
    for (int i = 0; i < kEach; ++i) {
      const int x = i * kColumn;
      auto f = std::make_unique<CMFC_Fader2>();
      f->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{x, kFaderY, x + 33, kFaderY + 191}, &top, 1000 + i);
      f->m_pBackground = &backing;
      f->SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f);
      f->SetColor(RGB(0, 0, 196));
      f->SetValue(static_cast<float>(i * 2), FALSE);
      faders.push_back(std::move(f));
      auto p = std::make_unique<CMFC_PanFader2>();
      p->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{x, kPanY, x + 56, kPanY + 12}, &top, 2000 + i);
      p->SetRange(0.0f, 1.0f, static_cast<float>(i) / kEach, 0.0f, 1.0f, 0, RGB(200, 40, 40), "Pan");
      pans.push_back(std::move(p));
      auto k = std::make_unique<CMFC_Knob2>();
      k->Create(RECT{x, kKnobY, x + 30, kKnobY + 30}, &top, 3000 + i);
      k->Setup(0.0f, 127.0f, static_cast<float>(i * 2), 0, 0.0f, 127.0f, 15, 0, 0, 0, 1, 0, 0xFFFFFF);
      knobs.push_back(std::move(k));
      auto h = std::make_unique<CMFC_HorzFader>();
      h->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{x, kHorzY, x + 55, kHorzY + 23}, &top, 4000 + i);
      h->SetRange(0.0f, 1.0f, static_cast<float>(i) / kEach, 0.0f, 1.0f, 0, RGB(40, 200, 40), i % 2 ? "Reverb" : "Chorus");
      horz.push_back(std::move(h));
    }
    kv::ui::testing::PumpMessages();
  }
  ~Console() {
    faders.clear();
    pans.clear();
    knobs.clear();
    horz.clear();
    ::DestroyWindow(top.Detach());
    kv::ui::testing::PumpMessages();
  }
};

void BM_WindowLayer(benchmark::State& state) {
  Console console;
  for (auto _ : state) {
    ::RedrawWindow(console.top.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    // Only the controls repaint, as on the Cairo side: the host's own background between them
    // is no part of the comparison.
    ::ValidateRect(console.top.m_hWnd, nullptr);
    kv::ui::testing::PumpMessages();
  }
  state.SetItemsProcessed(state.iterations() * 4 * kEach);
}
BENCHMARK(BM_WindowLayer)->Unit(benchmark::kMillisecond)->Repetitions(5);

// ---- the contender: the same pictures as Cairo surfaces ----------------------------------------

struct Surface {
  cairo_surface_t* s = nullptr;
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
};

// A console picture as an RGB surface, or (mask) as an A8 surface opaque where the mask is black.
cairo_surface_t* FromBitmap(HBITMAP bitmap, bool mask) {
  BITMAP info{};
  ::GetObjectA(bitmap, sizeof info, &info);
  const int w = info.bmWidth, h = info.bmHeight;
  cairo_surface_t* s = cairo_image_surface_create(mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_RGB24, w, h);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const COLORREF c = ::GetPixel(dc, x, y);
      if (mask) {
        data[y * stride + x] = c == 0 ? 255 : 0;
      } else {
        reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
      }
    }
  cairo_surface_mark_dirty(s);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return s;
}

cairo_surface_t* Load(const char* name, bool mask) {
  HBITMAP b = kv::ctl::LoadConsoleBitmap(name, mask);
  cairo_surface_t* s = FromBitmap(b, mask);
  ::DeleteObject(b);
  return s;
}

// One control drawn into a scratch surface of its size, then copied into the window's picture.
template <class Draw>
void Control(cairo_t* window, int x, int y, int w, int h, Draw draw) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(scratch);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw(cr);
  cairo_destroy(cr);
  cairo_set_source_surface(window, scratch, x, y);
  cairo_rectangle(window, x, y, w, h);
  cairo_fill(window);
  cairo_surface_destroy(scratch);
}

void Blit(cairo_t* cr, cairo_surface_t* s, int x, int y, int w, int h) {
  cairo_set_source_surface(cr, s, x, y);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void Masked(cairo_t* cr, cairo_surface_t* picture, cairo_surface_t* mask, int x, int y) {
  cairo_set_source_surface(cr, picture, x, y);
  cairo_mask_surface(cr, mask, x, y);
}

void Line(cairo_t* cr, double w, double x0, double y0, double x1, double y1) {
  cairo_set_line_width(cr, w);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

void BM_PlainCairo(benchmark::State& state) {
  AcquireConsoleBitmaps();
  Surface backing{Load("IDB_FADER_BACKING_24BIT", false)}, thumb{Load("IDB_VERT_FADER_THUMB_GREY_24BIT", false)};
  Surface pan{Load("IDB_PAN_24BIT", false)}, panThumb{Load("IDB_PAN_THUMBS_PLAIN", false)}, panMask{Load("IDB_PAN_THUMB_ALPHA_MASK", true)};
  Surface knob{Load("IDB_KNOB_BASE", false)}, knobMask{Load("IDB_KNOB_BASE_ALPHA", true)};
  Surface horzBack{Load("IDB_HORZ_FADER_REVERB_24BIT", false)}, lit{Load("IDB_HORZ_FADER_LIT_24BIT", false)};
  Surface horzThumb{Load("IDB_HORZ_FADER_THUMB_BASE", false)}, horzMask{Load("IDB_HORZ_FADER_THUMB_ALPHA", true)};
  cairo_surface_t* windowSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  for (auto _ : state) {
    cairo_t* window = cairo_create(windowSurface);
    for (int i = 0; i < kEach; ++i) {
      const int x = i * kColumn;
      const int pos = 173 - i * 155 * 2 / 127;
      Control(window, x, kFaderY, 33, 191, [&](cairo_t* cr) {
        Blit(cr, backing.s, 0, 0, 33, 191);
        Blit(cr, thumb.s, 3, pos - 15, 16, 30);
        cairo_set_source_rgb(cr, 0.77, 0, 0);
        Line(cr, 3, 4, pos + 0.5, 16, pos + 0.5);
        Line(cr, 3, 4, pos + 1.5, 16, pos + 1.5);
      });
      const int panPos = 11 + i * 36 / kEach;
      Control(window, x, kPanY, 56, 12, [&](cairo_t* cr) {
        Blit(cr, pan.s, 0, 0, 56, 12);
        Masked(cr, panThumb.s, panMask.s, panPos - 9, 2);
      });
      Control(window, x, kKnobY, 30, 30, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_paint(cr);
        Masked(cr, knob.s, knobMask.s, 0, 0);
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int o = 0; o < 3; ++o) Line(cr, 1, 15.5 - (o == 0), 15.5 - (o == 1), 6.5 - (o == 0), 6.5 - (o == 1));
      });
      const int horzPos = 6 + i * 42 / kEach;
      Control(window, x, kHorzY, 55, 23, [&](cairo_t* cr) {
        Blit(cr, horzBack.s, 0, 0, 55, 23);
        Blit(cr, lit.s, 2, 2, horzPos + 2, 8);
        Masked(cr, horzThumb.s, horzMask.s, horzPos - 3, 2);
      });
    }
    cairo_destroy(window);
    cairo_surface_flush(windowSurface);
  }
  cairo_surface_destroy(windowSurface);
  ReleaseConsoleBitmaps();
  state.SetItemsProcessed(state.iterations() * 4 * kEach);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_WindowLayer", "BM_PlainCairo"); ratio > 0)
    std::printf("window layer / plain Cairo: %.2f (bound 1.5)\n", ratio);
  benchmark::Shutdown();
  return 0;
}

// Rebuilding a bus envelope's node list from 50,000 shapes, against copying the shapes' (time,
// value) pairs into a vector: the rebuild is bound to at most twice the copy. Painting a row
// scrolled into the envelope's middle (about 200 nodes in view), against plain Cairo drawing the
// same segments and handles: at most 1.5 times, and with 50,000 shapes at most 1.5 times the
// painting with 5,000.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/shapecache.h"
#include "bench/best_reporter.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "views/trackview/busenvelopes.h"

namespace {

constexpr int kShapes = 50000;

struct Envelope {
  explicit Envelope(int shapes = kShapes) {
    doc = std::make_unique<CKorvantaDoc>();
    CTrack* track = CTrack::Create(doc->GetSeq(), 0, 0);
    stream = CStream::Create(track, shapes, CStream::kClipStream);
    ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
    for (int i = 0; i < shapes; ++i) {
      CShapeEvent* shape = CShapeEvent::Create(converter);
      CXTime start(converter), length(converter);
      start.SetSeconds(i * 0.1);
      length.SetSeconds(0.05);
      shape->SetStart(start);
      shape->SetDuration(length);
      shape->SetStartValue((i % 10) / 10.0);
      shape->SetEndValue(((i + 3) % 10) / 10.0);
      shape->SetCurve(i % 3 == 0 ? kCurveLinear : kCurveSlowStart);
      CEvent event(*shape);
      CShapeEvent::Destroy(shape);
      stream->InsertEventAt(i, &event);
    }
  }
  std::unique_ptr<CKorvantaDoc> doc;
  CStream* stream = nullptr;
};

Envelope& TheEnvelope() {
  static Envelope* envelope = new Envelope();
  return *envelope;
}

// 50 pixels a quarter note; at the sequence's tempo the view shows about 100 shapes.
constexpr LONGLONG kQuarter = 960LL * 65536;
constexpr int kWidth = 1000, kRow = 60;

kv::trackview::BusEnvelopeView ViewAt(const Envelope& envelope, int shapes) {
  kv::trackview::BusEnvelopeView view;
  view.pixelOf = [](LONGLONG d) { return static_cast<int>(d * 50 / kQuarter); };
  view.timeOfX = [](int x) { return static_cast<LONGLONG>(x) * kQuarter / 50; };
  CXTime middle(envelope.doc->GetSeq()->GetTimeConverter());
  middle.SetSeconds(shapes / 2 * 0.1);
  view.origin = middle.GetUTicks();
  view.clientWidth = kWidth;
  view.sequenceEnd = view.origin * 4;
  view.streamEnd = view.origin * 3;
  return view;
}

struct Painted {
  explicit Painted(int shapes) : envelope(shapes), shapes(shapes) {
    kv::trackview::RebuildCache(&cache, envelope.stream, nullptr, 0);
    index.Build(&cache);
    dc.CreateCompatibleDC(nullptr);
    HDC screen = ::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    bitmap.Attach(::CreateCompatibleBitmap(screen, kWidth, kRow));
    ::DeleteDC(screen);
    old = ::SelectObject(dc.m_hDC, bitmap);
  }
  ~Painted() { ::SelectObject(dc.m_hDC, old); }
  Envelope envelope;
  int shapes;
  CShapeCache cache;
  kv::trackview::BusNodeIndex index;
  CDC dc;
  CBitmap bitmap;
  HGDIOBJ old = nullptr;
};

// Kept to the end of the process: the window system's objects go before static destructors run.
Painted& PaintedEnvelope(int shapes) {
  static Painted* small = new Painted(5000);
  static Painted* large = new Painted(kShapes);
  return shapes == 5000 ? *small : *large;
}

void BM_PaintRow(benchmark::State& state) {
  Painted& p = PaintedEnvelope(static_cast<int>(state.range(0)));
  kv::trackview::BusEnvelopePainter painter(ViewAt(p.envelope, p.shapes), RGB(0, 0, 255), FALSE);
  const RECT row{0, 0, kWidth, kRow};
  for (auto _ : state) {
    if (!painter.DrawEnvelope(&p.dc, row, &p.cache, &p.index)) state.SkipWithError("nothing drawn");
    ::GdiFlush();
  }
}
BENCHMARK(BM_PaintRow)->Arg(5000)->Arg(kShapes)->Unit(benchmark::kMicrosecond);

// The contender: the nodes in view, from the one before the origin on, their segments (sampled
// per pixel) and handles drawn with Cairo on an image surface.
void BM_CairoRow(benchmark::State& state) {
  Painted& p = PaintedEnvelope(static_cast<int>(state.range(0)));
  const kv::trackview::BusEnvelopeView view = ViewAt(p.envelope, p.shapes);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kRow);
  const LONGLONG end = view.origin + view.timeOfX(kWidth);
  auto first = p.cache.m_nodes.begin();
  while (std::next(first) != p.cache.m_nodes.end() && std::next(first)->m_time.GetValue().GetUTicks() < view.origin) ++first;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_set_line_width(cr, 1);
    const CShapeCacheItem* previous = nullptr;
    for (auto it = first; it != p.cache.m_nodes.end(); ++it) {
      const CShapeCacheItem& node = *it;
      const LONGLONG t = node.m_time.GetValue().GetUTicks();
      if (t < view.origin) {
        previous = &node;
        continue;
      }
      const int x = view.pixelOf(t - view.origin);
      const int y = kRow - static_cast<int>(std::lround(node.m_value * kRow));
      if (previous != nullptr) {
        const int px = std::max(0, view.pixelOf(previous->m_time.GetValue().GetUTicks() - view.origin));
        const double py = kRow - previous->m_value * kRow;
        cairo_move_to(cr, px, py);
        for (int c = px + 1; c <= x; ++c) cairo_line_to(cr, c, py + (y - py) * (c - px) / std::max(1, x - px));
        cairo_stroke(cr);
      }
      cairo_rectangle(cr, x - 3, y - 3, 6, 6);
      cairo_fill(cr);
      previous = &node;
      if (t >= end) break;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoRow)->Arg(5000)->Arg(kShapes)->Unit(benchmark::kMicrosecond);

void BM_CopyPairs(benchmark::State& state) {
  CStream* stream = TheEnvelope().stream;
  for (auto _ : state) {
    std::vector<std::pair<LONGLONG, double>> pairs;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CShapeEvent* shape = stream->GetChildAt(i)->GetShape();
      pairs.emplace_back(shape->GetStart().GetUTicks(), shape->GetStartValue());
      pairs.emplace_back(shape->GetEndTime().GetUTicks(), shape->GetEndValue());
    }
    benchmark::DoNotOptimize(pairs.data());
  }
}
BENCHMARK(BM_CopyPairs)->Unit(benchmark::kMillisecond);

void BM_RebuildCache(benchmark::State& state) {
  CStream* stream = TheEnvelope().stream;
  CShapeCache cache;
  for (auto _ : state) {
    if (!kv::trackview::RebuildCache(&cache, stream, nullptr, 0)) state.SkipWithError("the rebuild failed");
    benchmark::DoNotOptimize(cache.m_nodes.size());
  }
  if (cache.m_nodes.size() != 2u * kShapes + 2u) state.SkipWithError("wrong node count");
}
BENCHMARK(BM_RebuildCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("rebuild / copy of the pairs, %d shapes: %.2f (at most 2)\n", kShapes,
              reporter.Ratio("BM_RebuildCache", "BM_CopyPairs"));
  std::printf("painting a row / plain Cairo, %d shapes: %.2f (at most 1.5)\n", kShapes,
              reporter.Ratio("BM_PaintRow/50000", "BM_CairoRow/50000"));
  std::printf("painting a row, %d / 5000 shapes: %.2f (at most 1.5)\n", kShapes,
              reporter.Ratio("BM_PaintRow/50000", "BM_PaintRow/5000"));
  benchmark::Shutdown();
  return 0;
}

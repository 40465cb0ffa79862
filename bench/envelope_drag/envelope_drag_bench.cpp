// One drag step of the envelope tool (the node moved, the shapes written back and exchanged with
// the working copy) of one selected node, and the hit test of a press, on an envelope of 50,000
// shapes against the same on 5,000: each at most twice as long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <list>
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/selection/shapecache.h"
#include "bench/best_reporter.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/trackview/busenvelopes.h"
#include "views/trackview/envelopetool.h"
#include "views/trackview/toolview.h"

namespace {

constexpr int kWidth = 1000, kHeight = 100;
// Ten pixels a shape: a shape every 0.1 s at 44,100 samples a second.
constexpr LONGLONG kSamplesPerPixel = 441;

// A pane of one row over the middle of the envelope, without a window.
class BenchPane final : public CToolView {
 public:
  BenchPane(CTrack* track, LONGLONG originSample) : m_pTrack(track), m_origin(originSample) {}
  CTrackViewFrame* GetFrame() override { return nullptr; }
  void DeselectAll() override {
    for (CShapeCache& cache : caches) cache.DeselectAll();
  }
  void GetRowRect(int, RECT* out) override { *out = RECT{0, 0, kWidth, kHeight}; }
  CTrack* GetTrackAt(int, int y) override { return y >= 0 && y < kHeight ? m_pTrack : nullptr; }
  CTrack* GetRowTrack(int) override { return m_pTrack; }
  CShapeCache* FindRowCache(int, CStream* stream) override {
    for (CShapeCache& cache : caches)
      if (cache.m_pStream == stream) return &cache;
    return nullptr;
  }
  bool GetRowCaches(int, ShapeCacheList** out, RECT* rect) override {
    if (out != nullptr) *out = &caches;
    if (rect != nullptr) GetRowRect(0, rect);
    return true;
  }
  void GetStreamRect(CStream*, RECT* out) override { *out = RECT{0, 0, kWidth, kHeight}; }
  LONGLONG XToSample(int x) override { return m_origin + x * kSamplesPerPixel; }
  int SampleToX(LONGLONG sample) override { return static_cast<int>((sample - m_origin) / kSamplesPerPixel); }
  int TicksToPixels(int ticks) override { return ticks / 20; }
  int PixelsToTicks(int pixels) override { return pixels * 20; }
  double YToValue(int, int y) override {
    y = y < 0 ? 0 : (y > kHeight ? kHeight : y);
    return static_cast<double>(kHeight - y) / kHeight;
  }
  int ValueToY(int, double value) override { return kHeight - static_cast<int>(kHeight * value + 0.5); }
  int RowsHeight(int n) override { return n * kHeight; }
  int YToRow(int y) override { return y / kHeight; }
  int RowToY(int row) override { return row * kHeight; }
  int GetRowHeight(int) override { return kHeight; }
  int GetVisibleRowsBefore(int) override { return 0; }
  int GetShownRow(int position) override { return position; }
  int TrackIndexToRow(int) override { return 0; }
  int RowToTrackIndex(int) override { return 0; }
  void InvalidateRange(int, LONGLONG, LONGLONG, const RECT*, const RECT*) override {}
  void InvalidateRow(int, const RECT*) override {}
  void ClearClipSelection() override {}
  void SetRangeSelecting() override {}
  void InvertRange(const ToolViewRange&) override {}
  void SnapToZeroCrossings(ToolViewRange*) override {}
  void GetChannelExtent(int, int) override {}
  const kv::trackview::BusNodeIndex* GetNodeIndex(const CShapeCache*) override { return &index; }

  ShapeCacheList caches;
  kv::trackview::BusNodeIndex index;

 private:
  CTrack* m_pTrack;
  LONGLONG m_origin;
};

struct Scene {
  explicit Scene(int shapes) {
    doc = std::make_unique<CKorvantaDoc>();
    CTrack* track = CTrack::Create(doc->GetSeq(), 0, 0);
    stream = CStream::Create(track, shapes, CStream::kClipStream);
    stream->SetShown(1);
    ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
    for (int i = 0; i < shapes; ++i) {
      CShapeEvent* shape = CShapeEvent::Create(converter);
      CXTime start(converter, XTimeUTicks{0}), length(converter, XTimeUTicks{0});
      start.SetSamples(i * 10 * kSamplesPerPixel, 0);
      length.SetSamples(5 * kSamplesPerPixel, 0);
      shape->SetStart(start);
      shape->SetDuration(length);
      shape->SetStartValue(0.5);
      shape->SetEndValue(0.5);
      shape->SetCurve(kCurveLinear);
      CEvent event(*shape);
      CShapeEvent::Destroy(shape);
      stream->InsertEventAt(i, &event);
    }
    // The view starts 100 pixels before the middle shape.
    pane = std::make_unique<BenchPane>(track, (shapes / 2 * 10 - 100) * kSamplesPerPixel);
    pane->caches.emplace_back();
    Rebuild();
    tool = std::make_unique<CEnvelopeTool>(doc.get(), pane.get());
  }
  void Rebuild() {
    pane->caches.back().DeselectAll();
    kv::trackview::RebuildCache(&pane->caches.back(), stream, nullptr, 0);
    pane->index.Build(&pane->caches.back());
  }
  std::unique_ptr<CKorvantaDoc> doc;
  CStream* stream = nullptr;
  std::unique_ptr<BenchPane> pane;
  std::unique_ptr<CEnvelopeTool> tool;
};

// Kept to the end of the process.
Scene& TheScene(int shapes) {
  static Scene* small = new Scene(5000);
  static Scene* large = new Scene(50000);
  return shapes == 5000 ? *small : *large;
}

// The middle shape's start node lies at x 100, y 50.
void BM_PressHitTest(benchmark::State& state) {
  Scene& scene = TheScene(static_cast<int>(state.range(0)));
  EnvelopeHit hit;
  for (auto _ : state) {
    if (scene.tool->HitTest(100, 50, &hit) != CEnvelopeTool::kHitNode) state.SkipWithError("no node hit");
    benchmark::DoNotOptimize(hit.node);
  }
}
BENCHMARK(BM_PressHitTest)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_DragStep(benchmark::State& state) {
  Scene& scene = TheScene(static_cast<int>(state.range(0)));
  CEnvelopeTool& tool = *scene.tool;
  // Each run starts from the stream's nodes, none selected.
  scene.Rebuild();
  tool.OnLButtonDown(nullptr, 0, 100, 50);
  if (tool.GetDragBounds().selected != 1) state.SkipWithError("not one node selected");
  tool.BeginShapeEdit(scene.stream);
  int y = 40;
  for (auto _ : state) {
    tool.DragNodes(0, 100, y, nullptr);
    y = y == 40 ? 60 : 40;
  }
  tool.OnCancelMode(nullptr);
}
BENCHMARK(BM_DragStep)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("drag step, 50000 / 5000 shapes: %.2f (at most 2)\n",
              reporter.Ratio("BM_DragStep/50000", "BM_DragStep/5000"));
  std::printf("press hit test, 50000 / 5000 shapes: %.2f (at most 2)\n",
              reporter.Ratio("BM_PressHitTest/50000", "BM_PressHitTest/5000"));
  benchmark::Shutdown();
  return 0;
}

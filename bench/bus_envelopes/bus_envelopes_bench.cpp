// Rebuilding a bus envelope's node list from 50,000 shapes, against copying the shapes' (time,
// value) pairs into a vector: the rebuild is bound to at most twice the copy. The painting bounds
// wait for the pane's drawing.
#include <benchmark/benchmark.h>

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
#include "views/trackview/busenvelopes.h"

namespace {

constexpr int kShapes = 50000;

struct Envelope {
  Envelope() {
    doc = std::make_unique<CKorvantaDoc>();
    CTrack* track = CTrack::Create(doc->GetSeq(), 0, 0);
    stream = CStream::Create(track, kShapes, CStream::kClipStream);
    ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
    for (int i = 0; i < kShapes; ++i) {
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
  static Envelope envelope;
  return envelope;
}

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
  benchmark::Shutdown();
  return 0;
}

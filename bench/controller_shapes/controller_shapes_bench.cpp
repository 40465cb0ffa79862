// Controller runs fitted into shapes: a recorded sweep of 1,000 and of 10,000 jump points (a
// controller moved up and down, 100 messages a second). The larger takes at most 15 times as
// long: a pass looks at the points its fit needs, not at the whole rest of the range.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/shapefit.h"

namespace {

// The sweep: a slow sine with the 7-bit steps a controller sends, one message every 16 ticks.
void FillSweep(CStream* stream, ITimeConvert* converter, int points) {
  stream->RemoveEvents(0, stream->GetEventCount(), 0);
  for (int i = 0; i < points; ++i) {
    const double v = std::lround(63.5 + 63.5 * std::sin(i * 0.02)) / 127.0;
    CShapeEvent* shape = CShapeEvent::Create(converter);
    shape->SetStart(CXTime(converter, TIME{i * 16}));
    shape->SetStartValue(v);
    shape->SetEndValue(v);
    CEvent event(*shape);
    CShapeEvent::Destroy(shape);
    stream->InsertEventAt(i, &event);
  }
}

void BM_ControllerRunsToShapes(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  CSeq* seq = CSeq::Create(nullptr);
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* stream = CStream::Create(track, points, CStream::kClipStream);
  int shapes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FillSweep(stream, stream->GetTimeConverter(), points);
    state.ResumeTiming();
    kv::midi::RewriteControllerShapes(stream, 0, points);
    shapes = stream->GetEventCount();
  }
  state.counters["shapes"] = shapes;
  CSeq::Destroy(seq);
}

}  // namespace

BENCHMARK(BM_ControllerRunsToShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();

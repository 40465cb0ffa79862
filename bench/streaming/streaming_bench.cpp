// Streaming 64 stereo 24-bit tracks at 96 kHz from files in the page cache: the disk thread's
// cache fills beside plain pread calls of the same byte ranges, and one 1024-frame block through
// every track stream. The counters give a fill's cost per second of audio and a block's share of
// its own play time. The engine runs on a data folder of its own, removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/base/audenginedoc.h"
#include "audio/base/filesys.h"
#include "audio/engine/readplan.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/engine/tests/source/testgraph.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/media/filtergraph.h"
#include "session.h"

namespace {

using streambench::Session;
using streambench::TheSession;

constexpr LONG kBlock = 1024;

// The track source of the session's document, every track stream into a sink that keeps nothing.
struct Rig {
  Rig() {
    Session& s = TheSession();
    graph.document = s.doc;
    graph.blockSize = kBlock;
    CreateFilterGraphManager(&manager);
    HRESULT hr = S_OK;
    source = new CTrackSource(&graph, &hr);
    manager->AddFilter(source, u"source");
    source->SetDocument(s.doc);
    for (int t = 0; t < streambench::kTracks; ++t) {
      source->AddStream(t);
      auto* sink = new kv::test::TestSinkFilter(&graph);
      sink->m_pin.onSample = [](IMediaSample*) { return S_OK; };
      manager->AddFilter(sink, u"sink");
      if (FAILED(manager->ConnectDirect(source->GetStream(t), &sink->m_pin, nullptr))) ok = false;
    }
    ok = ok && SUCCEEDED(graph.allocator->AllocSamples()) && CDosFileSys::SetCacheSize(CalcCacheSize(s.doc) + 4);
  }
  ~Rig() {
    Control(&IMediaControl::Stop);
    CGraphUtils::DisconnectAndRemoveAllFilters(manager.Get());
    manager.Reset();
  }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }
  // Primes the cache for playing from a position, as a start does.
  bool Start(LONG at) {
    Control(&IMediaControl::Stop);
    source->SetTransportPlaying(TRUE);
    source->SetPosition(at);
    return SUCCEEDED(Control(&IMediaControl::Pause));
  }
  srctest::SourceTestGraph graph;
  kv::ComPtr<IGraphBuilder> manager;
  CTrackSource* source = nullptr;
  bool ok = true;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

double FillsPerSecond() {
  const LONG window = GetPlanCacheBufSize() / 3;
  return static_cast<double>(streambench::kRate) / static_cast<double>(window - kBlock);
}

void BM_FillCache(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ok || !rig.Start(0)) {
    state.SkipWithError("no rig");
    return;
  }
  int fills = 0;
  for (auto _ : state) {
    if (++fills % 4 == 0) {
      state.PauseTiming();
      rig.Start(0);
      state.ResumeTiming();
    }
    if (FAILED(rig.source->FillCache())) state.SkipWithError("fill failed");
  }
  state.counters["fills_per_audio_second"] = FillsPerSecond();
}

// The same aligned byte ranges a fill reads, read with pread into the same slots.
void BM_PreadSameRanges(benchmark::State& state) {
  Session& s = TheSession();
  Rig& rig = TheRig();
  if (!rig.ok) {
    state.SkipWithError("no rig");
    return;
  }
  struct Read {
    int fd;
    std::int64_t offset;
    LONG bytes;
  };
  std::vector<Read> reads;
  const LONG window = GetPlanCacheBufSize() / 3;
  for (const auto& [number, track] : s.doc->GetTracks()) track->GetImp()->SetReadPosition(0);
  ForEachPlanRead(GetReadPlan(s.doc, kBlock, window, kBlock, nullptr, nullptr), [&](int fd, std::int64_t offset, LONG bytes) {
    reads.push_back({fd, offset, bytes});
    return true;
  });
  for (auto _ : state) {
    int slot = 1;
    for (const Read& r : reads) {
      if (::pread(r.fd, CDosFileSys::GetCacheFillBufPtr(slot++), static_cast<std::size_t>(r.bytes), r.offset) < 0) {
        state.SkipWithError("pread failed");
      }
    }
  }
  state.counters["reads_per_fill"] = static_cast<double>(reads.size());
  state.counters["fills_per_audio_second"] = FillsPerSecond();
}

void BM_ProduceBlock1024(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ok || !rig.Start(0)) {
    state.SkipWithError("no rig");
    return;
  }
  const LONG window = GetPlanCacheBufSize() / 3;
  LONG at = 0;
  for (auto _ : state) {
    // Within the primed window, without triggering a swap.
    rig.source->SetTransportPlaying(TRUE);
    rig.source->SetPosition(at);
    const HRESULT hr = rig.source->ProduceBlock(kBlock);
    if (hr != S_OK) {
      state.SkipWithError(("block failed " + std::to_string(hr) + " " + std::to_string(_theAudHR)).c_str());
      break;
    }
    at += kBlock;
    if (at + kBlock > window - kBlock) at = 0;
  }
  state.counters["block_play_time_us"] = 1e6 * kBlock / streambench::kRate;
}

BENCHMARK(BM_FillCache)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PreadSameRanges)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProduceBlock1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

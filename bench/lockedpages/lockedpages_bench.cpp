// What bringing the engine's locked buffers in costs before real-time work starts, and what a
// buffer costs to make and release (the read cache makes dozens when the engine opens).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/base/lockedmem.h"

namespace {

// TouchAll after a change, over a number of 64 KB buffers.
void BM_TouchAllAfterChange(benchmark::State& state) {
  std::vector<std::unique_ptr<CVirtualPages>> buffers;
  for (int i = 0; i < state.range(0); ++i) buffers.push_back(std::make_unique<CVirtualPages>(16));
  CLockedMemBuf marker;
  for (auto _ : state) {
    marker.Realloc(64, AUD_MEM_COMMIT, AUD_PAGE_READWRITE);  // marks the set changed
    benchmark::DoNotOptimize(CLockedMemBuf::TouchAll());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 64 * 1024);
}
BENCHMARK(BM_TouchAllAfterChange)->Arg(16)->Arg(256);

// TouchAll without a change: the real-time threads call it before every start.
void BM_TouchAllUnchanged(benchmark::State& state) {
  std::vector<std::unique_ptr<CVirtualPages>> buffers;
  for (int i = 0; i < 256; ++i) buffers.push_back(std::make_unique<CVirtualPages>(16));
  CLockedMemBuf::TouchAll();
  for (auto _ : state) benchmark::DoNotOptimize(CLockedMemBuf::TouchAll());
}
BENCHMARK(BM_TouchAllUnchanged);

void BM_AllocAndFree(benchmark::State& state) {
  CVirtualPages pages;
  for (auto _ : state) {
    pages.SetBufSize(static_cast<LONG>(state.range(0)));
    pages.SetBufSize(0);
  }
}
BENCHMARK(BM_AllocAndFree)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();

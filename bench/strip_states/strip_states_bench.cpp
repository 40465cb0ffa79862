// A new strip at the top of a track pane of 2,000 strips with both layout histories full: the
// manager renumbers every position (Shift by one from 0) and inserts the new state at 0, in the
// current set and in its 30 snapshots. The contender inserts one state at the front of 31 plain
// vectors of 2,000 states. The manager should cost at most three times the contender. Between
// iterations both are put back to 2,000 strips, untimed. Prints the ratio after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "views/trackview/tvstate.h"

namespace {

constexpr int kStrips = 2000;
constexpr int kSets = 1 + 2 * CTVStateManager::kMaxHistory;

void BM_PlainVectors(benchmark::State& state) {
  std::vector<std::vector<StripState>> sets(kSets, std::vector<StripState>(kStrips));
  const StripState fresh;
  for (auto _ : state) {
    for (auto& set : sets) set.insert(set.begin(), fresh);
    benchmark::DoNotOptimize(sets.front().data());
    state.PauseTiming();
    for (auto& set : sets) set.erase(set.begin());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainVectors)->Unit(benchmark::kMicrosecond);

// Undo and redo share their 15 snapshots in use; the worst case fills both.
class FullHistories : public CTVStateManager {
 public:
  void FillRedo() { m_redo = m_undo; }
};

void BM_StateManager(benchmark::State& state) {
  FullHistories manager;
  const StripState fresh;
  for (int i = 0; i < kStrips; ++i) manager.Insert(0, i, &fresh);
  for (int i = 0; i < CTVStateManager::kMaxHistory; ++i) manager.PushUndo();
  manager.FillRedo();
  if (manager.GetUndoCount() != CTVStateManager::kMaxHistory || manager.GetRedoCount() != CTVStateManager::kMaxHistory) {
    state.SkipWithError("the histories are not full");
    return;
  }
  for (auto _ : state) {
    if (manager.Shift(0, 0, 1) != S_OK || manager.Insert(0, 0, &fresh) != S_OK) {
      state.SkipWithError("the change failed");
      break;
    }
    state.PauseTiming();
    manager.Remove(0, 0);
    manager.Shift(0, 1, -1);
    state.ResumeTiming();
  }
  if (manager.GetCount(0) != kStrips) state.SkipWithError("the strips were not put back");
}
BENCHMARK(BM_StateManager)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      if (!best.count(name) || t < best[name]) best[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.best.count("BM_PlainVectors") && reporter.best.count("BM_StateManager")) {
    std::printf("state manager / plain vectors, %d strips in %d sets: %.2f (at most 3)\n", kStrips, kSets,
                reporter.best["BM_StateManager"] / reporter.best["BM_PlainVectors"]);
  }
  benchmark::Shutdown();
  return 0;
}

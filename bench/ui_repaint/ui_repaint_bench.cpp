// Repainting a window full of child controls, as a large dialog or a mixer panel does: the cost
// of one full repaint should grow with the number of controls, not faster. Prints the ratio of
// 3,000 controls to 1,000 (linear is about 3), for plain controls and for controls that clip
// their siblings inside a parent that clips its children. --benchmark_repetitions=N steadies the
// figures (the fastest run of each size counts).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace {

HWND MakePanel(int controls, bool clipping) {
  // Controls of 40 x 16 in rows across a large window, every one visible.
  constexpr int kCols = 50;
  int rows = (controls + kCols - 1) / kCols;
  DWORD panelStyle = WS_POPUP | WS_VISIBLE | (clipping ? WS_CLIPCHILDREN : 0);
  DWORD controlStyle = WS_CHILD | WS_VISIBLE | (clipping ? WS_CLIPSIBLINGS : 0);
  HWND top = CreateWindowExA(0, "STATIC", "panel", panelStyle, 0, 0, kCols * 40, rows * 16, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < controls; ++i) {
    const char* cls = i % 2 ? "BUTTON" : "STATIC";
    CreateWindowExA(0, cls, "Kanal", controlStyle, (i % kCols) * 40, (i / kCols) * 16, 40, 16, top,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), nullptr, nullptr);
  }
  kv::ui::testing::PumpMessages();
  return top;
}

// range(0): the number of controls; range(1): 1 when they clip.
void BM_RepaintChildControls(benchmark::State& state) {
  HWND top = MakePanel(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    // Invalidated as a whole; the paints arrive through the message loop.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    kv::ui::testing::PumpMessages();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  DestroyWindow(top);
  kv::ui::testing::PumpMessages();
}
BENCHMARK(BM_RepaintChildControls)->ArgNames({"controls", "clipping"})->ArgsProduct({{1000, 3000}, {0, 1}})->Unit(benchmark::kMillisecond);

// Keeps the time per repaint of each run, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::pair<long, long>, double> perRepaint;  // (controls, clipping) -> time
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      long controls = 0, clipping = 0;
      std::sscanf(r.run_name.args.c_str(), "controls:%ld/clipping:%ld", &controls, &clipping);
      double t = r.GetAdjustedRealTime();
      auto key = std::make_pair(controls, clipping);
      auto it = perRepaint.find(key);
      if (it == perRepaint.end() || t < it->second) perRepaint[key] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (long clipping : {0L, 1L}) {
    auto small = reporter.perRepaint.find({1000, clipping}), large = reporter.perRepaint.find({3000, clipping});
    if (small == reporter.perRepaint.end() || large == reporter.perRepaint.end() || small->second <= 0) continue;
    std::printf("repaint 3000 / 1000 controls%s: %.2f (linear: 3)\n", clipping ? ", clipping" : "", large->second / small->second);
  }
  benchmark::Shutdown();
  return 0;
}

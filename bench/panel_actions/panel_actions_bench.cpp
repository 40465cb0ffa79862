// Panel actions: 1,000 incoming controller events routed through the 500 controller actions of
// an open panel, against a plain loop over 500 (kind, channel, number) records making the same
// comparisons in the same run (goal: at most 3 times as long, and no allocation once warmed);
// and a slider step whose variable feeds 300 formulas and 50 controller actions sending into a
// counting sink (goal: at most 200 us, no allocation once warmed).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "panels/actions/action.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"

#include "bench/alloc_count.h"

namespace {

constexpr int kActions = 500;
constexpr int kEvents = 1000;

class CountingSink final : public kv::panels::IActionOutput {
 public:
  void SendToTrack(CTrack*, const CEvent&) override { ++sent; }
  void SendToPort(int, const CEvent&) override { ++sent; }
  void RunMciCommand(const char*) override {}
  void SendKey(BYTE, bool) override {}
  long sent = 0;
};

CountingSink g_sink;

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

// 500 widgets on port 0, each with a controller action: channel 1..16, controller 0..99, the
// value a variable of its own (so an incoming match writes it back).
struct RoutingPanel {
  CPanel panel;
  std::vector<std::unique_ptr<CWidget>> widgets;
  std::vector<CEvent> events;
  struct Record {
    int kind, channel, number;
  };
  std::vector<Record> records;

  RoutingPanel() {
    for (int i = 0; i < kActions; ++i) {
      widgets.push_back(std::make_unique<CWidget>(&panel, new CWidgetCtl));
      CWidget* w = widgets.back().get();
      const std::string value = Name("v", i);
      const int channel = i % 16, number = (i * 7) % 100;
      if (w->GetPrimaryAction()->Define(0xB0, std::to_string(channel + 1).c_str(), std::to_string(number).c_str(),
                                        value.c_str(), 0, 0) != 0)
        std::abort();
      w->SetAliasText(value.c_str());
      w->SetPortNumber(0);
      records.push_back({0xB0, channel, number});
    }
    // Every channel, controllers of no action (the routing compares and matches nothing); a
    // warm-up with matching ones fills the queue's pool.
    for (int e = 0; e < kEvents; ++e) {
      CEvent event(0xB0, 100 + e % 28, e % 128);
      event.SetChannel(e % 16);
      events.push_back(event);
    }
  }
};

RoutingPanel& TheRoutingPanel() {
  static RoutingPanel* panel = new RoutingPanel;
  return *panel;
}

long g_routeAllocations = -1;
long g_stepAllocations = -1;
long g_hits = 0;

void BM_Route1000Through500Actions(benchmark::State& state) {
  RoutingPanel& p = TheRoutingPanel();
  kv::panels::SetActionOutput(&g_sink);
  for (int e = 0; e < 64; ++e) {
    CEvent match(0xB0, (e * 7) % 100, e);
    match.SetChannel(e % 16);
    p.panel.RouteMidiEvent(match);
  }
  long allocations = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_counting = true;
    for (const CEvent& event : p.events) p.panel.RouteMidiEvent(event);
    g_counting = false;
    allocations += g_allocations;
  }
  g_routeAllocations = allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (g_sink.sent != 0) state.SkipWithError("routing sent something back");
}

void BM_PlainLoop1000Over500Records(benchmark::State& state) {
  RoutingPanel& p = TheRoutingPanel();
  for (auto _ : state) {
    long hits = 0;
    for (const CEvent& event : p.events) {
      const int kind = event.GetKind(), channel = event.GetChannel(), number = event.GetCtrlNum();
      for (const RoutingPanel::Record& r : p.records) {
        benchmark::DoNotOptimize(r);
        if (r.kind == kind && r.channel == channel && r.number == number) ++hits;
      }
    }
    benchmark::DoNotOptimize(g_hits = hits);
  }
}

// A slider whose variable feeds 300 formulas and 50 controller actions.
struct SliderPanel {
  CPanel panel;
  std::unique_ptr<CWidget> slider;
  std::vector<CFormula*> formulas;
  std::vector<std::unique_ptr<CWidget>> senders;

  SliderPanel() {
    slider = std::make_unique<CWidget>(&panel, new CWidgetCtl);
    slider->SetAliasText("s");
    for (int i = 0; i < 300; ++i) {
      CFormula* f = nullptr;
      ResetExprError();
      if (!CFormula::Compile(&panel, (Name("f", i) + " = (s * " + std::to_string(i % 7 + 1) + ") & 127").c_str(), &f))
        std::abort();
      formulas.push_back(f);
    }
    for (int i = 0; i < 50; ++i) {
      senders.push_back(std::make_unique<CWidget>(&panel, new CWidgetCtl));
      CWidget* w = senders.back().get();
      const std::string value = Name("f", i * 6);
      if (w->GetPrimaryAction()->Define(0xB0, "1", std::to_string(i).c_str(), value.c_str(), 0, 0) != 0) std::abort();
      w->SetPortNumber(0);
    }
  }
};

void BM_SliderStep(benchmark::State& state) {
  static SliderPanel* p = new SliderPanel;
  kv::panels::SetActionOutput(&g_sink);
  std::int32_t value = 0;
  for (int i = 0; i < 8; ++i) p->slider->SetValue(++value & 127, 1, nullptr, 0);
  g_sink.sent = 0;
  long allocations = 0, steps = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_counting = true;
    p->slider->SetValue(++value & 127, 1, nullptr, 0);
    g_counting = false;
    allocations += g_allocations;
    ++steps;
  }
  g_stepAllocations = allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["sent_per_step"] = steps ? static_cast<double>(g_sink.sent) / static_cast<double>(steps) : 0;
  if (g_sink.sent == 0) state.SkipWithError("nothing was sent");
}

BENCHMARK(BM_Route1000Through500Actions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop1000Over500Records)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderStep)->Unit(benchmark::kMicrosecond);

std::map<std::string, double> g_seconds;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      g_seconds[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Allocations routing, once warmed: %ld (goal: 0)\n", g_routeAllocations);
  std::printf("Allocations in slider steps, once warmed: %ld (goal: 0)\n", g_stepAllocations);
  const auto ours = g_seconds.find("BM_Route1000Through500Actions");
  const auto plain = g_seconds.find("BM_PlainLoop1000Over500Records");
  if (ours != g_seconds.end() && plain != g_seconds.end() && plain->second > 0)
    std::printf("routing / plain loop: %.2f (goal: at most 3)\n", ours->second / plain->second);
  const auto step = g_seconds.find("BM_SliderStep");
  if (step != g_seconds.end()) std::printf("slider step: %.1f us (goal: at most 200)\n", step->second);
  std::fflush(stdout);
  kv::panels::SetActionOutput(nullptr);
  benchmark::Shutdown();
  return 0;
}

// Panel formulas: 500 programs over 100 variables. A root variable feeds 20 chains of depth 5
// (the root and four formula-assigned levels, 80 formulas), 19 setting variables are read as
// further operands, and 420 expressions read the chain variables, so one outside change of the
// root recomputes all 500 in its flush. The flush must allocate nothing (counted), and evaluating
// the 500 programs must run at least 3 times as fast as python3 evaluating the same 500
// expressions, compiled once, in the same run. The operators used mean the same in both
// languages (every operation is parenthesised and the values stay small and non-negative).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/panel.h"

#include "bench/alloc_count.h"

namespace {

constexpr int kChains = 20;
constexpr int kDepth = 5;  // the root and four assigned levels
constexpr int kSettings = 19;
constexpr int kPrograms = 500;

std::string ChainName(int chain, int level) {
  return level == 0 ? std::string("root") : "c" + std::to_string(chain) + "_" + std::to_string(level);
}
std::string Setting(int i) { return "s" + std::to_string(i % kSettings); }

struct Graph {
  CPanel panel;
  CVariable* root = nullptr;
  std::vector<CVariable*> settings;
  std::vector<CFormula*> formulas;
  std::vector<CExpression*> expressions;
  std::vector<std::string> texts;  // the 500 right sides, as python3 reads them

  Graph() {
    for (int i = 0; i < kSettings; ++i) {
      CVariable* v = panel.GetVariable(Setting(i).c_str());
      v->AddRef();
      v->SetValue(i + 1, 1, nullptr, 0);
      settings.push_back(v);
    }
    root = panel.GetVariable("root");
    root->AddRef();
    int n = 0;
    for (int c = 0; c < kChains; ++c) {
      for (int level = 1; level < kDepth; ++level, ++n) {
        const std::string rhs = "(((" + ChainName(c, level - 1) + " * 3) + " + Setting(n) + ") & 65535)";
        CFormula* f = nullptr;
        ResetExprError();
        if (!CFormula::Compile(&panel, (ChainName(c, level) + " = " + rhs).c_str(), &f)) std::abort();
        formulas.push_back(f);
        texts.push_back(rhs);
      }
    }
    static const char* const kShapes[] = {
        "(((V ^ S) + (V >> 2)) - (S & 7))", "((V * S) & 4095)",          "((V < S) + ((V | S) << 1))",
        "(((V & 255) == (S & 255)) + (V - S))", "((V >> 3) ^ ((S << 4) | 1))", "(((V + S) * 2) != (V | S))",
        "(V & (S | 240))",
    };
    for (int e = 0; static_cast<int>(texts.size()) < kPrograms; ++e) {
      std::string text = kShapes[e % 7];
      const std::string v = ChainName(e % kChains, 1 + (e / kChains) % (kDepth - 1));
      for (std::size_t at; (at = text.find('V')) != std::string::npos;) text.replace(at, 1, v);
      for (std::size_t at; (at = text.find('S')) != std::string::npos;) text.replace(at, 1, Setting(e));
      CExpression* x = nullptr;
      ResetExprError();
      if (!CExpression::Compile(&panel, text.c_str(), &x)) std::abort();
      expressions.push_back(x);
      texts.push_back(text);
    }
    if (panel.GetVariableCount() != 1 + kSettings + kChains * (kDepth - 1)) std::abort();
  }

  long EvaluateAll() {
    long sum = 0;
    for (CFormula* f : formulas) sum += f->GetValue();
    for (CExpression* x : expressions) sum += x->GetValue();
    return sum;
  }
};

Graph& TheGraph() {
  static Graph* graph = new Graph;
  return *graph;
}

long g_flushAllocations = -1;
long g_ourSum = 0;

void BM_RootChangeAndFlush(benchmark::State& state) {
  Graph& g = TheGraph();
  std::int32_t value = 1;
  g.root->SetValue(value++, 1, nullptr, 0);  // the queue's nodes come from the pool from here on
  g_allocations = 0;
  g_counting = true;
  delete new int(1);
  g_counting = false;
  if (g_allocations != 1) state.SkipWithError("allocations are not counted");
  long allocations = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_counting = true;
    g.root->SetValue(value++ & 1023, 1, nullptr, 0);
    g_counting = false;
    allocations += g_allocations;
  }
  g_flushAllocations = allocations;
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_Evaluate500(benchmark::State& state) {
  Graph& g = TheGraph();
  g.root->SetValue(777, 1, nullptr, 0);
  for (auto _ : state) benchmark::DoNotOptimize(g_ourSum = g.EvaluateAll());
}

// python3 evaluating the same 500 expressions over the same values, compiled once; its own
// clock around the evaluation passes only.
void BM_Python500(benchmark::State& state) {
  Graph& g = TheGraph();
  g.root->SetValue(777, 1, nullptr, 0);
  char dir[] = "/tmp/panel_formulas_XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string script = std::string(dir) + "/eval.py";
  FILE* out = std::fopen(script.c_str(), "w");
  std::fputs("import time\nenv = {", out);
  for (int i = 0; i < g.panel.GetVariableCount(); ++i)
    std::fprintf(out, "'%s': %d, ", g.panel.GetVariableAt(i)->GetName(), g.panel.GetVariableAt(i)->GetValue());
  std::fputs("}\ntexts = [\n", out);
  for (const std::string& t : g.texts) std::fprintf(out, "  '%s',\n", t.c_str());
  std::fputs("]\ncodes = [compile(t, 'formula', 'eval') for t in texts]\n"
             "passes = 2000\ns = 0\nt = time.process_time()\n"
             "for _ in range(passes):\n  s = 0\n  for c in codes:\n    s += eval(c, env)\n"
             "print((time.process_time() - t) / passes, s)\n",
             out);
  std::fclose(out);
  for (auto _ : state) {
    FILE* pipe = ::popen(("/usr/bin/python3 " + script).c_str(), "r");
    double seconds = 0;
    long sum = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf %ld", &seconds, &sum) != 2) state.SkipWithError("python3 failed");
    if (pipe) ::pclose(pipe);
    if (sum != g.EvaluateAll()) state.SkipWithError("python3 computed other values");
    state.SetIterationTime(seconds);
  }
  std::remove(script.c_str());
  ::rmdir(dir);
}

BENCHMARK(BM_RootChangeAndFlush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Evaluate500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Python500)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

std::map<std::string, double> g_seconds;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      g_seconds[r.benchmark_name()] = r.benchmark_name().find("manual_time") != std::string::npos ? r.GetAdjustedRealTime()
                                                                                        : r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Allocations in the flushes: %ld (goal: 0)\n", g_flushAllocations);
  const auto ours = g_seconds.find("BM_Evaluate500");
  const auto python = g_seconds.find("BM_Python500/iterations:1/manual_time");
  if (ours != g_seconds.end() && python != g_seconds.end() && ours->second > 0)
    std::printf("python3 / ours evaluating 500 programs: %.1f (goal: at least 3)\n", python->second / ours->second);
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}

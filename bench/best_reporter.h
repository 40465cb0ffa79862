// A console reporter that keeps the fastest time of each run (name with its arguments), so that
// a benchmark can print the ratios it is bound by after the table; --benchmark_repetitions=N
// steadies them.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kvbench {

class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration of the run named `name` ("BM_X/arg:1"), 0 when it did not run.
  double Best(const std::string& name) const {
    const auto it = best_.find(name);
    return it != best_.end() ? it->second : 0;
  }
  // `a` / `b`, 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const {
    const double x = Best(a), y = Best(b);
    return x > 0 && y > 0 ? x / y : 0;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      const double t = r.GetAdjustedRealTime();
      const auto it = best_.find(name);
      if (it == best_.end() || t < it->second) best_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace kvbench

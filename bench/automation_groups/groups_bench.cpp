// FindByAttribute narrows its search through the key index: finding the group of one track among
// 2,000 groups should take about as long as among 200: at most twice. Each size runs five times and
// the ratio is that of the fastest runs, so that a burst of load on the machine does not decide it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "automation/tests/group_fakes.h"
#include "bench/best_reporter.h"

namespace {

using grouptest::FakeDoc;
using grouptest::Member;

void BM_FindByAttribute(benchmark::State& state) {
  const int groupCount = static_cast<int>(state.range(0));
  FakeDoc doc;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<kv::ComPtr<IParamConnectionGroup>> groups;
  for (int i = 0; i < groupCount; ++i) {
    kv::ComPtr<IParamConnectionGroup> g;
    doc.Groups()->Create(nullptr, nullptr, &g);
    for (const GUID& type : {CONNTYPE_FILTER, CONNTYPE_CONTROL}) {
      members.push_back(std::make_unique<Member>(&doc, static_cast<DWORD>(members.size() + 1), type, CONTAINER_TRACK, i));
      g->Advise(members.back().get());
    }
    groups.push_back(g);
  }
  GUID null = GUID_NULL, track = CONTAINER_TRACK;
  int number = 0;
  for (auto _ : state) {
    kv::ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    doc.Groups()->FindByAttribute(&null, &track, number, &null, &null, &null, &null, kAnyParameter, nullptr, &found,
                                  &count);
    benchmark::DoNotOptimize(count);
    number = (number + 37) % groupCount;
  }
  for (auto& m : members) {
    if (m->group) {
      kv::ComPtr<IParamConnectionGroup> g(m->group);
      g->Unadvise(m.get());
    }
  }
}
BENCHMARK(BM_FindByAttribute)->Arg(200)->Arg(2000)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_FindByAttribute/2000", "BM_FindByAttribute/200"); ratio > 0)
    std::printf("finding a track's group among 2,000 / among 200: %.2f (at most 2)\n", ratio);
  benchmark::Shutdown();
  return 0;
}

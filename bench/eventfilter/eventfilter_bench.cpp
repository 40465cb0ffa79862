// The event filter's test of one event against a hand-written test of the same ranges, over a
// million mixed events in the same run. The last benchmark reports the ratio of the two as its
// counter "ratio" (wanted: at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/event.h"
#include "edit/filter/eventfilter.h"

namespace {

using namespace kv::filter;

const std::vector<CEvent>& Events() {
  static const std::vector<CEvent> events = [] {
    std::vector<CEvent> out;
    out.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
      switch (i % 4) {
        case 0: {
          CEvent note(CEvent::kNote | (i % 16));
          note.SetDataByte(0, static_cast<BYTE>(i % 128));
          note.SetNoteVel(i % 128);
          note.SetDuration(i % 4000);
          out.push_back(note);
          break;
        }
        case 1: {
          CEvent controller(CEvent::kController | (i % 16));
          controller.SetCtrlNum(i % 128);
          controller.SetCtrlVal((i / 3) % 128);
          out.push_back(controller);
          break;
        }
        case 2: {
          CEvent wheel(CEvent::kWheel | (i % 16));
          wheel.SetWheel(i % 16384);
          out.push_back(wheel);
          break;
        }
        default: {
          CEvent pressure(CEvent::kChannelAftertouch | (i % 16));
          pressure.SetVelocity(i % 128);
          out.push_back(pressure);
          break;
        }
      }
    }
    return out;
  }();
  return events;
}

void Configure() {
  ResetEventFilters(-1, 1);
  SetEventFilterRange(kSearch, kVelocity, 0, 20, 100);
  SetEventFilterRange(kSearch, kCtrlVal, 0, 10, 90);
  SetEventFilterRange(kSearch, kWheel, 1, 8000, 8400);
  SetEventFilterRange(kSearch, kChannel, 0, 0, 9);
}

// Every range the filter tests, written out with its bounds.
bool HandWritten(const CEvent& e) {
  const int kind = e.GetKindByte();
  if ((kind & 0x0F) > 9) return false;
  const unsigned b0 = e.GetDataByte(0);
  const unsigned b1 = e.GetDataByte(1);
  switch (kind & 0xF0) {
    case 0x90: {
      const unsigned v = b1 & 0x7F;
      return (b0 & 0x7F) <= 127 && v >= 20 && v <= 100 && e.GetSecondValue() <= 2147483647u;
    }
    case 0xB0: return b0 <= 127 && b1 >= 10 && b1 <= 90;
    case 0xE0: {
      const unsigned v = (b0 & 127) | ((b1 & 127) << 7);
      return v < 8000 || v > 8400;
    }
    case 0xD0: return b0 <= 127;
    default: return true;
  }
}

double g_filter = 0;
double g_hand = 0;
int g_filterPassed = -1;
int g_handPassed = -2;

void BM_EventMatchesFilter(benchmark::State& state) {
  Configure();
  const std::vector<CEvent>& events = Events();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int passed = 0;
    for (const CEvent& e : events) passed += EventMatchesFilter(kSearch, &e);
    benchmark::DoNotOptimize(passed);
    g_filterPassed = passed;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The quickest pass: the machine's other load only slows passes down.
    g_filter = g_filter > 0 ? std::min(g_filter, took) : took;
  }
}

void BM_HandWrittenTest(benchmark::State& state) {
  const std::vector<CEvent>& events = Events();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int passed = 0;
    for (const CEvent& e : events) passed += HandWritten(e) ? 1 : 0;
    benchmark::DoNotOptimize(passed);
    g_handPassed = passed;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_hand = g_hand > 0 ? std::min(g_hand, took) : took;
  }
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_filter);
  // A quicker filter counts for nothing when it passes other events.
  if (g_filterPassed != g_handPassed) state.SkipWithError("the filter and the written-out test disagree");
  state.counters["ratio"] = g_hand > 0 ? g_filter / g_hand : 0;
}

BENCHMARK(BM_EventMatchesFilter)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HandWrittenTest)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

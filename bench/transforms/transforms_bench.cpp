// Quantize, transpose and velocity scale of a million selected notes (200 tracks of 5,000)
// through Execute, each against a plain loop that copies the event records and applies the same
// arithmetic. After the timings, each command must stay within three times its loop.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/note_project.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/transforms/quantize.h"
#include "edit/transforms/transformcmds.h"

namespace {

using Project = kvbench::NoteProject;

constexpr int kTracks = 200;
constexpr int kNotes = 5000;

Project& TheProject() {
  static Project project(kTracks, kNotes);
  return project;
}

// Copies every record and applies `change` to each copy.
template <class F>
void PlainLoop(F change) {
  std::vector<CEvent> copy;
  copy.reserve(static_cast<size_t>(kTracks) * kNotes);
  for (CStream* clip : TheProject().clips) {
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      copy.push_back(clip->GetEventCopy(i));
      change(copy.back());
    }
  }
  benchmark::DoNotOptimize(copy.data());
}

void QuantizeArithmetic(CEvent& e) {
  LONG t = e.GetTime(), next = 0;
  QuantizeToResolution(TheProject().seq, &t, 240, 100, &next);
  LONG end = e.GetTime() + e.GetDuration();
  QuantizeToResolution(TheProject().seq, &end, 240, 100, nullptr);
  e.SetXTime(t);
  e.SetDuration(std::max(end, next) - t);
}
void TransposeArithmetic(CEvent& e) {
  e.SetDataByte(0, static_cast<BYTE>(CCmdTranspose::TransposeKey(e.GetDataByte(0) & 0x7F, 5, false, 0, 0)));
  e.SetDataByte(1, static_cast<BYTE>(e.GetDataByte(1) & 0x7F));
}
void VelocityArithmetic(CEvent& e) {
  const LONGLONG span = kNotes * 97 + kTracks;
  e.SetDataByte(1, static_cast<BYTE>((e.GetDataByte(1) & 0x80) | std::clamp<LONGLONG>(40 + e.GetTime() * 80 / span, 0, 127)));
}

// One Execute of the command, taken back afterwards outside the timing.
template <class MakeCommand>
void RunCommand(benchmark::State& state, MakeCommand make) {
  CTrkEvtSelection* sel = TheProject().holder->GetSelection();
  for (auto _ : state) {
    std::unique_ptr<CCommand> command = make();
    if (!command->Execute(sel)) state.SkipWithError("the command failed");
    state.PauseTiming();
    command->Undo();
    command.reset();
    state.ResumeTiming();
  }
}

std::unique_ptr<CCommand> MakeQuantize() {
  QuantizeParams().resolution.m_value = 240;
  QuantizeParams().strength.m_value = 100;
  return std::make_unique<CCmdQuantize>();
}
std::unique_ptr<CCommand> MakeTranspose() {
  auto command = std::make_unique<CCmdTranspose>();
  command->m_amount.m_value = 5;
  return command;
}
std::unique_ptr<CCommand> MakeVelocity() {
  auto command = std::make_unique<CCmdVelocityScale>();
  command->m_begin.m_value = 40;
  command->m_end.m_value = 120;
  return command;
}

void BM_QuantizeLoop(benchmark::State& state) {
  for (auto _ : state) PlainLoop(QuantizeArithmetic);
}
void BM_Quantize(benchmark::State& state) { RunCommand(state, MakeQuantize); }
void BM_TransposeLoop(benchmark::State& state) {
  for (auto _ : state) PlainLoop(TransposeArithmetic);
}
void BM_Transpose(benchmark::State& state) { RunCommand(state, MakeTranspose); }
void BM_VelocityLoop(benchmark::State& state) {
  for (auto _ : state) PlainLoop(VelocityArithmetic);
}
void BM_Velocity(benchmark::State& state) { RunCommand(state, MakeVelocity); }

BENCHMARK(BM_QuantizeLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransposeLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Transpose)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VelocityLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Velocity)->Unit(benchmark::kMillisecond)->Iterations(3);

// The best of three wall times of one call, in seconds.
template <class F>
double Best(F run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The selection's end in ticks (selecting the clips took it to their end).
LONGLONG SelectionEnd() {
  CXTime thru;
  return UTicksToTicks(TheProject().holder->GetSelection()->GetEndTime(thru).GetUTicks());
}

// How many notes of the project `changed` says the command reached.
template <class Changed>
int Reached(Changed changed) {
  int n = 0;
  for (CStream* clip : TheProject().clips) {
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      n += changed(*clip->GetChildAt(i), i) ? 1 : 0;
    }
  }
  return n;
}

// How many events the selection's walk visits.
int Visited() {
  struct Counter final : IForEachEvent {
    int Visit(CSelection*, CStream*, int) override {
      ++n;
      return kVisitNext;
    }
    int n = 0;
  } counter;
  TheProject().holder->GetSelection()->ForEachSelectedEvent(&counter, FALSE, FALSE, kKindAll);
  return counter.n;
}

template <class MakeCommand, class Changed>
double CommandTime(MakeCommand make, Changed changed) {
  CTrkEvtSelection* sel = TheProject().holder->GetSelection();
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<CCommand> command = make();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(command->Execute(sel));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(Reached(changed), Visited());
    command->Undo();
  }
  return best;
}

TEST(TransformsBench, EachCommandStaysWithinThreeTimesItsPlainLoop) {
  struct Case {
    const char* name;
    double command, loop;
  } cases[] = {
      {"quantize", CommandTime(MakeQuantize, [](const CEvent& e, int) { return e.GetTime() % 240 == 0 && e.GetDuration() == 240; }),
       Best([] { PlainLoop(QuantizeArithmetic); })},
      {"transpose", CommandTime(MakeTranspose, [](const CEvent& e, int i) { return e.GetDataByte(0) == 45 + i % 40; }),
       Best([] { PlainLoop(TransposeArithmetic); })},
      {"velocity scale", CommandTime(MakeVelocity, [](const CEvent& e, int) { return (e.GetDataByte(1) & 0x7F) == 40 + e.GetTime() * 80LL / SelectionEnd(); }),
       Best([] { PlainLoop(VelocityArithmetic); })},
  };
  for (const Case& c : cases) {
    std::printf("%-15s %8.1f ms, loop %8.1f ms, ratio %.2f\n", c.name, c.command * 1e3, c.loop * 1e3, c.command / c.loop);
    EXPECT_LE(c.command, 3.0 * c.loop) << c.name;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

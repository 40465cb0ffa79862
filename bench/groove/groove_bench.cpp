// Groove quantize of a million selected notes (200 tracks of 5,000) with a groove of 16 steps,
// against quantize of the same selection to a sixteenth grid, in the same run. Bound: groove
// quantize within twice quantize.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "bench/best_reporter.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/quantize.h"
#include "edit/transforms/transformcmds.h"

namespace {

constexpr int kTracks = 200;
constexpr int kNotesPerTrack = 5000;
constexpr int kSpacing = 97;

class BenchDoc final : public CKorvantaDoc {
 public:
  explicit BenchDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return holder; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}
  CDocSelection* holder = nullptr;

 private:
  CSeq* m_seq;
};

// Every clip of the project selected, its notes a little off any grid.
class NoteProject {
 public:
  NoteProject() {
    kv::undo::InstallSnapshotMaker();
    m_seq = CSeq::Create(nullptr);
    m_seq->SetTimebase(960);
    std::vector<CStream*> clips;
    for (int t = 0; t < kTracks; ++t) {
      CStream* clip = CStream::Create(CTrack::Create(m_seq, t, 0), kNotesPerTrack, CStream::kClipStream);
      for (int i = 0; i < kNotesPerTrack; ++i) {
        CEvent note(CEvent::kNote);
        note.SetXTime(i * kSpacing + t);
        note.SetDuration(50);
        note.SetDataByte(0, static_cast<BYTE>(40 + i % 40));
        note.SetDataByte(1, static_cast<BYTE>(20 + i % 100));
        clip->InsertEventAt(i, &note);
      }
      clip->SetLength(CXTime(m_seq->GetTimeServer(), TIME{kNotesPerTrack * kSpacing + kTracks + 100}));
      clips.push_back(clip);
    }
    m_doc = std::make_unique<BenchDoc>(m_seq);
    m_holder = std::make_unique<CDocSelection>(m_doc.get());
    m_doc->holder = m_holder.get();
    for (CStream* clip : clips) Selection()->SelectClip(clip);
    const CXTime from(m_seq->GetTimeServer(), TIME{0});
    const CXTime thru(m_seq->GetTimeServer(), TIME{kNotesPerTrack * kSpacing + kTracks});
    Selection()->SetTimeRange(&from, &thru, FALSE);
  }
  ~NoteProject() {
    m_doc->holder = nullptr;
    m_holder.reset();
    m_doc.reset();
    CSeq::Destroy(m_seq);
  }
  CTrkEvtSelection* Selection() { return m_holder->GetSelection(); }

 private:
  CSeq* m_seq = nullptr;
  std::unique_ptr<BenchDoc> m_doc;
  std::unique_ptr<CDocSelection> m_holder;
};

NoteProject& Project() {
  static NoteProject project;
  return project;
}

// A bar of swung sixteenths in 16 steps: the bar's start, 14 points 40 ticks late or on time in
// turn, and the step that closes the bar.
CGroove* SwungSixteenths() {
  CGroove* g = CGroove::Create(960, 4, 4, 16, "Swing", nullptr);
  std::uint32_t sum = 0;
  for (int i = 1; i < 15; ++i) {
    g->m_steps[i] = {i % 2 != 0 ? 280u : 200u, 0, static_cast<std::uint8_t>(60 + 4 * i)};
    sum += g->m_steps[i].delta;
  }
  g->m_steps[15] = {3840 - sum, 0, 100};
  return g;
}

// One Execute, taken back outside the timing.
template <class Command>
void Run(benchmark::State& state) {
  for (auto _ : state) {
    auto command = std::make_unique<Command>();
    if (!command->Execute(Project().Selection())) state.SkipWithError("the command failed");
    state.PauseTiming();
    command->Undo();
    command.reset();
    state.ResumeTiming();
  }
}

void BM_Quantize(benchmark::State& state) {
  QuantizeParams() = QuantizeParamBlock();
  QuantizeParams().resolution.m_value = 240;
  Run<CCmdQuantize>(state);
}

void BM_GrooveQuantize(benchmark::State& state) {
  GrooveQuantizeParams() = GrooveQuantizeParamBlock();
  GrooveQuantizeParams().resolution.m_value = 240;
  SetCurrentGroove(SwungSixteenths());
  Run<CCmdGrooveQuantize>(state);
  SetCurrentGroove(nullptr);
}

BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrooveQuantize)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_GrooveQuantize", "BM_Quantize"); ratio > 0) {
    std::printf("groove quantize / quantize of 10^6 notes: %.2f (at most 2)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

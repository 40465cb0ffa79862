// The script interpreter's speed: a counting loop of a million passes set against python3 running
// the same loop in the same run, and a per-event body over 10^5 and 10^6 notes (snapshot, walk,
// swap), which should cost about ten times as much for ten times the notes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/kal/kal.h"

namespace {

class BenchDoc final : public CKorvantaDoc {
 public:
  explicit BenchDoc(CSeq* seq) : m_seq(seq), m_holder(this) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return &m_holder; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}

 private:
  CSeq* m_seq;
  CDocSelection m_holder;
};

// One track with one clip of `notes` notes, all selected.
class Project {
 public:
  explicit Project(int notes) : m_seq(CSeq::Create(nullptr)) {
    CTrack* track = CTrack::Create(m_seq, 0, 0);
    CStream* stream = CStream::Create(track, notes, CStream::kClipStream);
    for (int i = 0; i < notes; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(static_cast<TIME>(i) * 10);
      note.SetDataByte(0, 60);
      note.SetNoteVel(i % 2 == 0 ? 127 : 90);
      note.SetDuration(5);
      stream->InsertEventAt(i, &note);
    }
    stream->SetLength(CXTime(m_seq->GetTimeConverter(), static_cast<TIME>(notes) * 10 + 10));
    m_doc = std::make_unique<BenchDoc>(m_seq);
    m_doc->RebuildTrackMap();
    m_doc->GetDocSelection()->GetSelection()->SelectAllEvents(stream);
  }
  ~Project() {
    m_doc->GetUndoHistory().Clear();
    m_doc.reset();
    CSeq::Destroy(m_seq);
  }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;
  BenchDoc* Doc() const { return m_doc.get(); }

 private:
  CSeq* m_seq;
  std::unique_ptr<BenchDoc> m_doc;
};

constexpr const char* kLoop = "(do (long i) (long s) (while (< i 1000000) (do (+= s i) (++ i))) s)";

void BM_KalCountingLoop(benchmark::State& state) {
  Project project(0);
  char result[64];
  for (auto _ : state) {
    kv::kal::KalRun(project.Doc(), kLoop, result, sizeof result);
    benchmark::DoNotOptimize(result);
  }
  if (std::string(result) != "1783293664 ") state.SkipWithError(result);
}

// The same loop in python3, timed by python itself so that its start-up does not count.
void BM_PythonCountingLoop(benchmark::State& state) {
  for (auto _ : state) {
    FILE* pipe = popen(
        "python3 -c 'import time\n"
        "t=time.perf_counter()\n"
        "i=0\ns=0\n"
        "while i < 1000000:\n s += i\n i += 1\n"
        "print(time.perf_counter()-t)'",
        "r");
    if (pipe == nullptr) {
      state.SkipWithError("python3 not started");
      return;
    }
    double seconds = 0;
    const int read = std::fscanf(pipe, "%lf", &seconds);
    pclose(pipe);
    if (read != 1) {
      state.SkipWithError("python3 gave no time");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_KalPerEventBody(benchmark::State& state) {
  Project project(static_cast<int>(state.range(0)));
  const char* script = "(do 0)\n(if (> Note.Vel 100) (= Note.Vel 100))";
  for (auto _ : state) {
    kv::kal::KalRun(project.Doc(), script);
    state.PauseTiming();
    project.Doc()->GetUndoHistory().Clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_KalCountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonCountingLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KalPerEventBody)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

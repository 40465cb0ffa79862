// Copy as scripts make it, event by event, against copying the same event records into a vector;
// cut of whole clips with its undo against the dupe and swap of the same streams.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"

namespace {

constexpr int kTracks = 200;
constexpr int kNotes = 5000;

class BenchDoc final : public CKorvantaDoc {
 public:
  explicit BenchDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return nullptr; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}

 private:
  CSeq* m_seq;
};

struct Project {
  Project() {
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    seq->SetTimebase(960);
    for (int t = 0; t < kTracks; ++t) {
      CStream* clip = CStream::Create(CTrack::Create(seq, t, 0), kNotes, CStream::kClipStream);
      for (int i = 0; i < kNotes; ++i) {
        CEvent note(CEvent::kNote);
        note.SetXTime(i * 10);
        note.SetDuration(5);
        clip->InsertEventAt(i, &note);
      }
      clip->SetLength(CXTime(seq->GetTimeServer(), TIME{kNotes * 10}));
      clips.push_back(clip);
    }
    doc = new BenchDoc(seq);
    selection = new CTrkEvtSelection(seq, doc);
    SelectAll();
  }
  ~Project() {
    CSeqClipboard::Get().Free();
    delete selection;
    delete doc;
    CSeq::Destroy(seq);
  }
  void SelectAll() {
    selection->DeselectAll();
    for (int t = 0; t < kTracks; ++t) selection->SelectTrack(t, TRUE);
    const CXTime from(seq->GetTimeServer(), TIME{0});
    const CXTime thru(seq->GetTimeServer(), TIME{kNotes * 10});
    selection->SelectTimeRange(&from, &thru);
  }
  CSeq* seq = nullptr;
  BenchDoc* doc = nullptr;
  CTrkEvtSelection* selection = nullptr;
  std::vector<CStream*> clips;
};

void BM_CopyEventRecords(benchmark::State& state) {
  Project project;
  for (auto _ : state) {
    std::vector<CEvent> copy;
    copy.reserve(static_cast<size_t>(kTracks) * kNotes);
    for (CStream* clip : project.clips) {
      for (int i = 0; i < clip->GetEventCount(); ++i) copy.push_back(clip->GetEventCopy(i));
    }
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_CopyEventByEvent(benchmark::State& state) {
  Project project;
  for (auto _ : state) {
    CCmdCopy copy(project.seq);
    benchmark::DoNotOptimize(copy.ExecuteForDrag(project.selection, nullptr, TRUE));
  }
}

void BM_DupeAndSwap(benchmark::State& state) {
  Project project;
  for (auto _ : state) {
    CDuperSwapper* snapshot = CSnapshot::Make(project.seq, nullptr);
    for (CStream* clip : project.clips) benchmark::DoNotOptimize(snapshot->DupeStream(clip));
    snapshot->Swap(FALSE, FALSE);
    snapshot->Swap(FALSE, FALSE);
    snapshot->Release();
  }
}

void BM_CutAndUndo(benchmark::State& state) {
  Project project;
  for (auto _ : state) {
    CCmdCut cut(project.seq);
    for (int option : {CCmdCutOrDeleteProps::kTempo, CCmdCutOrDeleteProps::kMeter, CCmdCutOrDeleteProps::kMarkers}) {
      cut.Set(option, false);
    }
    benchmark::DoNotOptimize(cut.Execute(project.selection));
    benchmark::DoNotOptimize(cut.Undo());
    state.PauseTiming();
    project.SelectAll();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_CopyEventRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyEventByEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DupeAndSwap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

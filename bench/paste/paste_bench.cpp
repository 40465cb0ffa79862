// Paste of whole clips with linked repetitions against duplicating the same streams as often.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "bench/best_reporter.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr int kClips = 50;
constexpr int kNotes = 200;
constexpr TIME kLength = kNotes * 10;

class BenchDoc final : public CKorvantaDoc {
 public:
  explicit BenchDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return nullptr; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}

 private:
  CSeq* m_seq;
};

// Fifty tracks of one clip each, copied whole (linked) into the clipboard.
// The clipboard's owner, as the main window is: our own data is then never read back.
HWND MakeOwner() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_RENDERFORMAT) {
      CSeqClipboard::Get().RenderFormat(static_cast<UINT>(w));
      return 0;
    }
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "KvPasteBenchOwner";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "KvPasteBenchOwner", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

struct Project {
  Project() {
    owner = MakeOwner();
    CSeqClipboard::SetOwner(owner);
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    seq->SetTimebase(960);
    for (int t = 0; t < kClips; ++t) {
      CStream* clip = CStream::Create(CTrack::Create(seq, t, 0), kNotes, CStream::kClipStream);
      for (int i = 0; i < kNotes; ++i) {
        CEvent note(CEvent::kNote);
        note.SetXTime(i * 10);
        note.SetDuration(5);
        clip->InsertEventAt(i, &note);
      }
      clip->SetLength(CXTime(seq->GetTimeServer(), kLength));
      clips.push_back(clip);
    }
    doc = new BenchDoc(seq);
    selection = new CTrkEvtSelection(seq, doc);
    for (int t = 0; t < kClips; ++t) selection->SelectTrack(t, TRUE);
    const CXTime from(seq->GetTimeServer(), TIME{0});
    const CXTime thru(seq->GetTimeServer(), kLength);
    selection->SelectTimeRange(&from, &thru);
    CCmdCopy copy(seq);
    copy.Execute(selection);
    selection->DeselectAll();
  }
  ~Project() {
    CSeqClipboard::Get().Clear();
    CSeqClipboard::SetOwner(nullptr);
    DestroyWindow(owner);
    delete selection;
    delete doc;
    CSeq::Destroy(seq);
  }
  HWND owner = nullptr;
  CSeq* seq = nullptr;
  BenchDoc* doc = nullptr;
  CTrkEvtSelection* selection = nullptr;
  std::vector<CStream*> clips;
};

void BM_PasteLinkedRepetitions(benchmark::State& state) {
  Project project;
  const int repetitions = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PasteOptions options;
    options.ask = false;
    options.time = CXTime(project.seq->GetTimeServer(), kLength);
    options.repetitions = repetitions;
    options.interval = CXTime(project.seq->GetTimeServer(), kLength);
    options.tempos = options.meters = options.markers = false;
    auto* paste = new CCmdPaste(project.seq, options);
    const BOOL pasted = paste->Run(project.selection);
    state.PauseTiming();
    const int count = project.clips.front()->GetTrack()->GetStreams()->GetCount();
    if (!pasted || count != 1 + repetitions) {
      state.SkipWithError("the paste did not lay its copies");
      delete paste;
      break;
    }
    paste->Undo();
    delete paste;
    state.ResumeTiming();
  }
}

void BM_DuplicateStreams(benchmark::State& state) {
  Project project;
  const int repetitions = static_cast<int>(state.range(0));
  std::vector<CStream*> made;
  for (auto _ : state) {
    for (CStream* clip : project.clips) {
      for (int r = 0; r < repetitions; ++r) made.push_back(clip->Duplicate(clip->GetTrack(), 1, 1, nullptr));
    }
    state.PauseTiming();
    for (CStream* stream : made) CStream::Destroy(stream);
    made.clear();
    state.ResumeTiming();
  }
}

}  // namespace

// Five runs each; the ratios are those of the fastest runs, so that a burst of load on the
// machine does not decide them.
BENCHMARK(BM_PasteLinkedRepetitions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DuplicateStreams)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_PasteLinkedRepetitions/100", "BM_PasteLinkedRepetitions/1"); ratio > 0) {
    std::printf("paste, 100 repetitions / 1: %.1f (at most 120)\n", ratio);
  }
  if (const double ratio = reporter.Ratio("BM_PasteLinkedRepetitions/100", "BM_DuplicateStreams/100"); ratio > 0) {
    std::printf("paste / duplicating as often, 100 repetitions: %.2f (at most 3)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

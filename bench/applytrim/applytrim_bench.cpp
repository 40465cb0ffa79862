// Apply trimming on 100 audio clips whose windows hide ten seconds at either end: clips of one
// hour against clips of one minute (the deletes cut regions, no samples are copied), and against
// deleting the same ranges from the clips' audio directly. Five repetitions each, of which the
// fastest counts after half a second of warming up (the first runs of a fresh process are slow):
// other work on the machine only ever slows a run. The ratios follow the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "bench/best_reporter.h"
#include "bench/note_project.h"
#include "edit/doccmds/clipcmds.h"

namespace {

constexpr int kClips = 100;
constexpr LONG kRate = 44100;
constexpr double kHidden = 10.0;  // seconds hidden at each end

// `kClips` tracks, each one audio clip of `seconds` of silent regions (a region a minute, as a
// long recording pasted together would have), every clip selected.
struct TrimProject {
  explicit TrimProject(double seconds) {
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    seq->SetTimebase(960);
    const auto frames = static_cast<LONG>(seconds * kRate);
    for (int t = 0; t < kClips; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
      CAudClip* audio = CAudClip::CreateClip();
      for (LONG at = 0; at < frames; at += 60 * kRate) {
        CRegion region;
        region.SetLength(std::min<LONG>(60 * kRate, frames - at));
        audio->GetImp()->PasteRegion(region, at);
      }
      CEvent event(*audio);
      CAudEvent::Destroy(audio);
      event.SetTimeUTicks(0);
      stream->InsertEventAt(0, &event);
      stream->SetStart(CXTime(seq->GetTimeServer(), TIME{960}));
      stream->SetStartOffset(Seconds(kHidden));
      stream->SetLength(Seconds(seconds - 2 * kHidden));
      clips.push_back(stream);
    }
    doc = std::make_unique<kvbench::BenchDoc>(seq);
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    CTrkEvtSelection* sel = holder->GetSelection();
    for (CStream* clip : clips) sel->SelectClip(clip);
    for (CStream* clip : clips) sel->SelectEvent(clip, 0);
    const CXTime from(seq->GetTimeServer(), TIME{0});
    CXTime thru = Seconds(seconds + 10.0);
    sel->SetTimeRange(&from, &thru, FALSE);
  }
  ~TrimProject() {
    doc->holder = nullptr;
    holder.reset();
    doc.reset();
    CSeq::Destroy(seq);
  }
  CXTime Seconds(double s) const {
    CXTime t(seq->GetTimeServer());
    t.SetSeconds(s);
    return t;
  }
  CSeq* seq = nullptr;
  std::vector<CStream*> clips;
  std::unique_ptr<kvbench::BenchDoc> doc;
  std::unique_ptr<CDocSelection> holder;
};

TrimProject& Project(int minutes) {
  static TrimProject minute(60.0);
  static TrimProject hour(3600.0);
  return minutes == 1 ? minute : hour;
}

// range(0): the clips' minutes. One Execute, taken back outside the timing.
void BM_ApplyTrimming(benchmark::State& state) {
  TrimProject& p = Project(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto command = std::make_unique<CCmdApplyTrimming>();
    if (!command->Execute(p.holder->GetSelection())) state.SkipWithError("the command failed");
    state.PauseTiming();
    command->Undo();
    command.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyTrimming)->ArgName("minutes")->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->Repetitions(5);

// The same two ranges deleted from clones of the clips' audio, the clones made outside the
// timing.
void BM_DirectDeletes(benchmark::State& state) {
  TrimProject& p = Project(static_cast<int>(state.range(0)));
  std::vector<CAudEvent*> copies;
  for (auto _ : state) {
    state.PauseTiming();
    for (CAudEvent* copy : copies) CAudEvent::Destroy(copy);
    copies.clear();
    for (CStream* clip : p.clips) copies.push_back(clip->GetChildAt(0)->GetAudEvent()->CreateClone());
    state.ResumeTiming();
    for (CAudEvent* copy : copies) {
      const LONG duration = copy->GetDuration();
      const auto hidden = static_cast<LONG>(kHidden * kRate);
      copy->Delete(duration - hidden, duration);
      copy->Delete(0, hidden);
    }
  }
  for (CAudEvent* copy : copies) CAudEvent::Destroy(copy);
}
BENCHMARK(BM_DirectDeletes)->ArgName("minutes")->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->Repetitions(5);

// The same with the clones inside the timing: what keeping the audio as it was for undo would
// cost (the command keeps only what the deletes take away).
void BM_CloneAndDelete(benchmark::State& state) {
  TrimProject& p = Project(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (CStream* clip : p.clips) {
      CAudEvent* copy = clip->GetChildAt(0)->GetAudEvent()->CreateClone();
      const LONG duration = copy->GetDuration();
      const auto hidden = static_cast<LONG>(kHidden * kRate);
      copy->Delete(duration - hidden, duration);
      copy->Delete(0, hidden);
      CAudEvent::Destroy(copy);
    }
  }
}
BENCHMARK(BM_CloneAndDelete)->ArgName("minutes")->Arg(60)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("apply trimming, one-hour clips / one-minute clips: %.2f (bound 1.2)\n",
              reporter.Ratio("BM_ApplyTrimming/minutes:60", "BM_ApplyTrimming/minutes:1"));
  std::printf("apply trimming / the same deletes on the audio, one-hour clips: %.2f (bound 2)\n",
              reporter.Ratio("BM_ApplyTrimming/minutes:60", "BM_DirectDeletes/minutes:60"));
  std::printf("apply trimming / cloning the audio and deleting, one-hour clips: %.2f\n",
              reporter.Ratio("BM_ApplyTrimming/minutes:60", "BM_CloneAndDelete/minutes:60"));
  benchmark::Shutdown();
  return 0;
}

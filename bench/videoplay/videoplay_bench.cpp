// The AVI export of a 60 s 640x480 clip with the MJPEG compressor against
// `ffmpeg -i clip -c:v mjpeg` of the same clip, in the same run. The bound: at most 1.3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/mix/video/videoclip.h"
#include "bench/audengine_bench.h"
#include "bench/best_reporter.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/mfc/cstring.h"

IAutomationDoc* NewBenchAutomationDoc();

namespace {

constexpr int kSeconds = 60;
constexpr int kMjpeg = 7;  // the media library's codec id

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("videoplay");
    clip = (root / "clip.avi").string();
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=" +
                             std::to_string(kSeconds) + ":size=640x480:rate=25 -c:v mpeg4 -q:v 3 '" + clip + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the clip\n");
      return;
    }
    kvbench::WarmFiles({clip});
    IAutomationDoc* automation = NewBenchAutomationDoc();
    doc = CAudEngineDocument::Create(&graph, automation, 44100, 16);
    if (automation != nullptr) automation->Release();
    if (doc == nullptr) {
      std::fprintf(stderr, "no engine document\n");
      return;
    }
    track = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(doc));
    CVideoClip* added = nullptr;
    ready = track != nullptr && track->AddClip(clip.c_str(), &added, TRUE) == S_OK;
    if (!ready) std::fprintf(stderr, "the clip did not open\n");
  }
  ~Session() {
    if (track != nullptr) track->RemoveAllClips();
    delete doc;
    kvbench::CloseBenchEngine(root);
  }
  std::filesystem::path root;
  std::string clip;
  kvbench::IdleGraph graph;
  CAudEngineDocument* doc = nullptr;
  CVideoClipTrack* track = nullptr;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_ExportAvi(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const std::string out = (s.root / "ours.avi").string();
  for (auto _ : state) {
    CVideoPlayer::COMPRESSION_OPTIONS options;
    if (CreateFFmpegVideoEncoder(kMjpeg, &options.pVideoCompressor) != S_OK ||
        TheVideoPlayer().ExportAVI(s.doc, out.c_str(), options, nullptr, CString()) != S_OK) {
      state.SkipWithError("the export failed");
    }
    if (options.pVideoCompressor != nullptr) options.pVideoCompressor->Release();
  }
}

void BM_FfmpegMjpeg(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const std::string command =
      "ffmpeg -nostdin -y -loglevel error -i '" + s.clip + "' -c:v mjpeg '" + (s.root / "theirs.avi").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_ExportAvi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegMjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("AVI export / ffmpeg, %d s 640x480 MJPEG: %.2f (at most 1.3)\n", kSeconds,
              reporter.Ratio("BM_ExportAvi", "BM_FfmpegMjpeg"));
  benchmark::Shutdown();
  return 0;
}

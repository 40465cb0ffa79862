// Two bounds of media files, each against ffmpeg in the same run: importing the sound of a
// 5-minute stereo MP3 into a clip against `ffmpeg -i x.mp3 x.wav` (at most 1.3), and decoding a
// 60 s 1280x720 MJPEG clip to the video renderer's 32-bit pictures, not shown, against
// `ffmpeg -i clip -pix_fmt bgra -f null -` (at most 1.3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "bench/audengine_bench.h"
#include "bench/best_reporter.h"
#include "platform/com/olestr.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/filtergraph.h"
#include "testing/mediaserver.h"

IAutomationDoc* NewBenchAutomationDoc();

namespace {

constexpr int kSoundSeconds = 300;
constexpr int kVideoSeconds = 60;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("media");
    if (kvtest::RegisterMediaServer() != S_OK) {
      std::fprintf(stderr, "the media server did not register\n");
      return;
    }
    mp3 = (root / "x.mp3").string();
    clip = (root / "clip.avi").string();
    const std::string ffmpeg = "ffmpeg -nostdin -y -loglevel error ";
    if (!Shell(ffmpeg + "-f lavfi -i sine=frequency=440:duration=" + std::to_string(kSoundSeconds) +
               ":sample_rate=44100 -f lavfi -i sine=frequency=660:duration=" + std::to_string(kSoundSeconds) +
               ":sample_rate=44100 -filter_complex amerge=inputs=2 -c:a libmp3lame -b:a 192k '" + mp3 + "'") ||
        !Shell(ffmpeg + "-f lavfi -i testsrc=duration=" + std::to_string(kVideoSeconds) +
               ":size=1280x720:rate=25 -c:v mjpeg -q:v 3 '" + clip + "'")) {
      std::fprintf(stderr, "ffmpeg could not make the files\n");
      return;
    }
    kvbench::WarmFiles({mp3, clip});
    IAutomationDoc* automation = NewBenchAutomationDoc();
    doc = CAudEngineDocument::Create(&graph, automation, 44100, 16);
    if (automation != nullptr) automation->Release();
    ready = doc != nullptr;
    if (!ready) std::fprintf(stderr, "no engine document\n");
  }
  ~Session() {
    delete doc;
    kvbench::CloseBenchEngine(root);
  }
  // The files an import wrote.
  void Sweep() const {
    for (const auto& entry : std::filesystem::directory_iterator(root / "wav")) {
      std::error_code ec;
      std::filesystem::remove_all(entry.path(), ec);
    }
  }
  std::filesystem::path root;
  std::string mp3, clip;
  kvbench::IdleGraph graph;
  CAudEngineDocument* doc = nullptr;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_ImportMp3(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no session (ffmpeg missing?)");
    return;
  }
  for (auto _ : state) {
    CAudClip* clip = CAudClip::CreateClip();
    const HRESULT hr = clip->ImportMediaFile(s.doc, s.mp3.c_str(), nullptr, 0, 0, nullptr);
    const long frames = clip->GetDuration();
    state.PauseTiming();
    if (hr != S_OK || frames < (kSoundSeconds - 1) * 44100L) state.SkipWithError("the import failed");
    CAudEvent::Destroy(clip);
    s.Sweep();
    state.ResumeTiming();
  }
}

void BM_FfmpegMp3ToWav(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no session (ffmpeg missing?)");
    return;
  }
  const std::string command =
      "ffmpeg -nostdin -y -loglevel error -i '" + s.mp3 + "' '" + (s.root / "x.wav").string() + "'";
  for (auto _ : state) {
    if (!Shell(command)) state.SkipWithError("ffmpeg failed");
  }
}

// The clip's pictures through the decoder the graph finds into a renderer without a window or a
// clock, to the end of the stream.
void BM_DecodeMjpeg(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no session (ffmpeg missing?)");
    return;
  }
  const std::u16string name = kv::Utf8ToUtf16(s.clip);
  for (auto _ : state) {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* renderer = nullptr;
    IPin* video = nullptr;
    IPin* in = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    LONG code = 0;
    bool ok = CreateFilterGraphManager(&graph) == S_OK &&
              graph->AddSourceFilter(reinterpret_cast<LPCWSTR>(name.c_str()), u"Clip", &source) == S_OK &&
              CreateVideoRenderer(&renderer) == S_OK && graph->AddFilter(renderer, u"Video Renderer") == S_OK &&
              source->FindPin(u"Video", &video) == S_OK && renderer->FindPin(u"Input", &in) == S_OK &&
              graph->Connect(video, in) == S_OK &&
              graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)) == S_OK &&
              graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)) == S_OK &&
              control->Run() == S_OK && events->WaitForCompletion(-1, &code) == S_OK && code == EC_COMPLETE;
    state.PauseTiming();
    if (control != nullptr) control->Stop();
    if (!ok) state.SkipWithError("the decoding graph failed");
    for (IUnknown* p : {static_cast<IUnknown*>(events), static_cast<IUnknown*>(control), static_cast<IUnknown*>(in),
                        static_cast<IUnknown*>(video), static_cast<IUnknown*>(renderer),
                        static_cast<IUnknown*>(source), static_cast<IUnknown*>(graph)}) {
      if (p != nullptr) p->Release();
    }
    state.ResumeTiming();
  }
}

void BM_FfmpegDecodeMjpeg(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no session (ffmpeg missing?)");
    return;
  }
  const std::string command = "ffmpeg -nostdin -loglevel error -i '" + s.clip + "' -pix_fmt bgra -f null -";
  for (auto _ : state) {
    if (!Shell(command)) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_ImportMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegMp3ToWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DecodeMjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegDecodeMjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("MP3 import / ffmpeg, %d s stereo: %.2f (at most 1.3)\n", kSoundSeconds,
              reporter.Ratio("BM_ImportMp3", "BM_FfmpegMp3ToWav"));
  std::printf("MJPEG decoding / ffmpeg, %d s 1280x720: %.2f (at most 1.3)\n", kVideoSeconds,
              reporter.Ratio("BM_DecodeMjpeg", "BM_FfmpegDecodeMjpeg"));
  benchmark::Shutdown();
  return 0;
}

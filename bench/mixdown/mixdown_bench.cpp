// Offline mixdown of 32 stereo 16-bit tracks of 60 s into one 24-bit stereo file through the
// document's graph, track source and file renderer, beside sox summing the same files (sox -m
// -v 1 ...) in the same run. The files are made with sox once and read once before timing, so
// both read from the page cache. Counters: rt_factor, the audio's length over the mixdown's time;
// sox_ratio, the mixdown's time over sox's in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/base/audenginedoc.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/engine/tests/source/graphhost.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "bench/audengine_bench.h"

IAutomationDoc* NewBenchAutomationDoc();

namespace {

constexpr int kTracks = 32;
constexpr int kSeconds = 60;
constexpr LONG kFrames = kSeconds * 44100;

// An offline render opens no sound device: every device request succeeds and does nothing.
class NoDevices final : public IGraphDevices {
 public:
  int GetState() override { return state; }
  HRESULT Prepare(BOOL) override {
    state = 1;
    return S_OK;
  }
  HRESULT StartStreaming(BOOL) override {
    state = 2;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    state = 0;
    return S_OK;
  }
  HRESULT StopNotify() override { return S_OK; }
  void SetPosition(LONG) override {}
  int GetOutputCount() override { return 1; }
  int GetOutputChannels(int) override { return 2; }
  int GetInputCount() override { return 0; }
  HRESULT SetInputUsed(int, BOOL) override { return S_OK; }
  HRESULT SetOutputUsed(int, BOOL) override { return S_OK; }
  BOOL HasOpenPlayback() override { return FALSE; }
  BOOL IsScrubbing() override { return FALSE; }
  BOOL IsInputEnabled(int) override { return FALSE; }
  HRESULT SetPassGraph(IAudPassGraph* graph) override {
    pass = graph;
    return S_OK;
  }
  IAudPassGraph* GetPassGraph() override { return pass; }
  BOOL IsAudioThreadParked() override { return TRUE; }
  HRESULT ParkAudioThread() override { return S_OK; }
  HANDLE GetPassEvent() override { return nullptr; }

  int state = 0;
  IAudPassGraph* pass = nullptr;
};

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("mixdown");
    SetGraphDevices(&devices);
    if (FAILED(CAudFilterGraphFactory::Create(&iface))) return;
    graph = static_cast<CAudFilterGraph*>(iface);
    IAutomationDoc* automation = NewBenchAutomationDoc();
    doc = CAudEngineDocument::Create(iface, automation, 44100, 16);
    if (automation != nullptr) automation->Release();
    if (doc == nullptr) return;
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    graph->SetDocument(doc);
    KVComPtr<IAutomationDoc> automationDoc = doc->GetAutomationDocument();
    INT handle = 0;
    for (int t = 0; t < kTracks; ++t) {
      automationDoc->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), t, &handle);
    }
    automationDoc->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_MAIN), 0, &handle);
    for (int t = 0; t < kTracks; ++t) {
      const std::string path = (root / "wav" / ("t" + std::to_string(t) + ".wav")).string();
      // Quiet enough that 32 of them sum without clipping.
      const std::string make = "sox -n -r 44100 -b 16 -c 2 '" + path + "' synth " + std::to_string(kSeconds) +
                               " sine " + std::to_string(110 + 37 * t) + " pinknoise vol 0.02";
      if (std::system(make.c_str()) != 0) return;
      paths.push_back(path);
      CAudClip* clip = kvbench::AddTrackClip(doc, t, path);
      if (clip == nullptr) return;
      clips.push_back(clip);
    }
    kvbench::WarmFiles(paths);
    host = new graphtest::GraphHost(graph, doc);
    mixdown = new COfflineMixdown(host);
    ready = true;
  }
  ~Session() {
    delete mixdown;
    delete host;
    if (graph != nullptr) graph->Terminate();
    delete doc;
    if (iface != nullptr) iface->Release();
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    SetGraphDevices(nullptr);
    kvbench::CloseBenchEngine(root);
  }
  // One mixdown of the virtual bus into out as 24-bit stereo.
  HRESULT Mixdown(const std::string& out) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 24;
    format.nBlockAlign = 6;
    format.nAvgBytesPerSec = 44100 * 6;
    HRESULT hr = mixdown->EnableOfflineMixdown(0, TRUE, TRUE);
    if (SUCCEEDED(hr)) hr = mixdown->SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), FALSE);
    if (SUCCEEDED(hr)) hr = mixdown->SetOfflineMixdownFiles(0, out.c_str(), nullptr);
    if (SUCCEEDED(hr)) hr = mixdown->DoOfflineMixdown(kFrames, &pump, 0, TRUE);
    return hr;
  }
  std::string SoxCommand() const {
    std::string command = "sox -m";
    for (const std::string& p : paths) command += " -v 1 '" + p + "'";
    return command + " -b 24 '" + (root / "sox.wav").string() + "'";
  }

  std::filesystem::path root;
  NoDevices devices;
  IAudFilterGraph* iface = nullptr;
  CAudFilterGraph* graph = nullptr;
  CAudEngineDocument* doc = nullptr;
  std::vector<std::string> paths;
  std::vector<CAudEvent*> clips;
  graphtest::GraphHost* host = nullptr;
  graphtest::SilentPump pump;
  COfflineMixdown* mixdown = nullptr;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_OfflineMixdown24(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no document (is sox installed?)");
    return;
  }
  const std::string out = (s.root / "mixdown.wav").string();
  const std::string sox = s.SoxCommand();
  double ours = 0.0;
  double theirs = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = s.Mixdown(out);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (FAILED(hr)) {
      state.SkipWithError("mixdown failed");
      break;
    }
    const auto soxStart = std::chrono::steady_clock::now();
    if (std::system(sox.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - soxStart).count();
    // Back to real time: the next iteration renders afresh (this deletes the file).
    s.mixdown->AbortOfflineMixdown();
    state.ResumeTiming();
  }
  if (ours > 0.0 && theirs > 0.0) {
    state.counters["rt_factor"] = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / ours;
    state.counters["sox_ratio"] = ours / theirs;
    state.counters["sox_ms"] = 1000.0 * theirs / static_cast<double>(state.iterations());
  }
  state.SetBytesProcessed(state.iterations() * kTracks * kFrames * 4);
}

BENCHMARK(BM_OfflineMixdown24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

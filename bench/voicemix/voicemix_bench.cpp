// Exporting 32 stereo 16-bit tracks of 60 s into one wave file through the voice mixer, beside
// sox summing the same files (sox -m -v 1 ...), in the same run. The files are made once and read
// once before timing, so both read from the page cache. The engine runs on a data folder of its
// own under $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/clipimp.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "bench/audengine_bench.h"
#include "automation/automation_doc.h"
#include "platform/com/comobject.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"

namespace {

constexpr int kTracks = 32;
constexpr LONG kFrames = 60 * 44100;

class NoGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
};

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("voicemix");
    IAutomationDoc* automation = nullptr;
    kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&automation));
    doc = CAudEngineDocument::Create(&graph, automation, 44100, 16);
    if (automation != nullptr) automation->Release();
    if (doc != nullptr && doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    tWAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kFrames) * 2);
    for (int t = 0; t < kTracks; ++t) {
      const std::string path = (root / "wav" / ("t" + std::to_string(t) + ".wav")).string();
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * (t + 3) * 37) % 2000 - 1000);
      {
        CRiffWaveFile file(path.c_str(), AUDFILE_CREATE, 4, kFrames);
        file.SetWaveFormat(&f);
        file.Write(samples.data(), kFrames);
        file.Close();
      }
      paths.push_back(path);
      if (doc == nullptr) continue;
      if (CAudClip* clip = kvbench::AddTrackClip(doc, t, path)) clips.push_back(clip);
    }
    kvbench::WarmFiles(paths);
  }
  ~Session() {
    delete doc;
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    kvbench::CloseBenchEngine(root);
  }
  std::filesystem::path root;
  NoGraph graph;
  CAudEngineDocument* doc = nullptr;
  std::vector<std::string> paths;
  std::vector<CAudEvent*> clips;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_ExportRiffWave(benchmark::State& state) {
  Session& s = TheSession();
  if (s.doc == nullptr) {
    state.SkipWithError("no document");
    return;
  }
  const std::string out = (s.root / "export.wav").string();
  for (auto _ : state) {
    if (!CAudEngineTrack::ExportRiffWave(out.c_str(), s.doc->GetTracks(), 0, -1)) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(state.iterations() * kTracks * kFrames * 4);
}

void BM_SoxPlainSum(benchmark::State& state) {
  Session& s = TheSession();
  std::string command = "sox -m";
  for (const std::string& p : s.paths) command += " -v 1 '" + p + "'";
  command += " '" + (s.root / "sox.wav").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  }
  state.SetBytesProcessed(state.iterations() * kTracks * kFrames * 4);
}

BENCHMARK(BM_ExportRiffWave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxPlainSum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

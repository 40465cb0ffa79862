// A bounce to file of 24 stereo 16-bit tracks of 5 minutes through the command (the render copy,
// its preparation, the engine's render, the clean-up), beside the engine's own offline mixdown of
// the same project's document into a file in the same run. The files are made with sox once and
// read once before timing. Counters: rt_factor, the audio's length over the bounce's time;
// engine_ratio, the bounce's time over the engine's own mixdown's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "audio/base/audchannels.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "bench/audengine_bench.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "edit/audio/mixdowncmds.h"
#include "midi/transport.h"
#include "platform/com/runtime.h"

namespace {

constexpr int kTracks = 24;
constexpr int kSeconds = 300;
constexpr LONG kRate = 44100;

struct Session {
  Session() {
    // The WAV-file device, as the program uses it: the mixdown renders through its transport. Its
    // set wants an input beside the output: one second of silence.
    input = std::filesystem::temp_directory_path() / ("kv-bounce-input-" + std::to_string(::getpid()) + ".wav");
    if (std::system(("sox -q -n -r 44100 -b 16 -c 2 '" + input.string() + "' trim 0 1").c_str()) != 0) return;
    root = kvbench::OpenBenchEngine("bounce", "Devices=wavefile\nWaveOutFile=<root>/device.wav\nWaveInFile=" +
                                                  input.string() + "\nFs=2\n");
    std::filesystem::create_directories(root / "src");
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    IClassFactory* factory = nullptr;
    if (AutomationServer().GetClassObject(CLSID_AutomationDoc, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return;
    ::CoRegisterClassObject(CLSID_AutomationDoc, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    if (!CAudChannels::IsOfflineMixdownSupported()) return;
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    if (seq == nullptr) return;
    CAudEngineDocument* doc = CAudEngineDocument::From(seq->m_pAudDoc);
    if (doc == nullptr) return;
    if (doc->GetVirtualBusCount() == 0) doc->SetVirtualBusCount(1);
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    INT handle = 0;
    for (int t = 0; t < kTracks; ++t) {
      GUID kind = CONTAINER_TRACK;
      automation->CreateContainerHandle(&kind, t, &handle);
    }
    GUID main = CONTAINER_MAIN;
    automation->CreateContainerHandle(&main, 0, &handle);
    for (int t = 0; t < kTracks; ++t) {
      const std::string path = (root / "src" / ("t" + std::to_string(t) + ".wav")).string();
      // Quiet enough that 24 of them sum without clipping.
      const std::string make = "sox -n -r 44100 -b 16 -c 2 '" + path + "' synth " + std::to_string(kSeconds) + " sine " +
                               std::to_string(110 + 37 * t) + " pinknoise vol 0.02";
      if (std::system(make.c_str()) != 0) return;
      paths.push_back(path);
      CTrack* track = CTrack::Create(seq, t, 0);
      track->GetStrip().SetPort(-1);
      CStream* stream = CStream::Create(track, 4, CStream::kClipStream);
      stream->SetStart(CXTime(seq->GetTimeConverter(), 0));
      CXTime length(seq->GetTimeConverter());
      length.SetSeconds(kSeconds);
      stream->SetLength(length);
      CAudClip* clip = CAudClip::CreateClip();
      clips.push_back(clip);
      if (!clip->ImportRiffWave(seq->m_pAudDoc, path.c_str(), nullptr, 0, 0, 0, nullptr)) return;
      CEvent event(CEvent::kAudio);
      event.SetAudEvent(clip);
      event.SetXTime(TIME{0});
      if (stream->InsertEventAt(0, &event) < 0) return;
    }
    kvbench::WarmFiles(paths);
    // The project plays on the engine before its first bounce, as an open project in the program.
    CTransport::SetActiveSeq(seq, FALSE);
    selection = new CTrkEvtSelection(seq, nullptr);
    ready = true;
  }
  ~Session() {
    delete selection;
    if (seq != nullptr) CSeq::Destroy(seq);
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    kv::audio::SetAudDocumentServices(nullptr);
    if (cookie != 0) ::CoRevokeClassObject(cookie);
    kvbench::CloseBenchEngine(root);
    std::error_code ec;
    std::filesystem::remove(input, ec);
  }
  // The command's bounce to file of the whole project onto output 0.
  bool Bounce(const std::string& out) {
    CCmdAudBounceToFile command;
    CMixdownParams& params = command.GetParams();
    params.filePath = out.c_str();
    params.eachSourceOwnMix = 0;
    params.sources.SetAt(0, 0);
    return command.ExecuteWithoutDialog(selection) != FALSE;
  }
  // The engine's own mixdown of the project's document, as long as the bounce's.
  bool EngineMixdown(const std::string& out) {
    tWAVEFORMATEX format{1, 2, static_cast<DWORD>(kRate), static_cast<DWORD>(kRate * 4), 4, 16, 0};
    CTransport::SetActiveSeq(seq, FALSE);
    const LONG length = seq->GetTempoMap()->TicksToSamples(seq->GetEndTick(0), kRate);
    bool ok = CAudChannels::EnableOfflineMixdown(0, 1, 0) && CAudChannels::SetOfflineMixdownFormat(&format, 0) &&
              CAudChannels::SetOfflineMixdownFiles(0, out.c_str(), nullptr) &&
              CAudChannels::DoOfflineMixdown(length, CTransport::GetSoftSynthPump(), 0, 0) == 0;
    CAudChannels::EnableOfflineMixdown(0, 0, 0);
    return ok;
  }

  std::filesystem::path root, input;
  DWORD cookie = 0;
  CSeq* seq = nullptr;
  CTrkEvtSelection* selection = nullptr;
  std::vector<std::string> paths;
  std::vector<CAudEvent*> clips;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_BounceToFile24(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no project (is sox installed?)");
    return;
  }
  const std::string ours = (s.root / "bounce.wav").string();
  const std::string theirs = (s.root / "engine.wav").string();
  double bounce = 0.0, engine = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bool done = s.Bounce(ours);
    bounce += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    const auto engineStart = std::chrono::steady_clock::now();
    bool engineDone = s.EngineMixdown(theirs);
    engine += std::chrono::duration<double>(std::chrono::steady_clock::now() - engineStart).count();
    // Both wrote the whole project: five minutes of 16-bit stereo after the header.
    const std::uintmax_t whole = static_cast<std::uintmax_t>(kSeconds) * kRate * 4;
    std::error_code ec;
    done = done && std::filesystem::file_size(ours, ec) >= whole;
    engineDone = engineDone && std::filesystem::file_size(theirs, ec) >= whole;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    state.ResumeTiming();
    if (!done || !engineDone) {
      state.SkipWithError(done ? "the engine's mixdown failed or was short" : "the bounce failed or was short");
      break;
    }
  }
  if (bounce > 0.0 && engine > 0.0) {
    state.counters["rt_factor"] = static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / bounce;
    state.counters["engine_ratio"] = bounce / engine;
  }
}

BENCHMARK(BM_BounceToFile24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// The offline audio effect command (the test gain at 0.5, in place, stereo result) over a
// 10-minute stereo 44.1 kHz clip of a project, through its snapshot, against
// `sox in.wav out.wav vol 0.5` on the same file in the same run. The clip is 24-bit: the float
// gain takes no 16-bit audio. Counter sox_ratio: our time over sox's (the goal: at most 2).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/audenginedoc.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "bench/audengine_bench.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/plugins/fxcmds.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaparams.h"
#include "testing/plugins/callexport.h"
#include "testing/plugins/gain/gain_ids.h"

namespace {

constexpr int kSeconds = 600;
constexpr LONG kRate = 44100;

#ifdef KV_GAIN_PLUGIN_PATH
struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("plugin_offline");
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    if (FAILED(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer")) ||
        FAILED(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"))) {
      return;
    }
    IClassFactory* factory = nullptr;
    if (AutomationServer().GetClassObject(CLSID_AutomationDoc, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return;
    ::CoRegisterClassObject(CLSID_AutomationDoc, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    kv::audio::SetAudDocumentServices(&kv::audio::EngineDocumentServices());
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    if (seq == nullptr || seq->m_pAudDoc == nullptr) return;
    source = (root / "source.wav").string();
    const std::string make = "sox -n -r 44100 -b 24 -c 2 -t wavpcm '" + source + "' synth " + std::to_string(kSeconds) +
                             " sine 440 pinknoise vol 0.3";
    if (std::system(make.c_str()) != 0) return;
    CTrack* track = CTrack::Create(seq, 0, 0);
    track->GetStrip().SetPort(-1);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    CXTime length(seq->GetTimeConverter());
    length.SetSamples(kSeconds * kRate, kRate);
    stream->SetStart(CXTime(seq->GetTimeConverter(), 0));
    stream->SetLength(length);
    // The clip reads the file as it is (an import would convert it to the project's depth).
    clip = CAudClip::CreateClip();
    CRegion region;
    if (!region.Init(seq->m_pAudDoc, source.c_str()) || !clip->GetImp()->PasteRegion(region, 0)) return;
    CEvent event(CEvent::kAudio);
    event.SetAudEvent(clip);
    event.SetXTime(TIME{0});
    if (stream->InsertEventAt(0, &event) < 0) return;
    kvbench::WarmFiles({source});
    selection = new CTrkEvtSelection(seq, nullptr);
    selection->SelectEvent(stream, 0);
    const CXTime from(seq->GetTimeConverter(), 0);
    selection->SetTimeRange(&from, &length, FALSE);
    CCmdAudADEdavid::InstallDialogForTesting([](CCmdAudADEdavid&, IBaseFilter* gain, MixingTabProps& mixing) {
      IMediaParams* params = nullptr;
      if (SUCCEEDED(gain->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)))) {
        params->SetParam(0, 0.5f);
        params->Release();
      }
      mixing.mode.Set(kADEdavidStereo);
      return static_cast<INT_PTR>(IDOK);
    });
    ready = true;
  }
  ~Session() {
    CCmdAudADEdavid::InstallDialogForTesting(nullptr);
    delete selection;
    if (seq != nullptr) CSeq::Destroy(seq);
    if (clip != nullptr) CAudEvent::Destroy(clip);
    kv::audio::SetAudDocumentServices(nullptr);
    if (cookie != 0) ::CoRevokeClassObject(cookie);
    kvbench::CloseBenchEngine(root);
  }

  std::filesystem::path root;
  std::string source;
  DWORD cookie = 0;
  CSeq* seq = nullptr;
  CAudClip* clip = nullptr;
  CTrkEvtSelection* selection = nullptr;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_GainInPlace(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no project (is sox installed, are the test plug-ins built?)");
    return;
  }
  const std::string soxOut = (s.root / "sox.wav").string();
  double ours = 0.0, sox = 0.0;
  for (auto _ : state) {
    CCmdAudADEdavid command(56832, CLSID_TestGain, "Test Gain");
    const auto start = std::chrono::steady_clock::now();
    const bool done = command.RunInteractive(s.selection) != FALSE;
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // The project as it was for the next round.
    const bool undone = done && command.Undo() != FALSE;
    const auto soxStart = std::chrono::steady_clock::now();
    const bool soxDone = std::system(("sox '" + s.source + "' '" + soxOut + "' vol 0.5").c_str()) == 0;
    sox += std::chrono::duration<double>(std::chrono::steady_clock::now() - soxStart).count();
    std::filesystem::remove(soxOut);
    state.ResumeTiming();
    if (!done || !undone || !soxDone) {
      state.SkipWithError(!soxDone ? "sox failed" : "the command failed");
      break;
    }
  }
  if (ours > 0.0 && sox > 0.0) state.counters["sox_ratio"] = ours / sox;
}
BENCHMARK(BM_GainInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();

// Opening a console over a project of MIDI tracks: every strip created, laid out and bound to
// its track's parameters in the automation server's document (registered in a configuration
// folder of its own), for 200 and for 2,000 tracks. Prints the ratio, whose bound is 12 (ten
// times the strips), and the time of 200 strips, whose bound is 300 ms.
// --benchmark_repetitions=N steadies the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "bench/automation_server.h"
#include "bench/best_reporter.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/deferrednotify.h"
#include "platform/com/runtime.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "base/threadmsg.h"
#include "views/console/consoleview.h"
#include "views/console/strips/midistrip.h"

namespace {

class Console : public CKorvConsoleView {
 public:
  explicit Console(int tracks, IAutomationDoc* document) : tracks_(tracks), document_(document) {}
  std::vector<TrackRow> GetTrackRows() override {
    std::vector<TrackRow> rows;
    for (int i = 0; i < tracks_; ++i) rows.push_back({i, 0, "Spur"});
    return rows;
  }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {}; }
  MeterSources GetMeterSources() override { return {}; }
  int GetCurrentTrack() override { return -1; }
  BOOL IsTransportPlaying() override { return FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    document_->AddRef();
    return document_;
  }
  void PostNcDestroy() override {}
  int tracks_;
  IAutomationDoc* document_;
};

IAutomationDoc* g_automation = nullptr;

bool OpenServer() {
  g_automation = kvbench::OpenAutomationServer(AUTOMATION_LIBRARY, "kv_console_open");
  return g_automation != nullptr;
}

void Open(benchmark::State& st, int tracks) {
  if (g_automation == nullptr) {
    st.SkipWithError("no automation server");
    return;
  }
  CKorvantaDoc doc;
  for (int i = 0; i < tracks; ++i) CTrack::Create(doc.GetSeq(), i, 0);
  g_automation->SetTimeServer(doc.GetSeq()->GetTimeServer());
  HWND top = ::CreateWindowExA(0, "STATIC", "console", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1800, 600, nullptr,
                               nullptr, nullptr, nullptr);
  for (auto _ : st) {
    auto view = std::make_unique<Console>(tracks, g_automation);
    doc.AddView(view.get());
    view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1800, 600}, CWnd::FromHandle(top), 1);
    view->OnInitialUpdate();
    st.PauseTiming();
    if (view->GetAllStrips().empty() || !dynamic_cast<CMidiTrackStrip*>(view->GetAllStrips().front()->strip)->Volume().IsBound())
      st.SkipWithError("the strips were not bound");
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
    kv::ui::testing::PumpMessages();
    st.ResumeTiming();
  }
  ::DestroyWindow(top);
  st.counters["strips"] = tracks;
}

void BM_TwoHundredMidiStrips(benchmark::State& st) { Open(st, 200); }
void BM_TwoThousandMidiStrips(benchmark::State& st) { Open(st, 2000); }
BENCHMARK(BM_TwoHundredMidiStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoThousandMidiStrips)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  SetUserInterfaceThread(TRUE);
  const bool server = OpenServer();
  if (!server) std::fprintf(stderr, "the automation server could not be registered\n");
  auto notify = std::make_unique<CDeferredNotify>();
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_TwoThousandMidiStrips", "BM_TwoHundredMidiStrips"); ratio > 0) {
    std::printf("console of 2000 MIDI strips / 200 MIDI strips: %.2f (at most 12)\n", ratio);
  }
  benchmark::Shutdown();
  notify.reset();
  if (g_automation != nullptr) g_automation->Release();
  return 0;
}

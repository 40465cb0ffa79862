// The panel document following the project: one update of 64 widgets from 64 tracks of 50,000
// controller events against the same with 500 events each (goal: within 1.5 times), and 1,000
// incoming controller messages through a panel of 300 controller actions against a plain loop
// matching the same messages against 300 (kind, channel, number) records (goal: within 2 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "panels/actions/action.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/ui/wndapi.h"

#include "bench/best_reporter.h"

namespace {

constexpr int kTracks = 64;
constexpr TIME kSpan = 1000000;
constexpr int kActions = 300;
constexpr int kMessages = 1000;

class NullSink final : public kv::panels::IActionOutput {
 public:
  void SendToTrack(CTrack*, const CEvent&) override {}
  void SendToPort(int, const CEvent&) override {}
  void RunMciCommand(const char*) override {}
  void SendKey(BYTE, bool) override {}
};
NullSink g_sink;

HWND Window() {
  static HWND window = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KvPanelsBench";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "KvPanelsBench", "panel", WS_OVERLAPPED, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return window;
}

// 64 tracks of `events` volume controllers spread over the same span, and a slider following
// each track.
struct FollowingPanel {
  CSeq* seq;
  std::unique_ptr<CPanel> panel;
  explicit FollowingPanel(int events) : seq(CSeq::Create(nullptr)) {
    for (int t = 0; t < kTracks; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      CStream* stream = CStream::Create(track, events, 0);
      for (int e = 0; e < events; ++e) {
        CEvent c(0xB0);
        c.SetCtrlNum(7);
        c.SetCtrlVal(e % 128);
        c.SetXTime(static_cast<TIME>(static_cast<long long>(e) * kSpan / events));
        stream->AddEvent(&c);
      }
    }
    panel = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(nullptr), seq);
    panel->SetWindowHandle(Window());
    for (int t = 0; t < kTracks; ++t) {
      CWidget* w = CreateWidget(3, panel.get(), panel->GetRootCluster());
      SetWidgetPosition(w, 10 * t, 10, 10, 100);
      const std::string alias = "v" + std::to_string(t);
      w->SetAliasText(alias.c_str());
      w->GetPrimaryAction()->Define(0xB0, nullptr, "7", alias.c_str(), 0, 0);
      w->SetTrackNumber(t + 1);
    }
    panel->GetRootCluster()->RefreshEnabled();
    panel->UpdateFromTracks(0, TRUE);
  }
};

void BM_UpdateFromTracks(benchmark::State& state) {
  kv::panels::SetActionOutput(&g_sink);
  static std::unique_ptr<FollowingPanel> few, many;
  std::unique_ptr<FollowingPanel>& p = state.range(0) == 500 ? few : many;
  if (!p) p = std::make_unique<FollowingPanel>(static_cast<int>(state.range(0)));
  TIME now = 0;
  for (auto _ : state) {
    // Playback moving on past at least one event of every track in both cases (so both repaint
    // every widget each time), and back to the start now and then.
    now = (now + 2477) % kSpan;
    p->panel->UpdateFromTracks(now, FALSE);
  }
}

// 300 widgets on port 0, each a controller action on a channel and number of its own with its
// value in a variable; the messages are half matching, half not.
struct RoutingPanel {
  CSeq* seq = CSeq::Create(nullptr);
  std::unique_ptr<CPanel> panel{new CPanel(static_cast<IConsoluxHostApp*>(nullptr), seq)};
  std::vector<CEvent> messages;
  struct Record {
    int kind, channel, number;
  };
  std::vector<Record> records;
  RoutingPanel() {
    for (int i = 0; i < kActions; ++i) {
      CWidget* w = CreateWidget(3, panel.get(), panel->GetRootCluster());
      const std::string value = "v" + std::to_string(i);
      const int channel = i % 16, number = (i * 7) % 100;
      w->GetPrimaryAction()->Define(0xB0, std::to_string(channel + 1).c_str(), std::to_string(number).c_str(),
                                    value.c_str(), 0, 0);
      w->SetAliasText(value.c_str());
      w->SetPortNumber(0);
      records.push_back({0xB0, channel, number});
    }
    panel->GetRootCluster()->RefreshEnabled();
    for (int m = 0; m < kMessages; ++m) {
      const bool match = m % 2 == 0;
      const Record& r = records[static_cast<std::size_t>(m * 13 % kActions)];
      CEvent event(0xB0, match ? r.number : 100 + m % 28, m % 128);
      event.SetChannel(r.channel);
      messages.push_back(event);
    }
  }
};

RoutingPanel& Routing() {
  static RoutingPanel* p = new RoutingPanel;
  return *p;
}

void BM_OnMidiInput1000Through300Actions(benchmark::State& state) {
  kv::panels::SetActionOutput(&g_sink);
  RoutingPanel& p = Routing();
  for (const CEvent& m : p.messages) p.panel->OnMidiInput(m);  // warm
  for (auto _ : state)
    for (const CEvent& m : p.messages) p.panel->OnMidiInput(m);
}

void BM_PlainMatch1000Over300Records(benchmark::State& state) {
  RoutingPanel& p = Routing();
  for (auto _ : state) {
    long hits = 0;
    for (const CEvent& m : p.messages) {
      const int kind = m.GetKind(), channel = m.GetChannel(), number = m.GetCtrlNum();
      for (const RoutingPanel::Record& r : p.records) {
        benchmark::DoNotOptimize(r);
        if (r.kind == kind && r.channel == channel && r.number == number) ++hits;
      }
    }
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_UpdateFromTracks)->Arg(500)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnMidiInput1000Through300Actions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMatch1000Over300Records)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("update, 50,000 / 500 events a track: %.2f (goal: at most 1.5)\n",
              reporter.Ratio("BM_UpdateFromTracks/50000", "BM_UpdateFromTracks/500"));
  std::printf("MIDI input / plain match: %.2f (goal: at most 2)\n",
              reporter.Ratio("BM_OnMidiInput1000Through300Actions", "BM_PlainMatch1000Over300Records"));
  benchmark::Shutdown();
  return 0;
}

// The panel host: a three-minute touch of 18,000 controller events written into a track of 3,600
// notes, as the record itself and as the host's undoable step, against inserting the same events
// straight into the clip (bound: the record at most 2 times as long); and 1,000 incoming MIDI
// messages through the panel input observer to a panel of 64 strips (bound: a second's worth
// within 5 % of one core, 50 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/best_reporter.h"
#include "bench/note_project.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/inputmonitor.h"
#include "panels/actions/action.h"
#include "panels/host/hostapp.h"
#include "panels/host/panelinput.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/touchrecord.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/win/msgqueue.h"

namespace {

constexpr int kTouchEvents = 18000;
// Three minutes at 120 beats a minute and 960 ticks a beat.
constexpr TIME kTouchTicks = 3 * 60 * 2 * 960;
constexpr int kNotes = 3600;

// Sends nowhere: the routing's actions move widgets and send nothing back here.
class NullOutput final : public kv::panels::IActionOutput {
 public:
  void SendToTrack(CTrack*, const CEvent&) override {}
  void SendToPort(int, const CEvent&) override {}
  void RunMciCommand(const char*) override {}
  void SendKey(BYTE, bool) override {}
};

// The volume widget whose action the touch recorded, and the touch: controller 7 sweeping up and
// down every 19.2 ticks on track 1.
struct Touch {
  CPanel panel;
  CWidget widget{&panel, new CWidgetCtl};
  WidgetTouchRecord record;
  Touch() {
    if (widget.GetPrimaryAction()->Define(0xB0, nullptr, "7", "v", 0, 0) != 0) std::abort();
    record.start = 0;
    record.end = kTouchTicks;
    for (int i = 0; i < kTouchEvents; ++i) {
      CEvent e(0xB0);
      e.SetCtrlNum(7);
      e.SetCtrlVal(i % 254 < 127 ? i % 127 : 126 - i % 127);
      e.SetXTime(static_cast<TIME>(static_cast<long long>(i) * kTouchTicks / kTouchEvents));
      if (!record.AddEvent(widget.GetPrimaryAction(), 0, e)) std::abort();
    }
  }
};

Touch& TheTouch() {
  static Touch* touch = new Touch;
  return *touch;
}

// range(0): 0 the record's own commit, 1 the host's step "Aufnehmen" on the project.
void BM_CommitTouch(benchmark::State& state) {
  Touch& touch = TheTouch();
  for (auto _ : state) {
    state.PauseTiming();
    auto project = std::make_unique<kvbench::NoteProject>(1, kNotes);
    state.ResumeTiming();
    const bool done = state.range(0) == 0 ? touch.record.Commit(project->seq)
                                          : CCmdWidgetRecord(&touch.record).Execute(project->Selection()) != FALSE;
    state.PauseTiming();
    if (!done || project->clips[0]->GetEventCount() != kNotes + kTouchEvents) state.SkipWithError("the touch was not written");
    project.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommitTouch)->ArgName("command")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same events inserted into the clip one by one at their times.
void BM_InsertStraight(benchmark::State& state) {
  Touch& touch = TheTouch();
  for (auto _ : state) {
    state.PauseTiming();
    auto project = std::make_unique<kvbench::NoteProject>(1, kNotes);
    state.ResumeTiming();
    CStream* clip = project->clips[0];
    for (const WidgetTouchEvent& recorded : touch.record.events) {
      CEvent copy = recorded.event;
      clip->InsertEventAt(clip->FindEventAtTIME(copy.GetTime(), 0), &copy);
    }
    state.PauseTiming();
    if (clip->GetEventCount() != kNotes + kTouchEvents) state.SkipWithError("the events were not inserted");
    project.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertStraight)->Unit(benchmark::kMillisecond);

// 64 MIDI tracks on the 16 channels and their default panel, registered with the input observer.
struct StripPanel {
  CSeq* seq = CSeq::Create(nullptr);
  CConsoluxHostApp host{nullptr};
  std::unique_ptr<CPanel> panel;
  std::vector<DWORD> messages;
  StripPanel() {
    PanelLib().charWidth = 6;
    PanelLib().lineHeight = 13;
    std::vector<CTrack*> tracks;
    for (int t = 0; t < 64; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      track->GetStrip().SetChannel(t % 16);
      tracks.push_back(track);
    }
    panel = std::make_unique<CPanel>(&host, seq);
    if (!panel->BuildTrackPanel(tracks) || !CPanelEventObserver::Get().AddPanel(panel.get())) std::abort();
    // Volume, pan, reverb and chorus moves on every channel (each reaches four strips), and a
    // note on and off now and then.
    const int controllers[] = {7, 10, 91, 93};
    for (int m = 0; m < 1000; ++m) {
      const DWORD channel = static_cast<DWORD>(m % 16), value = static_cast<DWORD>((m * 5) % 128);
      if (m % 50 == 0)
        messages.push_back((0x90 | channel) | (60u << 8) | ((m % 100 == 0 ? 100u : 0u) << 16));
      else
        messages.push_back((0xB0 | channel) | (static_cast<DWORD>(controllers[m % 4]) << 8) | (value << 16));
    }
  }
};

StripPanel& TheStrips() {
  static StripPanel* strips = new StripPanel;
  return *strips;
}

long g_reached = 0;

// Each message as the input thread hands it to the monitor, then the posted copies dispatched
// as the main loop does.
void BM_InputToSixtyFourStrips(benchmark::State& state) {
  StripPanel& strips = TheStrips();
  const UINT id = CPanelEventObserver::Get().GetMsgId();
  long dispatched = 0;
  for (auto _ : state) {
    for (DWORD message : strips.messages) CMidiInputMonitor::NotifyMessage(message);
    MSG msg{};
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == id && CPanelEventObserver::DispatchInput(&msg)) ++dispatched;
    }
  }
  g_reached = dispatched / static_cast<long>(state.iterations());
  state.counters["dispatched"] = static_cast<double>(g_reached);
  if (g_reached == 0) state.SkipWithError("nothing reached the panel");
}
BENCHMARK(BM_InputToSixtyFourStrips)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  SetUserInterfaceThread(TRUE);
  NullOutput output;
  kv::panels::SetActionOutput(&output);
  benchmark::Initialize(&argc, argv);
  // A thread takes posted messages once its queue exists: the first look makes it, as the
  // program's main loop does before any panel opens.
  MSG none{};
  ::PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("touch record / straight insertion: %.2f (bound 2)\n",
              reporter.Ratio("BM_CommitTouch/command:0", "BM_InsertStraight"));
  std::printf("recording step / straight insertion: %.2f\n", reporter.Ratio("BM_CommitTouch/command:1", "BM_InsertStraight"));
  const double input = reporter.Best("BM_InputToSixtyFourStrips");
  // Milliseconds for 1,000 messages: at 1,000 a second, the share of one core in tenths.
  std::printf("1,000 messages (%ld dispatched) to 64 strips: %.2f ms, %.2f %% of one core at 1,000 a second (bound 5 %%)\n",
              g_reached, input, input / 10.0);
  std::fflush(stdout);
  // The observer lives to the end of the program; it leaves the input monitor with the panel.
  CPanelEventObserver::Get().RemovePanel(TheStrips().panel.get());
  kv::panels::SetActionOutput(nullptr);
  benchmark::Shutdown();
  return 0;
}

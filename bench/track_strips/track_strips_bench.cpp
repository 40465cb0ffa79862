// The audio strips of the track pane, twice against a plain baseline in the same run:
// - making 100 audio strips over 16 aux buses, every control bound in the automation server's
//   document (registered in a configuration folder of its own) with the shared strip bitmaps
//   loaded, against as many bare widget connections made and bound with the same attributes;
//   the bound is 1.3;
// - one meter tick over 200 playing strips with fake meters (each strip's meter reads its levels
//   and invalidates what changed, as the pane's scheduler tick does), against a loop reading the
//   same meters and filling the same bars with Cairo; the bound is 1.5.
// Each is run several times and the ratios are those of the fastest runs, so that a burst of load
// on the machine does not decide them.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "base/threadmsg.h"
#include "bench/automation_server.h"
#include "bench/best_reporter.h"
#include "core/tests/audio_fakes.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/deferrednotify.h"
#include "midi/tests/widget_observer.h"
#include "midi/widgetconnection.h"
#include "platform/com/comobject.h"
#include "platform/ui/testing.h"
#include "testing/fxbus_fake.h"
#include "testing/vumeter_fake.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"

namespace {

constexpr int kStrips = 100;
constexpr int kAux = 16;
constexpr int kPlaying = 200;
constexpr int kWidth = 600, kHeight = 60;

IAutomationDoc* g_automation = nullptr;

bool OpenServer() {
  g_automation = kvbench::OpenAutomationServer(AUTOMATION_LIBRARY, "kv_track_strips");
  return g_automation != nullptr;
}

struct Project {
  Project() {
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(g_automation);
    if (g_automation != nullptr) g_automation->SetTimeServer(seq->GetTimeServer());
    kv::audio::SetFxBusServices(&buses);
  }
  ~Project() {
    kv::audio::SetFxBusServices(nullptr);
    doc.reset();
  }
  kvtest::AuxBuses buses;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

// ---- creation ----

void BM_CreateAudioStrips(benchmark::State& st) {
  if (g_automation == nullptr) {
    st.SkipWithError("no automation server");
    return;
  }
  Project project;
  project.buses.factory.aux = kAux;
  for (int i = 0; i < kStrips; ++i) CTrack::Create(project.seq, i, -1);
  // The shared strip bitmaps stay loaded, as the track view's bus row keeps them while the track
  // pane makes its strips again: decoding them is no part of making these strips.
  AcquireConsoleBitmaps();
  std::size_t connections = 0;
  for (auto _ : st) {
    std::vector<std::unique_ptr<CTVAudioTrackStrip>> strips;
    strips.reserve(kStrips);
    for (int i = 0; i < kStrips; ++i) {
      auto strip = std::make_unique<CTVAudioTrackStrip>(nullptr, project.seq->GetTrack(i), i, project.doc.get());
      strip->BuildControls(kWidth);
      strips.push_back(std::move(strip));
    }
    st.PauseTiming();
    connections = 0;
    for (const auto& strip : strips)
      for (CTVControl* control : strip->GetControls()) connections += control->GetConnection() != nullptr ? 1 : 0;
    if (connections < 7000) st.SkipWithError("the strips were not bound");
    strips.clear();
    st.ResumeTiming();
  }
  ReleaseConsoleBitmaps();
  st.counters["connections"] = static_cast<double>(connections);
}

// The connections of one strip: the header's four, volume, pan, phase, interleave and four per
// aux bus, with the strips' attributes.
struct Attributes {
  const GUID* type;
  const GUID* parameter;
  double neutral;
  DWORD number;
};

std::vector<Attributes> StripConnections() {
  std::vector<Attributes> list = {{&CONNTYPE_CONTROL, &GUID_ParamAutoMute, 0.0, DWORD(-1)},
                                  {&CONNTYPE_NORECORD, &GUID_TVMuteButtonParam, 0.0, DWORD(-1)},
                                  {&CONNTYPE_NORECORD, &GUID_TVSoloButtonParam, 0.0, DWORD(-1)},
                                  {&CONNTYPE_NORECORD, &GUID_TVRecordButtonParam, 0.0, DWORD(-1)},
                                  {&CONNTYPE_CONTROL, &GUID_ParamGain, kNeutralGain, DWORD(-1)},
                                  {&CONNTYPE_CONTROL, &GUID_ParamPan, 0.5, DWORD(-1)},
                                  {&CONNTYPE_NORECORD, &GUID_TVPhaseKind, 0.0, DWORD(-1)},
                                  {&CONNTYPE_NORECORD, &GUID_TVInterleaveKind, 0.0, DWORD(-1)}};
  for (DWORD aux = 0; aux < kAux; ++aux) {
    list.push_back({&CONNTYPE_NORECORD, &GUID_TVSendEnableKind, 0.0, aux});
    list.push_back({&CONNTYPE_CONTROL, &GUID_ParamAuxSendGain, 0.0, aux});
    list.push_back({&CONNTYPE_CONTROL, &GUID_ParamAuxSendPan, 0.5, aux});
    list.push_back({&CONNTYPE_NORECORD, &GUID_TVSendPrePostKind, 0.0, aux});
  }
  return list;
}

void BM_BareConnections(benchmark::State& st) {
  if (g_automation == nullptr) {
    st.SkipWithError("no automation server");
    return;
  }
  Project project;
  const std::vector<Attributes> each = StripConnections();
  std::vector<kvtest::WidgetObserver> sinks(each.size() * kStrips);
  std::vector<CWidgetParamConnection*> made;
  made.reserve(sinks.size());
  for (auto _ : st) {
    std::size_t k = 0;
    for (int track = 0; track < kStrips; ++track) {
      CString name;
      name.Format("Konsole-Spurmodul %d", track);
      for (const Attributes& a : each) {
        CWidgetParamConnection* c = nullptr;
        if (SUCCEEDED(CreateWidgetParamConnection(name, a.neutral, a.type, &CONTAINER_TRACK, track, &GUID_NULL,
                                                  &GUID_TVControlCategory, &GUID_NULL, a.parameter, "Parameter",
                                                  a.number, &sinks[k++], g_automation, &c))) {
          c->BindToConnectionGroup();
          made.push_back(c);
        }
      }
    }
    st.PauseTiming();
    for (CWidgetParamConnection* c : made) {
      c->DetachWidget(FALSE);
      kv::ComPtr<IParamConnectionGroup> group;
      if (c->GetConnectionGroup(&group) == S_OK) group->Unadvise(c);
      c->Release();
    }
    made.clear();
    st.ResumeTiming();
  }
  st.counters["connections"] = static_cast<double>(each.size() * kStrips);
}

// ---- the meter tick ----

std::vector<kvtest::VUMeterFake> g_meters(kPlaying);
LONG Meters(CAudDocument*, int, int index, IVUMeter** out) {
  kvtest::VUMeterFake& meter = g_meters[static_cast<std::size_t>(index % kPlaying)];
  meter.AddRef();
  *out = &meter;
  return S_OK;
}

void Move(int tick) {
  for (std::size_t i = 0; i < g_meters.size(); ++i) {
    const float level = -60.0f + static_cast<float>((tick * 7 + static_cast<int>(i) * 3) % 60);
    g_meters[i].Set(0, level, level - 3.0f, level + 1.0f);
    g_meters[i].Set(1, level - 2.0f, level - 5.0f, level);
  }
}

void BM_MeterTick(benchmark::State& st) {
  Project project;
  CTVAudioTrackStrip::SetMeterSourceForTesting(&Meters);
  HWND top = ::CreateWindowExA(0, "STATIC", "strips", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth,
                               kPlaying * kHeight, nullptr, nullptr, nullptr, nullptr);
  std::vector<std::unique_ptr<CTVAudioTrackStrip>> strips;
  for (int i = 0; i < kPlaying; ++i) {
    auto strip = std::make_unique<CTVAudioTrackStrip>(nullptr, CTrack::Create(project.seq, i, -1), i, project.doc.get());
    const SIZE size{kWidth, kHeight};
    strip->SetSize(&size, kSizeUser);
    strip->CreateEx(0, AfxRegisterWndClass(0), "strip", WS_CHILD | WS_VISIBLE, RECT{0, i * kHeight, kWidth, (i + 1) * kHeight},
                    CWnd::FromHandle(top), 0);
    strip->ConnectMeter();
    strip->LayoutControls();
    strips.push_back(std::move(strip));
  }
  kv::ui::testing::PumpMessages();
  int tick = 0;
  for (auto _ : st) {
    st.PauseTiming();
    Move(++tick);
    st.ResumeTiming();
    // The pane's tick: each meter reads its levels and invalidates what changed (its paint
    // follows with the next WM_PAINT).
    for (const auto& strip : strips) strip->UpdateMeter();
  }
  if (strips.front()->GetMeterSource() == nullptr) st.SkipWithError("no meter held");
  strips.clear();
  ::DestroyWindow(top);
  CTVAudioTrackStrip::SetMeterSourceForTesting(nullptr);
}

void BM_PlainMeterLoop(benchmark::State& st) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kPlaying * 12);
  cairo_t* cr = cairo_create(surface);
  int tick = 0;
  const double width = kWidth - 4;
  for (auto _ : st) {
    st.PauseTiming();
    Move(++tick);
    st.ResumeTiming();
    for (int i = 0; i < kPlaying; ++i) {
      VUMeterVal levels[2];
      g_meters[static_cast<std::size_t>(i)].GetLevels(2, levels);
      for (int c = 0; c < 2; ++c) {
        const double lit = width * (levels[c].peak + 60.0) / 60.0;
        const double y = i * 12 + c * 6;
        cairo_set_source_rgb(cr, 0.31, 0.94, 0.35);
        cairo_rectangle(cr, 2, y, lit, 5);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.38, 0.48, 0.38);
        cairo_rectangle(cr, 2 + lit, y, width - lit, 5);
        cairo_fill(cr);
      }
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_CreateAudioStrips)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(9);
BENCHMARK(BM_BareConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(9);
BENCHMARK(BM_MeterTick)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PlainMeterLoop)->Unit(benchmark::kMicrosecond)->Repetitions(5);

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
  if (const double ratio = reporter.Ratio("BM_CreateAudioStrips", "BM_BareConnections"); ratio > 0)
    std::printf("100 audio strips over 16 aux buses / bare connections: %.2f (at most 1.3)\n", ratio);
  if (const double ratio = reporter.Ratio("BM_MeterTick", "BM_PlainMeterLoop"); ratio > 0)
    std::printf("meter tick of 200 strips / plain loop: %.2f (at most 1.5)\n", ratio);
  notify.reset();
  if (g_automation != nullptr) g_automation->Release();
  return 0;
}

// A console's worth of level meters: 64 stereo vertical meters over engine meter clients, each
// tick reading them and repainting the bands that moved through the window layer, against a plain
// loop reading the same 64 clients and filling the same bars with Cairo. The engine's feeding of
// a new frame into each server is outside the timing. Prints the share of one core at 30 ticks a
// second (bound 5 %) and the ratio of the two (bound 2).
// --benchmark_repetitions=N steadies the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "app/controls/meterctrl.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"

namespace {

constexpr int kMeters = 64;
constexpr int kColumn = 20;
constexpr int kWidth = 16, kHeight = 191;
constexpr LONG kFrame = 1764;  // 40 ms at 44.1 kHz

class Clock final : public CBaseReferenceClock {
 public:
  Clock() : CBaseReferenceClock("bench clock", nullptr, nullptr) {}
  REFERENCE_TIME GetPrivateTime() override { return now; }
  HRESULT GetTime(REFERENCE_TIME* t) override {
    *t = now;
    return S_OK;
  }
  REFERENCE_TIME now = 0;
};

// One metering point of the engine with one client, as a strip holds it.
class Point final : public CMeterCtrlHost {
 public:
  Point(Clock* clock) {
    server = new CVUMeterServer(400000, 0, TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
    server->NonDelegatingAddRef();
    CMediaType type;
    FillMediaType(&type, nullptr, 3, 2, 44100, 32);
    server->SetMediaType(&type);
    IReferenceClock* rc = nullptr;
    clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    server->SetClock(rc);
    rc->Release();
    server->CreateClient(&client);
    client->Enable(3);
  }
  ~Point() {
    client->Release();
    server->NonDelegatingRelease();
  }
  void OnMeterRangeChanged() override {}
  IVUMeter* GetVUMeter() override {
    client->AddRef();
    return client;
  }
  CVUMeterServer* server = nullptr;
  IVUMeter* client = nullptr;
};

// The engine: every point fed one frame of its own level per tick.
struct Engine {
  Engine() {
    clock = new Clock();
    clock->NonDelegatingAddRef();
    for (int i = 0; i < kMeters; ++i) points.push_back(std::make_unique<Point>(clock));
    frame.resize(static_cast<std::size_t>(kFrame) * 2);
  }
  ~Engine() {
    points.clear();
    clock->NonDelegatingRelease();
  }
  void Feed() {
    for (int i = 0; i < kMeters; ++i) {
      const float amplitude = 0.05f + 0.9f * static_cast<float>((tick * 7 + i * 13) % 64) / 64.0f;
      for (LONG s = 0; s < kFrame; ++s) {
        const float v = amplitude * std::sin(static_cast<float>(s) * 0.1425f);
        frame[2 * s] = v;
        frame[2 * s + 1] = v * 0.5f;
      }
      points[i]->server->FeedBuffer(frame.data(), kFrame, 0, 0);
    }
    clock->now = tick * 400000 + 1;
    ++tick;
  }
  Clock* clock;
  std::vector<std::unique_ptr<Point>> points;
  std::vector<float> frame;
  long long tick = 0;
};

void BM_ConsoleMeters(benchmark::State& state) {
  Engine engine;
  CWnd top;
  top.Attach(::CreateWindowExA(0, "STATIC", "meters", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               kMeters * kColumn, kHeight, nullptr, nullptr, nullptr, nullptr));
  std::vector<std::unique_ptr<CVerticalMeterCtrl>> meters;
  for (int i = 0; i < kMeters; ++i) {
    meters.push_back(std::make_unique<CVerticalMeterCtrl>(nullptr, engine.points[i].get()));
    meters.back()->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{i * kColumn, 0, i * kColumn + kWidth, kHeight}, &top,
                          1202);
  }
  kv::ui::testing::PumpMessages();
  for (auto _ : state) {
    state.PauseTiming();
    engine.Feed();
    state.ResumeTiming();
    for (auto& m : meters) m->Update();
    kv::ui::testing::PumpMessages();
  }
  meters.clear();
  ::DestroyWindow(top.Detach());
  kv::ui::testing::PumpMessages();
  state.SetItemsProcessed(state.iterations() * kMeters);
}
BENCHMARK(BM_ConsoleMeters)->Unit(benchmark::kMicrosecond);

// ---- the contender: the same reads, the same bars filled with Cairo ---------------------------

int Pixel(float level) {
  const float fraction = level > -90.0f ? (level + 90.0f) / 90.0f : 0.0f;
  const int y = kHeight - static_cast<int>(std::floor(fraction * (kHeight - 16)));
  return y <= 15 ? 15 : y;
}

void Fill(cairo_t* cr, int x, int y0, int y1, double r, double g, double b) {
  if (y1 <= y0) return;
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y0, 7, y1 - y0);
  cairo_fill(cr);
}

void BM_PlainCairo(benchmark::State& state) {
  Engine engine;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kMeters * kColumn, kHeight);
  VUMeterVal levels[2], peaks[2];
  WAVEFORMATEX format{};
  DWORD modes = 0;
  const int mark = Pixel(-6.0f);
  for (auto _ : state) {
    state.PauseTiming();
    engine.Feed();
    state.ResumeTiming();
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < kMeters; ++i) {
      IVUMeter* client = engine.points[i]->GetVUMeter();
      client->GetFormat(&format);
      client->GetLevels(2, levels);
      client->GetAccumulatedLevels(2, peaks);
      client->IsEnabled(&modes);
      client->Release();
      for (int c = 0; c < 2; ++c) {
        const int x = i * kColumn + 1 + c * 8;
        const int level = Pixel(levels[c].sum);
        const int peak = Pixel(levels[c].peak);
        const int low = std::min(mark, level), high = std::max(mark, level);
        Fill(cr, x, high, kHeight - 1, 0, 1, 0.38);
        Fill(cr, x, mark, high, 0, 0.5, 0);
        Fill(cr, x, low, mark, 1, 0.25, 0);
        Fill(cr, x, 15, low, 0.5, 0.125, 0);
        Fill(cr, x, peak, peak + 4, 1, 1, 0);
        Fill(cr, x, 1, 13, peaks[c].peak > 0 ? 1.0 : 0.5, 0, peaks[c].peak > 0 ? 0.25 : 0);
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kMeters);
}
BENCHMARK(BM_PlainCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KV_UI_BACKEND", "headless", 0);
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;  // microseconds per tick
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ours = reporter.Best("BM_ConsoleMeters"); ours > 0) {
    std::printf("one core at 30 ticks a second: %.2f %% (bound 5 %%)\n", ours * 30.0 / 1e6 * 100.0);
  }
  if (const double ratio = reporter.Ratio("BM_ConsoleMeters", "BM_PlainCairo"); ratio > 0) {
    std::printf("meters / plain Cairo: %.2f (bound 2)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

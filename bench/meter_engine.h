// The engine side of the meter benchmarks: 64 metering points of the engine, each with one
// client as a strip holds it, fed one frame of its own level per tick; and the contender, a plain
// loop reading the same 64 clients and filling the same bars with Cairo.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/controls/meterctrl.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"

namespace kvbench {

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

// ---- the contender: the same reads, the same bars filled with Cairo ---------------------------

inline int Pixel(float level) {
  const float fraction = level > -90.0f ? (level + 90.0f) / 90.0f : 0.0f;
  const int y = kHeight - static_cast<int>(std::floor(fraction * (kHeight - 16)));
  return y <= 15 ? 15 : y;
}

inline void Fill(cairo_t* cr, int x, int y0, int y1, double r, double g, double b) {
  if (y1 <= y0) return;
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y0, 7, y1 - y0);
  cairo_fill(cr);
}

inline void BM_PlainCairo(benchmark::State& state) {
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
}  // namespace kvbench

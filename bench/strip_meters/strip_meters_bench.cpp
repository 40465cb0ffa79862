// One meter tick of a strip pane (the scheduler's callback: the strip lock, then every visible
// shown strip's meter polls its source) over 2,000 shown strips of which 30 are in view, against
// the same tick over a pane of just those 30 strips. Prints the ratio, whose bound is 1.5.
// --benchmark_repetitions=N steadies the figures (the fastest run of each counts).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "audio/mix/ivumeter.h"
#include "platform/ui/testing.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/tvbaseview.h"
#include "views/trackview/tvstate.h"

namespace {

constexpr int kVisible = 30;
constexpr int kHeight = 20;

class Pane : public CTVBaseView {
 public:
  CTVStateManager* GetStateManager() const override { return const_cast<CTVStateManager*>(&states); }
  CTVStateManager states;
};

class Strip : public CTVStripBase {
 public:
  using CTVStripBase::CTVStripBase;
  int GetStripIndex() override { return 0; }
  void GetContainerGuid(GUID* out) override { *out = GUID_NULL; }
  CTVControl* GetNameControl() override { return nullptr; }
  void LayoutControls() override { CTVStripBase::LayoutControls(); }
};

// A source with two channels at -6 dB.
class Source final : public IVUMeter {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Enable(DWORD) override { return S_OK; }
  HRESULT IsEnabled(DWORD* modes) override {
    *modes = 1;
    return S_OK;
  }
  HRESULT SetThreshold(float) override { return S_OK; }
  HRESULT GetThreshold(float*) override { return S_OK; }
  HRESULT SetHoldTime(DWORD) override { return S_OK; }
  HRESULT SetDecayRate(DWORD) override { return S_OK; }
  HRESULT GetFormat(WAVEFORMATEX* format) override {
    format->nChannels = 2;
    return S_OK;
  }
  HRESULT GetLevels(int channels, VUMeterVal* out) override {
    for (int c = 0; c < channels; ++c) out[c].peak = -6.0f;
    return S_OK;
  }
  HRESULT GetAccumulatedLevels(int, VUMeterVal*) override { return S_FALSE; }
  HRESULT Reset() override { return S_OK; }
  HRESULT ResetAccumulated() override { return S_OK; }
};

Source g_source;

struct Fixture {
  HWND top = nullptr;
  Pane* pane = nullptr;
  explicit Fixture(int strips) {
    top = ::CreateWindowExA(0, "STATIC", "strips", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300,
                            kVisible * kHeight, nullptr, nullptr, nullptr, nullptr);
    pane = new Pane();
    pane->Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, kVisible * kHeight}, CWnd::FromHandle(top), 1);
    for (int i = 0; i < strips; ++i) {
      auto* strip = new Strip(pane, nullptr, nullptr);
      strip->CreateStrip("strip", RECT{0, 0, 300, kHeight}, static_cast<UINT>(100 + i));
      pane->SetStrip(i, strip);
      StripState state;
      state.height = kHeight;
      state.sizeMode = 3;
      pane->states.Insert(0, i, &state);
      g_source.AddRef();
      strip->SetMeterSource(&g_source);
    }
    pane->RebuildShownList();
    pane->LayoutStrips(TRUE, 0, FALSE, 0);
    kv::ui::testing::PumpMessages();
  }
  ~Fixture() {
    pane->DestroyWindow();
    ::DestroyWindow(top);
    kv::ui::testing::PumpMessages();
  }
};

void Tick(benchmark::State& st, int strips) {
  Fixture fixture(strips);
  for (auto _ : st) fixture.pane->OnSchedule(1);
}

void BM_VisibleOnly(benchmark::State& st) { Tick(st, kVisible); }
void BM_ManyShown(benchmark::State& st) { Tick(st, 2000); }
BENCHMARK(BM_VisibleOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyShown)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_ManyShown", "BM_VisibleOnly"); ratio > 0) {
    std::printf("2000 shown / 30 shown strips, 30 in view: %.2f (at most 1.5)\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}

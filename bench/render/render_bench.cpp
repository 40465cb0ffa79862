// What delivering one mixed block into a device buffer costs beside a plain conversion loop of the
// same samples (a 256-frame stereo float block into a 16-bit stereo buffer), and what the JACK
// process callback's move of 8 ports x 256 frames costs beside a plain loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/base/audext.h"
#include "audio/engine/core32.h"
#include "audio/engine/deviceset.h"
#include "platform/media/wavestream.h"

namespace {

constexpr LONG kFrames = 256;

// The wave-API core's blocks with a device that takes every buffer back at once.
class InstantCore final : public IDXWaveCore {
 public:
  BOOL Initialize() override { return TRUE; }
  int GetOutputDeviceCount() override { return 0; }
  int GetInputDeviceCount() override { return 0; }
  int GetOutputDeviceName(int, char*, int) override { return 2; }
  int GetInputDeviceName(int, char*, int) override { return 2; }
  WaveCoreBlock* AllocWaveBuffers(int n, SHORT active, DWORD bytes) override { return m_core.AllocWaveBuffers(n, active, bytes); }
  void FreeWaveBuffers(WaveCoreBlock* block) override { m_core.FreeWaveBuffers(block); }
  MMRESULT WaveOutWrite(WaveCoreBlock* block, int index) override {
    block->headers[index].dwFlags |= WHDR_DONE;
    return MMSYSERR_NOERROR;
  }

 private:
  CCore32 m_core;
};

struct Fixture {
  Fixture() {
    CAudExtension::SetCoreFactory([](DWORD) { return new InstantCore(); });
    root = new CAudExtension();
    root->AddRef();
    root->SelectCore(32);
    CDXDeviceSet& set = CDXDeviceSet::Get();
    set.CreateOutputs(1);
    set.m_nFramesPerBuffer = kFrames;
    set.GetOutput(0)->AllocBuffers(2, 0, kFrames * 4);
    WaveCoreBlock* block = set.GetOutput(0)->GetBlock();
    block->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    block->handle = block;  // open as far as delivery can tell
    block->running = 1;
    source.resize(kFrames * 2);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(std::sin(0.01 * i) * 1.1);
  }
  ~Fixture() {
    CDXDeviceSet& set = CDXDeviceSet::Get();
    set.GetOutput(0)->GetBlock()->handle = nullptr;
    set.CreateOutputs(0);
    root->Release();
    CAudExtension::SetCoreFactory(nullptr);
  }
  CAudExtension* root;
  std::vector<float> source;
};

void BM_DeliverBlock16(benchmark::State& state) {
  Fixture f;
  CDXDeviceSet& set = CDXDeviceSet::Get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.DeliverOutputBlock(0, f.source.data(), kFrames * 2, FALSE));
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DeliverBlock16);

// The same samples scaled, rounded, clipped and stored by a plain loop.
void BM_PlainConversion16(benchmark::State& state) {
  std::vector<float> source(kFrames * 2);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(std::sin(0.01 * i) * 1.1);
  std::vector<short> dest(source.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < source.size(); ++i) {
      const long v = std::lrint(source[i] * 32768.0);
      dest[i] = static_cast<short>(std::clamp(v, -32768L, 32767L));
    }
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainConversion16);

}  // namespace
// Four stereo 16-bit device buffers of a pattern.
std::vector<std::vector<std::int16_t>> DeviceBuffers() {
  std::vector<std::vector<std::int16_t>> buffers(4, std::vector<std::int16_t>(kFrames * 2));
  for (auto& b : buffers) {
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int16_t>(i * 37);
  }
  return buffers;
}

// Four stereo 16-bit device buffers into eight float ports.
void BM_JackMove8Ports(benchmark::State& state) {
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  std::vector<std::vector<std::int16_t>> buffers = DeviceBuffers();
  std::vector<std::vector<float>> ports(8, std::vector<float>(kFrames));
  for (auto _ : state) {
    for (int d = 0; d < 4; ++d) {
      kv::media::MoveToPorts(reinterpret_cast<const BYTE*>(buffers[d].data()), format, kFrames, ports[2 * d].data(),
                             ports[2 * d + 1].data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames * 8);
}
BENCHMARK(BM_JackMove8Ports);

void BM_PlainDeinterleave8Ports(benchmark::State& state) {
  std::vector<std::vector<std::int16_t>> buffers = DeviceBuffers();
  std::vector<std::vector<float>> ports(8, std::vector<float>(kFrames));
  for (auto _ : state) {
    for (int d = 0; d < 4; ++d) {
      const std::int16_t* s = buffers[d].data();
      float* l = ports[2 * d].data();
      float* r = ports[2 * d + 1].data();
      for (LONG i = 0; i < kFrames; ++i) {
        l[i] = static_cast<float>(s[2 * i]) / 32768.0f;
        r[i] = static_cast<float>(s[2 * i + 1]) / 32768.0f;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames * 8);
}
BENCHMARK(BM_PlainDeinterleave8Ports);

BENCHMARK_MAIN();

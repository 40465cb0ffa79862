// Buffers through two stereo pairs of one 4-channel pin of the kernel-streaming core (each pair's
// write into the shared interleaved buffer, the write round, the submission and the completion),
// against a plain loop interleaving the same frames. Five repetitions each, of which the fastest
// counts: other work on the machine only ever slows a run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/coreks.h"
#include "audio/engine/deviceset.h"
#include "bench/best_reporter.h"
#include "platform/media/ks/fakeks.h"

namespace {

constexpr int kBuffers = 10000;
constexpr int kPinBuffers = 4;

// Writes a stereo 16-bit source into channels first, first + 1 of a 4-channel buffer.
void Interleave(const int16_t* source, BYTE* target, int frames, int first) {
  auto* out = reinterpret_cast<int16_t*>(target) + first;
  for (int f = 0; f < frames; ++f) {
    out[4 * f] = source[2 * f];
    out[4 * f + 1] = source[2 * f + 1];
  }
}

struct Rig {
  explicit Rig(int frames) : fake(Cards()), left(2 * frames), right(2 * frames) {
    fake.keepPlayed = false;
    kv::ks::InstallBackend(&fake);
    CDXDeviceSet::SetStreamFigures(0, 48000, 16, frames);
    core = std::make_unique<CCoreKS>();
    core->Initialize();
    for (int p = 0; p < 2; ++p) {
      blocks[p] = core->AllocWaveBuffers(kPinBuffers, 1, static_cast<DWORD>(frames) * 4);
      blocks[p]->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
      opened = core->WaveOutOpen(blocks[p], static_cast<UINT>(p), 0) == MMSYSERR_NOERROR && opened;
    }
    core->WaveOutRestart(blocks[0]);
    for (int i = 0; i < 2 * frames; ++i) {
      left[static_cast<size_t>(i)] = static_cast<int16_t>(i);
      right[static_cast<size_t>(i)] = static_cast<int16_t>(-i);
    }
  }
  ~Rig() {
    for (WaveCoreBlock* b : blocks) {
      core->WaveOutClose(b);
      core->FreeWaveBuffers(b);
    }
    core.reset();
    kv::ks::InstallBackend(nullptr);
  }
  static std::vector<kv::ks::FakeFilterLayout> Cards() {
    kv::ks::FakePinLayout pin;
    pin.ranges.push_back(kv::ks::PcmRange(4, 16, 16, 8000, 48000));
    pin.framing = 4;
    return {kv::ks::FakeFilterLayout{"card", "Card", {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE}, {pin}}};
  }
  kv::ks::FakeKsBackend fake;
  std::unique_ptr<CCoreKS> core;
  WaveCoreBlock* blocks[2] = {};
  std::vector<int16_t> left, right;
  bool opened = true;
};

void BM_KsPairs(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  Rig rig(frames);
  if (!rig.opened) {
    state.SkipWithError("the pairs did not open");
    return;
  }
  for (auto _ : state) {
    for (int n = 0; n < kBuffers; ++n) {
      const int i = n % kPinBuffers;
      for (int p = 0; p < 2; ++p) {
        WaveCoreBlock* b = rig.blocks[p];
        Interleave(p == 0 ? rig.left.data() : rig.right.data(), b->data[i], frames, 2 * p);
        if (rig.core->WaveOutWrite(b, i) != MMSYSERR_NOERROR) state.SkipWithError("write refused");
      }
      rig.fake.Step();
      for (WaveCoreBlock* b : rig.blocks) rig.core->OnWaveOutDone(WOM_DONE, b, nullptr);
    }
    benchmark::DoNotOptimize(rig.blocks[0]->data[0][0]);
  }
  if (rig.fake.pins.empty() || rig.fake.pins[0].bytesDone == 0) state.SkipWithError("nothing played");
}
BENCHMARK(BM_KsPairs)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_PlainInterleave(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  std::vector<int16_t> left(2 * static_cast<size_t>(frames), 1), right(2 * static_cast<size_t>(frames), 2);
  std::vector<BYTE> buffers(static_cast<size_t>(kPinBuffers) * frames * 8);
  for (auto _ : state) {
    for (int n = 0; n < kBuffers; ++n) {
      BYTE* target = buffers.data() + static_cast<size_t>(n % kPinBuffers) * frames * 8;
      Interleave(left.data(), target, frames, 0);
      Interleave(right.data(), target, frames, 2);
    }
    benchmark::DoNotOptimize(buffers[0]);
  }
}
BENCHMARK(BM_PlainInterleave)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* frames : {"64", "1024"})
    std::printf("%d buffers of %s frames, two pairs of one pin / plain interleave: %.2f (at most 1.5)\n", kBuffers,
                frames,
                reporter.Ratio(std::string("BM_KsPairs/") + frames, std::string("BM_PlainInterleave/") + frames));
  benchmark::Shutdown();
  return 0;
}

// The sample kernels on 4096-frame blocks: the engine's kernel (at the best level the processor
// has), the scalar reference, and a hand-written AVX2 version of the same operation. Before any
// timing, the three are run once on the same input and must give the same bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/mix/floatmix.h"
#include "audio/mix/kernellevel.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/wavemix.h"
#include "handwritten.h"

namespace {

constexpr int kFrames = 4096;
constexpr int kVoices = 32;

struct Inputs {
  std::vector<std::int16_t> i16 = std::vector<std::int16_t>(2 * kFrames);
  std::vector<std::int32_t> i32 = std::vector<std::int32_t>(2 * kFrames);
  std::vector<float> f32 = std::vector<float>(2 * kFrames);
  std::vector<float> dest = std::vector<float>(2 * kFrames);
  std::vector<std::uint8_t> voices;
  std::vector<DWORD> gains = std::vector<DWORD>(kVoices);
  Inputs() {
    std::uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 2 * kFrames; ++i) {
      i16[i] = static_cast<std::int16_t>(next() >> 16);
      i32[i] = static_cast<std::int32_t>(next());
      f32[i] = static_cast<float>(static_cast<std::int32_t>(next())) * (1.3f / 2147483648.0f);
      dest[i] = static_cast<float>(static_cast<std::int32_t>(next())) * (0.5f / 2147483648.0f);
    }
    voices.resize(static_cast<std::size_t>(kVoices) * kFrames * 4);
    for (auto& b : voices) b = static_cast<std::uint8_t>(next() >> 24);
    for (auto& g : gains) g = ((80u + (next() >> 28)) << 16) | (80u + (next() >> 27));
  }
};

const Inputs& In() {
  static const Inputs inputs;
  return inputs;
}

// One operation in three forms. Each form writes into the buffer it is given.
struct Op {
  std::string name;
  std::function<void(std::vector<std::uint8_t>&)> prepare;  // the initial output
  std::function<void(std::vector<std::uint8_t>&)> engine;
  std::function<void(std::vector<std::uint8_t>&)> hand;
};

std::vector<std::uint8_t> AsBytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::vector<std::uint8_t>(b, b + n);
}

struct MixCase {
  const char* name;
  int width, channels;
  bool ramp;
};

Op MixOp(const MixCase& c) {
  Op op;
  op.name = std::string("MixIntoFloatBuf/") + c.name;
  const std::size_t floats = static_cast<std::size_t>(kFrames) * c.channels;
  op.prepare = [floats](std::vector<std::uint8_t>& out) { out = AsBytes(In().dest.data(), floats * 4); };
  const double g0 = 0.7 / 32768, g1 = -0.4 / 32768;
  const double slope[2] = {c.ramp ? 1e-9 : 0.0, c.ramp ? -2e-9 : 0.0};
  const double curve[2] = {c.ramp ? 1e-13 : 0.0, c.ramp ? 3e-13 : 0.0};
  const void* src = c.width == 2 ? static_cast<const void*>(In().i16.data()) : static_cast<const void*>(In().f32.data());
  op.engine = [=](std::vector<std::uint8_t>& out) {
    FloatMixParams p;
    p.destination = reinterpret_cast<float*>(out.data());
    p.source = src;
    p.frames = kFrames;
    p.gain[0] = g0;
    p.gain[1] = g1;
    for (int k = 0; k < 2; ++k) {
      p.slope[k] = slope[k];
      p.curve[k] = curve[k];
    }
    MixIntoFloatBuf(p, c.width, c.channels, c.channels, 1, nullptr);
    benchmark::DoNotOptimize(p.gain[0]);
  };
  op.hand = [=](std::vector<std::uint8_t>& out) {
    auto* d = reinterpret_cast<float*>(out.data());
    const auto* s16 = static_cast<const std::int16_t*>(src);
    const auto* sf = static_cast<const float*>(src);
    double g[2] = {g0, g1};
    if (!c.ramp) {
      if (c.channels == 1) c.width == 2 ? handwritten::Mono16(d, s16, kFrames, g0) : handwritten::MonoFloat(d, sf, kFrames, g0);
      else c.width == 2 ? handwritten::Stereo16(d, s16, kFrames, g0, g1) : handwritten::StereoFloat(d, sf, kFrames, g0, g1);
    } else if (c.channels == 1) {
      c.width == 2 ? handwritten::Mono16Ramp(d, s16, kFrames, g, slope, curve) : handwritten::MonoFloatRamp(d, sf, kFrames, g, slope, curve);
    } else {
      c.width == 2 ? handwritten::Stereo16Ramp(d, s16, kFrames, g, slope, curve) : handwritten::StereoFloatRamp(d, sf, kFrames, g, slope, curve);
    }
    benchmark::DoNotOptimize(g[0]);
  };
  return op;
}

std::vector<Op> MakeOps() {
  std::vector<Op> ops;
  const MixCase mixes[] = {{"16-bit mono", 2, 1, false},  {"16-bit stereo", 2, 2, false}, {"float mono", 4, 1, false},
                           {"float stereo", 4, 2, false}, {"16-bit mono ramp", 2, 1, true}, {"16-bit stereo ramp", 2, 2, true},
                           {"float mono ramp", 4, 1, true}, {"float stereo ramp", 4, 2, true}};
  for (const MixCase& c : mixes) ops.push_back(MixOp(c));

  const int n = 2 * kFrames;  // stereo blocks
  auto floats = [n](std::vector<std::uint8_t>& out) { out.assign(static_cast<std::size_t>(n) * 4, 0); };
  auto shorts = [n](std::vector<std::uint8_t>& out) { out.assign(static_cast<std::size_t>(n) * 2, 0); };
  ops.push_back({"CopyInt16ToFloat", floats,
                 [n](std::vector<std::uint8_t>& o) {
                   CopyInt16ToFloat(reinterpret_cast<float*>(o.data()), const_cast<std::int16_t*>(In().i16.data()), n, 1.0 / 32768);
                 },
                 [n](std::vector<std::uint8_t>& o) { handwritten::Int16ToFloat(reinterpret_cast<float*>(o.data()), In().i16.data(), n, 1.0 / 32768); }});
  ops.push_back({"CopyInt32ToFloat", floats,
                 [n](std::vector<std::uint8_t>& o) {
                   CopyInt32ToFloat(reinterpret_cast<float*>(o.data()), const_cast<std::int32_t*>(In().i32.data()), n, 1.0 / 2147483648.0);
                 },
                 [n](std::vector<std::uint8_t>& o) {
                   handwritten::Int32ToFloat(reinterpret_cast<float*>(o.data()), In().i32.data(), n, 1.0 / 2147483648.0);
                 }});
  // Packed 24-bit, with four spare bytes after the block for the hand-written version's whole
  // sixteen-byte loads and stores (compared over the block only).
  static const std::vector<std::uint8_t> packed = [n] {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(n) * 3 + 4);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(In().i32[i % In().i32.size()] >> 8);
    return b;
  }();
  ops.push_back({"CopyInt24ToFloat", floats,
                 [n](std::vector<std::uint8_t>& o) {
                   CopyInt24ToFloat(reinterpret_cast<float*>(o.data()), const_cast<std::uint8_t*>(packed.data()), n, 1.0 / 8388608);
                 },
                 [n](std::vector<std::uint8_t>& o) { handwritten::Int24ToFloat(reinterpret_cast<float*>(o.data()), packed.data(), n, 1.0 / 8388608); }});
  auto packedOut = [n](std::vector<std::uint8_t>& out) { out.assign(static_cast<std::size_t>(n) * 3 + 4, 0); };
  ops.push_back({"CopyFloatToInt24Clip", packedOut,
                 [n](std::vector<std::uint8_t>& o) {
                   CopyFloatToInt24Clip(reinterpret_cast<LONG*>(o.data()), const_cast<float*>(In().f32.data()), n, 8388608.0, 2, 6);
                 },
                 [n](std::vector<std::uint8_t>& o) { handwritten::FloatToInt24Clip(o.data(), In().f32.data(), n, 8388608.0); }});
  ops.push_back({"CopyFloatToInt16Clip", shorts,
                 [n](std::vector<std::uint8_t>& o) {
                   CopyFloatToInt16Clip(reinterpret_cast<short*>(o.data()), const_cast<float*>(In().f32.data()), n, 32768.0, 2, 4);
                 },
                 [n](std::vector<std::uint8_t>& o) { handwritten::FloatToInt16Clip(reinterpret_cast<std::int16_t*>(o.data()), In().f32.data(), n, 32768.0); }});
  ops.push_back({"CopyFloatToInt32Clip", floats,
                 [n](std::vector<std::uint8_t>& o) {
                   CopyFloatToInt32Clip(reinterpret_cast<LONG*>(o.data()), const_cast<float*>(In().f32.data()), n, 8388608.0, 2, 8);
                 },
                 [n](std::vector<std::uint8_t>& o) {
                   handwritten::FloatToInt32Clip24(reinterpret_cast<std::int32_t*>(o.data()), In().f32.data(), n, 8388608.0);
                 }});

  ops.push_back({"WaveMix_Stereo/32 voices",
                 [](std::vector<std::uint8_t>& out) { out.assign(static_cast<std::size_t>(kFrames) * 4, 0); },
                 [](std::vector<std::uint8_t>& o) {
                   WaveMix mix{};
                   mix.frames = kFrames;
                   mix.voiceStride = kFrames * 4;
                   mix.source = const_cast<std::uint8_t*>(In().voices.data()) + (kVoices - 1) * kFrames * 4 + (kFrames - 1) * 4;
                   mix.destination = o.data();
                   mix.voices = kVoices;
                   mix.gains = In().gains.data();
                   WaveMix_Stereo(&mix);
                 },
                 [](std::vector<std::uint8_t>& o) {
                   int lm[kVoices], ls[kVoices], rm[kVoices], rs[kVoices];
                   for (int v = 0; v < kVoices; ++v) {
                     const WaveMixGainStep l = WaveMix_GainStep(static_cast<int>(In().gains[v] >> 16));
                     const WaveMixGainStep r = WaveMix_GainStep(static_cast<int>(In().gains[v] & 0xFFFF));
                     lm[v] = l.multiplier;
                     ls[v] = l.shift;
                     rm[v] = r.multiplier;
                     rs[v] = r.shift;
                   }
                   handwritten::MixVoices(reinterpret_cast<std::int16_t*>(o.data()), In().voices.data(), kVoices, kFrames * 4,
                                          kFrames, lm, ls, rm, rs);
                 }});
  return ops;
}

// The engine form at the scalar level.
void RunScalar(const Op& op, std::vector<std::uint8_t>& out) {
  const kvaudio::KernelLevel best = kvaudio::GetKernelLevel();
  kvaudio::SetKernelLevel(kvaudio::KernelLevel::kScalar);
  op.engine(out);
  kvaudio::SetKernelLevel(best);
}

bool SameBits(const Op& op) {
  std::vector<std::uint8_t> engine, scalar, hand;
  op.prepare(engine);
  op.prepare(scalar);
  op.prepare(hand);
  op.engine(engine);
  RunScalar(op, scalar);
  op.hand(hand);
  if (engine != scalar || engine != hand) {
    std::fprintf(stderr, "%s: the engine, scalar and hand-written forms differ (%s)\n", op.name.c_str(),
                 engine != scalar ? "engine vs scalar" : "engine vs hand-written");
    return false;
  }
  return true;
}

void Time(benchmark::State& state, const Op& op, int form) {
  std::vector<std::uint8_t> out;
  op.prepare(out);
  const kvaudio::KernelLevel best = kvaudio::BestKernelLevel();
  if (form == 1) kvaudio::SetKernelLevel(kvaudio::KernelLevel::kScalar);
  for (auto _ : state) {
    if (form == 2)
      op.hand(out);
    else
      op.engine(out);
    benchmark::ClobberMemory();
  }
  kvaudio::SetKernelLevel(best);
  state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  if (!handwritten::Available()) {
    std::fprintf(stderr, "the hand-written yardstick needs AVX2\n");
    return 1;
  }
  static const std::vector<Op> ops = MakeOps();
  bool same = true;
  for (const Op& op : ops) same = SameBits(op) && same;
  if (!same) return 1;
  for (const Op& op : ops) {
    benchmark::RegisterBenchmark((op.name + "/engine").c_str(), [&op](benchmark::State& s) { Time(s, op, 0); });
    benchmark::RegisterBenchmark((op.name + "/scalar").c_str(), [&op](benchmark::State& s) { Time(s, op, 1); });
    benchmark::RegisterBenchmark((op.name + "/hand-written").c_str(), [&op](benchmark::State& s) { Time(s, op, 2); });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

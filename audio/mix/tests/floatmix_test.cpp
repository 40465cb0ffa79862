#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/inifile.h"
#include "audio/mix/floatmix.h"
#include "audio/mix/samplebits.h"
#include "golden.h"

namespace {

using kvgolden::Bits;

const kvgolden::GoldenFile& Golden() {
  static const kvgolden::GoldenFile file(std::string(KV_GOLDEN_DIR) + "/kernels.golden");
  return file;
}

void SetGains(FloatMixParams& p, const std::vector<double>& six) {
  for (int c = 0; c < 2; ++c) {
    p.gain[c] = six[c];
    p.slope[c] = six[2 + c];
    p.curve[c] = six[4 + c];
  }
}

// Every member of the table, every frame count 1..17, sources and destinations at addresses
// off the vector alignment: the formula's bits, the gains of the next frame written back, and
// nothing outside the block touched.
TEST(FloatMixTest, EveryKernelMatchesTheFormulaAtEveryCountAndOffset) {
  kvgolden::ForEachKernelLevel([&] {
    const auto in16 = Golden().Ints("fm.in16");
    const auto in24 = Golden().Ints("fm.in24");
    const auto inf = Golden().Floats("fm.inf");
    const auto dest = Golden().Floats("fm.dest");
    const struct {
      int bits, sc, dc;
    } layouts[] = {{16, 1, 1}, {16, 1, 2}, {16, 2, 1}, {16, 2, 2}, {24, 1, 1},
                   {32, 1, 1}, {32, 1, 2}, {32, 2, 1}, {32, 2, 2}};
    for (const auto& l : layouts) {
      for (int overwrite = 0; overwrite < 2; ++overwrite) {
        for (int ramp = 0; ramp < 2; ++ramp) {
          const std::string key = "fm.k" + std::to_string(l.bits) + "." + std::to_string(l.sc) + std::to_string(l.dc) +
                                  "." + std::to_string(overwrite) + std::to_string(ramp);
          const auto want = Golden().Floats(key + ".out");
          const auto gainsAfter = Golden().Doubles(key + ".gains");
          const auto six = Golden().Doubles(ramp ? "fm.gains.ramp" : "fm.gains.const");
          const FloatMixKernel kernel = GetFloatMixKernel(l.bits, l.sc, l.dc, overwrite, ramp);
          ASSERT_NE(kernel, nullptr);
          for (int frames = 1; frames <= 17; ++frames) {
            for (int offset : {0, 1, 3}) {
              alignas(32) std::uint8_t src[256];
              alignas(32) float out[48];
              const int bytes = l.bits / 8;
              std::uint8_t* s = src + (bytes == 3 ? offset : offset * bytes);
              for (int i = 0; i < 34; ++i) {
                if (l.bits == 16) kvaudio::Store<std::int16_t>(s + 2 * i, static_cast<std::int16_t>(in16[i]));
                if (l.bits == 24 && i < 17) kvaudio::Write24(s + 3 * i, static_cast<std::int32_t>(in24[i]));
                if (l.bits == 32) kvaudio::Store<float>(s + 4 * i, inf[i]);
              }
              float* d = out + offset;
              for (int i = 0; i < 48; ++i) out[i] = -7.0f;
              std::memcpy(d, dest.data(), 4 * dest.size());
              FloatMixParams p;
              p.source = s;
              p.destination = d;
              p.frames = static_cast<DWORD>(frames);
              SetGains(p, six);
              kernel(p);
              for (int i = 0; i < frames * l.dc; ++i)
                ASSERT_EQ(Bits(d[i]), Bits(want[i])) << key << " frames " << frames << " offset " << offset << " i " << i;
              for (int i = frames * l.dc; i < 34; ++i) ASSERT_EQ(Bits(d[i]), Bits(dest[i])) << key << " beyond the block";
              for (int i = 0; i < offset; ++i) ASSERT_EQ(out[i], -7.0f);
              EXPECT_EQ(p.gain[0], gainsAfter[2 * (frames - 1)]) << key << " " << frames;
              EXPECT_EQ(p.gain[1], gainsAfter[2 * (frames - 1) + 1]) << key << " " << frames;
              EXPECT_EQ(p.slope[0], six[2]) << "slopes are not written back";
              EXPECT_EQ(p.curve[1], six[5]);
            }
          }
        }
      }
    }
  });
}

TEST(FloatMixTest, TableLookupFollowsTheFlagBits) {
  // Channel counts other than 2 count as mono; bit sizes other than 24 and 32 as 16-bit.
  EXPECT_EQ(GetFloatMixKernel(16, 1, 1, 1, 0), GetFloatMixKernel(8, 0, 3, 1, 0));
  EXPECT_EQ(GetFloatMixKernel(32, 2, 2, 0, 1), GetFloatMixKernel(32, 2, 2, 0, 7));
  EXPECT_EQ(GetFloatMixKernel(24, 2, 2, 1, 1), GetFloatMixKernel(24, 1, 1, 1, 1));
  EXPECT_NE(GetFloatMixKernel(16, 1, 1, 1, 0), GetFloatMixKernel(16, 1, 1, 0, 0));
  // Stereo into mono: one member serves the constant and the ramp entry.
  EXPECT_EQ(GetFloatMixKernel(16, 2, 1, 1, 0), GetFloatMixKernel(16, 2, 1, 1, 1));
  EXPECT_NE(GetFloatMixKernel(16, 2, 2, 1, 0), GetFloatMixKernel(16, 2, 2, 1, 1));
}

TEST(FloatMixTest, FrontDoorCases) {
  kvgolden::ForEachKernelLevel([&] {
    float scratch[16];
    {  // Stereo into mono: the mean, and the gains come back at full scale.
      const short src[2] = {1000, 3000};
      float d = 5.0f;
      FloatMixParams p;
      p.source = src;
      p.destination = &d;
      p.frames = 1;
      p.gain[0] = p.gain[1] = 1.0;
      MixIntoFloatBuf(p, 2, 2, 1, 0, scratch);
      EXPECT_EQ(d, 2000.0f);
      EXPECT_EQ(p.gain[0], 1.0);
      EXPECT_EQ(p.gain[1], 1.0);
    }
    {  // A ramp from 0 with slope 0.25 over four frames of 1.0.
      const float src[4] = {1, 1, 1, 1};
      float d[4];
      FloatMixParams p;
      p.source = src;
      p.destination = d;
      p.frames = 4;
      p.slope[0] = 0.25;
      MixIntoFloatBuf(p, 4, 1, 1, 0, scratch);
      EXPECT_EQ(d[0], 0.0f);
      EXPECT_EQ(d[1], 0.25f);
      EXPECT_EQ(d[2], 0.5f);
      EXPECT_EQ(d[3], 0.75f);
      EXPECT_EQ(p.gain[0], 1.0);
    }
    {  // Packed 24-bit mono: no scratch, full-scale bytes.
      const std::uint8_t src[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
      float d[2];
      FloatMixParams p;
      p.source = src;
      p.destination = d;
      p.frames = 2;
      p.gain[0] = 0.5;
      MixIntoFloatBuf(p, 3, 1, 1, 0, nullptr);
      EXPECT_EQ(d[0], 8388607 * 0.5f);
      EXPECT_EQ(d[1], -8388608 * 0.5f);
      EXPECT_EQ(p.source, static_cast<const void*>(src));
    }
    {  // Packed 24-bit stereo: through the scratch, which the record then points to.
      std::uint8_t src[12];
      const std::int32_t v[4] = {8388607, -8388608, 100, -1};
      for (int i = 0; i < 4; ++i) kvaudio::Write24(src + 3 * i, v[i]);
      float d[4];
      FloatMixParams p;
      p.source = src;
      p.destination = d;
      p.frames = 2;
      p.gain[0] = 1.0;
      p.gain[1] = -2.0;
      MixIntoFloatBuf(p, 3, 2, 2, 0, scratch);
      EXPECT_EQ(p.source, static_cast<const void*>(scratch));
      EXPECT_EQ(d[0], 8388607.0f);
      EXPECT_EQ(d[1], 16777216.0f);
      EXPECT_EQ(d[2], 100.0f);
      EXPECT_EQ(d[3], 2.0f);
    }
    {  // Stereo into stereo has no cross feed; -32768 at gain 1 is exact.
      const short src[4] = {-32768, 123, 500, -32768};
      float d[4];
      FloatMixParams p;
      p.source = src;
      p.destination = d;
      p.frames = 2;
      p.gain[1] = 1.0;
      MixIntoFloatBuf(p, 2, 2, 2, 0, scratch);
      EXPECT_EQ(d[0], 0.0f);
      EXPECT_EQ(d[1], 123.0f);
      EXPECT_EQ(d[2], 0.0f);
      EXPECT_EQ(d[3], -32768.0f);
    }
  });
}

// Whole blocks of packed 24-bit stereo, overwritten and accumulated, at every kernel level and
// source offset: bit for bit what the same samples give as floats, and nothing past the block.
TEST(FloatMixTest, PackedStereoBlocksMixAsTheirFloats) {
  constexpr int kFrames = 256;
  std::vector<std::uint8_t> packed(kFrames * 6 + 8);
  std::vector<float> asFloats(kFrames * 2);
  std::uint32_t seed = 12345;
  for (int i = 0; i < kFrames * 2; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const auto v = static_cast<std::int32_t>(seed) >> 8;
    asFloats[static_cast<std::size_t>(i)] = static_cast<float>(v);
  }
  const double gains[2] = {0.6117 * std::ldexp(1.0, -23), -1.3 * std::ldexp(1.0, -23)};
  kvgolden::ForEachKernelLevel([&] {
    for (int offset : {0, 1, 5}) {
      for (int accumulate : {0, 1}) {
        std::uint8_t* src = packed.data() + offset;
        for (int i = 0; i < kFrames * 2; ++i)
          kvaudio::Write24(src + 3 * i, static_cast<std::int32_t>(asFloats[static_cast<std::size_t>(i)]));
        std::vector<float> want(kFrames * 2 + 4, 0.25f), got(kFrames * 2 + 4, 0.25f);
        std::vector<float> scratch(kFrames * 2 + 4);
        FloatMixParams p;
        p.gain[0] = gains[0];
        p.gain[1] = gains[1];
        p.frames = kFrames;
        FloatMixParams q = p;
        p.source = asFloats.data();
        p.destination = want.data();
        MixIntoFloatBuf(p, 4, 2, 2, accumulate, nullptr);
        q.source = src;
        q.destination = got.data();
        MixIntoFloatBuf(q, 3, 2, 2, accumulate, scratch.data());
        ASSERT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0)
            << "offset " << offset << " accumulate " << accumulate;
      }
    }
  });
}

TEST(FloatMixTest, SilentGainsZeroFillOrLeaveWithoutReadingTheSource) {
  const int method = theAudCfg.m_nZeroFillMethod;
  theAudCfg.m_nZeroFillMethod = 0;
  float d[6] = {1, 2, 3, 4, 5, 6};
  FloatMixParams p;
  p.source = reinterpret_cast<const void*>(std::uintptr_t{16});  // never read
  p.destination = d;
  p.frames = 3;
  MixIntoFloatBuf(p, 3, 2, 2, 1, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i], static_cast<float>(i + 1));
  MixIntoFloatBuf(p, 3, 2, 2, 0, nullptr);
  for (float x : d) EXPECT_EQ(Bits(x), 0u);
  EXPECT_EQ(p.source, reinterpret_cast<const void*>(std::uintptr_t{16}));
  // 0 frames: nothing at all.
  float keep = 9.0f;
  p.destination = &keep;
  p.frames = 0;
  p.gain[0] = 1.0;
  MixIntoFloatBuf(p, 2, 1, 1, 0, nullptr);
  EXPECT_EQ(keep, 9.0f);
  theAudCfg.m_nZeroFillMethod = method;
}

TEST(FloatMixTest, AverageStereo) {
  float f[8] = {1.0f, -1.0f, 0.5f, 0.25f, 3e38f, 3e38f, 1e-45f, 0.0f};
  AverageStereoFloat(f, 4);
  const float want[8] = {0.0f, 0.0f, 0.375f, 0.375f, 3e38f, 3e38f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], want[i]) << i;
  float untouched[2] = {1.0f, 2.0f};
  AverageStereoFloat(untouched, 0);
  AverageStereoFloat(untouched, -1);
  EXPECT_EQ(untouched[1], 2.0f);
}

FloatMixParams Block(double g0, double g1, DWORD frames) {
  FloatMixParams b;
  static float dest[8192];
  static short src[8192];
  b.destination = dest;
  b.source = src;
  b.frames = frames;
  b.gain[0] = g0;
  b.gain[1] = g1;
  b.sourceWidth = 2;
  b.sourceChannels = 2;
  b.destinationChannels = 2;
  return b;
}

TEST(FloatMixTest, DezipperRamps) {
  const struct {
    double prev0, prev1, new0, new1;
    DWORD frames;
    DWORD length;
  } cases[] = {
      {1.0, 1.0, 0.5, 0.5, 1000, 264},  // one millisecond a decibel at 44100
      {1.0, 1.0, 2.0, 2.0, 1000, 264},
      {1.0, 1.0, 0.5, 0.5, 100, 100},   // capped by the block, which is left empty
      {0.0, 0.0, 1.0, 1.0, 4000, 4000}, // from silence: the epsilon, a long ramp, capped
      {1.0, 1.0, 0.0, 0.0, 1000, 0},    // toward silence the gains jump
      {1.0, 1.0, 0.5, 1.0, 1000, 0},    // one channel unchanged: r is 1
      {0.5, 0.5, 0.5 + 1e-8, 0.5, 1000, 0},
  };
  for (const auto& c : cases) {
    FloatMixParams block = Block(c.new0, c.new1, c.frames);
    const FloatMixParams before = block;
    const FloatMixParams seg = MakeDezipperRamp(block, c.prev0, c.prev1, 44100);
    EXPECT_EQ(seg.frames, c.length) << c.prev0 << "->" << c.new0;
    EXPECT_EQ(block.frames, c.frames - c.length);
    EXPECT_EQ(block.destination, before.destination + 2 * c.length);
    EXPECT_EQ(static_cast<const std::uint8_t*>(block.source), static_cast<const std::uint8_t*>(before.source) + 4 * c.length);
    EXPECT_EQ(block.gain[0], c.new0);
    EXPECT_EQ(seg.destination, before.destination);
    if (c.length) {
      EXPECT_EQ(seg.gain[0], c.prev0);
      EXPECT_EQ(seg.slope[0], (c.new0 - c.prev0) / c.length);
      EXPECT_EQ(seg.slope[1], (c.new1 - c.prev1) / c.length);
      EXPECT_EQ(seg.curve[0], 0.0);
    }
  }
  // A block that already ramps gets no segment.
  FloatMixParams ramping = Block(0.5, 0.5, 1000);
  ramping.slope[1] = 0.001;
  EXPECT_EQ(MakeDezipperRamp(ramping, 1.0, 1.0, 44100).frames, 0u);
  EXPECT_EQ(ramping.frames, 1000u);
}

}  // namespace

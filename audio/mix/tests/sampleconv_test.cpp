#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/base/inifile.h"
#include "audio/mix/dither.h"
#include "audio/mix/samplebits.h"
#include "audio/mix/sampleconv.h"
#include "golden.h"

namespace {

using kvgolden::Bits;
using kvgolden::GoldenFile;

const GoldenFile& Golden() {
  static const GoldenFile file(std::string(KV_GOLDEN_DIR) + "/kernels.golden");
  return file;
}

constexpr std::uint8_t kGuard = 0xA5;

// A byte buffer whose data starts `offset` bytes after a 32-byte aligned start, with guard
// bytes everywhere else.
struct Buffer {
  alignas(32) std::uint8_t bytes[512];
  int offset;
  explicit Buffer(int off) : offset(off) { std::memset(bytes, kGuard, sizeof bytes); }
  std::uint8_t* data() { return bytes + offset; }
  bool GuardFrom(int from) const {
    for (int i = offset + from; i < static_cast<int>(sizeof bytes); ++i)
      if (bytes[i] != kGuard) return false;
    for (int i = 0; i < offset; ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
};

void PutInts(std::uint8_t* at, const std::vector<std::int64_t>& values, int bytes) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto v = static_cast<std::int32_t>(values[i]);
    if (bytes == 3)
      kvaudio::Write24(at + 3 * i, v);
    else if (bytes == 2)
      kvaudio::Store<std::int16_t>(at + 2 * i, static_cast<std::int16_t>(v));
    else
      kvaudio::Store<std::int32_t>(at + 4 * i, v);
  }
}

std::int32_t GetInt(const std::uint8_t* at, int i, int bytes) {
  if (bytes == 3) return kvaudio::Read24(at + 3 * i);
  if (bytes == 2) return kvaudio::Load<std::int16_t>(at + 2 * i);
  return kvaudio::Load<std::int32_t>(at + 4 * i);
}

using ToFloat = void (*)(float*, void*, int, double);

// Every count 1..17 at every byte offset in a word: the count rounded up to four samples is
// written with the formula's bits, nothing else.
TEST(SampleConversionTest, IntegerToFloatMatchesTheFormulaAtEveryCountAndOffset) {
  kvgolden::ForEachKernelLevel([&] {
    const struct {
      const char* name;
      ToFloat fn;
      int bytes;
      bool sum;
    } kernels[] = {
        {"copy16", CopyInt16ToFloat, 2, false}, {"sum16", SumInt16ToFloat, 2, true},
        {"copy24", CopyInt24ToFloat, 3, false}, {"sum24", SumInt24ToFloat, 3, true},
        {"copy32", CopyInt32ToFloat, 4, false}, {"sum32", SumInt32ToFloat, 4, true},
    };
    const std::vector<float> dest = Golden().Floats("in.dest");
    for (const auto& k : kernels) {
      const auto input = Golden().Ints(std::string("in.i") + std::to_string(k.bytes == 3 ? 24 : 8 * k.bytes));
      for (const char* tag : {"a", "b"}) {
        const double scale = Golden().Doubles(std::string("scale.") + tag)[0];
        const std::vector<float> want = Golden().Floats(std::string(k.name) + "." + tag);
        for (int n = 1; n <= 17; ++n) {
          for (int offset : {0, 4, 8, 12}) {
            Buffer src(offset), out(offset);
            PutInts(src.data(), input, k.bytes);
            std::memcpy(out.data(), dest.data(), 4 * dest.size());
            k.fn(reinterpret_cast<float*>(out.data()), src.data(), n, scale);
            const int rounded = kvaudio::RoundUp4(n);
            for (int i = 0; i < rounded; ++i)
              ASSERT_EQ(Bits(kvaudio::Load<float>(out.data() + 4 * i)), Bits(want[i])) << k.name << tag << " n=" << n << " i=" << i;
            for (int i = rounded; i < 20; ++i)
              ASSERT_EQ(Bits(kvaudio::Load<float>(out.data() + 4 * i)), Bits(dest[i])) << k.name << " n=" << n;
            ASSERT_TRUE(out.GuardFrom(80)) << k.name;
          }
        }
      }
    }
  });
}

TEST(SampleConversionTest, FloatToIntegerMatchesTheFormulaAtEveryCountAndOffset) {
  kvgolden::ForEachKernelLevel([&] {
    const std::vector<float> input = Golden().Floats("in.float");
    const struct {
      const char* name;
      int bytes;
      std::function<void(void*, float*, int, double)> fn;
      bool exact;  // count not rounded up
    } kernels[] = {
        {"wrap16", 2, [](void* d, float* s, int n, double k) { CopyFloatToInt16Wrap(static_cast<short*>(d), s, n, k); }, false},
        {"wrap24", 3, [](void* d, float* s, int n, double k) { CopyFloatToInt24Wrap(static_cast<LONG*>(d), s, n, k); }, false},
        {"wrap32", 4, [](void* d, float* s, int n, double k) { CopyFloatToInt32Wrap(static_cast<LONG*>(d), s, n, k); }, false},
        {"clip16", 2, [](void* d, float* s, int n, double k) { CopyFloatToInt16Clip(static_cast<short*>(d), s, n, k, 1, 2); }, true},
        {"clip24", 3, [](void* d, float* s, int n, double k) { CopyFloatToInt24Clip(static_cast<LONG*>(d), s, n, k, 1, 3); }, false},
        {"clip24", 3, [](void* d, float* s, int n, double k) { CopyFloatToInt24Clip(static_cast<LONG*>(d), s, n, k, 2, 6); }, false},
        {"clip16", 2, [](void* d, float* s, int n, double k) { CopyFloatToInt16Clip(static_cast<short*>(d), s, n, k, 2, 4); }, true},
    };
    for (const auto& k : kernels) {
      for (const char* tag : {"a", "b", "c"}) {
        const double scale = Golden().Doubles(std::string("oscale.") + tag)[0];
        const auto want = Golden().Ints(std::string(k.name) + "." + tag);
        for (int n = 1; n <= 17; ++n) {
          for (int offset : {0, 4, 8}) {
            Buffer src(offset), out(offset + 4);
            std::memcpy(src.data(), input.data(), 4 * input.size());
            k.fn(out.data(), reinterpret_cast<float*>(src.data()), n, scale);
            const int written = k.exact ? n : kvaudio::RoundUp4(n);
            for (int i = 0; i < written; ++i)
              ASSERT_EQ(GetInt(out.data(), i, k.bytes), want[i]) << k.name << tag << " n=" << n << " i=" << i;
            ASSERT_TRUE(out.GuardFrom(written * k.bytes)) << k.name << tag << " n=" << n;
          }
        }
      }
    }
    // And the 32-bit clip: the 24-bit range.
    const auto clipped = Golden().Ints("clip24.c");
    std::vector<LONG> out(17);
    std::vector<float> src(input.begin(), input.end());
    CopyFloatToInt32Clip(out.data(), src.data(), 17, Golden().Doubles("oscale.c")[0], 1, 4);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(out[i], clipped[i]) << i;
  });
}

TEST(SampleConversionTest, ClippingRoundingAndWrappingAtTheBounds) {
  kvgolden::ForEachKernelLevel([&] {
    struct Case {
      float value;
      double scale;
      LONG clip16, clip24, clip32;
    } cases[] = {
        {1.5f, 32768.0, 32767, 49152, 49152},
        {-2.0f, 32768.0, -32768, -65536, -65536},
        {1.0f, 8388608.0, 32767, 8388607, 8388607},
        {300.0f, 8388608.0, 32767, 8388607, 8388607},
        {-300.0f, 8388608.0, -32768, -8388608, -8388608},
        {0.5f, 1.0, 0, 0, 0},
        {1.5f, 1.0, 2, 2, 2},
        {-2.5f, 1.0, -2, -2, -2},
    };
    for (const Case& c : cases) {
      float src[4] = {c.value, c.value, c.value, c.value};
      short s16[4];
      LONG s32[4], packed[3];
      CopyFloatToInt16Clip(s16, src, 1, c.scale, 1, 2);
      CopyFloatToInt24Clip(packed, src, 1, c.scale, 1, 3);
      CopyFloatToInt32Clip(s32, src, 1, c.scale, 1, 4);
      EXPECT_EQ(s16[0], c.clip16) << c.value;
      EXPECT_EQ(kvaudio::Read24(packed), c.clip24) << c.value;
      EXPECT_EQ(s32[0], c.clip32) << c.value;
    }
    float big[4] = {40000.0f / 32768.0f, 1e12f, NAN, -0.25f};
    short w16[4];
    LONG w32[4], w24[3];
    CopyFloatToInt16Wrap(w16, big, 4, 32768.0);
    CopyFloatToInt32Wrap(w32, big, 4, 32768.0);
    CopyFloatToInt24Wrap(w24, big, 4, 32768.0);
    EXPECT_EQ(w16[0], -32768);
    EXPECT_EQ(w16[1], -32768);
    EXPECT_EQ(w16[3], -8192);
    EXPECT_EQ(w32[0], 40000);
    EXPECT_EQ(w32[1], INT32_MIN);
    EXPECT_EQ(w32[2], INT32_MIN);
    EXPECT_EQ(kvaudio::Read24(reinterpret_cast<std::uint8_t*>(w24)), 40000);
    EXPECT_EQ(kvaudio::Read24(reinterpret_cast<std::uint8_t*>(w24) + 3), 0);
  });
}

TEST(SampleConversionTest, StridedClipWritesOnePairPerWiderFrame) {
  // Two channels into a six-channel 16-bit buffer (stride 12): channels 2..5 stay.
  float src[8] = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f, 0.0f, 0.125f};
  short dev[24];
  for (int i = 0; i < 24; ++i) dev[i] = static_cast<short>(1000 + i);
  CopyFloatToInt16Clip(dev, src, 8, 32768.0, 2, 12);
  const short want[24] = {16384, -16384, 1002, 1003, 1004, 1005, 8192, -8192, 1008, 1009, 1010, 1011,
                          32767, -32768, 1014, 1015, 1016, 1017, 0, 4096, 1020, 1021, 1022, 1023};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(dev[i], want[i]) << i;
  // Stride 4 with two channels is contiguous.
  short flat[8];
  CopyFloatToInt16Clip(flat, src, 8, 32768.0, 2, 4);
  EXPECT_EQ(flat[2], 8192);
  EXPECT_EQ(flat[7], 4096);
  // 32-bit words in a four-channel buffer (stride 16) and packed 24-bit in a three-channel one
  // (stride 9, frames written in pairs).
  LONG words[16];
  for (LONG& w : words) w = 7;
  CopyFloatToInt32Clip(words, src, 4, 8388608.0, 2, 16);
  EXPECT_EQ(words[0], 4194304);
  EXPECT_EQ(words[1], -4194304);
  EXPECT_EQ(words[2], 7);
  EXPECT_EQ(words[4], 2097152);
  EXPECT_EQ(words[8], 7);
  std::uint8_t packed[40];
  std::memset(packed, 0xEE, sizeof packed);
  CopyFloatToInt24Clip(reinterpret_cast<LONG*>(packed), src, 4, 8388608.0, 2, 9);
  EXPECT_EQ(kvaudio::Read24(packed), 4194304);
  EXPECT_EQ(kvaudio::Read24(packed + 3), -4194304);
  EXPECT_EQ(packed[6], 0xEE);
  EXPECT_EQ(kvaudio::Read24(packed + 9), 2097152);
  EXPECT_EQ(kvaudio::Read24(packed + 12), -2097152);
  EXPECT_EQ(packed[15], 0xEE);
  EXPECT_EQ(packed[18], 0xEE);
}

TEST(SampleConversionTest, InPlaceWideningAndCountZero) {
  kvgolden::ForEachKernelLevel([&] {
    // 16-bit and 24-bit samples become floats in the same memory.
    alignas(16) std::uint8_t mem[64];
    const short samples[12] = {-32768, 32767, 1, -1, 16384, 0, -2, 3, 77, -77, 5, -32767};
    for (int count : {8, 12}) {
      std::memcpy(mem, samples, sizeof samples);
      CopyInt16ToFloat(reinterpret_cast<float*>(mem), mem, count, 1.0 / 32768);
      for (int i = 0; i < count; ++i) EXPECT_EQ(kvaudio::Load<float>(mem + 4 * i), samples[i] / 32768.0f) << count << " " << i;
    }
    for (int i = 0; i < 8; ++i) kvaudio::Write24(mem + 3 * i, samples[i] * 256);
    CopyInt24ToFloat(reinterpret_cast<float*>(mem), mem, 8, 1.0 / 8388608);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kvaudio::Load<float>(mem + 4 * i), samples[i] / 32768.0f) << i;

    std::uint8_t untouched[64];
    std::memset(untouched, 0x5A, sizeof untouched);
    std::uint8_t buf[64];
    std::memcpy(buf, untouched, sizeof buf);
    auto* f = reinterpret_cast<float*>(buf);
    auto* l = reinterpret_cast<LONG*>(buf);
    auto* s = reinterpret_cast<short*>(buf);
    for (int count : {0, -3}) {
      CopyInt16ToFloat(f, buf + 32, count, 1.0);
      SumInt24ToFloat(f, buf + 32, count, 1.0);
      CopyInt32ToFloat(f, buf + 32, count, 1.0);
      CopyFloatToInt16Wrap(s, f, count, 1.0);
      CopyFloatToInt24Wrap(l, f, count, 1.0);
      CopyFloatToInt32Wrap(l, f, count, 1.0);
      CopyFloatToInt16Clip(s, f, count, 1.0, 2, 12);
      CopyFloatToInt24Clip(l, f, count, 1.0, 1, 3);
      CopyFloatToInt32Clip(l, f, count, 1.0, 1, 4);
      ZeroFillStereoInt16(s, count, 8);
      ZeroFillStereoInt24(l, count, 8);
      ZeroFillStereoInt32(l, count, 8);
      ExtractStereoInt16(s, s + 8, count, 8);
      ExtractStereoInt24(l, l + 4, count, 8);
      ExtractStereoInt32(l, l + 4, count, 8);
      ZeroFillFloatBuf(f, count);
      AudDither(l, count, 8);
    }
    EXPECT_EQ(std::memcmp(buf, untouched, sizeof buf), 0);
  });
}

TEST(SampleConversionTest, StereoPairsInWiderFrames) {
  for (int width : {2, 3, 4}) {
    const int stride = 5 * width + 1;  // an odd stride: pairs at unaligned addresses
    std::uint8_t dev[4 * 21 + 8];
    for (std::size_t i = 0; i < sizeof dev; ++i) dev[i] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t pairs[4 * 8 + 4];
    std::memset(pairs, 0, sizeof pairs);
    if (width == 2) ExtractStereoInt16(reinterpret_cast<short*>(pairs), reinterpret_cast<short*>(dev), 4, stride);
    if (width == 3) ExtractStereoInt24(reinterpret_cast<LONG*>(pairs), reinterpret_cast<LONG*>(dev), 4, stride);
    if (width == 4) ExtractStereoInt32(reinterpret_cast<LONG*>(pairs), reinterpret_cast<LONG*>(dev), 4, stride);
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(std::memcmp(pairs + 2 * width * f, dev + stride * f, 2 * width), 0) << width << " frame " << f;
    EXPECT_EQ(pairs[8 * width], 0) << width;
    if (width == 2) ZeroFillStereoInt16(reinterpret_cast<short*>(dev), 4, stride);
    if (width == 3) ZeroFillStereoInt24(reinterpret_cast<LONG*>(dev), 4, stride);
    if (width == 4) ZeroFillStereoInt32(reinterpret_cast<LONG*>(dev), 4, stride);
    for (int i = 0; i < static_cast<int>(sizeof dev); ++i) {
      const bool inPair = i < 4 * stride && i % stride < 2 * width;
      EXPECT_EQ(dev[i], inPair ? 0 : static_cast<std::uint8_t>(i + 1)) << width << " byte " << i;
    }
  }
}

class ZeroFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    method_ = theAudCfg.m_nZeroFillMethod;
    level_ = theAudCfg.m_fZeroFillLevel;
  }
  void TearDown() override {
    theAudCfg.m_nZeroFillMethod = method_;
    theAudCfg.m_fZeroFillLevel = level_;
  }
  int method_ = 2;
  float level_ = 1e-15f;
};

TEST_F(ZeroFillTest, PatternsOfEveryMethod) {
  const float v = 1e-6f;
  theAudCfg.m_fZeroFillLevel = v;
  theAudCfg.m_nZeroFillMethod = 2;
  float a[9], b[9];
  ZeroFillFloatBuf(a, 9);
  ZeroFillFloatBuf(b, 9);
  // The sign flips process-wide on every call, so the two calls have opposite signs.
  EXPECT_EQ(a[0], -b[0]);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(std::fabs(a[i]), v);
    EXPECT_EQ(a[i], a[0]);
    EXPECT_EQ(b[i], b[0]);
  }
  // From a known state: the next call after a negative one is positive.
  if (b[0] > 0) ZeroFillFloatBuf(a, 1);
  ZeroFillFloatBuf(a, 3);
  ZeroFillFloatBuf(b, 3);
  EXPECT_EQ(a[0], v);
  EXPECT_EQ(b[0], -v);

  theAudCfg.m_nZeroFillMethod = 3;
  float c[10];
  ZeroFillFloatBuf(c, 10);
  const float want[10] = {v, v, -v, v, -v, v, -v, v, -v, v};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c[i], want[i]) << i;

  theAudCfg.m_nZeroFillMethod = 4;
  float n1[3000];
  ZeroFillFloatBuf(n1, 3000);
  bool varied = false;
  for (int i = 0; i < 3000; ++i) {
    EXPECT_LE(std::fabs(n1[i]), v * 1.0000001f) << i;
    varied |= n1[i] != n1[0];
  }
  EXPECT_TRUE(varied);
  // The table holds 2048 entries and wraps.
  EXPECT_EQ(n1[2048], n1[0]);

  for (int other : {0, 1, 7}) {
    theAudCfg.m_nZeroFillMethod = other;
    float z[5] = {1, 1, 1, 1, 1};
    ZeroFillFloatBuf(z, 5);
    for (float x : z) EXPECT_EQ(Bits(x), 0u) << other;
  }
}

}  // namespace

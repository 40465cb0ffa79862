#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "audio/mix/dither.h"

namespace {

TEST(DitherTest, NoiseStaysWithinHalfAStepAndRepeatsFromTheSameSeed) {
  for (int bits : {8, 16, 24}) {
    std::vector<LONG> first(4096, 0);
    AudDitherInit(17);
    AudDither(first.data(), static_cast<int>(first.size()), bits);
    const std::int64_t half = std::int64_t{1} << (32 - bits - 1);
    LONG low = 0, high = 0;
    for (LONG v : first) {
      ASSERT_GE(v, -half) << bits;
      ASSERT_LT(v, half) << bits;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    EXPECT_LT(low, -half / 2) << "the noise spans the step";
    EXPECT_GT(high, half / 2);
    std::vector<LONG> second(4096, 0);
    AudDitherInit(17);
    AudDither(second.data(), static_cast<int>(second.size()), bits);
    EXPECT_EQ(first, second);
  }
}

TEST(DitherTest, FullScaleSaturatesAndBadArgumentsChangeNothing) {
  std::vector<LONG> loud(512, std::numeric_limits<LONG>::max());
  std::vector<LONG> quiet(512, std::numeric_limits<LONG>::min());
  AudDitherInit(0);
  AudDither(loud.data(), 512, 8);
  AudDither(quiet.data(), 512, 8);
  for (int i = 0; i < 512; ++i) {
    EXPECT_GT(loud[i], std::numeric_limits<LONG>::max() - (1 << 23));
    EXPECT_LT(quiet[i], std::numeric_limits<LONG>::min() + (1 << 23));
  }
  std::vector<LONG> kept(8, 5);
  for (int bits : {0, 32, -1}) AudDither(kept.data(), 8, bits);
  AudDither(nullptr, 8, 16);
  EXPECT_EQ(kept, std::vector<LONG>(8, 5));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/mix/dither.h"

namespace {

std::vector<std::uint32_t> Draw(int count) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint32_t>(AudDitherRand()));
  return out;
}

TEST(DitherTest, FixedSeedRepeatsAndTheRegisterKeepsItsRecurrence) {
  AudDitherInit(1);
  const auto first = Draw(1000);
  AudDitherInit(1);
  const auto second = Draw(1000);
  EXPECT_EQ(first, second);
  // An unseeded init after a build changes nothing: the sequence goes on.
  AudDitherInit(1);
  Draw(10);
  AudDitherInit(0);
  EXPECT_EQ(Draw(5), std::vector<std::uint32_t>(first.begin() + 10, first.begin() + 15));
  // Draw j replaces word j mod 250 by itself XOR word (j + 103) mod 250, so every draw past the
  // first table round is the XOR of the draws 250 and 147 before it.
  for (int j = 400; j < 1000; ++j) ASSERT_EQ(first[j], first[j - 250] ^ first[j - 147]) << j;
}

TEST(DitherTest, NoiseIsUniformOverTheStepAndAddsWithoutSaturation) {
  for (int bits : {1, 4, 8}) {
    AudDitherInit(1);
    std::vector<LONG> values(8192, 0);
    AudDither(values.data(), static_cast<int>(values.size()), bits);
    const LONG half = LONG{1} << (bits - 1);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    EXPECT_EQ(*lo, -half) << bits;
    EXPECT_EQ(*hi, half - 1) << bits;
    // The noise is the masked word: the same draws give the same values.
    AudDitherInit(1);
    for (int i = 0; i < 64; ++i) {
      const auto word = static_cast<std::uint32_t>(AudDitherRand());
      ASSERT_EQ(values[i], static_cast<LONG>(word & ((1u << bits) - 1u)) - half) << bits << " " << i;
    }
  }
  // A plain 32-bit addition: the top of the range wraps.
  AudDitherInit(1);
  std::vector<LONG> loud(256, std::numeric_limits<LONG>::max());
  AudDither(loud.data(), 256, 8);
  EXPECT_TRUE(std::any_of(loud.begin(), loud.end(), [](LONG v) { return v < 0; }));
  // The float form adds the same values times 2^-24.
  AudDitherInit(1);
  std::vector<LONG> ints(64, 0);
  AudDither(ints.data(), 64, 8);
  AudDitherInit(1);
  std::vector<float> floats(64, 0.5f);
  AudDither(floats.data(), 64, 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(floats[i], static_cast<float>(0.5 + ints[i] * 5.960464477539063e-08)) << i;
}

TEST(DitherTest, ZeroOrInvalidBitsChangeNothing) {
  std::vector<LONG> kept(8, 5);
  std::vector<float> keptF(8, 0.25f);
  for (int bits : {0, -1, 33}) {
    AudDither(kept.data(), 8, bits);
    AudDither(keptF.data(), 8, bits);
  }
  EXPECT_EQ(kept, std::vector<LONG>(8, 5));
  EXPECT_EQ(keptF, std::vector<float>(8, 0.25f));
}

}  // namespace

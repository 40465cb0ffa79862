#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/blocklength.h"
#include "audio/engine/deviceset.h"
#include "audio/mix/samplebits.h"
#include "audio/mix/tests/golden.h"

namespace {

using kvgolden::Bits;

const kvgolden::GoldenFile& Golden() {
  static const kvgolden::GoldenFile file(std::string(KV_GOLDEN_DIR) + "/blocklength.golden");
  return file;
}

class BlockLengthTest : public ::testing::Test {
 protected:
  void SetUp() override { CDXDeviceSet::SetScrubbing(FALSE); }
  void TearDown() override { CDXDeviceSet::SetScrubbing(FALSE); }
};

std::vector<short> Run16(std::vector<short> buf, int channels, LONG n, LONG d, int slot = 0) {
  buf.resize(static_cast<std::size_t>(std::max(n, n + d) * channels));
  AdjustBlockLength16(slot, channels, buf.data(), n, d);
  buf.resize(static_cast<std::size_t>((n + d) * channels));
  return buf;
}

TEST_F(BlockLengthTest, MonoRampLengthenedAndShortened) {
  EXPECT_EQ(Run16({0, 100, 200, 300}, 1, 4, 4), (std::vector<short>{0, 50, 100, 150, 200, 250, 300, 300}));
  EXPECT_EQ(Run16({0, 100, 200, 300}, 1, 4, -1), (std::vector<short>{0, 133, 266}));
  EXPECT_EQ(Run16({0, 100, 200, 300}, 1, 4, 0), (std::vector<short>{0, 100, 200, 300}));
  // Truncation toward zero on negative values.
  EXPECT_EQ(Run16({0, -100, -200, -300}, 1, 4, -1), (std::vector<short>{0, -133, -266}));
}

// Runs the adjuster of a representation ("16", "32" or "f") on a golden input and compares the
// m frames with the golden output.
void CheckGolden(const std::string& kind, const std::string& key, int slot) {
  const auto shape = Golden().Ints(key + ".shape");
  const int ch = static_cast<int>(shape[0]);
  const auto n = static_cast<LONG>(shape[1]), d = static_cast<LONG>(shape[2]);
  const std::size_t total = static_cast<std::size_t>((n + d) * ch);
  if (kind == "f") {
    auto buf = Golden().Floats(key + ".in");
    const auto want = Golden().Floats(key + ".out");
    AdjustBlockLengthFloat(slot, ch, buf.data(), n, d);
    for (std::size_t i = 0; i < total; ++i) ASSERT_EQ(Bits(buf[i]), Bits(want[i])) << key << " " << i;
    return;
  }
  const auto in = Golden().Ints(key + ".in");
  const auto want = Golden().Ints(key + ".out");
  std::vector<std::int64_t> got;
  if (kind == "16") {
    std::vector<short> buf(in.begin(), in.end());
    AdjustBlockLength16(slot, ch, buf.data(), n, d);
    got.assign(buf.begin(), buf.end());
  } else {
    std::vector<LONG> buf(in.begin(), in.end());
    AdjustBlockLength32(slot, ch, buf.data(), n, d, 1);
    got.assign(buf.begin(), buf.end());
  }
  for (std::size_t i = 0; i < total; ++i) ASSERT_EQ(got[i], want[i]) << key << " " << i;
}

// Each representation and channel count against the formula, computed from the input samples:
// the growing blocks, produced from the last frame back in place, must not read a frame they
// have already overwritten.
TEST_F(BlockLengthTest, EveryRepresentationMatchesTheFormula) {
  for (const char* kind : {"16", "32", "f"})
    for (int idx = 0; idx < 8; ++idx) CheckGolden(kind, std::string("bl.") + kind + "." + std::to_string(idx), 0);
}

TEST_F(BlockLengthTest, PackedInputComesBackAsLeftJustifiedWords) {
  // Mono packed 24-bit: the ramp in 24-bit units, handed back shifted up by 8; an odd count is
  // widened exactly, not in whole groups past the buffer.
  std::vector<LONG> buf(5, 0x7E7E7E7E);
  auto* bytes = reinterpret_cast<std::uint8_t*>(buf.data());
  const std::int32_t in[3] = {-300, 0, 8388607};
  for (int i = 0; i < 3; ++i) kvaudio::Write24(bytes + 3 * i, in[i]);
  AdjustBlockLength32(0, 1, buf.data(), 3, 2, 0);
  const std::int32_t want[5] = {-300, -120, 1677721, 6710885, 8388607};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(buf[i], static_cast<LONG>(static_cast<std::uint32_t>(want[i]) << 8)) << i;
}

TEST_F(BlockLengthTest, ScrubbingStereoUsesTheSlotHistory) {
  // Two successive blocks through slot 5: the second starts from the history the first left.
  CDXDeviceSet::SetScrubbing(TRUE);
  for (const char* kind : {"16", "32", "f"})
    for (int call = 0; call < 2; ++call) CheckGolden(kind, std::string("bl.") + kind + ".scrub" + std::to_string(call), 5);
}

TEST_F(BlockLengthTest, ScrubbedContentTrailsByTwoFrames) {
  // A constant-rate ramp lengthened by a factor of two: with scrubbing the output is the
  // unscrubbed one two source frames later; slot 200 shares slot 0.
  std::vector<short> ramp;
  for (int f = 0; f < 8; ++f) {
    ramp.push_back(static_cast<short>(1000 * f));
    ramp.push_back(static_cast<short>(-1000 * f));
  }
  // Fill slot 0's history with the frames just before the block: -2000 .. -1000 (L).
  CDXDeviceSet::SetScrubbing(TRUE);
  std::vector<short> lead = {-4000, 4000, -3000, 3000, -2000, 2000, -1000, 1000};
  lead.resize(16);
  AdjustBlockLength16(0, 2, lead.data(), 4, 4);
  const auto scrubbed = Run16(ramp, 2, 8, 8, 200);
  CDXDeviceSet::SetScrubbing(FALSE);
  // The ramp is linear, so the four-point value at t is the linear one: output frame i lies at
  // source position i / 2 - 2.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(scrubbed[2 * i], static_cast<short>(500 * i - 2000)) << i;
    EXPECT_EQ(scrubbed[2 * i + 1], static_cast<short>(2000 - 500 * i)) << i;
  }
}

TEST_F(BlockLengthTest, RefusedBlocksStayUnchanged) {
  CDXDeviceSet::SetScrubbing(TRUE);
  // A scrub block larger than the scratch.
  const LONG n = kBlockLengthScratchFrames;
  std::vector<float> big(static_cast<std::size_t>(2 * (n + 8)), 0.25f);
  big[3] = 0.5f;
  const auto before = big;
  AdjustBlockLengthFloat(1, 2, big.data(), n, 8);
  EXPECT_EQ(big, before);
  std::vector<LONG> packed(static_cast<std::size_t>(2 * (n + 8)), 0x01020304);
  const auto packedBefore = packed;
  AdjustBlockLength32(1, 2, packed.data(), n, 8, 0);
  EXPECT_EQ(packed, packedBefore) << "refused before widening";
  // Blocks without frames before or after.
  std::vector<short> s = {1, 2, 3, 4};
  AdjustBlockLength16(0, 1, s.data(), 4, -4);
  AdjustBlockLength16(0, 1, s.data(), 0, 3);
  AdjustBlockLength16(0, 0, s.data(), 2, 1);
  EXPECT_EQ(s, (std::vector<short>{1, 2, 3, 4}));
}

TEST_F(BlockLengthTest, StereoRoundsThePositionAndHoldsTheLastFrame) {
  // r = 3/4: positions 0, .75, 1.5, 2.25 round to frames 0, 1 (t -.25), 2 (ties to even) and 2:
  // from frame 2 on there is no next frame, so the last frame is held.
  const auto out = Run16({0, 0, 400, -400, 800, -800}, 2, 3, 1);
  EXPECT_EQ(out, (std::vector<short>{0, 0, 300, -300, 800, -800, 800, -800}));
  // r = 5/6 at i = 1: position .833 rounds to frame 1 and reads frame 2, which the in-place
  // order has already overwritten by then; the frame as it was read is used.
  const auto grown = Run16({0, 0, 600, -600, 1200, -1200, 1800, -1800, 2400, -2400}, 2, 5, 1);
  EXPECT_EQ(grown[2], 500);
  EXPECT_EQ(grown[3], -500);
  // Eight channels, shrinking.
  std::vector<short> wide;
  for (int f = 0; f < 4; ++f)
    for (int c = 0; c < 8; ++c) wide.push_back(static_cast<short>(f * 10 + c));
  const auto shrunk = Run16(wide, 8, 4, -2);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(shrunk[c], c);
    EXPECT_EQ(shrunk[8 + c], 20 + c);
  }
}

}  // namespace

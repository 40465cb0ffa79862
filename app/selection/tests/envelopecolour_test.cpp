// The colours envelopes are drawn in, by parameter type and number.
#include <gtest/gtest.h>

#include "app/selection/envelopemanager.h"
#include "app/shell/screencolor.h"
#include "app/shell/valuehelpers.h"

namespace {

TEST(EnvelopeColourTest, KnownParametersAreTheirEntryDarkenedAndOthersGoByTheLastDigit) {
  ResetScreenColorsToDefaults();
  // Volume controller 7 of channel byte 0 shares the gain colour.
  EXPECT_EQ(CEnvelopeManager::GetEnvelopeColor(kv::param::kMidiController, 7), DarkenColor(GetScreenColor(33), 0.15));
  EXPECT_EQ(CEnvelopeManager::GetEnvelopeColor(kv::param::kGainA, 12), DarkenColor(GetScreenColor(33), 0.15));
  EXPECT_EQ(CEnvelopeManager::GetEnvelopeColor(kv::param::kPanC, 9), DarkenColor(GetScreenColor(39), 0.15));
  // Controller 7 on channel 1 matches no row: number 7 + 2^24 ends in 3, row 8, entry 36 as it is.
  EXPECT_EQ(CEnvelopeManager::GetEnvelopeColor(kv::param::kMidiController, 7 + (1 << 24)), GetScreenColor(36));
  EXPECT_EQ(CEnvelopeManager::GetEnvelopeColor(kv::param::kGainC, 20), GetScreenColor(43));
  // A negative number is read unsigned: 0xFFFFFFFF ends in 5, entry 36.
  EXPECT_EQ(CEnvelopeManager::GetEnvelopeColor(kv::param::kPitchWheel, -1), GetScreenColor(36));
}

}  // namespace

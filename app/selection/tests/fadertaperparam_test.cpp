#include <gtest/gtest.h>

#include "app/shell/valuehelpers.h"
#include "app/selection/fadertaperparam.h"

namespace {

TEST(FaderTaperParamTest, OnlyGainTypesUseTheTaper) {
  using namespace kv::param;
  for (const GUID& gain : {kGainA, kGainB, kGainC}) EXPECT_TRUE(IsFaderTaperParam(gain));
  for (const GUID& other : {kPanA, kMidiController, kSwitchA, kPluginContainer, GUID{}}) EXPECT_FALSE(IsFaderTaperParam(other));
}

}  // namespace

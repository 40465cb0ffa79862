#include "app/framework/crunchstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CrunchStringTest, ShortensByCharacters) {
  struct Case {
    const char* source;
    const char* crunched;
  };
  const Case cases[] = {
      {"audio track 1", "AudioTrack1"},
      {"Bass  Line", "Bass Line"},
      {" abc", "Abc"},
      {"xÄy", "Xäy"},
      {"ÄRGER über", "ÄRGERÜber"},
      {"GROSS", "GROSS"},
      {"a_B-c", "A_B-c"},
      {"Ωμέγα ΣΟΣ", "ΩμέγαΣοσ"},
      {"   ", "  "},
      {"", ""},
      // A byte that starts no character passes unchanged and keeps its neighbours intact.
      {"a\xff" "b", "A\xff" "b"},
      {"x\xc3", "X\xc3"},
  };
  for (const Case& c : cases) {
    CCrunchString s(c.source);
    EXPECT_STREQ(s.GetCrunched(), c.crunched) << c.source;
    EXPECT_STREQ(s.GetSource(), c.source);
  }
}

TEST(CrunchStringTest, CountsLiveObjects) {
  const int before = g_nCrunchStrings;
  {
    CCrunchString a("a");
    auto* b = new CCrunchString("b");
    EXPECT_EQ(g_nCrunchStrings, before + 2);
    delete b;
    EXPECT_EQ(g_nCrunchStrings, before + 1);
  }
  EXPECT_EQ(g_nCrunchStrings, before);
}

}  // namespace

// The fader taper, the gain and decibel conversions and the value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "views/console/controls/consoleformat.h"
#include "views/console/controls/quax.h"

namespace {

TEST(ConsoleFormat, TaperBothWaysAndAtItsEnds) {
  struct Case {
    float db, pos;
  };
  // The table's points, a middle of a segment, and both extrapolated ends.
  for (const Case c : {Case{0.0f, 104.0f}, Case{-120.0f, 0.0f}, Case{-25.0f, 46.7f}, Case{30.0f, 122.0f},
                       Case{24.0f, 120.0f}, Case{18.0f, 118.0f}, Case{-5.0f, 91.5f}, Case{-90.0f, 3.2f},
                       Case{-130.0f, -1.0666667f}}) {
    EXPECT_NEAR(DbToTaperPos(c.db), c.pos, 1e-4) << c.db;
    EXPECT_NEAR(TaperPosToDb(c.pos), c.db, 1e-3) << c.pos;
  }
  EXPECT_FLOAT_EQ(TaperPosToDb(104.0f), 0.0f);
  EXPECT_FLOAT_EQ(GainToTaperPos(1.0f), 104.0f);
  EXPECT_NEAR(TaperPosToGain(104.0f), 1.0f, 1e-6);
}

TEST(ConsoleFormat, GainAndDecibels) {
  EXPECT_NEAR(DbToGain(-6.0f), 0.50119f, 1e-5);
  EXPECT_FLOAT_EQ(GainToDb(1.0f), 0.0f);
  EXPECT_NEAR(GainToDb(0.5f), -6.0206f, 1e-4);
  // Nothing that is not a positive gain gives a logarithm.
  for (float g : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) EXPECT_EQ(GainToDb(g), -120.0f) << g;
}

TEST(ConsoleFormat, DecibelTexts) {
  struct Case {
    float db;
    BOOL compact;
    const char* text;
  };
  for (const Case c : {Case{0.0f, TRUE, "0dB"}, Case{0.5f, TRUE, ".5dB"}, Case{-0.5f, TRUE, "-.5dB"},
                       Case{3.0f, TRUE, "3dB"}, Case{3.5f, TRUE, "3.5dB"}, Case{-12.0f, TRUE, "-12dB"},
                       Case{-3.0f, TRUE, "-3dB"}, Case{3.0f, FALSE, "3.0dB"}, Case{-0.5f, FALSE, "-0.5dB"},
                       // Decided on the rounded text: -1 keeps its digit, what rounds to 0 is 0.
                       Case{-1.0f, TRUE, "-1dB"}, Case{0.97f, TRUE, "1dB"}, Case{-0.02f, TRUE, "0dB"}}) {
    CString out;
    FormatDb(out, c.db, c.compact);
    EXPECT_STREQ(out, c.text) << c.db << " " << c.compact;
  }
}

TEST(ConsoleFormat, PanTextsMeasureFromTheCentre) {
  struct Case {
    float value, minimum, maximum;
    const char* text;
  };
  for (const Case c : {Case{0.0f, -1.0f, 1.0f, "  C"}, Case{-0.25f, -1.0f, 1.0f, "-25.00%"},
                       Case{2.0f, -1.0f, 1.0f, "100.00%"}, Case{-1.0f, -1.0f, 1.0f, "-100.00%"},
                       Case{0.5f, -1.0f, 1.0f, "50.00%"}, Case{96.0f, 0.0f, 128.0f, "50.00%"},
                       Case{32.0f, 0.0f, 128.0f, "-50.00%"}, Case{64.0f, 0.0f, 128.0f, "  C"}}) {
    CString out;
    FormatPanPercent(out, c.value, c.minimum, c.maximum);
    EXPECT_STREQ(out, c.text) << c.value << " over " << c.minimum << ".." << c.maximum;
  }
}

class Named final : public IQuaxNamed {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetName(LPWSTR* name) override {
    if (fail) return E_FAIL;
    *name = kv::TaskStrDupUtf8(text);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetId(GUID*) override { return E_NOTIMPL; }
  const char* text = "";
  bool fail = false;
};

TEST(ConsoleFormat, ObjectNamesComeWhole) {
  Named named;
  // Three-byte units throughout: a buffer of the name's length plus one would cut it short.
  named.text = "Kanal \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC Mischpult";
  CString out("old");
  ASSERT_TRUE(FormatObjectName(out, &named));
  EXPECT_STREQ(out, named.text);
  named.fail = true;
  EXPECT_FALSE(FormatObjectName(out, &named));
  EXPECT_STREQ(out, named.text) << "left as it was";
  EXPECT_FALSE(FormatObjectName(out, nullptr));
}

}  // namespace

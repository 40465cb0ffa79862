// The shared value helpers: the fader taper both ways, parameter values and texts by type,
// envelope evaluation with gain scaling, time-value accessors, pointer assignment and the mute bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/framework/appsettings.h"
#include "app/shell/valuehelpers.h"
#include "core/timeserver.h"

namespace {

using namespace kv::param;

std::string Text(float pos, const GUID& type, DWORD subType = 0, const MP_PARAMINFO* info = nullptr,
                 const GUID& container = GUID{}) {
  CString s;
  FormatParamValue(s, pos, info, type, subType, container);
  return s.GetString();
}

MP_PARAMINFO Info(_MP_Type type, float lo, float hi, const char16_t* unit) {
  MP_PARAMINFO info{};
  info.mpType = type;
  info.mpdMinValue = lo;
  info.mpdMaxValue = hi;
  std::memcpy(info.szUnitText, unit, (std::char_traits<char16_t>::length(unit) + 1) * sizeof(char16_t));
  return info;
}

TEST(FaderTaperTest, ForwardTaper) {
  EXPECT_EQ(FaderPosToGain(101.0f / 127.0f), 1.0);
  EXPECT_DOUBLE_EQ(FaderPosToGain(1.0f), 2.0);  // 2^1 through exp and ln 2, within a rounding step
  EXPECT_EQ(FaderPosToGain(0.0f), 0.0);
  EXPECT_EQ(FaderPosToGain(-0.5f), 0.0);
  EXPECT_EQ(GainToFaderPos(1.0f), 101.0f / 127.0f);
  EXPECT_FLOAT_EQ(GainToFaderPos(1.0f), 0.7952756f);
  EXPECT_EQ(GainToFaderPos(4.0f), 1.0f);
  // The inverse follows the forward taper; it switches segments at fixed gains one step below
  // the forward switches, so the steps at the three switches themselves are left out.
  for (int step = 1; step <= 127; ++step) {
    const float pos = static_cast<float>(step) / 127.0f;
    const double gain = FaderPosToGain(pos);
    if (step != 13 && step != 35 && step != 58) {
      EXPECT_NEAR(GainToFaderPos(static_cast<float>(gain)), pos, 1e-5) << step;
    }
    if (step > 1) EXPECT_GT(gain, FaderPosToGain(static_cast<float>(step - 1) / 127.0f)) << step;
  }
}

TEST(ParamValueTest, ValuesByType) {
  struct Row {
    float pos;
    GUID type;
    DWORD sub;
    double value;
  };
  const Row rows[] = {
      {101.0f / 127.0f, kGainA, 0, 1.0}, {1.0f, kGainC, 0, 2.0},      {0.25f, kPanB, 0, 50.0},
      {0.75f, kPanC, 0, 50.0},           {0.5f, kPanA, 0, 0.0},       {-1.0f, kPanA, 0, 100.0},
      {1.0f, kMidiController, 7, 127},   {0.0f, kMidiController, 10, 100.0},
      {0.5f, kSevenBitB, 0, 64},         {1.0f, kFourteenBitA, 0, 16383}, {0.5f, kPitchWheel, 0, 0},
      {0.0f, kSignedOffset, 0, -127},    {1.0f, kSignedOffset, 0, 127}, {2.0f, kSignedOffset, 0, 127},
      {0.5f, kSwitchA, 0, 50.0},         {0.3f, GUID{}, 0, 30.0},
  };
  for (const Row& r : rows) EXPECT_NEAR(ParamPosToValue(r.pos, r.type, r.sub), r.value, 1e-5) << r.pos;
}

TEST(ParamValueTest, TextsByType) {
  const MP_PARAMINFO hz = Info(MPT_FLOAT, 20.0f, 20000.0f, u"Hz");
  const MP_PARAMINFO none = Info(MPT_FLOAT, 0.0f, 1.0f, u"");
  const MP_PARAMINFO flag = Info(MPT_BOOL, 0.0f, 1.0f, u"");
  EXPECT_EQ(Text(101.0f / 127.0f, kGainA), "0  dB");
  EXPECT_EQ(Text(0.0f, kGainB), "-INF");
  EXPECT_EQ(Text(1.0f, kGainC), "6.0  dB");
  EXPECT_EQ(Text(0.25f, kPanA), "50% L");
  EXPECT_EQ(Text(0.5f, kPanA), "0% Z");
  EXPECT_EQ(Text(1.0f, kPanA), "100% R");
  EXPECT_EQ(Text(0.0f, kMidiController, 10), "100% L");
  EXPECT_EQ(Text(1.0f, kMidiController, 7, &hz), "127.0 Hz");
  EXPECT_EQ(Text(1.0f, kMidiController, 7), "127.0");
  EXPECT_EQ(Text(0.5f, kSwitchB), "Ein");
  EXPECT_EQ(Text(0.49f, kSwitchB), "Aus");
  EXPECT_EQ(Text(0.5f, kSwitchA, 0, &hz, kPluginContainer), "10010.0 Hz");
  EXPECT_EQ(Text(0.5f, kGainA, 0, &flag, kPluginContainer), "Ein");
  EXPECT_EQ(Text(0.25f, GUID{}, 0, &none), "25.0");
}

class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::app::ResetSettings();
    server = CreateTimeServer();
    segment = CShapeEvent::Create(server);
    CXTime start(server);
    start.SetSeconds(1.0);
    CXTime length(server);
    length.SetSeconds(2.0);
    segment->SetStart(start);
    segment->SetDuration(length);
    segment->SetCurve(kCurveLinear);
    segment->SetStartValue(GainToFaderPos(0.5f));
    segment->SetEndValue(GainToFaderPos(1.5f));
  }
  void TearDown() override {
    CShapeEvent::Destroy(segment);
    server->Release();
    kv::app::ResetSettings();
  }
  CXTime At(double seconds) {
    CXTime t(server);
    t.SetSeconds(seconds);
    return t;
  }
  CTimeServer* server = nullptr;
  CShapeEvent* segment = nullptr;
};

TEST_F(ShapeTest, GainSegmentsInterpolateInGainWhenScaled) {
  double value = 0.0;
  ASSERT_EQ(EvaluateShapeAt(&value, *segment, At(2.0), true), S_OK);
  const double midPosition = (GainToFaderPos(0.5f) + GainToFaderPos(1.5f)) / 2.0;
  EXPECT_NEAR(value, midPosition, 1e-6);  // not scaled: linear in fader position
  kv::app::Settings().gainShapeScaling = 1;
  ASSERT_EQ(EvaluateShapeAt(&value, *segment, At(2.0), true), S_OK);
  EXPECT_NEAR(value, GainToFaderPos(1.0f), 1e-6);
  ASSERT_EQ(EvaluateShapeAt(&value, *segment, At(2.0), false), S_OK);
  EXPECT_NEAR(value, midPosition, 1e-6);  // only gain segments are scaled
  EXPECT_EQ(EvaluateShapeAt(&value, *segment, At(0.5), true), E_FAIL);
  EXPECT_EQ(value, 0.0);  // a failed evaluation is not converted back
  segment->SetCurve(kCurveJump);
  ASSERT_TRUE(SUCCEEDED(EvaluateShapeAt(&value, *segment, At(2.5), true)));
  EXPECT_NEAR(value, GainToFaderPos(0.5f), 1e-6);
}

TEST_F(ShapeTest, TimeValueAccessors) {
  EXPECT_EQ(At(-1.5).GetRefTime(), -15000000);
  EXPECT_EQ(At(0.00000004).GetRefTime(), 0);
  EXPECT_EQ(At(0.00000005).GetRefTime(), 1);
  CXTime ticks(server, TIME{960});
  EXPECT_EQ(ticks.GetUTicks(), 960 * kUTicksPerTick);
  CXTime copy(ticks);
  EXPECT_EQ(copy.GetConverter(), ticks.GetConverter());
  EXPECT_EQ(copy.GetValue().bits, ticks.GetValue().bits);
  EXPECT_TRUE(segment->GetEndTime() == At(3.0));
  segment->SetCurve(kCurveJump);
  EXPECT_TRUE(segment->GetEndTime() == At(1.0));
  EXPECT_TRUE(segment->GetDuration().IsZero());
  EXPECT_TRUE(segment->GetDuration().IsSeconds());
}

class Counted {
 public:
  void AddRef() { ++refs; }
  void Release() { --refs; }
  int refs = 1;
};

TEST(ComPtrAssignTest, CountsOnlyChanges) {
  Counted a;
  Counted b;
  Counted* slot = nullptr;
  ComPtrAssign(&slot, &a);
  EXPECT_EQ(a.refs, 2);
  ComPtrAssign(&slot, &a);
  EXPECT_EQ(a.refs, 2);
  ComPtrAssign(&slot, &b);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 2);
  ComPtrAssign<Counted>(&slot, nullptr);
  EXPECT_EQ(b.refs, 1);
  EXPECT_EQ(slot, nullptr);
}

TEST(MuteBitTest, AutomationStateBecomesTheUserMute) {
  const DWORD rows[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {6, 5}, {4, 4}};
  for (const auto& r : rows) {
    DWORD flags = r[0];
    ApplyAutomationMuteBit(&flags);
    EXPECT_EQ(flags, r[1]) << r[0];
  }
}

}  // namespace

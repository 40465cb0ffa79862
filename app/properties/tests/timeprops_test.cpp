// The time kinds over a real sequence (4/4, default tempo, 44.1 kHz): lengths, positions,
// SMPTE times, frame counts, offsets, sample positions and CXTime values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/framework/appsettings.h"
#include "app/properties/timeprops.h"
#include "core/seq.h"
#include "core/smpte.h"
#include "core/tempomap.h"
#include "core/timeserver.h"

namespace {

class TimePropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::app::ResetSettings();
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    kv::app::ResetSettings();
  }
  std::string Text(const CProperty& p) {
    CString s;
    p.Format(s, seq);
    return s.GetString();
  }
  void Timebase(int tb) { ASSERT_EQ(seq->GetTimeServer()->SetTimebase(tb), S_OK); }

  CSeq* seq = nullptr;
};

TEST_F(TimePropsTest, DurationsAsBeatsAndProjectTicks) {
  struct Row {
    int timebase;
    std::int32_t value;
    const char* text;
  };
  const Row rows[] = {{960, 1200, "1:240"}, {960, 960, "1:000"}, {960, 480, "480"}, {120, 1200, "1:030"}, {120, 0, "0"}};
  for (const Row& r : rows) {
    Timebase(r.timebase);
    EXPECT_EQ(Text(CPropDur(r.value)), r.text);
  }
  Timebase(960);
  CPropDur d(0);
  EXPECT_TRUE(d.Parse("1:240", seq));
  EXPECT_EQ(d.m_value, 1200);
  EXPECT_FALSE(d.Parse("-5", seq));
  EXPECT_EQ(d.m_value, 1200);
  EXPECT_FALSE(d.Parse("-3:0", seq));
  EXPECT_FALSE(d.Parse("abc", seq));
  Timebase(120);
  EXPECT_TRUE(d.Parse("30", seq));
  EXPECT_EQ(d.m_value, 240);
  EXPECT_TRUE(d.Parse("2|60", seq));
  EXPECT_EQ(d.m_value, 2 * 960 + 480);
}

TEST_F(TimePropsTest, DurationSteps) {
  struct Row {
    std::int32_t from;
    char key;
    std::int32_t to;
  };
  const Row rows[] = {{0, ']', 10}, {955, ']', 960}, {1920, '[', 960}, {1000, '[', 990}, {5, '[', 0},
                      {0, '-', 0},  {7, '+', 8},     {1930, '[', 1920}};
  for (const Row& r : rows) {
    CPropDur d(r.from);
    d.Nudge(r.key, seq);
    EXPECT_EQ(d.m_value, r.to) << r.from << r.key;
  }
  Timebase(120);
  CPropDur d(0);
  d.Nudge('+', seq);
  EXPECT_EQ(d.m_value, 8);
}

TEST_F(TimePropsTest, WithoutASequenceNothingFormatsOrParses) {
  CPropDur d(-5);
  CString s("old");
  d.Format(s, nullptr);
  EXPECT_STREQ(s.GetString(), "old");
  EXPECT_FALSE(d.Parse("10", nullptr));
  d.Nudge('+', nullptr);
  EXPECT_EQ(d.m_value, 0);  // only raised to 0
  CPropMBT m(0);
  m.Format(s, nullptr);
  EXPECT_STREQ(s.GetString(), "");
  EXPECT_FALSE(m.Parse("2:1:0", nullptr));
  m.Nudge(']', nullptr);
  EXPECT_EQ(m.m_value, 0);
  EXPECT_FALSE(CPropSamples(5).Parse("5", nullptr));
  CPropXTime x(CXTime(nullptr));
  x.m_mode = CPropXTime::kSeconds;
  EXPECT_FALSE(x.Parse("1.0", nullptr));
}

TEST_F(TimePropsTest, MeasureBeatTickPositions) {
  CPropMBT m(0);
  EXPECT_TRUE(m.Parse("", seq));
  EXPECT_EQ(Text(m), "1:01:000");
  EXPECT_TRUE(m.Parse("5", seq));
  EXPECT_EQ(m.m_value, LONGLONG{4 * 3840} << 16);
  EXPECT_EQ(Text(m), "5:01:000");
  EXPECT_TRUE(m.Parse("2.1.0", seq));
  EXPECT_EQ(Text(m), "2:01:000");
  CPropMBT bounded(0, 0, LONGLONG{3840} << 16);
  EXPECT_FALSE(bounded.Parse("2:1:1", seq));
  EXPECT_EQ(bounded.m_value, 0);
  // Half a tick rounds up.
  CPropMBT half((LONGLONG{960} << 16) + 32768);
  CString raw;
  half.FormatRaw(raw, seq);
  EXPECT_STREQ(raw.GetString(), "961");
  kv::CVariant v;
  half.GetValue(&v);
  EXPECT_EQ(v.Get().lVal, 961);
}

TEST_F(TimePropsTest, MeasureBeatTickSteps) {
  CPropMBT m(LONGLONG{1000} << 16, 0, LONGLONG{1500} << 16);
  m.Nudge(']', seq);
  EXPECT_EQ(m.m_value, LONGLONG{1500} << 16);  // next beat 1920 lies above the maximum
  m.m_value = LONGLONG{1000} << 16;
  m.Nudge('[', seq);
  EXPECT_EQ(m.m_value, LONGLONG{960} << 16);
  Timebase(120);
  m.Nudge('+', seq);
  EXPECT_EQ(m.m_value, LONGLONG{968} << 16);
  m.m_value = 0;
  m.Nudge('-', seq);
  EXPECT_EQ(m.m_value, 0);
}

TEST_F(TimePropsTest, SmpteTimes) {
  CPropHMSF h(0, 0, kMaxTick);
  EXPECT_EQ(Text(h), "00:00:00:00");
  h.Nudge('+', seq);
  EXPECT_EQ(Text(h), "00:00:00:01");
  // At 00:00:00:05, '[' goes to tick 0, or to the minimum when that is higher.
  for (int i = 0; i < 4; ++i) h.Nudge('+', seq);
  EXPECT_EQ(Text(h), "00:00:00:05");
  const TIME at5 = h.m_value;
  h.Nudge('[', seq);
  EXPECT_EQ(h.m_value, 0);
  CPropHMSF raised(at5, 3, kMaxTick);
  raised.Nudge('[', seq);
  EXPECT_EQ(raised.m_value, 3);
  h.Nudge('-', seq);
  EXPECT_EQ(h.m_value, 0);  // at the offset nothing happens
  h.Nudge(']', seq);
  EXPECT_EQ(Text(h), "00:00:01:00");
  ASSERT_TRUE(h.Parse("00:00:02:00", seq));
  EXPECT_EQ(Text(h), "00:00:02:00");
  CPropHMSF capped(0, 0, 100);
  EXPECT_FALSE(capped.Parse("00:00:02:00", seq));
  capped.Nudge(']', seq);
  EXPECT_EQ(capped.m_value, 100);
}

TEST_F(TimePropsTest, FrameCounts) {
  CPropFrames f(0);
  ASSERT_TRUE(f.Parse("00:01:00:05", seq));
  EXPECT_EQ(f.m_value, 60 * 30 + 5);
  f.Nudge('[', seq);
  EXPECT_EQ(Text(f), "00:00:00:05");
  f.Nudge('[', seq);
  EXPECT_EQ(Text(f), "00:00:00:05");
  f.Nudge(']', seq);
  EXPECT_EQ(Text(f), "00:00:01:05");
  f.Nudge('-', seq);
  EXPECT_EQ(Text(f), "00:00:01:04");
  std::unique_ptr<CProperty> lo;
  std::unique_ptr<CProperty> hi;
  ASSERT_TRUE(f.GetRange(&lo, &hi));
  EXPECT_EQ(static_cast<CPropFrames*>(hi.get())->m_value, INT32_MAX);
  EXPECT_FALSE(CPropHMSF().GetRange(&lo, &hi));
}

TEST_F(TimePropsTest, Offsets) {
  EXPECT_EQ(Text(CPropTimeOfs(240)), "+240");
  EXPECT_EQ(Text(CPropTimeOfs(-240)), "-240");
  EXPECT_EQ(Text(CPropTimeOfs(0)), "0");
  EXPECT_EQ(Text(CPropTimeOfs(1920)), "1:03:000");
  Timebase(120);
  CPropTimeOfs o(0, -100000, 100000);
  EXPECT_TRUE(o.Parse("+30", seq));
  EXPECT_EQ(o.m_value, 240);
  EXPECT_TRUE(o.Parse("-30", seq));
  EXPECT_EQ(o.m_value, -240);
  EXPECT_TRUE(o.Parse("2:1:0", seq));
  EXPECT_EQ(o.m_value, 3840);
  o.m_value = 0;
  o.Nudge('[', seq);
  EXPECT_EQ(o.m_value, -80);
  CPropTimeOfs capped(0, 0, 50);
  capped.Nudge(']', seq);
  EXPECT_EQ(capped.m_value, 50);
}

TEST_F(TimePropsTest, PositionsFollowTheDisplaySetting) {
  CPropTime t(1920);
  EXPECT_EQ(Text(t), "1:03:000");
  ASSERT_TRUE(t.Parse("2:1:0", seq));
  EXPECT_EQ(t.m_value, 3840);
  kv::app::Settings().displayTimeMBT = false;
  CPropTime z(0);
  EXPECT_EQ(Text(z), "00:00:00:00");
  z.Nudge('+', seq);
  EXPECT_EQ(Text(z), "00:00:00:01");
  EXPECT_TRUE(t.IsBelow(3841));
  EXPECT_FALSE(t.IsBelow(3840));
  EXPECT_TRUE(t.IsTime());
  EXPECT_FALSE(CPropDur().IsTime());
  EXPECT_FALSE(CPropTimeOfs().IsTime());
}

TEST_F(TimePropsTest, SampleDisplays) {
  seq->GetTempoMap()->SetSmpteFormat(kSmpte2997Drop);
  CPropSamples s(44100 * 65 + 1000);
  const std::string text = Text(s);
  EXPECT_NE(text.find(';'), std::string::npos) << text;
  CPropSamples back(0);
  ASSERT_TRUE(back.Parse(text.c_str(), seq));
  // The sample and tick conversions of drop-frame time code differ by up to a frame.
  EXPECT_NEAR(static_cast<double>(back.m_value), static_cast<double>(s.m_value), 44100.0 / 29.97 * 1.5);
  // Typed time code comes back as typed, although the position passes through whole ticks.
  for (int format : {kSmpte30, kSmpte25, kSmpte24}) {
    seq->GetTempoMap()->SetSmpteFormat(format);
    for (const char* typed : {"00:00:01:00", "00:01:05:00", "00:00:00:07", "00:10:00:00"}) {
      CPropSamples probe(0);
      ASSERT_TRUE(probe.Parse(typed, seq));
      EXPECT_EQ(Text(probe), typed) << format;
    }
  }

  CPropSamples count(100, 0, 1000000);
  count.m_mode = CPropSamples::kSampleCount;
  EXPECT_EQ(Text(count), "100");
  count.Nudge(']', seq);
  EXPECT_EQ(count.m_value, 44200);
  ASSERT_TRUE(count.Parse("5000000", seq));  // the count display stores without a range test
  EXPECT_EQ(count.m_value, 5000000);

  CPropSamples mbt(0);
  mbt.m_mode = CPropSamples::kMBT;
  EXPECT_EQ(Text(mbt), "1:01:000");
  ASSERT_TRUE(mbt.Parse("2:1:0", seq));
  EXPECT_EQ(Text(mbt), "2:01:000");
  CString raw;
  mbt.FormatRaw(raw, seq);
  EXPECT_EQ(std::string(raw.GetString()), std::to_string(mbt.m_value));

  CPropSamples off(5);
  off.m_mode = -1;
  EXPECT_EQ(Text(off), "");
}

TEST_F(TimePropsTest, XTimeInSeconds) {
  CXTime one(seq->GetTimeServer());
  one.SetSeconds(1.0);
  CXTime max(seq->GetTimeServer());
  max.SetSeconds(10.0);
  CXTime min(seq->GetTimeServer());
  min.SetSeconds(0.5);
  CPropXTime x(one, &min, &max);
  x.m_mode = CPropXTime::kSeconds;
  x.Nudge('+', seq);
  EXPECT_DOUBLE_EQ(x.GetTime().GetSeconds(), 1.001);
  EXPECT_EQ(Text(x), "1.001000");
  x.Nudge(']', seq);
  EXPECT_DOUBLE_EQ(x.GetTime().GetSeconds(), 2.001);
  ASSERT_TRUE(x.Parse("12.5", seq));
  EXPECT_DOUBLE_EQ(x.GetTime().GetSeconds(), 10.0);
  ASSERT_TRUE(x.Parse("0.1", seq));
  EXPECT_DOUBLE_EQ(x.GetTime().GetSeconds(), 0.5);
  EXPECT_FALSE(x.Parse("abc", seq));
  kv::CVariant v;
  x.GetValue(&v);
  EXPECT_EQ(v.Get().vt, VT_R8);
  EXPECT_FALSE(x.SetValue(kv::VariantFromDouble(11.0)));
  EXPECT_TRUE(x.SetValue(kv::VariantFromDouble(3.0)));
  EXPECT_TRUE(x.IsValidChar('.'));
  EXPECT_FALSE(x.IsValidChar(':'));
  EXPECT_FALSE(x.IsValidChar(0));
}

TEST_F(TimePropsTest, XTimeInOtherDisplays) {
  CPropXTime x(seq, 0, 0, LONGLONG{2147483647} << 16);
  EXPECT_EQ(x.m_mode, CPropXTime::kSamples);
  EXPECT_TRUE(x.m_max.IsSeconds());
  EXPECT_DOUBLE_EQ(x.m_max.GetSeconds(), 86400.0);
  EXPECT_EQ(Text(x), "0");
  x.Nudge(']', seq);
  EXPECT_EQ(Text(x), "44100");
  EXPECT_FALSE(x.SetValue(kv::VariantFromLong(5)));

  x.m_mode = CPropXTime::kMBT;
  ASSERT_TRUE(x.Parse("2:1:0", seq));
  EXPECT_EQ(x.GetTime().GetUTicks(), LONGLONG{3840} << 16);
  EXPECT_EQ(Text(x), "2:01:000");
  x.Nudge(']', seq);
  EXPECT_EQ(Text(x), "2:02:000");
  kv::CVariant v;
  x.GetValue(&v);
  EXPECT_EQ(v.Get().lVal, 4800);

  x.m_mode = CPropXTime::kSmpte;
  x.m_value.SetUTicks(0);
  EXPECT_EQ(Text(x), "00:00:00:00");
  ASSERT_TRUE(x.Parse("00:00:01:00", seq));
  EXPECT_EQ(Text(x), "00:00:01:00");

  // A copy keeps its own references to the converter.
  CPropXTime copy(x);
  auto clone = x.Clone();
  EXPECT_TRUE(clone->Assign(copy));
  EXPECT_EQ(static_cast<CPropXTime*>(clone.get())->GetTime().GetConverter(), seq->GetTimeServer());
}

TEST_F(TimePropsTest, ValuesRoundTripThroughVariants) {
  CXTime at(seq->GetTimeServer(), TIME{1920});
  CXTime seconds(seq->GetTimeServer());
  seconds.SetSeconds(2.5);
  CPropXTime inSeconds(seconds);
  inSeconds.m_mode = CPropXTime::kSeconds;
  std::vector<std::unique_ptr<CProperty>> kinds;
  kinds.push_back(std::make_unique<CPropDur>(1200));
  kinds.push_back(std::make_unique<CPropTime>(3840));
  kinds.push_back(std::make_unique<CPropMBT>(LONGLONG{1000} << 16));
  kinds.push_back(std::make_unique<CPropHMSF>(500));
  kinds.push_back(std::make_unique<CPropFrames>(95));
  kinds.push_back(std::make_unique<CPropTimeOfs>(-240));
  kinds.push_back(std::make_unique<CPropSamples>(44100));
  kinds.push_back(std::make_unique<CPropXTime>(at));
  kinds.push_back(inSeconds.Clone());
  for (auto& source : kinds) {
    kv::CVariant v;
    source->GetValue(&v);
    auto target = source->Clone();
    target->Nudge(']', seq);
    ASSERT_TRUE(target->SetValue(v.Get())) << Text(*source);
    EXPECT_EQ(Text(*target), Text(*source));
  }
  // Out of range or of another form: refused, nothing changes.
  CPropTime bounded(10, 0, 100);
  EXPECT_FALSE(bounded.SetValue(kv::VariantFromLong(101)));
  EXPECT_FALSE(CPropDur(5).SetValue(kv::VariantFromLong(-1)));
  CPropXTime samples(seq, 0, 0, 1000);
  EXPECT_FALSE(samples.SetValue(kv::VariantFromLong(1)));
  kv::CVariant untouched(kv::VariantFromLong(77));
  samples.GetValue(&untouched);
  EXPECT_EQ(untouched.Get().lVal, 77);
}

}  // namespace

// The numeric property kinds: text both ways, stepping, typed characters, ranges, copies and the
// VARIANT form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/framework/appsettings.h"
#include "app/properties/property.h"

namespace {

std::string Text(const CProperty& p) {
  CString s;
  p.Format(s, nullptr);
  return s.GetString();
}

class PropertyTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::app::ResetSettings(); }
  void TearDown() override { kv::app::ResetSettings(); }
};

TEST_F(PropertyTest, FormatsEachKind) {
  struct Row {
    std::function<std::unique_ptr<CProperty>()> make;
    const char* text;
  };
  const Row rows[] = {
      {[] { return std::make_unique<CPropBool>(1); }, "1"},
      {[] { return std::make_unique<CPropInt>(-42, -100, 100); }, "-42"},
      {[] { return std::make_unique<CPropDouble>(1.5); }, "1.500"},
      {[] { return std::make_unique<CPropWord>(65535); }, "65535"},
      {[] { return std::make_unique<CPropIntFix100>(12050); }, "120.50"},
      {[] { return std::make_unique<CPropIntFix100>(-50); }, "-0.50"},
      {[] { return std::make_unique<CPropIntFix100>(-150); }, "-1.50"},
      {[] { return std::make_unique<CPropIntFix100>(7); }, "0.07"},
      {[] { return std::make_unique<CPropDBFine>(-144.0, -144.0, 18.0); }, "-INF"},
      {[] { return std::make_unique<CPropDBFine>(-6.02, -144.0, 18.0); }, "-6.0"},
      {[] { return std::make_unique<CPropPan>(0.0); }, "C"},
      {[] { return std::make_unique<CPropPan>(0.9); }, "C"},
      {[] { return std::make_unique<CPropPan>(50.0); }, "50% R"},
      {[] { return std::make_unique<CPropPan>(-100.0); }, "100% L"},
      {[] { return std::make_unique<CPropPan>(64.0, 0.0, 127.0); }, "C"},
      {[] { return std::make_unique<CPropMsbLsb>(300); }, "2:44"},
      {[] { return std::make_unique<CPropMsbLsb>(-1, -1); }, "-1"},
      {[] { return std::make_unique<CPropRPN>(300); }, "300"},
      {[] { return std::make_unique<CPropPitch>(61 + 2 * 256); }, "C#5"},
  };
  for (const Row& row : rows) {
    auto p = row.make();
    EXPECT_EQ(Text(*p), row.text);
  }
}

TEST_F(PropertyTest, ParsesTextOrKeepsTheValue) {
  struct Row {
    std::function<std::unique_ptr<CProperty>()> make;
    const char* text;
    bool ok;
    const char* after;  // the value's text afterwards
  };
  const Row rows[] = {
      {[] { return std::make_unique<CPropBool>(0); }, "1", true, "1"},
      {[] { return std::make_unique<CPropBool>(1); }, "true", false, "1"},
      {[] { return std::make_unique<CPropBool>(1); }, "01", false, "1"},
      {[] { return std::make_unique<CPropInt>(3, 1, 16); }, " 12abc", true, "12"},
      {[] { return std::make_unique<CPropInt>(3, 1, 16); }, "20", false, "3"},
      {[] { return std::make_unique<CPropInt>(3, 1, 16); }, "", false, "3"},
      {[] { return std::make_unique<CPropInt>(3, 1, 16); }, "x", false, "3"},
      {[] { return std::make_unique<CPropWord>(3, 0, 100); }, "101", false, "3"},
      {[] { return std::make_unique<CPropDouble>(0.0, 0.0, 1.0); }, "1.0", true, "1.000"},
      {[] { return std::make_unique<CPropDouble>(0.0, 0.0, 1.0); }, "1.0001", false, "0.000"},
      {[] { return std::make_unique<CPropIntFix100>(0); }, "120.5", true, "120.50"},
      {[] { return std::make_unique<CPropIntFix100>(0); }, "120.567", true, "120.56"},
      {[] { return std::make_unique<CPropIntFix100>(0); }, "-0.05", true, "-0.05"},
      {[] { return std::make_unique<CPropIntFix100>(0); }, "-1.5", true, "-1.50"},
      {[] { return std::make_unique<CPropIntFix100>(0, 0, 30000); }, "300.01", false, "0.00"},
      {[] { return std::make_unique<CPropDBFine>(0.0, -144.0, 18.0); }, "-inf", true, "-INF"},
      {[] { return std::make_unique<CPropDBFine>(0.0, -144.0, 18.0); }, "18.5", false, "0.0"},
      {[] { return std::make_unique<CPropPan>(0.0); }, "25l", true, "25% L"},
      {[] { return std::make_unique<CPropPan>(0.0); }, "40R", true, "40% R"},
      {[] { return std::make_unique<CPropPan>(50.0); }, "c", true, "C"},
      {[] { return std::make_unique<CPropPan>(0.0); }, "127", true, "100% R"},
      {[] { return std::make_unique<CPropPan>(10.0); }, "0", true, "100% L"},
      {[] { return std::make_unique<CPropPan>(10.0); }, "", false, "10% R"},
      {[] { return std::make_unique<CPropPan>(10.0); }, "150l", false, "10% R"},
      {[] { return std::make_unique<CPropMsbLsb>(0); }, "2 44", true, "2:44"},
      {[] { return std::make_unique<CPropMsbLsb>(0); }, "2:44", true, "2:44"},
      {[] { return std::make_unique<CPropMsbLsb>(0); }, "44", true, "0:44"},
      {[] { return std::make_unique<CPropMsbLsb>(5); }, "128:0", false, "0:5"},
      {[] { return std::make_unique<CPropMsbLsb>(5, -1); }, "-1:0", true, "-1"},
      {[] { return std::make_unique<CPropMsbLsb>(5, -1); }, "-1", false, "0:5"},
      {[] { return std::make_unique<CPropMsbLsb>(5, 0); }, "-1:0", false, "0:5"},
      {[] { return std::make_unique<CPropPitch>(60); }, "cb5", true, "Cb5"},
      {[] { return std::make_unique<CPropPitch>(60); }, "H5", false, "C 5"},
  };
  for (const Row& row : rows) {
    auto p = row.make();
    EXPECT_EQ(p->Parse(row.text, nullptr), row.ok) << row.text;
    EXPECT_EQ(Text(*p), row.after) << row.text;
  }
}

TEST_F(PropertyTest, PitchParseKeepsTheSpellingTheNameImplies) {
  CPropPitch p(60, 0);
  ASSERT_TRUE(p.Parse("C#5", nullptr));
  EXPECT_EQ(p.m_value, 2 * 256 + 61);
  ASSERT_TRUE(p.Parse("cb5", nullptr));
  EXPECT_EQ(p.m_value, 3 * 256 + 59);
  ASSERT_TRUE(p.Parse("F#?", nullptr));
  EXPECT_EQ(p.m_value & 0xFF, 134);
  EXPECT_EQ(Text(p), "F#?");
}

TEST_F(PropertyTest, StepsStayInsideTheRange) {
  struct Row {
    std::function<std::unique_ptr<CProperty>()> make;
    const char* keys;
    const char* after;
  };
  const Row rows[] = {
      {[] { return std::make_unique<CPropInt>(0, 0, 5); }, "]", "5"},
      {[] { return std::make_unique<CPropInt>(0, 0, 5); }, "][", "0"},
      {[] { return std::make_unique<CPropInt>(4, 0, 5); }, "+", "5"},
      {[] { return std::make_unique<CPropInt>(5, 0, 5); }, "+", "5"},
      {[] { return std::make_unique<CPropInt>(127, 0, 127); }, "+[", "117"},
      {[] { return std::make_unique<CPropInt>(5, 0, 127); }, "x", "5"},
      {[] { return std::make_unique<CPropInt>(INT32_MAX - 3); }, "]", "2147483647"},
      {[] { return std::make_unique<CPropInt>(INT32_MIN + 3); }, "[", "-2147483648"},
      {[] { return std::make_unique<CPropBool>(0); }, "]", "1"},
      {[] { return std::make_unique<CPropBool>(1); }, "-", "0"},
      {[] { return std::make_unique<CPropWord>(65530); }, "]", "65535"},
      {[] { return std::make_unique<CPropWord>(3); }, "[", "0"},
      {[] { return std::make_unique<CPropPitchOfs>(0); }, "]]+", "25"},
      {[] { return std::make_unique<CPropDouble>(0.0, 0.0, 15.0); }, "]+]", "15.000"},
      {[] { return std::make_unique<CPropIntFix100>(10000, 0, 30000, 1, 100); }, "+]", "101.01"},
      {[] { return std::make_unique<CPropDBFine>(0.0, -144.0, 18.0); }, "]]", "18.0"},
      {[] { return std::make_unique<CPropPan>(0.0); }, "+", "1% R"},
      {[] { return std::make_unique<CPropPan>(0.0); }, "[[", "20% L"},
      {[] { return std::make_unique<CPropMsbLsb>(0, 0); }, "[", "-1"},
      {[] { return std::make_unique<CPropMsbLsb>(0, 0); }, "]", "1:0"},
      {[] { return std::make_unique<CPropPitch>(120); }, "]", "C 10"},
      {[] { return std::make_unique<CPropPitch>(61 + 2 * 256); }, "+", "D 5"},
      {[] { return std::make_unique<CPropPitch>(0); }, "-[", "C 0"},
  };
  for (const Row& row : rows) {
    auto p = row.make();
    for (const char* k = row.keys; *k != '\0'; ++k) p->Nudge(*k, nullptr);
    EXPECT_EQ(Text(*p), row.after) << row.keys;
  }
}

TEST_F(PropertyTest, NudgeClearsThePitchSpelling) {
  CPropPitch p(61 + 2 * 256);
  p.Nudge('-', nullptr);
  EXPECT_EQ(p.m_value, 60);
}

TEST_F(PropertyTest, TypedCharactersFollowTheRange) {
  struct Row {
    std::function<std::unique_ptr<CProperty>()> make;
    const char* accepted;
    const char* refused;
  };
  const Row rows[] = {
      {[] { return std::make_unique<CPropBool>(); }, "01", "2-+a"},
      {[] { return std::make_unique<CPropInt>(0, 0, 5); }, "0129+", "-a. "},
      {[] { return std::make_unique<CPropInt>(-5, -10, -1); }, "09-", "+a"},
      {[] { return std::make_unique<CPropDouble>(0.0, -1.0, 1.0); }, "09.-+", "ae"},
      {[] { return std::make_unique<CPropIntFix100>(); }, "09.-+", "a,"},
      {[] { return std::make_unique<CPropDBFine>(); }, "09-.iNnFf", "+ax"},
      {[] { return std::make_unique<CPropPan>(); }, "09-lLrRcC", "+.x"},
      {[] { return std::make_unique<CPropPitch>(); }, "09-+aAgG#xX? \"bB", "hH;:"},
      {[] { return std::make_unique<CPropMsbLsb>(); }, "09:", "- +"},
      {[] { return std::make_unique<CPropRPN>(); }, "09:-", " +"},
  };
  for (const Row& row : rows) {
    auto p = row.make();
    for (const char* c = row.accepted; *c != '\0'; ++c) EXPECT_TRUE(p->IsValidChar(static_cast<unsigned char>(*c))) << *c;
    for (const char* c = row.refused; *c != '\0'; ++c) EXPECT_FALSE(p->IsValidChar(static_cast<unsigned char>(*c))) << *c;
  }
}

TEST_F(PropertyTest, RangesComeAsPropertiesOfTheSameKind) {
  std::unique_ptr<CProperty> lo;
  std::unique_ptr<CProperty> hi;
  ASSERT_TRUE(CPropInt(3, 1, 16).GetRange(&lo, &hi));
  EXPECT_EQ(Text(*lo), "1");
  EXPECT_EQ(Text(*hi), "16");
  EXPECT_NE(dynamic_cast<CPropInt*>(lo.get()), nullptr);
  ASSERT_TRUE(CPropDBFine(0.0, -144.0, 18.0).GetRange(&lo, &hi));
  EXPECT_EQ(Text(*lo), "-INF");
  EXPECT_EQ(Text(*hi), "18.0");
  ASSERT_TRUE(CPropBool(0).GetRange(&lo, &hi));
  EXPECT_EQ(Text(*hi), "1");
  EXPECT_FALSE(CPropMsbLsb(0).GetRange(&lo, &hi));
  EXPECT_EQ(lo, nullptr);
  EXPECT_EQ(hi, nullptr);
  EXPECT_FALSE(CPropPitch(60).GetRange(&lo, &hi));
}

TEST_F(PropertyTest, AssignTakesOnlyTheSameKind) {
  CPropInt a(5, 0, 10);
  const CPropInt b(7, -3, 30);
  EXPECT_TRUE(a.Assign(b));
  EXPECT_EQ(a.m_value, 7);
  EXPECT_EQ(a.m_min, -3);
  EXPECT_EQ(a.m_max, 30);
  EXPECT_FALSE(a.Assign(CPropPitchOfs(9)));
  EXPECT_EQ(a.m_value, 7);
  // A kind derived from another is not the same kind.
  CPropDBFine db(1.0);
  auto clone = db.Clone();
  EXPECT_TRUE(clone->Assign(CPropDBFine(2.0)));
  EXPECT_EQ(Text(*clone), "2.0");
}

TEST_F(PropertyTest, ValuesRoundTripThroughVariants) {
  std::function<std::unique_ptr<CProperty>()> makers[] = {
      [] { return std::make_unique<CPropBool>(1); },
      [] { return std::make_unique<CPropInt>(-7, -10, 10); },
      [] { return std::make_unique<CPropDouble>(2.25); },
      [] { return std::make_unique<CPropWord>(1234); },
      [] { return std::make_unique<CPropPitchOfs>(-12); },
      [] { return std::make_unique<CPropIntFix100>(12050); },
      [] { return std::make_unique<CPropDBFine>(-3.5); },
      [] { return std::make_unique<CPropPan>(-25.0); },
      [] { return std::make_unique<CPropPitch>(72); },
      [] { return std::make_unique<CPropPitch>(61 + 2 * 256); },  // spelt C#5
      [] { return std::make_unique<CPropPitch>(128 + 1 + 2 * 256); },  // C# in any octave
      [] { return std::make_unique<CPropMsbLsb>(300); },
      [] { return std::make_unique<CPropRPN>(1000); },
      [] { return std::make_unique<CPropEnum<int>>(2, 0, 3); },
  };
  for (auto& make : makers) {
    auto source = make();
    kv::CVariant v;
    source->GetValue(&v);
    auto target = source->Clone();
    target->Nudge('[', nullptr);
    target->Nudge('-', nullptr);
    ASSERT_TRUE(target->SetValue(v.Get())) << Text(*source);
    EXPECT_EQ(Text(*target), Text(*source));
  }
}

TEST_F(PropertyTest, VariantsOutOfRangeOrUnconvertibleChangeNothing) {
  CPropInt p(3, 1, 16);
  EXPECT_FALSE(p.SetValue(kv::VariantFromLong(20)));
  EXPECT_EQ(p.m_value, 3);
  kv::CVariant text(kv::VariantFromUtf8("zwölf"));
  HRESULT error = S_OK;
  EXPECT_FALSE(p.SetValue(text.Get(), &error));
  EXPECT_EQ(error, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(p.m_value, 3);
  kv::CVariant number(kv::VariantFromUtf8("12"));
  EXPECT_TRUE(p.SetValue(number.Get(), &error));
  EXPECT_EQ(p.m_value, 12);

  // A pitch takes back every word it can hold: keys, open octaves, each with its spelling.
  CPropPitch pitch(60 + 256);
  EXPECT_TRUE(pitch.SetValue(kv::VariantFromLong(64)));
  EXPECT_EQ(pitch.m_value, 64);
  for (const std::int32_t refused : {-1, 140, 255, 4 * 256 + 60}) {
    EXPECT_FALSE(pitch.SetValue(kv::VariantFromLong(refused))) << refused;
    EXPECT_EQ(pitch.m_value, 64);
  }

  CPropBool flag(0);
  EXPECT_TRUE(flag.SetValue(kv::VariantFromLong(-5)));
  EXPECT_EQ(flag.m_value, 1);

  CPropWord word(5, 10, 20);
  EXPECT_FALSE(word.SetValue(kv::VariantFromLong(65536 + 15)));
  EXPECT_EQ(word.m_value, 5);
}

TEST_F(PropertyTest, RpnFollowsTheByteOrderSetting) {
  CPropRPN p(300, 0);
  EXPECT_EQ(Text(p), "300");
  kv::app::Settings().rpnMsbLsb = true;
  EXPECT_EQ(Text(p), "2:44");
  ASSERT_TRUE(p.Parse("1:1", nullptr));
  EXPECT_EQ(p.m_value, 129);
  p.Nudge(']', nullptr);
  EXPECT_EQ(p.m_value, 257);
  kv::app::Settings().rpnMsbLsb = false;
  EXPECT_FALSE(p.Parse("16384", nullptr));
  ASSERT_TRUE(p.Parse("16383", nullptr));
  p.Nudge(']', nullptr);
  EXPECT_EQ(p.m_value, 16383);
}

TEST_F(PropertyTest, DecibelsFollowTheFaderTaper) {
  CPropDBFine db(0.0, -144.0, 18.0);
  EXPECT_TRUE(db.SetFaderPosition(101.0 / 127.0));
  EXPECT_DOUBLE_EQ(db.m_value, 0.0);
  EXPECT_TRUE(db.SetFaderPosition(0.0));
  EXPECT_EQ(db.m_value, -144.0);
  EXPECT_EQ(db.GetGain(), 0.0);
  EXPECT_EQ(db.GetFaderPosition(), 0.0);
  EXPECT_TRUE(db.SetFaderPosition(1.0));
  EXPECT_NEAR(db.m_value, 6.0206, 1e-4);
  EXPECT_NEAR(db.GetFaderPosition(), 1.0, 1e-6);
  CPropDBFine narrow(0.0, -10.0, 3.0);
  EXPECT_FALSE(narrow.SetFaderPosition(1.0));
  EXPECT_EQ(narrow.m_value, 3.0);
  EXPECT_FALSE(narrow.SetFaderPosition(0.05));
  EXPECT_EQ(narrow.m_value, -10.0);
  CString plain;
  db.m_value = -144.0;
  db.FormatPlain(plain);
  EXPECT_STREQ(plain.GetString(), "-144.0");
}

}  // namespace

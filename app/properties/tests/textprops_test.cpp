// The text kinds: names with a length limit, lyrics with line-break marks, hexadecimal bytes,
// system-exclusive messages and the name cleaner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/framework/appsettings.h"
#include "app/properties/textprops.h"

namespace {

std::string Text(const CProperty& p) {
  CString s;
  p.Format(s, nullptr);
  return s.GetString();
}

std::vector<BYTE> Bytes(const CPropHexText& p) { return std::vector<BYTE>(p.m_data, p.m_data + p.m_length); }

class TextPropsTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::app::ResetSettings(); }
  void TearDown() override { kv::app::ResetSettings(); }
};

TEST_F(TextPropsTest, TextKindsShareTheContract) {
  CPropText text("a", 8);
  CPropLyric lyric("la", 8);
  CPropHexText hex;
  CPropSysx sysx;
  for (CProperty* p : std::vector<CProperty*>{&text, &lyric, &hex, &sysx}) {
    EXPECT_FALSE(p->IsNumeric());
    EXPECT_TRUE(p->IsText());
    EXPECT_TRUE(p->IsValidChar('%'));
    std::unique_ptr<CProperty> lo;
    std::unique_ptr<CProperty> hi;
    EXPECT_FALSE(p->GetRange(&lo, &hi));
    const std::string before = Text(*p);
    p->Nudge(']', nullptr);
    EXPECT_EQ(Text(*p), before);
  }
  EXPECT_FALSE(hex.Assign(sysx));
  EXPECT_FALSE(sysx.Assign(hex));
  EXPECT_FALSE(text.Assign(lyric));
}

TEST_F(TextPropsTest, NameLengthLimitsTypedTextOnly) {
  CPropText p("alt", 8);
  EXPECT_FALSE(p.Parse("neunzehn9", nullptr));
  EXPECT_EQ(Text(p), "alt");
  EXPECT_TRUE(p.Parse("Grüße 12", nullptr));  // eight characters, ten bytes
  kv::CVariant nine(kv::VariantFromUtf8("neunzehn9"));
  EXPECT_TRUE(p.SetValue(nine.Get()));
  EXPECT_EQ(Text(p), "neunzehn9");
  kv::CVariant back;
  p.GetValue(&back);
  EXPECT_EQ(kv::BstrToUtf8(back.Get().bstrVal), "neunzehn9");
  auto clone = p.Clone();
  EXPECT_EQ(static_cast<CPropText*>(clone.get())->m_maxLength, 8);
}

TEST_F(TextPropsTest, LyricLineBreaksShowAsMarks) {
  CPropLyric p("la\nla", 32);
  EXPECT_EQ(Text(p), "la\xC2\xB6la");
  ASSERT_TRUE(p.Parse(Text(p).c_str(), nullptr));
  EXPECT_STREQ(p.m_text.GetString(), "la\nla");

  // Japanese interface on a Shift-JIS system with a Shift-JIS view font: marks both ways.
  kv::app::Settings() = kv::app::AppSettings::Defaults(kv::app::kJapanese);
  kv::app::Settings().viewFontCharset = kv::app::kShiftJisCharset;
  EXPECT_EQ(Text(p), "la\xC2\xB6la");
  // Another view font: line feeds stay.
  kv::app::Settings().viewFontCharset = 0;
  EXPECT_EQ(Text(p), "la\nla");
  // Japanese without Shift-JIS: marks become line feeds and each space goes; of two adjacent
  // spaces the second stays.
  kv::app::Settings().charset = 0;
  ASSERT_TRUE(p.Parse("a b\xC2\xB6" "c  d", nullptr));
  EXPECT_STREQ(p.m_text.GetString(), "ab\nc d");
}

TEST_F(TextPropsTest, HexBytes) {
  CPropHexText p;
  ASSERT_TRUE(p.Parse("f0 41 10 42 12 f7", nullptr));
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}));
  EXPECT_EQ(Text(p), "F0 41 10 42 12 F7");
  ASSERT_TRUE(p.Parse("  1   2\t3 ", nullptr));
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{1, 2, 3}));
  ASSERT_TRUE(p.Parse("abc", nullptr));  // three digits keep the last two
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{0xBC}));
  // A bad digit keeps the old bytes.
  ASSERT_TRUE(p.Parse("11 22", nullptr));
  EXPECT_FALSE(p.Parse("33 4g", nullptr));
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{0x11, 0x22}));
  std::string many;
  for (int i = 0; i < 256; ++i) many += "7f ";
  ASSERT_TRUE(p.Parse(many.c_str(), nullptr));
  EXPECT_EQ(p.m_length, 255);
  ASSERT_TRUE(p.Parse("", nullptr));
  EXPECT_EQ(p.m_length, 0);
  EXPECT_EQ(Text(p), "");
}

TEST_F(TextPropsTest, HexDataIsBoundedAndVariantsReportTheParse) {
  std::vector<BYTE> big(300, 0xAA);
  CPropHexText p(300, big.data());
  EXPECT_EQ(p.m_length, 256);
  p.SetData(nullptr, 4);
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{0, 0, 0, 0}));
  p.SetData(big.data(), 1000);
  EXPECT_EQ(p.m_length, 256);
  kv::CVariant good(kv::VariantFromUtf8("01 02"));
  EXPECT_TRUE(p.SetValue(good.Get()));
  kv::CVariant bad(kv::VariantFromUtf8("zz"));
  EXPECT_FALSE(p.SetValue(bad.Get()));
  EXPECT_EQ(Bytes(p), (std::vector<BYTE>{1, 2}));
  kv::CVariant out;
  p.GetValue(&out);
  EXPECT_EQ(kv::BstrToUtf8(out.Get().bstrVal), "01 02");
}

TEST_F(TextPropsTest, SystemExclusiveMessages) {
  struct Row {
    const char* text;
    bool strict;
    bool ok;
    std::vector<BYTE> bytes;
  };
  const Row rows[] = {
      {"41 10 42", false, true, {0xF0, 0x41, 0x10, 0x42, 0xF7}},
      {"F0 41 F7", false, true, {0xF0, 0x41, 0xF7}},
      {"F0 41 F0 F7", false, false, {0xF0, 0x7E, 0xF7}},
      {"F0 41 F7 F7", false, false, {0xF0, 0x7E, 0xF7}},
      {"F0 90 F7", true, false, {0xF0, 0x7E, 0xF7}},
      {"F0 90 F7", false, true, {0xF0, 0x90, 0xF7}},
      {"", false, true, {}},
  };
  for (const Row& r : rows) {
    const BYTE old[] = {0xF0, 0x7E, 0xF7};
    CPropSysx p(3, old);
    p.m_strict = r.strict ? 1 : 0;
    EXPECT_EQ(p.Parse(r.text, nullptr), r.ok) << r.text;
    EXPECT_EQ(Bytes(p), r.bytes) << r.text;
  }
  // A full message gets no closing byte beyond the 255 read.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "01 ";
  CPropSysx full;
  EXPECT_FALSE(full.Parse(many.c_str(), nullptr));
  EXPECT_EQ(full.m_length, 0);
  auto clone = CPropSysx(3, std::vector<BYTE>{0xF0, 1, 0xF7}.data()).Clone();
  EXPECT_EQ(Text(*clone), "F0 01 F7");
  EXPECT_NE(dynamic_cast<CPropSysx*>(clone.get()), nullptr);
}

TEST_F(TextPropsTest, ValuesRoundTripThroughVariants) {
  const BYTE bytes[] = {0xF0, 0x43, 0xF7};
  std::vector<std::unique_ptr<CProperty>> kinds;
  kinds.push_back(std::make_unique<CPropText>("Grüße", 16));
  kinds.push_back(std::make_unique<CPropLyric>("la\nla", 16));
  kinds.push_back(std::make_unique<CPropHexText>(3, bytes));
  kinds.push_back(std::make_unique<CPropSysx>(3, bytes));
  for (auto& source : kinds) {
    kv::CVariant v;
    source->GetValue(&v);
    EXPECT_EQ(v.Get().vt, VT_BSTR);
    auto target = source->Clone();
    ASSERT_TRUE(target->Parse("", nullptr));
    ASSERT_TRUE(target->SetValue(v.Get()));
    EXPECT_EQ(Text(*target), Text(*source));
  }
}

TEST_F(TextPropsTest, CleanNames) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {" a=b;\"c\" ", "a-b,'c'"},
      {"\t\r\n  ", ""},
      {"Piano 1", "Piano 1"},
      {"\n x = \"y\"\t", "x - 'y'"},
  };
  for (const Row& r : rows) {
    CString s(r.in);
    CleanName(s);
    EXPECT_STREQ(s.GetString(), r.out);
  }
}

}  // namespace

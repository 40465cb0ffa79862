#include "platform/net/regexpr.h"

#include <gtest/gtest.h>

using net::ERegExpr;
using net::TRegExpr;

namespace {

std::vector<std::string> AllMatches(TRegExpr& re, std::string_view text, int group = 0) {
  std::vector<std::string> out;
  if (re.Exec(text)) do out.push_back(re.Match(group));
    while (re.ExecNext());
  return out;
}

}  // namespace

TEST(RegExpr, ModifierStrings) {
  struct Case {
    const char* modifiers;
    bool i, m, s, g;
  } cases[] = {
      {"", false, false, false, true},        {"mgi-r-s", true, true, false, true},
      {"mg-i-r-s", false, true, false, true}, {"mg-ir-s", false, true, false, true},
      {"-g", false, false, false, false},     {"is", true, false, true, true},
  };
  for (const auto& c : cases) {
    TRegExpr re;
    re.SetModifierStr(c.modifiers);
    EXPECT_EQ(re.ModifierI, c.i) << c.modifiers;
    EXPECT_EQ(re.ModifierM, c.m) << c.modifiers;
    EXPECT_EQ(re.ModifierS, c.s) << c.modifiers;
    EXPECT_EQ(re.ModifierG, c.g) << c.modifiers;
  }
  TRegExpr re;
  EXPECT_THROW(re.SetModifierStr("mq"), ERegExpr);
  EXPECT_THROW(TRegExpr("(a", ""), ERegExpr);
}

TEST(RegExpr, MatchingTable) {
  struct Case {
    const char* expression;
    const char* modifiers;
    std::string text;
    std::vector<std::string> matches;
  } cases[] = {
      {"a+", "", "baaab", {"aaa"}},
      {"a+", "-g", "baaab", {"a", "a", "a"}},  // lazy quantifiers
      {"^S\\w+", "m", "Subject: x\r\nSender: y", {"Subject", "Sender"}},
      {"^S\\w+", "", "Subject: x\r\nSender: y", {"Subject"}},
      {"free", "i", "FREE Free", {"FREE", "Free"}},
      {"free", "", "FREE Free", {}},
      {"x$", "m", "ax\r\nbx", {"x", "x"}},  // $ before CR LF
      {"a.b", "", "a\rb a\nb axb", {"axb"}},
      {"a.b", "s", "a\nb", {"a\nb"}},
      {"^Subject:(.*)(\\r\\n\\s+(.*))*", "mgi-r-s", "From: a\r\nSubject: one\r\n two\r\nTo: b", {"Subject: one\r\n two"}},
      {"\\w+", "", "Ölbär straße", {"Ölbär", "straße"}},  // Unicode classes
      {"ПРИВЕТ", "i", "привет", {"привет"}},               // Unicode case folding
      {"^(.)*:([A-Z\\d\\sА-Я])+\\Z", "mg-ir-s", "Subject: ПРИВЕТ 1", {"Subject: ПРИВЕТ 1"}},
      {"b", "", std::string("a\xff\xfe b \xc3"), {"b"}},  // invalid UTF-8 in the subject
      {"x*", "", "ab", {"", "", ""}},                  // empty matches move on
      {"é*", "", "aé", {"", "é", ""}},
  };
  for (const auto& c : cases) {
    TRegExpr re(c.expression, c.modifiers);
    EXPECT_EQ(AllMatches(re, c.text), c.matches) << c.expression << " / " << c.modifiers;
  }
}

TEST(RegExpr, SubMatchesAndPositions) {
  TRegExpr re("filename=\\\"((.)*)\\\"", "mgi-r-s");
  std::string body = "Content-Disposition: attachment; filename=\"setup.EXE\"\r\nx filename=\"b.pif\"";
  EXPECT_EQ(AllMatches(re, body, 1), (std::vector<std::string>{"setup.EXE", "b.pif"}));
  ASSERT_TRUE(re.Exec(body));
  EXPECT_EQ(re.SubExprMatchCount(), 2);
  EXPECT_EQ(re.MatchPos(1), static_cast<std::ptrdiff_t>(body.find("setup")));
  EXPECT_EQ(re.MatchLen(1), 9);
  TRegExpr opt("(a)|(b)", "");
  ASSERT_TRUE(opt.Exec("b"));
  EXPECT_EQ(opt.MatchPos(1), -1);
  EXPECT_EQ(opt.Match(1), "");
  EXPECT_EQ(opt.Match(2), "b");
  EXPECT_EQ(opt.Match(7), "");
}

TEST(RegExpr, LimitIsNoMatchAndLogged) {
  std::vector<std::string> log;
  TRegExpr::SetLogSink([&](std::string_view m) { log.emplace_back(m); });
  TRegExpr::SetLimits(2000, 200);
  std::string text(40, 'a');
  for (bool jit : {true, false}) {
    TRegExpr re;
    re.UseJit = jit;
    re.SetExpression("(a+)+$");
    EXPECT_FALSE(re.Exec(text + "b")) << jit;
    EXPECT_TRUE(re.LimitHit()) << jit;
  }
  EXPECT_EQ(log.size(), 2u);
  TRegExpr::SetLimits(1'000'000, 5'000);
  TRegExpr::SetLogSink(nullptr);
  TRegExpr fine("(a+)+$", "");
  EXPECT_TRUE(fine.Exec(text));
  EXPECT_FALSE(fine.LimitHit());
}

TEST(RegExpr, CacheCompilesOncePerExpressionAndModifiers) {
  net::TRegExprCache cache;
  TRegExpr& a = cache.Get("a", "i");
  EXPECT_EQ(&cache.Get("a", "i"), &a);
  EXPECT_NE(&cache.Get("a", ""), &a);
  EXPECT_TRUE(a.Exec("A"));
  EXPECT_THROW(cache.Get("[", ""), ERegExpr);
}

TEST(RegExpr, AnchoredMatchesOnlyWhereTheSearchStarts) {
  const std::string text = "To: a\r\nSubject: one\r\nX Subject: two\r\n";
  struct Case {
    std::size_t offset;
    bool found;
    std::string match;
  } cases[] = {
      {text.find("Subject"), true, "Subject: one"},
      {0, false, ""},                           // not at the start: no search onwards
      {text.find("Subject") + 1, false, ""},    // "^" looks at the byte before
      {text.find("X Subject") + 2, false, ""},  // inside a line
      {text.size() + 1, false, ""},
  };
  for (bool jit : {true, false}) {
    TRegExpr re;
    re.UseJit = jit;
    re.Anchored = true;
    re.SetExpression("^Subject:(.*)");
    re.SetModifierStr("mgi-r-s");
    for (const auto& c : cases) {
      EXPECT_EQ(re.ExecAt(text, c.offset), c.found) << c.offset << " jit " << jit;
      EXPECT_EQ(re.Match(0), c.match) << c.offset << " jit " << jit;
      if (c.found) EXPECT_EQ(re.MatchPos(0), static_cast<std::ptrdiff_t>(c.offset));
    }
    if (jit) EXPECT_TRUE(re.Jitted());
  }
  TRegExpr loose("^Subject:(.*)", "mgi-r-s");
  ASSERT_TRUE(loose.ExecAt(text, 1));
  EXPECT_EQ(loose.Match(0), "Subject: one");
  EXPECT_FALSE(loose.ExecNext());  // "X Subject" does not start a line
}

TEST(RegExpr, CacheKeepsWhatIsAskedForAgain) {
  net::TRegExprCache cache;
  TRegExpr& loose = cache.Get("^a", "m");
  TRegExpr& anchored = cache.Get("^a", "m", true);
  EXPECT_NE(&loose, &anchored);
  EXPECT_TRUE(anchored.Anchored);
  EXPECT_FALSE(loose.Anchored);
  cache.DropUnused();  // both asked for since the start
  cache.Get("other", "");
  EXPECT_EQ(&cache.Get("^a", "m"), &loose);
  cache.DropUnused();  // the anchored one goes
  EXPECT_EQ(&cache.Get("^a", "m"), &loose);
  EXPECT_TRUE(loose.Exec("b\na"));
  EXPECT_EQ(loose.MatchPos(0), 2);
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "edit/script/kal.h"

namespace {

using kv::script::KalItem;
using kv::script::Number;
using kv::script::Text;

TEST(KalTest, ItemsBindInOrderAndPropertiesWithoutAnItemKeepTheirValues) {
  const std::vector<KalItem> items = {Text("TrackName"), Text("Lead"), Number(-7)};
  CPropText name("old");
  CPropInt track(3);
  CPropInt extra(42);
  EXPECT_TRUE(KalArgsToProps(static_cast<int>(items.size()), items.data(), nullptr, {&name, &track, &extra}));
  EXPECT_STREQ(name.m_text.GetString(), "Lead");
  EXPECT_EQ(track.m_value, -7);
  EXPECT_EQ(extra.m_value, 42);

  // Only the word: nothing is bound.
  CPropInt untouched(5);
  EXPECT_TRUE(KalArgsToProps(1, items.data(), nullptr, {&untouched}));
  EXPECT_EQ(untouched.m_value, 5);
}

TEST(KalTest, AnItemThatDoesNotFitItsPropertyFailsTheBinding) {
  const std::vector<KalItem> items = {Text("TrackBank"), Text("viel"), Number(200)};
  CPropInt bank(1);
  EXPECT_FALSE(KalArgsToProps(2, items.data(), nullptr, {&bank}));
  CPropInt small(0, 0, 127);
  const std::vector<KalItem> tooLarge = {Text("TrackPatch"), Number(200)};
  EXPECT_FALSE(KalArgsToProps(2, tooLarge.data(), nullptr, {&small}));
  EXPECT_EQ(small.m_value, 0);
}

TEST(KalTest, TheWrongCountErrorEndsTheRunningScriptWithError3) {
  kv::script::KalContext context;
  KalErrorWrongArgCount(&context);
  EXPECT_EQ(context.error, 3);
  KalErrorWrongArgCount(nullptr);  // no script runs: nothing
}

TEST(KalTest, ExtraItemsAndRefusedValuesEndTheScriptWithTheirErrorAndItem) {
  kv::script::KalContext context;
  CPropInt one(0, 0, 10);
  const std::vector<KalItem> extra = {Text("TrackBank"), Number(1), Number(2)};
  EXPECT_FALSE(KalArgsToProps(3, extra.data(), &context, {&one}));
  EXPECT_EQ(context.error, 3);
  EXPECT_EQ(context.errorItem, "TrackBank");

  kv::script::KalContext refused;
  const std::vector<KalItem> big = {Text("TrackBank"), Number(11)};
  EXPECT_FALSE(KalArgsToProps(2, big.data(), &refused, {&one}));
  EXPECT_EQ(refused.error, 14);
  EXPECT_EQ(refused.errorItem, "11");

  // Expression items are the running script's to evaluate; without a script they fail.
  struct Evaluating : kv::script::KalContext {
    bool EvaluateItem(std::string_view text, VARIANT* out) override {
      seen = std::string(text);
      out->vt = VT_I4;
      out->lVal = 7;
      return true;
    }
    std::string seen;
  } running;
  const std::vector<KalItem> expr = {Text("TrackBank"), kv::script::Expression("(+ 3 4)")};
  EXPECT_TRUE(KalArgsToProps(2, expr.data(), &running, {&one}));
  EXPECT_EQ(running.seen, "(+ 3 4)");
  EXPECT_EQ(one.m_value, 7);
  kv::script::KalContext plain;
  EXPECT_FALSE(KalArgsToProps(2, expr.data(), &plain, {&one}));
}

TEST(KalTest, TheEchoFormatsItsStatementForTheHookAndKeepsNothingWithoutOne) {
  ScriptEcho("(TrackSelect %d %d)", 1, 2);  // no hook: discarded
  std::vector<std::string> statements;
  kv::script::InstallEchoHook([&](const std::string& s) { statements.push_back(s); });
  ScriptEcho("(TrackName \"%s\" -1)", "Bass");
  ScriptEcho("(TrackTime+ %ld -1)", -960L);
  kv::script::InstallEchoHook(nullptr);
  ScriptEcho("(TrackSelect %d %d)", 3, 4);
  EXPECT_EQ(statements, (std::vector<std::string>{"(TrackName \"Bass\" -1)", "(TrackTime+ -960 -1)"}));
}

}  // namespace

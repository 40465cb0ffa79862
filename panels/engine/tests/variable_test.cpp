// Variables: case-blind lookup in name order, reference counting, propagation by kind.
#include "engine_fixture.h"

namespace {

using VariableTest = EngineTest;

TEST_F(VariableTest, LookupIgnoresCaseKeepsFirstSpellingAndNameOrder) {
  CVariable* vol = Hold("Vol");
  EXPECT_EQ(panel.GetVariable("VOL"), vol);
  EXPECT_STREQ(panel.FindVariable("vOl")->GetName(), "Vol");
  CVariable* b = Hold("b");
  CVariable* a = Hold("A");
  CVariable* c = Hold("c");
  ASSERT_EQ(panel.GetVariableCount(), 4);
  EXPECT_EQ(panel.GetVariableAt(0), a);
  EXPECT_EQ(panel.GetVariableAt(1), b);
  EXPECT_EQ(panel.GetVariableAt(2), c);
  EXPECT_EQ(panel.GetVariableAt(3), vol);
  EXPECT_EQ(panel.GetVariableAt(4), nullptr);
  EXPECT_EQ(panel.GetVariableAt(-1), nullptr);
  EXPECT_EQ(panel.FindVariable("d"), nullptr);
  for (CVariable* v : {vol, a, b, c}) v->Release();
  EXPECT_EQ(panel.GetVariableCount(), 0);
}

TEST_F(VariableTest, LastReleaseRemovesAndALaterLookupStartsAtZero) {
  CVariable* v = Hold("x");
  v->SetValue(42, 0, nullptr, 0);
  kv::panels::ResetChangeQueueForTesting();
  EXPECT_EQ(v->AddRef(), 2);
  EXPECT_EQ(v->Release(), 1);
  EXPECT_EQ(v->Release(), 0);
  EXPECT_EQ(panel.GetVariableCount(), 0);
  CVariable* again = Hold("X");
  EXPECT_EQ(again->GetValue(), 0);
  EXPECT_STREQ(again->GetName(), "X");
  again->Release();
}

TEST_F(VariableTest, ChangePropagatesByKind) {
  std::vector<std::string> log;
  CVariable* v = Hold("v");
  CVariable* bound = Hold("bound");
  CVariable* further = Hold("further");
  TestNode action(&panel, kDepKindAction, "action", &log);
  TestWidget byAlias(&panel, kDepKindWidget, "alias", &log);
  TestWidget byTrack(&panel, kDepKindWidget, "track", &log);
  TestWidget other(&panel, kDepKindWidget, "other", &log);
  v->Link(bound, depNotifies);
  bound->Link(further, depNotifies);
  action.Link(v, depUses);
  byAlias.link = v;
  byAlias.Link(v, depUses);
  byTrack.track = v;
  byTrack.Link(v, depUses);
  other.Link(v, depUses);

  EXPECT_EQ(v->SetValue(0, 1, nullptr, 0), 0);
  EXPECT_EQ(v->SetValue(7, 0, nullptr, 0), 1);
  // Bound variables follow at once, in turn; the alias widget is set, the track widget refreshed.
  EXPECT_EQ(bound->GetValue(), 7);
  EXPECT_EQ(further->GetValue(), 7);
  EXPECT_EQ(byAlias.setValues, 1);
  EXPECT_EQ(byAlias.GetValue(), 7);
  EXPECT_EQ(byTrack.refreshes, 1);
  EXPECT_EQ(byTrack.setValues, 0);
  // The action and the unrelated widget are queued with the variables and the alias widget.
  EXPECT_TRUE(action.IsPending());
  EXPECT_TRUE(other.IsPending());
  EXPECT_FALSE(byTrack.IsPending());
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 6);
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 1);
  EXPECT_EQ(action.GetValue(), 0);  // the base recompute takes no value
  for (CVariable* x : {v, bound, further}) x->Release();
}

TEST_F(VariableTest, WidgetsOfOneAliasMoveTogetherAlsoWhenAFormulaSetsIt) {
  CFormula* f = Formula("level = fader * 2");
  CVariable* level = panel.FindVariable("LEVEL");
  TestWidget first(&panel, kDepKindWidget, "first", nullptr);
  TestWidget second(&panel, kDepKindWidget, "second", nullptr);
  for (TestWidget* w : {&first, &second}) {
    w->link = level;
    w->Link(level, depUses);
  }
  panel.FindVariable("fader")->SetValue(9, 1, nullptr, 0);
  EXPECT_EQ(level->GetValue(), 18);
  EXPECT_EQ(first.GetValue(), 18);
  EXPECT_EQ(second.GetValue(), 18);
  // Moving one widget's variable moves the other as well.
  level->SetValue(5, 1, &first, 0);
  EXPECT_EQ(second.GetValue(), 5);
  for (TestWidget* w : {&first, &second}) w->Unlink(level);
  delete f;
  EXPECT_EQ(panel.GetVariableCount(), 0);
}

}  // namespace

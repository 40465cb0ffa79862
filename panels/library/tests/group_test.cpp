// Widget groups (members moving together through their sub-ranges) and radio groups.
#include <string>
#include <vector>

#include "panels/library/tests/doc_fixture.h"

using kvtest::DocTest;

TEST(GroupArithmetic, MapsAndSolvesWithTruncation) {
  struct Case {
    std::int32_t x, x0, x1, y0, y1, expected;
  };
  const Case maps[] = {
      {64, 0, 127, 0, 64, 32},   {64, 0, 127, 127, 0, 63},  {0, 0, 127, 127, 0, 127},
      {5, 3, 3, 7, 9, 7},        {5, 0, 10, 4, 4, 4},       {-5, 0, 10, 0, 100, -50},
      {2147483647, 0, 2147483647, 0, 2147483647, 2147483647},
  };
  for (const Case& c : maps) EXPECT_EQ(LinearMap(c.x, c.x0, c.x1, c.y0, c.y1), c.expected) << c.x;
  EXPECT_EQ(ClampToRange(127, 200, 0), 127);
  EXPECT_EQ(ClampToRange(0, -3, 127), 0);
  // Reference at its low end: the high end stays; at its high end the low end stays.
  EXPECT_EQ(SolveGroupHigh(0, 0, 127, 50, 0, 127), 127);
  EXPECT_EQ(SolveGroupLow(127, 0, 127, 50, 0, 100), 0);
  // A reference at 64 of 0..127 and a target at 32 from 0: the target's high end becomes 63.
  EXPECT_EQ(SolveGroupHigh(64, 0, 127, 32, 0, 127), 63);
  EXPECT_EQ(SolveGroupLow(64, 0, 127, 32, 0, 64), 0);
}

TEST_F(DocTest, AGroupMovesEachMemberThroughItsSubRangeAndSkipsDisabledOnes) {
  CWidget* a = Make(3);
  CWidget* b = Make(3);
  CWidget* c = Make(3);
  for (CWidget* w : {a, b, c}) w->SetPortNumber(0);  // enabled without tracks
  Root()->RefreshEnabled();
  a->JoinGroup(b, false);
  a->JoinGroup(c, false);
  EXPECT_EQ(a->GetGroupSize(), 3);
  EXPECT_TRUE(b->IsInGroup(c));
  a->SetGroupRange(0, 127);
  b->SetGroupRange(0, 64);
  c->SetGroupRange(127, 0);
  a->SetGroupValue(64, 0, false);
  EXPECT_EQ(a->GetValue(), 64);
  EXPECT_EQ(b->GetValue(), 32);
  EXPECT_EQ(c->GetValue(), 63);
  b->GetControl()->SetEnabled(0);
  a->SetGroupValue(0, 0, false);
  EXPECT_EQ(b->GetValue(), 32);
  EXPECT_EQ(c->GetValue(), 127);
  // Skipping itself, the caller stays where it is.
  a->SetGroupValue(127, 0, true);
  EXPECT_EQ(a->GetValue(), 0);
  EXPECT_EQ(c->GetValue(), 0);
  // Stepping runs toward the high end of the sub-range, also when it is the smaller.
  EXPECT_EQ(c->StepUp(5, 10), 0);
  EXPECT_EQ(c->StepDown(120, 10), 127);
  EXPECT_EQ(a->StepUp(120, 10), 127);
  EXPECT_EQ(a->StepDown(5, 10), 0);
}

TEST_F(DocTest, JoiningAndLeavingKeepTheSubRangesConsistent) {
  CWidget* anchor = Make(3);
  CWidget* joiner = Make(3);
  joiner->SetValue(50, 0, nullptr, 0);
  // An anchor at 0 on 0..127: the joiner keeps its control's maximum.
  anchor->JoinGroup(joiner, true);
  EXPECT_EQ(joiner->GetGroupLow(), 0);
  EXPECT_EQ(joiner->GetGroupHigh(), 127);
  EXPECT_EQ(anchor->GetGroupNext(), joiner);

  // The only other member leaves from its control's ends: both fall back to their controls'.
  anchor->SetValue(40, 0, nullptr, 0);
  anchor->SetGroupRange(10, 100);
  joiner->SetGroupRange(0, 127);
  EXPECT_TRUE(anchor->LeaveGroup(joiner, true));
  EXPECT_EQ(anchor->GetGroupNext(), nullptr);
  EXPECT_EQ(joiner->GetGroupNext(), nullptr);
  EXPECT_EQ(anchor->GetGroupLow(), 0);
  EXPECT_EQ(anchor->GetGroupHigh(), 127);
  EXPECT_EQ(joiner->GetGroupLow(), 0);
  EXPECT_EQ(joiner->GetGroupHigh(), 127);
  EXPECT_FALSE(anchor->LeaveGroup(joiner, true));

  // No member agreeing with its control: every sub-range turns round.
  CWidget* other = Make(3);
  anchor->JoinGroup(other, false);
  anchor->SetGroupRange(127, 0);
  other->SetGroupRange(100, 20);
  anchor->FixGroupDirection();
  EXPECT_EQ(anchor->GetGroupLow(), 0);
  EXPECT_EQ(other->GetGroupLow(), 20);
  EXPECT_EQ(other->GetGroupHigh(), 100);
  // A widget going leaves its group.
  delete other;
  EXPECT_EQ(anchor->GetGroupSize(), 1);
}

namespace {
// Logs its value changes.
class LoggedWidget : public CWidget {
 public:
  LoggedWidget(CPanel* panel, std::string name, std::vector<std::string>* log)
      : CWidget(panel, new CWidgetCtl), m_name(std::move(name)), m_log(log) {}
  int SetValue(std::int32_t value, int notify, CDependent* source, int force) override {
    const int taken = CWidget::SetValue(value, notify, source, force);
    if (taken) m_log->push_back(m_name + "=" + std::to_string(value) + (notify ? "" : " quiet"));
    return taken;
  }

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
};
}  // namespace

TEST_F(DocTest, SettingARadioMemberResetsTheOthersInRingOrder) {
  std::vector<std::string> log;
  auto* a = new LoggedWidget(panel.get(), "a", &log);
  auto* b = new LoggedWidget(panel.get(), "b", &log);
  auto* c = new LoggedWidget(panel.get(), "c", &log);
  for (CWidget* w : {static_cast<CWidget*>(a), static_cast<CWidget*>(b), static_cast<CWidget*>(c)})
    SetWidgetParent(w, Root()), w->SetPortNumber(0);
  Root()->RefreshEnabled();
  b->SetValue(9, 0, nullptr, 0);
  a->JoinRadioGroup(b);
  a->JoinRadioGroup(c);
  // Joining takes the member's value as its rest value; the ring runs a, c, b.
  EXPECT_EQ(b->GetRestValue(), 9);
  EXPECT_EQ(a->GetRadioNext(), c);
  EXPECT_EQ(a->GetRadioGroupSize(), 3);
  a->SetRestValue(1);
  b->SetRestValue(2);
  c->SetRestValue(3);
  log.clear();
  a->SetValue(100, 0, nullptr, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"c=3", "b=2", "a=100 quiet"}));
  // A disabled member is passed over; one already at rest is not set again.
  b->SetValue(50, 0, nullptr, 0);
  b->GetControl()->SetEnabled(0);
  a->SetValue(100, 0, nullptr, 0);
  log.clear();
  c->SetValue(70, 0, nullptr, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a=1", "c=70 quiet"}));
  EXPECT_EQ(b->GetValue(), 50);
  EXPECT_TRUE(a->LeaveRadioGroup(c));
  EXPECT_FALSE(a->IsInRadioGroup(c));
  EXPECT_FALSE(a->LeaveRadioGroup(c));
}

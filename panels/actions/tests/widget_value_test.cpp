// The widget value change: clamping, the variable behind the alias, widgets that follow one
// another, the direct volume at the start of the song, disabled controls and group resets.
#include "actions_fixture.h"

namespace {

using kvtest::ActionsTest;

// Counts the value changes that reach it.
class CountingWidget : public CWidget {
 public:
  using CWidget::CWidget;
  int SetValue(std::int32_t value, int notify, CDependent* source, int force) override {
    ++calls;
    const int taken = CWidget::SetValue(value, notify, source, force);
    taken_ += taken;
    return taken;
  }
  int calls = 0;
  int taken_ = 0;
};

TEST_F(ActionsTest, TwoWidgetsOnOneVariableMoveTogetherAndTheFirstIsNotSetAgain) {
  auto first = std::make_unique<CountingWidget>(panel.get(), new CWidgetCtl);
  auto second = std::make_unique<CountingWidget>(panel.get(), new CWidgetCtl);
  first->SetAliasText("level");
  second->SetAliasText("LEVEL");
  EXPECT_EQ(first->SetValue(30, 1, nullptr, 0), 1);
  EXPECT_EQ(second->GetValue(), 30);
  EXPECT_EQ(Var("level")->GetValue(), 30);
  // The variable's propagation came back to the first widget, which refused it.
  EXPECT_EQ(first->calls, 2);
  EXPECT_EQ(first->taken_, 1);
  EXPECT_EQ(second->taken_, 1);
  EXPECT_EQ(CWidget::GetChangeDepth(), 0);
  EXPECT_FALSE(first->IsUpdating());
}

TEST_F(ActionsTest, AValueOutsideTheRangeIsStoredClampedAlsoInTheVariable) {
  CWidget* w = Widget("v", 0, nullptr, nullptr, nullptr, 0);
  CWidget* inverted = Widget("u", 0, nullptr, nullptr, nullptr, 0);
  inverted->GetControl()->SetRange(100, -100);
  struct Case {
    CWidget* widget;
    std::int32_t in, stored;
  } cases[] = {{w, 500, 127}, {w, -3, 0}, {w, 64, 64}, {inverted, 101, 100}, {inverted, -2000, -100}};
  for (const Case& c : cases) {
    c.widget->SetValue(c.in, 1, nullptr, 0);
    EXPECT_EQ(c.widget->GetValue(), c.stored) << c.in;
    EXPECT_EQ(c.widget->GetVariable()->GetValue(), c.stored) << c.in;
  }
  // A formula behind the alias writes its target.
  CWidget* f = Widget("t = s / 2", 0, nullptr, nullptr, nullptr, 0);
  f->SetValue(40, 1, nullptr, 0);
  EXPECT_EQ(Var("t")->GetValue(), 40);
  EXPECT_EQ(f->GetVariable(), Var("t"));
}

TEST_F(ActionsTest, AVolumeWidgetOnATrackMovesTheTrackDirectlyOnlyAtTheStart) {
  ASSERT_NE(Track(0, 0), nullptr);
  CWidget* volume = Widget("vol", 0xB0, "1", "7", "vol", 1);
  CWidget* pan = Widget("pan", 0xB0, "1", "10", "pan", 1);
  CWidget* mod = Widget("mod", 0xB0, "1", "1", "mod", 1);
  volume->SetValue(100, 1, nullptr, 0);
  pan->SetValue(20, 1, nullptr, 0);
  mod->SetValue(5, 1, nullptr, 0);
  EXPECT_EQ(host.notified, (std::vector<int>{0, 0}));
  seq->SetNow(10);
  volume->SetValue(101, 1, nullptr, 0);
  // Loading the panel: none either.
  seq->SetNow(0);
  panel->BeginLoad();
  volume->SetValue(102, 1, nullptr, 0);
  panel->EndLoad();
  EXPECT_EQ(host.notified, (std::vector<int>{0, 0}));
  // The action sends in every case.
  EXPECT_EQ(out.sent.size(), 5u);
}

TEST_F(ActionsTest, ADisabledControlShowsTheValueAndSendsNothing) {
  ASSERT_NE(Track(0, 0), nullptr);
  // The action reads no variable: only the widget's change queues it.
  CWidget* w = Widget("v", 0xB0, "1", "7", "127", 1);
  w->GetControl()->SetEnabled(0);
  EXPECT_EQ(w->SetValue(50, 1, nullptr, 0), 1);
  EXPECT_EQ(w->GetValue(), 50);
  EXPECT_EQ(Var("v")->GetValue(), 50);
  EXPECT_TRUE(out.sent.empty());
  // RefreshEnabled: enabled again while the track exists, disabled when it goes.
  EXPECT_EQ(w->RefreshEnabled(), 1);
  w->SetValue(51, 1, nullptr, 0);
  EXPECT_EQ(out.sent.size(), 1u);
  CTrack::Destroy(seq->GetTrack(0));
  EXPECT_EQ(w->RefreshEnabled(), 0);
  w->SetPortNumber(2);
  EXPECT_EQ(w->RefreshEnabled(), 1);
  EXPECT_EQ(w->GetOutputPort(), 2);
}

TEST_F(ActionsTest, TheOutermostChangeResetsTheOtherEnabledMembersOfItsRadioGroup) {
  CWidget* a = Widget("a", 0, nullptr, nullptr, nullptr, 0);
  CWidget* b = Widget("b", 0, nullptr, nullptr, nullptr, 0);
  CWidget* c = Widget("c", 0, nullptr, nullptr, nullptr, 0);
  a->JoinRadioGroup(b);
  a->JoinRadioGroup(c);
  // Joining takes each member's value as its rest value; the anchor keeps its own (127).
  EXPECT_EQ(b->GetRestValue(), 0);
  EXPECT_EQ(a->GetRestValue(), 127);
  a->SetRestValue(0);
  b->SetValue(127, 1, nullptr, 0);
  c->SetValue(127, 1, nullptr, 0);
  // c's change reset b (and a, already at its reset value).
  EXPECT_EQ(b->GetValue(), 0);
  EXPECT_EQ(c->GetValue(), 127);
  c->SetRestValue(500);
  b->GetControl()->SetEnabled(0);
  b->SetValue(9, 1, nullptr, 0);
  a->SetValue(3, 1, nullptr, 0);
  EXPECT_EQ(b->GetValue(), 9);    // disabled: not reset
  EXPECT_EQ(c->GetValue(), 127);  // reset value clamped to the range
  EXPECT_EQ(Var("c")->GetValue(), 127);
  widgets.erase(widgets.begin() + 1);  // b leaves the ring
  c->SetValue(0, 1, nullptr, 0);
  EXPECT_EQ(a->GetValue(), 0);
}

// Records its redraws; a cluster-like widget bound to a value.
class RecordingControl : public CWidgetCtl {
 public:
  void OnValueChanged(std::int32_t oldValue) override { redraws.push_back(oldValue); }
  std::vector<std::int32_t> redraws;
};
class ValueCluster : public CWidget {
 public:
  using CWidget::CWidget;
  int HasValueLink() override { return 1; }
};

TEST_F(ActionsTest, TheControlRedrawsInAWindowAndAValueClusterShowsAwayFromItsLowValue) {
  auto* control = new RecordingControl;
  CWidget plain(panel.get(), control);
  plain.SetValue(5, 1, nullptr, 0);
  EXPECT_TRUE(control->redraws.empty());  // no panel window yet
  int window = 0;
  panel->SetWindowHandle(reinterpret_cast<HWND>(&window));
  plain.SetValue(6, 1, nullptr, 0);
  control->SetVisible(0);
  plain.SetValue(7, 1, nullptr, 0);
  EXPECT_EQ(control->redraws, (std::vector<std::int32_t>{5}));

  CWidget parent(panel.get(), new CWidgetCtl);
  auto* clusterControl = new RecordingControl;
  ValueCluster cluster(panel.get(), clusterControl);
  cluster.SetParentWidget(&parent);
  clusterControl->SetRange(3, 9);
  cluster.SetValue(5, 1, nullptr, 0);
  EXPECT_TRUE(clusterControl->IsVisible());
  cluster.SetValue(3, 1, nullptr, 0);
  EXPECT_FALSE(clusterControl->IsVisible());
  EXPECT_TRUE(clusterControl->HasShadow());
  // A member of a hidden cluster is not shown, so it does not redraw.
  auto* memberControl = new RecordingControl;
  CWidget member(panel.get(), memberControl);
  member.SetParentWidget(&cluster);
  member.SetValue(1, 1, nullptr, 0);
  EXPECT_TRUE(memberControl->redraws.empty());
  cluster.SetValue(4, 1, nullptr, 0);
  member.SetValue(2, 1, nullptr, 0);
  EXPECT_EQ(memberControl->redraws, (std::vector<std::int32_t>{1}));
  panel->SetWindowHandle(nullptr);
}

TEST_F(ActionsTest, AnExpressionAliasAndATrackVariableAreFollowed) {
  ASSERT_NE(Track(0, 0), nullptr);
  CWidget* source = Widget("a", 0, nullptr, nullptr, nullptr, 0);
  CWidget* doubled = Widget("a * 2", 0, nullptr, nullptr, nullptr, 0);
  source->SetValue(3, 1, nullptr, 0);
  EXPECT_EQ(doubled->GetValue(), 6);
  EXPECT_EQ(doubled->GetVariable(), nullptr);
  // A variable as the track text: its changes enable and disable the widget.
  CWidget* chooser = Widget("tr", 0, nullptr, nullptr, nullptr, 0);
  CWidget* w = Widget("x", 0, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(w->SetTrackText("tr"), 1);
  chooser->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(w->GetTrackIndex(), 0);
  EXPECT_EQ(w->GetControl()->IsEnabled(), 1);
  chooser->SetValue(2, 1, nullptr, 0);
  EXPECT_EQ(w->GetTrackIndex(), 1);
  EXPECT_EQ(w->GetControl()->IsEnabled(), 0);
  EXPECT_EQ(w->GetOutputPort(), -1);
}

}  // namespace

// The default panel for tracks (one strip per track, sized by the text metrics and the screen)
// and the overview of the panel's aliases.
#include <string>
#include <vector>

#include "panels/engine/variable.h"
#include "panels/library/paneldoc.h"
#include "panels/library/tests/doc_fixture.h"
#include "platform/ui/internal/screen.h"

using kvtest::DocTest;

namespace {

class TrackPanelTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    saved = kv::ui::GetScreenInfo();
    PanelLib().charWidth = 6;
    PanelLib().lineHeight = 13;
  }
  void TearDown() override {
    kv::ui::SetScreenInfo(saved);
    DocTest::TearDown();
  }
  void ScreenHeight(int height) {
    kv::ui::ScreenInfo info = saved;
    info.height = height;
    kv::ui::SetScreenInfo(info);
  }
  static RECT Frame(CWidget* w) { return w->GetControl()->GetFrame(); }
  static std::string Captions(CWCluster* strip) {
    std::string s;
    for (int i = 0; i < strip->GetChildCount(); ++i)
      s += std::string(i ? "," : "") + strip->GetChild(i)->GetControl()->CaptionText();
    return s;
  }
  kv::ui::ScreenInfo saved;
};

}  // namespace

TEST(TrackStripMetrics, FollowTheTextMetricsAndTheScreenHeight) {
  struct Case {
    int screen, slider;
  };
  for (const Case c : {Case{1024, 171}, Case{700, 171}, Case{699, 114}, Case{500, 114}, Case{480, 95}}) {
    const TrackStripMetrics m = ComputeTrackStripMetrics(6, 13, c.screen);
    EXPECT_EQ(m.knob, 57);
    EXPECT_EQ(m.button, 36);
    EXPECT_EQ(m.slider, c.slider) << c.screen;
    EXPECT_EQ(m.stripWidth, 43);
    EXPECT_EQ(m.controlWidth, 36);
    EXPECT_EQ(m.stripHeight, 2 * 13 + 3 * 57 + c.slider + 36 + 4);
  }
  EXPECT_EQ(ComputeTrackStripMetrics(6, 13, 1024).stripHeight, 408);
}

TEST_F(TrackPanelTest, OneStripPerTrackInIdOrderWithTheControlsOfItsKind) {
  ScreenHeight(1024);
  CTrack* nine = Track(9);
  CTrack* two = Track(2);
  CTrack* five = Track(5, -1);  // audio
  nine->SetName("Bass");
  five->SetName("Gesang");
  Make(3);  // replaced by the strips
  ASSERT_TRUE(panel->BuildTrackPanel({nine, five, two}));
  CWCluster* root = Root();
  ASSERT_EQ(root->GetChildCount(), 3);
  auto* first = static_cast<CWCluster*>(root->GetChild(0));
  auto* second = static_cast<CWCluster*>(root->GetChild(1));
  auto* third = static_cast<CWCluster*>(root->GetChild(2));
  EXPECT_STREQ(first->GetControl()->CaptionText(), "Spur 3");
  EXPECT_STREQ(second->GetControl()->CaptionText(), "Gesang");
  EXPECT_STREQ(third->GetControl()->CaptionText(), "Bass");
  EXPECT_EQ(Frame(first).left, 3);
  EXPECT_EQ(Frame(first).top, 3);
  EXPECT_EQ(Frame(first).right - Frame(first).left, 43);
  EXPECT_EQ(Frame(first).bottom - Frame(first).top, 408);
  EXPECT_EQ(Frame(second).left, Frame(first).right);
  EXPECT_EQ(Frame(third).left, Frame(second).right);
  EXPECT_EQ(first->GetTrackNumber(), 3);

  EXPECT_EQ(Captions(first), "Stumm,Chorus,Reverb,Pan,Lautstärke");
  EXPECT_EQ(Captions(second), "Stumm,Bereit,Pan,Lautstärke");
  CWidget* volume = first->GetChild(4);
  EXPECT_EQ(Frame(volume).top, 222);
  EXPECT_EQ(Frame(volume).bottom - Frame(volume).top, 171);
  EXPECT_EQ(Frame(volume).left, 6);
  EXPECT_EQ(Frame(volume).right - Frame(volume).left, 36);
  EXPECT_EQ(volume->GetValue(), 127);
  EXPECT_STREQ(volume->GetAliasText(), "Track3Volume");
  EXPECT_EQ(volume->GetTrackNumber(), 3);
  EXPECT_EQ(volume->GetPrimaryAction()->GetActionKind(), 0xB0);
  EXPECT_STREQ(volume->GetPrimaryAction()->GetData1Text(), "7");
  CWidget* pan = first->GetChild(3);
  EXPECT_EQ(pan->GetValue(), 64);
  EXPECT_STREQ(first->GetChild(1)->GetPrimaryAction()->GetData1Text(), "93");
  // The audio strip's arm button: range -1..track id, at rest at -1, track parameter 3.
  CWidget* arm = second->GetChild(1);
  EXPECT_EQ(arm->GetControl()->GetLow(), -1);
  EXPECT_EQ(arm->GetControl()->GetHigh(), 5);
  EXPECT_EQ(arm->GetValue(), -1);
  EXPECT_EQ(arm->GetPrimaryAction()->GetActionKind(), CAction::TrackParameter);
  EXPECT_EQ(arm->GetPrimaryAction()->GetTrackParameter(), 3);
  EXPECT_EQ(Frame(arm).top, 13 + 36 + 14);
  // The track table holds exactly the tracks of the strips.
  ASSERT_EQ(panel->GetTrackTableCount(), 3);
  EXPECT_EQ(panel->GetTrackIdAt(0), 2);
  EXPECT_EQ(panel->GetTrackIdAt(2), 9);

  // A low screen gives a shorter slider; no tracks give an empty panel.
  ScreenHeight(480);
  ASSERT_TRUE(panel->BuildTrackPanel({two}));
  CWidget* low = static_cast<CWCluster*>(Root()->GetChild(0))->GetChild(4);
  EXPECT_EQ(Frame(low).bottom - Frame(low).top, 95);
  ASSERT_TRUE(panel->BuildTrackPanel({}));
  EXPECT_EQ(Root()->GetChildCount(), 0);
  EXPECT_EQ(panel->GetTrackTableCount(), 0);
}

TEST_F(TrackPanelTest, TheAliasOverviewListsEveryVariableInColumns) {
  std::vector<CVariable*> held;
  for (int i = 0; i < 9; ++i) {
    CVariable* v = panel->GetVariable(("v" + std::to_string(i)).c_str());
    v->AddRef();
    v->SetValue(i * 10, 0, nullptr, 0);
    held.push_back(v);
  }
  ASSERT_TRUE(panel->BuildAliasOverview());
  auto* overview = static_cast<CWCluster*>(Root()->GetChild(0));
  EXPECT_STREQ(overview->GetControl()->CaptionText(), "Alle Panel-Aliase");
  ASSERT_EQ(overview->GetChildCount(), 9);
  CWidget* fifth = overview->GetChild(4);
  EXPECT_EQ(Frame(fifth).left, 145);
  EXPECT_EQ(Frame(fifth).top, 50);
  EXPECT_STREQ(fifth->GetControl()->CaptionText(), "v4 = %d");
  EXPECT_STREQ(fifth->GetAliasText(), "v4");
  EXPECT_EQ(fifth->GetValue(), 40);
  EXPECT_EQ(Frame(overview->GetChild(8)).left, 265);
  EXPECT_TRUE(overview->GetControl()->HasShadow());
  overview->DeleteChildren();
  for (CVariable* v : held) v->Release();
}

// The widget base on a panel document: track texts, aliases, copies, snapshots into the track,
// and following the tracks and MIDI input in update mode.
#include <string>
#include <vector>

#include "platform/ui/wndapi.h"
#include "panels/library/tests/doc_fixture.h"

using kvtest::DocTest;

TEST_F(DocTest, TrackTextsGiveNumberIndexAndEnabledState) {
  Track(299);
  struct Case {
    const char* text;
    int number, index, enabled;
  };
  const Case cases[] = {
      {"0", 1, 0, 0},           {"300", 300, 299, 1}, {"3000", -1, -1, 0}, {"2047", 2047, 2046, 0},
      {"2048", -1, -1, 0},      {"299 + 1", 300, 299, 1}, {" ", -1, -1, 0},
  };
  CWidget* w = Make(3);
  for (const Case& c : cases) {
    w->SetTrackText(c.text);
    ResetExprError();
    EXPECT_EQ(w->GetTrackNumber(), c.number) << c.text;
    EXPECT_EQ(w->GetTrackIndex(), c.index) << c.text;
    EXPECT_EQ(w->RefreshEnabled(), c.enabled) << c.text;
  }
  // A blank track text is compiled (and names nothing); a blank alias gives none at all.
  EXPECT_STREQ(w->GetTrackText(), " ");
  w->SetAliasText("   ");
  EXPECT_EQ(w->GetLinkNode(), nullptr);
  w->SetAliasText("level");
  EXPECT_NE(w->GetLinkNode(), nullptr);
}

TEST_F(DocTest, AClusterBoundToAValueShowsOnlyOffItsMinimum) {
  CWidget* cluster = Make(0);
  cluster->SetAliasText("page");
  EXPECT_EQ(cluster->GetControl()->IsVisible(), 0);
  EXPECT_EQ(cluster->GetControl()->HasShadow(), 1);
  cluster->SetValue(2, 0, nullptr, 0);
  EXPECT_EQ(cluster->GetControl()->IsVisible(), 1);
  cluster->SetValue(0, 0, nullptr, 0);
  EXPECT_EQ(cluster->GetControl()->IsVisible(), 0);
  cluster->SetAliasText(nullptr);
  EXPECT_EQ(cluster->GetControl()->IsVisible(), 1);
  EXPECT_EQ(cluster->GetControl()->HasShadow(), 0);
  // The root has no parent: it stays shown.
  panel->GetRootCluster()->SetAliasText("page");
  EXPECT_EQ(panel->GetRootCluster()->GetControl()->IsVisible(), 1);
}

TEST_F(DocTest, ACopyJoinsTheSourcesRingsRightAfterIt) {
  CWidget* alone = Make(2);
  alone->SetTrackNumber(3);
  alone->SetValue(77, 0, nullptr, 0);
  CWidget* copy = Make(2);
  copy->CopyFrom(*alone);
  EXPECT_EQ(copy->GetGroupNext(), nullptr);
  EXPECT_EQ(copy->GetRadioNext(), nullptr);
  EXPECT_EQ(copy->GetValue(), 77);
  EXPECT_STREQ(copy->GetTrackText(), "3");
  EXPECT_NE(copy->GetControl(), alone->GetControl());

  CWidget* a = Make(3);
  CWidget* b = Make(3);
  a->JoinGroup(b, false);
  a->JoinRadioGroup(b);
  b->SetPortNumber(2);
  CWidget* c = Make(3);
  c->CopyFrom(*a);
  EXPECT_EQ(a->GetGroupNext(), c);
  EXPECT_EQ(c->GetGroupNext(), b);
  EXPECT_EQ(a->GetRadioNext(), c);
  EXPECT_EQ(c->GetRadioNext(), b);
  CWidget* d = Make(3);
  d->CopyFrom(*b);
  EXPECT_EQ(d->GetTrackText(), nullptr);
  EXPECT_STREQ(d->GetPortText(), "2");
}

TEST_F(DocTest, ASnapshotReplacesOnlyThatTimesEventsAndAtTheStartMovesTheMix) {
  CTrack* track = Track(0);
  AddController(track, 480, 7, 5);
  AddController(track, 480, 10, 3);
  AddController(track, 960, 7, 9);
  CWidget* w = Make(3);
  w->SetAliasText("vol");
  ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, nullptr, "7", "vol", 0, 0), 0);
  w->SetTrackNumber(1);
  Root()->RefreshEnabled();
  ASSERT_EQ(w->GetControl()->IsEnabled(), 1);
  w->SetValue(100, 0, nullptr, 0);
  w->SnapshotToTrack(seq, 480);
  EXPECT_EQ(Controllers(track), (std::vector<std::string>{"480:7=100", "480:10=3", "960:7=9"}));
  // At the start the track's volume takes the value (the automation server's group holds it, so
  // the peer tests see it) and nothing is written; the cluster passes a snapshot to its children.
  w->SnapshotToTrack(seq, 0);
  Root()->SnapshotToTrack(seq, 0);
  EXPECT_EQ(Controllers(track).size(), 3u);
  w->SetValue(64, 0, nullptr, 0);
  Root()->SnapshotToTrack(seq, 960);
  EXPECT_EQ(Controllers(track), (std::vector<std::string>{"480:7=100", "480:10=3", "960:7=64"}));
}

namespace {
const char* TestWindowClass() {
  static bool done = false;
  if (!done) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KvPanelDocTest";
    RegisterClassA(&wc);
    done = true;
  }
  return "KvPanelDocTest";
}
}  // namespace

TEST_F(DocTest, WidgetsFollowTheirTracksAndMidiInputOnlyInUpdateMode) {
  HWND window = CreateWindowExA(0, TestWindowClass(), "panel", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  panel->SetWindowHandle(window);
  CTrack* track = Track(0);
  AddController(track, 0, 7, 10);
  AddController(track, 480, 7, 20);
  AddController(track, 960, 7, 30);
  CWidget* w = Make(3);
  w->SetAliasText("vol");
  ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, nullptr, "7", "vol", 0, 0), 0);
  w->SetTrackNumber(1);
  panel->RebuildTrackStreams();
  Root()->RefreshEnabled();
  panel->UpdateFromTracks(500, FALSE);
  EXPECT_EQ(w->GetValue(), 20);
  panel->UpdateFromTracks(1000, FALSE);
  EXPECT_EQ(w->GetValue(), 30);
  // Back in time: read again from the start.
  panel->UpdateFromTracks(100, FALSE);
  EXPECT_EQ(w->GetValue(), 10);
  EXPECT_EQ(panel->GetLastUpdateTime(), 100);

  CEvent moved(0xB0);
  moved.SetCtrlNum(7);
  moved.SetCtrlVal(99);
  panel->SetModes(0, 0);
  panel->UpdateFromTracks(1000, TRUE);
  panel->OnMidiInput(moved);
  EXPECT_EQ(w->GetValue(), 10);
  panel->SetModes(0, 1);
  panel->OnMidiInput(moved);
  EXPECT_EQ(w->GetValue(), 99);

  // An unchanged count is reported unchanged unless the last event sits at the last chase time.
  CMultiStreamIter* cursor = nullptr;
  int count = 0;
  panel->ChaseTracks(500, FALSE);
  panel->ChaseTracks(600, FALSE);
  ASSERT_TRUE(panel->GetTrackStreams(0, &cursor, &count));
  EXPECT_EQ(count, -1);
  panel->ChaseTracks(480, FALSE);
  panel->ChaseTracks(490, FALSE);
  ASSERT_TRUE(panel->GetTrackStreams(0, &cursor, &count));
  EXPECT_EQ(count, 2);

  // A deleted track keeps its cursor until the cursors are rebuilt.
  CTrack::Destroy(track);
  EXPECT_TRUE(panel->GetTrackStreams(0, nullptr, nullptr));
  panel->RebuildTrackStreams();
  EXPECT_FALSE(panel->GetTrackStreams(0, nullptr, nullptr));
  panel->SetWindowHandle(nullptr);
  DestroyWindow(window);
}

namespace {
// Logs the widgets whose values MIDI input sets.
class InputWidget : public CWidget {
 public:
  InputWidget(CPanel* panel, char name, std::string* log) : CWidget(panel, new CWidgetCtl), m_name(name), m_log(log) {}
  int SetValue(std::int32_t value, int notify, CDependent* source, int force) override {
    const int taken = CWidget::SetValue(value, notify, source, force);
    if (taken && value == 55) m_log->push_back(m_name);
    return taken;
  }

 private:
  char m_name;
  std::string* m_log;
};
}  // namespace

TEST_F(DocTest, MidiInputReachesTheMatchingActionsInTheirOrder) {
  std::string log;
  std::vector<std::unique_ptr<InputWidget>> widgets;
  // a and d on controller 7, b on any controller (its number a variable), c on controller 8, e
  // on 7 but channel 2.
  const struct {
    char name;
    const char* channel;
    const char* number;
  } defs[] = {{'a', nullptr, "7"}, {'b', nullptr, "n"}, {'c', nullptr, "8"}, {'d', "1", "7"}, {'e', "2", "7"}};
  for (const auto& d : defs) {
    widgets.push_back(std::make_unique<InputWidget>(panel.get(), d.name, &log));
    InputWidget* w = widgets.back().get();
    const std::string alias(1, d.name);
    w->SetAliasText(("v" + alias).c_str());
    ASSERT_EQ(w->GetPrimaryAction()->Define(0xB0, d.channel, d.number, ("v" + alias).c_str(), 0, 0), 0);
    w->SetPortNumber(0);
    w->RefreshEnabled();
  }
  CEvent cc(0xB0);
  cc.SetCtrlNum(7);
  cc.SetCtrlVal(55);
  panel->OnMidiInput(cc);
  EXPECT_EQ(log, "abd");
  // Actions defined again route by their new keys.
  log.clear();
  widgets[2]->GetPrimaryAction()->Define(0xB0, nullptr, "7", "vc", 0, 0);
  widgets[0].reset();
  widgets[1]->SetValue(0, 0, nullptr, 0);
  widgets[3]->SetValue(0, 0, nullptr, 0);
  panel->OnMidiInput(cc);
  EXPECT_EQ(log, "bcd");
  widgets.clear();
}

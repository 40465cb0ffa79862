// The control menu of a strip against the installed automation server: what it offers, and its
// gang, record and snapshot commands.
#include "app/shell/transportflags.h"
#include "core/stream.h"
#include "core/track.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "control_fixture.h"
#include "platform/ui/menu.h"
#include "views/trackview/tests/strip_fixture.h"

namespace {

class StripMenuTest : public controltest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    strip = std::make_unique<striptest::TestStrip>(nullptr, nullptr, doc.get());
  }
  void TearDown() override {
    g_bPlaying = FALSE;
    strip.reset();
    made.clear();
    ControlTest::TearDown();
  }
  // A control of the strip connected as track `track`'s volume, the focus control.
  controltest::TestControl* Focused(int track = 0) {
    auto* control = new controltest::TestControl(strip.get());
    strip->AddControl(control);
    EXPECT_TRUE(SUCCEEDED(control->Connect("Vol", 0.5, 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK,
                                           static_cast<DWORD>(track), &GUID_ParamGain, "Vol", 0)));
    strip->SetFocusControlEx(control, FALSE);
    return control;
  }
  // Popup 1 of menu 894 as the strip prepares it, with its gang popup.
  struct Menu {
    CMenu menu;
    CColorMenu gangs;
    CMenu* popup = nullptr;
  };
  std::unique_ptr<Menu> Prepared() {
    auto m = std::make_unique<Menu>();
    EXPECT_TRUE(m->menu.LoadMenu(CTVStripBase::kControlMenu));
    m->popup = m->menu.GetSubMenu(1);
    EXPECT_NE(m->popup, nullptr);
    EXPECT_TRUE(m->gangs.CreatePopupMenu());
    strip->PrepareControlMenu(m->popup, &m->gangs);
    return m;
  }
  static bool Grayed(CMenu* menu, UINT id) { return (menu->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  static bool Checked(CMenu* menu, UINT id) { return (menu->GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
  void MakeGangs(int count) {
    for (int i = 0; i < count; ++i) {
      kv::ComPtr<IParamGang> gang;
      GUID id = GUID_NULL;
      ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
      DWORD colour = RGB(10 + i, 20, 30);
      gang->SetData(&colour, sizeof(colour));
      made.push_back(gang);
    }
  }

  std::unique_ptr<striptest::TestStrip> strip;
  // The project holds its gangs only while someone does.
  std::vector<kv::ComPtr<IParamGang>> made;
};

TEST_F(StripMenuTest, GangAndAutomationItemsFollowTheControlsState) {
  controltest::TestControl* control = Focused();
  MakeGangs(2);
  {
    auto m = Prepared();
    // The gang popup first, with the project's gangs.
    CString text;
    m->popup->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&Gruppe");
    EXPECT_EQ(m->gangs.GetMenuItemCount(), 2u);
    EXPECT_TRUE(Grayed(m->popup, 40069));
    EXPECT_TRUE(Grayed(m->popup, 40068));
    EXPECT_FALSE(Grayed(m->popup, 40081));
    EXPECT_FALSE(Grayed(m->popup, 40082));
    EXPECT_FALSE(Checked(m->popup, 40081));
  }
  strip->OnControlMenuCommand(40006 + 1);
  ASSERT_TRUE(control->IsGanged());
  strip->OnControlMenuCommand(40081);
  EXPECT_TRUE(control->IsRecordEnabled());
  EXPECT_EQ(GroupOf(control)->IsRecordEnabled(), S_OK);
  g_bPlaying = TRUE;
  {
    auto m = Prepared();
    EXPECT_FALSE(Grayed(m->popup, 40069));
    EXPECT_FALSE(Grayed(m->popup, 40068));
    EXPECT_TRUE(Grayed(m->popup, 40081));
    EXPECT_TRUE(Grayed(m->popup, 40082));
    EXPECT_TRUE(Checked(m->popup, 40081));
  }
  strip->OnControlMenuCommand(40069);
  EXPECT_FALSE(control->IsGanged());
}

TEST_F(StripMenuTest, TheGangMenuStopsAtItsLastCommand) {
  Focused();
  MakeGangs(62);
  auto m = Prepared();
  EXPECT_EQ(m->gangs.GetMenuItemCount(), 27u);
  EXPECT_EQ(m->gangs.GetMenuItemID(26), 40032u);
  // The remote-control command keeps its own item.
  EXPECT_NE(m->popup->GetMenuState(40067, MF_BYCOMMAND), 0xFFFFFFFFu);
}

TEST_F(StripMenuTest, ASnapshotLeavesTheRecordStateOfEveryGroupAsItWas) {
  controltest::TestControl* control = Focused(0);
  auto* other = new controltest::TestControl(strip.get());
  strip->AddControl(other);
  ASSERT_TRUE(SUCCEEDED(other->Connect("Vol", 0.5, 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 1, &GUID_ParamGain,
                                       "Vol", 0)));
  other->SetRecordEnabled(TRUE, 0, FALSE);
  ASSERT_EQ(GroupOf(other)->IsRecordEnabled(), S_OK);
  strip->OnControlMenuCommand(40082);
  EXPECT_EQ(GroupOf(other)->IsRecordEnabled(), S_OK);
  EXPECT_NE(GroupOf(control)->IsRecordEnabled(), S_OK);
}

TEST_F(StripMenuTest, ASnapshotWritesTheValueIntoTheEnvelopeAsOneUndoStep) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* envelope = CStream::Create(track, 1, CStream::kClipStream);
  const GUID none{};
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &none, &GUID_ParamGain, 0, &CATEGORY_MIXER, &none, TRUE),
            S_OK);
  controltest::TestControl* control = Focused(0);
  control->SetValue(0.25, 0);
  control->EndTouch();
  const int before = doc->GetUndoHistory().GetCount();
  const int eventsBefore = envelope->GetEventCount();
  strip->OnControlMenuCommand(40082);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), before + 1);
  const int eventsAfter = envelope->GetEventCount();
  EXPECT_GT(eventsAfter, eventsBefore);
  EXPECT_NE(GroupOf(control)->IsRecordEnabled(), S_OK);
  double value = -1.0;
  ASSERT_EQ(GroupOf(control)->GetValueAt(0, &value), S_OK);
  EXPECT_NEAR(value, 0.25, 1e-6);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(envelope->GetEventCount(), eventsBefore);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(envelope->GetEventCount(), eventsAfter);
}

TEST_F(StripMenuTest, NoRemoteConnectionWithoutAControlConnection) {
  auto* plain = new controltest::TestControl(strip.get());
  strip->AddControl(plain);
  kv::ComPtr<IParamConnection> found;
  EXPECT_EQ(strip->FindRemoteConnection(plain, &found), E_FAIL);
  controltest::TestControl* control = Focused();
  EXPECT_EQ(strip->FindRemoteConnection(control, &found), S_FALSE);
  // The dialog answers Cancel: nothing is made.
  strip->OnControlMenuCommand(40067);
  EXPECT_EQ(strip->FindRemoteConnection(control, &found), S_FALSE);
}

}  // namespace

namespace {

TEST_F(StripMenuTest, KeptConnectionsCarryTheGroupStateAcrossRebuiltStrips) {
  striptest::TestPane pane;
  auto* first = new striptest::TestStrip(&pane, nullptr, doc.get());
  pane.SetStrip(0, first);
  auto* control = new controltest::TestControl(first);
  first->AddControl(control);
  ASSERT_TRUE(SUCCEEDED(control->Connect("Vol", 0.5, 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_ParamGain,
                                         "Vol", 0)));
  control->SetValue(0.7, 0);
  control->EndTouch();
  control->SetRecordEnabled(TRUE, 0, FALSE);
  pane.KeepConnections();
  EXPECT_EQ(pane.GetKeptCount(), 1);
  pane.DeleteAllStrips();

  auto* second = new striptest::TestStrip(&pane, nullptr, doc.get());
  pane.SetStrip(0, second);
  auto* again = new controltest::TestControl(second);
  second->AddControl(again);
  ASSERT_TRUE(SUCCEEDED(again->Connect("Vol", 0.5, 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_ParamGain,
                                       "Vol", 0)));
  EXPECT_NEAR(again->GetValue(), 0.7, 1e-6);
  EXPECT_EQ(GroupOf(again)->IsRecordEnabled(), S_OK);
  pane.ReleaseKeptConnections();
  EXPECT_EQ(pane.GetKeptCount(), 0);
  pane.DeleteAllStrips();
}

}  // namespace

// The MIDI strip's controls bound in a real automation document: each one joins the group of the
// track's own connection of the same controller, so a fader move reaches that connection and a
// value the connection plays moves the fader without being written back.
#include "../../controls/tests/console_fixture.h"
#include "gang_gesture.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/mix/trackparams.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/testing.h"
#include "platform/win/thread.h"
#include "views/console/consoleview.h"
#include "views/console/strips/midistrip.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Drain;
using consoletest::PumpUntil;
using K = CBaseConsoleStrip;

class BoundConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {{0, 0, "Bass"}}; }
  int GetAuxBusCount() override { return 0; }
  std::vector<CString> GetMainBuses() override { return {}; }
  BOOL IsTransportPlaying() override { return FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void PostNcDestroy() override {}
  IAutomationDoc* document = nullptr;
};

class MidiBindingTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    ASSERT_NE(CTrack::Create(doc.GetSeq(), 0, 0), nullptr);
    doc.GetSeq()->GetTrack(0)->GetStrip().SetChannel(2);
    view = std::make_unique<BoundConsole>();
    view->document = automation.Get();
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 290}, CWnd::FromHandle(top), 2));
    view->OnInitialUpdate();
    midi = dynamic_cast<CMidiTrackStrip*>(view->GetAllStrips().front()->strip);
    ASSERT_NE(midi, nullptr);
  }
  void TearDown() override {
    Drain();
    doc.RemoveView(view.get());
    if (view) view->DestroyWindow();
    view.reset();
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    ConsoleTest::TearDown();
  }
  CScheduleThread scheduler;
  CKorvantaDoc doc;
  std::unique_ptr<BoundConsole> view;
  CMidiTrackStrip* midi = nullptr;
};

TEST_F(MidiBindingTest, TheFadersShareTheTracksControllerGroups) {
  struct Case {
    CKorvConsoleControl* control;
    DWORD controller;
  } const cases[] = {{&midi->Volume(), 7}, {&midi->Pan(), 10}, {&midi->Chorus(), 93}, {&midi->Reverb(), 91}};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.control->IsBound()) << c.controller;
    // The track's own connection of the controller, as the MIDI side makes it.
    consoletest::Observer* track = Observe(GUID_ConnTypeMidiController, 0, c.controller);
    ASSERT_NE(GroupOf(*c.control).Get(), nullptr) << c.controller;
    // The fader moved: the track's connection has the value (100 of 0..127).
    EXPECT_EQ(c.control->NotifyPosition(100.0f), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return track->value.load() > 0.78f; })) << c.controller;
    EXPECT_NEAR(track->value.load(), 100.0f / 127.0f, 1e-4) << c.controller;
    // Played from the track's side: the fader follows with source 3.
    CWidgetParamConnection* played = observed.back();
    played->NotifyValue(0.5, FALSE);
    EXPECT_TRUE(PumpUntil([&] { return std::abs(c.control->GetValue() - 63.5f) < 0.01f; })) << c.controller;
    EXPECT_EQ(c.control->GetValueSource(), 3) << c.controller;
  }
  // Mute, solo and arm are bound as switches of the track.
  EXPECT_TRUE(midi->Mute().IsBound());
  EXPECT_TRUE(midi->Solo().IsBound());
  EXPECT_TRUE(midi->Arm().IsBound());
}

}  // namespace

namespace {

// Held Ctrl takes a ganged control out of its gang for one gesture: a press of the mouse or of a
// gang key; the release puts it back. Without Ctrl, or with another notification, it stays.
TEST_F(MidiBindingTest, CtrlWithAPressTakesTheControlOutOfItsGangUntilTheRelease) {
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  CKorvConsoleFader& volume = midi->Volume();
  ASSERT_EQ(volume.JoinGang(0), S_OK);
  consoletest::ExpectNotifiedGangGestures(midi->GetSafeHwnd(), volume, volume.GetSafeHwnd(), K::kVolume);
  const auto holdCtrl = consoletest::HoldCtrl;

  // The strip's own press and release on a button record (sent: the fixture's strip lies over it).
  CConsolePaintedButton& solo = midi->Solo();
  ASSERT_EQ(solo.JoinGang(0), S_OK);
  K::ControlInfo* record = midi->FindRecord(K::kSolo);
  ASSERT_NE(record, nullptr);
  const POINT at{(record->rect.left + record->rect.right) / 2, (record->rect.top + record->rect.bottom) / 2};
  holdCtrl(true);
  ::SendMessageA(midi->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(at.x, at.y));
  EXPECT_EQ(solo.IsGanged(), S_FALSE);
  EXPECT_NE(doc.GetSeq()->GetTrack(0)->GetStrip().GetSolo(), 0) << "the press also soloed";
  ::SendMessageA(midi->GetSafeHwnd(), WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(at.x, at.y));
  EXPECT_EQ(solo.IsGanged(), S_OK);
  // Keys on the button the click selected: only the gang keys start the gesture.
  ASSERT_EQ(midi->GetSelectedRecord(), K::kSolo);
  for (const auto& [key, leaves] : {std::pair{0xBBu, true}, {0x6Du, true}, {0xDDu, true}, {UINT{'A'}, false}}) {
    ::SendMessageA(midi->GetSafeHwnd(), WM_KEYDOWN, key, 0);
    EXPECT_EQ(solo.IsGanged(), leaves ? S_FALSE : S_OK) << key;
    ::SendMessageA(midi->GetSafeHwnd(), WM_KEYUP, key, 0);
    EXPECT_EQ(solo.IsGanged(), S_OK) << key;
  }
  holdCtrl(false);
  volume.ExitGang();
  solo.ExitGang();
  gangs->Delete(gang.Get());
}

}  // namespace

namespace {

// The parameter types of the strip's switches.
constexpr GUID kMuteType{0xD9549631, 0x7A75, 0x4C7A, {0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F}};
constexpr GUID kSoloType{0xB7BDD952, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kArmType{0x0220D78D, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F}};

ULONG Count(IParamConnectionGroup* group) {
  ULONG n = 0;
  group->GetConnectionCount(&n);
  return n;
}

// Another thread plays values into every group of the strip while the strip is destroyed: its
// window's end takes each control's connection out of its group, and nothing reaches the strip
// or its controls afterwards (the sanitizer build catches a late call).
TEST_F(MidiBindingTest, AStripDestroyedWhileItsGroupsNotifyLeavesNothingPointingAtIt) {
  struct Played {
    CKorvConsoleControl* control;
    const GUID* type;
    DWORD number;
    const GUID* connection;
  } const played[] = {{&midi->Volume(), &GUID_ConnTypeMidiController, 7, &CONNTYPE_CONTROL},
                      {&midi->Pan(), &GUID_ConnTypeMidiController, 10, &CONNTYPE_CONTROL},
                      {&midi->Chorus(), &GUID_ConnTypeMidiController, 93, &CONNTYPE_CONTROL},
                      {&midi->Reverb(), &GUID_ConnTypeMidiController, 91, &CONNTYPE_CONTROL},
                      {&midi->Mute(), &kMuteType, static_cast<DWORD>(-1), &CKorvConsoleControl::kSwitchType},
                      {&midi->Solo(), &kSoloType, static_cast<DWORD>(-1), &CKorvConsoleControl::kSwitchType},
                      {&midi->Arm(), &kArmType, static_cast<DWORD>(-1), &CKorvConsoleControl::kSwitchType}};
  std::vector<kv::ComPtr<IParamConnectionGroup>> groups;
  std::vector<ULONG> counts;
  for (const Played& p : played) {
    Observe(*p.type, 0, p.number, *p.connection);
    kv::ComPtr<IParamConnectionGroup> group = GroupOf(*p.control);
    ASSERT_NE(group.Get(), nullptr);
    kv::ComPtr<IParamConnectionGroup> observer;
    ASSERT_EQ(observed.back()->GetConnectionGroup(&observer), S_OK);
    ASSERT_EQ(observer.Get(), group.Get()) << "the played connection shares the control's group";
    ASSERT_EQ(group->EnableGroup(TRUE), S_OK);
    counts.push_back(Count(group.Get()));
    groups.push_back(group);
  }
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  ASSERT_EQ(midi->Volume().JoinGang(0), S_OK);

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<CWidgetParamConnection*> players(observed.begin(), observed.end());
  std::thread player([&] {
    for (double v = 0.0; !stop.load(); v = v == 0.0 ? 1.0 : 0.0) {
      for (CWidgetParamConnection* c : players) c->NotifyValue(v, FALSE);
      rounds.fetch_add(1);
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return rounds.load() > 20 && midi->Mute().GetValueSource() == 3; }));

  ASSERT_TRUE(midi->DestroyWindow());
  for (size_t i = 0; i < groups.size(); ++i)
    EXPECT_EQ(Count(groups[i].Get()), counts[i] - 1) << "control " << i << " left its group with the window";
  view->RemoveTrackStrip(0);
  midi = nullptr;
  for (SStripInfo* info : view->GetAllStrips()) EXPECT_NE(info->strip->GetKind(), K::kMidiTrack);
  // The player goes on for a while; what it sends and what was posted reaches no strip.
  const int after = rounds.load();
  EXPECT_TRUE(PumpUntil([&] { return rounds.load() > after + 50; }));
  stop.store(true);
  player.join();
  Drain();
  // The gang keeps the track's group (its membership outlives the console); the test ends it.
  gang->Unadvise(groups[0].Get());
  gangs->Delete(gang.Get());
}

}  // namespace

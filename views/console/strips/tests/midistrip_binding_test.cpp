// The MIDI strip's controls bound in a real automation document: each one joins the group of the
// track's own connection of the same controller, so a fader move reaches that connection and a
// value the connection plays moves the fader without being written back.
#include "../../controls/tests/console_fixture.h"

#include <cmath>
#include <memory>

#include "app/document/korvantadoc.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackmixer.h"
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

namespace ut = kv::ui::testing;

// Held Ctrl takes a ganged control out of its gang for one gesture: a press of the mouse or of a
// gang key; the release puts it back. Without Ctrl, or with another notification, it stays.
TEST_F(MidiBindingTest, CtrlWithAPressTakesTheControlOutOfItsGangUntilTheRelease) {
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  CKorvConsoleFader& volume = midi->Volume();
  ASSERT_EQ(volume.JoinGang(0), S_OK);
  const auto notify = [&](UINT code) {
    ::SendMessageA(midi->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(K::kVolume, code),
                   reinterpret_cast<LPARAM>(volume.GetSafeHwnd()));
  };
  const auto holdCtrl = [](bool down) {
    if (down) ut::PressKey(VK_CONTROL);
    else ut::ReleaseKey(VK_CONTROL);
    ut::PumpMessages();
  };
  struct Case {
    const char* what;
    bool ctrl;
    UINT press;
    bool leaves;
    UINT release;
  } const cases[] = {
      {"left press with Ctrl", true, 0x0201, true, 0x0202},
      {"key press with Ctrl", true, 0x0100, true, 0x0101},
      {"left press alone", false, 0x0201, false, 0x0202},
      {"drag with Ctrl", true, 0x0200, false, 0x0202},
  };
  for (const Case& c : cases) {
    holdCtrl(c.ctrl);
    notify(c.press);
    EXPECT_EQ(volume.IsGanged(), c.leaves ? S_FALSE : S_OK) << c.what;
    holdCtrl(false);
    notify(c.release);
    EXPECT_EQ(volume.IsGanged(), S_OK) << c.what << ": the release puts it back";
  }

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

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

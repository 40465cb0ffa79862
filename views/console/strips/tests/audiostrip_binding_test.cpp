// The audio strip's controls bound in a real automation document, as track 0 of the project: the
// volume writes the track's gain group and follows it without writing back, the switches start
// from the track's own state, and a disconnect keeps only the mute button bound.
#include "../../controls/tests/console_fixture.h"

#include <cmath>
#include <memory>

#include "app/document/korvantadoc.h"
#include "audio/mix/trackparams.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/testing.h"
#include "platform/win/thread.h"
#include "views/console/consoleview.h"
#include "views/console/strips/audiostrip.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Drain;
using consoletest::PumpUntil;
using K = CBaseConsoleStrip;

class BoundConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {{0, -1, "Gesang"}}; }
  int GetAuxBusCount() override { return 2; }
  std::vector<CString> GetMainBuses() override { return {"Haupt"}; }
  BOOL IsTransportPlaying() override { return FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void PostNcDestroy() override {}
  IAutomationDoc* document = nullptr;
};

class AudioBindingTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    ASSERT_NE(CTrack::Create(doc.GetSeq(), 0, -1), nullptr);
  }
  void Open() {
    view = std::make_unique<BoundConsole>();
    view->document = automation.Get();
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 290}, CWnd::FromHandle(top), 2));
    view->OnInitialUpdate();
    audio = dynamic_cast<CAudioTrackStrip*>(view->GetAllStrips().front()->strip);
    ASSERT_NE(audio, nullptr);
  }
  void TearDown() override {
    Drain();
    if (view) {
      doc.RemoveView(view.get());
      view->DestroyWindow();
      view.reset();
    }
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    ConsoleTest::TearDown();
  }
  // Every control the strip binds: volume, pan, the buttons and the parts of both sends.
  std::vector<CKorvConsoleControl*> BoundControls() {
    std::vector<CKorvConsoleControl*> bound{&audio->Volume(), &audio->Pan(),   &audio->Mute(),      &audio->Solo(),
                                            &audio->Arm(),    &audio->Phase(), &audio->Interleave()};
    for (int s = 0; s < 2; ++s) {
      bound.push_back(&audio->GetSend(s)->m_level);
      bound.push_back(&audio->GetSend(s)->m_postFader);
      bound.push_back(&audio->GetSend(s)->m_enable);
    }
    return bound;
  }
  CScheduleThread scheduler;
  CKorvantaDoc doc;
  std::unique_ptr<BoundConsole> view;
  CAudioTrackStrip* audio = nullptr;
};

TEST_F(AudioBindingTest, TheVolumeWritesTheTracksGainAndFollowsItWithoutWritingBack) {
  Open();
  ASSERT_TRUE(audio->Volume().IsBound());
  // Unbound parameters start at the connection's neutral value: 101 of 127.
  EXPECT_NEAR(audio->Volume().GetValue(), 101.0f, 0.01f);
  consoletest::Observer* track = Observe(GUID_ParamGain, 0);
  audio->SetVolume(64.0f, 1);
  EXPECT_TRUE(PumpUntil([&] { return std::abs(track->value.load() - 64.0f / 127.0f) < 1e-4; }));
  // From automation: the fader moves (source 3) and the strip writes nothing back.
  const int writes = track->notifies.load();
  observed.back()->NotifyValue(0.25, FALSE);
  EXPECT_TRUE(PumpUntil([&] { return std::abs(audio->Volume().GetValue() - 31.75f) < 0.01f; }));
  EXPECT_EQ(audio->Volume().GetValueSource(), 3);
  Drain();
  EXPECT_EQ(track->notifies.load(), writes);
  // A send's level reaches the track's send gain of its bus.
  consoletest::Observer* send = Observe(GUID_ParamAuxSendGain, 0, 1);
  audio->SetSendLevel(127.0f, 1, 1);
  EXPECT_TRUE(PumpUntil([&] { return send->value.load() > 0.99f; }));
}

TEST_F(AudioBindingTest, SwitchesStartFromTheTrackAndDisconnectKeepsMute) {
  doc.GetSeq()->GetTrack(0)->GetStrip().SetInterleave(1);
  Open();
  // Interleave 1 connects with the neutral value 0.5, the volume with 101/127.
  const auto neutral = [](CKorvConsoleControl& c) {
    _MP_PARAMINFO info{};
    if (c.GetWidgetConnection() == nullptr || FAILED(c.GetWidgetConnection()->GetParamInfo(&info))) return -1.0f;
    return info.mpdNeutralValue;
  };
  EXPECT_FLOAT_EQ(neutral(audio->Interleave()), 0.5f);
  EXPECT_FLOAT_EQ(neutral(audio->Volume()), 101.0f / 127.0f);
  const std::vector<CKorvConsoleControl*> bound = BoundControls();
  for (CKorvConsoleControl* c : bound) EXPECT_TRUE(c->IsBound());
  CWidgetParamConnection* mute = audio->Mute().GetWidgetConnection();
  audio->DisconnectControls();
  for (CKorvConsoleControl* c : bound) EXPECT_EQ(c->IsBound(), c == &audio->Mute()) << c->m_nId;
  // Connecting again binds the others and keeps the mute button's connection.
  EXPECT_EQ(audio->ConnectControls(), S_OK);
  for (CKorvConsoleControl* c : bound) EXPECT_TRUE(c->IsBound()) << c->m_nId;
  EXPECT_EQ(audio->Mute().GetWidgetConnection(), mute);
}

TEST_F(AudioBindingTest, CtrlWithAPressOrAValueKeyPunchesInAndTheReleaseOut) {
  Open();
  struct Case {
    bool ctrl;
    UINT message;
    UINT key;
    BOOL touching;
  } const cases[] = {{false, WM_LBUTTONDOWN, 0, FALSE}, {true, WM_LBUTTONDOWN, 0, TRUE}, {true, WM_KEYDOWN, 0xBB, TRUE},
                     {true, WM_KEYDOWN, 0x6D, TRUE},     {true, WM_KEYDOWN, 'A', FALSE},  {false, WM_KEYDOWN, 0xDD, FALSE}};
  for (const Case& c : cases) {
    if (c.ctrl) kv::ui::testing::PressKey(VK_CONTROL);
    Drain();
    audio->OnControlGesture(K::kVolume, c.message, c.key);
    EXPECT_EQ(audio->Volume().IsTouching(), c.touching) << c.ctrl << " " << c.message << " " << c.key;
    // Every release ends it, with Ctrl or without.
    audio->OnControlGesture(K::kVolume, c.message == WM_KEYDOWN ? WM_KEYUP : WM_LBUTTONUP, c.key);
    EXPECT_FALSE(audio->Volume().IsTouching());
    if (c.ctrl) kv::ui::testing::ReleaseKey(VK_CONTROL);
    Drain();
  }
}

// The window's end takes every bound control of the strip out of its group, before the strip
// object goes.
TEST_F(AudioBindingTest, TheWindowsEndTakesEveryControlOutOfItsGroup) {
  Open();
  const std::vector<CKorvConsoleControl*> bound = BoundControls();
  std::vector<std::pair<kv::ComPtr<IParamConnectionGroup>, ULONG>> groups;
  for (CKorvConsoleControl* c : bound) {
    kv::ComPtr<IParamConnectionGroup> group = GroupOf(*c);
    ASSERT_NE(group.Get(), nullptr) << c->m_nId;
    ULONG n = 0;
    group->GetConnectionCount(&n);
    groups.emplace_back(group, n);
  }
  ASSERT_TRUE(audio->DestroyWindow());
  for (size_t i = 0; i < bound.size(); ++i) {
    ULONG n = 0;
    groups[i].first->GetConnectionCount(&n);
    EXPECT_EQ(n, groups[i].second - 1) << bound[i]->m_nId;
  }
}

}  // namespace

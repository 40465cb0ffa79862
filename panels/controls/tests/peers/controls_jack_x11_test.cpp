// A slider in a panel window on a real X server, its primary action sending controller 7 to the
// MIDI engine's JACK output: single-pixel drags with the real pointer reach the test's JACK
// client as one value after the other, and a click on a mute button mutes the track.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/seq.h"
#include "core/track.h"
#include "midi/tests/jack_fixture.h"
#include "panels/actions/action.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/kinds.h"
#include "panels/controls/panelgdi.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "testing/programrun.h"
#include "panels/controls/tests/panelwindow.h"
#include "testing/x11pump.h"
#include "testing/x11session.h"

namespace {


class ControlsJackX11Test : public kvtest::jackpath::JackEngineTest {
 protected:
  void SetUp() override {
    JackEngineTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
  void TearDown() override {
    x11_.Stop();
    JackEngineTest::TearDown();
  }
  std::string X(const std::string& command) { return kvtest::RunX(x11_.Server().Name(), command); }
  kvtest::X11Session x11_;
};

}  // namespace

TEST_F(ControlsJackX11Test, SinglePixelDragsSendController7OneByOne) {
  OutPorts({"JACK MIDI Out 1"});
  const int opened = Open();
  m_startLock.reset();
  ASSERT_EQ(opened, 0);
  ASSERT_TRUE(m_client.Connect("kvseq:midi_out_1", m_client.InName()));
  ASSERT_TRUE(InitWidgetFactories());
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  CTrack* track = CTrack::Create(seq, 0, 0);
  ASSERT_NE(track, nullptr);
  track->GetStrip().SetChannel(0);
  {
    CPanel panel(seq, nullptr);
    std::unique_ptr<CWidget> root(CreateWidget(0, &panel, nullptr));
    panel.SetRoot(root.get());
    SetWidgetPosition(root.get(), 0, 0, 300, 100);
    CWidget* slider = CreateWidget(3, &panel, root.get());
    ASSERT_EQ(slider->GetPrimaryAction()->Define(0xB0, "1", "7", "v", 0, 0), 0);
    slider->SetAliasText("v");
    slider->SetTrackNumber(1);
    CWidget* mute = CreateWidget(1, &panel, root.get());
    ASSERT_EQ(mute->GetPrimaryAction()->Define(CAction::TrackParameter, nullptr, nullptr, "m", 0, 0), 0);
    mute->SetAliasText("m");
    mute->SetTrackNumber(1);
    mute->GetControl()->SetRange(0, 1);
    SetWidgetPosition(mute, 200, 20, 32, 48);
    root->RefreshEnabled();
    // A track of 127 pixels: one pixel for each value.
    slider->GetControl()->SetShowValue(0);
    SetWidgetPosition(slider, 10, 20, 143, 30);
    auto* s = static_cast<CWSlider*>(slider->GetControl());
    ASSERT_EQ(s->GetTrack().right - s->GetTrack().left, 127);
    HWND window = kvtest::CreatePanelWindow(&panel, "kvtest panel jack", 300, 100);
    ASSERT_NE(window, nullptr);
    std::string id;
    ASSERT_TRUE(kvtest::PumpUntil(nullptr, [&] {
      const std::string out = X("xdotool search --onlyvisible --name '^kvtest panel jack$'");
      id = out.substr(0, out.find('\n'));
      return !id.empty();
    }));
    const int y = 35, p = s->ValueToPos(60);
    X("xdotool mousemove --window " + id + " " + std::to_string(p) + " " + std::to_string(y));
    ASSERT_TRUE(kvtest::PumpUntil(nullptr, [&] { return panelgdi::CaptureWidget(&panel) == slider; }));
    X("xdotool mousedown 1");
    ASSERT_TRUE(kvtest::PumpUntil(nullptr, [&] { return slider->GetValue() == 60; }));
    ASSERT_TRUE(kvtest::WaitFor([&] { return m_client.Count() >= 1; }, kvtest::jackpath::kJackWait));
    for (int step = 1; step <= 5; ++step) {
      X("xdotool mousemove --window " + id + " " + std::to_string(p + step) + " " + std::to_string(y));
      ASSERT_TRUE(kvtest::PumpUntil(nullptr, [&] { return slider->GetValue() == 60 + step; })) << slider->GetValue();
      ASSERT_TRUE(kvtest::WaitFor([&] { return m_client.Count() >= 1 + step; }, kvtest::jackpath::kJackWait));
    }
    X("xdotool mouseup 1");
    // A click on the mute button mutes the track, the next one unmutes it.
    ASSERT_EQ(track->GetStrip().GetMuteFlags() & 1, 0u);
    X("xdotool mousemove --window " + id + " 216 44 click 1");
    ASSERT_TRUE(kvtest::PumpUntil(nullptr, [&] { return (track->GetStrip().GetMuteFlags() & 1) != 0; }));
    EXPECT_EQ(mute->GetValue(), 1);
    X("xdotool mousemove --window " + id + " 220 50 click 1");
    ASSERT_TRUE(kvtest::PumpUntil(nullptr, [&] { return (track->GetStrip().GetMuteFlags() & 1) == 0; }))
        << mute->GetValue() << " " << track->GetStrip().GetMuteFlags();
    DestroyWindow(window);
    kvtest::WindowPanel() = nullptr;
  }
  CSeq::Destroy(seq);
  for (int i = 0; i < m_client.Count(); ++i) {
    const auto& arrival = m_client.At(i);
    ASSERT_GE(arrival.size, 3);
    EXPECT_EQ(arrival.bytes[0], 0xB0);
    EXPECT_EQ(arrival.bytes[1], 7);
    EXPECT_EQ(arrival.bytes[2], 60 + i) << i;
  }
  EXPECT_EQ(m_client.Count(), 6);
}

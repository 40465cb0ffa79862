// The whole path into a strip control: a JACK server of the test's own (dummy driver), the test's
// JACK MIDI client, the MIDI engine on JACK and the installed automation server. A remote-control
// connection (controller 7, channel 1) shares the group of track 0's volume with a control.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/document/korvantadoc.h"
#include "audio/mix/trackparams.h"
#include "core/stream.h"
#include "core/tests/stream_fixture.h"
#include "platform/ui/recorder.h"
#include "midi/deferrednotify.h"
#include "midi/midiinconnection.h"
#include "midi/tests/jack_fixture.h"
#include "app/dialogs/consoledlgs.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "views/trackview/controls/tvcombocontrol.h"
#include "views/trackview/controls/tvmidicombos.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/controls/tests/control_site.h"
#include "views/trackview/tests/strip_fixture.h"

namespace {

using namespace kvtest::jackpath;
using kvtest::WaitFor;

// A project whose sequence is the one the engine plays.
class PlayDoc : public CKorvantaDoc {
 public:
  explicit PlayDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }

 private:
  CSeq* m_seq;
};

class StripJackTest : public JackRemoteTest {
 protected:
  void SetUp() override {
    JackRemoteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUserInterfaceThread(TRUE);
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    notify = std::make_unique<CDeferredNotify>();
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new controltest::ServerAudio(doc.Get());
    project = std::make_unique<PlayDoc>(seq);
    site = std::make_unique<controltest::TestSite>(project.get());
  }
  void TearDown() override {
    site.reset();
    project.reset();
    notify.reset();
    JackRemoteTest::TearDown();
  }
  // A remote control of controller 7 on channel 1 in track 0's volume group.
  void AttachVolumeRemote() {
    CMidiInConnection* remote = nullptr;
    ASSERT_EQ(CMidiInConnection::Create(&remote, doc.Get(), dispatcher, 0), S_OK);
    made.push_back(remote);
    remote->SetMsgType(MSG_CONTROLLER);
    remote->SetControllerNumber(7);
    Bind(remote, 0, CONNTYPE_REMOTE_CONTROL);
    remote->SetInactive(FALSE);
    ASSERT_EQ(remote->Attach(), S_OK);
    controltest::PumpPending();
  }
  std::unique_ptr<CDeferredNotify> notify;
  std::unique_ptr<PlayDoc> project;
  std::unique_ptr<controltest::TestSite> site;
};

TEST_F(StripJackTest, AControllerMovesTheVolumeControlAndRepaintsItOnTheUserInterfaceThread) {
  auto* volume = new controltest::TestControl(site.get());
  site->AddControl(volume);
  ASSERT_EQ(volume->Connect("Vol", 101.0 / 127.0, 0.0, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_ParamGain,
                            "Vol", 0),
            S_OK);
  ASSERT_NO_FATAL_FAILURE(AttachVolumeRemote());
  {
    std::lock_guard<std::mutex> lock(site->m);
    site->repaints.clear();
  }

  Send({{0xB0, 0x07, 0x7F}});
  ASSERT_TRUE(controltest::PumpUntil([&] { return volume->GetValue() == 1.0 && site->RepaintsOf(volume) > 0; }));
  EXPECT_FALSE(site->offThread.load()) << "repainted on the user-interface thread only";

  // Another channel moves nothing.
  const int repaints = site->RepaintsOf(volume);
  Send({{0xB1, 0x07, 0x00}});
  controltest::PumpPending();
  EXPECT_EQ(volume->GetValue(), 1.0);
  EXPECT_EQ(site->RepaintsOf(volume), repaints);
  EXPECT_FALSE(site->offThread.load());
}

// The strips' own volume slider: the controller's top end is +6 dB.
TEST_F(StripJackTest, AControllerAtItsTopSetsTheVolumeSliderToSixDecibels) {
  auto* volume = new CTVVolumeControl(site.get());
  site->AddControl(volume);
  ASSERT_EQ(volume->Connect("Vol", 101.0 / 127.0, 0.0, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_ParamGain,
                            "Vol", 0),
            S_OK);
  ASSERT_NO_FATAL_FAILURE(AttachVolumeRemote());
  Send({{0xB0, 0x07, 0x7F}});
  ASSERT_TRUE(controltest::PumpUntil([&] { return volume->GetValue() == 1.0; }));
  EXPECT_STREQ(volume->FormatValue(volume->GetValue()), "6.0");
}

TEST_F(StripJackTest, TheControlMenuAddsAndRemovesARemoteControl) {
  striptest::TestStrip strip(nullptr, nullptr, project.get());
  auto* volume = new controltest::TestControl(&strip);
  strip.AddControl(volume);
  ASSERT_EQ(volume->Connect("Vol", 101.0 / 127.0, 0.0, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 0, &GUID_ParamGain,
                            "Vol", 0),
            S_OK);
  strip.SetFocusControlEx(volume, FALSE);
  RemoteControlRecord entered;
  entered.messageKind = MSG_CONTROLLER;
  entered.number = 7;
  entered.channel = 0;
  CConsoleRemoteControlDlg::SetAnswerForTesting(1 /* IDOK */, &entered);
  strip.OnControlMenuCommand(40067);
  CConsoleRemoteControlDlg::SetAnswerForTesting(2 /* IDCANCEL */, nullptr);
  kv::ComPtr<IParamConnection> remote;
  ASSERT_EQ(strip.FindRemoteConnection(volume, &remote), S_OK);
  remote.Reset();

  Send({{0xB0, 0x07, 0x7F}});
  ASSERT_TRUE(controltest::PumpUntil([&] { return volume->GetValue() == 1.0; }));

  strip.OnControlMenuCommand(40080);
  EXPECT_EQ(strip.FindRemoteConnection(volume, &remote), S_FALSE);
  Send({{0xB0, 0x07, 0x00}, {0xB0, 0x07, 0x00}});
  controltest::PumpPending();
  EXPECT_EQ(volume->GetValue(), 1.0);
}

// A live track: the patch field's choice goes out at once with the bank select of the
// instrument's method, and a port chosen in the port field gets bank and patch again.
TEST_F(StripJackTest, APatchOnALiveTrackGoesOutWithItsBankAndAgainOnANewPort) {
  const bool loaded = CInstrument::GetAll() != nullptr;
  if (!loaded) InitInstrumentDefinitions(TRUE);
  auto* synth = new CInstrument("Synth");
  synth->SetBankSelMethod(IInstrument::Controller0);
  ASSERT_TRUE(AddInstrument(*CInstrument::GetAll(), synth));
  CTrack* track = AddTrack(0, 0, {});
  controltest::TrackSite strip(project.get(), track);
  auto* patch = new CTVPatchControl(&strip);
  auto* port = new CTVMidiPortCtrl(&strip);
  strip.AddControl(patch);
  strip.AddControl(port);
  EXPECT_STREQ(port->GetPortEntryText(0), "1-JACK MIDI Out 1") << "the default instrument shows the port";
  AssignInstrument(0, 0, synth);
  EXPECT_STREQ(port->GetPortEntryText(0), "1-Synth");
  EXPECT_STREQ(port->GetValueText(), "1-Synth");
  EXPECT_EQ(track->GetStrip().GetBankSelMethod(), 0);
  track->GetStrip().SetChannel(0);  // takes the instrument's bank select method
  track->GetStrip().SetBank(2);

  ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
  const std::vector<BYTE> bank{0xB0, 0x00, 0x02}, program{0xC0, 0x04};
  auto sentInOrder = [&](std::size_t from) {
    const auto got = Since(from);
    std::size_t at = 0;
    for (const auto& a : got) {
      if (at == 0 && a.bytes == bank) at = 1;
      else if (at == 1 && a.bytes == program) return true;
    }
    return false;
  };
  std::size_t before = m_client.Count();
  patch->ApplyValue(4);
  EXPECT_TRUE(WaitFor([&] { return sentInOrder(before); }, kJackWait)) << "controller 0, then the program";
  for (const auto& a : Since(before)) EXPECT_NE(a.bytes.at(1), 0x20) << "controller 0 only";

  before = m_client.Count();
  port->SelectPort(0);
  EXPECT_TRUE(WaitFor([&] { return sentInOrder(before); }, kJackWait)) << "bank and patch again on the port";
  CTransport::SetActiveSeq(nullptr, FALSE);
  strip.DeleteAllControls();
  if (!loaded) {
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
  } else {
    UnassignInstrument(synth);
  }
}


// The MIDI track strip as the track pane makes it: its header's buttons connected, its controller
// sliders bound to the track's own controller connections.
TEST_F(StripJackTest, AMidiStripKeepsItsTrackAudibleAndItsVolumeReachesThePort) {
  CTrack* track = AddTrack(0, 0, {{0, 60}, {480, 62}});
  CTVMidiTrackStrip strip(nullptr, track, 0, project.get());
  strip.BuildControls(600);
  ASSERT_NE(strip.GetMuteButton().GetConnection(), nullptr) << "the header's buttons are connected";
  const std::vector<BYTE> second{0x90, 62, 100};
  std::vector<Arrived> got = Run(Until(second, 1));
  EXPECT_EQ(Frames(got, second).size(), 1u) << "the track plays with its strip connected";

  // The slider at its right end while playing.
  const std::vector<BYTE> full{0xB0, 0x07, 0x7F};
  got = Run(
      [&](const std::vector<Arrived>& arrived) {
        for (const Arrived& a : arrived)
          if (a.bytes == full) return true;
        return false;
      },
      0,
      [&] {
        strip.GetVolumeControl()->BeginTouch();
        strip.GetVolumeControl()->SetValue(1.0, 0);
        strip.GetVolumeControl()->EndTouch();
      });
  EXPECT_FALSE(Frames(got, full).empty()) << "B0 07 7F";
}

// An audio track's mute envelope at 1.0, bound while its strip is connected, with the engine on
// the test's JACK server: the ghost takes the envelope's value at the now time and the mute button
// shows the marker while the user's mute stays off.
TEST_F(StripJackTest, AMuteEnvelopeAtOneShowsTheMuteMarker) {
  CTrack* track = CTrack::Create(seq, 2, -1);
  ASSERT_NE(track, nullptr);
  CTVAudioTrackStrip strip(nullptr, track, 2, project.get());
  ASSERT_TRUE(SUCCEEDED(strip.RegisterAutomation()));
  CTVMuteButton& mute = strip.GetMuteButton();
  ASSERT_TRUE(mute.GetGhost()->IsConnected());
  EXPECT_LT(mute.GetGhost()->GetValue(), 0.5);
  CString tip;
  mute.GetHintText(tip);
  EXPECT_STREQ(tip, "Manuell stumm: Aus Automatisch stumm: Aus");

  CStream* envelope = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(envelope, nullptr);
  ITimeConvert* converter = seq->GetTimeConverter();
  envelope->SetLength(CXTime(converter, TIME{7680}));
  CEvent event = kvtest::ShapeEvent(converter, CXTime(converter, TIME{0}), CXTime(converter, TIME{7680}), 1.0, 1.0, kCurveLinear);
  ASSERT_TRUE(envelope->InsertEventAt(0, &event));
  GUID type = GUID_ParamAutoMute;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 2, &GUID_NULL, &type, 0xFFFFFFFF, &CATID_MIXER, &GUID_NULL,
                                        TRUE),
            S_OK);
  ASSERT_TRUE(controltest::PumpUntil([&] { return mute.GetGhost()->GetValue() == 1.0; }))
      << mute.GetGhost()->GetValue();
  mute.GetHintText(tip);
  EXPECT_STREQ(tip, "Manuell stumm: Aus Automatisch stumm: Ein");
  EXPECT_EQ(mute.GetValue(), 0.0) << "the user's mute stays off";
  const RECT r = mute.GetRect();
  const std::string marker = "FillSolidRect(" + std::to_string(r.right - 3) + "," + std::to_string(r.bottom - 4) + "," +
                             std::to_string(r.right - 1) + "," + std::to_string(r.bottom - 1) + ",#FFFF00)";
  kv::ui::CRecordingDC dc(200, 40);
  mute.Draw(&dc);
  const auto fills = dc.Recorder().Lines({"FillSolidRect"});
  EXPECT_NE(std::find(fills.begin(), fills.end(), marker), fills.end()) << ::testing::PrintToString(fills);
}

}  // namespace

// The console's remote control on the whole input path: a JACK server of the test's own (dummy
// driver), the test's JACK MIDI client and the MIDI engine on JACK: the dialog's learning in a
// project that has no assignment yet, and a MIDI strip's fader assigned to a controller, moved
// while playing and moved by a played envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/dialogs/consoledlgs.h"
#include "app/document/korvantadoc.h"
#include "audio/mix/paramconnection.h"
#include "audio/mix/trackparams.h"
#include "base/threadmsg.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/tests/audio_fakes.h"
#include "midi/deferrednotify.h"
#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "midi/timing.h"
#include "midi/tests/jack_fixture.h"
#include "platform/ui/testing.h"
#include "views/console/consoleview.h"
#include "views/console/strips/midistrip.h"

namespace {

using ConsoleJackTest = kvtest::jackpath::JackRemoteTest;

// The dialog of a project without assignments: its dispatcher listens from the dialog's start.
TEST_F(ConsoleJackTest, LearningTakesTheControllerAndANoteOffBecomesANoteOn) {
  ASSERT_FALSE(dispatcher->IsObserving()) << "nothing listens before the dialog";
  RemoteControlRecord record;
  CConsoleRemoteControlDlg dialog(&record, dispatcher);
  Send({{0xB0, 0x07, 0x40}});
  ASSERT_TRUE(dialog.Learn());
  EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_CONTROLLER));
  EXPECT_EQ(record.number, 7);
  EXPECT_EQ(record.channel, 0) << "channel 1";
  Send({{0x80, 0x3C, 0x00}});
  ASSERT_TRUE(dialog.Learn());
  EXPECT_EQ(record.messageKind, static_cast<DWORD>(MSG_NOTE_ON));
  EXPECT_EQ(record.noteNumber, 0x3C);
}

}  // namespace

namespace {

using kvtest::jackpath::JackRemoteTest;

// Delivers this thread's messages, the deferred notifier's among them, until `done` or 10 s.
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg{};
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!CThreadMsg::Dispatch(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return done();
}
void Pump() {
  PumpUntil([end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300)] {
    return std::chrono::steady_clock::now() >= end;
  });
}

// The engine's sequence as the project's.
class PlayDoc : public CKorvantaDoc {
 public:
  explicit PlayDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }

 private:
  CSeq* m_seq;
};

class ServerAudio : public CAudDocument {
 public:
  explicit ServerAudio(IAutomationDoc* doc) : automation(doc) {}
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(automation); }
  IAutomationDoc* automation;
  kvtest::CountingGraph graph;
};

class RemoteConsole : public CKorvConsoleView {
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

class ConsoleJackStripTest : public JackRemoteTest {
 protected:
  void SetUp() override {
    JackRemoteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUserInterfaceThread(TRUE);
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    notify = std::make_unique<CDeferredNotify>();
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new ServerAudio(doc.Get());
    // Envelopes play through the automation server's transport.
    ASSERT_TRUE(CAutomationTransportLink::Create());
    ASSERT_NE(AddTrack(0, 0, {}), nullptr);
    project = std::make_unique<PlayDoc>(seq);
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    view = std::make_unique<RemoteConsole>();
    view->document = doc.Get();
    project->AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 290}, CWnd::FromHandle(top), 2));
    view->OnInitialUpdate();
    midi = dynamic_cast<CMidiTrackStrip*>(view->GetAllStrips().front()->strip);
    ASSERT_NE(midi, nullptr);
  }
  void TearDown() override {
    CConsoleRemoteControlDlg::SetAnswerForTesting(2 /* IDCANCEL */, nullptr);
    Pump();
    if (view) {
      project->RemoveView(view.get());
      view->DestroyWindow();
      view.reset();
    }
    if (top != nullptr) ::DestroyWindow(top);
    project.reset();
    notify.reset();
    JackRemoteTest::TearDown();
    SetUserInterfaceThread(FALSE);
  }
  std::unique_ptr<CDeferredNotify> notify;
  std::unique_ptr<PlayDoc> project;
  std::unique_ptr<RemoteConsole> view;
  HWND top = nullptr;
  CMidiTrackStrip* midi = nullptr;
};

// Assigned from the control menu to controller 7 on channel 1: the client's controller moves the
// fader on the user-interface thread without being written back; another channel moves nothing;
// once the assignment is removed, nothing moves it.
TEST_F(ConsoleJackStripTest, AnAssignedControllerMovesTheStripsVolumeFader) {
  CKorvConsoleFader& volume = midi->Volume();
  ASSERT_TRUE(volume.IsBound());
  view->SetContextControl(&volume);
  RemoteControlRecord entered;
  entered.messageKind = MSG_CONTROLLER;
  entered.number = 7;
  entered.channel = 0;
  CConsoleRemoteControlDlg::SetAnswerForTesting(1 /* IDOK */, &entered);
  view->AssignRemoteControl();
  kv::ComPtr<IParamConnection> remote;
  ASSERT_EQ(view->FindRemoteConnection(&remote), S_OK) << "the assignment joined the fader's group";
  remote.Reset();

  Send({{0xB0, 0x07, 0x7F}});
  ASSERT_TRUE(PumpUntil([&] { return volume.GetValue() == 127.0f; })) << volume.GetValue();
  EXPECT_EQ(volume.GetValueSource(), 3);

  Send({{0xB1, 0x07, 0x00}});
  Pump();
  EXPECT_EQ(volume.GetValue(), 127.0f) << "another channel";

  view->RemoveRemoteControl();
  EXPECT_EQ(view->FindRemoteConnection(&remote), S_FALSE);
  Send({{0xB0, 0x07, 0x00}});
  Pump();
  EXPECT_EQ(volume.GetValue(), 127.0f) << "no assignment any more";
}

// Moved to 100 while the sequence plays, the volume fader goes out as the track's controller 7.
TEST_F(ConsoleJackStripTest, TheVolumeFaderGoesOutAsTheTracksControllerWhilePlaying) {
  CKorvConsoleFader& volume = midi->Volume();
  const std::vector<BYTE> sent{0xB0, 0x07, 0x64};
  // From 0 each time: a run played again (after a dropped cycle) moves it anew.
  const auto got = Run(Until(sent, 1), 0, [&] {
    for (float value : {0.0f, 100.0f}) {
      volume.SetValue(value, 0);
      midi->SetVolume(volume.GetValue(), 1);
    }
  });
  EXPECT_FALSE(Frames(got, sent).empty()) << "heard " << got.size() << " messages";
}

// Hint 10 shows the track's own volume and pan as whole steps of the faders: a half step of bias
// would make the read-out, which rounds up, name the step above.
TEST_F(ConsoleJackStripTest, HintTenShowsTheTracksVolumeAndPanAsTheirWholeSteps) {
  CXStrip& strip = seq->GetTrack(0)->GetStrip();
  const struct {
    double value;
    float shown;
  } cases[] = {{100.0 / 127.0, 100.0f}, {0.0, 0.0f}, {1.0, 127.0f}, {64.0 / 127.0, 64.0f}, {0.5, 64.0f}, {0.3, 38.0f}};
  for (const auto& c : cases) {
    strip.SetVolume(c.value);
    strip.SetPan(c.value);
    Pump();
    ASSERT_NEAR(strip.GetVolume(), c.value, 1e-6);
    midi->OnUpdate(nullptr, 10, 0);
    EXPECT_EQ(midi->Volume().GetValue(), c.shown) << c.value;
    EXPECT_EQ(midi->Pan().GetValue(), c.shown) << c.value;
  }
}

// A controller 7 envelope played with the sequence moves the volume fader on the user-interface
// thread, and the fader writes nothing back into it.
TEST_F(ConsoleJackStripTest, APlayedVolumeEnvelopeMovesTheFaderAndGetsNothingBack) {
  CKorvConsoleFader& volume = midi->Volume();
  ASSERT_TRUE(volume.IsBound());
  CStream* envelope = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
  ASSERT_NE(envelope, nullptr);
  ITimeConvert* converter = seq->GetTimeConverter();
  envelope->SetLength(CXTime(converter, TIME{7680}));
  CShapeEvent* shape = CShapeEvent::Create(converter);
  shape->SetStart(CXTime(converter, TIME{0}));
  shape->SetDuration(CXTime(converter, TIME{7680}));
  shape->SetStartValue(40.0 / 127.0);
  shape->SetEndValue(40.0 / 127.0);
  shape->SetCurve(kCurveLinear);
  CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  ASSERT_TRUE(envelope->InsertEventAt(0, &event));
  GUID type = GUID_ConnTypeMidiController;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &GUID_NULL, &type, 7, &CATID_MIXER, &GUID_NULL, TRUE),
            S_OK);
  const int events = envelope->GetEventCount();

  // Far from the track's own start value (unity, 101): the fader shows the envelope's 40 once the
  // now time moves on, as the program's ruler tells every view (hint 13).
  DWORD stamp = 0;
  const auto at40 = [&] {
    project->NotifyViews(nullptr, 13, static_cast<LONG>(++stamp));
    return volume.GetValue() == 40.0f;
  };
  bool moved = false;
  const auto got = Run([&](const std::vector<Arrived>&) { return moved = moved || PumpUntil(at40); }, 0);
  std::string heard;
  for (const Arrived& a : got)
    if (a.bytes.size() == 3 && a.bytes[0] == 0xB0 && a.bytes[1] == 0x07) heard += " " + std::to_string(a.bytes[2]);
  EXPECT_TRUE(moved) << volume.GetValue() << "; controller 7 heard:" << heard;
  EXPECT_NE(heard.find(" 40"), std::string::npos) << heard;
  EXPECT_NE(volume.GetValueSource(), 1) << "not the user's move";
  EXPECT_EQ(envelope->GetEventCount(), events) << "nothing written back";
}

}  // namespace

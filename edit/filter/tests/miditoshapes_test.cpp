// MIDI controllers to envelopes against the MIDI engine's track connection sets, the automation
// server and the dupe-and-swap snapshot: levels, the envelope and its output connection, undo, and
// the two message pickers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "app/shell/transportflags.h"
#include "app/undo/snapshot.h"
#include "audio/base/audseqdoc.h"
#include "core/tests/audio_fakes.h"
#include "edit/filter/miditoshapes.h"
#include "edit/filter/miditoshapesdlg.h"
#include "midi/tests/midiconnection_fixture.h"
#include "core/shape_thinning.h"
#include "core/trackconnections.h"
#include "projfile/install.h"
#include "projfile/midifile.h"
#include "projfile/tests/midi_support.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "testing/auddocservices_stub.h"

namespace {

// The control of the dialog that holds the focus (an editable combo box through its edit field).
int FocusedControl(HWND dialog) {
  HWND focused = ::GetFocus();
  while (focused != nullptr && ::GetParent(focused) != dialog) focused = ::GetParent(focused);
  return focused != nullptr ? ::GetDlgCtrlID(focused) : 0;
}

constexpr LONGLONG kTick = kUTicksPerTick;

struct Step {
  TIME tick;
  double level;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << "{" << step.tick << ", " << step.level << "}";
}

// The project document as the command sees it: its sequence, selection and current track.
class TestDoc final : public CKorvantaDoc {
 public:
  explicit TestDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return holder; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}
  int GetCurrentTrack() override { return current; }
  int SetCurrentTrack(int index, BOOL) override { return std::exchange(current, index); }

  CDocSelection* holder = nullptr;
  int current = 0;

 private:
  CSeq* m_seq;
};

// The part of the audio engine a working copy asks for: a document sharing the project's
// automation document, so envelopes made in the copy have their connections.
class AutomationOnlyEngine final : public kvtest::AudDocumentServicesStub {
 public:
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc* automation, LONG, int) override {
    return automation != nullptr ? new kvtest::AutomationAudDocument(automation) : nullptr;
  }
};

class MidiToShapesTest : public kvtest::MidiConnectionTest {
 protected:
  void SetUp() override {
    MidiConnectionTest::SetUp();
    kv::audio::SetAudDocumentServices(&engine);
    // The steps as the command makes them; the engine's thinning is the MIDI engine's own (the
    // file test puts it back).
    thinning = kv::midi::detail::g_shapeThinning.load();
    kv::midi::SetShapeThinning(nullptr);
    kv::projfile::InstallProjectFiles();
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
    ASSERT_EQ(seq->SetTimebase(960), S_OK);
    kv::undo::InstallSnapshotMaker();
    document = std::make_unique<TestDoc>(seq);
    holder = std::make_unique<CDocSelection>(document.get());
    document->holder = holder.get();
    track = CTrack::Create(seq, 0, 0);
    ASSERT_NE(track, nullptr);
  }
  void TearDown() override {
    commands.clear();
    document->holder = nullptr;
    holder.reset();
    document.reset();
    CDuperSwapper::InstallMaker(nullptr);
    MidiConnectionTest::TearDown();
    kv::audio::SetAudDocumentServices(nullptr);
    kv::midi::SetShapeThinning(thinning);
  }
  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }
  CXTime Ticks(TIME t) const { return CXTime(seq->GetTimeServer(), t); }

  // A clip from tick 0 holding the events.
  CStream* Clip(CTrack* on, const std::vector<CEvent>& events) {
    CStream* stream = CStream::Create(on, 1, CStream::kClipStream);
    EXPECT_NE(stream, nullptr);
    for (const CEvent& e : events) {
      CEvent copy(e);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &copy));
    }
    EXPECT_EQ(stream->SetLength(Ticks(8 * 960)), S_OK);
    return stream;
  }
  static CEvent Controller(TIME tick, int channel, int number, int value) {
    CEvent e(CEvent::kController | channel);
    e.SetCtrlNum(number);
    e.SetCtrlVal(value);
    e.SetTimeUTicks(tick * kTick);
    return e;
  }
  static CEvent Wheel(TIME tick, int channel, int value) {
    CEvent e(CEvent::kWheel | channel);
    e.SetWheel(value);
    e.SetTimeUTicks(tick * kTick);
    return e;
  }
  static CEvent Pressure(TIME tick, int channel, int value) {
    CEvent e(CEvent::kChannelAftertouch | channel);
    e.SetVelocity(value);
    e.SetTimeUTicks(tick * kTick);
    return e;
  }
  static CEvent Note(TIME tick) {
    CEvent e(CEvent::kNote);
    e.SetTimeUTicks(tick * kTick);
    e.SetDuration(240);
    return e;
  }

  // A command set up as the dialog leaves it, over the whole first eight bars.
  CCmdMidiToShapes* Command(int type, int number, int channel) {
    auto command = std::make_unique<CCmdMidiToShapes>();
    command->m_nType = type;
    command->m_nNumber = number;
    command->m_nChannel = channel;
    command->m_from = Ticks(0);
    command->m_thru = Ticks(32 * 960);
    commands.push_back(std::move(command));
    return commands.back().get();
  }

  static std::vector<CStream*> Streams(CTrack* on) {
    std::vector<CStream*> out;
    for (int i = 0; i < on->GetStreams()->GetCount(); ++i) out.push_back(on->GetStreams()->GetItem(i));
    return out;
  }
  static std::vector<CStream*> Envelopes(CTrack* on) {
    std::vector<CStream*> out;
    for (CStream* s : Streams(on)) {
      if (s->GetEnvelopeConnection() != nullptr) out.push_back(s);
    }
    return out;
  }
  static std::vector<Step> Steps(CStream* envelope) {
    std::vector<Step> out;
    for (int i = 0; i < envelope->GetEventCount(); ++i) {
      CEvent* e = envelope->GetChildAt(i);
      if (e->GetKind() != CEvent::kShape) continue;
      EXPECT_EQ(e->GetShape()->GetCurve(), kCurveJump);
      out.push_back({e->GetTime(), e->GetShape()->GetStartValue()});
    }
    return out;
  }
  static std::pair<GUID, ULONG> Parameter(CStream* envelope) {
    GUID type{};
    ULONG number = 0;
    envelope->GetEnvelopeConnection()->GetParameterAttributes(&type, &number);
    return {type, number};
  }
  static std::vector<int> Kinds(CStream* stream) {
    std::vector<int> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->GetChildAt(i)->GetKindByte());
    return out;
  }
  CTrackMidiOutConnection* Output(CTrack* on, const GUID& type, ULONG number) {
    CTrackMidiOutConnection* found = nullptr;
    on->GetConnections()->FindConnection(&type, number, &found, nullptr);
    return found;
  }
  // What the project plays: its Standard MIDI file, with the envelopes rendered by their output
  // connections. (The project stream itself is no measure: every dupe-and-swap round trip gives
  // the track's connections new identities.)
  std::vector<BYTE> PlayedBytes() {
    int status = 21;
    const kvtest::Bytes bytes = kvtest::WriteBytes(seq, 1, &status);
    EXPECT_EQ(status, 21);
    return bytes;
  }

  AutomationOnlyEngine engine;
  kv::midi::IShapeThinning* thinning = nullptr;
  std::unique_ptr<TestDoc> document;
  std::unique_ptr<CDocSelection> holder;
  std::vector<std::unique_ptr<CCmdMidiToShapes>> commands;
  CTrack* track = nullptr;
};

TEST(MidiToShapesLevels, SevenAndFourteenBitValuesMeetHalfAtTheMiddle) {
  struct Row {
    int value;
    double seven;
  };
  for (const Row& row : {Row{0, 0.0}, Row{1, 0.0078125}, Row{64, 0.5}, Row{65, 65 * 0.007874015718698502},
                         Row{127, 0.9999999962747097}}) {
    EXPECT_EQ(CCmdMidiToShapes::SevenBitLevel(row.value), row.seven) << row.value;
  }
  EXPECT_EQ(CCmdMidiToShapes::FourteenBitLevel(0), 0.0);
  EXPECT_EQ(CCmdMidiToShapes::FourteenBitLevel(8192), 0.5);
  EXPECT_EQ(CCmdMidiToShapes::FourteenBitLevel(16383), 1.0);
  EXPECT_EQ(CCmdMidiToShapes::FourteenBitLevel(8193), 8193.0 / 16383.0);
}

TEST_F(MidiToShapesTest, ControllerSevenOnChannelOneBecomesThreeJumpStepsOfOneTrackEnvelope) {
  CStream* clip = Clip(track, {Note(0), Controller(0, 0, 7, 0), Controller(960, 0, 7, 64), Controller(960, 1, 7, 99),
                               Controller(1920, 0, 7, 127), Controller(1920, 0, 10, 5)});
  Sel().SelectTrack(0, TRUE);
  CCmdMidiToShapes* command = Command(3, 7, 0);
  ASSERT_TRUE(command->Execute(&Sel()));
  EXPECT_EQ(command->GetState(), CUndoAction::kDone);

  // The note, the controller of channel 2 and controller 10 stay in the clip.
  ASSERT_EQ(Streams(track).size(), 2u);
  EXPECT_EQ(Kinds(clip), (std::vector<int>{CEvent::kNote, CEvent::kController | 1, CEvent::kController}));
  const std::vector<CStream*> envelopes = Envelopes(track);
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(Steps(envelopes[0]), (std::vector<Step>{{0, 0.0}, {960, 0.5}, {1920, 0.9999999962747097}}));
  EXPECT_TRUE(Parameter(envelopes[0]) == std::make_pair(PARAMTYPE_EXTERNAL_MIDI_CC, ULONG{7}));
  GUID container{}, containerGuid{};
  INT number = -1;
  envelopes[0]->GetEnvelopeConnection()->GetContainerAttributes(&container, &number, &containerGuid);
  EXPECT_TRUE(container == CONTAINER_TRACK && number == 0 && containerGuid == GUID_NULL);
  // The track plays controller 7 already: no second output for it.
  EXPECT_EQ(track->GetConnections()->GetOutputCount(), 4);
  EXPECT_NE(Output(track, PARAMTYPE_EXTERNAL_MIDI_CC, 7), nullptr);
}

TEST_F(MidiToShapesTest, ASecondRunAddsToTheFirstEnvelopeAndItsOutputConnection) {
  Clip(track, {Note(0), Controller(0, 2, 11, 0), Controller(960, 2, 11, 64)});
  CStream* later = Clip(track, {Controller(3840, 2, 11, 127)});
  EXPECT_EQ(later->SetStart(Ticks(0)), S_OK);
  Sel().SelectTrack(0, TRUE);
  CCmdMidiToShapes* first = Command(3, 11, 2);
  first->m_thru = Ticks(2000);
  ASSERT_TRUE(first->Execute(&Sel()));
  const ULONG parameter = (2u << 24) + 11;
  ASSERT_EQ(Envelopes(track).size(), 1u);
  EXPECT_EQ(track->GetConnections()->GetOutputCount(), 5);
  CTrackMidiOutConnection* output = Output(track, PARAMTYPE_EXTERNAL_MIDI_CC, parameter);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->GetMsgType(), static_cast<DWORD>(MSG_CONTROLLER));
  EXPECT_EQ(output->GetControllerNumber(), 11);
  EXPECT_EQ(output->GetChannel(), 2);

  ASSERT_TRUE(Command(3, 11, 2)->Execute(&Sel()));
  const std::vector<CStream*> envelopes = Envelopes(track);
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(Steps(envelopes[0]), (std::vector<Step>{{0, 0.0}, {960, 0.5}, {3840, 0.9999999962747097}}));
  EXPECT_EQ(track->GetConnections()->GetOutputCount(), 5);
  EXPECT_NE(Output(track, PARAMTYPE_EXTERNAL_MIDI_CC, parameter), nullptr);
}

TEST_F(MidiToShapesTest, AClipOfOnlyTheControllersGoesAndUndoBringsItBack) {
  CStream* notes = Clip(track, {Note(0), Controller(480, 3, 1, 10)});
  CStream* only = Clip(track, {Wheel(0, 3, 0), Wheel(960, 3, 8192), Wheel(1920, 3, 16383)});
  Sel().SelectTrack(0, TRUE);
  const std::vector<BYTE> before = PlayedBytes();
  ASSERT_FALSE(before.empty());
  const int outputs = track->GetConnections()->GetOutputCount();

  CCmdMidiToShapes* command = Command(1, 55, 3);
  ASSERT_TRUE(command->Execute(&Sel()));
  EXPECT_EQ(command->m_nNumber, 0);  // the wheel has no number
  std::vector<CStream*> streams = Streams(track);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0], notes);
  const std::vector<CStream*> envelopes = Envelopes(track);
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(Steps(envelopes[0]), (std::vector<Step>{{0, 0.0}, {960, 0.5}, {1920, 1.0}}));
  EXPECT_TRUE(Parameter(envelopes[0]) == std::make_pair(PARAMTYPE_EXTERNAL_MIDI_WHEEL, ULONG{3u << 24}));
  EXPECT_EQ(track->GetConnections()->GetOutputCount(), outputs + 1);
  EXPECT_EQ(Output(track, PARAMTYPE_EXTERNAL_MIDI_WHEEL, 3u << 24)->GetMsgType(), static_cast<DWORD>(MSG_WHEEL));
  const std::vector<BYTE> after = PlayedBytes();
  EXPECT_NE(after, before);

  ASSERT_TRUE(command->Undo());
  streams = Streams(track);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(Envelopes(track).size(), 0u);
  EXPECT_EQ(streams[1], only);
  EXPECT_EQ(Kinds(only), (std::vector<int>{CEvent::kWheel | 3, CEvent::kWheel | 3, CEvent::kWheel | 3}));
  EXPECT_EQ(track->GetConnections()->GetOutputCount(), outputs);
  EXPECT_EQ(PlayedBytes(), before);

  ASSERT_TRUE(command->Redo());
  EXPECT_EQ(Envelopes(track).size(), 1u);
  EXPECT_EQ(track->GetConnections()->GetOutputCount(), outputs + 1);
  EXPECT_EQ(PlayedBytes(), after);
}

TEST_F(MidiToShapesTest, AllChannelsMakeOneEnvelopeWithChannelByteZero) {
  Clip(track, {Pressure(0, 0, 0), Pressure(960, 5, 64), Pressure(1920, 15, 127), Note(2000)});
  Sel().SelectTrack(0, TRUE);
  CCmdMidiToShapes* command = Command(2, 9, -1);
  ASSERT_TRUE(command->Execute(&Sel()));
  EXPECT_EQ(command->m_nNumber, 0);
  const std::vector<CStream*> envelopes = Envelopes(track);
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(Steps(envelopes[0]), (std::vector<Step>{{0, 0.0}, {960, 0.5}, {1920, 0.9999999962747097}}));
  EXPECT_TRUE(Parameter(envelopes[0]) == std::make_pair(PARAMTYPE_EXTERNAL_MIDI_PRESSURE, ULONG{0}));
}

TEST_F(MidiToShapesTest, OfEventsAtOneTickOnlyTheEarlierStoredOneBecomesAStep) {
  Clip(track, {Note(0), Controller(480, 0, 74, 20), Controller(480, 0, 74, 100), Controller(960, 0, 74, 64)});
  Sel().SelectTrack(0, TRUE);
  ASSERT_TRUE(Command(3, 74, 0)->Execute(&Sel()));
  const std::vector<CStream*> envelopes = Envelopes(track);
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(Steps(envelopes[0]), (std::vector<Step>{{480, 20 * 0.0078125}, {960, 0.5}}));
}

TEST_F(MidiToShapesTest, OnlyTheRangeIsConvertedAndTracksWithoutMatchesStayAsTheyAre) {
  CStream* clip = Clip(track, {Controller(0, 0, 1, 10), Controller(960, 0, 1, 20), Controller(4000, 0, 1, 30)});
  CTrack* other = CTrack::Create(seq, 1, 0);
  CStream* otherClip = Clip(other, {Note(0), Controller(960, 0, 2, 20)});
  CTrack* audio = CTrack::Create(seq, 2, -1);
  ASSERT_TRUE(audio->IsAudio());
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(1, TRUE);
  Sel().SelectTrack(2, TRUE);
  CCmdMidiToShapes* command = Command(3, 1, 0);
  command->m_thru = Ticks(2000);
  ASSERT_TRUE(command->Execute(&Sel()));
  ASSERT_EQ(Envelopes(track).size(), 1u);
  EXPECT_EQ(Steps(Envelopes(track)[0]), (std::vector<Step>{{0, 10 * 0.0078125}, {960, 20 * 0.0078125}}));
  EXPECT_EQ(Kinds(clip), (std::vector<int>{CEvent::kController}));
  EXPECT_EQ(Streams(other), (std::vector<CStream*>{otherClip}));
  EXPECT_EQ(otherClip->GetEventCount(), 2);
  EXPECT_TRUE(Envelopes(audio).empty());
}

TEST_F(MidiToShapesTest, WithoutSelectedTracksTheCurrentTrackIsUsedEvenWithoutEvents) {
  CTrack* empty = CTrack::Create(seq, 4, 0);
  ASSERT_NE(empty, nullptr);
  document->SetCurrentTrack(4, FALSE);
  ASSERT_TRUE(Streams(empty).empty());
  CCmdMidiToShapes* command = Command(3, 7, 0);
  EXPECT_TRUE(command->Execute(&Sel()));
  EXPECT_EQ(command->GetState(), CUndoAction::kDone);
  EXPECT_TRUE(Envelopes(empty).empty());

  // With a clip on the current track its controllers are converted there.
  Clip(track, {Note(0), Controller(960, 0, 64, 127)});
  document->SetCurrentTrack(0, FALSE);
  ASSERT_TRUE(Command(3, 64, 0)->Execute(&Sel()));
  ASSERT_EQ(Envelopes(track).size(), 1u);
  EXPECT_EQ(Steps(Envelopes(track)[0]), (std::vector<Step>{{960, 0.9999999962747097}}));
}

// Enabled with a MIDI track or MIDI events selected, never while recording or for an audio track
// alone.
TEST_F(MidiToShapesTest, TheCommandIsOfferedForSelectedMidiTracksOrEventsWhenNotRecording) {
  CTrack* audio = CTrack::Create(seq, 3, -1);
  ASSERT_TRUE(audio->IsAudio());
  CStream* clip = Clip(track, {Note(0), Controller(960, 0, 7, 127)});
  EXPECT_FALSE(IsControllerConversionAvailable(nullptr));
  EXPECT_FALSE(IsControllerConversionAvailable(&Sel()));
  Sel().SelectTrack(3, TRUE);
  EXPECT_FALSE(IsControllerConversionAvailable(&Sel()));
  Sel().DeselectAll();
  ASSERT_TRUE(Sel().SelectEvent(clip, 1));
  EXPECT_TRUE(IsControllerConversionAvailable(&Sel()));
  Sel().DeselectAll();
  Sel().SelectTrack(0, TRUE);
  EXPECT_TRUE(IsControllerConversionAvailable(&Sel()));
  g_bRecording = TRUE;
  EXPECT_FALSE(IsControllerConversionAvailable(&Sel()));
  g_bRecording = FALSE;
}

TEST_F(MidiToShapesTest, AnAudioCurrentTrackOrAnUnknownTypeDoesNothing) {
  CTrack* audio = CTrack::Create(seq, 3, -1);
  ASSERT_TRUE(audio->IsAudio());
  document->SetCurrentTrack(3, FALSE);
  CCmdMidiToShapes* command = Command(3, 7, 0);
  EXPECT_FALSE(command->Execute(&Sel()));
  EXPECT_NE(command->GetState(), CUndoAction::kDone);

  Clip(track, {Note(0), Controller(960, 0, 7, 127)});
  Sel().SelectTrack(0, TRUE);
  for (int type : {0, 6}) {
    CCmdMidiToShapes* wrong = Command(type, 7, 0);
    EXPECT_FALSE(wrong->Execute(&Sel())) << type;
  }
  EXPECT_TRUE(Envelopes(track).empty());
  EXPECT_EQ(track->GetStreams()->GetItem(0)->GetEventCount(), 2);
}

TEST_F(MidiToShapesTest, WithoutACurrentTrackTheCommandEndsBeforeTheDialog) {
  document->SetCurrentTrack(-1, FALSE);
  ASSERT_EQ(document->GetCurrentTrack(), -1);
  kvtest::ModalScript script({[](HWND d) { kvtest::ClickControl(d, IDOK); }});
  CCmdMidiToShapes command;
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 0);
}

TEST_F(MidiToShapesTest, TheDialogOffersAllChannelsAndOkConvertsTheChosenController) {
  Clip(track, {Note(0), Controller(0, 0, 7, 0), Controller(960, 4, 7, 64), Controller(1920, 0, 10, 127)});
  document->SetCurrentTrack(0, FALSE);
  const CXTime from = Ticks(0), thru = Ticks(4 * 960);
  Sel().SetTimeRange(&from, &thru, FALSE);
  std::string caption;
  int type = -1, channels = -1, focus = 0;
  std::string channel;
  kvtest::ModalScript script({[&](HWND d) {
    char text[128] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    type = static_cast<int>(::SendDlgItemMessageA(d, CMidiMessageDlg::kTypeId, CB_GETCURSEL, 0, 0));
    channels = static_cast<int>(::SendDlgItemMessageA(d, CMidiMessageDlg::kChannelId, CB_GETCOUNT, 0, 0));
    ::SendDlgItemMessageA(d, CMidiMessageDlg::kChannelId, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    channel = text;
    focus = FocusedControl(d);
    ::SetDlgItemTextA(d, CMidiMessageDlg::kValueId, "7");
    kvtest::ClickControl(d, IDOK);
  }});
  CCmdMidiToShapes command;
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(caption, "MIDI-Controller in Hüllkurven konvertieren");
  EXPECT_EQ(type, 2);  // "Control" without the velocity entry
  EXPECT_EQ(channels, 17);
  EXPECT_EQ(channel, "Alle Kanäle");
  EXPECT_EQ(focus, CMidiMessageDlg::kValueId);
  EXPECT_EQ(command.m_nType, 3);
  EXPECT_EQ(command.m_nNumber, 7);
  EXPECT_EQ(command.m_nChannel, -1);
  ASSERT_EQ(Envelopes(track).size(), 1u);
  EXPECT_EQ(Steps(Envelopes(track)[0]), (std::vector<Step>{{0, 0.0}, {960, 0.5}}));
  EXPECT_TRUE(Parameter(Envelopes(track)[0]) == std::make_pair(PARAMTYPE_EXTERNAL_MIDI_CC, ULONG{7}));
}

TEST_F(MidiToShapesTest, CancelConvertsNothing) {
  Clip(track, {Note(0), Controller(0, 0, 7, 0)});
  document->SetCurrentTrack(0, FALSE);
  kvtest::ModalScript script({[](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  CCmdMidiToShapes command;
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_TRUE(Envelopes(track).empty());
  EXPECT_EQ(track->GetStreams()->GetItem(0)->GetEventCount(), 2);
}

TEST_F(MidiToShapesTest, TheEnvelopeDialogTakesOneChannelAndATypeChangeRefillsBothBoxes) {
  struct Seen {
    int channels = -1;
    std::string firstChannel;
    int focus = 0;
    bool valueEnabled = true;
    int valueCount = -1;
    bool channelEnabled = false;
  } seen;
  kvtest::ModalScript script({[&](HWND d) {
    char text[128] = {};
    seen.channels = static_cast<int>(::SendDlgItemMessageA(d, CMidiMessageDlg::kChannelId, CB_GETCOUNT, 0, 0));
    ::SendDlgItemMessageA(d, CMidiMessageDlg::kChannelId, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    seen.firstChannel = text;
    seen.focus = FocusedControl(d);
    // Wheel: the value box empties and goes grey, the channel list stays.
    const HWND type = ::GetDlgItem(d, CMidiMessageDlg::kTypeId);
    ::SendMessageA(type, CB_SETCURSEL, 0, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CMidiMessageDlg::kTypeId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(type));
    seen.valueEnabled = ::IsWindowEnabled(::GetDlgItem(d, CMidiMessageDlg::kValueId)) != FALSE;
    seen.valueCount = static_cast<int>(::SendDlgItemMessageA(d, CMidiMessageDlg::kValueId, CB_GETCOUNT, 0, 0));
    seen.channelEnabled = ::IsWindowEnabled(::GetDlgItem(d, CMidiMessageDlg::kChannelId)) != FALSE;
    ::SendDlgItemMessageA(d, CMidiMessageDlg::kChannelId, CB_SETCURSEL, 9, 0);
    kvtest::ClickControl(d, IDOK);
  }});
  CMidiEnvelopeDialog dialog(nullptr, document.get(), track);
  EXPECT_EQ(dialog.m_nType, 3);
  EXPECT_EQ(dialog.m_nChannel, 0);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(seen.channels, 16);
  EXPECT_EQ(seen.firstChannel, "Kanal 1");
  EXPECT_EQ(seen.focus, CMidiMessageDlg::kTypeId);
  EXPECT_FALSE(seen.valueEnabled);
  EXPECT_EQ(seen.valueCount, 0);
  EXPECT_TRUE(seen.channelEnabled);
  EXPECT_EQ(dialog.m_nType, 1);
  EXPECT_EQ(dialog.m_nNumber, 0);
  EXPECT_EQ(dialog.m_nChannel, 9);
}

TEST_F(MidiToShapesTest, TheConvertedControllersAreRenderedIntoAStandardMidiFile) {
  kv::midi::SetShapeThinning(thinning);
  Clip(track, {Note(3000), Controller(0, 0, 7, 0), Controller(960, 0, 7, 64), Controller(1920, 0, 7, 127)});
  Sel().SelectTrack(0, TRUE);
  ASSERT_TRUE(Command(3, 7, 0)->Execute(&Sel()));
  ASSERT_EQ(track->GetStreams()->GetItem(0)->GetEventCount(), 1);

  kvtest::TempDir dir;
  const std::string path = dir.Path() + "/song.mid";
  kvtest::WriteFileBytes(path, PlayedBytes());
  // The test command installs python3-mido: without it the check fails instead of passing unseen.
  ASSERT_TRUE(kvtest::HaveMido()) << "python3 with mido is needed to read the file";
  int division = 0;
  const auto volumes = kvtest::MidoControllers(path, 0, 7, &division);
  EXPECT_EQ(division, 960);
  // Each step holds its value until 5 ms before the next, then ramps to it: the values stand at
  // their ticks.
  const std::vector<std::pair<long, int>> steps{{0, 0}, {960, 64}, {1920, 127}};
  for (const auto& step : steps) EXPECT_NE(std::find(volumes.begin(), volumes.end(), step), volumes.end()) << step.first;
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.back(), steps.back());
}

}  // namespace

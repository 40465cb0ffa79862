#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "app/framework/activeseq.h"
#include "app/selection/tests/selection_fixture.h"
#include "base/ui/uiservices.h"
#include "core/midiecho.h"
#include "core/trackstrip.h"
#include "app/dialogs/singlepropdlg.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/doccmds/tracktoggles.h"
#include "edit/script/kal.h"
#include "edit/standin.h"
#include "core/audiobus.h"
#include "core/seqhost.h"
#include "midi/transportedit.h"
#include "ui_test_util.h"

namespace {

using kv::script::KalContext;
using kv::script::KalItem;
using kv::script::Number;
using kv::script::Text;

// What the family can change on a track, compared field by field.
struct Fields {
  std::string name;
  int muted, archive, key, velocity, time, port, channel, bank, patch;
  bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "{" << f.name << " mute " << f.muted << " archive " << f.archive << " key " << f.key << " vel "
             << f.velocity << " time " << f.time << " port " << f.port << " chan " << f.channel << " bank " << f.bank
             << " patch " << f.patch << "}";
}

class TrackCommandsTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    track->SetPort(1);
    audio = CTrack::Create(seq, 1, 0);
    audio->SetPort(-1);
    doc->RebuildTrackMap();
    kv::script::InstallEchoHook([this](const std::string& s) { echoed.push_back(s); });
    kv::edit::InstallStandInNotice([this](const std::string& s) { standIns.push_back(s); });
  }
  void TearDown() override {
    kv::script::InstallEchoHook(nullptr);
    kv::edit::InstallStandInNotice(nullptr);
    kv::trackcmd::InstallValuePrompt(nullptr);
    kv::trackcmd::InstallPortPrompt(nullptr);
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }

  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  Fields Of(int index) {
    CTrack* t = seq->GetTrack(index);
    if (t == nullptr) return {"<none>", -1, -1, -1, -1, -1, -1, -1, -1, -1};
    CXStrip& s = t->GetStrip();
    return {t->GetName(), (s.GetMuteFlags() & CXStrip::kMuteUser) != 0 ? 1 : 0, s.GetArchive(), s.GetKeyOffset(),
            s.GetVelocityOffset(), s.GetTimeOffset(), s.GetPort(), s.GetChannel(), s.GetBank(), s.GetPatch()};
  }

  // The value dialog answers OK after `edit` changed the property.
  void AnswerOk(std::function<void(CProperty&)> edit) {
    kv::trackcmd::InstallValuePrompt([this, edit](CProperty& p, UINT caption, UINT prompt, UINT help) -> BOOL {
      asked = {caption, prompt, help};
      edit(p);
      return TRUE;
    });
  }
  std::vector<UINT> asked;

  std::vector<int> Hints(int code) {
    std::vector<int> out;
    for (const kvtest::SentHint& h : doc->sent) {
      if (h.hint == code) out.push_back(static_cast<int>(std::get<LONG>(h.payload)));
    }
    return out;
  }

  // How many hints of the code with -1 were sent (the swap adds its own with the track index).
  int CommandHints(int code) {
    const std::vector<int> all = Hints(code);
    return static_cast<int>(std::count(all.begin(), all.end(), -1));
  }

  kv::undo::ScriptValue Script(CUndoAction& action, std::vector<KalItem> items, KalContext* context) {
    return action.ExecuteScript(&Sel(), static_cast<int>(items.size()), items.data(), context);
  }

  std::unique_ptr<CDocSelection> holder;
  CTrack* audio = nullptr;
  std::vector<std::string> echoed;
  std::vector<std::string> standIns;
};

template <class P>
std::function<void(CProperty&)> Set(decltype(P::m_value) value) {
  return [value](CProperty& p) { dynamic_cast<P&>(p).m_value = value; };
}

// ---- the family ---------------------------------------------------------------------------------

TEST_F(TrackCommandsTest, EveryCommandChangesItsFieldAndUndoRedoSwapIt) {
  struct Row {
    const char* what;
    std::function<CCmdSetTrackProperty*()> make;
    std::function<void(CProperty&)> answer;  // null: no dialog
    std::function<void(Fields&)> change;
    int extraHint;
    std::vector<std::string> statements;
    std::vector<UINT> asked = {};  // caption, prompt and help of the dialog
  };
  const std::vector<Row> rows = {
      {"name", [] { return new CCmdTrackName(-1); },
       [](CProperty& p) { dynamic_cast<CPropText&>(p).m_text = "Bass"; }, [](Fields& f) { f.name = "Bass"; }, 5,
       {"(TrackName \"Bass\" -1)"}, {17163, 17164, 528}},
      {"mute", [] { return new CCmdTrackMute(-1); }, nullptr, [](Fields& f) { f.muted = 1; }, 0,
       {"(TrackActive -1 -1)"}},
      {"archive", [] { return new CCmdTrackArchive(-1); }, nullptr, [](Fields& f) { f.archive = 1; }, 0,
       {"(TrackArchive -1 -1)"}},
      {"key", [] { return new CCmdTrackKeyPlus(-1); }, Set<CPropPitchOfs>(5), [](Fields& f) { f.key = 5; }, 11,
       {"(TrackKey+ 5 -1)"}, {17165, 17166, 529}},
      {"velocity", [] { return new CCmdTrackVelPlus(-1); }, Set<CPropInt>(-3), [](Fields& f) { f.velocity = -3; }, 0,
       {"(TrackVel+ -3 -1)"}, {17167, 17168, 530}},
      {"time", [] { return new CCmdTrackTimePlus(-1); }, Set<CPropTimeOfs>(120), [](Fields& f) { f.time = 120; }, 0,
       {"(TrackTime+ 120 -1)"}, {17169, 17170, 531}},
      {"channel", [] { return new CCmdTrackChan(-1); }, Set<CPropInt>(5), [](Fields& f) { f.channel = 4; }, 7,
       {"(TrackChannel 4 -1)"}, {17171, 17172, 532}},
      {"bank", [] { return new CCmdTrackBank(-1); }, Set<CPropInt>(300), [](Fields& f) { f.bank = 300; }, 8,
       {"(TrackBank 300 -1)"}, {17173, 17174, 533}},
      {"patch", [] { return new CCmdTrackPatch(-1); }, Set<CPropInt>(12), [](Fields& f) { f.patch = 12; }, 9,
       {"(TrackPatch 12 -1)"}, {17175, 17176, 534}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.answer) AnswerOk(row.answer);
    asked.clear();
    echoed.clear();
    doc->sent.clear();
    const Fields before = Of(0);
    const Fields audioBefore = Of(1);
    Fields after = before;
    row.change(after);
    std::unique_ptr<CCmdSetTrackProperty> command(row.make());
    ASSERT_TRUE(command->RunInteractive(&Sel()));
    EXPECT_EQ(Of(0), after);
    EXPECT_EQ(Of(1), audioBefore);  // not a target
    EXPECT_EQ(echoed, row.statements);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(CommandHints(6), 1);
    if (row.extraHint != 0) {
      EXPECT_EQ(Hints(row.extraHint), std::vector<int>{-1});
    }
    doc->sent.clear();
    ASSERT_TRUE(command->Undo());
    EXPECT_EQ(Of(0), before);
    EXPECT_EQ(CommandHints(6), 1);
    ASSERT_TRUE(command->Redo());
    EXPECT_EQ(Of(0), after);
    ASSERT_TRUE(command->Undo());
    kv::trackcmd::InstallValuePrompt(nullptr);
  }
}

TEST_F(TrackCommandsTest, PortDialogOffersTheKindsPresentAndLeavesAnUnchosenKindAlone) {
  BOOL offeredAudio = FALSE, offeredMidi = FALSE;
  kv::trackcmd::InstallPortPrompt([&](int* audioPort, int* midiPort, BOOL hasAudio, BOOL hasMidi) -> BOOL {
    offeredAudio = hasAudio;
    offeredMidi = hasMidi;
    *audioPort = kv::trackcmd::kNoPort;
    *midiPort = 0;
    return TRUE;
  });
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(1, TRUE);
  CCmdTrackPort command(-1);
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  EXPECT_TRUE(offeredAudio);
  EXPECT_TRUE(offeredMidi);
  EXPECT_EQ(Of(0).port, 0);
  EXPECT_EQ(Of(1).port, -1);
  EXPECT_EQ(echoed, (std::vector<std::string>{"(TrackPort 2147483647 -1)", "(TrackPort 0 -1)"}));
  EXPECT_EQ(Hints(7), std::vector<int>{-1});

  Sel().DeselectAll();
  Sel().SelectTrack(1, TRUE);
  BOOL hasAudio = FALSE, hasMidi = TRUE;
  CCmdSetTrackProperty::GetTargetKinds(&Sel(), &hasAudio, &hasMidi);
  EXPECT_TRUE(hasAudio);
  EXPECT_FALSE(hasMidi);
}

TEST_F(TrackCommandsTest, ACancelledDialogLeavesNoChangeNoStatementAndNoHint) {
  const Fields before = Of(0);
  for (auto* command : std::initializer_list<CCmdSetTrackProperty*>{
           new CCmdTrackName(-1), new CCmdTrackPort(-1), new CCmdTrackChan(-1), new CCmdTrackKeyPlus(-1),
           new CCmdTrackVelPlus(-1), new CCmdTrackTimePlus(-1), new CCmdTrackBank(-1), new CCmdTrackPatch(-1)}) {
    std::unique_ptr<CCmdSetTrackProperty> owned(command);
    EXPECT_FALSE(owned->RunInteractive(&Sel())) << owned->GetCommandId();
    EXPECT_EQ(owned->GetState(), CUndoAction::kNew);
  }
  EXPECT_TRUE(standIns.empty());  // every dialog, the outputs dialog too, was cancelled
  EXPECT_TRUE(echoed.empty());
  EXPECT_TRUE(doc->sent.empty());
  EXPECT_EQ(Of(0), before);
}

TEST_F(TrackCommandsTest, TheOnePropertyDialogAsksForTheChannelAndOneStandsForChannelZero) {
  kv::app::InstallUiServices();  // the string table behind the dialog's texts
  std::string caption;
  kvtest::ModalScript script({[&](HWND dialog) {
    char text[64] = {};
    ::GetWindowTextA(dialog, text, sizeof text);
    caption = text;
    ::SetDlgItemTextA(dialog, CSinglePropDlg::kFieldId, "1");
    kvtest::ClickControl(dialog, IDOK);
  }});
  CCmdTrackChan command(-1);
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(caption, "Spurkanal");
  EXPECT_EQ(Of(0).channel, 0);
  EXPECT_EQ(echoed, std::vector<std::string>{"(TrackChannel 0 -1)"});
}

TEST_F(TrackCommandsTest, SelectedTracksChangeAndOnlyChannelReachesAudioTracks) {
  CTrack::Create(seq, 2, 0);
  doc->RebuildTrackMap();
  Sel().SelectTrack(1, TRUE);
  Sel().SelectTrack(2, TRUE);
  for (auto* command : std::initializer_list<CCmdSetTrackProperty*>{new CCmdTrackKeyPlus(-1), new CCmdTrackBank(-1),
                                                                     new CCmdTrackPatch(-1), new CCmdTrackChan(-1)}) {
    std::unique_ptr<CCmdSetTrackProperty> owned(command);
    owned->m_value = 9;
    ASSERT_TRUE(owned->Execute(&Sel()));
  }
  EXPECT_EQ(Of(2).key, 9);
  EXPECT_EQ(Of(2).bank, 9);
  EXPECT_EQ(Of(2).patch, 9);
  EXPECT_EQ(Of(2).channel, 9);
  EXPECT_EQ(Of(1).key, 0);
  EXPECT_EQ(Of(1).bank, -1);
  EXPECT_EQ(Of(1).patch, -1);
  EXPECT_EQ(Of(1).channel, 9);
  EXPECT_EQ(Of(0).channel, -1);  // not selected, though current
}

TEST_F(TrackCommandsTest, ChannelZeroIsStoredAsNone) {
  track->GetStrip().SetChannel(3);
  AnswerOk(Set<CPropInt>(0));
  CCmdTrackChan command(-1);
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  EXPECT_EQ(Of(0).channel, -1);
  EXPECT_EQ(echoed, std::vector<std::string>{"(TrackChannel -1 -1)"});
}

TEST_F(TrackCommandsTest, ACurrentIndexWithoutTrackGetsTheTrackAndUndoRemovesIt) {
  CTrack::Create(seq, 3, 0);
  doc->RebuildTrackMap();
  ASSERT_EQ(doc->SetCurrentTrack(2, FALSE), 0);
  ASSERT_EQ(doc->GetCurrentTrack(), 2);
  ASSERT_EQ(seq->GetTrack(2), nullptr);
  CCmdTrackBank command(-1);
  command.m_value = 7;
  ASSERT_TRUE(command.Execute(&Sel()));
  ASSERT_NE(seq->GetTrack(2), nullptr);
  EXPECT_EQ(Of(2).bank, 7);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(2), nullptr);
  ASSERT_TRUE(command.Redo());
  EXPECT_EQ(Of(2).bank, 7);
}

// A transport that records the tracks the MIDI echo is routed to.
class EchoTransport final : public ITransportControl {
 public:
  void SetEchoTrack(int track) override { echoTracks.push_back(track); }
  std::vector<int> echoTracks;
};

TEST_F(TrackCommandsTest, UndoRoutesTheEchoOfEveryMidiTrackAgainEvenAfterARename) {
  CTrack::Create(seq, 2, 0)->GetStrip().SetChannel(6);
  doc->RebuildTrackMap();
  EchoTransport transport;
  kv::transport::InstallControl(&transport);
  SetActiveSeq(seq);
  seq->m_midiEcho.SetMode(CMidiEcho::kAuto, 0);
  CCmdTrackName command(1);
  command.m_name = "Gesang";
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_TRUE(transport.echoTracks.empty());
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(transport.echoTracks, (std::vector<int>{0, 2}));  // the audio track has no echo
  EXPECT_EQ(seq->m_midiEcho.GetChannel(), 6);
  SetActiveSeq(nullptr);
  kv::transport::InstallControl(nullptr);
}

// ---- the script forms ---------------------------------------------------------------------------

TEST_F(TrackCommandsTest, ScriptIndicesOutsideTheOrdinaryTracksCreateNothing) {
  struct Row {
    int index;
    bool runs;
  };
  for (const Row& row : {Row{-2, false}, Row{2047, false}, Row{2048, false}, Row{70000, false}, Row{-1, true},
                         Row{0, true}, Row{2046, true}}) {
    SCOPED_TRACE(row.index);
    const int tracksBefore = seq->GetChildren()->GetCount();
    CCmdTrackPatch command(-1);
    KalContext context;
    Script(command, {Text("TrackPatch"), Number(5), Number(row.index)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(command.GetState(), row.runs ? CUndoAction::kDone : CUndoAction::kNew);
    if (!row.runs) {
      EXPECT_EQ(seq->GetChildren()->GetCount(), tracksBefore);
      continue;
    }
    EXPECT_EQ(Of(row.index == -1 ? 0 : row.index).patch, 5);
    ASSERT_TRUE(command.Undo());
  }
  EXPECT_EQ(seq->GetTrack(2046), nullptr);
}

TEST_F(TrackCommandsTest, AWrongItemCountEndsTheScriptWithError3BeforeAnyChange) {
  const Fields before = Of(0);
  for (size_t count : {1u, 4u}) {
    std::vector<KalItem> items = {Text("TrackBank"), Number(3), Number(0), Number(9)};
    items.resize(count);
    CCmdTrackBank command(-1);
    KalContext context;
    Script(command, items, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount) << count;
    EXPECT_EQ(command.GetState(), CUndoAction::kNew);
  }
  EXPECT_EQ(Of(0), before);
  // Two items bind the value alone: the current track changes.
  CCmdTrackBank command(-1);
  KalContext context;
  Script(command, {Text("TrackBank"), Number(3)}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(Of(0).bank, 3);
}

TEST_F(TrackCommandsTest, AScriptMuteValueOtherThanTheThreeFailsAndNothingReachesTheProject) {
  CTrack::Create(seq, 2, 0);
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(2, TRUE);
  CCmdTrackMute command(-1);
  KalContext context;
  Script(command, {Text("TrackActive"), Number(5)}, &context);
  EXPECT_EQ(command.GetState(), CUndoAction::kNew);
  EXPECT_EQ(Of(0).muted, 0);
  EXPECT_EQ(Of(2).muted, 0);
  CCmdTrackMute muting(-1);
  Script(muting, {Text("TrackActive"), Number(0)}, &context);
  EXPECT_EQ(Of(0).muted, 1);
  EXPECT_EQ(Of(2).muted, 1);
}

TEST_F(TrackCommandsTest, AScriptNameBindsTheText) {
  CCmdTrackName command(-1);
  KalContext context;
  Script(command, {Text("TrackName"), Text("Lead"), Number(1)}, &context);
  EXPECT_EQ(Of(1).name, "Lead");
  EXPECT_EQ(Hints(5), std::vector<int>{-1});
}

TEST_F(TrackCommandsTest, AScriptPortSetsOneSideAndLeavesTheOtherKindAlone) {
  const int savedBuses = kv::midi::g_virtualMainCount.load();
  kv::midi::g_virtualMainCount = 2;
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(1, TRUE);
  CCmdTrackPort toAudio(-1);
  KalContext context;
  Script(toAudio, {Text("TrackPort"), Number(-5)}, &context);
  EXPECT_EQ(toAudio.m_audioPort, -1);
  EXPECT_EQ(toAudio.m_midiPort, kv::trackcmd::kNoPort);
  EXPECT_EQ(Of(0).port, 1);  // the MIDI track keeps its port
  EXPECT_EQ(Of(1).port, -1);
  CCmdTrackPort toBus2(-1);
  Script(toBus2, {Text("TrackPort"), Number(-4)}, &context);
  EXPECT_EQ(toBus2.m_audioPort, -2);
  kv::midi::g_virtualMainCount = savedBuses;

  // Three output ports: a MIDI port wraps around them, the audio side stays unchanged.
  const GUID none{};
  for (int i = 0; i < 3; ++i) seq->GetSoftSynthOutputs().InsertAt(i, new CMidiOutSoftware("S", nullptr, none));
  CCmdTrackPort toMidi(-1);
  Script(toMidi, {Text("TrackPort"), Number(5)}, &context);
  EXPECT_EQ(toMidi.m_midiPort, 2);
  EXPECT_EQ(toMidi.m_audioPort, kv::trackcmd::kNoPort);
  EXPECT_EQ(Of(0).port, 2);
  EXPECT_EQ(Of(1).port, -2);  // the audio track keeps its bus

  kv::midi::g_virtualMainCount = 0;
  CCmdTrackPort noBuses(-1);
  Script(noBuses, {Text("TrackPort"), Number(-4)}, &context);
  EXPECT_EQ(noBuses.m_audioPort, 0);
  kv::midi::g_virtualMainCount = savedBuses;
}

// ---- volume and pan -----------------------------------------------------------------------------

// A level the test keeps per track, so that the action's bookkeeping shows without mixer groups.
class FakeLevel final : public CTrackVolPanUndoAction {
 public:
  explicit FakeLevel(std::map<const CXStrip*, double>* levels) : m_levels(levels) {}
  std::string GetName() override { return "level"; }

 protected:
  double GetValue(CXStrip& strip) override { return (*m_levels)[&strip]; }
  void SetValue(CXStrip& strip, double value) override { (*m_levels)[&strip] = value; }
  const char* Statement() const override { return "(Level %d -1)"; }

 private:
  std::map<const CXStrip*, double>* m_levels;
};

class VolumeTest : public TrackCommandsTest {
 protected:
  void SetUp() override {
    TrackCommandsTest::SetUp();
    CTrack::Create(seq, 2, 0);
    doc->RebuildTrackMap();
    for (int i = 0; i < 3; ++i) levels[&seq->GetTrack(i)->GetStrip()] = 0.25 + 0.25 * i;
  }
  std::vector<double> Levels() {
    std::vector<double> out;
    for (int i = 0; i < 3; ++i) out.push_back(levels[&seq->GetTrack(i)->GetStrip()]);
    return out;
  }
  std::map<const CXStrip*, double> levels;
};

TEST_F(VolumeTest, ScriptValuesAreScaledAndClamped) {
  struct Row {
    int value;
    double level;
  };
  for (const Row& row : {Row{127, 1.0}, Row{0, 0.0}, Row{200, 1.0}, Row{-50, 0.0}, Row{254, 1.0}}) {
    FakeLevel action(&levels);
    KalContext context;
    Script(action, {Text("TrackVolume"), Number(row.value), Number(2)}, &context);
    EXPECT_EQ(action.GetState(), CUndoAction::kDone) << row.value;
    EXPECT_DOUBLE_EQ(Levels()[2], row.level) << row.value;
  }
  EXPECT_EQ(Levels()[0], 0.25);
}

TEST_F(VolumeTest, TrackMinusOneSetsEveryTrackAndAnIndexLeavesItSelected) {
  Sel().SelectTrack(0, TRUE);
  FakeLevel all(&levels);
  KalContext context;
  Script(all, {Text("TrackVolume"), Number(127), Number(-1)}, &context);
  EXPECT_EQ(Levels(), (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_TRUE(Tracks(Sel()).empty());
  EXPECT_EQ(Hints(10), std::vector<int>{-1});
  doc->sent.clear();
  ASSERT_TRUE(all.Undo());
  EXPECT_EQ(Levels(), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(Hints(10), std::vector<int>{-1});
  EXPECT_FALSE(all.Undo());
  ASSERT_TRUE(all.Redo());
  EXPECT_EQ(Levels(), (std::vector<double>{1.0, 1.0, 1.0}));
  ASSERT_TRUE(all.Undo());

  FakeLevel one(&levels);
  Script(one, {Text("TrackPan"), Number(0), Number(2)}, &context);
  EXPECT_EQ(Tracks(Sel()), std::vector<int>{2});
  EXPECT_EQ(Levels(), (std::vector<double>{0.25, 0.5, 0.0}));
  // Undo puts back the value of a track that still exists; a removed one is passed over.
  ASSERT_TRUE(one.Undo());
  EXPECT_EQ(Levels()[2], 0.75);
}

TEST_F(VolumeTest, AWrongItemCountChangesNothing) {
  for (size_t count : {1u, 4u}) {
    std::vector<KalItem> items = {Text("TrackVolume"), Number(127), Number(1), Number(1)};
    items.resize(count);
    FakeLevel action(&levels);
    KalContext context;
    Script(action, items, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
    EXPECT_EQ(action.GetState(), CUndoAction::kNew);
  }
  EXPECT_EQ(Levels(), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_TRUE(doc->sent.empty());
}

TEST_F(VolumeTest, TheMenuCommandsFileTheActionOrLeaveNothingWhenCancelled) {
  EXPECT_FALSE(CTrackVolPanUndoAction::RunVolume(&Sel()));  // the dialog is cancelled
  EXPECT_FALSE(CTrackVolPanUndoAction::RunPan(&Sel()));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_TRUE(echoed.empty());
  std::vector<UINT> captions;
  kv::trackcmd::InstallValuePrompt([&](CProperty& p, UINT caption, UINT, UINT) -> BOOL {
    auto& value = dynamic_cast<CPropInt&>(p);
    EXPECT_EQ(value.m_max, 127);
    value.m_value = 64;
    captions.push_back(caption);
    return TRUE;
  });
  ASSERT_TRUE(CTrackVolPanUndoAction::RunVolume(&Sel()));
  ASSERT_TRUE(CTrackVolPanUndoAction::RunPan(&Sel()));
  EXPECT_EQ(captions, (std::vector<UINT>{17177, 17179}));
  EXPECT_EQ(echoed, (std::vector<std::string>{"(TrackVolume 64 -1)", "(TrackPan 64 -1)"}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
  EXPECT_EQ(Hints(10), (std::vector<int>{-1, -1}));
}

// ---- switches -----------------------------------------------------------------------------------

TEST_F(TrackCommandsTest, WithNothingSelectedASwitchActsOnTheCurrentTrackAlone) {
  ToggleTracksMute(&Sel());
  EXPECT_EQ(Of(0).muted, 1);
  EXPECT_EQ(Of(1).muted, 0);
  EXPECT_TRUE(AllTargetsMuted(&Sel()));
  EXPECT_EQ(echoed, std::vector<std::string>{"(TrackActive -1 0)"});
  EXPECT_EQ(Hints(6), std::vector<int>{-1});
}

TEST_F(TrackCommandsTest, AMixedStateSwitchesAllOnThenAllOffIncludingTheCurrentTrack) {
  CTrack::Create(seq, 2, 0);
  doc->RebuildTrackMap();
  Sel().SelectTrack(1, TRUE);
  Sel().SelectTrack(2, TRUE);
  seq->GetTrack(2)->GetStrip().SetSolo(1);
  EXPECT_FALSE(AllTargetsSoloed(&Sel()));
  ToggleTracksSolo(&Sel());
  for (int i : {0, 1, 2}) EXPECT_EQ(seq->GetTrack(i)->GetStrip().GetSolo(), 1) << i;
  EXPECT_TRUE(AllTargetsSoloed(&Sel()));
  ToggleTracksSolo(&Sel());
  for (int i : {0, 1, 2}) EXPECT_EQ(seq->GetTrack(i)->GetStrip().GetSolo(), 0) << i;
  EXPECT_EQ(echoed.size(), 6u);
  EXPECT_EQ(echoed[0], "(TrackSolo -1 0)");

  // Without audio inputs the audio track cannot be armed, so not every target is.
  ToggleTracksArm(&Sel());
  EXPECT_FALSE(AllTargetsArmed(&Sel()));
  Sel().SelectTrack(1, FALSE);
  EXPECT_TRUE(AllTargetsArmed(&Sel()));
  ToggleTracksArm(&Sel());
  for (int i : {0, 2}) EXPECT_EQ(seq->GetTrack(i)->GetStrip().GetArm(), 0) << i;
  EXPECT_EQ(echoed.back(), "(TrackRecordEnable -1 2)");
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(TrackCommandsTest, ArchiveSendsOneHintPerTrack) {
  Sel().SelectTrack(1, TRUE);
  ToggleTracksArchive(&Sel());
  EXPECT_EQ(Hints(6), (std::vector<int>{0, 1}));
  EXPECT_EQ(echoed, (std::vector<std::string>{"(TrackArchive -1 0)", "(TrackArchive -1 1)"}));
  EXPECT_TRUE(AllTargetsArchived(&Sel()));
}

TEST_F(TrackCommandsTest, TheHiddenTrackAmongTheTargetsMakesTheAutomationTestFalse) {
  CTrack* hidden = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
  ASSERT_NE(hidden, nullptr);
  hidden->SetHidden(1);
  Sel().SelectTrack(CTrack::kHiddenIndex, TRUE);
  EXPECT_FALSE(AllTargetsAutomationArmed(&Sel()));
  ToggleTracksAutomationArm(&Sel());
  EXPECT_EQ(hidden->GetStrip().IsAutomationRecordEnabled(), 0);
  EXPECT_FALSE(AllTargetsAutomationArmed(&Sel()));
}

TEST_F(TrackCommandsTest, ScriptSoloAndArmChangeTheSelectedTracksAndSendHint6) {
  SetSelectedTracksSolo(&Sel(), 0);
  SetSelectedTracksArm(&Sel(), 0);
  EXPECT_EQ(track->GetStrip().GetSolo(), 0);  // nothing selected: nothing, not even the current track
  EXPECT_TRUE(doc->sent.empty());
  CTrack* midi = CTrack::Create(seq, 2, 0);
  Sel().SelectTrack(2, TRUE);
  struct Row {
    int value;
    int state;
  };
  for (const Row& row : {Row{0, 1}, Row{0, 1}, Row{1, 0}, Row{-1, 1}, Row{-1, 0}}) {
    doc->sent.clear();
    SetSelectedTracksSolo(&Sel(), row.value);
    SetSelectedTracksArm(&Sel(), row.value);
    EXPECT_EQ(midi->GetStrip().GetSolo(), row.state) << row.value;
    EXPECT_EQ(midi->GetStrip().GetArm(), row.state) << row.value;
    EXPECT_EQ(Hints(6), (std::vector<int>{-1, -1}));
  }
  EXPECT_EQ(track->GetStrip().GetSolo(), 0);
  EXPECT_TRUE(echoed.empty());
}

}  // namespace

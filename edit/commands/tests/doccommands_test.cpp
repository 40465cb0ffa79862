#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "edit/commands/doccommands.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/shell/transportflags.h"
#include "testing/automation_stubs.h"
#include "platform/com/taskmem.h"
#include "core/envelope.h"
#include "core/loopremix.h"
#include "core/markermap.h"
#include "core/trackstrip.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "platform/media/mediaapi.h"
#include "edit/standin.h"
#include "edit/transforms/transformcmds.h"
#include "edit/doccmds/trackcmds.h"

namespace {

using kvtest::kBar;
using kvtest::kQuarter;

constexpr UINT kAudioItems[] = {32857, 32858, 32853, 32862, 32859, 32860, 32861, 32864, 32863, 32856, 32854, 32855};

class CommandsTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    kv::doccmd::InstallDocumentCommands();
    services.transportSeq = [this] { return transportSeq; };
    services.isEngineIdle = [this](CSeq*) -> BOOL { return engineIdle; };
    services.isOfflineMixdownSupported = [this]() -> BOOL { return offline; };
    services.hasSoftSynth = [this](CSeq*) -> BOOL { return softSynth; };
    services.run = [this](CKorvantaDoc*, UINT id) { ran.push_back(id); };
    services.message = [this](const std::string& text) { messages.push_back(text); };
    services.loopBeatsAndTempo = [this](CStream*, int* beats, double* tempo) {
      *beats = loopBeats;
      *tempo = loopTempo;
    };
    kv::doccmd::SetServices(services);
    kv::edit::InstallStandInNotice([this](const std::string& what) { standIns.push_back(what); });
  }
  void TearDown() override {
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    kv::doccmd::SetServices({});
    kv::edit::InstallStandInNotice(nullptr);
    kv::edit::InstallCanPaste(nullptr);
    CKorvantaDoc::InstallCommandRouter(nullptr);
    CKorvantaDoc::InstallOffsetModeSetter(nullptr);
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }

  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  struct Ui {
    BOOL enabled;
    int check;
    std::string text;
  };
  Ui Update(UINT id) {
    CTestCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(doc.get(), TRUE);
    return {ui.m_bEnabled, ui.m_nCheck, ui.m_bTextSet ? std::string(ui.m_strText.GetString()) : std::string()};
  }
  BOOL Enabled(UINT id) { return Update(id).enabled; }
  void Run(UINT id) { ASSERT_TRUE(doc->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr)) << id; }

  // A MIDI clip with one selected note on the track.
  CStream* SelectedNotes(CTrack* on) {
    CStream* notes = NoteClip(on, 0, kBar, {0});
    EXPECT_TRUE(Sel().SelectEvent(notes, 0));
    return notes;
  }
  CStream* SelectedAudio(CTrack* on, TIME at = 0) {
    CStream* audio = AudioClipAt(on, at, 4.0, 0.0, 2.0);
    EXPECT_TRUE(Sel().SelectEvent(audio, 0));
    return audio;
  }
  CTrack* AudioTrack(int index) {
    CTrack* t = CTrack::Create(seq, index, 0);
    t->SetPort(-1);
    return t;
  }

  std::unique_ptr<CDocSelection> holder;
  kv::doccmd::Services services;
  CSeq* transportSeq = nullptr;
  BOOL engineIdle = TRUE;
  BOOL offline = TRUE;
  BOOL softSynth = FALSE;
  int loopBeats = 4;
  double loopTempo = 120.0;
  std::vector<UINT> ran;
  std::vector<std::string> messages;
  std::vector<std::string> standIns;
};

// ---- enable rules -------------------------------------------------------------------------------

TEST_F(CommandsTest, AudioItemsFollowTheSelectedEventKinds) {
  SelectedNotes(track);
  for (UINT id : kAudioItems) EXPECT_FALSE(Enabled(id)) << id;

  Sel().DeselectAll();
  CTrack* audioTrack = AudioTrack(1);
  CStream* audio = SelectedAudio(audioTrack);
  for (UINT id : kAudioItems) EXPECT_TRUE(Enabled(id)) << id;

  // In a groove clip only extract timing goes off.
  audio->CreateLoopRemix();
  audio->GetLoopRemix()->SetGrooveClip(1);
  for (UINT id : kAudioItems) EXPECT_EQ(Enabled(id), id != 32855) << id;

  g_bRecording = TRUE;
  for (UINT id : kAudioItems) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(CommandsTest, TransportStatesSwitchSelectionEditsDialogsAndSettings) {
  SelectedNotes(track);
  struct Case {
    UINT id;
    bool stopped, playing, recording;
  };
  const Case cases[] = {
      {57635, true, true, false},   // cut: a selection edit
      {32800, true, true, false},   // delete
      {32870, true, true, false},   // transpose
      {32898, true, false, false},  // tempi: a dialog
      {32914, true, false, false},  // options
      {33149, true, false, false},  // metronome settings
      {33137, true, false, false},  // a metronome switch
      {33055, true, false, false},  // insert time: off while playing ...
      {32897, true, true, false},   // insert controllers: off while recording
      {32912, true, false, false},  // find
  };
  for (const Case& c : cases) {
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    EXPECT_EQ(Enabled(c.id) != 0, c.stopped) << c.id;
    g_bPlaying = TRUE;
    EXPECT_EQ(Enabled(c.id) != 0, c.playing) << c.id;
    g_bRecording = TRUE;
    EXPECT_EQ(Enabled(c.id) != 0, c.recording) << c.id;
  }
  // Insert time stays on while recording without playing, insert controllers is the reverse.
  g_bPlaying = FALSE;
  g_bRecording = TRUE;
  EXPECT_TRUE(Enabled(33055));
  EXPECT_FALSE(Enabled(32897));
}

TEST_F(CommandsTest, ClockItemsAreOffOnlyWhileThisProjectPlays) {
  CSeq* other = CSeq::Create(nullptr);
  ASSERT_NE(other, nullptr);
  g_bPlaying = TRUE;
  transportSeq = other;
  EXPECT_TRUE(Enabled(32950));
  EXPECT_TRUE(Enabled(57602));
  transportSeq = seq;
  EXPECT_FALSE(Enabled(32950));
  EXPECT_FALSE(Enabled(57602));
  g_bPlaying = FALSE;
  transportSeq = nullptr;
  CSeq::Destroy(other);

  // Each item sets its own clock value and shows the check of the current one.
  const std::pair<UINT, int> clocks[] = {{32949, 0}, {32950, 1}, {32952, 2}, {32951, 3}, {33319, 4}};
  for (const auto& [id, value] : clocks) {
    Run(id);
    EXPECT_EQ(seq->GetClock(), value) << id;
    EXPECT_EQ(Update(id).check, 1) << id;
    EXPECT_EQ(Update(id == 32949 ? 32950 : 32949).check, 0) << id;
  }
}

TEST_F(CommandsTest, CopyNeedsMoreThanClipEnvelopeNodes) {
  if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
  CStream* notes = NoteClip(track, 0, kBar, {0});
  CStream* clipEnvelope = NewStream();
  ASSERT_EQ(clipEnvelope->SetClip(notes->GetClipPtr()), S_OK);
  ASSERT_EQ(clipEnvelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE),
            S_OK);
  CEvent node = Segment(0, kQuarter, 0.0, 1.0);
  ASSERT_TRUE(clipEnvelope->InsertEventAt(0, &node));
  ASSERT_TRUE(Sel().SelectEvent(clipEnvelope, 0));
  ASSERT_TRUE(Sel().HasSelectedClipEnvelopeNodes());
  SetRangeTicks(Sel(), kBar, 2 * kBar);
  EXPECT_FALSE(Enabled(57634));

  // A marker in the range is enough.
  Marker marker;
  marker.time = static_cast<LONGLONG>(kBar + 10) << 16;
  ASSERT_TRUE(seq->GetMarkerMap()->Add(marker));
  EXPECT_TRUE(Enabled(57634));
}

TEST_F(CommandsTest, CutAndDeleteNeedEventsOrARange) {
  EXPECT_FALSE(Enabled(57635));
  EXPECT_FALSE(Enabled(32800));
  SetRangeTicks(Sel(), 0, kBar);  // a range without events
  EXPECT_TRUE(Enabled(57635));
  EXPECT_TRUE(Enabled(32800));
  EXPECT_TRUE(CDocCommands::CanCutOrDeleteSelection(&Sel()));
  EXPECT_FALSE(CDocCommands::HasEditableEvents(&Sel()));

  Sel().DeselectAll();
  SetRangeTicks(Sel(), kBar, kBar);
  CStream* notes = NoteClip(track, 2 * kBar, kBar, {0});
  ASSERT_TRUE(Sel().SelectEvent(notes, 0));
  SetRangeTicks(Sel(), 3 * kBar, 3 * kBar);  // events with an empty range
  EXPECT_TRUE(Enabled(57635));
  EXPECT_TRUE(Enabled(32800));

  g_bRecording = TRUE;
  EXPECT_FALSE(Enabled(57635));
  EXPECT_FALSE(Enabled(32800));
  EXPECT_FALSE(CDocCommands::HasEditableEvents(&Sel()));
}

TEST_F(CommandsTest, QuantizeAndLengthFollowLoopingClips) {
  CStream* first = SelectedNotes(track);
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* other = SelectedNotes(second);
  EXPECT_TRUE(Enabled(32865));
  EXPECT_TRUE(Enabled(32868));

  first->CreateLoopRemix();
  first->GetLoopRemix()->SetLoopEnabled(1);
  EXPECT_TRUE(Enabled(32865));   // one ordinary clip is left
  EXPECT_TRUE(Enabled(32866));
  EXPECT_FALSE(Enabled(32868));  // one clip loops

  other->CreateLoopRemix();
  other->GetLoopRemix()->SetLoopEnabled(1);
  EXPECT_FALSE(Enabled(32865));
  EXPECT_FALSE(Enabled(32866));
}

TEST_F(CommandsTest, PasteIsEnabledByTheDocumentsOwnTest) {
  kv::edit::InstallCanPaste([](CSelection*) -> BOOL { return FALSE; });
  EXPECT_FALSE(Enabled(57637));
  kv::edit::InstallCanPaste([](CSelection*) -> BOOL { return TRUE; });
  EXPECT_TRUE(Enabled(57637));
  // With nothing on the clipboard the paste does nothing and nothing is filed.
  Run(57637);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(CommandsTest, BounceAndExportNeedAnIdleEngineThatRendersOfflineAndSomethingToRender) {
  EXPECT_FALSE(Enabled(33323));  // no audio, no soft synth
  softSynth = TRUE;
  kv::doccmd::SetServices(services);
  EXPECT_TRUE(Enabled(33323));
  EXPECT_TRUE(Enabled(33322));
  engineIdle = FALSE;
  kv::doccmd::SetServices(services);
  EXPECT_FALSE(Enabled(33323));
  engineIdle = TRUE;
  offline = FALSE;
  kv::doccmd::SetServices(services);
  EXPECT_FALSE(Enabled(33323));
  offline = TRUE;
  kv::doccmd::SetServices(services);
  g_bPlaying = TRUE;
  EXPECT_FALSE(Enabled(33322));
}

// ---- handlers -----------------------------------------------------------------------------------

TEST_F(CommandsTest, SelectAllOrNone) {
  // An empty track map: nothing selected.
  CTrack::Destroy(track);
  track = nullptr;
  doc->RebuildTrackMap();
  Run(33589);
  EXPECT_FALSE(Sel().IsAnythingSelected());

  track = CTrack::Create(seq, 0, 0);
  CTrack::Create(seq, 1, 0);
  doc->RebuildTrackMap();
  Sel().SelectTrack(0, TRUE);  // one track left unselected: select all
  Run(33589);
  EXPECT_TRUE(Sel().IsTrackSelected(0));
  EXPECT_TRUE(Sel().IsTrackSelected(1));
  Run(33589);  // all selected: none
  EXPECT_FALSE(Sel().IsAnythingSelected());
}

TEST_F(CommandsTest, FromAndThruNowMoveTheRange) {
  struct Case {
    UINT id;
    TIME start, end, now;
    TIME wantStart, wantEnd;
  };
  const Case cases[] = {
      {32848, kBar, 2 * kBar, 3 * kBar, 3 * kBar, 3 * kBar},  // from = now after the end
      {32848, kBar, 2 * kBar, kQuarter * 5, kQuarter * 5, 2 * kBar},
      {32849, kBar, 2 * kBar, kQuarter, kQuarter, kQuarter},  // thru = now before the start
      {32849, kBar, 2 * kBar, 3 * kBar, kBar, 3 * kBar},
  };
  for (const Case& c : cases) {
    SetRangeTicks(Sel(), c.start, c.end);
    seq->SetNow(c.now);
    Run(c.id);
    EXPECT_EQ(StartOf(Sel()), static_cast<LONGLONG>(c.wantStart) << 16) << c.id << " now " << c.now;
    EXPECT_EQ(EndOf(Sel()), static_cast<LONGLONG>(c.wantEnd) << 16) << c.id << " now " << c.now;
  }
}

TEST_F(CommandsTest, PunchRangeWithInAtOrAfterOutIsEmptyAtIn) {
  const LONG rate = kv::SeqSampleRate(seq);
  for (const auto& [in, out] : {std::pair<LONG, LONG>{rate, rate}, {2 * rate, rate}}) {
    doc->SetPunchInSamples(in);
    doc->SetPunchOutSamples(out);
    Run(33179);
    EXPECT_EQ(StartOf(Sel()), EndOf(Sel())) << in;
    EXPECT_EQ(StartOf(Sel()), seq->m_punchIn) << in;
  }
  doc->SetPunchInSamples(rate);
  doc->SetPunchOutSamples(2 * rate);
  Run(33179);
  EXPECT_LT(StartOf(Sel()), EndOf(Sel()));
}

TEST_F(CommandsTest, EnvelopesWithClipsTogglesItsCheckAndSendsHint12) {
  const BOOL before = doc->GetSelectEnvelopesWithClips();
  EXPECT_EQ(Update(33519).check, before ? 1 : 0);
  doc->sent.clear();
  Run(33519);
  EXPECT_EQ(Update(33519).check, before ? 0 : 1);
  ASSERT_FALSE(doc->sent.empty());
  EXPECT_EQ(doc->sent.back().hint, 12);
  EXPECT_EQ(std::get<LONG>(doc->sent.back().payload), 0);
  Run(33519);
  EXPECT_EQ(Update(33519).check, before ? 1 : 0);
}

TEST_F(CommandsTest, LinearTrackEnvelopesIsOnForANewDocumentAndToggles) {
  EXPECT_EQ(Update(33653).check, 1);
  Run(33653);
  EXPECT_FALSE(doc->GetLinearTrackEnvelopes());
  EXPECT_EQ(Update(33653).check, 0);
  Run(33653);
  EXPECT_TRUE(doc->GetLinearTrackEnvelopes());
}

// Automation groups that remember the now times they were given.
class NowGroups final : public kvtest::ConnectionGroupsStub {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SetNow(LONGLONG previous, LONGLONG now) override {
    times.emplace_back(previous, now);
    return S_OK;
  }
  HRESULT GetOffsetModeCount(ULONG* count) override {
    *count = offset;
    return S_OK;
  }
  ULONG refs = 1;
  ULONG offset = 0;
  std::vector<std::pair<LONGLONG, LONGLONG>> times;
};

TEST_F(CommandsTest, UndoAndRedoSetTheAutomationNowTime) {
  NowGroups groups;
  services.automationGroups = [&](CSeq*) -> IParamConnectionGroups* {
    groups.AddRef();
    return &groups;
  };
  kv::doccmd::SetServices(services);
  seq->SetNow(kBar);
  const LONGLONG now = seq->GetNowTime().GetRefTime();
  EXPECT_FALSE(Enabled(57643));
  Run(57643);  // nothing to undo: the refresh still runs
  Run(57644);
  ASSERT_EQ(groups.times.size(), 2u);
  for (const auto& [previous, current] : groups.times) {
    EXPECT_EQ(previous, now);
    EXPECT_EQ(current, now);
  }
  EXPECT_EQ(groups.refs, 1u);
}

TEST_F(CommandsTest, CancelledDialogsLeaveNoEntryAndDialoglessCommandsShowNone) {
  SelectedNotes(track);
  // Quantize, velocity scale, transpose, copy, cut and delete have their own dialogs, cancelled here.
  for (UINT id : {32865u, 32871u, 32870u, 57634u, 57635u, 32800u}) {
    standIns.clear();
    Run(id);
    EXPECT_TRUE(standIns.empty()) << id;
  }
  for (UINT id : {32869u, 32873u}) {
    standIns.clear();
    Run(id);
    EXPECT_TRUE(standIns.empty()) << id;
  }
  // Only retrograde, which runs at once on the selected notes, is recorded.
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
}

TEST_F(CommandsTest, RangeEntriesReachTheirHandlerWithTheExactId) {
  for (UINT id : {56065u, 56100u, 56319u, 56600u, 57000u}) Run(id);
  EXPECT_EQ(ran, (std::vector<UINT>{56065, 56100, 56319, 56600, 57000}));
  ran.clear();
  Run(57090);
  EXPECT_EQ(doc->GetConsoleInstance(), 2);
  EXPECT_EQ(ran, std::vector<UINT>{32880});
}

// ---- track, setting and clip commands -----------------------------------------------------------

TEST_F(CommandsTest, GrooveLoopingChecksBeatsAndTempo) {
  CTrack* audioTrack = AudioTrack(1);
  struct Case {
    int beats;
    double tempo;
    bool loops;
    const char* message;
  };
  const Case cases[] = {
      {256, 250.0, true, nullptr},
      {257, 120.0, false, "A value of 257 for 'Beats in Clip' is out of range.  The valid range is ( 1 - 256 )."},
      {0, 120.0, false, "A value of 0 for 'Beats in Clip' is out of range.  The valid range is ( 1 - 256 )."},
      {16, 250.1, false, "The value for 'Beats in Clip' causes the 'Original BPM' to be out of range."},
      {16, 10.0, true, nullptr},
  };
  for (const Case& c : cases) {
    Sel().DeselectAll();
    CStream* audio = SelectedAudio(audioTrack, 8 * kBar);
    loopBeats = c.beats;
    loopTempo = c.tempo;
    messages.clear();
    Run(33608);
    EXPECT_EQ(audio->IsLoopEnabled() != 0, c.loops) << c.beats << " " << c.tempo;
    if (c.message == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
    if (c.loops) {
      // Chosen again, it switches looping off, as its own undo entry.
      const int entries = doc->GetUndoHistory().GetCount();
      Run(33608);
      EXPECT_FALSE(audio->IsLoopEnabled());
      EXPECT_EQ(doc->GetUndoHistory().GetCount(), entries + 1);
    }
  }
}

TEST_F(CommandsTest, GroovePitchUpTwelveTimesDoublesTheFactor) {
  CTrack* audioTrack = AudioTrack(1);
  CStream* audio = SelectedAudio(audioTrack);
  audio->CreateLoopRemix();
  audio->GetLoopRemix()->SetGrooveClip(1);
  for (int i = 0; i < 12; ++i) Run(33612);
  EXPECT_NEAR(audio->GetLoopRemix()->GetFinePitch(), 2.0, 1e-9);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 12);
  Run(33613);
  EXPECT_NEAR(audio->GetLoopRemix()->GetFinePitch(), std::pow(2.0, 11.0 / 12.0), 1e-9);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_NEAR(audio->GetLoopRemix()->GetFinePitch(), 2.0, 1e-9);
}

TEST_F(CommandsTest, DuplicateIsRefusedForAnAudioTrackOnceTheProjectIsFull) {
  for (int i = 1; i <= CKorvantaDoc::kMaxAudioTracks; ++i) AudioTrack(i);
  doc->RebuildTrackMap();
  ASSERT_FALSE(doc->CanAddAudioTrack());
  doc->SetCurrentTrack(0, FALSE);  // MIDI
  EXPECT_TRUE(Enabled(32929));
  doc->SetCurrentTrack(1, FALSE);  // audio
  EXPECT_FALSE(Enabled(32929));
}

TEST_F(CommandsTest, TrackSwitchesVolumeAndPanRunTheTrackCommandsByDefault) {
  services.run = nullptr;
  services.checkOf = nullptr;
  kv::doccmd::SetServices(services);
  CTrack::Create(seq, 1, 0);
  doc->RebuildTrackMap();
  Sel().SelectTrack(1, TRUE);
  for (UINT id : {32993u, 32927u, 32917u}) {
    EXPECT_EQ(Update(id).check, 0) << id;
    Run(id);
    EXPECT_EQ(Update(id).check, 1) << id;
  }
  // Current and selected track both took the state.
  for (int i : {0, 1}) {
    EXPECT_EQ(seq->GetTrack(i)->GetStrip().GetMuteFlags() & CXStrip::kMuteUser, CXStrip::kMuteUser) << i;
    EXPECT_EQ(seq->GetTrack(i)->GetStrip().GetSolo(), 1) << i;
  }
  Run(32993);
  EXPECT_EQ(Update(32993).check, 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);

  // Volume and pan ask for their value; cancelled, nothing is filed.
  Run(32925);
  Run(32926);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  kv::trackcmd::InstallValuePrompt([](CProperty&, UINT, UINT, UINT) -> BOOL { return TRUE; });
  Run(32925);
  kv::trackcmd::InstallValuePrompt(nullptr);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);

  // "&Status" asks nothing: it toggles the user mute of the targets as an undoable command.
  Run(32916);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
  EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetMuteFlags() & CXStrip::kMuteUser, CXStrip::kMuteUser);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetMuteFlags() & CXStrip::kMuteUser, 0);
}

TEST_F(CommandsTest, KeyAndVelocityPlusSendHint6ForEveryTrackEvenWhenCancelled) {
  CTrack::Create(seq, 1, 0);
  CTrack::Create(seq, 3, 0);
  doc->RebuildTrackMap();
  for (UINT id : {32920u, 32921u}) {
    doc->sent.clear();
    Run(id);
    std::vector<LONG> sixes;
    for (const kvtest::SentHint& h : doc->sent) {
      if (h.hint == 6) sixes.push_back(std::get<LONG>(h.payload));
    }
    EXPECT_EQ(sixes, (std::vector<LONG>{0, 1, 3})) << id;
  }
  // The others send their own hint with -1.
  for (const auto& [id, hint] : {std::pair<UINT, int>{32915, 5}, {32918, 7}, {32919, 7}, {32923, 8}, {32924, 9}}) {
    doc->sent.clear();
    Run(id);
    ASSERT_EQ(doc->sent.size(), 1u) << id;
    EXPECT_EQ(doc->sent[0].hint, hint);
    EXPECT_EQ(std::get<LONG>(doc->sent[0].payload), -1);
  }
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(CommandsTest, InsertAudioFilePassesANegativeNow) {
  LONGLONG got = 0;
  int gotTrack = -2;
  services.importWaveFile = [&](CKorvantaDoc*, int t, LONGLONG uticks) {
    gotTrack = t;
    got = uticks;
  };
  kv::doccmd::SetServices(services);
  seq->SetNow(-480);
  Run(32892);
  EXPECT_EQ(got, -480LL * 65536);
  EXPECT_EQ(gotTrack, 0);
}

TEST_F(CommandsTest, MarkerInsertedWhilePlayingTakesAnAutomaticName) {
  int dialogs = 0;
  services.markerDialog = [&](CSeq*, Marker& marker) -> BOOL {
    ++dialogs;
    marker.SetName("Strophe");
    return TRUE;
  };
  kv::doccmd::SetServices(services);
  g_bPlaying = TRUE;
  transportSeq = seq;
  seq->SetNow(kBar);
  Run(32895);
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 1);
  EXPECT_STRNE(seq->GetMarkerMap()->GetAt(0).GetName(), "");
  g_bPlaying = FALSE;
  Run(32895);
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 2);
  EXPECT_STREQ(seq->GetMarkerMap()->GetAt(1).GetName(), "Strophe");
}

TEST_F(CommandsTest, MetronomeItemsInvertTheirSwitch) {
  const int before = seq->m_metronome.m_bDuringPlayback;
  Run(33137);
  EXPECT_NE(seq->m_metronome.m_bDuringPlayback, before);
  EXPECT_EQ(Update(33137).check, before ? 0 : 1);
  Run(33152);
  EXPECT_EQ(seq->m_metronome.m_nCountInUnit, 1);
  EXPECT_EQ(Update(33152).check, 1);
  EXPECT_EQ(Update(33151).check, 0);
}

TEST_F(CommandsTest, CommandIdentities) {
  CCmdAudLouder louder;
  CCmdAudSofter softer;
  EXPECT_EQ(louder.GetStockFade(), 0);
  EXPECT_EQ(softer.GetStockFade(), 1);
  EXPECT_EQ(louder.GetPresetCategory(), softer.GetPresetCategory());
  EXPECT_EQ(louder.GetCommandId(), 32859u);
  EXPECT_EQ(softer.GetCommandId(), 32860u);
  EXPECT_FALSE(louder.GetSwapFlag());

  CCmdTranspose transpose;
  EXPECT_EQ(transpose.m_amount.m_value, 0);
  EXPECT_EQ(transpose.m_amount.m_min, -127);
  EXPECT_EQ(transpose.m_amount.m_max, 127);
  CCmdLength length(seq);
  EXPECT_EQ(length.m_percent.m_value, 100);
  EXPECT_FALSE(length.m_percent.Parse("0", seq));
  EXPECT_EQ(CCmdQuantize().GetScriptName(), "EditQuantize40");
  EXPECT_EQ(CCmdQuantize().GetPresetCategory(), kv::edit::kPresetsQuantize);
  EXPECT_EQ(CCmdSplitClips().GetName(), "Clips aufteilen");

  CCmdCut cut(seq);
  EXPECT_TRUE(cut.IsCut());
  EXPECT_FALSE(cut.GetSwapFlag());
  const int cutOptions[9] = {1, 1, 1, 1, 1, 1, 0, 1, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(cut.m_options[i].m_value, cutOptions[i]) << i;
  EXPECT_FALSE(CCmdDelete(seq).IsCut());

  // Copy keeps an option only where the dialog's lasting options keep it too.
  CCmdCopy copy(seq);
  CCmdCopyProps::Global().m_options[2].m_value = 0;
  copy.MergeGlobalOptions();
  CCmdCopyProps::Global().m_options[2].m_value = 1;
  EXPECT_EQ(copy.m_options[2].m_value, 0);
  EXPECT_EQ(copy.m_options[1].m_value, 1);
}

// A connection group of one parameter type that keeps its notify mode.
class ModeGroup final : public kvtest::ConnectionGroupStub {
 public:
  ModeGroup(const GUID& type, bool findFails) : type(type), findFails(findFails) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT FindAttributes(GUID*, GUID*, INT container, GUID*, GUID*, GUID*, GUID*, ULONG parameter,
                         CONNECTION_ATTRIBUTES** out, ULONG* count) override {
    EXPECT_EQ(container, static_cast<INT>(0x80000000));
    EXPECT_EQ(parameter, 0xFFFFFFFFu);
    if (findFails) return E_FAIL;
    *out = static_cast<CONNECTION_ATTRIBUTES*>(CoTaskMemAlloc(sizeof(CONNECTION_ATTRIBUTES)));
    **out = CONNECTION_ATTRIBUTES{};
    (*out)->guidParameterType = type;
    *count = 1;
    return S_OK;
  }
  HRESULT SetNotifyMode(LONG offset) override {
    mode = offset;
    return S_OK;
  }
  GUID type;
  bool findFails;
  LONG mode = 0;
  ULONG refs = 1;
};

class ModeGroups final : public kvtest::ConnectionGroupsStub {
  class Each final : public IEnumParamConnectionGroups {
   public:
    explicit Each(std::vector<ModeGroup*> groups) : groups(std::move(groups)) {}
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
      const ULONG left = --refs;
      if (left == 0) delete this;
      return left;
    }
    HRESULT Next(ULONG, IParamConnectionGroup** out, ULONG* fetched) override {
      if (next >= groups.size()) return S_FALSE;
      *out = groups[next++];
      (*out)->AddRef();
      if (fetched != nullptr) *fetched = 1;
      return S_OK;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    std::vector<ModeGroup*> groups;
    size_t next = 0;
    ULONG refs = 1;
  };

 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Enum(IEnumParamConnectionGroups** out) override {
    *out = new Each(groups);
    return S_OK;
  }
  HRESULT GetOffsetModeCount(ULONG* count) override {
    *count = 0;
    for (ModeGroup* g : groups) *count += g->mode != 0 ? 1 : 0;
    return S_OK;
  }
  std::vector<ModeGroup*> groups;
  ULONG refs = 1;
};

TEST_F(CommandsTest, EnvelopeOffsetModeTogglesTheGroupsThatFollowIt) {
  // Without automation groups the mode reads off and choosing it does nothing.
  EXPECT_EQ(Update(33657).check, 0);
  Run(33657);
  EXPECT_EQ(Update(33657).check, 0);

  const GUID follows = {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID other = {0xE7C35995, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  ModeGroup following(follows, false);
  ModeGroup notFollowing(other, false);
  ModeGroup unknown(follows, true);
  ModeGroups groups;
  groups.groups = {&unknown, &following, &notFollowing};
  services.automationGroups = [&](CSeq*) -> IParamConnectionGroups* {
    groups.AddRef();
    return &groups;
  };
  kv::doccmd::SetServices(services);
  Run(33658);
  EXPECT_EQ(following.mode, 1);
  EXPECT_EQ(notFollowing.mode, 0);
  EXPECT_EQ(unknown.mode, 0);
  EXPECT_EQ(Update(33657).check, 1);
  Run(33657);
  EXPECT_EQ(following.mode, 0);
  EXPECT_EQ(Update(33658).check, 0);
  // Making the automation ready switches the mode off.
  Run(33657);
  ASSERT_EQ(following.mode, 1);
  doc->SetAutomationReady(TRUE);
  EXPECT_EQ(following.mode, 0);
  EXPECT_EQ(groups.refs, 1u);
  EXPECT_EQ(following.refs, 1u);
}

TEST_F(CommandsTest, TimeRangeLoopRangeStartAndEnd) {
  // The time range dialog's OK takes the edited range; Cancel keeps the old one.
  SetRangeTicks(Sel(), kBar, 2 * kBar);
  bool ok = false;
  services.timeRangeDialog = [&](CPropXTime& start, CPropXTime& end) -> BOOL {
    EXPECT_EQ(start.GetTime().GetUTicks(), static_cast<LONGLONG>(kBar) << 16);
    start = CPropXTime(Ticks(kQuarter));
    end = CPropXTime(Ticks(3 * kBar));
    return ok ? TRUE : FALSE;
  };
  kv::doccmd::SetServices(services);
  Run(32847);
  EXPECT_EQ(StartOf(Sel()), static_cast<LONGLONG>(kBar) << 16);
  ok = true;
  Run(32847);
  EXPECT_EQ(StartOf(Sel()), static_cast<LONGLONG>(kQuarter) << 16);
  EXPECT_EQ(EndOf(Sel()), static_cast<LONGLONG>(3 * kBar) << 16);
  SetRangeTicks(Sel(), kBar, 2 * kBar);

  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  shuttle.m_llLoopStart = static_cast<LONGLONG>(3 * kBar) << 16;
  shuttle.m_llLoopEnd = static_cast<LONGLONG>(kBar) << 16;  // before the start: an empty range at the start
  seq->SetShuttleProps(shuttle);
  Run(33178);
  EXPECT_EQ(StartOf(Sel()), static_cast<LONGLONG>(3 * kBar) << 16);
  EXPECT_EQ(EndOf(Sel()), static_cast<LONGLONG>(3 * kBar) << 16);

  // From = start keeps the end; thru = end reaches the sequence's end.
  SetRangeTicks(Sel(), kBar, 2 * kBar);
  Run(32850);
  EXPECT_EQ(StartOf(Sel()), 0);
  EXPECT_EQ(EndOf(Sel()), static_cast<LONGLONG>(2 * kBar) << 16);
  NoteClip(track, 4 * kBar, kBar, {0});
  Run(32851);
  EXPECT_EQ(EndOf(Sel()), static_cast<LONGLONG>(seq->GetEndTick(0)) << 16);
  EXPECT_GT(EndOf(Sel()), static_cast<LONGLONG>(2 * kBar) << 16);
}

TEST_F(CommandsTest, ApplyingEffectsNeedsASelectedTrackWithEffects) {
  std::set<int> withEffects;
  services.trackHasEffects = [&](CKorvantaDoc*, int t, BOOL) -> BOOL { return withEffects.count(t) != 0; };
  kv::doccmd::SetServices(services);
  CTrack* audioTrack = AudioTrack(1);
  doc->RebuildTrackMap();
  SelectedAudio(audioTrack);
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(1, TRUE);
  EXPECT_FALSE(Enabled(33154));
  EXPECT_FALSE(Enabled(33286));
  withEffects = {0};
  EXPECT_TRUE(Enabled(33154));
  EXPECT_FALSE(Enabled(33286));
  withEffects = {1};
  EXPECT_FALSE(Enabled(33154));
  EXPECT_TRUE(Enabled(33286));
  g_bPlaying = TRUE;
  EXPECT_FALSE(Enabled(33286));
  g_bPlaying = FALSE;
  // Chosen, the command's dialog stand-in answers Cancel.
  Run(33286);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

}  // namespace

// The plug-in ids reach the managers: an audio filter needs a selected event, a MIDI effect any
// selection, nothing while recording; a command that cannot start leaves no undo entry.
TEST_F(CommandsTest, PlugInCommandsFollowTheManagers) {
  CAudioPlugIn* filter = new CAudioPlugIn(GUID{0x5D0A1001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, IID_IBaseFilter,
                                          "Test Chorus", "", "", -1);
  filter->m_bOffline = TRUE;
  CAudioPlugInManager::GetInstance()->InsertSorted(filter);
  CMidiPlugIn* midi = new CMidiPlugIn(GUID{0x5D0A1002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, IID_IMvxEventFilter,
                                      "Test Transpose", "", "", -1);
  CMidiPlugInManager::GetInstance()->InsertSorted(midi);
  Sel().SelectTrack(0, TRUE);
  EXPECT_FALSE(Enabled(56832));
  EXPECT_TRUE(Enabled(56576));
  EXPECT_FALSE(Enabled(56577));  // no plug-in there
  EXPECT_FALSE(Enabled(56320));  // no soft synth listed
  SelectedNotes(track);
  EXPECT_TRUE(Enabled(56832));
  g_bRecording = TRUE;
  EXPECT_FALSE(Enabled(56832));
  EXPECT_FALSE(Enabled(56576));
  g_bRecording = FALSE;
  Run(56320);
  EXPECT_EQ(ran, std::vector<UINT>{56320});  // the soft-synth ids are routed too

  // The chosen plug-in's class is not installed: its command cannot start.
  services.run = nullptr;
  kv::doccmd::SetServices(services);
  Run(56576);
  Run(56832);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  CAudioPlugInManager::GetInstance()->Terminate();
  CMidiPlugInManager::GetInstance()->Terminate();
}

#include "app/transport/transportcmds.h"

#include <gtest/gtest.h>

#include "app/transport/tests/transport_fake.h"
#include "core/seqsettings.h"
#include "core/tempomap.h"

namespace {

using kvtest::TransportFixture;

class TransportCmdsTest : public TransportFixture {
 protected:
  void SetLoop(int stopAtEnd, int rewind, int endless, LONGLONG start, LONGLONG end) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    props.m_bStopAtEnd = stopAtEnd;
    props.m_bRewindOnStop = rewind;
    props.m_bEndlessLoop = endless;
    props.m_llLoopStart = start;
    props.m_llLoopEnd = end;
    seq->SetShuttleProps(props);
  }
  int Starts() const { return static_cast<int>(std::count(fake.log.begin(), fake.log.end(), "start")); }
};

TEST_F(TransportCmdsTest, PlayChoosesTheClockBeforeActivatingAndLeavesItInternal) {
  struct Case {
    int clock;
    const char* activated;
  };
  // SMPTE without audio becomes internal before the transport sees it; MIDI sync lasts one start.
  for (const Case& c : {Case{CSeq::kClockSmpte, "activate clock 0"}, Case{CSeq::kClockMidiSync, "activate clock 1"}}) {
    SCOPED_TRACE(c.clock);
    fake.log.clear();
    seq->m_nClock = c.clock;
    OnPlay();
    ASSERT_TRUE(g_bPlaying);
    ASSERT_GE(fake.log.size(), 2u);
    EXPECT_EQ(fake.log[0], c.activated);
    EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);
    // Play toggles.
    OnPlay();
    EXPECT_FALSE(g_bPlaying);
    EXPECT_EQ(fake.log.back(), "stop");
    EXPECT_EQ(fake.playList.back(), 4);
  }
}

TEST_F(TransportCmdsTest, PlayAfterTheEndStartsAtZeroAndWithoutASequenceDoesNothing) {
  seq->SetNow(5000);
  OnPlay();
  EXPECT_TRUE(g_bPlaying);
  EXPECT_EQ(seq->GetNow(), 0);
  StopTransport(TRUE);

  SetActiveSeq(nullptr);
  fake.log.clear();
  OnPlay();
  OnMtcPlay();
  OnRewind();
  EXPECT_FALSE(g_bPlaying);
  EXPECT_EQ(Starts(), 0);
}

TEST_F(TransportCmdsTest, CountInShowsTheMeasureFromOneAndRedrawsOnlyOnChange) {
  fake.duringStart = [](ISeqStartPlayAdvise* advise) {
    advise->OnCountIn(0);
    advise->OnCountIn(0);
    advise->OnCountIn(1);
    return false;
  };
  OnPlay();
  ASSERT_EQ(fake.prompts.size(), 2u);
  EXPECT_EQ(fake.prompts[0], "Einzählen 1");
  EXPECT_EQ(fake.prompts[1], "Einzählen 2");
  // The wait ends with the start.
  EXPECT_FALSE(fake.wait);
}

TEST_F(TransportCmdsTest, SmpteWaitAndPositionTexts) {
  seq->GetTempoMap()->SetSmpteFormat(1);
  fake.duringStart = [](ISeqStartPlayAdvise* advise) {
    advise->OnWaitSmpte(0);
    advise->OnSmptePosition(1, 2, 3, 4);
    advise->OnSmptePosition(1, 2, 3, 4);
    advise->OnSmptePosition(1, 2, 3, 5);
    advise->OnWaitMidiSync();
    return false;
  };
  OnPlay();
  ASSERT_EQ(fake.prompts.size(), 4u);
  EXPECT_EQ(fake.prompts[0], "Warte auf 25 Frame SMPTE/MTC");
  EXPECT_EQ(fake.prompts[1], "Synchronisiere mit 01:02:03:04.");
  EXPECT_EQ(fake.prompts[2], "Synchronisiere mit 01:02:03:05.");
  EXPECT_EQ(fake.prompts[3], "Warte auf MIDI-Sync");
  // Brought to the front once, on the first frame.
  EXPECT_EQ(fake.foreground, 1);
}

TEST_F(TransportCmdsTest, EscapeDuringTheWaitCancelsAndDiscardsTheAutomationUndo) {
  fake.cancel = TRUE;
  fake.duringStart = [](ISeqStartPlayAdvise* advise) { return advise->OnCountIn(0) != 0; };
  EXPECT_EQ(StartTransport(seq, nullptr, TRUE), 0);
  EXPECT_FALSE(g_bPlaying);
  EXPECT_FALSE(fake.wait);
  EXPECT_FALSE(HasPendingAutomationRecordUndo(doc.get()));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_TRUE(fake.states.empty());
}

TEST_F(TransportCmdsTest, StopRewindsOnlyWithItsOwnClock) {
  SetLoop(0, 1, 0, 480LL << 16, 960LL << 16);
  for (int clock : {CSeq::kClockInternal, CSeq::kClockMidiSync}) {
    SCOPED_TRACE(clock);
    ASSERT_TRUE(StartTransport(seq, nullptr, TRUE));
    seq->m_nClock = clock;
    seq->SetNow(700);
    StopTransport(TRUE);
    EXPECT_EQ(seq->GetNow(), clock == CSeq::kClockInternal ? 480 : 700);
    EXPECT_EQ(fake.states.back(), 0);
  }
}

TEST_F(TransportCmdsTest, IdleStopRewindsAndRestartsAnEndlessLoop) {
  struct Case {
    const char* name;
    int stopAtEnd;
    LONGLONG loopEnd;
    int clock;
    BOOL dropout;
    bool restarts;
  };
  const Case cases[] = {
      {"endless loop", 1, 960LL << 16, CSeq::kClockInternal, FALSE, true},
      {"empty loop, internal clock", 1, 480LL << 16, CSeq::kClockInternal, FALSE, false},
      {"empty loop, audio clock", 1, 480LL << 16, CSeq::kClockAudio, FALSE, false},
      {"empty loop, MIDI clock", 1, 480LL << 16, CSeq::kClockMidiSync, FALSE, true},
      {"dropout shown", 1, 960LL << 16, CSeq::kClockInternal, TRUE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLoop(c.stopAtEnd, 1, 1, 480LL << 16, c.loopEnd);
    ASSERT_TRUE(StartTransport(seq, nullptr, TRUE));
    seq->m_nClock = c.clock;
    seq->SetNow(900);
    fake.dropout = c.dropout;
    fake.log.clear();
    fake.pollResults = {1};
    OnTransportIdle(1000);
    EXPECT_EQ(g_bPlaying != 0, c.restarts);
    EXPECT_EQ(Starts(), c.restarts ? 1 : 0);
    if (c.clock != CSeq::kClockMidiSync) EXPECT_EQ(seq->GetNow(), 480);
    EXPECT_EQ(c.dropout, std::count(fake.log.begin(), fake.log.end(), "aud stop") == 1);
    StopTransport(TRUE);
  }
}

TEST_F(TransportCmdsTest, IdleIgnoresPollsWhileNotPlayingAndHandsThePlayListItsSwitch) {
  fake.pollResults = {1, 2};
  OnTransportIdle(0);
  EXPECT_TRUE(fake.states.empty());
  OnTransportIdle(0);
  EXPECT_EQ(fake.playList.back(), 2);
}

TEST_F(TransportCmdsTest, NeedsAudioClockForArmedAudioInputsButNotArchivedTracks) {
  AddTrack(1, 0);
  EXPECT_FALSE(NeedsAudioClock(seq));
  CTrack* audio = AddTrack(2, -1);
  audio->GetStrip().SetInput(0);
  EXPECT_FALSE(NeedsAudioClock(seq));
  audio->GetStrip().SetArm(1);
  EXPECT_TRUE(NeedsAudioClock(seq));
  audio->GetStrip().SetArchive(1);
  EXPECT_FALSE(NeedsAudioClock(seq));
}

TEST_F(TransportCmdsTest, RewindWithShiftRestartsAnEndlessLoop) {
  SetLoop(1, 0, 1, 240LL << 16, 960LL << 16);
  ASSERT_TRUE(StartTransport(seq, nullptr, TRUE));
  seq->SetNow(700);
  fake.shift = TRUE;
  OnRewind();
  EXPECT_EQ(seq->GetNow(), 240);
  EXPECT_TRUE(g_bPlaying);
}

}  // namespace

namespace {

class QuietGraph final : public kvtest::StackGraph {
 public:
  HRESULT Invalidate() override { return S_OK; }
};

// A start takes the starves of its audio document until then as seen.
TEST_F(TransportCmdsTest, AStartTakesEarlierStarvesAsSeen) {
  static QuietGraph graph;
  kvtest::EngineAudioScope engine(seq, &graph);
  CAudEngineDocument* audio = engine.audio;
  ASSERT_NE(audio, nullptr);
  audio->SetStarved(1);
  ASSERT_TRUE(audio->IsStarved());
  OnPlay();
  EXPECT_TRUE(g_bPlaying);
  EXPECT_FALSE(audio->IsStarved());
  EXPECT_EQ(audio->GetStarved(), 1u);
  StopTransport(TRUE);
}

}  // namespace

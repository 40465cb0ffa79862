// Slide: the offset by unit, events against whole clips and envelopes, markers with the
// protected-markers question, the dialog and the script form.
#include <gtest/gtest.h>

#include "core/markermap.h"
#include "core/timeserver.h"
#include "edit/transforms/slidedlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

using kv::script::KalContext;
using kv::script::Number;

constexpr TIME kBar = kvtest::kBar;

class SlideTest : public kvtest::TransformTest {
 protected:
  void TearDown() override {
    commands.clear();
    SlideParams() = CCmdSlideProps();
    TransformTest::TearDown();
  }
  // The offset in ticks; the slide is taken back unless kept.
  LONGLONG Slide(int amount, CCmdSlideProps::Units units, bool keep = false) {
    commands.push_back(std::make_unique<CCmdSlide>(seq));
    CCmdSlide& command = *commands.back();
    command.m_amount.m_value = amount;
    command.m_units.Set(units);
    ExecuteUndoRedo(command);
    const LONGLONG offset = command.m_time1.GetUTicks() / kUTicksPerTick;
    if (!keep) EXPECT_TRUE(command.Undo());
    return offset;
  }
  void AddMarker(TIME at, int format) {
    Marker marker;
    marker.format = format;
    seq->GetMarkerMap()->SetMarkerTime(marker, static_cast<LONGLONG>(at) * kUTicksPerTick);
    ASSERT_TRUE(seq->GetMarkerMap()->Add(marker));
  }
  std::vector<std::unique_ptr<CCmdSlide>> commands;
  TIME MarkerAt(int index) {
    return UTicksToTicks(seq->GetMarkerMap()->GetMarkerTime(seq->GetMarkerMap()->GetAt(index)));
  }
};

TEST_F(SlideTest, TheOffsetKeepsTheBeatAndNeverGoesBeforeTheFirstMeasureOrTimeZero) {
  const TIME start = 4 * kBar + 960 + 120;  // 5:2:120
  CStream* clip = NoteClip(track, 0, 8 * kBar, {start, start + 10});
  ASSERT_TRUE(Sel().SelectEvent(clip, 0));
  SetRangeTicks(Sel(), start, start + 100);
  struct Case {
    int amount;
    CCmdSlideProps::Units units;
    LONGLONG offset;
  } cases[] = {
      {-2, CCmdSlideProps::kMeasures, -2 * kBar},
      {-10, CCmdSlideProps::kMeasures, -4 * kBar},
      {3, CCmdSlideProps::kMeasures, 3 * kBar},
      {-100000, CCmdSlideProps::kTicks, -start},
      {240, CCmdSlideProps::kTicks, 240},
      {0, CCmdSlideProps::kTicks, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Slide(c.amount, c.units), c.offset) << c.amount << " unit " << c.units;
  EXPECT_EQ(At(clip, 0), start);
  EXPECT_EQ(At(clip, 1), start + 10);
}

TEST_F(SlideTest, TicksAreInTheProjectsTimebaseAndSecondsFollowTheTempo) {
  CStream* clip = NoteClip(track, 0, 8 * kBar, {300});
  SelectAll(clip, 300, 400);
  EXPECT_EQ(Slide(-1000, CCmdSlideProps::kTicks), -300);
  ASSERT_EQ(seq->GetTimeServer()->SetTimebase(480), S_OK);
  EXPECT_EQ(Slide(240, CCmdSlideProps::kTicks), 480);
  // 100 beats a minute: a second is 1600 ticks.
  EXPECT_EQ(Slide(1, CCmdSlideProps::kSeconds), 1600);
  EXPECT_EQ(At(clip, 0), 300);
}

TEST_F(SlideTest, PartlySelectedClipsMoveTheirEventsWholeOnesAndAudioMoveAsClips) {
  CStream* partly = NoteClip(track, 0, 2 * kBar, {0, kBar});
  CTrack* second = CTrack::Create(seq, 1, 0);
  CStream* whole = NoteClip(second, 0, kBar, {0, 960});
  CTrack* audioTrack = CTrack::Create(seq, 2, 0);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 1.0);
  ASSERT_TRUE(Sel().SelectEvent(partly, 0));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Sel().SelectEvent(whole, i));
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  SetRangeTicks(Sel(), 0, kBar);
  EXPECT_EQ(Slide(960, CCmdSlideProps::kTicks, true), 960);
  EXPECT_EQ(partly->GetStart().GetUTicks(), 0);
  EXPECT_EQ(At(partly, 0), 960);
  EXPECT_EQ(At(partly, 1), kBar);
  EXPECT_EQ(UTicksToTicks(whole->GetStart().GetUTicks()), 960);
  EXPECT_EQ(At(whole, 1), 2 * 960);
  EXPECT_EQ(UTicksToTicks(audio->GetStart().GetUTicks()), 960);
}

TEST_F(SlideTest, APartlySelectedTrackEnvelopeStays) {
  CStream* envelope = Envelope(track, CONTAINER_TRACK, {0, kBar}, 100);
  ASSERT_TRUE(envelope->IsNonClipEnvelope());
  ASSERT_TRUE(Sel().SelectEvent(envelope, 0));
  SetRangeTicks(Sel(), 0, 100);
  const std::string before = State();
  CCmdSlide command(seq);
  command.m_amount.m_value = 960;
  command.m_units.Set(CCmdSlideProps::kTicks);
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(State(), before);
}

TEST_F(SlideTest, NoLeavesProtectedMarkersAndUndoBringsTheOthersBack) {
  AddMarker(960, kMarkerMusical);
  AddMarker(1920, kMarkerSmpte);
  SetRangeTicks(Sel(), 0, kBar);
  for (auto [answer, smpteAt] : {std::pair<int, TIME>{IDNO, 1920}, {IDYES, 1920 + 960}}) {
    kvtest::RecordingService boxes;
    boxes.answers.push_back(answer);
    bool markersEnabled = false, eventsEnabled = true;
    kvtest::ModalScript script({[&](HWND d) {
      markersEnabled = ::IsWindowEnabled(::GetDlgItem(d, CEditSlideDlg::kMarkersId)) != FALSE;
      eventsEnabled = ::IsWindowEnabled(::GetDlgItem(d, CEditSlideDlg::kEventsId)) != FALSE;
      ::SetDlgItemTextA(d, CEditSlideDlg::kAmountId, "960");
      kvtest::ClickControl(d, CEditSlideDlg::kTicksId);
      kv::ui::testing::PumpMessages();
      kvtest::ClickControl(d, IDOK);
    }});
    CCmdSlide command(seq);
    ASSERT_TRUE(command.RunInteractive(&Sel()));
    EXPECT_TRUE(markersEnabled);
    EXPECT_FALSE(eventsEnabled);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Geschützte Markierungen auch verschieben?");
    EXPECT_EQ(MarkerAt(0), 960 + 960);
    EXPECT_EQ(MarkerAt(1), smpteAt);
    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(MarkerAt(0), 960);
    EXPECT_EQ(MarkerAt(1), 1920);
  }
}

TEST_F(SlideTest, TheScriptFormTakesTwoOrFourArguments) {
  CStream* clip = NoteClip(track, 0, 8 * kBar, {960});
  SelectAll(clip, 960, 1000);
  {
    CCmdSlide command(seq);
    KalContext context;
    Script(command, {Number(0), Number(100), Number(1)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(At(clip, 0), 1060);
  }
  {
    CCmdSlide command(seq);
    KalContext context;
    Script(command, {Number(0), Number(100), Number(1), Number(1)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
  }
  {
    CCmdSlide command(seq);
    KalContext context;
    Script(command, {Number(0), Number(100), Number(4)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorRange);
  }
}

}  // namespace

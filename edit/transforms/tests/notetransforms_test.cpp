// Retrograde, velocity scale and transpose on the working copy: the mirrored times, the velocity
// line, the key folding, their script forms and undo.
#include <gtest/gtest.h>

#include "app/bars/transposedlg.h"
#include "core/metermap.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "edit/transforms/velocitydlg.h"
#include "ui_test_util.h"

namespace {

using kv::script::KalContext;
using kv::script::Number;

class NoteTransformTest : public kvtest::TransformTest {
 protected:
  void TearDown() override {
    CTransposeDlg& dialog = CTransposeDlg::Instance();
    dialog.m_steps.m_value = 0;
    dialog.m_diatonic.m_value = 0;
    dialog.m_transposeAudio.m_value = 0;
    TransformTest::TearDown();
  }
  // A clip from 0 with notes at the ticks, each with its velocity and key.
  CStream* Notes(std::initializer_list<std::tuple<TIME, int, int, int>> notes) {
    CStream* stream = NewStream(track);
    for (auto [tick, duration, velocity, key] : notes) {
      CEvent note(CEvent::kNote);
      note.SetXTime(tick);
      note.SetDuration(duration);
      note.SetDataByte(0, static_cast<BYTE>(key));
      note.SetDataByte(1, static_cast<BYTE>(velocity));
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &note));
    }
    EXPECT_EQ(stream->SetLength(Ticks(4 * kvtest::kBar)), S_OK);
    return stream;
  }
  static int Velocity(CStream* s, int i) { return s->GetChildAt(i)->GetDataByte(1) & 0x7F; }
  static int Key(CStream* s, int i) { return s->GetChildAt(i)->GetDataByte(0); }
};

TEST_F(NoteTransformTest, RetrogradeMirrorsNotesInTheRangeAndKeepsTheClipWindow) {
  CStream* clip = Notes({{100, 200, 64, 60}, {900, 300, 64, 62}});
  ASSERT_EQ(clip->SetStartOffset(Ticks(0)), S_OK);
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 200, 4.0, 0.0, 2.0);
  SelectAll(clip, 0, 1000);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  SetRangeTicks(Sel(), 0, 1000);
  const LONGLONG audioStart = audio->GetStart().GetUTicks();
  const LONGLONG length = clip->GetLength().GetUTicks();
  CCmdRetrograde command(seq);
  ExecuteUndoRedo(command);
  // 900 + 300 reaches past the end: 1000 - 1200 is below 0.
  EXPECT_EQ(At(clip, 0), 0);
  EXPECT_EQ(Key(clip, 0), 62);
  EXPECT_EQ(At(clip, 1), 700);
  EXPECT_EQ(Length(clip, 1), 200);
  EXPECT_EQ(clip->GetStart().GetUTicks(), 0);
  EXPECT_EQ(clip->GetLength().GetUTicks(), length);
  EXPECT_EQ(audio->GetStart().GetUTicks(), audioStart);
}

TEST_F(NoteTransformTest, VelocityScaleDrawsALineInValuesOrPercent) {
  struct Case {
    int begin, end, percent;
    TIME from, thru, at;
    int velocity, expected;
  } cases[] = {
      {40, 120, 0, 0, 960, 480, 64, 80},  {40, 120, 0, 0, 960, 0, 64, 40},   {40, 200, 0, 0, 960, 960, 64, 127},
      {50, 50, 1, 0, 960, 300, 101, 50},   {40, 120, 0, 480, 480, 480, 64, 80},
      // (t - from) x (e - b) passes 32 bits: still the line's value, limited to 127.
      {0, 100000000, 0, 0, 960, 480, 64, 127},
  };
  for (const Case& c : cases) {
    Sel().DeselectAll();
    CStream* clip = Notes({{c.at, 10, c.velocity, 60}});
    clip->GetChildAt(0)->SetDataByte(1, static_cast<BYTE>(c.velocity | 0x80));
    SelectAll(clip, c.from, c.thru);
    CCmdVelocityScale command;
    command.m_begin.m_value = c.begin;
    command.m_end.m_value = c.end;
    command.m_option.m_value = c.percent;
    ASSERT_TRUE(command.Execute(&Sel()));
    EXPECT_EQ(Velocity(clip, 0), c.expected) << c.begin << ".." << c.end << " at " << c.at;
    EXPECT_EQ(clip->GetChildAt(0)->GetDataByte(1) & 0x80, 0x80) << "the spelling bit stays";
  }
}

TEST_F(NoteTransformTest, VelocityScaleFromAScriptAndItsUndo) {
  CStream* clip = Notes({{0, 10, 64, 60}, {960, 10, 64, 60}});
  SelectAll(clip, 0, 960);
  CCmdVelocityScale command;
  KalContext context;
  const std::string before = State();
  Script(command, {Number(0), Number(20), Number(100), Number(0)}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(Velocity(clip, 0), 20);
  EXPECT_EQ(Velocity(clip, 1), 100);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(State(), before);
  CCmdVelocityScale wrong;
  KalContext refused;
  Script(wrong, {Number(0), Number(20), Number(100)}, &refused);
  EXPECT_EQ(refused.error, kv::script::kErrorWrongArgCount);
}

TEST_F(NoteTransformTest, TransposeFoldsKeysIntoTheRange) {
  struct Case {
    int key, amount;
    bool diatonic;
    int expected;
  } cases[] = {
      {120, 12, false, 120}, {5, -12, false, 5}, {60, 0, false, 60}, {60, 2, true, 64},
      {60, -1, true, 59},    {0, -3, true, 7},   {127, 127, true, -1},
  };
  for (const Case& c : cases) {
    const int p = CCmdTranspose::TransposeKey(c.key, c.amount, c.diatonic, 0, 0);
    if (c.expected < 0) {
      EXPECT_GE(p, 0) << c.key << " + " << c.amount;
      EXPECT_LE(p, 127) << c.key << " + " << c.amount;
    } else {
      EXPECT_EQ(p, c.expected) << c.key << " + " << c.amount;
    }
  }
}

TEST_F(NoteTransformTest, TransposeByZeroClearsTheSpellingAndUndoBringsItBack) {
  CStream* clip = Notes({{0, 10, 64 | 0x80, 60 | 0x80}});
  SelectAll(clip, 0, 960);
  CCmdTranspose command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(Key(clip, 0), 60);
  EXPECT_EQ(clip->GetChildAt(0)->GetDataByte(1), 64);
}

TEST_F(NoteTransformTest, AScriptAsksForDiatonicButAudioKeepsItOff) {
  CStream* clip = Notes({{0, 10, 64, 60}});
  SelectAll(clip, 0, 960);
  {
    CCmdTranspose command;
    KalContext context;
    Script(command, {Number(0), Number(2), Number(1)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(Key(clip, 0), 64);
    EXPECT_EQ(CTransposeDlg::Instance().m_steps.m_value, 2);
  }
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 2.0);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  CCmdTranspose command;
  KalContext context;
  Script(command, {Number(0), Number(2), Number(1), Number(0)}, &context);
  EXPECT_EQ(context.error, 0);
  EXPECT_EQ(command.m_option1.m_value, 0);
  EXPECT_EQ(CTransposeDlg::Instance().m_diatonic.m_value, 0);
  EXPECT_EQ(Key(clip, 0), 66);
}

TEST_F(NoteTransformTest, AudioTransposeWithoutAnEngineFailsAndChangesNothing) {
  CStream* clip = Notes({{0, 10, 64, 60}});
  SelectAll(clip, 0, 960);
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 2.0);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  const std::string before = State();
  CCmdTranspose command;
  command.m_amount.m_value = 3;
  command.m_option2.m_value = 1;
  EXPECT_FALSE(command.Execute(&Sel()));
  EXPECT_EQ(State(), before);
}

TEST_F(NoteTransformTest, SelectedAudioClearsDiatonicAndOkHandsTheValuesToTheCommand) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 2.0);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  CTransposeDlg::Instance().m_diatonic.m_value = 1;  // left from a MIDI-only run
  bool diatonicShown = true, diatonicEnabled = true, audioEnabled = false;
  kvtest::ModalScript script({[&](HWND d) {
    diatonicShown = ::IsDlgButtonChecked(d, CTransposeDlg::kDiatonicId) == BST_CHECKED;
    diatonicEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kDiatonicId)) != FALSE;
    audioEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kAudioId)) != FALSE;
    ::SetDlgItemTextA(d, CTransposeDlg::kStepsId, "-12");
    kvtest::ClickControl(d, CTransposeDlg::kAudioId);
    kvtest::ClickControl(d, IDOK);
  }});
  CCmdTranspose command;
  command.RunInteractive(&Sel());
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_FALSE(diatonicShown);
  EXPECT_FALSE(diatonicEnabled);
  EXPECT_TRUE(audioEnabled);
  EXPECT_EQ(command.m_amount.m_value, -12);
  EXPECT_EQ(command.m_option1.m_value, 0);
  EXPECT_EQ(command.m_option2.m_value, 1);
}

TEST_F(NoteTransformTest, MidiAloneOffersDiatonicAndCancelLeavesTheCommandAlone) {
  CStream* notes = NoteClip(track, 0, kvtest::kBar, {0});
  ASSERT_TRUE(Sel().SelectEvent(notes, 0));
  bool diatonicEnabled = false, audioEnabled = true;
  kvtest::ModalScript script({[&](HWND d) {
    diatonicEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kDiatonicId)) != FALSE;
    audioEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTransposeDlg::kAudioId)) != FALSE;
    ::SetDlgItemTextA(d, CTransposeDlg::kStepsId, "5");
    kvtest::ClickControl(d, IDCANCEL);
  }});
  CCmdTranspose command;
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_TRUE(diatonicEnabled);
  EXPECT_FALSE(audioEnabled);
  EXPECT_EQ(command.m_amount.m_value, 0);
  EXPECT_EQ(CTransposeDlg::Instance().m_steps.m_value, 0);
}

}  // namespace

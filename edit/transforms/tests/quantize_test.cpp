// Quantize: the grid rule, the command on notes, controllers and audio clips, its script form and
// older presets, and the page in the preset sheet.
#include <gtest/gtest.h>

#include <cstring>

#include "base/ui/uiservices.h"
#include "core/metermap.h"
#include "edit/plugins/presetaudition.h"
#include "edit/transforms/quantize.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "platform/com/stream.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"

namespace {

// The sheet's child window that holds the control.
HWND PageWith(HWND sheet, int id) {
  for (HWND child = ::GetWindow(sheet, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgItem(child, id) != nullptr) return child;
  }
  return nullptr;
}

using kv::script::KalContext;
using kv::script::Number;

class QuantizeTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    TransformTest::TearDown();
  }
  static void Reset() { QuantizeParams() = QuantizeParamBlock(); }
  static void Use(int resolution, int strength) {
    QuantizeParams().resolution.m_value = resolution;
    QuantizeParams().strength.m_value = strength;
  }
};

TEST_F(QuantizeTest, TheGridRuleMovesTowardsTheNearestLineOfTheMeasure) {
  struct Case {
    LONG time, resolution, strength, expected;
  } cases[] = {
      {120, 240, 100, 240}, {119, 240, 100, 0}, {250, 240, 50, 245}, {255, 240, 50, 248},
      {-10, 240, 100, 0},   {0, 240, 100, 0},   {130, 240, 0, 130},
  };
  for (const Case& c : cases) {
    LONG t = c.time;
    EXPECT_TRUE(QuantizeToResolution(seq, &t, c.resolution, c.strength, nullptr));
    EXPECT_EQ(t, c.expected) << c.time << " r " << c.resolution << " s " << c.strength;
  }
  LONG t = 100, next = 0;
  QuantizeToResolution(seq, &t, 240, 100, &next);
  EXPECT_EQ(next, 240);
}

TEST_F(QuantizeTest, TheGridRestartsAtEachMeasureOfAThreeFourMeter) {
  MeterKeyEntry threeFour;
  threeFour.beatsPerMeasure = 3;
  CMeterMap* meters = seq->GetMeterMap();
  ASSERT_NE(meters, nullptr);
  ASSERT_TRUE(meters->SetEntry(0, threeFour, 1));
  for (auto [in, out] : {std::pair<LONG, LONG>{2879, 1920}, {2880, 2880}, {2881, 2880}}) {
    LONG t = in;
    QuantizeToResolution(seq, &t, 1920, 100, nullptr);
    EXPECT_EQ(t, out) << in;
  }
}

TEST_F(QuantizeTest, NotesMoveAndTheirEndsHoldTheLineAfterTheStart) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {100}, 50);
  SelectAll(clip, 0, kvtest::kBar);
  Use(240, 100);
  CCmdQuantize command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(At(clip, 0), 0);
  EXPECT_EQ(Length(clip, 0), 240);

  CStream* later = NoteClip(track, kvtest::kBar, kvtest::kBar, {100}, 50);
  Sel().DeselectAll();
  SelectAll(later, kvtest::kBar, 2 * kvtest::kBar);
  QuantizeParams().startTimes.m_value = 0;
  CCmdQuantize again;
  ASSERT_TRUE(again.Execute(&Sel()));
  EXPECT_EQ(At(later, 0), kvtest::kBar + 100);
  EXPECT_EQ(Length(later, 0), 140);
}

TEST_F(QuantizeTest, ANoteMovedBeforeItsClipTakesTheClipsStartAlong) {
  CStream* clip = NoteClip(track, 100, kvtest::kBar, {0, 500}, 50);
  SelectAll(clip, 0, 2 * kvtest::kBar);
  Use(240, 100);
  CCmdQuantize command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(At(clip, 0), 0);
  // 600 lies halfway between 480 and 720: the later line.
  EXPECT_EQ(At(clip, 1), 720);
  EXPECT_EQ(clip->GetStart().GetUTicks(), 0);
}

TEST_F(QuantizeTest, TheNoteOptionKeepsControllersWhereTheyAre) {
  CStream* clip = NewStream(track);
  CEvent controller(CEvent::kController);
  controller.SetXTime(100);
  ASSERT_TRUE(clip->InsertEventAt(0, &controller));
  ASSERT_EQ(clip->SetLength(Ticks(kvtest::kBar)), S_OK);
  SelectAll(clip, 0, kvtest::kBar);
  Use(240, 100);
  CCmdQuantize kept;
  ASSERT_TRUE(kept.Execute(&Sel()));
  EXPECT_EQ(At(clip, 0), 100);
  QuantizeParams().notesOnly.m_value = 0;
  CCmdQuantize moved;
  ASSERT_TRUE(moved.Execute(&Sel()));
  EXPECT_EQ(At(clip, 0), 0);
}

TEST_F(QuantizeTest, SwingWindowAndOffsetChangeNothing) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {100, 370, 700}, 50);
  SelectAll(clip, 0, kvtest::kBar);
  Use(240, 80);
  CCmdQuantize plain;
  const std::string expected = ExecuteUndoRedo(plain);
  ASSERT_TRUE(plain.Undo());
  QuantizeParams().swing.m_value = 70;
  QuantizeParams().window.m_value = 10;
  QuantizeParams().offset.m_value = 33;
  CCmdQuantize varied;
  ASSERT_TRUE(varied.Execute(&Sel()));
  EXPECT_EQ(State(), expected);
}

TEST_F(QuantizeTest, AnAudioClipMovesSoItsAudioBeginsOnTheGridButAGrooveClipStays) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  CStream* audio = AudioClipAt(audioTrack, 1000, 4.0, 0.0, 2.0);
  ASSERT_TRUE(Sel().SelectEvent(audio, 0));
  SetRangeTicks(Sel(), 0, 8 * kvtest::kBar);
  Use(960, 100);
  const LONGLONG offset = audio->GetStartOffset().GetUTicks();
  CCmdQuantize command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(UTicksToTicks(audio->GetOffsetStart().GetUTicks()), 960);
  EXPECT_EQ(audio->GetStartOffset().GetUTicks(), offset);
}

TEST_F(QuantizeTest, TheScriptFormResetsTheUnreadValuesAndRefusesABadCountOrResolution) {
  CStream* clip = NoteClip(track, 0, kvtest::kBar, {250}, 0);
  SelectAll(clip, 0, kvtest::kBar);
  QuantizeParams().swing.m_value = 20;
  QuantizeParams().window.m_value = 30;
  QuantizeParams().offset.m_value = 40;
  QuantizeParams().notesOnly.m_value = 0;
  {
    KalContext context;
    CCmdQuantize command;
    Script(command, {Number(0), Number(240), Number(50), Number(1), Number(1)}, &context);
    EXPECT_EQ(context.error, 0);
    EXPECT_EQ(QuantizeParams().swing.m_value, 50);
    EXPECT_EQ(QuantizeParams().window.m_value, 100);
    EXPECT_EQ(QuantizeParams().offset.m_value, 0);
    EXPECT_EQ(QuantizeParams().notesOnly.m_value, 1);
    EXPECT_EQ(At(clip, 0), 245);
  }
  {
    KalContext context;
    CCmdQuantize command;
    Script(command, {Number(0), Number(240), Number(50), Number(1)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorWrongArgCount);
    EXPECT_NE(command.GetState(), CUndoAction::kDone);
  }
  {
    KalContext context;
    CCmdQuantize command;
    Script(command, {Number(0), Number(0), Number(100), Number(1), Number(1)}, &context);
    EXPECT_EQ(context.error, kv::script::kErrorRange);
    EXPECT_EQ(context.errorItem, "0");
    EXPECT_NE(command.GetState(), CUndoAction::kDone);
    EXPECT_EQ(At(clip, 0), 245);
  }
}

TEST_F(QuantizeTest, AnOlderPresetBlockBecomesTheNineValuesWithAFalseSpareFlag) {
  std::int32_t rows[6][5] = {{1252, 21, 480, 0, 0}, {1485, 1, 75, 1, 100}, {1481, 17, 0, 0, 1},
                             {1482, 17, 1, 0, 1},   {1483, 17, 0, 0, 1},   {1484, 17, 1, 0, 1}};
  QuantizeParams().swing.m_value = 60;
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  CCmdQuantize command;
  EXPECT_TRUE(command.WriteDefaultPresets(reinterpret_cast<LONG_PTR>(rows), sizeof rows, stream));
  EXPECT_EQ(QuantizeParams().resolution.m_value, 480);
  EXPECT_EQ(QuantizeParams().strength.m_value, 75);
  EXPECT_EQ(QuantizeParams().startTimes.m_value, 0);
  EXPECT_EQ(QuantizeParams().notesOnly.m_value, 0);

  // Read back through a page of fresh values: the preset's nine values in order.
  QuantizeParamBlock read;
  read.spare.m_value = 1;
  CEditQuantizeDlg page(&read);
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(page.Load(stream), S_OK);
  stream->Release();
  EXPECT_EQ(read.resolution.m_value, 480);
  EXPECT_EQ(read.strength.m_value, 75);
  EXPECT_EQ(read.startTimes.m_value, 0);
  EXPECT_EQ(read.durations.m_value, 1);
  EXPECT_EQ(read.swing.m_value, 60);
  EXPECT_EQ(read.notesOnly.m_value, 0);
  EXPECT_EQ(read.spare.m_value, 0);
}

// The sheet with the page: the combo box's text on OK.
class QuantizePageTest : public QuantizeTest {
 protected:
  // Opens the sheet with the page, types the text into the resolution box and presses OK; the
  // number of message boxes shown.
  int RunWithText(const char* text, bool* okEnabled = nullptr) {
    kv::app::InstallUiServices();
    kvtest::ModalScript script({[&](HWND sheet) {
      HWND page = PageWith(sheet, CEditQuantizeDlg::kStrengthId);
      ASSERT_NE(page, nullptr);
      ::SetDlgItemTextA(page, CEditQuantizeDlg::kResolutionId, text);
      if (okEnabled != nullptr) {
        kvtest::ClickControl(page, CEditQuantizeDlg::kStartTimesId);
        kvtest::ClickControl(page, CEditQuantizeDlg::kDurationsId);
        kv::ui::testing::PumpMessages();
        *okEnabled = ::IsWindowEnabled(::GetDlgItem(sheet, IDOK)) != FALSE;
        kvtest::ClickControl(page, CEditQuantizeDlg::kDurationsId);
        kv::ui::testing::PumpMessages();
      }
      kvtest::ClickControl(sheet, IDOK);
    }});
    kvtest::RecordingService boxes;
    CEditQuantizeDlg page(&QuantizeParams());
    CPresetAuditionPropertySheet sheet(doc.get(), nullptr, nullptr, "Quantisieren", nullptr, 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    for (const std::string& t : boxes.texts) EXPECT_EQ(t, "Illegal value. Changed to 1");
    return static_cast<int>(boxes.texts.size());
  }
};

TEST_F(QuantizePageTest, TheResolutionBoxTakesNamesNumbersAndRefusesTheRest) {
  EXPECT_EQ(RunWithText("achtel"), 0);
  EXPECT_EQ(QuantizeParams().resolution.m_value, 480);
  EXPECT_EQ(RunWithText("100"), 0);
  EXPECT_EQ(QuantizeParams().resolution.m_value, 100);
  bool okEnabled = true;
  RunWithText("240", &okEnabled);
  EXPECT_FALSE(okEnabled);
  for (const char* bad : {"abc", "0"}) {
    EXPECT_EQ(RunWithText(bad), 1) << bad;
    EXPECT_EQ(QuantizeParams().resolution.m_value, 1) << bad;
  }
}
}  // namespace

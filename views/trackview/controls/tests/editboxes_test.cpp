// The key and time offset boxes of a MIDI strip on a site whose context is a track of the test
// project: their texts, steps and keys, where a click opens the editor, and their undo steps.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "views/trackview/controls/tveditbox.h"
#include "control_fixture.h"

namespace controltest {
namespace {

class EditBoxTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    for (int i = 0; i < 2; ++i) CTrack::Create(seq, i, 0);
    track = seq->GetTrack(1);
    strip = std::make_unique<TrackSite>(doc.get(), track);
    ASSERT_EQ(seq->SetTimebase(480), S_OK);
  }
  void TearDown() override {
    strip.reset();
    ControlTest::TearDown();
  }
  template <class C>
  C* Make() {
    auto* box = new C(strip.get());
    strip->AddControl(box);
    const POINT corner{10, 20};
    const SIZE size{100, 14};
    box->SetPosition(&corner, FALSE);
    box->SetSize(&size, FALSE);
    return box;
  }
  static CString Text(CTVEditBox* box) {
    CString text;
    box->GetText(text);
    return text;
  }
  int Key() const { return track->GetStrip().GetKeyOffset(); }
  int Offset() const { return track->GetStrip().GetTimeOffset(); }

  CTrack* track = nullptr;
  std::unique_ptr<TrackSite> strip;
};

TEST_F(EditBoxTest, KeyBoxStepsAndClampsWithOrWithoutCtrl) {
  auto* box = Make<CTVKeyEditBox>();
  struct Case {
    int start;
    UINT key;
    int expected;
  };
  const Case cases[] = {{120, VK_OEM_6, 127}, {-120, VK_OEM_4, -127}, {0, VK_OEM_6, 12}, {0, VK_OEM_4, -12},
                        {5, VK_ADD, 6},       {5, VK_OEM_PLUS, 6},   {5, VK_SUBTRACT, 4}, {5, VK_OEM_MINUS, 4},
                        {127, VK_ADD, 127},   {-127, VK_OEM_MINUS, -127}};
  for (bool ctrl : {false, true}) {
    if (ctrl) kv::ui::testing::PressKey(VK_CONTROL);
    for (const Case& c : cases) {
      track->GetStrip().SetKeyOffset(c.start);
      EXPECT_EQ(box->OnKeyDown(c.key, 1, 0), 1);
      EXPECT_EQ(Key(), c.expected) << c.start << " key " << c.key << (ctrl ? " with Ctrl" : "");
    }
    if (ctrl) kv::ui::testing::ReleaseKey(VK_CONTROL);
  }
  EXPECT_STREQ(Text(box), "-127");
  CString hint;
  box->GetHintText(hint);
  EXPECT_STREQ(hint, "Note+: -127");
  EXPECT_EQ(box->OnKeyDown('A', 1, 0), 0) << "other keys go to the base";
  EXPECT_GT(strip->modified, 0);
}

TEST_F(EditBoxTest, TimeBoxTextsInProjectTicksBelowAQuarterAndAsMeasureBeatTickFromIt) {
  auto* box = Make<CTVTimeEditBox>();
  const std::pair<int, const char*> cases[] = {
      {0, "0"}, {959, "479"}, {960, "1:02:000"}, {1000, "1:02:020"}, {-960, "-480"}, {3840, "2:01:000"}};
  for (const auto& [offset, text] : cases) {
    track->GetStrip().SetTimeOffset(offset);
    EXPECT_STREQ(Text(box), text) << offset;
  }
  track->GetStrip().SetTimeOffset(959);
  CString hint;
  box->GetHintText(hint);
  EXPECT_STREQ(hint, "Zeit+: 479");
}

// At timebase 480 one step is 2 internal ticks; a beat is 960, two beats 1920.
TEST_F(EditBoxTest, TimeBoxStepsMoveByProjectTicksAndBeatsAndStopAtTheEnds) {
  auto* box = Make<CTVTimeEditBox>();
  struct Case {
    int start;
    UINT key;
    int expected;
  };
  const Case cases[] = {
      {0, VK_ADD, 2},
      {0, VK_SUBTRACT, -2},
      {0, VK_OEM_6, 20},
      {930, VK_OEM_6, 950},
      {950, VK_OEM_6, 960},  // 970 reaches the beat: the next beat after 950
      {960, VK_OEM_6, 1920},
      {1000, VK_OEM_6, 1920},
      {1900, VK_OEM_4, 1880},  // below two beats: 10 project ticks down
      {1920, VK_OEM_4, 960},   // a beat start: the previous beat
      {2000, VK_OEM_4, 1920},  // inside a beat: its start
      {-100, VK_OEM_4, -120},
      // Near the ends of the 32-bit range the steps stop there instead of wrapping.
      {INT_MAX, VK_ADD, INT_MAX},
      {INT_MAX - 1, VK_ADD, INT_MAX},
      {INT_MIN, VK_SUBTRACT, INT_MIN},
      {INT_MIN + 5, VK_OEM_4, INT_MIN},
      {INT_MAX - 5, VK_OEM_6, INT_MAX},
  };
  for (const Case& c : cases) {
    track->GetStrip().SetTimeOffset(c.start);
    EXPECT_EQ(box->OnKeyDown(c.key, 1, 0), 1);
    EXPECT_EQ(Offset(), c.expected) << c.start << " key " << c.key;
  }
}

TEST_F(EditBoxTest, OnlyTheSpinAreaDoubleClicksEnterAndF2OpenTheEditor) {
  auto* box = Make<CTVKeyEditBox>();
  const RECT spin = box->GetSpinArea();
  ASSERT_EQ(CTVEditBox::GetSpinSize().cx, 9);
  EXPECT_EQ(spin.left, 110 - 9 - 2);
  const POINT left{15, 25}, middle{spin.left - 1, 25}, inSpin{spin.left, 25};
  for (const POINT& p : {left, middle}) {
    box->OnLButtonDown(0, &p);
    box->OnLButtonUp(0, &p);
  }
  EXPECT_EQ(strip->edits, 0);
  box->OnLButtonDown(0, &inSpin);
  EXPECT_EQ(strip->edits, 1);
  EXPECT_FALSE(box->IsTracking()) << "the editor ends tracking";
  box->OnLButtonDblClk(0, &left);
  EXPECT_EQ(strip->edits, 2);
  EXPECT_FALSE(box->IsTracking());
  box->OnKeyDown(VK_RETURN, 1, 0);
  box->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(strip->edits, 4);
  EXPECT_EQ(Key(), 0) << "nothing typed, nothing changed";

  strip->typed = "-7";
  box->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(Key(), -7);
  strip->typed = "130";
  box->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(Key(), -7) << "beyond the range is refused";

  auto* time = Make<CTVTimeEditBox>();
  strip->typed = "-5";
  time->OnKeyDown(VK_RETURN, 1, 0);
  EXPECT_EQ(Offset(), -10) << "project ticks at timebase 480";
}

TEST_F(EditBoxTest, EachChangeIsOneUndoStepThatRestoresTheTrack) {
  CUndoHistory& history = doc->GetUndoHistory();
  auto* key = Make<CTVKeyEditBox>();
  auto* time = Make<CTVTimeEditBox>();
  track->GetStrip().SetKeyOffset(125);
  key->OnKeyDown(VK_OEM_6, 1, 0);  // 127
  key->OnKeyDown(VK_OEM_6, 1, 0);  // unchanged: no step
  time->OnKeyDown(VK_OEM_6, 1, 0);  // 20
  strip->typed = "3";
  key->OnKeyDown(VK_F2, 1, 0);
  ASSERT_EQ(Key(), 3);
  ASSERT_EQ(Offset(), 20);

  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Key(), 127);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Offset(), 0);
  EXPECT_EQ(Key(), 127);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Key(), 125);
  EXPECT_FALSE(history.CanUndo()) << "the unchanged step filed nothing";
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Key(), 3);
  EXPECT_EQ(Offset(), 20);
  EXPECT_TRUE(doc->IsModified());
}

// Box at (10, 20)-(110, 34), average character 7: label to 52 less 1 on each side, the value
// box from there framed, the spin image at its right end, the value centred left of it.
TEST_F(EditBoxTest, DrawsLabelFramedValueAndSpinImage) {
  auto* box = Make<CTVKeyEditBox>();
  track->GetStrip().SetKeyOffset(-3);
  CTVControl::SetFontMetricsForTesting(12, 7);
  kv::ui::CRecordingDC dc(200, 60);
  box->Draw(&dc);
  const auto lines = dc.Recorder().Lines({"Draw3dRect", "SetTextColor", "DrawText"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Draw3dRect(51,20,110,34,#ADAEB3,#ADAEB3)");
  EXPECT_EQ(lines[1], "SetTextColor(#FFFFFF)");
  EXPECT_EQ(lines[2], "DrawText(\"Note+\",11,20,51,34,38)") << "right, centred, one line";
  EXPECT_EQ(lines[3], "SetTextColor(#000000)");
  EXPECT_EQ(lines[4], "DrawText(\"-3\",52,21,101,33,37)") << "centred in the box less the image";
  // The image (12 high) from x = 110 - 9, y = 27 - 6: the up arrow's tip one row down, its
  // white ground left out.
  const auto pixels = dc.Recorder().Lines({"SetPixel"});
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels.front(), "SetPixel(105,22,#000000)");
  for (const std::string& line : pixels) EXPECT_EQ(line.find("#FFFFFF"), std::string::npos) << line;
}

}  // namespace
}  // namespace controltest

// The expression and hairpin property dialogs on an event: what they show, what OK and Cancel
// leave, a double click on a direction.
#include "views/staff/markdlgs.h"

#include <gtest/gtest.h>

#include <string>

#include "app/framework/activeseq.h"
#include "core/event.h"
#include "core/metermap.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "platform/win/config.h"
#include "settings/chords/chordlibrary.h"
#include "settings/chords/chordpropsdlg.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using kvtest::ModalScript;

class MarkDialogsTest : public kvtest::StaffSeqTest {
 protected:
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    StaffSeqTest::TearDown();
  }
  static std::string Field(HWND d, int id) {
    char text[256] = {};
    ::GetDlgItemTextA(d, id, text, sizeof text);
    return text;
  }
  static CEvent Hairpin(bool crescendo) {
    CEvent e(CEvent::kHairpin);
    e.SetXTime(1920);
    e.SetHairpinDirection(crescendo ? 1 : 0);
    e.SetDuration(960);
    return e;
  }
};

TEST_F(MarkDialogsTest, AnExpressionMarkTakesTimeAndTextOnOkOnly) {
  CEvent mark(CEvent::kExpression);
  mark.SetXTime(960);
  mark.SetText("mf");
  std::string shownText, shownTime;
  ModalScript cancel({[&](HWND d) {
    char caption[64] = {};
    ::GetWindowTextA(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Eigenschaften von Vortragszeichen");
    shownText = Field(d, CExpressionPropsDlg::kIdText);
    shownTime = Field(d, CExpressionPropsDlg::kIdTime);
    ::SetDlgItemTextA(d, CExpressionPropsDlg::kIdText, "ff");
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_FALSE(EditExpressionProperties(mark, seq, nullptr));
  EXPECT_EQ(shownText, "mf");
  EXPECT_FALSE(shownTime.empty());
  EXPECT_STREQ(mark.GetText(), "mf");

  ModalScript ok({[&](HWND d) {
    ::SetDlgItemTextA(d, CExpressionPropsDlg::kIdText, "cresc.");
    ::SetDlgItemTextA(d, CExpressionPropsDlg::kIdTime, "2:01:000");
    kvtest::ClickControl(d, IDOK);
  }});
  EXPECT_TRUE(EditExpressionProperties(mark, seq, nullptr));
  EXPECT_STREQ(mark.GetText(), "cresc.");
  EXPECT_EQ(mark.GetTime(), 3840);

  // A time past the last tick (measure 99999 of 15/2) is refused: the dialog stays open and
  // Cancel keeps the mark.
  ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, MeterKeyEntry{1, 15, 1, 0}, 1));
  bool stayed = false;
  ModalScript far({[&](HWND d) {
    ::SetDlgItemTextA(d, CExpressionPropsDlg::kIdTime, "99999:01:000");
    kvtest::ClickControl(d, IDOK);
    stayed = ::IsWindow(d) && ::IsWindowVisible(d);
    kvtest::ClickControl(d, IDCANCEL);
  },
                    [](HWND box) { ::SendMessageA(box, WM_COMMAND, IDOK, 0); }});  // the range message
  EXPECT_FALSE(EditExpressionProperties(mark, seq, nullptr));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(mark.GetTime(), 3840);
}

TEST_F(MarkDialogsTest, TheHairpinDirectionFollowsTheRadiosOnOk) {
  CEvent crescendo = Hairpin(true);
  bool crescendoShown = false;
  std::string durationShown;
  ModalScript cancel({[&](HWND d) {
    crescendoShown = ::IsDlgButtonChecked(d, CHairpinPropsDlg::kIdCrescendo) == BST_CHECKED &&
                     ::IsDlgButtonChecked(d, CHairpinPropsDlg::kIdDiminuendo) == BST_UNCHECKED;
    durationShown = Field(d, CHairpinPropsDlg::kIdDuration);
    kvtest::ClickControl(d, CHairpinPropsDlg::kIdDiminuendo);
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_FALSE(EditHairpinProperties(crescendo, seq, nullptr));
  EXPECT_TRUE(crescendoShown);
  EXPECT_FALSE(durationShown.empty());
  EXPECT_EQ(crescendo.GetHairpinDirection(), 1);

  ModalScript ok({[&](HWND d) {
    kvtest::ClickControl(d, CHairpinPropsDlg::kIdDiminuendo);
    ::SetDlgItemTextA(d, CHairpinPropsDlg::kIdDuration, "2:000");
    kvtest::ClickControl(d, IDOK);
  }});
  EXPECT_TRUE(EditHairpinProperties(crescendo, seq, nullptr));
  EXPECT_EQ(crescendo.GetHairpinDirection(), 0);
  EXPECT_EQ(crescendo.GetDuration(), 1920);
  EXPECT_EQ(crescendo.GetTime(), 1920);
}

TEST_F(MarkDialogsTest, ADoubleClickOnADirectionChoosesItAndConfirms) {
  CEvent diminuendo = Hairpin(false);
  ModalScript script({[&](HWND d) {
    EXPECT_EQ(::IsDlgButtonChecked(d, CHairpinPropsDlg::kIdDiminuendo), BST_CHECKED);
    const HWND radio = ::GetDlgItem(d, CHairpinPropsDlg::kIdCrescendo);
    kvtest::ClickControl(d, CHairpinPropsDlg::kIdCrescendo);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CHairpinPropsDlg::kIdCrescendo, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(radio));
  }});
  EXPECT_TRUE(EditHairpinProperties(diminuendo, seq, nullptr));
  EXPECT_EQ(diminuendo.GetHairpinDirection(), 1);
  EXPECT_EQ(script.StepsRun(), 1);
}

}  // namespace

namespace {

// A pedal mark edited through the view's context menu: a value of 64 or more becomes the draw
// tool's pedal-down template, a lower one leaves the template; the channel becomes the insertion
// channel either way.
TEST_F(MarkDialogsTest, AnEditedPedalBecomesTheTemplateFromValue64) {
  CStream* stream = Stream(0);
  CEvent pedal(CEvent::kController);
  pedal.SetDataByte(0, 64);
  pedal.SetDataByte(1, 127);
  pedal.SetXTime(0);
  ASSERT_TRUE(stream->InsertEventAt(0, &pedal));
  StaffHit hit;
  hit.item.stream = stream;
  hit.item.eventIndex = 0;
  hit.track = Track(0);
  const CEvent before = CStaffView::PedalDownTemplate();
  // The pedal dialog reads its time through the active sequence.
  SetActiveSeq(seq);
  for (int value : {63, 64}) {
    ModalScript script({[&](HWND d) {
      ::SetDlgItemTextA(d, CPedalPropsDlg::kValueId, std::to_string(value).c_str());
      ::SetDlgItemTextA(d, CNotePropsDlg::kChannelId, "3");
      kvtest::ClickControl(d, IDOK);
    }});
    view->EditEventProperties(kHitPedal, hit, nullptr);
    EXPECT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(view->insertChannel, 2) << value;
    if (value == 63) {
      EXPECT_EQ(CStaffView::PedalDownTemplate().GetDataByte(1), before.GetDataByte(1));
    } else {
      EXPECT_EQ(CStaffView::PedalDownTemplate().GetDataByte(1), 64);
      EXPECT_EQ(CStaffView::PedalDownTemplate().GetChannel(), 2);
    }
    view->insertChannel = 0;
  }
  CStaffView::PedalDownTemplate() = before;
  SetActiveSeq(nullptr);
}

}  // namespace

namespace {

// A chord symbol edited through the view's context menu: the chord editor's grip goes back into
// the track's clip.
TEST_F(MarkDialogsTest, AChordSymbolIsEditedInTheChordEditor) {
  kvtest::TempDir config;
  kv::SetConfigRootForTesting(config.Path());
  CStream* stream = Stream(0);
  CEvent chord(CEvent::kChord);
  chord.SetText("Am");
  chord.SetXTime(960);
  ASSERT_TRUE(stream->InsertEventAt(0, &chord));
  StaffHit hit;
  hit.item.stream = stream;
  hit.item.eventIndex = 0;
  hit.track = Track(0);
  SetActiveSeq(seq);
  std::string caption;
  ModalScript script({[&](HWND d) {
                        char text[64] = {};
                        ::GetWindowTextA(d, text, sizeof text);
                        caption = text;
                        kvtest::ClickControl(d, CChordPropsDlg::kIdNewGrid);
                      },
                      [&](HWND d) { kvtest::ClickControl(d, IDOK); }});
  EXPECT_TRUE(view->EditEventProperties(kHitChord, hit, nullptr));
  EXPECT_EQ(caption, "Akkordeigenschaften");
  int grips = 0;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    const CEvent* e = stream->GetChildAt(i);
    if (e->GetKind() != CEvent::kChord) continue;
    EXPECT_STREQ(e->GetText(), "Am");
    EXPECT_EQ(e->GetChordStringCount(), 6);
    EXPECT_EQ(e->GetTime(), 960);
    ++grips;
  }
  EXPECT_EQ(grips, 1);
  GetChordLibraryState().Reset(true);
  SetActiveSeq(nullptr);
  kv::SetConfigRootForTesting("");
}

}  // namespace

// The value sliders of the strips on a site whose context is a track of the test project: their
// texts, steps, defaults, gestures, drawing, typed entries and the undo steps of the track
// settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/properties/property.h"
#include "app/shell/screencolor.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "core/fadertaper.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "control_fixture.h"

namespace controltest {
namespace {

constexpr double kUnity = 101.0 / 127.0;

class ValueControlTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    for (int i = 0; i < 3; ++i) CTrack::Create(seq, i, 0);
    track = seq->GetTrack(1);
    strip = std::make_unique<TrackSite>(doc.get(), track);
  }
  void TearDown() override {
    strip.reset();
    ControlTest::TearDown();
  }
  template <class C, class... A>
  C* Make(A... args) {
    auto* control = new C(strip.get(), args...);
    strip->AddControl(control);
    control->SetPosition(&kCorner, FALSE);
    control->SetControlSize(120, 14, FALSE);
    return control;
  }
  static void Disable(CTVControl* control) { control->OnEnableGroup(FALSE); }
  static const POINT kCorner;

  CTrack* track = nullptr;
  std::unique_ptr<TrackSite> strip;
};
const POINT ValueControlTest::kCorner{10, 20};

POINT At(int x) { return POINT{x, 25}; }

TEST_F(ValueControlTest, ValueTextsAndHints) {
  auto* volume = Make<CTVVolumeControl>();
  for (auto [value, text] : {std::pair{0.0, "-INF"}, {80.0 / 127.0, "-4.9"}, {kUnity, "0.0"}, {1.0, "6.0"}}) {
    volume->SetValue(value, 2);
    EXPECT_STREQ(volume->FormatValue(value), text) << value;
  }
  CString hint;
  volume->GetHintText(hint);
  EXPECT_STREQ(hint, "Laut=6.0");

  auto* pan = Make<CTVTrackPanControl>();
  for (auto [value, text] : {std::pair{0.3, "40% L"}, {0.504, "C"}, {0.75, "50% R"}, {0.0, "100% L"}}) {
    EXPECT_STREQ(pan->FormatValue(value), text) << value;
  }
  Disable(pan);
  EXPECT_STREQ(pan->FormatValue(0.3), "40% L") << "an audio pan never shows parentheses";
  auto* midiPan = Make<CTVTrackPanControl>();
  midiPan->SetParenthesizeWhenDisabled(TRUE);
  Disable(midiPan);
  EXPECT_STREQ(midiPan->FormatValue(0.3), "(40% L)");
  auto* auxPan = Make<CTVAuxPanControl>(1);
  auxPan->SetValue(0.5, 2);
  auxPan->GetHintText(hint);
  EXPECT_STREQ(hint, "Aux 2 Send-Pan = C");
  auto* balance = Make<CTVMainBalanceControl>();
  balance->SetValue(0.75, 2);
  balance->GetHintText(hint);
  EXPECT_STREQ(hint, "Summen-Balance = 50% R");

  auto* generic = Make<CTVGenericMidiControl>(17097, 34);
  generic->SetValue(0.5, 2);
  Disable(generic);
  EXPECT_STREQ(generic->FormatValue(0.5), "(63)");
  auto* generic2 = Make<CTVGenericMidiControl>(17097, 34);
  generic2->OnModeChange(1);
  generic2->SetValue(0.75, 2);
  EXPECT_STREQ(generic2->FormatValue(0.75), "63");

  auto* send = Make<CTVAuxControl>(2);
  EXPECT_DOUBLE_EQ(send->GetDefaultValue(), GainToFaderPos(1.0f));
  send->SetValue(send->GetDefaultValue(), 2);
  send->GetHintText(hint);
  EXPECT_STREQ(hint, "Aux 3 Send-Pegel = 0.0");
  auto* ret = Make<CTVAuxRetControl>(0);
  ret->SetValue(0.0, 2);
  ret->GetHintText(hint);
  EXPECT_STREQ(hint, "Aux 1 Return Master = -INF");
  auto* aux0 = Make<CTVAuxControl>(0);
  auto* aux8 = Make<CTVAuxMasterSendControl>(8);
  auto* aux1 = Make<CTVAuxControl>(1);
  EXPECT_EQ(aux0->GetBaseColor(), aux8->GetBaseColor());
  EXPECT_NE(aux0->GetBaseColor(), aux1->GetBaseColor());
  EXPECT_EQ(aux0->GetBaseColor(), GetScreenColor(36));

  auto* midiVolume = Make<CTVMidiVolumeControl>();
  midiVolume->SetValue(100.0 / 127.0, 2);
  Disable(midiVolume);
  EXPECT_STREQ(midiVolume->FormatValue(0.0), "(100)");
  midiVolume->GetHintText(hint);
  EXPECT_STREQ(hint, "Laut = (100)");

  auto* trim = Make<CTVVolumeTrimControl>();
  trim->SetValue(0.75, 2);
  EXPECT_STREQ(trim->FormatValue(0.0), "9.0 dB");
  trim->GetHintText(hint);
  EXPECT_STREQ(hint, "Lautstärke-Trimmung = 9.0 dB");
  auto* velocity = Make<CTVVelocityTrimControl>();
  velocity->SetValue(0.0, 2);
  velocity->GetHintText(hint);
  EXPECT_STREQ(hint, "Tonstärke-Trimmung = -127");
}

TEST_F(ValueControlTest, StepsAndDoubleClickDefaults) {
  auto* pan = Make<CTVTrackPanControl>();
  pan->SetValue(0.5, 2);
  pan->OnKeyDown(VK_OEM_PLUS, 1, 0);
  EXPECT_NEAR(pan->GetValue(), 0.505, 1e-12);
  pan->OnKeyDown(VK_OEM_6, 1, 0);
  EXPECT_NEAR(pan->GetValue(), 0.555, 1e-12);
  pan->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_NEAR(pan->GetValue(), 0.55, 1e-12);

  auto* velocity = Make<CTVVelocityTrimControl>();
  velocity->SetValue(0.5, 2);
  velocity->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_NEAR(velocity->GetValue(), 0.5 + 1.0 / 254.0, 1e-12);
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), 1);
  velocity->OnKeyDown(VK_OEM_4, 1, 0);
  EXPECT_NEAR(velocity->GetValue(), 0.5 + 1.0 / 254.0 - 1.0 / 64.0, 1e-12);
  POINT p = At(100);
  velocity->OnLButtonDown(0, &p);
  p = At(110);
  const double before = velocity->GetValue();
  velocity->OnMouseMove(0, &p);
  EXPECT_NEAR(velocity->GetValue() - before, 10 * 0.002, 1e-12);
  velocity->OnLButtonUp(0, &p);

  struct Case {
    CTVHorizGradient* control;
    int mode;
    double expected;
  };
  auto* midiVolume = Make<CTVMidiVolumeControl>();
  auto* midiVolume1 = Make<CTVMidiVolumeControl>();
  midiVolume1->OnModeChange(1);
  auto* volume = Make<CTVVolumeControl>();
  auto* volume1 = Make<CTVVolumeControl>();
  volume1->OnModeChange(1);
  auto* generic = Make<CTVGenericMidiControl>(17097, 34);
  for (const Case& c : {Case{midiVolume, 0, 1.0}, Case{midiVolume1, 1, kUnity}, Case{volume, 0, kUnity},
                        Case{volume1, 1, kUnity}, Case{pan, 0, 0.5}, Case{Make<CTVAuxSendBalanceControl>(3), 0, 0.5},
                        Case{generic, 0, 100.0 / 127.0}}) {
    c.control->SetValue(0.1, 2);
    POINT at = At(50);
    c.control->OnLButtonDblClk(0, &at);
    EXPECT_DOUBLE_EQ(c.control->GetValue(), c.expected) << c.control->GetStyle() << " mode " << c.mode;
    c.control->OnLButtonUp(0, &at);
  }
  EXPECT_EQ(RoundHalfAway(midiVolume->NormalToDisplay(midiVolume->GetValue())), 127);
  EXPECT_EQ(RoundHalfAway(midiVolume1->NormalToDisplay(midiVolume1->GetValue())), 101);
}

TEST_F(ValueControlTest, DraggingMovesByHalfTheRangePer255PixelsWithThePointerHeldAndHidden) {
  auto* pan = Make<CTVTrackPanControl>();
  pan->SetValue(0.2, 2);
  const int shown = kv::ui::testing::CursorShowCount();
  POINT p = At(40);
  pan->OnLButtonDown(0, &p);
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown - 1);
  p = At(40 + 255);
  pan->OnMouseMove(0, &p);
  EXPECT_NEAR(pan->GetValue(), 0.7, 1e-12);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 40) << "the pointer goes back to the press point";
  p.y = 90;  // the same x: nothing
  pan->OnMouseMove(0, &p);
  EXPECT_NEAR(pan->GetValue(), 0.7, 1e-12);
  p = At(40 + 400);
  pan->OnMouseMove(MK_SHIFT, &p);
  EXPECT_NEAR(pan->GetValue(), 0.7, 1e-12) << "Shift pins the value";
  p = At(40 + 2000);
  pan->OnMouseMove(0, &p);
  EXPECT_DOUBLE_EQ(pan->GetValue(), 1.0);
  // Enter while dragging opens no entry.
  strip->typed = "C";
  pan->OnKeyDown(VK_RETURN, 1, 0);
  pan->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(strip->edits, 0);
  pan->OnLButtonUp(0, &p);
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown);
  // A second release (or one without a press) shows nothing more.
  pan->OnLButtonUp(0, &p);
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown);
}

TEST_F(ValueControlTest, ThePointerComesBackWhenTrackingEndsWithoutARelease) {
  const int shown = kv::ui::testing::CursorShowCount();
  auto* a = Make<CTVVolumeControl>();
  auto* b = Make<CTVVolumeControl>();
  POINT p = At(50);
  a->OnLButtonDown(0, &p);
  b->OnLButtonDown(0, &p);  // a press that did not come through a release: hidden once only
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown - 1);
  a->EndTracking();  // the strip lost the capture
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown);
  EXPECT_FALSE(a->IsTracking());

  b->OnLButtonUp(0, &p);
  a->OnLButtonDblClk(0, &p);
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown - 1);
  a->OnKeyDown(VK_ESCAPE, 1, 0);
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown);
  EXPECT_FALSE(a->IsTracking());

  a->OnLButtonDown(0, &p);
  strip->RemoveControl(a);
  delete a;
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown);
}

TEST_F(ValueControlTest, Drawing) {
  auto* pan = Make<CTVTrackPanControl>();
  pan->SetValue(0.5, 2);
  kv::ui::CRecordingDC dc(200, 60);
  pan->Draw(&dc);
  const RECT& label = pan->GetLabelRect();
  // The fill area: the frame from the label's right edge shrunk by 1, narrowed by 2 for style 2.
  const int x0 = label.right + 1 + 2, w = (kCorner.x + 120 - 1 - 2) - x0;
  const int c = x0 + w / 2;
  CString block;
  block.Format("FillSolidRect(%d,21,%d,33,", c - 2, c + 2);
  bool sawBlock = false;
  for (const std::string& line : dc.Lines()) sawBlock = sawBlock || line.rfind(block.GetString(), 0) == 0;
  EXPECT_TRUE(sawBlock) << block.GetString();

  dc.Recorder().Clear();
  pan->SetValue(0.51, 2);
  pan->Draw(&dc);
  bool sawGradient = false;
  for (const std::string& line : dc.Lines()) sawGradient = sawGradient || line.rfind(block.GetString(), 0) == 0;
  EXPECT_FALSE(sawGradient) << "just above half draws a gradient, not the block";

  auto texts = [&](CTVControl* control) {
    dc.Recorder().Clear();
    control->Draw(&dc);
    return dc.Recorder().Lines({"SetTextColor", "DrawText"});
  };
  auto* volume = Make<CTVVolumeControl>();
  volume->SetValue(kUnity, 2);
  auto lines = texts(volume);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "SetTextColor(#000000)");
  EXPECT_EQ(lines[1].rfind("DrawText(\"0.0\"", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "SetTextColor(#FFFFFF)");
  EXPECT_EQ(lines[3].rfind("DrawText(\"Laut\"", 0), 0u) << lines[3];
  volume->OnModeChange(1);
  Disable(volume);
  lines = texts(volume);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "SetTextColor(#C8C8C8)");
  EXPECT_EQ(lines[3].rfind("DrawText(\"Laut+\"", 0), 0u) << lines[3];
}

TEST_F(ValueControlTest, TypedEntries) {
  auto* volume = Make<CTVVolumeControl>();
  volume->SetValue(0.5, 2);
  strip->typed = "7";
  EXPECT_FALSE(volume->EditValue()) << "beyond +6 dB is refused";
  EXPECT_DOUBLE_EQ(volume->GetValue(), 0.5);
  strip->typed = "-inf";
  EXPECT_TRUE(volume->EditValue());
  EXPECT_DOUBLE_EQ(volume->GetValue(), 0.0);
  strip->typed = "0";
  EXPECT_TRUE(volume->EditValue());
  EXPECT_NEAR(volume->GetValue(), kUnity, 1e-6);

  auto* send = Make<CTVAuxControl>(0);
  strip->typed = "-145";
  EXPECT_FALSE(send->EditValue());
  strip->typed = "6";
  EXPECT_TRUE(send->EditValue());
  EXPECT_NEAR(send->GetValue(), 1.0, 1e-3);

  auto* pan = Make<CTVTrackPanControl>();
  strip->typed = "50 R";
  EXPECT_TRUE(pan->EditValue());
  EXPECT_NEAR(pan->GetValue(), 0.75, 1e-9);
  strip->typed = "c";
  EXPECT_TRUE(pan->EditValue());
  EXPECT_DOUBLE_EQ(pan->GetValue(), 0.5);

  auto* midiVolume = Make<CTVMidiVolumeControl>();
  strip->typed = "64";
  EXPECT_TRUE(midiVolume->EditValue());
  EXPECT_DOUBLE_EQ(midiVolume->GetValue(), 64.0 / 127.0);
  strip->typed = "128";
  EXPECT_FALSE(midiVolume->EditValue());

  auto* trim = Make<CTVVolumeTrimControl>();
  strip->typed = "-9";
  EXPECT_TRUE(trim->EditValue());
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), 0.25);
  strip->typed = "19";
  EXPECT_FALSE(trim->EditValue());
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), 0.25);
}

TEST_F(ValueControlTest, TrimAndVelocityWriteTheTrackOnlyForTheUser) {
  track->GetStrip().SetTrim(0.25);
  track->GetStrip().SetVelocityOffset(-64);
  auto* trim = Make<CTVVolumeTrimControl>();
  auto* velocity = Make<CTVVelocityTrimControl>();
  EXPECT_DOUBLE_EQ(trim->GetValue(), 0.25);
  EXPECT_EQ(RoundHalfAway(velocity->NormalToDisplay(velocity->GetValue())), -64);

  POINT p = At(40);
  trim->OnLButtonDown(0, &p);
  p = At(40 + 3000);
  trim->OnMouseMove(0, &p);
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), 1.0);
  p = At(40 - 6000);
  trim->OnMouseMove(0, &p);
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), 0.0);
  trim->OnLButtonUp(0, &p);
  EXPECT_GT(strip->modified, 0);

  // From the connection or the model: nothing written, no echo refreshed.
  SetActiveSeq(seq);
  seq->m_midiEcho.SetMode(CMidiEcho::kAuto, 0);
  ASSERT_EQ(doc->GetMidiEchoTrack(), -1);
  velocity->SetValue(1.0, 2);
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), -64);
  track->GetStrip().SetVelocityOffset(10);
  velocity->UpdateFromModel();
  EXPECT_EQ(RoundHalfAway(velocity->NormalToDisplay(velocity->GetValue())), 10);
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), 10);
  EXPECT_EQ(doc->GetMidiEchoTrack(), -1);
  velocity->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), 11);
  EXPECT_EQ(doc->GetMidiEchoTrack(), 1) << "a user's change refreshes the echo";
  SetActiveSeq(nullptr);
}

TEST_F(ValueControlTest, EachTrimAndVelocityGestureIsOneUndoStep) {
  CUndoHistory& history = doc->GetUndoHistory();
  history.Clear();
  auto* trim = Make<CTVVolumeTrimControl>();
  auto* velocity = Make<CTVVelocityTrimControl>();
  ASSERT_DOUBLE_EQ(track->GetStrip().GetTrim(), 0.5);

  POINT p = At(40);
  trim->OnLButtonDown(0, &p);
  for (int x = 41; x <= 60; ++x) {
    p = At(x);
    trim->OnMouseMove(0, &p);
  }
  trim->OnLButtonUp(0, &p);
  const double dragged = track->GetStrip().GetTrim();
  EXPECT_NE(dragged, 0.5);
  EXPECT_EQ(history.GetCount(), 1);
  p = At(40);
  trim->OnLButtonDown(0, &p);  // a press without a move files nothing
  trim->OnLButtonUp(0, &p);
  EXPECT_EQ(history.GetCount(), 1);

  velocity->OnKeyDown(VK_OEM_6, 1, 0);
  strip->typed = "-100";
  velocity->OnKeyDown(VK_RETURN, 1, 0);
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), -100);
  EXPECT_EQ(history.GetCount(), 3);
  strip->typed = "3.5";
  EXPECT_TRUE(trim->EditValue());
  EXPECT_EQ(history.GetCount(), 4);
  const double typed = track->GetStrip().GetTrim();

  ASSERT_TRUE(history.Undo());
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), dragged);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), 4);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), 0);
  ASSERT_TRUE(history.Undo());
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), 0.5);
  trim->UpdateFromModel();
  EXPECT_DOUBLE_EQ(trim->GetValue(), 0.5);
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  EXPECT_DOUBLE_EQ(track->GetStrip().GetTrim(), typed);
  EXPECT_EQ(track->GetStrip().GetVelocityOffset(), -100);
}

}  // namespace
}  // namespace controltest

// The track pane's strips in the program's own track view: a project's MIDI tracks and two audio
// tracks come up with their controls; the frame's detail
// level 0 hides trim, sends and the MIDI sound fields; arming the audio track counts it in the
// pane and switches its meter; "Au&fnahmepegel zeigen" changes only the clicked strip.
#include <gtest/gtest.h>

#include <string>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/zarvost/tests/project_fixture.h"
#include "core/track.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvmiditrackstrip.h"
#include "views/trackview/trackview.h"
#include "views/trackview/trackviewfactory.h"

namespace {

class TrackStripsTest : public ZarvostProjectTest {};

TEST_F(TrackStripsTest, TheTrackPaneShowsAudioAndMidiStripsByDetailLevel) {
  ASSERT_NE(OpenFrame(), nullptr);
  const std::string path = WriteTrackFile(root_ / "two.mid", 2);
  auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE));
  ASSERT_NE(doc, nullptr);
  kv::ui::testing::PumpMessages();
  auto* view = dynamic_cast<CTrackViewFrame*>(GetTrackViewFactory().LookupView(doc));
  ASSERT_NE(view, nullptr);
  CTrackView* pane = view->GetTrackView();
  ASSERT_NE(pane, nullptr);
  view->SetWindowPos(nullptr, 0, 0, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  // Two audio tracks beside the file's MIDI tracks; the pane builds its strips anew.
  for (int index : {2, 3}) CTrack::Create(doc->GetSeq(), index, -1);
  doc->RebuildTrackMap();
  pane->Rebuild();
  kv::ui::testing::PumpMessages();

  CTVMidiTrackStrip* midi = nullptr;
  std::vector<CTVAudioTrackStrip*> audio;
  for (int row = 0; row < 8; ++row) {
    CTVTrackStrip* strip = pane->TrackStrip(row);
    if (auto* a = dynamic_cast<CTVAudioTrackStrip*>(strip)) audio.push_back(a);
    if (auto* m = dynamic_cast<CTVMidiTrackStrip*>(strip); m != nullptr && midi == nullptr) midi = m;
  }
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(audio.size(), 2u);
  CTVAudioTrackStrip* first = audio[0];
  ASSERT_NE(first->GetSafeHwnd(), nullptr);
  ASSERT_NE(first->GetVolumeControl(), nullptr) << "the create handler made the controls";
  ASSERT_NE(midi->GetVolumeControl(), nullptr);
  EXPECT_NE(midi->GetPatchControl(), nullptr);
  // The two strips made tall enough for all their rows, laid out again at the frame's level.
  const auto relayout = [&] {
    const SIZE tall{600, 120};
    for (CTVTrackStrip* strip : {static_cast<CTVTrackStrip*>(first), static_cast<CTVTrackStrip*>(midi)}) {
      strip->SetSize(&tall, kSizeUser);
      strip->SetStripRect(tall.cx, tall.cy);
      strip->LayoutControls();
    }
  };

  // Level 1: every control; level 0 (the frame's previous layout): the main ones.
  view->SetLayoutTab(1);
  relayout();
  EXPECT_TRUE(first->GetTrimControl()->IsVisible());
  EXPECT_TRUE(midi->GetChannelControl()->IsVisible());
  view->SendMessage(WM_COMMAND, CTrackViewFrame::kIdPrevLayout);
  ASSERT_EQ(view->GetDetailLevel(), 0);
  relayout();
  EXPECT_TRUE(first->GetVolumeControl()->IsVisible());
  EXPECT_TRUE(first->GetEffectBin().IsVisible());
  EXPECT_FALSE(first->GetTrimControl()->IsVisible());
  for (CTVControl* send : first->GetSendControls()) EXPECT_FALSE(send->IsVisible());
  EXPECT_TRUE(midi->GetPortControl().IsVisible());
  EXPECT_FALSE(midi->GetChannelControl()->IsVisible());
  EXPECT_FALSE(midi->GetChorusControl()->IsVisible());

  // Arming: the pane counts the strip, disarming lets it go.
  const int armed = pane->GetArmedCount();
  first->SetRecordArmed(TRUE, TRUE);
  EXPECT_TRUE(first->IsRegisteredForInputMetering());
  EXPECT_EQ(pane->GetArmedCount(), armed + 1);
  first->SetRecordArmed(FALSE, TRUE);
  EXPECT_FALSE(first->IsRegisteredForInputMetering());
  EXPECT_EQ(pane->GetArmedCount(), armed);

  // The record level of the clicked strip only.
  ASSERT_TRUE(first->IsInputMeterShown());
  ASSERT_TRUE(audio[1]->IsInputMeterShown());
  EXPECT_TRUE(first->OnStripMenuCommand(CTVAudioTrackStrip::kCmdShowRecordMeter, 0, 0));
  EXPECT_FALSE(first->IsInputMeterShown());
  EXPECT_TRUE(audio[1]->IsInputMeterShown());
  EXPECT_TRUE(pane->m_bInputMeters) << "another strip still shows its record level";

  doc->OnCloseDocument();
  kv::ui::testing::PumpMessages();
}

}  // namespace

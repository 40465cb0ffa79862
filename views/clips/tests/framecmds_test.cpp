// The track view frame's tool, envelope and display commands, sent to the frame as the menus and
// keys send them.
#include <gtest/gtest.h>

#include "edit/tools/waveopen.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/undohistory.h"
#include "automation/guids.h"
#include "clipspane_fixture.h"
#include "app/selection/envelopemanager.h"

namespace {

class FrameCommandsTest : public ClipEditPreviewTest {
 protected:
  void TearDown() override {
    g_bAutoCrossfade = FALSE;
    ClipEditPreviewTest::TearDown();
  }
  void Command(UINT id) { frame->SendMessage(WM_COMMAND, id, 0); }
  CTestCmdUI Update(UINT id) {
    CTestCmdUI ui;
    ui.m_nID = id;
    frame->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
    return ui;
  }
  // A hidden envelope stream of the track aimed at the parameter in the chain, with one shape.
  CStream* Envelope(int key, const GUID& param, ULONG number, const GUID& chain) {
    CStream* s = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    // The first shape aims a stream at its track; the chain is set after it.
    CEvent shape = kvtest::ShapeEvent(seq->GetTimeConverter(), Seconds(0), Seconds(1), 0.5, 0.5, 0);
    EXPECT_TRUE(s->InsertEventAt(0, &shape));
    EXPECT_EQ(s->SetEnvelopeTarget(&chain, key, &GUID_NULL, &param, number, &CATEGORY_MIXER, &GUID_NULL, FALSE), S_OK);
    s->SetShown(0);
    return s;
  }
  ServerConnections connections;
};

TEST_F(FrameCommandsTest, AuxSendEnvelopesShowVolumeAndPanOnlyWhereTheirChainIsTheAuxSends) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* trackVolume = Envelope(0, kv::param::kGainA, 0xFFFFFFFF, CONTAINER_TRACK);
  CStream* sendVolume = Envelope(0, kv::param::kGainA, 0xFFFFFFFF, CONTAINER_AUX);
  CStream* sendPan = Envelope(1, kv::param::kPanA, 0xFFFFFFFF, CONTAINER_AUX);
  CStream* trackPan = Envelope(1, kv::param::kPanA, 0xFFFFFFFF, CONTAINER_TRACK);
  Command(33557);
  EXPECT_EQ(trackVolume->GetShown(), 0);
  EXPECT_EQ(trackPan->GetShown(), 0);
  EXPECT_NE(sendVolume->GetShown(), 0);
  EXPECT_NE(sendPan->GetShown(), 0);
  // The volume command shows volume in every chain, pan nowhere new; hiding all hides them all.
  Command(33556);
  EXPECT_NE(trackVolume->GetShown(), 0);
  EXPECT_EQ(trackPan->GetShown(), 0);
  Command(33516);
  for (CStream* s : {trackVolume, sendVolume, sendPan, trackPan}) EXPECT_EQ(s->GetShown(), 0);
  Command(33515);
  for (CStream* s : {trackVolume, sendVolume, sendPan, trackPan}) EXPECT_NE(s->GetShown(), 0);
}

TEST_F(FrameCommandsTest, ThePanCommandShowsTheCurrentTracksPanEnvelopeWithEventsAndRecordsNothing) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  doc->SetCurrentTrack(0, FALSE);
  CStream* pan = Envelope(0, kv::param::kMidiController, 10, CONTAINER_TRACK);
  const int steps = doc->GetUndoHistory().GetCount();
  Command(33215);
  EXPECT_NE(pan->GetShown(), 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
  EXPECT_TRUE(Update(33214).m_bEnabled);
}

TEST_F(FrameCommandsTest, FormatsSwitchesAndToolsFollowTheirCommands) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CXTimeRulerView* ruler = pane->GetRuler();
  struct Case {
    UINT id;
    int format;
  };
  for (const Case& c : {Case{32831, 0}, Case{32832, 2}, Case{32833, 1}}) {
    Command(c.id);
    EXPECT_EQ(ruler->m_nDisplayFormat, c.format) << c.id;
    for (UINT other : {32831u, 32832u, 32833u}) EXPECT_EQ(Update(other).m_bRadio != FALSE, other == c.id) << c.id << " " << other;
  }
  // Automatic crossfade and linear envelopes invert, their items checked while on.
  for (int round = 0; round < 2; ++round) {
    const BOOL crossfade = g_bAutoCrossfade, linear = doc->GetLinearTrackEnvelopes();
    Command(33487);
    Command(33653);
    EXPECT_NE(g_bAutoCrossfade, crossfade);
    EXPECT_NE(doc->GetLinearTrackEnvelopes(), linear);
    EXPECT_EQ(Update(33487).m_nCheck != 0, g_bAutoCrossfade != FALSE);
    EXPECT_EQ(Update(33653).m_nCheck != 0, doc->GetLinearTrackEnvelopes() != FALSE);
  }
  // Scrub twice is back to the selection tools; the zoom command toggles with its check.
  Command(32812);
  EXPECT_TRUE(pane->GetTool(CMouseTool::kScrub)->IsActive());
  Command(32812);
  EXPECT_FALSE(pane->GetTool(CMouseTool::kScrub)->IsActive());
  EXPECT_NE(Update(32810).m_nCheck, 0);
  Command(33119);
  EXPECT_TRUE(pane->GetTool(CMouseTool::kZoom)->IsActive());
  EXPECT_NE(Update(33119).m_nCheck, 0);
  Command(33119);
  EXPECT_EQ(Update(33119).m_nCheck, 0);
}

TEST_F(FrameCommandsTest, GridPropertiesSwitchSnappingOnOnlyWithOk) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CSnapGrid& grid = pane->GetRuler()->GetSnapGrid();
  for (int button : {IDCANCEL, IDOK}) {
    grid.m_bOn = FALSE;
    kvtest::ModalScript script({[button](HWND d) { kvtest::ClickControl(d, button); }});
    Command(33155);
    EXPECT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(grid.m_bOn != FALSE, button == IDOK) << button;
  }
}

}  // namespace

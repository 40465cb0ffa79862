// The track pane's edits of the track list over the real automation server: insert, delete,
// move and hide tracks, the properties dialog and the port names; and the Delete key's removal
// of the selected range's events.
#include <algorithm>
#include <vector>

#include "app/document/tests/server_doc.h"
#include "app/shell/transportflags.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "core/event.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/trackstrip.h"
#include "platform/ui/testing.h"
#include "trackpane_fixture.h"
#include "midi/midiports.h"
#include "views/trackview/trackpropsdlg.h"
#include "views/trackview/tracktypedlg.h"

namespace {

// A project sequence over the real server from the start, as the engine makes it.
CSeq* ServerSeq(CSeq*) {
  CSeq* seq = CSeq::Create(nullptr);
  if (seq == nullptr) return nullptr;
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  kvtest::AttachServer(seq);
  if (seq->m_pAudBridge == nullptr) seq->m_pAudBridge = new CSeqAudBridge(seq);
  return seq;
}

class TrackEditsTest : public TrackPaneTest {
 protected:
  void SetUp() override {
    TrackPaneTest::SetUp();
    CKorvantaDoc::InstallSeqMaker(&ServerSeq);
  }
  void TearDown() override {
    CTrackView::InstallPropertiesPrompt(nullptr);
    CTrackView::InstallTypePrompt(nullptr);
    g_bPlaying = FALSE;
    TrackPaneTest::TearDown();
  }
  // `count` named tracks "t0".. over the server.
  void OpenNamed(int count, int audio = 0) {
    ASSERT_NO_FATAL_FAILURE(Open(count, audio));
    for (int i = 0; i < count; ++i) seq->GetTrack(i)->SetName(("t" + std::to_string(i)).c_str());
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    doc->RebuildTrackMap();
    for (const auto& [index, track] : doc->GetTrackMap()) out.push_back(std::to_string(index) + ":" + track->GetName());
    return out;
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  // A clip on a track holding a beat-long note at each tick.
  void AddNotes(int trackIndex, const std::vector<TIME>& ticks) {
    CStream* clip = CStream::Create(seq->GetTrack(trackIndex), 8, CStream::kClipStream);
    ASSERT_NE(clip, nullptr);
    clip->SetStart(CXTime(seq->GetTimeConverter(), 0));
    clip->SetLength(CXTime(seq->GetTimeConverter(), 7680));
    for (TIME tick : ticks) {
      CEvent note(CEvent::kNote);
      note.SetDataByte(0, 60);
      note.SetNoteVel(100);
      note.SetDuration(240);
      note.SetXTime(tick);
      ASSERT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &note));
    }
  }
  // The ticks of the notes a track's clips sound: those inside their clip's window, in order.
  std::vector<TIME> Sounding(int trackIndex) {
    std::vector<TIME> out;
    CTrack* track = seq->GetTrack(trackIndex);
    for (int c = 0; c < track->GetStreams()->GetCount(); ++c) {
      CStream* clip = track->GetStreams()->GetItem(c);
      const LONGLONG from = clip->GetOffsetStart().GetUTicks(), to = clip->GetEnd().GetUTicks();
      for (int i = 0; i < clip->GetEventCount(); ++i) {
        LONGLONG at = 0;
        CEvent* event = clip->GetEventAtUTicks(i, &at);
        if (event != nullptr && event->GetKind() == CEvent::kNote && at >= from && at < to) out.push_back(at / 65536);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(TrackEditsTest, DeletingTwoTracksClosesTheGapsInOneUndoableStep) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(5));
  selection->SelectTrack(1, TRUE);
  selection->SelectTrack(3, TRUE);
  doc->SetCurrentTrack(1, FALSE);
  pane->DeleteTracks();
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:t2", "2:t4"}));
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Spur löschen");
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:t1", "2:t2", "3:t3", "4:t4"}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:t2", "2:t4"}));
}

TEST_F(TrackEditsTest, AHiddenSelectedTrackSurvivesAndPlayingOnlyBeeps) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(4));
  doc->SetCurrentTrack(0, FALSE);
  selection->SelectTrack(2, TRUE);
  ASSERT_EQ(states->SetShown(0, 2, FALSE, doc), S_OK);
  selection->SelectTrack(2, TRUE);
  pane->DeleteTracks();
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t1", "1:t2", "2:t3"}));
  g_bPlaying = TRUE;
  const int beeps = kv::ui::testing::BeepCount();
  pane->DeleteTracks();
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_EQ(Names().size(), 3u);
}

TEST_F(TrackEditsTest, InsertsTakeTheNextIndexAndTheFirstAudioTrackSwitchesTheClock) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(2));
  ASSERT_EQ(seq->GetClock(), CSeq::kClockInternal);
  pane->InsertMidiTrack();
  ASSERT_NE(seq->GetTrack(2), nullptr);
  EXPECT_EQ(seq->GetTrack(2)->GetPort(), 0);
  EXPECT_EQ(History().GetAt(History().GetCount() - 1)->GetName(), "MIDI-Spur einfügen");
  EXPECT_EQ(seq->GetClock(), CSeq::kClockInternal);
  pane->InsertAudioTrack();
  ASSERT_NE(seq->GetTrack(3), nullptr);
  EXPECT_TRUE(seq->GetTrack(3)->IsAudio());
  EXPECT_EQ(seq->GetClock(), CSeq::kClockAudio);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetCurrentTrack(), 3);
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2, 3}));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(seq->GetTrack(3), nullptr);
}

// The strip menu's inserts open the strip's own index, its track moving down, as one step each.
TEST_F(TrackEditsTest, TheStripMenuInsertsAtTheStripsIndex) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(3));
  ASSERT_TRUE(pane->TrackStrip(1)->OnStripMenuCommand(33446, 0, 0));
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:", "2:t1", "3:t2"}));
  EXPECT_FALSE(seq->GetTrack(1)->IsAudio());
  EXPECT_EQ(seq->GetTrack(1)->GetPort(), 0);
  EXPECT_EQ(doc->GetCurrentTrack(), 1);
  EXPECT_EQ(History().GetAt(History().GetCount() - 1)->GetName(), "MIDI-Spur einfügen");
  ASSERT_TRUE(pane->TrackStrip(3)->OnStripMenuCommand(33445, 0, 0));
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:", "2:t1", "3:", "4:t2"}));
  EXPECT_TRUE(seq->GetTrack(3)->IsAudio());
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(History().Undo());
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:t1", "2:t2"}));

  // A strip outside a track pane inserts nothing, and its "," selects nothing but is handled.
  CTVMidiTrackStrip loose(nullptr, seq->GetTrack(0), 0, doc);
  EXPECT_TRUE(loose.OnStripMenuCommand(33446, 0, 0));
  EXPECT_TRUE(loose.OnStripKeyDown(VK_OEM_COMMA, 1, 0));
  EXPECT_EQ(Names().size(), 3u);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(TrackEditsTest, ARefusedInsertLeavesTheClockAndTheHistory) {
  CKorvantaDoc::InstallSeqMaker(&EngineSeq);
  ASSERT_NO_FATAL_FAILURE(Open(1));
  // The stand-in automation of the engine refuses to open a gap.
  pane->InsertAudioTrack();
  EXPECT_EQ(seq->GetTrack(1), nullptr);
  EXPECT_EQ(seq->GetClock(), CSeq::kClockInternal);
  EXPECT_EQ(History().GetCount(), 0);
}

TEST_F(TrackEditsTest, TheAudioLimitAndTheReservedIndexInsertNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(8, 8));
  pane->InsertAudioTrack();
  EXPECT_EQ(seq->GetTrack(8), nullptr);
  EXPECT_EQ(seq->GetClock(), CSeq::kClockInternal);
  CTrack::Create(seq, 2046, 0);
  doc->RebuildTrackMap();
  const std::size_t tracks = doc->GetTrackMap().size();
  pane->InsertMidiTrack();
  EXPECT_EQ(doc->GetTrackMap().size(), tracks);
  EXPECT_EQ(History().GetCount(), 0);
}

TEST_F(TrackEditsTest, InsertWithoutTracksAsksForTheType) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(0));
  doc->SetCurrentTrack(-1, FALSE);
  CTrackView::InstallTypePrompt([](int*) { return FALSE; });
  pane->InsertTrack();
  EXPECT_TRUE(doc->GetTrackMap().empty());
  CTrackView::InstallTypePrompt([](int* type) { return *type == 0 ? TRUE : FALSE; });  // OK at once
  pane->InsertTrack();
  ASSERT_NE(seq->GetTrack(0), nullptr);
  EXPECT_TRUE(seq->GetTrack(0)->IsAudio());
}

TEST_F(TrackEditsTest, TheTypeDialogPreselectsAudio) {
  CInsertTrackTypeDlg dialog(nullptr);
  ASSERT_TRUE(dialog.Create(CInsertTrackTypeDlg::kTemplateId, nullptr));
  CString caption;
  dialog.GetWindowText(caption);
  EXPECT_STREQ(caption, "Spurtyp wählen");
  EXPECT_EQ(dialog.IsDlgButtonChecked(CInsertTrackTypeDlg::kAudioId), BST_CHECKED);
  dialog.CheckRadioButton(CInsertTrackTypeDlg::kAudioId, CInsertTrackTypeDlg::kMidiId, CInsertTrackTypeDlg::kMidiId);
  dialog.OnOK();
  EXPECT_EQ(dialog.m_nType, 1);
}

TEST_F(TrackEditsTest, MovingTrackZeroToThreeReordersTheStripsAndUndoPutsThemBack) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(5));
  pane->MoveTrack(0, 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t1", "1:t2", "2:t3", "3:t0", "4:t4"}));
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Strip(3)->GetTrackIndex(), 3);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t0", "1:t1", "2:t2", "3:t3", "4:t4"}));
  pane->MoveTrack(3, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"0:t3", "1:t0", "2:t1", "3:t2", "4:t4"}));
}

TEST_F(TrackEditsTest, HidingTakesTheSelectedAndCurrentTracksAsOneViewStep) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(4));
  doc->SetCurrentTrack(1, FALSE);
  selection->SelectTrack(3, TRUE);
  const int views = states->GetUndoCount();
  pane->HideTracks();
  EXPECT_EQ(states->GetUndoCount(), views + 1);
  EXPECT_EQ(states->GetShownCount(0), 2);
  EXPECT_FALSE(selection->IsTrackSelected(3));
}

// Delete in the pane, with a strip holding the keys that leaves the key to the pane, as an
// effects bin does when its question keeps the selection box checked.
TEST_F(TrackEditsTest, DeleteRemovesTheSelectedRangesEventsOnlyWhenTheRangeIsEditable) {
  struct Case {
    const char* what;
    TIME from, thru;
    bool drag;
    std::vector<TIME> left;
  };
  const std::vector<TIME> all{0, 960, 1920, 2880};
  const Case cases[] = {
      {"the second and third beat", 960, 2400, false, {0, 2880}},
      {"a range that ends where it starts", 960, 960, false, all},
      {"while a track drag holds the mouse", 960, 2400, true, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Open(2));
    AddNotes(0, all);
    // A note of a track that is not selected lies in the range too.
    AddNotes(1, {960});
    pane->SetActiveStrip(Strip(0));
    selection->SelectTrack(0, TRUE);
    const CXTime from(seq->GetTimeConverter(), c.from), thru(seq->GetTimeConverter(), c.thru);
    selection->SetTimeRange(&from, &thru, FALSE);
    if (c.drag) pane->BeginTrackDrag();
    const int steps = History().GetCount();
    pane->OnKeyDown(VK_DELETE, 1, 0);
    EXPECT_EQ(pane->GetDragMode(), 0);
    EXPECT_EQ(Sounding(0), c.left);
    EXPECT_EQ(Sounding(1), (std::vector<TIME>{960}));
    const bool deleted = c.left != all;
    EXPECT_EQ(History().GetCount(), steps + (deleted ? 1 : 0));
    if (deleted) {
      ASSERT_TRUE(History().Undo());
      EXPECT_EQ(Sounding(0), all);
    }
    doc->SetModifiedFlag(FALSE);
    doc->OnCloseDocument();
    Pump();
  }
}

TEST_F(TrackEditsTest, ThePropertiesApplyAfterOkWithoutAnUndoStepAndTellEveryView) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(2));
  doc->SetCurrentTrack(1, FALSE);
  CTrackView::InstallPropertiesPrompt([](CTrackPropsDlg& dialog) {
    dialog.m_name.m_text = "Bass";
    dialog.m_nBank = 200;
    dialog.m_timeOffset.m_value = 12;
    return TRUE;
  });
  const int steps = History().GetCount();
  ASSERT_TRUE(pane->EditTrackProperties());
  CTrack* track = seq->GetTrack(1);
  EXPECT_STREQ(track->GetName(), "Bass");
  EXPECT_EQ(track->GetStrip().GetBank(), 200);
  EXPECT_EQ(track->GetStrip().GetTimeOffset(), 12);
  EXPECT_EQ(History().GetCount(), steps);
  CTrackView::InstallPropertiesPrompt([](CTrackPropsDlg&) { return FALSE; });
  EXPECT_FALSE(pane->EditTrackProperties());
}

TEST_F(TrackEditsTest, TheDialogReadsBanksAndInputsAndCancelPutsTheTrackBack) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(1));
  CTrack* track = seq->GetTrack(0);
  CXStrip& strip = track->GetStrip();
  strip.SetChannel(2);
  strip.SetBank(5);
  strip.SetPatch(7);
  strip.SetKeyOffset(3);
  CTrackPropsDlg dialog(doc, track, pane, nullptr);
  dialog.m_nPort = 0;
  dialog.m_nChannel = 2;
  dialog.m_nBank = 5;
  dialog.m_nPatch = 7;
  dialog.m_keyOffset.m_value = 3;
  dialog.m_nInputFlags = 0x3;  // two channels
  ASSERT_TRUE(dialog.Create(CTrackPropsDlg::kTemplateId, nullptr));
  EXPECT_EQ(dialog.Input().GetCurSel(), 0);
  struct Case {
    const char* text;
    int bank;
  };
  for (const Case& c : {Case{"200", 200}, Case{"99999", 16383}, Case{"abc", -1}}) {
    dialog.Bank().SetWindowText(c.text);
    EXPECT_EQ(dialog.ReadBank(), c.bank) << c.text;
  }
  dialog.Bank().SetWindowText("200");
  dialog.OnBankEdited();
  EXPECT_EQ(strip.GetBank(), 200);
  dialog.Channel().SetCurSel(5);
  dialog.OnChannelChanged();
  EXPECT_EQ(strip.GetChannel(), 4);
  dialog.OnCancel();
  EXPECT_EQ(strip.GetChannel(), 2);
  EXPECT_EQ(strip.GetBank(), 5);
  EXPECT_EQ(strip.GetPatch(), 7);
  EXPECT_EQ(strip.GetKeyOffset(), 3);
}

// Filling the fields as the dialog opens asks nothing; a key offset typed afterwards reaches the
// track at once.
TEST_F(TrackEditsTest, OpeningTheDialogRefusesNoFieldAndATypedKeyOffsetAppliesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(1));
  kvtest::RecordingService service;
  CTrack* track = seq->GetTrack(0);
  CTrackPropsDlg dialog(doc, track, pane, nullptr);
  dialog.m_keyOffset.m_value = 2;
  dialog.m_timeOffset.m_value = -5;
  ASSERT_TRUE(dialog.Create(CTrackPropsDlg::kTemplateId, nullptr));
  EXPECT_TRUE(service.texts.empty()) << service.texts.front();
  EXPECT_EQ(track->GetStrip().GetKeyOffset(), 2) << "the track carries the key shown";
  dialog.SetDlgItemText(CTrackPropsDlg::kKeyId, "7");
  EXPECT_EQ(track->GetStrip().GetKeyOffset(), 7);
  EXPECT_TRUE(service.texts.empty());
  dialog.OnCancel();
  EXPECT_EQ(track->GetStrip().GetKeyOffset(), 2);
}

TEST_F(TrackEditsTest, OkWithTwoInputChannelsStoresNoInput) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(1));
  CTrackPropsDlg dialog(doc, seq->GetTrack(0), pane, nullptr);
  dialog.m_nInputFlags = 0x5;
  dialog.m_nInput = 2;
  ASSERT_TRUE(dialog.Create(CTrackPropsDlg::kTemplateId, nullptr));
  dialog.OnOK();
  EXPECT_EQ(dialog.m_nInput, -1);
  EXPECT_EQ(dialog.m_nInputFlags, 0);
}

TEST_F(TrackEditsTest, AnAudioTrackOffersNoMidiSettings) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(1, 1));
  CTrackPropsDlg dialog(doc, seq->GetTrack(0), pane, nullptr);
  dialog.m_nPort = -1;
  ASSERT_TRUE(dialog.Create(CTrackPropsDlg::kTemplateId, nullptr));
  for (int id : {CTrackPropsDlg::kChannelId, CTrackPropsDlg::kMethodId, CTrackPropsDlg::kBankId,
                 CTrackPropsDlg::kPatchId, CTrackPropsDlg::kKeyId, CTrackPropsDlg::kTimeId, CTrackPropsDlg::kBrowseId})
    EXPECT_FALSE(dialog.GetDlgItem(id)->IsWindowEnabled()) << id;
  EXPECT_TRUE(dialog.GetDlgItem(CTrackPropsDlg::kInputId)->IsWindowEnabled());
}

TEST_F(TrackEditsTest, APortBeyondTheOutputsIsListedByItsNumber) {
  ASSERT_NO_FATAL_FAILURE(OpenNamed(1));
  const int ports = CSeqPorts(seq).GetCount();
  CTrackPropsDlg dialog(doc, seq->GetTrack(0), pane, nullptr);
  dialog.m_nPort = ports + 3;
  ASSERT_TRUE(dialog.Create(CTrackPropsDlg::kTemplateId, nullptr));
  EXPECT_EQ(dialog.Output().GetCount(), ports + 1);
  EXPECT_EQ(dialog.Output().GetCurSel(), ports);
  CString text;
  pane->FormatPortName(ports + 3, 0, text);
  EXPECT_EQ(text, CString((std::to_string(ports + 4) + "-").c_str()));
}

}  // namespace

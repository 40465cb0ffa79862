#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/framework/activeseq.h"
#include "app/selection/tests/selection_fixture.h"
#include "base/ui/uiservices.h"
#include "core/trackstrip.h"
#include "edit/dialogs/trackportdlg.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/script/kal.h"
#include "core/audiobus.h"
#include "core/seqhost.h"
#include "platform/ui/recorder.h"
#include "ui_test_util.h"

namespace {

constexpr int kNoPort = kv::trackcmd::kNoPort;

// A sequence with three output ports (soft-synth outputs) and `buses` audio outputs.
class TrackPortDlgTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    kv::app::InstallUiServices();
    savedBuses = kv::midi::g_virtualMainCount.load();
    kv::midi::g_virtualMainCount = 3;
    const GUID none{};
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) seq->GetSoftSynthOutputs().InsertAt(i, new CMidiOutSoftware(names[i], nullptr, none));
    SetActiveSeq(seq);
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    kv::midi::g_virtualMainCount = savedBuses;
    kv::script::InstallEchoHook(nullptr);
    SelectionTest::TearDown();
  }

  static std::vector<std::string> Entries(HWND dialog, int id) {
    std::vector<std::string> out;
    const int count = static_cast<int>(::SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[128] = {};
      ::SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }

  int savedBuses = -1;
};

TEST_F(TrackPortDlgTest, TheChoicesBecomePortsAndAnUnchosenOrDisabledListStaysNoChoice) {
  struct Row {
    BOOL audioEnabled, midiEnabled;
    int audioPick, midiPick;  // -1: nothing picked
    int audioPort, midiPort;
  };
  const Row rows[] = {
      {TRUE, TRUE, 2, 0, -3, 0},
      {TRUE, TRUE, 0, 2, -1, 2},
      {TRUE, TRUE, -1, 1, kNoPort, 1},
      {TRUE, TRUE, 1, -1, -2, kNoPort},
      {FALSE, TRUE, -1, 0, kNoPort, 0},
      {TRUE, FALSE, 2, -1, -3, kNoPort},
  };
  for (const Row& row : rows) {
    int audioPort = 12345, midiPort = 12345;
    bool audioEnabled = false, midiEnabled = false;
    int audioSel = 99, midiSel = 99;
    std::string caption;
    kvtest::ModalScript script({[&](HWND dialog) {
      char text[64] = {};
      ::GetWindowTextA(dialog, text, sizeof text);
      caption = text;
      audioEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, CTrackPortDlg::kAudioListId)) != FALSE;
      midiEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, CTrackPortDlg::kMidiListId)) != FALSE;
      // Nothing is chosen when the dialog opens.
      audioSel = static_cast<int>(::SendDlgItemMessageA(dialog, CTrackPortDlg::kAudioListId, CB_GETCURSEL, 0, 0));
      midiSel = static_cast<int>(::SendDlgItemMessageA(dialog, CTrackPortDlg::kMidiListId, CB_GETCURSEL, 0, 0));
      if (row.audioPick >= 0)
        ::SendDlgItemMessageA(dialog, CTrackPortDlg::kAudioListId, CB_SETCURSEL, static_cast<WPARAM>(row.audioPick), 0);
      if (row.midiPick >= 0)
        ::SendDlgItemMessageA(dialog, CTrackPortDlg::kMidiListId, CB_SETCURSEL, static_cast<WPARAM>(row.midiPick), 0);
      kvtest::ClickControl(dialog, IDOK);
    }});
    CTrackPortDlg dialog(&audioPort, &midiPort, row.audioEnabled, row.midiEnabled);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(caption, "Spurausgänge");
    EXPECT_EQ(audioEnabled, row.audioEnabled != FALSE);
    EXPECT_EQ(midiEnabled, row.midiEnabled != FALSE);
    EXPECT_EQ(audioSel, -1);
    EXPECT_EQ(midiSel, -1);
    EXPECT_EQ(audioPort, row.audioPort) << row.audioPick << " " << row.midiPick;
    EXPECT_EQ(midiPort, row.midiPort) << row.audioPick << " " << row.midiPick;
  }
}

TEST_F(TrackPortDlgTest, TheListsHoldTheAudioOutputsAndTheNumberedOutputPorts) {
  std::vector<std::string> audio, midi;
  kvtest::ModalScript script({[&](HWND dialog) {
                                audio = Entries(dialog, CTrackPortDlg::kAudioListId);
                                midi = Entries(dialog, CTrackPortDlg::kMidiListId);
                                kvtest::ClickControl(dialog, IDCANCEL);
                              },
                              [&](HWND dialog) {
                                audio = Entries(dialog, CTrackPortDlg::kAudioListId);
                                kvtest::ClickControl(dialog, IDCANCEL);
                              }});
  int audioPort = 7, midiPort = 7;
  {
    CTrackPortDlg dialog(&audioPort, &midiPort, TRUE, TRUE);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(audio.size(), 3u);
  const std::vector<std::string> numbered{"1-Alpha", "2-Beta", "3-Gamma"};
  EXPECT_EQ(midi, numbered);
  EXPECT_EQ(audioPort, 7);  // Cancel stores nothing
  EXPECT_EQ(midiPort, 7);

  kv::midi::g_virtualMainCount = 0;
  CTrackPortDlg noOutputs(&audioPort, &midiPort, TRUE, TRUE);
  EXPECT_EQ(noOutputs.DoModal(), IDCANCEL);
  EXPECT_EQ(script.StepsRun(), 2);
  EXPECT_TRUE(audio.empty());
}

TEST_F(TrackPortDlgTest, AnItemIsItsPictureThenTheKindPrefixAndTheEntry) {
  RegisterTrackPortBitmaps();
  HBITMAP midiPicture = ::LoadBitmapA(nullptr, "DESTMIDI");
  HBITMAP audioPicture = ::LoadBitmapA(nullptr, "DESTAUDIO");
  ASSERT_NE(midiPicture, nullptr);
  ASSERT_NE(audioPicture, nullptr);
  BITMAP midiInfo{}, audioInfo{};
  ::GetObjectA(midiPicture, sizeof midiInfo, &midiInfo);
  ::GetObjectA(audioPicture, sizeof audioInfo, &audioInfo);
  ::DeleteObject(midiPicture);
  ::DeleteObject(audioPicture);

  std::vector<std::string> midiLines, audioLines, emptyLines, selectedLines;
  UINT measured = 0;
  kvtest::ModalScript script({[&](HWND dialog) {
    auto draw = [&](int id, int item, UINT state) {
      kv::ui::CRecordingDC dc(200, 60);
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_COMBOBOX;
      dis.CtlID = static_cast<UINT>(id);
      dis.itemID = static_cast<UINT>(item);
      dis.itemState = state;
      dis.hwndItem = ::GetDlgItem(dialog, id);
      dis.hDC = dc.GetSafeHdc();
      dis.rcItem = RECT{10, 20, 190, 36};
      ::SendMessageA(dialog, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&dis));
      return dc.Recorder().Lines({"BitBlt", "TextOut", "DrawFocusRect", "FillSolidRect"});
    };
    midiLines = draw(CTrackPortDlg::kMidiListId, 1, 0);
    audioLines = draw(CTrackPortDlg::kAudioListId, 0, ODS_FOCUS);
    emptyLines = draw(CTrackPortDlg::kMidiListId, -1, ODS_FOCUS);
    selectedLines = draw(CTrackPortDlg::kMidiListId, 0, ODS_SELECTED);
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_COMBOBOX;
    mis.CtlID = CTrackPortDlg::kMidiListId;
    ::SendMessageA(dialog, WM_MEASUREITEM, CTrackPortDlg::kMidiListId, reinterpret_cast<LPARAM>(&mis));
    measured = mis.itemHeight;
    kvtest::ClickControl(dialog, IDCANCEL);
  }});
  int audioPort = 0, midiPort = 0;
  CTrackPortDlg dialog(&audioPort, &midiPort, TRUE, TRUE);
  dialog.DoModal();
  ASSERT_EQ(script.StepsRun(), 1);

  auto blit = [](const BITMAP& b) {
    return "BitBlt(12,21," + std::to_string(b.bmWidth) + "," + std::to_string(b.bmHeight) + ",0,0," +
           std::to_string(SRCCOPY) + ")";
  };
  const std::string textX = std::to_string(10 + 2 + midiInfo.bmWidth + 2);
  ASSERT_EQ(midiLines.size(), 3u);
  EXPECT_EQ(midiLines[1], blit(midiInfo));
  EXPECT_EQ(midiLines[2], "TextOut(" + textX + ",20,\"<MIDI> 2-Beta\")");
  ASSERT_EQ(audioLines.size(), 4u);
  EXPECT_EQ(audioLines[1], blit(audioInfo));
  EXPECT_EQ(audioLines[2].rfind("TextOut(" + std::to_string(10 + 2 + audioInfo.bmWidth + 2) + ",20,\"<Audio> ", 0), 0u)
      << audioLines[2];
  EXPECT_EQ(audioLines[3], "DrawFocusRect(10,20,190,36)");
  // The empty edit field gets the focus rectangle only.
  EXPECT_EQ(emptyLines, std::vector<std::string>{"DrawFocusRect(10,20,190,36)"});
  // A selected item is filled in the highlight colour, another in the window colour.
  ASSERT_FALSE(selectedLines.empty());
  ASSERT_FALSE(midiLines.empty());
  EXPECT_NE(selectedLines[0], midiLines[0]);
  EXPECT_GE(measured, static_cast<UINT>(std::max(midiInfo.bmHeight, audioInfo.bmHeight) + 2));
}

TEST_F(TrackPortDlgTest, ThePortCommandRunsTheDialogAndLeavesTheUnchosenKindAlone) {
  track->SetPort(1);
  CTrack* audio = CTrack::Create(seq, 1, 0);
  audio->SetPort(-2);
  doc->RebuildTrackMap();
  auto holder = std::make_unique<CDocSelection>(doc.get());
  doc->holder = holder.get();
  std::vector<std::string> echoed;
  kv::script::InstallEchoHook([&](const std::string& s) { echoed.push_back(s); });
  CTrkEvtSelection& sel = *holder->GetSelection();
  sel.SelectTrack(0, TRUE);
  sel.SelectTrack(1, TRUE);
  kvtest::ModalScript script({[&](HWND dialog) {
    ::SendDlgItemMessageA(dialog, CTrackPortDlg::kMidiListId, CB_SETCURSEL, 0, 0);
    kvtest::ClickControl(dialog, IDOK);
  }});
  CCmdTrackPort command(-1);
  EXPECT_TRUE(command.RunInteractive(&sel));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetPort(), 0);
  EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetPort(), -2);
  EXPECT_EQ(echoed, (std::vector<std::string>{"(TrackPort 2147483647 -1)", "(TrackPort 0 -1)"}));
  doc->holder = nullptr;
}

}  // namespace

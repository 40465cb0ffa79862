#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/undo/command.h"
#include "core/metronome.h"
#include "core/midiecho.h"
#include "core/seqsettings.h"
#include "app/dialogs/singlepropdlg.h"
#include "edit/filter/eventfilter.h"
#include "edit/kal/kalcommands.h"
#include "edit/kal/kalwords.h"
#include "edit/kal/tests/kal_fixture.h"
#include "edit/script/kal.h"
#include "core/midioutdev.h"
#include "ui_test_util.h"

namespace {

// What a command word handed on: its word, the items, the selection's range and filter flag.
struct Call {
  std::string word;
  std::vector<std::string> items;
  LONGLONG from = 0;
  LONGLONG thru = 0;
  bool filter = false;
};

class RecordingCommand : public CCommand {
 public:
  RecordingCommand(std::string word, std::vector<Call>* calls) : m_word(std::move(word)), m_calls(calls) {}
  UINT GetCommandId() override { return 1; }
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void*) override {
    const auto* items = static_cast<const kv::script::KalItem*>(argv);
    Call call;
    call.word = m_word;
    for (int i = 1; i < argc; ++i) call.items.push_back(items[i].text);
    auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
    CXTime t;
    call.from = sel->GetStartTime(t).GetUTicks() / 65536;
    call.thru = sel->GetEndTime(t).GetUTicks() / 65536;
    call.filter = sel->IsFilterActive() != FALSE;
    m_calls->push_back(call);
    return {};
  }

 private:
  std::string m_word;
  std::vector<Call>* m_calls;
};

class KalWordsTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    KalTest::SetUp();
    kv::kal::InstallCommandFactory(
        [this](const std::string& word, CKorvantaDoc*) -> CUndoAction* { return new RecordingCommand(word, &calls); });
  }
  void TearDown() override {
    kv::kal::InstallCommandFactory(nullptr);
    kv::kal::InstallClipboardProbe(nullptr);
    kv::kal::InstallMidiOutputs(nullptr);
    KalTest::TearDown();
  }
  std::vector<Call> calls;
};

TEST_F(KalWordsTest, OlderQuantizeSetsTheRangeRunsFilteredAndClearsTheFlag) {
  EXPECT_EQ(Run("(EditQuantize 0 3840 1 5 (+ 1 2))"), "0 ");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].word, "EditQuantize40");
  EXPECT_EQ(calls[0].items, (std::vector<std::string>{"5", "(+ 1 2)"}));
  EXPECT_EQ(calls[0].from, 0);
  EXPECT_EQ(calls[0].thru, 3840);
  EXPECT_TRUE(calls[0].filter);
  EXPECT_FALSE(Sel().IsFilterActive());
  EXPECT_EQ(ErrorOf("(EditSlide 0 960)"), kv::kal::kErrArgCount);
  // An error in a later argument still leaves the flag off.
  Run("(EditLength 0 960 1 (exit))");
  EXPECT_FALSE(Sel().IsFilterActive());
}

TEST_F(KalWordsTest, OlderCopyAndCutPassTheirArgumentsAndCheckTheCount) {
  EXPECT_EQ(ErrorOf("(EditCopy 0 960 0 1 1 1)"), kv::kal::kErrArgCount);
  EXPECT_TRUE(calls.empty());
  Run("(EditCopy 0 960 0 a 1 0 1)");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].word, "EditCopy40");
  EXPECT_EQ(calls[0].items, (std::vector<std::string>{"0", "1", "0", "1"}));
  Run("(EditCut 0 960 1 a 2 3 4 5)");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].word, "EditCut40");
  EXPECT_EQ(calls[1].items, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(KalWordsTest, OlderPasteNeedsClipboardDataAndOrdersItsTenArguments) {
  kv::kal::InstallClipboardProbe([](TIME*) { return false; });
  EXPECT_EQ(Run("(EditPaste 1 2 3 4 5 6 7)"), "NIL");
  EXPECT_TRUE(calls.empty());
  kv::kal::InstallClipboardProbe([](TIME* start) {
    *start = 1920;
    return true;
  });
  Run("(EditPasteToTrack 1 2 3 4 5 6 7 8)");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].word, "EditPaste40");
  EXPECT_EQ(calls[0].items, (std::vector<std::string>{"1", "8", "TRUE", "2", "1920", "FALSE", "4", "5", "6", "7"}));
  Run("(EditPaste 1 2 3 4 5 6 7)");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].items, (std::vector<std::string>{"1", "0", "FALSE", "2", "1920", "FALSE", "4", "5", "6", "7"}));
  EXPECT_EQ(ErrorOf("(EditPasteToTrack 1 2 3 4 5 6 7)"), kv::kal::kErrArgCount);
}

TEST_F(KalWordsTest, CommandWordsOfTheNewFormHandTheirItemsOn) {
  Run("(EditRetrograde40 1 2)");
  Run("(TrackName \"x\" 1)");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].word, "EditRetrograde40");
  EXPECT_EQ(calls[1].items, (std::vector<std::string>{"\"x\"", "1"}));
}

TEST_F(KalWordsTest, ScriptFormErrorsOfTheRealCommandsEndTheRun) {
  kv::kal::InstallCommandFactory(nullptr);
  EXPECT_EQ(ErrorOf("(TrackBank 3 0 9)"), kv::kal::kErrArgCount);
  EXPECT_EQ(ErrorOf("(TrackPatch nothing)"), kv::kal::kErrSyntax);
  EXPECT_EQ(Run("(TrackPatch 5 0)"), "0 ");
  EXPECT_EQ(track->GetStrip().GetPatch(), 5);
}

TEST_F(KalWordsTest, TrackCloneWithArgumentsEndsTheRun) {
  EXPECT_EQ(ErrorOf("(TrackClone 1 1)"), kv::kal::kErrArgCount);
  EXPECT_EQ(seq->GetTrack(1), nullptr);
}

class FakeOut : public CMidiOutDev {
 public:
  BOOL SendShort(DWORD message) override {
    shorts.push_back(message);
    return TRUE;
  }
  BOOL SendLong(const BYTE* bytes, DWORD length) override {
    longs.emplace_back(bytes, bytes + length);
    return TRUE;
  }
  std::vector<DWORD> shorts;
  std::vector<std::vector<BYTE>> longs;
};

TEST_F(KalWordsTest, SendMidiBuildsItsMessages) {
  FakeOut a;
  FakeOut b;
  kv::kal::InstallMidiOutputs([&] { return std::vector<CMidiOutDev*>{&a, &b}; });
  EXPECT_EQ(Run("(sendMIDI 0 0 NOTE 60 100)"), "1 ");
  EXPECT_EQ(a.shorts, std::vector<DWORD>{0x643C90});
  a.shorts.clear();
  Run("(sendMIDI 1 2 WHEEL -8192)");
  EXPECT_EQ(b.shorts, std::vector<DWORD>{0x0000E2});
  b.shorts.clear();
  Run("(sendMIDI 3 0 WHEEL 8191)");
  EXPECT_EQ(b.shorts, std::vector<DWORD>{0x7F7FE0});
  Run("(sendMIDI 0 0 SYSX 0xF0 0x7E 0x7F 0xF7)");
  ASSERT_EQ(a.longs.size(), 1u);
  EXPECT_EQ(a.longs[0], (std::vector<BYTE>{0xF0, 0x7E, 0x7F, 0xF7}));
  EXPECT_EQ(ErrorOf("(sendMIDI 0 0 SYSX 0x7E 0x90 0x7F)"), kv::kal::kErrRange);
  EXPECT_EQ(ErrorOf("(sendMIDI 0 0 NOTE 60)"), kv::kal::kErrArgCount);
  EXPECT_EQ(ErrorOf("(sendMIDI 0 0 99 1)"), kv::kal::kErrRange);
  a.shorts.clear();
  b.shorts.clear();
  Run("(sendMIDI -1 -1 NOTE 60 100)");
  EXPECT_EQ(a.shorts.size(), 16u);
  EXPECT_EQ(b.shorts.size(), 16u);
  EXPECT_EQ(b.shorts[15], 0x643C9Fu);

  kv::kal::KalSettings raw;
  raw.sendMidiRaw = true;
  kv::kal::KalLoadSettings(raw);
  a.longs.clear();
  Run("(sendMIDI 0 0 SYSX 0x90 0x7E)");
  ASSERT_EQ(a.longs.size(), 1u);
  EXPECT_EQ(a.longs[0], (std::vector<BYTE>{0x90, 0x7E}));
}

TEST_F(KalWordsTest, SettingsMetronomeChangesNothingWhenOneArgumentIsRefused) {
  CMetronome& m = seq->m_metronome;
  m.m_nFirstBeatVelocity = 111;
  m.m_bPcSpeaker = 0;
  EXPECT_EQ(Run("(SettingsMetronome 1 1 0 2 1 10 42 100 6 \"viel\" 1 42 120)"), "#ERROR#");
  EXPECT_EQ(kv::kal::KalLastError(), kv::kal::kErrRange);
  EXPECT_EQ(m.m_nFirstBeatVelocity, 111);
  EXPECT_EQ(m.m_nChannel, 9);
  EXPECT_EQ(Run("(SettingsMetronome 1 1 0 2 1 10 42 100 6 1 1 42 120)"), "1 ");
  EXPECT_EQ(m.m_nFirstBeatVelocity, 120);
  EXPECT_EQ(m.m_bPcSpeaker, 1);
  EXPECT_EQ(m.m_nCountIn, 2);
}

TEST_F(KalWordsTest, TrackWordsSelectSoloAndKeepTheCurrentTrack) {
  CTrack::Create(seq, 1, 0);
  doc->RebuildTrackMap();
  EXPECT_EQ(Run("(SetCurrentTrack 1)"), "0 ");
  EXPECT_EQ(Run("(GetCurrentTrack)"), "1 ");
  Run("(TrackSelect 1 -1)");
  EXPECT_TRUE(Sel().IsTrackSelected(0));
  EXPECT_TRUE(Sel().IsTrackSelected(1));
  Run("(TrackSelect -1 0)");
  EXPECT_FALSE(Sel().IsTrackSelected(0));
  Run("(TrackSolo 0 1)");
  EXPECT_NE(seq->GetTrack(1)->GetStrip().GetSolo(), 0);
  Run("(TrackSolo 1 1)");
  EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetSolo(), 0);
  EXPECT_EQ(ErrorOf("(TrackSolo 1 1 1)"), kv::kal::kErrArgCount);
}

TEST_F(KalWordsTest, MidiSettingsTakeTheirArgumentsInTheirOrder) {
  EXPECT_EQ(Run("(SettingsMidiIn 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0 1)"), "1 ");
  EXPECT_EQ(seq->GetInputProps().m_dwChannelMask, (1u << 0) | (1u << 9) | (1u << 15));
  EXPECT_EQ(Run("(SettingsMidiOut 1 0 1 7 0 1 1 33 3)"), "1 ");
  const CSeqOutputProps& out = seq->GetOutputProps();
  EXPECT_EQ(out.m_bSyncSwitchA, 1);
  EXPECT_EQ(out.m_bSyncSwitchB, 0);
  EXPECT_EQ(out.m_bSongPosition, 1);
  EXPECT_EQ(out.m_dwSyncDelay, 7u);
  EXPECT_EQ(out.m_bResetAfterStop, 0);
  EXPECT_EQ(out.m_bChaseBeforePlay, 1);
  EXPECT_EQ(out.m_bSendMmc, 1);
  EXPECT_EQ(out.m_dwMmcDeviceId, 33u);
  EXPECT_EQ(out.m_nSyncPort, 2);
  EXPECT_EQ(ErrorOf("(SettingsMidiThru 3 1 1 0 0 0)"), kv::kal::kErrRange);
  EXPECT_EQ(ErrorOf("(SettingsMidiIn 1 1)"), kv::kal::kErrArgCount);
}

TEST_F(KalWordsTest, ValueDialogsAssignWhatWasEnteredAndCancelEndsTheRun) {
  std::vector<std::string> prompts;
  kv::kal::KalUi ui = kv::kal::GetKalUi();
  ui.askValue = [&](CProperty& field, const std::string& prompt, UINT help) {
    prompts.push_back(prompt);
    EXPECT_EQ(help, 522u);
    if (auto* i = dynamic_cast<CPropInt*>(&field)) {
      EXPECT_EQ(i->m_min, -5);
      EXPECT_EQ(i->m_max, 10);
      i->m_value = 7;
    } else if (auto* t = dynamic_cast<CPropMBT*>(&field)) {
      t->m_value = LONGLONG{1920} << 16;
    }
    return true;
  };
  kv::kal::InstallKalUi(ui);
  EXPECT_EQ(Run("(do (int x 3) (getInt x \"Wert\" -5 10) x)"), "7 ");
  EXPECT_EQ(Run("(do (dword t 960) (getTime t \"Zeit\") t)"), "1920 ");
  EXPECT_EQ(prompts, (std::vector<std::string>{"Wert", "Zeit"}));
  EXPECT_EQ(ErrorOf("(getInt x \"Wert\" 0 10)"), kv::kal::kErrSyntax);
  ui.askValue = [](CProperty&, const std::string&, UINT) { return false; };
  kv::kal::InstallKalUi(ui);
  EXPECT_EQ(ErrorOf("(do (int x 3) (getInt x \"Wert\" 0 10))"), kv::kal::kErrCancel);
}

TEST_F(KalWordsTest, TheValueDialogShowsKalAndThePromptAndTakesTheEntry) {
  std::string caption;
  std::string prompt;
  kvtest::ModalScript script({[&](HWND dialog) {
    char text[64] = {};
    ::GetWindowTextA(dialog, text, sizeof text);
    caption = text;
    ::GetDlgItemTextA(dialog, CSinglePropDlg::kPromptId, text, sizeof text);
    prompt = text;
    ::SetDlgItemTextA(dialog, CSinglePropDlg::kFieldId, "9");
    kvtest::ClickControl(dialog, IDOK);
  }});
  EXPECT_EQ(Run("(do (word w 3) (getWord w \"Anzahl\" 0 10) w)"), "9 ");
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(caption, "KAL");
  EXPECT_EQ(prompt, "Anzahl");
}

TEST_F(KalWordsTest, MusicalTimeFollowsTheMeterMap) {
  EXPECT_EQ(Run("(makeTime 2 3 10)"), "5770 ");
  EXPECT_EQ(Run("(do (meas 5770))"), "2 ");
  EXPECT_EQ(Run("(beat 5770)"), "3 ");
  EXPECT_EQ(Run("(tick 5770)"), "10 ");
  EXPECT_EQ(ErrorOf("(makeTime 0 1 0)"), kv::kal::kErrRange);
}

}  // namespace

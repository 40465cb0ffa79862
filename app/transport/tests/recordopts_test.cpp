#include "app/transport/recordopts.h"

#include <gtest/gtest.h>

#include "app/document/tests/server_doc.h"
#include "app/transport/tests/transport_fake.h"
#include "app/selection/trkevtsel.h"
#include "core/xtime.h"
#include "ui_test_util.h"

namespace {

using kvtest::TransportFixture;

// A view that counts the hints of code 1.
class HintView final : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override {
    if (hint == 1) ++settings;
  }
  int settings = 0;
};

class RecordOptsTest : public TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    doc->AddView(&view);
  }
  void TearDown() override {
    doc->RemoveView(&view);
    TransportFixture::TearDown();
  }
  HintView view;
};

TEST(PunchTicksTest, TicksRoundFromUTicksAndWidenBack) {
  EXPECT_EQ(TicksToUTicks(1), 65536);
  EXPECT_EQ(TicksToUTicks(-1), -65536);
  EXPECT_EQ(RoundUTicks(98304), 2);
  EXPECT_EQ(RoundUTicks(98303), 1);
  EXPECT_EQ(RoundUTicks(65536), 1);
  EXPECT_EQ(RoundUTicks(TicksToUTicks(0x7FFFFFFF)), 0x7FFFFFFF);
}

TEST_F(RecordOptsTest, AutoPunchWinsAndOverdubClearsBoth) {
  seq->m_bRecordReplace = 1;
  seq->m_bAutoPunch = 1;
  seq->SetPunchIn(98304);
  seq->SetPunchOut(TicksToUTicks(960));
  int shown = -1;
  OnRecordOptions([&](CRecordModeDlg& dialog) {
    shown = dialog.m_mode.Get();
    EXPECT_EQ(dialog.m_punchIn.m_value, 2);
    EXPECT_EQ(dialog.m_punchOut.m_value, 960);
    EXPECT_TRUE(dialog.PunchEditsEnabled());
    dialog.m_mode.Set(CRecordModeDlg::kOverdub);
    dialog.m_punchIn.m_value = 1;
    dialog.m_loopTakes.Set(CRecordModeDlg::kTakesInOwnTracks);
    return TRUE;
  });
  EXPECT_EQ(shown, CRecordModeDlg::kAutoPunch);
  EXPECT_EQ(seq->m_bRecordReplace, 0);
  EXPECT_EQ(seq->m_bAutoPunch, 0);
  EXPECT_EQ(seq->m_punchIn, 65536);
  EXPECT_EQ(seq->m_bTakesInOwnTracks, 1);
  EXPECT_EQ(view.settings, 1);

  // Cancel keeps everything; while recording the command does nothing.
  OnRecordOptions([](CRecordModeDlg& dialog) {
    dialog.m_mode.Set(CRecordModeDlg::kReplace);
    return FALSE;
  });
  EXPECT_EQ(seq->m_bRecordReplace, 0);
  g_bRecording = TRUE;
  bool ran = false;
  OnRecordOptions([&](CRecordModeDlg&) { return ran = true; });
  EXPECT_FALSE(ran);
}

// The dialog on screen: the punch fields follow the auto-punch button, and OK stores the mode.
class RecordModeDialogTest : public kvtest::UiTest {
 protected:
  // The fields show times of the active sequence.
  void SetUp() override {
    kvtest::UiTest::SetUp();
    SetActiveSeq(doc.GetSeq());
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    kvtest::UiTest::TearDown();
  }
  CKorvantaDoc doc;
};

TEST_F(RecordModeDialogTest, PunchFieldsFollowAutoPunchAndOkTakesTheRadios) {
  CRecordModeDlg dialog;
  dialog.m_mode.Set(CRecordModeDlg::kReplace);
  dialog.m_punchIn.m_value = 10;
  bool enabledAtOpen = true, enabledAfterClick = false, enabledAfterOverdub = true;
  auto enabled = [](HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; };
  // Each step's click is handled before the next step looks.
  kvtest::ModalScript script({[&](HWND d) {
                                enabledAtOpen = enabled(d, CRecordModeDlg::kIdPunchIn);
                                kvtest::ClickControl(d, CRecordModeDlg::kIdAutoPunch);
                              },
                              [&](HWND d) {
                                enabledAfterClick = enabled(d, CRecordModeDlg::kIdPunchOutLabel);
                                kvtest::ClickControl(d, CRecordModeDlg::kIdOverdub);
                              },
                              [&](HWND d) {
                                enabledAfterOverdub = enabled(d, CRecordModeDlg::kIdPunchOut);
                                kvtest::ClickControl(d, CRecordModeDlg::kIdAutoPunch);
                              },
                              [&](HWND d) { kvtest::ClickControl(d, CRecordModeDlg::kIdTakesInOwnTracks); },
                              [&](HWND d) { kvtest::ClickControl(d, IDOK); }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(script.StepsRun(), 5);
  EXPECT_FALSE(enabledAtOpen);
  EXPECT_TRUE(enabledAfterClick);
  EXPECT_FALSE(enabledAfterOverdub);
  EXPECT_EQ(dialog.m_mode.Get(), CRecordModeDlg::kAutoPunch);
  EXPECT_EQ(dialog.m_loopTakes.Get(), CRecordModeDlg::kTakesInOwnTracks);
  EXPECT_EQ(dialog.m_punchIn.m_value, 10);
}

// "&Ersetzen" and "&Auto-Punch" are not offered; the punch fields and labels follow auto punch;
// a punch-out before the punch-in becomes the punch-in on OK.
TEST_F(RecordModeDialogTest, AutomationDialogOffersTouchAndKeepsThePunchRangeInOrder) {
  using D = CAutomationRecordModeDlg;
  auto enabled = [](HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; };
  struct Opened {
    bool overwrite, autoPunch, punchIn, punchOut, inLabel, outLabel;
  };
  for (D::EMode mode : {D::kTouch, D::kAutoPunch}) {
    D dialog;
    dialog.m_mode.Set(mode);
    dialog.m_punchIn.m_value = 10 * 4 * 960;  // measure 11
    dialog.m_punchOut.m_value = 5 * 4 * 960;
    Opened opened{};
    bool fieldsAfterTouch = true;
    kvtest::ModalScript script({[&](HWND d) {
      opened = {enabled(d, D::kIdOverwrite), enabled(d, D::kIdAutoPunch), enabled(d, D::kIdPunchIn),
                enabled(d, D::kIdPunchOut),  enabled(d, D::kIdPunchInLabel), enabled(d, D::kIdPunchOutLabel)};
      if (mode == D::kAutoPunch) {
        ::SendDlgItemMessageA(d, D::kIdTouch, BM_CLICK, 0, 0);
        fieldsAfterTouch = enabled(d, D::kIdPunchIn) || enabled(d, D::kIdPunchOutLabel);
        // Back to auto punch, as the program would set it, and OK.
        ::CheckRadioButton(d, D::kIdTouch, D::kIdAutoPunch, D::kIdAutoPunch);
        ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(D::kIdAutoPunch, BN_CLICKED), 0);
      }
      ::SendMessageA(d, WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    const bool punch = mode == D::kAutoPunch;
    EXPECT_FALSE(opened.overwrite) << mode;
    EXPECT_FALSE(opened.autoPunch) << mode;
    EXPECT_EQ(opened.punchIn, punch) << mode;
    EXPECT_EQ(opened.punchOut, punch) << mode;
    EXPECT_EQ(opened.inLabel, punch) << mode;
    EXPECT_EQ(opened.outLabel, punch) << mode;
    if (punch) EXPECT_FALSE(fieldsAfterTouch);
    EXPECT_EQ(dialog.m_mode.Get(), mode);
    EXPECT_EQ(dialog.m_punchIn.m_value, 10 * 4 * 960);
    EXPECT_EQ(dialog.m_punchOut.m_value, 10 * 4 * 960) << "the punch-out follows a later punch-in";
  }
}

TEST_F(RecordOptsTest, PunchToggledTwiceRestoresItAndTellsEveryDocumentEachTime) {
  EXPECT_FALSE(IsPunchOn());
  OnPunchToggle();
  EXPECT_TRUE(IsPunchOn());
  OnPunchToggle();
  EXPECT_FALSE(IsPunchOn());
  EXPECT_EQ(view.settings, 2);
  g_bRecording = TRUE;
  OnPunchToggle();
  EXPECT_FALSE(IsPunchOn());
}

TEST_F(RecordOptsTest, AutomationPlaybackTogglesBetweenLiveAndReadWrite) {
  kvtest::ServerAudDocument* audio = kvtest::AttachServer(seq);
  struct Case {
    AUTOMATION_MODE before, after;
  };
  for (const Case& c : {Case{AUTOMATION_MODE_LIVE, AUTOMATION_MODE_READWRITE},
                        Case{AUTOMATION_MODE_READWRITE, AUTOMATION_MODE_LIVE},
                        Case{AUTOMATION_MODE_NONE, AUTOMATION_MODE_LIVE}}) {
    ASSERT_EQ(audio->raw->SetAutomationMode(c.before), S_OK);
    OnAutomationPlayback();
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    audio->raw->GetAutomationMode(&mode);
    EXPECT_EQ(mode, c.after) << c.before;
  }
}

TEST_F(RecordOptsTest, DeleteLastLoopTakeBeepsWithoutTakes) {
  OnDeleteLastLoopTake();
  EXPECT_EQ(fake.beeps, 1);
  fake.takes = 1;
  OnDeleteLastLoopTake();
  EXPECT_EQ(fake.takes, 0);
  EXPECT_EQ(fake.beeps, 1);
  EXPECT_EQ(fake.status, "Der letzte Schleifenaufnahme-Take wurde gelöscht.");
}

TEST_F(RecordOptsTest, RecordAutomationPlaysWithTheRequestAndTheStopClearsIt) {
  ASSERT_TRUE(StartTransport(seq, nullptr, TRUE));
  OnRecordAutomation();
  // The running transport was stopped first, then played again with the request.
  EXPECT_TRUE(g_bPlaying);
  EXPECT_TRUE(fake.automationRecording);
  EXPECT_TRUE(AutomationRequestedAtStart());
  StopTransport(TRUE);
  EXPECT_FALSE(fake.automationRecording);
}

TEST_F(RecordOptsTest, AutomationUndoBracketsAPass) {
  // Without an automation document the begin fails and the end has nothing pending.
  EXPECT_EQ(BeginAutomationRecordUndo(doc.get(), 0), E_FAIL);
  EXPECT_EQ(EndAutomationRecordUndo(doc.get(), FALSE), 1);
  EXPECT_EQ(EndAutomationRecordUndo(doc.get(), FALSE), 1);
  EXPECT_FALSE(HasPendingAutomationRecordUndo(doc.get()));
  EXPECT_EQ(EnableRecordOnAllGroups(TRUE), E_FAIL);

  kvtest::AttachServer(seq);
  ASSERT_TRUE(doc->InitNewAutomation());
  EXPECT_EQ(EnableRecordOnAllGroups(TRUE), S_OK);
  ASSERT_TRUE(SUCCEEDED(BeginAutomationRecordUndo(doc.get(), 0)));
  EXPECT_TRUE(HasPendingAutomationRecordUndo(doc.get()));
  EXPECT_EQ(EndAutomationRecordUndo(doc.get(), TRUE), 1);
  EXPECT_FALSE(HasPendingAutomationRecordUndo(doc.get()));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(RecordOptsTest, ArmingAllAutomationDisarmsTracksAndEnablesTheSnapshot) {
  kvtest::AttachServer(seq);
  ASSERT_TRUE(doc->InitNewAutomation());
  kvtest::BoundGainEnvelope(seq, 1, 1, 0x300);
  CTrack* armed = AddTrack(2, 0);
  armed->GetStrip().SetArm(1);
  EXPECT_FALSE(CanRecordAutomation());
  ASSERT_TRUE(CanArmAllAutomation());
  OnArmAllAutomation();
  EXPECT_EQ(armed->GetStrip().GetArm(), 0);
  EXPECT_TRUE(CanRecordAutomation());
  ASSERT_TRUE(CanAutomationSnapshot());
  OnAutomationSnapshot();
  EXPECT_FALSE(HasPendingAutomationRecordUndo(doc.get()));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  OnDisarmAllAutomation();
  EXPECT_FALSE(CanRecordAutomation());
  // Not while the transport plays.
  ASSERT_TRUE(StartTransport(seq, nullptr, TRUE));
  EXPECT_FALSE(CanAutomationSnapshot());
}

// The selection's range as the punch range: in ticks through sample positions, within a tick.
TEST_F(RecordOptsTest, PunchTimesAndAutomationPunchFromTheSelection) {
  kvtest::ServerAudDocument* audio = kvtest::AttachServer(seq);
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_NE(selection, nullptr);
  const LONGLONG tick = 65536;
  const CXTime from(seq->GetTimeServer(), XTimeUTicks{480 * tick});
  const CXTime thru(seq->GetTimeServer(), XTimeUTicks{2400 * tick});
  selection->SetTimeRange(&from, &thru, FALSE);

  OnPunchFromSelection();
  EXPECT_EQ(seq->m_bAutoPunch, 1);
  EXPECT_NEAR(static_cast<double>(seq->m_punchIn), 480.0 * tick, tick);
  EXPECT_NEAR(static_cast<double>(seq->m_punchOut), 2400.0 * tick, tick);
  AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_TOUCH;
  audio->raw->GetRecordMode(&mode);
  EXPECT_EQ(mode, AUTOMATION_RECORDMODE_AUTOPUNCH);
  EXPECT_EQ(view.settings, 1);

  ASSERT_EQ(audio->raw->SetRecordMode(AUTOMATION_RECORDMODE_TOUCH), S_OK);
  OnAutomationPunchFromSelection();
  audio->raw->GetRecordMode(&mode);
  EXPECT_EQ(mode, AUTOMATION_RECORDMODE_AUTOPUNCH);
  LONGLONG in = 0, out = 0;
  ASSERT_EQ(doc->GetAutomationPunchIn(&in), S_OK);
  ASSERT_EQ(doc->GetAutomationPunchOut(&out), S_OK);
  EXPECT_EQ(RoundUTicks(in), 480);
  EXPECT_EQ(RoundUTicks(out), 2400);
  EXPECT_EQ(view.settings, 2);

  // Refused while recording; the hint still goes out for the automation punch.
  g_bRecording = TRUE;
  seq->m_bAutoPunch = 0;
  OnPunchFromSelection();
  EXPECT_EQ(seq->m_bAutoPunch, 0);
  EXPECT_EQ(view.settings, 2);
}

TEST_F(RecordOptsTest, AutomationRecordOptionsShowAndStoreModeAndPunchTicks) {
  // Without an automation document the dialog opens with its defaults and stores nothing.
  int shown = -1;
  OnAutomationRecordOptions([&](CAutomationRecordModeDlg& dialog) {
    shown = dialog.m_mode.Get();
    return TRUE;
  });
  EXPECT_EQ(shown, CAutomationRecordModeDlg::kTouch);
  LONGLONG in = 0;
  EXPECT_EQ(doc->GetAutomationPunchIn(&in), E_FAIL);

  kvtest::ServerAudDocument* audio = kvtest::AttachServer(seq);
  ASSERT_EQ(audio->raw->SetRecordMode(AUTOMATION_RECORDMODE_OVERWRITE), S_OK);
  ASSERT_EQ(doc->SetAutomationPunchIn(98304), S_OK);  // 1.5 ticks shows as 2
  OnAutomationRecordOptions([&](CAutomationRecordModeDlg& dialog) {
    shown = dialog.m_mode.Get();
    EXPECT_EQ(dialog.m_punchIn.m_value, 2);
    dialog.m_mode.Set(CAutomationRecordModeDlg::kAutoPunch);
    dialog.m_punchIn.m_value = 960;
    dialog.m_punchOut.m_value = 1920;
    return TRUE;
  });
  EXPECT_EQ(shown, CAutomationRecordModeDlg::kOverwrite);
  AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_TOUCH;
  audio->raw->GetRecordMode(&mode);
  EXPECT_EQ(mode, AUTOMATION_RECORDMODE_AUTOPUNCH);
  LONGLONG out = 0;
  ASSERT_EQ(doc->GetAutomationPunchIn(&in), S_OK);
  ASSERT_EQ(doc->GetAutomationPunchOut(&out), S_OK);
  EXPECT_EQ(RoundUTicks(in), 960);
  EXPECT_EQ(RoundUTicks(out), 1920);
  EXPECT_EQ(view.settings, 2);

  // Cancel changes nothing; while recording the dialog does not open and the mode is refused.
  OnAutomationRecordOptions([](CAutomationRecordModeDlg& dialog) {
    dialog.m_mode.Set(CAutomationRecordModeDlg::kTouch);
    return FALSE;
  });
  audio->raw->GetRecordMode(&mode);
  EXPECT_EQ(mode, AUTOMATION_RECORDMODE_AUTOPUNCH);
  g_bRecording = TRUE;
  bool ran = false;
  OnAutomationRecordOptions([&](CAutomationRecordModeDlg&) { return ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace

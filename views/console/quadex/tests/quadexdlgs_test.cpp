// The clock-source and varispeed dialogs over the clock sources of a system in memory, and the
// console's clock command that opens the first.
#include "views/console/quadex/quadexdlgs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "base/threadmsg.h"
#include "testing/quadex/quadex_fake.h"

namespace {

using kvtest::quadex::Clock;
using kvtest::quadex::System;

std::vector<std::string> g_told;

class QuadexDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    CQuadexClockSourcesDlg::SetTellForTesting([](CWnd*, const CString& text) { g_told.emplace_back(text.GetString()); });
    g_told.clear();
    internal = system.AddClock("Intern");
    word = system.AddClock("Word Clock");
    adat = system.AddClock("ADAT");
    internal->active = true;
    word->refuses = true;
    adat->varispeed = false;
  }
  void TearDown() override {
    CQuadexClockSourcesDlg::SetTellForTesting(nullptr);
    for (auto& clock : system.clocks) EXPECT_EQ(clock->refs.load(), 0) << clock->name;
    SetUserInterfaceThread(FALSE);
  }
  // The dialog made modeless over the system's sources.
  void Open(CQuadexClockSourcesDlg*& dialog) {
    IQuaxEnumClockSources* sources = nullptr;
    ASSERT_EQ(system.EnumClockSources(&sources), S_OK);
    dialog = new CQuadexClockSourcesDlg(sources, nullptr);
    sources->Release();
    ASSERT_TRUE(dialog->Create(CQuadexClockSourcesDlg::kTemplateId, nullptr));
  }
  static std::vector<std::string> Selected(CListBox& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
      if (list.GetSel(i) <= 0) continue;
      CString text;
      list.GetText(i, text);
      rows.emplace_back(text.GetString());
    }
    return rows;
  }
  static void Choose(CQuadexClockSourcesDlg* dialog, const std::string& name, BOOL on) {
    CListBox& list = dialog->GetList();
    for (int i = 0; i < list.GetCount(); ++i) {
      CString text;
      list.GetText(i, text);
      if (name == text.GetString()) list.SetSel(i, on);
    }
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQuadexClockSourcesDlg::kListId, LBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(list.m_hWnd));
  }
  static void Close(CQuadexClockSourcesDlg* dialog) {
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
    dialog->DestroyWindow();
    delete dialog;
  }

  System system;
  Clock* internal = nullptr;
  Clock* word = nullptr;
  Clock* adat = nullptr;
};

TEST_F(QuadexDialogsTest, TheClockListFollowsWhatTheHardwareReports) {
  CQuadexClockSourcesDlg* dialog = nullptr;
  Open(dialog);
  CListBox& list = dialog->GetList();
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Selected(list), std::vector<std::string>{"Intern"});
  EXPECT_TRUE(dialog->GetDlgItem(CQuadexClockSourcesDlg::kVarispeedId)->IsWindowEnabled());

  // A source that refuses activation: the message, and it stays unselected.
  Choose(dialog, "Word Clock", TRUE);
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0],
            "Es war nicht möglich, die aktuelle Clock-Quelle entsprechend Ihrer letzten Auswahl einzustellen. Der "
            "Eingang ist evtl. nicht richtig konfiguriert.");
  EXPECT_EQ(Selected(list), std::vector<std::string>{"Intern"});

  // Two sources stay selected only while the hardware reports both active.
  Choose(dialog, "ADAT", TRUE);
  EXPECT_EQ(Selected(list), (std::vector<std::string>{"ADAT", "Intern"}));
  EXPECT_TRUE(adat->active && internal->active);
  std::vector<Clock*> exclusive = {internal, word, adat};
  for (Clock* c : exclusive) c->peers = &exclusive;
  Choose(dialog, "ADAT", FALSE);
  Choose(dialog, "ADAT", TRUE);
  EXPECT_EQ(Selected(list), std::vector<std::string>{"ADAT"});
  EXPECT_FALSE(internal->active);
  // Only ADAT is selected, and it has no varispeed.
  EXPECT_FALSE(dialog->GetDlgItem(CQuadexClockSourcesDlg::kVarispeedId)->IsWindowEnabled());
  Close(dialog);
}

TEST_F(QuadexDialogsTest, TheVarispeedFaderIsMarkedInsideItsRangeAndTheRateComesWithTheFirstTick) {
  struct Case {
    float minimum, maximum;
    std::vector<std::string> marks;
  };
  for (const Case& c : {Case{0.5f, 2.0f, {"200", "100", "50"}}, Case{0.9f, 1.1f, {"110", "100", "90"}},
                        Case{0.955f, 1.045f, {"104", "100", "96"}}}) {
    internal->minimum = c.minimum;
    internal->maximum = c.maximum;
    internal->speed = 1.0f;
    CQuadexVarispeedDlg dialog(internal, nullptr);
    ASSERT_TRUE(dialog.Create(CQuadexVarispeedDlg::kTemplateId, nullptr));
    CMFC_Fader2& fader = dialog.GetFader();
    ASSERT_EQ(fader.GetSize(), 3);
    std::vector<std::string> marks;
    for (int i = 0; i < fader.GetSize(); ++i) marks.emplace_back(fader[i].text.GetString());
    EXPECT_EQ(marks, c.marks) << c.minimum;
    EXPECT_EQ(fader[0].position, c.maximum);
    EXPECT_EQ(fader.m_strCaption, CString("%"));
    EXPECT_EQ(fader.GetDefault(), 1.0f);

    CString text;
    dialog.GetDlgItemText(CQuadexVarispeedDlg::kSpeedId, text);
    EXPECT_EQ(std::string(text.GetString()), "100.00%");
    dialog.GetDlgItemText(CQuadexVarispeedDlg::kRateId, text);
    EXPECT_TRUE(text.IsEmpty());
    dialog.PollRate();
    dialog.GetDlgItemText(CQuadexVarispeedDlg::kRateId, text);
    EXPECT_EQ(std::string(text.GetString()), "44.100 KHz");

    // Moving the fader sets the source's varispeed and shows it.
    fader.SetValue(c.maximum, FALSE);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CQuadexVarispeedDlg::kFaderId, kv::ctl::kNotifyChanged),
                       reinterpret_cast<LPARAM>(fader.m_hWnd));
    EXPECT_EQ(internal->speed, c.maximum);
    dialog.DestroyWindow();
  }
}

TEST_F(QuadexDialogsTest, TheVarispeedButtonOpensTheDialogOfTheFirstActiveSourceWithOne) {
  CQuadexClockSourcesDlg* dialog = nullptr;
  Open(dialog);
  std::string caption;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    char text[64] = {};
    ::GetWindowTextA(modal, text, sizeof text);
    caption = text;
    ::PostMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQuadexClockSourcesDlg::kVarispeedId, BN_CLICKED), 0);
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(caption, "Clock Varispeed");
  Close(dialog);
}

class QuaxOutputDialogTest : public QuadexDialogsTest {
 protected:
  void SetUp() override {
    QuadexDialogsTest::SetUp();
    CQuaxBusOutputDlg::SetTellForTesting([](CWnd*, const CString& text, const CString& caption) {
      g_told.emplace_back(std::string(caption.GetString()) + ": " + text.GetString());
    });
    bus1 = system.NewItem("Bus 1");
    bus2 = system.NewItem("Bus 2");
    out1 = system.AddOutput("Out 1");
    out2 = system.AddOutput("Out 2");
    out3 = system.AddOutput("Out 3");
    out1->carries = {bus1, bus2};
    out2->carries = {bus2, bus1};
    out3->carries = {bus2};
    out1->current = bus1;
  }
  void TearDown() override {
    CQuaxBusOutputDlg::SetTellForTesting(nullptr);
    for (auto& o : system.outputs) EXPECT_EQ(o->refs.load(), 0) << o->name;
    for (auto& i : system.items) EXPECT_EQ(i->refs.load(), 0) << i->name;
    QuadexDialogsTest::TearDown();
  }
  CQuaxBusOutputDlg* Open() {
    IQuaxEnum* outputs = nullptr;
    EXPECT_EQ(system.EnumOutputs(&outputs), S_OK);
    auto* dialog = new CQuaxBusOutputDlg(outputs, nullptr);
    outputs->Release();
    EXPECT_TRUE(dialog->Create(CQuaxBusOutputDlg::kTemplateId, nullptr));
    return dialog;
  }
  static std::vector<std::string> Rows(CListBox& list, bool selectedOnly) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
      if (selectedOnly && list.GetSel(i) <= 0) continue;
      CString text;
      list.GetText(i, text);
      rows.emplace_back(text.GetString());
    }
    return rows;
  }
  static void Pick(CQuaxBusOutputDlg* dialog, const std::string& name) {
    CListBox& list = dialog->GetOutputs();
    for (int i = 0; i < list.GetCount(); ++i) {
      CString text;
      list.GetText(i, text);
      if (name == text.GetString()) list.SetSel(i, TRUE);
    }
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQuaxBusOutputDlg::kOutputsId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list.m_hWnd));
  }
  static void Signal(CQuaxBusOutputDlg* dialog, int index) {
    dialog->GetSignals().SetCurSel(index);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQuaxBusOutputDlg::kSignalId, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dialog->GetSignals().m_hWnd));
  }
  static void End(CQuaxBusOutputDlg* dialog, UINT button) {
    dialog->SendMessage(WM_COMMAND, button, 0);
    dialog->DestroyWindow();
    delete dialog;
  }
  kvtest::quadex::Item* bus1 = nullptr;
  kvtest::quadex::Item* bus2 = nullptr;
  kvtest::quadex::Output* out1 = nullptr;
  kvtest::quadex::Output* out2 = nullptr;
  kvtest::quadex::Output* out3 = nullptr;
};

TEST_F(QuaxOutputDialogTest, OutputsArePatchedToTheSignalAndCancelPutsBothBack) {
  CQuaxBusOutputDlg* dialog = Open();
  ASSERT_EQ(dialog->GetSignals().GetCount(), 2);
  EXPECT_EQ(dialog->GetSignals().GetCurSel(), 0);
  // "Bus 1": the outputs that can carry it, the one that does selected.
  EXPECT_EQ(Rows(dialog->GetOutputs(), false), (std::vector<std::string>{"Out 1", "Out 2"}));
  EXPECT_EQ(Rows(dialog->GetOutputs(), true), std::vector<std::string>{"Out 1"});
  Pick(dialog, "Out 2");
  EXPECT_EQ(out2->current, bus1);
  Signal(dialog, 1);
  EXPECT_EQ(Rows(dialog->GetOutputs(), false), (std::vector<std::string>{"Out 1", "Out 2", "Out 3"}));
  EXPECT_TRUE(Rows(dialog->GetOutputs(), true).empty());
  Pick(dialog, "Out 1");
  Pick(dialog, "Out 3");
  EXPECT_EQ(out1->current, bus2);
  EXPECT_EQ(out3->current, bus2);
  End(dialog, IDCANCEL);
  EXPECT_EQ(out1->current, bus1);
  EXPECT_EQ(out2->current, nullptr);
  EXPECT_EQ(out3->current, nullptr);
  EXPECT_TRUE(g_told.empty());
}

TEST_F(QuaxOutputDialogTest, ARefusedPatchIsDeselectedAndReportedAndOkKeepsThePatches) {
  out2->refuses = true;
  CQuaxBusOutputDlg* dialog = Open();
  Pick(dialog, "Out 2");
  EXPECT_EQ(Rows(dialog->GetOutputs(), true), std::vector<std::string>{"Out 1"});
  EXPECT_EQ(g_told, std::vector<std::string>{"Patch Failed: Unable to patch to this output."});
  Signal(dialog, 1);
  Pick(dialog, "Out 3");
  End(dialog, IDOK);
  EXPECT_EQ(out3->current, bus2);
  EXPECT_EQ(out1->current, bus1);
}

}  // namespace

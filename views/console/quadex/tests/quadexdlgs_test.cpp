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

}  // namespace

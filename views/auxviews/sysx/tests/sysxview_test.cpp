#include "views/auxviews/sysx/sysxview.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/appframes.h"
#include "app/shell/transportflags.h"
#include "core/seq.h"
#include "core/sysxbank.h"
#include "platform/mfc/memfile.h"
#include "view_fixture.h"

namespace {

class SysxViewTest : public kvtest::ViewTest {
 protected:
  CSysxViewMDIFrame* OpenSysx() {
    CBaseAppView* opened = GetSysxViewFactory().CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return dynamic_cast<CSysxViewMDIFrame*>(opened);
  }
  // Whether the view enables the command, and its check.
  static std::pair<bool, int> State(CSysxView* view, UINT id) { return kvtest::CommandState(view, id); }
};

TEST(SysxRowText, NumberNameAutoSendAndPort) {
  CSeq* seq = CSeq::Create(nullptr);
  CSysxBank* bank = CSysxBank::Create(seq, 3);
  bank->SetName("Reset");
  bank->SetAutoSend(1);
  bank->SetPort(1);
  std::string text;
  ASSERT_TRUE(kv::sysx::RowText(seq, 3, text));
  EXPECT_EQ(text, "  3 Reset AS 2");
  ASSERT_TRUE(kv::sysx::RowText(seq, 8191, text));
  EXPECT_EQ(text, "8191 <leer> -- ");
  EXPECT_FALSE(kv::sysx::RowText(seq, 8192, text));
  EXPECT_FALSE(kv::sysx::RowText(seq, -1, text));

  // Measured, a name wider than 36 characters less one pixel loses its middle folders; one that
  // fits, or one without folders, stays as it is.
  const int savedWidth = g_nAvgCharWidth;
  g_nAvgCharWidth = 2;
  const kv::TextMeasure twoEach = [](std::string_view t, int& width) {
    width = 2 * static_cast<int>(t.size());
    return true;
  };
  const std::pair<const char*, const char*> names[] = {
      {"Reset", "Reset"},
      {"Synth\\Pads\\Strings\\Warm analog pad", "Synth\\Pads\\Strings\\Warm analog pad"},
      {"Synth\\Pads\\Strings\\Warm analog pad 1", "Synth\\Pads\\...\\Warm analog pad 1"},
      {"Synth\\Pads\\Strings 1234567890 ab\\Warm", "Synth\\Pads\\...\\Warm"},
      {"A name of forty characters without folder", "A name of forty characters without folder"}};
  for (const auto& [name, shown] : names) {
    bank->SetName(name);
    ASSERT_TRUE(kv::sysx::RowText(seq, 3, text, twoEach));
    EXPECT_EQ(text, std::string("  3 ") + shown + " AS 2") << name;
  }
  g_nAvgCharWidth = savedWidth;
  CSeq::Destroy(seq);
}

TEST_F(SysxViewTest, TheViewListsEveryBankNumberWithFourButtonsAndIsSingle) {
  CSysxBank* bank = CSysxBank::Create(doc_->m_seq, 0);
  const BYTE data[] = {0xF0, 0x01, 0xF7};
  bank->AppendData(data, 3);
  CSysxViewMDIFrame* frame = OpenSysx();
  ASSERT_NE(frame, nullptr);
  CSysxView* view = frame->GetSysxView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetList().GetCount(), 8192);
  EXPECT_EQ(view->GetList().GetCurSel(), 0);
  CToolBar& bar = view->GetToolBar();
  EXPECT_EQ(bar.GetToolBarCtrl().GetButtonCount(), 4);
  for (UINT id : {33264u, 33265u, 33269u, 33266u}) EXPECT_GE(bar.CommandToIndex(id), 0) << id;
  EXPECT_EQ(GetSysxViewFactory().CreateView(doc_, nullptr), frame) << "one Sysex view per project";

  EXPECT_TRUE(State(view, 33264).first);
  EXPECT_TRUE(State(view, 33265).first);
  EXPECT_EQ(State(view, 33266), (std::pair<bool, int>{true, 0}));
  for (UINT id : {33267u, 33270u, 33271u, 33272u, 33274u, 33275u}) EXPECT_FALSE(State(view, id).first) << id;

  // An empty row: nothing to send, delete or toggle.
  view->GetList().SetCurSel(5);
  EXPECT_FALSE(State(view, 33264).first);
  EXPECT_FALSE(State(view, 33269).first);
  EXPECT_EQ(State(view, 33266), (std::pair<bool, int>{false, 0}));

  // Everything is disabled while playing.
  view->GetList().SetCurSel(0);
  g_bPlaying = TRUE;
  for (UINT id : {33264u, 33265u, 33266u, 33269u}) EXPECT_FALSE(State(view, id).first) << id;
  g_bPlaying = FALSE;
  frame->DestroyWindow();
  Pump();
}

// Floated, the view moves into a frame of its own, which stores the same placement record; docked,
// it is an MDI child again. One view per project all the while.
TEST_F(SysxViewTest, TheViewFloatsInAFrameOfItsOwnAndDocksAgain) {
  CSysxViewMDIFrame* frame = OpenSysx();
  ASSERT_NE(frame, nullptr);
  // The system menu's item floats it.
  frame->SendMessage(WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
  Pump();
  auto* floating = dynamic_cast<CSysxViewFloatingFrame*>(GetSysxViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(floating, nullptr);
  ASSERT_NE(floating->GetSysxView(), nullptr);
  EXPECT_EQ(floating->GetSysxView()->GetList().GetCount(), 8192);
  EXPECT_EQ(floating->GetSysxView()->GetSeq(), doc_->m_seq);
  CString title;
  floating->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(doc_->GetTitle().GetString()) + " - Sysex");
  CMemFile file;
  ASSERT_TRUE(floating->SaveViewData(&file, FALSE));
  EXPECT_EQ(file.GetLength(), 44u);
  file.SeekToBegin();
  EXPECT_TRUE(floating->RestoreViewData(&file, &CLSID_SysxView, 44, TRUE));
  file.SeekToBegin();
  EXPECT_FALSE(floating->RestoreViewData(&file, &CLSID_SysxView, 43, TRUE));

  floating->OnDockRequest();
  Pump();
  auto* docked = dynamic_cast<CSysxViewMDIFrame*>(GetSysxViewFactory().CreateView(doc_, nullptr));
  ASSERT_NE(docked, nullptr);
  ASSERT_NE(docked->GetSysxView(), nullptr);
  docked->DestroyWindow();
  Pump();
}

}  // namespace

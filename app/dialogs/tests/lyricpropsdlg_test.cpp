#include "app/dialogs/lyricpropsdlg.h"

#include "app/framework/activeseq.h"
#include "core/seq.h"
#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class LyricPropsDlgTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    seq = CSeq::Create(nullptr);
    SetActiveSeq(seq);  // the time field reads and writes through the sequence
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    CSeq::Destroy(seq);
    kvtest::UiTest::TearDown();
  }
  CSeq* seq = nullptr;
};

std::string Text(HWND window) {
  char text[256] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(LyricPropsDlgTest, OkTakesTheTextAndCancelKeepsIt) {
  CLyricPropsDlg dlg;
  dlg.m_time.m_value = 480;
  dlg.m_text.m_text = "Hal-";
  std::string caption, shown;
  ModalScript script({[&](HWND d) {
    caption = Text(d);
    shown = Text(::GetDlgItem(d, CLyricPropsDlg::kTextId));
    ::SetWindowTextA(::GetDlgItem(d, CLyricPropsDlg::kTextId), "grü-");
    ClickControl(d, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(caption, "Gesangstexteigenschaften");
  EXPECT_EQ(shown, "Hal-");
  EXPECT_EQ(std::string(dlg.m_text.m_text.GetString()), "grü-");
  EXPECT_EQ(dlg.m_time.m_value, 480);

  ModalScript cancel({[&](HWND d) {
    ::SetWindowTextA(::GetDlgItem(d, CLyricPropsDlg::kTextId), "weg");
    ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(std::string(dlg.m_text.m_text.GetString()), "grü-");
}

}  // namespace

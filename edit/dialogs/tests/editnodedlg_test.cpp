// The node dialog run modally: the value in the parameter's unit and back, the time formats and
// Cancel.
#include <gtest/gtest.h>

#include <string>

#include "app/framework/appsettings.h"
#include "core/seq.h"
#include "edit/dialogs/editnodedlg.h"
#include "ui_test_util.h"

namespace {

using D = CEditNodeDlg;

class EditNodeDlgTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    seq_ = CSeq::Create(nullptr);
    ASSERT_NE(seq_, nullptr);
  }
  void TearDown() override {
    CSeq::Destroy(seq_);
    UiTest::TearDown();
  }
  static std::string Text(HWND dialog, int id) {
    char text[64] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }
  static void Press(HWND dialog, int id) {
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  }
  // Runs the dialog of a value and kind, types `typed` into the value field (unless empty) and
  // ends with `end`; what the field first showed goes to shown.
  INT_PTR Run(D& dialog, const char* typed, int end, std::string* shown) {
    kvtest::ModalScript script({[&](HWND d) {
      *shown = Text(d, D::kValueId);
      if (typed != nullptr) ::SetDlgItemTextA(d, D::kValueId, typed);
      Press(d, end);
    }});
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(script.StepsRun(), 1);
    return result;
  }

  CSeq* seq_ = nullptr;
};

TEST_F(EditNodeDlgTest, ShowsTheValueInTheKindsUnitAndGivesItBackNormalised) {
  struct Row {
    int kind;
    double value;
    const char* shown;
    const char* typed;
    double result;
  };
  const Row rows[] = {
      {5, 1.0, "8191", nullptr, 1.0},
      {5, 0.0, "-8192", nullptr, 0.0},
      {5, 0.5, "0", "8191", 1.0},
      {5, 0.5, "0", "-8192", 0.0},
      {3, 0.5, "64", nullptr, 64.0 / 127.0},
      {3, 0.0, "0", "127", 1.0},
      {4, 1.0, "16383", nullptr, 1.0},
      {1, 0.5, "C", "100% L", 0.0},  // -100
      {1, 0.5, "C", "100% R", 1.0},
      {2, 0.25, nullptr, "50", 0.5},
      {9, 0.25, nullptr, "50", 0.5},  // unknown kinds edit a percentage
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " value " << row.value);
    D dialog(seq_, 0, row.value, 0, LONGLONG{1} << 40, row.kind, nullptr);
    std::string shown;
    ASSERT_EQ(Run(dialog, row.typed, IDOK, &shown), IDOK);
    if (row.shown != nullptr) EXPECT_EQ(shown, row.shown);
    EXPECT_DOUBLE_EQ(dialog.m_value, row.result);
    if (row.kind == 5 || row.kind == 4) EXPECT_EQ(dialog.m_value, row.result);  // exactly, not nearly
  }
}

TEST_F(EditNodeDlgTest, GainShowsDecibelsOfTheFaderPositionAndGivesThePositionBack) {
  D dialog(seq_, 0, 101.0 / 127.0, 0, LONGLONG{1} << 40, 0, nullptr);
  std::string shown;
  ASSERT_EQ(Run(dialog, nullptr, IDOK, &shown), IDOK);
  EXPECT_NEAR(dialog.m_gain.m_value, 0.0, 0.05);  // the fader's unity position
  EXPECT_NEAR(dialog.m_value, 101.0 / 127.0, 1e-3);
}

TEST_F(EditNodeDlgTest, CancelAndRefusedValuesKeepTheNodeAsPassed) {
  {
    D dialog(seq_, 0, 0.3, 0, LONGLONG{1} << 40, 3, nullptr);
    std::string shown;
    EXPECT_EQ(Run(dialog, "100", IDCANCEL, &shown), IDCANCEL);
    EXPECT_EQ(dialog.m_value, 0.3);
  }
  {
    // 200 lies outside 0..127: OK is refused and the dialog stays until cancelled.
    kvtest::RecordingService boxes;
    kvtest::ModalScript script({[&](HWND d) {
                                  ::SetDlgItemTextA(d, D::kValueId, "200");
                                  Press(d, IDOK);
                                },
                                [&](HWND d) { Press(d, IDCANCEL); }});
    D dialog(seq_, 0, 0.3, 0, LONGLONG{1} << 40, 3, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 2);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(dialog.m_value, 0.3);
  }
}

TEST_F(EditNodeDlgTest, TimeFormatButtonsChangeTheTextNotTheTime) {
  const LONGLONG time = LONGLONG{960 * 5 + 120} << 16;  // 2:2:120 in 4/4
  D dialog(seq_, time, 0.5, 0, LONGLONG{1} << 40, 2, nullptr);
  std::string mbt, samples, back;
  int checkedAtStart = 0;
  kvtest::ModalScript script({[&](HWND d) {
    checkedAtStart = static_cast<int>(::IsDlgButtonChecked(d, D::kSamplesId));
    Press(d, D::kMbtId);
    mbt = Text(d, D::kTimeId);
    Press(d, D::kSamplesId);
    samples = Text(d, D::kTimeId);
    Press(d, D::kMbtId);
    back = Text(d, D::kTimeId);
    Press(d, IDOK);
  }});
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(checkedAtStart, BST_CHECKED);  // the property's display mode
  EXPECT_EQ(mbt, back);
  EXPECT_NE(mbt, samples);
  EXPECT_EQ(dialog.m_nTimeFormat, CPropXTime::kMBT);
  EXPECT_EQ(dialog.m_time.GetTime().GetUTicks(), time);
}

}  // namespace

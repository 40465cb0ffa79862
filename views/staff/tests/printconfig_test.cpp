// The print configuration dialog: the nine staff sizes, the choice stored with its point size,
// and a showing preview built again.
#include <gtest/gtest.h>

#include <string>

#include "ui_test_util.h"
#include "views/staff/printconfigdlg.h"
#include "views/staff/tests/staff_fixture.h"

namespace {

using kvtest::ModalScript;

class PrintConfigTest : public kvtest::StaffSeqTest {
 protected:
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    StaffSeqTest::TearDown();
  }
};

TEST_F(PrintConfigTest, TheChosenRastralIsStoredWithItsSizeAndRebuildsAShowingPreview) {
  doc->SetRastralSize(5);
  int rebuilt = 0;
  view->invalidatePage = [&] { ++rebuilt; };
  view->previewShowing = [] { return true; };
  ModalScript script({[&](HWND d) {
    char caption[64] = {};
    ::GetWindowTextA(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Partituransicht-Druckkonfiguration");
    const HWND list = ::GetDlgItem(d, CPrintConfigDlg::kIdRastral);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(::SendMessageA(list, CB_GETCOUNT, 0, 0), 9);
    EXPECT_EQ(::SendMessageA(list, CB_GETCURSEL, 0, 0), 5) << "opens on the stored size";
    char name[64] = {};
    ::SendMessageA(list, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(name));
    EXPECT_STREQ(name, "3. (Identisch mit Rastral 2)");
    ::SendMessageA(list, CB_SETCURSEL, 7, 0);
    kvtest::ClickControl(d, IDOK);
  }});
  EXPECT_EQ(view->OnPrintConfig(nullptr), IDOK);
  EXPECT_EQ(doc->rastralSizePrint, 7);
  EXPECT_EQ(doc->rastralSize, 18);
  EXPECT_EQ(rebuilt, 1);
  CStaffDoc stored;
  stored.LoadSettings();
  EXPECT_EQ(stored.rastralSizePrint, 7) << "saved with the staff settings";
}

TEST_F(PrintConfigTest, CancelKeepsTheSizeAndNoPreviewIsRebuiltWithoutOne) {
  doc->SetRastralSize(2);
  int rebuilt = 0;
  view->invalidatePage = [&] { ++rebuilt; };
  ModalScript cancel({[&](HWND d) {
    ::SendDlgItemMessageA(d, CPrintConfigDlg::kIdRastral, CB_SETCURSEL, 8, 0);
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(view->OnPrintConfig(nullptr), IDCANCEL);
  EXPECT_EQ(doc->rastralSizePrint, 2);
  ModalScript ok({[&](HWND d) {
    ::SendDlgItemMessageA(d, CPrintConfigDlg::kIdRastral, CB_SETCURSEL, 8, 0);
    kvtest::ClickControl(d, IDOK);
  }});
  EXPECT_EQ(view->OnPrintConfig(nullptr), IDOK);
  EXPECT_EQ(doc->rastralSize, 13);
  EXPECT_EQ(rebuilt, 0) << "no preview showing";
}

}  // namespace

#include "app/views/screencolorsdlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ui/dlgapi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "ui_test_util.h"

namespace {

// Answers the colour picker with a fixed colour, or cancels it.
class PickerAnswer : public kvtest::RecordingService {
 public:
  std::optional<BOOL> ChooseColor(CHOOSECOLORA& cc) override {
    asked = cc.rgbResult;
    if (!pick) return FALSE;
    cc.rgbResult = *pick;
    return TRUE;
  }
  std::optional<COLORREF> pick;
  COLORREF asked = 0;
};

class ScreenColorsDlgTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    root_ = std::filesystem::temp_directory_path() / ("kvcolors_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    kv::SetConfigRootForTesting(root_.string());
    kv::registry::ReloadForTesting();
    InitScreenColors();
    SetScreenColorsHintSender([this](int hint, long) { hints_ += hint == 24; });
  }
  void TearDown() override {
    if (dlg_.m_hWnd) dlg_.DestroyWindow();
    SetScreenColorsHintSender(nullptr);
    FreeScreenColors();
    ResetScreenColorsToDefaults();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(root_);
    UiTest::TearDown();
  }
  void Click(int id) { dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg_.m_hWnd, id))); }
  int Checked() const { return dlg_.GetCheckedRadioButton(CScreenColorsDlg::kSourceFirst, CScreenColorsDlg::kSourceSpecial); }

  std::filesystem::path root_;
  CScreenColorsDlg dlg_;
  int hints_ = 0;
};

TEST_F(ScreenColorsDlgTest, SourceButtonsStoreMarkersOrFreezeTheColourAndCancelRestoresAll) {
  ASSERT_TRUE(dlg_.Create(CScreenColorsDlg::kTemplateId));
  EXPECT_EQ(static_cast<int>(::SendDlgItemMessageA(dlg_.m_hWnd, CScreenColorsDlg::kList, LB_GETCOUNT, 0, 0)), kScreenColorCount);
  EXPECT_EQ(dlg_.GetCurrentEntry(), 0);
  EXPECT_EQ(Checked(), CScreenColorsDlg::kSourceFirst);  // entry 0 follows the window background

  const DWORD before0 = GetScreenColorTable()[0].color, before2 = GetScreenColorTable()[2].color;
  Click(CScreenColorsDlg::kSourceSpecial);
  EXPECT_EQ(GetScreenColorTable()[0].color, ::GetSysColor(COLOR_WINDOW));  // frozen, not a marker
  EXPECT_EQ(Checked(), CScreenColorsDlg::kSourceSpecial);
  dlg_.SelectEntry(2);
  Click(CScreenColorsDlg::kSourceFirst + 5);
  EXPECT_EQ(GetScreenColorTable()[2].color, 0x60000000u);
  EXPECT_EQ(dlg_.m_source.Get(), CScreenColorsDlg::kButtonShadow);
  EXPECT_EQ(hints_, 2);

  Click(CScreenColorsDlg::kWallNone);
  EXPECT_EQ(GetWallpaperMode(), 1);
  CString cancel;
  dlg_.GetDlgItemText(IDCANCEL, cancel);
  EXPECT_STREQ(cancel, "Schließen");

  dlg_.SendMessage(WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(GetScreenColorTable()[0].color, before0);
  EXPECT_EQ(GetScreenColorTable()[2].color, before2);
  EXPECT_EQ(GetWallpaperMode(), 1);  // the picture stays
}

TEST_F(ScreenColorsDlgTest, PickerResultAndTypedChannelsAreUndoneByCancel) {
  PickerAnswer service;
  ASSERT_TRUE(dlg_.Create(CScreenColorsDlg::kTemplateId));
  dlg_.SelectEntry(16);
  const DWORD before = GetScreenColorTable()[16].color;
  service.pick = RGB(10, 20, 30);
  Click(CScreenColorsDlg::kPick);
  EXPECT_EQ(service.asked, ResolveColor(before));
  EXPECT_EQ(GetScreenColorTable()[16].color, RGB(10, 20, 30));

  service.pick.reset();
  Click(CScreenColorsDlg::kPick);
  EXPECT_EQ(GetScreenColorTable()[16].color, RGB(10, 20, 30));  // a cancelled pick keeps what was there

  // Typing in the picker's green field: the table follows at once, the views half a second later.
  const int hintsBefore = hints_;
  dlg_.OnPickerChannel(1, "200");
  EXPECT_EQ(GetScreenColorTable()[16].color, RGB(10, 200, 30));
  Pump();
  EXPECT_EQ(hints_, hintsBefore);
  EXPECT_TRUE(kvtest::PumpUntil([&] { return hints_ == hintsBefore + 1; }));

  dlg_.SendMessage(WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(GetScreenColorTable()[16].color, before);
}

TEST_F(ScreenColorsDlgTest, OkSavesWhenAskedAndDefaultsComeBack) {
  ASSERT_TRUE(dlg_.Create(CScreenColorsDlg::kTemplateId));
  dlg_.SelectEntry(3);
  Click(CScreenColorsDlg::kSourceFirst + 2);
  Click(CScreenColorsDlg::kDefaults);
  EXPECT_EQ(GetScreenColorTable()[3].color, GetDefaultScreenColor(3, UsesTrueColorDefaults()));
  Click(CScreenColorsDlg::kSourceFirst + 2);
  dlg_.CheckDlgButton(CScreenColorsDlg::kSave, BST_CHECKED);
  dlg_.SendMessage(WM_COMMAND, IDOK, 0);
  GetScreenColorTable()[3].color = 0;
  InitScreenColors();
  EXPECT_EQ(GetScreenColorTable()[3].color, 0x30000000u);
}

TEST_F(ScreenColorsDlgTest, OwnPictureComesFromTheFileDialog) {
  kvtest::RecordingService files;
  ASSERT_TRUE(dlg_.Create(CScreenColorsDlg::kTemplateId));
  const std::string picture = (root_ / "bild.bmp").string();
  files.files.push_back("");  // cancelled: the mode shown before comes back
  Click(CScreenColorsDlg::kWallOwn);
  EXPECT_EQ(dlg_.GetCheckedRadioButton(CScreenColorsDlg::kWallStandard, CScreenColorsDlg::kWallOwn), CScreenColorsDlg::kWallStandard);
  EXPECT_EQ(GetWallpaperMode(), 0);
  files.files.push_back(picture);
  Click(CScreenColorsDlg::kWallOwn);
  CString stored;
  EXPECT_EQ(GetWallpaperMode(&stored), 2);
  EXPECT_EQ(std::string(stored), picture);
  EXPECT_EQ(dlg_.GetCheckedRadioButton(CScreenColorsDlg::kWallStandard, CScreenColorsDlg::kWallOwn), CScreenColorsDlg::kWallOwn);
  EXPECT_EQ(std::string(CScreenColorsDlg::s_strPictureFolder), root_.string());
  CString cancel;
  dlg_.GetDlgItemText(IDCANCEL, cancel);
  EXPECT_STREQ(cancel, "Schließen");
}

}  // namespace

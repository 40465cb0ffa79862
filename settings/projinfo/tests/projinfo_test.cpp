#include "settings/projinfo/projinfo.h"

#include "platform/ui/app.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "settings/appregkey.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class ProjInfoTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(dir_.Path());
    kv::registry::ReloadForTesting();
    app_.SetRegistryKey("Korvanta Music Software\\Korvanta ZARVO Start");
    app_.m_pszProfileName = "1.0";
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }
  kvtest::TempDir dir_;
  CWinApp app_{"ZARVO Start"};
};

std::string Text(HWND window) {
  char text[512] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(ProjInfoTest, MissingValueMeansShowAndReadingCreatesNothing) {
  EXPECT_EQ(GetShowProjectInfo(), 1u);
  EXPECT_FALSE(CAppRegKey(nullptr, FALSE).IsOpen());
  SetShowProjectInfo(0);
  EXPECT_EQ(GetShowProjectInfo(), 0u);
  EXPECT_EQ(CAppRegKey(nullptr, FALSE).GetDword("ShowProjectInfo", 7), 0u);
  SetShowProjectInfo(1);
  EXPECT_EQ(GetShowProjectInfo(), 1u);
}

// Only OK with the box ticked asks not to show the hint again.
TEST_F(ProjInfoTest, TheBoxDecidesWhetherTheHintShowsAgain) {
  struct Case {
    bool tick;
    bool ok;
    BOOL noShow;
  } cases[] = {{true, true, TRUE}, {false, true, FALSE}, {true, false, FALSE}, {false, false, FALSE}};
  for (const Case& c : cases) {
    std::string caption;
    bool boxOff = false;
    ModalScript script({[&](HWND d) {
      caption = Text(d);
      boxOff = ::IsDlgButtonChecked(d, CProjInfoDlg::kNoShowId) == BST_UNCHECKED;
      if (c.tick) ClickControl(d, CProjInfoDlg::kNoShowId);
      if (c.ok) {
        ClickControl(d, IDOK);
      } else {
        ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
      }
    }});
    EXPECT_EQ(RunProjInfoPrompt(), c.noShow) << c.tick << c.ok;
    EXPECT_EQ(caption, "ZARVO Start-Projektinformation");
    EXPECT_TRUE(boxOff);
  }
}

}  // namespace

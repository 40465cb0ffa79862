#include "settings/audiohw/audiohw.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/app.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ClickControl;
using kvtest::ModalScript;

TEST(AudioDriverCardNameTest, OnlyALongerDescriptionLosesTheSuffix) {
  struct Case {
    const char* description;
    const char* shown;
  } cases[] = {{"Card X driver for Ostrevan", "Card X"},
               {" driver for Ostrevan", " driver for Ostrevan"},
               {"X driver for Ostrevan", "X"},
               {"Studio Card 2", "Studio Card 2"},
               {"Card X driver for Ostrevan 2", "Card X driver for Ostrevan 2"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(kv::settings::AudioDriverCardName(c.description), c.shown) << c.description;
}

class AudioHardwareTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(config_.Path());
    kv::registry::ReloadForTesting();
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }
  // Places the test library `lib` as `name` in the program folder.
  std::string Put(const char* lib, const std::string& name) {
    const std::string target = programs_.Path() + "/" + name;
    fs::copy_file(std::string(KV_AUDIOHW_DRIVERS) + "/kvaudiohw_" + lib + ".so", target);
    return target;
  }
  static std::string Choice() {
    char value[512] = {};
    ::GetPrivateProfileStringA("Winkorv", "AudExtDLL", "<none>", value, sizeof value, "KORVANTA.INI");
    return value;
  }
  static std::vector<std::string> Entries(HWND dialog) {
    std::vector<std::string> entries;
    const LRESULT count = ::SendDlgItemMessageA(dialog, CAudioHardwareDlg::kListId, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendDlgItemMessageA(dialog, CAudioHardwareDlg::kListId, LB_GETTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    return entries;
  }
  static int Selection(HWND dialog) {
    return static_cast<int>(::SendDlgItemMessageA(dialog, CAudioHardwareDlg::kListId, LB_GETCURSEL, 0, 0));
  }
  kvtest::TempDir config_;
  kvtest::TempDir programs_;
  CWinApp app_{"ZARVO Start"};
};

// Only named libraries with a description are offered, by their card names; the stored choice is
// found in other letter case, and OK stores the selected one's path and says when it takes effect.
TEST_F(AudioHardwareTest, ListsDescribedLibrariesAndOkStoresTheChosenPath) {
  Put("card", "HX8QVSAUD.so");
  const std::string card = Put("card", "HX8QVSAUDCARD.so");
  const std::string plain = Put("plain", "hx8qvsaudplain.so");
  const std::string suffix = Put("suffixonly", "HX8QVSAUDSUFFIX.so");
  Put("nodesc", "HX8QVSAUDNONE.so");
  Put("card", "OTHERCARD.so");
  std::ofstream(programs_.Path() + "/HX8QVSAUDTEXT.so") << "not a library\n";
  fs::create_directory(programs_.Path() + "/HX8QVSAUDDIR.so");
  std::string upper = plain;
  for (size_t i = programs_.Path().size(); i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  ::WritePrivateProfileStringA("Winkorv", "AudExtDLL", upper.c_str(), "KORVANTA.INI");

  kvtest::RecordingService service;
  std::vector<std::string> entries;
  std::string caption;
  int selected = -2;
  bool okEnabled = false;
  CAudioHardwareDlg dialog(nullptr, programs_.Path());
  ModalScript script({[&](HWND d) {
    char text[128] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    entries = Entries(d);
    selected = Selection(d);
    okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    ::SendDlgItemMessageA(d, CAudioHardwareDlg::kListId, LB_SETCURSEL, 0, 0);
    ClickControl(d, IDOK);
  }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption, "Audio-Hardware");
  EXPECT_EQ(entries, (std::vector<std::string>{"Card X", "Studio Card 2", " driver for Ostrevan"}));
  EXPECT_EQ(dialog.Paths(), (std::vector<std::string>{card, plain, suffix}));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(dialog.CurrentChoice(), 1);
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(Choice(), card);
  EXPECT_EQ(GetAudioDriverChoice(), card);
  EXPECT_EQ(service.texts, (std::vector<std::string>{"Ihre Änderungen treten erst beim nächsten Start von Korvanta in Kraft."}));
}

TEST_F(AudioHardwareTest, OnlyTheBaseLibraryLeavesTheListEmptyAndOkDisabled) {
  Put("card", "HX8QVSAUD.so");
  kvtest::RecordingService service;
  size_t count = 99;
  bool okEnabled = true;
  CAudioHardwareDlg dialog(nullptr, programs_.Path());
  ModalScript script({[&](HWND d) {
    count = Entries(d).size();
    okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(dialog.CurrentChoice(), -1);
  EXPECT_EQ(Choice(), "<none>");
  EXPECT_TRUE(service.texts.empty());
}

// OK without a selected entry writes nothing but still tells the user; Cancel changes nothing.
TEST_F(AudioHardwareTest, OkWithoutSelectionWritesNothingAndCancelKeepsTheChoice) {
  Put("card", "HX8QVSAUDCARD.so");
  ::WritePrivateProfileStringA("Winkorv", "AudExtDLL", "/elsewhere/HX8QVSAUDOLD.so", "KORVANTA.INI");
  for (const bool ok : {true, false}) {
    kvtest::RecordingService service;
    int selected = -2;
    CAudioHardwareDlg dialog(nullptr, programs_.Path());
    ModalScript script({[&](HWND d) {
      selected = Selection(d);
      if (ok) {
        ClickControl(d, IDOK);
      } else {
        ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
      }
    }});
    EXPECT_EQ(dialog.DoModal(), ok ? IDOK : IDCANCEL);
    EXPECT_EQ(selected, LB_ERR);
    EXPECT_EQ(Choice(), "/elsewhere/HX8QVSAUDOLD.so");
    EXPECT_EQ(service.texts.size(), ok ? 1u : 0u);
  }
}

}  // namespace

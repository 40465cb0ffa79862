#include "settings/options/inifilesdlg.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/testing.h"
#include "platform/win/profile.h"
#include "options_fixture.h"

namespace {

using kvtest::ModalScript;

class IniFilesTest : public kvtest::OptionsSheetTest {
 protected:
  static constexpr const char* kFile = CIniFilesDlg::kFileName;
  static constexpr const char* kSection = CIniFilesDlg::kSection;

  void Put(const char* key, const char* value) { ::WritePrivateProfileStringA(kSection, key, value, kFile); }
  std::string FileText() {
    std::ifstream in(config_.Path() + "/" + kFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::vector<std::string> Lines(HWND dialog) {
    std::vector<std::string> lines;
    HWND list = ::GetDlgItem(dialog, CIniFilesDlg::kIdList);
    for (int i = 0; i < static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
      char text[256] = {};
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      lines.push_back(text);
    }
    return lines;
  }
  static int Selected(HWND dialog) {
    return static_cast<int>(::SendDlgItemMessageA(dialog, CIniFilesDlg::kIdList, LB_GETCURSEL, 0, 0));
  }
  static void Set(HWND dialog, const char* option, const char* value) {
    ::SetDlgItemTextA(dialog, CIniFilesDlg::kIdOption, option);
    ::SetDlgItemTextA(dialog, CIniFilesDlg::kIdValue, value);
    Click(dialog, CIniFilesDlg::kIdSet);
  }
  static void Close(HWND dialog) { ::SendMessageA(dialog, WM_COMMAND, IDOK, 0); }
  void RunDialog(std::function<void(HWND)> step) {
    ModalScript script({std::move(step)});
    CIniFilesDlg().DoModal();
  }
};

// Opening shows every key with its value, the first selected in the edits; an option set with an
// empty value lists as "key=" and "&Löschen" takes it out again.
TEST_F(IniFilesTest, SetAndDeleteAKeyWithAnEmptyValue) {
  Put("Alpha", "1");
  Put("Beta", "zwei drei");
  std::vector<std::string> opened, afterSet, afterDelete;
  std::string option, value, stored = "<unset>";
  int selectedAfterSet = -1, selectedAfterDelete = -1;
  RunDialog([&](HWND dialog) {
    opened = Lines(dialog);
    option = Text(dialog, CIniFilesDlg::kIdOption);
    value = Text(dialog, CIniFilesDlg::kIdValue);
    Set(dialog, "Gamma", "");
    afterSet = Lines(dialog);
    selectedAfterSet = Selected(dialog);
    char text[16] = "x";
    ::GetPrivateProfileStringA(kSection, "Gamma", "<none>", text, sizeof text, kFile);
    stored = text;
    ::SetDlgItemTextA(dialog, CIniFilesDlg::kIdOption, "Gamma");
    Click(dialog, CIniFilesDlg::kIdDelete);
    afterDelete = Lines(dialog);
    selectedAfterDelete = Selected(dialog);
    Close(dialog);
  });
  EXPECT_EQ(opened, (std::vector<std::string>{"Alpha=1", "Beta=zwei drei"}));
  EXPECT_EQ(option, "Alpha");
  EXPECT_EQ(value, "1");
  EXPECT_EQ(afterSet, (std::vector<std::string>{"Alpha=1", "Beta=zwei drei", "Gamma="}));
  EXPECT_EQ(selectedAfterSet, 2);
  EXPECT_EQ(stored, "");
  EXPECT_EQ(afterDelete, (std::vector<std::string>{"Alpha=1", "Beta=zwei drei"}));
  EXPECT_EQ(selectedAfterDelete, 1) << "the entry above the deleted one";
  EXPECT_EQ(FileText().find("Gamma"), std::string::npos);
}

// Leaving the option field selects the first entry of that option (letter case aside) and shows
// its value, leaving the typed option as it is; a list click shows both halves.
TEST_F(IniFilesTest, LeavingTheOptionFieldFindsItsEntry) {
  Put("Speed", "3");
  Put("SpeedUp", "4");
  Put("Other", "x=y");
  std::string value, option, clickedOption, clickedValue, unknownValue;
  int found = -1, unknown = 0;
  RunDialog([&](HWND dialog) {
    ::SetDlgItemTextA(dialog, CIniFilesDlg::kIdOption, "speed");
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CIniFilesDlg::kIdOption, EN_KILLFOCUS),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, CIniFilesDlg::kIdOption)));
    found = Selected(dialog);
    value = Text(dialog, CIniFilesDlg::kIdValue);
    option = Text(dialog, CIniFilesDlg::kIdOption);
    ::SetDlgItemTextA(dialog, CIniFilesDlg::kIdOption, "Neu");
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CIniFilesDlg::kIdOption, EN_KILLFOCUS),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, CIniFilesDlg::kIdOption)));
    unknown = Selected(dialog);
    unknownValue = Text(dialog, CIniFilesDlg::kIdValue);
    ::SendDlgItemMessageA(dialog, CIniFilesDlg::kIdList, LB_SETCURSEL, 2, 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CIniFilesDlg::kIdList, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, CIniFilesDlg::kIdList)));
    clickedOption = Text(dialog, CIniFilesDlg::kIdOption);
    clickedValue = Text(dialog, CIniFilesDlg::kIdValue);
    Close(dialog);
  });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(value, "3");
  EXPECT_EQ(option, "speed");
  EXPECT_EQ(unknown, -1);
  EXPECT_EQ(unknownValue, "");
  EXPECT_EQ(clickedOption, "Other");
  EXPECT_EQ(clickedValue, "x=y") << "split at the first equals sign";
}

// A key that could not be read back as written, or a value over more than one line, is refused
// with a beep and nothing is written; "&Löschen" without a selection beeps.
TEST_F(IniFilesTest, UnstorableKeysAndValuesAndDeleteWithoutSelectionBeep) {
  Put("Keep", "1");
  const std::string before = FileText();
  struct Case {
    const char* option;
    const char* value;
  };
  const Case refused[] = {{"a=b", "1"}, {"[Other]", "1"}, {"x]", "1"}, {"two\nlines", "1"}, {" lead", "1"},
                          {"trail ", "1"},  {"", "1"},        {"Good", "one\ntwo"}, {"Good", "cr\rlf"}};
  std::vector<int> beeps;
  int deleteBeep = 0;
  RunDialog([&](HWND dialog) {
    for (const Case& c : refused) {
      const int start = kv::ui::testing::BeepCount();
      Set(dialog, c.option, c.value);
      beeps.push_back(kv::ui::testing::BeepCount() - start);
    }
    ::SendDlgItemMessageA(dialog, CIniFilesDlg::kIdList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const int start = kv::ui::testing::BeepCount();
    Click(dialog, CIniFilesDlg::kIdDelete);
    deleteBeep = kv::ui::testing::BeepCount() - start;
    Close(dialog);
  });
  EXPECT_EQ(beeps, std::vector<int>(std::size(refused), 1));
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(deleteBeep, 1);
}

}  // namespace

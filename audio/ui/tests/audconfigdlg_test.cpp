#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/ui/audconfigdlg.h"
#include "platform/ui/messages.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"

namespace {

using kv::ui::DialogItemTemplate;
using kv::ui::DialogTemplate;
using kv::ui::testing::PressKey;
using kv::ui::testing::ReleaseKey;
using kv::ui::testing::TypeKey;

constexpr int kTemplate = 4711;
constexpr int kEdit = 100, kCombo = 101, kList = 102, kRadio1 = 110, kRadio3 = 112, kCheck = 120;

DialogItemTemplate Item(UINT id, const char* cls, DWORD style, int y) {
  DialogItemTemplate it;
  it.id = id;
  it.className = cls;
  it.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
  it.x = 5, it.y = y, it.cx = 80, it.cy = cls == std::string("COMBOBOX") ? 60 : 12;
  return it;
}

void RegisterTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  t.caption = "Profil";
  t.cx = 160, t.cy = 150;
  t.items = {Item(kEdit, "EDIT", ES_AUTOHSCROLL | WS_BORDER, 5),  Item(kCombo, "COMBOBOX", CBS_DROPDOWNLIST, 20),
             Item(kList, "LISTBOX", LBS_NOTIFY, 35),               Item(kRadio1, "BUTTON", BS_AUTORADIOBUTTON, 50),
             Item(111, "BUTTON", BS_AUTORADIOBUTTON, 62),          Item(kRadio3, "BUTTON", BS_AUTORADIOBUTTON, 74),
             Item(kCheck, "BUTTON", BS_AUTOCHECKBOX, 86),          Item(IDOK, "BUTTON", BS_DEFPUSHBUTTON, 100)};
  kv::ui::RegisterDialogTemplate(kv::audio::AudModule(), kTemplate, t);
}

class ProbeDialog final : public CAudConfigDialog {
 public:
  ProbeDialog() : CAudConfigDialog(kv::audio::AudModule(), kTemplate, nullptr) {}
  BOOL OnInitDialog() override {
    ++inits;
    return TRUE;
  }
  void OnHelpKey() override { ++helps; }
  void OnCommand(int id, HWND, UINT) override {
    if (id == IDOK || id == IDCANCEL) EndDialog(id);
  }
  int inits = 0;
  int helps = 0;
};

void TypeText(const std::string& text) {
  for (char c : text) {
    const char typed[2] = {c, 0};
    const UINT vk = c == '-' ? VK_OEM_MINUS : static_cast<UINT>(std::toupper(static_cast<unsigned char>(c)));
    TypeKey(vk, typed);
  }
}

// Runs the steps one per wait of the modal loop; the loop is cancelled when none is left.
void Drive(std::vector<std::function<void(HWND)>> steps) {
  auto queue = std::make_shared<std::vector<std::function<void(HWND)>>>(std::move(steps));
  auto next = std::make_shared<std::size_t>(0);
  kv::ui::testing::SetModalDriver([queue, next](HWND modal) {
    if (*next >= queue->size()) return false;
    (*queue)[(*next)++](modal);
    return true;
  });
}

class AudConfigDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTemplate(); }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kv::ui::testing::PumpMessages();
  }
};

TEST_F(AudConfigDialogTest, NumbersTypedIntoAnEditAreCheckedAgainstTheirRange) {
  struct Case {
    const char* typed;
    bool asLong;
    LONG minimum, maximum;
    BOOL result;
    LONG stored;  // -999: left alone
  };
  const Case cases[] = {
      {" 42", false, 0, 100, TRUE, 42},   {"42x", false, 0, 100, FALSE, -999}, {"100", false, 0, 100, FALSE, -999},
      {"0", false, 0, 100, TRUE, 0},      {"+7", false, 0, 100, TRUE, 7},      {"", false, 0, 100, FALSE, -999},
      {" -", false, -10, 10, FALSE, -999}, {"-5", true, 0, 10, FALSE, -5},     {"-5", true, -5, 10, TRUE, -5},
      {"99999999999", true, 0, 10, FALSE, -999},
  };
  ProbeDialog dialog;
  std::vector<std::string> failures;
  std::vector<std::function<void(HWND)>> steps;
  for (const Case& c : cases) {
    steps.push_back([&dialog, c](HWND) {
      SetDlgItemTextA(dialog.GetSafeHwnd(), kEdit, "");
      SetFocus(dialog.GetDlgItem(kEdit));
      TypeText(c.typed);
    });
    steps.push_back([&dialog, &failures, c](HWND) {
      SetFocus(dialog.GetDlgItem(IDOK));
      LONG stored = -999;
      BOOL result;
      if (c.asLong) {
        result = dialog.GetEditLong(kEdit, &stored, c.minimum, c.maximum);
      } else {
        int value = -999;
        result = dialog.GetEditInt(kEdit, &value, c.minimum, c.maximum);
        stored = value;
      }
      const HWND edit = dialog.GetDlgItem(kEdit);
      DWORD start = 0, end = 0;
      SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      const bool selected = GetFocus() == edit && start == 0 && end == std::string(c.typed).size();
      if (result != c.result || stored != c.stored || (!result && !selected)) {
        failures.push_back(std::string("'") + c.typed + "' gave " + std::to_string(result) + " and " +
                           std::to_string(stored) + (selected ? "" : ", text not selected"));
      }
    });
  }
  steps.push_back([](HWND) { TypeKey(VK_RETURN); });
  Drive(std::move(steps));
  EXPECT_EQ(dialog.DoModal(FALSE), IDOK);
  EXPECT_EQ(dialog.inits, 1);
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST_F(AudConfigDialogTest, TheHelpKeyReachesTheDialogOnlyThroughTheHook) {
  struct Case {
    const char* name;
    BOOL hook;
    std::function<void()> keys;
    int helps;
  };
  const Case cases[] = {
      {"F1 with the hook", TRUE, [] { TypeKey(VK_F1); }, 1},
      {"Shift+F1", TRUE, [] { PressKey(VK_SHIFT), TypeKey(VK_F1), ReleaseKey(VK_SHIFT); }, 0},
      {"Ctrl+F1", TRUE, [] { PressKey(VK_CONTROL), TypeKey(VK_F1), ReleaseKey(VK_CONTROL); }, 0},
      {"F1 without the hook", FALSE, [] { TypeKey(VK_F1); }, 0},
  };
  for (const Case& c : cases) {
    ProbeDialog dialog;
    HWND active = nullptr;
    Drive({[&](HWND) {
             active = CAudConfigDialog::GetActiveDialog();
             SetFocus(dialog.GetDlgItem(kEdit));
             c.keys();
           },
           [](HWND) {}});
    EXPECT_EQ(dialog.DoModal(c.hook), IDCANCEL) << c.name;
    EXPECT_EQ(dialog.helps, c.helps) << c.name;
    EXPECT_NE(active, nullptr) << c.name;
    EXPECT_EQ(CAudConfigDialog::GetActiveDialog(), nullptr) << "the previous active dialog comes back";
  }
}

TEST_F(AudConfigDialogTest, ListsButtonsAndTextsOfAModelessDialog) {
  ProbeDialog dialog;
  HWND hwnd = dialog.Create();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(dialog.GetSafeHwnd(), hwnd);
  EXPECT_EQ(CAudConfigDialog::GetActiveDialog(), hwnd);

  char depths[] = "|16|24";
  dialog.FillComboBox(kCombo, depths);
  ASSERT_EQ(SendDlgItemMessageA(hwnd, kCombo, CB_GETCOUNT, 0, 0), 2);
  char text[32];
  SendDlgItemMessageA(hwnd, kCombo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "24");
  SendDlgItemMessageA(hwnd, kCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "16");
  char units[] = ",MSek,Samples,Bytes";
  dialog.FillListBox(kList, units);
  char again[] = "|MSek|Samples|Bytes";
  dialog.FillListBox(kList, again);
  ASSERT_EQ(SendDlgItemMessageA(hwnd, kList, LB_GETCOUNT, 0, 0), 3) << "refilling empties first";
  SendDlgItemMessageA(hwnd, kList, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Bytes");

  EXPECT_EQ(dialog.GetRadioGroup(kRadio1, kRadio3), -1);
  dialog.SetRadioGroup(kRadio1, kRadio3, 2);
  EXPECT_EQ(dialog.GetRadioGroup(kRadio1, kRadio3), 2);
  dialog.SetCheck(kCheck, TRUE);
  EXPECT_TRUE(dialog.GetCheck(kCheck));
  dialog.SetEditLong(kEdit, -2147483647L);
  dialog.GetEditText(kEdit, text, sizeof(text));
  EXPECT_STREQ(text, "-2147483647");
  dialog.SetEditInt(kEdit, 512);
  int value = 0;
  EXPECT_TRUE(dialog.GetEditInt(kEdit, &value, 4, 0x7FFFFFFF));
  EXPECT_EQ(value, 512);
  dialog.GetEditText(kEdit, text, 3);
  EXPECT_STREQ(text, "51");
}

}  // namespace

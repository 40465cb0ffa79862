// The checked combo box, driven headless through its button and its drop-down list.
#include "mail/client/checkedcombo.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include "mail/client/tests/formdriver.h"
#include "platform/ui/testing.h"

using namespace mail;
using namespace vcl;
using mailtest::ClickCentre;
namespace ut = kv::ui::testing;

namespace {

class CheckedCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetBounds(100, 100, 300, 200);
    form->Show();
    combo = new TCheckedComboBox(form);
    combo->SetBounds(10, 10, 200, 21);
    combo->SetParent(form);
    combo->OnChange = [this](TObject*) { ++changes; };
    for (const char* s : {"From", "To", "Subject", "Reply-To"}) combo->Items().Add(s);
    ut::PumpMessages();
  }
  void TearDown() override {
    delete form;
    ut::PumpMessages();
  }
  // A click on the check box of the list's item.
  void ClickItem(int index) {
    RECT r{};
    SendMessageA(combo->List()->Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    ut::Click(combo->List()->Handle(), r.left + 6, (r.top + r.bottom) / 2);
    ut::PumpMessages();
  }
  mailtest::Boxes boxes;
  TForm* form = nullptr;
  TCheckedComboBox* combo = nullptr;
  int changes = 0;
};

}  // namespace

TEST_F(CheckedCombo, ChecksShowInTheirOrderOrSortedAndUncheckRemovesExactlyTheItem) {
  EXPECT_EQ(combo->TextField()->Text(), "<none>");
  ClickCentre(combo->Button());
  ut::PumpMessages();
  ASSERT_TRUE(combo->DroppedDown());
  ClickItem(1);  // To
  ClickItem(0);  // From
  EXPECT_EQ(combo->TextField()->Text(), "To,From");
  EXPECT_EQ(combo->CheckedCount(), 2);
  EXPECT_EQ(changes, 2);
  combo->SetSortDisplay(true);
  EXPECT_EQ(combo->TextField()->Text(), "From,To");
  EXPECT_EQ(combo->CheckedText(), "To,From");
  combo->SetSortDisplay(false);

  // "To" is also part of "Reply-To": unchecking it leaves the other alone.
  combo->SetChecked(3, true);
  combo->SetChecked(1, false);
  EXPECT_EQ(combo->CheckedText(), "From,Reply-To");
  EXPECT_FALSE(combo->IsChecked(1));
  EXPECT_FALSE(combo->List()->Checked(1));
  int before = changes;
  combo->SetChecked(3, true);   // already so
  combo->SetChecked(99, true);  // beyond the items
  EXPECT_EQ(changes, before);
  EXPECT_FALSE(combo->IsChecked(99));

  combo->SelectAll();
  EXPECT_EQ(combo->CheckedText(), "From,To,Subject,Reply-To");
  combo->DeSelectAll();
  EXPECT_EQ(combo->CheckedCount(), 0);
  EXPECT_EQ(combo->TextField()->Text(), "<none>");
  combo->SetEmptyValue("-");
  EXPECT_EQ(combo->TextField()->Text(), "-");

  // A new list clears the checks.
  combo->SetChecked(0, true);
  combo->Items().Add("Cc");
  EXPECT_EQ(combo->CheckedCount(), 0);
  EXPECT_FALSE(combo->IsChecked(0));
}

TEST_F(CheckedCombo, LinesStayWithinFourToTenAndASecondClickClosesTheList) {
  EXPECT_EQ(combo->DropDownLines(), 4);
  combo->SetDropDownLines(7);
  combo->SetDropDownLines(12);
  EXPECT_EQ(combo->DropDownLines(), 7);
  combo->SetDropDownLines(3);
  EXPECT_EQ(combo->DropDownLines(), 7);

  int closeUps = 0;
  combo->OnCloseUp = [&](TObject*) { ++closeUps; };
  ClickCentre(combo->Button());
  ut::PumpMessages();
  ASSERT_TRUE(combo->DroppedDown());
  RECT c{}, p{};
  GetWindowRect(combo->Handle(), &c);
  GetWindowRect(combo->Popup()->Handle(), &p);
  EXPECT_EQ(p.left, c.left);
  EXPECT_EQ(p.right - p.left, c.right - c.left);
  EXPECT_EQ(p.top, c.bottom);
  ClickCentre(combo->Button());
  ut::PumpMessages();
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(closeUps, 1);
  // The next click opens it again; Escape in the list closes it.
  ClickCentre(combo->Button());
  ut::PumpMessages();
  ASSERT_TRUE(combo->DroppedDown());
  ut::TypeKey(VK_ESCAPE);
  ut::PumpMessages();
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(closeUps, 2);

  // Too near the bottom of the screen the list opens above the control.
  form->SetBounds(100, GetSystemMetrics(SM_CYSCREEN) - 60, 300, 55);
  ut::PumpMessages();
  ClickCentre(combo->Button());
  ut::PumpMessages();
  ASSERT_TRUE(combo->DroppedDown());
  GetWindowRect(combo->Handle(), &c);
  GetWindowRect(combo->Popup()->Handle(), &p);
  EXPECT_EQ(p.bottom, c.top);
  combo->CloseUp();
}

TEST_F(CheckedCombo, TheTextFieldIsWhiteOnlyWhileTheControlHasTheFocus) {
  auto* other = new TEdit(form);
  other->SetBounds(10, 60, 100, 22);
  other->SetParent(form);
  combo->SetNotFocusColor(RGB(200, 200, 200));
  other->SetFocus();
  ut::PumpMessages();
  EXPECT_EQ(combo->TextColor(), RGB(200, 200, 200));
  combo->TextField()->SetFocus();
  ut::PumpMessages();
  EXPECT_EQ(combo->TextColor(), RGB(255, 255, 255));
  combo->SetEnabled(false);
  EXPECT_FALSE(combo->TextField()->Enabled());
  EXPECT_FALSE(combo->Button()->Enabled());
}

TEST_F(CheckedCombo, ATextReaching256CharactersIsRefused) {
  combo->Items().Clear();
  for (char c : {'a', 'b', 'c'}) combo->Items().Add(std::string(100, c));
  combo->SetChecked(0, true);
  combo->SetChecked(1, true);
  EXPECT_TRUE(boxes.shown.empty());
  combo->SetChecked(2, true);  // 302 characters
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "There is no room for Selected");
  EXPECT_EQ(combo->CheckedCount(), 2);
  EXPECT_FALSE(combo->IsChecked(2));
  EXPECT_FALSE(combo->List()->Checked(2));
  EXPECT_EQ(combo->CheckedText().size(), 201u);

  // Exactly 255 fits, 256 does not.
  combo->Items().Clear();
  combo->Items().Add(std::string(200, 'x'));
  combo->Items().Add(std::string(54, 'y'));
  combo->Items().Add(std::string(55, 'z'));
  combo->SetChecked(0, true);
  combo->SetChecked(1, true);
  EXPECT_EQ(combo->CheckedText().size(), 255u);
  combo->SetChecked(1, false);
  combo->SetChecked(2, true);
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(combo->CheckedCount(), 1);
}

TEST_F(CheckedCombo, TheListWorksInAModalDialog) {
  TForm dialog(nullptr);
  dialog.SetBounds(50, 50, 300, 150);
  auto* inner = new TCheckedComboBox(&dialog);
  inner->SetBounds(10, 10, 200, 21);
  inner->SetParent(&dialog);
  for (const char* s : {"From", "To"}) inner->Items().Add(s);
  mailtest::ModalSteps steps;
  steps
      .Then([&](TWinControl*) {
        ClickCentre(inner->Button());
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_TRUE(inner->DroppedDown());
        RECT r{};
        SendMessageA(inner->List()->Handle(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
        ut::Click(inner->List()->Handle(), r.left + 6, (r.top + r.bottom) / 2);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(inner->TextField()->Text(), "To");
        ClickCentre(inner->Button());
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_FALSE(inner->DroppedDown());
        return false;
      });
  dialog.ShowModal();
  EXPECT_TRUE(steps.Done());
}

// The in-box, deleted-box, friends and black-list frames, driven headless through their actions
// and keys.
#include "mail/client/boxframes.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <fstream>
#include <memory>

#include "mail/client/addressbook.h"
#include "mail/client/addressforms.h"
#include "mail/client/complaints.h"
#include "mail/client/tests/formdriver.h"
#include "mail/common/programfolder.h"
#include "platform/ui/testing.h"
#include "platform/vcl/clipbrd.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;
using kvtest::TempDir;

namespace {

class BoxFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    dm = std::make_unique<TDM>(dir.path());
    dm->NewIdentity("me", "");
    dm->EndLogin(true);
    accountA = AddAccount("Work");
    accountB = AddAccount("Home");
    inbox = new TInboxFrame(nullptr, *dm);
    delbox = new TDelboxFrame(nullptr, *dm);
    modes.Add("Incoming mail");
    modes.Add("Deleted mail");
    inbox->ModeItems = &modes;
    delbox->ModeItems = &modes;
  }
  void TearDown() override {
    delete inbox;
    delete delbox;
    kv::ui::testing::PumpMessages();
    dm.reset();
    SetProgramFolder("");
  }
  int AddAccount(const std::string& name) {
    dm->AddAccount();
    auto& a = dm->cdsAccounts;
    a.FieldByName("description")->SetAsString(name);
    a.FieldByName("host")->SetAsString("127.0.0.1");
    a.FieldByName("login")->SetAsString("u");
    a.FieldByName("email")->SetAsString("u@own.test");
    dm->ApplyAcc();
    return static_cast<int>(a.FieldByName("id")->AsInteger());
  }
  void Mail(const std::string& from, const std::string& subject, int account) {
    auto& b = dm->cdsInBox;
    b.Append();
    b.FieldByName("from")->SetAsString(from);
    b.FieldByName("subject")->SetAsString(subject);
    b.FieldByName("idaccount")->SetAsInteger(account);
    b.FieldByName("messagenum")->SetAsInteger(b.RecordCount() + 1);
    b.FieldByName("header")->SetAsString("Subject: " + subject);
    b.Post();
  }
  std::vector<std::string> Subjects(TClientDataSet& box) {
    std::vector<std::string> s;
    auto mark = box.GetBookmark();
    for (box.First(); !box.Eof(); box.Next()) s.push_back(box.FieldByName("subject")->AsString());
    if (box.BookmarkValid(mark)) box.GotoBookmark(mark);
    return s;
  }
  std::vector<std::string> Names(TClientDataSet& list) {
    std::vector<std::string> s;
    for (list.First(); !list.Eof(); list.Next()) s.push_back(list.FieldByName("name")->AsString());
    return s;
  }
  TempDir dir;
  std::unique_ptr<TDM> dm;
  int accountA = -1, accountB = -1;
  TInboxFrame* inbox = nullptr;
  TDelboxFrame* delbox = nullptr;
  TStringList modes;
  mailtest::Boxes boxes;
};

TEST_F(BoxFrames, UnSelectAllLeavesNoMarksAndMoveTakesTheCurrentRowOnly) {
  for (int i = 1; i <= 10; ++i) Mail("s" + std::to_string(i) + "@x.test", "m" + std::to_string(i), accountA);
  auto& in = dm->cdsInBox;
  in.SetRecNo(4);
  inbox->SelectAll->Execute();
  EXPECT_EQ(inbox->SelectionCount, 10);
  EXPECT_EQ(in.FieldByName("subject")->AsString(), "m4");  // the current row stays
  EXPECT_TRUE(inbox->SendErrorMsg->Enabled());
  EXPECT_FALSE(inbox->Complain->Enabled());
  inbox->UnSelectAll->Execute();
  EXPECT_EQ(inbox->SelectionCount, 0);
  EXPECT_FALSE(inbox->SendErrorMsg->Enabled());
  EXPECT_TRUE(inbox->Complain->Enabled());
  EXPECT_EQ(inbox->HeaderMemo->Text(), "Subject: m4");
  inbox->Move2DelBox->Execute();
  EXPECT_EQ(in.RecordCount(), 9);
  EXPECT_EQ(inbox->HeaderMemo->Text(), "Subject: m5");  // the next row is current
  ASSERT_EQ(Subjects(dm->cdsDelBox), std::vector<std::string>{"m4"});
  auto& del = dm->cdsDelBox;
  EXPECT_EQ(del.FieldByName("Prichina")->AsString(), "Moved from InBox");
  EXPECT_EQ(del.FieldByName("idaction")->AsInteger(), 0);
  EXPECT_EQ(del.FieldByName("header")->AsString(), "Subject: m4");
  EXPECT_EQ(del.FieldByName("idaccount")->AsInteger(), accountA);
  EXPECT_EQ(modes[0], "Incoming mail(9)");
  EXPECT_EQ(modes[1], "Deleted mail(1)");

  // Marked rows move together, walking from the first; then the count is 0 again.
  in.SetRecNo(2);
  inbox->ToggleCurrent();
  in.SetRecNo(7);
  inbox->ToggleCurrent();
  EXPECT_EQ(inbox->SelectionCount, 2);
  inbox->Move2DelBox->Execute();
  EXPECT_EQ(inbox->SelectionCount, 0);
  EXPECT_EQ(Subjects(del), (std::vector<std::string>{"m4", "m2", "m8"}));
  // Back to the in-box: the current deleted-box row only.
  del.First();
  delbox->MoveToInBox->Execute();
  EXPECT_EQ(Subjects(del), (std::vector<std::string>{"m2", "m8"}));
  EXPECT_EQ(in.RecordCount(), 8);
  EXPECT_TRUE(in.Locate("subject", {TVariant(std::string("m4"))}));
  EXPECT_EQ(in.FieldByName("messagenum")->AsInteger(), 4);
}

TEST_F(BoxFrames, ModeTextCountsTheShownRowsAndActionsFollowTheBox) {
  EXPECT_FALSE(inbox->Move2DelBox->Enabled());
  EXPECT_FALSE(inbox->SelectAll->Enabled());
  EXPECT_FALSE(delbox->MoveToInBox->Enabled());
  for (int i = 1; i <= 3; ++i) Mail("a@x.test", "m" + std::to_string(i), accountA);
  EXPECT_EQ(modes[0], "Incoming mail(3)");
  EXPECT_EQ(modes[1], "Deleted mail");
  EXPECT_TRUE(inbox->Move2DelBox->Enabled());
  dm->SetIdle(false);
  inbox->DataChange();
  EXPECT_FALSE(inbox->Move2DelBox->Enabled());
  EXPECT_FALSE(inbox->Complain->Enabled());
  dm->SetIdle(true);
  EXPECT_EQ(ModeCaption("Incoming mail(12)", 0), "Incoming mail");
}

TEST_F(BoxFrames, AccountTabsShowOneAccountsRowsAndCountItsMarks) {
  Mail("a@x.test", "a1", accountA);
  Mail("b@x.test", "b1", accountB);
  Mail("b@x.test", "b2", accountB);
  inbox->RebuildAccountTabs();
  ASSERT_EQ(inbox->InboxTabControl->Tabs().Count(), 3);
  EXPECT_EQ(inbox->InboxTabControl->Tabs()[0], "All");
  EXPECT_EQ(inbox->InboxTabControl->Tabs()[2], "Home");
  // Marks on the Home rows; the Work tab has none.
  auto& in = dm->cdsInBox;
  for (in.First(); !in.Eof(); in.Next())
    if (in.FieldByName("idaccount")->AsInteger() == accountB) {
      in.Edit();
      in.FieldByName("Selected")->SetAsBoolean(true);
      in.Post();
    }
  inbox->InboxTabControl->SetTabIndex(1);
  inbox->InboxTabControlEnter();
  EXPECT_EQ(Subjects(in), std::vector<std::string>{"a1"});
  EXPECT_EQ(inbox->SelectionCount, 0);
  inbox->InboxTabControl->SetTabIndex(2);
  inbox->InboxTabControlEnter();
  EXPECT_EQ(Subjects(in), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(inbox->SelectionCount, 2);
  EXPECT_TRUE(inbox->SendErrorMsg->Enabled());
  EXPECT_EQ(modes[0], "Incoming mail(2)");
  inbox->RebuildAccountTabs();
  EXPECT_EQ(in.RecordCount(), 3);
}

TEST_F(BoxFrames, ShiftMarksUpToThePreviousMarkAndTitlesSort) {
  for (const char* s : {"c", "a", "d", "b", "e"}) Mail(std::string(s) + "@x.test", s, accountA);
  auto& in = dm->cdsInBox;
  in.SetRecNo(2);
  inbox->ToggleCurrent();
  in.SetRecNo(5);
  inbox->MarkUpToPreviousMark();
  EXPECT_EQ(inbox->SelectionCount, 4);
  in.First();
  EXPECT_FALSE(in.FieldByName("Selected")->AsBoolean());
  inbox->ToggleCurrent();  // a second double click unmarks
  inbox->ToggleCurrent();
  EXPECT_EQ(inbox->SelectionCount, 4);

  inbox->TitleBtnClick("subject");
  EXPECT_EQ(in.IndexName(), "subject_asc");
  EXPECT_EQ(Subjects(in), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  inbox->TitleBtnClick("subject");
  EXPECT_EQ(in.IndexName(), "subject_desc");
  EXPECT_FALSE(inbox->SortAscending());
  inbox->TitleBtnClick("from");
  EXPECT_EQ(in.IndexName(), "from_asc");

  // Sorted by the marks, every row is still marked once and unmarked again.
  inbox->TitleBtnClick("Selected");
  EXPECT_EQ(in.IndexName(), "Selected_asc");
  inbox->SelectAll->Execute();
  inbox->RecountSelection();
  EXPECT_EQ(inbox->SelectionCount, 5);
  inbox->UnSelectAll->Execute();
  inbox->RecountSelection();
  EXPECT_EQ(inbox->SelectionCount, 0);
}

TEST_F(BoxFrames, SendersAreAddedToAListOnceEach) {
  dm->cdsFriends.Append();
  dm->cdsFriends.FieldByName("name")->SetAsString("known@x.test");
  dm->cdsFriends.Post();
  Mail("Sam <sam@x.test>", "one", accountA);
  Mail("SAM@X.TEST", "two", accountA);
  Mail("Known <Known@X.test>", "three", accountA);
  Mail("Eve <eve@y.test>", "four", accountA);
  inbox->SelectAll->Execute();
  boxes.answers = {IDYES};
  inbox->Add2Friends->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Do you want to add e-mail addresses sam@x.test, eve@y.test to friends");
  EXPECT_EQ(boxes.shown[0].caption, "Question");
  EXPECT_EQ(Names(dm->cdsFriends), (std::vector<std::string>{"known@x.test", "sam@x.test", "eve@y.test"}));
  inbox->Add2Friends->Execute();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, "No new e-mail addresses for adding to friend list");
  EXPECT_EQ(boxes.shown[1].caption, "Information");

  // Without marks, the current row; No adds nothing.
  inbox->UnSelectAll->Execute();
  dm->cdsInBox.Last();
  boxes.answers = {IDNO};
  inbox->Add2Blacklist->Execute();
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[2].text, "Add follow e-mail addresses eve@y.test in to Black List");
  EXPECT_TRUE(dm->cdsBlackList.IsEmpty());

  // The address book's new contact gets the sender's bare address and name.
  TAddressDM book(dir.path());
  TAddressActions bookActions(nullptr, book);
  inbox->AddressBook = &bookActions;
  std::string shownAddress, shownFirst;
  mailtest::ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    auto* property = dynamic_cast<TAdressProperty*>(w);
    EXPECT_NE(property, nullptr);
    if (property) shownAddress = property->edEmail->Text();
    shownFirst = book.cdsAdressBook.FieldByName("First")->AsString();
    return false;
  });
  inbox->AddToAddressBook->Click();
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(shownAddress, "eve@y.test");
  EXPECT_EQ(shownFirst, "Eve");
}

TEST_F(BoxFrames, CellsShowTheirImages) {
  auto& in = dm->cdsInBox;
  Mail("a@x.test", "plain", accountA);
  EXPECT_FALSE(inbox->CellImage("attachment").Shown());  // no image list: the text stays
  const auto unmarked = inbox->CellImage("Selected");
  EXPECT_TRUE(unmarked.CheckBox);
  EXPECT_EQ(unmarked.Index, 1);
  TImageList images(nullptr), checks(nullptr);
  inbox->Images = delbox->Images = &images;
  inbox->CheckImages = &checks;
  in.Edit();
  in.FieldByName("attachment")->SetAsBoolean(true);
  in.Post();
  inbox->ToggleCurrent();
  EXPECT_EQ(inbox->CellImage("attachment").List, &images);
  EXPECT_EQ(inbox->CellImage("attachment").Index, 0);
  EXPECT_EQ(inbox->CellImage("Selected").List, &checks);
  EXPECT_EQ(inbox->CellImage("Selected").Index, 0);
  EXPECT_FALSE(inbox->CellImage("subject").Shown());
  inbox->Move2DelBox->Execute();
  auto& del = dm->cdsDelBox;
  for (auto [action, image] : {std::pair{0, -1}, {3, 1}, {4, 2}}) {
    del.Edit();
    del.FieldByName("idaction")->SetAsInteger(action);
    del.Post();
    EXPECT_EQ(delbox->CellImage("idaction").Index, image) << action;
  }
}

TEST_F(BoxFrames, ComplainGetsTheCurrentRowAndItsAccount) {
  Mail("Sam <sam@x.test>", "one", accountA);
  Mail("Eve <eve@y.test>", "two", accountB);
  dm->cdsInBox.First();
  std::vector<std::string> seen;
  mailtest::ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    auto* f = dynamic_cast<TComplaintForm*>(w);
    EXPECT_NE(f, nullptr);
    if (f) seen = {f->MessageText, f->Sender, f->Email, f->Subject, std::to_string(f->AccountId), std::to_string(f->MessageNum)};
    return false;
  });
  inbox->Complain->Execute();
  EXPECT_EQ(seen, (std::vector<std::string>{"Subject: one", "Sam <sam@x.test>", "u@own.test", "one",
                                            std::to_string(accountA), "1"}));
  // The deleted box's own Complain.
  inbox->Move2DelBox->Execute();
  steps.Then([&](TWinControl* w) {
    auto* f = dynamic_cast<TComplaintForm*>(w);
    if (f) seen = {f->Subject};
    return false;
  });
  delbox->DelBoxComplain->Execute();
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

TEST_F(BoxFrames, TheAllTabFollowsTheLanguage) {
  std::ofstream(dir.File("language.ini")) << "[Config]\nLanguage=German\n";
  std::ofstream(dir.File("German.lng")) << "[German]\nInboxFrameTabControl=Alle\n";
  TInboxFrame german(nullptr, *dm);
  EXPECT_EQ(german.InboxTabControl->Tabs()[0], "Alle");
  german.RebuildAccountTabs();
  EXPECT_EQ(german.InboxTabControl->Tabs()[0], "Alle");
}

TEST_F(BoxFrames, DeleteInTheFriendsGridRemovesTheCurrentFriend) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* friends = new TFriendsFrame(&form, *dm);
  friends->SetParent(&form);
  EXPECT_FALSE(friends->Remove->Enabled());
  for (const char* n : {"a@x.test", "b@x.test", "c@x.test"}) {
    friends->Add->Execute();
    dm->cdsFriends.FieldByName("name")->SetAsString(n);
    dm->cdsFriends.Post();
  }
  EXPECT_TRUE(friends->Remove->Enabled());
  form.Show();
  kv::ui::testing::PumpMessages();
  dm->cdsFriends.SetRecNo(2);
  friends->RxDBGrid->SetFocus();
  kv::ui::testing::PressKey(VK_DELETE);
  kv::ui::testing::ReleaseKey(VK_DELETE);
  kv::ui::testing::PumpMessages();
  std::vector<std::string> left;
  for (dm->cdsFriends.First(); !dm->cdsFriends.Eof(); dm->cdsFriends.Next()) left.push_back(dm->cdsFriends.FieldByName("name")->AsString());
  EXPECT_EQ(left, (std::vector<std::string>{"a@x.test", "c@x.test"}));

  // Copy of every row, then Past appends them again.
  friends->Selectall1Click();
  EXPECT_EQ(friends->RxDBGrid->SelectedRows.size(), 2u);
  friends->Copy1Click();
  EXPECT_EQ(Clipboard()->AsText(), "a@x.test\r\nc@x.test");
  Clipboard()->SetAsText("d@x.test\r\n");
  friends->Past1Click();
  EXPECT_EQ(Names(dm->cdsFriends), (std::vector<std::string>{"a@x.test", "c@x.test", "d@x.test"}));

  // The black-list frame: Remove follows its own list.
  auto* black = new TBlackListFrame(&form, *dm);
  EXPECT_FALSE(black->Remove->Enabled());
  black->Add->Execute();
  dm->cdsBlackList.FieldByName("name")->SetAsString("spam.test");
  dm->cdsBlackList.Post();
  EXPECT_TRUE(black->Remove->Enabled());
  black->Remove->Execute();
  EXPECT_TRUE(dm->cdsBlackList.IsEmpty());
  EXPECT_FALSE(black->Remove->Enabled());
}

}  // namespace

// The login window and the contact window on a virtual X server of the test's own, typed into
// and clicked with real X input from xdotool. Skipped where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/addressforms.h"
#include "mail/client/boxframes.h"
#include "mail/client/clientutils.h"
#include "mail/client/identityforms.h"
#include "mail/client/settingsform.h"
#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/screenpixels.h"
#include "mail/common/programfolder.h"
#include "platform/ui/capture.h"
#include "testing/tempdir.h"
#include "testing/localetime.h"
#include "testing/xvfb.h"

namespace {

using namespace mail;
using namespace vcl;

class X11MailForms : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = kvtest::XvfbServer::FindProgram("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool = kvtest::XvfbServer::FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(server.Start(program)) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    SetProgramFolder(dir.Path());
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kv::ui::testing::PumpMessages();
    SetProgramFolder("");
    if (!xdotool.empty()) kv::ui::SelectBackendForTesting("headless");
  }
  bool Xdo(std::vector<std::string> args) { return kvtest::XvfbServer::RunClient(xdotool, std::move(args)); }
  bool ClickAt(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return Xdo({"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)}) &&
           Xdo({"click", "1"});
  }
  // A modal driver that walks through stages: each waits until its condition holds (the input
  // of the one before has arrived), then acts. A few seconds at most in all.
  struct Stage {
    std::function<bool()> ready;
    std::function<bool()> act;
  };
  void Drive(std::vector<Stage> stages) {
    auto next = std::make_shared<size_t>(0);
    auto idle = std::make_shared<int>(0);
    stagesLeft = [next, n = stages.size()] { return n - *next; };
    kv::ui::testing::SetModalDriver([this, stages = std::move(stages), next, idle](HWND shown) {
      modal = shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (++*idle > 2000) return false;
      if (*next >= stages.size() || !stages[*next].ready()) return true;
      return stages[(*next)++].act();
    });
  }
  // Pumps our messages until `done` holds (a few seconds at most).
  template <class F>
  bool PumpUntil(F done) {
    for (int i = 0; i < 1000; ++i) {
      kv::ui::testing::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::function<size_t()> stagesLeft;
  HWND modal = nullptr;  // the modal window the driver was last called for
  bool Shown(const std::string& title) { return Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"}); }
  kvtest::TempDir dir;
  kvtest::XvfbServer server;
  std::string xdotool;
  mailtest::Boxes boxes;
};

TEST_F(X11MailForms, APasswordTypedIntoTheLoginWindowLogsIn) {
  TDM dm(dir.Path() + "/");
  dm.NewIdentity("anna", "Geheim7");
  dm.DefaultIdentity();
  TIdentityActions actions(nullptr, dm);
  TIdentitiesForm* f = actions.IdentitiesForm;
  // A wrong password first: the message comes, the window stays; then the right one.
  Drive({{[&] { return Shown("Choose your identity"); }, [&] { return ClickAt(f->PasswordEdit->Handle()); }},
         {[&] { return f->PasswordEdit->Focused(); },
          [&] { return Xdo({"type", "--delay", "20", "geheim7"}) && Xdo({"key", "Return"}); }},
         {[&] { return boxes.shown.size() == 1; },
          [&] {
            return Xdo({"key", "End"}) && Xdo({"key", "--repeat", "10", "BackSpace"}) &&
                   Xdo({"type", "--delay", "20", "Geheim7"}) && Xdo({"key", "Return"});
          }}});
  actions.Login->Execute();
  EXPECT_EQ(stagesLeft(), 0u);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_FALSE(dm.LoginRefused);
  EXPECT_EQ(dm.CurrentIdentityName, "anna");
}

TEST_F(X11MailForms, AnAddressTypedIntoTheContactWindowIsAdded) {
  TAddressDM dm(dir.Path() + "/");
  TAddressActions actions(nullptr, dm);
  TAdressProperty* w = nullptr;
  auto window = [&] {
    w = dynamic_cast<TAdressProperty*>(TWinControl::FromHandle(modal));
    return w != nullptr;
  };
  auto type = [&](const char* text) { return Xdo({"type", "--delay", "20", text}); };
  Drive({{[&] { return Shown("Property") && window(); }, [&] { return ClickAt(w->edEmail->Handle()); }},
         {[&] { return w->edEmail->Focused(); }, [&] { return type("ada@example.org"); }},
         {[&] { return w->edEmail->Text() == "ada@example.org"; }, [&] { return ClickAt(w->btnAdd->Handle()); }},
         {[&] { return w->lbEmails->Items().Count() == 1 && w->edEmail->Text().empty(); },
          [&] { return ClickAt(w->edFirst->Handle()); }},
         {[&] { return w->edFirst->Focused(); }, [&] { return type("Ada"); }},
         {[&] { return w->edFirst->Text() == "Ada"; }, [&] { return ClickAt(w->btnOK->Handle()); }}});
  actions.Add->Execute();
  EXPECT_EQ(stagesLeft(), 0u);
  ASSERT_EQ(dm.cdsAdressBook.RecordCount(), 1);
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("Email")->AsString(), "ada@example.org;");
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("First")->AsString(), "Ada");
}


TEST_F(X11MailForms, ThePortFieldsOfTheSettingsTakeClicksAndTypedNumbers) {
  ::setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
  std::ofstream(dir.Path() + "/misc.ini") << "[MailPrograms]\nKVTEST-NO-SUCH-PROGRAM.EXE=Nobody\n";
  StartClientUtilities([] { return std::string("192.0.2.10"); });
  {
    TDM dm(dir.Path() + "/");
    dm.NewIdentity("me", "");
    dm.EndLogin(true);
    auto form = std::make_unique<TSettingsForm>(nullptr, dm);
    form->FormShow();
    form->btnAddAssountClick();
    // An own SMTP server: its fields are shown.
    form->cbBuiltSMTP->SetChecked(false);
    form->BuiltSMTPSet();
    form->SettingsPageControl->SetActivePage(form->tsAccounts);
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return Shown(form->Caption()); }));
    struct Case {
      TDBEdit* edit;
      const char* typed;
      const char* field;
    } cases[] = {{form->Pages[0].Port, "995", "port"}, {form->Pages[0].SmtpPort, "587", "smtp_host_port"}};
    for (const Case& c : cases) {
      ASSERT_TRUE(ClickAt(c.edit->Handle()));
      EXPECT_TRUE(PumpUntil([&] { return c.edit->Focused(); })) << c.field;
      ASSERT_TRUE(Xdo({"key", "End"}) && Xdo({"key", "--repeat", "6", "BackSpace"}) &&
                  Xdo({"type", "--delay", "20", c.typed}));
      EXPECT_TRUE(PumpUntil([&] { return dm.cdsAccounts.FieldByName(c.field)->AsString() == c.typed; }))
          << c.field << ": " << dm.cdsAccounts.FieldByName(c.field)->AsString();
      // The typed number is what the field shows.
      EXPECT_EQ(c.edit->Text(), c.typed);
    }
    form.reset();
    kv::ui::testing::PumpMessages();
  }
  EndClientUtilities();
  ::unsetenv("XDG_CONFIG_HOME");
}


TEST_F(X11MailForms, TheInBoxShowsDatesAsTheLocaleWritesThemAndNoTextForTheAttachment) {
  TDM dm(dir.Path() + "/");
  dm.NewIdentity("me", "");
  dm.EndLogin(true);
  const std::string local = kvtest::LocaleDateTime(2026, 12, 19, 10, 1);
  TForm boxForm(nullptr);
  boxForm.SetCaption("jnk box");
  boxForm.SetBounds(0, 0, 620, 300);
  auto* frame = new TInboxFrame(&boxForm, dm);
  frame->SetParent(&boxForm);
  // The grid's columns narrowed to fit the screen; the date cell as a text column shows it.
  for (TColumn& c : frame->Grid->Columns)
    if (c.FieldName != "date" && c.Width > 60) c.Width = 60;
  TClientDataSet shown(nullptr);
  shown.FieldDefs = {{"date", TFieldType::ftString, 40, false, ""}};
  shown.CreateDataSet();
  for (int i = 0; i < 2; ++i) {
    dm.cdsInBox.Append();
    dm.cdsInBox.FieldByName("from")->SetAsString("a@b.test");
    dm.cdsInBox.FieldByName("subject")->SetAsString("s");
    dm.cdsInBox.FieldByName("date")->SetAsDateTime(46375.0 + (10 * 60 + 1) / 1440.0);
    dm.cdsInBox.FieldByName("attachment")->SetAsBoolean(false);
    dm.cdsInBox.FieldByName("header")->SetAsString("Subject: s");
    dm.cdsInBox.Post();
    shown.Append();
    shown.FieldByName("date")->SetAsString(local);
    shown.Post();
  }
  dm.cdsInBox.First();
  shown.First();
  TForm refForm(nullptr);
  refForm.SetCaption("jnk reference");
  refForm.SetBounds(0, 320, 300, 150);
  TDataSource source(nullptr);
  source.SetDataSet(&shown);
  auto* reference = new TDBGrid(&refForm);
  reference->AddColumn("date", "Date", 0);
  reference->SetBounds(0, 0, 280, 120);
  reference->SetParent(&refForm);
  reference->SetDataSource(&source);
  int dateColumn = -1, attachmentColumn = -1;
  for (size_t c = 0; c < frame->Grid->Columns.size(); ++c) {
    if (frame->Grid->Columns[c].FieldName == "date") dateColumn = static_cast<int>(c);
    if (frame->Grid->Columns[c].FieldName == "attachment") attachmentColumn = static_cast<int>(c);
  }
  ASSERT_GE(dateColumn, 0);
  ASSERT_GE(attachmentColumn, 0);
  reference->Columns[0].Width = frame->Grid->Columns[static_cast<size_t>(dateColumn)].Width;
  boxForm.Show();
  refForm.Show();
  ASSERT_TRUE(PumpUntil([&] { return Shown("jnk box") && Shown("jnk reference"); }));
  auto picture = [&](HWND h, RECT part) {
    POINT at{part.left, part.top};
    ClientToScreen(h, &at);
    return mailtest::PixelRows(server.Name(), "root", at.x, at.y, part.right - part.left, part.bottom - part.top);
  };
  // Row 2 is not the current one: both grids draw it plainly.
  const RECT dateCell = frame->Grid->CellRect(2, dateColumn), shownCell = reference->CellRect(2, 0);
  EXPECT_TRUE(PumpUntil([&] {
    auto a = picture(frame->Grid->Handle(), dateCell);
    return !a.empty() && a == picture(reference->Handle(), shownCell);
  }));
  // A mail without an attachment shows an empty cell.
  const RECT attachmentCell = frame->Grid->CellRect(2, attachmentColumn);
  auto cell = picture(frame->Grid->Handle(), RECT{attachmentCell.left + 1, attachmentCell.top + 1, attachmentCell.right - 1,
                                                   attachmentCell.bottom - 1});
  ASSERT_FALSE(cell.empty());
  std::string blank;
  while (blank.size() < cell.front().size()) blank += cell.front().substr(0, 3);
  for (const std::string& row : cell) EXPECT_EQ(row, blank) << "one colour";
}

}  // namespace

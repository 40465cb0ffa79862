// Client utilities: online test, process search, mail-program check and start, registered mail
// programs, list grids as text, the retrieval status window; and the cycle's dial-up.
#include "mail/client/clientutils.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "mail/client/datamodule.h"
#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/peers.h"
#include "mail/common/connections.h"
#include "mail/common/programfolder.h"
#include "platform/net/ras.h"
#include "platform/ui/testing.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/dbgrids.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

// Waits up to `seconds` for the condition, looking every 20 ms.
bool Within(double seconds, const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class UtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(dir.Path()); }
  void TearDown() override {
    EndClientUtilities();
    kv::ui::testing::PumpMessages();
    SetProgramFolder("");
  }
  TempDir dir;
};

}  // namespace

TEST_F(UtilitiesTest, OnlineFollowsTheWatchedAddress) {
  std::mutex m;
  std::string address = "127.0.0.1";
  StartClientUtilities([&] {
    std::lock_guard<std::mutex> lock(m);
    return address;
  });
  EXPECT_FALSE(IsOnline());
  for (const char* next : {"10.1.2.3", "", "2001:db8::1"}) {
    {
      std::lock_guard<std::mutex> lock(m);
      address = next;
    }
    EXPECT_TRUE(Within(5, [&] { return CurrentLocalAddress() == next; })) << next;
    EXPECT_EQ(IsOnline(), *next != 0) << next;
  }
  EndClientUtilities();

  // A whole program under test takes the address from the environment.
  ::setenv(kLocalAddressVariable, "127.0.0.1", 1);
  StartClientUtilities();
  EXPECT_FALSE(IsOnline());
  EndClientUtilities();
  ::setenv(kLocalAddressVariable, "192.0.2.7", 1);
  EXPECT_TRUE(IsOnline());
  ::unsetenv(kLocalAddressVariable);
}

TEST_F(UtilitiesTest, RunningMailProgramIsFoundByItsExactName) {
  std::filesystem::create_directories(dir.File("upper"));
  std::filesystem::create_directories(dir.File("lower"));
  std::filesystem::copy_file("/bin/sleep", dir.File("upper/OUTLOOK.EXE"));
  std::filesystem::copy_file("/bin/sleep", dir.File("lower/outlook.exe"));
  mailtest::Process lower;
  ASSERT_TRUE(lower.Start({dir.File("lower/outlook.exe"), "30"}, dir.File("lower.log")));
  pid_t lowerPid = 0;
  ASSERT_TRUE(Within(5, [&] { return (lowerPid = FindProcessByExeName("outlook.exe")) != 0; }));
  EXPECT_NE(FindProcessByExeName("OUTLOOK.EXE"), lowerPid);
  EXPECT_EQ(RunningMailClientName(), "");

  TDM dm(dir.path());
  std::vector<std::string> shown;
  dm.OnMessage = [&](std::string_view key, std::string_view text) { shown.push_back(std::string(key) + ": " + std::string(text)); };
  ::setenv(kLocalAddressVariable, "192.0.2.7", 1);
  mailtest::Process upper;
  ASSERT_TRUE(upper.Start({dir.File("upper/OUTLOOK.EXE"), "30"}, dir.File("upper.log")));
  ASSERT_TRUE(Within(5, [] { return IsProcessRunning("OUTLOOK.EXE"); }));
  dm.ReceiveIdentityMailExecute();
  upper.Stop();
  ::unsetenv(kLocalAddressVariable);
  EXPECT_FALSE(dm.ReceiveRunning());
  EXPECT_EQ(shown, std::vector<std::string>{
                       "CloseEmailClientMessage: Junkwarden. Please close Microsoft Outlook email client before using this program"});
}

TEST_F(UtilitiesTest, MailProgramsFromDesktopEntries) {
  auto entry = [&](const std::string& folder, const std::string& file, const std::string& text) {
    std::filesystem::create_directories(dir.File(folder + "/applications"));
    std::ofstream(dir.File(folder + "/applications/" + file)) << text;
  };
  entry("home", "mailer.desktop",
        "[Desktop Entry]\nType=Application\nName=Mailer\nName[de]=Post\nExec=mailer --compose %u\n"
        "MimeType=text/plain;x-scheme-handler/mailto;\n");
  entry("system", "mailer.desktop", "[Desktop Entry]\nType=Application\nName=Old Mailer\nExec=old\nMimeType=x-scheme-handler/mailto;\n");
  entry("system", "other.desktop",
        "[Desktop Entry]\nName=Other\nExec=other %U\nMimeType=x-scheme-handler/mailto\n[Desktop Action new]\nName=New\n");
  entry("system", "viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\nMimeType=x-scheme-handler/mailtox;\n");
  entry("system", "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\nMimeType=x-scheme-handler/mailto;\n");
  EXPECT_EQ(ListMailClients({dir.File("home"), dir.File("system"), dir.File("missing")}),
            (std::vector<std::string>{"Mailer [mailer --compose %u]", "Other [other %U]"}));
}

TEST_F(UtilitiesTest, MailProgramStartsWithoutAShell) {
  ::setenv("KVTEST_MAILDIR", dir.Path().c_str(), 1);
  EXPECT_EQ(MailClientArguments("Mailer [\"${KVTEST_MAILDIR}/my mailer\" -x $KVTEST_MAILDIR/a %u] [b]"),
            (std::vector<std::string>{dir.File("my mailer"), "-x", dir.File("a")}));
  EXPECT_TRUE(MailClientArguments("Mailer").empty());
  EXPECT_FALSE(StartMailClient("Mailer"));
  EXPECT_FALSE(StartMailClient("Mailer [/nonexistent/mailer]"));
  ASSERT_TRUE(StartMailClient("Touch [/usr/bin/touch $KVTEST_MAILDIR/a$(echo;b)]"));
  EXPECT_TRUE(Within(5, [&] { return std::filesystem::exists(dir.File("a$(echo;b)")); }));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
  ::unsetenv("KVTEST_MAILDIR");
}

TEST_F(UtilitiesTest, FriendsAsTextLines) {
  TDM dm(dir.path(), [](std::string_view, std::string_view) {});
  EXPECT_EQ(PasteGridLines(dm.dsFriends, {"a@x.test, b@y.test"}), 1);
  EXPECT_EQ(PasteGridLines(dm.dsFriends, {"c@x.test", "", "d@x.test"}), 1);
  std::vector<std::string> names;
  for (dm.cdsFriends.First(); !dm.cdsFriends.Eof(); dm.cdsFriends.Next()) names.push_back(dm.cdsFriends.FieldByName("name")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a@x.test", "c@x.test"}));
  EXPECT_EQ(dm.cdsFriends.State(), vcl::TDataSetState::dsBrowse);

  mailtest::Boxes boxes;
  boxes.file = dir.File("import.txt");
  std::ofstream(boxes.file) << "e@x.test\r\nf@x.test, more\r\n";
  EXPECT_EQ(PasteGridRows(dm.dsFriends, true), 2);
  EXPECT_EQ(boxes.filter, "Text files (*.txt);*.txt;All files (*.*);*.*;");

  auto* grid = new vcl::TDBGrid(nullptr);
  grid->SetDataSource(&dm.dsFriends);
  for (dm.cdsFriends.First(); !dm.cdsFriends.Eof(); dm.cdsFriends.Next())
    if (dm.cdsFriends.RecNo() != 2) grid->SelectedRows.push_back(dm.cdsFriends.GetBookmark());
  boxes.file = dir.File("export.txt");
  CopyGridRows(*grid, true);
  EXPECT_EQ(mailtest::ReadAll(boxes.file), "a@x.test\r\ne@x.test\r\nf@x.test\r\n");
  CopyGridRows(*grid, false);
  EXPECT_EQ(vcl::Clipboard()->AsText(), "a@x.test\r\ne@x.test\r\nf@x.test");
  delete grid;
}

TEST_F(UtilitiesTest, StatusWindowOnlyHidesWhenClosed) {
  auto* form = new TRetrievalStatusForm(nullptr);
  EXPECT_EQ(form->lblMessagesValue->Caption(), "N/A");
  form->Show();
  int a = form->LogLine("Login u");
  int b = form->LogLine("Status Information");
  form->LogStatus(a, "Ok");
  form->LogStatus(a, "Error");
  EXPECT_EQ(form->LineStatus(a), "Error");
  EXPECT_EQ(form->LineStatus(b), "");
  form->SetCounts(3, 1200);
  EXPECT_EQ(form->lblSizeValue->Caption(), "1200");
  form->btnClose->Click();
  kv::ui::testing::PumpMessages();
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(form->LineCount(), 2);
  delete form;
}

TEST_F(UtilitiesTest, DialUpAndHangUpOnlyWhatWasDialled) {
  std::ofstream(dir.File("rasphone.pbk")) << "[Office]\r\nDialCommand=/usr/bin/touch " << dir.File("up")
                                          << "\r\nHangUpCommand=/usr/bin/touch " << dir.File("down") << "\r\n";
  net::SetRasPhonebookPath(dir.File("rasphone.pbk"));
  ASSERT_TRUE(StartConnections().ok() || Connections());
  {
    TDM dm(dir.path());
    dm.DialUp();
    EXPECT_EQ(dm.DialupHandle, 0u);  // not enabled
    dm.Misc.DialupEnabled = true;
    dm.Misc.DialupConnection = "office";
    dm.DialUp();
    EXPECT_NE(dm.DialupHandle, 0u);
    EXPECT_TRUE(std::filesystem::exists(dir.File("up")));
    dm.HangUpIfSet();
    EXPECT_FALSE(std::filesystem::exists(dir.File("down")));  // "HangUp immediately" is off
    dm.Misc.HangUp = true;
    dm.HangUpIfSet();
    EXPECT_TRUE(std::filesystem::exists(dir.File("down")));
    EXPECT_EQ(dm.DialupHandle, 0u);
  }
  EndConnections();
  net::SetRasPhonebookPath("");
}

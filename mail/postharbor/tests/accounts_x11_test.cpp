// The collector's account dialogs as a user reaches them, on a virtual X server driven by xdotool:
// a new user made in the account editor whose typed MailBox name the user's mail program (python3
// poplib) then logs in with, and the lists of the editor and of "Deleted Mail" as drawn on the
// screen. Skipped where Xvfb, trayer or xdotool is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/tests/peers.h"
#include "mail/client/tests/programdriver.h"
#include "mail/client/tests/screenpixels.h"
#include "mail/collector/localuser.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/sysutils.h"
#include "testing/outsideprogram.h"

namespace {

// What a list view in report style shows: the right edge of each header cell (its dark line),
// and for the first row which cells hold text. In icon style there is no header.
struct DrawnReport {
  std::vector<int> edges;
  std::vector<bool> rowText;
};

// `rows`: the list's region from its outer top-left corner (a two-pixel sunken border).
DrawnReport ReadReport(const std::vector<std::string>& rows) {
  DrawnReport report;
  if (rows.size() < 8) return report;
  const int width = static_cast<int>(rows[0].size() / 3);
  const auto dark = [&](int x, int y) { return static_cast<unsigned char>(rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 3]) < 100; };
  const auto white = [&](int x, int y) { return static_cast<unsigned char>(rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 3]) == 255; };
  // A header's face is grey where an icon list is white.
  if (white(4, 4)) return report;
  for (int x = 3; x < width - 3; ++x)
    if (dark(x, 4) && !dark(x - 1, 4)) report.edges.push_back(x);
  int y = 5;
  while (y < static_cast<int>(rows.size()) && !dark(4, y)) ++y;  // the header's bottom line
  const auto inked = [&](int row, int from, int to) {
    for (int x = from; x < to; ++x)
      if (dark(x, row)) return true;
    return false;
  };
  ++y;
  while (y < static_cast<int>(rows.size()) && !inked(y, 3, width - 3)) ++y;
  report.rowText.assign(report.edges.size(), false);
  for (; y < static_cast<int>(rows.size()) && inked(y, 3, width - 3); ++y) {
    int left = 3;
    for (size_t c = 0; c < report.edges.size(); ++c) {
      if (inked(y, left, report.edges[c])) report.rowText[c] = true;
      left = report.edges[c] + 1;
    }
  }
  return report;
}

// The reply to PASS when the mail program logs in as `user` at the local POP3 server.
std::string Pop3Login(int port, const std::string& user, const std::string& password) {
  const std::string script =
      "import poplib, sys\n"
      "p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
      "p.user(sys.argv[2])\n"
      "try:\n"
      "    print(p.pass_(sys.argv[3]).decode())\n"
      "    p.quit()\n"
      "except poplib.error_proto as e:\n"
      "    print(e.args[0].decode())\n";
  FILE* pipe = kvtest::Popen("/usr/bin/python3 -c \"" + script + "\" " + std::to_string(port) + " " + user + " " +
                             password + " 2>&1");
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

class PostharborAccounts : public mailtest::ClientProgramTest {
 protected:
  PostharborAccounts() : ClientProgramTest("postharbor") {}

  void SetUp() override {
    ClientProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    vcl::TIniFile(home / "dedavid.ini").WriteInteger("POP3", "Port", port);
  }
  // Starts the program with its window and opens the Accounts menu's entry `index` (from 0).
  std::string StartAndChoose(int index, const std::string& dialog) {
    Start();
    const std::string main = WaitVisible("^Postharbor$");
    if (main.empty()) return {};
    Click(main, 145, 9);  // "Accounts"
    std::string keys;
    for (int i = 0; i <= index; ++i) keys += " Down";
    X("xdotool key" + keys + " Return");
    return WaitVisible("^" + dialog + "$");
  }
  void WaitGone(const std::string& name) {
    for (int i = 0; i < 250 && !Visible(name).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Visible(name).empty()) << name << " stayed open";
  }
  // The list at (x, y) of `window`, once it shows `edges` header cells (a busy machine paints late).
  DrawnReport ShownReport(const std::string& window, int x, int y, int width, int height, size_t edges) {
    DrawnReport report;
    for (int i = 0; i < 100; ++i) {
      report = ReadReport(mailtest::PixelRows(display, window, x, y, width, height));
      if (report.edges.size() == edges) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return report;
  }

  const int port = mailtest::FreePort();
};

TEST_F(PostharborAccounts, TypedMailBoxIsKeptAndTheUsersMailProgramLogsInWithIt) {
  const std::string editor = StartAndChoose(0, "Account Editor");  // "New account..."
  ASSERT_FALSE(editor.empty());
  Fill(editor, 245, 57, "Carol Test");  // "Full name": proposes the MailBox "CTest"
  Click(editor, 200, 87);               // "MailBox"
  X("xdotool key End shift+Home");
  Type("carol");
  Click(editor, 245, 57);  // the full name once more, after the MailBox was typed
  X("xdotool key End");
  Type(" Jr");

  Click(editor, 181, 123);  // "Set password"
  ASSERT_FALSE(WaitVisible("^Set password$").empty());
  Type("secret");
  X("xdotool key Tab");
  Type("secret");
  X("xdotool key Return");
  WaitGone("^Set password$");

  // The remote accounts' page: a line added shows in the columns Server, Login, Enabled and
  // Connection; Password, Port and Size have no width.
  Click(editor, 152, 20);  // "RorirUDO"
  Fill(editor, 175, 212, "pop.example.test");
  Fill(editor, 175, 240, "remote");
  Click(editor, 54, 180);  // "Add"
  const DrawnReport accounts = ShownReport(editor, 20, 42, 470, 120, 4);
  EXPECT_EQ(accounts.edges.size(), 4u) << "header cells shown";
  EXPECT_EQ(accounts.rowText, (std::vector<bool>{true, true, true, true})) << "the line's texts in their columns";

  Click(editor, 378, 361);  // "OK"
  WaitGone("^Account Editor$");

  EXPECT_EQ(Pop3Login(port, "carol", "secret").substr(0, 3), "+OK");
  EXPECT_EQ(Pop3Login(port, "CTest", "secret").substr(0, 4), "-ERR") << "the proposal is no mailbox";
  // The folder nobody edited followed the MailBox when the full name changed last.
  EXPECT_TRUE(vcl::DirectoryExists(home / "MailDB/carol"));
}

TEST_F(PostharborAccounts, DeletedMailShowsTheKeptMessageInItsColumns) {
  // A user who keeps filtered mail, and one message kept, stored before the start.
  mail::SetProgramFolder(home.path());
  mail::StartLocalUsers();
  {
    std::unique_lock<std::shared_mutex> lock(mail::LocalUsers().Guard());
    mail::TLocalUser* u = mail::LocalUsers().AddItem();
    u->SetMailbox("ann");
    u->SetRealName("Ann Kept");
    u->SetPassword("pw");
    u->MailBox().SetFolder(home / "MailDB/ann/");
    u->MailBox().SaveFiltered = true;
  }
  mail::SaveLocalUsers();
  mail::EndLocalUsers();
  mail::SetProgramFolder("");
  vcl::ForceDirectories(home / "MailDB/ann/Deleted");
  std::ofstream(home / "MailDB/ann/Deleted/1.msg")
      << "From: spam@example.test\r\nSubject: Cheap pills\r\nDate: Fri, 1 Jan 2027 10:00:00 +0000\r\n\r\nbody\r\n";

  const std::string users = StartAndChoose(2, "Accounts List");  // "Deleted Mail"
  ASSERT_FALSE(users.empty());
  X("xdotool mousemove --window " + users + " 58 17 click --repeat 2 --delay 80 1");  // "Ann Kept ( ann )"
  const std::string kept = WaitVisible("^Deleted Mail$");
  ASSERT_FALSE(kept.empty());
  // The attachment mark, Date, From and Subject; the file's path has no width.
  const DrawnReport report = ShownReport(kept, 8, 8, 600, 300, 4);
  EXPECT_EQ(report.edges.size(), 4u) << "header cells shown";
  EXPECT_EQ(report.rowText, (std::vector<bool>{false, true, true, true})) << "date, sender and subject in their columns";
}

}  // namespace

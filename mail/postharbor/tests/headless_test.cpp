// The program as a whole without a display: it serves the mailboxes on dedavid.ini's port until
// SIGTERM or SIGINT, and then ends as "Exit" does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "mail/client/tests/peers.h"
#include "mail/collector/localuser.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"

using kvtest::TempDir;

namespace {

std::string Program() {
  const char* build = std::getenv("KV_TEST_BUILD_DIR");
  return std::string(build ? build : ".") + "/bin/postharbor";
}

// Starts the program with no display; its folder, settings and phone book are the test's.
pid_t StartProgram(const TempDir& home, const std::string& argument) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("KV_UI_BACKEND");
    ::setenv("KV_MAIL_HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("KV_RAS_PHONEBOOK", (home / "rasphone.pbk").c_str(), 1);
    const std::string program = Program();
    ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The exit status, or -1 when the program did not end within the limit (it is killed then).
int WaitForEnd(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace

TEST(PostharborHeadless, ServesTheMailboxesUntilAnEndingSignal) {
  for (const int sig : {SIGTERM, SIGINT}) {
    TempDir home;
    mail::SetProgramFolder(home.path());
    mail::StartLocalUsers();
    {
      mail::TLocalUser* bob = mail::LocalUsers().AddItem();
      bob->SetMailbox("bob");
      bob->SetPassword("local");
      bob->MailBox().SetFolder(home / "MailDB/bob");
      ASSERT_TRUE(bob->MailBox().StoreMessage("Subject: waiting\r\n\r\nhello\r\n", false));
    }
    mail::EndLocalUsers();
    mail::SetProgramFolder("");
    const int port = mailtest::FreePort();
    vcl::TIniFile(home / "dedavid.ini").WriteInteger("POP3", "Port", port);

    const pid_t pid = StartProgram(home, sig == SIGTERM ? "/tray" : "/TRAY");
    ASSERT_GT(pid, 0);
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
      up = mailtest::Accepting(port);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << mailtest::ReadAll(home / "Logs/log.txt");
    const std::string script = home / "read.py";
    ASSERT_TRUE(vcl::WriteFileAtomic(script, R"PY(
import poplib, sys
p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=30)
p.user('bob'); p.pass_('local')
assert p.stat()[0] == 1, p.stat()
assert p.retr(1)[1] == [b'Subject: waiting', b'', b'hello']
p.quit()
)PY"));
    EXPECT_EQ(mailtest::Shell("timeout 60 python3 '" + script + "' " + std::to_string(port)), 0);

    const auto before = std::chrono::steady_clock::now();
    ::kill(pid, sig);
    EXPECT_EQ(WaitForEnd(pid, std::chrono::seconds(10)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    const std::string log = mailtest::ReadAll(home / "Logs/log.txt");
    EXPECT_TRUE(log.ends_with("Mail collector terminated due TERM signal\r\n")) << log;
    EXPECT_NE(log.find("POP3. Binding to interface(s): 127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(vcl::FileExists(home / "users.mfd"));
  }
}

// The program as a whole without a display: it serves the mailboxes on dedavid.ini's port until
// SIGTERM or SIGINT, and then ends as "Exit" does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "mail/client/tests/peers.h"
#include "mail/collector/localuser.h"
#include "mail/postharbor/tests/postharborrun.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"

using kvtest::TempDir;
using kvtest::WaitForEnd;

TEST(PostharborHeadless, ServesTheMailboxesUntilAnEndingSignal) {
  for (const int sig : {SIGTERM, SIGINT}) {
    TempDir home;
    const int port = mailtest::FreePort();
    phtest::WriteLocalBob(home, port, [](mail::TLocalUser& bob) {
      ASSERT_TRUE(bob.MailBox().StoreMessage("Subject: waiting\r\n\r\nhello\r\n", false));
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const pid_t pid = phtest::StartPostharbor(home, "", {sig == SIGTERM ? "/tray" : "/TRAY"});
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

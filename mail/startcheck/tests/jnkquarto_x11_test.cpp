// The program jnkquarto as a whole on a virtual X server: with its check host unreachable it dials
// the default phone-book entry before its login window and hangs that line up as it ends; with the
// host answering it does neither.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mail/client/tests/peers.h"
#include "mail/client/tests/programdriver.h"
#include "platform/vcl/inifiles.h"

namespace {

class JnkquartoX11 : public mailtest::ClientProgramTest {
 protected:
  JnkquartoX11() : ClientProgramTest("jnkquarto") {}

  // What the dial and hang-up commands of the phone book left behind at each step of a run:
  // start in the tray, log in as bob, "Exit" from the tray menu.
  struct Run {
    bool dialledBeforeLogin = false;
    bool hungUpBeforeLogin = false;
    bool hungUpWhileRunning = false;
    bool hungUpAtExit = false;
    int status = -3;
  };
  Run StartLogInAndExit(const std::string& host) {
    CreateBob();
    vcl::TIniFile(home / "JNK.ini").WriteString("StartCheck", "Host", host);
    std::ofstream(home / "rasphone.pbk") << "[Office]\r\nDialCommand=/usr/bin/touch " << up
                                         << "\r\nHangUpCommand=/usr/bin/touch " << down << "\r\nDefault=1\r\n";
    Run run;
    Start({"/tray"});
    EXPECT_FALSE(WaitVisible("^Choose your identity$").empty());
    run.dialledBeforeLogin = std::filesystem::exists(up);
    run.hungUpBeforeLogin = std::filesystem::exists(down);
    LogInAsBob();
    const std::string icon = WaitVisible("^KYR Junkwarden$");
    EXPECT_FALSE(icon.empty()) << "no tray icon";
    if (icon.empty()) return run;
    run.hungUpWhileRunning = std::filesystem::exists(down);
    ExitFromTheTray(icon);
    run.status = End();
    run.hungUpAtExit = std::filesystem::exists(down);
    return run;
  }
  const std::string up = home / "line-up";
  const std::string down = home / "line-down";
};

TEST_F(JnkquartoX11, ClosedHostDialsBeforeTheLoginWindowAndHangsUpAtExit) {
  // A port bound but not listening refuses connections, and nothing else can take it meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const Run run = StartLogInAndExit("127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  ::close(fd);
  EXPECT_TRUE(run.dialledBeforeLogin) << "the entry's dial command did not run before the login window";
  EXPECT_FALSE(run.hungUpBeforeLogin);
  EXPECT_FALSE(run.hungUpWhileRunning) << "the line went down while the program ran";
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.hungUpAtExit) << "the entry's hang-up command did not run at exit";
}

TEST_F(JnkquartoX11, AnsweringHostNeitherDialsNorHangsUp) {
  kvtest::TempDir site;
  const int port = mailtest::FreePort();
  mailtest::Process web;
  ASSERT_TRUE(web.Start({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                         "--directory", site.Path()},
                        site.File("server.log")));
  ASSERT_TRUE(mailtest::WaitForPort(port, web));
  const Run run = StartLogInAndExit("127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(run.dialledBeforeLogin);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.hungUpAtExit);
  EXPECT_FALSE(std::filesystem::exists(up)) << "dialled although the host answered";
}

}  // namespace

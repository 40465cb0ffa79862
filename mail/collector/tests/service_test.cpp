#include "mail/collector/service.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(home.path());
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("KV_RAS_PHONEBOOK", (home / "rasphone.pbk").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KV_RAS_PHONEBOOK");
    SetProgramFolder("");
  }
  std::string Log() const { return mailtest::ReadAll(home / "Logs/log.txt"); }
  TempDir home;
};

}  // namespace

TEST_F(ServiceTest, SettingsDefaultsAndTheSectionsThatDifferOnlyInCase) {
  vcl::TIniFile ini(home / "dedavid.ini");
  const TCollectorSettings fresh = TCollectorSettings::Read(ini);
  EXPECT_EQ(fresh.Interface, "127.0.0.1");
  EXPECT_EQ(fresh.Port, 110);
  EXPECT_EQ(fresh.Interval, 1);
  EXPECT_EQ(fresh.ProcessQueue, 5);
  EXPECT_FALSE(fresh.RunAtStartup);
  EXPECT_TRUE(fresh.Hangup);
  EXPECT_FALSE(vcl::FileExists(home / "dedavid.ini")) << "reading writes nothing";

  TCollectorSettings s;
  s.Interface = "0.0.0.0";
  s.Port = 1111;
  s.Interval = 0;
  s.Hangup = false;
  s.Write(ini);
  const std::string text = mailtest::ReadAll(home / "dedavid.ini");
  EXPECT_EQ(mailtest::CountOf(text, "[RorirUDO]") + mailtest::CountOf(text, "[RorirUdo]"), 1) << text;
  const TCollectorSettings back = TCollectorSettings::Read(ini);
  EXPECT_EQ(back.Interface, "0.0.0.0");
  EXPECT_EQ(back.Port, 1111);
  EXPECT_EQ(back.Interval, 0);
  EXPECT_FALSE(back.Hangup);
}

TEST_F(ServiceTest, LoopbackInterfaces) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost", ""})
    EXPECT_TRUE(IsLoopbackInterface(a)) << a;
  for (const char* a : {"0.0.0.0", "::", "192.168.1.2", "128.0.0.1", "example.org", "127.0.0.1.5"})
    EXPECT_FALSE(IsLoopbackInterface(a)) << a;
}

TEST_F(ServiceTest, AutostartEntryIsAValidDesktopFileAndGoesAgain) {
  const std::string program = home / "my programs/post$harbor";
  ASSERT_TRUE(WriteAutostartEntry(program));
  EXPECT_EQ(AutostartEntryPath(), home / "config/autostart/postharbor.desktop");
  const std::string entry = mailtest::ReadAll(AutostartEntryPath());
  EXPECT_NE(entry.find("Exec=\"" + home.Path() + "/my programs/post\\\\$harbor\" /tray\n"), std::string::npos) << entry;
  if (vcl::FileExists("/usr/bin/desktop-file-validate")) {
    EXPECT_EQ(mailtest::Shell("desktop-file-validate '" + AutostartEntryPath() + "' > '" + home.Path() + "/v.txt' 2>&1"), 0)
        << mailtest::ReadAll(home / "v.txt");
  }
  EXPECT_EQ(DesktopExecArgument("/usr/bin/postharbor"), "/usr/bin/postharbor");
  EXPECT_EQ(DesktopExecArgument("/a b/100%"), "\"/a b/100%%\"");
  EXPECT_TRUE(AutostartEntryExists());
  EXPECT_TRUE(RemoveAutostartEntry());
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_TRUE(RemoveAutostartEntry());
}

TEST_F(ServiceTest, OptionsRebindTheRunningServerAndARefusedBindingLeavesTheCollectorRunning) {
  // A port another program holds.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  const int heldPort = ntohs(a.sin_port);
  {
    vcl::TIniFile ini(home / "dedavid.ini");
    ini.WriteInteger("POP3", "Port", heldPort);
    ini.WriteInteger("RorirUDO", "Interval", 7);
  }
  TCollectorService service;
  service.Start();
  EXPECT_FALSE(service.ServerError().empty());
  EXPECT_NE(service.ServerStatus().find(service.ServerError()), std::string::npos);
  EXPECT_NE(Log().find("POP3. Can't listen on 127.0.0.1:" + std::to_string(heldPort)), std::string::npos) << Log();
  EXPECT_EQ(service.Collector().Interval, 7);
  for (int i = 0; i < 2000 && Log().find("Started and ready to serve") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(Log().find("Started and ready to serve"), std::string::npos);

  TCollectorSettings s = service.Settings();
  const int port = mailtest::FreePort();
  s.Port = port;
  s.Interval = 3;
  s.Hangup = false;
  s.RunAtStartup = true;
  service.Apply(s, "/opt/postharbor");
  EXPECT_TRUE(service.ServerError().empty()) << service.ServerError();
  EXPECT_NE(Log().find("POP3. Rebinding to interface(s): 127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_TRUE(mailtest::Accepting(port));
  EXPECT_EQ(service.Collector().Interval, 3);
  EXPECT_FALSE(service.Collector().HangupImmediately);
  EXPECT_TRUE(AutostartEntryExists());
  EXPECT_EQ(vcl::TIniFile(home / "dedavid.ini").ReadInteger("POP3", "Port", 0), port);
  s.RunAtStartup = false;
  service.Apply(s, "/opt/postharbor");
  EXPECT_FALSE(AutostartEntryExists());
  service.Stop();
  EXPECT_FALSE(mailtest::Accepting(port));
  ::close(held);
  const std::string log = Log();
  EXPECT_TRUE(log.ends_with("[MPOP]   Mail collector terminated due TERM signal\r\n")) << log;
}

#include "platform/net/wininet.h"

#include <gtest/gtest.h>

#include "platform/net/tcpserver.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

namespace {

class Silent : public net::TTcpServer {
 public:
  Silent() : net::TTcpServer(nullptr) {}
  ~Silent() override { (void)SetActive(false); }

 protected:
  void DoExecute(net::TTcpConnection&) override {}
};

}  // namespace

TEST(WinInetTest, ConnectionCheckIsATcpConnectToTheUrlsHostAndPort) {
  Silent server;
  server.SetBinding({"127.0.0.1", 0});
  ASSERT_TRUE(server.SetActive(true)) << server.LastError();
  const std::string port = std::to_string(server.BoundPort());
  EXPECT_TRUE(InternetCheckConnectionA(("pop3://127.0.0.1:" + port).c_str(), FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_TRUE(InternetCheckConnectionA(("http://user@127.0.0.1:" + port + "/x?y").c_str(), 0, 0));
  EXPECT_TRUE(InternetCheckConnectionA(("127.0.0.1:" + port).c_str(), 0, 0));
  ASSERT_TRUE(server.SetActive(false));
  EXPECT_FALSE(InternetCheckConnectionA(("pop3://127.0.0.1:" + port).c_str(), 0, 0));
  EXPECT_FALSE(InternetCheckConnectionA("http://:80/", 0, 0));
  EXPECT_FALSE(InternetCheckConnectionA("http://127.0.0.1:nosuchservice/", 0, 0));
  EXPECT_FALSE(InternetCheckConnectionA(nullptr, 0, 0));
}

TEST(WinInetTest, CommandLinesSplitWithoutAShell) {
  using V = std::vector<std::string>;
  EXPECT_EQ(net::SplitCommandLine("nmcli connection up  Office"), (V{"nmcli", "connection", "up", "Office"}));
  EXPECT_EQ(net::SplitCommandLine("nmcli up \"My Provider\" \"\""), (V{"nmcli", "up", "My Provider", ""}));
  EXPECT_EQ(net::SplitCommandLine("  "), V{});
}

TEST(WinInetTest, DiallingRunsTheEntrysCommandsAsArgumentLists) {
  TempDir dir;
  const std::string book = dir / "rasphone.pbk";
  const std::string up = dir / "up;touch kv-injected-probe";
  ASSERT_TRUE(vcl::WriteFileAtomic(book, "[Office]\nDialCommand=touch \"" + up + "\"\nHangUpCommand=rm \"" + up +
                                             "\"\nDefault=1\n[Broken]\nDialCommand=false\n[Plain]\nPhone=1\n"));
  net::SetRasPhonebookPath(book);

  DWORD_PTR handle = 0;
  ASSERT_EQ(InternetDial(nullptr, "office", INTERNET_DIAL_UNATTENDED, &handle, 0), 0u);
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(vcl::FileExists(up)) << "the command ran";
  EXPECT_FALSE(vcl::FileExists("kv-injected-probe")) << "no shell read the ';'";
  EXPECT_EQ(InternetHangUp(handle, 0), 0u);
  EXPECT_FALSE(vcl::FileExists(up));
  EXPECT_EQ(InternetHangUp(handle, 0), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "hung up once";

  EXPECT_EQ(InternetDial(nullptr, "Broken", 0, &handle, 0), ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(InternetDial(nullptr, "Plain", 0, &handle, 0), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY) << "nothing to run";
  EXPECT_EQ(InternetDial(nullptr, "Missing", 0, &handle, 0), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);

  ASSERT_TRUE(InternetAutodial(INTERNET_AUTODIAL_FORCE_UNATTENDED, nullptr));
  EXPECT_TRUE(vcl::FileExists(up));
  EXPECT_TRUE(InternetAutodialHangup(0));
  EXPECT_FALSE(vcl::FileExists(up));
  EXPECT_FALSE(InternetAutodialHangup(0));

  ASSERT_TRUE(vcl::WriteFileAtomic(book, "[Office]\nDialCommand=sleep 5\n"));
  net::SetDialCommandTimeout(200);
  EXPECT_EQ(InternetDial(nullptr, "Office", 0, &handle, 0), ERROR_INTERNET_CANNOT_CONNECT) << "killed at the limit";
  net::SetDialCommandTimeout(120000);
  EXPECT_FALSE(InternetAutodial(0, nullptr)) << "no default entry";
  net::SetRasPhonebookPath("");
}

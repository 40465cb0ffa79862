#include "mail/client/whois.h"

#include <gtest/gtest.h>

#include "mail/client/tests/peers.h"

using namespace mail;

namespace {

TEST(Whois, PublicAddressesOnly) {
  vcl::TStringList list;
  list.Add("stale");
  GetPublicAddresses(
      "Received: from a (10.1.2.3) by b (192.168.0.1)\r\nfrom c [198.51.100.7] via 198.51.100.7, 172.16.5.5, "
      "172.31.255.255, 127.0.0.1 and 172.32.0.1",
      list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "172.32.0.1");
  EXPECT_EQ(list[1], "198.51.100.7");
  GetPublicAddresses("no address here, 1.2.3", list);
  EXPECT_EQ(list.Count(), 0);
}

// Whois servers on 127.0.0.1 and 127.0.0.2: replies by address and query, every query logged.
const char* const kWhoisPeer = R"PY(
import socket, sys, threading
portfile, port = sys.argv[1], int(sys.argv[2])
replies = {
    ('127.0.0.1', 'example.test'): 'Domain: example.test\nSee =xxx for more\n',
    ('127.0.0.1', '=example.test'): 'Domain name: EXAMPLE.TEST\nRegistrar: R\n   Whois Server: registrar.test\n',
    ('127.0.0.2', 'example.test'): 'contacts: abuse@example.test, noc@white.test, admin@keyonly.test, Abuse@Example.TEST\n',
    ('127.0.0.1', '203.0.113.77'): 'x' * (1 << 20) + ' abuse@big.test\n',
    ('127.0.0.1', '203.0.113.9'): 'NetRange: 203.0.113.0 - 203.0.113.255\nOther: 198.18.0.0 - 198.18.0.9\nabuse: net-abuse@net.test\n',
}
def serve(address):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port)); s.listen(5)
    ready.release()
    while True:
        c, _ = s.accept()
        q = c.makefile('rb').readline().decode().rstrip('\r\n')
        print(address + ' ' + q, flush=True)
        c.sendall(replies.get((address, q), 'nothing\n').encode()); c.close()
ready = threading.Semaphore(0)
for a in ('127.0.0.1', '127.0.0.2'): threading.Thread(target=serve, args=(a,), daemon=True).start()
ready.acquire(); ready.acquire()
open(portfile, 'w').write('%d\n' % port)
threading.Event().wait()
)PY";

class WhoisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int port = mailtest::FreePort();
    ASSERT_TRUE(dns.Start(dir.Path(), {"--local=/test/", "--ptr-record=7.100.51.198.in-addr.arpa,mail.host.example.test",
                                       "--host-record=test.whois.test,127.0.0.1", "--host-record=registrar.test,127.0.0.2",
                                       "--host-record=registry.test,127.0.0.1"}));
    ASSERT_TRUE(peer.Start(dir.Path(), "whois", kWhoisPeer, {std::to_string(port)}));
    settings.Hosts.DNSServer = dns.Server();
    settings.Hosts.WhoisPort = port;
    settings.Hosts.WhoisReferralSuffix = ".whois.test";
    settings.Hosts.WhoisServer = "registry.test";
    settings.WhiteListFile = dir.File("wdlist.ini");
    settings.TimeoutMs = 10000;
    settings.OnFound = [this](const std::string& range) { found.push_back(range); };
    std::ofstream(settings.WhiteListFile) << "[White domains]\nw1=white.test\nkeyonly.test=\n";
  }

  kvtest::TempDir dir;
  mailtest::Dnsmasq dns;
  mailtest::PythonPeer peer;
  TWhoisSettings settings;
  std::vector<std::string> found;
};

TEST_F(WhoisTest, ReverseNameLeadsThroughReferralToRegistrar) {
  vcl::TStringList list;
  std::string reply;
  WhoisLookup("198.51.100.7", list, reply, settings);
  ASSERT_EQ(list.Count(), 2) << reply;
  EXPECT_EQ(list[0], "abuse@example.test");
  EXPECT_EQ(list[1], "admin@keyonly.test");
  EXPECT_NE(reply.find("contacts:"), std::string::npos);
  peer.Stop();
  EXPECT_EQ(peer.Log(), "127.0.0.1 example.test\n127.0.0.1 =example.test\n127.0.0.2 example.test\n");
  EXPECT_TRUE(found.empty());
}

TEST_F(WhoisTest, AddressWithoutNameAsksTheRegistry) {
  vcl::TStringList list;
  std::string reply;
  WhoisLookup("203.0.113.9", list, reply, settings);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "net-abuse@net.test");
  EXPECT_EQ(found, std::vector<std::string>{"203.0.113.0 - 203.0.113.255"});
}

TEST_F(WhoisTest, OversizedReplyIsDropped) {
  vcl::TStringList list;
  std::string reply;
  WhoisLookup("203.0.113.77", list, reply, settings);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(reply, "");
}

TEST_F(WhoisTest, UnreachableServersEndQuietly) {
  settings.Hosts.WhoisServer = "missing.test";
  vcl::TStringList list;
  list.Add("stale");
  std::string reply = "old";
  WhoisLookup("203.0.113.9", list, reply, settings);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(reply, "");
}

}  // namespace

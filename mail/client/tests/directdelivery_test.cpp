#include "mail/client/directdelivery.h"

#include <gtest/gtest.h>

#include "mail/client/tests/peers.h"
#include "platform/net/resolver.h"

using namespace mail;

namespace {

TEST(DirectDelivery, ExchangersInOrderOfPreference) {
  TslDomainMX mx;
  mx.Add(20, "b");
  mx.Add(10, "a");
  mx.Add(30, "c");
  mx.Add(10, "a2");
  ASSERT_EQ(mx.Count(), 4);
  const char* want[] = {"a", "a2", "b", "c"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mx.Item(i).Host, want[i]);
}

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = mailtest::FreePort();
    ASSERT_TRUE(dns.Start(dir.Path(), {"--local=/test/", "--mx-host=d.test,mx1.d.test,10", "--mx-host=d.test,mx2.d.test,20",
                                       "--mx-host=d.test,mx3.d.test,30", "--host-record=mx1.d.test,127.0.0.2",
                                       "--host-record=mx2.d.test,127.0.0.3", "--host-record=mx3.d.test,127.0.0.4",
                                       "--host-record=nomx.test,127.0.0.4", "--mx-host=r.test,mxr.r.test,10",
                                       "--host-record=mxr.r.test,127.0.0.5"}));
    ASSERT_TRUE(smtp.Start(dir.Path(), "smtp", mailtest::kSmtpPeer,
                           {std::to_string(port), "take", "127.0.0.3", "127.0.0.4"}));
    ASSERT_TRUE(refusing.Start(dir.Path(), "refusing", mailtest::kSmtpPeer,
                               {std::to_string(port), "refuse", "127.0.0.5"}));
  }
  void Prepare(TslSender& s) {
    s.DNSList.Clear();
    s.DNSList.Add(dns.Server());
    s.Port = port;
    s.Timeout = 10000;
    s.From = "me@here.test";
  }
  // The messages the taking peer recorded (after it was stopped, so that all are written).
  std::string Taken() {
    smtp.Stop();
    return smtp.Log();
  }

  kvtest::TempDir dir;
  int port = 0;
  mailtest::Dnsmasq dns;
  mailtest::PythonPeer smtp, refusing;
};

TEST_F(DeliveryTest, ResolverAnswersFromTheGivenServer) {
  net::TDnsResolver r(dns.Server());
  std::vector<net::TMxRecord> mx;
  ASSERT_TRUE(r.QueryMX("d.test", mx)) << r.LastError();
  EXPECT_EQ(mx.size(), 3u);
  ASSERT_TRUE(r.QueryMX("nomx.test", mx)) << r.LastError();
  EXPECT_TRUE(mx.empty());
  std::vector<std::string> a;
  ASSERT_TRUE(r.QueryA("mx2.d.test", a));
  EXPECT_EQ(a, std::vector<std::string>{"127.0.0.3"});
  net::TDnsResolver none("");
  if (none.Server().empty()) {
    EXPECT_FALSE(none.QueryMX("d.test", mx));
  }
}

TEST_F(DeliveryTest, NextExchangerAfterRefusedConnection) {
  TslSender s;
  Prepare(s);
  s.ToList.Add("a@d.test");
  s.ToList.Add("b@D.TEST");
  vcl::TStringList lines;
  for (const char* l : {"Subject: hi", "", "one", ".", ".x", "two"}) lines.Add(l);
  const auto results = s.Send(lines);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].Taken) << results[0].Error;
  EXPECT_EQ(results[0].Exchanger, "mx2.d.test");
  const std::string log = Taken();
  EXPECT_EQ(log.find("127.0.0.4"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.3 me@here.test a@d.test,b@D.TEST\n| Subject: hi\n| \n| one\n| .\n| .x\n| two\n"),
            std::string::npos)
      << log;
}

TEST_F(DeliveryTest, DomainWithoutMxGoesToItsAddressAndSenderMayBeEmpty) {
  TslSender s;
  Prepare(s);
  s.From = "";
  s.ToList.Add("x@nomx.test");
  vcl::TMemoryStream m("Subject: bounce\r\n\r\nbody\r\n");
  const auto results = s.SendStream(m);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].Taken) << results[0].Error;
  const std::string log = Taken();
  EXPECT_NE(log.find("127.0.0.4 <> x@nomx.test"), std::string::npos) << log;
}

TEST_F(DeliveryTest, RefusedRecipientsAreReportedPerDomain) {
  TslSender s;
  Prepare(s);
  s.ToList.Add("a@r.test");
  s.ToList.Add("c@d.test");
  vcl::TMemoryStream m("Subject: x\r\n\r\ny\r\n");
  const auto results = s.SendStream(m);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Domain, "r.test");
  EXPECT_FALSE(results[0].Taken);
  EXPECT_NE(results[0].Error.find("550"), std::string::npos) << results[0].Error;
  EXPECT_TRUE(results[1].Taken);
}

TEST_F(DeliveryTest, BadInputIsRefusedBeforeAnyCommand) {
  const struct {
    std::vector<std::string> to;
    std::string from;
    bool dns;
    const char* error;
  } cases[] = {
      {{}, "me@here.test", true, "Emty list"},
      {{"a@d.test", "b\r\nRCPT TO:<c@d.test>@d.test"}, "me@here.test", true, "Bad recipient"},
      {{"nobody"}, "me@here.test", true, "Bad recipient"},
      {{"a@d.test"}, "me\r\nRSET", true, "Bad sender"},
      {{"a@d.test"}, "me@here.test", false, "No DNS server"},
  };
  for (const auto& c : cases) {
    TslSender s;
    Prepare(s);
    s.From = c.from;
    if (!c.dns) s.DNSList.Clear();
    for (const auto& t : c.to) s.ToList.Add(t);
    vcl::TMemoryStream m("x\r\n");
    try {
      s.SendStream(m);
      ADD_FAILURE() << c.error;
    } catch (const vcl::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_EQ(dynamic_cast<const ESendAbort*>(&e) != nullptr, c.dns) << c.error;
    }
  }
  EXPECT_EQ(Taken(), "");
}

}  // namespace

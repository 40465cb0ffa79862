#include "platform/net/smtpclient.h"

#include <gtest/gtest.h>

#include "mail/client/tests/peers.h"

namespace {

// An SMTP server that requires STARTTLS before AUTH (user "u", password "p w") and records what
// it takes as "<sender> <recipients>" and the message lines.
const char* const kSecureSmtp = R"PY(
import ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
portfile, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH); ctx.load_cert_chain(cert, key)
def auth(server, session, envelope, mechanism, data):
    return AuthResult(success=(data.login == b'u' and data.password == b'p w'))
class Handler:
    async def handle_DATA(self, server, session, envelope):
        print('%s %s tls=%s' % (envelope.mail_from, ','.join(envelope.rcpt_tos), session.ssl is not None), flush=True)
        for line in envelope.content.decode('latin-1').split('\r\n'): print('| ' + line, flush=True)
        return '250 taken'
c = Controller(Handler(), hostname='127.0.0.1', port=port, tls_context=ctx, require_starttls=True,
               authenticator=auth, auth_require_tls=True, server_hostname='localhost')
c.start()
open(portfile, 'w').write('%d\n' % port)
while True: time.sleep(3600)
)PY";

class SmtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca.Issue("server", "localhost"));
    ASSERT_TRUE(peer.Start(dir.Path(), "smtp", kSecureSmtp,
                           {std::to_string(mailtest::FreePort()), dir.File("server.pem"), dir.File("server.key")}));
  }
  kvtest::TempDir dir;
  mailtest::TestCA ca{dir.Path()};
  mailtest::PythonPeer peer;
};

TEST_F(SmtpClientTest, StartTlsAuthAndDotStuffing) {
  mailtest::TrustOnly trust(ca.CaFile());
  net::TSMTPClient c;
  ASSERT_TRUE(c.Connect("localhost", peer.Port(), 10000)) << c.LastReply();
  EXPECT_TRUE(c.Secure());
  ASSERT_TRUE(c.Authenticate("u", "p w")) << c.LastReply();
  ASSERT_TRUE(c.MailFrom("me@here.test"));
  ASSERT_TRUE(c.RcptTo("you@there.test"));
  EXPECT_FALSE(c.RcptTo("x>\r\nDATA")) << "no line break reaches the server";
  ASSERT_TRUE(c.Data("Subject: s\r\n\r\n.\r\n..two\nlast"));
  c.Quit();
  peer.Stop();
  const std::string log = peer.Log();
  EXPECT_NE(log.find("me@here.test you@there.test tls=True\n| Subject: s\n| \n| .\n| ..two\n| last\n| \n"), std::string::npos)
      << log;
}

TEST_F(SmtpClientTest, UntrustedCertificateEndsBeforeAuth) {
  const std::string empty = dir.File("empty.pem");
  std::ofstream(empty).close();
  mailtest::TrustOnly trust(empty);
  net::TSMTPClient c;
  EXPECT_FALSE(c.Connect("localhost", peer.Port(), 10000));
  EXPECT_NE(c.LastReply().find("certificate"), std::string::npos) << c.LastReply();
  EXPECT_FALSE(c.Connected());
}

}  // namespace

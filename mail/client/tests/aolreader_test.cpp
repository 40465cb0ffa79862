#include "mail/client/aolreader.h"

#include <gtest/gtest.h>

#include <optional>

#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "platform/net/httpclient.h"

using namespace mail;

namespace {

// Web-mail pages. Modes: "short" announces 3 messages with 2 links, "ok" 2 with 2, "foreign"
// has a login form sending to another host, "loop" answers every form with a new form,
// "badcount" announces a count too big for a number. Every request is logged with its cookie.
// With a certificate and key as further arguments the pages are served over https.
const char* const kPages = R"PY(
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
portfile, mode = sys.argv[1], sys.argv[2]
login = ('<html><form name=f action="%s" method=post>\n<input type=hidden name="sid" value="abc 1">\n'
         '<input type=text name="username" value="">\n<input type=password name="password">\n'
         '<input type=submit value="Sign In">\n</form></html>')
announced = {'short': '3', 'ok': '2', 'badcount': '99999999999999999999'}.get(mode, '2')
welcome = ('<b>Welcome a b&c! You have %s new messages.</b>\n<a href="/mail.dci?id=1&box=inbox&x=1">one</a>\n'
           '<a href="/mail.dci?id=2&box=inbox&x=2">two</a>\n<input type=hidden name=number value=42>\n' % announced)
pre = ('<pre>--------------------Headers --------------------\nFrom: &quot;A&quot; &lt;a@b.test&gt;\n<br>Subject: one\n<br></pre>'
       '<a href="/keep?id=1"><img src="k.gif" border="0" alt="Keep Message as New">')
table = ('<tr>\n<td valign=top><tt><nobr>From:</nobr></tt></td>\n<td width=5>&nbsp;</td>\n<td valign=top><tt>c@d.test</tt></td>\n</tr>\n'
         '<tr>\n<td valign=top><tt><nobr>Subject:</nobr></tt></td>\n<td width=5>&nbsp;</td>\n<td valign=top><tt>two</tt></td>\n</tr>\n')
inbox = ('<form action="/mail.dci" method=post><input type=hidden name=count value=2><input type=hidden name=number value=42>'
         '<input type=hidden name=box value=inbox><input type=hidden name=list value="a b"></form>')
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, body, cookie=None):
        data = body.encode()
        self.send_response(200)
        if cookie: self.send_header('Set-Cookie', cookie)
        self.send_header('Content-Length', str(len(data))); self.end_headers(); self.wfile.write(data)
    def log(self, extra=''):
        print('%s %s cookie=%s %s' % (self.command, self.path, self.headers.get('Cookie'), extra), flush=True)
    def do_GET(self):
        self.log()
        if self.path == '/':
            action = 'http://other.test/steal' if mode == 'foreign' else '/login.do'
            return self.reply(login % action, 'sess=1; Path=/')
        if self.path.startswith('/mail.dci?id=1'): return self.reply(pre)
        if self.path.startswith('/mail.dci?id=2'): return self.reply(table)
        if self.path == '/mail.dci?box=inbox&tabs=yes': return self.reply(inbox)
        self.reply('')
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0))).decode()
        self.log('type=%s body=%s' % (self.headers.get('Content-Type'), body))
        if self.path == '/login.do':
            if mode == 'loop': return self.reply(login % '/login.do')
            if 'password=wrong' in body: return self.reply('Incorrect name and/or password, please re-enter')
            return self.reply(welcome)
        self.reply('')
s = ThreadingHTTPServer(('127.0.0.1', 0), H)
if len(sys.argv) > 4:
    import ssl
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH); ctx.load_cert_chain(sys.argv[3], sys.argv[4])
    s.socket = ctx.wrap_socket(s.socket, server_side=True)
open(portfile, 'w').write('%d\n' % s.server_address[1])
s.serve_forever()
)PY";

class AolTest : public ::testing::Test {
 protected:
  void Start(const std::string& mode, bool secure = false) {
    std::vector<std::string> args = {mode};
    if (secure) args.insert(args.end(), {dir.File("server.pem"), dir.File("server.key")});
    ASSERT_TRUE(peer.Start(dir.Path(), "pages", kPages, args));
    std::ofstream(dir.File("JNK.ini")) << "[OutsideHosts]\nAOLHost=" << (secure ? "localhost:" : "127.0.0.1:") << peer.Port()
                                       << "\nAOLSecure=" << secure << "\n";
    folder.emplace(dir.Path() + "/");
    net::THttpClient::ClearSharedCookies();
  }
  std::unique_ptr<TPOP3Send> Reader(const std::string& password = "p&w") {
    auto r = CreateMailReader("AOL");
    r->Username = "a b&c";
    r->Password = password;
    return r;
  }
  std::string Log() {
    peer.Stop();
    return peer.Log();
  }
  struct Folder {
    explicit Folder(const std::string& f) { SetProgramFolder(f); }
    ~Folder() { SetProgramFolder(""); }
  };
  kvtest::TempDir dir;
  mailtest::PythonPeer peer;
  std::optional<Folder> folder;
};

TEST(AolPages, TagAttributes) {
  const struct {
    const char* tag;
    const char* name;
    const char* value;
  } cases[] = {{"type=hidden name=\"a b\" value=1", "name", "a+b"},
               {"type=hidden name=number value=42", "value", "42"},
               {"name=x value=\"open", "value", "open"},
               {"name=x", "value", ""},
               {"Name=x", "name", ""}};
  for (const auto& c : cases) EXPECT_EQ(GetTagAttribute(c.tag, c.name), c.value) << c.tag;
}

TEST_F(AolTest, SessionOfTwoMessages) {
  Start("ok");
  auto r = Reader();
  ASSERT_TRUE(r->Login()) << r->LastError();
  EXPECT_EQ(static_cast<TAOLSend*>(r.get())->FormNumber(), 42);
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 2);
  EXPECT_EQ(r->ResultString, "+OK 2 2\r\n");
  ASSERT_TRUE(r->List(0));
  ASSERT_EQ(r->FullResult.Count(), 3);
  EXPECT_EQ(r->FullResult[2], ".");
  EXPECT_THROW(r->List(1), EAssertionFailed);
  EXPECT_THROW(r->Top(1, 3), EAssertionFailed);
  ASSERT_TRUE(r->Top(1, 0));
  ASSERT_EQ(r->FullResult.Count(), 3);
  EXPECT_EQ(r->FullResult[0], "From: \"A\" <a@b.test>");
  EXPECT_EQ(r->FullResult[1], "Subject: one");
  EXPECT_EQ(r->FullResult[2], ".");
  ASSERT_TRUE(r->Retr(1));
  ASSERT_TRUE(r->Retr(2));
  EXPECT_EQ(r->ResultString, "From: c@d.test\r\nSubject: two");
  EXPECT_FALSE(r->Retr(3));
  EXPECT_FALSE(r->Dele(0));
  ASSERT_TRUE(r->Dele(2));
  r->Logout();
  const std::string log = Log();
  EXPECT_NE(log.find("POST /login.do cookie=sess=1 type=application/x-www-form-urlencoded "
                     "body=sid=abc+1&username=a+b%26c&password=p%26w"),
            std::string::npos)
      << log;
  EXPECT_EQ(mailtest::CountOf(log, "GET /mail.dci?id=1&box=inbox&x=1"), 1) << "fetched once";
  EXPECT_EQ(mailtest::CountOf(log, "GET /keep?id=1"), 1) << log;
  EXPECT_NE(log.find("POST /mail.dci cookie=sess=1 type=application/x-www-form-urlencoded body=count=2&box=inbox&list=a+b&"
                     "number=42&msg=2&Delete+Selected+Messages.x=10&Delete+Selected+Messages.y=10"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GET /mail.dci?logout&langid=1"), std::string::npos);
}

TEST_F(AolTest, FewerLinksThanAnnouncedFailsButKeepsRecords) {
  Start("short");
  auto r = Reader();
  EXPECT_FALSE(r->Login());
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 2);
  ASSERT_TRUE(r->Retr(2));
  EXPECT_EQ(r->ResultString, "From: c@d.test\r\nSubject: two");
  r->Logout();
  const std::string log = Log();
  EXPECT_EQ(mailtest::CountOf(log, "POST /mail.dci"), 0) << "nothing marked, nothing posted";
  EXPECT_NE(log.find("GET /mail.dci?logout&langid=1"), std::string::npos);
}

TEST_F(AolTest, SecurePagesWhenTheSettingSaysSo) {
  mailtest::TestCA ca(dir.Path());
  ASSERT_TRUE(ca.Issue("server", "localhost"));
  {
    mailtest::TrustOnly trust(ca.CaFile());
    Start("ok", true);
    auto r = Reader();
    EXPECT_TRUE(r->Login()) << r->LastError();
    r->Logout();
    EXPECT_NE(Log().find("POST /login.do cookie=sess=1"), std::string::npos);
  }
  const std::string empty = dir.File("empty.pem");
  std::ofstream(empty).close();
  mailtest::TrustOnly trust(empty);
  Start("ok", true);
  auto r = Reader();
  EXPECT_FALSE(r->Login()) << "an untrusted certificate gives empty pages";
  EXPECT_EQ(mailtest::CountOf(Log(), "POST"), 0);
}

TEST_F(AolTest, LoginFailures) {
  const struct {
    const char* mode;
    const char* password;
    int posts;
  } cases[] = {{"ok", "wrong", 1}, {"foreign", "p", 0}, {"loop", "p", TAOLSend::kMaxLoginPages}, {"badcount", "p", 1}};
  for (const auto& c : cases) {
    Start(c.mode);
    auto r = Reader(c.password);
    EXPECT_FALSE(r->Login()) << c.mode;
    EXPECT_FALSE(r->LastError().empty());
    EXPECT_EQ(mailtest::CountOf(Log(), "POST /login.do"), c.posts) << c.mode;
  }
}

}  // namespace

#include "mail/client/webmail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "platform/net/md5.h"

using namespace mail;

namespace {

// An HTTP-DAV mail service: digest login (user "u", password "p w"), folders, an inbox of three
// messages (the third one's text is gone), moves. Mode "redirect" first sends the login elsewhere,
// "loop" always does, "deny" never accepts it, "big" makes the second message too long. Every request is logged.
const char* const kService = R"PY(
import hashlib, re, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
portfile, mode = sys.argv[1], sys.argv[2]
md5 = lambda s: hashlib.md5(s.encode()).hexdigest()
nonces = iter('n%d' % i for i in range(1000))
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def base(self): return 'http://127.0.0.1:%d' % self.server.server_port
    def reply(self, status, body='', headers=()):
        data = body.encode()
        self.send_response(status)
        for k, v in headers: self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers(); self.wfile.write(data)
    def body(self):
        n = int(self.headers.get('Content-Length', 0))
        return self.rfile.read(n).decode() if n else ''
    def do_PROPFIND(self):
        body = self.body()
        print('PROPFIND %s depth=%s cookie=%s' % (self.path, self.headers.get('Depth'), self.headers.get('Cookie')), flush=True)
        if self.path.endswith('httpmail.asp'):
            if mode == 'loop':
                return self.reply(302, '', [('Location', self.base() + '/r%d/httpmail.asp' % len(self.path))])
            if mode == 'redirect' and self.path.startswith('/svcs/'):
                return self.reply(302, '', [('Location', self.base() + '/moved/httpmail.asp')])
            auth = self.headers.get('Authorization')
            if auth and mode != 'deny':
                f = dict(re.findall(r'(\w+)="?([^",]*)"?', auth[7:]))
                ha1 = md5('u:' + f['realm'] + ':p w'); ha2 = md5('PROPFIND:' + f['uri'])
                ok = f['response'] == md5(':'.join([ha1, f['nonce'], f['nc'], f['cnonce'], f['qop'], ha2]))
                print('AUTH uri=%s cnonce=%s ok=%s opaque=%s' % (f['uri'], f['cnonce'], ok, f.get('opaque')), flush=True)
                if ok and 'hm:msgfolderroot' in body:
                    return self.reply(207, '<?xml version="1.0"?>\r\n<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:">'
                        '<D:response><D:propstat><D:prop><hm:msgfolderroot>' + self.base() + '/folders/</hm:msgfolderroot>'
                        '</D:prop></D:propstat></D:response></D:multistatus>', [('Set-Cookie', 'S=abc; path=/'), ('Set-Cookie', 'T=1')])
            return self.reply(401, 'no', [('WWW-Authenticate', 'Digest realm="mail", nonce="%s", qop="auth", opaque="op"' % next(nonces))])
        if self.path == '/folders/':
            r = ''.join('<D:response><D:href>%s/folders/%s/</D:href><D:propstat><D:prop><hm:special>%s</hm:special></D:prop></D:propstat></D:response>\r\n'
                        % (self.base(), n, n) for n in ('inbox', 'deleteditems'))
            return self.reply(207, '<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:">\r\n' + r + '</D:multistatus>')
        if self.path == '/folders/inbox/':
            def msg(i, date):
                d = '<m:date>%s</m:date>' % date if date is not None else ''
                return ('<D:response><D:href>%s/msgs/m%d</D:href><D:propstat><D:prop><D:id>id%d</D:id><m:from>s%d@x.test</m:from>'
                        '<m:subject>sub &amp; %d</m:subject>%s<D:getcontentlength>%d</D:getcontentlength></D:prop></D:propstat></D:response>\r\n'
                        % (self.base(), i, i, i, i, d, i * 100))
            return self.reply(207, '<D:multistatus xmlns:D="DAV:" xmlns:m="urn:schemas:mailheader:" xmlns:hm="urn:schemas:httpmail:">\r\n'
                              + msg(1, '2003-01-02T10:20:30') + msg(2, '2003-01-02') + msg(3, None) + '</D:multistatus>')
        self.reply(404)
    def do_GET(self):
        print('GET %s accept=%s' % (self.path, self.headers.get('Accept')), flush=True)
        if self.path == '/msgs/m2' and mode == 'big':
            return self.reply(200, 'Subject: big\r\n\r\n' + 'x' * (16 << 20))
        if self.path in ('/msgs/m1', '/msgs/m2'):
            return self.reply(200, 'Subject: text of %s\r\n\r\nbody\r\n' % self.path[-2:])
        self.reply(404)
    def do_MOVE(self):
        print('MOVE %s dest=%s' % (self.path, self.headers.get('Destination')), flush=True)
        self.reply(201 if self.path != '/msgs/m3' else 404)
s = ThreadingHTTPServer(('127.0.0.1', 0), H)
open(portfile, 'w').write('%d\n' % s.server_address[1])
s.serve_forever()
)PY";

class WebMailTest : public ::testing::Test {
 protected:
  void Start(const std::string& mode) {
    ASSERT_TRUE(peer.Start(dir.Path(), "service", kService, {mode}));
    std::ofstream(dir.File("JNK.ini")) << "[OutsideHosts]\nWebMailURL=http://127.0.0.1:" << peer.Port()
                                       << "/svcs/hotmail/httpmail.asp\nWebMailSchemaURI=urn:kvtest:schema\n";
    folder.emplace(dir.Path() + "/");
  }
  std::unique_ptr<TPOP3Send> Reader(const std::string& password = "p w") {
    auto r = CreateMailReader("HOTM");
    r->Username = "u";
    r->Password = password;
    r->Timeout = 10000;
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

TEST(WebMailDates, ListingDatesAndMailDates) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"2003-01-02T10:20:30", 37623 + (10 * 3600 + 20 * 60 + 30) / 86400.0},
               {"1899-12-30T00:00:00", 0},
               {"2003-01-02", 0},
               {"T10:00:00", 0},
               {"2003-13-02T10:00:00", 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseListingDate(c.text), c.value) << c.text;
  EXPECT_EQ(FormatMailDate(ParseListingDate("2003-01-02T10:20:30"), 60), "Thu, 2 Jan 2003 10:20:30 +0100");
  EXPECT_EQ(FormatMailDate(ParseListingDate("2024-02-29T23:59:59"), -330), "Thu, 29 Feb 2024 23:59:59 -0530");
}

TEST_F(WebMailTest, DigestLoginListsFoldersAndInboxOnce) {
  Start("plain");
  auto r = Reader();
  ASSERT_TRUE(r->Login()) << r->LastError();
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 3);
  EXPECT_EQ(r->StatSize, 600);
  ASSERT_TRUE(r->List(0));
  ASSERT_EQ(r->FullResult.Count(), 3);
  EXPECT_EQ(r->FullResult[2], "3 300");
  ASSERT_TRUE(r->Top(1, 5));
  ASSERT_EQ(r->FullResult.Count(), 4);
  EXPECT_EQ(r->FullResult[0], "From: s1@x.test");
  EXPECT_EQ(r->FullResult[1], "Subject: sub & 1");
  EXPECT_EQ(r->FullResult[2].substr(0, 30), "Date: Thu, 2 Jan 2003 10:20:30");
  EXPECT_EQ(r->FullResult[3], "");
  ASSERT_TRUE(r->Retr(1));
  EXPECT_EQ(r->FullResult[0], "Subject: text of m1");
  EXPECT_FALSE(r->Retr(3)) << "a message the service no longer has";
  EXPECT_FALSE(r->Retr(4));
  ASSERT_TRUE(r->Dele(1));
  EXPECT_FALSE(r->Dele(3));
  ASSERT_TRUE(r->Stat());
  EXPECT_EQ(r->StatCount, 3) << "numbers stay for the session";
  ASSERT_TRUE(r->Retr(2));
  EXPECT_EQ(r->FullResult[0], "Subject: text of m2");
  r->Logout();
  const std::string log = Log();
  EXPECT_EQ(mailtest::CountOf(log, "PROPFIND /folders/inbox/"), 1) << log;
  EXPECT_NE(log.find("AUTH uri=/svcs/hotmail/httpmail.asp cnonce="), std::string::npos) << log;
  EXPECT_NE(log.find("ok=True opaque=op"), std::string::npos) << log;
  EXPECT_NE(log.find("PROPFIND /folders/ depth=1,noroot cookie=S=abc; path=/; T=1"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /msgs/m1 accept=message/rfc822, */*"), std::string::npos) << log;
  EXPECT_NE(log.find("MOVE /msgs/m1 dest=http://127.0.0.1:" + std::to_string(peer.Port()) + "/folders/deleteditems/id1"),
            std::string::npos)
      << log;
}

TEST_F(WebMailTest, RedirectMovesLaterRequestsAndTheDigestUri) {
  Start("redirect");
  auto r = Reader();
  ASSERT_TRUE(r->Login()) << r->LastError();
  const std::string log = Log();
  EXPECT_EQ(mailtest::CountOf(log, "PROPFIND /svcs/"), 1) << log;
  EXPECT_NE(log.find("AUTH uri=/moved/httpmail.asp "), std::string::npos) << log;
}

TEST_F(WebMailTest, OversizedMessageIsRefused) {
  Start("big");
  auto r = Reader();
  ASSERT_TRUE(r->Login()) << r->LastError();
  EXPECT_TRUE(r->Retr(1));
  EXPECT_FALSE(r->Retr(2));
  EXPECT_EQ(r->FullResult.Count(), 0);
}

TEST_F(WebMailTest, RedirectsAreBounded) {
  Start("loop");
  auto r = Reader();
  EXPECT_FALSE(r->Login());
  EXPECT_EQ(mailtest::CountOf(Log(), "PROPFIND"), THotmail::kMaxRedirects + 1);
}

TEST_F(WebMailTest, WrongPasswordGetsFreshCnoncesAndEnds) {
  Start("plain");
  auto r = Reader("wrong");
  EXPECT_FALSE(r->Login());
  EXPECT_FALSE(r->Stat());
  EXPECT_FALSE(r->List(0));
  const std::string log = Log();
  std::vector<std::string> cnonces;
  for (size_t at = log.find("cnonce="); at != std::string::npos; at = log.find("cnonce=", at + 1))
    cnonces.push_back(log.substr(at + 7, 32));
  ASSERT_GE(cnonces.size(), 2u) << log;
  std::sort(cnonces.begin(), cnonces.end());
  EXPECT_EQ(std::unique(cnonces.begin(), cnonces.end()), cnonces.end()) << log;
  EXPECT_LE(mailtest::CountOf(log, "PROPFIND"), THotmail::kMaxRounds);
}

TEST_F(WebMailTest, DenyingServiceAndMissingAddress) {
  Start("deny");
  auto r = Reader();
  EXPECT_FALSE(r->Login());
  EXPECT_EQ(mailtest::CountOf(Log(), "PROPFIND"), THotmail::kMaxRounds);
  const struct {
    const char* ini;
    const char* error;
  } unset[] = {{"[OutsideHosts]\nWebMailSchemaURI=urn:x\n", "address"},
               {"[OutsideHosts]\nWebMailURL=http://127.0.0.1:1/\n", "schema"}};
  for (const auto& u : unset) {
    std::ofstream(dir.File("JNK.ini")) << u.ini;
    auto none = Reader();
    EXPECT_FALSE(none->Login());
    EXPECT_NE(none->LastError().find(u.error), std::string::npos) << none->LastError();
  }
}

// Apache with its own WebDAV and digest modules in front of a file that stands for the service.
TEST(WebMailApache, DigestLoginIsAccepted) {
  if (!std::filesystem::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
  kvtest::TempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const int port = mailtest::FreePort();
  std::filesystem::create_directories(dir.File("www/svcs/hotmail"));
  std::ofstream(dir.File("www/svcs/hotmail/httpmail.asp")) << "service";
  std::ofstream(dir.File("digest")) << "u:mail:" << net::MD5Hex("u:mail:p w") << "\n";
  const std::string m = "/usr/lib/apache2/modules/";
  std::ofstream(dir.File("httpd.conf"))
      << "ServerRoot " << dir.Path() << "\nListen 127.0.0.1:" << port << "\nPidFile " << dir.File("httpd.pid")
      << "\nErrorLog " << dir.File("error.log") << "\nUser nobody\nGroup nogroup\nServerName localhost\n"
      << "LoadModule mpm_prefork_module " << m << "mod_mpm_prefork.so\n"
      << "LoadModule authn_core_module " << m << "mod_authn_core.so\n"
      << "LoadModule authz_core_module " << m << "mod_authz_core.so\n"
      << "LoadModule authn_file_module " << m << "mod_authn_file.so\n"
      << "LoadModule authz_user_module " << m << "mod_authz_user.so\n"
      << "LoadModule auth_digest_module " << m << "mod_auth_digest.so\n"
      << "LoadModule dav_module " << m << "mod_dav.so\n"
      << "LoadModule dav_fs_module " << m << "mod_dav_fs.so\n"
      << "LogFormat \"%r %>s\" plain\nCustomLog " << dir.File("access.log") << " plain\n"
      << "DAVLockDB " << dir.File("davlock") << "\nDocumentRoot " << dir.File("www") << "\n"
      << "<Location /svcs>\n  Dav On\n  AuthType Digest\n  AuthName \"mail\"\n  AuthDigestProvider file\n"
      << "  AuthUserFile " << dir.File("digest") << "\n  Require valid-user\n</Location>\n";
  mailtest::Process apache;
  ASSERT_TRUE(apache.Start({"/usr/sbin/apache2", "-X", "-f", dir.File("httpd.conf")}, dir.File("stdout.log")));
  ASSERT_TRUE(mailtest::WaitForPort(port, apache)) << mailtest::ReadAll(dir.File("error.log")) << mailtest::ReadAll(dir.File("stdout.log"));
  std::ofstream(dir.File("JNK.ini")) << "[OutsideHosts]\nWebMailURL=http://127.0.0.1:" << port << "/svcs/hotmail/httpmail.asp\nWebMailSchemaURI=urn:kvtest:schema\n";
  SetProgramFolder(dir.Path() + "/");
  TMyHotmail r;
  SetProgramFolder("");
  r.Username = "u";
  r.Password = "p w";
  r.Timeout = 10000;
  EXPECT_TRUE(r.Login()) << r.LastError() << mailtest::ReadAll(dir.File("error.log"));
  r.Password = "wrong";
  EXPECT_FALSE(r.Login());
  apache.Stop();
  const std::string log = mailtest::ReadAll(dir.File("access.log"));
  EXPECT_EQ(log.rfind("PROPFIND /svcs/hotmail/httpmail.asp HTTP/1.1 401\nPROPFIND /svcs/hotmail/httpmail.asp HTTP/1.1 207\n", 0), 0u)
      << log;
}

}  // namespace

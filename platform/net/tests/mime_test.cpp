#include "platform/net/mime.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/vcl/sysutils.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

using net::TMimeReader;

namespace {

struct Fixture {
  const char* name;
  std::string message;
};

// Windows-1251 "Привет" and Latin-1 "Grüße" as encoded words; folded lines.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> kFixtures = {
      {"utf8", "From: =?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan@x.test>\r\n"
               "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n"},
      {"latin1", "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@x.test>\r\n"
                 "Subject: =?iso-8859-1?q?Gr=FC=DFe?= und\r\n mehr =?ISO-8859-1?Q?=C4rger?=\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n\r\nx\r\n--b1--\r\n"},
      {"cp1251", "From: \"=?windows-1251?B?z/Do4uXy?=\" <p@x.test>\r\n"
                 "Subject: =?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=\r\n =?windows-1251?Q?_=EC=E8=F0?=\r\n"
                 "Content-Type: Multipart/Alternative;\r\n boundary=\"zz\"\r\n\r\n--zz\r\n\r\ny\r\n--zz--\r\n"},
      {"folded", "From: Plain Name\r\n <plain@x.test>\r\nSubject: a long\r\n\tsubject line\r\n  continued\r\n\r\nz\r\n"},
  };
  return kFixtures;
}

std::string RunPython(const std::string& script, const std::string& arg) {
  std::string command = "python3 '" + script + "' '" + arg + "' 2>&1";
  FILE* p = kvtest::Popen(command);
  if (!p) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(MimeReader, HeaderBodyAndContentType) {
  TMimeReader r;
  ASSERT_TRUE(r.Parse(Fixtures()[1].message));
  EXPECT_EQ(r.Header("from"), "Jürgen Müller <jm@x.test>");
  EXPECT_TRUE(r.IsMultipart());
  EXPECT_EQ(r.MultipartKind(), "mixed");
  EXPECT_EQ(r.BodyLines().front(), "--b1");
  EXPECT_FALSE(r.HasHeader("Cc"));
  EXPECT_EQ(r.Header("Cc"), "");

  ASSERT_TRUE(r.Parse("Subject: x\r\n\r\n"));
  EXPECT_EQ(r.ContentType(), "text/plain");
  EXPECT_FALSE(r.Parse(std::string(100, 'a'), 50));  // over the limit: refused unread
  EXPECT_EQ(net::DecodeHeaderWords("=?utf-8?b?w6Q=?= =?utf-8?b?w7Y=?="), "äö");  // blanks between words dropped
  EXPECT_EQ(net::DecodeHeaderWords("caf\xe9"), "café");                              // 8-bit text as Windows-1252
  EXPECT_EQ(net::MessageBody("A: b\nC: d\n\nbody\n"), "body\n");
  EXPECT_EQ(net::MessageBody("A: b\r\n"), "");
}

TEST(MimeReader, DamagedInputAtEveryCut) {
  for (const auto& f : Fixtures())
    for (std::size_t cut = 0; cut <= f.message.size(); ++cut) {
      TMimeReader r;
      r.Parse(f.message.substr(0, cut));
      for (const auto& field : r.Fields()) EXPECT_TRUE(vcl::IsValidUTF8(field.Value)) << f.name << " " << cut;
    }
}

TEST(MimeReader, AgreesWithPythonsEmailPackage) {
  if (std::system("python3 -c 'import email' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  kvtest::TempDir dir;
  std::string script = dir.File("read.py");
  ASSERT_TRUE(vcl::WriteFileAtomic(script,
                                   "import sys, email\n"
                                   "from email import policy\n"
                                   "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
                                   "sys.stdout.write(str(m['From']) + '\\n' + str(m['Subject']) + '\\n' + m.get_content_type() + '\\n')\n"));
  for (const auto& f : Fixtures()) {
    std::string path = dir.File(std::string(f.name) + ".eml");
    ASSERT_TRUE(vcl::WriteFileAtomic(path, f.message));
    TMimeReader r;
    ASSERT_TRUE(r.Parse(f.message));
    std::string ours = r.From() + "\n" + r.Header("Subject") + "\n" + r.ContentType() + "\n";
    EXPECT_EQ(ours, RunPython(script, path)) << f.name;
  }
}

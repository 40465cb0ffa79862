#include "settings/report/problemreport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "base/crypt.h"
#include "base/threadmsg.h"
#include "core/track.h"
#include "platform/mfc/file.h"
#include "platform/ui/app.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using kv::report::Outcome;
using kvtest::ClickControl;
using kvtest::ModalScript;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Text(HWND window) {
  char text[512] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

class ProblemReportTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SetUserInterfaceThread(TRUE);
    kv::SetConfigRootForTesting(dir.File("config"));
    fs::create_directories(dir.File("config"));
    fs::create_directories(dir.File("tmp"));
    fs::create_directories(dir.File("bin"));
    fs::create_directories(dir.File("x"));
    kv::registry::ReloadForTesting();
    const char* tmp = std::getenv("TMPDIR");
    oldTmp = tmp != nullptr ? tmp : "";
    hadTmp = tmp != nullptr;
    ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.File("bin") + ":" + oldPath).c_str(), 1);
    // The fake reporter writes its arguments, one a line.
    const std::string fake = dir.File("bin/kv-fake-ravlog");
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir.File("args.tmp")
                        << "'\nmv '" << dir.File("args.tmp") << "' '" << dir.File("args") << "'\n";
    ::chmod(fake.c_str(), 0755);
    kv::report::SetReporterForTesting("kv-fake-ravlog");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    doc = std::make_unique<CKorvantaDoc>();
    kvtest::AttachServer(doc->GetSeq());
    CTrack::Create(doc->GetSeq(), 0, 0);
    doc->RebuildTrackMap();
    doc->SetPathName(dir.File("x/Demo.kvp").c_str(), FALSE);
  }
  void TearDown() override {
    doc.reset();
    CoUninitialize();
    kv::report::SetReporterForTesting("");
    ::setenv("PATH", oldPath.c_str(), 1);
    if (hadTmp) ::setenv("TMPDIR", oldTmp.c_str(), 1);
    else ::unsetenv("TMPDIR");
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    UiTest::TearDown();
  }
  // A key pair made with openssl; the public half named in the settings.
  void UseNewKey() {
    ASSERT_EQ(kvtest::System("openssl genrsa -out '" + dir.File("private.pem") + "' 2048 2>/dev/null && openssl rsa -in '" +
                             dir.File("private.pem") + "' -pubout -out '" + dir.File("public.pem") + "' 2>/dev/null"),
              0);
    ::WritePrivateProfileStringA("TechSupport", "PublicKeyFile", dir.File("public.pem").c_str(), "KORVANTA.INI");
  }
  // Waits for the fake reporter's record of its arguments.
  std::vector<std::string> ReporterArgs() {
    EXPECT_TRUE(kvtest::PumpUntil([&] { return fs::exists(dir.File("args")); }, 20000));
    return Lines(dir.File("args"));
  }
  bool TempFolderEmpty() { return fs::is_empty(dir.File("tmp")); }
  std::string Clg() { return dir.File("x/Demo.clg"); }

  kvtest::TempDir dir;
  std::string oldTmp, oldPath;
  bool hadTmp = false;
  std::unique_ptr<CKorvantaDoc> doc;
  CWinApp app{"ZARVO Start"};
};

TEST_F(ProblemReportTest, ReportBesideTheProjectDecryptsWithThePrivateKeyAndGoesToTheReporter) {
  UseNewKey();
  ::WritePrivateProfileStringA("TechSupport", "TechSupportURL", "https://support.example/upload?a=1&b=2", "KORVANTA.INI");
  bool boxShown = false;
  std::string caption;
  ModalScript script({[&](HWND d) {
    caption = Text(d);
    boxShown = ::IsWindowVisible(::GetDlgItem(d, CReportProblemDlg::kInternetId)) != FALSE;
    ClickControl(d, CReportProblemDlg::kInternetId);
    ClickControl(d, IDOK);
  }});
  EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kStarted);
  EXPECT_EQ(caption, "Korvanta-System-Reporter");
  EXPECT_TRUE(boxShown);
  const std::string root = kv::ConfigRoot();
  EXPECT_EQ(ReporterArgs(), (std::vector<std::string>{"https://support.example/upload?a=1&b=2", "/FILES:", Clg(),
                                                      kv::ProfilePath("KORVANTA.INI"), kv::ProfilePath("AUD.INI"),
                                                      kv::ProfilePath("WAVEPROF.INI"), kv::ProfilePath("QVSSEQ.INI")}));
  EXPECT_TRUE(TempFolderEmpty());

  CCrypt crypt(FALSE);
  ASSERT_TRUE(crypt.Initialize());
  ASSERT_TRUE(crypt.SetExchangeKey(ReadAll(dir.File("private.pem"))));
  CFile input(Clg().c_str(), CFile::modeRead);
  CFile output(dir.File("plain.xml").c_str(), CFile::modeCreate | CFile::modeWrite);
  ASSERT_TRUE(crypt.DecryptFile(input, output, nullptr));
  output.Close();
  EXPECT_EQ(kvtest::System("xmllint --noout '" + dir.File("plain.xml") + "'"), 0);
  EXPECT_NE(ReadAll(dir.File("plain.xml")).find("<NAME>" + dir.File("x/Demo.kvp") + "</NAME>"), std::string::npos);
}

TEST_F(ProblemReportTest, PassPhraseSettingEncryptsWithoutAKeyFile) {
  ::WritePrivateProfileStringA("TechSupport", "PassPhrase", "Ab3dEf6hIj9kLm2oPq", "KORVANTA.INI");
  ModalScript script({[&](HWND d) { ClickControl(d, IDOK); }});
  EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kStarted);
  EXPECT_EQ(ReporterArgs()[0], "/FILES:");
  CCrypt crypt(FALSE);
  ASSERT_TRUE(crypt.Initialize());
  CFile input(Clg().c_str(), CFile::modeRead);
  CFile output(dir.File("plain.xml").c_str(), CFile::modeCreate | CFile::modeWrite);
  ASSERT_TRUE(crypt.DecryptFile(input, output, "Ab3dEf6hIj9kLm2oPq"));
  output.Close();
  EXPECT_EQ(kvtest::System("xmllint --noout '" + dir.File("plain.xml") + "'"), 0);
  EXPECT_TRUE(TempFolderEmpty());
}

// An address that is not http or https never shows the box nor reaches the reporter.
TEST_F(ProblemReportTest, WithoutAWebAddressTheBoxIsHiddenAndNoAddressIsPassed) {
  UseNewKey();
  for (const char* url : {"", "file:///etc/passwd", "-x https://a", "https://a b"}) {
    SCOPED_TRACE(url);
    fs::remove(dir.File("args"));
    ::WritePrivateProfileStringA("TechSupport", "TechSupportURL", url, "KORVANTA.INI");
    bool boxShown = true;
    ModalScript script({[&](HWND d) {
      boxShown = ::IsWindowVisible(::GetDlgItem(d, CReportProblemDlg::kInternetId)) != FALSE;
      ClickControl(d, IDOK);
    }});
    EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kStarted);
    EXPECT_FALSE(boxShown);
    const std::vector<std::string> args = ReporterArgs();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], "/FILES:");
  }
}

TEST_F(ProblemReportTest, CancelWritesAndStartsNothing) {
  UseNewKey();
  ModalScript script({[&](HWND d) { ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }});
  EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kCancelled);
  EXPECT_FALSE(fs::exists(Clg()));
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(kv::report::RunProblemReport(nullptr, nullptr), Outcome::kCancelled);
}

TEST_F(ProblemReportTest, WithoutTheReporterTheUserIsToldWhereTheReportLies) {
  UseNewKey();
  kv::report::SetReporterForTesting("kv-no-such-reporter");
  std::string caption, shownPath;
  ModalScript script({[&](HWND d) { ClickControl(d, IDOK); },
                      [&](HWND d) {
                        caption = Text(d);
                        shownPath = Text(::GetDlgItem(d, CReportProblemConfDlg::kPathId));
                        ClickControl(d, IDOK);
                      }});
  EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kNotStarted);
  EXPECT_EQ(caption, "Statusbericht erstellt");
  EXPECT_EQ(shownPath, Clg());
  EXPECT_TRUE(fs::exists(Clg()));
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(ProblemReportTest, WithoutAKeyOrWithABadOneNothingIsWrittenOrStarted) {
  for (const char* keyFile : {"", "missing.pem", "bad.pem"}) {
    SCOPED_TRACE(keyFile);
    std::ofstream(dir.File("bad.pem")) << "not a key";
    ::WritePrivateProfileStringA("TechSupport", "PublicKeyFile", *keyFile != 0 ? dir.File(keyFile).c_str() : "",
                                 "KORVANTA.INI");
    kvtest::RecordingService boxes;
    ModalScript script({[&](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kNoKey);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_FALSE(fs::exists(Clg()));
    EXPECT_FALSE(fs::exists(dir.File("args")));
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// A report file that cannot be written is told and starts nothing; nothing is left behind.
TEST_F(ProblemReportTest, AFailedEncryptionIsToldAndStartsNothing) {
  UseNewKey();
  fs::create_directories(Clg());  // a folder where the report file should go
  kvtest::RecordingService boxes;
  ModalScript script({[&](HWND d) { ClickControl(d, IDOK); }});
  EXPECT_EQ(kv::report::RunProblemReport(doc.get(), nullptr), Outcome::kFailed);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find(Clg()), std::string::npos) << boxes.texts[0];
  EXPECT_FALSE(fs::exists(dir.File("args")));
  EXPECT_TRUE(fs::is_directory(Clg()));
  EXPECT_TRUE(TempFolderEmpty());
}

TEST(ProblemReportPaths, ReportFileSitsBesideTheProjectWithItsOwnExtension) {
  EXPECT_EQ(kv::report::ReportFilePath("/songs/x/Demo.kvp"), "/songs/x/Demo.clg");
  EXPECT_EQ(kv::report::ReportFilePath("C:\\Songs\\Demo.kvw"), "C:\\Songs\\Demo.clg");
  EXPECT_EQ(kv::report::ReportFilePath("/songs/a.b/Demo"), "/songs/a.b/Demo.clg");
  const std::string untitled = kv::report::ReportFilePath("Song1");
  EXPECT_EQ(untitled.substr(untitled.size() - 10), "/Song1.clg");
}

}  // namespace

// The update window against a real web server on loopback, its countdown driven by hand.
#include "mail/client/updatecheck.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "mail/client/tests/formdriver.h"
#include "mail/client/tests/peers.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/threads.h"
#include "testing/tempdir.h"

using namespace mail;

namespace {

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    form = new TUpdFrm(nullptr);
  }
  void TearDown() override {
    delete form;
    if (silent >= 0) ::close(silent);
    kv::ui::testing::PumpMessages();
    SetProgramFolder("");
  }
  // Serves the folder with python's own web server.
  void Serve() {
    port = mailtest::FreePort();
    ASSERT_TRUE(server.Start({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                              "--directory", dir.Path()},
                             dir.File("server.log")));
    ASSERT_TRUE(mailtest::WaitForPort(port, server));
  }
  std::string Page(const std::string& name, const std::string& body) {
    std::ofstream(dir.File(name), std::ios::binary) << body;
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
  // Starts the check and waits for its answer.
  void Check(const std::string& url) {
    form->Settings.Url = url;
    form->UpdBtnClick();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (form->Busy() && std::chrono::steady_clock::now() < end) vcl::TThread::CheckSynchronize(50);
    ASSERT_FALSE(form->Busy());
  }
  // A peer that takes connections and never answers; the form's address points at it.
  void ListenSilently() {
    silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    form->Settings.Url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/upd.txt";
  }
  kvtest::TempDir dir;
  int silent = -1;
  mailtest::Process server;
  int port = 0;
  TUpdFrm* form = nullptr;
  mailtest::Boxes boxes;
};

TEST_F(UpdateCheck, NewerVersionAsksAndYesChoosesTheDownload) {
  Serve();
  boxes.answers = {IDYES};
  Check(Page("upd.txt", "release\nprog.zip=20301231\n<html><body>x</body></html>"));
  EXPECT_EQ(form->AvailableVersion(), "20301231");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("Neue Version verfügbar."), std::string::npos);
  EXPECT_EQ(boxes.shown[0].type & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_TRUE(form->DownloadChosen);
  EXPECT_EQ(form->lblStatus->Caption(), "Fertig!");
  EXPECT_EQ(form->ProgressBar->Position(), 100);
  EXPECT_FALSE(form->UpdBtn->Enabled());
}

TEST_F(UpdateCheck, NoAnswerIsNoDownload) {
  Serve();
  boxes.answers = {IDNO};
  Check(Page("upd.txt", "prog.zip=20301231"));
  EXPECT_FALSE(form->DownloadChosen);
}

// The page's marker decides: the installed date or an earlier one is no news, a marker only
// inside the HTML counts as none.
TEST_F(UpdateCheck, MarkerBeforeHtmlIsTheVersion) {
  Serve();
  struct Case {
    std::string body, shown;
  } cases[] = {{"prog.zip=20021028", "Keine neue Version verfügbar!"},
               {"prog.zip=20010101<html>", "Keine neue Version verfügbar!"},
               {"<html>prog.zip=20301231</html>", ""},
               {"no marker", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    boxes.shown.clear();
    Check(Page("upd.txt", c.body));
    if (c.shown.empty()) {
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_EQ(form->AvailableVersion(), "");
    } else {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].text, c.shown);
    }
    EXPECT_FALSE(form->DownloadChosen);
  }
}

TEST_F(UpdateCheck, MissingPageOrNoAddressIsUnavailableAndCanBeTriedAgain) {
  Serve();
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port) + "/missing.txt", std::string()}) {
    boxes.shown.clear();
    Check(url);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("Die gewünschte Seite ist zur Zeit nicht verfügbar!", 0), 0u);
    EXPECT_TRUE(boxes.shown[0].text.ends_with(" überprüfen."));
    EXPECT_TRUE(form->UpdBtn->Enabled());
    EXPECT_EQ(form->UpdBtn->Caption(), "UpdateCheck");
    EXPECT_EQ(form->ProgressBar->Position(), 0);
  }
  // No address: nothing reached the server but the missing page.
  EXPECT_EQ(mailtest::CountOf(mailtest::ReadAll(dir.File("server.log")), "GET"), 1);
}

// With [Prxy] set the request goes to the proxy, naming the page's full address.
TEST_F(UpdateCheck, ProxyOfTheSettingsCarriesTheRequest) {
  Serve();
  std::ofstream(dir.File("JNK.ini")) << "[Update]\nUrl=http://update.test/upd.txt\nDate=20050101\n[Prxy]\nSrv=127.0.0.1\nPrt="
                                     << port << "\n";
  form->Settings = TUpdateSettings::Load(dir.File("JNK.ini"));
  EXPECT_EQ(form->Settings.Date, "20050101");
  Check(form->Settings.Url);
  EXPECT_NE(mailtest::ReadAll(dir.File("server.log")).find("GET http://update.test/upd.txt"), std::string::npos)
      << mailtest::ReadAll(dir.File("server.log"));
}

TEST_F(UpdateCheck, OverlongPageIsUnavailable) {
  Serve();
  Check(Page("big.txt", "prog.zip=20301231" + std::string(kMaxUpdatePage, 'x')));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text.rfind("Die gewünschte Seite", 0), 0u);
}

// A peer that takes the connection and never answers: the countdown gives up after 30 ticks.
TEST_F(UpdateCheck, SilentPeerTimesOutAfterThirtySeconds) {
  ASSERT_NO_FATAL_FAILURE(ListenSilently());
  form->UpdBtnClick();
  EXPECT_TRUE(form->Busy());
  EXPECT_TRUE(form->Tim->Enabled());
  EXPECT_EQ(form->Tim->Interval(), 1000u);
  EXPECT_FALSE(form->UpdBtn->Enabled());
  form->Tim->Fire();
  EXPECT_EQ(form->UpdBtn->Caption(), "UpdateCheck 29 Sek.");
  form->Tim->Fire();
  EXPECT_EQ(form->UpdBtn->Caption(), "UpdateCheck 28 Sek.");
  EXPECT_TRUE(boxes.shown.empty());
  for (int i = 0; i < 28; ++i) form->Tim->Fire();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.ends_with("überprüfen.."));
  EXPECT_FALSE(form->Busy());
  EXPECT_FALSE(form->Tim->Enabled());
  EXPECT_TRUE(form->UpdBtn->Enabled());
  EXPECT_EQ(form->UpdBtn->Caption(), "UpdateCheck");
  // The given-up request reports nothing later.
  vcl::TThread::CheckSynchronize(100);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(UpdateCheck, ClosingWhileWaitingGivesTheCheckUp) {
  ASSERT_NO_FATAL_FAILURE(ListenSilently());
  form->UpdBtnClick();
  form->Tim->Fire();
  vcl::TCloseAction action = vcl::TCloseAction::caHide;
  form->OnClose(form, action);
  EXPECT_FALSE(form->Busy());
  EXPECT_FALSE(form->Tim->Enabled());
  EXPECT_TRUE(form->UpdBtn->Enabled());
  EXPECT_EQ(form->UpdBtn->Caption(), "UpdateCheck");
  vcl::TThread::CheckSynchronize(100);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(UpdateSettings, ProxyPasswordSealedOrPlain) {
  kvtest::TempDir dir;
  SetProgramFolder(dir.Path());
  const std::string sealed = SealedIniPassword("s3cret");
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  std::ofstream(dir.File("JNK.ini")) << "[Update]\nUrl=http://u.test/p\n[Prxy]\nSrv=proxy.test\nPrt=3128\nUsr=me\nPsw=" << sealed << "\n";
  TUpdateSettings s = TUpdateSettings::Load(dir.File("JNK.ini"));
  EXPECT_EQ(s.Url, "http://u.test/p");
  EXPECT_EQ(s.Date, "20021028");
  EXPECT_EQ(s.ProxyHost, "proxy.test");
  EXPECT_EQ(s.ProxyPassword, "s3cret");
  std::ofstream(dir.File("JNK.ini")) << "[Prxy]\nPsw=older plain\n";
  EXPECT_EQ(TUpdateSettings::Load(dir.File("JNK.ini")).ProxyPassword, "older plain");
  EXPECT_EQ(TUpdateSettings::Load(dir.File("JNK.ini")).Url, "");
  SetProgramFolder("");
}

TEST(UpdateSettings, OnlyWebAddressesAreOpened) {
  EXPECT_FALSE(OpenWebPage("file:///etc/passwd"));
  EXPECT_FALSE(OpenWebPage("-h"));
  EXPECT_FALSE(OpenWebPage("http://a.test/ x"));
}

}  // namespace

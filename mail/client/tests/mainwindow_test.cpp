// The client's main window headless: JNK.ini, the mode list, the tray start and the tray menu.
#include "mail/client/mainwindow.h"
#include "mail/client/updatecheck.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "mail/common/programfolder.h"
#include "mail/common/storedsecret.h"
#include "platform/ui/testing.h"
#include "platform/vcl/inifiles.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;
using kvtest::TempDir;

namespace {

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    dm = std::make_unique<TDM>(dir.path());
    filter = std::make_unique<TFilterDM>(dir.path());
    addresses = std::make_unique<TAddressDM>(dir.path());
  }
  void TearDown() override {
    delete window;
    kv::ui::testing::PumpMessages();
    TJunkguardWindow::Arguments.clear();
    Application()->ShowMainForm = true;
    addresses.reset();
    filter.reset();
    dm.reset();
    SetProgramFolder("");
  }
  void Make(std::vector<std::string> args = {}) {
    TJunkguardWindow::Arguments = std::move(args);
    window = new TJunkguardWindow(nullptr, *dm, *filter, *addresses);
    window->DoCreate();
  }
  TempDir dir;
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TFilterDM> filter;
  std::unique_ptr<TAddressDM> addresses;
  TJunkguardWindow* window = nullptr;
};

}  // namespace

TEST(JnkSettings, DefaultsValuesAndBothFormsOfTheProxyPassword) {
  TempDir dir;
  SetProgramFolder(dir.Path());
  const TJnkSettings none = TJnkSettings::Read(dir / "JNK.ini");
  EXPECT_EQ(none.UpdateUrl, "") << "no update source unless one is set";
  EXPECT_EQ(none.UpdateDate, "20021028");
  EXPECT_EQ(none.HelpFile, "Hilfe.chm");
  EXPECT_EQ(none.ProxyPassword, "");
  // A damaged sealed value gives no password rather than its digits.
  EXPECT_EQ(OpenIniPassword("sealed:05zz"), "");
  EXPECT_EQ(OpenIniPassword("sealed:050"), "");
  EXPECT_EQ(SealedIniPassword(""), "");

  for (const bool sealed : {true, false}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    {
      TIniFile ini(dir / "JNK.ini");
      ini.WriteString("Update", "Url", "http://127.0.0.1:8000/upd.html");
      ini.WriteString("Update", "Date", "20240101");
      ini.WriteString("Prxy", "Srv", "proxy.test");
      ini.WriteString("Prxy", "Prt", "3128");
      ini.WriteString("Prxy", "Usr", "pu");
      ini.WriteString("Prxy", "Psw", sealed ? SealedIniPassword("geheim") : "geheim");
      ini.WriteString("Cfg", "Help", "Hilfe.html");
    }
    if (sealed) {
      std::ifstream in(dir / "JNK.ini");
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find("geheim"), std::string::npos);
    }
    const TJnkSettings s = TJnkSettings::Read(dir / "JNK.ini");
    EXPECT_EQ(s.UpdateUrl, "http://127.0.0.1:8000/upd.html");
    EXPECT_EQ(s.UpdateDate, "20240101");
    EXPECT_EQ(s.ProxyServer, "proxy.test");
    EXPECT_EQ(s.ProxyPort, "3128");
    EXPECT_EQ(s.ProxyUser, "pu");
    EXPECT_EQ(s.ProxyPassword, "geheim");
    EXPECT_EQ(s.HelpFile, "Hilfe.html");
  }
  SetProgramFolder("");
}

TEST(JnkMainWindow, HandCursorOnlyOverTheFiveIcons) {
  struct Case {
    int x, y;
    bool hand;
  };
  for (const Case c : {Case{30, 5, true}, {65, 50, true}, {47, 100, true}, {40, 175, true}, {60, 250, true},
                       {50, 350, true}, {29, 20, false}, {66, 20, false}, {50, 60, false}, {50, 140, false},
                       {50, 351, false}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(TJunkguardWindow::OverModeIcon(c.x, c.y), c.hand);
  }
}

TEST_F(MainWindow, ModesShowOneFrameAndJnkIniIsReadOnFirstActivationOnly) {
  Make();
  EXPECT_TRUE(Application()->ShowMainForm);
  EXPECT_FALSE(window->CoolTrayIcon->IconVisible());
  window->FormShow();
  auto shown = [&] {
    std::vector<bool> v;
    for (TWinControl* f : std::initializer_list<TWinControl*>{window->InboxFrame, window->DelboxFrame, window->FilterFrame,
                                                              window->FriendsFrame, window->BlackListFrame})
      v.push_back(f->Visible());
    return v;
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false, false}));
  window->WorkAreaModeListViewSelectItem(2);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, false, false}));
  window->WorkAreaModeListViewSelectItem(5);
  window->WorkAreaModeListViewSelectItem(-1);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, false, false})) << "other indexes change nothing";

  // The box frames count their rows into the mode list.
  for (int i = 0; i < 3; ++i) {
    dm->cdsInBox.Append();
    dm->cdsInBox.FieldByName("from")->SetAsString("a@b.test");
    dm->cdsInBox.Post();
  }
  window->InboxFrame->DataChange();
  EXPECT_EQ(window->WorkAreaModeListView->Items()[0], "Incoming mail(3)");

  TIniFile(dir / "JNK.ini").WriteString("Update", "Date", "20300101");
  EXPECT_TRUE(window->FirstActivation());
  window->FormActivate();
  EXPECT_EQ(window->JnkSettings().UpdateDate, "20300101");
  TIniFile(dir / "JNK.ini").WriteString("Update", "Date", "20310101");
  window->FormActivate();
  EXPECT_EQ(window->JnkSettings().UpdateDate, "20300101") << "read once";
}

TEST_F(MainWindow, TrayStartHidesTheWindowUntilTheIconIsClicked) {
  Make({"-x", "/TRAY"});
  EXPECT_FALSE(Application()->ShowMainForm);
  EXPECT_TRUE(window->CoolTrayIcon->IconVisible());
  window->CoolTrayIconMouseMove();
  EXPECT_EQ(window->CoolTrayIcon->Hint(), window->Caption());
  window->CoolTrayIconClick();
  EXPECT_TRUE(window->Visible());
  EXPECT_FALSE(window->CoolTrayIcon->IconVisible());

  // The tray menu: the data module's commands, Settings, About and "E&xit" in their order.
  std::vector<std::string> items;
  for (int i = 0; i < window->TrayMenu->Items()->Count(); ++i) items.push_back(window->TrayMenu->Items()->Items(i)->Caption());
  EXPECT_EQ(items, (std::vector<std::string>{dm->ReceiveIdentityMail.Caption(), dm->ProcessMail.Caption(),
                                             dm->RunMailClient.Caption(), "-", "Settings", "-", "About...", "-", "E&xit"}));
  window->Exit2Click();
  EXPECT_TRUE(Application()->Terminated());
  EXPECT_TRUE(dm->Idle());
  // Later loops of this process start afresh.
  PostQuitMessage(0);
  Application()->Run();
}

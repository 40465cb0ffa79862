// The login window and the contact window on a virtual X server of the test's own, typed into
// and clicked with real X input from xdotool. Skipped where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mail/client/addressforms.h"
#include "mail/client/identityforms.h"
#include "mail/client/tests/formdriver.h"
#include "mail/common/programfolder.h"
#include "platform/ui/capture.h"
#include "testing/tempdir.h"
#include "testing/xvfb.h"

namespace {

using namespace mail;
using namespace vcl;

class X11MailForms : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = kvtest::XvfbServer::FindProgram("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool = kvtest::XvfbServer::FindProgram("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(server.Start(program)) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    SetProgramFolder(dir.Path());
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kv::ui::testing::PumpMessages();
    SetProgramFolder("");
    if (!xdotool.empty()) kv::ui::SelectBackendForTesting("headless");
  }
  bool Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, xdotool.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  bool ClickAt(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return Xdo({"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)}) &&
           Xdo({"click", "1"});
  }
  // A modal driver that runs `act` once the window of that title shows on the server, then
  // waits (a few seconds at most) for the real input to arrive and end the window.
  void DriveWhenShown(const std::string& title, std::function<bool(HWND modal)> act) {
    auto state = std::make_shared<int>(0);
    kv::ui::testing::SetModalDriver([this, title, act, state](HWND modal) {
      if (*state == 0) {
        if (!Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"})) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return true;
        }
        *state = 1;
        return act(modal);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return ++*state < 1000;
    });
  }
  kvtest::TempDir dir;
  kvtest::XvfbServer server;
  std::string xdotool;
  mailtest::Boxes boxes;
};

TEST_F(X11MailForms, APasswordTypedIntoTheLoginWindowLogsIn) {
  TDM dm(dir.Path() + "/");
  dm.NewIdentity("anna", "Geheim7");
  dm.DefaultIdentity();
  TIdentityActions actions(nullptr, dm);
  TIdentitiesForm* f = actions.IdentitiesForm;
  // A wrong password first: the message comes, the window stays; then the right one.
  DriveWhenShown("Choose your identity", [&](HWND) {
    return ClickAt(f->PasswordEdit->Handle()) && Xdo({"type", "--delay", "20", "geheim7"}) && Xdo({"key", "Return"}) &&
           Xdo({"key", "End"}) && Xdo({"key", "--repeat", "10", "BackSpace"}) && Xdo({"type", "--delay", "20", "Geheim7"}) && Xdo({"key", "Return"});
  });
  actions.Login->Execute();
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_FALSE(dm.LoginRefused);
  EXPECT_EQ(dm.CurrentIdentityName, "anna");
}

TEST_F(X11MailForms, AnAddressTypedIntoTheContactWindowIsAdded) {
  TAddressDM dm(dir.Path() + "/");
  TAddressActions actions(nullptr, dm);
  TAdressProperty* window = nullptr;
  // Each stage waits until the input of the one before has arrived.
  int stage = 0, idle = 0;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (++idle > 2000) return false;
    window = dynamic_cast<TAdressProperty*>(TWinControl::FromHandle(modal));
    if (!window) return false;
    switch (stage) {
      case 0:
        if (!Xdo({"search", "--onlyvisible", "--name", "^Property$"})) return true;
        // The fields on the pages are focused by the program: a click gives them no focus yet.
        window->edEmail->SetFocus();
        ++stage;
        return Xdo({"type", "--delay", "20", "ada@example.org"});
      case 1:
        if (window->edEmail->Text() != "ada@example.org") return true;
        ++stage;
        return ClickAt(window->btnAdd->Handle());
      case 2:
        if (window->lbEmails->Items().Count() != 1) return true;
        EXPECT_EQ(window->edEmail->Text(), "");
        window->edFirst->SetFocus();
        ++stage;
        return Xdo({"type", "--delay", "20", "Ada"});
      case 3:
        if (window->edFirst->Text() != "Ada") return true;
        ++stage;
        return ClickAt(window->btnOK->Handle());
      default: return true;
    }
  });
  actions.Add->Execute();
  EXPECT_EQ(stage, 4);
  ASSERT_EQ(dm.cdsAdressBook.RecordCount(), 1);
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("Email")->AsString(), "ada@example.org;");
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("First")->AsString(), "Ada");
}

}  // namespace

// The window layouts and tip dialogs on a real X server, driven by real X input (xdotool).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/framework/userpath.h"
#include "app/views/layoutsdlg.h"
#include "app/views/tipdlg.h"
#include "app/dialogs/singlepropdlg.h"
#include "platform/ui/capture.h"
#include "testing/tempdir.h"
#include "testing/x11session.h"
#include "view_fixture.h"

using namespace kvtest;
namespace ut = kv::ui::testing;

namespace {

class X11DialogTest : public ViewTest {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    xdotool_ = x11_.Xdotool();
    ViewTest::SetUp();
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    ut::SetModalDriver(nullptr);
    ViewTest::TearDown();
    x11_.Stop();
  }
  // Runs xdotool without pumping our messages (it only talks to the server); true on success.
  bool Xdo(std::vector<std::string> args) { return XvfbServer::RunClient(xdotool_, std::move(args)); }
  bool Shown(const char* title) { return Xdo({"search", "--onlyvisible", "--name", std::string("^") + title + "$"}); }
  bool ClickScreen(POINT p, int repeat = 1) {
    return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}) &&
           Xdo({"click", "--repeat", std::to_string(repeat), "--delay", "80", "1"});
  }
  bool ClickItem(HWND dialog, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    return ClickScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  static std::string Title(HWND hwnd) {
    char text[128] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
  }
  static void Breathe() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

  kvtest::X11Session x11_;
  std::string xdotool_;
};

TEST_F(X11DialogTest, AddingALayoutWithTheRealKeyboardAndChoosingItByDoubleClick) {
  TempDir folder;
  CUserPath(0, "LayoutFolder", nullptr).SetPath(folder.Path().c_str(), TRUE);
  const std::string file = folder / "Mix 1.KorvantaWindowLayout";
  CWindowLayoutsDlg dialog(doc_, main_);
  int stage = 0, calls = 0;
  bool fileSeen = false;
  ut::SetModalDriver([&](HWND modal) {
    if (++calls > 4000) return false;  // about 20 s
    Breathe();
    const std::string title = Title(modal);
    if (title == "Fenster-Layouts" && stage == 0 && Shown("Fenster-Layouts")) {
      stage = ClickItem(modal, CWindowLayoutsDlg::kAddId) ? 1 : 0;
    } else if (title == "Neues globales Layout" && stage == 1 && Shown("Neues globales Layout")) {
      RECT r{};
      ::GetWindowRect(::GetDlgItem(modal, CSinglePropDlg::kFieldId), &r);
      // No window manager: the keyboard goes to the window under the pointer.
      if (Xdo({"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)}) &&
          Xdo({"type", "--delay", "40", "Mix 1"}) && Xdo({"key", "Return"})) {
        stage = 2;
      }
    } else if (title == "Fenster-Layouts" && stage == 2) {
      HWND list = ::GetDlgItem(modal, CWindowLayoutsDlg::kListId);
      const int selected = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
      char text[64] = {};
      if (selected >= 0) ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
      if (std::string(text) == "Mix 1") {
        fileSeen = std::filesystem::exists(file);
        RECT item{};
        ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item));
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ::ClientToScreen(list, &centre);
        stage = ClickScreen(centre, 2) ? 3 : 2;
      }
    }
    return true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(stage, 3);
  EXPECT_TRUE(fileSeen);
  EXPECT_EQ(dialog.m_strName, "Mix 1");
  EXPECT_EQ(dialog.m_nKind, 1);
}

TEST_F(X11DialogTest, TheNextTipButtonShowsTheNextTip) {
  TempDir folder;
  const std::string path = folder / "TipOfTheDay.txt";
  std::ofstream(path) << ">eins<\n>zwei<\n";
  CTipDlg::SetTipFilePathForTesting(path.c_str());
  std::string shown;
  {
    CTipDlg dialog(main_);
    int stage = 0, calls = 0;
    ut::SetModalDriver([&](HWND modal) {
      if (++calls > 4000) return false;
      Breathe();
      char text[64] = {};
      ::GetDlgItemTextA(modal, CTipDlg::kTipId, text, sizeof text);
      if (stage == 0 && Shown("Tip des Tages")) {
        stage = ClickItem(modal, CTipDlg::kNextTipId) ? 1 : 0;
      } else if (stage == 1 && std::string(text) == "zwei") {
        shown = text;
        stage = ClickItem(modal, IDOK) ? 2 : 1;
      }
      return true;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  CTipDlg::SetTipFilePathForTesting(nullptr);
  EXPECT_EQ(shown, "zwei");
}

}  // namespace

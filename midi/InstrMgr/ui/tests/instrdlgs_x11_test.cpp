// The assignment dialog and the editor on a real X server, driven by real X input (xdotool).
#include <chrono>
#include <thread>

#include "midi/InstrMgr/TreeViewNode/tests/editor_fixture.h"
#include "midi/InstrMgr/ui/assigndlg.h"
#include "midi/InstrMgr/ui/instrtreedlg.h"
#include "testing/x11session.h"

namespace {

namespace ut = kv::ui::testing;

class InstrDlgsX11Test : public kvtest::EditorTest {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    EditorTest::SetUp();
    SetTreeNodeSite(nullptr);
    LoadDefinitions();
    host.ports = {"Synth A", "Synth B"};
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    ut::SetModalDriver(nullptr);
    EditorTest::TearDown();
    x11_.Stop();
  }
  bool Xdo(std::vector<std::string> args) { return kvtest::XvfbServer::RunClient(x11_.Xdotool(), std::move(args)); }
  bool Shown(const std::string& title) { return Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"}); }
  bool ClickScreen(POINT p, int repeat = 1) {
    return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}) &&
           Xdo({"click", "--repeat", std::to_string(repeat), "--delay", "80", "1"});
  }
  bool ClickLine(HWND dialog, int id, int index, int repeat = 1) {
    HWND list = ::GetDlgItem(dialog, id);
    RECT r{};
    ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(list, &centre);
    return ClickScreen(centre, repeat);
  }
  bool ClickButton(HWND dialog, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    return ClickScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  static std::string Title(HWND hwnd) {
    char text[128] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
  }
  static int Line(HWND dialog, int id, const char* text) {
    return static_cast<int>(::SendDlgItemMessageA(dialog, id, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
  }

  kvtest::X11Session x11_;
};

TEST_F(InstrDlgsX11Test, ChannelsGetTheClickedInstrumentAndTheEditorClosesWithEscape) {
  CInstrument* alpha = Instrument("Alpha");
  int stage = 0, calls = 0;
  std::string cancelText;
  ut::SetModalDriver([&](HWND modal) {
    if (++calls > 4000) return false;  // about 20 s
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string title = Title(modal);
    if (title == "Instrumente zuordnen") {
      if (stage == 0 && Shown(title)) {
        stage = ClickLine(modal, IDC_ASSIGN_CHANNELS, 2) ? 1 : 0;
      } else if (stage == 1 && ::SendDlgItemMessageA(modal, IDC_ASSIGN_CHANNELS, LB_GETSEL, 2, 0) > 0) {
        stage = ClickLine(modal, IDC_ASSIGN_INSTRUMENTS, Line(modal, IDC_ASSIGN_INSTRUMENTS, "Alpha")) ? 2 : 1;
      } else if (stage == 2 && GetAssignedInstrument(0, 2) == alpha) {
        stage = ClickButton(modal, IDC_ASSIGN_DEFINE) ? 3 : 2;
      } else if (stage == 4) {
        cancelText = Title(::GetDlgItem(modal, IDCANCEL));
        stage = ClickLine(modal, IDC_ASSIGN_INSTRUMENTS, Line(modal, IDC_ASSIGN_INSTRUMENTS, "Alpha"), 2) ? 5 : 4;
      }
    } else if (title == "Instrumente und Namen definieren" && stage == 3 && Shown(title)) {
      RECT r{};
      ::GetWindowRect(::GetDlgItem(modal, IDC_INSTRUMENT_TREE), &r);
      // No window manager: the keyboard goes to the window under the pointer.
      if (Xdo({"mousemove", std::to_string((r.left + r.right) / 2), std::to_string(r.bottom - 4)}) && Xdo({"key", "Escape"})) stage = 4;
    }
    return true;
  });
  EXPECT_EQ(CAssignInstrumentsDlg::Show(0, 0, nullptr), IDOK);
  EXPECT_EQ(stage, 5);
  EXPECT_EQ(cancelText, "Schließen");
  EXPECT_EQ(GetAssignedInstrument(0, 2), alpha);
  EXPECT_EQ(GetAssignedInstrument(0, 0), CInstrument::GetDefault());
  EXPECT_EQ(host.changes, 1);
}

}  // namespace

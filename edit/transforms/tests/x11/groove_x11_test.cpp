// Groove quantize's sheet on a real X server, driven by real X input (xdotool): the sheet lists
// the groove folder's file, a click on "&..." opens the groove file browser with its folder
// frame, and its OK applies the chosen groove to the selected note, which undo takes back.
#include "ui_test_util.h"

#include <string>
#include <vector>

#include "app/framework/userpath.h"
#include "base/ui/uiservices.h"
#include "edit/transforms/groovedlgs.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/tests/groove_fixture.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/tempdir.h"
#include "testing/x11session.h"

namespace {

using kvtest::kBar;

class GrooveX11Test : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) KV_MISSING_PEER(reason);
    TransformTest::SetUp();
    kv::app::InstallUiServices();
    ReloadGrooveFolder();
    GrooveFolder().SetWorkingPath(dir.Path().c_str());
    GrooveRemembered() = RememberedGroove();
    GrooveQuantizeParams() = GrooveQuantizeParamBlock();
  }
  void TearDown() override {
    if (!session.Running()) return;
    SetCurrentGroove(nullptr);
    GrooveRemembered() = RememberedGroove();
    ReloadGrooveFolder();
    TransformTest::TearDown();
    session.Stop();
  }
  void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{session.Xdotool()};
    all.insert(all.end(), args.begin(), args.end());
    kvtest::RunTool(all, session.Server().Name(), "", nullptr);
  }
  std::string X(const std::string& command) { return kvtest::RunX(session.Server().Name(), command); }
  // Waits until the server shows a window of the title (a pattern), which then has the keyboard.
  bool Shown(const std::string& title) {
    std::string id;
    if (!kvtest::PumpUntil([&] { return !(id = X("xdotool search --onlyvisible --name '^" + title + "$'")).empty(); }, 400)) {
      return false;
    }
    Xdo({"windowfocus", "--sync", id.substr(0, id.find('\n'))});
    kvtest::PumpUntil([] { return false; }, 50);
    return true;
  }
  bool Gone(const std::string& title) {
    return kvtest::PumpUntil([&] { return X("xdotool search --onlyvisible --name '^" + title + "$'").empty(); }, 400);
  }
  kvtest::X11Session session;
  kvtest::TempDir dir;
};

TEST_F(GrooveX11Test, TheSheetListsTheFolderBrowsesItAndAppliesTheGroove) {
  CGroove* groove = CGroove::Create(960, 1, 4, 5, "Sechzehntel", nullptr);
  for (int i = 1; i < 5; ++i) groove->m_steps[i].delta = 240;
  ASSERT_TRUE(GrvSaveGroove((dir / "swing.grv").c_str(), groove, true));
  CGroove::Free(groove);
  CStream* clip = NoteClip(track, 0, kBar, {250}, 0);
  SelectAll(clip, 0, kBar);
  GrooveQuantizeParams().resolution.m_value = 240;
  std::vector<std::string> files;
  bool browsed = false, framed = false;
  kvtest::ModalScript script({[&](HWND sheet) {
                                ASSERT_TRUE(Shown("Groove-Quantisierung"));
                                const HWND page = kvtest::PageWith(sheet, CEditGrooveQuantizeDlg::kFileId);
                                ASSERT_NE(page, nullptr);
                                files = kvtest::ComboEntries(page, CEditGrooveQuantizeDlg::kFileId);
                                // A click on "&..." opens the browser (the next step).
                                RECT r{};
                                ::GetWindowRect(::GetDlgItem(page, CEditGrooveQuantizeDlg::kBrowseId), &r);
                                Xdo({"mousemove", "--sync", std::to_string((r.left + r.right) / 2),
                                     std::to_string((r.top + r.bottom) / 2), "click", "1"});
                                kvtest::PumpUntil([&] { return browsed; }, 2000);
                                ASSERT_TRUE(Shown("Groove-Quantisierung"));
                                ::GetWindowRect(::GetDlgItem(sheet, IDOK), &r);
                                Xdo({"mousemove", "--sync", std::to_string((r.left + r.right) / 2),
                                     std::to_string((r.top + r.bottom) / 2), "click", "1"});
                                kvtest::PumpUntil([&] { return !::IsWindow(sheet); }, 2000);
                              },
                              [&](HWND) {
                                browsed = true;
                                EXPECT_TRUE(Shown("Groove-Datei .*ffnen"));
                                const HWND browser = ::FindWindowA(nullptr, "Groove-Datei öffnen");
                                ASSERT_NE(browser, nullptr);
                                for (HWND c = ::GetWindow(browser, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
                                  char text[64] = {};
                                  ::GetWindowTextA(c, text, sizeof text);
                                  framed = framed || std::string(text) == "Groove-Verzeichnis";
                                }
                                RECT r{};
                                ::GetWindowRect(::GetDlgItem(browser, IDCANCEL), &r);
                                Xdo({"mousemove", "--sync", std::to_string((r.left + r.right) / 2),
                                     std::to_string((r.top + r.bottom) / 2), "click", "1"});
                                EXPECT_TRUE(Gone("Groove-Datei .*ffnen"));
                              }});
  CCmdGrooveQuantize command;
  EXPECT_TRUE(command.RunInteractive(&Sel()));
  EXPECT_EQ(script.StepsRun(), 2);
  EXPECT_EQ(files, std::vector<std::string>{"swing.grv"});
  EXPECT_TRUE(browsed);
  EXPECT_TRUE(framed);
  EXPECT_EQ(At(clip, 0), 240);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(At(clip, 0), 250);
}

}  // namespace

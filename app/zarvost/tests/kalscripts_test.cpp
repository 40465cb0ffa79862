// How the program hands script files to the script language: a key bound to a script file runs
// it on the active project unless recording, the project command asks for a file and runs it,
// and a script file opens in the script editor.
#include <filesystem>
#include <fstream>
#include <string>

#include "edit/commands/doccommands.h"
#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/framework/userpath.h"
#include "app/shell/transportflags.h"
#include "app/views/keybindings.h"
#include "app/zarvost/tests/project_fixture.h"
#include "edit/kal/kal.h"
#include "edit/kal/kaldocs.h"
#include "edit/kal/kalfiles.h"
#include "edit/kal/kalrun.h"
#include "edit/kal/kalview.h"

namespace {

class KalScriptsTest : public ZarvostProjectTest {
 protected:
  void SetUp() override {
    ZarvostProjectTest::SetUp();
    std::filesystem::create_directories(root_ / "kal");
    CUserPath(0, "KalFolder", nullptr).SetPath((root_ / "kal").string().c_str(), TRUE);
    kv::doccmd::SetServices({});
    kv::doccmd::InstallDocumentCommands();
    kv::zarvost::InstallScriptServices();
  }
  void TearDown() override {
    CKeyBindings::SetScriptRunner(nullptr);
    kv::kal::InstallKalFileHooks({});
    kv::kal::InstallKalUi({});
    kv::kal::InstallDocumentHooks({});
    kv::kal::InstallMenuSender(nullptr);
    kv::kal::ReloadKalFolder();
    kv::doccmd::SetServices({});
    CKorvantaDoc::InstallCommandRouter(nullptr);
    g_bRecording = FALSE;
    ZarvostProjectTest::TearDown();
  }
  void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
};

TEST_F(KalScriptsTest, BoundKeysAndTheProjectCommandRunScriptFilesOnTheActiveProject) {
  ASSERT_NE(OpenFrame(), nullptr);
  auto* doc = dynamic_cast<CKorvantaDoc*>(
      CKorvantaDocTemplate::Get()->OpenDocumentFile(WriteTrackFile(root_ / "ten.mid", 10).c_str(), TRUE));
  ASSERT_NE(doc, nullptr);
  kv::ui::testing::PumpMessages();
  Write(root_ / "kal" / "t.KAL", "; aus dem Skript-Ordner\r\n(SetCurrentTrack 3)\r\n");
  Write(root_ / "u.KAL", "(SetCurrentTrack 5)\r\n");
  doc->SetCurrentTrack(0, FALSE);

  // A binding's atom names the file in the script folder.
  CKeyBindings bindings;
  const ATOM atom = ::GlobalAddAtomA("t.KAL");
  EXPECT_EQ(bindings.Execute(MAKELONG(CKeyBindings::kScript, atom)), 2);
  EXPECT_EQ(doc->GetCurrentTrack(), 3);
  // While recording the project command is off: nothing runs.
  doc->SetCurrentTrack(0, FALSE);
  g_bRecording = TRUE;
  EXPECT_EQ(bindings.Execute(MAKELONG(CKeyBindings::kScript, atom)), 1);
  EXPECT_EQ(doc->GetCurrentTrack(), 0);
  g_bRecording = FALSE;
  ::GlobalDeleteAtom(atom);

  // The project command asks for the file in the folder in use and runs the chosen one.
  std::string folder;
  kv::kal::KalFileHooks hooks;
  hooks.openDialog = [&](const std::string&, const std::string& in, const std::string&, std::string& path) {
    folder = in;
    path = (root_ / "u.KAL").string();
    return true;
  };
  kv::kal::InstallKalFileHooks(std::move(hooks));
  frame->SendMessage(WM_COMMAND, CKeyBindings::kRunScriptCommand, 0);
  EXPECT_EQ(doc->GetCurrentTrack(), 5);
  EXPECT_EQ(folder, (root_ / "kal").string());
  EXPECT_EQ(kv::kal::KalFolder().GetWorkingPath(), root_.string().c_str());

  // A script file opens in the script editor, not as a project.
  CDocument* script = TestApp().OpenAnyDocumentFile((root_ / "u.KAL").string().c_str());
  ASSERT_NE(dynamic_cast<CKalDoc*>(script), nullptr);
  EXPECT_EQ(static_cast<CKalDoc*>(script)->GetText(), "(SetCurrentTrack 5)\r\n");
  kv::ui::testing::PumpMessages();
  script->OnCloseDocument();
  doc->OnCloseDocument();
  kv::ui::testing::PumpMessages();
}

}  // namespace

// The groove library's dialogs: the define dialog's state and its save and delete, the page's
// refreshed lists after them, and the browse dialog's choice of file and folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/framework/userpath.h"
#include "base/ui/uiservices.h"
#include "edit/plugins/presetaudition.h"
#include "edit/transforms/groovedlgs.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/tests/groove_fixture.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "platform/ui/testing.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

using D = CGrooveDefineDlg;
using GroovePtr = std::unique_ptr<CGroove, void (*)(CGroove*)>;

CGroove* Quarters(const char* name) {
  CGroove* g = CGroove::Create(960, 4, 4, 5, name, nullptr);
  for (int i = 1; i < 5; ++i) g->m_steps[i].delta = 960;
  return g;
}

std::string Text(HWND dialog, int id) {
  char text[261] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Types into an editable combo box as the user does.
void Type(HWND dialog, int id, const char* text) {
  const HWND combo = ::GetDlgItem(dialog, id);
  ::SetWindowTextA(combo, text);
  ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(combo));
  kv::ui::testing::PumpMessages();
}

bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

class GrooveDialogTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    kv::app::InstallUiServices();
    ReloadGrooveFolder();
    GrooveFolder().SetWorkingPath(dir.Path().c_str());
    GrooveRemembered() = RememberedGroove();
    GrooveQuantizeParams() = GrooveQuantizeParamBlock();
    GrooveFileError = 0;
    // An older file of one groove and a tagged one of two.
    std::ofstream old(dir / "old.grv", std::ios::binary);
    std::string record(66, '\0');
    record[0] = 1, record[1] = 4;
    record.replace(2, 8, "Alt     ");
    record[10] = static_cast<char>(192);
    old.write(record.data(), 66);
    old.close();
    for (const char* name : {"Eins", "Zwei"}) {
      GroovePtr g(Quarters(name), &CGroove::Free);
      ASSERT_TRUE(GrvSaveGroove((dir / "new.grv").c_str(), g.get(), true));
    }
  }
  void TearDown() override {
    SetCurrentGroove(nullptr);
    GrooveRemembered() = RememberedGroove();
    ReloadGrooveFolder();
    TransformTest::TearDown();
  }
  static std::vector<std::string> Names(const std::string& path) { return kvtest::GrooveNames(path); }
  kvtest::TempDir dir;
};

TEST_F(GrooveDialogTest, TheDefineDialogFollowsTheTypedFileAndNameAndSavesOrDeletes) {
  GroovePtr groove(Quarters(""), &CGroove::Free);
  kvtest::RecordingService boxes;
  kvtest::ModalScript script({[&](HWND d) {
    EXPECT_EQ(Text(d, D::kSourceId), "< Zwischenablage >");
    EXPECT_EQ(Text(d, D::kSizeId), "4");
    EXPECT_EQ(Text(d, D::kBeatsId), "4");
    EXPECT_EQ(Text(d, D::kTimebaseId), "960");
    EXPECT_EQ(Text(d, D::kFolderId), dir.Path());
    // The first file and its first groove are offered.
    EXPECT_TRUE(Enabled(d, IDOK));
    EXPECT_TRUE(Enabled(d, D::kDeleteId));
    Type(d, D::kFileId, "");
    Type(d, D::kNameId, "");
    EXPECT_FALSE(Enabled(d, IDOK));
    EXPECT_FALSE(Enabled(d, D::kDeleteId));
    // A file that is not there: the format is free to choose.
    Type(d, D::kFileId, "neu");
    EXPECT_TRUE(Enabled(d, D::kTaggedId));
    EXPECT_FALSE(Enabled(d, IDOK));
    Type(d, D::kNameId, "Neu");
    EXPECT_TRUE(Enabled(d, IDOK));
    EXPECT_FALSE(Enabled(d, D::kDeleteId));
    // An older file shows its format, cleared and fixed.
    Type(d, D::kFileId, "old.grv");
    EXPECT_FALSE(Checked(d, D::kTaggedId));
    EXPECT_FALSE(Enabled(d, D::kTaggedId));
    Type(d, D::kNameId, "Alt");
    EXPECT_TRUE(Enabled(d, D::kDeleteId));
    kvtest::ClickControl(d, D::kDeleteId);
    kv::ui::testing::PumpMessages();
    EXPECT_FALSE(std::filesystem::exists(dir / "old.grv")) << "its only groove went";
    EXPECT_FALSE(Enabled(d, D::kDeleteId));
    // Replacing an existing groove asks first; Cancel keeps the dialog open.
    Type(d, D::kFileId, "new.grv");
    EXPECT_TRUE(Checked(d, D::kTaggedId));
    EXPECT_FALSE(Enabled(d, D::kTaggedId));
    Type(d, D::kNameId, "Zwei");
    boxes.answers = {IDCANCEL};
    kvtest::ClickControl(d, IDOK);
    kv::ui::testing::PumpMessages();
    ASSERT_TRUE(::IsWindow(d));
    kvtest::ClickControl(d, IDOK);
  }});
  EXPECT_TRUE(RunGrooveDefine(groove.get(), "< Zwischenablage >", nullptr));
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Groove löschen?", "Existierenden Groove ersetzen?",
                                                   "Existierenden Groove ersetzen?"}));
  EXPECT_EQ(GrooveRemembered().file, "new.grv");
  EXPECT_EQ(GrooveRemembered().name, "Zwei");
  EXPECT_EQ(Names(dir / "new.grv"), (std::vector<std::string>{"Eins", "Zwei"}));
  GroovePtr saved(GrvFindGroove((dir / "new.grv").c_str(), "Zwei", 960), &CGroove::Free);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->m_stepCount, 5);
}

TEST_F(GrooveDialogTest, ALegacySaveThatDoesNotFitKeepsTheDialogOpen) {
  GroovePtr big(CGroove::Create(960, 4, 4, 57, "", nullptr), &CGroove::Free);
  for (SGrooveStep& s : big->m_steps) s.delta = 60;
  kvtest::RecordingService boxes;
  bool stayed = false;
  kvtest::ModalScript script({[&](HWND d) {
    Type(d, D::kFileId, "klein");
    Type(d, D::kNameId, "Gross");
    if (Checked(d, D::kTaggedId)) kvtest::ClickControl(d, D::kTaggedId);
    ASSERT_FALSE(Checked(d, D::kTaggedId));
    kvtest::ClickControl(d, IDOK);
    kv::ui::testing::PumpMessages();
    stayed = ::IsWindow(d) != FALSE;
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_FALSE(RunGrooveDefine(big.get(), "new.grv", nullptr));
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("Dieser Groove ist zu groß", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "klein.grv"));
}

TEST_F(GrooveDialogTest, AfterADefineThePageOffersCloseAndListsTheNewFile) {
  std::string cancelText;
  std::vector<std::string> files;
  kvtest::RecordingService boxes;
  kvtest::ModalScript script({[&](HWND sheet) {
                                const HWND page = kvtest::PageWith(sheet, CEditGrooveQuantizeDlg::kFileId);
                                ASSERT_NE(page, nullptr);
                                EXPECT_EQ(Text(page, CEditGrooveQuantizeDlg::kGrooveId), "Eins");
                                kvtest::ClickControl(page, CEditGrooveQuantizeDlg::kDefineId);
                                kv::ui::testing::PumpMessages();
                                cancelText = Text(sheet, IDCANCEL);
                                files = kvtest::ComboEntries(page, CEditGrooveQuantizeDlg::kFileId);
                                EXPECT_EQ(Text(page, CEditGrooveQuantizeDlg::kFileId), "eigen.grv");
                                EXPECT_EQ(Text(page, CEditGrooveQuantizeDlg::kGrooveId), "Mein");
                                kvtest::ClickControl(sheet, IDCANCEL);
                              },
                              [&](HWND define) {
                                EXPECT_EQ(Text(define, D::kSourceId), "new.grv");
                                Type(define, D::kFileId, "eigen");
                                Type(define, D::kNameId, "Mein");
                                kvtest::ClickControl(define, IDOK);
                              }});
  // The page opens on the first file in name order.
  std::filesystem::remove(dir / "old.grv");
  GrooveQuantizeParams().timeStrength.m_value = 70;
  CEditGrooveQuantizeDlg page(&GrooveQuantizeParams());
  CPresetAuditionPropertySheet sheet(doc.get(), nullptr, nullptr, "Groove-Quantisierung", nullptr, 0);
  sheet.AddPage(&page);
  sheet.DoModal();
  EXPECT_EQ(script.StepsRun(), 2);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(cancelText, "Schließen");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"eigen.grv", "new.grv"}));
  // The saved groove carries the page's settings.
  GroovePtr mine(GrvFindGroove((dir / "eigen.grv").c_str(), "Mein", 960), &CGroove::Free);
  ASSERT_TRUE(mine);
  EXPECT_NE(mine->m_flags & CGroove::kSettings, 0u);
  EXPECT_EQ(mine->m_timeStrength, 70);
  EXPECT_EQ(mine->m_resolution, 240);
}

TEST_F(GrooveDialogTest, TheBrowserSetsTheFolderInUseOrGoesBackToTheStoredOne) {
  std::filesystem::create_directory(dir / "andere");
  {
    std::ofstream(dir / "andere/x.grv").put('\0');
  }
  {
    kvtest::RecordingService answers;
    answers.files = {dir / "andere/x.grv"};
    CGrooveBrowseDlg browse;
    ASSERT_EQ(browse.DoModal(), IDOK);
    EXPECT_EQ(browse.m_path, dir / "andere/x.grv");
    EXPECT_FALSE(browse.m_bGoToDefault);
  }
  // Through the page: the real dialog, whose frame's second button ends it with the mark; the
  // folder in use returns to the stored one and the remembered file is cleared.
  GrooveFolder().SetPath(dir.Path().c_str(), FALSE);
  GrooveFolder().SetWorkingPath((dir / "andere").c_str());
  GrooveRemembered().file = "x.grv";
  std::string title, frame, folderAfter;
  std::vector<std::string> files;
  kvtest::RecordingService boxes;
  boxes.files.clear();
  kvtest::ModalScript script({[&](HWND sheet) {
                                const HWND page = kvtest::PageWith(sheet, CEditGrooveQuantizeDlg::kFileId);
                                ASSERT_NE(page, nullptr);
                                EXPECT_EQ(Text(page, CEditGrooveQuantizeDlg::kFileId), "x.grv");
                                kvtest::ClickControl(page, CEditGrooveQuantizeDlg::kBrowseId);
                                kv::ui::testing::PumpMessages();
                                folderAfter = GrooveFolder().GetWorkingPath().GetString();
                                files = kvtest::ComboEntries(page, CEditGrooveQuantizeDlg::kFileId);
                                kvtest::ClickControl(sheet, IDCANCEL);
                              },
                              [&](HWND d) {
                                char text[128] = {};
                                ::GetWindowTextA(d, text, sizeof text);
                                title = text;
                                // The frame's controls are the file dialog's own.
                                const HWND child = ::GetDlgItem(d, CGrooveBrowseDlg::kGoDefaultId) != nullptr ? d : nullptr;
                                ASSERT_NE(child, nullptr);
                                for (HWND c = ::GetWindow(d, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
                                  ::GetWindowTextA(c, text, sizeof text);
                                  if (std::string(text) == "Groove-Verzeichnis") frame = text;
                                }
                                kvtest::ClickControl(child, CGrooveBrowseDlg::kGoDefaultId);
                              }});
  CEditGrooveQuantizeDlg page(&GrooveQuantizeParams());
  CPresetAuditionPropertySheet sheet(doc.get(), nullptr, nullptr, "Groove-Quantisierung", nullptr, 0);
  sheet.AddPage(&page);
  sheet.DoModal();
  EXPECT_EQ(script.StepsRun(), 2);
  EXPECT_EQ(title, "Groove-Datei öffnen");
  EXPECT_EQ(frame, "Groove-Verzeichnis");
  EXPECT_EQ(folderAfter, dir.Path());
  EXPECT_TRUE(GrooveRemembered().file.empty());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"andere\\x.grv", "new.grv", "old.grv"}));
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/tests/wave_test_util.h"
#include "platform/media/mci.h"
#include "settings/cleandisk/cleandisk.h"
#include "settings/migration/scanroots.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using kv::settings::ProjectRead;

// The dialog over an open engine whose wave folder holds four files; a project on the one scan
// root uses a.wav.
class CleanAudioDiskDlgTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    EngineFilesTest::SetUp();
    kv::media::SetMciPcmName("null");
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
      ASSERT_TRUE(kvtest::MakeWave(data + "/" + name, kvtest::Pcm(1, 8000, 16), kvtest::Pattern(800 * 2)));
    }
    root_ = dir.File("root");
    fs::create_directories(root_ + "/songs");
    std::ofstream(root_ + "/songs/song.kvp") << data << "/a.wav\n";
    kv::settings::SetScanRootsForTesting({{root_, false}});
  }
  void TearDown() override {
    kv::settings::SetScanRootsForTesting({}, false);
    kv::media::CloseAllMciDevicesForTesting();
    EngineFilesTest::TearDown();
  }
  static void Click(HWND dialog, int id) {
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  }
  static std::vector<std::string> Entries(HWND dialog) {
    std::vector<std::string> entries;
    const LRESULT count = ::SendDlgItemMessageA(dialog, CCleanAudioDiskDlg::kListId, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[512] = {};
      ::SendDlgItemMessageA(dialog, CCleanAudioDiskDlg::kListId, LB_GETTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    return entries;
  }
  static int Selection(HWND dialog) {
    return static_cast<int>(::SendDlgItemMessageA(dialog, CCleanAudioDiskDlg::kListId, LB_GETCURSEL, 0, 0));
  }
  static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
  static std::string Text(HWND dialog, int id) {
    char text[256] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }
  void Prepare(CCleanAudioDiskDlg& dialog) {
    dialog.SetReaderForTesting([](const std::string& path, std::vector<std::string>* names) {
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line)) names->push_back(line);
      return ProjectRead::kRead;
    });
  }
  std::string root_;
};

// "&Finden" lists the unused files and selects the first; deleting the last of three removes the
// file and selects the new last; playback disables "&Finden" until it ends.
TEST_F(CleanAudioDiskDlgTest, FindDeleteAndPreview) {
  kvtest::RecordingService service;
  CCleanAudioDiskDlg dialog;
  Prepare(dialog);
  std::vector<std::string> before, found, afterDelete;
  bool buttonsOffAtStart = false, buttonsOnAfterFind = false, findOffWhilePlaying = false, findOnAfterPlaying = false;
  std::string status, playLabel, labelAfter;
  int selectedAfterFind = -2, selectedAfterDelete = -2;
  kvtest::ModalScript script({[&](HWND d) {
    before = Entries(d);
    buttonsOffAtStart = !Enabled(d, CCleanAudioDiskDlg::kPlayId) && !Enabled(d, CCleanAudioDiskDlg::kDeleteId) &&
                        !Enabled(d, CCleanAudioDiskDlg::kDeleteAllId) && Enabled(d, CCleanAudioDiskDlg::kFindId);
    Click(d, CCleanAudioDiskDlg::kFindId);
    found = Entries(d);
    selectedAfterFind = Selection(d);
    status = Text(d, CCleanAudioDiskDlg::kStatusId);
    buttonsOnAfterFind = Enabled(d, CCleanAudioDiskDlg::kPlayId) && Enabled(d, CCleanAudioDiskDlg::kDeleteId) &&
                         Enabled(d, CCleanAudioDiskDlg::kDeleteAllId);
    ::SendDlgItemMessageA(d, CCleanAudioDiskDlg::kListId, LB_SETCURSEL, 2, 0);
    Click(d, CCleanAudioDiskDlg::kDeleteId);
    afterDelete = Entries(d);
    selectedAfterDelete = Selection(d);

    Click(d, CCleanAudioDiskDlg::kPlayId);
    findOffWhilePlaying = dialog.IsPlaying() && !Enabled(d, CCleanAudioDiskDlg::kFindId);
    playLabel = Text(d, CCleanAudioDiskDlg::kPlayId);
    kvtest::PumpUntil([&] { return !dialog.IsPlaying(); });
    findOnAfterPlaying = Enabled(d, CCleanAudioDiskDlg::kFindId);
    labelAfter = Text(d, CCleanAudioDiskDlg::kPlayId);
    ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  dialog.DoModal();
  EXPECT_TRUE(before.empty());
  EXPECT_TRUE(buttonsOffAtStart);
  ASSERT_FALSE(service.texts.empty());
  EXPECT_EQ(service.texts[0].rfind("Warnung: Dieser Befehl löscht die Zwischenablage", 0), 0u);
  EXPECT_EQ(found, (std::vector<std::string>{data + "/b.wav", data + "/c.wav", data + "/d.wav"}));
  EXPECT_EQ(selectedAfterFind, 0);
  EXPECT_EQ(status, "3 Dateien gefunden.");
  EXPECT_TRUE(buttonsOnAfterFind);
  EXPECT_EQ(afterDelete, (std::vector<std::string>{data + "/b.wav", data + "/c.wav"}));
  EXPECT_EQ(selectedAfterDelete, 1);
  EXPECT_FALSE(fs::exists(data + "/d.wav"));
  EXPECT_TRUE(fs::exists(data + "/c.wav"));
  EXPECT_TRUE(findOffWhilePlaying);
  EXPECT_EQ(playLabel, "&Stop");
  EXPECT_TRUE(findOnAfterPlaying);
  EXPECT_EQ(labelAfter, "&Wiedergeben");
  EXPECT_EQ(service.texts.size(), 1u) << service.texts.back();
}

// A project that cannot be read is named and the list stays as it was.
TEST_F(CleanAudioDiskDlgTest, AnUnreadableProjectIsNamedAndNothingIsOffered) {
  kvtest::RecordingService service;
  CCleanAudioDiskDlg dialog;
  dialog.SetReaderForTesting([](const std::string&, std::vector<std::string>*) { return ProjectRead::kCannotRead; });
  std::vector<std::string> found;
  bool deleteOff = false;
  kvtest::ModalScript script({[&](HWND d) {
    Click(d, CCleanAudioDiskDlg::kFindId);
    found = Entries(d);
    deleteOff = !Enabled(d, CCleanAudioDiskDlg::kDeleteId);
    ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  dialog.DoModal();
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(deleteOff);
  ASSERT_EQ(service.texts.size(), 2u);
  EXPECT_EQ(service.texts[1].rfind("Diese Datei konnte von Korvanta nicht gelesen werden.", 0), 0u);
  EXPECT_NE(service.texts[1].find(root_ + "/songs/song.kvp"), std::string::npos);
  EXPECT_TRUE(fs::exists(data + "/b.wav"));
}

// An open project is asked to save its changes first: Cancel there closes the dialog before the
// warning is asked; No goes on to the warning, whose Cancel closes it too.
TEST_F(CleanAudioDiskDlgTest, CancelInTheSaveQuestionOrTheWarningClosesTheDialog) {
  SetUserInterfaceThread(TRUE);
  auto doc = std::make_unique<CKorvantaDoc>();
  doc->SetModifiedFlag(TRUE);
  struct Case {
    std::vector<int> answers;
    size_t questions;
  } cases[] = {{{IDCANCEL}, 1}, {{IDNO, IDCANCEL}, 2}};
  for (const Case& c : cases) {
    kvtest::RecordingService service;
    service.answers.assign(c.answers.begin(), c.answers.end());
    CCleanAudioDiskDlg dialog;
    Prepare(dialog);
    bool open = false;
    kvtest::ModalScript script({[&](HWND d) {
      Click(d, CCleanAudioDiskDlg::kFindId);
      open = ::IsWindow(d) != FALSE && ::IsWindowVisible(d) != FALSE;
      if (open) ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(service.texts.size(), c.questions);
    EXPECT_NE(service.texts[0].rfind("Warnung:", 0), 0u) << "the save question comes first";
    if (c.questions == 2) EXPECT_EQ(service.texts[1].rfind("Warnung: Dieser Befehl", 0), 0u);
    EXPECT_TRUE(doc->IsModified());
  }
  doc.reset();
}

// "&Alle Löschen" asks first; Cancel keeps everything, OK deletes every listed file and leaves
// the file buttons off.
TEST_F(CleanAudioDiskDlgTest, DeleteAllAsksAndThenDeletesEveryListedFile) {
  kvtest::RecordingService service;
  service.answers = {IDOK, IDCANCEL, IDOK};
  CCleanAudioDiskDlg dialog;
  Prepare(dialog);
  size_t afterCancel = 0, afterOk = 99;
  bool buttonsOff = false;
  kvtest::ModalScript script({[&](HWND d) {
    Click(d, CCleanAudioDiskDlg::kFindId);
    Click(d, CCleanAudioDiskDlg::kDeleteAllId);
    afterCancel = Entries(d).size();
    Click(d, CCleanAudioDiskDlg::kDeleteAllId);
    afterOk = Entries(d).size();
    buttonsOff = !Enabled(d, CCleanAudioDiskDlg::kPlayId) && !Enabled(d, CCleanAudioDiskDlg::kDeleteId) &&
                 !Enabled(d, CCleanAudioDiskDlg::kDeleteAllId);
    ::SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  dialog.DoModal();
  ASSERT_EQ(service.texts.size(), 3u);
  EXPECT_EQ(service.texts[1], "Alle aufgelisteten Dateien löschen?");
  EXPECT_EQ(afterCancel, 3u);
  EXPECT_EQ(afterOk, 0u);
  EXPECT_TRUE(buttonsOff);
  EXPECT_TRUE(fs::exists(data + "/a.wav"));
  for (const char* name : {"b.wav", "c.wav", "d.wav"}) EXPECT_FALSE(fs::exists(data + "/" + name)) << name;
}

}  // namespace

// The application's file commands: which template a new project starts from, the panel entry of
// the new-project dialog, and the open command's refusal of panel files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/appcommands.h"
#include "testing/tempdir.h"

namespace {

class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tpl = CString(dir.File("tpl").c_str());
    program = CString(dir.File("bin").c_str());
    std::filesystem::create_directories(dir.File("tpl"));
    std::filesystem::create_directories(dir.File("bin"));
    AppCommandHooks h;
    h.openNewDocument = [this] {
      log.push_back("new");
      return &doc;
    };
    h.fillFromTemplate = [this](CDocument*, const CString& path) {
      log.push_back("fill " + Rel(path));
      return true;
    };
    h.initNewAutomation = [this](CDocument*) { log.push_back("empty"); };
    h.activeDocument = [this] { return active; };
    h.openDocumentFile = [this](const CString& path) {
      log.push_back("open " + Rel(path));
      return &doc;
    };
    h.templateFolder = [this] { return tpl; };
    h.programFolder = [this] { return program; };
    h.runNewDialog = [this](const CString& folder, const CString& audio, NewProjectChoice& c) {
      log.push_back("dialog " + Rel(folder) + " " + std::string(audio));
      c = choice;
      return dialogOk;
    };
    h.engineAudioDataFolder = [] { return CString("/audio/engine"); };
    h.audioDataFolder = [](CDocument*) { return CString("/Audio/Engine"); };
    h.setAudioDataFolder = [this](CDocument*, const CString& f) { log.push_back("audio " + std::string(f)); };
    h.setWriterVersion = [this](CDocument*, const CString& v) { log.push_back(v.IsEmpty() ? "version?" : "version"); };
    h.openPanelView = [this](CDocument*) { log.push_back("panel"); };
    h.runOpenDialog = [this](CString& path, int& filter) {
      path = CString(dir.File(openPath).c_str());
      filter = openFilter;
      return true;
    };
    h.rememberFolder = [this](OpenedKind kind, const CString& f) {
      log.push_back("folder " + std::to_string(static_cast<int>(kind)) + " " + Rel(f));
    };
    h.clearLayoutName = [this] { log.push_back("layout cleared"); };
    h.warn = [this](const char* text) { log.push_back(std::string("warn ") + text); };
    SetAppCommandHooks(h);
  }
  void TearDown() override { SetAppCommandHooks({}); }
  void Touch(const std::string& name) { std::ofstream(dir.File(name)) << "x"; }
  // A path of the test's folder without the folder.
  std::string Rel(const CString& path) {
    std::string p(path);
    return p.rfind(dir.Path(), 0) == 0 ? p.substr(dir.Path().size() + 1) : p;
  }

  kvtest::TempDir dir;
  CString tpl, program;
  CDocument doc;
  CDocument* active = nullptr;
  NewProjectChoice choice;
  bool dialogOk = true;
  std::string openPath;
  int openFilter = 1;
  std::vector<std::string> log;
};

TEST_F(AppCommandsTest, NewProjectTakesTheFirstDefaultTemplateThatExists) {
  OnFileNewDefault();
  EXPECT_EQ(log, (std::vector<std::string>{"new", "empty"}));  // neither: an empty project
  log.clear();
  Touch("bin/NORMAL.TPL");
  OnFileNewDefault();
  EXPECT_EQ(log, (std::vector<std::string>{"new", "fill bin/NORMAL.TPL"}));
  log.clear();
  Touch("tpl/NORMAL.KVT");
  OnFileNewDefault();
  EXPECT_EQ(log, (std::vector<std::string>{"new", "fill tpl/NORMAL.KVT"}));
  // A trailing separator of the folder is not doubled.
  EXPECT_EQ(Rel(DefaultTemplatePath(tpl + "/", program)), "tpl/NORMAL.KVT");
}

TEST_F(AppCommandsTest, DialogNamesATemplate) {
  Touch("tpl/Pop.kvt");
  Touch("tpl/Alt.tpl");
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"Pop", "tpl/Pop.kvt"},
      {"Pop.tpl", "tpl/Pop.kvt"},  // a template extension is replaced
      {"Alt", "tpl/Alt.tpl"},      // no .kvt: the older extension
      {"Gone", "tpl/Gone.tpl"},
      {"", "bin/Normal.tpl"},
      {"nORMAL", "bin/Normal.tpl"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rel(ChosenTemplatePath(tpl, program, c.name)), c.path) << c.name;
  Touch("tpl/NORMAL.KVT");
  EXPECT_EQ(Rel(ChosenTemplatePath(tpl, program, "Normal")), "tpl/NORMAL.KVT");

  choice = {"Pop", "/other/audio"};
  EXPECT_EQ(OnFileNewFromDialog(), &doc);
  EXPECT_EQ(log, (std::vector<std::string>{"dialog tpl /audio/engine", "new", "fill tpl/Pop.kvt", "audio /other/audio", "version"}));
  // The same audio folder in another case is no change.
  log.clear();
  choice = {"Pop", "/AUDIO/engine"};
  OnFileNewFromDialog();
  EXPECT_EQ(log, (std::vector<std::string>{"dialog tpl /audio/engine", "new", "fill tpl/Pop.kvt", "version"}));
  log.clear();
  dialogOk = false;
  EXPECT_EQ(OnFileNewFromDialog(), nullptr);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(AppCommandsTest, PanelEntryNeedsAnActiveProject) {
  choice = {kPanelTemplate, ""};
  EXPECT_EQ(OnFileNewFromDialog(), nullptr);
  EXPECT_EQ(log.back(), std::string("warn ") + kPanelNeedsProject);
  log.clear();
  active = &doc;
  OnFileNewFromDialog();
  EXPECT_EQ(log, (std::vector<std::string>{"dialog tpl /audio/engine", "panel"}));
}

TEST_F(AppCommandsTest, OpenRemembersTheFolderAndRefusesPanels) {
  struct Case {
    const char* path;
    int filter;
    std::vector<std::string> log;
  } cases[] = {
      {"work/song.kvp", 1, {"folder 1 work", "layout cleared", "open work/song.kvp"}},
      {"tpl/Pop.kvt", 2, {"folder 2 tpl", "layout cleared", "open tpl/Pop.kvt"}},
      {"panels/desk.korvantaconsolux", 3, {"folder 3 panels", "layout cleared", std::string("warn ") + kPanelFileRefused}},
  };
  for (const Case& c : cases) {
    log.clear();
    openPath = c.path;
    openFilter = c.filter;
    OnFileOpenProject();
    EXPECT_EQ(log, c.log) << c.path;
  }
}

TEST(AppCommandUpdateTest, OffOnlyWhilePlayingASingleDocument) {
  EXPECT_TRUE(IsFileCommandEnabled(false, false));
  EXPECT_TRUE(IsFileCommandEnabled(false, true));
  EXPECT_TRUE(IsFileCommandEnabled(true, false));
  EXPECT_FALSE(IsFileCommandEnabled(true, true));
}

}  // namespace

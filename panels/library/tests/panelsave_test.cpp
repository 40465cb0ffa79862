// Saving a panel as a file under a name and the author password: names checked and trimmed,
// replacing asked, failures reported, the password asked before saving and never shown or
// written as typed.
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panels/library/tests/doc_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/tempdir.h"

using kvtest::DocTest;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Text(HWND window) {
  char text[1024] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

// What the user does in one modal window: the texts typed into the fields (null: left as they
// are) and the button pressed.
struct Answer {
  const char* name = nullptr;
  const char* word = nullptr;
  int button = IDOK;
};

}  // namespace

class PanelSaveTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    host.panelFolder = dir.path();
    kv::ui::testing::SetModalDriver([this](HWND modal) { return Drive(modal); });
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    DocTest::TearDown();
  }
  bool Drive(HWND modal) {
    if (answers.empty()) return false;
    const Answer a = answers.front();
    answers.pop_front();
    const std::string caption = Text(modal);
    seen.push_back(caption);
    if (caption == "Consolux speichern" || caption == "Consolux-Kennwort") {
      // What the dialog shows before anything is typed.
      for (int id : {9006, 9007})
        if (HWND field = ::GetDlgItem(modal, id)) fields.push_back(Text(field));
      if (a.name) ::SetDlgItemTextA(modal, 9006, a.name);
      if (a.word) ::SetDlgItemTextA(modal, caption == "Consolux-Kennwort" ? 9006 : 9007, a.word);
      ::SendMessageA(modal, WM_COMMAND, static_cast<WPARAM>(a.button), 0);
      return true;
    }
    for (HWND c = ::GetWindow(modal, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
      if (::GetDlgCtrlID(c) == -1 && !Text(c).empty()) seen.back() += ": " + Text(c);
    ::EndDialog(modal, a.button);
    return true;
  }
  std::string Saved(const std::string& name) { return dir.File(name + ".KorvantaConsolux"); }

  kvtest::TempDir dir;
  std::deque<Answer> answers;
  std::vector<std::string> seen;
  std::vector<std::string> fields;
};

TEST_F(PanelSaveTest, TheNameIsCheckedAndTrimmedAndAnExistingFileIsReplacedOnlyWhenAsked) {
  Make(3);
  answers = {{"Mixer 1 ", ""}};
  ASSERT_TRUE(panel->SaveAs());
  EXPECT_TRUE(std::filesystem::exists(Saved("Mixer 1")));
  EXPECT_STREQ(panel->GetTitle(), "Mixer 1 ");
  EXPECT_FALSE(panel->IsFileDirty());
  EXPECT_EQ(seen, std::vector<std::string>{"Consolux speichern"});
  const std::string first = ReadAll(Saved("Mixer 1"));

  // A leading blank beeps and writes nothing; dots and slashes are refused by name.
  const int beeps = kv::ui::testing::BeepCount();
  answers = {{" x", ""}};
  EXPECT_FALSE(panel->SaveAs());
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_FALSE(std::filesystem::exists(Saved("x")));
  for (const char* bad : {"a.b", "a/b", "a:b", "x*"}) {
    seen.clear();
    answers = {{bad, ""}, {}};
    EXPECT_FALSE(panel->SaveAs()) << bad;
    ASSERT_EQ(seen.size(), 2u) << bad;
    EXPECT_EQ(seen[1].find("Ungültiger Name: \""), seen[1].find(": ") + 2) << seen[1];
    EXPECT_STREQ(panel->GetTitle(), "Mixer 1 ");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The same name again asks; Cancel keeps the first file as it was, OK replaces it.
  Make(1, nullptr, 80, 10, 30, 30);
  seen.clear();
  answers = {{"Mixer 1", ""}, {nullptr, nullptr, IDCANCEL}};
  EXPECT_FALSE(panel->SaveAs());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[1].find("Vorhandenes Layout ersetzen? : \"" + Saved("Mixer 1") + "\""), std::string::npos) << seen[1];
  EXPECT_EQ(ReadAll(Saved("Mixer 1")), first);
  EXPECT_STREQ(panel->GetTitle(), "Mixer 1 ");
  answers = {{"Mixer 1", ""}, {nullptr, nullptr, IDOK}};
  EXPECT_TRUE(panel->SaveAs());
  EXPECT_NE(ReadAll(Saved("Mixer 1")), first);
}

TEST_F(PanelSaveTest, AFolderThatCannotBeWrittenReportsThePathAndKeepsTitleAndPassword) {
  host.panelFolder = dir.File("missing/deeper");
  panel->SetTitle("Alt");
  seen.clear();
  answers = {{"Neu", "geheim"}, {}};
  EXPECT_FALSE(panel->SaveAs());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[1].find("Datei kann nicht erzeugt werden: \"" + dir.File("missing/deeper/Neu.KorvantaConsolux") + "\""),
            std::string::npos)
      << seen[1];
  EXPECT_STREQ(panel->GetTitle(), "Alt");
  EXPECT_FALSE(panel->HasPassword());
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

TEST_F(PanelSaveTest, ThePasswordIsNeverShownOrWrittenAndAChangeAloneMarksTheProject) {
  Make(3);
  answers = {{"Mixer 1", "Kennwort42"}};
  ASSERT_TRUE(panel->SaveAs());
  EXPECT_TRUE(panel->HasPassword());
  EXPECT_EQ(ReadAll(Saved("Mixer 1")).find("Kennwort42"), std::string::npos);
  const int marks = host.modified;

  // The unlocked author saves again: the field starts empty and empty keeps the password.
  fields.clear();
  answers = {{"Mixer 1", ""}, {}};
  ASSERT_TRUE(panel->SaveAs());
  EXPECT_EQ(fields, (std::vector<std::string>{"Mixer 1", ""}));
  EXPECT_TRUE(panel->CheckPassword("Kennwort42"));
  EXPECT_EQ(host.modified, marks);

  // A new password alone tells the host; blanks alone remove it.
  answers = {{"Mixer 1", "Anders"}, {}};
  ASSERT_TRUE(panel->SaveAs());
  EXPECT_GT(host.modified, marks);
  EXPECT_FALSE(panel->CheckPassword("Kennwort42"));
  answers = {{"Mixer 1", "   "}, {}};
  ASSERT_TRUE(panel->SaveAs());
  EXPECT_FALSE(panel->HasPassword());
}

TEST_F(PanelSaveTest, ALockedPanelAsksUntilTheExactPasswordOrCancel) {
  panel->SetPassword("Geheim");
  EXPECT_FALSE(panel->IsUnlocked());
  const int beeps = kv::ui::testing::BeepCount();
  answers = {{nullptr, "geheim"}, {nullptr, "falsch"}, {nullptr, nullptr, IDCANCEL}};
  EXPECT_FALSE(panel->CheckPassword());
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 2);  // letter case counts
  EXPECT_EQ(seen, (std::vector<std::string>{"Consolux-Kennwort", "Consolux-Kennwort", "Consolux-Kennwort"}));
  for (const std::string& shown : fields) EXPECT_EQ(shown, "");  // each asking starts empty
  EXPECT_FALSE(panel->IsUnlocked());
  // Saving a locked panel asks first; Cancel saves nothing.
  answers = {{nullptr, nullptr, IDCANCEL}};
  EXPECT_FALSE(panel->SaveAs());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);

  answers = {{nullptr, "Geheim"}};
  EXPECT_TRUE(panel->CheckPassword());
  EXPECT_TRUE(panel->IsUnlocked());
  seen.clear();
  EXPECT_TRUE(panel->CheckPassword());  // asked once only
  EXPECT_TRUE(seen.empty());
}

TEST(PanelNameTest, NamesAreTrimmedAndRefusedByCharacter) {
  const struct {
    const char* in;
    bool valid;
    const char* out;
  } cases[] = {
      {"Mixer 1 ", true, "Mixer 1"}, {"\t a-b_9 \n", true, "a-b_9"}, {"", false, ""},   {"a.b", false, "a.b"},
      {"a/b", false, "a/b"},         {"a\\b", false, "a\\b"},        {"q?", false, "q?"}, {"   ", true, ""},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    EXPECT_EQ(IsValidPanelName(&name), c.valid) << c.in;
    EXPECT_EQ(name, c.out) << c.in;
  }
  EXPECT_FALSE(IsValidPanelName(nullptr));
}

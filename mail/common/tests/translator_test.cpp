#include "mail/common/translator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "mail/common/programfolder.h"
#include "platform/vcl/actnman.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/testing.h"
#include "platform/vcl/forms.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

// The forms here draw into the headless display whatever DISPLAY says.
const bool kHeadless = [] {
  ::setenv("KV_UI_BACKEND", "headless", 1);
  return true;
}();

// A component that publishes a caption, as labels, buttons and menu items do.
class Captioned : public vcl::TComponent {
 public:
  Captioned(vcl::TComponent* owner, std::string name, std::string caption) : TComponent(owner), caption(std::move(caption)) {
    SetName(std::move(name));
  }
  bool GetTextProp(std::string_view prop, std::string& value) const override {
    if (prop != "Caption") return false;
    value = caption;
    return true;
  }
  bool SetTextProp(std::string_view prop, const std::string& value) override {
    if (prop != "Caption") return false;
    caption = value;
    return true;
  }
  std::string caption;
};

class TranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.path());
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "de_DE.UTF-8", 1);
  }
  void TearDown() override {
    ::unsetenv("LANG");
    SetProgramFolder("");
  }
  void Write(const std::string& name, const std::string& text) { ASSERT_TRUE(vcl::WriteFileAtomic(dir / name, text)); }
  std::string StoredLanguage() { return vcl::TIniFile(dir / "language.ini").ReadString("Config", "Language", "?"); }

  TempDir dir;
};

}  // namespace

TEST(LanguageTableTest, NamesAndValuesMatch) {
  EXPECT_EQ(TTranslator::LanguageToName(lnEnglish), "English");
  EXPECT_EQ(TTranslator::LanguageToName(lnGerman), "German");
  EXPECT_EQ(TTranslator::LanguageToName(lnOther), "Other");
  EXPECT_EQ(TTranslator::NameToLanguage("Zulu"), 155);
  EXPECT_EQ(TTranslator::NameToLanguage("Abkhazian"), 0);
  EXPECT_EQ(TTranslator::NameToLanguage("Volap\xC3\xBCk"), 148);
  EXPECT_EQ(TTranslator::NameToLanguage("english"), lnOther) << "letter case counts";
  EXPECT_EQ(TTranslator::NameToLanguage("Other"), lnOther);
  std::set<std::string> names;
  for (int i = 0; i < lnOther; ++i) {
    const std::string name = TTranslator::LanguageToName(static_cast<TLanguage>(i));
    EXPECT_EQ(TTranslator::NameToLanguage(name), i);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 156u);
}

TEST(LanguageTableTest, SystemLanguageComesFromTheLocaleWithEnglishAsFallback) {
  const struct {
    const char* locale;
    const char* expected;
  } cases[] = {
      {"de_DE.UTF-8", "German"}, {"fr_CA", "French"},  {"fa_IR", "Farsi"},   {"fo_FO", "Faeroese"},
      {"zh_CN", "English"},      {"be_BY", "English"}, {"C", "English"},     {"xx", "English"},
      {"hr_HR", "Serbian"},      {"sr_RS", "Serbian"}, {"nb_NO", "Norwegian"},
  };
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    ::setenv("LANG", c.locale, 1);
    EXPECT_EQ(TTranslator::LanguageToName(TTranslator::GetSystemLanguage()), c.expected) << c.locale;
  }
  ::unsetenv("LANG");
}

TEST_F(TranslatorTest, FirstStartStoresTheSystemLanguage) {
  TTranslator t(nullptr);
  EXPECT_EQ(t.Language(), lnGerman);
  EXPECT_EQ(StoredLanguage(), "German");
  EXPECT_EQ(t.GetLanguageFileName(), dir / "German.lng");
}

TEST_F(TranslatorTest, AnUnknownStoredLanguageIsReplacedAKnownOneKept) {
  Write("language.ini", "[Config]\r\nLanguage=Klingon\r\n");
  EXPECT_EQ(TTranslator(nullptr).Language(), lnGerman);
  EXPECT_EQ(StoredLanguage(), "German");
  Write("language.ini", "[Config]\r\nLanguage=French\r\n");
  EXPECT_EQ(TTranslator(nullptr).Language(), 41);
  EXPECT_EQ(StoredLanguage(), "French");
}

TEST_F(TranslatorTest, LanguageFilesAreListedByNormalisedFileName) {
  for (const char* f : {"English.lng", "german.lng", "Chinese (Simplified).lng", "FRENCH.lng", "klingon.lng", "Dutch.txt"})
    Write(f, "");
  vcl::TStringList list;
  list.Add("stale");
  TTranslator::GetLanguageFiles(list);
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), (std::vector<std::string>{"English", "French", "German"}));
}

TEST_F(TranslatorTest, SettingALanguageTranslatesTheComponentTree) {
  Write("german.lng",
        "[German]\r\nMainForm.Caption=Hauptfenster\r\nMainForm.Label1.Caption=Hallo\r\nMainForm.N1.Caption=XX\r\n"
        "MainForm.List.Columns[0].Caption=Spalte\r\nMainForm.List.Columns[1].Caption=Datum\r\n"
        "MainForm.List.Column[1]=nie\r\nMainForm.List.Column[2]=Alt\r\nMainForm.List.Item[1]=Zweites\r\n"
        "MainForm.Grid.Columns[1].Title.Caption=Titel\r\nMainForm.Grid.Column[0]=Von\r\n"
        "MainForm.Menu.Text[0,1]=Bearbeiten\r\nMainForm.Menu.Text[1,0]=Datei\r\nMainForm.Menu.Text[2,0]=nie\r\n"
        "Greeting=Guten Tag\r\n");
  auto* form = new Captioned(vcl::Application(), "MainForm", "Main window");
  auto* label = new Captioned(form, "Label1", "Hello");
  auto* separator = new Captioned(form, "N1", "-");
  auto* unnamed = new Captioned(form, "", "Hello");
  auto* untranslated = new Captioned(form, "Label2", "Stays");
  auto* list = new vcl::TListView(form);
  list->SetName("List");
  list->AddColumn("Column");
  list->AddColumn("Date");
  list->AddColumn("Old");
  list->AddColumn("Kept");
  list->AddItem("first");
  list->AddItem("second");
  auto* grid = new vcl::TDBGrid(form);
  grid->SetName("Grid");
  grid->Columns.resize(2);
  grid->Columns[1].Title.Caption = "Title";
  auto* manager = new vcl::TActionManager(form);
  manager->ActionBars.resize(3);
  manager->ActionBars[0].Items = {{"File"}, {"Edit"}};
  manager->ActionBars[1].Items = {{"File"}};
  manager->ActionBars[2].Items = {{"Never"}};
  auto* menu = new vcl::TActionMainMenuBar(form);
  menu->SetName("Menu");
  menu->ActionManager = manager;
  auto* translator = new TTranslator(form);
  std::vector<TLanguage> changes;
  translator->OnLanguageChanged = [&](TLanguage l) { changes.push_back(l); };

  translator->Loaded();
  EXPECT_EQ(form->caption, "Hauptfenster");
  EXPECT_EQ(label->caption, "Hallo");
  EXPECT_EQ(separator->caption, "-") << "a separator is never looked up";
  EXPECT_EQ(unnamed->caption, "Hello");
  EXPECT_EQ(untranslated->caption, "Stays");
  EXPECT_EQ(list->Columns[0].Caption, "Spalte");
  EXPECT_EQ(list->Columns[1].Caption, "Datum") << "the property's path wins over the short key";
  EXPECT_EQ(list->Columns[2].Caption, "Alt") << "older files name the column alone";
  EXPECT_EQ(list->Columns[3].Caption, "Kept");
  EXPECT_EQ(grid->Columns[0].Title.Caption, "Von");
  EXPECT_EQ(list->Items[0]->Caption, "first");
  EXPECT_EQ(list->Items[1]->Caption, "Zweites");
  EXPECT_EQ(grid->Columns[1].Title.Caption, "Titel");
  EXPECT_EQ(manager->ActionBars[0].Items[1].Caption, "Bearbeiten");
  EXPECT_EQ(manager->ActionBars[1].Items[0].Caption, "Datei");
  EXPECT_EQ(manager->ActionBars[2].Items[0].Caption, "Never") << "only bars 0 and 1";
  EXPECT_EQ(translator->Translate("Greeting", "Good day"), "Guten Tag");
  EXPECT_EQ(translator->Translate("Missing", "Default"), "Default");
  EXPECT_EQ(changes, std::vector<TLanguage>{lnGerman});

  // English has no file: texts stay as the German walk left them.
  translator->SetLanguage(lnEnglish);
  EXPECT_EQ(StoredLanguage(), "English");
  EXPECT_EQ(label->caption, "Hallo");
  EXPECT_EQ(translator->Translate("Greeting", "Good day"), "Good day");
  delete form;
}

TEST_F(TranslatorTest, ListViewHeaderShowsTheTranslatedColumn) {
  Write("German.lng", "[German]\r\nForm1.ListView1.Columns[1].Caption=Datum\r\n");
  auto* form = new vcl::TForm(vcl::Application());
  form->SetName("Form1");
  auto* list = new vcl::TListView(form);
  list->SetName("ListView1");
  list->ViewStyle = vcl::TViewStyle::vsReport;
  list->AddColumn("Subject");
  list->AddColumn("Date");
  list->SetParent(form);
  form->Show();
  auto* translator = new TTranslator(form);
  translator->SetLanguage(lnGerman);
  kv::ui::testing::PumpMessages();
  char text[32] = {};
  LVCOLUMNA col{};
  col.mask = LVCF_TEXT;
  col.pszText = text;
  col.cchTextMax = sizeof text;
  ASSERT_TRUE(SendMessageA(list->Handle(), LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&col)));
  EXPECT_STREQ(text, "Datum");
  delete form;
}

TEST_F(TranslatorTest, OtherTranslatorsInTheWalkFollowTheLanguage) {
  Write("German.lng", "[German]\r\nKey=Deutsch\r\n");
  Write("French.lng", "[French]\r\nKey=Fran\xC3\xA7" "ais\r\n");
  auto* formA = new Captioned(vcl::Application(), "FormA", "A");
  auto* formB = new Captioned(vcl::Application(), "FormB", "B");
  auto* a = new TTranslator(formA);
  auto* b = new TTranslator(formB);
  std::vector<TLanguage> bChanges;
  b->OnLanguageChanged = [&](TLanguage l) { bChanges.push_back(l); };
  EXPECT_EQ(b->Translate("Key", "?"), "Deutsch");
  a->SetLanguage(TTranslator::NameToLanguage("French"));
  EXPECT_EQ(b->Language(), TTranslator::NameToLanguage("French"));
  EXPECT_EQ(b->Translate("Key", "?"), "Fran\xC3\xA7" "ais");
  EXPECT_FALSE(bChanges.empty());
  delete formA;
  delete formB;
  EXPECT_EQ(vcl::Application()->ComponentCount(), 0);
}

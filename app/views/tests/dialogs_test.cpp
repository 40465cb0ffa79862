// The window layouts dialog, the tip of the day and the quick start dialog, driven headless.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/framework/userpath.h"
#include "app/views/layoutsdlg.h"
#include "app/views/quickstartdlg.h"
#include "app/views/tipdlg.h"
#include "app/views/viewstrings.h"
#include "app/dialogs/singlepropdlg.h"
#include "platform/ui/afxctl.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"
#include "view_fixture.h"

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

KV_GUID(kNoteId, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = kvtest::Popen(command);
  if (p == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  ::pclose(p);
  return out;
}

std::string ListText(HWND dialog, int index = -2) {
  HWND list = ::GetDlgItem(dialog, CWindowLayoutsDlg::kListId);
  if (index == -2) index = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
  if (index < 0) return "<none>";
  char text[300] = {};
  ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

std::vector<std::string> ListEntries(HWND dialog) {
  HWND list = ::GetDlgItem(dialog, CWindowLayoutsDlg::kListId);
  std::vector<std::string> out;
  const int n = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) out.push_back(ListText(dialog, i));
  return out;
}

// Answers the name prompt with a text.
std::function<void(HWND)> Answer(const std::string& text, std::vector<std::string>* captions = nullptr) {
  return [text, captions](HWND prompt) {
    char caption[100] = {};
    ::GetWindowTextA(prompt, caption, sizeof caption);
    if (captions != nullptr) captions->push_back(caption);
    ::SetDlgItemTextA(prompt, CSinglePropDlg::kFieldId, text.c_str());
    ClickControl(prompt, IDOK);
  };
}

class LayoutsDialogTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    factories_.Add(1, &notes_);
    CUserPath layouts(0, "LayoutFolder", nullptr);
    layouts.SetPath(folder_.Path().c_str(), TRUE);
    CUserPath panels(0, "PanelFolder", nullptr);
    panels.SetPath(panels_.Path().c_str(), TRUE);
  }
  std::string File(const std::string& name) { return folder_ / (name + ".KorvantaWindowLayout"); }
  std::string PanelFile(const std::string& name) { return panels_ / (name + ".KorvantaConsolux"); }
  // Runs the dialog with the steps; its result.
  INT_PTR RunDialog(CWindowLayoutsDlg& dialog, std::vector<std::function<void(HWND)>> steps) {
    ModalScript script(std::move(steps));
    return dialog.DoModal();
  }
  TempDir folder_;
  TempDir panels_;
  NoteFactory notes_{kNoteId, FALSE, 0b111};
  RecordingService boxes_;
};

TEST(LayoutNames, AreTrimmedAndRefuseSeparatorsAndWildcards) {
  struct Case {
    const char* in;
    bool valid;
    const char* trimmed;
  } cases[] = {{"  Mix 1  ", true, "Mix 1"}, {"Mix.1", false, "Mix.1"}, {"../x", false, "../x"}, {"", false, ""},
               {"   ", false, ""},         {"a*b", false, "a*b"},     {"Über", true, "Über"},  {"a;b", false, "a;b"},
               {"x<y", false, "x<y"},      {"Mix-1 (alt)", true, "Mix-1 (alt)"}};
  for (const Case& c : cases) {
    CString name = c.in;
    EXPECT_EQ(IsValidLayoutName(name), c.valid) << c.in;
    EXPECT_EQ(name, c.trimmed) << c.in;
  }
}

TEST_F(LayoutsDialogTest, AddSavesTheArrangementUnderTheTrimmedNameAndLoadingItRecreatesIt) {
  Open(notes_, "Spuren");
  std::vector<std::string> captions, seen;
  CWindowLayoutsDlg dialog(doc_, main_);
  const INT_PTR result = RunDialog(dialog, {[](HWND d) { ClickControl(d, CWindowLayoutsDlg::kAddId); },
                                            Answer("  Mix 1  ", &captions),
                                            [&](HWND d) {
                                              seen = ListEntries(d);
                                              seen.push_back(ListText(d));
                                              ClickControl(d, IDOK);
                                            }});
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(captions, (std::vector<std::string>{"Neues globales Layout"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Mix 1", "Mix 1"}));
  EXPECT_EQ(dialog.m_strName, "Mix 1");
  EXPECT_EQ(dialog.m_nKind, 1);
  ASSERT_TRUE(fs::exists(File("Mix 1")));
  CloseDocumentViews(doc_);
  Pump();
  EXPECT_TRUE(ChildViews().empty());
  EXPECT_TRUE(LoadWindowLayoutFile(doc_, File("Mix 1").c_str()));
  ASSERT_EQ(ChildViews().size(), 1u);
  EXPECT_EQ(ChildViews()[0]->m_note, "Spuren");
}

TEST_F(LayoutsDialogTest, InvalidNamesAreRefusedAndAnExistingLayoutIsReplacedOnlyAfterConfirmation) {
  Write(File("Mix 1"), "alt");
  CWindowLayoutsDlg dialog(doc_, main_);
  boxes_.answers = {IDCANCEL, IDOK};
  RunDialog(dialog, {[](HWND d) { ClickControl(d, CWindowLayoutsDlg::kAddId); }, Answer("Mix.1"),
                     [](HWND d) { ClickControl(d, CWindowLayoutsDlg::kAddId); }, Answer("../x"),
                     [](HWND d) { ClickControl(d, CWindowLayoutsDlg::kAddId); }, Answer("   "),
                     [&](HWND d) {
                       EXPECT_EQ(Read(File("Mix 1")), "alt");
                       ClickControl(d, CWindowLayoutsDlg::kAddId);
                     },
                     Answer("Mix 1"),  // cancelled at the question
                     [&](HWND d) {
                       EXPECT_EQ(Read(File("Mix 1")), "alt");
                       ClickControl(d, CWindowLayoutsDlg::kAddId);
                     },
                     Answer("Mix 1"),  // confirmed
                     [](HWND d) { ClickControl(d, IDCANCEL); }});
  EXPECT_EQ(app_.warnings, (std::vector<std::string>{"Ungültiger Name: \"Mix.1\"", "Ungültiger Name: \"../x\""}));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Vorhandenes Layout ersetzen? : \"Mix 1\"",
                                                    "Vorhandenes Layout ersetzen? : \"Mix 1\""}));
  EXPECT_NE(Read(File("Mix 1")), "alt");
  EXPECT_EQ(dialog.m_strName, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 1);
}

TEST_F(LayoutsDialogTest, DeletingTheLastEntrySelectsTheNewLastAndCaseDecidesTheSelection) {
  for (const char* name : {"Aa", "Bb", "Mix 1"}) Write(File(name), name);
  Write(folder_ / ".Versteckt.KorvantaWindowLayout", "");
  Write(folder_ / "Andere.txt", "");
  fs::create_directory(File("Ordner"));
  std::vector<std::string> seen;
  CWindowLayoutsDlg dialog(doc_, main_);
  RunDialog(dialog, {[&](HWND d) {
                       seen = ListEntries(d);
                       dialog.FillList("mix 1");  // another case: not this one
                       seen.push_back(ListText(d));
                       dialog.FillList("Mix 1");
                       seen.push_back(ListText(d));
                       ClickControl(d, CWindowLayoutsDlg::kDeleteId);
                     },
                     [&](HWND d) {
                       seen.push_back(ListText(d));
                       ClickControl(d, CWindowLayoutsDlg::kDeleteId);
                     },
                     [&](HWND d) {
                       seen.push_back(ListText(d));
                       ClickControl(d, IDCANCEL);
                     }});
  EXPECT_EQ(seen, (std::vector<std::string>{"Aa", "Bb", "Mix 1", "Aa", "Mix 1", "Bb", "Aa"}));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Layout löschen? : \"Mix 1\"", "Layout löschen? : \"Bb\""}));
  EXPECT_TRUE(fs::exists(File("Aa")));
  EXPECT_FALSE(fs::exists(File("Bb")));
}

TEST_F(LayoutsDialogTest, PanelFilesFollowTheLayoutsAndAreChosenAndDeletedAsPanels) {
  Write(File("Mix 1"), "layout");
  for (const char* name : {"Pult", "B"}) Write(PanelFile(name), name);
  Write(panels_ / "Mix 1.KorvantaWindowLayout", "");  // a layout among the panels is none of them
  std::vector<std::string> seen;
  boxes_.answers = {IDOK};
  CWindowLayoutsDlg dialog(doc_, main_);
  const auto select = [](HWND d, int index) {
    ::SendMessageA(::GetDlgItem(d, CWindowLayoutsDlg::kListId), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  };
  RunDialog(dialog, {[&](HWND d) {
                       seen = ListEntries(d);
                       select(d, 1);  // the panel "B"
                       ClickControl(d, CWindowLayoutsDlg::kDeleteId);
                     },
                     [&](HWND d) {
                       seen.push_back(ListText(d));
                       ClickControl(d, IDOK);
                     }});
  EXPECT_EQ(seen, (std::vector<std::string>{"Mix 1", "B", "Pult", "Pult"}));
  EXPECT_FALSE(fs::exists(PanelFile("B")));
  EXPECT_TRUE(fs::exists(File("Mix 1")));
  EXPECT_EQ(dialog.m_strName, "Pult");
  EXPECT_EQ(dialog.m_nKind, CWindowLayoutsDlg::kPanel);
  EXPECT_EQ(CWindowLayoutsDlg::LayoutPath("Pult", CWindowLayoutsDlg::kPanel), PanelFile("Pult").c_str());
}

TEST_F(LayoutsDialogTest, RenamingOntoAnExistingLayoutAsksFirstAndAFailedCopyKeepsTheOldFile) {
  Write(File("Alt"), "alt");
  Write(File("Ziel"), "ziel");
  fs::create_directory(File("Ordner"));  // a folder in the way: the copy fails
  std::vector<std::string> captions, seen;
  boxes_.answers = {IDCANCEL, IDOK};
  CWindowLayoutsDlg dialog(doc_, main_);
  RunDialog(dialog, {[](HWND d) { ClickControl(d, CWindowLayoutsDlg::kRenameId); },  // "Alt" is selected
                     Answer("Ziel", &captions),                                       // cancelled
                     [](HWND d) { ClickControl(d, CWindowLayoutsDlg::kRenameId); },
                     Answer("Ordner"),
                     [&](HWND d) {
                       seen.push_back(ListText(d));
                       ClickControl(d, CWindowLayoutsDlg::kRenameId);
                     },
                     Answer("Ziel"),  // confirmed
                     [&](HWND d) {
                       seen.push_back(ListText(d));
                       seen.push_back(std::to_string(ListEntries(d).size()));
                       ClickControl(d, IDCANCEL);
                     }});
  EXPECT_EQ(captions, (std::vector<std::string>{"Vorhandenes Layout umbenennen"}));
  EXPECT_EQ(app_.warnings, (std::vector<std::string>{"Kann Datei nicht erzeugen: \"" + File("Ordner") + "\""}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Alt", "Ziel", "1"}));
  EXPECT_FALSE(fs::exists(File("Alt")));
  EXPECT_EQ(Read(File("Ziel")), "alt");
}

TEST_F(LayoutsDialogTest, TheOptionsGoToTheRegistryAndTheLoadButtonFollowsTheSelection) {
  CWindowLayoutsDlg dialog(doc_, main_);
  dialog.m_loadFromProject.m_value = 1;
  dialog.m_closeOld.m_value = 0;
  bool loadEnabled = true;
  RunDialog(dialog, {[&](HWND d) {
                       loadEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK));  // an empty list
                       ClickControl(d, CWindowLayoutsDlg::kLoadFromProjectId);
                     },
                     [](HWND d) { ClickControl(d, CWindowLayoutsDlg::kCloseOldId); },
                     [](HWND d) { ClickControl(d, IDCANCEL); }});
  EXPECT_FALSE(loadEnabled);
  EXPECT_FALSE(g_bLoadFromWorkFiles);
  EXPECT_TRUE(g_bOnLoadCloseOld);
  g_bLoadFromWorkFiles = TRUE;
  g_bOnLoadCloseOld = FALSE;
  LoadWindowLayoutSettings();
  EXPECT_FALSE(g_bLoadFromWorkFiles);
  EXPECT_TRUE(g_bOnLoadCloseOld);
  g_bLoadFromWorkFiles = TRUE;
}

TEST_F(LayoutsDialogTest, TheViewMenuCommandLoadsTheChosenLayoutAfterClosingTheOldWindows) {
  Open(notes_, "gespeichert");
  ASSERT_TRUE(SaveWindowLayoutFile(doc_, File("Mix 1").c_str()));
  CloseDocumentViews(doc_);
  Pump();
  Open(notes_, "alt");
  g_bOnLoadCloseOld = TRUE;
  {
    ModalScript script({[](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_TRUE(OnViewWindowLayouts(doc_));
  }
  Pump();
  std::vector<std::string> notes;
  for (NoteView* v : ChildViews()) notes.push_back(v->m_note);
  EXPECT_EQ(notes, (std::vector<std::string>{"gespeichert"}));
  g_bOnLoadCloseOld = FALSE;  // the old windows stay
  {
    ModalScript script({[](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_TRUE(OnViewWindowLayouts(doc_));
  }
  EXPECT_EQ(ChildViews().size(), 2u);
  ModalScript cancel({[](HWND d) { ClickControl(d, IDCANCEL); }});
  EXPECT_FALSE(OnViewWindowLayouts(doc_));
}

TEST_F(LayoutsDialogTest, TheViewMenuCommandLoadsNoLayoutWhoseNameFailsTheRule) {
  Open(notes_, "gespeichert");
  // A file the folder holds but whose name the rule refuses (it holds a full stop).
  ASSERT_TRUE(SaveWindowLayoutFile(doc_, File("a.b").c_str()));
  CloseDocumentViews(doc_);
  Pump();
  g_bOnLoadCloseOld = TRUE;
  SetCurrentLayoutName("Pult");
  {
    ModalScript script({[](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_FALSE(OnViewWindowLayouts(doc_));
  }
  Pump();
  EXPECT_TRUE(ChildViews().empty());
  EXPECT_STREQ(GetCurrentLayoutName().GetString(), "Pult");
  // A valid window layout empties the current panel layout name.
  ASSERT_TRUE(SaveWindowLayoutFile(doc_, File("Mix").c_str()));
  std::filesystem::remove(File("a.b"));
  {
    ModalScript script({[](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_TRUE(OnViewWindowLayouts(doc_));
  }
  EXPECT_STREQ(GetCurrentLayoutName().GetString(), "");
}

// ---- tips ----

class TipDialogTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    path_ = dir_ / "TipOfTheDay.txt";
    CTipDlg::SetTipFilePathForTesting(path_.c_str());
  }
  void TearDown() override {
    CTipDlg::SetTipFilePathForTesting(nullptr);
    ViewTest::TearDown();
  }
  // The tips a fresh dialog shows, then `more` further ones.
  std::vector<std::string> Tips(int more) {
    CTipDlg dialog;
    std::vector<std::string> tips{dialog.m_strTip.GetString()};
    for (int i = 0; i < more; ++i) {
      CString next;
      dialog.GetNextTipString(next);
      tips.push_back(next.GetString());
    }
    return tips;
  }
  TempDir dir_;
  std::string path_;
  RecordingService boxes_;
};

TEST_F(TipDialogTest, TipsAreReadByTheFilesRules) {
  struct Case {
    const char* file;
    std::vector<std::string> tips;
  } cases[] = {
      {"Kopfzeile\n>Hello\\nWorld<\n", {"Hello\r\nWorld", "Hello\r\nWorld"}},
      {">eins\nzwei<\n>drei<\n", {"eins zwei", "drei", "eins zwei"}},
      {">\r\neins\r\nzwei<\r\n", {"eins zwei"}},
      {">a\\qb \\\\ c<\n", {"a\\qb \\\\ c"}},
      {">a\\p\n\n\nb\\n\nc<\n", {"a\r\n\r\nb\r\nc"}},
      {">a>b<c<\n", {"abc"}},
      {">trailing   \n<\n", {"trailing"}},
      {">eins<\n>zwei", {"eins", "zweieins"}},  // ends inside a tip: on from the start
      {"", {"Die Datei TipOfTheDay.txt ist defekt."}},
      {"kein Tip hier\n", {"Die Datei TipOfTheDay.txt ist defekt.", "Die Datei TipOfTheDay.txt ist defekt."}},
      {">offen ohne Ende", {"Die Datei TipOfTheDay.txt ist defekt."}},
  };
  for (const Case& c : cases) {
    Write(path_, c.file);
    ::truncate((dir_ / "Korvanta.ini").c_str(), 0);
    fs::remove(root_ / "config" / "Korvanta.ini");
    EXPECT_EQ(Tips(static_cast<int>(c.tips.size()) - 1), c.tips) << c.file;
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(TipDialogTest, EachStartShowsTheNextTipAndANewFileStartsAgain) {
  Write(path_, ">eins<\n>zwei<\n>drei<\n");
  EXPECT_EQ(Tips(0), (std::vector<std::string>{"eins"}));
  EXPECT_EQ(Tips(0), (std::vector<std::string>{"zwei"}));
  const std::string ini = (root_ / "config" / "Korvanta.ini").string();
  const std::string check = RunCommand(
      "/usr/bin/python3 -c \"import configparser,os,sys,time; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
      "print(c['Tip']['FilePos']); print(c['Tip']['TimeStamp'] == time.ctime(os.path.getmtime(sys.argv[2])))\" '" +
      ini + "' '" + path_ + "'");
  EXPECT_EQ(check, "14\nTrue\n");
  // A replaced file (another modification time) starts at its first tip.
  struct utimbuf times{1000000000, 1000000000};
  ASSERT_EQ(::utime(path_.c_str(), &times), 0);
  EXPECT_EQ(Tips(0), (std::vector<std::string>{"eins"}));
  // A stored position the file cannot seek to is reported.
  app_.WriteIniString("FilePos", "-5", "Tip");
  EXPECT_EQ(Tips(0), (std::vector<std::string>{""}));
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Die Datei TipOfTheDay.txt ist defekt."}));
}

TEST_F(TipDialogTest, TheDialogShowsTheNextTipAndKeepsTheStartUpChoice) {
  Write(path_, ">eins<\n>zwei<\n");
  std::string first, second;
  {
    CTipDlg dialog(main_);
    ModalScript script({[&](HWND d) {
                          char text[100] = {};
                          ::GetDlgItemTextA(d, CTipDlg::kTipId, text, sizeof text);
                          first = text;
                          EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDOK));
                          ClickControl(d, CTipDlg::kNextTipId);
                        },
                        [&](HWND d) {
                          char text[100] = {};
                          ::GetDlgItemTextA(d, CTipDlg::kTipId, text, sizeof text);
                          second = text;
                          ClickControl(d, CTipDlg::kStartUpId);
                        },
                        [](HWND d) { ClickControl(d, IDOK); }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  EXPECT_EQ(first, "eins");
  EXPECT_EQ(second, "zwei");
  EXPECT_EQ(app_.GetIniInt("StartUp", 1, "Tip"), 0);

  // Without the file: its text, and no next tip.
  fs::remove(path_);
  CTipDlg missing(main_);
  EXPECT_EQ(missing.m_strTip, "Die Datei TipOfTheDay.txt ist nicht vorhanden.");
  bool nextEnabled = true;
  ModalScript script({[&](HWND d) {
    nextEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTipDlg::kNextTipId));
    ClickControl(d, IDOK);
  }});
  missing.DoModal();
  EXPECT_FALSE(nextEnabled);
}

// ---- quick start ----

class QuickStartTest : public ViewTest {
 protected:
  // The messages posted to the main window after the dialog ended.
  std::vector<MSG> Posted() {
    std::vector<MSG> out;
    MSG msg;
    while (::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) out.push_back(msg);
    while (::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_OPEN_RECENT_PROJECT, WM_OPEN_RECENT_PROJECT, PM_REMOVE))
      out.push_back(msg);
    while (::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_COMMANDHELP, WM_COMMANDHELP, PM_REMOVE)) out.push_back(msg);
    return out;
  }
};

TEST_F(QuickStartTest, AnEmptyRecentListDisablesItsButtonAndList) {
  std::vector<CString> recent;
  CQuickStartDlg dialog(32947, 98870, main_);
  dialog.SetRecentFiles(&recent);
  bool button = true, list = true;
  ModalScript script({[&](HWND d) {
                        button = ::IsWindowEnabled(::GetDlgItem(d, CQuickStartDlg::kRecentId));
                        list = ::IsWindowEnabled(::GetDlgItem(d, CQuickStartDlg::kRecentListId));
                        ClickControl(d, CQuickStartDlg::kRecentId);  // disabled: nothing
                      },
                      [](HWND d) { ClickControl(d, CQuickStartDlg::kNewId); }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(button);
  EXPECT_FALSE(list);
  const std::vector<MSG> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, MAKEWPARAM(32947, 1));
}

TEST_F(QuickStartTest, TheRecentButtonAsksTheMainWindowToOpenTheSelectedProject) {
  char cwd[4096] = {};
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  std::vector<CString> recent{CString((std::string(cwd) + "/Lied.kvw").c_str()), "/anderswo/Zwei.kvw", "", "Nie.kvw"};
  CQuickStartDlg dialog(32947, 98870, main_);
  dialog.SetRecentFiles(&recent);
  std::vector<std::string> entries;
  ModalScript script({[&](HWND d) {
                        HWND combo = ::GetDlgItem(d, CQuickStartDlg::kRecentListId);
                        const int n = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
                        for (int i = 0; i < n; ++i) {
                          char text[300] = {};
                          ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                          entries.push_back(text);
                        }
                        entries.push_back(std::to_string(::SendMessageA(combo, CB_GETCURSEL, 0, 0)));
                        ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
                        ClickControl(d, CQuickStartDlg::kRecentId);
                      }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(entries, (std::vector<std::string>{"Lied.kvw", "/anderswo/Zwei.kvw", "0"}));
  const std::vector<MSG> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_OPEN_RECENT_PROJECT);
  // The main window's to free: a copy that outlives the dialog's list.
  std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(posted[0].lParam));
  recent.clear();
  EXPECT_EQ(*path, "/anderswo/Zwei.kvw");

  CQuickStartDlg help(32947, 98870, main_);
  ModalScript helpScript({[](HWND d) { ClickControl(d, CQuickStartDlg::kHelpId); }});
  EXPECT_EQ(help.DoModal(), IDOK);
  const std::vector<MSG> asked = Posted();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, WM_COMMANDHELP);
  EXPECT_EQ(asked[0].lParam, 98870);
}

}  // namespace

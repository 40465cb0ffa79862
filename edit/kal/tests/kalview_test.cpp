// Scripts from files and texts, the script document's code page, and the editor view with its
// commands, on a main window with MDI children.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "base/helpfile.h"
#include "edit/kal/kalfiles.h"
#include "edit/kal/kalview.h"
#include "edit/kal/tests/kal_fixture.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/outsideprogram.h"

namespace {

namespace fs = std::filesystem;
using kv::kal::KalRunFile;
using kv::kal::KalRunText;

class ProjectView : public CView {
  DECLARE_DYNCREATE(ProjectView)
 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(ProjectView, CView)

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class KalViewTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    KalTest::SetUp();
    root_ = fs::temp_directory_path() /
            ("kvkalview_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "scripts");
    fs::create_directories(root_ / "elsewhere");
    kv::SetConfigRootForTesting((root_ / "config").string());
    kv::registry::ReloadForTesting();
    app_.SetIniFile("Korvanta.ini", "Settings");
    kv::kal::ReloadKalFolder();
    kv::kal::KalFolder().SetPath((root_ / "scripts").string().c_str(), FALSE);
    kv::kal::KalUi ui;
    ui.warning = [this](UINT id, const std::string& text) {
      warnings.push_back(id);
      warningTexts.push_back(text);
    };
    ui.errorBox = [this](const std::string& text) { errors.push_back(text); };
    ui.beep = [this] { ++beeps; };
    ui.okCancel = [this](const std::string&) { return pause ? pause() : true; };
    kv::kal::InstallKalUi(std::move(ui));
    kv::kal::KalFileHooks hooks;
    hooks.openDialog = [this](const std::string& filter, const std::string& folder, const std::string& extension,
                              std::string& path) {
      asked.push_back({filter, folder, extension});
      if (chosen.empty()) return false;
      path = chosen;
      return true;
    };
    hooks.closeSplash = [this] { ++splashClosed; };
    kv::kal::InstallKalFileHooks(std::move(hooks));
    kv::SetHelpService([this](const kv::HelpRequest& r) -> DWORD_PTR {
      help.push_back({r.command, r.command == kHelpPartialKey ? std::string(reinterpret_cast<const char*>(r.data))
                                                              : std::to_string(r.data)});
      return 1;
    });
    g_bPlaying = FALSE;
  }
  void TearDown() override {
    CKalView::SetKissSleepForTesting(nullptr);
    if (main_ != nullptr) main_->DestroyWindow();
    kv::ui::testing::PumpMessages();
    app_.m_pMainWnd = nullptr;
    kal_.reset();
    kv::SetHelpService(nullptr);
    kv::kal::InstallKalFileHooks({});
    kv::kal::ReloadKalFolder();
    g_bPlaying = FALSE;
    KalRecordingView() = nullptr;
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    fs::remove_all(root_);
    KalTest::TearDown();
  }

  // The main window; the script template makes its documents in it.
  void OpenMain() {
    main_ = new CMDIFrameWnd;
    ASSERT_TRUE(main_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
    app_.m_pMainWnd = main_;
    kal_.reset(kv::kal::MakeKalDocTemplate());
  }
  CKalView* OpenScript(const fs::path& path = {}) {
    if (main_ == nullptr) OpenMain();
    auto* doc = dynamic_cast<CKalDoc*>(kal_->OpenDocumentFile(path.empty() ? nullptr : path.string().c_str()));
    kv::ui::testing::PumpMessages();
    if (doc == nullptr || doc->GetViews().empty()) return nullptr;
    return dynamic_cast<CKalView*>(doc->GetViews().front());
  }
  // A project window of the fixture's project.
  CMDIChildWnd* OpenProjectWindow() {
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(ProjectView);
    context.m_pCurrentDoc = doc.get();
    auto* child = new CMDIChildWnd;
    EXPECT_TRUE(child->Create(nullptr, "Projekt", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), main_,
                              &context));
    child->InitialUpdateFrame(doc.get(), TRUE);
    kv::ui::testing::PumpMessages();
    return child;
  }
  static std::string TextOf(CKalView* view) {
    const int n = ::GetWindowTextLengthA(view->m_hWnd);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(view->m_hWnd, text.data(), n + 1)));
    return text;
  }
  static std::pair<DWORD, DWORD> SelOf(CKalView* view) {
    DWORD a = 0;
    DWORD b = 0;
    view->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  static void Type(CKalView* view, const std::string& chars) {
    for (char c : chars) view->SendMessage(WM_CHAR, static_cast<unsigned char>(c), 0);
  }
  static BOOL Enabled(CCmdTarget* target, UINT id) {
    CTestCmdUI probe;
    probe.m_nID = id;
    target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
    return probe.m_bEnabled;
  }
  // The last run ended with this error (0: it ended normally, -1: nothing ran since the mark).
  void Mark() { ASSERT_TRUE(KalRunText(doc.get(), "(do 1)")); errors.clear(); }
  int Ran() const { return errors.empty() && kv::kal::KalLastError() == 0 ? -1 : kv::kal::KalLastError(); }

  struct Asked {
    std::string filter, folder, extension;
  };
  CBaseApp app_;
  fs::path root_;
  CMDIFrameWnd* main_ = nullptr;
  std::unique_ptr<CMultiDocTemplate> kal_;
  std::vector<std::string> warningTexts;
  std::vector<Asked> asked;
  std::string chosen;
  int splashClosed = 0;
  int beeps = 0;
  std::function<bool()> pause;
  std::vector<std::pair<UINT, std::string>> help;
};

TEST_F(KalViewTest, ScriptFilesAreFoundByNameByPathAndAsAutoExec) {
  WriteBytes(root_ / "scripts" / "x.KAL", "(/ 1 0)");  // error 2 when it runs
  WriteBytes(root_ / "elsewhere" / "y.KAL", "(nosuchword)");  // error 4
  // A bare name comes from the stored folder, a path is taken as it stands.
  Mark();
  EXPECT_TRUE(KalRunFile(doc.get(), "x.KAL"));
  EXPECT_EQ(Ran(), kv::kal::kErrDivide);
  EXPECT_EQ(kv::kal::KalFolder().GetWorkingPath(), (root_ / "scripts").string().c_str());
  Mark();
  EXPECT_TRUE(KalRunFile(doc.get(), (root_ / "elsewhere" / "y.KAL").string().c_str()));
  EXPECT_EQ(Ran(), kv::kal::kErrUnknownWord);
  EXPECT_EQ(kv::kal::KalFolder().GetWorkingPath(), (root_ / "elsewhere").string().c_str());
  EXPECT_TRUE(warnings.empty());

  // "." without AUTOEXEC.KAL: nothing shown, nothing run; with it, it runs after the splash.
  Mark();
  EXPECT_FALSE(KalRunFile(doc.get(), "."));
  EXPECT_EQ(Ran(), -1);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(splashClosed, 0);
  WriteBytes(root_ / "scripts" / "AUTOEXEC.KAL", "(/ 2 0)");
  EXPECT_TRUE(KalRunFile(doc.get(), "."));
  EXPECT_EQ(Ran(), kv::kal::kErrDivide);
  EXPECT_EQ(splashClosed, 1);

  // A missing file says so and runs nothing.
  Mark();
  EXPECT_FALSE(KalRunFile(doc.get(), "gone.KAL"));
  EXPECT_EQ(Ran(), -1);
  ASSERT_EQ(warningTexts.size(), 1u);
  EXPECT_EQ(warningTexts[0], "File not found");
}

TEST_F(KalViewTest, WithoutANameTheOpenDialogAsksInTheFolderInUse) {
  WriteBytes(root_ / "elsewhere" / "z.KAL", "(/ 3 0)");
  kv::kal::KalFolder().SetWorkingPath((root_ / "elsewhere").string().c_str());
  Mark();
  EXPECT_FALSE(KalRunFile(doc.get(), nullptr));  // Cancel
  EXPECT_EQ(Ran(), -1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filter, std::string("KAL\0*.KAL\0", 10));  // and the terminator: a double NUL
  EXPECT_EQ(asked[0].folder, (root_ / "elsewhere").string());
  EXPECT_EQ(asked[0].extension, "KAL");
  chosen = (root_ / "elsewhere" / "z.KAL").string();
  EXPECT_TRUE(KalRunFile(doc.get(), nullptr));
  EXPECT_EQ(Ran(), kv::kal::kErrDivide);
}

TEST_F(KalViewTest, AFileAboveSixteenMebibytesIsRefusedAndNothingRuns) {
  std::string big(17u << 20, ' ');
  big.replace(0, 7, "(/ 1 0)");
  WriteBytes(root_ / "scripts" / "big.KAL", big);
  Mark();
  EXPECT_FALSE(KalRunFile(doc.get(), "big.KAL"));
  EXPECT_EQ(Ran(), -1);
  EXPECT_EQ(warnings, (std::vector<UINT>{16587}));
  EXPECT_EQ(warningTexts[0], "KAL-Datei ist zu groß");
  // Just at the limit it is read and run.
  big.resize(kv::kal::kMaxKalFileSize);
  WriteBytes(root_ / "scripts" / "big.KAL", big);
  EXPECT_TRUE(KalRunFile(doc.get(), "big.KAL"));
  EXPECT_EQ(Ran(), kv::kal::kErrDivide);
}

TEST_F(KalViewTest, RunTextEmptiesTheResultKeepsItsTerminatorAndRefusesWhileBusy) {
  char result[64];
  std::memset(result, 'x', sizeof result);
  ASSERT_TRUE(KalRunText(doc.get(), "(do 5)", result, sizeof result));
  EXPECT_STREQ(result, "5 ");
  // A long text fills at most 63 characters.
  ASSERT_TRUE(KalRunText(doc.get(), "(do \"" + std::string(200, 'a') + "\")", result, sizeof result));
  EXPECT_LE(std::strlen(result), 63u);
  // Another run while a script waits in its pause box: refused, its buffer emptied.
  bool nested = true;
  char inner[64] = "old";
  pause = [&] {
    nested = KalRunText(doc.get(), "(do 7)", inner, sizeof inner);
    return true;
  };
  ASSERT_TRUE(KalRunText(doc.get(), "(pause \"warte\")"));
  EXPECT_FALSE(nested);
  EXPECT_EQ(inner[0], '\0');
}

TEST_F(KalViewTest, LinesBeforeTheFirstExpressionAreNotPartOfIt) {
  // The new document's text, comment lines, blanks and line ends of script files.
  char result[64];
  ASSERT_TRUE(KalRunText(doc.get(), CKalDoc::kDefaultText, result, sizeof result));
  EXPECT_EQ(kv::kal::KalLastError(), 0);
  ASSERT_TRUE(KalRunText(doc.get(), "; eins\r\n  ; zwei\r\n\r\n\t(do 5)\r\n", result, sizeof result));
  EXPECT_STREQ(result, "5 ");
  // An error names the line the expression stands on.
  ASSERT_TRUE(KalRunText(doc.get(), ";\r\n;\r\n(/ 1 0)\r\n"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Zeile 3"), std::string::npos) << errors[0];
}

TEST_F(KalViewTest, ScriptFilesAreStoredInTheOemCodePage) {
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  CKalDoc* doc = view->GetKalDoc();
  EXPECT_EQ(doc->GetText(), CKalDoc::kDefaultText);
  EXPECT_EQ(SelOf(view), std::make_pair(DWORD{11}, DWORD{14}));  // NIL

  const fs::path path = root_ / "u.KAL";
  doc->SetText("(do \"ä\")");
  ASSERT_TRUE(doc->OnSaveDocument(path.string().c_str()));
  EXPECT_EQ(ReadBytes(path), "(do \"\x84\")");
  FILE* pipe = kvtest::Popen("iconv -f CP850 -t UTF-8 '" + path.string() + "'");
  ASSERT_NE(pipe, nullptr);
  char back[64] = {};
  const std::size_t n = std::fread(back, 1, sizeof back - 1, pipe);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(std::string(back, n), "(do \"ä\")");

  // A character CP850 lacks becomes a replacement; what is around it stays.
  doc->SetText("a\xe3\x81\x82z");  // a, hiragana A, z
  ASSERT_TRUE(doc->OnSaveDocument(path.string().c_str()));
  const std::string stored = ReadBytes(path);
  ASSERT_GE(stored.size(), 3u);
  EXPECT_EQ(stored.front(), 'a');
  EXPECT_EQ(stored.back(), 'z');
  EXPECT_EQ(stored.find("\xe3"), std::string::npos);

  // Every byte value reads and writes back unchanged, and a binary file opens as text.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  WriteBytes(path, all);
  ASSERT_TRUE(doc->OnOpenDocument(path.string().c_str()));
  EXPECT_EQ(doc->GetText().substr(0x41, 3), "ABC");
  const fs::path copy = root_ / "copy.KAL";
  ASSERT_TRUE(doc->OnSaveDocument(copy.string().c_str()));
  EXPECT_EQ(ReadBytes(copy), all);
}

TEST_F(KalViewTest, MutatedScriptFilesLoadSaveAndRun) {
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  CKalDoc* doc = view->GetKalDoc();
  const std::string script = ";\r\n(do\r\n\t(dword n 0)\r\n\t(while (< n 3) (++ n))\r\n\t(if (== n 3) \"drei\" \"\x84\")\r\n)\r\n";
  std::mt19937 random(20261220);
  const fs::path path = root_ / "m.KAL";
  for (int round = 0; round < 300; ++round) {
    std::string bytes = script;
    for (int edits = 1 + static_cast<int>(random() % 6); edits > 0; --edits) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = static_cast<char>(random() % 256); break;
        case 1: bytes.erase(at, 1 + random() % 4); break;
        default: bytes.insert(at, 1, "()\"\\ ;\t\r\n"[random() % 9]); break;
      }
      if (bytes.empty()) bytes = "(";
    }
    WriteBytes(path, bytes);
    ASSERT_TRUE(doc->OnOpenDocument(path.string().c_str())) << round;
    ASSERT_TRUE(doc->OnSaveDocument(path.string().c_str())) << round;
    EXPECT_EQ(ReadBytes(path), bytes) << round;
    kv::kal::KalRun(this->doc.get(), doc->GetText());
  }
}

TEST_F(KalViewTest, TheViewsTitleTabEnterAndHelp) {
  WriteBytes(root_ / "t.KAL", "(sendMIDI 1)\r\n\t\tx");
  CKalView* view = OpenScript(root_ / "t.KAL");
  ASSERT_NE(view, nullptr);
  CWnd* frame = view->GetParentFrame();
  CString title;
  frame->GetWindowText(title);
  EXPECT_STREQ(title, "t.KAL - KAL-Ansicht");
  EXPECT_EQ(view->GetKalDoc()->GetText(), "(sendMIDI 1)\r\n\t\tx");

  // F1 on a word asks for it; on nothing, the view's topic.
  view->SendMessage(EM_SETSEL, 0, 0);
  view->SendMessage(WM_KEYDOWN, VK_F1, 0);
  view->SendMessage(EM_SETSEL, 4, 4);
  view->SendMessage(WM_KEYDOWN, VK_F1, 0);
  view->SendMessage(EM_SETSEL, 14, 14);  // between blanks
  view->SendMessage(WM_KEYDOWN, VK_F1, 0);
  EXPECT_EQ(help, (std::vector<std::pair<UINT, std::string>>{
                      {kHelpPartialKey, "sendMIDI"}, {kHelpPartialKey, "sendMIDI"}, {HELP_CONTEXT, std::to_string(0x18078)}}));

  // ENTER after a line indented by two tabs starts the next with two; TAB inserts a tab.
  const int end = ::GetWindowTextLengthA(view->m_hWnd);
  view->SendMessage(EM_SETSEL, end, end);
  Type(view, "\r\t");
  EXPECT_EQ(TextOf(view), "(sendMIDI 1)\r\n\t\tx\r\n\t\t\t");
  EXPECT_EQ(view->GetKalDoc()->GetText(), TextOf(view));
  frame->GetWindowText(title);
  EXPECT_STREQ(title, "t.KAL* - KAL-Ansicht");
  // ENTER after a line without text indents nothing.
  view->SendMessage(EM_SETSEL, 0, 0);
  Type(view, "\r");
  EXPECT_EQ(TextOf(view).substr(0, 3), "\r\n(");
}

TEST_F(KalViewTest, TheViewTakesItsColoursFromTheScreenColourTable) {
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  HDC dc = ::GetDC(view->m_hWnd);
  const auto brush = reinterpret_cast<HBRUSH>(
      view->GetParentFrame()->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(view->m_hWnd)));
  EXPECT_EQ(::GetTextColor(dc), ::GetScreenColor(1));  // "Fenstertext"
  EXPECT_EQ(::GetBkColor(dc), ::GetScreenColor(0));    // "Fensterhintergrund"
  ASSERT_NE(brush, nullptr);
  LOGBRUSH logBrush{};
  ::GetObjectA(brush, sizeof logBrush, &logBrush);
  EXPECT_EQ(logBrush.lbColor, ::GetScreenColor(0));
  ::ReleaseDC(view->m_hWnd, dc);
}

TEST_F(KalViewTest, AClosingParenthesisShowsItsMatchForTheKissTime) {
  std::vector<std::pair<DWORD, DWORD>> shown;
  std::vector<int> slept;
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  CKalView::SetKissSleepForTesting([&](int ms) {
    slept.push_back(ms);
    shown.push_back(SelOf(view));
  });
  ::SetWindowTextA(view->m_hWnd, "(a (b) c");
  view->SendMessage(EM_SETSEL, 8, 8);
  Type(view, ")");
  EXPECT_EQ(shown, (std::vector<std::pair<DWORD, DWORD>>{{0, 1}}));
  EXPECT_EQ(slept, (std::vector<int>{350}));
  EXPECT_EQ(SelOf(view), std::make_pair(DWORD{9}, DWORD{9}));
  EXPECT_EQ(beeps, 0);
  // No match, or at the very start: a beep.
  Type(view, ")");
  ::SetWindowTextA(view->m_hWnd, "");
  Type(view, ")");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(KalViewTest, SettingsOutsideSenseFallBackAndTabStopsFollowTheTabSize) {
  struct Case {
    const char* tab;
    const char* kiss;
    int tabSize, kissTime;
  } cases[] = {
      {nullptr, nullptr, 2, 350}, {"4", "0", 4, 0},       {"0", "-1", 2, 350},
      {"500", "100000", 2, 350},  {"16", "2000", 16, 2000}, {"17", "2001", 2, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab != nullptr ? c.tab : "none");
    app_.WriteIniString("TabSize", c.tab, "KAL View");
    app_.WriteIniString("KissTime", c.kiss, "KAL View");
    CKalView* view = OpenScript();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTabSize(), c.tabSize);
    EXPECT_EQ(view->GetKissTime(), c.kissTime);
    EXPECT_EQ(view->GetTabStop(), c.tabSize * 4);
    view->GetKalDoc()->OnCloseDocument();
    kv::ui::testing::PumpMessages();
  }
  // Kiss time 0: a ")" never moves the selection.
  app_.WriteIniString("KissTime", "0", "KAL View");
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  int slept = 0;
  CKalView::SetKissSleepForTesting([&](int) { ++slept; });
  ::SetWindowTextA(view->m_hWnd, "(x");
  view->SendMessage(EM_SETSEL, 2, 2);
  Type(view, ")");
  EXPECT_EQ(slept, 0);
  EXPECT_EQ(SelOf(view), std::make_pair(DWORD{3}, DWORD{3}));
}

TEST_F(KalViewTest, RunFindsAProjectWindowAndRecordFramesTheUsersText) {
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  view->GetKalDoc()->SetText("(/ 1 0)");
  // No project window: the warning, nothing runs.
  Mark();
  view->OnRun();
  EXPECT_EQ(Ran(), -1);
  EXPECT_EQ(warnings, (std::vector<UINT>{18058}));
  EXPECT_EQ(warningTexts[0].rfind("Sie müssem mindestens ein Korvanta-Projekt öffnen.", 0), 0u);
  view->OnRecord();
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(KalRecordingView(), nullptr);

  // With one, the windows turn to it and the script runs on it; while playing nothing happens.
  CMDIChildWnd* project = OpenProjectWindow();
  CFrameWnd* own = view->GetParentFrame();
  main_->MDIActivate(own);
  ASSERT_EQ(main_->MDIGetActive(), own);
  g_bPlaying = TRUE;
  EXPECT_FALSE(Enabled(view, ID_KAL_RUN));
  view->OnRun();
  EXPECT_EQ(Ran(), -1);
  EXPECT_EQ(main_->MDIGetActive(), own);
  g_bPlaying = FALSE;
  EXPECT_TRUE(Enabled(view, ID_KAL_RUN));
  view->OnRun();
  EXPECT_EQ(Ran(), kv::kal::kErrDivide);
  EXPECT_EQ(main_->MDIGetActive(), project);
  EXPECT_EQ(warnings.size(), 2u);

  // Record inserts its marker at the caret and turns itself off; Stop only in the recording view.
  main_->MDIActivate(own);
  ::SetWindowTextA(view->m_hWnd, "ab");
  view->SendMessage(EM_SETSEL, 1, 1);
  EXPECT_FALSE(Enabled(view, ID_KAL_STOP_RECORD));
  view->OnStopRecord();
  EXPECT_EQ(TextOf(view), "ab");
  EXPECT_TRUE(Enabled(view, ID_KAL_RECORD));
  view->OnRecord();
  EXPECT_EQ(KalRecordingView(), view);
  EXPECT_EQ(TextOf(view), "a\r\n\t;-- Beginn der Aufnahme --\r\nb");
  EXPECT_FALSE(Enabled(view, ID_KAL_RECORD));
  EXPECT_FALSE(Enabled(view, ID_KAL_RUN));
  EXPECT_TRUE(Enabled(view, ID_KAL_STOP_RECORD));
  view->OnStopRecord();
  EXPECT_EQ(TextOf(view), "a\r\n\t;-- Beginn der Aufnahme --\r\n\t;-- Ende der Aufnahme --\r\nb");
  EXPECT_EQ(KalRecordingView(), nullptr);
  EXPECT_TRUE(Enabled(view, ID_KAL_RECORD));
}

TEST_F(KalViewTest, TheFrameHasTheRunRecordAndStopButtons) {
  CKalView* view = OpenScript();
  ASSERT_NE(view, nullptr);
  auto* frame = dynamic_cast<CKalViewFrame*>(view->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  CFlatBar& bar = frame->GetToolBar();
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetItemID(0), ID_KAL_RUN);
  EXPECT_EQ(bar.GetItemID(2), ID_KAL_RECORD);
  EXPECT_EQ(bar.GetItemID(3), ID_KAL_STOP_RECORD);
  const GUID id = frame->GetHostID();
  EXPECT_EQ(id.Data1, 0x8BB28003u);
  // The buttons' commands reach the view through the frame.
  view->GetKalDoc()->SetText("(/ 1 0)");
  Mark();
  frame->SendMessage(WM_COMMAND, ID_KAL_RUN, 0);
  EXPECT_EQ(warnings, (std::vector<UINT>{18058}));
}

}  // namespace

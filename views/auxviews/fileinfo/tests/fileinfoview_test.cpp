// The file information view headless: fields from the sequence, the keys of the fields, the
// texts as one undoable step, the copyright warning of the Japanese mode, the open flag on
// closing, printing into PDF files, and the comment's line breaking.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/appsettings.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/undo/undoaction.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "views/auxviews/fileinfo/fileinfoview.h"

namespace {

namespace fs = std::filesystem;
using kv::fileinfo::Texts;

// Counts the message boxes and answers them with OK.
struct Boxes : kv::ui::DialogService {
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string& caption, UINT) override {
    shown.push_back(caption + "|" + text);
    return IDOK;
  }
  std::vector<std::string> shown;
};

class FileInfoViewTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    kvtest::SelectionTest::SetUp();
    SetUserInterfaceThread(TRUE);
    kv::app::InstallUiServices();
    kv::ui::SetDialogService(&boxes);
    CreateAppFonts(8, 0, 600);
    seq->m_title = "Lied";
    seq->m_subtitle = "Eine Beschreibung";
    seq->m_author = "Ich";
    seq->m_description = "Zeile eins\r\nZeile zwei";
  }
  void TearDown() override {
    if (view != nullptr && view->m_hWnd != nullptr) view->DestroyWindow();
    view = nullptr;
    if (parent != nullptr && parent->m_hWnd != nullptr) parent->DestroyWindow();
    parent = nullptr;
    kv::ui::SetDialogService(nullptr);
    kv::app::ResetSettings();
    kv::ui::SetPdfFolder("");
    std::error_code ec;
    if (!pdfDir.empty()) fs::remove_all(pdfDir, ec);
    kvtest::SelectionTest::TearDown();
  }
  void Open() {
    // The frame deletes itself when it is destroyed.
    parent = new CFrameWnd;
    ASSERT_TRUE(parent->CreateEx(0, nullptr, "Demo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 700, 500}, nullptr, 0));
    view = new CFileInfoView;
    view->SetProject(doc.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 400}, parent, 59648, nullptr));
    parent->SetActiveWindow();
    view->SetFocus();
    kv::ui::testing::PumpMessages();
  }
  std::string Field(int id) {
    CString text;
    view->GetField(id)->GetWindowText(text);
    return text.GetString();
  }
  // Types into a field as the user does: its change notice reaches the view.
  void Type(int id, const char* text) {
    view->GetField(id)->SetFocus();
    view->GetField(id)->SendMessage(EM_SETSEL, 0, -1);
    view->GetField(id)->SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
    kv::ui::testing::PumpMessages();
  }
  int FocusedControl() {
    for (int id = 0; id <= kv::fileinfo::kButtonId; ++id) {
      if (::GetFocus() == view->GetField(id)->m_hWnd) return id;
    }
    return -1;
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  fs::path pdfDir;
  Boxes boxes;
  CFrameWnd* parent = nullptr;
  CFileInfoView* view = nullptr;
};

TEST_F(FileInfoViewTest, TheFieldsShowTheSequencesTextsInOrderAndLieInListUnits) {
  seq->m_instructions = "Langsam";
  seq->m_copyright = "(c) Ich";
  seq->m_keywords = "Walzer";
  Open();
  const std::vector<std::string> expected = {"Lied", "Eine Beschreibung", "Langsam", "Ich", "(c) Ich", "Walzer",
                                             "Zeile eins\r\nZeile zwei"};
  for (int id = 0; id < kv::fileinfo::kFieldCount; ++id) EXPECT_EQ(Field(id), expected[static_cast<std::size_t>(id)]) << id;
  EXPECT_EQ(Field(7), "Daten...");
  EXPECT_NE(view->GetField(6)->GetStyle() & ES_MULTILINE, 0u);
  EXPECT_EQ(view->GetField(0)->GetStyle() & ES_MULTILINE, 0u);
  EXPECT_NE(view->GetField(0)->GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  EXPECT_EQ(FocusedControl(), 0);

  view->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 400));
  const int aw = g_nAvgCharWidth, h = g_nLineHeight;
  auto rectOf = [&](int id) {
    RECT r{};
    view->GetField(id)->GetWindowRect(&r);
    view->ScreenToClient(&r);
    return r;
  };
  const RECT button = rectOf(7);
  EXPECT_EQ(button.left, 600 - 9 * aw);
  EXPECT_EQ(button.right - button.left, 8 * aw);
  const RECT keywords = rectOf(5);
  EXPECT_EQ(keywords.top, h / 2 + 10 * h);
  EXPECT_EQ(keywords.bottom - keywords.top, 7 * h / 4);
  const RECT comment = rectOf(6);
  EXPECT_EQ(comment.left, aw);
  EXPECT_EQ(comment.top, 13 * h);
  EXPECT_EQ(comment.right - comment.left, 600 - 2 * aw);
  EXPECT_EQ(comment.bottom - comment.top, std::max(7 * h / 4, 400 - h / 2 - 13 * h));
}

TEST_F(FileInfoViewTest, TabAndShiftTabWrapOverTheControlsEscapeClosesAndTheSlashIsTyped) {
  Open();
  struct Step {
    bool shift;
    int from, to;
  };
  for (const Step& step : {Step{false, 0, 1}, Step{false, 6, 7}, Step{false, 7, 0}, Step{true, 0, 7}, Step{true, 7, 6},
                           Step{true, 3, 2}}) {
    view->GetField(step.from)->SetFocus();
    if (step.shift) kv::ui::testing::PressKey(VK_SHIFT);
    kv::ui::testing::TypeKey(VK_TAB);
    if (step.shift) kv::ui::testing::ReleaseKey(VK_SHIFT);
    kv::ui::testing::PumpMessages();
    EXPECT_EQ(FocusedControl(), step.to) << step.from << (step.shift ? " shift" : "");
    EXPECT_EQ(CFileInfoView::FocusedId(), step.to);
  }
  EXPECT_EQ(Field(1), "Eine Beschreibung");  // no tab character went in

  // The slash goes into the field as typed text, before any accelerator sees it.
  view->GetField(0)->SetFocus();
  view->GetField(0)->SendMessage(EM_SETSEL, 4, 4);
  MSG msg{};
  msg.hwnd = view->GetField(0)->m_hWnd;
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_OEM_2;
  EXPECT_TRUE(view->PreTranslateMessage(&msg));
  EXPECT_EQ(Field(0), "Lied/");
  msg.hwnd = view->m_hWnd;
  EXPECT_FALSE(view->PreTranslateMessage(&msg));

  const HWND frame = parent->m_hWnd;
  kv::ui::testing::TypeKey(VK_ESCAPE);
  kv::ui::testing::PumpMessages();
  EXPECT_FALSE(::IsWindow(frame));
  parent = nullptr;
  view = nullptr;
}

TEST_F(FileInfoViewTest, ChangedTextsBecomeOneStepWhenTheFieldLosesTheFocusAndUndoRedoThemExactly) {
  Open();
  Type(0, "Neuer Titel");
  Type(3, "Du");
  EXPECT_EQ(seq->m_title, "Neuer Titel");  // the title's field lost the focus to the composer's
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Datei-Information");
  // Saving takes the composer that is still in its field.
  view->StoreState();
  ASSERT_EQ(History().GetCount(), 2);
  EXPECT_EQ(seq->m_author, "Du");
  EXPECT_EQ(seq->m_bCopyrightFromFile, 1);
  // Nothing changed: no step.
  EXPECT_FALSE(view->CommitTexts());
  view->GetField(1)->SetFocus();
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(History().GetCount(), 2);

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(seq->m_author, "Ich");
  EXPECT_EQ(seq->m_title, "Neuer Titel");
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(kv::fileinfo::ReadTexts(seq), (Texts{"Lied", "Eine Beschreibung", "", "Ich", "", "", "Zeile eins\r\nZeile zwei"}));
  ASSERT_TRUE(History().Redo());
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(seq->m_title, "Neuer Titel");
  EXPECT_EQ(seq->m_author, "Du");
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(FileInfoViewTest, TheJapaneseModeWarnsOnceAboutAStoredCopyright) {
  struct Case {
    const char* name;
    int language;
    const char* copyright;
    std::vector<int> edits;  // fields typed into, in order
    int warnings;
  };
  const Case cases[] = {
      {"japanese, first title edit", kv::app::kJapanese, "(c) Jemand", {0, 0, 1}, 1},
      {"japanese, instructions and keywords", kv::app::kJapanese, "(c) Jemand", {2, 5, 2}, 0},
      {"japanese, keywords then comment", kv::app::kJapanese, "(c) Jemand", {5, 6}, 1},
      {"japanese, empty copyright", kv::app::kJapanese, "", {4, 0}, 0},
      {"german", kv::app::kGerman, "(c) Jemand", {0, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv::app::Settings().language = c.language;
    seq->m_copyright = c.copyright;
    Open();
    EXPECT_EQ(view->IsWarningArmed(), c.language == kv::app::kJapanese);
    boxes.shown.clear();
    for (int id : c.edits) Type(id, "x");
    ASSERT_EQ(static_cast<int>(boxes.shown.size()), c.warnings);
    if (c.warnings > 0) {
      EXPECT_EQ(boxes.shown[0].rfind("ZARVO Start|Das Ändern oder Kopieren", 0), 0u) << boxes.shown[0];
    }
    parent->DestroyWindow();
    view = nullptr;
    parent = nullptr;
  }
  // The copyright typed into the field is not stored yet, so it does not count: the check was used.
  kv::app::Settings().language = kv::app::kJapanese;
  seq->m_copyright = "";
  Open();
  boxes.shown.clear();
  Type(4, "(c) Neu");
  EXPECT_FALSE(view->IsWarningArmed());
  Type(0, "y");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FileInfoViewTest, ClosingTheViewAloneClearsTheOpenFlagAndClosingWithTheProjectKeepsIt) {
  for (const BOOL withProject : {FALSE, TRUE}) {
    seq->m_bCopyrightFromFile = 1;
    Open();
    view->GetField(2)->SetWindowText("Forte");
    g_bClosingDocumentViews = withProject;
    parent->DestroyWindow();
    g_bClosingDocumentViews = FALSE;
    view = nullptr;
    parent = nullptr;
    EXPECT_EQ(seq->m_bCopyrightFromFile, withProject ? 1 : 0) << withProject;
    // The texts still in the fields reach the sequence as a step.
    EXPECT_EQ(seq->m_instructions, "Forte");
    seq->m_instructions = "";
  }
}

std::string Tool(const std::vector<std::string>& args) {
  std::string out;
  kvtest::RunTool(args, "", "", &out);
  return out;
}

int PdfPages(const std::string& pdf) {
  const std::string info = Tool({"pdfinfo", pdf});
  int pages = 0;
  const auto at = info.find("Pages:");
  if (at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
  return pages;
}

TEST_F(FileInfoViewTest, ALongCommentPrintsOnPagesWithTheirHeadersAndTheLabelledLinesOnlyOnPageOne) {
  pdfDir = fs::temp_directory_path() / ("kvfileinfo" + std::to_string(::getpid()));
  fs::create_directories(pdfDir);
  kv::ui::SetPdfFolder(pdfDir.string());
  doc->SetTitle("Demo");
  seq->m_title = "untitled";
  seq->m_keywords = "Walzer";
  std::string comment;
  for (int i = 0; i < 900; ++i) comment += "Wort" + std::to_string(i) + " ";
  seq->m_description = comment.c_str();
  Open();
  view->SendMessage(WM_COMMAND, CFileInfoView::kPrint, 0);
  const std::string pdf = kv::ui::LastPrintedFile();
  ASSERT_FALSE(pdf.empty());
  const int pages = PdfPages(pdf);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(view->GetLastPage(), pages);
  for (int page = 1; page <= pages; ++page) {
    const std::string text = Tool({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
    EXPECT_NE(text.find("Hinweise :: Demo :: Seite " + std::to_string(page)), std::string::npos) << text;
    EXPECT_EQ(text.find("Schlüsselwörter:") != std::string::npos, page == 1) << page;
    EXPECT_EQ(text.find("Walzer") != std::string::npos, page == 1) << page;
  }
  const std::string all = Tool({"pdftotext", pdf, "-"});
  EXPECT_NE(all.find("Wort0 "), std::string::npos);
  EXPECT_NE(all.find("Wort899"), std::string::npos);

  // A short comment: one page.
  seq->m_description = "kurz";
  view->FillFields();
  view->SendMessage(WM_COMMAND, CFileInfoView::kPrint, 0);
  EXPECT_EQ(PdfPages(kv::ui::LastPrintedFile()), 1);
  EXPECT_EQ(view->GetLastPage(), 1);
}

// Each character is 10 pixels wide (a UTF-8 character counts once).
int Width(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return 10 * n;
}

std::vector<std::string> Lines(const std::string& text, int limit, bool japanese) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto line = kv::fileinfo::NextCommentLine(text, pos, limit, Width, japanese);
    out.push_back(text.substr(line.begin, line.end - line.begin) + (line.paragraph ? "|" : ""));
    EXPECT_GT(line.next, pos);
    if (line.next <= pos) break;
    pos = line.next;
  }
  return out;
}

TEST(FileInfoCommentLines, WordsFitTheLineBreaksEndParagraphsAndMarksStayInPlace) {
  struct Case {
    const char* text;
    int limit;
    bool japanese;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"eins zwei drei", 100, false, {"eins zwei", "drei"}},
      {"   eins   zwei", 100, false, {"eins", "zwei"}},
      {"Donaudampfschiff ab", 100, false, {"Donaudampfschiff", "ab"}},
      {"a\r\nb", 100, false, {"a|", "b"}},
      {"a\r\n\r\nb c", 100, false, {"a|", "|", "b c"}},
      {"12345678 9", 100, false, {"12345678", "9"}},  // 10 characters would reach the limit
      {"あいうえおかきくけこ", 50, true, {"あいうえ", "おかきく", "けこ"}},
      {"あいう。えお", 40, true, {"あい", "う。え", "お"}},
      {"あい「うえお", 40, true, {"あい", "「うえ", "お"}},
      {"ab cdefg", 60, true, {"ab", "cdefg"}},
      {"あ\r\nい", 50, true, {"あ|", "い"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.limit, c.japanese), c.lines) << c.text;
}

}  // namespace

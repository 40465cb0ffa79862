// Printing: printer DCs at 300 dpi, PDF files with their text, the view's page loop, and files
// that are complete or not there at all.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/afxprint.h"
#include "platform/ui/app.h"
#include "platform/ui/capture.h"
#include "platform/ui/resource.h"
#include "platform/ui/docview.h"
#include "ui_test_util.h"

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

constexpr UINT kPrintCmd = ID_FILE_PRINT_DIRECT;

class PrintDoc : public CDocument {};

// Two pages: "Seite 1" an inch below the top of the first, "Druckprobe äöü" on the second.
class PrintView : public CView {
 public:
  std::vector<std::string> calls;
  void OnDraw(CDC*) override {}
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    info->SetMaxPage(2);
    calls.push_back("prepare");
    return DoPreparePrinting(info);
  }
  void OnBeginPrinting(CDC* dc, CPrintInfo*) override {
    calls.push_back("begin " + std::to_string(dc->GetDeviceCaps(LOGPIXELSY)));
    font.CreateFontA(-MulDiv(12, dc->GetDeviceCaps(LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  }
  void OnPrint(CDC* dc, CPrintInfo* info) override {
    calls.push_back("page " + std::to_string(info->m_nCurPage));
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->TextOut(300, 300, info->m_nCurPage == 1 ? "Seite 1" : "Druckprobe äöü");
    dc->SelectObject(old);
    CRect box(300, 600, 900, 700);
    dc->FillSolidRect(&box, RGB(0, 0, 255));
  }
  void OnEndPrinting(CDC*, CPrintInfo*) override {
    calls.push_back("end");
    font.DeleteObject();
  }
  CFont font;

 protected:
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PrintView, CView)
ON_COMMAND(kPrintCmd, OnFilePrint)
END_MESSAGE_MAP()

std::string Tool(const std::vector<std::string>& args) {
  std::string out;
  RunTool(args, "", "", &out);
  return out;
}

class PrintTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (XvfbServer::FindProgram("pdftotext").empty() || XvfbServer::FindProgram("pdfinfo").empty())
      GTEST_SKIP() << "poppler-utils are not installed";
    dir = fs::temp_directory_path() / ("kvui_print_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    kv::ui::SetPdfFolder(dir.string());
  }
  void TearDown() override {
    kv::ui::SetPdfFolder("");
    fs::remove_all(dir);
    UiTest::TearDown();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

}  // namespace

TEST_F(PrintTest, ViewPrintsTwoA4PagesWhoseTextPdfToolsReadBack) {
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "Druck", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  PrintDoc doc;
  doc.SetTitle("Probe");
  auto* view = new PrintView;
  doc.AddView(view);
  ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), frame, AFX_IDW_PANE_FIRST));
  frame->SetActiveView(view);
  frame->SendMessage(WM_COMMAND, kPrintCmd, 0);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"prepare", "begin 300", "page 1", "page 2", "end"}));
  ASSERT_EQ(Files(), (std::vector<std::string>{"Probe.pdf"}));
  std::string pdf = (dir / "Probe.pdf").string();
  EXPECT_EQ(kv::ui::LastPrintedFile(), pdf);

  std::string info = Tool({"pdfinfo", pdf});
  int pages = 0;
  auto pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  std::sscanf(info.c_str() + pagesAt, "Pages: %d", &pages);
  EXPECT_EQ(pages, 2);
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  std::string text = Tool({"pdftotext", "-layout", pdf, "-"});
  EXPECT_NE(text.find("Seite 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Druckprobe äöü"), std::string::npos) << text;
  // y = 300 at 300 dpi is one inch (72 points) below the top of the page.
  std::string bbox = Tool({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"});
  auto at = bbox.find(">Seite<");
  ASSERT_NE(at, std::string::npos) << bbox;
  auto line = bbox.rfind("<word", at);
  double xMin = 0, yMin = 0;
  ASSERT_EQ(std::sscanf(bbox.c_str() + line, "<word xMin=\"%lf\" yMin=\"%lf\"", &xMin, &yMin), 2) << bbox.substr(line, 80);
  EXPECT_NEAR(yMin, 72.0, 3.0);
  EXPECT_NEAR(xMin, 72.0, 3.0);
  // The drawing around the text is there too: the blue box at 1 to 3 inches across, 2 down.
  std::string ppm = Tool({"pdftoppm", "-r", "30", "-f", "1", "-l", "1", pdf});
  int w = 0, h = 0, maxval = 0, consumed = 0;
  ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed), 3);
  size_t pixels = static_cast<size_t>(consumed) + 1;
  auto px = [&](int x, int y) {
    size_t at = pixels + (static_cast<size_t>(y) * w + x) * 3;
    return at + 2 < ppm.size() ? RGB(static_cast<BYTE>(ppm[at]), static_cast<BYTE>(ppm[at + 1]), static_cast<BYTE>(ppm[at + 2])) : CLR_INVALID;
  };
  // (Scaling down may round a channel by one.)
  COLORREF box = px(60, 65), below = px(60, 80);
  EXPECT_TRUE(GetRValue(box) < 8 && GetGValue(box) < 8 && GetBValue(box) > 247) << std::hex << box;
  EXPECT_TRUE(GetRValue(below) > 247 && GetGValue(below) > 247 && GetBValue(below) > 247) << std::hex << below;
  frame->DestroyWindow();
}

TEST_F(PrintTest, PrinterDcIsA4At300DpiAndUnknownPrintersHaveNone) {
  CDC dc;
  CWinApp app("Druck");
  ASSERT_TRUE(app.CreatePrinterDC(dc));
  EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
  EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 300);
  EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 2480);
  EXPECT_EQ(dc.GetDeviceCaps(VERTRES), 3508);
  EXPECT_EQ(dc.GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(CreateDCA("WINSPOOL", "Anderer Drucker", nullptr, nullptr), nullptr);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  ReleaseDC(nullptr, screen);
}

TEST_F(PrintTest, UnfinishedOrFailedDocumentsLeaveNoFile) {
  // Aborted: nothing remains.
  HDC dc = CreateDCA("WINSPOOL", nullptr, nullptr, nullptr);
  ASSERT_TRUE(dc);
  DOCINFOA di{sizeof di, "Abbruch", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dc, &di), 0);
  EXPECT_EQ(StartDocA(dc, &di), SP_ERROR) << "one document at a time";
  StartPage(dc);
  TextOutA(dc, 100, 100, "weg", 3);
  EndPage(dc);
  EXPECT_EQ(Files().size(), 1u);  // only the temporary file while it is written
  EXPECT_NE(Files()[0].find(".part"), std::string::npos);
  EXPECT_EQ(AbortDoc(dc), 1);
  EXPECT_TRUE(Files().empty());

  // A second document of the same name gets a name of its own; a document name is no path.
  for (const char* name : {"Noten", "Noten", "../Noten"}) {
    DOCINFOA d2{sizeof d2, name, nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &d2), 0);
    StartPage(dc);
    EndPage(dc);
    EXPECT_EQ(EndDoc(dc), 1);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{".._Noten.pdf", "Noten (2).pdf", "Noten.pdf"}));

  // A folder that cannot be written: StartDoc fails and leaves nothing.
  fs::path locked = dir / "gesperrt";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  if (::access(locked.c_str(), W_OK) != 0) {
    std::string target = (locked / "x.pdf").string();
    DOCINFOA d3{sizeof d3, "x", target.c_str(), nullptr, 0};
    EXPECT_EQ(StartDocA(dc, &d3), SP_ERROR);
    EXPECT_TRUE(fs::is_empty(locked));
  }
  ::chmod(locked.c_str(), 0700);
  DeleteDC(dc);
}

TEST_F(PrintTest, PreviewShowsThePagesInPlaceOfTheViewUntilClosed) {
  kv::ui::DialogTemplate bar;
  bar.style = WS_CHILD | DS_SETFONT;
  bar.cx = 300, bar.cy = 20;
  auto button = [](UINT id, const char* text, int x) {
    kv::ui::DialogItemTemplate it;
    it.id = id, it.className = "BUTTON", it.text = text, it.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
    it.x = x, it.y = 2, it.cx = 50, it.cy = 14;
    return it;
  };
  bar.items = {button(AFX_ID_PREVIEW_PRINT, "Drucken...", 2), button(AFX_ID_PREVIEW_NEXT, "Nächste", 56), button(AFX_ID_PREVIEW_PREV, "Vorige", 110),
               button(AFX_ID_PREVIEW_CLOSE, "Schließen", 164)};
  kv::ui::RegisterDialogTemplate(nullptr, 505, bar);
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "Vorschau", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 500)));
  PrintDoc doc;
  auto* view = new PrintView;
  doc.AddView(view);
  ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), frame, AFX_IDW_PANE_FIRST));
  frame->SetActiveView(view);
  ASSERT_TRUE(view->DoPrintPreview(505, view, RUNTIME_CLASS(CPreviewView), new CPrintPreviewState));
  auto* preview = dynamic_cast<CPreviewView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_TRUE(preview);
  EXPECT_FALSE(view->IsWindowVisible());
  CWnd* barWnd = frame->GetDlgItem(AFX_IDW_PREVIEW_BAR);
  ASSERT_TRUE(barWnd);
  preview->UpdateWindow();
  // The blue box of the page, scaled onto the screen.
  CRect page = preview->PageRect();
  CPoint box(page.left + page.Width() * 600 / 2480, page.top + page.Height() * 650 / 3508);
  COLORREF px = kv::ui::GetWindowPixel(*preview, box.x, box.y);
  EXPECT_GT(GetBValue(px), 150) << std::hex << px;
  EXPECT_LT(GetRValue(px), 100) << std::hex << px;
  EXPECT_EQ(preview->GetCurrentPage(), 1u);
  ClickControl(*barWnd, AFX_ID_PREVIEW_NEXT);
  Pump();
  EXPECT_EQ(preview->GetCurrentPage(), 2u);
  ClickControl(*barWnd, AFX_ID_PREVIEW_NEXT);  // there is no third page
  Pump();
  EXPECT_EQ(preview->GetCurrentPage(), 2u);
  EXPECT_TRUE(Files().empty()) << "a preview writes no file";
  ClickControl(*barWnd, AFX_ID_PREVIEW_CLOSE);
  Pump();
  EXPECT_EQ(frame->GetDlgItem(AFX_IDW_PANE_FIRST), view);
  EXPECT_TRUE(view->IsWindowVisible());
  EXPECT_EQ(frame->GetDlgItem(AFX_IDW_PREVIEW_BAR), nullptr);
  EXPECT_EQ(view->calls.back(), "end");
  frame->DestroyWindow();
}

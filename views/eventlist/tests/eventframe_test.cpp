#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stream.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/gdiapi.h"
#include "view_fixture.h"
#include "views/eventlist/eventframe.h"
#include "views/eventlist/eventview.h"
#include "views/eventlist/eventlistviews.h"

namespace {

class EventFrameTest : public kvtest::ViewTest {
 protected:
  CEventViewMDIFrame* OpenList() {
    CBaseAppView* opened = GetEventViewFactory().CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return dynamic_cast<CEventViewMDIFrame*>(opened);
  }
};

TEST_F(EventFrameTest, TheFrameHoldsToolBarHeaderAndViewAndItsKeysComeFirst) {
  doc_->AddTracks(2);
  CStream* clip = CStream::Create(doc_->m_seq->GetTrack(1), 1, CStream::kClipStream);
  clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(100000)));
  for (int kind : {0x90, 0xB0}) {
    CEvent event(kind);
    clip->InsertEventAt(clip->GetEventCount(), &event);
  }
  CEventViewMDIFrame* frame = OpenList();
  ASSERT_NE(frame, nullptr);
  CEventView* view = frame->GetEventView();
  ASSERT_NE(view, nullptr);
  CWnd* header = frame->GetDlgItem(kEventListHeaderId);
  ASSERT_NE(header, nullptr);
  // The header's band lies between the tool bar and the list.
  RECT headerRect{};
  RECT listRect{};
  header->GetWindowRect(&headerRect);
  view->GetWindowRect(&listRect);
  EXPECT_EQ(headerRect.bottom - headerRect.top, view->GetRowHeight() + 2);
  EXPECT_EQ(listRect.top, headerRect.bottom);
  const int dropDown = frame->GetToolBar().CommandToIndex(33217);
  ASSERT_GE(dropDown, 0);
  EXPECT_NE(frame->GetToolBar().GetButtonStyle(dropDown) & TBSTYLE_DROPDOWN, 0u);
  EXPECT_EQ(frame->GetToolBar().CommandToIndex(33427), 15);

  const int shown[] = {1};
  view->SetTracks(shown, 1);
  ASSERT_EQ(view->GetRowCount(), 2);
  CString title;
  frame->GetTitle(title);
  EXPECT_NE(std::string(title.GetString()).find("Event-Liste - Spur 2"), std::string::npos);

  // N toggles the notes through the frame's table before any other accelerator.
  MSG msg{};
  msg.hwnd = view->m_hWnd;
  msg.message = WM_KEYDOWN;
  msg.wParam = 'N';
  EXPECT_TRUE(frame->PreTranslateMessage(&msg));
  Pump();
  EXPECT_FALSE(view->GetCursor().IsKindShown(0x90));
  EXPECT_EQ(view->GetRowCount(), 1);

  // The view data of the frame carry its tracks into another frame.
  CMemFile file;
  ASSERT_TRUE(frame->SaveViewData(&file, TRUE));
  const DWORD size = static_cast<DWORD>(file.GetLength());
  EXPECT_EQ(size, 52u);
  CEventViewMDIFrame* second = OpenList();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, frame);
  file.SeekToBegin();
  ASSERT_TRUE(second->RestoreViewData(&file, nullptr, size, TRUE));
  ASSERT_EQ(second->GetEventView()->GetShownTracks().GetCount(), 1);
  EXPECT_EQ(second->GetEventView()->GetShownTracks().GetKeyAt(0), 1);
  // Each view has its own filter.
  EXPECT_EQ(second->GetEventView()->GetRowCount(), 2);

  // A frame switch keeps the tracks of the list.
  const int both[] = {0, 1};
  second->GetEventView()->SetTracks(both, 2);
  second->OnFloatRequest(CRect(30, 30, 530, 330));
  Pump();
  CEventViewMDIFrame* moved = nullptr;
  for (HWND child = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    auto* candidate = dynamic_cast<CEventViewMDIFrame*>(CWnd::FromHandlePermanent(child));
    if (candidate != nullptr && candidate != frame) moved = candidate;
  }
  ASSERT_NE(moved, nullptr);
  ASSERT_EQ(moved->GetEventView()->GetShownTracks().GetCount(), 2);
  EXPECT_EQ(moved->GetEventView()->GetShownTracks().GetKeyAt(1), 1);
  RECT placed{};
  moved->GetWindowRect(&placed);
  EXPECT_EQ(placed.right - placed.left, 500);
  EXPECT_EQ(placed.bottom - placed.top, 300);

  // Shifting past the last track: +1 from track 1 finds none and falls back to track 0.
  frame->SendMessage(WM_COMMAND, 33315, 0);
  ASSERT_EQ(view->GetShownTracks().GetCount(), 1);
  EXPECT_EQ(view->GetShownTracks().GetKeyAt(0), 0);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The line of the text that holds `what`; empty when none.
std::string LineWith(const std::string& text, const std::string& what) {
  const auto at = text.find(what);
  if (at == std::string::npos) return {};
  const auto begin = text.rfind('\n', at);
  const auto end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

std::string Tool(const std::vector<std::string>& args) {
  std::string out;
  kvtest::RunTool(args, "", "", &out);
  return out;
}

TEST_F(EventFrameTest, PrintingLaysOutPagesAndHeadsEachWithItsNumber) {
  const fs::path dir = root_ / "pdf";
  fs::create_directories(dir);
  kv::ui::SetPdfFolder(dir.string());
  doc_->SetTitle("song");
  doc_->AddTracks(1);
  CStream* clip = CStream::Create(doc_->m_seq->GetTrack(0), 1, CStream::kClipStream);
  clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(1000000)));
  CEventViewMDIFrame* frame = OpenList();
  ASSERT_NE(frame, nullptr);
  CEventView* view = frame->GetEventView();
  const int shown[] = {0};
  view->SetTracks(shown, 1);

  // No rows: printing is disabled.
  struct Probe : CCmdUI {
    void Enable(BOOL on) override { enabled = on; }
    BOOL enabled = -1;
  } probe;
  probe.m_nID = ID_FILE_PRINT;
  view->OnUpdateFilePrint(&probe);
  EXPECT_FALSE(probe.enabled);

  // Rows for two full pages and part of a third of the printer's pages.
  HDC printer = ::CreateDCA(nullptr, kv::ui::kPdfPrinterName, nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  CFont font;
  font.CreateFontA(-::MulDiv(10, ::GetDeviceCaps(printer, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0,
                   FIXED_PITCH | FF_MODERN, 0, "Courier New");
  HGDIOBJ old = ::SelectObject(printer, font.GetSafeHandle());
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(printer, &metrics);
  const int perPage =
      CEventView::RowsPerPage(::GetDeviceCaps(printer, VERTRES), ::GetDeviceCaps(printer, LOGPIXELSY), metrics.tmHeight);
  ::SelectObject(printer, old);
  ::DeleteDC(printer);
  const int rows = 2 * perPage + perPage / 3;
  for (int i = 0; i < rows; ++i) {
    CEvent note(0x90);
    note.SetDataByte(0, 60);
    note.SetXTime(i * 10);
    clip->InsertEventAt(clip->GetEventCount(), &note);
  }
  view->SetTracks(shown, 1);
  ASSERT_EQ(view->GetRowCount(), rows);
  view->OnUpdateFilePrint(&probe);
  EXPECT_TRUE(probe.enabled);

  frame->SetActiveView(view);
  view->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT, 0);
  EXPECT_EQ(view->GetLastPage(), 3);
  const std::string pdf = kv::ui::LastPrintedFile();
  ASSERT_FALSE(pdf.empty());
  const std::string info = Tool({"pdfinfo", pdf});
  int pages = 0;
  const auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  std::sscanf(info.c_str() + at, "Pages: %d", &pages);
  EXPECT_EQ(pages, 3);
  const std::string third = Tool({"pdftotext", "-layout", "-f", "3", "-l", "3", pdf, "-"});
  EXPECT_NE(LineWith(third, "Seite 3").find("\"song\""), std::string::npos) << third;
  EXPECT_EQ(third.find("Seite 2"), std::string::npos);
  EXPECT_NE(third.find("Daten"), std::string::npos) << third;
  const std::string first = Tool({"pdftotext", "-layout", "-f", "1", "-l", "1", pdf, "-"});
  EXPECT_NE(LineWith(first, "Seite 1").find("\"song\""), std::string::npos) << first;
  kv::ui::SetPdfFolder("");
}

}  // namespace

namespace {

TEST_F(EventFrameTest, ThePrintFontDialogKeepsTheFontOnlyOnOk) {
  CEventViewMDIFrame* frame = OpenList();
  ASSERT_NE(frame, nullptr);
  CEventView* view = frame->GetEventView();
  kvtest::ModalScript cancel({[](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  view->SendMessage(WM_COMMAND, 33117, 0);
  EXPECT_EQ(cancel.StepsRun(), 1);
  EXPECT_FALSE(view->IsPrintFontChosen());
  kvtest::ModalScript ok({[](HWND d) { kvtest::ClickControl(d, IDOK); }});
  view->SendMessage(WM_COMMAND, 33117, 0);
  EXPECT_EQ(ok.StepsRun(), 1);
  EXPECT_TRUE(view->IsPrintFontChosen());
  EXPECT_EQ(view->GetPrintPointSize(), 10);
}

}  // namespace

namespace {

TEST_F(EventFrameTest, AListOfNoTracksClosedAndOpenedAgainStaysOpen) {
  CEventViewMDIFrame* first = OpenList();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetEventView()->GetShownTracks().GetCount(), 0);
  first->DestroyWindow();  // saves its record: no tracks
  Pump();
  CEventViewMDIFrame* again = OpenList();
  ASSERT_NE(again, nullptr);
  again->LoadViewDataFromRegistry();
  Pump();
  EXPECT_TRUE(::IsWindow(again->GetSafeHwnd()));
}

}  // namespace

namespace {

// The preview takes the main window's client area with the list's own bar; the list stays in
// its frame and is that frame's view again when the preview closes.
TEST_F(EventFrameTest, ThePreviewPagesThroughTheListInTheMainWindowAndGivesItBack) {
  doc_->SetTitle("song");
  doc_->AddTracks(1);
  CStream* clip = CStream::Create(doc_->m_seq->GetTrack(0), 1, CStream::kClipStream);
  clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(1000000)));
  for (int i = 0; i < 150; ++i) {
    CEvent note(0x90);
    note.SetDataByte(0, 60);
    note.SetXTime(i * 10);
    clip->InsertEventAt(clip->GetEventCount(), &note);
  }
  CEventViewMDIFrame* frame = OpenList();
  ASSERT_NE(frame, nullptr);
  CEventView* view = frame->GetEventView();
  const int shown[] = {0};
  view->SetTracks(shown, 1);
  frame->SetActiveView(view);
  CWnd* client = CWnd::FromHandle(main_->m_hWndMDIClient);

  view->SendMessage(WM_COMMAND, ID_FILE_PRINT_PREVIEW, 0);
  Pump();
  auto* preview = dynamic_cast<CPreviewView*>(main_->GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(client->IsWindowVisible());
  EXPECT_EQ(view->GetParent(), frame) << "the list is back in its frame";
  CWnd* bar = main_->GetDlgItem(AFX_IDW_PREVIEW_BAR);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->GetDlgItem(33117), nullptr) << "the bar chooses the print font";
  kvtest::ClickControl(bar->m_hWnd, AFX_ID_PREVIEW_NEXT);
  Pump();
  EXPECT_EQ(preview->GetCurrentPage(), 2u);
  kvtest::ClickControl(bar->m_hWnd, AFX_ID_PREVIEW_NEXT);
  kvtest::ClickControl(bar->m_hWnd, AFX_ID_PREVIEW_NEXT);
  Pump();
  EXPECT_EQ(preview->GetCurrentPage(), 3u) << "150 rows fill three pages";

  kvtest::ClickControl(bar->m_hWnd, AFX_ID_PREVIEW_CLOSE);
  Pump();
  EXPECT_EQ(main_->GetDlgItem(AFX_IDW_PANE_FIRST), client);
  EXPECT_TRUE(client->IsWindowVisible());
  EXPECT_EQ(main_->GetDlgItem(AFX_IDW_PREVIEW_BAR), nullptr);
  EXPECT_EQ(main_->GetActiveView(), view) << "the main window's view is its active child's again";
  EXPECT_EQ(frame->GetActiveView(), view);
  // The main window keeps no view of its own that could outlive the list.
  frame->DestroyWindow();
  Pump();
  EXPECT_EQ(main_->GetActiveView(), nullptr);
}

}  // namespace

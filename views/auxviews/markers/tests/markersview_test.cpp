// The markers view headless: line texts, enabled commands, the lock toggle and deleting as one
// step each, selections and the now time, and inserting through the dialog or while playing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "app/framework/activeseq.h"
#include "app/framework/baseapp.h"
#include "app/ruler/markerdlg.h"
#include "app/shell/transportflags.h"
#include "app/undo/undoaction.h"
#include "base/ui/uiservices.h"
#include "core/markermap.h"
#include "core/tempomap.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "testing/memcanvas.h"
#include "views/auxviews/markers/markersview.h"
#include "views/auxviews/pictures.h"

namespace {

using V = CMarkersView;

class MarkersViewTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    kvtest::SelectionTest::SetUp();
    SetUserInterfaceThread(TRUE);
    kv::app::InstallUiServices();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    SetActiveSeq(seq);
  }
  void TearDown() override {
    if (view != nullptr) view->DestroyWindow();
    view = nullptr;
    if (parent.m_hWnd != nullptr) parent.DestroyWindow();
    g_bPlaying = FALSE;
    SetActiveSeq(nullptr);
    doc->holder = nullptr;
    holder.reset();
    kvtest::SelectionTest::TearDown();
  }
  CMarkerMap* Map() { return seq->GetMarkerMap(); }
  void Add(LONGLONG uticks, const char* name, int format = kMarkerMusical, int pitch = -1) {
    Marker m;
    m.SetName(name);
    m.pitch = pitch;
    Map()->SetMarkerTime(m, uticks);
    if (format != kMarkerMusical) {
      m.format = format;
      Map()->SetMarkerTime(m, uticks);
    }
    ASSERT_TRUE(Map()->Add(m));
  }
  void Open() {
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Demo", WS_OVERLAPPEDWINDOW, RECT{0, 0, 700, 400}, nullptr, 0));
    view = new CMarkersView;
    view->SetProject(doc.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, &parent, 59648, nullptr));
  }
  void Refill() { view->OnUpdate(nullptr, 1, nullptr); }
  std::string ListText(int index) {
    char text[400] = {};
    const LRESULT length = view->GetList().SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(length, static_cast<LRESULT>(std::strlen(text)));
    EXPECT_EQ(view->GetList().SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0), length);
    return text;
  }
  void Select(std::initializer_list<int> lines, int caret) {
    view->GetList().SetSel(-1, FALSE);
    for (int line : lines) view->GetList().SetSel(line, TRUE);
    view->GetList().SetCaretIndex(caret, FALSE);
    view->OnSelectionChanged();
  }
  std::pair<TIME, TIME> Selected() {
    CXTime start(seq->GetTimeServer()), end(seq->GetTimeServer());
    return {holder->GetSelection()->GetStartTime(start).GetTIME(), holder->GetSelection()->GetEndTime(end).GetTIME()};
  }
  std::vector<int> Formats() {
    std::vector<int> out;
    for (int i = 0; i < Map()->GetCount(); ++i) out.push_back(Map()->GetAt(i).format);
    return out;
  }
  static LONGLONG Ticks(TIME t) { return static_cast<LONGLONG>(t) * kUTicksPerTick; }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  std::unique_ptr<CDocSelection> holder;
  CWnd parent;
  CMarkersView* view = nullptr;
};

TEST(MarkerWholeTick, RoundsHalfUp) {
  EXPECT_EQ(kv::markers::WholeTick(10LL * 65536 + 32768), 11);
  EXPECT_EQ(kv::markers::WholeTick(10LL * 65536 + 32767), 10);
  EXPECT_EQ(kv::markers::WholeTick(0), 0);
}

TEST_F(MarkersViewTest, LineTextsAndTheCommandsOfAnEmptyMap) {
  Open();
  EXPECT_EQ(view->GetList().GetCount(), 0);
  for (UINT id : {V::kDelete, V::kEdit, V::kLock, V::kPrint, V::kPreview}) EXPECT_FALSE(view->IsEnabled(id)) << id;
  EXPECT_TRUE(view->IsEnabled(V::kInsert));
  CString text;
  EXPECT_FALSE(view->GetMarkerLineText(0, text));

  Add(0, "Intro");
  Add(10LL * 65536 + 32768, "Halb", kMarkerMusical, 3);
  Add(Ticks(3840), "Fest", kMarkerSmpte);
  Refill();
  ASSERT_EQ(view->GetList().GetCount(), 3);
  EXPECT_EQ(ListText(0), "U 00:00:00:00 1:01:000 Intro");
  EXPECT_TRUE(view->GetMarkerLineText(0, text));
  EXPECT_STREQ(text.GetString(), "U 00:00:00:00 1:01:000 Intro");
  EXPECT_EQ(ListText(1), "U 00:00:00:00 1:01:011 Halb");  // drawn as tick 11
  EXPECT_EQ(ListText(2), "L 00:00:02:12 2:01:000 Fest");
  EXPECT_EQ(ListText(3), "");
  for (UINT id : {V::kPrint, V::kPreview}) EXPECT_TRUE(view->IsEnabled(id)) << id;
  g_bPlaying = TRUE;
  EXPECT_FALSE(view->IsEnabled(V::kPrint));
  g_bPlaying = FALSE;
}

TEST_F(MarkersViewTest, LockingAMixedSelectionUnlocksAllAsOneStepAndTheLockedOnesKeepTheirSmpteTime) {
  Add(0, "A");
  Add(Ticks(1920), "B", kMarkerSmpte);
  Add(Ticks(3840), "C");
  Open();
  Select({0, 1, 2}, 0);
  EXPECT_EQ(view->GetLockState(), 2);
  EXPECT_TRUE(view->IsEnabled(V::kLock));
  view->OnLock();
  EXPECT_EQ(Formats(), (std::vector<int>{0, 0, 0}));
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Markierung ändern");
  EXPECT_EQ(Map()->GetMarkerTime(Map()->GetAt(1)), Ticks(1920));

  // Unlocked only: all locked; its undo gives back format and time.
  view->OnLock();
  EXPECT_EQ(Formats(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(view->GetLockState(), 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Formats(), (std::vector<int>{0, 0, 0}));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Formats(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(Map()->GetMarkerTime(Map()->GetAt(1)), Ticks(1920));

  // A tempo change: the locked marker keeps its SMPTE time, so its tick moves; hint 2 re-sorts.
  TempoEntry faster;
  faster.tempo = 20000;
  ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, faster));
  view->OnUpdate(nullptr, 2, nullptr);
  EXPECT_EQ(Map()->GetMarkerTime(Map()->GetAt(1)), Ticks(3840));
  EXPECT_EQ(ListText(1).substr(0, 13), "L 00:00:01:06");
}

TEST_F(MarkersViewTest, DeletingThreeMarkersIsOneStepThatUndoBringsBack) {
  Add(0, "A");
  Add(Ticks(1920), "B");
  Add(Ticks(3840), "C");
  Add(Ticks(5760), "D");
  Open();
  view->GetList().SetSel(-1, FALSE);
  for (int line : {0, 2, 3}) view->GetList().SetSel(line, TRUE);
  view->OnDeleteMarkers();
  ASSERT_EQ(Map()->GetCount(), 1);
  EXPECT_STREQ(Map()->GetAt(0).GetName(), "B");
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetAt(0)->GetName(), "Markierung löschen");
  ASSERT_TRUE(History().Undo());
  ASSERT_EQ(Map()->GetCount(), 4);
  EXPECT_STREQ(Map()->GetAt(3).GetName(), "D");
  view->OnUpdate(nullptr, 1, nullptr);
  EXPECT_EQ(view->GetList().GetCount(), 4);
}

TEST_F(MarkersViewTest, SelectingTheLastMarkerReachesTheLastEventAndTheNowTimeStaysWhilePlaying) {
  Add(0, "A");
  Add(Ticks(1920), "B");
  Add(Ticks(3840), "C");
  NoteClip(track, 0, 2 * kvtest::kBar, {0, 5000 - 4 * 960}, 4 * 960);  // the note's end: tick 5000
  Open();
  const TIME last = seq->GetLastTick();
  Select({2}, 2);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{3840, std::max<TIME>(last, 3840)}));
  EXPECT_EQ(seq->GetNow(), 3840);
  Select({0, 1}, 0);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{0, 3840}));
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(doc->sent.back().hint, 12);
  g_bPlaying = TRUE;
  Select({1}, 1);
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{1920, 3840}));
}

TEST_F(MarkersViewTest, TheLastMarkerAloneWithoutLaterEventsSelectsOnlyItself) {
  Add(0, "A");
  Add(Ticks(3840), "C");
  Open();
  Select({1}, 1);
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{3840, 3840}));
}

TEST_F(MarkersViewTest, InsertOpensTheDialogAtTheNowTimeWhenStoppedAndNamesAutomaticallyWhilePlaying) {
  Open();
  seq->SetNow(1920);
  std::string time;
  kvtest::ModalScript cancel({[&](HWND d) {
    char text[64] = {};
    ::GetDlgItemTextA(d, CMarkerDlg::kTimeId, text, sizeof text);
    time = text;
    kvtest::ClickControl(d, IDCANCEL);
  }});
  view->OnInsert();
  EXPECT_EQ(time, "1:03:000");
  EXPECT_EQ(Map()->GetCount(), 0);
  kvtest::ModalScript ok({[&](HWND d) {
    ::SetDlgItemTextA(d, CMarkerDlg::kNameId, "Intro");
    kvtest::ClickControl(d, IDOK);
  }});
  view->OnInsert();
  ASSERT_EQ(Map()->GetCount(), 1);
  EXPECT_STREQ(Map()->GetAt(0).GetName(), "Intro");

  g_bPlaying = TRUE;
  kvtest::ModalScript none({[&](HWND d) { kvtest::ClickControl(d, IDCANCEL); }});
  view->OnInsert();
  EXPECT_EQ(none.StepsRun(), 0);
  ASSERT_EQ(Map()->GetCount(), 2);
  EXPECT_STREQ(Map()->GetAt(1).GetName(), "A1");
  EXPECT_EQ(Map()->GetMarkerTime(Map()->GetAt(1)), Ticks(1920));
}

TEST_F(MarkersViewTest, TheCaretFollowsTheNowTimeAndTwoMarkersAtOneTimeAreBothListed) {
  Add(0, "A");
  Add(Ticks(1920), "B");
  Add(Ticks(1920), "B2");
  Add(Ticks(3840), "C");
  Open();
  ASSERT_EQ(view->GetList().GetCount(), 4);
  EXPECT_EQ(ListText(1).substr(ListText(1).size() - 2), " B");
  EXPECT_EQ(ListText(2).substr(ListText(2).size() - 3), " B2");
  const std::pair<LONG, int> cases[] = {{0, 0}, {1919, 0}, {3000, 2}, {3840, 3}, {100000, 3}};
  for (const auto& [tick, line] : cases) {
    CHintObject hint(13, tick);
    view->OnUpdate(nullptr, 13, &hint);
    EXPECT_EQ(view->GetList().GetCaretIndex(), line) << tick;
  }
}

namespace fs = std::filesystem;

std::string Tool(const std::vector<std::string>& args) {
  std::string out;
  kvtest::RunTool(args, "", "", &out);
  return out;
}

// Answers the font dialog: Cancel, or OK with a size in points.
struct FontAnswer : kv::ui::DialogService {
  std::optional<BOOL> ChooseFont(CHOOSEFONTA& cf) override {
    ++asked;
    flags = cf.Flags;
    if (points == 0) return FALSE;
    cf.iPointSize = points * 10;
    return TRUE;
  }
  int points = 0;
  int asked = 0;
  DWORD flags = 0;
};

class MarkersPrintTest : public MarkersViewTest {
 protected:
  void SetUp() override {
    MarkersViewTest::SetUp();
    dir = fs::temp_directory_path() / ("kvmarkersprint" + std::to_string(::getpid()));
    fs::create_directories(dir);
    kv::ui::SetPdfFolder(dir.string());
    doc->SetTitle("Demo");
  }
  void TearDown() override {
    kv::ui::SetDialogService(nullptr);
    kv::ui::SetPdfFolder("");
    std::error_code ec;
    fs::remove_all(dir, ec);
    MarkersViewTest::TearDown();
  }
  // The lines a page of the PDF printer holds in the 10-point print font.
  static int PageLines() {
    HDC printer = ::CreateDCA(nullptr, kv::ui::kPdfPrinterName, nullptr, nullptr);
    CFont font;
    font.CreateFontA(-::MulDiv(10, ::GetDeviceCaps(printer, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0,
                     FIXED_PITCH | FF_MODERN, 0, "Courier New");
    HGDIOBJ old = ::SelectObject(printer, font.GetSafeHandle());
    SIZE extent{};
    ::GetTextExtentPoint32A(printer, "M", 1, &extent);
    const int lines = CMarkersView::LinesPerPage(::GetDeviceCaps(printer, VERTRES), ::GetDeviceCaps(printer, LOGPIXELSY), extent.cy);
    ::SelectObject(printer, old);
    ::DeleteDC(printer);
    return lines;
  }
  std::string Page(const std::string& pdf, int page) {
    return Tool({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
  }
  static int Pages(const std::string& pdf) {
    const std::string info = Tool({"pdfinfo", pdf});
    int pages = 0;
    const auto at = info.find("Pages:");
    if (at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
    return pages;
  }
  fs::path dir;
};

TEST_F(MarkersPrintTest, EveryPageHasItsHeaderAndHeadingsAndOneMarkerMoreThanAPageHoldsGivesTwoPages) {
  Add(0, "Intro");
  Add(Ticks(3840), "Fest", kMarkerSmpte);
  Open();
  view->SendMessage(WM_COMMAND, V::kPrint, 0);
  std::string pdf = kv::ui::LastPrintedFile();
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(Pages(pdf), 1);
  EXPECT_EQ(view->GetLastPage(), 1);
  const std::string first = Page(pdf, 1);
  EXPECT_NE(first.find("Markierungsansicht -- \"Demo\" -- Seite 1"), std::string::npos) << first;
  for (const char* heading : {"St:Mi:Se:Fr", "Lk", "T:S:T", "Name"}) EXPECT_NE(first.find(heading), std::string::npos) << heading;
  EXPECT_NE(first.find("00:00:00:00"), std::string::npos);
  EXPECT_NE(first.find("1:01:000"), std::string::npos);
  EXPECT_NE(first.find("Intro"), std::string::npos);
  EXPECT_NE(first.find("2:01:000"), std::string::npos);
  EXPECT_NE(first.find("Fest"), std::string::npos);

  // A page's worth of markers and one more.
  const int lines = PageLines();
  ASSERT_GT(lines, 10);
  for (int i = 2; i <= lines; ++i) Add(Ticks(3840 + 10 * i), ("M" + std::to_string(i)).c_str());
  Refill();
  ASSERT_EQ(view->GetList().GetCount(), lines + 1);
  view->SendMessage(WM_COMMAND, V::kPrint, 0);
  pdf = kv::ui::LastPrintedFile();
  EXPECT_EQ(Pages(pdf), 2);
  EXPECT_EQ(view->GetLastPage(), 2);
  const std::string second = Page(pdf, 2);
  EXPECT_NE(second.find("Markierungsansicht -- \"Demo\" -- Seite 2"), std::string::npos) << second;
  EXPECT_NE(second.find("St:Mi:Se:Fr"), std::string::npos);
  // The last marker alone stands on page 2.
  const std::string last = "M" + std::to_string(lines);
  EXPECT_NE(second.find(last), std::string::npos) << second;
  EXPECT_EQ(second.find("Intro"), std::string::npos);
  EXPECT_EQ(Page(pdf, 1).find(last), std::string::npos);
}

TEST_F(MarkersPrintTest, ThePrintFontDialogKeepsItsSizeOnlyOnOk) {
  CWinApp app;
  FontAnswer answer;
  kv::ui::SetDialogService(&answer);
  Add(0, "Intro");
  Open();
  EXPECT_TRUE(view->IsEnabled(V::kPrintFont));
  view->SendMessage(WM_COMMAND, V::kPrintFont, 0);
  ASSERT_EQ(answer.asked, 1);
  EXPECT_EQ(answer.flags & 0x4000u, 0x4000u);  // fixed pitch only
  EXPECT_EQ(view->GetPrintPointSize(), 10);
  EXPECT_STREQ(view->GetPrintLogFont().lfFaceName, "Courier New");
  answer.points = 14;
  view->SendMessage(WM_COMMAND, V::kPrintFont, 0);
  EXPECT_EQ(view->GetPrintPointSize(), 14);
  // The printed page takes the larger font: fewer lines than the 10-point page holds.
  view->SendMessage(WM_COMMAND, V::kPrint, 0);
  EXPECT_NE(Page(kv::ui::LastPrintedFile(), 1).find("Intro"), std::string::npos);
}

}  // namespace

// The size of bitmap resource `id`, or 0 x 0 (shared with the meter/key view's tests).
SIZE BitmapSize(UINT id) {
  HBITMAP bitmap = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(id));
  BITMAP info{};
  if (bitmap != nullptr) ::GetObjectA(bitmap, sizeof info, &info);
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  return SIZE{info.bmWidth, info.bmHeight};
}

namespace {

TEST_F(MarkersViewTest, ALockedLineShowsTheLockBitmapOverItsBackgroundAndTheToolBarHasOnePictureAButton) {
  CreateAppFonts(8, 0, 600);
  Add(0, "Frei");
  Add(Ticks(1920), "Fest", kMarkerSmpte);
  Open();
  const kv::auxviews::Picture& lock = kv::markers::LockPicture();
  const int lw = static_cast<int>(lock.front().size()), lh = static_cast<int>(lock.size());
  EXPECT_EQ(BitmapSize(kv::markers::kLockBitmap).cx, lw);
  EXPECT_EQ(BitmapSize(kv::markers::kLockBitmap).cy, lh);
  EXPECT_EQ(BitmapSize(kMarkersBitmap).cx, 4 * 16);
  EXPECT_EQ(BitmapSize(kMarkersBitmap).cy, 15);

  const int w = g_nAvgCharWidth, h = std::max(g_nLineHeight, lh + 2);
  for (const bool selected : {false, true}) {
    for (int line = 0; line < 2; ++line) {
      kvtest::Canvas canvas(80 * w, h);
      DRAWITEMSTRUCT item{};
      item.CtlType = ODT_LISTBOX;
      item.CtlID = CAuxListBox::kId;
      item.itemID = static_cast<UINT>(line);
      item.itemState = selected ? ODS_SELECTED : 0;
      item.hDC = canvas.dc.GetSafeHdc();
      item.rcItem = RECT{0, 0, 80 * w, h};
      view->GetList().DrawItem(&item);
      const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
      const int x0 = 14 * w, y0 = (h - lh) / 2;
      int differing = 0;
      for (int y = 0; y < lh; ++y) {
        for (int x = 0; x < lw; ++x) {
          const char letter = lock[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
          const COLORREF expected = line == 1 && letter != '.' ? kv::auxviews::PictureColour(letter) : back;
          differing += canvas.At(x0 + x, y0 + y) != expected ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0) << "line " << line << (selected ? " selected" : "");
    }
  }
}

}  // namespace

// The lyrics view headless: commit after the pause, typing during playback kept, hints, track
// stepping, fonts from the settings and the view data.
#include "views/auxviews/lyrics/lyricsview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/selection/tests/selection_fixture.h"
#include "base/ui/uiservices.h"
#include "core/transport_services.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "platform/ui/mdi.h"
#include "views/auxviews/lyrics/hyphenator.h"
#include "views/auxviews/lyrics/lyricsframe.h"
#include "edit/dialogs/trackdlgs.h"
#include "ui_test_util.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/gdiapi.h"

namespace {

class FakeTransport final : public kv::midi::ITransportServices {
 public:
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return seq; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  bool running = false;
  CSeq* seq = nullptr;
};

CSeq*& FirstSeq() {
  static CSeq* seq = nullptr;
  return seq;
}

class LyricsViewTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("lyricsview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    kv::SetConfigRootForTesting(root.string());
    kv::registry::ReloadForTesting();
    kvtest::SelectionTest::SetUp();
    kv::app::InstallUiServices();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    NoteClip(track, 0, kvtest::kBar, {0, 480, 960});
    FirstSeq() = seq;
    CLyricsView::FirstTrackSource() = [](CLyricsView*) { return FirstSeq()->GetTrack(0); };
  }
  void TearDown() override {
    if (view != nullptr) view->DestroyWindow();  // the view deletes itself
    view = nullptr;
    if (parent.m_hWnd != nullptr) parent.DestroyWindow();
    CLyricsView::FirstTrackSource() = nullptr;
    kv::midi::SetTransportServices(nullptr);
    doc->holder = nullptr;
    holder.reset();
    kvtest::SelectionTest::TearDown();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
    std::filesystem::remove_all(root);
  }
  void Open() {
    view = new CLyricsView;
    doc->AddView(view);
    const RECT r{0, 0, 400, 300};
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, r, &parent, 59648, nullptr));
  }
  void CreateParent() {
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Demo", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 400}, nullptr, 0));
  }
  std::string EditText() {
    CString text;
    view->GetEdit().GetWindowText(text);
    return text.GetString();
  }
  void Type(const char* text) {
    view->GetEdit().SetWindowText(text);
    view->SendMessage(WM_COMMAND, MAKEWPARAM(CLyricsView::kEditId, EN_CHANGE),
                      reinterpret_cast<LPARAM>(view->GetEdit().m_hWnd));
  }
  std::vector<std::string> Lyrics() {
    std::vector<std::string> out;
    CTrack* t = seq->GetTrack(0);
    for (int s = 0; s < t->GetStreams()->GetCount(); ++s) {
      CStream* stream = t->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent e = stream->GetEventCopy(i);
        if (e.GetKind() == CEvent::kLyric) out.emplace_back(e.GetText());
      }
    }
    return out;
  }
  void Hint(int hint, kv::hint::Payload payload) {
    CHintObject object(hint, std::move(payload));
    view->OnUpdate(nullptr, hint, &object);
  }

  std::filesystem::path root;
  std::unique_ptr<CDocSelection> holder;
  CWnd parent;
  CLyricsView* view = nullptr;
};

TEST_F(LyricsViewTest, TypedTextIsCommittedAtTheTimerTickAndKeptWhilePlaying) {
  CreateParent();
  Open();
  EXPECT_EQ(view->GetTrackId(), 0);
  EXPECT_EQ(view->GetUpdateDelay(), 1000);
  Type("Hal-lo Welt");
  EXPECT_TRUE(Lyrics().empty());  // not before the pause
  EXPECT_TRUE(view->IsCommitPending());
  view->SendMessage(WM_TIMER, CLyricsView::kUpdateTimer, 0);
  EXPECT_EQ(Lyrics(), (std::vector<std::string>{"Hal-", "lo", "Welt"}));
  EXPECT_EQ(EditText(), "Hal-lo Welt");
  // The rebuilt text is no typing of its own: no second step follows.
  EXPECT_FALSE(view->IsCommitPending());
  view->SendMessage(WM_TIMER, CLyricsView::kUpdateTimer, 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);

  FakeTransport transport;
  transport.seq = seq;
  transport.running = true;
  kv::midi::SetTransportServices(&transport);
  Type("eins zwei drei");
  Hint(6, LONG{0});  // a rebuild does not throw the typing away
  view->SendMessage(WM_TIMER, CLyricsView::kUpdateTimer, 0);
  EXPECT_EQ(EditText(), "eins zwei drei");
  EXPECT_EQ(Lyrics(), (std::vector<std::string>{"Hal-", "lo", "Welt"}));
  transport.running = false;
  view->SendMessage(WM_TIMER, CLyricsView::kUpdateTimer, 0);
  EXPECT_EQ(Lyrics(), (std::vector<std::string>{"eins", "zwei", "drei"}));
  EXPECT_FALSE(view->IsCommitPending());
}

TEST_F(LyricsViewTest, SyllablesFollowTheNowTimeAndTabTypesASpace) {
  CreateParent();
  Open();
  Type("Hal-lo Welt");
  view->SendMessage(WM_TIMER, CLyricsView::kUpdateTimer, 0);
  Hint(13, LONG{500});
  int from = 0, to = 0;
  view->GetEdit().GetSel(from, to);
  EXPECT_EQ(std::make_pair(from, to), std::make_pair(4, 6));
  Hint(13, LONG{2000});
  view->GetEdit().GetSel(from, to);
  EXPECT_EQ(std::make_pair(from, to), std::make_pair(7, 11));

  view->GetEdit().SetSel(11, 11);
  view->GetEdit().SendMessage(WM_CHAR, '\t', 0);
  EXPECT_EQ(EditText(), "Hal-lo Welt ");
}

TEST_F(LyricsViewTest, TrennenHyphenatesTheSelectionAndAppliesIt) {
  CreateParent();
  Open();
  ASSERT_NE(view->GetDlgItem(CLyricsView::kHyphenateId), nullptr);  // the dictionary is there
  Type("Hallo Silbentrennung");
  view->GetEdit().SetSel(6, 20);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(CLyricsView::kHyphenateId, BN_CLICKED), 0);
  EXPECT_EQ(EditText(), "Hallo Sil-ben-tren-nung");
  EXPECT_EQ(Lyrics(), (std::vector<std::string>{"Hallo", "Sil-", "ben-", "tren-", "nung"}));
  EXPECT_FALSE(view->IsCommitPending());
}

TEST_F(LyricsViewTest, PrintingDropsTheHyphensAndFillsPagesWordByWord) {
  struct Case {
    const char* text;
    const char* printed;
  };
  for (const Case& c : {Case{"Hal-lo Welt", "Hallo Welt"}, Case{"la - la", "la la"}, Case{"En-de-", "Ende"},
                        Case{"a-   b", "ab"}, Case{"", ""}}) {
    EXPECT_EQ(CLyricsView::WithoutHyphens(c.text), c.printed) << c.text;
  }
  const std::filesystem::path pdfs = root / "pdf";
  std::filesystem::create_directories(pdfs);
  kv::ui::SetPdfFolder(pdfs.string());
  CreateParent();
  Open();
  // No text: nothing to print.
  struct Probe : CCmdUI {
    void Enable(BOOL on) override { enabled = on; }
    BOOL enabled = -1;
  } probe;
  probe.m_nID = ID_FILE_PRINT;
  Type("");
  view->OnCmdMsg(ID_FILE_PRINT, CN_UPDATE_COMMAND_UI, &probe, nullptr);
  EXPECT_FALSE(probe.enabled);
  // Printed all the same (the print steps run on a printer of the test's own), an empty text is
  // one page with its header.
  {
    const std::string empty = (pdfs / "empty.pdf").string();
    HDC dc = ::CreateDCA("WINSPOOL", kv::ui::kPdfPrinterName, empty.c_str(), nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA doc{sizeof doc, "Leer", empty.c_str(), nullptr, 0};
    ASSERT_GT(::StartDocA(dc, &doc), 0);
    CDC* cdc = CDC::FromHandle(dc);
    CPrintInfo info;
    view->OnBeginPrinting(cdc, &info);
    int pages = 0;
    for (info.m_nCurPage = 1; info.m_nCurPage < 5; ++info.m_nCurPage) {
      view->OnPrepareDC(cdc, &info);
      if (!info.m_bContinuePrinting) break;
      ::StartPage(dc);
      view->OnPrint(cdc, &info);
      ::EndPage(dc);
      ++pages;
    }
    view->OnEndPrinting(cdc, &info);
    ASSERT_GT(::EndDoc(dc), 0);
    ::DeleteDC(dc);
    EXPECT_EQ(pages, 1);
    std::string emptyText;
    kvtest::RunTool({"pdftotext", empty, "-"}, "", "", &emptyText);
    EXPECT_NE(emptyText.find("Seite 1"), std::string::npos) << emptyText;
  }
  // A word too wide for a line beside another, yet within the page: as many W as that takes in
  // the print font (font A, Arial of 12 points).
  HDC printer = ::CreateDCA(nullptr, kv::ui::kPdfPrinterName, nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  CFont font;
  font.CreateFontA(-::MulDiv(12, ::GetDeviceCaps(printer, LOGPIXELSY), 72), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = ::SelectObject(printer, font.GetSafeHandle());
  const int m = ::GetDeviceCaps(printer, LOGPIXELSY) / 2;
  std::string wide = "W";
  SIZE extent{};
  for (;;) {
    ::GetTextExtentPoint32A(printer, wide.c_str(), static_cast<int>(wide.size()), &extent);
    if (extent.cx + 2 * m >= ::GetDeviceCaps(printer, HORZRES)) break;
    wide += 'W';
  }
  ASSERT_LT(m + extent.cx, ::GetDeviceCaps(printer, HORZRES));
  ::SelectObject(printer, old);
  ::DeleteDC(printer);
  // Enough lines for more than one page, that word and one hyphenated line.
  std::string text = "Hal-lo Welt\nkurz " + wide + " danach\n";
  for (int i = 0; i < 150; ++i) text += "Zei-le " + std::to_string(i) + "\n";
  view->GetEdit().SetWindowText(text.c_str());
  view->OnCmdMsg(ID_FILE_PRINT, CN_UPDATE_COMMAND_UI, &probe, nullptr);
  EXPECT_TRUE(probe.enabled);
  view->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT, 0);
  const std::string pdf = kv::ui::LastPrintedFile();
  ASSERT_FALSE(pdf.empty());
  std::string info;
  kvtest::RunTool({"pdfinfo", pdf}, "", "", &info);
  int pages = 0;
  const auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  std::sscanf(info.c_str() + at, "Pages: %d", &pages);
  EXPECT_GE(pages, 2);
  EXPECT_EQ(view->GetLastPage(), pages);
  std::string first, last;
  kvtest::RunTool({"pdftotext", "-f", "1", "-l", "1", pdf, "-"}, "", "", &first);
  kvtest::RunTool({"pdftotext", "-f", std::to_string(pages), "-l", std::to_string(pages), pdf, "-"}, "", "", &last);
  EXPECT_NE(first.find("Seite 1"), std::string::npos) << first;
  EXPECT_NE(first.find("Hallo Welt"), std::string::npos) << first;
  EXPECT_EQ(first.find("Hal-lo"), std::string::npos);
  EXPECT_NE(first.find("kurz\n" + wide + "\ndanach\n"), std::string::npos) << "the wide word is not on a line of its own";
  EXPECT_NE(last.find("Seite " + std::to_string(pages)), std::string::npos) << last;
  EXPECT_NE(last.find("Zeile 149"), std::string::npos) << last;
  // Nothing printed twice or left out: each line once across the pages.
  std::string all;
  kvtest::RunTool({"pdftotext", pdf, "-"}, "", "", &all);
  for (int i : {0, 75, 149}) {
    const std::string line = "Zeile " + std::to_string(i) + "\n";
    const auto found = all.find(line);
    EXPECT_NE(found, std::string::npos) << i;
    EXPECT_EQ(all.find(line, found + 1), std::string::npos) << i;
  }
  kv::ui::SetPdfFolder("");
}

TEST_F(LyricsViewTest, WhilePlayingTheSoundingLineStaysInTheMiddleRowAndIsFramed) {
  CreateParent();
  Open();
  std::string text;
  for (int i = 0; i < 60; ++i) text += "zeile" + std::to_string(i) + "\n";
  view->GetEdit().SetWindowText(text.c_str());
  FakeTransport transport;
  transport.seq = seq;
  transport.running = true;
  kv::midi::SetTransportServices(&transport);
  auto lineStart = [&](int line) { return static_cast<int>(view->GetEdit().LineIndex(line)); };
  parent.ShowWindow(SW_SHOW);
  view->GetEdit().SetSel(lineStart(1), lineStart(1) + 3, FALSE);
  view->GetEdit().UpdateWindow();
  kv::ui::testing::PumpMessages();
  const int rows = view->GetEdit().GetVisibleRows();
  ASSERT_GT(rows, 2) << "the rows are measured at a paint while playing";
  EXPECT_FALSE(view->GetEdit().GetFramedLine().IsRectEmpty());
  // Near the top the text starts at its first line; further down the line stands in the middle row.
  view->GetEdit().SetSel(lineStart(2), lineStart(2) + 3, FALSE);
  EXPECT_EQ(view->GetEdit().GetFirstVisibleLine(), 0);
  view->GetEdit().SetSel(lineStart(30), lineStart(30) + 3, FALSE);
  EXPECT_EQ(view->GetEdit().GetSelectionLine(), 30);
  EXPECT_EQ(view->GetEdit().GetFirstVisibleLine(), 30 - rows / 2);
  view->GetEdit().SetSel(lineStart(rows / 2), lineStart(rows / 2), FALSE);
  EXPECT_EQ(view->GetEdit().GetFirstVisibleLine(), 0);
  // Near the end, where the text no longer fills the rows below, it stays.
  view->GetEdit().SetSel(lineStart(58), lineStart(58), FALSE);
  const int before = view->GetEdit().GetFirstVisibleLine();
  view->GetEdit().SetSel(lineStart(59), lineStart(59), FALSE);
  EXPECT_EQ(view->GetEdit().GetFirstVisibleLine(), before);
  EXPECT_GE(before + rows, 60);
}

TEST_F(LyricsViewTest, TheShiftJisBoxShowsOnlyInThatModeAndSwitchesTheTextCharacterSet) {
  CreateParent();
  Open();
  EXPECT_EQ(view->GetDlgItem(CLyricsView::kShiftJisId), nullptr);
  view->DestroyWindow();
  view = nullptr;
  kv::app::Settings().charset = kv::app::kShiftJisCharset;
  SetTextCharset(128);
  Open();
  CWnd* box = view->GetDlgItem(CLyricsView::kShiftJisId);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->SendMessage(BM_GETCHECK, 0, 0), BST_CHECKED);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(CLyricsView::kShiftJisId, BN_CLICKED), reinterpret_cast<LPARAM>(box->m_hWnd));
  EXPECT_EQ(g_textCharset, 0);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(CLyricsView::kShiftJisId, BN_CLICKED), reinterpret_cast<LPARAM>(box->m_hWnd));
  EXPECT_EQ(g_textCharset, 128);
  kv::app::ResetSettings();
}

TEST_F(LyricsViewTest, LosingTheTracksLastClipOrTheTrackClosesTheFrame) {
  CStream* second = NoteClip(track, kvtest::kBar, kvtest::kBar, {0});
  auto* frame = new CFrameWnd;  // deletes itself when it closes
  ASSERT_TRUE(frame->Create(nullptr, "Demo"));
  view = new CLyricsView;
  doc->AddView(view);
  ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, frame, 59648, nullptr));
  const HWND frameWindow = frame->m_hWnd;
  Hint(16, kv::hint::StreamRef{second});  // another clip stays
  Hint(17, LONG{4});                      // another track
  kv::ui::testing::PumpMessages();
  ASSERT_TRUE(::IsWindow(frameWindow));
  Hint(17, LONG{0});
  EXPECT_EQ(view->GetTrack(), nullptr);
  view = nullptr;  // goes with its frame
  for (int i = 0; i < 20 && ::IsWindow(frameWindow); ++i) kv::ui::testing::PumpMessages();
  EXPECT_FALSE(::IsWindow(frameWindow));
}

TEST_F(LyricsViewTest, TrackSteppingMovesBetweenExistingTracksOnly) {
  ASSERT_NE(CTrack::Create(seq, 5, 0), nullptr);
  CreateParent();
  Open();
  view->ShowPreviousTrack();
  EXPECT_EQ(view->GetTrackId(), 0);
  view->ShowNextTrack();
  EXPECT_EQ(view->GetTrackId(), 5);
  view->ShowNextTrack();
  EXPECT_EQ(view->GetTrackId(), 5);
  EXPECT_EQ(seq->GetTrack(1), nullptr);  // no track was made on the way
  view->ShowPreviousTrack();
  EXPECT_EQ(view->GetTrackId(), 0);
}

TEST_F(LyricsViewTest, FontsAndDelayComeFromTheSettingsWithinBounds) {
  {
    CAppRegKey key("Lyrics view", TRUE);
    key.SetString("Font1Name", std::string(300, 'F').c_str());
    key.SetDword("Font2Size", 30);
    key.SetDword("UpdateDelayMS", static_cast<DWORD>(-5));
  }
  CLyricsView fresh;
  EXPECT_EQ(fresh.GetFontRecord(1).face, std::string(32, 'F'));
  EXPECT_EQ(fresh.GetFontRecord(1).size, 12);
  EXPECT_EQ(fresh.GetFontRecord(2).face, "Arial");
  EXPECT_EQ(fresh.GetFontRecord(2).size, 30);
  EXPECT_EQ(fresh.GetUpdateDelay(), 1000);
  EXPECT_EQ(fresh.GetCurrentFont(), 1);
}

TEST_F(LyricsViewTest, ViewDataRoundTripsAndOtherSizesAreRefused) {
  ASSERT_NE(CTrack::Create(seq, 3, 0), nullptr);
  CreateParent();
  Open();
  view->SetTrackId(3);
  view->UseFont(2);
  BYTE placement[44];
  for (int i = 0; i < 44; ++i) placement[i] = static_cast<BYTE>(i);
  CMemFile file;
  ASSERT_TRUE(view->SaveViewData(&file, placement));
  ASSERT_EQ(file.GetLength(), 52u);

  view->SetTrackId(0);
  view->UseFont(1);
  file.SeekToBegin();
  BYTE back[44] = {};
  ASSERT_TRUE(view->RestoreViewData(&file, 52, FALSE, back));
  EXPECT_EQ(view->GetTrackId(), 3);
  EXPECT_EQ(view->GetCurrentFont(), 2);
  EXPECT_EQ(std::memcmp(back, placement, 44), 0);

  file.SeekToBegin();
  EXPECT_FALSE(view->RestoreViewData(&file, 51, FALSE, back));
  EXPECT_FALSE(view->RestoreViewData(&file, 53, FALSE, back));

  // Damaged records of the right size never leave the view without a track or font.
  std::mt19937 random(144);
  for (int round = 0; round < 200; ++round) {
    BYTE data[52];
    for (BYTE& b : data) b = static_cast<BYTE>(random());
    CMemFile damaged;
    damaged.Write(data, 52);
    damaged.SeekToBegin();
    ASSERT_TRUE(view->RestoreViewData(&damaged, 52, round % 2 == 0, back));
    EXPECT_NE(view->GetTrack(), nullptr);
    EXPECT_TRUE(view->GetCurrentFont() == 1 || view->GetCurrentFont() == 2);
  }
}

// The view in its frames on a main MDI window, made through the document's template as the
// program makes them.
class LyricsFrameTest : public LyricsViewTest {
 protected:
  void SetUp() override {
    LyricsViewTest::SetUp();
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    docTemplate = std::make_unique<CBaseDocTemplate>(0, RUNTIME_CLASS(CKorvantaDoc), RUNTIME_CLASS(CLyricsViewMDIFrame),
                                                     RUNTIME_CLASS(CLyricsView));
    docTemplate->AddDocument(doc.get());
    doc->m_bAutoDelete = FALSE;
  }
  void TearDown() override {
    if (main != nullptr && main->GetSafeHwnd() != nullptr) main->DestroyWindow();
    kv::ui::testing::PumpMessages();
    app.m_pMainWnd = nullptr;
    if (docTemplate != nullptr) docTemplate->RemoveDocument(doc.get());
    docTemplate.reset();
    LyricsViewTest::TearDown();
  }
  // The frame of the document's one lyrics view.
  CLyricsViewFrame* Current() {
    for (CView* v : doc->GetViews()) {
      if (auto* frame = dynamic_cast<CLyricsViewFrame*>(v->GetParentFrame())) return frame;
    }
    return nullptr;
  }

  CBaseApp app;
  CMDIFrameWnd* main = nullptr;
  std::unique_ptr<CBaseDocTemplate> docTemplate;
};

// Floated, the view moves into a frame of its own with its track and font, the same title and
// keys; docked, it is an MDI child again showing the same.
TEST_F(LyricsFrameTest, FloatingAndDockingKeepTrackAndFont) {
  CTrack* second = CTrack::Create(seq, 3, 0);
  ASSERT_NE(second, nullptr);
  second->SetName("Stimme");
  auto* frame = dynamic_cast<CLyricsViewMDIFrame*>(GetLyricsViewFactory().CreateView(doc.get(), nullptr));
  ASSERT_NE(frame, nullptr);
  frame->ShowViewFrame(0);
  kv::ui::testing::PumpMessages();
  ASSERT_NE(frame->GetLyricsView(), nullptr);
  frame->GetLyricsView()->SetTrackId(3);
  frame->GetLyricsView()->UseFont(2);
  CString docked;
  frame->GetTitle(docked);
  EXPECT_NE(std::string(docked.GetString()).find(" - Gesangstext - Spur 4 Stimme"), std::string::npos) << docked.GetString();

  frame->SendMessage(WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);  // the system menu's item
  kv::ui::testing::PumpMessages();
  auto* floating = dynamic_cast<CLyricsViewFloatingFrame*>(Current());
  ASSERT_NE(floating, nullptr);
  CLyricsView* view = floating->GetLyricsView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetTrackId(), 3);
  EXPECT_EQ(view->GetCurrentFont(), 2);
  CString title;
  floating->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(docked.GetString()));
  CSet<CTrack*> tracks(16, 0, FALSE);
  ASSERT_TRUE(floating->GetTracks(0, tracks));
  EXPECT_TRUE(tracks.Contains(second));
  // Activated, the floating frame hands the edit the focus.
  ::SetFocus(nullptr);
  view->OnActivateView(TRUE, view, nullptr);
  EXPECT_EQ(::GetFocus(), view->GetEdit().m_hWnd);
  // Ctrl+A, font A, through the floating frame's accelerators.
  MSG key{view->GetEdit().m_hWnd, WM_KEYDOWN, 'A', 0, 0, {}};
  kv::ui::testing::PressKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(floating->PreTranslateMessage(&key));
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(view->GetCurrentFont(), 1);
  view->UseFont(2);
  CMemFile data;
  ASSERT_TRUE(floating->SaveViewData(&data, FALSE));
  EXPECT_EQ(data.GetLength(), 52u);

  floating->SendMessage(WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
  kv::ui::testing::PumpMessages();
  auto* back = dynamic_cast<CLyricsViewMDIFrame*>(Current());
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetLyricsView(), nullptr);
  EXPECT_EQ(back->GetLyricsView()->GetTrackId(), 3);
  EXPECT_EQ(back->GetLyricsView()->GetCurrentFont(), 2);
  back->DestroyWindow();
  kv::ui::testing::PumpMessages();
}

}  // namespace

// The frame's bar holds font A, font B and the track button with its arrow; the frame starts 80
// characters by 27 lines; "/" is typed as itself; Ctrl+F opens the font dialog, whose size the
// current font keeps; the bar shows which font is current.
TEST_F(LyricsFrameTest, TheFramesBarKeysAndFontDialog) {
  auto* frame = dynamic_cast<CLyricsViewMDIFrame*>(GetLyricsViewFactory().CreateView(doc.get(), nullptr));
  ASSERT_NE(frame, nullptr);
  frame->ShowViewFrame(0);
  kv::ui::testing::PumpMessages();
  CLyricsView* view = frame->GetLyricsView();
  ASSERT_NE(view, nullptr);
  CToolBar& bar = frame->GetToolBar();
  ASSERT_NE(bar.GetSafeHwnd(), nullptr);
  EXPECT_EQ(bar.CommandToIndex(33333), 0);
  EXPECT_EQ(bar.CommandToIndex(33331), 1);
  ASSERT_EQ(bar.CommandToIndex(33330), 2);
  EXPECT_NE(bar.GetButtonStyle(2) & TBSTYLE_DROPDOWN, 0u);
  CRect outer;
  frame->GetWindowRect(&outer);
  EXPECT_EQ(outer.Width(), 80 * std::max(1, g_nAvgCharWidth));
  EXPECT_EQ(outer.Height(), 27 * std::max(8, g_nLineHeight));

  view->GetEdit().SetWindowText("");
  MSG slash{view->GetEdit().m_hWnd, WM_KEYDOWN, 0xBF, 0, 0, {}};
  EXPECT_TRUE(frame->PreTranslateMessage(&slash));
  CString text;
  view->GetEdit().GetWindowText(text);
  EXPECT_STREQ(text.GetString(), "/");

  kvtest::ModalScript script({[](HWND d) {
    ::SetDlgItemTextA(d, KV_CF_SIZE, "30");
    kv::ui::testing::TypeKey(VK_RETURN, "");
  }});
  kv::ui::testing::PressKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  MSG ctrlF{view->GetEdit().m_hWnd, WM_KEYDOWN, 'F', 0, 0, {}};
  EXPECT_FALSE(frame->PreTranslateMessage(&ctrlF));  // the key goes on
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(view->GetFontRecord(1).size, 30);
  EXPECT_EQ(LyricsSettings::Read().fonts[0].size, 30);

  // "Spur auswählen" on a track not made yet: it is made and shown.
  const int before = view->GetTrackId();
  kvtest::ModalScript pick({[&](HWND d) {
    ::SendDlgItemMessageA(d, CTrackPickerDlg::kListId, LB_SETCURSEL, static_cast<WPARAM>(before + 1), 0);
    ::SendMessageA(d, WM_COMMAND, IDOK, 0);
  }});
  frame->SendMessage(WM_COMMAND, 33330, 0);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(pick.StepsRun(), 1);
  EXPECT_EQ(view->GetTrackId(), before + 1);
  ASSERT_NE(view->GetTrack(), nullptr);
  EXPECT_EQ(view->GetTrack()->GetId(), before + 1);

  for (auto [id, checked] : {std::pair{33333u, 1}, std::pair{33331u, 0}}) {
    CTestCmdUI probe;
    probe.m_nID = id;
    probe.DoUpdate(view, FALSE);
    EXPECT_EQ(probe.m_nCheck, checked) << id;
  }
  frame->DestroyWindow();
  kv::ui::testing::PumpMessages();
}


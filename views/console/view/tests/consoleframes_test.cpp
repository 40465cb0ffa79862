// The console's two frames over the view framework's fixture: floating a console out of the MDI
// area and docking it back keeps what the user set up (hidden strips, strip kinds shown, meter
// settings, scroll position), the floating frame belongs to the console's factory and docks only
// over a dock host.
#include <ostream>

#include "app/shell/frames.h"
#include "views/console/consoleview.h"
#include "views/console/metermenus.h"
#include "views/console/view/consoleviews.h"
#include "platform/ui/testing.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

// A console over fixed rows: eighteen MIDI tracks and two audio tracks, no aux buses, two mains.
class RowConsole : public CKorvConsoleView {
  DECLARE_DYNCREATE(RowConsole)
 public:
  std::vector<TrackRow> GetTrackRows() override {
    std::vector<TrackRow> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({i, i < 18 ? 0 : -1, ""});
    return rows;
  }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {"Main 1", "Main 2"}; }
  MeterSources GetMeterSources() override { return {}; }
  int GetCurrentTrack() override { return 0; }
  int GetTrackCount() override { return 20; }
  BOOL GetTrackRow(int, TrackRow*, BOOL*) override { return FALSE; }
  BOOL IsTransportPlaying() override { return FALSE; }
  void SetDocumentModified() override {}
};
IMPLEMENT_DYNCREATE(RowConsole, CKorvConsoleView)

// What the user set up in a console, as the view holds it.
struct Layout {
  std::vector<int> hidden;  // indices of the track strips hidden one by one
  BOOL showAudio;
  std::vector<DWORD> meters;
  int horz;
  int vert;
  bool operator==(const Layout&) const = default;
};

void PrintTo(const Layout& l, std::ostream* os) {
  *os << "hidden {";
  for (int i : l.hidden) *os << i << " ";
  *os << "} audio " << l.showAudio << " meters {";
  for (DWORD m : l.meters) *os << m << " ";
  *os << "} scrolled " << l.horz << ", " << l.vert;
}

Layout LayoutOf(CBaseConsoleView* view) {
  Layout layout{};
  auto* console = dynamic_cast<CKorvConsoleView*>(view);
  if (console == nullptr) return layout;
  for (SStripInfo* info : console->GetAllStrips()) {
    if (!info->shown) layout.hidden.push_back(info->strip->GetIndex());
  }
  layout.showAudio = console->m_bShowAudio;
  layout.meters = {console->m_dwShowPlaybackLevels.load(), console->m_dwPlaybackMeterFlags, console->m_dwPlaybackMeterOptions,
                   console->m_dwPlaybackMeterRange,        console->m_dwPlaybackMeterTap,   console->m_dwShowRecordLevels.load(),
                   console->m_dwRecordMeterFlags,          console->m_dwRecordMeterOptions, console->m_dwRecordMeterRange,
                   console->m_dwShowMainLevels.load(),     console->m_dwMainMeterFlags,     console->m_dwMainMeterOptions,
                   console->m_dwMainMeterRange,            console->m_dwMainMeterTap,       console->m_dwPeakOnly.load()};
  layout.horz = console->m_nHorzPos;
  layout.vert = console->m_nVertPos;
  return layout;
}

class ConsoleFramesTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler_);
    doc_->m_bAutoDelete = TRUE;  // the moved console is the document's only view
  }
  void TearDown() override {
    // The console's frames go with the main window, while the document is still there.
    doc_->m_bAutoDelete = FALSE;
    if (main_ != nullptr && main_->GetSafeHwnd() != nullptr) main_->DestroyWindow();
    main_ = nullptr;
    Pump();
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    CConsoleViewMDIFrame::NextFactory() = nullptr;
    ViewTest::TearDown();
  }
  // A console of the test rows in an MDI frame, as the factory's view creation makes it.
  CConsoleViewMDIFrame* OpenConsole() {
    CConsoleViewMDIFrame::NextFactory() = &GetKorvConsoleViewFactory();
    const CRuntimeClass* oldFrame = nullptr;
    const CRuntimeClass* oldView = nullptr;
    template_->ExchangeCreateParams(RUNTIME_CLASS(CConsoleViewMDIFrame), RUNTIME_CLASS(RowConsole), &oldFrame, &oldView);
    CFrameWnd* frame = template_->CreateNewFrame(doc_, nullptr);
    if (frame != nullptr) template_->InitialUpdateFrame(frame, doc_, TRUE);
    template_->ExchangeCreateParams(oldFrame, oldView, nullptr, nullptr);
    Pump();
    return dynamic_cast<CConsoleViewMDIFrame*>(frame);
  }
  static RECT WindowRect(CWnd* w) {
    RECT r{};
    w->GetWindowRect(&r);
    return r;
  }
  // The frames of the console kinds now open: MDI children, then floating frames.
  std::pair<int, int> FrameCounts() {
    int mdi = 0;
    for (HWND child = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
      mdi += dynamic_cast<CConsoleViewMDIFrame*>(CWnd::FromHandlePermanent(child)) != nullptr ? 1 : 0;
    int floating = 0;
    for (int i = 0; i < g_appViews.GetCount(); ++i) {
      auto* frame = dynamic_cast<CConsoleViewFloatingFrame*>(g_appViews.GetAt(i));
      floating += frame != nullptr && frame->GetSafeHwnd() != nullptr ? 1 : 0;
    }
    return {mdi, floating};
  }

  CScheduleThread scheduler_;
};

TEST_F(ConsoleFramesTest, FloatingAndDockingKeepHiddenStripsKindsMeterSettingsAndScrollPosition) {
  CConsoleViewMDIFrame* docked = OpenConsole();
  ASSERT_NE(docked, nullptr);
  auto* console = dynamic_cast<RowConsole*>(FindConsoleViewInFrame(docked));
  ASSERT_NE(console, nullptr);
  ASSERT_NE(docked->GetDlgItem(CToolBarConsole::kBarId), nullptr);

  // Two strips hidden, the audio strips hidden by kind, every meter group changed.
  for (int index : {2, 5}) {
    SStripInfo* info = console->FindStripInfoByTrack(index);
    ASSERT_NE(info, nullptr);
    console->SetContextStrip(info->strip);
    console->HideContextStrip();
  }
  console->ToggleKindShown(CBaseConsoleStrip::kAudioTrack);
  console->ApplyMeterChoice(kv::console::kPlaybackMeters, 33497);  // -24 dB
  console->ApplyMeterChoice(kv::console::kPlaybackMeters, 33502);  // labels off
  console->ApplyMeterChoice(kv::console::kRecordMeters, 33501);    // -90 dB
  console->ApplyMeterChoice(kv::console::kMainMeters, 33507);  // pre fader
  console->ApplyMeterChoice(kv::console::kMainMeters, 33503);  // hold peaks
  console->ToggleShowRecordLevels();
  console->TogglePeakOnly();
  // A frame narrower and lower than the row, scrolled right and down.
  docked->SetWindowPos(nullptr, 20, 20, 500, 220, SWP_NOZORDER);
  Pump();
  console->HandleHScroll(SB_LINERIGHT, 0);
  console->HandleHScroll(SB_LINERIGHT, 0);
  console->HandleVScroll(SB_LINEDOWN, 0);
  const Layout before = LayoutOf(console);
  ASSERT_EQ(before.hidden, (std::vector<int>{2, 5}));
  ASSERT_EQ(before.horz, 120);
  ASSERT_GT(before.vert, 0);
  ASSERT_EQ(before.meters[3], 24u);
  ASSERT_EQ(before.meters[13], 4u);
  HWND dockedWnd = docked->GetSafeHwnd();

  const RECT floatAt{60, 50, 560, 270};
  auto* floating = dynamic_cast<CConsoleViewFloatingFrame*>(docked->FloatFrame(floatAt));
  ASSERT_NE(floating, nullptr);
  Pump();
  EXPECT_FALSE(::IsWindow(dockedWnd));
  EXPECT_EQ(FrameCounts(), std::make_pair(0, 1));
  const RECT placed = WindowRect(floating);
  EXPECT_EQ(placed.left, floatAt.left);
  EXPECT_EQ(placed.top, floatAt.top);
  EXPECT_EQ(placed.right - placed.left, 500);
  EXPECT_NE(floating->GetDlgItem(CToolBarConsole::kBarId), nullptr);
  CBaseConsoleView* floated = FindConsoleViewInFrame(floating);
  ASSERT_NE(floated, nullptr);
  EXPECT_NE(dynamic_cast<RowConsole*>(floated), nullptr) << "the view class is the moved view's own";
  EXPECT_EQ(LayoutOf(floated), before);
  // The hidden strips stay out of the row.
  for (SStripInfo* info : floated->GetLayoutStrips()) {
    EXPECT_NE(info->strip->GetIndex(), 2);
    EXPECT_NE(info->strip->GetKind(), CBaseConsoleStrip::kAudioTrack);
  }
  // The document's one console is now the floating frame.
  EXPECT_EQ(GetKorvConsoleViewFactory().LookupView(doc_), static_cast<CBaseAppView*>(floating));
  EXPECT_FALSE(doc_->GetViews().empty());

  // Docked again where the floating frame stands over the MDI client.
  floating->SetWindowPos(nullptr, 90, 120, 500, 220, SWP_NOZORDER);
  Pump();
  const RECT expected = MapFrameRectToMDIClient(WindowRect(floating));
  auto* back = dynamic_cast<CConsoleViewMDIFrame*>(floating->DockFrame(nullptr));
  ASSERT_NE(back, nullptr);
  Pump();
  EXPECT_EQ(FrameCounts(), std::make_pair(1, 0));
  RECT inClient = WindowRect(back);
  ::MapWindowPoints(nullptr, main_->m_hWndMDIClient, reinterpret_cast<POINT*>(&inClient), 2);
  EXPECT_EQ(inClient.left, expected.left);
  EXPECT_EQ(inClient.top, expected.top);
  EXPECT_EQ(LayoutOf(FindConsoleViewInFrame(back)), before);
  EXPECT_EQ(GetKorvConsoleViewFactory().LookupView(doc_), static_cast<CBaseAppView*>(back));
}

TEST_F(ConsoleFramesTest, BothFramesBelongToTheFactoryThatAskedLastAndTheFactoryNamesTheMdiFrameForEveryKind) {
  for (const GUID* kind : {static_cast<const GUID*>(nullptr), &GUID_MDIChildFrame, &GUID_FloatingFrame}) {
    EXPECT_EQ(GetKorvConsoleViewFactory().GetFrameClass(kind), RUNTIME_CLASS(CConsoleViewMDIFrame));
  }
  struct Case {
    CConsoleViewFactory* factory;
    UINT command;
  };
  for (const Case& c : {Case{&GetKorvConsoleViewFactory(), ID_VIEW_CONSOLE}, Case{&GetQuadexConsoleViewFactory(), ID_VIEW_QUADEXCONSOLE}}) {
    CConsoleViewMDIFrame::NextFactory() = c.factory;
    CConsoleViewFloatingFrame floating;
    EXPECT_EQ(floating.GetFactory(), c.factory);
    EXPECT_EQ(floating.GetCommandID(), c.command);
    // The frame part's host is the console category.
    EXPECT_EQ(floating.GetHostID(), GUID_MDIHost);
    EXPECT_EQ(floating.GetFrame(), &floating);
    CConsoleViewMDIFrame mdi;
    EXPECT_EQ(mdi.GetFactory(), c.factory);
    EXPECT_EQ(mdi.GetCommandID(), c.command);
    EXPECT_TRUE(mdi.CanFloatFrame());
  }
}

TEST_F(ConsoleFramesTest, AFloatingConsoleMovedOverADockHostDocksAndElsewhereOnlyMoves) {
  CMDIHost host(main_);
  CConsoleViewMDIFrame* docked = OpenConsole();
  ASSERT_NE(docked, nullptr);
  auto* floating = dynamic_cast<CConsoleViewFloatingFrame*>(docked->FloatFrame(RECT{300, 250, 800, 470}));
  ASSERT_NE(floating, nullptr);
  Pump();
  const RECT mainRect = WindowRect(main_);
  const RECT away{mainRect.left + 350, mainRect.top + 200, mainRect.left + 850, mainRect.top + 420};
  EXPECT_FALSE(floating->CanDockAt(away));
  floating->MoveFloatingFrame(away);
  Pump();
  EXPECT_EQ(FrameCounts(), std::make_pair(0, 1));
  const RECT moved = WindowRect(floating);
  EXPECT_EQ(moved.left, away.left);
  EXPECT_EQ(moved.top, away.top);
  EXPECT_EQ(moved.right, away.right);
  EXPECT_EQ(moved.bottom, away.bottom);

  const RECT over{mainRect.left + 100, mainRect.top + 40, mainRect.left + 600, mainRect.top + 260};
  EXPECT_TRUE(floating->CanDockAt(over));
  floating->MoveFloatingFrame(over);
  Pump();
  EXPECT_EQ(FrameCounts(), std::make_pair(1, 0));
}

TEST_F(ConsoleFramesTest, TheFloatAndDockSystemCommandsMoveTheConsoleAndTheFloatingFrameShowsTheDocumentsTitle) {
  doc_->SetTitle("Lied");
  CConsoleViewMDIFrame* docked = OpenConsole();
  ASSERT_NE(docked, nullptr);
  docked->SendMessage(WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
  Pump();
  ASSERT_EQ(FrameCounts(), std::make_pair(0, 1));
  CConsoleViewFloatingFrame* floating = nullptr;
  for (int i = 0; i < g_appViews.GetCount() && floating == nullptr; ++i) {
    floating = dynamic_cast<CConsoleViewFloatingFrame*>(g_appViews.GetAt(i));
  }
  ASSERT_NE(floating, nullptr);
  CString title;
  floating->GetTitle(title);
  EXPECT_STREQ(title.GetString(), "Lied");
  floating->SendMessage(WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
  Pump();
  EXPECT_EQ(FrameCounts(), std::make_pair(1, 0));
}

TEST_F(ConsoleFramesTest, TheFloatingFramesLevelButtonsDropTheirGroupsMeterMenu) {
  CConsoleViewMDIFrame* docked = OpenConsole();
  ASSERT_NE(docked, nullptr);
  auto* floating = dynamic_cast<CConsoleViewFloatingFrame*>(docked->FloatFrame(RECT{60, 50, 560, 270}));
  ASSERT_NE(floating, nullptr);
  Pump();
  auto* console = dynamic_cast<CKorvConsoleView*>(FindConsoleViewInFrame(floating));
  ASSERT_NE(console, nullptr);
  struct Case {
    int button;
    DWORD CBaseConsoleView::*range;  // null: not a level button
  };
  const Case cases[] = {
      {33050, &CBaseConsoleView::m_dwRecordMeterRange},
      {32990, &CBaseConsoleView::m_dwPlaybackMeterRange},
      {33513, &CBaseConsoleView::m_dwMainMeterRange},
      {32991, nullptr},
  };
  for (const Case& c : cases) {
    NMTOOLBAR nm{};
    nm.hdr.hwndFrom = floating->GetToolBar().GetSafeHwnd();
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = c.button;
    nm.rcButton = RECT{0, 0, 23, 22};
    // "-&24 dB" by its mnemonic.
    ModalScript script({[](HWND) { kv::ui::testing::TypeKey('2', "2"); }});
    LRESULT result = -1;
    const BOOL consumed = floating->OnNotify(0, reinterpret_cast<LPARAM>(&nm), &result);
    Pump();
    if (c.range == nullptr) {
      EXPECT_FALSE(consumed) << c.button;
      EXPECT_EQ(script.StepsRun(), 0) << c.button;
      continue;
    }
    EXPECT_TRUE(consumed) << c.button;
    EXPECT_EQ(result, TBDDRET_DEFAULT);
    EXPECT_EQ(console->*c.range, 24u) << c.button;
  }
}

}  // namespace

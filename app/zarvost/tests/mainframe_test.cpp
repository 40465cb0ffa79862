// The main frame in process: status bar meters and disk pane, modal wait, the saved bar state and
// the workspace bar.
#include <gtest/gtest.h>

#include "app/shell/prunemenu.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/zarvost/tests/zarvost_fixture.h"
#include "app/views/keybindings.h"
#include "app/shell/hwswitch.h"
#include "midi/transport.h"
#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "app/framework/activeseq.h"
#include "app/transport/recordopts.h"
#include "base/regkey.h"
#include "app/framework/userpath.h"
#include "platform/ui/gdiapi.h"
#include "platform/win/clock.h"
#include "app/shell/transportflags.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/InstrMgr/ui/assigndlg.h"
#include "core/midioutdev.h"
#include "midi/seqengine.h"
#include "platform/win/profile.h"
#include "platform/ui/power.h"
#include "testing/fakelogind.h"
#include "app/transport/loopcmds.h"
#include "app/transport/tests/transport_fake.h"
#include "ui_test_util.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/audfiltergraph.h"
#include "midi/transportedit.h"
#include "app/bars/toolbars.h"
#include "app/bars/transportbar.h"
#include "app/document/doctemplate.h"
#include "platform/ui/afxprint.h"

namespace {

using StatusBarTest = ZarvostTest;

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC mem = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(mem, bitmap);
  const COLORREF c = ::GetPixel(mem, x, y);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  return c;
}

TEST_F(StatusBarTest, FullCpuLoadWarnsAndFillsEveryZoneBright) {
  EXPECT_STREQ(CMainStatusBar::MeterLabel(true, 1.0f).GetString(), "CPU: Warnung");
  EXPECT_STREQ(CMainStatusBar::MeterLabel(true, 1.5f).GetString(), "CPU: Warnung");
  EXPECT_STREQ(CMainStatusBar::MeterLabel(true, 0.07f).GetString(), "CPU: 07%");
  EXPECT_STREQ(CMainStatusBar::MeterLabel(false, 1.0f).GetString(), "Disk: Warnung");

  // Through the bar: the engine's readings at 500 ms intervals into the meter picture.
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  float cpu = 1.0f, disk = 0.5f;
  StatusBarSources sources;
  sources.meters = [&](float* c, float* d) {
    *c = cpu;
    *d = disk;
    return true;
  };
  ASSERT_NE(OpenFrame(), nullptr);
  CMainStatusBar& bar = frame->GetStatusBar();
  bar.SetSources(sources);
  clock.Advance(1000);
  ASSERT_TRUE(bar.UpdateMeters());
  CRect pane;
  bar.GetItemRect(CMainStatusBar::kPaneMeters, &pane);
  const int half = pane.Width() / 2 - 1;  // the CPU bar: [0, half)
  const int diskLeft = pane.Width() / 2 + 1;
  const int diskWidth = pane.Width() - diskLeft;
  const int y = pane.Height() - 1;  // below the text
  HBITMAP bitmap = bar.GetMeterBitmap();
  ASSERT_NE(bitmap, nullptr);
  for (int x = half * 90 / 100 + 1; x < half; ++x) EXPECT_EQ(PixelOf(bitmap, x, y), RGB(255, 0, 0)) << x;
  EXPECT_EQ(PixelOf(bitmap, 1, y), RGB(0, 255, 0));
  EXPECT_EQ(PixelOf(bitmap, half * 80 / 100, y), RGB(255, 255, 0));
  // The half-loaded disk: bright green up to the middle of its bar, dark after it.
  EXPECT_EQ(PixelOf(bitmap, diskLeft + diskWidth / 4, y), RGB(0, 255, 0));
  EXPECT_EQ(PixelOf(bitmap, diskLeft + diskWidth * 3 / 5, y), RGB(0, 127, 0));
  EXPECT_EQ(PixelOf(bitmap, diskLeft + diskWidth * 95 / 100, y), RGB(127, 0, 0));

  // Unchanged readings draw nothing; new ones wait for the interval.
  clock.Advance(600);
  EXPECT_FALSE(bar.UpdateMeters());
  cpu = 0.2f;
  clock.Advance(100);
  EXPECT_FALSE(bar.UpdateMeters());
  clock.Advance(500);
  EXPECT_TRUE(bar.UpdateMeters());
  EXPECT_EQ(PixelOf(bar.GetMeterBitmap(), half * 95 / 100, y), RGB(127, 0, 0));
}

// MUTE, SOLO and ARM/AUTO follow the active document; a click on a pane clears what it shows.
TEST_F(StatusBarTest, IndicatorsShowTheDocumentsStateAndClicksClearIt) {
  ASSERT_NE(OpenFrame(), nullptr);
  CMainStatusBar& bar = frame->GetStatusBar();
  auto doc = std::make_unique<CKorvantaDoc>();
  CSeq* seq = doc->GetSeq();
  kvtest::AttachServer(seq);
  ASSERT_TRUE(doc->InitNewAutomation());
  kvtest::BoundGainEnvelope(seq, 1, 1, 0x300);
  CTrack* a = CTrack::Create(seq, 2, 0);
  CTrack* b = CTrack::Create(seq, 3, 0);
  doc->RebuildTrackMap();
  SetActiveSeq(seq);
  a->SetMute(1);
  b->GetStrip().SetSolo(1);
  a->GetStrip().SetArm(1);
  doc->SetModifiedFlag(TRUE);
  bar.UpdateIndicators(doc.get());
  EXPECT_TRUE(bar.GetMuteState());
  EXPECT_TRUE(bar.GetSoloState());
  EXPECT_EQ(bar.GetArmState(), 1);

  bar.ClearIndicator(CMainStatusBar::kPaneMute, doc.get());
  bar.ClearIndicator(CMainStatusBar::kPaneSolo, doc.get());
  EXPECT_EQ(seq->GetMutedCount(), 0);
  EXPECT_EQ(seq->GetSoloCount(), 0);
  // While playing the ARM pane changes nothing.
  g_bPlaying = TRUE;
  bar.ClearIndicator(CMainStatusBar::kPaneArm, doc.get());
  EXPECT_EQ(seq->GetArmedCount(), 1);
  g_bPlaying = FALSE;
  bar.ClearIndicator(CMainStatusBar::kPaneArm, doc.get());
  EXPECT_EQ(seq->GetArmedCount(), 0);
  EXPECT_EQ(bar.GetArmState(), 0);
  bar.UpdateIndicators(doc.get());
  EXPECT_FALSE(bar.GetMuteState());
  EXPECT_FALSE(bar.GetSoloState());

  // Automation armed for recording and no armed track: AUTO; the click disarms it.
  ASSERT_EQ(EnableRecordOnAllGroups(TRUE), S_OK);
  doc->SetModifiedFlag(TRUE);
  bar.UpdateIndicators(doc.get());
  EXPECT_EQ(bar.GetArmState(), 2);
  bar.ClearIndicator(CMainStatusBar::kPaneArm, doc.get());
  EXPECT_FALSE(doc->IsAutomationArmed());
  bar.UpdateIndicators(doc.get());
  EXPECT_EQ(bar.GetArmState(), 0);
  bar.UpdateIndicators(nullptr);
  SetActiveSeq(nullptr);
}

class SwitchableGraph final : public kvtest::StackGraph {
 public:
  HRESULT Invalidate() override { return S_OK; }
  BOOL IsDisconnected() override { return disconnected; }
  BOOL disconnected = TRUE;
};

// The indicators look again at an unchanged project until its audio graph is connected; from
// then on only a change of the project makes them look.
TEST_F(StatusBarTest, IndicatorsLookAgainUntilTheAudioGraphIsConnected) {
  ASSERT_NE(OpenFrame(), nullptr);
  CMainStatusBar& bar = frame->GetStatusBar();
  CKorvantaDoc doc;
  CSeq* seq = doc.GetSeq();
  SwitchableGraph graph;
  kvtest::EngineAudioScope engine(seq, &graph);
  ASSERT_NE(engine.audio, nullptr);
  CTrack* track = CTrack::Create(seq, 0, 0);
  doc.RebuildTrackMap();
  bar.UpdateIndicators(&doc);
  EXPECT_FALSE(bar.GetMuteState());
  // Muted without the project counting a change.
  track->SetMute(1);
  bar.UpdateIndicators(&doc);
  EXPECT_TRUE(bar.GetMuteState()) << "disconnected: looked again";
  graph.disconnected = FALSE;
  bar.UpdateIndicators(&doc);
  track->SetMute(0);
  bar.UpdateIndicators(&doc);
  EXPECT_TRUE(bar.GetMuteState()) << "connected: the unchanged project is not looked at again";
  doc.SetModifiedFlag(TRUE);
  bar.UpdateIndicators(&doc);
  EXPECT_FALSE(bar.GetMuteState());
  bar.UpdateIndicators(nullptr);
}

TEST_F(StatusBarTest, DiskPaneChangesOnlyWithItsNumbers) {
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  unsigned long long free = 1024ull << 20, total = 2048ull << 20;
  StatusBarSources sources;
  sources.diskFree = [&](unsigned long long* f, unsigned long long* t) {
    *f = free;
    *t = total;
    return true;
  };
  ASSERT_NE(OpenFrame(), nullptr);
  CMainStatusBar& bar = frame->GetStatusBar();
  bar.SetSources(sources);
  ASSERT_TRUE(bar.UpdateDiskFree(FALSE));
  EXPECT_STREQ(bar.GetPaneText(CMainStatusBar::kPaneDisk).GetString(), "Freier Speicher: 1024MB (50%)");

  bar.SetPaneText(CMainStatusBar::kPaneDisk, "unberührt");
  free += 1000;  // same megabytes, same percentage
  clock.Advance(5000);
  EXPECT_FALSE(bar.UpdateDiskFree(FALSE));
  EXPECT_STREQ(bar.GetPaneText(CMainStatusBar::kPaneDisk).GetString(), "unberührt");

  free = 512ull << 20;
  clock.Advance(1000);
  EXPECT_FALSE(bar.UpdateDiskFree(FALSE)) << "5000 ms between readings while not recording";
  EXPECT_TRUE(bar.UpdateDiskFree(TRUE)) << "1000 ms while recording";
  EXPECT_STREQ(bar.GetPaneText(CMainStatusBar::kPaneDisk).GetString(), "Freier Speicher: 512MB (25%)");

  total = 0;  // an unknown disk leaves the pane
  free = 1;
  clock.Advance(5000);
  EXPECT_FALSE(bar.UpdateDiskFree(FALSE));
}

using ModalWaitTest = ZarvostTest;

TEST_F(ModalWaitTest, CancelKeysOnTheStatusBarEndTheWaitOthersAreDispatched) {
  ASSERT_NE(OpenFrame(), nullptr);
  EXPECT_FALSE(frame->PollModalWaitCancel()) << "outside the mode";
  HWND status = frame->GetStatusBar().m_hWnd;
  for (UINT key : {UINT{VK_ESCAPE}, UINT{VK_RETURN}, UINT{VK_SPACE}}) {
    frame->EnterModalWait();
    EXPECT_TRUE(CMainFrame::IsModalWait());
    EXPECT_TRUE(frame->InModalState());
    EXPECT_STREQ(frame->GetStatusBar().GetPaneText(0).GetString(), "Drücken Sie ESCAPE, um abzubrechen... ");
    frame->ShowModalWaitPrompt("Spur 3");
    EXPECT_STREQ(frame->GetStatusBar().GetPaneText(0).GetString(), "Drücken Sie ESCAPE, um abzubrechen... Spur 3");

    ::PostMessageA(status, WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(frame->PollModalWaitCancel());
    // Escape from whatever window has the focus; Enter and Space only on the status bar.
    ::PostMessageA(frame->m_hWnd, WM_KEYDOWN, key, 0);
    EXPECT_EQ(frame->PollModalWaitCancel(), key == VK_ESCAPE) << key;
    ::PostMessageA(status, WM_KEYDOWN, key, 0);
    EXPECT_TRUE(frame->PollModalWaitCancel()) << key;

    frame->LeaveModalWait();
    EXPECT_FALSE(CMainFrame::IsModalWait());
    EXPECT_FALSE(frame->InModalState());
    EXPECT_STREQ(frame->GetStatusBar().GetPaneText(0).GetString(), "Korvanta");
  }
}

// The wait runs inside one of the frame's handlers: a close or a quit ends it, and is done once
// the wait has been left.
TEST_F(ModalWaitTest, ACloseOrAQuitEndsTheWaitAndIsDoneAfterIt) {
  ASSERT_NE(OpenFrame(), nullptr);
  MSG msg;
  frame->EnterModalWait();
  ::PostMessageA(frame->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(frame->PollModalWaitCancel());
  EXPECT_TRUE(frame->PollModalWaitCancel()) << "ended until it is left";
  frame->LeaveModalWait();
  ASSERT_NE(frame->GetSafeHwnd(), nullptr) << "the frame stays while the wait runs";
  EXPECT_TRUE(::PeekMessageA(&msg, frame->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "the close comes again after the wait";

  frame->EnterModalWait();
  EXPECT_FALSE(frame->PollModalWaitCancel()) << "a new wait begins afresh";
  ::PostQuitMessage(3);
  EXPECT_TRUE(frame->PollModalWaitCancel());
  frame->LeaveModalWait();
  ASSERT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit stays for the loop";
  EXPECT_EQ(msg.wParam, 3u);
}

using BarStateTest = ZarvostTest;

std::string StatePath(const std::string& suffix) { return AppRegistryKeyPath() + "\\ToolBars0.94" + suffix; }

std::vector<DWORD> StoredBarIds() {
  CRegKeyBase summary(StatePath("-Summary").c_str(), FALSE, HKEY_CURRENT_USER);
  const DWORD count = summary.GetDword("Bars", 0);
  std::vector<DWORD> ids;
  for (DWORD i = 0; i < count; ++i) {
    CRegKeyBase key(StatePath("-Bar" + std::to_string(i)).c_str(), FALSE, HKEY_CURRENT_USER);
    ids.push_back(key.IsOpen() ? key.GetDword("BarID", 0) : 0);
  }
  return ids;
}

TEST_F(BarStateTest, AVanishedBarLoadsWithoutItAndIsDroppedFromTheSavedState) {
  ASSERT_NE(OpenFrame(), nullptr);
  frame->SendMessage(WM_CLOSE);
  frame = nullptr;
  kv::ui::testing::PumpMessages();
  std::vector<DWORD> saved = StoredBarIds();
  ASSERT_GE(saved.size(), 13u);  // eleven tool bars, the large transport bar, the workspace

  // A bar of an older layout stands second in the state: the records after it move down.
  const DWORD gone = 0xE8F0;
  const std::string secondPath = StatePath("-Bar1");
  {
    CRegKeyBase last(StatePath("-Bar" + std::to_string(saved.size())).c_str(), TRUE, HKEY_CURRENT_USER);
    CRegKeyBase second(secondPath.c_str(), FALSE, HKEY_CURRENT_USER);
    RegCopyKeyTree(second.GetKey(), last.GetKey());
    second.SetDword("BarID", gone);
    second.SetDword("Visible", 1);
    CRegKeyBase(StatePath("-Summary").c_str(), FALSE, HKEY_CURRENT_USER).SetDword("Bars", static_cast<DWORD>(saved.size() + 1));
  }
  std::vector<DWORD> expected = saved;
  expected.push_back(saved[1]);
  expected.erase(expected.begin() + 1);

  ASSERT_NE(OpenFrame(), nullptr);
  EXPECT_EQ(StoredBarIds(), expected) << "cleaned at load, before any close";
  // The bar that stood second keeps its place in the frame.
  EXPECT_NE(frame->GetControlBar(saved[1]), nullptr);
  EXPECT_EQ(frame->GetControlBar(gone), nullptr);
}

TEST_F(BarStateTest, DefaultToolBarsLeavesTheSavedStateAlone) {
  ASSERT_NE(OpenFrame(), nullptr);
  frame->SendMessage(WM_CLOSE);
  frame = nullptr;
  kv::ui::testing::PumpMessages();
  CRegKeyBase(StatePath("-Bar0").c_str(), FALSE, HKEY_CURRENT_USER).SetDword("Visible", 0);
  const std::vector<DWORD> saved = StoredBarIds();
  TestApp().m_bRestoreDefaultToolBars = TRUE;
  ASSERT_NE(OpenFrame(), nullptr);
  EXPECT_TRUE(frame->GetBar(0)->IsVisible()) << "the saved state is not loaded";
  frame->SendMessage(WM_CLOSE);
  frame = nullptr;
  kv::ui::testing::PumpMessages();
  TestApp().m_bRestoreDefaultToolBars = FALSE;
  EXPECT_EQ(StoredBarIds(), saved);
  EXPECT_EQ(CRegKeyBase(StatePath("-Bar0").c_str(), FALSE, HKEY_CURRENT_USER).GetDword("Visible", 7), 0u);
}

using WorkspaceTest = ZarvostTest;

TEST_F(WorkspaceTest, HidingStoresAtLeast200AndTheVisibility) {
  ASSERT_NE(OpenFrame(), nullptr);
  CControlBar* bar = frame->GetWorkspaceBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->IsVisible());
  CRegKeyBase key((AppRegistryKeyPath() + "\\Workspace").c_str(), TRUE, HKEY_CURRENT_USER);
  const struct {
    int height;
    DWORD stored;
  } cases[] = {{150, 200}, {200, 200}, {320, 320}};
  for (const auto& c : cases) {
    if (!bar->IsVisible()) frame->ToggleWorkspaceBar();
    ASSERT_TRUE(bar->IsVisible());
    bar->MoveWindow(0, 0, 200, c.height, FALSE);
    frame->ToggleWorkspaceBar();
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(key.GetDword("Height", 0), c.stored) << c.height;
    EXPECT_EQ(key.GetDword("Visible", 9), 0u);
  }
  frame->ShowWorkspaceBar(TRUE);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(key.GetDword("Visible", 9), 1u);
  frame->ShowWorkspaceBar(TRUE);  // no change, no toggle
  EXPECT_TRUE(bar->IsVisible());
}

// A closing project hides the workspace bar and lets go of the hardware it owned.
TEST_F(WorkspaceTest, AClosingProjectHidesTheBarAndGivesUpTheHardware) {
  ASSERT_NE(OpenFrame(), nullptr);
  TestApp().InstallProjectCloseHook();
  CControlBar* bar = frame->GetWorkspaceBar();
  ASSERT_NE(bar, nullptr);
  frame->ShowWorkspaceBar(TRUE);
  auto* doc = new CKorvantaDoc;
  doc->m_bAutoDelete = TRUE;
  SetActiveHardwareDoc(doc);
  ASSERT_EQ(GetHardwareOwnerDoc(), doc);
  doc->OnCloseDocument();  // deletes the document
  EXPECT_EQ(GetHardwareOwnerDoc(), nullptr);
  EXPECT_EQ(CTransport::GetTransportSeq(), nullptr) << "the transport let go of the project's sequence";
  EXPECT_FALSE(bar->IsVisible());
  CKorvantaDoc::InstallCloseHook(nullptr);
}

}  // namespace

namespace {

using FrameTest = ZarvostTest;

TEST_F(FrameTest, APlacementOfAnotherSizeOpensMaximised) {
  ASSERT_NE(OpenFrame(), nullptr);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  ASSERT_EQ(sizeof wp, 44u);
  frame->ShowWindow(SW_RESTORE);
  frame->MoveWindow(30, 40, 500, 400);
  ASSERT_TRUE(frame->GetWindowPlacement(&wp));
  CRegKeyBase key(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  key.SetBinary("Main Window", &wp, 40);
  EXPECT_FALSE(frame->RestorePlacement());
  EXPECT_TRUE(frame->IsZoomed());

  key.SetBinary("Main Window", &wp, sizeof wp);
  EXPECT_TRUE(frame->RestorePlacement());
  EXPECT_FALSE(frame->IsZoomed());
  CRect r;
  frame->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 500);
  EXPECT_EQ(r.Height(), 400);
}

TEST_F(FrameTest, CloseWhilePlayingIsRefusedAndAltF4IsSwallowed) {
  ASSERT_NE(OpenFrame(), nullptr);
  g_bPlaying = TRUE;
  MSG close{};
  close.hwnd = frame->m_hWnd;
  close.message = WM_SYSCOMMAND;
  close.wParam = SC_CLOSE;
  EXPECT_TRUE(TestApp().PreTranslateMessage(&close));
  const HWND hwnd = frame->m_hWnd;
  frame->SendMessage(WM_CLOSE);
  EXPECT_TRUE(::IsWindow(hwnd));
  g_bPlaying = FALSE;
  EXPECT_FALSE(TestApp().PreTranslateMessage(&close));
}

TEST(DropTest, OnlyProjectKindsAreOpened) {
  const struct {
    const char* path;
    bool opens;
  } cases[] = {{"/a/song.kvp", true}, {"/a/SONG.MID", true}, {"x.kvb", true}, {"x.Kvw", true}, {"x.mff", true},
               {"x.kvn", true},       {"x.wav", false},      {"/a.kvp/noext", false}, {"kvp", false}, {"x.kvpx", false}};
  for (const auto& c : cases) EXPECT_EQ(CMainFrame::IsDroppableProject(c.path) != FALSE, c.opens) << c.path;
}

}  // namespace

namespace {

using WebTest = ZarvostTest;

TEST_F(WebTest, OnlyHttpAddressesOpenAndTheSettingNamesTheSite) {
  const struct {
    const char* address;
    bool opens;
  } cases[] = {{"https://www.korvanta.example/", true}, {"HTTP://a.example/x?y=1&z=2", true},
               {"file:///etc/passwd", false},           {"javascript:alert(1)", false},
               {"https://a.example/ x", false},         {"https://a.example/\nx", false},
               {"http://", false},                      {"", false},
               {"-oProxyCommand=x", false},             {"https://a.example/$(id)", true}};
  for (const auto& c : cases) EXPECT_EQ(CMainFrame::IsWebAddress(c.address) != FALSE, c.opens) << c.address;

  std::vector<std::string> opened;
  CMainFrame::SetWebOpenerForTesting([&](const std::string& a) {
    opened.push_back(a);
    return true;
  });
  ASSERT_NE(OpenFrame(), nullptr);
  frame->SendMessage(WM_COMMAND, 32984, 0);
  CRegKeyBase machine("Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", TRUE, HKEY_LOCAL_MACHINE);
  machine.SetString("Korvanta URL", "https://own.example/");
  frame->SendMessage(WM_COMMAND, 32984, 0);
  // A stored value that is no web address gives way to the built-in one.
  machine.SetString("Korvanta URL", "file:///etc/passwd");
  frame->SendMessage(WM_COMMAND, 32984, 0);
  frame->SendMessage(WM_COMMAND, 33562, 0);
  CMainFrame::SetWebOpenerForTesting(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.korvanta.example/", "https://own.example/",
                                              "https://www.korvanta.example/", "https://www.korvanta.example/support/"}));
}

}  // namespace

namespace {

class FakeOutDev final : public CMidiOutDev {
 public:
  BOOL IsOpen() override { return open ? TRUE : FALSE; }
  BOOL Open() override {
    ++opens;
    open = true;
    return TRUE;
  }
  void Close() override {
    ++closes;
    open = false;
  }
  bool open = true;
  int opens = 0, closes = 0;
};

using ReleaseTest = ZarvostTest;

TEST_F(ReleaseTest, MidiReleaseClosesOpenOutputsOnceAndReopensThem) {
  ASSERT_NE(OpenFrame(), nullptr);
  FakeOutDev open, closed;
  closed.open = false;
  // The engine over the loopback core, which has no ports of its own.
  ::WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  ASSERT_EQ(OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0), kMidiEngineOpened);
  KVList<CMidiOutDev*>* list = GetMidiOutDevList();
  ASSERT_NE(list, nullptr);
  const int before = list->GetCount();
  list->InsertAt(before, &open);
  list->InsertAt(before + 1, &closed);

  frame->EnterHardwareRelease(CMainFrame::kReleaseMidi);
  frame->EnterHardwareRelease(CMainFrame::kReleaseMidi | CMainFrame::kReleaseAudio);  // a bit already set: nothing
  EXPECT_EQ(frame->GetHardwareRelease(), UINT{CMainFrame::kReleaseMidi});
  EXPECT_EQ(open.closes, 1);
  EXPECT_FALSE(open.open);
  EXPECT_EQ(closed.closes, 0);

  frame->LeaveHardwareRelease(CMainFrame::kReleaseMidi);
  EXPECT_EQ(frame->GetHardwareRelease(), 0u);
  EXPECT_EQ(open.opens, 1);
  EXPECT_TRUE(open.open);
  EXPECT_EQ(closed.opens, 0) << "a device that was closed stays closed";
  list->Remove(&open);
  list->Remove(&closed);
  CloseMidiEngine();
}

}  // namespace

namespace {

using BarMenuTest = ZarvostTest;

TEST_F(BarMenuTest, TheBarListLeavesHiddenBarsOutAndShowsOnlyOutsideTheMdiArea) {
  ASSERT_NE(OpenFrame(), nullptr);
  HMENU popup = nullptr;
  HMENU menu = frame->LoadBarMenu(&popup);
  ASSERT_NE(popup, nullptr);
  std::vector<UINT> ids;
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) ids.push_back(::GetMenuItemID(popup, i));
  ::DestroyMenu(menu);
  EXPECT_EQ(ids, (std::vector<UINT>{33218, 32946, 33023, 32973, 33150, 33025, 32974, 33024, 32975, 32944, 32968, 32945, 33285}));

  EXPECT_TRUE(frame->IsBarMenuTarget(frame->m_hWnd));
  EXPECT_TRUE(frame->IsBarMenuTarget(frame->GetStatusBar().m_hWnd));
  EXPECT_TRUE(frame->IsBarMenuTarget(frame->GetBar(0)->m_hWnd));
  EXPECT_TRUE(frame->IsBarMenuTarget(frame->GetBar(0)->GetParent()->m_hWnd)) << "the dock bar";
  EXPECT_FALSE(frame->IsBarMenuTarget(frame->m_hWndMDIClient));
}

}  // namespace

namespace {

using InstrumentsCommandTest = ZarvostTest;

TEST_F(InstrumentsCommandTest, OpensTheAssignmentForTheFirstChannel) {
  InitInstrumentDefinitions(TRUE);
  ASSERT_NE(OpenFrame(), nullptr);
  std::string caption;
  int selected = -1;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    if (!caption.empty()) return false;
    char text[128] = {};
    ::GetWindowTextA(modal, text, sizeof text);
    caption = text;
    selected = static_cast<int>(::SendDlgItemMessageA(modal, IDC_ASSIGN_INSTRUMENTS, LB_GETCURSEL, 0, 0));
    ::PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  frame->SendMessage(WM_COMMAND, CMainFrame::kCmdInstruments, 0);
  kv::ui::testing::SetModalDriver(nullptr);
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
  EXPECT_EQ(caption, "Instrumente zuordnen");
  EXPECT_EQ(selected, -1);  // no output port: no channel, no instrument
}

}  // namespace

namespace {

using DropoutTest = ZarvostTest;

// A starve count that moves shows the dropout: the notice comes while "Show Dropout Dialog" is on
// and keeps the box's answer; stopped, the audio transport stops too. Clicks on the pane
// acknowledge it, Shift brings the notice back.
TEST_F(DropoutTest, AMovedStarveCountShowsTheNoticeAsTheSettingSaysAndClicksAcknowledge) {
  kvtest::FakeTransport port;
  kv::transport::InstallPort(&port);
  ASSERT_NE(OpenFrame(), nullptr);
  CMainStatusBar& bar = frame->GetStatusBar();
  EXPECT_EQ(bar.GetShowDropoutDialog(), -1) << "no setting: the notice shows";
  unsigned starved = 0;
  bool haveAudio = true;
  std::vector<BOOL> boxes;
  BOOL answer = FALSE;
  StatusBarSources sources;
  sources.starved = [&](unsigned* count) {
    *count = starved;
    return haveAudio;
  };
  sources.dropoutDialog = [&](BOOL* showAlways) {
    boxes.push_back(*showAlways);
    *showAlways = answer;
    return IDCANCEL;
  };
  bar.SetSources(sources);
  auto stops = [&] { return std::count(port.log.begin(), port.log.end(), std::string("aud stop")); };
  auto stored = [] { return CRegKeyBase(AppRegistryKeyPath().c_str(), "Audio Dropout", FALSE, -2).GetDword("Show Dropout Dialog", 7); };

  bar.CheckDropout();
  EXPECT_FALSE(bar.IsDropoutShown());
  EXPECT_TRUE(boxes.empty());

  // Stopped: the audio transport stops, the notice shows ticked, its unticked box is kept and the
  // dropout is acknowledged.
  starved = 1;
  bar.CheckDropout();
  EXPECT_EQ(boxes, std::vector<BOOL>{TRUE});
  EXPECT_EQ(stops(), 1);
  EXPECT_EQ(bar.GetShowDropoutDialog(), 0);
  EXPECT_EQ(stored(), 0u);
  EXPECT_FALSE(bar.IsDropoutShown());

  // With the notice off the dropout stays shown; while playing nothing is stopped.
  g_bPlaying = TRUE;
  starved = 3;
  bar.CheckDropout();
  g_bPlaying = FALSE;
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(stops(), 1);
  EXPECT_TRUE(bar.IsDropoutShown());
  bar.CheckDropout();
  EXPECT_TRUE(bar.IsDropoutShown()) << "the same count is no new dropout";

  // Shift and a click: the notice is on again and shows; ticked now, it stays on.
  answer = TRUE;
  bar.OnDropoutPaneClick(TRUE);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(bar.GetShowDropoutDialog(), 1);
  EXPECT_EQ(stored(), 1u);
  EXPECT_FALSE(bar.IsDropoutShown());
  bar.OnDropoutPaneClick(TRUE);
  EXPECT_EQ(boxes.size(), 2u) << "Shift with no dropout shown does nothing";

  // A plain click acknowledges, taking the count as it stands.
  bar.SetSources([&] {
    StatusBarSources quiet = sources;
    quiet.dropoutDialog = nullptr;
    return quiet;
  }());
  starved = 5;
  bar.CheckDropout();
  EXPECT_TRUE(bar.IsDropoutShown());
  starved = 6;
  bar.OnDropoutPaneClick(FALSE);
  EXPECT_FALSE(bar.IsDropoutShown());
  bar.CheckDropout();
  EXPECT_FALSE(bar.IsDropoutShown()) << "the count the click saw is acknowledged";

  // Without an audio document nothing is checked.
  haveAudio = false;
  starved = 9;
  bar.CheckDropout();
  EXPECT_FALSE(bar.IsDropoutShown());
  CloseFrame();
  kv::transport::InstallPort(nullptr);
}

class HintView final : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override { heard.push_back(static_cast<int>(hint)); }
  std::vector<int> heard;
};

class IdleGraph final : public kvtest::StackGraph {
 public:
  HRESULT Invalidate() override {
    disconnected = TRUE;
    return S_OK;
  }
  BOOL IsDisconnected() override { return disconnected; }
  HRESULT SetDocument(CAudDocument* document) override {
    given = document;
    return refuseDocument ? E_FAIL : S_OK;
  }
  HRESULT Connect() override {
    ++connects;
    disconnected = FALSE;
    return S_OK;
  }
  BOOL disconnected = TRUE, refuseDocument = FALSE;
  CAudDocument* given = nullptr;
  int connects = 0;
};

using ReconnectTest = ZarvostTest;

// While stopped, a disconnected graph is given its document and connected between hints 28 and
// 29; a released audio device, a starve not yet acknowledged, an open edit guard or playback
// hold it off.
TEST_F(ReconnectTest, IdleConnectsADisconnectedGraphUnlessSomethingHoldsItOff) {
  CKorvantaDoc doc;
  HintView view;
  doc.AddView(&view);
  IdleGraph graph;
  kvtest::EngineAudioScope engine(doc.GetSeq(), &graph);
  CAudEngineDocument* audio = engine.audio;
  ASSERT_NE(audio, nullptr);
  enum Hold { kNone, kReleased, kStarved, kGuard, kPlaying, kConnected };
  for (Hold hold : {kNone, kReleased, kStarved, kGuard, kPlaying, kConnected}) {
    SCOPED_TRACE(static_cast<int>(hold));
    graph.disconnected = hold != kConnected;
    graph.connects = 0;
    if (hold == kStarved) audio->SetStarved(1);
    g_bPlaying = hold == kPlaying;
    // The guard's own hints are not the reconnection's.
    std::optional<CTransportEditGuard> guard;
    if (hold == kGuard) guard.emplace(doc.GetSeq());
    view.heard.clear();
    const BOOL tried = kv::transportcmd::ReconnectAudioGraph(&doc, &graph, audio, hold == kReleased);
    const std::vector<int> heard = view.heard;
    guard.reset();
    g_bPlaying = FALSE;
    audio->SetStarved(0);
    EXPECT_EQ(tried != FALSE, hold == kNone);
    EXPECT_EQ(graph.connects, hold == kNone ? 1 : 0);
    if (hold == kNone) {
      EXPECT_EQ(graph.given, audio);
      EXPECT_EQ(heard, (std::vector<int>{28, 29}));
    } else {
      EXPECT_TRUE(heard.empty());
    }
  }
  // A graph that refuses its document is not connected; the hints come all the same.
  graph.disconnected = TRUE;
  graph.refuseDocument = TRUE;
  graph.connects = 0;
  view.heard.clear();
  EXPECT_TRUE(kv::transportcmd::ReconnectAudioGraph(&doc, &graph, audio, FALSE));
  EXPECT_EQ(graph.connects, 0);
  EXPECT_EQ(view.heard, (std::vector<int>{28, 29}));
  doc.RemoveView(&view);
}

}  // namespace

namespace {

using PowerTest = ZarvostTest;

// A suspend is refused while the transport plays or records, else gives up audio and MIDI; a
// resume takes both back, or only MIDI while another program is active and the audio is left
// to it.
TEST_F(PowerTest, SuspendIsRefusedWhileBusyAndReleasesTheHardwareResumeTakesItBack) {
  ASSERT_NE(OpenFrame(), nullptr);
  CKorvantaApp& app = TestApp();
  const UINT both = CMainFrame::kReleaseAudio | CMainFrame::kReleaseMidi;
  const struct {
    WPARAM event;
    BOOL playing, recording;
    LRESULT answer;
    UINT bits;
  } busy[] = {{PBT_APMQUERYSUSPEND, FALSE, FALSE, TRUE, 0u},
              {PBT_APMQUERYSUSPEND, TRUE, FALSE, BROADCAST_QUERY_DENY, 0u},
              {PBT_APMQUERYSUSPEND, FALSE, TRUE, BROADCAST_QUERY_DENY, 0u},
              {PBT_APMSUSPEND, TRUE, FALSE, BROADCAST_QUERY_DENY, 0u},
              {PBT_APMSUSPEND, FALSE, TRUE, BROADCAST_QUERY_DENY, 0u},
              {PBT_APMSUSPEND, FALSE, FALSE, TRUE, both}};
  for (const auto& c : busy) {
    SCOPED_TRACE(static_cast<int>(c.event) * 10 + c.playing * 2 + c.recording);
    g_bPlaying = c.playing;
    g_bRecording = c.recording;
    EXPECT_EQ(frame->SendMessage(WM_POWERBROADCAST, c.event, 0), c.answer);
    g_bPlaying = g_bRecording = FALSE;
    EXPECT_EQ(frame->GetHardwareRelease(), c.bits);
  }
  for (WPARAM resume : {PBT_APMRESUMECRITICAL, PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC}) {
    SCOPED_TRACE(static_cast<int>(resume));
    frame->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    ASSERT_EQ(frame->GetHardwareRelease(), both);
    EXPECT_EQ(frame->SendMessage(WM_POWERBROADCAST, resume, 0), TRUE);
    EXPECT_EQ(frame->GetHardwareRelease(), 0u);
  }
  // Inactive with the audio left to other programs: the resume takes back MIDI alone; without
  // that setting both.
  for (BOOL leaveAudio : {TRUE, FALSE}) {
    SCOPED_TRACE(leaveAudio);
    app.m_bReleaseWaveForOtherApps = leaveAudio;
    frame->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    frame->SendMessage(WM_ACTIVATEAPP, FALSE, 0);
    frame->SendMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_EQ(frame->GetHardwareRelease(), leaveAudio ? UINT{CMainFrame::kReleaseAudio} : 0u);
    frame->SendMessage(WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(frame->GetHardwareRelease(), 0u);
  }
  app.m_bReleaseWaveForOtherApps = FALSE;
}

std::vector<WPARAM> g_probeHeard;
LRESULT CALLBACK ProbeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_POWERBROADCAST) g_probeHeard.push_back(w);
  return ::DefWindowProcA(h, m, w, l);
}

// The login manager's suspend and resume, heard through the window layer: the frame lets the
// MIDI outputs and the audio go before the lock is given back, and takes them again after the
// resume; while playing it refuses, keeps all, and the lock stays.
TEST_F(PowerTest, TheLoginManagersSuspendAndResumeGiveUpAndTakeBackTheHardware) {
  kvtest::FakeLogind logind;
  if (std::string why = logind.Start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(OpenFrame(), nullptr);
  // A top-level window beside the frame tells when a broadcast has been made.
  WNDCLASSA wc{};
  wc.lpfnWndProc = ProbeProc;
  wc.lpszClassName = "KvTestPowerProbe";
  ::RegisterClassA(&wc);
  HWND probe = ::CreateWindowExA(0, "KvTestPowerProbe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  g_probeHeard.clear();
  FakeOutDev out;
  ::WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  ASSERT_EQ(OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0), kMidiEngineOpened);
  KVList<CMidiOutDev*>* list = GetMidiOutDevList();
  ASSERT_NE(list, nullptr);
  list->InsertAt(list->GetCount(), &out);
  // Undone however the test ends: the engine's list must not keep the device.
  struct Cleanup {
    KVList<CMidiOutDev*>* list;
    CMidiOutDev* out;
    HWND probe;
    ~Cleanup() {
      kv::ui::StopPowerNotifications();
      ::DestroyWindow(probe);
      list->Remove(out);
      CloseMidiEngine();
      g_bPlaying = FALSE;
    }
  } cleanup{list, &out, probe};
  const UINT both = CMainFrame::kReleaseAudio | CMainFrame::kReleaseMidi;
  const auto pump = [] { kv::ui::testing::PumpMessages(); };
  const auto pumpUntil = [&](auto done) {
    for (int i = 0; i < 4000 && !done(); ++i) {
      pump();
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return done();
  };

  ASSERT_TRUE(kv::ui::StartPowerNotifications("ZARVO Start", "test"));
  ASSERT_TRUE(logind.WaitForLine("inhibit sleep delay", pump));
  logind.PrepareForSleep(true);
  ASSERT_TRUE(pumpUntil([&] { return frame->GetHardwareRelease() == both; }));
  EXPECT_EQ(out.closes, 1);
  EXPECT_FALSE(out.open);
  EXPECT_TRUE(logind.WaitForLine("released", pump));
  logind.PrepareForSleep(false);
  ASSERT_TRUE(pumpUntil([&] { return frame->GetHardwareRelease() == 0u; }));
  EXPECT_EQ(out.opens, 1);
  EXPECT_TRUE(out.open);
  EXPECT_TRUE(logind.WaitForLine("inhibit sleep delay", pump));

  g_probeHeard.clear();
  g_bPlaying = TRUE;
  logind.PrepareForSleep(true);
  ASSERT_TRUE(pumpUntil([&] { return !g_probeHeard.empty(); }));
  EXPECT_EQ(g_probeHeard, (std::vector<WPARAM>{PBT_APMQUERYSUSPEND})) << "refused: no notice follows";
  EXPECT_EQ(frame->GetHardwareRelease(), 0u);
  EXPECT_EQ(out.closes, 1);
  EXPECT_TRUE(kv::ui::PowerInhibitorHeld());
  EXPECT_EQ(logind.Held(), 1);
  g_bPlaying = FALSE;
  logind.PrepareForSleep(false);
  ASSERT_TRUE(pumpUntil([&] { return g_probeHeard.size() == 2; }));
  EXPECT_EQ(frame->GetHardwareRelease(), 0u);
  EXPECT_EQ(out.opens, 1);
}

}  // namespace

namespace {

using AudioHardwareCommandTest = ZarvostTest;

// The caption of the first modal window `run` opens, which is then cancelled.
std::string CaptionOfModal(const std::function<void()>& run) {
  std::string caption;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    if (!caption.empty()) return false;
    char text[128] = {};
    ::GetWindowTextA(modal, text, sizeof text);
    caption = text;
    ::PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  run();
  kv::ui::testing::SetModalDriver(nullptr);
  return caption;
}

// The command has no menu entry: a key binding reaches it through the main window.
TEST_F(AudioHardwareCommandTest, AKeyBoundToTheCommandOpensTheChooser) {
  ASSERT_NE(OpenFrame(), nullptr);
  const int index = CKeyBindings::IndexOfCommand(CMainFrame::kCmdAudioHardware);
  ASSERT_GE(index, 0);
  CKeyBindings bindings;
  EXPECT_EQ(CaptionOfModal([&] {
              EXPECT_EQ(bindings.Execute(static_cast<DWORD>(index)), 2);
              for (int round = 0; round < 100; ++round) kv::ui::testing::PumpMessages();
            }),
            "Audio-Hardware");
}

}  // namespace

namespace {

using CleanAudioDiskCommandTest = ZarvostTest;

// The menu as it opens (pruned of what is not offered): each item's id and text, a pop-up's
// entries in braces.
std::string DescribeMenu(HMENU menu) {
  std::string out;
  for (int j = 0; j < ::GetMenuItemCount(menu); ++j) {
    char text[64] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(j), text, sizeof text, MF_BYPOSITION);
    if (HMENU sub = ::GetSubMenu(menu, j)) {
      out += std::string(text) + "{" + DescribeMenu(sub) + "}";
    } else {
      out += std::to_string(::GetMenuItemID(menu, j)) + (text[0] != '\0' ? " " : "") + text + ";";
    }
  }
  return out;
}

// The Extras menu offers the clean-up, and the U-8's pop-up only while the U-8 is there.
TEST_F(CleanAudioDiskCommandTest, TheExtrasMenuOpensTheCleanUp) {
  ASSERT_NE(OpenFrame(), nullptr);
  HMENU bar = ::GetMenu(frame->m_hWnd);
  ASSERT_NE(bar, nullptr);
  auto extras = [&] {
    frame->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    for (int i = 0; i < ::GetMenuItemCount(bar); ++i) {
      char text[64] = {};
      ::GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      if (std::string(text) == "E&xtras") return DescribeMenu(::GetSubMenu(bar, i));
    }
    return std::string("<none>");
  };
  SetControlSurfaceProbe([] { return true; });
  EXPECT_EQ(extras(),
            "32838 Audio-&Festplatte aufräumen...;Roland U-&8{33421 Hardware-M&ixer...;33422 &Effekte...;"
            "33420 U-&8 Consolux-Panel...;0;33419 EZ Recording: &Start...;33416 EZ Recording: &Gitarre/Instrument...;"
            "33417 EZ Recording: &Mikrofon...;33418 EZ Recording: &Abmischen...;}");
  SetControlSurfaceProbe(nullptr);
  EXPECT_EQ(extras(), "32838 Audio-&Festplatte aufräumen...;");
  EXPECT_EQ(CaptionOfModal([&] { frame->SendMessage(WM_COMMAND, 32838, 0); }), "Audio-Festplatte aufräumen");
}

}  // namespace

namespace {

using ScriptCommandTest = ZarvostTest;

// Command 32834 opens the script dialog; a JScript reads the application's transport through
// "Application" and closes it.
TEST_F(ScriptCommandTest, OpensTheScriptDialogWhoseScriptsReachTheApplication) {
  // The program's thread is initialised for COM at start-up.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ASSERT_NE(OpenFrame(), nullptr);
  kvtest::RecordingService boxes;
  std::string caption;
  kvtest::ModalScript script({[&](HWND d) {
    char text[64] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    ::SendDlgItemMessageA(d, 1058, CB_SETCURSEL, 0, 0);
    ::SetDlgItemTextA(d, 1059, "if (Application.Play !== false) throw new Error('playing');");
    kvtest::ClickControl(d, IDOK);
  }});
  frame->SendMessage(WM_COMMAND, 32834, 0);
  EXPECT_EQ(caption, "Skript eingeben");
  EXPECT_EQ(script.StepsRun(), 1);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  CoUninitialize();
}

}  // namespace

namespace {

using MainBarsTest = ZarvostTest;

// Each button's command and picture, separators as 0 (and no picture).
std::vector<std::pair<UINT, int>> Buttons(const CToolBar* bar) {
  std::vector<std::pair<UINT, int>> out;
  for (int i = 0; i < bar->GetCount(); ++i) {
    UINT id = 0, style = 0;
    int image = -1;
    bar->GetButtonInfo(i, id, style, image);
    out.emplace_back((style & TBBS_SEPARATOR) ? 0u : id, (style & TBBS_SEPARATOR) ? -1 : image);
  }
  return out;
}

// The frame's bar table: the live-field rows are their own classes, the four plain rows carry
// the buttons a user looks for there, one picture each, and the large transport bar floats hidden.
TEST_F(MainBarsTest, EveryRowIsItsClassAndThePlainBarsCarryTheirButtons) {
  ASSERT_NE(OpenFrame(), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarNow*>(frame->GetBar(1)), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarMarkers*>(frame->GetBar(3)), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarSelect*>(frame->GetBar(4)), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarLoop*>(frame->GetBar(5)), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarTempo*>(frame->GetBar(7)), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarMetronome*>(frame->GetBar(8)), nullptr);
  EXPECT_NE(dynamic_cast<CToolBarRecord*>(frame->GetBar(9)), nullptr);
  struct Plain {
    int row;
    std::vector<UINT> commands;  // as the bar shows them, separators 0
  };
  const Plain plain[] = {
      {0, {57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 57643, 57644, 0, 57607}},
      {2, {32798, 32799, 32797, 32909, 0, 32796, 33549, 0, 32822, 33614}},
      {6, {32801, 32803, 32875, 32876, 32826, 32883, 32809, 32884, 32877, 32882, 32885, 33434, 33432, 32904}},
      {10, {33282, 33283, 33284}},
  };
  for (const Plain& p : plain) {
    SCOPED_TRACE(p.row);
    auto* bar = dynamic_cast<CToolBar*>(frame->GetBar(p.row));
    ASSERT_NE(bar, nullptr);
    const auto buttons = Buttons(bar);
    std::vector<UINT> commands;
    std::vector<int> images;
    for (const auto& [id, image] : buttons) {
      commands.push_back(id);
      if (id != 0) images.push_back(image);
    }
    // Hidden commands go, and with them a separator left at an end or doubled.
    std::vector<UINT> expected;
    for (UINT c : p.commands) {
      if (c != 0 && IsHiddenCommand(c)) continue;
      if (c == 0 && (expected.empty() || expected.back() == 0)) continue;
      expected.push_back(c);
    }
    if (!expected.empty() && expected.back() == 0) expected.pop_back();
    EXPECT_EQ(commands, expected);
    std::vector<int> sorted = images;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two buttons share a picture";
    EXPECT_TRUE(std::all_of(images.begin(), images.end(), [](int i) { return i >= 0; }));
  }
  CTransportBar* large = frame->GetTransportBar();
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(large->IsFloating());
  EXPECT_FALSE(large->IsVisible());
}

// Printer set-up, colours and the bar chooser are offered and open their dialogs.
TEST_F(MainBarsTest, PrintSetupColoursAndTheBarChooserOpenTheirDialogs) {
  ASSERT_NE(OpenFrame(), nullptr);
  const std::pair<UINT, const char*> commands[] = {
      {ID_FILE_PRINT_SETUP, "Druckereinrichtung"}, {CMainFrame::kCmdScreenColors, "Farben"}, {CMainFrame::kCmdToolBars, "Symbolleisten"}};
  for (const auto& [command, caption] : commands) {
    SCOPED_TRACE(command);
    CCanDoCmdUI probe;
    EXPECT_TRUE(probe.CanDo(command));
    EXPECT_EQ(CaptionOfModal([&, id = command] {
                frame->SendMessage(WM_COMMAND, id, 0);
                for (int round = 0; round < 20; ++round) kv::ui::testing::PumpMessages();
              }),
              caption);
  }
}

// The printer set-up keeps the folder its documents go to, and refuses one that is not there.
TEST_F(MainBarsTest, ThePrinterSetUpSetsTheFolderOfPrintedDocuments) {
  const std::string folder = (root_ / "pdfs").string();
  std::filesystem::create_directories(folder);
  kv::ui::SetPdfFolder("");
  struct Case {
    std::string typed;
    bool ok;
    std::string after;
  };
  const Case cases[] = {{(root_ / "missing").string(), false, kv::ui::GetPdfFolder()}, {folder, true, folder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    kvtest::RecordingService boxes;
    kvtest::ModalScript script({[&](HWND d) {
      ::SetDlgItemTextA(d, KV_PS_FOLDER, c.typed.c_str());
      kvtest::ClickControl(d, IDOK);
      // Refused: the dialog stays, and is cancelled.
      if (!c.ok) kvtest::ClickControl(d, IDCANCEL);
    }});
    EXPECT_EQ(kv::ui::RunPrintSetupDialog(nullptr) != FALSE, c.ok);
    EXPECT_EQ(kv::ui::GetPdfFolder(), c.after);
    EXPECT_EQ(boxes.texts.size(), c.ok ? 0u : 1u);
  }
  kv::ui::SetPdfFolder("");
}

// Each level of the View menu and of its bar list has access keys of its own.
TEST(MenuLettersTest, EachLevelOfTheViewMenuHasKeysOfItsOwn) {
  kv::zarvost::RegisterProgramResources();
  std::function<void(const kv::ui::MenuTemplateItem&)> check = [&](const kv::ui::MenuTemplateItem& level) {
    std::vector<std::string> keys;
    for (const auto& item : level.popup) {
      const std::size_t amp = item.text.find('&');
      if (amp == std::string::npos || amp + 1 >= item.text.size()) continue;
      // One character, however many bytes it takes.
      std::size_t end = amp + 2;
      while (end < item.text.size() && (static_cast<unsigned char>(item.text[end]) & 0xC0) == 0x80) ++end;
      std::string key = item.text.substr(amp + 1, end - amp - 1);
      if (key.size() == 1) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
      EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << level.text << ": " << item.text;
      keys.push_back(key);
    }
    for (const auto& item : level.popup)
      if (!item.popup.empty()) check(item);
  };
  for (UINT menu : {CMainFrame::kResourceId, CKorvantaDocTemplate::kResourceId}) {
    const auto* bar = kv::ui::FindMenuTemplate(nullptr, MAKEINTRESOURCEA(menu));
    ASSERT_NE(bar, nullptr);
    const auto view = std::find_if(bar->begin(), bar->end(), [](const kv::ui::MenuTemplateItem& m) { return m.text == "&Ansicht"; });
    ASSERT_NE(view, bar->end()) << menu;
    check(*view);
  }
}

}  // namespace

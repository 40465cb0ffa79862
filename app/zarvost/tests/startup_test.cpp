// Start-up decisions and the hooks of the main loop, in process.
#include <gtest/gtest.h>

#include "app/zarvost/tests/zarvost_fixture.h"
#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/framework/colormenu.h"
#include "app/document/korvantadoc.h"
#include "app/transport/tests/transport_fake.h"
#include "app/transport/transportcmds.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "base/regkey.h"
#include "platform/win/clock.h"
#include "app/shell/transportflags.h"
#include "midi/midiports.h"
#include "midi/seqengine.h"
#include "midi/InstrMgr/insfile.h"
#include "midi/InstrMgr/namelist.h"
#include "app/document/doctemplate.h"
#include "app/views/appviews.h"
#include "views/auxviews/auxviewframes.h"

#include "platform/win/profile.h"
#include "app/framework/userpath.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

CKorvantaApp& TestApp() {
  static CKorvantaApp app;
  return app;
}

namespace {

constexpr const char* kMachineKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";

DWORD StoredCore(bool* present) {
  CRegKeyBase key(kMachineKey, FALSE, HKEY_LOCAL_MACHINE);
  const DWORD none = 0xDEADBEEF;
  const DWORD value = key.GetDword("Core", none);
  *present = value != none;
  return value;
}

using CoreTest = ZarvostTest;

TEST_F(CoreTest, UnknownCoreBecomes32AndMissingIsStoredAsZero) {
  bool present = true;
  StoredCore(&present);
  ASSERT_FALSE(present);
  EXPECT_EQ(kv::zarvost::SelectCoreSetting(), 0);
  EXPECT_EQ(StoredCore(&present), 0u);
  EXPECT_TRUE(present);

  const struct {
    DWORD stored;
    int used;
  } cases[] = {{8, 32}, {16, 16}, {32, 32}, {2000, 2000}, {0, 0}, {1999, 32}};
  for (const auto& c : cases) {
    CRegKeyBase(kMachineKey, TRUE, HKEY_LOCAL_MACHINE).SetDword("Core", c.stored);
    EXPECT_EQ(kv::zarvost::SelectCoreSetting(), c.used) << c.stored;
    EXPECT_EQ(StoredCore(&present), static_cast<DWORD>(c.used)) << c.stored;
  }
}

TEST(EngineOpenTest, WarningsAndWhichResultsEndStartUp) {
  const struct {
    int result;
    UINT warning;
    bool fatal;
  } cases[] = {{0, 0, false},     {1, 17140, true},  {2, 17141, false}, {3, 17142, false},
               {4, 17143, false}, {5, 17144, false}, {6, 17145, true},  {7, 17145, true}};
  for (const auto& c : cases) {
    const kv::zarvost::EngineOpenOutcome o = kv::zarvost::ClassifyEngineOpen(c.result);
    EXPECT_EQ(o.warningId, c.warning) << c.result;
    EXPECT_EQ(o.fatal, c.fatal) << c.result;
  }
}

TEST(CommandLineTest, DefaultToolBarsIsCaseSensitiveAndTheFileStays) {
  const struct {
    std::vector<const char*> args;
    bool restore;
    const char* file;
  } cases[] = {{{"/DefaultToolBars"}, true, ""},
               {{"-DefaultToolBars", "song.kvp"}, true, "song.kvp"},
               {{"/defaulttoolbars"}, false, ""},
               {{"song.kvp"}, false, "song.kvp"},
               {{"DefaultToolBars"}, false, "DefaultToolBars"},
               // Absolute paths are files, not switches.
               {{"/DefaultToolBars", "/home/u/song.kvp"}, true, "/home/u/song.kvp"},
               {{"/tmp"}, false, "/tmp"}};
  for (const auto& c : cases) {
    CCommandLineInfoExt info;
    info.Parse(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(info.m_bRestoreDefaultToolBars != FALSE, c.restore) << c.args[0];
    EXPECT_STREQ(info.m_strFileName.GetString(), c.file) << c.args[0];
    EXPECT_EQ(info.m_nShellCommand, *c.file ? CCommandLineInfoExt::FileOpen : CCommandLineInfoExt::FileNew);
  }
}

using MainLoopTest = ZarvostTest;

// Whether a WM_COMMAND with `id` waits in the queue for `hwnd`; it is taken out.
bool CommandPosted(HWND hwnd, UINT id) {
  MSG msg;
  bool found = false;
  while (::PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    if (LOWORD(msg.wParam) == id) found = true;
  }
  return found;
}

TEST_F(MainLoopTest, CtrlKPostsTheKeyboardCommandCtrlShiftKDoesNot) {
  ASSERT_NE(OpenFrame(), nullptr);
  MSG key{};
  key.hwnd = frame->m_hWnd;
  key.message = WM_KEYDOWN;
  key.wParam = 'K';

  kv::ui::testing::PressKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(TestApp().PreTranslateMessage(&key));
  EXPECT_TRUE(CommandPosted(frame->m_hWnd, CKorvantaApp::kCmdOnScreenKeyboard));

  // Other Ctrl keys go to the main window's accelerators.
  MSG open = key;
  open.wParam = 'O';
  EXPECT_TRUE(TestApp().PreTranslateMessage(&open));
  open.wParam = 'J';
  EXPECT_FALSE(TestApp().PreTranslateMessage(&open));

  kv::ui::testing::PressKey(VK_SHIFT);
  kv::ui::testing::PumpMessages();
  TestApp().PreTranslateMessage(&key);
  EXPECT_FALSE(CommandPosted(frame->m_hWnd, CKorvantaApp::kCmdOnScreenKeyboard));
  kv::ui::testing::ReleaseKey(VK_SHIFT);
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();

  // Without Ctrl the key is the view's.
  EXPECT_FALSE(TestApp().PreTranslateMessage(&key));
  EXPECT_FALSE(CommandPosted(frame->m_hWnd, CKorvantaApp::kCmdOnScreenKeyboard));
}

// R and the space bar are the transport's keys in the main window, but text in a field.
TEST_F(MainLoopTest, RAndTheSpaceBarAreTransportKeysOutsideTextFields) {
  ASSERT_NE(OpenFrame(), nullptr);
  CEdit field;
  ASSERT_TRUE(field.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 20}, frame, 4711));
  for (WPARAM code : {WPARAM{'R'}, WPARAM{VK_SPACE}}) {
    MSG key{};
    key.message = WM_KEYDOWN;
    key.wParam = code;
    key.hwnd = frame->m_hWnd;
    EXPECT_TRUE(TestApp().PreTranslateMessage(&key)) << code;
    key.hwnd = field.m_hWnd;
    EXPECT_FALSE(TestApp().PreTranslateMessage(&key)) << code;
  }
  // Ctrl keys stay commands in a field too.
  kv::ui::testing::PressKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  MSG open{};
  open.message = WM_KEYDOWN;
  open.wParam = 'O';
  open.hwnd = field.m_hWnd;
  EXPECT_TRUE(TestApp().PreTranslateMessage(&open));
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  field.DestroyWindow();
}

// Time code coming in switches the project to time-code sync as "SmpteSwitchMode" says, sets the
// frame rate it came with, and asks for the time-code play once until that runs.
TEST_F(MainLoopTest, TimeCodeSwitchesTheClockAsTheSettingsSayAndAsksForPlayOnce) {
  kvtest::FakeTransport port;
  kv::transport::InstallPort(&port);
  ASSERT_NE(OpenFrame(), nullptr);
  const UINT message = frame->GetQuarterFrameMessage();
  ASSERT_NE(message, 0u);
  EXPECT_EQ(message, ::RegisterWindowMessageA("KorvantaQuarterFrameNotify"));
  CKorvantaDoc doc;
  CSeq* seq = doc.GetSeq();
  // The transport's sequence hears it, not the active window's.
  CKorvantaDoc other;
  SetActiveSeq(other.GetSeq());
  port.SetActiveSeq(seq, TRUE);
  struct Case {
    int mode, clock;
    bool acts;
  } cases[] = {{1, CSeq::kClockInternal, true}, {2, CSeq::kClockInternal, false}, {4, CSeq::kClockMidiSync, false},
               {1, CSeq::kClockSmpte, true},    {2, CSeq::kClockSmpte, true},     {3, CSeq::kClockSmpte, false}};
  for (const Case& c : cases) {
    TestApp().m_nSmpteSwitchMode = c.mode;
    seq->SetClock(c.clock);
    seq->GetTempoMap()->SetSmpteFormat(0);
    TransportFlags().m_bMtcPlayPending = FALSE;
    ::SendMessageA(frame->m_hWnd, message, 3, 0);
    EXPECT_EQ(seq->GetClock(), c.acts ? static_cast<int>(CSeq::kClockSmpte) : c.clock) << c.mode << " " << c.clock;
    EXPECT_EQ(seq->GetTempoMap()->GetSmpteFormat(), c.acts ? 3 : 0) << c.mode << " " << c.clock;
    EXPECT_EQ(CommandPosted(frame->m_hWnd, 33652), c.acts) << c.mode << " " << c.clock;
    EXPECT_EQ(TransportFlags().m_bMtcPlayPending != FALSE, c.acts);
  }
  // Once asked for, further time code asks again only after the play ran.
  TestApp().m_nSmpteSwitchMode = 1;
  ::SendMessageA(frame->m_hWnd, message, 3, 0);
  EXPECT_TRUE(CommandPosted(frame->m_hWnd, 33652));
  ::SendMessageA(frame->m_hWnd, message, 1, 0);
  EXPECT_FALSE(CommandPosted(frame->m_hWnd, 33652));
  EXPECT_EQ(seq->GetTempoMap()->GetSmpteFormat(), 1);
  // Nothing in a modal wait, nor without a project.
  TransportFlags().m_bMtcPlayPending = FALSE;
  seq->SetClock(CSeq::kClockInternal);
  frame->EnterModalWait();
  ASSERT_TRUE(CMainFrame::IsModalWait());
  ::SendMessageA(frame->m_hWnd, message, 1, 0);
  frame->LeaveModalWait();
  EXPECT_FALSE(CommandPosted(frame->m_hWnd, 33652));
  EXPECT_EQ(other.GetSeq()->GetClock(), static_cast<int>(CSeq::kClockInternal));
  port.SetActiveSeq(nullptr, TRUE);
  SetActiveSeq(seq);
  ::SendMessageA(frame->m_hWnd, message, 1, 0);
  EXPECT_EQ(seq->GetClock(), static_cast<int>(CSeq::kClockInternal));
  EXPECT_FALSE(CommandPosted(frame->m_hWnd, 33652));
  EXPECT_FALSE(TransportFlags().m_bMtcPlayPending);
  TestApp().m_nSmpteSwitchMode = 0;
  SetActiveSeq(nullptr);
  CloseFrame();
  kv::transport::InstallPort(nullptr);
}

// Ctrl+U refreshes the patch cache only when caching is on and the active sequence needs it.
TEST_F(MainLoopTest, CtrlURefreshesAnOutOfDatePatchCache) {
  ASSERT_NE(OpenFrame(), nullptr);
  CKorvantaDoc doc;
  MSG key{};
  key.hwnd = frame->m_hWnd;
  key.message = WM_KEYDOWN;
  key.wParam = 'U';
  kv::ui::testing::PressKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  bool due = true;
  TestApp().SetPatchCacheTest([&](CSeq* seq) { return due && seq == doc.GetSeq(); });
  struct Case {
    bool active, due, off, posted;
  } cases[] = {{true, true, false, true}, {false, true, false, false}, {true, false, false, false}, {true, true, true, false}};
  for (const Case& c : cases) {
    SetActiveSeq(c.active ? doc.GetSeq() : nullptr);
    due = c.due;
    TestApp().m_bPatchCachingOff = c.off;
    TestApp().PreTranslateMessage(&key);
    EXPECT_EQ(CommandPosted(frame->m_hWnd, CKorvantaApp::kCmdRefreshPatchCache), c.posted) << c.active << c.due << c.off;
  }
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  kv::ui::testing::PumpMessages();
  TestApp().m_bPatchCachingOff = FALSE;
  TestApp().SetPatchCacheTest(nullptr);
  SetActiveSeq(nullptr);
}

TEST_F(MainLoopTest, TimersStartIdleWorkAtMostEvery500Ms) {
  kv::ManualClock clock(100000);
  kv::ScopedClockForTesting use(clock);
  MSG timer{};
  timer.message = WM_TIMER;
  EXPECT_TRUE(TestApp().IsIdleMessage(&timer));
  clock.Advance(300);
  EXPECT_FALSE(TestApp().IsIdleMessage(&timer));
  // Counted from the last timer that passed, not from the refused one.
  clock.Advance(200);
  EXPECT_TRUE(TestApp().IsIdleMessage(&timer));
  clock.Advance(499);
  EXPECT_FALSE(TestApp().IsIdleMessage(&timer));

  MSG move{};
  move.message = WM_MOUSEMOVE;
  move.pt = POINT{1, 2};
  clock.Advance(5000);
  EXPECT_FALSE(TestApp().IsIdleMessage(&move));
  move.message = WM_NCMOUSEMOVE;
  EXPECT_FALSE(TestApp().IsIdleMessage(&move));
}

}  // namespace

namespace {

using PlayIdleTest = ZarvostTest;

// While the transport plays, the loop does not spin: a timer of the frame carries the idle work.
TEST_F(PlayIdleTest, PlayingRunsThePlayTimerInsteadOfAskingForMoreIdleTime) {
  ASSERT_NE(OpenFrame(), nullptr);
  kv::ui::testing::PumpMessages();
  LONG count = 0;
  while (TestApp().OnIdle(count) && count < 10) ++count;
  EXPECT_FALSE(frame->IsPlayTimerRunning());

  g_bPlaying = TRUE;
  EXPECT_FALSE(TestApp().OnIdle(5)) << "no more idle time is asked for while playing";
  EXPECT_TRUE(frame->IsPlayTimerRunning());
  g_bPlaying = FALSE;
  frame->SendMessage(WM_TIMER, CMainFrame::kPlayTimerId, 0);
  EXPECT_FALSE(frame->IsPlayTimerRunning()) << "the timer ends with playback";
}

// The main window is the transport commands' host while it exists, and the transport's idle
// work runs from the application's idle time and, while playing, from the play timer.
TEST_F(PlayIdleTest, TheFrameHostsTheTransportCommandsAndIdleWorkPollsTheTransport) {
  kvtest::FakeTransport port;
  kv::transport::InstallPort(&port);
  ASSERT_NE(OpenFrame(), nullptr);
  kv::transport::Host().SetStatusText("Bereit zum Testen");
  EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString("Bereit zum Testen"));
  EXPECT_FALSE(kv::transport::Host().IsDropoutShown());

  port.pollResults = {0};
  TestApp().OnIdle(0);
  EXPECT_TRUE(port.pollResults.empty()) << "idle time polls the transport";

  // Playing: the play timer polls; the transport ending by itself stops playback.
  g_bPlaying = TRUE;
  port.pollResults = {1};
  frame->SendMessage(WM_TIMER, CMainFrame::kPlayTimerId, 0);
  EXPECT_TRUE(port.pollResults.empty());
  EXPECT_FALSE(g_bPlaying);

  // A dialog or menu waiting for input keeps the time moving too.
  g_bPlaying = TRUE;
  port.pollResults = {1};
  frame->SendMessage(WM_ENTERIDLE, 0, 0);
  EXPECT_TRUE(port.pollResults.empty());
  EXPECT_FALSE(g_bPlaying);
  port.pollResults = {1};
  frame->SendMessage(WM_ENTERIDLE, 0, 0);
  EXPECT_EQ(port.pollResults.size(), 1u) << "stopped, nothing is polled there";
  port.pollResults.clear();

  // The window gone, the commands no longer reach it.
  kv::transport::ITransportHost* hosted = &kv::transport::Host();
  CloseFrame();
  EXPECT_NE(&kv::transport::Host(), hosted);
  kv::transport::InstallPort(nullptr);
}

// Default fade curves from the frame's commands.
TEST_F(PlayIdleTest, FadeCommandsSetTheDefaultCurves) {
  ASSERT_NE(OpenFrame(), nullptr);
  CKorvantaApp& app = TestApp();
  const struct {
    UINT id;
    int out, in, xout, xin;
  } cases[] = {{33719, -2, 1, 1, 1}, {33720, -2, 2, 1, 1}, {33726, -2, 2, -2, 2}, {33731, -2, 2, 2, 1}, {33717, 1, 2, 2, 1}};
  app.m_nFadeOut = app.m_nFadeIn = app.m_nXFadeOut = app.m_nXFadeIn = 1;
  for (const auto& c : cases) {
    frame->SendMessage(WM_COMMAND, c.id, 0);
    EXPECT_EQ(app.m_nFadeOut, c.out) << c.id;
    EXPECT_EQ(app.m_nFadeIn, c.in) << c.id;
    EXPECT_EQ(app.m_nXFadeOut, c.xout) << c.id;
    EXPECT_EQ(app.m_nXFadeIn, c.xin) << c.id;
  }
}

}  // namespace

namespace {

using EngineStartTest = ZarvostTest;

// A core library that cannot be loaded ends start-up with the unknown-error warning.
TEST_F(EngineStartTest, AnEngineThatCannotOpenEndsStartUp) {
  kv::midi::SetSeqCoreLibraryForTesting("KVNOSUCHCORE.DLL");
  EXPECT_FALSE(TestApp().InitApplication());
  kv::midi::SetSeqCoreLibraryForTesting(nullptr);
  EXPECT_EQ(warnings, std::vector<std::string>{"Unbekannter Fehler in der Sequenzer-DLL."});
  // The machine settings were made on the way: the migration mark and the core written back.
  CRegKeyBase key(kMachineKey, FALSE, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(key.GetDword("Migrated Existing Preferences", 0), 1u);
  EXPECT_EQ(key.GetDword("Core", 7), 0u);
  TestApp().ExitInstance();
}

}  // namespace

namespace {

using InProcessStartTest = ZarvostTest;

// The General MIDI definitions installed beside the program: every patch named, the drum keys
// named and the drum instrument marked, the defaults they name in place.
TEST_F(InProcessStartTest, TheInstalledDefinitionsAreGeneralMidi) {
  const std::string installed = (std::filesystem::path(ZARVOST_PROGRAM).parent_path() / "MASTER.INS").string();
  InitInstrumentDefinitions(TRUE);
  ASSERT_TRUE(ReadInstrumentDefinitions(installed.c_str())) << installed;
  CInstrument* melodic = nullptr;
  CInstrument* drums = nullptr;
  ASSERT_TRUE(FindInstrument(*CInstrument::GetAll(), "General MIDI", melodic));
  ASSERT_TRUE(FindInstrument(*CInstrument::GetAll(), "General MIDI Drums", drums));
  auto name = [](const KVComPtr<CNameList>& list, int number) {
    CString text;
    return list ? std::string(list->GetName(text, number).GetString()) : std::string("<no list>");
  };
  KVComPtr<CNameList> patches;
  melodic->GetPatchNames(patches, 0);
  ASSERT_TRUE(patches);
  EXPECT_EQ(patches->GetTitle(), "General MIDI");
  for (int patch = 0; patch < 128; ++patch) EXPECT_TRUE(patches->HasName(patch, false)) << patch;
  EXPECT_EQ(name(patches, 0), "Acoustic Grand Piano");
  EXPECT_EQ(name(patches, 40), "Violin");
  EXPECT_EQ(name(patches, 127), "Gunshot");
  KVComPtr<CNameList> defaults;
  defaults.Attach(CNameList::GetDefaultPatchNames());
  EXPECT_EQ(defaults->GetTitle(), "General MIDI");
  EXPECT_EQ(melodic->IsDrum(0, 0), 0);
  EXPECT_NE(drums->IsDrum(0, 0), 0);
  EXPECT_NE(drums->IsDrum(128, 25), 0);
  KVComPtr<CNameList> keys;
  drums->GetNoteNames(keys, 0, 0);
  EXPECT_EQ(name(keys, 35), "Acoustic Bass Drum");
  EXPECT_EQ(name(keys, 38), "Acoustic Snare");
  EXPECT_EQ(name(keys, 42), "Closed Hi-Hat");
  EXPECT_EQ(name(keys, 81), "Open Triangle");
  for (int key = 35; key <= 81; ++key) EXPECT_TRUE(keys->HasName(key, false)) << key;
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
}

// Until QVSSEQ.INI names an output device, the core's outputs are opened, as many as
// "MaxOutPort" lets be used; a named device, or a saved choice of none, is kept as it is.
TEST_F(InProcessStartTest, WithNoOutputNamedTheCoresOutputsOpen) {
  struct Case {
    const char* section;  // the [MIDI Output Devices] lines, or null for none
    std::vector<std::string> opened;
    int ports;
  } cases[] = {
      {nullptr, {"Loopback Out 1", "Loopback Out 2"}, 2},
      {"MaxOutPort=0\n", {"Loopback Out 1"}, 1},
      {"MaxOutPort=-1\n", {}, 0},
      {"0=Loopback Out 2\nMaxOutPort=0\n", {}, 1},
      {"0=No Such Device\n", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section != nullptr ? c.section : "no section");
    std::ofstream(root_ / "config" / "QVSSEQ.INI")
        << "[Options]\nSeqCoreDriver=loopback\n" << (c.section != nullptr ? std::string("[MIDI Output Devices]\n") + c.section : "");
    ASSERT_EQ(OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0), kMidiEngineOpened);
    EXPECT_EQ(kv::zarvost::OpenCoreOutputsWhenNoneNamed(), c.opened);
    EXPECT_EQ(GetMidiOutDeviceCount(), c.ports);
    EXPECT_TRUE(kv::zarvost::OpenCoreOutputsWhenNoneNamed().empty()) << "once open, nothing more";
    CloseMidiEngine();
  }
}

// Start-up on the loopback core enters the eight view kinds under their View commands, so a file
// named on the command line that asks for its file information opens it; closing the window and
// the exit keep its placement and bars and the core setting, as a run of the program does.
TEST_F(InProcessStartTest, StartUpShowsTheFileArgumentsInformationAndTheEndKeepsTheWindowsSettings) {
  ::WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", "QVSSEQ.INI");
  // An input in use: the start shows no warning of a missing one.
  ::WritePrivateProfileStringA("MIDI Input Devices", "0", "Loopback In 1", "QVSSEQ.INI");
  ::WritePrivateProfileStringA("MIDI Input Devices", "MaxInPort", "0", "QVSSEQ.INI");
  std::ofstream(root_ / "config" / "MASTER.INS") << "; no instruments\n";
  // No sound server is asked for, nor started, also when the test ends early.
  struct NoSoundServer {
    NoSoundServer() {
      ::setenv("JACK_NO_START_SERVER", "1", 1);
      ::setenv("JACK_DEFAULT_SERVER", ("kvnone" + std::to_string(::getpid())).c_str(), 1);
    }
    ~NoSoundServer() {
      ::unsetenv("JACK_DEFAULT_SERVER");
      ::unsetenv("JACK_NO_START_SERVER");
    }
  } noServer;
  const std::string file = WriteMidiFile(root_ / "signed.mid", true);
  // What the global options stored, read back by the start (either spelling of one value).
  CRegKeyBase(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER).SetDword("ToolTips", 0);
  CRegKeyBase(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER).SetDword("AllowUnarmedRecord", 1);
  CRegKeyBase((AppRegistryKeyPath() + "\\Envelopes").c_str(), TRUE, HKEY_CURRENT_USER)
      .SetDword("DisplayLeftOnTopForMIDIPanEnvelopes", 0);
  // As at a program's start: no kind entered yet, whatever tests before filled in.
  ViewFactoryRegistry().RemoveAll();
  CBaseAppViewFactory::RegisterFactories(nullptr);
  const char* args[] = {file.c_str()};
  CKorvantaApp& app = TestApp();
  app.SetArguments(1, args);
  ASSERT_TRUE(app.InitApplication()) << (warnings.empty() ? std::string() : warnings.front());
  for (UINT id : {32801u, 32803u, 32882u, 33434u, 32809u, 32880u, 32842u, 33428u}) {
    CBaseAppViewFactory* factory = nullptr;
    EXPECT_TRUE(ViewFactoryRegistry().Lookup(static_cast<int>(id), &factory) && factory != nullptr) << id;
  }
  ASSERT_TRUE(app.InitInstance());
  frame = app.GetMainFrame();
  ASSERT_NE(frame, nullptr);
  kv::ui::testing::PumpMessages();
  EXPECT_FALSE(COurToolTipCtrl::GetToolTipsEnabled());
  EXPECT_TRUE(TransportFlags().m_bAllowUnarmedRecord);
  EXPECT_FALSE(kv::app::Settings().midiPanEnvelopeLeftOnTop);
  int unarmed = 0;
  EXPECT_TRUE(app.GetOptionValue("ALLOWUNARMEDRECORD", &unarmed));
  EXPECT_EQ(unarmed, 1);
  app.SetOptionValue("AllowUnarmedRecord", 0);
  EXPECT_FALSE(TransportFlags().m_bAllowUnarmedRecord);
  COurToolTipCtrl::SetToolTipsEnabled(TRUE);
  // No output device is named: the status bar tells how many were opened.
  EXPECT_STREQ(frame->GetStatusBar().GetPaneText(0).GetString(), "2 MIDI-Ausgänge geöffnet (keine eingestellt)");
  const std::vector<CDocument*>& docs = CKorvantaDocTemplate::Get()->GetDocuments();
  ASSERT_EQ(docs.size(), 1u);
  auto* doc = dynamic_cast<CKorvantaDoc*>(docs.front());
  ASSERT_NE(doc, nullptr);
  EXPECT_NE(GetFileInfoViewFactory().LookupView(doc), nullptr);
  // The window closed as File, Exit closes it: its placement and bars are kept.
  doc->SetModifiedFlag(FALSE);
  frame->SendMessage(WM_CLOSE, 0, 0);
  kv::ui::testing::PumpMessages();
  frame = nullptr;
  EXPECT_TRUE(CKorvantaDocTemplate::Get()->GetDocuments().empty());
  app.ExitInstance();
  {
    CRegKeyBase key(AppRegistryKeyPath().c_str(), FALSE, HKEY_CURRENT_USER);
    EXPECT_EQ(key.GetBinarySize("Main Window"), 44u);
    EXPECT_EQ(key.GetDword("FlatToolbars", 7), 1u);
    CRegKeyBase bars((AppRegistryKeyPath() + "\\ToolBars0.94-Summary").c_str(), FALSE, HKEY_CURRENT_USER);
    EXPECT_GE(bars.GetDword("Bars", 0), 13u);
    EXPECT_EQ(CRegKeyBase(kMachineKey, FALSE, HKEY_LOCAL_MACHINE).GetDword("Core", 7), 0u);
  }
  app.SetArguments(0, nullptr);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace

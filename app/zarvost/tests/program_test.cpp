// The whole program on a display of its own with a JACK server of its own: it maps its window,
// lists its MIDI ports, makes, saves and opens projects by the keyboard, hands a later start over
// to itself, and ends from the File menu with its settings written.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "app/framework/userpath.h"
#include "app/shell/ddeserver.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "base/regkey.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/fxfactory.h"
#include "audio/mix/fxbus.h"
#include "audio/timestretch/timestretchcontrol.h"
#include "platform/com/guid.h"
#include "automation/guids.h"
#include "automation/server.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "platform/com/runtime.h"
#include "platform/mfc/file.h"
#include "midi/InstrMgr/insfile.h"
#include "midi/midiinconnection.h"
#include "midi/InstrMgr/TreeViewNode/treeviewnode.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/InstrMgr/ui/instrtreedlg.h"
#include "audio/base/audconfig.h"
#include "testing/audconfig_stub.h"
#include "testing/fakelogind.h"
#include "testing/jackd.h"
#include "testing/jackmidiclient.h"
#include "testing/peers.h"
#include "midi/tests/playseq_fixture.h"
#include "testing/xvfb.h"
extern char** environ;
#include "app/zarvost/tests/program_fixture.h"

namespace {

using namespace kvprogram;

// The registry file's lines of the bar-state keys, in order.
std::string BarStateLines(const fs::path& file) {
  std::istringstream in(ReadFile(file));
  std::string line, out;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("key ", 0) == 0 || line == "key") inside = line.find("ToolBars0.94") != std::string::npos;
    if (inside) out += line + "\n";
  }
  return out;
}

// Where, from the editor window's corner, the "General MIDI" list of the name tree and the
// "Patch-Namen für Bänke" item of "Testsynth" lie once "Testsynth" and the patch-name root are
// open. Measured on this process's own window layer, which lays out dialogs and measures text
// as the program does.
struct EditorSpots {
  POINT list{-1, -1}, banks{-1, -1};
};

EditorSpots MeasureEditor(const std::string& masterIns) {
  EditorSpots spots;
  InitInstrumentDefinitions(TRUE);
  ReadInstrumentDefinitions(masterIns.c_str());
  AddInstrument(*CInstrument::GetAll(), new CInstrument("Testsynth"));
  {
    CInstrumentTreeDlg editor;
    if (editor.Create(IDD_INSTRUMENT_TREE)) {
      RECT window{};
      ::GetWindowRect(editor.m_hWnd, &window);
      auto find = [](HWND tree, HTREEITEM from, const char* label) {
        for (HTREEITEM c = from; c != nullptr; c = reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c))))
          if (CTreeViewNode* n = CTreeViewNode::FromItem(tree, c); n != nullptr && n->GetLabel().str() == label) return c;
        return static_cast<HTREEITEM>(nullptr);
      };
      auto child = [](HWND tree, HTREEITEM item) {
        return reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
      };
      auto spot = [&](HWND tree, HTREEITEM item) {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        if (item == nullptr || !::SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) return POINT{-1, -1};
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(tree, &p);
        return POINT{p.x - window.left, p.y - window.top};
      };
      HWND left = ::GetDlgItem(editor.m_hWnd, IDC_INSTRUMENT_TREE);
      HWND right = ::GetDlgItem(editor.m_hWnd, IDC_NAME_TREE);
      HTREEITEM synth = find(left, child(left, reinterpret_cast<HTREEITEM>(::SendMessageA(left, TVM_GETNEXTITEM, TVGN_ROOT, 0))), "Testsynth");
      ::SendMessageA(left, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(synth));
      HTREEITEM patchRoot = reinterpret_cast<HTREEITEM>(::SendMessageA(right, TVM_GETNEXTITEM, TVGN_ROOT, 0));
      ::SendMessageA(right, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(patchRoot));
      spots.banks = spot(left, child(left, synth));
      spots.list = spot(right, find(right, child(right, patchRoot), "General MIDI"));
      editor.DestroyWindow();
    }
  }
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
  return spots;
}

TEST_F(ProgramTest, MapsItsWindowHandsALaterStartOverAndEndsFromTheFileMenu) {
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "first.log") << " status " << WaitExit(pid, 1s);
  EXPECT_NE(Capture(Env() + " xprop -id " + window + " WM_CLASS").find("\"ZARVO Start 1.0\""), std::string::npos);
  // The frame is named from its creation, before it is shown at its size.
  std::string info;
  for (int i = 0; i < 400; ++i) {
    info = Capture(Env() + " xwininfo -id " + window);
    if (info.find("Map State: IsViewable") != std::string::npos && info.find("Width: 1024") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 1024"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 768"), std::string::npos) << info;
  EXPECT_NE(JackPorts().find("kvseq:midi_out_1"), std::string::npos);

  // A later start hands over (here without a file) and ends; the first runs on.
  const pid_t second = Start({}, "second.log");
  ASSERT_NE(second, 0);
  EXPECT_EQ(WaitExit(second, 20s), 0) << ReadFile(dir_ / "second.log");
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

  // Sized from outside: the next start keeps that size.
  Capture(Env() + " xdotool windowsize " + window + " 800 600");
  std::string sized;
  for (int i = 0; i < 500; ++i) {
    sized = Capture(Env() + " xwininfo -id " + window);
    if (sized.find("Width: 800") != std::string::npos && sized.find("Height: 600") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(sized.find("Width: 800"), std::string::npos) << sized;

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0);
  const std::string log = ReadFile(dir_ / "first.log");
  EXPECT_FALSE(SanitizerSpoke(log)) << log;
  EXPECT_EQ(JackPorts().find("kvseq:"), std::string::npos);

  // What the end wrote.
  kv::SetConfigRootForTesting((dir_ / "config").string());
  kv::registry::ReloadForTesting();
  const std::string app = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";
  {
    CRegKeyBase key(app.c_str(), FALSE, HKEY_CURRENT_USER);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.GetBinarySize("Main Window"), 44u);
    EXPECT_EQ(key.GetDword("FlatToolbars", 7), 1u);
    CRegKeyBase bars((app + "\\ToolBars0.94-Summary").c_str(), FALSE, HKEY_CURRENT_USER);
    EXPECT_GE(bars.GetDword("Bars", 0), 13u);
    CRegKeyBase machine(app.c_str(), FALSE, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(machine.GetDword("Core", 7), 0u);
    // The time-stretch filter shipped with the program is registered where the engine looks.
    CRegKeyBase filter(("CLSID\\" + kv::GuidToString(CLSID_AudTimeStretchFilter) + "\\InprocServer32").c_str(), FALSE,
                       HKEY_CLASSES_ROOT);
    CString server;
    ASSERT_TRUE(filter.GetString(nullptr, "", server));
    EXPECT_TRUE(fs::exists(server.GetString())) << server.GetString();
  }
  const std::string folders = Capture(
      "/usr/bin/python3 -c " +
      Quote("import configparser,sys\nc=configparser.ConfigParser()\nc.read(sys.argv[1])\nprint(c['Aud']['DataDir']);print(c['Aud']['PictureDir'])") +
      " " + Quote((dir_ / "config" / "AUD.INI").string()));
  EXPECT_NE(folders.find((dir_ / "data").string() + "/korvanta/Audio Data\n"), std::string::npos) << folders;
  EXPECT_NE(folders.find("Picture Cache"), std::string::npos) << folders;

  // With /DefaultToolBars the saved bar state stays as it was, byte for byte.
  const fs::path hkcu = dir_ / "config" / "registry" / "HKEY_CURRENT_USER.reg";
  const std::string before = BarStateLines(hkcu);
  ASSERT_FALSE(before.empty());
  const pid_t third = Start({"/DefaultToolBars"}, "third.log");
  ASSERT_NE(third, 0);
  const std::string again = FindWindow();
  ASSERT_FALSE(again.empty()) << ReadFile(dir_ / "third.log");
  std::string kept;
  for (int i = 0; i < 500; ++i) {
    kept = Capture(Env() + " xwininfo -id " + again);
    if (kept.find("Map State: IsViewable") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(kept.find("Width: 800"), std::string::npos) << kept;
  EXPECT_NE(kept.find("Height: 600"), std::string::npos) << kept;
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(third, 30s), 0) << ReadFile(dir_ / "third.log");
  EXPECT_EQ(BarStateLines(hkcu), before);

  // "MultipleInstance" lets a second copy open its own window.
  {
    std::ofstream ini(dir_ / "config" / "KORVANTA.INI");
    ini << "[WINKORV]\nMultipleInstance=1\n";
  }
  ASSERT_NE(Start({}, "fourth.log"), 0);
  ASSERT_FALSE(FindWindow().empty());
  ASSERT_NE(Start({}, "fifth.log"), 0);
  std::string windows;
  for (int i = 0; i < 1000; ++i) {
    windows = CountWindows("--onlyvisible --name " + Quote("ZARVO Start"));
    if (windows == "2\n") break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(windows, "2\n") << ReadFile(dir_ / "fifth.log");
}

// The first start with an earlier product's key and its settings file on a disk: the two
// questions come before the main window, OK in both takes the settings over, and the next start
// asks nothing.
TEST_F(ProgramTest, FirstStartTakesOverAnEarlierInstallationsSettings) {
  kv::SetConfigRootForTesting((dir_ / "config").string());
  kv::registry::ReloadForTesting();
  const std::string app = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0";
  const std::string earlier = "Software\\Korvanta Music Software\\Korvanta Sequencer\\9.0";
  // The dropout notice's setting comes with the earlier key now.
  RegDeleteKeyTree(HKEY_CURRENT_USER, app.c_str());
  CRegKeyBase(earlier.c_str(), TRUE, HKEY_CURRENT_USER).SetString("Source", "earlier");
  CRegKeyBase((earlier + "\\Audio Dropout").c_str(), TRUE, HKEY_CURRENT_USER).SetDword("Show Dropout Dialog", 0);
  CRegKeyBase(earlier.c_str(), TRUE, HKEY_CURRENT_USER).SetDword("ShowQuickStart", 0);
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
  fs::create_directories(dir_ / "disk" / "old");
  // The settings file that is taken over keeps the tip of the day off, as the fixture's does.
  std::ofstream(dir_ / "disk" / "old" / "WINKORV.INI") << "[Winkorv]\nBaseOctave=-1\nCustom=5\n[Window Placements]\nMain=1\n"
                                                          "[Tip]\nStartUp=0\n";
  ::setenv("KV_SCAN_ROOTS", (dir_ / "disk").string().c_str(), 1);
  const pid_t pid = Start({}, "first.log");
  ::unsetenv("KV_SCAN_ROOTS");
  ASSERT_NE(pid, 0);

  ASSERT_FALSE(SearchWindow("^ZARVO Start -Einstellungen ", true).empty())
      << ReadFile(dir_ / "first.log") << Capture(Env() + " xdotool search --name '' getwindowname %@ 2>&1");
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("ZARVO Start")), "1\n");
  Capture(Env() + " xdotool key Return");
  const std::string upgrade = SearchWindow("^ZARVO Start-Einstellungen beibehalten$", true);
  ASSERT_FALSE(upgrade.empty()) << ReadFile(dir_ / "first.log");
  // The pointer on the dialog gives it the input focus; Return is its OK.
  Capture(Env() + " xdotool mousemove --window " + upgrade + " 5 5");
  Capture(Env() + " xdotool key Return");
  // The takeover keeps AUD.INI's [Aud] alone: the core is not profiled, and the profiler asks
  // first. "Nein" leaves it for later.
  ASSERT_FALSE(AwaitDialog("Wave Profiler \\(32 Bit Wave API\\)").empty()) << ReadFile(dir_ / "first.log");
  Capture(Env() + " xdotool key n");
  const std::string window = SearchWindow("^ZARVO Start$", true);
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "first.log") << Capture(Env() + " xdotool search --onlyvisible --name '' getwindowname %@ 2>&1");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "first.log");

  const std::string ini = Capture(
      "/usr/bin/python3 -c " +
      Quote("import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
            "print(c['Winkorv'].get('Custom'));print(c['Winkorv'].get('BaseOctave'));print(c.has_section('Window Placements'))") +
      " " + Quote((dir_ / "config" / "KORVANTA.INI").string()));
  EXPECT_EQ(ini, "5\nNone\nFalse\n");
  kv::SetConfigRootForTesting((dir_ / "config").string());
  kv::registry::ReloadForTesting();
  {
    CRegKeyBase key(app.c_str(), FALSE, HKEY_CURRENT_USER);
    CString source;
    key.GetString("Source", "", source);
    EXPECT_STREQ(source.GetString(), "earlier");
    EXPECT_EQ(key.GetDword("BaseOctave", 0), static_cast<DWORD>(-1));
    EXPECT_EQ(CRegKeyBase(app.c_str(), FALSE, HKEY_LOCAL_MACHINE).GetDword("Migrated Existing Preferences", 0), 1u);
  }
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();

  const pid_t again = Start({}, "second.log");
  ASSERT_NE(again, 0);
  ASSERT_FALSE(SearchWindow("^ZARVO Start$", true).empty()) << ReadFile(dir_ / "second.log");
  EXPECT_EQ(CountWindows("--name " + Quote("Einstellungen")), "0\n");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(again, 30s), 0) << ReadFile(dir_ / "second.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "first.log")));
}

// Extras, clean audio disk: a file of the wave folder that no project on the disks uses is found
// and "&Löschen" removes it.
TEST_F(ProgramTest, TheCleanUpFindsAnUnusedWaveFileAndDeletesIt) {
  const fs::path waves = dir_ / "data" / "korvanta" / "Audio Data";
  fs::create_directories(waves);
  std::ofstream(waves / "b.wav", std::ios::binary) << std::string(64, '\0');
  fs::create_directories(dir_ / "disk" / "songs");
  ::setenv("KV_SCAN_ROOTS", (dir_ / "disk").string().c_str(), 1);
  const pid_t pid = Start({}, "clean.log");
  ::unsetenv("KV_SCAN_ROOTS");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "clean.log");
  MenuPath("x", {"f"});
  const std::string dialog = SearchWindow("^Audio-Festplatte aufr.*umen$", true);
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "clean.log");
  Capture(Env() + " xdotool mousemove --window " + dialog + " 10 10");
  // "&Finden" asks first whether to go on: the box's OK.
  Capture(Env() + " xdotool key alt+f");
  for (int i = 0; i < 1500 && CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$")) != "2\n"; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$")), "2\n") << ReadFile(dir_ / "clean.log");
  const std::string box = Capture(Env() + " xdotool search --onlyvisible --name '^ZARVO Start$' | tail -n 1");
  Capture(Env() + " xdotool mousemove --window " + box.substr(0, box.find('\n')) + " 10 10 key Return");
  for (int i = 0; i < 1500 && CountWindows("--onlyvisible --name " + Quote("^ZARVO Start$")) != "1\n"; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  // The first found file is selected; "&Löschen" removes it from the disk.
  EXPECT_TRUE(fs::exists(waves / "b.wav"));
  Capture(Env() + " xdotool mousemove --window " + dialog + " 10 10 key alt+l");
  for (int i = 0; i < 1500 && fs::exists(waves / "b.wav"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(waves / "b.wav")) << ReadFile(dir_ / "clean.log");
  Capture(Env() + " xdotool key Escape");
  for (int i = 0; i < 1500 && CountWindows("--onlyvisible --name " + Quote("^Audio-Festplatte")) != "0\n"; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "clean.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "clean.log")));
}

// The Help menu's system reporter writes the encrypted report beside the saved project and
// starts "ravlog" (a fake on PATH here) with it and the four configuration files.
TEST_F(ProgramTest, TheSystemReporterOfTheHelpMenuHandsTheReportToRavlog) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "x");
  const fs::path record = dir_ / "ravlog.args";
  std::ofstream(dir_ / "bin" / "ravlog") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                         << record.string() << ".tmp'\nmv '" << record.string() << ".tmp' '"
                                         << record.string() << "'\n";
  fs::permissions(dir_ / "bin" / "ravlog", fs::perms::owner_all);
  std::ofstream(dir_ / "config" / "KORVANTA.INI", std::ios::app) << "[TechSupport]\nPassPhrase=Ab3dEf6hIj9kLm2oPq\n";
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir_ / "bin").string() + ":" + path).c_str(), 1);
  const pid_t pid = Start({}, "reporter.log");
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "reporter.log");
  const std::string empty = WindowName(window);
  FileMenuItem("n");
  AwaitName(window, [&](const std::string& n) { return n != empty; });
  ASSERT_TRUE(SaveAsFirstTime(window, dir_ / "x" / "Demo.kvp")) << ReadFile(dir_ / "reporter.log");
  MenuPath("h", {"k"});
  ASSERT_FALSE(AwaitDialog("Korvanta-System-Reporter").empty()) << ReadFile(dir_ / "reporter.log");
  Capture(Env() + " xdotool key Return");
  for (int i = 0; i < 1500 && !fs::exists(record); ++i) std::this_thread::sleep_for(20ms);
  std::vector<std::string> args;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) args.push_back(line);
  const fs::path config = dir_ / "config";
  EXPECT_EQ(args, (std::vector<std::string>{"/FILES:", (dir_ / "x" / "Demo.clg").string(), (config / "KORVANTA.INI").string(),
                                            (config / "AUD.INI").string(), (config / "WAVEPROF.INI").string(),
                                            (config / "QVSSEQ.INI").string()}))
      << ReadFile(dir_ / "reporter.log");
  EXPECT_TRUE(fs::exists(dir_ / "x" / "Demo.clg"));
  EXPECT_TRUE(AwaitGone("Korvanta-System-Reporter"));
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "reporter.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "reporter.log")));
}

// The project file type hint comes with the first save as a project file; ticked, it never
// comes again.
TEST_F(ProgramTest, TheProjectFileHintShowsUntilTicked) {
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "first.log");
  const std::string empty = WindowName(window);
  FileMenuItem("n");
  AwaitName(window, [&](const std::string& n) { return n != empty; });
  FileMenuItem("s");
  ASSERT_TRUE(TypeIntoDialog("Speichern unter", (dir_ / "a.kvp").string())) << ReadFile(dir_ / "first.log");
  const std::string hint = SearchWindow("^ZARVO Start-Projektinformation$", true);
  ASSERT_FALSE(hint.empty()) << ReadFile(dir_ / "first.log");
  // The box has the focus: space ticks it, Return is OK.
  Capture(Env() + " xdotool mousemove --window " + hint + " 5 5");
  Capture(Env() + " xdotool key space Return");
  EXPECT_EQ(AwaitName(window, [](const std::string& n) { return n.rfind("a.kvp", 0) == 0; }).rfind("a.kvp", 0), 0u);

  FileMenuItem("n");
  AwaitName(window, [](const std::string& n) { return n.rfind("a.kvp", 0) != 0; });
  FileMenuItem("s");
  ASSERT_TRUE(TypeIntoDialog("Speichern unter", (dir_ / "b.kvp").string())) << ReadFile(dir_ / "first.log");
  EXPECT_EQ(AwaitName(window, [](const std::string& n) { return n.rfind("b.kvp", 0) == 0; }).rfind("b.kvp", 0), 0u);
  EXPECT_EQ(CountWindows("--name " + Quote("Projektinformation")), "0\n");
  EXPECT_TRUE(fs::exists(dir_ / "b.kvp"));
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "first.log");
  EXPECT_EQ(GetAppValue("", "ShowProjectInfo", 7), 0u);
}

// The running program holds a delay lock of the login manager (on a private bus here): a
// suspend is let through once the frame has let the hardware go, and the lock is taken again
// after the resume.
TEST_F(ProgramTest, HoldsASleepLockAndGivesItUpWhenTheMachineSuspends) {
  kvtest::FakeLogind logind;
  if (std::string why = logind.Start(); !why.empty()) GTEST_SKIP() << why;
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "first.log");
  ASSERT_TRUE(logind.WaitForLine("inhibit sleep delay ZARVO Start")) << ReadFile(dir_ / "first.log");
  logind.PrepareForSleep(true);
  EXPECT_TRUE(logind.WaitForLine("released"));
  EXPECT_EQ(logind.Held(), 0);
  logind.PrepareForSleep(false);
  EXPECT_TRUE(logind.WaitForLine("inhibit sleep delay ZARVO Start"));
  EXPECT_EQ(logind.Held(), 1);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0);
  EXPECT_TRUE(logind.WaitForLine("released"));
  const std::string log = ReadFile(dir_ / "first.log");
  EXPECT_FALSE(SanitizerSpoke(log)) << log;
}

TEST_F(ProgramTest, MakesSavesAndOpensProjectsFromTheFileMenu) {
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "first.log");
  const std::string empty = WindowName(window);

  // A new project from the File menu: the title names it.
  FileMenuItem("n");
  const std::string untitled = AwaitName(window, [&](const std::string& n) { return n != empty; });
  EXPECT_NE(untitled, empty) << ReadFile(dir_ / "first.log");

  // Saved under a typed name.
  const fs::path song = dir_ / "song.kvp";
  // A project's first save shows the project information notice; OK goes on.
  ASSERT_TRUE(SaveAsFirstTime(window, song)) << ReadFile(dir_ / "first.log");
  ASSERT_TRUE(fs::exists(song));
  // The project stream reader, with the engine's documents and the built-in automation server.
  ReadProject(song, [](CSeq* seq) {
    CTrack* hidden = seq->GetTrack(2047);
    EXPECT_TRUE(hidden != nullptr && hidden->IsHidden());
  });

  // New again, then the saved one through the open dialog.
  FileMenuItem("n");
  EXPECT_EQ(AwaitName(window, [](const std::string& n) { return n.find("song.kvp") == std::string::npos; }).find("song.kvp"),
            std::string::npos);
  FileMenuItem("f");
  ASSERT_TRUE(TypeIntoDialog("ffnen", song.string())) << ReadFile(dir_ / "first.log");
  const std::string opened = AwaitName(window, [](const std::string& n) { return n.find("song.kvp") != std::string::npos; });
  EXPECT_NE(opened.find("song.kvp"), std::string::npos) << opened;

  // A later start with a file hands it to the running program and ends; the one window stays.
  fs::copy_file(song, dir_ / "other.kvp");
  const pid_t second = Start({(dir_ / "other.kvp").string()}, "second.log");
  ASSERT_NE(second, 0);
  EXPECT_EQ(WaitExit(second, 20s), 0) << ReadFile(dir_ / "second.log");
  EXPECT_EQ(CountWindows("--onlyvisible --name " + Quote("ZARVO Start")), "1\n");
  const std::string handed = AwaitName(window, [](const std::string& n) { return n.find("other.kvp") != std::string::npos; });
  EXPECT_NE(handed.find("other.kvp"), std::string::npos)
      << handed << "\n" << Capture(Env() + " xdotool search --onlyvisible --name '' getwindowname %@") << ReadFile(dir_ / "first.log");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "first.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "first.log"))) << ReadFile(dir_ / "first.log");
}

TEST_F(ProgramTest, TheClockItemOfTheMenuBarIsSavedWithTheProject) {
  const pid_t pid = Start({}, "clock.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "clock.log");
  const std::string empty = WindowName(window);
  FileMenuItem("n");
  AwaitName(window, [&](const std::string& n) { return n != empty; });

  // On a fresh project Edit's Undo item is greyed, while File's New is not: their first rows
  // have no black text. The pictures of the open menus are kept beside the test's log.
  MenuPath("b", {});
  const int undo = DarkestInMenuBand(dir_ / "edit_menu.png", 0, 16);
  CloseMenus();
  MenuPath("d", {});
  const int fresh = DarkestInMenuBand(dir_ / "file_menu.png", 0, 16);
  CloseMenus();
  ASSERT_GE(undo, 0);
  ASSERT_GE(fresh, 0);
  EXPECT_LT(fresh, 64) << "File's first item should be drawn in black";
  EXPECT_GT(undo, 96) << "Undo should be greyed";

  const fs::path song = dir_ / "song.kvp";
  ASSERT_TRUE(SaveAsFirstTime(window, song)) << ReadFile(dir_ / "clock.log");
  ASSERT_TRUE(fs::exists(song));
  ReadProject(song, [](CSeq* seq) { EXPECT_EQ(seq->GetClock(), CSeq::kClockInternal); });
  const auto written = fs::last_write_time(song);

  // Options, Synchronisation, MIDI; then File, Save.
  MenuPath("o", {"y", "m"});
  FileMenuItem("s");
  AwaitWrite(song, written);
  ReadProject(song, [](CSeq* seq) { EXPECT_EQ(seq->GetClock(), CSeq::kClockMidiSync); });

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "clock.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "clock.log"))) << ReadFile(dir_ / "clock.log");
}

// The track menu's outputs and inputs dialogs change the project's tracks, the edit menu undoes
// the port, and transposing opens its dialog once events are selected.
TEST_F(ProgramTest, TheTrackMenuSetsPortsAndInputsAndTheEditMenuUndoesThePort) {
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Output Devices]\n0=JACK MIDI Out 1\n1=JACK MIDI Out 2\nMaxOutPort=1\n";
  const fs::path song = dir_ / "tracks.kvp";
  MakeEmptyProject(song, "maker.log");
  if (HasFatalFailure()) return;
  // Two MIDI tracks on port 1, the second taking channels 1 and 2, and an audio track.
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int id = 0; id < 2; ++id) {
          CTrack* midi = kvtest::AddNoteTrack(seq, id, 0, {{0, 60, 240}});
          ASSERT_NE(midi, nullptr);
          midi->GetStrip().SetPort(1);
        }
        seq->GetTrack(1)->GetStrip().ChangeInputFlags(0x3, 0xFFFFFFFF);
        CTrack* audio = CTrack::Create(seq, 2, 0);
        ASSERT_NE(audio, nullptr);
        audio->GetStrip().SetPort(-1);
      },
      true);
  struct Track {
    int port;
    DWORD flags;
  };
  auto tracks = [&] {
    std::vector<Track> out;
    ReadProject(song, [&](CSeq* seq) {
      for (int id = 0; id < 3; ++id) {
        CTrack* t = seq->GetTrack(id);
        out.push_back(t != nullptr ? Track{t->GetStrip().GetPort(), t->GetStrip().GetInputFlags()} : Track{-99, 0});
      }
    });
    return out;
  };
  const std::vector<Track> before = tracks();
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before[0].port, 1);
  ASSERT_LT(before[2].port, 0);

  const pid_t pid = Start({song.string()}, "tracks.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "tracks.log");
  ASSERT_EQ(AwaitName(window, [](const std::string& n) { return n.find("tracks.kvp") != std::string::npos; }).find("tracks.kvp"), 0u)
      << ReadFile(dir_ / "tracks.log");
  auto save = [&] {
    std::error_code ec;
    const auto written = fs::last_write_time(song, ec);
    FileMenuItem("s");
    AwaitWrite(song, written);
  };

  // Track, Port: the MIDI list has the focus; its first entry and OK.
  MenuPath("u", {"r"});
  ASSERT_FALSE(AwaitDialog("Spurausg.*nge").empty()) << ReadFile(dir_ / "tracks.log");
  Capture(Env() + " xdotool key Down Return");
  ASSERT_TRUE(AwaitGone("Spurausg.*nge"));
  save();
  std::vector<Track> now = tracks();
  EXPECT_EQ(now[0].port, 0);
  EXPECT_EQ(now[1].port, 1);
  EXPECT_EQ(now[2].port, before[2].port);

  // Edit, Undo.
  MenuPath("b", {"r"});
  save();
  now = tracks();
  EXPECT_EQ(now[0].port, 1);
  EXPECT_EQ(now[2].port, before[2].port);

  // Track, Input: the first row, past the audio box (disabled for a MIDI row) and box "1" to box "2".
  MenuPath("u", {"e"});
  ASSERT_FALSE(AwaitDialog("Spureing.*nge").empty()) << ReadFile(dir_ / "tracks.log");
  Capture(Env() + " xdotool key Down Tab Tab space Return");
  ASSERT_TRUE(AwaitGone("Spureing.*nge"));
  save();
  now = tracks();
  EXPECT_EQ(now[0].flags, 0x2u);
  EXPECT_EQ(now[1].flags, 0x3u);

  // Rows with channels {2} and {1, 2}: box "1" is the one indeterminate box, its inner square
  // filled with the shadow colour; box "2" is checked.
  MenuPath("u", {"e"});
  const std::string inputs = AwaitDialog("Spureing.*nge");
  ASSERT_FALSE(inputs.empty());
  Capture(Env() + " xdotool key Down shift+Down");
  std::this_thread::sleep_for(300ms);
  const fs::path picture = dir_ / "inputs.png";
  Capture(Env() + " import -window " + inputs + " " + Quote(picture.string()));
  // The blobs of exactly the shadow grey, with their boxes "WxH+X+Y".
  const std::string blobs = Capture("convert " + Quote(picture.string()) +
                                    " -fill black +opaque 'rgb(128,128,128)' -fill white -opaque 'rgb(128,128,128)'"
                                    " -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null"
                                    " | awk '$NF ~ /gray\\(255\\)|srgb\\(255,255,255\\)|white/ {print $2}'");
  std::vector<std::pair<int, int>> squares;  // x, y of 7 x 7 blobs
  std::istringstream lines(blobs);
  for (std::string box; std::getline(lines, box);) {
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4 && w == 7 && h == 7) squares.emplace_back(x, y);
  }
  ASSERT_EQ(squares.size(), 1u) << blobs;
  const std::string geometry = Capture(Env() + " xdotool getwindowgeometry " + inputs);
  int width = 0, height = 0;
  std::sscanf(geometry.substr(geometry.find("Geometry:")).c_str(), "Geometry: %dx%d", &width, &height);
  // The first of eight boxes in a row, in the lower half of the dialog.
  EXPECT_LT(squares[0].first, width / 6) << geometry;
  EXPECT_GT(squares[0].second, height / 2) << geometry;
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Spureing.*nge"));

  // Edit, Select, All; Edit, Transpose.
  MenuPath("b", {"u", "a"});
  MenuPathKeys("b", {"t"});
  ASSERT_FALSE(AwaitDialog("Transponieren").empty()) << ReadFile(dir_ / "tracks.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Transponieren"));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "tracks.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "tracks.log"))) << ReadFile(dir_ / "tracks.log");
}

TEST_F(ProgramTest, AssignsAndDefinesInstrumentsFromTheOptionsMenu) {
  // Two MIDI outputs of the JACK server and definitions with "General MIDI".
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Output Devices]\n0=JACK MIDI Out 1\n1=JACK MIDI Out 2\nMaxOutPort=1\n";
  std::ofstream(dir_ / "config" / "MASTER.INS") << ".Patch Names\n[General MIDI]\n0=Acoustic Grand Piano\n"
                                                    ".Instrument Definitions\n[General MIDI]\nPatch[*]=General MIDI\n";
  const pid_t pid = Start({}, "first.log");
  ASSERT_NE(pid, 0);
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_ / "first.log");
  const std::string ports = JackPorts();
  EXPECT_NE(ports.find("kvseq:midi_out_2"), std::string::npos) << ports;

  // Options, Instrumente...
  Capture(Env() + " xdotool mousemove 600 400 click 1");
  auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string before = list();
  Capture(Env() + " xdotool key alt+o");
  for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
  Capture(Env() + " xdotool key i");
  const std::string assign = AwaitDialog("Instrumente zuordnen");
  ASSERT_FALSE(assign.empty()) << ReadFile(dir_ / "first.log");
  // Channel 1 of port 1 is selected; the instrument list follows it, and its next line is
  // "General MIDI".
  Capture(Env() + " xdotool key Tab Down");
  Capture(Env() + " xdotool key alt+f");
  ASSERT_FALSE(AwaitDialog("Instrumente und Namen definieren").empty()) << ReadFile(dir_ / "first.log");
  // The chosen instrument is selected; up to "Instrumente", a new one there, named.
  Capture(Env() + " xdotool key Up shift+Insert");
  Capture(Env() + " xdotool type --delay 20 Testsynth");
  Capture(Env() + " xdotool key Return");
  // "General MIDI" dragged onto the new instrument's banks: Right opens "Testsynth"; Tab, Down
  // and Right open the name tree's patch-name lists.
  const fs::path master = dir_ / "config" / "MASTER.INS";
  const std::string oldMaster = ReadFile(master);
  const EditorSpots spots = MeasureEditor(master.string());
  ASSERT_GE(spots.list.x, 0);
  ASSERT_GE(spots.banks.x, 0);
  const std::string editor = AwaitDialog("Instrumente und Namen definieren");
  Capture(Env() + " xdotool key Right Tab Down Right");
  const std::string geometry = Capture(Env() + " xdotool getwindowgeometry --shell " + editor);
  int x = 0, y = 0;
  std::sscanf(geometry.substr(geometry.find("X=")).c_str(), "X=%d\nY=%d", &x, &y);
  auto at = [&](POINT p, int dx = 0, int dy = 0) { return std::to_string(x + p.x + dx) + " " + std::to_string(y + p.y + dy); };
  // The whole drag in one batch: moves queued behind the press follow the window that took the mouse.
  Capture(Env() + " xdotool mousemove " + at(spots.list) + " mousedown 1 mousemove " + at(spots.list, 20, 10) +
          " mousemove " + at(spots.banks, 10, 0) + " mousemove " + at(spots.banks) + " mouseup 1");
  ASSERT_FALSE(AwaitDialog("Banknummer").empty()) << ReadFile(dir_ / "first.log");
  Capture(Env() + " xdotool key End BackSpace BackSpace BackSpace BackSpace type 5");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Banknummer"));
  // The second Return closes the editor, which writes MASTER.INS.
  ASSERT_FALSE(AwaitDialog("Instrumente und Namen definieren").empty());
  Capture(Env() + " xdotool key Return");
  for (int i = 0; i < 1500 && ReadFile(master) == oldMaster; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(AwaitGone("Instrumente und Namen definieren"));
  ASSERT_FALSE(AwaitDialog("Instrumente zuordnen").empty());
  Capture(Env() + " xdotool key Return");
  const fs::path map = dir_ / "config" / "INSTRMAP.INI";
  for (int i = 0; i < 1500 && !fs::exists(map); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(ReadFile(map).find("\n0=General MIDI\n"), std::string::npos) << ReadFile(map);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "first.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "first.log"))) << ReadFile(dir_ / "first.log");

  InitInstrumentDefinitions(TRUE);
  ASSERT_TRUE(ReadInstrumentDefinitions(master.string().c_str()));
  CInstrument* made = nullptr;
  ASSERT_TRUE(FindInstrument(*CInstrument::GetAll(), "Testsynth", made)) << ReadFile(master);
  EXPECT_NE(made->GetPatchNameMap().Find(CInstrument::PatchKey(5)), nullptr) << ReadFile(master);
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
}

// A fresh configuration: no MASTER.INS of the user's and no output device named. The program
// starts without a box (it reads the definitions installed beside it) and plays a MIDI file to
// the core's first output, with the track's own volume.
TEST_F(ProgramTest, AFreshConfigurationStartsWithoutABoxAndPlaysToTheCoresOutputs) {
  fs::remove(dir_ / "config" / "MASTER.INS");
  // Volume 100 at tick 0, a note on the second beat.
  std::vector<unsigned char> track = {0x00, 0xB0, 7, 100, 0x83, 0x60, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  const fs::path song = dir_ / "fresh.mid";
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const pid_t pid = Start({song.string()}, "fresh.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "fresh.log");
  ASSERT_EQ(AwaitName(window, [](const std::string& n) { return n.find("fresh.mid") != std::string::npos; }).find("fresh.mid"), 0u)
      << ReadFile(dir_ / "fresh.log");
  // The socket is served once start-up has ended: a box would hold it.
  std::string playing;
  for (int i = 0; i < 1500 && (playing = AskProgram(dir_ / "run", "Playing")).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(playing, "No") << Capture(Env() + " xdotool search --onlyvisible --name '' getwindowname %@");
  EXPECT_EQ(CountWindows("--onlyvisible --name '^ZARVOST$'"), "0\n");

  // What the core's first output sends: the messages' bytes in hex, one a line, once a note came
  // or after twenty seconds.
  const JackChild listener = ForkJackClient("kvseq:midi_out_1", "in", [](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    bool note = false;
    std::size_t seen = 0;
    std::string out;
    for (int i = 0; i < 1000 && !note; ++i) {
      for (; seen < client.Count(); ++seen) {
        const kvtest::JackMidiClient::Arrival& a = client.At(seen);
        out += HexLine(a);
        note = note || (a.size == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] != 0);
      }
      if (!note) std::this_thread::sleep_for(20ms);
    }
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4;
  });
  ASSERT_NE(listener.pid, 0);
  std::string got;
  // "ready" first; the rest once the listener has ended.
  const bool ready = AwaitReady(listener.fd, got);
  if (ready) {
    // The space bar plays, with the pointer on the project so that it has the keyboard.
    Capture(Env() + " xdotool mousemove 380 200 click 1");
    Capture(Env() + " xdotool key space");
    ReadRest(listener.fd, got);
  }
  ::close(listener.fd);
  ::waitpid(listener.pid, nullptr, 0);
  ASSERT_TRUE(ready) << "the listener found no JACK server or port\n" << JackPorts();
  EXPECT_NE(got.find("\n903c64\n"), std::string::npos) << got << ReadFile(dir_ / "fresh.log");
  EXPECT_NE(got.find("\nb00764\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("\nb00765\n"), std::string::npos) << got;

  for (int i = 0; i < 1500 && (playing = AskProgram(dir_ / "run", "Playing")) != "No"; ++i) std::this_thread::sleep_for(20ms);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "fresh.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "fresh.log"))) << ReadFile(dir_ / "fresh.log");
  EXPECT_FALSE(fs::exists(dir_ / "config" / "MASTER.INS")) << "the installed definitions stay where they are";
}

// The sync-start wait, on the screen: the status bar shows it, Escape ends it from the window
// under the pointer (the project, not the status bar), and File, Exit during it ends the program.
TEST_F(ProgramTest, TheSyncStartWaitShowsEndsByEscapeAndGivesWayToExit) {
  const std::string song = WriteMidiFile(dir_ / "sync.mid", false);
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape, then Exit" : "Exit during the wait");
    const pid_t pid = Start({song}, "sync.log");
    ASSERT_NE(pid, 0);
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "sync.log");
    ASSERT_EQ(AwaitName(window, [](const std::string& n) { return n.find("sync.mid") != std::string::npos; }).find("sync.mid"), 0u)
        << ReadFile(dir_ / "sync.log");
    // The status bar's message pane as a picture's signature, once `done` holds for it or after
    // a hundred looks.
    auto pane = [&](auto done) {
      const fs::path picture = dir_ / "status.png";
      std::string now;
      for (int i = 0; i < 100; ++i) {
        Capture(Env() + " import -window " + window + " " + Quote(picture.string()));
        now = Capture("convert " + Quote(picture.string()) + " -gravity SouthWest -crop 340x16+2+2 +repage -format '%#' info:");
        if (done(now)) break;
      }
      return now;
    };
    // Options, Synchronisation, MIDI: a start waits for a clock that never comes. The menus
    // are gone again before the status bar is looked at.
    const std::string shown = CountWindows("--onlyvisible --maxdepth 1 --name ''");
    MenuPath("o", {"y", "m"});
    for (int i = 0; i < 1500 && CountWindows("--onlyvisible --maxdepth 1 --name ''") != shown; ++i) std::this_thread::sleep_for(20ms);
    const std::string idle = pane([](const std::string& p) { return !p.empty(); });
    Capture(Env() + " xdotool mousemove 380 200 click 1");
    Capture(Env() + " xdotool key space");
    const std::string waiting = pane([&](const std::string& p) { return !p.empty() && p != idle; });
    ASSERT_NE(waiting, idle) << "the status bar shows no wait\n" << ReadFile(dir_ / "sync.log");
    if (escape) {
      Capture(Env() + " xdotool key Escape");
      EXPECT_NE(pane([&](const std::string& p) { return !p.empty() && p != waiting; }), waiting) << "Escape did not end the wait";
      EXPECT_EQ(AskProgram(dir_ / "run", "Playing"), "No");
    }
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "sync.log");
    EXPECT_EQ(JackPorts().find("kvseq:"), std::string::npos);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "sync.log"))) << ReadFile(dir_ / "sync.log");
  }
}

// Under a window manager: the main window, maximised on a first start, lies within the screen
// with the manager's frame, and the save dialog is transient for it and stays above it when the
// main window is clicked.
TEST_F(ProgramTest, UnderAWindowManagerTheWindowFitsAndTheSaveDialogStaysAboveIt) {
  if (std::string why = StartWindowManager(); !why.empty()) {
    KV_MISSING_PEER(why);
  }
  const pid_t pid = Start({}, "managed.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "managed.log");
  // Placed once the manager has framed it (it moves down by its title bar, and may size it in a
  // later step).
  int top = 0, height = 0;
  for (int i = 0; i < 500; ++i) {
    const std::string info = Capture(Env() + " xwininfo -id " + window);
    const std::size_t y = info.find("Absolute upper-left Y:"), h = info.find("Height:");
    if (info.find("IsViewable") != std::string::npos && y != std::string::npos && h != std::string::npos) {
      top = std::atoi(info.c_str() + y + 22);
      height = std::atoi(info.c_str() + h + 7);
      if (top > 0 && top + height <= 768) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(top, 0) << "the manager did not frame the window";
  EXPECT_LE(top + height, 768) << top << " + " << height;
  EXPECT_NE(Capture(Env() + " xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos);

  FileMenuItem("n");
  FileMenuItem("u");
  const std::string dialog = SearchWindow("Speichern unter$", true);
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "managed.log");
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(window));
  EXPECT_NE(Capture(Env() + " xprop -id " + dialog + " WM_TRANSIENT_FOR").find(std::string("# ") + hex + "\n"), std::string::npos) << hex;
  // The manager's stacking, bottom to top, after a click on the main window beside the dialog.
  auto dialogAbove = [&] {
    std::string list = Capture(Env() + " xprop -root _NET_CLIENT_LIST_STACKING");
    char own[32];
    std::snprintf(own, sizeof own, "0x%lx", std::stoul(dialog));
    const std::size_t f = list.find(std::string(hex) + ","), d = list.find(own);
    return f != std::string::npos && d != std::string::npos && d > f;
  };
  EXPECT_TRUE(dialogAbove());
  Capture(Env() + " xdotool mousemove 1000 740 click 1");
  // Watched while the manager acts on the click.
  bool above = true;
  for (int i = 0; i < 50 && above; ++i) above = dialogAbove();
  EXPECT_TRUE(above) << Capture(Env() + " xprop -root _NET_CLIENT_LIST_STACKING");

  Capture(Env() + " xdotool mousemove --window " + dialog + " 10 10 click 1 key Escape");
  for (int i = 0; i < 500 && CountWindows("--onlyvisible --name " + Quote("Speichern unter$")) != "0\n"; ++i) std::this_thread::sleep_for(20ms);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "managed.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "managed.log"))) << ReadFile(dir_ / "managed.log");
}

// Time code from outside, with "SmpteSwitchMode" 1: the program switches the project it holds to
// time-code sync and plays along with the code; the space bar stops it.
TEST_F(ProgramTest, TimeCodeFromOutsideStartsTheTimeCodePlay) {
  SetAppValue("", "SmpteSwitchMode", 1);
  // The first JACK MIDI input is the program's port 0.
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Input Devices]\n0=JACK MIDI In 1\nMaxInPort=0\n";
  const std::string song = WriteMidiFile(dir_ / "code.mid", false);
  const pid_t pid = Start({song}, "code.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "code.log");
  ASSERT_EQ(AwaitName(window, [](const std::string& n) { return n.find("code.mid") != std::string::npos; }).find("code.mid"), 0u)
      << ReadFile(dir_ / "code.log");
  // The socket is served once the main loop runs, a little after the title shows.
  std::string playing;
  for (int i = 0; i < 1500 && (playing = AskProgram(dir_ / "run", "Playing")).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(playing, "No");

  // The code comes from a client in a process of its own.
  const JackChild sender = ForkJackClient("out", "kvseq:midi_in_1", [](kvtest::JackMidiClient& client, int fd) {
    // 25 frames a second from 00:00:01:00 for twenty seconds: a quarter frame every 480 samples,
    // eight of them telling the time of the first.
    const jack_nframes_t origin = client.LastCycleStart() + 4800;
    for (int group = 0; group < 250; ++group) {
      const int frames = 25 + 2 * group;
      const int f = frames % 25, sec = frames / 25 % 60, min = frames / 1500 % 60;
      const int nibbles[8] = {f & 15, f >> 4, sec & 15, sec >> 4, min & 15, min >> 4, 0, 1 << 1};
      for (int piece = 0; piece < 8; ++piece) {
        client.SendAt(origin + static_cast<jack_nframes_t>((group * 8 + piece) * 480),
                      {0xF1, static_cast<std::uint8_t>(piece << 4 | nibbles[piece])});
      }
    }
    if (::write(fd, "1", 1) != 1) return 3;
    // Sends until it is ended.
    for (;;) ::pause();
  });
  ASSERT_NE(sender.pid, 0);
  char sent = 0;
  const bool senderReady = ::read(sender.fd, &sent, 1) == 1;
  ::close(sender.fd);
  auto endSender = [pid = sender.pid] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };
  if (!senderReady) endSender();
  ASSERT_TRUE(senderReady) << "the time-code client found no JACK server or port\n" << JackPorts();
  for (int i = 0; i < 1500 && (playing = AskProgram(dir_ / "run", "Playing")) != "Yes"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(playing, "Yes") << ReadFile(dir_ / "code.log");

  // The space bar stops, with the pointer on the project so that it has the keyboard; the code
  // still coming does not start it again.
  Capture(Env() + " xdotool mousemove 380 200 click 1");
  Capture(Env() + " xdotool key space");
  for (int i = 0; i < 1500 && (playing = AskProgram(dir_ / "run", "Playing")) != "No"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(playing, "No");
  endSender();
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "code.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "code.log"))) << ReadFile(dir_ / "code.log");
}

// The recording test's server runs short cycles: a note lands within one of them.
class ProgramRecordTest : public ProgramTest {
 protected:
  unsigned Period() const override { return 256; }
};

TEST_F(ProgramRecordTest, RecordsWhatTheClientPlaysIntoATakeThatUndoRemoves) {
  // A project made by the program, then given 120 beats a minute, an armed MIDI track (any
  // channel) and a marker note at tick 0 on channel 16 of another track: its arrival tells the
  // client where tick 0 is.
  const fs::path song = dir_ / "take.kvp";
  // The first JACK MIDI ports are the program's port 0 both ways.
  std::ofstream(dir_ / "config" / "QVSSEQ.INI") << "[MIDI Output Devices]\n0=JACK MIDI Out 1\nMaxOutPort=0\n"
                                                    "[MIDI Input Devices]\n0=JACK MIDI In 1\nMaxInPort=0\n";
  MakeEmptyProject(song, "maker.log");
  if (HasFatalFailure()) return;
  constexpr int kArmed = 0, kMarker = 1;
  ReadProject(
      song,
      [&](CSeq* seq) {
        ASSERT_EQ(seq->GetTrack(kArmed), nullptr);
        TempoEntry tempo;
        tempo.tempo = 12000;
        ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, tempo));
        CTrack* armed = CTrack::Create(seq, kArmed, 0);
        ASSERT_NE(armed, nullptr);
        armed->GetStrip().ChangeInputFlags(CXStrip::kInputFlagArmedWithoutInput, 0);
        armed->GetStrip().SetArm(1);
        kvtest::AddNoteTrack(seq, kMarker, 15, {{0, 100, 10}});
      },
      true);
  ReadProject(song, [&](CSeq* seq) {
    EXPECT_EQ(seq->GetArmedCount(), 1);
    EXPECT_EQ(TrackNotes(seq, kMarker).size(), 1u);
  });

  const pid_t pid = Start({song.string()}, "record.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "record.log");
  ASSERT_EQ(AwaitName(window, [](const std::string& n) { return n.find("take.kvp") != std::string::npos; }).find("take.kvp"), 0u)
      << ReadFile(dir_ / "record.log");
  kvtest::JackMidiClient client;
  bool open = false;
  for (int i = 0; i < 600 && !(open = client.Open(jackName_)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(open) << "the test's client found no JACK server";
  ASSERT_TRUE(client.Connect(client.OutName(), "kvseq:midi_in_1")) << JackPorts();
  ASSERT_TRUE(client.Connect("kvseq:midi_out_1", client.InName()));

  // R, with the pointer on the project's view so that it has the keyboard.
  Capture(Env() + " xdotool mousemove 380 200 click 1");
  Capture(Env() + " xdotool key r");
  const std::optional<jack_nframes_t> marker = AwaitNoteOn(client, 0x9F, 100);
  ASSERT_TRUE(marker) << "the recording did not start " << client.Count() << "\n" << ReadFile(dir_ / "record.log") << JackPorts(" -c");
  const jack_nframes_t origin = *marker;
  // 120 beats a minute at 48 kHz: 25 frames a tick.
  constexpr jack_nframes_t kFramesPerTick = 25;
  const Note played[4] = {{60, 100, 960, 240}, {62, 90, 1440, 240}, {64, 80, 1920, 480}, {67, 70, 2400, 240}};
  for (const Note& n : played) {
    client.SendAt(origin + static_cast<jack_nframes_t>(n.tick) * kFramesPerTick,
                  {0x90, static_cast<std::uint8_t>(n.key), static_cast<std::uint8_t>(n.velocity)});
    client.SendAt(origin + static_cast<jack_nframes_t>(n.tick + n.duration) * kFramesPerTick, {0x80, static_cast<std::uint8_t>(n.key), 0});
  }
  const jack_nframes_t end = origin + 3000 * kFramesPerTick;
  for (int i = 0; i < 3000 && static_cast<std::int32_t>(client.LastCycleStart() - end) < 0; ++i) std::this_thread::sleep_for(20ms);
  const int dropped = client.DroppedCycles();
  // The space bar stops; File, Save keeps the take.
  Capture(Env() + " xdotool key space");
  std::error_code ec;
  auto written = fs::last_write_time(song, ec);
  // The save waits for the stop to have been handled: the menu runs on the same thread.
  FileMenuItem("s");
  AwaitWrite(song, written);
  if (dropped != 0) GTEST_SKIP() << "the JACK server dropped cycles while the client played";
  ReadProject(song, [&](CSeq* seq) {
    const auto notes = TrackNotes(seq, kArmed);
    ASSERT_EQ(notes.size(), 4u) << ReadFile(dir_ / "record.log");
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(notes[i].key, played[i].key);
      EXPECT_EQ(notes[i].velocity, played[i].velocity);
      EXPECT_NEAR(notes[i].tick, played[i].tick, 11) << played[i].key;
      EXPECT_NEAR(notes[i].duration, played[i].duration, 11) << played[i].key;
    }
    EXPECT_EQ(TrackNotes(seq, kMarker).size(), 1u);
  });

  // Edit, Undo removes the take; saved again, the track is empty.
  written = fs::last_write_time(song, ec);
  MenuPath("b", {"r"});
  FileMenuItem("s");
  AwaitWrite(song, written);
  ReadProject(song, [&](CSeq* seq) {
    EXPECT_TRUE(TrackNotes(seq, kArmed).empty());
    EXPECT_EQ(TrackNotes(seq, kMarker).size(), 1u);
  });

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "record.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "record.log"))) << ReadFile(dir_ / "record.log");
}

// Scripts through the local socket: one edits and saves the opened project, a second waits in a
// box while another request is refused, a third loops until Escape ends it.
TEST_F(ProgramTest, RunsScriptsThatTheLocalSocketSends) {
  if (kvtest::XvfbServer::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path song = dir_ / "song.mid";
  WriteMidiFile(song, false);
  const pid_t pid = Start({song.string()}, "kal.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "kal.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });
  const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
  auto execute = [&](int fd, const std::string& text) {
    return kv::dde::WriteFrame(fd, "EXECUTE " + text) ? kv::dde::ReadFrame(fd).value_or("") : std::string();
  };
  auto request = [&](const std::string& item) { return AskProgram(dir_ / "run", item); };

  const fs::path out = dir_ / "out.mid";
  int fd = -1;
  for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(execute(fd, "(do (TrackSelect 1 -1) (= From 0) (= Thru End) 0)\n(+= Note.Key 12)\n(FileSaveAs \"" +
                            out.string() + "\")"),
            "ACK")
      << ReadFile(dir_ / "kal.log");
  ASSERT_TRUE(fs::exists(out)) << ReadFile(dir_ / "kal.log");
  EXPECT_EQ(Capture("/usr/bin/python3 -c 'import mido,sys; print([m.note for m in mido.MidiFile(sys.argv[1]) "
                    "if m.type == \"note_on\" and m.velocity > 0])' " + Quote(out.string())),
            "[72]\n");

  // sendMIDI reaches the MIDI output port on the JACK server.
  kvtest::JackMidiClient client;
  bool open = false;
  for (int i = 0; i < 600 && !(open = client.Open(jackName_)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(open) << "the test's client found no JACK server";
  ASSERT_TRUE(client.Connect("kvseq:midi_out_1", client.InName())) << JackPorts();
  EXPECT_EQ(execute(fd, "(sendMIDI 0 0 NOTE 60 100)"), "ACK");
  bool arrived = false;
  for (int i = 0; i < 1000 && !arrived; ++i) {
    for (std::size_t n = 0; n < client.Count() && !arrived; ++n) {
      const auto& a = client.At(n);
      arrived = a.size == 3 && a.bytes[0] == 0x90 && a.bytes[1] == 0x3C && a.bytes[2] == 0x64;
    }
    if (!arrived) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(arrived) << client.Count() << ReadFile(dir_ / "kal.log");

  // While a box waits, another script is refused.
  auto boxes = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string before = boxes();
  ASSERT_TRUE(kv::dde::WriteFrame(fd, "EXECUTE (pause \"Warte\")"));
  for (int i = 0; i < 1000 && boxes() == before; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(boxes(), before);
  EXPECT_EQ(request("Status"), "Busy");
  const int second = kv::dde::Connect(socket);
  ASSERT_GE(second, 0);
  EXPECT_EQ(execute(second, "(do 1)"), "BUSY");
  ::close(second);
  Capture(Env() + " xdotool key Return");
  EXPECT_EQ(kv::dde::ReadFrame(fd).value_or(""), "ACK");
  EXPECT_EQ(request("Status"), "Ready");

  // Escape ends an endless loop: its box, then the error box, each answered with Return.
  ASSERT_TRUE(kv::dde::WriteFrame(fd, "EXECUTE (do (long n) (while 1 (++ n)))"));
  std::this_thread::sleep_for(500ms);
  Capture(Env() + " xdotool key Escape");
  for (int box = 0; box < 2; ++box) ASSERT_TRUE(AnswerBox(before)) << box << ReadFile(dir_ / "kal.log");
  for (int i = 0; i < 1000 && boxes() != before; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(kv::dde::ReadFrame(fd).value_or(""), "ACK");
  EXPECT_EQ(request("ReturnMessage"), "#ERROR#");
  ::close(fd);

  // The menus answer again.
  FileMenuItem("Escape");
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "kal.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "kal.log"))) << ReadFile(dir_ / "kal.log");
}

// The effect windows open from the track view's and console's effect bins, which the program does
// not have yet; the project menu's conversion is reached from the menu bar.
TEST_F(ProgramTest, TheProjectMenuConvertsTheTracksControllersIntoAnEnvelope) {
  // The converted track has a MIDI output connection of its own: the reader makes it as the
  // program does, for this test only.
  kv::midi::InstallMidiConnectionFactory();
  struct Remove {
    ~Remove() { kv::midi::RemoveMidiConnectionFactory(); }
  } remove;
  const fs::path song = dir_ / "shapes.kvp";
  MakeEmptyProject(song, "shapesmaker.log");
  if (HasFatalFailure()) return;
  // One MIDI track: controller 0 (the dialog's first choice) at 0, 64 and 127 on channel 1, and a
  // later note, so that the clip stays.
  ReadProject(
      song,
      [](CSeq* seq) {
        CTrack* track = kvtest::AddNoteTrack(seq, 0, 0, {{3840, 60, 240}});
        ASSERT_NE(track, nullptr);
        CStream* clip = track->GetStreams()->GetItem(0);
        for (const auto& [tick, value] : {std::pair{0, 0}, std::pair{960, 64}, std::pair{1920, 127}}) {
          CEvent e(CEvent::kController | 0);
          e.SetCtrlNum(0);
          e.SetCtrlVal(value);
          e.SetXTime(tick);
          ASSERT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &e));
        }
      },
      true);
  struct Track {
    int controllers = 0;
    struct Shape {
      TIME at;
      double start, end;
    };
    std::vector<std::vector<Shape>> envelopes;  // the shapes of each
  };
  auto look = [&] {
    Track out;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
        CStream* stream = track->GetStreams()->GetItem(s);
        if (stream->GetEnvelopeConnection() != nullptr) out.envelopes.emplace_back();
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          CEvent* e = stream->GetChildAt(i);
          if (e->GetKind() == CEvent::kController) ++out.controllers;
          if (e->GetKind() == CEvent::kShape && stream->GetEnvelopeConnection() != nullptr) {
            out.envelopes.back().push_back({e->GetTime(), e->GetShape()->GetStartValue(), e->GetShape()->GetEndValue()});
          }
        }
      }
    });
    return out;
  };
  const Track before = look();
  ASSERT_EQ(before.controllers, 3);
  ASSERT_TRUE(before.envelopes.empty());

  const pid_t pid = Start({song.string()}, "shapes.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "shapes.log");
  ASSERT_EQ(AwaitName(window, [](const std::string& n) { return n.find("shapes.kvp") != std::string::npos; }).find("shapes.kvp"), 0u)
      << ReadFile(dir_ / "shapes.log");
  // Edit, Select, All; Project, the conversion: the dialog's defaults, Return.
  MenuPath("b", {"u", "a"});
  MenuPathKeys("p", {"m"});
  ASSERT_FALSE(AwaitDialog("MIDI-Controller in H.*llkurven konvertieren").empty()) << ReadFile(dir_ / "shapes.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("MIDI-Controller in H.*llkurven konvertieren"));
  std::error_code ec;
  const auto written = fs::last_write_time(song, ec);
  FileMenuItem("s");
  AwaitWrite(song, written);

  const Track after = look();
  EXPECT_EQ(after.controllers, 0);
  ASSERT_EQ(after.envelopes.size(), 1u);
  // The three steps 0.0, 0.5 and 0.9999999962747097 at 0, 960 and 1920, as the MIDI engine's
  // thinning leaves isolated steps: each a hold and a ramp of 5 ms (8 ticks) into the next.
  const std::vector<Track::Shape>& shapes = after.envelopes[0];
  ASSERT_EQ(shapes.size(), 4u);
  const Track::Shape wanted[] = {{0, 0.0, 0.0}, {952, 0.0, 0.5}, {960, 0.5, 0.5}, {1912, 0.5, 0.9999999962747097}};
  for (size_t i = 0; i < shapes.size(); ++i) {
    EXPECT_EQ(shapes[i].at, wanted[i].at) << i;
    EXPECT_NEAR(shapes[i].start, wanted[i].start, 1e-6) << i;
    EXPECT_NEAR(shapes[i].end, wanted[i].end, 1e-6) << i;
  }

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "shapes.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "shapes.log"))) << ReadFile(dir_ / "shapes.log");
}

// The colour of each pixel of the picture's row `y` from `x0` up to `x1`, as 0xRRGGBB.
std::vector<unsigned> PictureRow(const fs::path& picture, int y, int x0, int x1) {
  const std::string bytes = Capture("convert " + Quote(picture.string()) + " -crop " + std::to_string(x1 - x0) + "x1+" +
                                    std::to_string(x0) + "+" + std::to_string(y) + " -depth 8 rgb:-");
  std::vector<unsigned> row;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const auto c = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])); };
    row.push_back(c(0) << 16 | c(1) << 8 | c(2));
  }
  return row;
}

// A project of ten tracks comes up in the track view. Its caption maximises it, the bar between
// the track and the clips pane widens the track pane to 500 pixels and back, and the ruler's view
// options store the left-click setting.
TEST_F(ProgramTest, TheTrackViewsBarWidensTheTrackPaneAndItsOptionsAreStored) {
  // The options dialog turns the left-click setting off: it starts on, as in a fresh set-up.
  SetAppValue("Track View", "SetNowOnLeftClick", 1);
  const fs::path song = dir_ / "ten.kvp";
  MakeEmptyProject(song, "tenmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        for (int t = 0; t < 10; ++t) ASSERT_NE(kvtest::AddNoteTrack(seq, t, t, {{960 * t, 60 + t, 240}}), nullptr);
      },
      true);
  const pid_t pid = Start({song.string()}, "ten.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "ten.log");
  const std::string title = AwaitName(window, [](const std::string& n) { return n.find("ten.kvp") != std::string::npos; });
  ASSERT_EQ(title.find("ten.kvp"), 0u) << title << "\n" << ReadFile(dir_ / "ten.log");
  const fs::path picture = dir_ / "trackview.png";
  // Waits until the screen's row `y` satisfies `done`; the last row seen.
  const auto awaitRow = [&](int y, const std::function<bool(const std::vector<unsigned>&)>& done) {
    std::vector<unsigned> row;
    for (int i = 0; i < 250; ++i) {
      Capture(Env() + " import -window root " + Quote(picture.string()));
      row = PictureRow(picture, y, 0, 1024);
      if (done(row)) break;
      std::this_thread::sleep_for(40ms);
    }
    return row;
  };
  // The track view's caption in the frame's colour, where the window opens.
  constexpr unsigned kCaption = 0x000080;
  const std::vector<unsigned> top = awaitRow(57, [&](const auto& row) { return row.size() == 1024 && row[380] == kCaption; });
  ASSERT_EQ(top.size(), 1024u);
  ASSERT_EQ(top[380], kCaption) << ReadFile(dir_ / "ten.log");
  Capture(Env() + " xdotool mousemove 380 57 click --repeat 2 --delay 60 1");
  // Maximised, its caption is gone into the main window's.
  ASSERT_NE(awaitRow(57, [&](const auto& row) { return row.size() == 1024 && row[380] != kCaption; })[380], kCaption);

  // Along a row through the panes, right of the explorer docked at the left: the track pane
  // starts inside the window area's black edge, the bar begins with the pair of light pixels
  // whose second is the last white one before the clips pane's black border.
  constexpr int kRow = 300;
  constexpr int kBesideExplorer = 196;
  struct Bar {
    int white = -1, black = -1;
  };
  const auto barOf = [](const std::vector<unsigned>& row) {
    Bar bar;
    int left = -1;
    for (int x = kBesideExplorer; x < static_cast<int>(row.size()) && bar.black < 0; ++x) {
      if (left < 0 && row[x - 1] == 0x000000 && row[x] != 0x000000) left = x;
      if (left >= 0 && x > left && row[x] == 0xFFFFFF) bar.white = x;
      if (bar.white > 0 && x > bar.white && row[x] == 0x000000) bar.black = x;
    }
    return std::pair{left, bar};
  };
  const auto [left, before] = barOf(awaitRow(kRow, [&](const auto& row) { return barOf(row).second.black > 0; }));
  ASSERT_GT(left, 0);
  ASSERT_GT(before.black, before.white);
  const int width = before.white - 1 - left;
  ASSERT_NE(width, 500);
  const int grip = (before.white + before.black) / 2;
  Capture(Env() + " xdotool mousemove " + std::to_string(grip) + " " + std::to_string(kRow) + " click --repeat 2 --delay 60 1");
  const auto widened = barOf(awaitRow(kRow, [&](const auto& row) { return barOf(row).second.white - 1 - left == 500; })).second;
  EXPECT_EQ(widened.white - 1 - left, 500);
  const int grip2 = (widened.white + widened.black) / 2;
  Capture(Env() + " xdotool mousemove " + std::to_string(grip2) + " " + std::to_string(kRow) + " click --repeat 2 --delay 60 1");
  EXPECT_EQ(barOf(awaitRow(kRow, [&](const auto& row) { return barOf(row).second.white - 1 - left == width; })).second.white - 1 - left,
            width);

  // The ruler's context menu, "Ansichts&optionen...": the left-click box off, the wave-scale box
  // on, OK.
  const Bar plain = barOf(awaitRow(kRow, [&](const auto& row) { return barOf(row).second.black > 0; })).second;
  auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string shown = list();
  Capture(Env() + " xdotool mousemove 600 64 click 3");
  for (int i = 0; i < 1500 && list() == shown; ++i) std::this_thread::sleep_for(20ms);
  Capture(Env() + " xdotool key o");
  ASSERT_FALSE(AwaitDialog("Spuransichtsoptionen").empty()) << ReadFile(dir_ / "ten.log");
  Capture(Env() + " xdotool key alt+l");
  Capture(Env() + " xdotool key alt+w");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Spuransichtsoptionen"));
  // The scale's column: the bar between the track and the clips pane grows from 6 to 27 pixels,
  // the track pane keeps its width.
  const auto [scaledLeft, scaled] =
      barOf(awaitRow(kRow, [&](const auto& row) { return barOf(row).second.black == plain.black + 21; }));
  EXPECT_EQ(scaled.black - plain.black, 21);
  EXPECT_EQ(scaledLeft, left);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "ten.log");
  EXPECT_EQ(GetAppValue("Track View", "SetNowOnLeftClick", 1), 0u);
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "ten.log"))) << ReadFile(dir_ / "ten.log");
}

TEST_F(ProgramTest, TheEditMenuCutsTheSelectionAndUndoBringsItBack) {
  const fs::path song = dir_ / "cut.kvp";
  MakeEmptyProject(song, "cutmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song, [](CSeq* seq) { ASSERT_NE(kvtest::AddNoteTrack(seq, 0, 0, {{0, 60, 240}, {960, 62, 240}, {1920, 64, 240}}), nullptr); },
      true);
  auto notes = [&] { return NoteTicks(song); };
  ASSERT_EQ(notes(), (std::vector<TIME>{0, 960, 1920}));

  const pid_t pid = OpenProject(song, "cut.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "cut.log");
  // Edit, Select, All; Edit, Cut: the dialog's choices as they stand, Return.
  MenuPath("b", {"u", "a"});
  MenuPathKeys("b", {"a"});
  ASSERT_FALSE(AwaitDialog("Ausschneiden").empty()) << ReadFile(dir_ / "cut.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Ausschneiden"));
  SaveProject(song);
  EXPECT_TRUE(notes().empty());

  // Edit, Undo.
  MenuPath("b", {"r"});
  SaveProject(song);
  EXPECT_EQ(notes(), (std::vector<TIME>{0, 960, 1920}));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "cut.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "cut.log"))) << ReadFile(dir_ / "cut.log");
}

TEST_F(ProgramTest, PasteWithRepetitionsLaysTheCopiesAndUndoTakesThemBack) {
  const fs::path song = dir_ / "paste.kvp";
  MakeEmptyProject(song, "pastemaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song, [](CSeq* seq) { ASSERT_NE(kvtest::AddNoteTrack(seq, 0, 0, {{0, 60, 240}, {960, 62, 240}, {1920, 64, 240}}), nullptr); },
      true);
  auto notes = [&] { return NoteTicks(song); };

  const pid_t pid = OpenProject(song, "paste.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "paste.log");
  // Edit, Select, All; Ctrl+C with the copy dialog's choices.
  MenuPath("b", {"u", "a"});
  Capture(Env() + " xdotool mousemove 600 400 key ctrl+c");
  ASSERT_FALSE(AwaitDialog("Kopieren").empty()) << ReadFile(dir_ / "paste.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Kopieren"));
  // Ctrl+V: two repetitions at the now time, one clipboard length apart.
  Capture(Env() + " xdotool key ctrl+v");
  ASSERT_FALSE(AwaitDialog("Einf.*gen").empty()) << ReadFile(dir_ / "paste.log");
  Capture(Env() + " xdotool key alt+h type 2");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Einf.*gen"));
  SaveProject(song);
  const std::vector<TIME> pasted = notes();
  ASSERT_EQ(pasted.size(), 9u) << ReadFile(dir_ / "paste.log");
  const TIME length = pasted[6];
  EXPECT_GT(length, 1920);
  EXPECT_EQ(pasted, (std::vector<TIME>{0, 0, 960, 960, 1920, 1920, length, length + 960, length + 1920}));

  // Ctrl+Z: one step takes both copies back.
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(notes(), (std::vector<TIME>{0, 960, 1920}));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "paste.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "paste.log"))) << ReadFile(dir_ / "paste.log");
}

TEST_F(ProgramTest, CopyOffersTheSelectionAsAMidiFileAndSelectByTimeAsksForTheRange) {
  if (kvtest::XvfbServer::FindProgram("xclip").empty()) KV_MISSING_PEER("xclip is not installed");
  const fs::path song = dir_ / "copy.kvp";
  MakeEmptyProject(song, "copymaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song, [](CSeq* seq) { ASSERT_NE(kvtest::AddNoteTrack(seq, 0, 0, {{960, 60, 240}, {1920, 62, 240}, {2880, 64, 240}}), nullptr); },
      true);
  const pid_t pid = OpenProject(song, "copy.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "copy.log");
  // Edit, Select, All; Ctrl+C asks which parts, Return copies them.
  MenuPath("b", {"u", "a"});
  Capture(Env() + " xdotool mousemove 600 400 key ctrl+c");
  ASSERT_FALSE(AwaitDialog("Kopieren").empty()) << ReadFile(dir_ / "copy.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Kopieren"));
  const fs::path copied = dir_ / "copied.mid";
  Capture(Env() + " xclip -o -selection clipboard -t 'Standard MIDI File' > " + Quote(copied.string()));
  // The notes at their times from the range start, in quarters of 960 ticks.
  EXPECT_EQ(Capture("/usr/bin/python3 -c 'import mido,sys\n"
                    "f = mido.MidiFile(sys.argv[1])\n"
                    "out = []\n"
                    "for t in f.tracks:\n"
                    "  now = 0\n"
                    "  for m in t:\n"
                    "    now += m.time\n"
                    "    if m.type == \"note_on\" and m.velocity > 0: out.append((now * 960 // f.ticks_per_beat, m.note))\n"
                    "print(sorted(out))' " +
                    Quote(copied.string())),
            "[(960, 60), (1920, 62), (2880, 64)]\n")
      << ReadFile(dir_ / "copy.log");

  // Shift+F9 asks for the range to select.
  Capture(Env() + " xdotool mousemove 600 400 key shift+F9");
  ASSERT_FALSE(AwaitDialog("Zeitbereich ausw.*hlen").empty()) << ReadFile(dir_ / "copy.log");
  Capture(Env() + " xdotool key Escape");
  ASSERT_TRUE(AwaitGone("Zeitbereich ausw.*hlen"));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "copy.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "copy.log"))) << ReadFile(dir_ / "copy.log");
}

// The edition hides Interpolate and the search from its menus: a script runs them.
TEST_F(ProgramTest, AScriptInterpolatesTheVelocitiesOfTheSelectedNotes) {
  if (kvtest::XvfbServer::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path song = dir_ / "song.mid";
  WriteMidiFile(song, false);
  const pid_t pid = Start({song.string()}, "interpolate.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "interpolate.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });
  const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
  int fd = -1;
  for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(fd, 0);
  // Search velocities 0..127, replace 127..0: the note of velocity 100 gets 27; the search finds
  // it at 0.
  const fs::path out = dir_ / "out.mid";
  ASSERT_TRUE(kv::dde::WriteFrame(fd, "EXECUTE (do (TrackSelect 1 -1) (= From 0) (= Thru End) (SetFilterRange 1 1 1 0 127) "
                                      "(SetFilterRange 2 1 1 127 0) 0)\n(do 0)\n"
                                      "(do (EditInterpolate) (FileSaveAs \"" + out.string() + "\"))"));
  EXPECT_EQ(kv::dde::ReadFrame(fd).value_or(""), "ACK") << ReadFile(dir_ / "interpolate.log");
  ::close(fd);
  ASSERT_TRUE(fs::exists(out)) << ReadFile(dir_ / "interpolate.log");
  EXPECT_EQ(Capture("/usr/bin/python3 -c 'import mido,sys; print([(m.note, m.velocity) for m in mido.MidiFile(sys.argv[1]) "
                    "if m.type == \"note_on\" and m.velocity > 0])' " + Quote(out.string())),
            "[(60, 27)]\n");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "interpolate.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "interpolate.log"))) << ReadFile(dir_ / "interpolate.log");
}

TEST_F(ProgramTest, TheBankPatchChangeOfTheProjectMenuSetsTheTracksPatch) {
  if (kvtest::XvfbServer::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path song = dir_ / "song.mid";
  WriteMidiFile(song, false);
  const pid_t pid = Start({song.string()}, "bankpatch.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "bankpatch.log");
  AwaitName(window, [](const std::string& n) { return n.find("song.mid") != std::string::npos; });
  // At the now time 0 the track's own patch changes: the patch box has the focus; five down.
  MenuPath("p", {"b"});
  ASSERT_FALSE(AwaitDialog("Bank/Patch-Wechsel").empty()) << ReadFile(dir_ / "bankpatch.log");
  Capture(Env() + " xdotool key Down Down Down Down Down");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Bank/Patch-Wechsel"));
  const fs::path out = dir_ / "out.mid";
  const std::string socket = (dir_ / "run" / "ZARVO Start 1.0").string();
  int fd = -1;
  for (int i = 0; i < 1500 && (fd = kv::dde::Connect(socket)) < 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(kv::dde::WriteFrame(fd, "EXECUTE (do 0)\n(do 0)\n(FileSaveAs \"" + out.string() + "\")"));
  EXPECT_EQ(kv::dde::ReadFrame(fd).value_or(""), "ACK") << ReadFile(dir_ / "bankpatch.log");
  ::close(fd);
  ASSERT_TRUE(fs::exists(out)) << ReadFile(dir_ / "bankpatch.log");
  EXPECT_EQ(Capture("/usr/bin/python3 -c 'import mido,sys; print([m.program for m in mido.MidiFile(sys.argv[1]) "
                    "if m.type == \"program_change\"])' " + Quote(out.string())),
            "[5]\n");

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "bankpatch.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "bankpatch.log"))) << ReadFile(dir_ / "bankpatch.log");
}

// Edit, Quantize: the preset sheet quantizes the selected notes on Return, the saved MIDI file
// holds the grid's times, Ctrl+Z brings the played times back; transpose and slide open their
// dialogs from the same menu.
TEST_F(ProgramTest, QuantizeFromTheEditMenuSavesTheGridAndUndoRestoresIt) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  // Format 0 at 960 ticks a quarter: notes at 100 (50 long) and 1000 (100 long).
  const fs::path song = dir_ / "quantize.mid";
  WriteFormat0Song(song, {0x64, 0x90, 60, 100, 0x32, 0x80, 60, 0, 0x86, 0x52, 0x90, 62, 100, 0x64, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00});
  // Note-on times and lengths as "key@tick+length" at 960 ticks a quarter.
  auto notes = [&] {
    return Capture("/usr/bin/python3 -c 'import mido,sys\n"
                   "f = mido.MidiFile(sys.argv[1]); t = 0; on = {}; out = []\n"
                   "for m in mido.merge_tracks(f.tracks):\n"
                   "  t += m.time\n"
                   "  if m.type == \"note_on\" and m.velocity > 0: on[m.note] = t\n"
                   "  elif m.type in (\"note_off\", \"note_on\") and m.note in on:\n"
                   "    s = on.pop(m.note); out.append(\"%d@%d+%d\" % (m.note, s * 960 // f.ticks_per_beat, (t - s) * 960 // f.ticks_per_beat))\n"
                   "print(\" \".join(sorted(out, key=lambda x: int(x.split(\"@\")[1].split(\"+\")[0]))))' " +
                   Quote(song.string()));
  };
  const std::string played = notes();
  ASSERT_EQ(played, "60@100+50 62@1000+100\n");

  const pid_t pid = Start({song.string()}, "quantize.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "quantize.log");
  AwaitName(window, [](const std::string& n) { return n.find("quantize.mid") != std::string::npos; });
  // Edit, Select, All; Edit, Quantize: the sheet with its defaults (sixteenths, full strength), Return.
  MenuPath("b", {"u", "a"});
  MenuPathKeys("b", {"q"});
  ASSERT_FALSE(AwaitDialog("Quantisieren").empty()) << ReadFile(dir_ / "quantize.log");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Quantisieren"));
  std::error_code ec;
  auto written = fs::last_write_time(song, ec);
  FileMenuItem("s");
  AwaitWrite(song, written);
  EXPECT_EQ(notes(), "60@0+240 62@960+240\n");

  // Ctrl+Z: the played times again.
  // The menu opened and closed again gives the frame the keyboard after the save's dialogs.
  MenuPath("b", {});
  CloseMenus();
  Capture(Env() + " xdotool key ctrl+z");
  written = fs::last_write_time(song, ec);
  FileMenuItem("s");
  AwaitWrite(song, written);
  EXPECT_EQ(notes(), played);

  // Retrograde, velocity scale and the controller series are commands this edition hides.
  for (auto [key, title] : {std::pair<std::string, std::string>{"t", "Transponieren"}, {"v", "Verschieben"}}) {
    MenuPath("b", {key});
    ASSERT_FALSE(AwaitDialog(title).empty()) << title << ReadFile(dir_ / "quantize.log");
    Capture(Env() + " xdotool key Escape");
    ASSERT_TRUE(AwaitGone(title)) << title;
  }

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "quantize.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "quantize.log"))) << ReadFile(dir_ / "quantize.log");
}

}  // namespace

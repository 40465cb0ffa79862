#include "edit/tools/exttool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "core/loopremix.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "platform/ui/menu.h"
#include "platform/win/registry.h"
#include "tools_fixture.h"

namespace {

using kvtest::ClipOf;
using kvtest::FakeClip;
using kvtest::ModalScript;

constexpr const char* kToolsKey = "SOFTWARE\\Korvanta Music Software\\Tools Menu";

struct Value {
  std::string name;
  std::string text;
  DWORD number = 0;
  bool isNumber = false;
};

Value Text(const char* name, std::string text) { return {name, std::move(text), 0, false}; }
Value Number(const char* name, DWORD number) { return {name, "", number, true}; }

void RegisterTool(const std::string& subkey, const std::vector<Value>& values) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kToolsKey) + "\\" + subkey).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const Value& v : values) {
    if (v.isNumber)
      RegSetValueExA(key, v.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof v.number);
    else
      RegSetValueExA(key, v.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                     static_cast<DWORD>(v.text.size() + 1));
  }
  RegCloseKey(key);
}

// Waits (bounded) for a file that a started program writes last.
bool WaitForFile(const std::string& path, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

class ExtToolTest : public kvtest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SetUserInterfaceThread(TRUE);
    kv::tools::ResetToolsForTesting();
    ::setenv("TMPDIR", File("").c_str(), 1);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    selection = doc->GetDocSelection()->GetSelection();
    // A stub that writes each argument on a line of args.txt, then renames it into place.
    WriteScript(File("record.sh"), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"" +
                                       File("args.txt") + "\"\n");
  }
  void TearDown() override {
    kv::tools::ResetToolsForTesting();
    g_bRecording = FALSE;
    doc.reset();
    ::unsetenv("TMPDIR");
    ToolsTest::TearDown();
  }
  // A track with a clip holding one audio event of the samples, the event selected.
  CStream* AudioClip(int index, const std::vector<std::int16_t>& samples, const char* name) {
    CTrack* track = CTrack::Create(seq, index, 0);
    track->SetPort(-1);
    CStream* stream = CStream::Create(track, 1, 0);
    FakeClip clip;
    clip.samples = samples;
    clip.SetName(name);
    CEvent event(clip);
    stream->InsertEventAt(0, &event);
    CXTime length(seq->GetTimeServer(), static_cast<TIME>(0));
    event.ComputeDuration(&length, 0);
    stream->SetLength(length);
    doc->RebuildTrackMap();
    selection->SelectEvent(stream, 0);
    return stream;
  }
  // The Tools popup with the registered tools appended.
  CMenu& BuiltMenu() {
    menus.push_back(std::make_unique<CMenu>());
    menus.back()->CreatePopupMenu();
    CExtTool::BuildToolsMenu(menus.back().get());
    return *menus.back();
  }
  std::vector<std::unique_ptr<CMenu>> menus;
  std::vector<std::string> RunGeneric(const std::string& args) {
    kv::tools::ResetToolsForTesting();
    RegisterTool("g", {Text("Type", "Generic"), Text("MenuText", "G"), Text("ExePath", File("record.sh")),
                       Text("Args", args)});
    BuiltMenu();
    std::filesystem::remove(File("args.txt"));
    CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
    EXPECT_TRUE(WaitForFile(File("args.txt")));
    return Lines(File("args.txt"));
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  CTrkEvtSelection* selection = nullptr;
};

TEST_F(ExtToolTest, MenuTakesGenericAndWaveEditorsOnly) {
  CMenu before;
  before.CreatePopupMenu();
  CExtTool::BuildToolsMenu(&before);  // no key yet: nothing, tried again later
  EXPECT_EQ(before.GetMenuItemCount(), 0u);

  RegisterTool("a", {Text("Type", "Generic"), Text("MenuText", "Notizen"), Text("ExePath", "/bin/true")});
  RegisterTool("b", {Text("Type", "WaveEditor"), Text("MenuText", "Wave-Editor"), Text("ExePath", "/bin/true")});
  RegisterTool("c", {Text("Type", "Bogus"), Text("MenuText", "X"), Text("ExePath", "/bin/true")});
  RegisterTool("d", {Text("Type", "Generic"), Text("MenuText", ""), Text("ExePath", "/bin/true")});
  RegisterTool("e", {Text("Type", "generic"), Text("MenuText", "Y"), Text("ExePath", "/bin/true")});
  RegisterTool("f", {Number("Type", 1), Text("MenuText", "Z"), Text("ExePath", "/bin/true")});
  CMenu& menu = BuiltMenu();
  ASSERT_EQ(menu.GetMenuItemCount(), 2u);
  EXPECT_EQ(menu.GetMenuItemID(0), 56065u);
  EXPECT_EQ(menu.GetMenuItemID(1), 56066u);
  CString first;
  menu.GetMenuString(56065, first, MF_BYCOMMAND);
  EXPECT_STREQ(first, "Notizen");
  auto* wave = dynamic_cast<CWaveTool*>(CExtTool::FindTool(56066));
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->m_bShortFileName, 0);
  EXPECT_EQ(wave->m_bRegionFlag, 1);
  EXPECT_EQ(CExtTool::FindTool(56066)->m_nHelpFileTopic, -1);

  CExtTool::BuildToolsMenu(&before);  // built once per run
  EXPECT_EQ(before.GetMenuItemCount(), 0u);

  EXPECT_TRUE(CExtTool::UpdateCommand(56065, selection, TRUE));
  EXPECT_FALSE(CExtTool::UpdateCommand(56066, selection, FALSE));  // no audio selected
  EXPECT_FALSE(CExtTool::UpdateCommand(56067, selection, FALSE));
  AudioClip(0, {1, 2, 3}, "a");
  EXPECT_TRUE(CExtTool::UpdateCommand(56066, selection, FALSE));
  EXPECT_FALSE(CExtTool::UpdateCommand(56066, selection, TRUE));  // playing
  g_bRecording = TRUE;
  EXPECT_FALSE(CExtTool::UpdateCommand(56065, selection, FALSE));
}

TEST_F(ExtToolTest, ToolIdsStopAtTheLastRoutedId) {
  for (int i = 0; i < 260; ++i)
    RegisterTool("t" + std::to_string(i), {Text("Type", "Generic"), Text("MenuText", "T"), Text("ExePath", "/bin/true")});
  CMenu& menu = BuiltMenu();
  ASSERT_EQ(menu.GetMenuItemCount(), 255u);
  EXPECT_EQ(menu.GetMenuItemID(254), 56319u);
  EXPECT_EQ(CExtTool::FindTool(56320), nullptr);
}

TEST_F(ExtToolTest, ArgumentsAreSplitBeforePlaceholdersAreReplaced) {
  std::filesystem::create_directories(File("a b"));
  const std::string project = File("a b/it's.kvp");
  std::ofstream(project) << "x";
  doc->SetPathName(project.c_str(), FALSE);
  EXPECT_EQ(RunGeneric("\"$(FILEBASE).txt\" -x"), (std::vector<std::string>{"it's.txt", "-x"}));
  EXPECT_EQ(RunGeneric("$(file)"), (std::vector<std::string>{project}));
  EXPECT_EQ(RunGeneric("--in=$(File) $(OTHER)"), (std::vector<std::string>{"--in=" + project}));
  EXPECT_EQ(RunGeneric("$(OTHER)"), (std::vector<std::string>{}));

  struct Case {
    const char* templ;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"\"$(FILEBASE).txt\" -x", {"Song.txt", "-x"}},
      {"$(filebase)", {"Song"}},
      {"a  \"b c\"  d", {"a", "b c", "d"}},
      {"\"\" $(NONE) e", {"", "e"}},
      {"$(FILE", {"/p/Song.kvp"}},
      {"x$(FILEBASE)y$(FILE)z", {"xSongy/p/Song.kvpz"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::tools::ExpandToolArguments(c.templ, "/p/Song.kvp", "Song"), c.args) << c.templ;
}

TEST_F(ExtToolTest, UntitledProjectGivesTheUntitledBaseName) {
  EXPECT_EQ(RunGeneric("$(FILEBASE).txt"), (std::vector<std::string>{"(Unbenannt).txt"}));
}

TEST_F(ExtToolTest, ShortTemporaryNamesCountInHexAndLiveInAPrivateFolder) {
  WriteScript(File("editor.sh"), "exit 0\n");
  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("editor.sh")),
                     Number("ShortFileName", 1), Number("RegionFlag", 0)});
  BuiltMenu();
  AudioClip(0, {5, 6, 7}, "x");
  for (int i = 0; i < 10; ++i) CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  std::string folder;
  ASSERT_TRUE(kv::tools::GetToolTempDir(&folder));
  EXPECT_EQ(folder.rfind(File("kvtools-"), 0), 0u) << folder;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> names;
  for (CWatcher* w : kv::tools::GetWatchers()) names.push_back(dynamic_cast<CWaveWatcher*>(w)->GetPath().GetString());
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names[8], folder + "/TOOL0002.wav");  // newest first
  EXPECT_EQ(names[0], folder + "/TOOL000A.wav");
  ASSERT_EQ(::stat(names[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // At exit the watchers still alive go with their files, and the folder with them.
  kv::tools::ExitTools();
  EXPECT_TRUE(kv::tools::GetWatchers().empty());
  EXPECT_FALSE(std::filesystem::exists(names[0]));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ExtToolTest, LongNamesAreMadeFileSafe) {
  struct Case {
    const char* name;
    const char* safe;
  };
  const Case cases[] = {{"Take 1 (gut)", "Take 1 (gut)"}, {"a/b:c", "a_b_c"}, {"Über", "__ber"}, {"", "Audio Event"},
                        {"!#$%&-@^_{}~`", "!#$%&-@^_{}~`"}, {"a.b,c", "a_b_c"}};
  for (const Case& c : cases) EXPECT_EQ(kv::tools::SafeEventName(c.name), c.safe) << c.name;

  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("record.sh"))});
  BuiltMenu();
  CStream* stream = AudioClip(0, std::vector<std::int16_t>(441, 1), "Gitarre/1");
  (void)stream;
  CXTime start(seq->GetTimeServer(), static_cast<TIME>(0));
  CXTime end(seq->GetTimeServer(), static_cast<TIME>(0));
  start.SetSamples(100, 44100);
  end.SetSamples(300, 44100);
  selection->SetTimeRange(&start, &end, FALSE);
  CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  ASSERT_TRUE(WaitForFile(File("args.txt")));
  std::string folder;
  ASSERT_TRUE(kv::tools::GetToolTempDir(&folder));
  EXPECT_EQ(Lines(File("args.txt")),
            (std::vector<std::string>{folder + "/Werkzeugkopie 1 von Gitarre_1.wav", "/REGION:100,200"}));
}

TEST_F(ExtToolTest, AGrooveClipInTheSelectionStopsEverything) {
  kvtest::RecordingService service;
  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("record.sh"))});
  BuiltMenu();
  AudioClip(0, {1, 2}, "plain");
  CStream* groove = AudioClip(1, {3, 4}, "groove");
  groove->CreateLoopRemix();
  ASSERT_NE(groove->GetLoopRemix(), nullptr);
  groove->GetLoopRemix()->SetGrooveClip(1);
  ASSERT_TRUE(groove->IsGrooveClip());
  CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0],
            "Warnung: Die Auswahl enthält einen oder mehrere Groove-Clips, die diese Funktion nicht unterstützen.");
  EXPECT_TRUE(kv::tools::GetWatchers().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(File("args.txt")));
}

TEST_F(ExtToolTest, AnEditorThatCannotStartLeavesNoFile) {
  kvtest::RecordingService service;
  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("missing-editor"))});
  BuiltMenu();
  AudioClip(0, {1, 2}, "a");
  CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  ASSERT_EQ(service.texts.size(), 1u);
  EXPECT_EQ(service.texts[0], "Kann keinen Prozess erzeugen");
  EXPECT_TRUE(kv::tools::GetWatchers().empty());
  std::string folder;
  ASSERT_TRUE(kv::tools::GetToolTempDir(&folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

bool HavePythonAndSox() {
  return std::system("command -v sox >/dev/null 2>&1 && /usr/bin/python3 -c 'import wave' >/dev/null 2>&1") == 0;
}

TEST_F(ExtToolTest, WaveEditorRoundTripLoadsTheEditedFileAsOneUndoStep) {
  if (!HavePythonAndSox()) GTEST_SKIP() << "sox or python3 is not installed";
  // The editor checks what it was given with python3's wave module, halves it with sox and
  // writes it back in place.
  WriteScript(File("editor.sh"),
              "/usr/bin/python3 -c 'import sys, wave, struct\n"
              "w = wave.open(sys.argv[1])\n"
              "n = w.getnframes()\n"
              "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), *struct.unpack(\"<%dh\" % n, w.readframes(n)))' "
              "\"$1\" > \"" + File("seen.txt") + "\"\n"
              "sox -D \"$1\" \"" + File("t.wav") + "\" vol 0.5 && mv \"" + File("t.wav") + "\" \"$1\"\n"
              "touch \"" + File("done") + "\"\n");
  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("editor.sh")),
                     Number("RegionFlag", 0)});
  BuiltMenu();
  const std::vector<std::int16_t> samples{1000, -2000, 3001, 32767, -32768, 0, 7};
  CStream* stream = AudioClip(0, samples, "Bass");
  CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  ASSERT_EQ(kv::tools::GetWatchers().size(), 1u);
  const std::string temp = dynamic_cast<CWaveWatcher*>(kv::tools::GetWatchers()[0])->GetPath().GetString();
  ASSERT_TRUE(WaitForFile(File("done")));
  EXPECT_EQ(Lines(File("seen.txt")), (std::vector<std::string>{"1 2 44100 1000 -2000 3001 32767 -32768 0 7"}));

  // Activation: the changed file is offered; "Ja" loads it.
  std::string question;
  ModalScript yes({[&](HWND d) {
    char text[256] = {};
    ::GetDlgItemTextA(d, CYesNoAllDlg::kMessageId, text, sizeof text);
    question = text;
    kvtest::ClickControl(d, IDYES);
  }});
  for (int i = 0; i < 2000 && !kv::tools::GetWatchers().empty(); ++i) {
    PollWatchers();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(yes.StepsRun(), 1);
  EXPECT_EQ(question, "'Bass' hat sich geändert. Möchten Sie es wieder laden?");
  const CEvent reloaded = stream->GetEventCopy(0);
  const FakeClip* loaded = ClipOf(reloaded);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->samples.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(loaded->samples[i], samples[i] / 2.0, 1.0) << i;
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  // The editor has ended: its watcher went with the file.
  EXPECT_TRUE(kv::tools::GetWatchers().empty());
  EXPECT_FALSE(std::filesystem::exists(temp));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  const CEvent original = stream->GetEventCopy(0);
  EXPECT_EQ(ClipOf(original)->samples, samples);
}

TEST_F(ExtToolTest, YesToAllReloadsEveryChangedFileOfTheRoundWithOneQuestion) {
  if (!HavePythonAndSox()) GTEST_SKIP() << "sox or python3 is not installed";
  WriteScript(File("editor.sh"), "sox -D \"$1\" \"$1.tmp.wav\" vol 0.5 && mv \"$1.tmp.wav\" \"$1\"\ntouch \"$1.done\"\n");
  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("editor.sh")),
                     Number("RegionFlag", 0)});
  BuiltMenu();
  CStream* a = AudioClip(0, {400, 800}, "a");
  CStream* b = AudioClip(1, {-400, -800}, "b");
  CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  ASSERT_EQ(kv::tools::GetWatchers().size(), 2u);
  for (CWatcher* w : kv::tools::GetWatchers())
    ASSERT_TRUE(WaitForFile(std::string(dynamic_cast<CWaveWatcher*>(w)->GetPath().GetString()) + ".done"));
  ModalScript yesToAll({[](HWND d) { kvtest::ClickControl(d, CYesNoAllDlg::kYesToAll); },
                        [](HWND d) { kvtest::ClickControl(d, IDNO); }});
  PollWatchers();
  EXPECT_EQ(yesToAll.StepsRun(), 1);
  const CEvent first = a->GetEventCopy(0);
  const CEvent second = b->GetEventCopy(0);
  EXPECT_EQ(ClipOf(first)->samples, (std::vector<std::int16_t>{200, 400}));
  EXPECT_EQ(ClipOf(second)->samples, (std::vector<std::int16_t>{-200, -400}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
}

TEST_F(ExtToolTest, ADeletedEventsWatcherGoesUnaskedWithItsFile) {
  // The editor waits (at most ten seconds) for the test to let it go.
  WriteScript(File("editor.sh"), "i=0; while [ ! -e \"" + File("go") + "\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n");
  RegisterTool("w", {Text("Type", "WaveEditor"), Text("MenuText", "W"), Text("ExePath", File("editor.sh"))});
  BuiltMenu();
  CStream* stream = AudioClip(0, {1, 2, 3}, "weg");
  CExtTool::RunCommand(selection, kv::tools::kFirstToolId);
  ASSERT_EQ(kv::tools::GetWatchers().size(), 1u);
  auto* watcher = dynamic_cast<CWaveWatcher*>(kv::tools::GetWatchers()[0]);
  const std::string temp = watcher->GetPath().GetString();
  // Events inserted before it move its index; its removal ends it.
  CEvent other(CEvent::kAudio);
  stream->InsertEventAt(0, &other);
  EXPECT_EQ(watcher->GetEventIndex(), 1);
  std::ofstream(temp, std::ios::app) << "changed";  // would be asked about if the event were there
  stream->RemoveEvents(1, 1, 0);
  EXPECT_EQ(watcher->GetEventIndex(), -1);
  ModalScript none({[](HWND d) { kvtest::ClickControl(d, IDNO); }});
  PollWatchers();
  EXPECT_EQ(none.StepsRun(), 0);
  EXPECT_TRUE(kv::tools::GetWatchers().empty());
  EXPECT_FALSE(std::filesystem::exists(temp));
  std::ofstream(File("go")) << "";
}

}  // namespace

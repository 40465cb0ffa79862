// The loop explorer against a recording filter graph: how files go onto the 16 preview slots,
// when a selection change stops or changes an audition, the frame's commands, the clock switch
// at creation and the frame's view data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/framework/recordio.h"
#include "audio/engine/audfiltergraph.h"
#include "base/desktopopen.h"
#include "midi/transportedit.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/commctrl.h"
#include "core/tests/audio_fakes.h"
#include "view_fixture.h"
#include "views/loopexplorer/explorerframe.h"
#include "views/loopexplorer/explorerview.h"

namespace {

using namespace kv::explorer;

using RecordingGraph = kvtest::RecordingPreviewGraph;

// A transport that records while asked to.
class RecordingTransport final : public ITransportControl {
 public:
  BOOL IsRecording() override { return recording; }
  BOOL IsPlaying() override { return playing; }
  BOOL recording = FALSE;
  BOOL playing = FALSE;
};

class ExplorerTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    folder_ = root_ / "loops";
    std::filesystem::create_directories(folder_);
    for (const char* name : {"a.wav", "b.wav", "c.WAV", "notes.txt"}) std::ofstream(folder_ / name) << "x";
    Environment& env = Env();
    env.activeDocument = [this]() -> CBaseDocument* { return noDocument_ ? nullptr : doc_; };
    env.filterGraph = [this](CBaseDocument*) { return KVComPtr<IAudFilterGraph>(&graph_); };
    env.timingSourceKind = [this] { return kind_; };
    env.ticks = [this] { return now_; };
  }
  void TearDown() override {
    // The hooks may point into the test's own frame.
    kv::transport::InstallGuardHook(nullptr);
    if (frame_ != nullptr && ::IsWindow(hwnd_)) frame_->DestroyWindow();
    Pump();
    ResetEnvironment();
    kv::transport::InstallControl(nullptr);
    ViewTest::TearDown();
  }

  // The explorer frame as the workspace bar makes it: through the template, without a document.
  CExplorerViewFrame* OpenExplorer() {
    frame_ = CreateWorkspaceExplorer(template_);
    if (frame_ == nullptr) return nullptr;
    hwnd_ = frame_->GetSafeHwnd();
    frame_->MoveWindow(0, 0, 600, 400);
    Pump();
    return frame_;
  }
  CExplorerView* View() { return frame_->GetExplorerView(); }
  std::string Path(const char* name) const { return (folder_ / name).string(); }
  // Shows the folder and selects the named files in the list.
  void Select(const std::vector<const char*>& names) {
    COurShellList& list = View()->GetList();
    if (list.GetFolder() != folder_.string()) list.Populate(folder_.string());
    for (int i = 0; i < list.GetItemCount(); ++i) {
      const std::string item = list.GetItemPath(i);
      const bool wanted = std::any_of(names.begin(), names.end(), [&](const char* n) { return item == Path(n); });
      list.SetItemState(i, wanted ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
  }
  void Command(UINT id) { frame_->SendMessage(WM_COMMAND, id, 0); }
  CTestCmdUI Update(UINT id) {
    CTestCmdUI ui;
    ui.m_nID = id;
    frame_->ExplorerCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
    return ui;
  }

  std::filesystem::path folder_;
  RecordingGraph graph_;
  RecordingTransport transport_;
  int kind_ = 0;
  DWORD now_ = 1000;
  bool noDocument_ = false;
  CExplorerViewFloatingFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

// ---- placing files on the slots ----

struct Assignment {
  std::vector<std::string> files;
  DWORD at;
};

struct PlacementCase {
  const char* name;
  std::vector<Assignment> before;  // assignments that set the slots up
  Assignment last;
  std::vector<std::string> placing;  // the last assignment's calls, switching off left out
  int offs;                          // streams the last assignment switched off
  std::vector<std::pair<int, std::string>> paths;  // slot, path afterwards
  std::vector<int> enabled;                         // the slots that sound afterwards
  std::vector<std::pair<int, DWORD>> starts;        // slot, start time afterwards
};

std::vector<std::string> Names(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string(prefix) + std::to_string(i) + ".wav");
  return names;
}

TEST_F(ExplorerTest, FilesGoOntoTheSlotsChangingAsLittleAsPossible) {
  std::vector<std::string> first16;
  for (int i = 0; i < 16; ++i) first16.push_back("file " + std::to_string(-(i + 1)) + " /l/m" + std::to_string(i) + ".wav");
  std::vector<int> all(kPreviewSlots);
  for (int i = 0; i < kPreviewSlots; ++i) all[static_cast<size_t>(i)] = i;
  // Stream ids: slot n holds stream -(n + 1).
  const std::vector<PlacementCase> cases = {
      {"free slots in selection order",
       {},
       {{"/l/a.wav", "/l/b.wav", "/l/c.wav", "/l/d.wav"}, 10},
       {"file -1 /l/a.wav", "file -2 /l/b.wav", "file -3 /l/c.wav", "file -4 /l/d.wav"},
       12,
       {{0, "/l/a.wav"}, {3, "/l/d.wav"}, {4, ""}},
       {0, 1, 2, 3},
       {{0, 10}, {3, 10}}},
      {"a playing file is kept whatever its case, and nothing is called for it",
       {{{"/l/A.wav", "/l/b.wav"}, 10}},
       {{"/l/a.WAV"}, 20},
       {},
       15,
       {{0, "/l/A.wav"}, {1, "/l/b.wav"}},
       {0},
       {{0, 10}}},
      {"a file chosen again is only switched on and starts anew",
       {{{"/l/a.wav", "/l/b.wav"}, 10}, {{"/l/b.wav"}, 20}},
       {{"/l/a.wav"}, 30},
       {"on -1"},
       15,
       {{0, "/l/a.wav"}, {1, "/l/b.wav"}},
       {0},
       {{0, 30}, {1, 10}}},
      {"empty names are passed over",
       {},
       {{"", "/l/a.wav", ""}, 10},
       {"file -1 /l/a.wav"},
       15,
       {{0, "/l/a.wav"}, {1, ""}},
       {0},
       {}},
      {"with every slot taken, new files replace the slots that started longest ago",
       // Slots 0 and 1 start again at 20; the others keep 10, so slots 2 and 3 are the oldest.
       {{Names("/l/s", 16), 10}, {{"/l/s2.wav"}, 15}, {{"/l/s0.wav", "/l/s1.wav"}, 20}},
       {{"/l/n1.wav", "/l/n2.wav"}, 40},
       {"file -3 /l/n1.wav", "file -4 /l/n2.wav"},
       14,
       {{0, "/l/s0.wav"}, {1, "/l/s1.wav"}, {2, "/l/n1.wav"}, {3, "/l/n2.wav"}, {4, "/l/s4.wav"}},
       {2, 3},
       {{0, 20}, {2, 40}, {3, 40}, {4, 10}}},
      {"more than 16 files: the first 16 are placed", {}, {Names("/l/m", 20), 10}, first16, 0, {{0, "/l/m0.wav"}, {15, "/l/m15.wav"}},
       all, {}},
      {"slots that started this very tick are not replaced", {{Names("/l/s", 16), 10}}, {{"/l/new.wav"}, 10}, {}, 16,
       {{0, "/l/s0.wav"}}, {}, {}},
      {"a file the engine refuses counts as placed but stays silent",
       {},
       {{"/l/bad.wav", "/l/a.wav"}, 10},
       {"file -1 /l/bad.wav", "file -2 /l/a.wav"},
       14,
       {{0, "/l/bad.wav"}, {1, "/l/a.wav"}},
       {1},
       {}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.nextId = -1;
    CExplorerView view;
    ASSERT_TRUE(view.SetPreviewBus(0));  // the environment's graph: stream ids from -1 down
    for (const Assignment& a : c.before) {
      now_ = a.at;
      view.AssignPreviewStreams(&graph_, a.files);
    }
    graph_.refuse = {"/l/bad.wav"};
    graph_.calls.clear();
    now_ = c.last.at;
    EXPECT_TRUE(view.AssignPreviewStreams(&graph_, c.last.files));
    EXPECT_EQ(graph_.Placing(), c.placing);
    EXPECT_EQ(graph_.Count("off "), c.offs);
    for (const auto& [slot, path] : c.paths) EXPECT_EQ(view.GetSlot(slot).path, path) << "slot " << slot;
    for (int s = 0; s < kPreviewSlots; ++s) {
      const bool on = std::find(c.enabled.begin(), c.enabled.end(), s) != c.enabled.end();
      EXPECT_EQ(view.GetSlot(s).enabled != FALSE, on) << "slot " << s;
    }
    for (const auto& [slot, start] : c.starts) EXPECT_EQ(view.GetSlot(slot).startTime, start) << "slot " << slot;
    graph_.refuse.clear();
  }
}

TEST_F(ExplorerTest, FreshStreamsReplaceTheOldOnesAndARefusedBusLeavesSlotsWithout) {
  CExplorerView view;
  ASSERT_TRUE(view.SetPreviewBus(2));
  EXPECT_EQ(graph_.Count("add 2"), kPreviewSlots);
  EXPECT_EQ(view.GetSlot(15).streamId, -16);
  view.AssignPreviewStreams(&graph_, {"/l/a.wav"});
  graph_.calls.clear();
  ASSERT_TRUE(view.SetPreviewBus(2));
  EXPECT_EQ(graph_.Count("remove "), kPreviewSlots);
  EXPECT_EQ(view.GetSlot(0).path, "") << "fresh streams hold no file";
  EXPECT_EQ(view.GetSlot(0).streamId, -17);

  graph_.refuseBus = true;
  graph_.calls.clear();
  ASSERT_TRUE(view.SetPreviewBus(1));
  EXPECT_EQ(view.GetSlot(0).streamId, 0);
  graph_.calls.clear();
  view.RemoveAllPreviewStreams(&graph_);
  EXPECT_TRUE(graph_.calls.empty()) << "slots without a stream remove nothing";

  noDocument_ = true;
  EXPECT_FALSE(view.SetPreviewBus(0));
  EXPECT_EQ(view.GetPreviewBus(), 0) << "the bus is remembered all the same";
}

// ---- the frame: creation, commands, selection changes ----

TEST_F(ExplorerTest, TheFrameHasItsBarsPanesAndFreshPreviewStreams) {
  ASSERT_NE(OpenExplorer(), nullptr);
  CToolBar& bar = frame_->GetToolBar();
  const std::vector<UINT> expected = {kCmdUp, kCmdRefresh, kCmdFileManager, 0, kCmdPlay, kCmdStop, kCmdAutoPreview, 0, kCmdCycleStyle};
  std::vector<UINT> ids;
  for (int i = 0; i < bar.GetCount(); ++i) ids.push_back(bar.GetItemID(i));
  EXPECT_EQ(ids, expected) << "the trailing separator and placeholder are gone";
  EXPECT_NE(bar.GetButtonStyle(bar.CommandToIndex(kCmdCycleStyle)) & TBBS_DROPDOWN, 0u);
  EXPECT_EQ(frame_->GetStatusBar().GetCount(), 1);
  EXPECT_EQ(frame_->GetStatusBar().GetDlgCtrlID(), 0xE801);
  CExplorerView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetFramePart(), frame_);
  EXPECT_EQ(view->GetList().GetDlgCtrlID(), static_cast<int>(kListId));
  EXPECT_EQ(view->GetList().m_pPreview, view);
  ASSERT_NE(frame_->GetFolderTreeView(), nullptr);
  EXPECT_EQ(view->GetList().m_pTree, &frame_->GetFolderTreeView()->GetTree());
  EXPECT_EQ(graph_.Count("add 0"), kPreviewSlots) << "streams on virtual bus 0 at creation";
  CString caption;
  frame_->GetFolderTreeView()->GetCaption().GetWindowText(caption);
  EXPECT_STREQ(caption.GetString(), "Ordner");
}

// A frame narrower than the tree's column (the workspace bar) still shows the list beside it.
TEST_F(ExplorerTest, ANarrowFrameKeepsTheListBesideTheTree) {
  ASSERT_NE(OpenExplorer(), nullptr);
  CFrameWnd* owner = frame_->GetOwnerFrame();
  ASSERT_NE(owner, nullptr);
  struct Case {
    int width;
    int tree;  // the tree column's width afterwards; -1: at most half the client
  } cases[] = {{900, 200}, {180, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    owner->SetWindowPos(nullptr, 0, 0, c.width, 400, SWP_NOZORDER | SWP_NOMOVE);
    Pump();
    CRect client;
    owner->GetClientRect(&client);
    int tree = 0, minimum = 0;
    frame_->GetSplitter().GetColumnInfo(0, tree, minimum);
    if (c.tree >= 0) EXPECT_EQ(tree, c.tree);
    else EXPECT_LE(tree, client.Width() / 2);
    CRect list;
    View()->GetWindowRect(&list);
    owner->ScreenToClient(&list);
    EXPECT_LT(list.left, client.right) << "the list begins inside the frame";
    EXPECT_GT(list.Width(), 0);
  }
}

TEST_F(ExplorerTest, PlayAndStopSetTheAuditionAndTheIdleEngineEndsIt) {
  ASSERT_NE(OpenExplorer(), nullptr);
  Command(kCmdPlay);
  EXPECT_FALSE(frame_->IsAuditioning()) << "nothing selected";
  Select({"a.wav", "b.wav", "notes.txt"});
  graph_.calls.clear();
  kind_ = kAudioClock;
  Command(kCmdPlay);
  ASSERT_TRUE(frame_->IsAuditioning());
  EXPECT_EQ(graph_.Count("remove "), kPreviewSlots) << "fresh streams on every start";
  EXPECT_EQ(graph_.Count("file "), 2) << "only the WAV files";
  EXPECT_EQ(graph_.calls.back(), "begin");
  EXPECT_EQ(View()->GetActiveCount(), 2);
  EXPECT_EQ(View()->GetStartKind(), kAudioClock);

  graph_.calls.clear();
  Command(kCmdPlay);
  EXPECT_TRUE(graph_.calls.empty()) << "a running audition is not started again";
  graph_.idle = FALSE;
  CTestCmdUI ui = Update(kCmdPlay);
  EXPECT_TRUE(ui.m_bEnabled);
  EXPECT_EQ(ui.m_nCheck, 1);
  EXPECT_TRUE(frame_->IsAuditioning());

  Command(kCmdStop);
  EXPECT_FALSE(frame_->IsAuditioning());
  EXPECT_EQ(graph_.calls.back(), "end");
  EXPECT_EQ(View()->GetActiveCount(), 0);
  graph_.calls.clear();
  Command(kCmdStop);
  EXPECT_TRUE(graph_.calls.empty()) << "stop without an audition";

  Command(kCmdPlay);
  ASSERT_TRUE(frame_->IsAuditioning());
  graph_.idle = TRUE;
  graph_.calls.clear();
  ui = Update(kCmdPlay);
  EXPECT_FALSE(frame_->IsAuditioning()) << "the engine left preview streaming";
  EXPECT_EQ(ui.m_nCheck, 0);
  EXPECT_EQ(graph_.calls.back(), "end");

  // Without a project nothing starts and the flag stays as it is.
  noDocument_ = true;
  Command(kCmdPlay);
  EXPECT_FALSE(frame_->IsAuditioning());
}

TEST_F(ExplorerTest, AuditionsOffTheAudioClockStartAndEndInsideAnEditGuard) {
  ASSERT_NE(OpenExplorer(), nullptr);
  RecordingTransport& transport = transport_;
  kv::transport::InstallControl(&transport);
  std::vector<std::string> seen;
  kv::transport::InstallGuardHook([&](CSeq*, bool begin) { seen.push_back(begin ? "guard" : "unguard"); });
  graph_.calls.clear();
  const auto trace = [](const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c == "begin" || c == "end") out.push_back(c);
    }
    return out;
  };
  Select({"a.wav"});
  struct Case {
    const char* name;
    int kind;
    BOOL playing;
    std::vector<std::string> guards;  // around begin and end together
  } cases[] = {
      // The start guard opens only while playing off the audio clock; the end guard whenever the
      // audition did not start on the audio clock. Each play opens one guard for fresh streams.
      {"audio clock, playing", kAudioClock, TRUE, {"guard", "unguard"}},
      {"internal clock, playing", 0, TRUE, {"guard", "unguard", "guard", "unguard", "guard", "unguard"}},
      {"internal clock, stopped", 0, FALSE, {"guard", "unguard", "guard", "unguard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    graph_.calls.clear();
    kind_ = c.kind;
    transport.playing = c.playing;
    Command(kCmdPlay);
    Command(kCmdStop);
    EXPECT_EQ(trace(graph_.calls), (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(seen, c.guards);
  }
}

TEST_F(ExplorerTest, ASelectionChangeStopsOrChangesWhatPlays) {
  ASSERT_NE(OpenExplorer(), nullptr);
  struct Case {
    const char* name;
    bool audition;                  // an audition of a and b runs first
    bool autoPreview;
    std::vector<const char*> now;   // the new selection
    bool auditioning;               // afterwards
    std::vector<std::string> calls; // what reached the engine besides switching off
  };
  const std::vector<Case> cases = {
      {"idle without auto-preview: nothing", false, false, {"a.wav"}, false, {}},
      {"the same files, in another case: nothing", true, false, {"A.wav", "b.wav"}, true, {}},
      {"one file fewer stops", true, false, {"a.wav"}, false, {"end"}},
      {"a file on no slot stops", true, false, {"a.wav", "c.WAV"}, false, {"end"}},
      {"auto-preview changes what plays", true, true, {"a.wav", "c.WAV"}, true, {"file -19 " + Path("c.WAV")}},
      {"auto-preview starts an audition", false, true, {"b.wav"}, true, {}},
      {"auto-preview with no file stops", true, true, {}, false, {"end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (frame_->IsAuditioning()) Command(kCmdStop);
    if (frame_->IsAutoPreview()) Command(kCmdAutoPreview);
    graph_.nextId = -1;
    View()->SetPreviewBus(0);
    // Auto-preview goes on first: toggling it stops an audition.
    if (c.autoPreview) frame_->ToggleAutoPreview();
    if (c.audition) {
      Select({"a.wav", "b.wav"});
      Command(kCmdPlay);
      ASSERT_TRUE(frame_->IsAuditioning());
    }
    Select(c.now);
    std::vector<std::string> files;
    for (const char* n : c.now) files.push_back(Path(n));
    graph_.calls.clear();
    View()->OnSelectionChanged(files);
    EXPECT_EQ(frame_->IsAuditioning() != FALSE, c.auditioning);
    if (std::string(c.name) == "auto-preview starts an audition") {
      EXPECT_EQ(graph_.calls.back(), "begin");
      EXPECT_EQ(View()->GetActiveCount(), 1);
    } else {
      std::vector<std::string> placing = graph_.Placing();
      std::erase_if(placing, [](const std::string& s) { return s == "begin"; });
      EXPECT_EQ(placing, c.calls);
    }
  }
}

TEST_F(ExplorerTest, AutoPreviewStopsARunningAuditionBeforeItToggles) {
  ASSERT_NE(OpenExplorer(), nullptr);
  Select({"a.wav"});
  Command(kCmdPlay);
  ASSERT_TRUE(frame_->IsAuditioning());
  graph_.calls.clear();
  Command(kCmdAutoPreview);
  EXPECT_FALSE(frame_->IsAuditioning());
  EXPECT_TRUE(frame_->IsAutoPreview());
  EXPECT_EQ(graph_.calls.back(), "end");
  CTestCmdUI ui = Update(kCmdAutoPreview);
  EXPECT_EQ(ui.m_nCheck, 1);
  // Hint 31 (dropped audio about to be imported) stops through the frame while auto-preview is on.
  Command(kCmdPlay);
  ASSERT_TRUE(frame_->IsAuditioning());
  View()->OnUpdate(nullptr, kHintImportingDroppedAudio, nullptr);
  EXPECT_FALSE(frame_->IsAuditioning());
  Command(kCmdAutoPreview);
  EXPECT_EQ(Update(kCmdAutoPreview).m_nCheck, 0);
}

TEST_F(ExplorerTest, ViewCommandsChangeTheListAndTheTree) {
  ASSERT_NE(OpenExplorer(), nullptr);
  COurShellList& list = View()->GetList();
  struct StyleCase {
    UINT command;
    DWORD style;
    bool arrange;
  } styles[] = {{kCmdSmallIcons, LVS_SMALLICON, true}, {kCmdLargeIcons, LVS_ICON, true}, {kCmdList, LVS_LIST, false},
                {kCmdDetails, LVS_REPORT, false}};
  for (const StyleCase& s : styles) {
    Command(s.command);
    EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, s.style) << s.command;
    for (const StyleCase& other : styles) EXPECT_EQ(Update(other.command).m_bRadio != FALSE, other.command == s.command);
    EXPECT_EQ(Update(kCmdArrange).m_bEnabled != FALSE, s.arrange) << s.command;
    EXPECT_FALSE(Update(kCmdStyleSpare).m_bRadio);
  }
  // The view button cycles large icons, small icons, list, details.
  Command(kCmdLargeIcons);
  std::vector<DWORD> cycle;
  for (int i = 0; i < 4; ++i) {
    Command(kCmdCycleStyle);
    cycle.push_back(list.GetStyle() & LVS_TYPEMASK);
  }
  EXPECT_EQ(cycle, (std::vector<DWORD>{LVS_SMALLICON, LVS_LIST, LVS_REPORT, LVS_ICON}));

  CExplorerView* view = View();
  CFolderTreeView* tree = frame_->GetFolderTreeView();
  EXPECT_EQ(Update(kCmdFolderTree).m_nCheck, 1);
  // The tree's close button hides it; the list becomes the first pane.
  tree->SendMessage(WM_COMMAND, MAKEWPARAM(kCloseButtonId, BN_CLICKED), 0);
  EXPECT_TRUE(frame_->IsFolderTreeHidden());
  EXPECT_EQ(frame_->GetFolderTreeView(), nullptr);
  EXPECT_EQ(frame_->GetExplorerView(), view);
  EXPECT_EQ(frame_->GetSplitter().GetPane(0, 0), view);
  EXPECT_FALSE(tree->IsWindowVisible());
  EXPECT_EQ(Update(kCmdFolderTree).m_nCheck, 0);
  Command(kCmdFolderTree);
  EXPECT_EQ(frame_->GetFolderTreeView(), tree);
  EXPECT_EQ(frame_->GetSplitter().GetPane(0, 1), view);
  EXPECT_TRUE(tree->IsWindowVisible());
}

TEST_F(ExplorerTest, UpRefreshAndTheFileManagerWorkOnTheSelectedFolder) {
  ASSERT_NE(OpenExplorer(), nullptr);
  ASSERT_TRUE(frame_->SelectFolder(folder_.string()));
  std::string folder;
  frame_->GetCurrentFolder(folder);
  EXPECT_EQ(folder, folder_.string());
  Pump();
  EXPECT_EQ(View()->GetList().GetFolder(), folder_.string()) << "the list shows the tree's folder";
  EXPECT_EQ(View()->GetList().GetItemCount(), 3) << "a.wav, b.wav, c.WAV";
  CString title;
  static_cast<CExplorerViewFrame*>(frame_)->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), "Schleifen-Explorer - " + folder_.string());

  std::vector<std::string> opened;
  kv::SetDesktopOpenerForTesting([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  Command(kCmdFileManager);
  kv::SetDesktopOpenerForTesting(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{folder_.string()});

  std::ofstream(folder_ / "d.wav") << "x";
  Command(kCmdRefresh);
  EXPECT_EQ(View()->GetList().GetItemCount(), 4);
  frame_->GetCurrentFolder(folder);
  EXPECT_EQ(folder, folder_.string()) << "the folder is selected again after the refresh";

  Command(kCmdUp);
  frame_->GetCurrentFolder(folder);
  EXPECT_EQ(folder, root_.string());
}

// ---- creation switches the project's clock ----

TEST_F(ExplorerTest, OpeningPutsAnInternalClockProjectOntoTheAudioClock) {
  struct Case {
    const char* name;
    int clock;
    BOOL recording;
    int after;
    bool modified;
  } cases[] = {
      {"internal clock", 0, FALSE, kAudioClock, true},
      {"internal clock while recording", 0, TRUE, 0, false},
      {"MIDI clock", 1, FALSE, 1, false},
      {"time code", 2, FALSE, 2, false},
  };
  RecordingTransport& transport = transport_;
  kv::transport::InstallControl(&transport);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_->m_seq->SetClock(c.clock);
    doc_->SetModifiedFlag(FALSE);
    transport.recording = c.recording;
    std::vector<bool> guards;
    kv::transport::InstallGuardHook([&](CSeq* seq, bool begin) {
      if (seq == doc_->m_seq) guards.push_back(begin);
    });
    ASSERT_NE(OpenExplorer(), nullptr);
    EXPECT_EQ(doc_->m_seq->GetClock(), c.after);
    EXPECT_EQ(doc_->IsModified() != FALSE, c.modified);
    if (c.modified) {
      ASSERT_GE(guards.size(), 2u);
      EXPECT_TRUE(guards[0]) << "the switch runs inside an edit guard";
    }
    kv::transport::InstallGuardHook(nullptr);
    frame_->DestroyWindow();
    frame_ = nullptr;
    Pump();
  }
}

// ---- view data ----

TEST_F(ExplorerTest, ViewDataKeepTheFolderAndTheVisibility) {
  ASSERT_NE(OpenExplorer(), nullptr);
  ASSERT_TRUE(frame_->SelectFolder(folder_.string()));
  frame_->ShowWindow(SW_SHOW);
  CMemFile saved(256);
  ASSERT_TRUE(frame_->SaveViewData(&saved, FALSE));
  const auto size = static_cast<DWORD>(saved.GetLength());
  saved.SeekToBegin();
  EXPECT_EQ(kv::rec::ReadGuid(&saved), GUID_ExplorerViewData);
  EXPECT_EQ(kv::rec::ReadDword(&saved), 1u);
  EXPECT_EQ(kv::rec::ReadDword(&saved), 1u) << "visible";
  EXPECT_EQ(kv::rec::ReadDword(&saved), folder_.string().size());

  ASSERT_TRUE(frame_->SelectFolder(root_.string()));
  frame_->ShowWindow(SW_HIDE);
  saved.SeekToBegin();
  EXPECT_TRUE(frame_->RestoreViewData(&saved, &CLSID_ExplorerView, size, TRUE));
  std::string folder;
  frame_->GetCurrentFolder(folder);
  EXPECT_EQ(folder, folder_.string());
  EXPECT_TRUE(frame_->IsWindowVisible());

  // A folder that is gone is passed over; the rest applies.
  std::filesystem::remove_all(folder_);
  frame_->ShowWindow(SW_HIDE);
  ASSERT_TRUE(frame_->SelectFolder(root_.string()));
  saved.SeekToBegin();
  EXPECT_TRUE(frame_->RestoreViewData(&saved, &CLSID_ExplorerView, size, TRUE));
  frame_->GetCurrentFolder(folder);
  EXPECT_EQ(folder, root_.string());
  EXPECT_TRUE(frame_->IsWindowVisible());

  // Records of another kind or with a path longer than the record are refused.
  CMemFile other(64);
  kv::rec::WriteGuid(&other, CLSID_ExplorerView);
  kv::rec::WriteDword(&other, 1);
  other.SeekToBegin();
  EXPECT_FALSE(frame_->RestoreViewData(&other, &CLSID_ExplorerView, 20, TRUE));
  CMemFile cut(64);
  kv::rec::WriteGuid(&cut, GUID_ExplorerViewData);
  kv::rec::WriteDword(&cut, 1);
  kv::rec::WriteDword(&cut, 1);
  kv::rec::WriteDword(&cut, 500);
  cut.Write("/tmp", 4);
  cut.SeekToBegin();
  EXPECT_FALSE(frame_->RestoreViewData(&cut, &CLSID_ExplorerView, 32, TRUE));
}

TEST_F(ExplorerTest, TheFactoryAnswersWithTheExplorersRegistration) {
  CExplorerViewFactory& factory = GetExplorerViewFactory();
  GUID id{};
  factory.GetClassID(&id);
  EXPECT_EQ(id, CLSID_ExplorerView);
  EXPECT_TRUE(factory.MatchesClassID(&CLSID_ExplorerView, 0));
  GUID near = CLSID_ExplorerView;
  near.Data4[7] ^= 1;
  EXPECT_FALSE(factory.MatchesClassID(&near, 16)) << "all 16 bytes count";
  EXPECT_EQ(factory.GetFrameClass(nullptr), RUNTIME_CLASS(CExplorerViewMDIFrame));
  EXPECT_EQ(factory.GetFrameClass(&GUID_FloatingFrame), RUNTIME_CLASS(CExplorerViewMDIFrame));
  EXPECT_EQ(factory.GetViewClass(), RUNTIME_CLASS(CExplorerView));
  GUID category{};
  factory.GetCategoryID(&category);
  EXPECT_EQ(category, GUID_ViewCategoryA);
  EXPECT_EQ(factory.GetIconID(), 771u);
  EXPECT_EQ(factory.GetNameStringID(), 0u);
  EXPECT_EQ(factory.GetAcceleratorID(), 130u);
  EXPECT_FALSE(factory.IsSingleInstance());
  EXPECT_TRUE(factory.SupportsMode(0));
  EXPECT_FALSE(factory.SupportsMode(1));
  EXPECT_TRUE(factory.SupportsMode(2));
}

}  // namespace

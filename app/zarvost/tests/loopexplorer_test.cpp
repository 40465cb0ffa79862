// The main window's workspace bar hosts the loop explorer, whose state travels in the project as
// the named data "LEV_TESMAR", and which hears the active project's hint that dropped files are
// about to be imported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/recordio.h"
#include "app/shell/docking.h"
#include "app/views/appviews.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "core/tests/audio_fakes.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "views/factories/viewfactories.h"
#include "views/loopexplorer/explorerframe.h"
#include "views/loopexplorer/explorerview.h"

namespace {

using ExplorerWorkspaceTest = ZarvostTest;

std::string Folder(CExplorerViewFrame* part) {
  std::string folder;
  part->GetCurrentFolder(folder);
  return folder;
}

TEST_F(ExplorerWorkspaceTest, TheBarHostsAnExplorerFrameWithoutAProject) {
  ASSERT_NE(OpenFrame(), nullptr);
  auto* bar = dynamic_cast<CDockingWindow*>(frame->GetWorkspaceBar());
  ASSERT_NE(bar, nullptr);
  CExplorerViewFrame* part = frame->GetLoopExplorerFrame();
  ASSERT_NE(part, nullptr);
  EXPECT_NE(frame->GetLoopExplorer(), nullptr) << "the explorer keeps its state in projects";
  ASSERT_EQ(bar->GetPageCount(), 1);
  auto* explorer = dynamic_cast<CExplorerViewFloatingFrame*>(bar->GetPage(0)->window);
  ASSERT_NE(explorer, nullptr);
  EXPECT_EQ(static_cast<CExplorerViewFrame*>(explorer), part);
  EXPECT_EQ(explorer->GetParent(), bar);
  EXPECT_NE(explorer->GetStyle() & WS_CHILD, 0u);
  EXPECT_EQ(explorer->GetStyle() & WS_CAPTION, 0u);
  EXPECT_EQ(bar->GetPage(0)->title, "Schleifen-Explorer");
  ASSERT_NE(part->GetExplorerView(), nullptr);
  ASSERT_NE(part->GetFolderTreeView(), nullptr);
  EXPECT_EQ(part->GetExplorerView()->GetDocument(), nullptr);
  EXPECT_EQ(part->GetFactory(), &GetExplorerViewFactory());

  // The View command is the bar's (enabled once a project is open); no factory of the registry
  // answers it.
  ASSERT_TRUE(RegisterViewFactories());
  CBaseAppViewFactory* registered = nullptr;
  EXPECT_FALSE(ViewFactoryRegistry().Lookup(static_cast<int>(kv::explorer::kCmdViewOpen), &registered));
  CTestCmdUI ui;
  ui.m_nID = kv::explorer::kCmdViewOpen;
  ASSERT_TRUE(frame->OnCmdMsg(ui.m_nID, CN_UPDATE_COMMAND_UI, &ui, nullptr));
  EXPECT_FALSE(ui.m_bEnabled);
  EXPECT_EQ(ui.m_nCheck, bar->IsVisible() ? 1 : 0);
}

TEST_F(ExplorerWorkspaceTest, TheProjectKeepsTheFolderAndTheBarsVisibility) {
  ASSERT_NE(OpenFrame(), nullptr);
  CExplorerViewFrame* part = frame->GetLoopExplorerFrame();
  ASSERT_NE(part, nullptr);
  const std::filesystem::path loops = root_ / "loops";
  std::filesystem::create_directories(loops);
  ASSERT_TRUE(part->SelectFolder(loops.string()));
  frame->ShowWorkspaceBar(TRUE);

  auto doc = std::make_unique<CKorvantaDoc>();
  CSeq* seq = doc->GetSeq();
  ASSERT_NE(seq, nullptr);
  frame->SaveExplorerState(doc.get());
  CSeqBag* bag = nullptr;
  ASSERT_TRUE(seq->m_bags.Find(CMainFrame::kExplorerData, &bag));
  ASSERT_NE(bag, nullptr);
  ASSERT_EQ(bag->GetSize(), 28u + loops.string().size());
  EXPECT_EQ(kv::rec::DecodeGuid(bag->GetData()), GUID_ExplorerViewData);
  frame->SaveExplorerState(doc.get());
  int bags = 0;
  for (int i = 0; i < seq->m_bags.GetCount(); ++i) bags += std::string(seq->m_bags.GetAt(i)->GetName()) == "LEV_TESMAR" ? 1 : 0;
  EXPECT_EQ(bags, 1) << "a save replaces the old data";

  // Opening the project brings the folder and the bar back.
  ASSERT_TRUE(part->SelectFolder(root_.string()));
  frame->ShowWorkspaceBar(FALSE);
  frame->LoadExplorerState(doc.get());
  EXPECT_EQ(Folder(part), loops.string());
  EXPECT_TRUE(frame->GetWorkspaceBar()->IsVisible());

  // A folder gone since is passed over.
  std::filesystem::remove_all(loops);
  ASSERT_TRUE(part->SelectFolder(root_.string()));
  frame->LoadExplorerState(doc.get());
  EXPECT_EQ(Folder(part), root_.string());

  // A project without the data leaves the explorer alone.
  auto other = std::make_unique<CKorvantaDoc>();
  frame->ShowWorkspaceBar(FALSE);
  frame->LoadExplorerState(other.get());
  EXPECT_EQ(Folder(part), root_.string());
  EXPECT_FALSE(frame->GetWorkspaceBar()->IsVisible());
}

TEST_F(ExplorerWorkspaceTest, TheActiveProjectsDropHintStopsTheBarsAudition) {
  ASSERT_NE(OpenFrame(), nullptr);
  CExplorerViewFrame* part = frame->GetLoopExplorerFrame();
  ASSERT_NE(part, nullptr);
  CExplorerView* view = part->GetExplorerView();
  ASSERT_NE(view, nullptr);
  auto active = std::make_unique<CKorvantaDoc>();
  auto other = std::make_unique<CKorvantaDoc>();
  kvtest::RecordingPreviewGraph graph;
  kv::explorer::Environment& env = kv::explorer::Env();
  env.activeDocument = [&]() -> CBaseDocument* { return active.get(); };
  env.filterGraph = [&](CBaseDocument*) { return KVComPtr<IAudFilterGraph>(&graph); };
  env.timingSourceKind = [] { return kv::explorer::kAudioClock; };
  SetActiveBaseDocument(active.get());
  const std::filesystem::path loops = root_ / "loops";
  std::filesystem::create_directories(loops);
  std::ofstream(loops / "a.wav") << "x";
  COurShellList& list = view->GetList();
  list.Populate(loops.string());
  ASSERT_EQ(list.GetItemCount(), 1);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);

  struct Case {
    const char* what;
    CKorvantaDoc* doc;
    int hint;
    bool stops;
  };
  const Case cases[] = {
      {"another project's drop hint", other.get(), kv::explorer::kHintImportingDroppedAudio, false},
      {"the active project's other hint", active.get(), kv::hint::kTrackContentChanged, false},
      {"the active project's drop hint", active.get(), kv::explorer::kHintImportingDroppedAudio, true},
  };
  part->OnPlay();
  ASSERT_TRUE(part->IsAuditioning());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.doc->NotifyViews(nullptr, c.hint, static_cast<LONG>(0));
    kv::ui::testing::PumpMessages();
    EXPECT_EQ(part->IsAuditioning() != FALSE, !c.stops);
  }
  SetActiveBaseDocument(nullptr);
  kv::explorer::ResetEnvironment();
}

}  // namespace

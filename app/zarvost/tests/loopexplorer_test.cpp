// The main window's workspace bar hosts the loop explorer, whose state travels in the project as
// the named data "LEV_TESMAR".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/recordio.h"
#include "app/shell/docking.h"
#include "app/views/appviews.h"
#include "app/zarvost/tests/zarvost_fixture.h"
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

}  // namespace

// The extension kit: the sizable bar, the flat splitter, and the file list and folder tree.
#include <strings.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/cjkit.h"
#include "ui_test_util.h"

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

class WavOnly : public CCJShellList {
 public:
  BOOL IncludeItem(const fs::directory_entry& e) override {
    std::string ext = e.path().extension().string();
    return e.is_directory() || strcasecmp(ext.c_str(), ".wav") == 0;
  }
};

class KitTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir = fs::temp_directory_path() / ("kvui_kit_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Schleifen" / "Bass");
    for (const char* f : {"b.WAV", "a.txt", "C.wav"}) std::ofstream(dir / f) << "x";
    frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "Kit", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400)));
  }
  void TearDown() override {
    UiTest::TearDown();
    fs::remove_all(dir);
  }
  fs::path dir;
  CFrameWnd* frame = nullptr;
};

}  // namespace

TEST_F(KitTest, ShellListShowsFoldersFirstAndTakesOnlyWhatItsFilterLets) {
  CCJShellList all;
  ASSERT_TRUE(all.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 200), frame, 1));
  ASSERT_TRUE(all.Populate(dir.string()));
  ASSERT_EQ(all.GetItemCount(), 4);
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) names.push_back(all.GetItemText(i, 0).GetString());
  EXPECT_EQ(names, (std::vector<std::string>{"Schleifen", "a.txt", "b.WAV", "C.wav"}));
  EXPECT_TRUE(all.IsFolder(0));
  EXPECT_EQ(all.GetItemPath(2), (dir / "b.WAV").string());

  WavOnly wav;
  ASSERT_TRUE(wav.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 200), frame, 2));
  ASSERT_TRUE(wav.Populate(dir.string()));
  EXPECT_EQ(wav.GetItemCount(), 3);
  EXPECT_EQ(wav.GetItemText(1, 0), "b.WAV");
  EXPECT_FALSE(wav.Populate((dir / "fehlt").string()));
  EXPECT_EQ(wav.GetItemCount(), 0);
}

TEST_F(KitTest, ShellTreeOpensFoldersAsItGoesAndSelectsAPath) {
  CCJShellTree tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 300), frame, 3));
  tree.PopulateTree();
  ASSERT_TRUE(tree.GetRootItem());
  EXPECT_EQ(tree.GetItemPath(tree.GetRootItem()), "/");
  EXPECT_EQ(tree.GetChildItem(tree.GetRootItem()), nullptr);  // filled when opened
  std::string target = (dir / "Schleifen" / "Bass").string();
  ASSERT_TRUE(tree.SelectPath(target));
  EXPECT_EQ(tree.GetSelectedPath(), target);
  EXPECT_FALSE(tree.SelectPath((dir / "fehlt").string()));
  // Opening through the control fills the children too.
  HTREEITEM schleifen = tree.GetParentItem(tree.GetSelectedItem());
  tree.Expand(schleifen, TVE_COLLAPSE);
  EXPECT_TRUE(tree.Expand(schleifen, TVE_EXPAND));
  EXPECT_EQ(tree.GetItemText(tree.GetChildItem(schleifen)), "Bass");
}

TEST_F(KitTest, SizableBarKeepsItsWidthDockedLeftAndItsChildFillsIt) {
  frame->EnableDocking(CBRS_ALIGN_ANY);
  auto* bar = new CCJControlBar;
  bar->m_bAutoDelete = TRUE;
  ASSERT_TRUE(bar->Create(frame, 0xE830, "Arbeitsbereich", CSize(150, 100)));
  bar->EnableDocking(CBRS_ALIGN_ANY);
  frame->DockControlBar(bar, AFX_IDW_DOCKBAR_LEFT);
  CCJFlatTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), bar, 101));
  frame->RecalcLayout();
  CRect r, client;
  bar->GetWindowRect(&r);
  frame->GetClientRect(&client);
  EXPECT_EQ(r.Width(), 150);
  EXPECT_EQ(r.Height(), client.Height());
  bar->SendMessage(WM_SIZE, 0, MAKELPARAM(150, client.Height()));
  CRect inside, tabRect;
  bar->GetInsideRect(inside);
  tabs.GetWindowRect(&tabRect);
  bar->ScreenToClient(&tabRect);
  EXPECT_EQ(tabRect, inside);
  CCJFlatSplitterWnd split;
  EXPECT_EQ(split.m_cxSplitter, 4);
}

#include "app/shell/shellpanes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/com/hglobal.h"
#include "platform/ui/bars.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

class CountingPreview : public CExplorerPreview {
 public:
  void PreviewFiles(const std::vector<std::string>& paths) override {
    ++calls;
    last = paths;
  }
  void StopPreview() override { ++stops; }
  bool IsPreviewPlaying() const override { return playing; }
  int calls = 0;
  int stops = 0;
  bool playing = false;
  std::vector<std::string> last;
};

class DragList : public COurShellList {
 public:
  void StartFileDrag(HGLOBAL block) override {
    dropped = ReadFileDropBlock(block);
    ::GlobalFree(block);
    ++drags;
  }
  std::vector<std::string> dropped;
  int drags = 0;
};

class ShellPanesTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* name : {"b.wav", "A.WAV", "c.mp3", "d.Wav.txt", "notes"}) std::ofstream(dir_.File(name)) << "x";
    std::filesystem::create_directory(dir_.File("sub"));
    frame_ = new CFrameWnd;
    ASSERT_TRUE(frame_->Create(nullptr, "Explorer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400)));
    top_ = frame_->m_hWnd;
    ASSERT_TRUE(list_.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), frame_, 100));
    ASSERT_TRUE(status_.Create(frame_));
    const UINT panes[] = {0, 0};
    status_.SetIndicators(panes, 2);
    list_.m_pStatusBar = &status_;
    list_.m_pPreview = &preview_;
  }
  void TearDown() override {
    if (list_.m_hWnd) list_.DestroyWindow();
    if (status_.m_hWnd) status_.DestroyWindow();
    frame_->DestroyWindow();
    UiTest::TearDown();
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (int i = 0; i < list_.GetItemCount(); ++i) names.insert(std::filesystem::path(list_.GetItemPath(i)).filename().string());
    return names;
  }
  int IndexOf(const std::string& name) {
    for (int i = 0; i < list_.GetItemCount(); ++i)
      if (std::filesystem::path(list_.GetItemPath(i)).filename() == name) return i;
    return -1;
  }
  void Select(const std::string& name, bool only = true) {
    if (only) list_.SetItemState(-1, 0, LVIS_SELECTED);
    list_.SetItemState(IndexOf(name), LVIS_SELECTED, LVIS_SELECTED);
  }

  kvtest::TempDir dir_;
  CFrameWnd* frame_ = nullptr;  // deletes itself
  HWND top_ = nullptr;
  DragList list_;
  CStatusBar status_;
  CountingPreview preview_;
};

TEST_F(ShellPanesTest, AudioOnlyListsFoldersAndWaveFilesOfAnyCase) {
  ASSERT_TRUE(list_.Populate(dir_.Path()));
  EXPECT_EQ(Names(), (std::set<std::string>{"A.WAV", "b.wav", "sub"}));
  // Folders first; a file's size is looked up when asked for.
  EXPECT_EQ(list_.GetItemText(0, 0), "sub");
  EXPECT_EQ(list_.GetItemText(0, 1), "");
  EXPECT_EQ(list_.GetItemText(IndexOf("b.wav"), 1), "1 KB");
  list_.m_bAudioOnly = FALSE;
  ASSERT_TRUE(list_.Populate(dir_.Path()));
  EXPECT_EQ(Names().size(), 6u);
  EXPECT_TRUE(IsWaveFileName("/x.y/z.wAv"));
  EXPECT_FALSE(IsWaveFileName("/x.wav/z"));
  EXPECT_FALSE(IsWaveFileName("wav"));
}

TEST_F(ShellPanesTest, TwoQuickSelectionsUpdateOnceAfterTheDelay) {
  ASSERT_TRUE(list_.Populate(dir_.Path()));
  Select("A.WAV");
  Select("b.wav", false);
  EXPECT_EQ(preview_.calls, 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return preview_.calls > 0; }));
  EXPECT_EQ(preview_.calls, 1);
  EXPECT_EQ(preview_.last.size(), 2u);
  EXPECT_EQ(std::string(status_.GetPaneText(0)), "");  // two selected: no description
  EXPECT_EQ(list_.m_bSelectionPending, FALSE);
  // Nothing more arrives later.
  for (int i = 0; i < 10; ++i) {
    kvtest::SleepBriefly();
    Pump();
  }
  EXPECT_EQ(preview_.calls, 1);
}

TEST_F(ShellPanesTest, OneSelectedWaveFileIsDescribedInTheStatusBar) {
  // A real 16-bit mono file of 100 frames.
  std::vector<unsigned char> bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                   0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 200, 0, 0, 0};
  bytes.resize(bytes.size() + 200, 0);
  const unsigned riff = static_cast<unsigned>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = (riff >> (8 * i)) & 0xFF;
  std::ofstream(dir_.File("b.wav"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(list_.Populate(dir_.Path()));
  Select("b.wav");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return preview_.calls > 0; }));
  EXPECT_EQ(std::string(status_.GetPaneText(0)), "PCM 44100 Hz, 16 Bit, Mono, 100 Samples (0.00 Sekunden)");
  // An undescribable file clears the pane.
  Select("A.WAV");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return preview_.calls > 1; }));
  EXPECT_EQ(std::string(status_.GetPaneText(0)), "");
}

TEST_F(ShellPanesTest, DraggingTwoFilesGivesAFileDropWithBothPaths) {
  ASSERT_TRUE(list_.Populate(dir_.Path()));
  Select("A.WAV");
  Select("sub", false);  // folders are not dragged
  CRect r;
  ASSERT_TRUE(list_.GetItemRect(IndexOf("b.wav"), &r, LVIR_BOUNDS));
  const CPoint at = r.CenterPoint();
  list_.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(at.x, at.y));  // adds b.wav
  ASSERT_EQ(list_.GetSelectedCount(), 3u);
  const int far = 2 * ::GetSystemMetrics(SM_CXDRAG);
  list_.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + far, at.y));  // not yet
  EXPECT_EQ(list_.drags, 0);
  list_.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + far + 1, at.y));
  ASSERT_EQ(list_.drags, 1);
  EXPECT_EQ(list_.dropped, (std::vector<std::string>{dir_.File("A.WAV"), dir_.File("b.wav")}));
}

TEST(FileDropBlockTest, HeaderPathsAndFinalNul) {
  const std::string longPath = "/" + std::string(400, 'p') + ".wav";
  HGLOBAL block = MakeFileDropBlock({"/a/one.wav", longPath});
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(::GlobalSize(block), 20u + 11 + longPath.size() + 1 + 1);
  const auto* bytes = static_cast<const unsigned char*>(::GlobalLock(block));
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 20)), "/a/one.wav");
  EXPECT_EQ(bytes[::GlobalSize(block) - 1], 0);
  ::GlobalUnlock(block);
  EXPECT_EQ(ReadFileDropBlock(block), (std::vector<std::string>{"/a/one.wav", longPath}));  // no cut at 260
  ::GlobalFree(block);
  // A block without its final NULs stops at its end.
  HGLOBAL bad = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 24);
  auto* b = static_cast<unsigned char*>(::GlobalLock(bad));
  b[0] = 20;
  std::memcpy(b + 20, "abcd", 4);
  ::GlobalUnlock(bad);
  EXPECT_EQ(ReadFileDropBlock(bad), (std::vector<std::string>{"abcd"}));
  ::GlobalFree(bad);
}

TEST_F(ShellPanesTest, TreeSelectionFillsTheListAndStopsThePreview) {
  COurShellTree tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 300), frame_, 101));
  tree.m_pList = &list_;
  tree.m_pPreview = &preview_;
  list_.m_pTree = &tree;
  tree.Fill(TRUE);
  EXPECT_TRUE(tree.m_bFillFlag);
  preview_.playing = true;
  tree.SelectPath(dir_.Path());
  EXPECT_EQ(tree.GetSelectedPath(), dir_.Path());
  EXPECT_GE(preview_.stops, 1);
  EXPECT_EQ(list_.GetFolder(), dir_.Path());
  EXPECT_EQ(Names(), (std::set<std::string>{"A.WAV", "b.wav", "sub"}));
  // A folder double-clicked in the list opens in the tree.
  Select("sub");
  list_.OpenSelectedItem();
  EXPECT_EQ(tree.GetSelectedPath(), dir_.File("sub"));
  tree.SelectParent();
  EXPECT_EQ(tree.GetSelectedPath(), dir_.Path());
  // A missing folder says so and leaves the selection.
  kvtest::RecordingService boxes;
  EXPECT_FALSE(tree.FindPath(nullptr, dir_.File("nothere"), TRUE));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Folder not found"), std::string::npos);
  EXPECT_EQ(tree.GetSelectedPath(), dir_.Path());
  tree.DestroyWindow();
}

}  // namespace

#include "views/auxviews/playlist/playlistview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/framework/userpath.h"
#include "app/shell/transportflags.h"
#include "app/transport/neighbours.h"
#include "base/regkey.h"
#include "view_fixture.h"

namespace {

constexpr UINT kUndo = 0xE12B, kRedo = 0xE12C, kPlay = 32797;

class PlayListViewTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    template_list_.reset(kv::playlist::MakePlayListDocTemplate());
  }
  void TearDown() override {
    if (doc_list_ != nullptr) doc_list_->OnCloseDocument();
    Pump();
    g_bPlaying = FALSE;
    template_list_.reset();
    kvtest::ViewTest::TearDown();
  }
  CPlayListView* OpenList() {
    doc_list_ = dynamic_cast<CPlayListDoc*>(template_list_->OpenDocumentFile(nullptr, TRUE));
    Pump();
    return CPlayListView::Get();
  }
  static std::pair<bool, int> State(CCmdTarget* target, UINT id) { return kvtest::CommandState(target, id); }
  void Command(UINT id) { doc_list_->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& song : doc_list_->GetSongs()) paths.push_back(song->m_strPath);
    return paths;
  }
  // The drag as the mouse makes it: press on one line, move onto another, release.
  void Drag(CPlayListView* view, int from, int to, BOOL ctrl = FALSE) {
    view->GetList().SetCurSel(from);
    view->GetList().BeginPress();
    view->GetList().SetCurSel(to);
    view->GetList().DragTo(ctrl);
    view->GetList().Release();
  }

  std::unique_ptr<CMultiDocTemplate> template_list_;
  CPlayListDoc* doc_list_ = nullptr;
};

TEST_F(PlayListViewTest, AnEmptyListShowsTheEndLineAndCannotPlay) {
  EXPECT_FALSE(PlayListNotifyTransport(3)) << "no play list window";
  CPlayListView* view = OpenList();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetList().GetCount(), 1);
  EXPECT_FALSE(State(view, kPlay).first);
  EXPECT_FALSE(State(view, ID_PLAYLIST_DELETE).first);
  EXPECT_TRUE(PlayListNotifyTransport(4)) << "the window drives the transport";
  EXPECT_NE(kv::transportcmd::PlayListNotify(4), 0) << "the transport commands reach it";
  ASSERT_TRUE(view->AddFiles({"/s/a.kvp"}));
  EXPECT_TRUE(State(view, kPlay).first);
  doc_list_->m_bActive = FALSE;
  EXPECT_FALSE(State(view, kPlay).first);
  g_bPlaying = TRUE;
  EXPECT_EQ(State(view, kPlay), (std::pair<bool, int>{true, 1}));
}

TEST_F(PlayListViewTest, DroppedFilesAddOnlySongsAndEachAddIsUndone) {
  CPlayListView* view = OpenList();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->AddFiles({"/s/notes.TXT", "/s/one.mid", "/s/two.KVP", "/s.d/noext"}));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/one.mid", "/s/two.KVP"}));
  EXPECT_EQ(view->GetList().GetCount(), 3);
  std::string longName(600, 'x');
  ASSERT_TRUE(view->AddFiles({"/s/" + longName + ".kvp"}));
  EXPECT_EQ(Paths().back(), "/s/" + longName + ".kvp") << "a long path stays whole";
  EXPECT_TRUE(State(doc_list_, kUndo).first);
  Command(kUndo);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/one.mid", "/s/two.KVP"}));
  EXPECT_EQ(view->GetList().GetCount(), 3) << "the list follows the undo";
  Command(kUndo);
  EXPECT_TRUE(Paths().empty());
  Command(kRedo);
  EXPECT_EQ(Paths().size(), 2u);
}

TEST_F(PlayListViewTest, DraggingMovesAndCopiesSongs) {
  CPlayListView* view = OpenList();
  ASSERT_NE(view, nullptr);
  view->GetList().SetCurSel(0);
  ASSERT_TRUE(view->AddFiles({"/s/c.kvp"}));
  view->GetList().SetCurSel(0);
  ASSERT_TRUE(view->AddFiles({"/s/b.kvp"}));
  view->GetList().SetCurSel(0);
  ASSERT_TRUE(view->AddFiles({"/s/a.kvp"}));
  const std::vector<std::string> start{"/s/a.kvp", "/s/b.kvp", "/s/c.kvp"};
  ASSERT_EQ(Paths(), start);
  const int stepsBefore = doc_list_->GetUndoHistory().GetCount();

  Drag(view, 0, 1);
  EXPECT_EQ(Paths(), start) << "onto the next line: nothing";
  Drag(view, 3, 0);
  EXPECT_EQ(Paths(), start) << "the end line starts no drag";
  EXPECT_EQ(doc_list_->GetUndoHistory().GetCount(), stepsBefore);

  Drag(view, 0, 3);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/b.kvp", "/s/c.kvp", "/s/a.kvp"})) << "onto the end line: to the end";
  EXPECT_EQ(view->GetList().GetCurSel(), 2);
  Drag(view, 2, 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/a.kvp", "/s/b.kvp", "/s/c.kvp"}));
  Drag(view, 2, 0, TRUE);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/c.kvp", "/s/a.kvp", "/s/b.kvp", "/s/c.kvp"})) << "Ctrl copies";

  Command(kUndo);
  Command(kUndo);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/b.kvp", "/s/c.kvp", "/s/a.kvp"}));

  g_bPlaying = TRUE;
  Drag(view, 0, 2);
  EXPECT_EQ(view->GetList().GetDragMode(), CPlayListBox::kNoDrag);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/s/b.kvp", "/s/c.kvp", "/s/a.kvp"})) << "no drag while playing";
}

TEST_F(PlayListViewTest, DeletingKeepsTheLineAndBeepsOnTheEndLine) {
  CPlayListView* view = OpenList();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->AddFiles({"/s/a.kvp", "/s/b.kvp"}));
  view->GetList().SetCurSel(0);
  view->OnDeleteSong();
  EXPECT_EQ(Paths().size(), 1u);
  EXPECT_EQ(view->GetList().GetCurSel(), 0);
  view->GetList().SetCurSel(1);
  EXPECT_FALSE(State(view, ID_PLAYLIST_DELETE).first);
  view->OnDeleteSong();
  EXPECT_EQ(Paths().size(), 1u);
  Command(kUndo);
  EXPECT_EQ(Paths().size(), 2u);
}

TEST_F(PlayListViewTest, TheLayoutIsTakenWholeAndFittedIntoTheClient) {
  {
    CRegKeyBase key(kv::playlist::SettingsKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
    std::vector<BYTE> bytes(43, 0x7F);
    key.SetBinary("Layout", bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  CPlayListView* view = OpenList();
  ASSERT_NE(view, nullptr);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  ASSERT_TRUE(view->GetParentFrame()->GetWindowPlacement(&placement));
  EXPECT_LT(placement.rcNormalPosition.left, 10000) << "43 bytes are no placement";
  EXPECT_EQ(sizeof placement, 44u);

  WINDOWPLACEMENT far{};
  far.rcNormalPosition = RECT{5000, 5000, 5300, 5200};
  far.ptMinPosition = POINT{-50, 9000};
  const RECT client{0, 0, 800, 600};
  CPlayListViewFrame::FitPlacement(far, client);
  const int border = ::GetSystemMetrics(SM_CXFRAME);
  EXPECT_EQ(far.rcNormalPosition.left, -border);
  EXPECT_EQ(far.rcNormalPosition.right - far.rcNormalPosition.left, 300);
  EXPECT_EQ(far.ptMinPosition.x, 0);
  EXPECT_EQ(far.ptMinPosition.y, 600 - ::GetSystemMetrics(SM_CYMINIMIZED));
  WINDOWPLACEMENT inside{};
  inside.rcNormalPosition = RECT{40, 30, 340, 230};
  inside.ptMinPosition = POINT{10, 10};
  CPlayListViewFrame::FitPlacement(inside, client);
  EXPECT_EQ(inside.rcNormalPosition.left, 40);
  EXPECT_EQ(inside.ptMinPosition.x, 10);

  doc_list_->OnCloseDocument();
  doc_list_ = nullptr;
  Pump();
  CRegKeyBase key(kv::playlist::SettingsKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  EXPECT_EQ(key.GetBinarySize("Layout"), 44u) << "the frame writes its placement back";
  EXPECT_EQ(CPlayListView::Get(), nullptr);
}

}  // namespace

// The panel window in edit mode: handle zones, clicks and drags to move, copy and resize, the
// grid, the arrow keys, inserting a kind, and the edit commands with the window's undo history,
// each undo giving the panel data back byte for byte.
#include <string>
#include <vector>

#include "panels/library/panelwindow.h"
#include "panels/library/tests/doc_fixture.h"
#include "panels/undo/panelundo.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"

namespace kvtest {
namespace {

HWND MakeParent() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &::DefWindowProcA;
    wc.lpszClassName = "PanelEditTestParent";
    registered = ::RegisterClassA(&wc) != 0;
  }
  return ::CreateWindowExA(0, "PanelEditTestParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr, nullptr,
                           nullptr, nullptr);
}

RECT Frame(CWidget* w) { return w->GetControl()->GetFrame(); }

// Where two panel data differ, for the failure message.
std::string Difference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "equal";
  std::string around;
  for (std::size_t k = i; k < i + 8 && k < a.size() && k < b.size(); ++k)
    around += " " + std::to_string(a[k]) + "/" + std::to_string(b[k]);
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i) + around;
}

class EditModeTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    parent = MakeParent();
    ASSERT_NE(parent, nullptr);
    window = panel->CreatePanelWindow();
    RECT r{0, 0, 500, 400};
    hwnd = window->Create(parent, 33622, &r);
    ASSERT_NE(hwnd, nullptr);
    SetWidgetPosition(Root(), 0, 0, 450, 350);
    panel->SetEditMode(TRUE);
    ::OpenClipboard(nullptr);
    ::EmptyClipboard();
    ::CloseClipboard();
  }
  void TearDown() override {
    ::DestroyWindow(parent);
    DocTest::TearDown();
  }
  void Send(UINT message, int x, int y, int keys = 0) {
    ::SendMessageA(hwnd, message, static_cast<WPARAM>(keys), MAKELPARAM(x, y));
  }
  // A press at one point, moves to the other in two steps, and the release there.
  void Drag(int x0, int y0, int x1, int y1, int moveKeys = 0, int upKeys = 0) {
    Send(WM_LBUTTONDOWN, x0, y0, MK_LBUTTON);
    Send(WM_MOUSEMOVE, (x0 + x1) / 2, (y0 + y1) / 2, MK_LBUTTON | moveKeys);
    Send(WM_MOUSEMOVE, x1, y1, MK_LBUTTON | moveKeys);
    Send(WM_LBUTTONUP, x1, y1, upKeys);
  }
  std::vector<BYTE> Data() { return PanelData(panel.get()); }
  // The steps up to the history's position.
  int Steps() { return window->GetUndoHistory()->GetPosition(); }
  void Command(UINT id) { ::SendMessageA(hwnd, WM_COMMAND, id, 0); }
  // The step just made is undone to `before` and redone to `after`, byte for byte.
  void ExpectUndoRedo(const std::vector<BYTE>& before) {
    const std::vector<BYTE> after = Data();
    ASSERT_NE(after, before);
    Command(kPanelEditUndo);
    EXPECT_TRUE(Data() == before) << Difference(Data(), before);
    Command(kPanelEditRedo);
    EXPECT_TRUE(Data() == after) << Difference(Data(), after);
  }

  HWND parent = nullptr;
  HWND hwnd = nullptr;
  PanelWindow* window = nullptr;
};

TEST_F(EditModeTest, HandleZonesOfAWidget) {
  CWidget* w = Make(3, nullptr, 10, 10, 60, 80);  // 10..70 x 10..90
  const struct {
    int x, y, zone;
  } cases[] = {
      {17, 50, 16}, {13, 18, 3}, {12, 50, 1}, {68, 50, 4}, {40, 12, 2}, {40, 88, 8},
      {68, 88, 12}, {67, 12, 6}, {12, 87, 9}, {9, 50, 0},  {70, 50, 0}, {40, 40, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(PanelWindow::GetHandleZone(w, c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(EditModeTest, UpToThreePixelsIsAClickFourStartADragThatIsOneUndoStep) {
  CWidget* w = Make(3, nullptr, 50, 50, 40, 80);
  Drag(70, 90, 73, 87);
  EXPECT_EQ(Frame(w).left, 50);
  EXPECT_EQ(panel->GetFirstSelected(), w);
  EXPECT_EQ(Steps(), 0);

  const std::vector<BYTE> before = Data();
  Drag(70, 90, 74, 90);
  EXPECT_EQ(Frame(w).left, 54);
  EXPECT_EQ(Steps(), 1);
  ExpectUndoRedo(before);
}

TEST_F(EditModeTest, CtrlAtTheReleaseDecidesTheCopy) {
  CWidget* w = Make(3, nullptr, 50, 50, 40, 80);
  const std::uint32_t id = w->GetId();
  Drag(70, 90, 90, 90, MK_CONTROL, 0);  // Ctrl only while moving: a move
  EXPECT_EQ(Root()->GetChildCount(), 1);
  EXPECT_EQ(Frame(w).left, 70);
  const std::vector<BYTE> before = Data();
  Drag(90, 90, 110, 90, 0, MK_CONTROL);  // Ctrl at the release: a copy
  ASSERT_EQ(Root()->GetChildCount(), 2);
  CWidget* left = panel->FindWidgetById(id);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(Frame(left).left, 70);  // the old id stays at the old place
  EXPECT_EQ(Frame(w).left, 90);
  EXPECT_EQ(Steps(), 2);
  Command(kPanelEditUndo);
  EXPECT_EQ(Data(), before);
}

TEST_F(EditModeTest, TheRootsBodyStaysItsRightAndBottomEdgesMove) {
  CWidget* w = Make(3, nullptr, 50, 50, 40, 80);
  Drag(200, 200, 230, 220);
  EXPECT_EQ(Frame(Root()).left, 0);
  EXPECT_EQ(Frame(Root()).top, 0);
  EXPECT_EQ(Frame(w).left, 50);
  EXPECT_EQ(Steps(), 0);
  EXPECT_TRUE(panel->IsModified());
  Drag(447, 200, 467, 200);  // the right edge
  EXPECT_EQ(Frame(Root()).right, 470);
  EXPECT_EQ(Frame(Root()).left, 0);
  Drag(200, 347, 200, 327);  // the bottom edge
  EXPECT_EQ(Frame(Root()).bottom, 330);
  Drag(2, 200, 22, 200);  // the left edge does not move
  EXPECT_EQ(Frame(Root()).left, 0);
}

TEST_F(EditModeTest, WithSnapTheSelectionsEdgeLandsOnTheGrid) {
  CWidget* w = Make(3, nullptr, 12, 31, 40, 80);
  window->SetGrid(5, 5);
  window->SetSnap(TRUE);
  Drag(30, 60, 40, 67);
  EXPECT_EQ(Frame(w).left % 5, 0);
  EXPECT_EQ(Frame(w).top % 5, 0);
  EXPECT_EQ(Frame(w).left, 20);
  EXPECT_EQ(Frame(w).top, 35);
  // The right edge of a resize lands on the grid too.
  const RECT f = Frame(w);
  Drag(f.right - 2, 60, f.right + 7, 60);
  EXPECT_EQ(Frame(w).right % 5, 0);
  EXPECT_EQ(Frame(w).left, 20);
}

TEST_F(EditModeTest, DraggingAClustersLeftEdgeLeavesItsMembersWhereTheyAre) {
  CWidget* strip = Make(0, nullptr, 100, 50, 150, 200);
  CWidget* inner = Make(3, strip, 160, 80, 30, 100);
  const std::vector<BYTE> before = Data();
  Drag(102, 150, 122, 150);
  EXPECT_EQ(Frame(strip).left, 120);
  EXPECT_EQ(Frame(strip).right, 250);
  EXPECT_EQ(Frame(inner).left, 160);
  ExpectUndoRedo(before);
  // Not past the members.
  Drag(122, 150, 200, 150);
  EXPECT_EQ(Frame(strip).left, 160);
}

TEST_F(EditModeTest, ArrowsNudgeTheSelectionOrTheHoveredEdgeAndMarkThePanelModified) {
  CWidget* w = Make(3, nullptr, 50, 50, 40, 80);
  Drag(70, 90, 70, 90);  // a click selects
  panel->ClearModified();
  const std::vector<BYTE> before = Data();
  Send(WM_MOUSEMOVE, 88, 90);  // hover on the right edge
  EXPECT_EQ(window->GetCursorZone(), 4);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  Send(WM_KEYDOWN, 0, 0);
  ::SendMessageA(hwnd, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(Frame(w).right - Frame(w).left, 41);
  EXPECT_EQ(Frame(w).left, 50);
  POINT moved{};
  ::GetCursorPos(&moved);
  EXPECT_EQ(moved.x, cursor.x + 1);
  EXPECT_TRUE(panel->IsModified());
  EXPECT_EQ(Steps(), 1);
  ExpectUndoRedo(before);

  Send(WM_MOUSEMOVE, 300, 300);  // no zone: the arrows move
  EXPECT_EQ(window->GetCursorZone(), 0);
  ::SendMessageA(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(Frame(w).top, 51);
  EXPECT_EQ(Frame(w).right - Frame(w).left, 41);
}

TEST_F(EditModeTest, TheHistoryKeepsOneStepFewerThanTheHostsNumber) {
  host.undoSteps = 4;
  auto other = std::make_unique<CPanel>(static_cast<IConsoluxHostApp*>(&host), seq);  // takes the host's number
  Make(3, nullptr, 50, 50, 40, 80);
  Drag(70, 90, 70, 90);
  for (int i = 0; i < 6; ++i) ::SendMessageA(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(window->GetUndoHistory()->GetCount(), 3);
  other.reset();
}

TEST_F(EditModeTest, ARightReleaseWithAButtonHeldBeeps) {
  Make(3, nullptr, 50, 50, 40, 80);
  Send(WM_LBUTTONDOWN, 70, 90, MK_LBUTTON);
  const int beeps = kv::ui::testing::BeepCount();
  Send(WM_RBUTTONUP, 70, 90, MK_LBUTTON);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  Send(WM_LBUTTONUP, 70, 90);
}

TEST_F(EditModeTest, EditCommandsAreEachOneUndoStepUndoneAndRedoneExactly) {
  const std::uint32_t a = Make(3, nullptr, 50, 50, 40, 80)->GetId();
  const std::uint32_t b = Make(1, nullptr, 150, 50, 40, 40)->GetId();
  const struct {
    UINT command;
    bool both;
  } steps[] = {{kPanelEditDelete, true}, {kPanelEditDelete, false}, {kPanelEditCut, true}, {kPanelEditPaste, false}};
  for (const auto& s : steps) {
    panel->DeselectAll();
    panel->ToggleSelect(panel->FindWidgetById(a));
    if (s.both) panel->ToggleSelect(panel->FindWidgetById(b));
    if (s.command == kPanelEditPaste) ASSERT_TRUE(panel->Copy());
    const int steps0 = Steps();
    const std::vector<BYTE> before = Data();
    Command(s.command);
    ASSERT_EQ(Steps(), steps0 + 1) << s.command;
    SCOPED_TRACE(s.command);
    ExpectUndoRedo(before);
    Command(kPanelEditUndo);  // back to both widgets for the next command
    ASSERT_NE(panel->FindWidgetById(a), nullptr);
    ASSERT_NE(panel->FindWidgetById(b), nullptr);
  }
  // Copying is no step; with nothing to undo an undo beeps, and so does a redo.
  panel->ToggleSelect(panel->FindWidgetById(a));
  const int steps0 = Steps();
  Command(kPanelEditCopy);
  EXPECT_EQ(Steps(), steps0);
  window->GetUndoHistory()->Clear();
  const int beeps = kv::ui::testing::BeepCount();
  Command(kPanelEditUndo);
  Command(kPanelEditRedo);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 2);
}

TEST_F(EditModeTest, TheInsertCommandSetsTheKindThatTheNextPressInserts) {
  Command(kPanelEditInsertFirst + 3);
  EXPECT_EQ(window->GetPendingKind(), 3);
  Root()->RefreshEnabled();  // as an undo leaves an empty root
  const std::vector<BYTE> before = Data();
  Send(WM_LBUTTONDOWN, 200, 100, MK_LBUTTON);
  Send(WM_LBUTTONUP, 200, 100);
  ASSERT_EQ(Root()->GetChildCount(), 1);
  CWidget* made = Root()->GetChild(0);
  EXPECT_EQ(made->GetControl()->GetType(), 3);
  EXPECT_EQ(Frame(made).left, 200);
  EXPECT_STREQ(made->GetControl()->CaptionText(), FindFactory(3)->GetName());
  EXPECT_EQ(panel->GetFirstSelected(), made);
  EXPECT_EQ(window->GetPendingKind(), -1);
  EXPECT_EQ(Steps(), 1);
  ExpectUndoRedo(before);
  // A kind past the registered ones sets nothing.
  Command(kPanelEditInsertFirst + 999);
  EXPECT_EQ(window->GetPendingKind(), -1);
}

}  // namespace
}  // namespace kvtest

#include "panels/undo/panelundo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panels/clusters/sharedbitmap.h"
#include "panels/library/panel.h"
#include "panels/library/paneledit.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "panels/undo/tests/undo_fixture.h"

namespace {

using kvtest::FakeEditor;

// A step that does nothing, for the history's own bookkeeping.
class NoStep final : public CPanelUndoAction {
 public:
  explicit NoStep(CPanel* panel, int* live = nullptr) : CPanelUndoAction(panel), m_live(live) {
    if (m_live) ++*m_live;
  }
  ~NoStep() override {
    if (m_live) --*m_live;
  }
  std::string GetName() const override { return "Schritt"; }
  int Undo() override { return 1; }
  int Redo() override { return 1; }

 private:
  int* m_live;
};

class PanelUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.SetEditor(&editor);
    CPanelUndoHistory::SetLimit(128);
  }
  void TearDown() override { kv::ui::testing::SetModalDriver(nullptr); }
  template <class Action, class... Args>
  void Step(const std::function<void()>& edit, Args... args) {
    auto* action = new Action(&panel, args...);
    edit();
    editor.Touch();
    action->Finish();
    ASSERT_EQ(history.Add(action), 1);
  }
  void Select(std::vector<std::uint32_t> ids) { editor.selection = std::move(ids); }

  FakeEditor editor;
  CPanel panel;
  CPanelUndoHistory history;
};

TEST_F(PanelUndoTest, TheHistoryKeepsOneLessThanTheLimitAndCutsTheRedoTail) {
  int live = 0;
  for (int i = 0; i < 128; ++i) ASSERT_EQ(history.Add(new NoStep(&panel, &live)), 1);
  EXPECT_EQ(history.GetCount(), 127);
  EXPECT_EQ(history.GetPosition(), 127);
  EXPECT_EQ(live, 127) << "the dropped oldest is deleted";

  ASSERT_EQ(history.Undo(), 1);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_TRUE(history.CanRedo());
  ASSERT_EQ(history.Add(new NoStep(&panel, &live)), 1);
  EXPECT_EQ(history.GetCount(), 126);
  EXPECT_EQ(history.GetPosition(), 126);
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(live, 126);

  history.Clear();
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.Undo(), 0);
  EXPECT_EQ(history.Redo(), 0);
}

TEST_F(PanelUndoTest, MenuTextsNameTheStepToUndoAndToRedo) {
  EXPECT_EQ(history.GetUndoMenuText(), "&Rückgängig \tStrg+Z");
  const std::uint32_t w = editor.Add(0, {0, 0, 10, 10});
  Select({w});
  Step<CPanelUndoForegroundColor>([&] { editor.SetColor(w, true, 0x0000FF); }, COLORREF{0x0000FF});
  EXPECT_EQ(history.GetUndoMenuText(), "&Rückgängig Vordergrundfarbe festlegen\tStrg+Z");
  history.Undo();
  EXPECT_EQ(history.GetRedoMenuText(), "&Erneut ausführen Vordergrundfarbe festlegen\tStrg+A");
}

TEST_F(PanelUndoTest, RedoneInsertionsKeepTheirIdentifiersSoOlderMovesStillFindThem) {
  const std::vector<BYTE> start = editor.Dump();
  std::uint32_t w = 0;
  Step<CPanelUndoInsert>([&] {
    w = editor.Add(0, {10, 10, 20, 20});
    Select({w});
  });
  Step<CPanelUndoDragMove>([&] { editor.MoveAndSizeSelection(5, 7, 0, 0); }, 5, 7);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(editor.widgets[w].rect.left, 10);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_FALSE(editor.WidgetExists(w));
  EXPECT_EQ(editor.Dump(), start) << "the panel as before, modified flag included";
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_TRUE(editor.WidgetExists(w));
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(editor.widgets[w].rect.left, 15);
  EXPECT_EQ(editor.widgets[w].rect.top, 17);
  EXPECT_EQ(editor.modified, 1);
}

TEST_F(PanelUndoTest, UndoingADragIntoAnotherClusterRestoresParentAndSize) {
  const std::uint32_t a = editor.Add(0, {0, 0, 100, 100}, true);
  const std::uint32_t b = editor.Add(0, {200, 0, 50, 50}, true);
  const std::uint32_t w = editor.Add(a, {10, 10, 40, 40});
  const std::vector<BYTE> start = editor.Dump();
  Select({w});
  Step<CPanelUndoDragMove>(
      [&] {
        editor.widgets[w].parent = b;
        editor.MoveAndSizeSelection(200, 0, 0, 0);
        editor.Grow(b, 30, 20);
      },
      200, 0);
  EXPECT_EQ(editor.widgets[b].rect.right, 80);
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_TRUE(editor.WidgetExists(w));
  EXPECT_EQ(editor.widgets[w].parent, a);
  EXPECT_EQ(editor.widgets[b].rect.right, 50);
  EXPECT_EQ(editor.widgets[b].rect.bottom, 50);
  EXPECT_GT(editor.invalidated, 0);
  EXPECT_EQ(editor.Dump(), start);
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(editor.widgets[b].rect.right, 80);
}

TEST_F(PanelUndoTest, AStepDroppedBeforeItFinishedLeavesNoRecordingOfClusterGrowth) {
  const std::uint32_t c = editor.Add(0, {0, 0, 100, 100}, true);
  Select({c});
  delete new CPanelUndoEditProperties(&panel, c);
  EXPECT_EQ(CUndoNormalizeParent::GetRecording(), nullptr);
  // Growth after it records into nothing (the dropped step's records are gone).
  editor.Grow(c, 10, 10);
  EXPECT_EQ(editor.widgets[c].rect.right, 110);
}

TEST_F(PanelUndoTest, EveryKindOfStepUndoesToTheSamePanelByteForByte) {
  const std::uint32_t c = editor.Add(0, {0, 0, 100, 100}, true);
  const std::uint32_t x = editor.Add(c, {10, 10, 20, 20});
  const std::uint32_t y = editor.Add(0, {150, 10, 20, 20});
  const std::uint32_t z = editor.Add(0, {200, 10, 20, 20});
  const std::vector<BYTE> start = editor.Dump();

  Select({x, y});
  Step<CPanelUndoBackgroundColor>([&] { editor.SetColor(x, false, 1), editor.SetColor(y, false, 1); }, COLORREF{1});
  Step<CPanelUndoDragSize>([&] { editor.MoveAndSizeSelection(1, 2, 3, 4); }, 1, 2, 3, 4);
  CSharedBitmap picture;
  Step<CPanelUndoForegroundBitmap>([&] {}, &picture);
  Step<CPanelUndoEditProperties>([&] { editor.widgets[y].fg = 0x123456; }, y);
  EXPECT_EQ(editor.selection, (std::vector<std::uint32_t>{x, y})) << "the panel's selection comes back after the edit";
  Select({c});
  Step<CPanelUndoDelete>([&] { editor.DeleteSelection(); });
  EXPECT_FALSE(editor.WidgetExists(x));
  Select({z});
  Step<CPanelUndoCut>([&] { editor.CutSelection(); });
  Step<CPanelUndoPaste>([&] { Select({editor.Add(0, {5, 5, 5, 5})}); });
  Select({y});
  Step<CPanelUndoDragCopy>([&] { Select({editor.Add(0, {160, 20, 20, 20})}); }, 10, 10);
  const std::vector<BYTE> end = editor.Dump();

  while (history.CanUndo()) ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(editor.Dump(), start);
  EXPECT_EQ(editor.modified, 0);
  EXPECT_TRUE(editor.WidgetExists(x)) << "a deleted cluster comes back with its children";
  EXPECT_EQ(editor.widgets[x].parent, c);
  while (history.CanRedo()) ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(editor.Dump(), end);
}

TEST_F(PanelUndoTest, AColourStepSkipsAWidgetDeletedLater) {
  const std::uint32_t x = editor.Add(0, {0, 0, 10, 10});
  const std::uint32_t y = editor.Add(0, {20, 0, 10, 10});
  Select({x, y});
  Step<CPanelUndoForegroundColor>([&] { editor.SetColor(x, true, 9), editor.SetColor(y, true, 9); }, COLORREF{9});
  editor.widgets.erase(x);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_FALSE(editor.WidgetExists(x));
  EXPECT_EQ(editor.widgets[y].fg, 0u);
  EXPECT_EQ(editor.selection, (std::vector<std::uint32_t>{y}));
}

// The history dialog's list, and the dialog ended by `act`.
std::vector<std::string> ListOf(HWND dialog, int* current) {
  HWND list = ::GetDlgItem(dialog, 9032);
  std::vector<std::string> out;
  const int n = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[128] = {};
    ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  *current = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
  return out;
}

TEST_F(PanelUndoTest, TheHistoryDialogListsNewestFirstAndGoesBackToTheChosenLine) {
  const std::uint32_t w = editor.Add(0, {0, 0, 10, 10});
  Select({w});
  Step<CPanelUndoForegroundColor>([&] { editor.SetColor(w, true, 1); }, COLORREF{1});
  Step<CPanelUndoDragSize>([&] { editor.MoveAndSizeSelection(0, 0, 5, 5); }, 0, 0, 5, 5);
  Step<CPanelUndoEditProperties>([&] { editor.widgets[w].bg = 7; }, w);
  ASSERT_EQ(history.Undo(), 1);

  std::vector<std::string> lines;
  int current = -1;
  std::string caption;
  auto once = std::make_shared<int>(0);
  kv::ui::testing::SetModalDriver([&, once](HWND d) {
    if ((*once)++) return false;
    char text[64] = {};
    ::GetWindowTextA(d, text, sizeof text);
    caption = text;
    lines = ListOf(d, &current);
    HWND list = ::GetDlgItem(d, 9032);
    ::SendMessageA(list, LB_SETCURSEL, 3, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(9032, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(history.ShowHistoryDialog(nullptr), 1);
  EXPECT_EQ(caption, "Rückgängig-Protokoll");
  EXPECT_EQ(lines, (std::vector<std::string>{"Elementeigenschaften bearbeiten", "Größe von Elementen ändern",
                                             "Vordergrundfarbe festlegen", "<Start>"}));
  EXPECT_EQ(current, 1);
  EXPECT_EQ(history.GetPosition(), 0);
  EXPECT_EQ(history.GetCount(), 3);
  EXPECT_EQ(editor.widgets[w].fg, 0u);
  EXPECT_EQ(editor.widgets[w].rect.right, 10);

  // The first line redoes everything; Cancel changes nothing; "Löschen" with OK clears.
  *once = 0;
  kv::ui::testing::SetModalDriver([&, once](HWND d) {
    if ((*once)++) return false;
    HWND list = ::GetDlgItem(d, 9032);
    ::SendMessageA(list, LB_SETCURSEL, 0, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(9032, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(history.ShowHistoryDialog(nullptr), 0);
  EXPECT_EQ(history.GetPosition(), 0);

  int step = 0;
  std::string question;
  kv::ui::testing::SetModalDriver([&](HWND d) {
    ++step;
    if (step == 1) {
      ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(9129, BN_CLICKED), 0);
      return true;
    }
    if (step == 2) {
      for (HWND c = ::GetWindow(d, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (::GetDlgCtrlID(c) == -1) {
          char text[128] = {};
          ::GetWindowTextA(c, text, sizeof text);
          question = text;
        }
      ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return true;
    }
    return false;
  });
  EXPECT_EQ(history.ShowHistoryDialog(nullptr), 1);
  EXPECT_EQ(question, "Das gesamte Rückgängig-Protokoll löschen?");
  EXPECT_EQ(history.GetCount(), 0);
}

}  // namespace

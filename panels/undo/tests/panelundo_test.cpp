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

namespace {

// A panel's editing layer over a map of widgets: records are written and read as the real
// writer does, through the undo copy context when one is active.
class FakeEditor final : public IPanelEditor {
 public:
  struct Widget {
    std::uint32_t parent = 0;
    bool cluster = false;
    RECT rect{};  // x, y, width, height
    COLORREF fg = 0, bg = 0xFFFFFF;
    std::string picture;
  };

  std::uint32_t Add(std::uint32_t parent, RECT rect, bool cluster = false) {
    const std::uint32_t id = nextId++;
    widgets[id] = Widget{parent, cluster, rect};
    return id;
  }
  // A step's edits mark the panel modified.
  void Touch() { SetModified(1); }

  // Every widget's record in identifier order: what the panel would write.
  std::vector<BYTE> Dump() {
    std::vector<BYTE> out;
    for (auto& [id, w] : widgets) {
      Put(out, id);
      PutWidget(out, w);
    }
    out.push_back(static_cast<BYTE>(modified));
    return out;
  }

  int GetModified() override { return modified; }
  int GetChanged() override { return changed; }
  void SetModified(int on) override {
    modified = on;
    if (on) changed = 1;
  }
  void SetChanged(int on) override { changed = on; }

  std::vector<std::uint32_t> GetSelection() override { return selection; }
  void ClearSelection() override { selection.clear(); }
  bool SelectWidget(std::uint32_t id) override {
    if (!widgets.count(id)) return false;
    selection.push_back(id);
    return true;
  }
  bool WidgetExists(std::uint32_t id) override { return widgets.count(id) != 0; }
  void DeleteSelection() override {
    for (std::uint32_t id : selection) Erase(id);
    selection.clear();
  }
  void CutSelection() override { DeleteSelection(); }
  void MoveAndSizeSelection(int dx, int dy, int dw, int dh) override {
    for (std::uint32_t id : selection) {
      RECT& r = widgets[id].rect;
      r.left += dx, r.top += dy, r.right += dw, r.bottom += dh;
    }
  }

  int WriteSelection(std::vector<BYTE>* out) override {
    PanelUndoCopyContext* context = GetUndoCopyContext();
    Put(*out, static_cast<std::uint32_t>(selection.size()));
    for (std::uint32_t id : selection) {
      if (context) context->parents->push_back(widgets[id].parent);
      WriteTree(*out, id, context);
    }
    return 1;
  }
  int ReadWidgets(const BYTE* data, std::size_t size) override {
    PanelUndoCopyContext* context = GetUndoCopyContext();
    std::size_t at = 0;
    const std::uint32_t count = Get(data, size, &at);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t parent = context ? (*context->parents)[context->nextParent++] : 0;
      if (parent && !widgets.count(parent)) parent = 0;
      selection.push_back(ReadTree(data, size, &at, parent, context));
    }
    return 1;
  }

  bool GetClusterRect(std::uint32_t id, RECT* rect) override {
    auto it = widgets.find(id);
    if (it == widgets.end() || !it->second.cluster) return false;
    *rect = it->second.rect;
    return true;
  }
  void SetClusterRect(std::uint32_t id, const RECT& rect) override { widgets[id].rect = rect; }
  void InvalidatePanelRect(const RECT&) override { ++invalidated; }
  COLORREF GetColor(std::uint32_t id, bool fg) override { return fg ? widgets[id].fg : widgets[id].bg; }
  void SetColor(std::uint32_t id, bool fg, COLORREF color) override { (fg ? widgets[id].fg : widgets[id].bg) = color; }
  CSharedBitmap* CopyPicture(std::uint32_t id, bool) override {
    auto* copy = new CSharedBitmap();
    if (!widgets[id].picture.empty()) copy->LoadPacked(reinterpret_cast<const BYTE*>(widgets[id].picture.data()), widgets[id].picture.size());
    return copy;
  }
  void SetPicture(std::uint32_t id, bool, const CSharedBitmap* picture) override {
    widgets[id].picture = picture && !picture->GetImp()->IsEmpty()
                              ? std::string(picture->GetImp()->GetPacked().begin(), picture->GetImp()->GetPacked().end())
                              : std::string();
  }

  // A cluster grows to take a widget, recording its geometry into the step that records.
  void Grow(std::uint32_t cluster, int dw, int dh) {
    if (CUndoNormalizeParent* recording = CUndoNormalizeParent::GetRecording()) recording->RecordBefore(cluster);
    widgets[cluster].rect.right += dw;
    widgets[cluster].rect.bottom += dh;
    if (CUndoNormalizeParent* recording = CUndoNormalizeParent::GetRecording()) recording->RecordAfter(cluster);
  }

  std::map<std::uint32_t, Widget> widgets;
  std::vector<std::uint32_t> selection;
  std::uint32_t nextId = 1;
  int modified = 0, changed = 0, invalidated = 0;

 private:
  static void Put(std::vector<BYTE>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  static std::uint32_t Get(const BYTE* data, std::size_t size, std::size_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && *at < size; ++i) v |= static_cast<std::uint32_t>(data[(*at)++]) << (8 * i);
    return v;
  }
  static void PutWidget(std::vector<BYTE>& out, const Widget& w) {
    Put(out, w.parent);
    Put(out, w.cluster);
    for (LONG v : {w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}) Put(out, static_cast<std::uint32_t>(v));
    Put(out, w.fg);
    Put(out, w.bg);
    Put(out, static_cast<std::uint32_t>(w.picture.size()));
    out.insert(out.end(), w.picture.begin(), w.picture.end());
  }
  std::vector<std::uint32_t> Children(std::uint32_t id) {
    std::vector<std::uint32_t> out;
    for (auto& [child, w] : widgets)
      if (w.parent == id) out.push_back(child);
    return out;
  }
  void WriteTree(std::vector<BYTE>& out, std::uint32_t id, PanelUndoCopyContext* context) {
    if (context) context->ids->push_back(id);
    Widget w = widgets[id];
    w.parent = 0;
    PutWidget(out, w);
    const auto children = Children(id);
    Put(out, static_cast<std::uint32_t>(children.size()));
    for (std::uint32_t c : children) WriteTree(out, c, context);
  }
  std::uint32_t ReadTree(const BYTE* data, std::size_t size, std::size_t* at, std::uint32_t parent, PanelUndoCopyContext* context) {
    Widget w;
    Get(data, size, at);
    w.parent = parent;
    w.cluster = Get(data, size, at) != 0;
    w.rect.left = static_cast<LONG>(Get(data, size, at));
    w.rect.top = static_cast<LONG>(Get(data, size, at));
    w.rect.right = static_cast<LONG>(Get(data, size, at));
    w.rect.bottom = static_cast<LONG>(Get(data, size, at));
    w.fg = Get(data, size, at);
    w.bg = Get(data, size, at);
    const std::uint32_t n = Get(data, size, at);
    w.picture.assign(reinterpret_cast<const char*>(data + *at), n);
    *at += n;
    const std::uint32_t id = context ? (*context->ids)[context->nextId++] : nextId++;
    widgets[id] = w;
    const std::uint32_t children = Get(data, size, at);
    for (std::uint32_t i = 0; i < children; ++i) ReadTree(data, size, at, id, context);
    return id;
  }
  void Erase(std::uint32_t id) {
    for (std::uint32_t c : Children(id)) Erase(c);
    widgets.erase(id);
  }
};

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

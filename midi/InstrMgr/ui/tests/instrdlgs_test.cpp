// The assignment dialog and the definition editor driven by input as a user gives it.
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "midi/InstrMgr/TreeViewNode/tests/editor_fixture.h"
#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/instrmap.h"
#include "midi/InstrMgr/ui/assigndlg.h"
#include "midi/InstrMgr/ui/importdlg.h"
#include "midi/InstrMgr/ui/instrtreedlg.h"
#include "midi/InstrMgr/ui/numberdlg.h"
#include "platform/ui/menu.h"

namespace {

namespace t = kv::ui::testing;
using Labels = std::vector<std::string>;

// Runs one step each time a modal window waits for input; none left cancels it.
class Steps {
 public:
  explicit Steps(std::vector<std::function<void(HWND)>> steps) : m_steps(steps.begin(), steps.end()) {
    t::SetModalDriver([this](HWND modal) {
      if (m_steps.empty()) return false;
      auto step = std::move(m_steps.front());
      m_steps.pop_front();
      ++done;
      step(modal);
      return true;
    });
  }
  ~Steps() { t::SetModalDriver(nullptr); }
  int done = 0;

 private:
  std::deque<std::function<void(HWND)>> m_steps;
};

void ClickButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  RECT r{};
  GetClientRect(button, &r);
  t::Click(button, r.right / 2, r.bottom / 2);
}

POINT ListItemCentre(HWND list, int index) {
  RECT r{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickLine(HWND dialog, int id, int index) {
  HWND list = GetDlgItem(dialog, id);
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  const POINT p = ListItemCentre(list, index);
  t::Click(list, p.x, p.y);
}

int FindLine(HWND dialog, int id, const char* text) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
}

std::string Text(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string LineText(HWND dialog, int id, int index) {
  char text[256] = {};
  SendDlgItemMessageA(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Selected(HWND dialog) {
  const auto index = static_cast<int>(SendDlgItemMessageA(dialog, IDC_ASSIGN_INSTRUMENTS, LB_GETCURSEL, 0, 0));
  return index < 0 ? "<none>" : LineText(dialog, IDC_ASSIGN_INSTRUMENTS, index);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstrDlgsTest : public kvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    SetTreeNodeSite(nullptr);
    LoadDefinitions();
    host.ports = {"Synth A", "Synth B"};
    CAssignInstrumentsDlg::SaveFlag() = 1;
  }
  void TearDown() override {
    CAssignInstrumentsDlg::SaveFlag() = 1;
    EditorTest::TearDown();
  }
  std::string MapPath() const { return kv::midi::GetInstrumentMapPath().str(); }
};

TEST_F(InstrDlgsTest, AssignmentListsEveryChannelAndGivesTheClickedInstrument) {
  CInstrument* synth = Instrument("Synth");
  CInstrument* alpha = Instrument("Alpha");
  AssignInstrument(0, 1, synth);
  int lines = 0;
  std::string first, last, caption, atOpen, mixed, afterClick;
  Steps steps({
      [&](HWND d) {
        caption = Text(d);
        lines = static_cast<int>(SendDlgItemMessageA(d, IDC_ASSIGN_CHANNELS, LB_GETCOUNT, 0, 0));
        first = LineText(d, IDC_ASSIGN_CHANNELS, 0);
        last = LineText(d, IDC_ASSIGN_CHANNELS, lines - 1);
        atOpen = Selected(d);
        ClickLine(d, IDC_ASSIGN_CHANNELS, 0);
      },
      [&](HWND) {
        // Shift+Down takes channel 2 into the selection.
        t::PressKey(VK_SHIFT);
        t::TypeKey(VK_DOWN);
        t::ReleaseKey(VK_SHIFT);
      },
      [&](HWND d) {
        mixed = Selected(d);
        ClickLine(d, IDC_ASSIGN_INSTRUMENTS, FindLine(d, IDC_ASSIGN_INSTRUMENTS, "Alpha"));
      },
      [&](HWND d) {
        afterClick = Selected(d);
        // A double click is OK.
        HWND list = GetDlgItem(d, IDC_ASSIGN_INSTRUMENTS);
        const POINT p = ListItemCentre(list, FindLine(d, IDC_ASSIGN_INSTRUMENTS, "Alpha"));
        t::Click(list, p.x, p.y);
        t::Click(list, p.x, p.y);
      },
  });
  EXPECT_EQ(CAssignInstrumentsDlg::Show(-3, -1, nullptr), IDOK);
  EXPECT_EQ(caption, "Instrumente zuordnen");
  EXPECT_EQ(lines, 32);
  EXPECT_EQ(first, "1: Synth A / 1");
  EXPECT_EQ(last, "2: Synth B / 16");
  EXPECT_EQ(atOpen, "<default>");
  EXPECT_EQ(mixed, "<none>");
  EXPECT_EQ(afterClick, "Alpha");
  EXPECT_EQ(GetAssignedInstrument(0, 0), alpha);
  EXPECT_EQ(GetAssignedInstrument(0, 1), alpha);
  EXPECT_EQ(GetAssignedInstrument(0, 2), CInstrument::GetDefault());
  // The box was set: the file holds the assignments, and the documents heard of it once.
  EXPECT_EQ(ReadFile(MapPath()), "; Korvanta Instrument Assignments.\n; We recommend that you do not edit this file by hand.\n0=Alpha\n1=Alpha\n");
  EXPECT_EQ(host.changes, 1);
}

TEST_F(InstrDlgsTest, OkWithTheBoxClearedKeepsTheFileAndTheBoxStaysCleared) {
  std::vector<bool> checked;
  auto record = [&](HWND d) { checked.push_back(IsDlgButtonChecked(d, IDC_ASSIGN_SAVE) == BST_CHECKED); };
  {
    Steps steps({
        [&](HWND d) {
          record(d);
          ClickButton(d, IDC_ASSIGN_SAVE);
        },
        [&](HWND d) { ClickLine(d, IDC_ASSIGN_INSTRUMENTS, FindLine(d, IDC_ASSIGN_INSTRUMENTS, "Synth")); },
        [&](HWND d) { ClickButton(d, IDOK); },
    });
    EXPECT_EQ(CAssignInstrumentsDlg::Show(0, 3, nullptr), IDOK);
  }
  EXPECT_FALSE(std::ifstream(MapPath()).good());
  EXPECT_EQ(GetAssignedInstrument(0, 3), Instrument("Synth"));
  EXPECT_EQ(host.changes, 1);
  Steps again({[&](HWND d) {
    record(d);
    ClickButton(d, IDCANCEL);
  }});
  CAssignInstrumentsDlg::Show(0, 0, nullptr);
  EXPECT_EQ(checked, (std::vector<bool>{true, false}));
}

TEST_F(InstrDlgsTest, CancelPutsBackWhatTheDialogFoundEvenAfterTheEditor) {
  CInstrument* alpha = Instrument("Alpha");
  AssignInstrument(0, 0, alpha);
  AssignInstrument(1, 4, Instrument("Synth"));
  std::string cancelText;
  Steps steps({
      [&](HWND d) { ClickLine(d, IDC_ASSIGN_INSTRUMENTS, FindLine(d, IDC_ASSIGN_INSTRUMENTS, "Synth")); },
      [&](HWND d) { ClickButton(d, IDC_ASSIGN_DEFINE); },
      [&](HWND editor) {
        // The editor opens with the chosen instrument selected; Delete removes it (both questions
        // answered with OK).
        HWND tree = GetDlgItem(editor, IDC_INSTRUMENT_TREE);
        CTreeViewNode* node = CTreeViewNode::FromItem(tree, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetLabel().str(), "Synth");
        SetFocus(tree);
        t::TypeKey(VK_DELETE);
      },
      [&](HWND editor) { t::TypeKey(VK_ESCAPE); },
      [&](HWND d) {
        cancelText = Text(GetDlgItem(d, IDCANCEL));
        ClickButton(d, IDCANCEL);
      },
  });
  EXPECT_EQ(CAssignInstrumentsDlg::Show(0, 0, nullptr), IDCANCEL);
  EXPECT_EQ(cancelText, "Schließen");
  EXPECT_EQ(Instrument("Synth"), nullptr);
  EXPECT_EQ(GetAssignedInstrument(0, 0), alpha);                        // back from Synth
  EXPECT_EQ(GetAssignedInstrument(1, 4), CInstrument::GetDefault());  // its instrument is gone
  EXPECT_EQ(answers.asked.size(), 2u);
  EXPECT_FALSE(std::ifstream(MapPath()).good());  // Cancel writes nothing
}

TEST_F(InstrDlgsTest, DefineNeedsPortsAndTheEditor) {
  struct Case {
    int ports;
    BOOL editor;
    bool enabled, visible;
  };
  for (const Case c : {Case{0, TRUE, false, true}, Case{2, FALSE, false, false}, Case{2, TRUE, true, true}}) {
    SCOPED_TRACE(c.ports * 10 + c.editor);
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
    InitInstrumentDefinitions(c.editor);
    host.ports.resize(static_cast<std::size_t>(c.ports), "Port");
    bool enabled = false, visible = false, helpAtDefine = false;
    int lines = -1;
    Steps steps({[&](HWND d) {
      lines = static_cast<int>(SendDlgItemMessageA(d, IDC_ASSIGN_CHANNELS, LB_GETCOUNT, 0, 0));
      HWND define = GetDlgItem(d, IDC_ASSIGN_DEFINE);
      enabled = IsWindowEnabled(define) != FALSE;
      visible = IsWindowVisible(define) != FALSE;
      RECT a{}, b{};
      GetWindowRect(define, &a);
      GetWindowRect(GetDlgItem(d, 57670), &b);
      helpAtDefine = a.left == b.left && a.top == b.top;
      ClickButton(d, IDCANCEL);
    }});
    CAssignInstrumentsDlg::Show(0, 0, nullptr);
    EXPECT_EQ(lines, c.ports * 16);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(helpAtDefine, !c.visible);
  }
}

// ---- the editor -------------------------------------------------------------------------------

HTREEITEM FindItem(HWND tree, HTREEITEM from, const std::string& label) {
  for (HTREEITEM c = from; c != nullptr; c = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c)))) {
    CTreeViewNode* node = CTreeViewNode::FromItem(tree, c);
    if (node != nullptr && node->GetLabel().str() == label) return c;
    HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(c)));
    if (HTREEITEM found = FindItem(tree, child, label)) return found;
  }
  return nullptr;
}

HTREEITEM FindItem(HWND tree, const std::string& label) {
  return FindItem(tree, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), label);
}

POINT ItemCentre(HWND tree, HTREEITEM item) {
  SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
  RECT r{};
  *reinterpret_cast<HTREEITEM*>(&r) = item;
  SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void SelectItem(HWND tree, HTREEITEM item) {
  SetFocus(tree);
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// The item of `label` below Synth.
HTREEITEM SynthItem(HWND tree, const std::string& label) {
  HTREEITEM synth = FindItem(tree, "Synth");
  return FindItem(tree, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(synth))), label);
}

HWND EditOf(HWND editor) {
  for (int id : {IDC_INSTRUMENT_TREE, IDC_NAME_TREE})
    if (HWND e = reinterpret_cast<HWND>(SendDlgItemMessageA(editor, id, TVM_GETEDITCONTROL, 0, 0))) return e;
  return nullptr;
}

TEST_F(InstrDlgsTest, EditorRenamesMakesInstrumentsAndWritesOnTheSecondEnter) {
  bool stillOpen = false;
  std::string leftStatus;
  Steps steps({
      [&](HWND e) {
        HWND tree = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        SelectItem(tree, FindItem(tree, "Alpha"));
        leftStatus = Text(GetDlgItem(e, IDC_INSTRUMENT_STATUS));
        t::TypeKey(VK_F2);
      },
      [&](HWND e) {
        ASSERT_NE(EditOf(e), nullptr);
        SetWindowTextA(EditOf(e), "Alphorn");
        t::TypeKey(VK_RETURN);
      },
      [&](HWND e) {
        stillOpen = IsWindow(e) && EditOf(e) == nullptr;
        HWND tree = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        SelectItem(tree, FindItem(tree, "Instrumente"));
        t::PressKey(VK_SHIFT);
        t::TypeKey(VK_INSERT);
        t::ReleaseKey(VK_SHIFT);
      },
      [&](HWND e) {
        ASSERT_NE(EditOf(e), nullptr);
        SetWindowTextA(EditOf(e), "Testsynth");
        t::TypeKey(VK_RETURN);
      },
      [&](HWND) { t::TypeKey(VK_RETURN); },
  });
  CInstrumentTreeDlg editor;
  EXPECT_EQ(editor.DoModal(), IDOK);
  EXPECT_EQ(steps.done, 5);
  EXPECT_EQ(leftStatus, "Alpha");
  EXPECT_TRUE(stillOpen);
  const std::string master = kv::midi::GetMasterInsPath().str();
  EXPECT_EQ(host.status, (Labels{"Schreibe " + master + "...", "<idle>"}));
  EXPECT_EQ(host.changes, 1);
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
  InitInstrumentDefinitions(TRUE);
  ASSERT_TRUE(ReadInstrumentDefinitions(master.c_str()));
  EXPECT_NE(Instrument("Alphorn"), nullptr);
  EXPECT_NE(Instrument("Testsynth"), nullptr);
  EXPECT_EQ(Instrument("Alpha"), nullptr);
}

TEST_F(InstrDlgsTest, EditorDragsAListOntoTheBanksAndEscapeOnlyEndsADrag) {
  int overController = -1, overBanks = -1, afterEscape = -1;
  std::string numberCaption;
  int secondDrag = -1;
  bool openAfterEscape = false;
  // The press and the move that starts the drag; later moves go to the dialog, which holds the
  // mouse from then on, so they come in a step of their own.
  auto drag = [](HWND from, HTREEITEM item) {
    const POINT a = ItemCentre(from, item);
    t::PressMouse(from, a.x, a.y);
    t::MoveMouse(from, a.x + 12, a.y + 12);
  };
  auto moveTo = [](HWND to, HTREEITEM target) {
    const POINT b = ItemCentre(to, target);
    t::MoveMouse(to, b.x, b.y);
  };
  CInstrumentTreeDlg* dialog = nullptr;
  Steps steps({
      [&](HWND e) {
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        HWND right = GetDlgItem(e, IDC_NAME_TREE);
        SendMessageA(left, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(FindItem(left, "Synth")));
        drag(right, FindItem(right, "General MIDI"));
      },
      [&](HWND e) { moveTo(GetDlgItem(e, IDC_INSTRUMENT_TREE), SynthItem(GetDlgItem(e, IDC_INSTRUMENT_TREE), "Controller-Namen = Standard")); },
      [&](HWND e) {
        overController = dialog->GetDragCursor();
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        const POINT b = ItemCentre(left, SynthItem(left, "Patch-Namen für Bänke"));
        t::MoveMouse(left, b.x, b.y);
      },
      [&](HWND e) {
        overBanks = dialog->GetDragCursor();
        t::TypeKey(VK_ESCAPE);
      },
      [&](HWND e) {
        afterEscape = dialog->GetDragCursor();
        openAfterEscape = IsWindow(e) != FALSE;
        t::ReleaseMouse(GetDlgItem(e, IDC_INSTRUMENT_TREE), 5, 5);
      },
      [&](HWND e) {
        // Another list (a press on the same place would be a double click), dropped this time:
        // the bank number is asked.
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        HWND right = GetDlgItem(e, IDC_NAME_TREE);
        (void)left;
        drag(right, FindItem(right, "GM2"));
      },
      [&](HWND e) { moveTo(GetDlgItem(e, IDC_INSTRUMENT_TREE), SynthItem(GetDlgItem(e, IDC_INSTRUMENT_TREE), "Patch-Namen für Bänke")); },
      [&](HWND e) {
        secondDrag = dialog->GetDragCursor();
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        const POINT b = ItemCentre(left, SynthItem(left, "Patch-Namen für Bänke"));
        t::ReleaseMouse(left, b.x, b.y);
      },
      [&](HWND number) {
        numberCaption = Text(number);
        SetDlgItemTextA(number, IDC_BANK_NUMBER, "5");
        ClickButton(number, IDOK);
      },
      [&](HWND e) { t::TypeKey(VK_ESCAPE); },
  });
  CInstrumentTreeDlg editor;
  dialog = &editor;
  EXPECT_EQ(editor.DoModal(), IDCANCEL);
  EXPECT_EQ(steps.done, 10);
  EXPECT_EQ(secondDrag, 0);
  EXPECT_EQ(overController, 2);
  EXPECT_EQ(overBanks, 0);
  EXPECT_EQ(afterEscape, -1);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(numberCaption, "Banknummer");
  EXPECT_NE(Instrument("Synth")->GetPatchNameMap().Find(CInstrument::PatchKey(5)), nullptr);
  EXPECT_FALSE(std::ifstream(kv::midi::GetMasterInsPath().str()).good());  // Escape writes nothing
}

TEST_F(InstrDlgsTest, ContextMenuFollowsTheNodeAndRefusedKeysBeep) {
  CInstrumentTreeDlg* dialog = nullptr;
  struct Seen {
    std::string node;
    std::vector<std::pair<UINT, bool>> items;  // id, enabled
  };
  std::vector<Seen> seen;
  auto look = [&](HWND tree, const char* label) {
    CMenu menu;
    CTreeViewNode* node = CTreeViewNode::FromItem(tree, FindItem(tree, label));
    CInstrumentTreeDlg::BuildContextMenu(menu, node);
    Seen s{label, {}};
    for (int i = 0; i < GetMenuItemCount(menu.m_hMenu); ++i) {
      const UINT id = GetMenuItemID(menu.m_hMenu, i);
      if (id == 0 || id == static_cast<UINT>(-1)) continue;
      s.items.push_back({id, !(GetMenuState(menu.m_hMenu, id, MF_BYCOMMAND) & MF_GRAYED)});
    }
    seen.push_back(s);
  };
  int beepsAfterInsert = 0;
  int expandedItems = 0;
  Steps steps({
      [&](HWND e) {
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        HWND right = GetDlgItem(e, IDC_NAME_TREE);
        look(left, "Instrumente");
        look(left, "Synth");
        look(right, "Standard");
        SelectItem(left, FindItem(left, "Instrumente"));
        t::TypeKey(VK_INSERT);  // no New on the root
      },
      [&](HWND e) {
        beepsAfterInsert = Beeps();
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        dialog->DoTreeCommand(left, kCmdExpandAll);
        std::function<void(HTREEITEM)> count = [&](HTREEITEM item) {
          for (; item != nullptr; item = reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            TVITEMA ti{};
            ti.mask = TVIF_STATE | TVIF_HANDLE;
            ti.hItem = item;
            ti.stateMask = TVIS_EXPANDED;
            SendMessageA(left, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&ti));
            HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
            if (child != nullptr && (ti.state & TVIS_EXPANDED)) ++expandedItems;
            count(child);
          }
        };
        count(reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
        t::TypeKey(VK_ESCAPE);
      },
  });
  CInstrumentTreeDlg editor;
  dialog = &editor;
  editor.DoModal();
  using Items = std::vector<std::pair<UINT, bool>>;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].items, (Items{{10000, false}, {10001, true}, {10002, false}, {10003, false}, {10004, true}, {10005, true},
                                  {10006, true}, {10007, true}}));
  EXPECT_EQ(seen[1].items, (Items{{10000, true}, {10002, true}, {10003, true}, {10004, true}, {10005, true}, {10006, true},
                                  {10007, true}, {10008, true}}));
  // "Standard" is the default controller list: Delete is not offered.
  EXPECT_EQ(seen[2].items, (Items{{10000, true}, {10001, true}, {10002, false}, {10003, true}, {10004, true}, {10005, true},
                                  {10006, true}, {10007, true}}));
  EXPECT_EQ(beepsAfterInsert, 1);
  // The root, two instruments with their bank roots, four bank items and their patch roots.
  EXPECT_EQ(expandedItems, 1 + 2 + 2 + 4 + 4);
}

TEST_F(InstrDlgsTest, AFailedWriteOfTheDefinitionsIsToldAndKeepsTheOldFile) {
  const std::string master = kv::midi::GetMasterInsPath().str();
  std::ofstream(master) << ".Instrument Definitions\n[Old]\n";
  Steps steps({[&](HWND) { t::TypeKey(VK_RETURN); }});
  CInstrumentTreeDlg editor;
  {
    kvtest::FileSizeLimit limit(16);
    EXPECT_EQ(editor.DoModal(), IDOK);
  }
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], master + " konnte nicht geschrieben werden. Die bisherige Datei bleibt erhalten.");
  EXPECT_EQ(ReadFile(master), ".Instrument Definitions\n[Old]\n");
}

TEST_F(InstrDlgsTest, NumberDialogsKeepTheirRange) {
  struct Case {
    bool bank;
    const char* typed;
    INT_PTR result;
    int number;
  };
  for (const Case c : {Case{true, "-1", IDOK, -1}, Case{true, "16383", IDOK, 16383}, Case{false, "128", IDCANCEL, 7}, Case{false, "127", IDOK, 127}}) {
    SCOPED_TRACE(c.typed);
    std::string caption;
    Steps steps({[&](HWND d) {
                   caption = Text(d);
                   SetDlgItemTextA(d, c.bank ? IDC_BANK_NUMBER : IDC_PATCH_NUMBER, c.typed);
                   t::TypeKey(VK_RETURN);
                 },
                 [&](HWND) { t::TypeKey(VK_ESCAPE); }});
    CBankNumberDlg bank(7);
    CPatchNumberDlg patch(7);
    CNumberDlg& dialog = c.bank ? static_cast<CNumberDlg&>(bank) : static_cast<CNumberDlg&>(patch);
    EXPECT_EQ(dialog.DoModal(), c.result);
    if (c.result == IDOK) EXPECT_EQ(dialog.GetNumber(), c.number);
    EXPECT_EQ(caption, c.bank ? "Banknummer" : "Patch-Nummer");
  }
}

}  // namespace

namespace {

TEST_F(InstrDlgsTest, EditorImportsChosenInstrumentsAndExportsOne) {
  const std::string source = Write("more.ins", ".Patch Names\n[Brass]\n0=Trumpet\n.Instrument Definitions\n[Horns]\nPatch[*]=Brass\n[Other]\n");
  const std::string empty = Write("empty.ins", ".Patch Names\n[Lonely]\n0=x\n");
  const std::string exported = dir.File("synth.ins");
  CInstrumentTreeDlg* dialog = nullptr;
  std::vector<std::string> imported;
  Steps steps({
      [&](HWND e) {
        answers.path = empty;
        ClickButton(e, IDC_IMPORT_DEFINITIONS);
      },
      [&](HWND e) {
        answers.path = source;
        ClickButton(e, IDC_IMPORT_DEFINITIONS);
      },
      [&](HWND choice) {
        // The file's instruments, sorted; "Horns" is chosen.
        HWND list = GetDlgItem(choice, IDC_IMPORT_INSTRUMENT_LIST);
        const POINT p = ListItemCentre(list, 0);
        t::Click(list, p.x, p.y);
      },
      [&](HWND choice) { ClickButton(choice, IDOK); },
      [&](HWND e) {
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        for (HTREEITEM c = reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root))); c != nullptr;
             c = reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c))))
          imported.push_back(CTreeViewNode::FromItem(left, c)->GetLabel().str());
        // Export of "Synth" through its menu item and the save-file dialog.
        answers.path = exported;
        SelectItem(left, FindItem(left, "Synth"));
        dialog->DoTreeCommand(left, kCmdNodeFirst);
        t::TypeKey(VK_ESCAPE);
      },
  });
  CInstrumentTreeDlg editor;
  dialog = &editor;
  EXPECT_EQ(editor.DoModal(), IDCANCEL);
  EXPECT_EQ(host.messages, (Labels{"Die Datei enhält keine Instrumentendefinitionen"}));
  EXPECT_EQ(imported, (Labels{"Alpha", "Horns", "Synth"}));
  EXPECT_EQ(Instrument("Other"), nullptr);
  EXPECT_EQ(PatchName(Instrument("Horns"), 3, 0), "Trumpet");
  const std::string text = ReadFile(exported);
  EXPECT_NE(text.find("[Synth]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Alpha]"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST_F(InstrDlgsTest, ARightClickSelectsTheItemAndItsMenuChoosesACommand) {
  std::string selected;
  bool expanded = false;
  HTREEITEM alpha = nullptr;
  Steps steps({
      [&](HWND e) {
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        alpha = FindItem(left, "Alpha");
        const POINT p = ItemCentre(left, alpha);
        t::Click(left, p.x, p.y, 1);
      },
      [&](HWND) {
        // "Erweitern" by its place in the menu: Neu, Löschen and Bearbeiten come first.
        for (int i = 0; i < 4; ++i) t::TypeKey(VK_DOWN);
        t::TypeKey(VK_RETURN);
      },
      [&](HWND e) {
        HWND left = GetDlgItem(e, IDC_INSTRUMENT_TREE);
        HTREEITEM caret = reinterpret_cast<HTREEITEM>(SendMessageA(left, TVM_GETNEXTITEM, TVGN_CARET, 0));
        selected = CTreeViewNode::FromItem(left, caret)->GetLabel().str();
        TVITEMA ti{};
        ti.mask = TVIF_STATE | TVIF_HANDLE;
        ti.hItem = alpha;
        ti.stateMask = TVIS_EXPANDED;
        SendMessageA(left, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&ti));
        expanded = (ti.state & TVIS_EXPANDED) != 0;
        t::TypeKey(VK_ESCAPE);
      },
  });
  CInstrumentTreeDlg editor;
  EXPECT_EQ(editor.DoModal(), IDCANCEL);
  EXPECT_EQ(selected, "Alpha");
  EXPECT_TRUE(expanded);
}

}  // namespace

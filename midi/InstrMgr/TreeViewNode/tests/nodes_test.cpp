// The editor's node kinds on live definitions, in trees without a dialog: what the items show,
// label edits, New/Add/Delete, drops and the inheritance of lists.
#include <fstream>

#include "editor_fixture.h"
#include "midi/InstrMgr/instrmap.h"

namespace {

using kvtest::EditorTest;
using Labels = std::vector<std::string>;

class NodesTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    LoadDefinitions();
    left = MakeTree();
    right = MakeTree();
    PopulateInstrumentTree(left);
    PopulateNameTree(right);
  }
  HTREEITEM Banks(const char* instrument) { return Find(left, {"Instrumente", instrument, "Patch-Namen für Bänke"}); }
  HWND left = nullptr, right = nullptr;
};

TEST_F(NodesTest, TreesShowInstrumentsWithoutTheDefaultAndEveryNameRoot) {
  HTREEITEM root = Next(left, nullptr, TVGN_ROOT);
  EXPECT_EQ(Label(left, root), "Instrumente");
  TVITEMA item{};
  item.mask = TVIF_STATE | TVIF_HANDLE;
  item.hItem = root;
  item.stateMask = TVIS_EXPANDED;
  SendMessageA(left, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_TRUE(item.state & TVIS_EXPANDED);
  EXPECT_EQ(Children(left, root), (Labels{"Alpha", "Synth"}));  // sorted, "<default>" left out
  EXPECT_EQ(Children(left, Find(left, {"Instrumente", "Synth"})),
            (Labels{"Patch-Namen für Bänke", "Controller-Namen = Standard", "RPN-Namen = 0..16383", "NRPN-Namen = 0..16383",
                    "Bank-Auswahlmethode = Normal"}));
  // The any-bank item comes first and, without a list of its own, shows the default patch names.
  EXPECT_EQ(Children(left, Banks("Synth")), (Labels{"* = General MIDI", "2 = GM2", "7 = General MIDI"}));
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI"}));
  EXPECT_EQ(Children(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "2 = GM2"})), (Labels{"Notennamen für Patches"}));
  EXPECT_EQ(Children(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "2 = GM2", "Notennamen für Patches"})),
            (Labels{"* = Diatonic"}));

  EXPECT_EQ(Children(right, nullptr),
            (Labels{"Patch-Namen", "Notennamen", "Controller-Namen", "RPN-Namen", "NRPN-Namen", "Bank-Auswahlmethoden"}));
  EXPECT_EQ(Children(right, Find(right, {"Bank-Auswahlmethoden"})), (Labels{"Normal", "Controller 0", "Controller 32", "Patch 100.."}));
  EXPECT_EQ(Children(right, Find(right, {"Patch-Namen"})), (Labels{"0..127", "1..128", "General MIDI", "GM2"}));
  EXPECT_EQ(Children(right, Find(right, {"Controller-Namen", "Synth CC"})), (Labels{"1 = Cutoff", "5 = A"}));

  // Selecting shows the instrument, or the list, beside the tree.
  SendMessageA(left, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Banks("Synth")));
  EXPECT_EQ(site.status, "Synth");
  SendMessageA(left, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
  EXPECT_EQ(site.status, "");
  SendMessageA(right, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Find(right, {"Controller-Namen", "Synth CC", "5 = A"})));
  EXPECT_EQ(site.status, "Synth CC");
}

TEST_F(NodesTest, BankLabelEditsTakeAnyOrANumberAndAKnownList) {
  struct Case {
    const char* text;
    Labels banks;
    bool beep;
  };
  const Case cases[] = {
      {"*=GM2", {"* = GM2", "2 = GM2", "7 = General MIDI"}, false},
      {"0=GM2", {"* = General MIDI", "0 = GM2", "2 = GM2", "7 = General MIDI"}, false},
      {"-1=GM2", {"* = General MIDI", "2 = GM2", "7 = General MIDI"}, true},
      {"3 = Nowhere", {"* = General MIDI", "2 = GM2", "7 = General MIDI"}, true},
      {"16384=GM2", {"* = General MIDI", "2 = GM2", "7 = General MIDI"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    beepsAtStart = kv::ui::testing::BeepCount();
    auto* any = Node(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "* = General MIDI"}));
    ASSERT_TRUE(any->EditLabel());
    Commit(left, c.text);
    EXPECT_EQ(Children(left, Banks("Synth")), c.banks);
    EXPECT_EQ(Beeps(), c.beep ? 1 : 0);
  }
}

TEST_F(NodesTest, ABankEditToAnotherNumberMovesTheEntry) {
  auto* bank = Node(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "2 = GM2"}));
  ASSERT_TRUE(bank->EditLabel());
  Commit(left, "9 = GM2");
  EXPECT_EQ(Children(left, Banks("Synth")), (Labels{"* = General MIDI", "7 = General MIDI", "9 = GM2"}));
  CInstrument* synth = Instrument("Synth");
  // The old number keeps no entry, so it does not come back when the editor opens again.
  EXPECT_EQ(synth->GetPatchNameMap().Find(CInstrument::PatchKey(2)), nullptr);
  EXPECT_EQ(PatchName(synth, 9, 0), "Piano 2");
  // The same for a patch item.
  synth->SetNoteNames(9, 10, List(CNameList::GetNoteLists(), "Drums"));
  SendMessageA(left, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  PopulateInstrumentTree(left);
  auto* patch = Node(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "9 = GM2", "Notennamen für Patches", "10 = Drums"}));
  ASSERT_NE(patch, nullptr);
  ASSERT_TRUE(patch->EditLabel());
  Commit(left, "12=Drums");
  EXPECT_EQ(Children(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "9 = GM2", "Notennamen für Patches"})),
            (Labels{"* = Diatonic", "12 = Drums"}));
  EXPECT_EQ(synth->GetNoteNameMap().Find(CInstrument::NoteKey(9, 10)), nullptr);
  EXPECT_NE(synth->GetNoteNameMap().Find(CInstrument::NoteKey(9, 12)), nullptr);
}

TEST_F(NodesTest, NameLabelEditsCheckTheRangeAndMoveNames) {
  HTREEITEM list = Find(right, {"Controller-Namen", "Synth CC"});
  auto* five = Node<CNodeNameItem>(right, Find(right, {"Controller-Namen", "Synth CC", "5 = A"}));
  ASSERT_TRUE(five->EditLabel());
  // The editor opens with the name selected.
  HWND edit = reinterpret_cast<HWND>(SendMessageA(right, TVM_GETEDITCONTROL, 0, 0));
  DWORD from = 0, to = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 4u);
  Commit(right, "200=Foo");  // controller lists end at 127
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(Children(right, list), (Labels{"1 = Cutoff", "5 = A"}));

  ASSERT_TRUE(Node(right, Find(right, {"Controller-Namen", "Synth CC", "5 = A"}))->EditLabel());
  Commit(right, "7 = A");
  CNameList* cc = List(CNameList::GetControllerLists(), "Synth CC");
  EXPECT_EQ(Children(right, list), (Labels{"1 = Cutoff", "7 = A"}));
  EXPECT_FALSE(cc->HasName(5, false));
  EXPECT_EQ(Name(cc, 7), "A");

  ASSERT_TRUE(Node(right, Find(right, {"Controller-Namen", "Synth CC", "1 = Cutoff"}))->EditLabel());
  Commit(right, "1 = Resonance");
  EXPECT_EQ(Children(right, list), (Labels{"1 = Resonance", "7 = A"}));
  // An empty name only removes.
  ASSERT_TRUE(Node(right, Find(right, {"Controller-Namen", "Synth CC", "7 = A"}))->EditLabel());
  Commit(right, "3 =");
  EXPECT_EQ(Children(right, list), (Labels{"1 = Resonance"}));
  EXPECT_FALSE(cc->HasName(7, false));
  EXPECT_FALSE(cc->HasName(3, false));
  // Generated lists take no title.
  EXPECT_FALSE(Node(right, Find(right, {"Controller-Namen", "0..127"}))->EditLabel());
}

TEST_F(NodesTest, ANewInstrumentIsNamedAtOnceAndGoesWhenTheFirstEditFails) {
  auto* root = Node<CNodeRootInstruments>(left, Next(left, nullptr, TVGN_ROOT));
  const int before = CInstrument::GetAll()->GetCount();
  root->DoAdd();
  ASSERT_TRUE(Editing(left));
  EXPECT_EQ(Children(left, root->GetItem()).front(), "<neuen Namen eingeben>");
  Commit(left, "  Testsynth ");
  EXPECT_EQ(Children(left, root->GetItem()), (Labels{"Alpha", "Synth", "Testsynth"}));
  EXPECT_NE(Instrument("Testsynth"), nullptr);
  EXPECT_EQ(site.status, "Testsynth");

  // A taken name: the message, and the new item goes with its instrument.
  root->DoAdd();
  Commit(left, "Synth");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Unter diesem Namen existiert bereits ein Instrument.");
  EXPECT_EQ(Children(left, root->GetItem()), (Labels{"Alpha", "Synth", "Testsynth"}));
  EXPECT_EQ(CInstrument::GetAll()->GetCount(), before + 1);
  // Escape at the first edit.
  Node(left, Find(left, {"Instrumente", "Alpha"}))->DoNew();
  ASSERT_TRUE(Editing(left));
  Cancel(left);
  EXPECT_EQ(Children(left, root->GetItem()), (Labels{"Alpha", "Synth", "Testsynth"}));
  EXPECT_EQ(CInstrument::GetAll()->GetCount(), before + 1);
  // A rename of an existing one to a taken name keeps the old name.
  ASSERT_TRUE(Node(left, Find(left, {"Instrumente", "Alpha"}))->EditLabel());
  Commit(left, "Synth");
  EXPECT_EQ(Children(left, root->GetItem()), (Labels{"Alpha", "Synth", "Testsynth"}));
}

TEST_F(NodesTest, DeletingAnInstrumentAsksTwiceWhenChannelsUseIt) {
  CInstrument* synth = Instrument("Synth");
  AssignInstrument(0, 0, synth);
  AssignInstrument(1, 9, synth);
  auto* node = Node(left, Find(left, {"Instrumente", "Synth"}));
  answers.answers = {IDOK, IDCANCEL};
  node->DoDelete();
  EXPECT_EQ(answers.asked, (Labels{"Instrument löschen?",
                                   "Das Instrument wird von mindestens einem Port/Kanal verwendet!\n\nWollen Sie es trotzdem löschen?"}));
  EXPECT_EQ(answers.types, (std::vector<UINT>{MB_OKCANCEL | MB_ICONEXCLAMATION, MB_OKCANCEL | MB_ICONSTOP}));
  ASSERT_EQ(Instrument("Synth"), synth);  // kept
  node->DoDelete();
  EXPECT_EQ(Instrument("Synth"), nullptr);
  EXPECT_EQ(GetAssignedInstrument(0, 0), CInstrument::GetDefault());
  EXPECT_EQ(GetAssignedInstrument(1, 9), CInstrument::GetDefault());
  EXPECT_EQ(Children(left, Next(left, nullptr, TVGN_ROOT)), (Labels{"Alpha"}));
}

TEST_F(NodesTest, DroppedListsSetBanksPatchesAndKindLists) {
  auto* gm = Node(right, Find(right, {"Patch-Namen", "General MIDI"}));
  auto* drums = Node(right, Find(right, {"Notennamen", "Drums"}));
  auto* cc = Node(right, Find(right, {"Controller-Namen", "Synth CC"}));
  auto* method = Node(right, Find(right, {"Bank-Auswahlmethoden", "Controller 32"}));
  auto* bankRoot = Node(left, Banks("Synth"));
  site.numbers = {5};
  ASSERT_TRUE(bankRoot->CanDrop(gm));
  HTREEITEM select = nullptr;
  bankRoot->Drop(gm, &select);
  EXPECT_EQ(site.presets, (std::vector<int>{-1}));
  EXPECT_EQ(Children(left, Banks("Synth")), (Labels{"* = General MIDI", "2 = GM2", "5 = General MIDI", "7 = General MIDI"}));
  EXPECT_EQ(Label(left, select), "5 = General MIDI");
  // Cancelled number: nothing changes.
  bankRoot->Drop(gm, &select);
  EXPECT_EQ(Children(left, Banks("Synth")).size(), 4u);
  // On a bank item the question starts at its bank.
  site.numbers = {2};
  Node(left, Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "7 = General MIDI"}))->Drop(gm, &select);
  EXPECT_EQ(site.presets.back(), 7);
  EXPECT_EQ(Children(left, Banks("Synth")), (Labels{"* = General MIDI", "2 = General MIDI", "5 = General MIDI", "7 = General MIDI"}));

  HTREEITEM patches = Find(left, {"Instrumente", "Synth", "Patch-Namen für Bänke", "5 = General MIDI", "Notennamen für Patches"});
  site.numbers = {36};
  ASSERT_TRUE(Node(left, patches)->CanDrop(drums));
  EXPECT_FALSE(Node(left, patches)->CanDrop(gm));
  Node(left, patches)->Drop(drums, &select);
  EXPECT_EQ(Children(left, patches), (Labels{"* = Diatonic", "36 = Drums"}));

  auto* ctrl = Node(left, Find(left, {"Instrumente", "Synth", "Controller-Namen = Standard"}));
  EXPECT_FALSE(ctrl->CanDrop(gm));  // a patch list over a controller item: no drop
  ASSERT_TRUE(ctrl->CanDrop(cc));
  ctrl->Drop(cc, &select);
  EXPECT_EQ(ctrl->GetLabel().str(), "Controller-Namen = Synth CC");
  auto* bankSel = Node(left, Find(left, {"Instrumente", "Synth", "Bank-Auswahlmethode = Normal"}));
  EXPECT_FALSE(bankSel->CanDrop(cc));
  ASSERT_TRUE(bankSel->CanDrop(method));
  bankSel->Drop(method, &select);
  EXPECT_EQ(Instrument("Synth")->GetBankSelMethod(), IInstrument::Controller32);
  EXPECT_EQ(bankSel->GetLabel().str(), "Bank-Auswahlmethode = Controller 32");
}

TEST_F(NodesTest, ListsInheritByDropOneLevelDeep) {
  HTREEITEM root = Find(right, {"Patch-Namen"});
  auto* gm = Node(right, Find(right, {"Patch-Namen", "General MIDI"}));
  auto* gm2 = Node(right, Find(right, {"Patch-Namen", "GM2"}));
  auto* builtIn = Node(right, Find(right, {"Patch-Namen", "0..127"}));
  EXPECT_FALSE(builtIn->CanDrop(gm2));               // a built-in list is no base
  EXPECT_FALSE(Node(root == nullptr ? nullptr : right, root)->CanDrop(gm2));  // it has no base to lose
  answers.answers = {IDCANCEL};
  gm->Drop(gm2, nullptr);
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "1..128", "General MIDI", "GM2"}));
  HTREEITEM select = nullptr;
  gm->Drop(gm2, &select);
  EXPECT_EQ(answers.asked.back(), "Namensliste 'GM2' basiert auf Liste 'General MIDI'");
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "1..128", "General MIDI"}));
  EXPECT_EQ(Children(right, Find(right, {"Patch-Namen", "General MIDI"})), (Labels{"GM2", "0 = Piano", "1 = Bright"}));
  CNameList* derived = List(CNameList::GetPatchLists(), "GM2");
  EXPECT_EQ(Name(derived, 1), "Bright");  // from its base
  auto* moved = Node(right, select);
  ASSERT_NE(moved, nullptr);
  // A list with a base takes no other list.
  EXPECT_FALSE(moved->CanDrop(gm));
  // Back to the root.
  auto* patchRoot = Node(right, root);
  ASSERT_TRUE(patchRoot->CanDrop(moved));
  patchRoot->Drop(moved, &select);
  EXPECT_EQ(answers.asked.back(), "Namensliste 'GM2' basiert auf keiner anderen Liste");
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "1..128", "General MIDI", "GM2"}));
  EXPECT_EQ(Name(derived, 1), "1");
}

TEST_F(NodesTest, ListsAreMadeRenamedAndDeletedWithTheirUsers) {
  HTREEITEM root = Find(right, {"Controller-Namen"});
  Node(right, root)->DoAdd();
  ASSERT_TRUE(Editing(right));
  Commit(right, "Mixer");
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "Mixer", "Standard", "Synth CC"}));
  CNameList* mixer = List(CNameList::GetControllerLists(), "Mixer");
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->GetCount(), 128);
  // Add a first name to it.
  auto* node = Node(right, Find(right, {"Controller-Namen", "Mixer"}));
  node->DoAdd();
  Commit(right, "0 = Bank");
  EXPECT_EQ(Name(mixer, 0), "Bank");
  node->DoAdd();  // 0 is named already
  EXPECT_EQ(Beeps(), 1);
  // A taken title.
  ASSERT_TRUE(node->EditLabel());
  Commit(right, "standard");
  EXPECT_EQ(host.messages, (Labels{"Unter diesem Namen existiert bereits eine Namenliste."}));
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "Mixer", "Standard", "Synth CC"}));
  // A rename sorts the roots' lists again.
  ASSERT_TRUE(node->EditLabel());
  Commit(right, "Zeta");
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "Standard", "Synth CC", "Zeta"}));

  // "Standard" is the default controller list: no Delete; built-in lists neither.
  EXPECT_FALSE(Node(right, Find(right, {"Controller-Namen", "Standard"}))->CanDelete());
  EXPECT_FALSE(Node(right, Find(right, {"Controller-Namen", "0..127"}))->CanDelete());
  // A used list asks twice; its users fall back to the default.
  CInstrument* synth = Instrument("Synth");
  synth->SetControllerNames(List(CNameList::GetControllerLists(), "Synth CC"));
  auto* cc = Node(right, Find(right, {"Controller-Namen", "Synth CC"}));
  ASSERT_TRUE(cc->CanDelete());
  cc->DoDelete();
  EXPECT_EQ(answers.asked, (Labels{"Namenliste löschen?",
                                   "Mindestens ein Instrument verwendet Namen aus der Liste!\n\nWollen Sie sie trotzdem löschen?"}));
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "Standard", "Zeta"}));
  EXPECT_EQ(List(CNameList::GetControllerLists(), "Synth CC"), nullptr);
  EXPECT_EQ(synth->GetControllerList()->GetTitle().str(), "Standard");
  EXPECT_EQ(site.repaints, 1);
  // A new list cancelled at its first edit is gone again.
  Node(right, root)->DoAdd();
  Cancel(right);
  EXPECT_EQ(Children(right, root), (Labels{"0..127", "Standard", "Zeta"}));
  EXPECT_EQ(CNameList::GetControllerLists().GetSize(), 3);
}

TEST_F(NodesTest, BanksArePendingUntilNamedAndDeletedOrReset) {
  auto* alphaBanks = Node(left, Banks("Alpha"));
  alphaBanks->DoAdd();
  ASSERT_TRUE(Editing(left));
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI", "0 = General MIDI"}));
  Cancel(left);
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI"}));
  alphaBanks->DoAdd();
  Commit(left, "0=GM2");
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI", "0 = GM2"}));
  alphaBanks->DoAdd();  // it has patch names now
  EXPECT_EQ(Beeps(), 1);
  // New on bank 0 makes bank 1.
  auto* zero = Node(left, Find(left, {"Instrumente", "Alpha", "Patch-Namen für Bänke", "0 = GM2"}));
  ASSERT_TRUE(zero->CanNew());
  zero->DoNew();
  Commit(left, "1=General MIDI");
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI", "0 = GM2", "1 = General MIDI"}));
  EXPECT_FALSE(zero->CanNew());
  // Drums toggles (bank, any).
  CInstrument* alpha = Instrument("Alpha");
  zero->DoMenuCommand(10008, 10008);
  EXPECT_EQ(alpha->IsDrum(0, 40), 1);
  zero->DoMenuCommand(10008, 10008);
  EXPECT_EQ(alpha->IsDrum(0, 40), 0);
  // Delete: a bank goes; the any-bank item stays with the default list.
  zero->DoDelete();
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI", "1 = General MIDI"}));
  Node(left, Find(left, {"Instrumente", "Alpha", "Patch-Namen für Bänke", "* = General MIDI"}))->DoDelete();
  EXPECT_EQ(Children(left, Banks("Alpha")), (Labels{"* = General MIDI", "1 = General MIDI"}));
  EXPECT_NE(alpha->GetPatchNameMap().Find(-1), nullptr);
}

TEST_F(NodesTest, ExportWritesAFileThatReadsBackWithTheInstrument) {
  site.exportPath = dir.File("synth.ins");
  auto* synth = Node<CNodeInstr>(left, Find(left, {"Instrumente", "Synth"}));
  synth->DoMenuCommand(10008, 10008);
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
  InitInstrumentDefinitions(TRUE);
  ASSERT_TRUE(ReadInstrumentDefinitions(site.exportPath.c_str()));
  CInstrument* read = Instrument("Synth");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(PatchName(read, 2, 0), "Piano 2");
  EXPECT_EQ(Instrument("Alpha"), nullptr);
  EXPECT_EQ(InstrumentFileFolder().str(), dir.Path());
}

TEST(ParseNumberedLabelTest, NumbersAnyAndNames) {
  struct Case {
    const char* text;
    int high;
    bool ok;
    int number;
    const char* name;
  };
  const Case cases[] = {
      {"*=GM", 16383, true, -1, "GM"},       {" 12 =  General MIDI ", 16383, true, 12, "General MIDI"},
      {"-1=GM", 16383, false, 0, ""},        {"16384=GM", 16383, false, 0, ""},
      {"x=GM", 127, false, 0, ""},           {"5 GM", 127, false, 0, ""},
      {"127=", 127, true, 127, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int number = 0;
    CString name;
    EXPECT_EQ(ParseNumberedLabel(c.text, c.high, true, number, name), c.ok);
    if (c.ok) {
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(name.str(), c.name);
    }
  }
}

}  // namespace

// Importing chosen instruments with exactly the lists they name.
#include "instrdefs_fixture.h"
#include "midi/InstrMgr/insimport.h"

namespace {

using kvtest::InstrDefsTest;

class ImportTest : public InstrDefsTest {
 protected:
  static std::vector<std::string> Names(const CNameFilter& filter) {
    std::vector<std::string> names;
    for (int i = 0; i < filter.GetCount(); ++i) names.push_back(filter.GetAt(i).str());
    return names;
  }
};

const char* const kTwoInstruments =
    ".Patch Names\n[L1]\n0=One\n[L3]\n0=Three\n[General MIDI]\n0=Piano\n[Based]\nBasedOn=Unused\n[Unused]\n5=u\n"
    ".Note Names\n[L2]\n36=Kick\n[l2]\n"
    ".Controller Names\n[Standard]\n7=Volume\n"
    ".Instrument Definitions\n[A]\nPatch[*]=L1\nKey[0,*]=L2\n; Patch[1]=L3\n[B]\nPatch[*]=L3\n[C]\nPatch[0]=Based\n";

TEST_F(ImportTest, ChosenInstrumentsComeWithTheirListsOnly) {
  const std::string path = Write("two.ins", kTwoInstruments);
  CNameFilter chosen;
  chosen.Add("A");
  ASSERT_TRUE(ImportInstrumentDefinitions(path.c_str(), chosen));
  EXPECT_NE(Instrument("A"), nullptr);
  EXPECT_EQ(Instrument("B"), nullptr);
  EXPECT_EQ(Instrument("C"), nullptr);
  for (const char* present : {"L1", "General MIDI"}) EXPECT_NE(List(CNameList::GetPatchLists(), present), nullptr) << present;
  for (const char* absent : {"L3", "Based", "Unused"}) EXPECT_EQ(List(CNameList::GetPatchLists(), absent), nullptr) << absent;
  EXPECT_NE(List(CNameList::GetNoteLists(), "L2"), nullptr);
  EXPECT_NE(List(CNameList::GetControllerLists(), "Standard"), nullptr);
  EXPECT_EQ(PatchName(Instrument("A"), 3, 0), "One");
  KVComPtr<CNameList> def;
  def.Attach(CNameList::GetDefaultPatchNames());
  EXPECT_EQ(def->GetTitle(), "0..127");  // an import changes no default
}

TEST_F(ImportTest, AnImportedBaseThatWasNotChosenStaysOut) {
  CNameFilter chosen;
  chosen.Add("C");
  ASSERT_TRUE(ImportInstrumentDefinitions(Write("c.ins", kTwoInstruments).c_str(), chosen));
  CNameList* based = List(CNameList::GetPatchLists(), "Based");
  ASSERT_NE(based, nullptr);
  EXPECT_EQ(based->GetBasedOn(), nullptr);
  EXPECT_EQ(Name(based, 5), "5");
}

TEST_F(ImportTest, AnExistingInstrumentIsReplacedAndItsChannelsFallBack) {
  auto* old = new CInstrument("A");
  AddInstrument(*CInstrument::GetAll(), old);
  AssignInstrument(0, 1, old);
  AssignInstrument(0, 2, old);
  CNameFilter chosen;
  chosen.Add("A");
  chosen.Add("Missing");
  ASSERT_TRUE(ImportInstrumentDefinitions(Write("r.ins", kTwoInstruments).c_str(), chosen));
  ASSERT_NE(Instrument("A"), nullptr);
  EXPECT_EQ(PatchName(Instrument("A"), 0, 0), "One");
  EXPECT_EQ(GetAssignedInstrument(0, 1), CInstrument::GetDefault());
  EXPECT_EQ(GetAssignedInstrument(0, 2), CInstrument::GetDefault());
  EXPECT_FALSE(ImportInstrumentDefinitions(dir.File("none.ins").c_str(), chosen));
}

TEST_F(ImportTest, ListsComeOnlyUnderTheExactNameTheInstrumentUses) {
  KVComPtr<CNameList> existing = new CRealNameList(128, "pads", nullptr);
  existing->SetName(0, "old pad");
  InsertNameList(CNameList::GetPatchLists(), existing);
  CNameFilter chosen;
  chosen.Add("Keys");
  ASSERT_TRUE(ImportInstrumentDefinitions(
      Write("case.ins", ".Patch Names\n[Pads]\n0=new pad\n.Instrument Definitions\n[Keys]\nPatch[*]=PADS\n").c_str(),
      chosen));
  EXPECT_EQ(Name(existing, 0), "old pad");  // "Pads" is not "PADS": not imported
  EXPECT_EQ(PatchName(Instrument("Keys"), 0, 0), "old pad");  // the instrument still finds "pads"
}

TEST_F(ImportTest, ScanListsInstrumentHeadersOnly) {
  CNameFilter names;
  ASSERT_TRUE(ScanInstrumentNames(Write("order.ins",
                                        ".Instrument Definitions\n[Zed]\nPatch[*]=P\n[Alpha]\n"
                                        ".Patch Names\n[P]\n0=x\n"
                                        ".instrument definitions\n[Late]\n"
                                        ".Instrument Definitions")
                                      .c_str(),
                                  names));
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Zed", "Alpha", "Late"}));
  CNameFilter none;
  EXPECT_FALSE(ScanInstrumentNames(dir.File("none.ins").c_str(), none));
}

}  // namespace

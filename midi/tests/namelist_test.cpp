// Name lists: generated kinds, the fallback chain, entries, sets and the reference count.
#include <thread>
#include <vector>

#include "instrdefs_fixture.h"

namespace {

using kvtest::InstrDefsTest;

class NameListTest : public InstrDefsTest {};

TEST_F(NameListTest, GeneratedListsNameAndFindNumbersByTheirKind) {
  CNameList* n128 = List(CNameList::GetPatchLists(), "1..128");
  CNameList* n16383 = List(CNameList::GetRpnLists(), "0..16383");
  CNameList* n127 = List(CNameList::GetPatchLists(), "0..127");
  ASSERT_NE(n128, nullptr);
  ASSERT_NE(n16383, nullptr);
  ASSERT_NE(n127, nullptr);
  EXPECT_EQ(Name(n128, 0), "1");
  EXPECT_EQ(Name(n128, 127), "128");
  EXPECT_EQ(Name(n127, 200), "200");  // any number is formatted

  struct Case {
    CNameList* list;
    const char* text;
    bool found;
    int number;
  } cases[] = {
      {n128, "1", true, 0},      {n128, "128", true, 127},   {n128, "0", false, 0},     {n128, "129", false, 0},
      {n16383, "42", true, 42},  {n16383, "42 ", true, 42},  {n16383, "42a", false, 0}, {n16383, "16384", false, 0},
      {n16383, "", false, 0},    {n16383, "-1", false, 0},   {n127, "127", true, 127},  {n127, "128", false, 0},
      {n127, "5x", true, 5},
  };
  for (const Case& c : cases) {
    int number = -99;
    EXPECT_EQ(c.list->FindNumber(c.text, number), c.found) << c.list->GetTitle().str() << " '" << c.text << "'";
    if (c.found) EXPECT_EQ(number, c.number) << c.text;
  }
}

TEST_F(NameListTest, NameFallsBackThroughTheBaseChainAndStopsAtLoops) {
  KVComPtr<CNameList> a = new CRealNameList(128, "A", nullptr);
  KVComPtr<CNameList> b = new CRealNameList(128, "B", a);
  a->SetBasedOn(b);  // A based on B based on A
  b->SetName(3, "from B");
  EXPECT_EQ(Name(a, -1), "---");
  EXPECT_EQ(Name(a, 3), "from B");
  EXPECT_EQ(Name(a, 37), "37");
  EXPECT_TRUE(a->HasName(3, true));
  EXPECT_FALSE(a->HasName(3, false));
  EXPECT_FALSE(a->HasName(37, true));

  a->SetName(5, "five");
  EXPECT_EQ(Name(a, 5), "five");
  EXPECT_TRUE(a->SetName(5, ""));  // removes the entry
  EXPECT_EQ(Name(a, 5), "5");
  EXPECT_FALSE(a->HasName(5, false));

  a->SetBasedOn(a);  // itself: none
  EXPECT_EQ(a->GetBasedOn(), nullptr);
  a->SetBasedOn(List(CNameList::GetPatchLists(), "1..128"));  // generated: none
  EXPECT_EQ(a->GetBasedOn(), nullptr);
  b->SetBasedOn(nullptr);
}

TEST_F(NameListTest, EntriesWalkFindAndCloneInNumberOrder) {
  KVComPtr<CNameList> base = new CRealNameList(128, "Base", nullptr);
  KVComPtr<CNameList> list = new CRealNameList(128, "List", base);
  list->SetName(9, "Nine");
  list->SetName(2, "Two");
  list->SetName(300, "Beyond");  // kept, though past the count
  int number = -1;
  EXPECT_TRUE(list->FindNumber("nine", number));
  EXPECT_EQ(number, 9);
  EXPECT_FALSE(list->FindNumber("9", number));  // own texts only

  std::vector<std::pair<int, std::string>> seen;
  int position = -1, n = 0;
  CString text;
  while (list->GetNext(position, n, text)) seen.emplace_back(n, text.str());
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{2, "Two"}, {9, "Nine"}, {300, "Beyond"}}));
  position = -2;
  EXPECT_FALSE(list->GetNext(position, n, text));

  KVComPtr<CNameList> copy = list->Clone("  Copy=1 ");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTitle(), "Copy-1");
  EXPECT_EQ(Name(copy, 9), "Nine");
  KVComPtr<CNameList> copyBase;
  copyBase.Attach(copy->GetBasedOn());
  EXPECT_EQ(copyBase.Get(), base.Get());
  list->Clear();
  EXPECT_FALSE(list->HasNames(false));
  EXPECT_EQ(Name(copy, 2), "Two");  // the copy keeps its own texts
}

TEST_F(NameListTest, NamesAreSanitisedAndSetsRefuseNamesEqualButForCase) {
  KVComPtr<CNameList> odd = new CRealNameList(128, "  a=b;c\"d  ", nullptr);
  EXPECT_EQ(odd->GetTitle(), "a-b,c'd");

  CNameListSet& set = CNameList::GetPatchLists();
  KVComPtr<CNameList> zeta = new CRealNameList(128, "zeta", nullptr);
  KVComPtr<CNameList> alpha = new CRealNameList(128, "Alpha", nullptr);
  KVComPtr<CNameList> shout = new CRealNameList(128, "ALPHA", nullptr);
  EXPECT_TRUE(InsertNameList(set, zeta));
  EXPECT_TRUE(InsertNameList(set, alpha));
  EXPECT_FALSE(InsertNameList(set, shout));
  std::vector<std::string> order;
  for (INT_PTR i = 0; i < set.GetSize(); ++i) order.push_back(set[i]->GetTitle().str());
  EXPECT_EQ(order, (std::vector<std::string>{"0..127", "1..128", "Alpha", "zeta"}));

  KVComPtr<CNameList> found = shout;
  EXPECT_TRUE(FindNameList(set, "aLpHa", found));
  EXPECT_EQ(found.Get(), alpha.Get());
  EXPECT_FALSE(FindNameList(set, "beta", found));
  EXPECT_EQ(found, nullptr);  // emptied
  EXPECT_TRUE(RemoveNameListFromSet(set, alpha));
  EXPECT_FALSE(RemoveNameListFromSet(set, alpha));
}

TEST_F(NameListTest, AListLeavesWhenItsLastHolderLetsGo) {
  CNameListSet& set = CNameList::GetPatchLists();
  CInstrument* synth = new CInstrument("Synth");
  AddInstrument(*CInstrument::GetAll(), synth);

  CNameList* kept = new CRealNameList(128, "Kept", nullptr);
  InsertNameList(set, kept);
  kept->SetName(1, "one");
  synth->SetPatchNames(0, kept);
  RemoveNameListFromSet(set, kept);  // the instrument still names it
  EXPECT_EQ(PatchName(synth, 0, 1), "one");
  EXPECT_TRUE(IsNameListUsed(*CInstrument::GetAll(), kept));

  const int before = CRealNameList::GetStringPool()->GetPageCount();
  EXPECT_GE(before, 1);
  RemoveNameListFromInstruments(*CInstrument::GetAll(), kept);  // the last reference: gone
  EXPECT_EQ(CRealNameList::GetStringPool(), nullptr);  // and with it the pool of texts
  EXPECT_EQ(PatchName(synth, 0, 1), "1");
}

TEST_F(NameListTest, CountsTakenOnOtherThreadsNeverEndTheList) {
  KVComPtr<CNameList> list = new CRealNameList(128, "Shared", nullptr);
  list->SetName(7, "seven");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        KVComPtr<CNameList> held = list.Get();
        held->AddRef();
        held->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(list->AddRef(), 2u);
  EXPECT_EQ(list->Release(), 1u);
  EXPECT_EQ(Name(list, 7), "seven");
}

TEST_F(NameListTest, StringPoolServesPagesAndRefusesOverlongTexts) {
  CNameStringPool pool;
  const std::string longest(8187, 'x');
  EXPECT_NE(pool.Store(longest.c_str()), nullptr);
  EXPECT_EQ(pool.Store(std::string(8188, 'y').c_str()), nullptr);
  EXPECT_EQ(pool.GetPageCount(), 1);
  char* a = pool.Store("a");  // the full page cannot take it
  EXPECT_EQ(pool.GetPageCount(), 2);
  EXPECT_STREQ(a, "a");

  KVComPtr<CNameList> list = new CRealNameList(128, "L", nullptr);
  list->SetName(1, "short");
  EXPECT_FALSE(list->SetName(1, std::string(9000, 'z').c_str()));
  EXPECT_FALSE(list->HasName(1, false));  // the old entry went
}

class FakeConverter : public IDiatonicString {
 public:
  void Convert(int pitch, EnharmonicSpelling spelling, int key, LPSTR buffer) override {
    std::snprintf(buffer, 16, "N%d/%d/%d", pitch, static_cast<int>(spelling), key);
  }
};

TEST_F(NameListTest, DiatonicNamesComeFromThePitchConverterOrAreDecimal) {
  CNameList* diatonic = List(CNameList::GetNoteLists(), "Diatonic");
  ASSERT_NE(diatonic, nullptr);
  EXPECT_TRUE(diatonic->IsDiatonic());
  EXPECT_EQ(Name(diatonic, 60), "60");
  FakeConverter converter;
  CNameList::SetPitchConverter(&converter);
  EXPECT_EQ(Name(diatonic, 60), "N60/0/0");
  CString spelled;
  EXPECT_EQ(CDiatonicNoteNames::GetSpelledName(spelled, 61, 2, -3).str(), "N61/2/-3");
  int number = 0;
  EXPECT_TRUE(diatonic->FindNumber("n64/0/0", number));
  EXPECT_EQ(number, 64);
  CNameList::SetPitchConverter(nullptr);
  EXPECT_EQ(CDiatonicNoteNames::GetSpelledName(spelled, 61, 2, -3).str(), "61");
}

TEST_F(NameListTest, StartUpFillsTheSetsAndDefaults) {
  auto titles = [](CNameListSet& set) {
    std::vector<std::string> names;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) names.push_back(set[i]->GetTitle().str());
    return names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(titles(CNameList::GetPatchLists()), (V{"0..127", "1..128"}));
  EXPECT_EQ(titles(CNameList::GetNoteLists()), (V{"0..127", "Diatonic"}));
  EXPECT_EQ(titles(CNameList::GetControllerLists()), (V{"0..127"}));
  EXPECT_EQ(titles(CNameList::GetRpnLists()), (V{"0..16383"}));
  EXPECT_EQ(titles(CNameList::GetNrpnLists()), (V{"0..16383"}));
  KVComPtr<CNameList> def;
  def.Attach(CNameList::GetDefaultNoteNames());
  EXPECT_EQ(def->GetTitle(), "Diatonic");
  def.Attach(CNameList::GetDefaultRpnNames());
  EXPECT_EQ(def->GetTitle(), "0..16383");
  ASSERT_NE(CInstrument::GetDefault(), nullptr);
  EXPECT_STREQ(CInstrument::GetDefault()->GetName(), "<default>");

  // A new default controller list reaches the default instrument.
  KVComPtr<CNameList> standard = new CRealNameList(128, "Standard", nullptr);
  CNameList::SetDefaultControllerNames(standard);
  KVComPtr<CNameList> controllers;
  CInstrument::GetDefault()->GetControllerNames(controllers);
  EXPECT_EQ(controllers.Get(), standard.Get());
}

}  // namespace

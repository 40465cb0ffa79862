// Instruments: name look-ups with their fallbacks, drum flags, banks, the collection and the
// assignment registry with its bank-select overrides.
#include "instrdefs_fixture.h"
#include "platform/com/taskmem.h"

namespace {

using kvtest::InstrDefsTest;

class InstrumentTest : public InstrDefsTest {
 protected:
  CInstrument* Make(const char* name) {
    auto* instrument = new CInstrument(name);
    EXPECT_TRUE(AddInstrument(*CInstrument::GetAll(), instrument));
    return instrument;
  }
  KVComPtr<CNameList> NewList(const char* name, int count = 128) { return KVComPtr<CNameList>(new CRealNameList(count, name, nullptr)); }
};

TEST_F(InstrumentTest, PatchAndNoteNamesFallBackFromExactToAnyToTheDefaults) {
  CInstrument* synth = Make("Synth");
  KVComPtr<CNameList> bank0 = NewList("Bank 0"), anyBank = NewList("Any bank");
  KVComPtr<CNameList> kit = NewList("Kit"), allNotes = NewList("All notes"), anyBankPatch = NewList("Any bank, patch 10");
  KVComPtr<CNameList> got;
  EXPECT_EQ(synth->GetPatchNames(got, 5)->GetTitle(), "0..127");  // nothing named yet
  EXPECT_EQ(synth->GetNoteNames(got, 1, 10)->GetTitle(), "Diatonic");

  synth->SetPatchNames(0, bank0);
  synth->SetPatchNames(IInstrument::kAny, anyBank);
  synth->SetNoteNames(0, IInstrument::kAny, kit);
  synth->SetNoteNames(IInstrument::kAny, 10, anyBankPatch);
  struct Case {
    int bank, patch;
    const char* patchList;
    const char* noteList;
  } cases[] = {
      {0, 10, "Bank 0", "Kit"},
      {5, 10, "Any bank", "Diatonic"},  // (any, 10) is found only when asking for any bank
      {0xFFFF, 10, "Any bank", "Any bank, patch 10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(synth->GetPatchNames(got, static_cast<WORD>(c.bank))->GetTitle(), c.patchList) << c.bank;
    EXPECT_EQ(synth->GetNoteNames(got, static_cast<WORD>(c.bank), static_cast<WORD>(c.patch))->GetTitle(), c.noteList)
        << c.bank;
  }
  synth->SetNoteNames(IInstrument::kAny, IInstrument::kAny, allNotes);
  EXPECT_EQ(synth->GetNoteNames(got, 1, 10)->GetTitle(), "All notes");
  synth->SetPatchNames(0, nullptr);  // removes the entry
  EXPECT_EQ(synth->GetPatchNames(got, 0)->GetTitle(), "Any bank");
}

TEST_F(InstrumentTest, DrumFlagsTakeTheFirstEntryFoundEvenWhenItIsZero) {
  CInstrument* synth = Make("Synth");
  synth->SetDrum(0, 5, 0);
  synth->SetDrum(IInstrument::kAny, IInstrument::kAny, 1);
  EXPECT_EQ(synth->IsDrum(0, 5), 0);
  EXPECT_EQ(synth->IsDrum(0, 6), 1);
  CInstrument* plain = Make("Plain");
  EXPECT_EQ(plain->IsDrum(0, 6), 0);
}

TEST_F(InstrumentTest, BanksComeSortedWithAnyAsMinusOne) {
  CInstrument* synth = Make("Synth");
  KVComPtr<CNameList> list = NewList("L");
  for (WORD bank : {WORD{2}, IInstrument::kAny, WORD{0}}) synth->SetPatchNames(bank, list);
  int* banks = nullptr;
  int count = 0;
  ASSERT_TRUE(synth->GetBanks(&banks, &count));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(banks[0], -1);
  EXPECT_EQ(banks[1], 0);
  EXPECT_EQ(banks[2], 2);
  CoTaskMemFree(banks);

  kv::FailTaskAllocationForTesting(1);
  EXPECT_FALSE(synth->GetBanks(&banks, &count));
  EXPECT_EQ(count, 0);
  kv::FailTaskAllocationForTesting(0);
}

TEST_F(InstrumentTest, RemovingAListPutsTheDefaultsBackWhereItWasNamed) {
  CInstrument* synth = Make("Synth");
  KVComPtr<CNameList> list = NewList("Everything");
  synth->SetControllerNames(list);
  synth->SetPatchNames(3, list);
  synth->SetNoteNames(3, 4, list);
  EXPECT_TRUE(synth->UsesNameList(list));
  synth->RemoveNameList(list);
  EXPECT_FALSE(synth->UsesNameList(list));
  KVComPtr<CNameList> got;
  EXPECT_EQ(synth->GetControllerNames(got)->GetTitle(), "0..127");
  EXPECT_EQ(synth->GetPatchNames(got, 3)->GetTitle(), "0..127");
}

TEST_F(InstrumentTest, CollectionTellsNamesApartByCaseAndRefusesDoubles) {
  KVArray<CInstrument*>& all = *CInstrument::GetAll();
  CInstrument* lower = Make("synth");
  CInstrument* upper = Make("Synth");
  auto* twin = new CInstrument(" synth ");  // sanitised to an existing name
  EXPECT_FALSE(AddInstrument(all, twin));
  delete twin;
  CInstrument* found = nullptr;
  EXPECT_TRUE(FindInstrument(all, "Synth", found));
  EXPECT_EQ(found, upper);
  EXPECT_TRUE(FindInstrument(all, "synth", found));
  EXPECT_EQ(found, lower);
  EXPECT_FALSE(FindInstrument(all, "SYNTH", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(all.GetCount(), 3);  // with "<default>"
}

TEST_F(InstrumentTest, AssignmentsOverridesAndDeletionFallBackToTheDefault) {
  CInstrument* a = Make("A");
  CInstrument* b = Make("B");
  a->SetBankSelMethod(IInstrument::Controller32);
  b->SetBankSelMethod(7);  // out of range: ignored
  EXPECT_EQ(b->GetBankSelMethod(), IInstrument::Normal);

  EXPECT_EQ(GetAssignedInstrument(0, 9), CInstrument::GetDefault());
  AssignInstrument(0, 9, a);
  EXPECT_EQ(GetEffectiveBankSelMethod(0, 9), IInstrument::Controller32);
  SetBankSelOverride(0, 9, IInstrument::Patch100);
  EXPECT_EQ(GetEffectiveBankSelMethod(0, 9), IInstrument::Patch100);
  AssignInstrument(0, 9, a);  // the same instrument keeps the override
  EXPECT_EQ(GetEffectiveBankSelMethod(0, 9), IInstrument::Patch100);
  AssignInstrument(0, 9, b);  // another drops it
  EXPECT_EQ(GetEffectiveBankSelMethod(0, 9), IInstrument::Normal);

  for (int channel : {1, 2, 3}) AssignInstrument(4, channel, a);
  SetBankSelOverride(4, 2, IInstrument::Controller0);
  EXPECT_TRUE(IsInstrumentAssigned(a));
  delete a;
  EXPECT_FALSE(IsInstrumentAssigned(a));
  for (int channel : {1, 2, 3}) EXPECT_EQ(GetAssignedInstrument(4, channel), CInstrument::GetDefault()) << channel;
  EXPECT_EQ(GetEffectiveBankSelMethod(4, 2), IInstrument::Normal);
  CInstrument* found = nullptr;
  EXPECT_FALSE(FindInstrument(*CInstrument::GetAll(), "A", found));
}

TEST_F(InstrumentTest, NoDefinitionsMeanNoInstrument) {
  TermInstrumentDefinitions();
  EXPECT_EQ(GetAssignedInstrument(0, 0), nullptr);
  EXPECT_EQ(GetEffectiveBankSelMethod(0, 0), IInstrument::Normal);
  EXPECT_EQ(CInstrument::GetAll(), nullptr);
  InitInstrumentDefinitions(FALSE);
  EXPECT_FALSE(IsInstrumentEditorAllowed());
}

}  // namespace

// Definition files: the reader's line forms, sections and defaults, the writer and the export,
// and a failed write that keeps the old file.
#include <random>

#include "instrdefs_fixture.h"

namespace {

using kvtest::InstrDefsTest;

class InsFileTest : public InstrDefsTest {};

const char* const kSynthFile =
    ".Patch Names\r\n"
    "\r\n"
    "[GM]\r\n"
    "0=Piano\r\n"
    "\r\n"
    ".Note Names\r\n"
    "[Drums]\r\n"
    "36=Kick\r\n"
    ".Instrument Definitions\r\n"
    "[Synth]\r\n"
    "Patch[*]=GM\r\n"
    "Key[0,*]=Drums\r\n"
    "Drum[*,*]=y\r\n"
    "BankSelMethod=3\r\n";

TEST_F(InsFileTest, AnInstrumentNamesItsListsByTheFileLines) {
  ASSERT_TRUE(ReadInstrumentDefinitions(Write("a.ins", kSynthFile).c_str()));
  CInstrument* synth = Instrument("Synth");
  ASSERT_NE(synth, nullptr);
  for (int bank : {0, 7, 0xFFFF}) {
    EXPECT_EQ(PatchName(synth, bank, 0), "Piano") << bank;
    EXPECT_EQ(PatchName(synth, bank, 5), "5") << bank;
  }
  KVComPtr<CNameList> notes;
  EXPECT_EQ(Name(synth->GetNoteNames(notes, 0, 12), 36), "Kick");
  EXPECT_EQ(synth->IsDrum(3, 4), 1);
  EXPECT_EQ(synth->GetBankSelMethod(), IInstrument::Patch100);
}

TEST_F(InsFileTest, InstrumentLinesOfOtherFormsAreIgnored) {
  struct Case {
    const char* line;
    const char* patchList;  // of bank 0
    int method;
    int drum;  // IsDrum(0, 0)
  } cases[] = {
      {"Patch[0,1]=GM", "0..127", 0, 0},
      {"Patch=GM", "0..127", 0, 0},
      {"Patch[0]GM", "0..127", 0, 0},
      {"Patch[0]=Unknown", "0..127", 0, 0},
      {"  patch[0]=gm", "GM", 0, 0},  // blanks before, other case
      {"Patch[0=GM", "GM", 0, 0},
      {"BankSelMethod=4", "0..127", 0, 0},
      {"BankSelMethod=2", "0..127", 2, 0},
      {"Drum[0]=1", "0..127", 0, 0},
      {"Drum[0,0]=T", "0..127", 0, 1},
      {"Drum[0,0]=no", "0..127", 0, 0},
      {"Key[0]=GM", "0..127", 0, 0},
      {"Nonsense", "0..127", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string file = std::string(".Patch Names\n[GM]\n0=Piano\n.Instrument Definitions\n[X]\n") + c.line + "\n";
    ASSERT_TRUE(ReadInstrumentDefinitions(Write("case.ins", file).c_str()));
    CInstrument* x = Instrument("X");
    ASSERT_NE(x, nullptr) << c.line;
    KVComPtr<CNameList> list;
    EXPECT_EQ(x->GetPatchNames(list, 0)->GetTitle(), c.patchList) << c.line;
    EXPECT_EQ(x->GetBankSelMethod(), c.method) << c.line;
    EXPECT_EQ(x->IsDrum(0, 0), c.drum) << c.line;
  }
}

TEST_F(InsFileTest, ListLinesBasesAndSectionsReadAsTheyShould) {
  const std::string file =
      "stray line before any section\n"
      ".Patch Names\n"
      "0=before any list\n"
      "[Child]\n"
      "BasedOn=Parent\n"
      "; a comment\n"
      "1= one with a blank\n"
      "2=\n"
      "x=ignored\n"
      "[Numeric]\n"
      "BasedOn=0..127\n"
      "[0..127]\n"
      "0=never\n"
      "[Parent]\n"
      "2=two\n"
      "3=three\n"
      ".Unknown Section\n"
      "[Lost]\n"
      ".controller names\n"
      "[Standard]\n"
      "7=Volume\n"
      ".Instrument Definitions";  // the last line is a section line
  ASSERT_TRUE(ReadInstrumentDefinitions(Write("b.ins", file).c_str()));
  CNameList* child = List(CNameList::GetPatchLists(), "Child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Name(child, 1), " one with a blank");
  EXPECT_EQ(Name(child, 2), "two");  // from the base defined after it
  EXPECT_EQ(Name(child, 0), "0");
  KVComPtr<CNameList> base;
  base.Attach(List(CNameList::GetPatchLists(), "Numeric")->GetBasedOn());
  EXPECT_EQ(base, nullptr);  // a generated list is no base
  EXPECT_EQ(Name(List(CNameList::GetPatchLists(), "0..127"), 0), "0");  // built-ins stay as they are
  EXPECT_EQ(List(CNameList::GetPatchLists(), "Lost"), nullptr);
  CNameList* standard = List(CNameList::GetControllerLists(), "Standard");
  ASSERT_NE(standard, nullptr);
  KVComPtr<CNameList> def;
  def.Attach(CNameList::GetDefaultControllerNames());
  EXPECT_EQ(def.Get(), standard);
  KVComPtr<CNameList> controllers;
  CInstrument::GetDefault()->GetControllerNames(controllers);
  EXPECT_EQ(controllers.Get(), standard);
}

TEST_F(InsFileTest, ReadingTwiceDoublesNothingAndInstrumentsAreMadeAnew) {
  const std::string path = Write("twice.ins", kSynthFile);
  ASSERT_TRUE(ReadInstrumentDefinitions(path.c_str()));
  AssignInstrument(9, 9, Instrument("Synth"));
  const INT_PTR lists = CNameList::GetPatchLists().GetSize();
  ASSERT_TRUE(ReadInstrumentDefinitions(path.c_str()));
  EXPECT_EQ(CNameList::GetPatchLists().GetSize(), lists);
  EXPECT_EQ(CInstrument::GetAll()->GetCount(), 2);
  EXPECT_EQ(GetAssignedInstrument(9, 9), CInstrument::GetDefault());
  int position = -1, number = 0, count = 0;
  CString text;
  while (List(CNameList::GetPatchLists(), "GM")->GetNext(position, number, text)) ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(InsFileTest, TheDefaultInstrumentIsNeverReadNorWritten) {
  ASSERT_TRUE(ReadInstrumentDefinitions(
      Write("d.ins", ".Patch Names\n[GM]\n0=Piano\n.Instrument Definitions\n[<default>]\nPatch[*]=GM\n").c_str()));
  EXPECT_EQ(PatchName(CInstrument::GetDefault(), 0, 0), "0");
  std::string text;
  WriteInstrument(CInstrument::GetDefault(), text);
  EXPECT_EQ(text, "");
}

TEST_F(InsFileTest, LongLinesAreReadWholeAndLineEndsOfBothKindsWork) {
  const std::string longName(300, 'n');
  const std::string file = ".Patch Names\n[Long]\r\n5=" + longName + "\r\n6=six\n";
  ASSERT_TRUE(ReadInstrumentDefinitions(Write("long.ins", file).c_str()));
  CNameList* list = List(CNameList::GetPatchLists(), "Long");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Name(list, 5), longName);
  EXPECT_EQ(Name(list, 6), "six");
  int position = -1, number = 0, count = 0;
  CString text;
  while (list->GetNext(position, number, text)) ++count;
  EXPECT_EQ(count, 2);  // no piece of the long line became a line of its own

  // Lines that cross the reader's 64 KiB blocks come whole too.
  std::string big = ".Patch Names\n[Big]\n";
  for (int n = 0; n < 128; ++n) big += std::to_string(n) + "=" + std::string(600 + n, static_cast<char>('a' + n % 26)) + "\r\n";
  ASSERT_TRUE(ReadInstrumentDefinitions(Write("big.ins", big).c_str()));
  CNameList* bigList = List(CNameList::GetPatchLists(), "Big");
  ASSERT_NE(bigList, nullptr);
  for (int n = 0; n < 128; ++n) {
    EXPECT_EQ(Name(bigList, n), std::string(600 + n, static_cast<char>('a' + n % 26))) << n;
  }
}

TEST_F(InsFileTest, EightBitTextBecomesUtf8AndIsWrittenBack) {
  const std::string path = Write("latin.ins", ".Patch Names\n[Kl\xE4nge]\n0=Fl\xFCgel \x80\n1=caf\xC3\xA9\n");
  ASSERT_TRUE(ReadInstrumentDefinitions(path.c_str()));
  CNameList* list = List(CNameList::GetPatchLists(), "Kl\xC3\xA4nge");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Name(list, 0), "Fl\xC3\xBCgel \xE2\x82\xAC");
  EXPECT_EQ(Name(list, 1), "caf\xC3\xA9");  // already UTF-8
  list->SetName(2, "\xE4\xB8\x80");  // no place in the 8-bit set: kept as UTF-8
  list->SetName(3, "\xC3\x83\xC2\xA9");  // its 8-bit bytes would read back as UTF-8: kept as UTF-8
  const std::string out = dir.File("out.ins");
  ASSERT_TRUE(WriteInstrumentDefinitions(out.c_str()));
  const std::string written = Read(out);
  EXPECT_NE(written.find("[Kl\xE4nge]\n0=Fl\xFCgel \x80\n1=caf\xE9\n2=\xE4\xB8\x80\n3=\xC3\x83\xC2\xA9\n"), std::string::npos) << written;
}

TEST_F(InsFileTest, WrittenFilesCarryBasesInheritedNamesAndReadBackTheSame) {
  ASSERT_TRUE(ReadInstrumentDefinitions(Write("w.ins",
                                              ".Patch Names\n[Parent]\n1=one\n[Child]\nBasedOn=Parent\n2=two\n"
                                              ".Note Names\n[Kit]\n36=Kick\n"
                                              ".Controller Names\n[Standard]\n7=Volume\n[Mine]\n1=Mod\n"
                                              ".Instrument Definitions\n[Synth]\nPatch[-2]=Child\nKey[*,3]=Kit\n"
                                              "Drum[1,2]=1\nDrum[1,3]=0\nControl=Mine\nUsesNotesAsControllers=5\n")
                                            .c_str()));
  auto* soundFont = new CInstrument("Sound font bank");
  soundFont->SetTransient(TRUE);
  AddInstrument(*CInstrument::GetAll(), soundFont);
  KVComPtr<CNameList> transient = new CRealNameList(128, "Transient", nullptr);
  transient->SetTransient(TRUE);
  InsertNameList(CNameList::GetPatchLists(), transient);

  const std::string out = dir.File("MASTER.INS");
  ASSERT_TRUE(WriteInstrumentDefinitions(out.c_str()));
  const std::string text = Read(out);
  EXPECT_NE(text.find("\n[Child]\nBasedOn=Parent\n1=one\n2=two\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n; ----------------------------------------------------------------------\n\n.Patch Names\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("[Synth]\nUsesNotesAsControllers=1\nControl=Mine\nPatch[-2]=Child\nKey[*,3]=Kit\nDrum[1,2]=1\n"),
            std::string::npos)
      << text;
  for (const char* absent : {"Transient", "Sound font", "<default>", "0..127", "Drum[1,3]", "Control=Standard"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }

  // Read into a fresh state, the file gives the same names.
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
  InitInstrumentDefinitions(TRUE);
  ASSERT_TRUE(ReadInstrumentDefinitions(out.c_str()));
  CInstrument* synth = Instrument("Synth");
  ASSERT_NE(synth, nullptr);
  EXPECT_EQ(PatchName(synth, 0xFFFE, 1), "one");
  EXPECT_EQ(synth->IsDrum(1, 2), 1);
  EXPECT_TRUE(synth->UsesNotesAsControllers());
  KVComPtr<CNameList> controllers;
  EXPECT_EQ(synth->GetControllerNames(controllers)->GetTitle(), "Mine");
  std::string again;
  WriteInstrument(synth, again);
  EXPECT_NE(text.find(again), std::string::npos);
}

TEST_F(InsFileTest, ExportWritesOneInstrumentWithTheListsItNames) {
  ASSERT_TRUE(ReadInstrumentDefinitions(
      Write("e.ins",
            ".Patch Names\n[General MIDI]\n0=Piano\n[Bank1]\n0=Pad\n[Other]\n0=x\n.Note Names\n[Kit]\n36=Kick\n"
            ".RPN Names\n[Tuning]\n1=Fine\n"
            ".Instrument Definitions\n[A]\nPatch[*]=General MIDI\nPatch[1]=Bank1\nPatch[2]=Bank1\nKey[*,*]=Kit\nRPN=Tuning\n[B]\nPatch[0]=Other\n")
          .c_str()));
  const std::string out = dir.File("a.ins");
  ASSERT_TRUE(ExportInstrument(out.c_str(), "A"));
  const std::string text = Read(out);
  for (const char* present : {"[Bank1]", "[Kit]", "[Tuning]", "\n.RPN Names\n", "\n[A]\n"}) {
    EXPECT_NE(text.find(present), std::string::npos) << present;
  }
  for (const char* absent : {"[General MIDI]", "[Other]", "[B]", ".Controller Names"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(text.find("[Bank1]"), text.rfind("[Bank1]"));  // once, though named twice
  EXPECT_FALSE(ExportInstrument(dir.File("none.ins").c_str(), "Nobody"));
}

TEST_F(InsFileTest, AFailedWriteKeepsTheOldFileAndAMissingFileIsReported) {
  EXPECT_FALSE(ReadInstrumentDefinitions(dir.File("missing.ins").c_str()));
  ASSERT_TRUE(ReadInstrumentDefinitions(Write("new.ins", kSynthFile).c_str()));
  const std::string path = Write("MASTER.INS", "old contents\n");
  {
    kvtest::FileSizeLimit limit(64);  // the new file is longer
    EXPECT_FALSE(WriteInstrumentDefinitions(path.c_str()));
    EXPECT_FALSE(ExportInstrument(path.c_str(), "Synth"));
  }
  EXPECT_EQ(Read(path), "old contents\n");
  EXPECT_FALSE(WriteInstrumentDefinitions(dir.File("no/such/folder/MASTER.INS").c_str()));
  EXPECT_TRUE(WriteInstrumentDefinitions(path.c_str()));
  EXPECT_NE(Read(path).find("[Synth]"), std::string::npos);
}

TEST_F(InsFileTest, AnyInputReadsSafelyAndWhatIsWrittenReadsBackTheSame) {
  static const char* const kFragments[] = {
      ".Patch Names", ".Note Names", ".Controller Names", ".RPN Names", ".NRPN Names", ".Instrument Definitions",
      ".Other", "[A]", "[b]", "[ B ]", "[General MIDI]", "[Standard]", "[0..127]", "[<default>]", "[x", "[]",
      "BasedOn=A", "basedon=b", "BasedOn=0..127", "BasedOn=Standard", "0=zero", "5= five ", "127=last",
      "200=beyond", "16383=top", "-1=neg", "3=", "Patch[*]=A", "Patch[0]=b", "Patch[-2]=General MIDI",
      "Key[0,*]=B", "Key[*,*]=a", "Drum[*,*]=y", "Drum[1,2]=0", "Control=Standard", "Control=0..127", "RPN=A",
      "NRPN=b", "BankSelMethod=2", "UsesNotesAsControllers=1", "; comment", "", "Patch[1,2]=A", "x=y", "=", "["};
  std::mt19937 random(20261217);
  auto fresh = [] {
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
    InitInstrumentDefinitions(TRUE);
  };
  for (int round = 0; round < 150; ++round) {
    std::string file;
    const int lines = static_cast<int>(random() % 60);
    for (int i = 0; i < lines; ++i) {
      if (random() % 8 == 0) {
        for (unsigned n = random() % 20; n > 0; --n) {
          const char c = static_cast<char>(random() % 256);
          if (c != '\n') file += c;
        }
      } else {
        file += kFragments[random() % std::size(kFragments)];
      }
      file += random() % 3 == 0 ? "\r\n" : "\n";
    }
    fresh();
    ASSERT_TRUE(ReadInstrumentDefinitions(Write("fuzz.ins", file).c_str()));
    const std::string first = dir.File("first.ins"), second = dir.File("second.ins");
    ASSERT_TRUE(WriteInstrumentDefinitions(first.c_str()));
    fresh();
    ASSERT_TRUE(ReadInstrumentDefinitions(first.c_str()));
    ASSERT_TRUE(WriteInstrumentDefinitions(second.c_str()));
    ASSERT_EQ(Read(first), Read(second)) << "round " << round << ":\n" << file;
  }
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "edit/kal/kal.h"
#include "edit/kal/kalrun.h"
#include "edit/kal/tests/kal_fixture.h"

namespace {

using kv::kal::KalType;
using kvtest::KalTest;

TEST_F(KalTest, LiteralsAndOperatorsHaveTheirTypes) {
  struct Row {
    const char* text;
    KalType type;
    std::uint32_t bits;
  };
  const Row rows[] = {
      {"(- 1 2)", kv::kal::kWord, 65535},
      {"(+ -1 1)", kv::kal::kLong, 0},
      {"-0", kv::kal::kInt, 0},
      {"65536", kv::kal::kDword, 65536},
      {"0xFFFF", kv::kal::kWord, 65535},
      {"0x10000", kv::kal::kDword, 65536},
      {"'A'", kv::kal::kInt, 65},
      {"-1", kv::kal::kLong, 0xFFFFFFFFu},
      {"4294967295", kv::kal::kDword, 0xFFFFFFFFu},
      {"-2147483648", kv::kal::kLong, 0x80000000u},
      {"(/ -7 2)", kv::kal::kLong, static_cast<std::uint32_t>(-3)},
      {"(% -7 2)", kv::kal::kLong, static_cast<std::uint32_t>(-1)},
      {"(/ -2147483648 -1)", kv::kal::kLong, 0x80000000u},
      {"(% -2147483648 -1)", kv::kal::kLong, 0},
      {"(* 300 300)", kv::kal::kWord, (300 * 300) & 0xFFFF},
      {"(< -1 1)", kv::kal::kLong, 1},
      {"(< 65535 1)", kv::kal::kLong, 0},
      {"(random 5 5)", kv::kal::kLong, 5},
      {"(0x12345678 )", kv::kal::kNil, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int error = -1;
    const kv::kal::KalValue v = Eval(row.text, &error);
    if (row.type == kv::kal::kNil) {
      EXPECT_EQ(error, kv::kal::kErrUnknownWord);
      continue;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(v.type, row.type);
    EXPECT_EQ(v.bits, row.bits);
  }
}

TEST_F(KalTest, BadTextsRaiseTheirErrors) {
  struct Row {
    const char* text;
    int error;
  };
  const Row rows[] = {
      {"12345678901234567890", kv::kal::kErrSyntax},
      {"0x1G", kv::kal::kErrSyntax},
      {"undeclared", kv::kal::kErrSyntax},
      {"\"open", kv::kal::kErrSyntax},
      {"(= undeclared 1)", kv::kal::kErrUnknownVariable},
      {"(= End 0)", kv::kal::kErrUnknownVariable},
      {"(/ 7 0)", kv::kal::kErrDivide},
      {"(%= x 0)", kv::kal::kErrSyntax},
      {"(== \"a\" \"a\")", kv::kal::kErrType},
      {"(nosuchword 1)", kv::kal::kErrUnknownWord},
      {"(while 1)", kv::kal::kErrArgCount},
      {"(if 1)", kv::kal::kErrArgCount},
      {"(do \"x)", kv::kal::kErrOpenString},
      // Beyond 32 bits a decimal literal would silently become another number.
      {"4294967296", kv::kal::kErrRange},
      {"-2147483649", kv::kal::kErrRange},
      {"99999999999", kv::kal::kErrRange},
      {"(random 5 4)", kv::kal::kErrRange},
      {"(random 5 -100)", kv::kal::kErrRange},
      {"(undef nothing)", kv::kal::kErrUndef},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int error = -1;
    Eval(row.text, &error);
    EXPECT_EQ(error, row.error);
  }
}

TEST_F(KalTest, RandomStaysInsideWideRanges) {
  for (int i = 0; i < 200; ++i) {
    const kv::kal::KalValue v = Eval("(random -2000000000 2000000000)");
    ASSERT_EQ(v.type, kv::kal::kLong);
    EXPECT_GE(v.AsSigned(), -2000000000);
    EXPECT_LE(v.AsSigned(), 2000000000);
  }
}

TEST_F(KalTest, RunsWriteTheFirstAndThirdValues) {
  struct Row {
    const char* script;
    const char* result;
  };
  const Row rows[] = {
      {"(do 5)", "5 "},
      {"(format \"x=\" 5)", "x=5 "},
      {"(if 0 x)", "NIL"},
      {"(if -1 1 y)", "1 "},
      {"(switch 2 1 a 2 7 2 c)", "7 "},
      {"(switch 5 1 a)", "NIL"},
      {"(do (int i) (int s) (while (< i 10) (do (+= s i) (++ i))) s)", "45 "},
      {"(do (long n -5) (-- n) n)", "-6 "},
      {"(do (string s \"ab\") (= s (format s \"c\")) s)", "abc"},
      // A line break separates tokens.
      {"(+ 1\n2)", "3 "},
      {"(do 1)\n(do 2)\n(do 3)\n(do 4)", "1 3 "},
      {"(do 1 ; a comment\n 2)", "2 "},
      {"(exit)", "#ERROR#"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(Run(row.script), row.result);
  }
}

TEST_F(KalTest, TheErrorBoxNamesTheCodeTheLineAndTheItem) {
  EXPECT_EQ(Run("(exit)"), "#ERROR#");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "KAL Error 021 in Zeile 1:\n  Programm-Call (beenden)");
  errors.clear();
  Run("(do 1\n   2\n   (= missing 3))");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "KAL Error 005 in Zeile 3:\n  Unbekannte Variable\nmissing");
  errors.clear();
  Run("\n\n(do 1)\n(do 2)\n(error \"stop here\")");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "\"stop here\"");
  errors.clear();
  Run("(do (" + std::string(200, 'x') + " 1))");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].size(), 127u);
  EXPECT_EQ(errors[0].rfind("KAL Error 004 in Zeile 1:", 0), 0u);
}

TEST_F(KalTest, NestingAndWidthHaveLimits) {
  std::string deep;
  for (int i = 0; i < 33; ++i) deep += "(do ";
  deep += "1";
  for (int i = 0; i < 33; ++i) deep += ")";
  EXPECT_EQ(ErrorOf(deep), kv::kal::kErrEvalStack);
  std::string ok;
  for (int i = 0; i < 32; ++i) ok += "(do ";
  ok += "1";
  for (int i = 0; i < 32; ++i) ok += ")";
  EXPECT_EQ(Run(ok), "1 ");

  std::string wide = "(do";
  for (int i = 0; i < 255; ++i) wide += " 1";
  EXPECT_EQ(ErrorOf(wide + ")"), kv::kal::kErrTooComplex);
  wide.resize(wide.size() - 2);
  EXPECT_EQ(Run(wide + ")"), "1 ");
}

TEST_F(KalTest, SettingsOutsideTheirRangesFallBackToTheDefaults) {
  kv::kal::KalSettings s;
  s.maxEvalStack = 0;
  s.heapInitSize = 100;
  kv::kal::KalLoadSettings(s);
  EXPECT_EQ(kv::kal::GetKalSettings().maxEvalStack, 32);
  EXPECT_EQ(kv::kal::GetKalSettings().heapInitSize, 4096);
  s.maxEvalStack = 5000;
  s.heapInitSize = 17 << 20;
  kv::kal::KalLoadSettings(s);
  EXPECT_EQ(kv::kal::GetKalSettings().maxEvalStack, 32);
  EXPECT_EQ(kv::kal::GetKalSettings().heapInitSize, 4096);
  s.maxEvalStack = 4;
  s.heapInitSize = 1024;
  kv::kal::KalLoadSettings(s);
  EXPECT_EQ(ErrorOf("(do (do (do (do (do 1)))))"), kv::kal::kErrEvalStack);
  EXPECT_EQ(Run("(do (do (do (do 1))))"), "1 ");
}

TEST_F(KalTest, TheRunHeapStopsAtItsLimit) {
  kv::kal::KalHeap heap(4096);
  int code = 0;
  try {
    for (int i = 0; i < 20; ++i) heap.allocate(32u << 20, 16);
  } catch (const kv::kal::KalError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kv::kal::kErrMemory);
  EXPECT_LE(heap.Used(), kv::kal::KalHeap::kHeapLimit);
}

TEST_F(KalTest, TheReaderWarnsAboutEmptyAndOpenScripts) {
  EXPECT_EQ(Run("; only a comment\n\n   ; and another"), "");
  EXPECT_EQ(warnings, std::vector<UINT>{16983});
  EXPECT_TRUE(errors.empty());
  warnings.clear();
  EXPECT_EQ(Run("(do 1)\n(do (+ 1 2)"), "1 ");
  EXPECT_EQ(warnings, std::vector<UINT>{16984});
  EXPECT_TRUE(errors.empty());
}

TEST_F(KalTest, ExchangeVariableComesBackAfterEachPart) {
  std::int32_t value = 7;
  char result[64] = "";
  ASSERT_TRUE(kv::kal::KalRun(doc.get(), "(+= x 70000)", result, sizeof result, "x", &value));
  EXPECT_EQ(value, static_cast<std::int16_t>((70007) & 0xFFFF));
}

TEST_F(KalTest, ARunDuringAPauseBoxIsRefused) {
  bool inner = true;
  kv::kal::KalUi ui = kv::kal::GetKalUi();
  ui.okCancel = [&](const std::string& text) {
    EXPECT_EQ(text, "Warte");
    EXPECT_TRUE(kv::kal::KalIsBusy());
    inner = kv::kal::KalRun(doc.get(), "(do 1)");
    return true;
  };
  kv::kal::InstallKalUi(ui);
  EXPECT_EQ(Run("(do (pause \"Warte\") 2)"), "2 ");
  EXPECT_FALSE(inner);
  EXPECT_FALSE(kv::kal::KalIsBusy());
  ui.okCancel = [](const std::string&) { return false; };
  kv::kal::InstallKalUi(ui);
  EXPECT_EQ(ErrorOf("(pause \"x\")"), kv::kal::kErrCancel);
}

TEST_F(KalTest, TheTimeNamesReadAndMoveTheSelection) {
  EXPECT_EQ(Run("(do (= From 1920) (= Thru 960) From)"), "960 ");
  EXPECT_EQ(Run("Thru"), "960 ");
  EXPECT_EQ(Run("(do (= Thru 3840) (= From 5000) Thru)"), "5000 ");
  EXPECT_EQ(Run("(do (= Now 480) Now)"), "480 ");
}

TEST_F(KalTest, MessagesStopAtTheFirstArgumentThatDoesNotFit) {
  Run("(message \"" + std::string(125, 'a') + "\" 12345 (exit))");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), std::string(125, 'a'));
  EXPECT_EQ(kv::kal::KalLastError(), 0);
}

TEST_F(KalTest, EscapeEndsTheRunWithError22) {
  int boxes = 0;
  kv::kal::KalUi ui = kv::kal::GetKalUi();
  const std::uint64_t start = kv::kal::KalEvaluationCount();
  ui.escapePressed = [&] { return kv::kal::KalEvaluationCount() - start > 100000; };
  ui.escapeBox = [&] { ++boxes; };
  kv::kal::InstallKalUi(ui);
  EXPECT_EQ(ErrorOf("(do (long n) (while 1 (++ n)))"), kv::kal::kErrCancel);
  EXPECT_EQ(boxes, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("KAL Error 022", 0), 0u);
}

class KalFileTest : public KalTest {
 protected:
  void SetUp() override {
    KalTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("kal_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    KalTest::TearDown();
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  std::filesystem::path dir;
};

TEST_F(KalFileTest, IncludesEvaluateInTheRunAndRefuseLoopsAndHugeFiles) {
  Write("defs.kal", "(int shared 41)\n(++ shared)\n");
  kv::kal::KalSettings s;
  s.kalFolder = dir.string();
  kv::kal::KalLoadSettings(s);
  EXPECT_EQ(Run("(do (include \"defs.kal\") shared)"), "42 ");
  EXPECT_EQ(ErrorOf("(include \"missing.kal\")"), kv::kal::kErrInclude);

  Write("self.kal", "(include \"self.kal\")\n");
  EXPECT_EQ(ErrorOf("(include \"self.kal\")"), kv::kal::kErrEvalStack);

  Write("bad.kal", "(do 1)\n\n(= nothere 2)\n");
  errors.clear();
  Run("(include \"bad.kal\")");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("KAL Error 005 in Zeile 3 (bad.kal):", 0), 0u) << errors[0];

  { std::ofstream big(dir / "big.kal"); }
  std::filesystem::resize_file(dir / "big.kal", (16u << 20) + 1);
  EXPECT_EQ(ErrorOf("(include \"big.kal\")"), kv::kal::kErrInclude);
}

TEST_F(KalFileTest, LibrariesComeOnlyFromTheirFolderAndNeverForOtherPrograms) {
  const std::string lib = std::string(KAL_TEST_LIB_DIR) + "/libkaltest.so";
  std::filesystem::copy_file(lib, dir / "libkaltest.so");
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_symlink(lib, dir / "outside.so");

  EXPECT_EQ(ErrorOf("(DLL \"libkaltest.so\" \"Add\" 2 3)"), kv::kal::kErrGeneral);  // no folder
  kv::kal::KalSettings s;
  s.dllFolder = dir.string();
  kv::kal::KalLoadSettings(s);
  EXPECT_EQ(Run("(DLL \"libkaltest.so\" \"Add\" 2 3)"), "5 ");
  EXPECT_EQ(ErrorOf("(DLL \"libkaltest.so\" \"Missing\" 2 3)"), kv::kal::kErrGeneral);
  for (const char* name : {"../libkaltest.so", "sub/../libkaltest.so", "outside.so", "nothing.so", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf(std::string("(DLL \"") + name + "\" \"Add\" 2 3)"), kv::kal::kErrGeneral);
  }
  Run("(DLL \"libkaltest.so\" \"Add\" 2 3)", kv::kal::KalSourceKind::kSocket);
  EXPECT_EQ(kv::kal::KalLastError(), kv::kal::kErrGeneral);
  Run("(DLL \"libkaltest.so\" \"Add\" 2 3)", kv::kal::KalSourceKind::kPanel);
  EXPECT_EQ(kv::kal::KalLastError(), kv::kal::kErrGeneral);
}

}  // namespace

// The formula language: evaluation, folding, errors and their places, compile failures that
// leave nothing behind, expressions and formulas in the graph, and mutated texts.
#include <cstdlib>
#include <functional>
#include <random>

#include "engine_fixture.h"
#include "panels/library/panelstrings.h"
#include "platform/ui/commdlg.h"

namespace {

class FormulaTest : public EngineTest {
 protected:
  // The text with every number replaced by a variable holding it, so nothing folds.
  std::string FromVariables(const char* text, std::vector<CVariable*>& held) {
    CExprScanner scanner(text);
    ExprToken token;
    std::string out;
    while (scanner.Peek(&token)) {
      if (token.code == kTokNumber) {
        const std::string name = "n" + std::to_string(held.size());
        CVariable* v = Hold(name.c_str());
        v->SetValue(token.value, 0, nullptr, 0);
        held.push_back(v);
        out += name;
      } else if (token.code < 256) {
        out += static_cast<char>(token.code);
      } else {
        static const char* const kPairs[] = {"==", "<=", ">=", "!=", "&&", "||", "<<", ">>"};
        out += kPairs[token.code - 256];
      }
      out += ' ';
      scanner.Next();
    }
    kv::panels::ResetChangeQueueForTesting();
    return out;
  }
};

struct EvalCase {
  const char* text;
  std::int32_t value;
};

TEST_F(FormulaTest, EvaluatesFoldedAndFromVariablesAlike) {
  const EvalCase cases[] = {
      {"10 - 3 + 2", 5},  // binary operators group from the right
      {"100 / 10 / 2", 20},
      {"1 < 2 < 3", 0},
      {"7 / 0", 2147483647},
      {"7 % 0", 2147483647},
      {"-7 / 2", -3},
      {"-7 % 2", -1},
      {"1 << 33", 2},
      {"-8 >> 1", -4},
      {"2 && 1", 1},
      {"0 || 0", 0},
      {"!5", 0},
      {"~0", -1},
      {"~~6", 6},
      {"3 + -1", 2},
      {"1 ? 2 : 3 ? 4 : 5", 2},
      {"0 ? 2 : 0 ? 4 : 5", 5},
      {"$1F", 31},
      {"#1f", 31},
      {"0x1F", 31},
      {"31", 31},
      {"0b101", 5},
      {"2147483647 + 1", -2147483647 - 1},
      {"99999999999", 2147483647},
      {"(-2147483647 - 1) / -1", -2147483647 - 1},
      {"(-2147483647 - 1) % -1", 0},
      {"6 & 3 | 8 ^ 1", 11},
      {"5 >= 5 == 1 != 0", 1},
      {"2 * (3 + 4) % 5", 4},
  };
  for (const EvalCase& c : cases) {
    CExpression* folded = Expr(c.text);
    ASSERT_NE(folded, nullptr) << c.text;
    EXPECT_EQ(folded->GetValue(), c.value) << c.text;
    delete folded;

    std::vector<CVariable*> held;
    const std::string text = FromVariables(c.text, held);
    CExpression* run = Expr(text.c_str());
    ASSERT_NE(run, nullptr) << text;
    EXPECT_EQ(run->GetValue(), c.value) << text;
    delete run;
    for (CVariable* v : held) v->Release();
    EXPECT_EQ(panel.GetVariableCount(), 0);
  }
}

TEST_F(FormulaTest, ConstantsFoldToOneNumberCell) {
  CExpression* e = Expr("2 + 3 * 4");
  ASSERT_EQ(e->GetCode()->GetCount(), 1);
  EXPECT_EQ(e->GetCode()->GetCell(0).op, kTokNumber);
  EXPECT_EQ(e->IsConstant(), 1);
  EXPECT_EQ(e->GetValue(), 14);
  delete e;
  // A variable stops folding; the constant part around it still folds.
  e = Expr("x * (2 + 3)");
  EXPECT_EQ(e->GetCode()->GetCount(), 3);
  EXPECT_EQ(e->IsConstant(), 0);
  delete e;
}

struct ErrorCase {
  std::string text;
  UINT id;
  int start;
  int end;
};

TEST_F(FormulaTest, ErrorsReportTheirMessageAndPlace) {
  const std::string ident50(50, 'a');
  const ErrorCase cases[] = {
      {"(1 + 2", kIdsExprCloseParen, 6, 6},
      {"(1 + 2 @", kIdsExprCloseParen, 7, 8},
      {"1 + ()", kIdsExprCloseParen, 5, 6},
      {"1 +", kIdsExprNoOperand, 3, 3},
      {"1 <", kIdsExprNoCompareOperand, 3, 3},
      {"1 ==", kIdsExprNoCompareOperand, 4, 4},
      {"-", kIdsExprNoUnaryOperand, 1, 1},
      {"1 ?", kIdsExprNoTrueBranch, 3, 3},
      {"1 ? 2", kIdsExprNoTrueBranch, 5, 5},
      {"1 ? 2 :", kIdsExprNoFalseBranch, 7, 7},
      {"1 2", kIdsExprBadChar, 2, 3},
      {"0b2", kIdsExprBadChar, 2, 3},
      {"1 @ 2", kIdsExprBadChar, 2, 3},
      {"1 + \xC3\xA4", kIdsExprNoOperand, 4, 6},
      {"x = y + 1", kIdsExprBadChar, 2, 3},
      {"", kIdsExprMissingParam, -1, -1},
      {"   ", kIdsExprMissingParam, -1, -1},
      {ident50, kIdsExprBadChar, 47, 50},
  };
  for (const ErrorCase& c : cases) {
    ResetExprError();
    CExpression* e = reinterpret_cast<CExpression*>(1);
    EXPECT_EQ(CExpression::Compile(&panel, c.text.c_str(), &e), 0) << c.text;
    EXPECT_EQ(e, nullptr);
    int start = 0, end = 0;
    EXPECT_EQ(GetExprError(&start, &end), 1) << c.text;
    EXPECT_EQ(GetExprErrorId(), c.id) << c.text;
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
    EXPECT_EQ(panel.GetVariableCount(), 0) << c.text;
  }
}

TEST_F(FormulaTest, TheReportFarthestIntoTheTextWins) {
  ResetExprError();
  EXPECT_EQ(CExpression::Compile(&panel, "1 + 2 +", nullptr), 0);
  EXPECT_EQ(CExpression::Compile(&panel, "1 2", nullptr), 0);
  int start = 0;
  GetExprError(&start, nullptr);
  EXPECT_EQ(GetExprErrorId(), kIdsExprNoOperand);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(CExpression::Compile(&panel, "1 + 2 + 3 + 4 5", nullptr), 0);
  GetExprError(&start, nullptr);
  EXPECT_EQ(GetExprErrorId(), kIdsExprBadChar);
  EXPECT_EQ(start, 14);
  ResetExprError();
  EXPECT_EQ(GetExprError(&start, nullptr), 0);
  EXPECT_EQ(GetExprErrorId(), 0u);
}

TEST_F(FormulaTest, DeepNestingIsRefusedAtTheFirstParenthesisTooMany) {
  const std::string ok = std::string(kExprMaxNesting, '(') + "1" + std::string(kExprMaxNesting, ')');
  CExpression* e = Expr(ok.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetValue(), 1);
  delete e;
  for (const std::string& text : {std::string(kExprMaxNesting + 1, '(') + "1" + std::string(kExprMaxNesting + 1, ')'),
                                  std::string(20000, '(')}) {
    ResetExprError();
    EXPECT_EQ(CExpression::Compile(&panel, text.c_str(), &e), 0);
    int start = 0, end = 0;
    EXPECT_EQ(GetExprError(&start, &end), 1);
    EXPECT_EQ(GetExprErrorId(), kIdsExprCloseParen);
    EXPECT_EQ(start, kExprMaxNesting);
    EXPECT_EQ(end, kExprMaxNesting + 1);
  }
}

TEST_F(FormulaTest, ATextNeedingMoreThanTheBufferIsRefusedAtTheCellTooMany) {
  // 1024 cells: a unary minus and 512 numbers with 511 operators.
  std::string text = "-";
  for (int i = 0; i < 511; ++i) text += "1+";
  text += "1";
  CExpression* e = Expr(text.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetValue(), 510);  // -1 + 511 ones
  delete e;
  text.erase(0, 1);
  text = "x+" + text;  // 1025 cells: the last number is the cell too many
  ResetExprError();
  EXPECT_EQ(CExpression::Compile(&panel, text.c_str(), &e), 0);
  int start = 0, end = 0;
  GetExprError(&start, &end);
  EXPECT_EQ(GetExprErrorId(), kIdsExprNoMemory);
  EXPECT_EQ(start, static_cast<int>(text.size()) - 1);
  EXPECT_EQ(end, static_cast<int>(text.size()));
  EXPECT_EQ(panel.GetVariableCount(), 0);
  // A long chain of unary operators, refused before the parser recurses through all of it.
  const std::string bangs(100000, '!');
  ResetExprError();
  EXPECT_EQ(CExpression::Compile(&panel, (bangs + "1").c_str(), nullptr), 0);
  GetExprError(&start, nullptr);
  EXPECT_EQ(GetExprErrorId(), kIdsExprNoMemory);
  EXPECT_EQ(start, kExprBufferCells);
}

TEST_F(FormulaTest, AFailedCompileLeavesNothingBehind) {
  CVariable* kept = Hold("kept");
  for (const char* text : {"kept + fresh + (other", "fresh * 2 +", "a ? b"}) {
    ResetExprError();
    CExpression* e = nullptr;
    EXPECT_EQ(CExpression::Compile(&panel, text, &e), 0) << text;
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(panel.GetVariableCount(), 1) << text;
    EXPECT_EQ(panel.GetExpressionCount(), 0);
    EXPECT_EQ(kept->GetRefCount(), 1);
  }
  for (const char* text : {"target = fresh +", "target 1", "= 1", "target ="}) {
    ResetExprError();
    CFormula* f = nullptr;
    EXPECT_EQ(CFormula::Compile(&panel, text, &f), 0) << text;
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(panel.GetVariableCount(), 1) << text;
    EXPECT_EQ(panel.GetFormulaCount(), 0);
  }
  // Checking only creates the named variables and releases them again.
  ResetExprError();
  EXPECT_EQ(CExpression::Compile(&panel, "kept + fresh", nullptr), 1);
  EXPECT_EQ(CFormula::Compile(&panel, "target = kept + fresh", nullptr), 1);
  EXPECT_EQ(panel.GetVariableCount(), 1);
  EXPECT_EQ(kept->GetRefCount(), 1);
  // Without a panel no variable can be had: refused, not left out.
  CExpression* e = nullptr;
  EXPECT_EQ(CExpression::Compile(nullptr, "2 * fresh", &e), 0);
  EXPECT_EQ(GetExprErrorId(), kIdsExprNoMemory);
  EXPECT_EQ(e, nullptr);
  ResetExprError();
  CFormula* f = nullptr;
  EXPECT_EQ(CFormula::Compile(nullptr, "x = 1", &f), 0);
  EXPECT_EQ(GetExprErrorId(), kIdsExprNoMemory);
  EXPECT_EQ(f, nullptr);
  kept->Release();
}

TEST_F(FormulaTest, ExpressionsLinkReadAndRecomputeInTheFlush) {
  CExpression* alias = Expr("Vol");
  CVariable* vol = panel.FindVariable("VOL");
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(alias->GetAliasVariable(), vol);
  EXPECT_EQ(alias->GetWriteVariable(), vol);
  CExpression* paren = Expr("(vol)");
  EXPECT_EQ(paren->GetAliasVariable(), nullptr);
  CExpression* twice = Expr("vol * 2");
  EXPECT_EQ(panel.GetExpressionCount(), 3);
  EXPECT_EQ(twice->GetLink(1), vol);
  EXPECT_EQ(vol->GetRefCount(), 6);  // a cell and a link of each expression

  std::vector<std::string> log;
  TestNode reader(&panel, kDepKindAction, "reader", &log);
  reader.Link(twice, depUses);
  vol->SetValue(21, 1, nullptr, 0);
  EXPECT_EQ(alias->GetValue(), 21);
  EXPECT_EQ(twice->GetValue(), 42);
  EXPECT_EQ(log, (std::vector<std::string>{"begin reader", "update reader"}));
  // An unchanged result queues nobody.
  log.clear();
  vol->SetValue(21, 1, nullptr, 0);
  EXPECT_TRUE(log.empty());

  delete alias;
  delete paren;
  reader.Unlink(twice);
  delete twice;
  EXPECT_EQ(panel.GetVariableCount(), 0);
  EXPECT_EQ(panel.GetExpressionCount(), 0);
}

TEST_F(FormulaTest, AFailingExpressionStopsTheFlush) {
  std::string text = "v";
  for (int i = 0; i < kExprStackCells; ++i) text += "+v";
  CExpression* deep = Expr(text.c_str());
  CVariable* v = panel.FindVariable("v");
  std::vector<std::string> log;
  TestNode after(&panel, kDepKindAction, "after", &log);
  after.Link(v, depUses);
  v->SetValue(1, 0, nullptr, 0);
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 0);
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(deep->GetValue(), 0);
  after.Unlink(v);
  delete deep;
}

TEST_F(FormulaTest, FormulasKeepTheirTargetAndAssignOncePerChange) {
  EXPECT_EQ(CExpression::Compile(&panel, "x = y + 1", nullptr), 0);
  CFormula* above = Formula("x = y + 1");
  CVariable* x = panel.FindVariable("x");
  CVariable* y = panel.FindVariable("y");
  EXPECT_EQ(above->GetTarget(), x);
  EXPECT_EQ(above->GetWriteVariable(), x);
  EXPECT_EQ(panel.GetFormulaCount(), 1);
  y->SetValue(5, 1, nullptr, 0);
  EXPECT_EQ(x->GetValue(), 6);
  y->SetValue(-3, 1, nullptr, 0);
  EXPECT_EQ(x->GetValue(), -2);
  delete above;
  EXPECT_EQ(panel.GetVariableCount(), 0);

  CFormula* counter = Formula("n = n + 1");
  CVariable* n = panel.FindVariable("n");
  EXPECT_EQ(n->GetRefCount(), 4);  // cell, program link, target link and the target's own
  n->SetValue(10, 1, nullptr, 0);
  EXPECT_EQ(n->GetValue(), 11);
  n->SetValue(20, 1, nullptr, 0);
  EXPECT_EQ(n->GetValue(), 21);
  // A new target drops the old one's link and reference.
  CVariable* other = Hold("other");
  counter->SetTarget(other);
  EXPECT_EQ(n->GetRefCount(), 2);
  EXPECT_EQ(other->GetRefCount(), 3);
  delete counter;
  EXPECT_EQ(other->GetRefCount(), 1);
  other->Release();
  EXPECT_EQ(panel.GetVariableCount(), 0);
}

TEST_F(FormulaTest, ShowExprErrorShowsTheMessageInAStopBox) {
  struct Box final : kv::ui::DialogService {
    std::optional<int> MessageBox(HWND, const std::string& t, const std::string& c, UINT ty) override {
      text = t;
      caption = c;
      type = ty;
      return IDOK;
    }
    std::string text, caption;
    UINT type = 0;
  } box;
  kv::ui::SetDialogService(&box);
  ResetExprError();
  EXPECT_EQ(CExpression::Compile(&panel, "(1", nullptr), 0);
  ShowExprError();
  kv::ui::SetDialogService(nullptr);
  EXPECT_EQ(box.text, "Schließende Klammer erwartet");
  EXPECT_EQ(box.caption, "Fehler");
  EXPECT_EQ(box.type, MB_ICONHAND);
}

TEST_F(FormulaTest, MutatedTextsCompileOrReportAPlaceInsideTheText) {
  const char* const corpus[] = {
      "vol * 2 + 1",          "a = b << 2 | c",       "(x + 1) * (y - 2) / 3", "!mute && level > 64",
      "$7F & ~mask",          "n ? #10 : 0b11",       "v = (v + 1) % 128",     "-(a - -b) >= 0x20 == 1",
      "ch = c1 ^ c2 || 0",    "((p))",                "t = k <= 5 ? k : 5",    "1 != 2 & 3 >> 1",
  };
  const char kAlphabet[] = "()+-*/%^&|!~<>=?:$#0123456789abxXyz_ \t@";
  unsigned seed = 148;
  if (const char* env = std::getenv("KV_MUTATION_SEED")) seed = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
  std::printf("mutation seed %u (set KV_MUTATION_SEED to repeat another)\n", seed);
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 10000; ++round) {
    std::string text = corpus[pick(std::size(corpus))];
    const int edits = 1 + static_cast<int>(pick(4));
    for (int k = 0; k < edits; ++k) {
      const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
      switch (pick(5)) {
        case 0: text.insert(at, 1, kAlphabet[pick(sizeof kAlphabet - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        case 2: if (at < text.size()) text[at] = kAlphabet[pick(sizeof kAlphabet - 1)]; break;
        case 3: text.insert(at, text.substr(pick(text.size() + 1))); break;
        default: text.insert(at, std::string(pick(400), "(-!"[pick(3)])); break;
      }
    }
    const int variables = panel.GetVariableCount();
    ResetExprError();
    int ok = 0;
    if (round % 2) {
      CExpression* e = nullptr;
      ok = CExpression::Compile(&panel, text.c_str(), &e);
      if (e) e->GetValue();
      delete e;
    } else {
      CFormula* f = nullptr;
      ok = CFormula::Compile(&panel, text.c_str(), &f);
      if (f) f->GetValue();
      delete f;
    }
    int start = 0, end = 0;
    if (!ok) {
      ASSERT_EQ(GetExprError(&start, &end), 1) << "seed " << seed << ": " << text;
      if (start == -1) {
        EXPECT_EQ(end, -1) << text;
        EXPECT_TRUE(GetExprErrorId() == kIdsExprMissingParam || GetExprErrorId() == kIdsExprNoMemory) << text;
      } else {
        EXPECT_LE(0, start) << text;
        EXPECT_LE(start, end) << text;
        EXPECT_LE(end, static_cast<int>(text.size())) << "seed " << seed << ": " << text;
      }
    }
    ASSERT_EQ(panel.GetVariableCount(), variables) << "seed " << seed << ": " << text;
    ASSERT_EQ(kv::panels::CompileBufferCount(), 0) << text;
  }
}

}  // namespace

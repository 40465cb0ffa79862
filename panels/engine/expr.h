// The panel formula language: integer expressions over panel variables, compiled to postfix
// programs, and the two nodes built on them: CExpression (a computed value) and CFormula (keeps
// a variable equal to an expression).
#pragma once

#include <cstdint>

#include "panels/engine/dependent.h"
#include "platform/win/types.h"

// Token codes, also the operation codes of cells; single characters are their own code.
enum : std::int32_t {
  kTokNone = 0,
  kTokEq = 256,
  kTokLe = 257,
  kTokGe = 258,
  kTokNe = 259,
  kTokAndAnd = 260,
  kTokOrOr = 261,
  kTokShl = 262,
  kTokShr = 263,
  kTokNeg = 264,  // unary minus, a cell only
  kTokIdent = 265,
  kTokNumber = 266,
};

constexpr int kExprIdentMax = 47;
constexpr int kExprBufferCells = 1024;
constexpr int kExprStackCells = 256;
// Parentheses nested deeper than this are refused (the parser recurses per level).
constexpr int kExprMaxNesting = 256;

struct ExprToken {
  std::int32_t code = kTokNone;
  std::int32_t value = 0;
  char text[kExprIdentMax + 1] = {};
};

class CExprScanner {
 public:
  explicit CExprScanner(const char* text);
  // 1 and the held token (scanning it first when none is held); 0 at the end of the text or at
  // a character that starts no token.
  int Peek(ExprToken* token = nullptr);
  // Drops the held token and moves past it.
  void Next();
  // Drops the held token and goes back to the start.
  void Rewind();
  // Offsets from the start of the text: the current position, and the end of the held token
  // (-1 when none is held).
  int GetOffset() const { return static_cast<int>(m_pos - m_start); }
  int GetTokenEndOffset() const { return m_tokenEnd ? static_cast<int>(m_tokenEnd - m_start) : -1; }
  const char* GetText() const { return m_start; }
  bool AtEnd() const { return *m_pos == 0; }

 private:
  void SkipSpace();
  int Scan();

  const char* m_start;
  const char* m_pos;
  const char* m_tokenEnd = nullptr;
  ExprToken m_token;
};

// One postfix cell: a number for kTokNumber, a variable for kTokIdent.
struct ExprCell {
  std::int32_t op;
  union {
    std::int32_t number;
    CDependent* node;
  };
};

class CExprCode {
 public:
  // The cells of the compile buffer as a program of exactly their number, folded: one block
  // holds the program and its cells. Null when memory runs out (the buffer is then left to the
  // caller).
  static CExprCode* Finish(CPanel* panel);
  CExprCode(const CExprCode&) = delete;
  CExprCode& operator=(const CExprCode&) = delete;
  // Releases the variables of the identifier cells.
  ~CExprCode();
  // The block's size is not the class's.
  static void operator delete(void* block) { ::operator delete(block); }

  // Evaluates cells [first, end); 0 when the program is malformed or the stack runs out.
  int Run(int first, int end, std::int32_t* value);
  int Evaluate(std::int32_t* value);

  CPanel* GetPanel() const { return m_pPanel; }
  int GetCount() const { return m_count; }
  const ExprCell& GetCell(int index) const { return m_pCells[index]; }
  CDependent* GetDirectNode() const { return m_pDirect; }
  void SetDirectNode(CDependent* node) { m_pDirect = node; }

 private:
  CExprCode(CPanel* panel, ExprCell* cells, int count)
      : m_pPanel(panel), m_pCells(cells), m_capacity(count), m_count(count) {}
  void Fold();

  CPanel* m_pPanel;
  ExprCell* m_pCells;
  int m_capacity;
  int m_count;
  CDependent* m_pDirect = nullptr;
};

class CExprParser {
 public:
  CExprParser(CPanel* panel, CExprScanner* scanner) : m_pPanel(panel), m_pScanner(scanner) {}
  // Parses one left side of the rule table; 1 on success, the cells in the compile buffer.
  int Parse(int lhs);

 private:
  int Emit(std::int32_t op, const ExprToken& token);

  CPanel* m_pPanel;
  CExprScanner* m_pScanner;
  int m_nesting = 0;
  int m_promised = 0;  // cells the consumed tokens need
  bool m_abort = false;
};

class CExpression : public CDependent {
 public:
  explicit CExpression(CPanel* panel);
  ~CExpression() override;

  // 1 on success. Without `out` the text is only checked; with it the new expression is stored
  // there, linked to the variables it reads. On failure nothing is left and the error is set.
  static int Compile(CPanel* panel, const char* text, CExpression** out);

  CVariable* GetWriteVariable() override;
  CVariable* GetAliasVariable() override;
  int IsConstant() override;
  int GetKind() override { return kDepKindExpression; }
  int BeginUpdate() override;
  std::int32_t GetValue() override;

  CExprCode* GetCode() const { return m_pCode; }
  void SetCode(CExprCode* code);

 private:
  CExprCode* m_pCode = nullptr;
};

class CFormula : public CDependent {
 public:
  explicit CFormula(CPanel* panel);
  ~CFormula() override;

  // The form "name = expression".
  static int Compile(CPanel* panel, const char* text, CFormula** out);

  void SetTarget(CVariable* target);
  CVariable* GetTarget() const { return m_pTarget; }

  CVariable* GetWriteVariable() override { return m_pTarget; }
  int GetKind() override { return kDepKindFormula; }
  int BeginUpdate() override;
  std::int32_t GetValue() override;

  CExprCode* GetCode() const { return m_pCode; }
  void SetCode(CExprCode* code);

 private:
  CVariable* m_pTarget = nullptr;
  CExprCode* m_pCode = nullptr;
};

// The error state of the last compiles.
void ResetExprError();
// The error flag; when set, the start and end offsets of the failing place (-1 without one).
int GetExprError(int* start = nullptr, int* end = nullptr);
// The stored message's string id (0 when none).
UINT GetExprErrorId();
// Reports at the scanner's position (none: no place); the farthest report wins.
void ReportExprError(const CExprScanner* scanner, UINT id);
// The stored message in a stop box captioned "Fehler" over the active window.
void ShowExprError();

namespace kv::panels {
// Tests: the cells waiting in the compile buffer.
int CompileBufferCount();
}  // namespace kv::panels

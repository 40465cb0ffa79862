#include "panels/engine/expr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "panels/engine/variable.h"
#include "panels/library/panel.h"
#include "panels/library/panelstrings.h"

namespace {

// ---- process-wide state (main thread only) ----

struct CompileBuffer {
  ExprCell cells[kExprBufferCells];
  int count = 0;
};
CompileBuffer g_buffer;
std::int32_t g_stack[kExprStackCells];

struct ExprErrorState {
  int flag = 0;
  UINT id = 0;
  int start = -1;
  int end = -1;
};
ExprErrorState g_error;

// Gives back the references of the cells still in the buffer.
void ReleaseBuffer() {
  const int count = g_buffer.count;
  g_buffer.count = 0;
  for (int i = 0; i < count; ++i) {
    if (g_buffer.cells[i].op == kTokIdent && g_buffer.cells[i].node) g_buffer.cells[i].node->Release();
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Reads a long integer as the C library does from `p` in `base`, limited to 32 bits; the end is
// `p` itself when no digit follows.
std::int32_t ReadNumber(const char* p, int base, const char** end) {
  const char* s = p;
  while (IsSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2]) < 16) s += 2;
  std::int64_t magnitude = 0;
  bool any = false;
  for (; DigitValue(*s) < base; ++s) {
    any = true;
    if (magnitude <= 2147483648LL) magnitude = magnitude * base + DigitValue(*s);
  }
  if (!any) {
    *end = p;
    return 0;
  }
  *end = s;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return 2147483647;
  if (value < -2147483648LL) return static_cast<std::int32_t>(-2147483647 - 1);
  return static_cast<std::int32_t>(value);
}

bool IsUnaryOp(std::int32_t op) { return op == '!' || op == '~' || op == kTokNeg; }
bool IsBinaryOp(std::int32_t op) { return op >= 1 && op <= kTokNeg && !IsUnaryOp(op) && op != '?'; }

std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// ---- the rule table ----

enum : int {
  kFormula = 267,
  kPrimary,
  kParenBody,
  kParenClose,
  kUnary,
  kProduct,
  kProductTail,
  kSum,
  kSumTail,
  kShift,
  kShiftTail,
  kRelation,
  kRelationTail,
  kEquality,
  kEqualityTail,
  kBitAnd,
  kBitAndTail,
  kBitXor,
  kBitXorTail,
  kBitOr,
  kBitOrTail,
  kLogAnd,
  kLogAndTail,
  kLogOr,
  kLogOrTail,
  kConditional,
  kCondTail,
  kCondBranches,
  kCondElse,
  kEnd = 296,
};

struct Rule {
  int lhs;
  int first;
  int second;
  std::int32_t emit;
  UINT error;
};

constexpr Rule kRules[] = {
    {kPrimary, kTokIdent, kEnd, kTokIdent, 0},
    {kPrimary, kTokNumber, kEnd, kTokNumber, 0},
    {kPrimary, '(', kParenBody, 0, kIdsExprCloseParen},
    {kParenBody, kConditional, kParenClose, 0, 0},
    {kParenClose, ')', kEnd, 0, 0},
    {kUnary, '-', kUnary, kTokNeg, kIdsExprNoUnaryOperand},
    {kUnary, '!', kUnary, '!', kIdsExprNoUnaryOperand},
    {kUnary, '~', kUnary, '~', kIdsExprNoUnaryOperand},
    {kUnary, kPrimary, kEnd, 0, 0},
    {kProduct, kUnary, kProductTail, 0, 0},
    {kProductTail, '*', kProduct, '*', kIdsExprNoOperand},
    {kProductTail, '/', kProduct, '/', kIdsExprNoOperand},
    {kProductTail, '%', kProduct, '%', kIdsExprNoOperand},
    {kProductTail, 0, kEnd, 0, 0},
    {kSum, kProduct, kSumTail, 0, 0},
    {kSumTail, '+', kSum, '+', kIdsExprNoOperand},
    {kSumTail, '-', kSum, '-', kIdsExprNoOperand},
    {kSumTail, 0, kEnd, 0, 0},
    {kShift, kSum, kShiftTail, 0, 0},
    {kShiftTail, kTokShl, kShift, kTokShl, kIdsExprNoOperand},
    {kShiftTail, kTokShr, kShift, kTokShr, kIdsExprNoOperand},
    {kShiftTail, 0, kEnd, 0, 0},
    {kRelation, kShift, kRelationTail, 0, 0},
    {kRelationTail, '>', kRelation, '>', kIdsExprNoCompareOperand},
    {kRelationTail, '<', kRelation, '<', kIdsExprNoCompareOperand},
    {kRelationTail, kTokLe, kRelation, kTokLe, kIdsExprNoCompareOperand},
    {kRelationTail, kTokGe, kRelation, kTokGe, kIdsExprNoCompareOperand},
    {kRelationTail, 0, kEnd, 0, 0},
    {kEquality, kRelation, kEqualityTail, 0, 0},
    {kEqualityTail, kTokEq, kEquality, kTokEq, kIdsExprNoCompareOperand},
    {kEqualityTail, kTokNe, kEquality, kTokNe, kIdsExprNoCompareOperand},
    {kEqualityTail, 0, kEnd, 0, 0},
    {kBitAnd, kEquality, kBitAndTail, 0, 0},
    {kBitAndTail, '&', kBitAnd, '&', kIdsExprNoOperand},
    {kBitAndTail, 0, kEnd, 0, 0},
    {kBitXor, kBitAnd, kBitXorTail, 0, 0},
    {kBitXorTail, '^', kBitXor, '^', kIdsExprNoOperand},
    {kBitXorTail, 0, kEnd, 0, 0},
    {kBitOr, kBitXor, kBitOrTail, 0, 0},
    {kBitOrTail, '|', kBitOr, '|', kIdsExprNoOperand},
    {kBitOrTail, 0, kEnd, 0, 0},
    {kLogAnd, kBitOr, kLogAndTail, 0, 0},
    {kLogAndTail, kTokAndAnd, kLogAnd, kTokAndAnd, kIdsExprNoOperand},
    {kLogAndTail, 0, kEnd, 0, 0},
    {kLogOr, kLogAnd, kLogOrTail, 0, 0},
    {kLogOrTail, kTokOrOr, kLogOr, kTokOrOr, kIdsExprNoOperand},
    {kLogOrTail, 0, kEnd, 0, 0},
    {kConditional, kLogOr, kCondTail, 0, 0},
    {kCondTail, '?', kCondBranches, '?', kIdsExprNoTrueBranch},
    {kCondTail, 0, kEnd, 0, 0},
    {kCondBranches, kConditional, kCondElse, 0, 0},
    {kCondElse, ':', kConditional, 0, kIdsExprNoFalseBranch},
    {kFormula, kConditional, kEnd, 0, 0},
};
constexpr int kRuleCount = static_cast<int>(sizeof kRules / sizeof kRules[0]);
static_assert(kRuleCount == 53);

bool IsTokenSymbol(int symbol) { return symbol >= 1 && symbol <= kTokNumber; }

bool IsBlank(const char* text) {
  for (; *text; ++text)
    if (!IsSpace(*text)) return false;
  return true;
}

// Parses the right side after "name =" or the whole text; 1 when it parses and ends the text,
// else 29208 at the place (unless a farther report stands) with the buffer released.
int ParseToEnd(CPanel* panel, CExprScanner& scanner) {
  CExprParser parser(panel, &scanner);
  const int parsed = parser.Parse(kFormula);
  if (parsed && scanner.Peek() == 0 && scanner.AtEnd()) return 1;
  ReportExprError(&scanner, kIdsExprBadChar);
  ReleaseBuffer();
  return 0;
}

// What both nodes do with their program: evaluate it (0 without one or when it fails), link
// the node to every variable it reads, replace it.
std::int32_t ValueOf(CExprCode* code) {
  std::int32_t value = 0;
  if (code == nullptr || !code->Evaluate(&value)) return 0;
  return value;
}

void LinkReads(CDependent* node, const CExprCode* code) {
  for (int i = 0; i < code->GetCount(); ++i) {
    if (code->GetCell(i).op == kTokIdent) node->Link(code->GetCell(i).node, depUses);
  }
}

void ReplaceCode(CExprCode*& slot, CExprCode* code) {
  if (code == slot) return;
  delete slot;
  slot = code;
}

}  // namespace

// ---- scanner ----

CExprScanner::CExprScanner(const char* text) : m_start(text ? text : ""), m_pos(m_start) {}

void CExprScanner::SkipSpace() {
  while (IsSpace(*m_pos)) ++m_pos;
}

int CExprScanner::Scan() {
  SkipSpace();
  m_token = ExprToken{};
  m_tokenEnd = nullptr;
  const char c = m_pos[0];
  if (c == 0) return 0;
  const char d = m_pos[1];
  const char* end = m_pos + 1;
  std::int32_t code = c;
  if (IsLetter(c) || c == '_') {
    int n = 0;
    while (n < kExprIdentMax && (IsLetter(m_pos[n]) || IsDigit(m_pos[n]) || m_pos[n] == '_')) {
      m_token.text[n] = m_pos[n];
      ++n;
    }
    m_token.text[n] = 0;
    end = m_pos + n;
    code = kTokIdent;
  } else if (IsDigit(c) || c == '$' || c == '#') {
    const char* p = m_pos;
    int base = 10;
    if (c == '$' || c == '#') {
      base = 16;
      p += 1;
    } else if (c == '0' && (d == 'x' || d == 'X')) {
      base = 16;
      p += 2;
    } else if (c == '0' && (d == 'b' || d == 'B')) {
      base = 2;
      p += 2;
    }
    m_token.value = ReadNumber(p, base, &end);
    std::snprintf(m_token.text, sizeof m_token.text, "%d", m_token.value);
    code = kTokNumber;
  } else if (std::strchr(":?~()-+*/%^", c)) {
    code = c;
  } else if (std::strchr("!><&|=", c)) {
    static const struct {
      char a, b;
      std::int32_t code;
    } kPairs[] = {{'=', '=', kTokEq},  {'!', '=', kTokNe},  {'&', '&', kTokAndAnd}, {'|', '|', kTokOrOr},
                  {'>', '>', kTokShr}, {'>', '=', kTokGe}, {'<', '<', kTokShl},    {'<', '=', kTokLe}};
    for (const auto& pair : kPairs) {
      if (c == pair.a && d == pair.b) {
        code = pair.code;
        end = m_pos + 2;
        break;
      }
    }
  } else {
    return 0;
  }
  m_token.code = code;
  m_tokenEnd = end;
  return 1;
}

int CExprScanner::Peek(ExprToken* token) {
  if (m_tokenEnd == nullptr && !Scan()) {
    if (token) *token = ExprToken{};
    return 0;
  }
  if (token) *token = m_token;
  return 1;
}

void CExprScanner::Next() {
  if (m_tokenEnd) m_pos = m_tokenEnd;
  m_tokenEnd = nullptr;
  m_token = ExprToken{};
  SkipSpace();
}

void CExprScanner::Rewind() {
  m_pos = m_start;
  m_tokenEnd = nullptr;
  m_token = ExprToken{};
  SkipSpace();
}

// ---- parser ----

int CExprParser::Parse(int lhs) {
  if (m_abort) return 0;
  int r = 0;
  while (r < kRuleCount && kRules[r].lhs != lhs) ++r;
  if (r == kRuleCount) return 0;
  ExprToken token;
  m_pScanner->Peek(&token);
  for (; r < kRuleCount && kRules[r].lhs == lhs; ++r) {
    const Rule& rule = kRules[r];
    const bool byToken = IsTokenSymbol(rule.first);
    if (byToken && rule.first != token.code) continue;
    if (byToken) {
      // Refused before the parser recurses any deeper or the program could no longer hold it.
      if (rule.first == '(' && m_nesting >= kExprMaxNesting) {
        ReportExprError(m_pScanner, kIdsExprCloseParen);
        m_abort = true;
        return 0;
      }
      if (rule.emit != 0 && m_promised >= kExprBufferCells) {
        ReportExprError(m_pScanner, kIdsExprNoMemory);
        m_abort = true;
        return 0;
      }
      if (rule.emit != 0) ++m_promised;
      m_pScanner->Next();
    } else if (rule.first != 0) {
      if (!Parse(rule.first)) return 0;
    }
    if (rule.first == '(') ++m_nesting;
    const int ok = rule.second == kEnd || Parse(rule.second);
    if (rule.first == '(') --m_nesting;
    if (m_abort) return 0;
    if (ok) {
      if (rule.emit != 0 && !Emit(rule.emit, token)) {
        m_abort = true;
        return 0;
      }
      return 1;
    }
    if (byToken) {
      ReportExprError(m_pScanner, rule.error ? rule.error : kIdsExprBadChar);
      return 0;
    }
  }
  return 0;
}

int CExprParser::Emit(std::int32_t op, const ExprToken& token) {
  if (g_buffer.count >= kExprBufferCells) {
    ReportExprError(m_pScanner, kIdsExprNoMemory);
    return 0;
  }
  ExprCell cell;
  cell.op = op;
  cell.node = nullptr;
  if (op == kTokNumber) {
    cell.number = token.value;
  } else if (op == kTokIdent) {
    CVariable* variable = m_pPanel ? m_pPanel->GetVariable(token.text) : nullptr;
    if (variable == nullptr) {
      ReportExprError(m_pScanner, kIdsExprNoMemory);
      return 0;
    }
    variable->AddRef();
    cell.node = variable;
  }
  g_buffer.cells[g_buffer.count++] = cell;
  return 1;
}

// ---- program ----

CExprCode::~CExprCode() {
  for (int i = 0; i < m_count; ++i) {
    if (m_pCells[i].op == kTokIdent && m_pCells[i].node) m_pCells[i].node->Release();
  }
}

CExprCode* CExprCode::Finish(CPanel* panel) {
  static_assert(sizeof(CExprCode) % alignof(ExprCell) == 0);
  const int count = g_buffer.count;
  void* block = ::operator new(sizeof(CExprCode) + sizeof(ExprCell) * static_cast<std::size_t>(count), std::nothrow);
  if (block == nullptr) return nullptr;
  auto* cells = reinterpret_cast<ExprCell*>(static_cast<char*>(block) + sizeof(CExprCode));
  std::memcpy(cells, g_buffer.cells, sizeof(ExprCell) * static_cast<std::size_t>(count));
  g_buffer.count = 0;
  auto* code = new (block) CExprCode(panel, cells, count);
  code->Fold();
  return code;
}

void CExprCode::Fold() {
  auto erase = [this](int at, int n) {
    std::memmove(m_pCells + at, m_pCells + at + n, sizeof(ExprCell) * static_cast<std::size_t>(m_count - at - n));
    m_count -= n;
  };
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = 0; i < m_count && !changed; ++i) {
      ExprCell* c = m_pCells;
      std::int32_t value = 0;
      if (c[i].op == kTokNumber && i + 1 < m_count && IsUnaryOp(c[i + 1].op)) {
        if (Run(i, i + 2, &value)) {
          c[i].number = value;
          erase(i + 1, 1);
          changed = true;
        }
      } else if (c[i].op == kTokNeg && i + 1 < m_count && c[i + 1].op == '+') {
        c[i].op = '-';
        erase(i + 1, 1);
        changed = true;
      } else if (c[i].op == '~' && i + 1 < m_count && c[i + 1].op == '~') {
        erase(i, 2);
        changed = true;
      } else if (c[i].op == kTokNumber && i + 2 < m_count && c[i + 1].op == kTokNumber && IsBinaryOp(c[i + 2].op)) {
        if (Run(i, i + 3, &value)) {
          c[i].number = value;
          erase(i + 1, 2);
          changed = true;
        }
      }
    }
  }
}

int CExprCode::Run(int first, int end, std::int32_t* value) {
  std::int32_t* stack = g_stack;
  int depth = 0;
  for (int i = first; i < end; ++i) {
    if (depth >= kExprStackCells) return 0;
    const ExprCell& cell = m_pCells[i];
    const std::int32_t op = cell.op;
    if (op == kTokNumber) {
      stack[depth++] = cell.number;
    } else if (op == kTokIdent) {
      stack[depth++] = cell.node ? cell.node->GetValue() : 0;
    } else if (IsUnaryOp(op)) {
      if (depth < 1) continue;
      std::int32_t& top = stack[depth - 1];
      if (op == '!')
        top = top == 0 ? 1 : 0;
      else if (op == '~')
        top = ~top;
      else
        top = Wrap(-static_cast<std::int64_t>(top));
    } else if (op == '?') {
      if (depth < 3) continue;
      stack[depth - 3] = stack[depth - 3] ? stack[depth - 2] : stack[depth - 1];
      depth -= 2;
    } else {
      if (depth < 2) continue;
      const std::int32_t a = stack[depth - 2];
      const std::int32_t b = stack[depth - 1];
      std::int32_t r = 0;
      switch (op) {
        case '+': r = Wrap(static_cast<std::int64_t>(a) + b); break;
        case '-': r = Wrap(static_cast<std::int64_t>(a) - b); break;
        case '*': r = Wrap(static_cast<std::int64_t>(a) * b); break;
        // The smallest value by -1 would trap: its quotient wraps to itself, its remainder is 0.
        case '/': r = b == 0 ? 2147483647 : (b == -1 ? Wrap(-static_cast<std::int64_t>(a)) : a / b); break;
        case '%': r = b == 0 ? 2147483647 : (b == -1 ? 0 : a % b); break;
        case '&': r = a & b; break;
        case '|': r = a | b; break;
        case '^': r = a ^ b; break;
        case kTokShl: r = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31)); break;
        case kTokShr: r = a >> (b & 31); break;
        case '<': r = a < b; break;
        case '>': r = a > b; break;
        case kTokLe: r = a <= b; break;
        case kTokGe: r = a >= b; break;
        case kTokEq: r = a == b; break;
        case kTokNe: r = a != b; break;
        case kTokAndAnd: r = (a != 0 && b != 0) ? 1 : 0; break;
        case kTokOrOr: r = (a != 0 || b != 0) ? 1 : 0; break;
        default: continue;
      }
      stack[depth - 2] = r;
      --depth;
    }
  }
  if (depth != 1) return 0;
  if (value) *value = stack[0];
  return 1;
}

int CExprCode::Evaluate(std::int32_t* value) {
  if (m_pDirect) {
    if (value) *value = m_pDirect->GetValue();
    return 1;
  }
  return Run(0, m_count, value);
}

// ---- expressions ----

CExpression::CExpression(CPanel* panel) : CDependent(panel) {
  if (panel) panel->AddExpression(this);
}

CExpression::~CExpression() {
  delete m_pCode;
  m_pCode = nullptr;
  if (m_pOwner) m_pOwner->RemoveExpression(this);
}

void CExpression::SetCode(CExprCode* code) { ReplaceCode(m_pCode, code); }

CVariable* CExpression::GetWriteVariable() {
  return m_pCode && m_pCode->GetDirectNode() ? m_pCode->GetDirectNode()->GetAliasVariable() : nullptr;
}

CVariable* CExpression::GetAliasVariable() { return GetWriteVariable(); }

int CExpression::IsConstant() {
  return m_pCode && m_pCode->GetCount() == 1 && m_pCode->GetCell(0).op == kTokNumber ? 1 : 0;
}

int CExpression::BeginUpdate() {
  if (!m_pending || m_updating || m_pCode == nullptr) return 0;
  m_pending = 0;
  m_updating = 1;
  std::int32_t value = 0;
  if (!m_pCode->Evaluate(&value)) return 0;
  if (value != m_value) {
    m_value = value;
    MarkDependentsDirty();
  }
  return 1;
}

std::int32_t CExpression::GetValue() { return ValueOf(m_pCode); }

int CExpression::Compile(CPanel* panel, const char* text, CExpression** out) {
  if (out) *out = nullptr;
  if (text == nullptr || IsBlank(text)) {
    ReportExprError(nullptr, kIdsExprMissingParam);
    return 0;
  }
  CExprScanner scanner(text);
  if (!ParseToEnd(panel, scanner)) return 0;
  if (out == nullptr) {
    ReleaseBuffer();
    return 1;
  }
  auto* expression = new (std::nothrow) CExpression(panel);
  CExprCode* code = expression ? CExprCode::Finish(panel) : nullptr;
  if (code == nullptr) {
    ReportExprError(nullptr, kIdsExprNoMemory);
    ReleaseBuffer();
    delete expression;
    return 0;
  }
  scanner.Rewind();
  ExprToken first;
  if (scanner.Peek(&first) && first.code == kTokIdent && code->GetCount() == 1 && code->GetCell(0).op == kTokIdent)
    code->SetDirectNode(code->GetCell(0).node);
  expression->SetCode(code);
  LinkReads(expression, code);
  *out = expression;
  return 1;
}

// ---- formulas ----

CFormula::CFormula(CPanel* panel) : CDependent(panel) {
  if (panel) panel->AddFormula(this);
}

CFormula::~CFormula() {
  SetTarget(nullptr);
  delete m_pCode;
  m_pCode = nullptr;
  if (m_pOwner) m_pOwner->RemoveFormula(this);
}

void CFormula::SetCode(CExprCode* code) { ReplaceCode(m_pCode, code); }

void CFormula::SetTarget(CVariable* target) {
  if (target == m_pTarget) return;
  if (CVariable* old = m_pTarget) {
    m_pTarget = nullptr;
    Unlink(old);
    old->Release();
  }
  m_pTarget = target;
  if (target) {
    target->Link(this, depUses);
    target->AddRef();
  }
}

int CFormula::BeginUpdate() {
  if (!m_pending || m_updating || m_pCode == nullptr || m_pTarget == nullptr) return 0;
  m_pending = 0;
  m_updating = 1;
  std::int32_t value = 0;
  if (m_pCode->Evaluate(&value)) {
    m_value = value;
    m_pTarget->SetValue(value, 0, nullptr, 0);
  }
  return 1;
}

std::int32_t CFormula::GetValue() { return ValueOf(m_pCode); }

int CFormula::Compile(CPanel* panel, const char* text, CFormula** out) {
  if (out) *out = nullptr;
  CExprScanner scanner(text);
  ExprToken token;
  char name[kExprIdentMax + 1] = {};
  bool assignment = scanner.Peek(&token) && token.code == kTokIdent;
  if (assignment) {
    std::memcpy(name, token.text, sizeof name);
    scanner.Next();
    assignment = scanner.Peek(&token) && token.code == '=';
  }
  if (!assignment) {
    scanner.Rewind();
    ReportExprError(&scanner, kIdsExprBadChar);
    return 0;
  }
  scanner.Next();
  if (!ParseToEnd(panel, scanner)) return 0;
  if (out == nullptr) {
    ReleaseBuffer();
    return 1;
  }
  const bool targetExisted = panel && panel->FindVariable(name);
  auto* formula = new (std::nothrow) CFormula(panel);
  CVariable* target = formula && panel ? panel->GetVariable(name) : nullptr;
  CExprCode* code = target ? CExprCode::Finish(panel) : nullptr;
  if (code == nullptr) {
    ReportExprError(nullptr, kIdsExprNoMemory);
    // A target made for this formula goes again (unless the cells still hold it).
    if (target && !targetExisted) {
      target->AddRef();
      target->Release();
    }
    ReleaseBuffer();
    delete formula;
    return 0;
  }
  formula->SetTarget(target);
  formula->SetCode(code);
  LinkReads(formula, code);
  *out = formula;
  return 1;
}

// ---- errors ----

void ResetExprError() { g_error = ExprErrorState{}; }

int GetExprError(int* start, int* end) {
  if (g_error.flag) {
    if (start) *start = g_error.start;
    if (end) *end = g_error.end;
  }
  return g_error.flag;
}

UINT GetExprErrorId() { return g_error.flag ? g_error.id : 0; }

void ReportExprError(const CExprScanner* scanner, UINT id) {
  const int place = scanner ? scanner->GetOffset() : -1;
  if (place > g_error.start || !g_error.flag) {
    g_error.id = id;
    if (scanner) {
      g_error.start = place;
      int end = scanner->GetTokenEndOffset();
      if (end < 0) {
        // No token held: the character that starts none (with its UTF-8 continuation bytes), or
        // nothing at the end of the text.
        const char* text = scanner->GetText();
        end = place;
        if (text[end] != 0) {
          ++end;
          while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
      }
      g_error.end = end;
    }
  }
  g_error.flag = 1;
}

namespace kv::panels {
int CompileBufferCount() { return g_buffer.count; }
}  // namespace kv::panels

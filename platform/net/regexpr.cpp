#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/net/regexpr.h"

#include <pcre2.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace net {

namespace {

std::atomic<unsigned> gMatchLimit{1'000'000};
std::atomic<unsigned> gDepthLimit{5'000};
std::mutex gSinkMutex;
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

void Report(const std::string& message) {
  std::lock_guard lock(gSinkMutex);
  if (Sink()) Sink()(message);
  else std::fprintf(stderr, "%s\n", message.c_str());
}

// One match context and JIT stack per thread: limits are read at each search.
struct TThreadMatchState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  TThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~TThreadMatchState() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
  }
};

pcre2_match_context* ThreadContext() {
  thread_local TThreadMatchState state;
  pcre2_set_match_limit(state.context, gMatchLimit.load());
  pcre2_set_depth_limit(state.context, gDepthLimit.load());
  return state.context;
}

std::string ErrorText(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

// Length of the character at `pos` (1 for a byte that does not start valid UTF-8; CR LF as one).
std::size_t CharLength(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 1;
  auto c = static_cast<unsigned char>(s[pos]);
  if (c == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') return 2;
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (pos + n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

struct TRegExpr::TCode {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  bool jitted = false;
  ~TCode() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
};

TRegExpr::TRegExpr() = default;
TRegExpr::~TRegExpr() = default;
TRegExpr::TRegExpr(TRegExpr&&) noexcept = default;
TRegExpr& TRegExpr::operator=(TRegExpr&&) noexcept = default;

TRegExpr::TRegExpr(std::string_view expression, std::string_view modifiers) {
  SetExpression(expression);
  SetModifierStr(modifiers);
  Compile();
}

void TRegExpr::SetExpression(std::string_view expression) {
  fExpression = std::string(expression);
  fExpressionSet = true;
}

void TRegExpr::SetModifierStr(std::string_view modifiers) {
  bool on = true;
  for (char c : modifiers) {
    switch (c) {
      case '-': on = false; break;
      case 'i': case 'I': ModifierI = on; break;
      case 'm': case 'M': ModifierM = on; break;
      case 's': case 'S': ModifierS = on; break;
      case 'g': case 'G': ModifierG = on; break;
      case 'x': case 'X': ModifierX = on; break;
      case 'r': case 'R': ModifierR = on; break;
      default: throw ERegExpr(std::string("Unknown modifier '") + c + "'");
    }
  }
}

std::string TRegExpr::ModifierStr() const {
  std::string on, off;
  auto put = [&](bool v, char c) { (v ? on : off) += c; };
  put(ModifierI, 'i');
  put(ModifierR, 'r');
  put(ModifierS, 's');
  put(ModifierG, 'g');
  put(ModifierM, 'm');
  put(ModifierX, 'x');
  return off.empty() ? on : on + "-" + off;
}

bool TRegExpr::Jitted() const { return fCode && fCode->jitted; }

void TRegExpr::Compile() {
  unsigned flags = (ModifierI ? 1u : 0u) | (ModifierM ? 2u : 0u) | (ModifierS ? 4u : 0u) | (ModifierG ? 8u : 0u) |
                   (ModifierX ? 16u : 0u) | (UseJit ? 32u : 0u) | (Anchored ? 64u : 0u);
  // Every run compiles first: the texts are compared only after the expression was set again.
  if (fCode && flags == fCompiledFlags && (!fExpressionSet || fExpression == fCompiledFor)) {
    fExpressionSet = false;
    return;
  }
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (ModifierI) options |= PCRE2_CASELESS;
  if (ModifierM) options |= PCRE2_MULTILINE;
  if (ModifierS) options |= PCRE2_DOTALL;
  if (!ModifierG) options |= PCRE2_UNGREEDY;
  if (ModifierX) options |= PCRE2_EXTENDED;
  // At compile time, so that the JIT still takes it.
  if (Anchored) options |= PCRE2_ANCHORED;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(fExpression.data()), fExpression.size(), options, &error,
                                   &offset, cc);
  pcre2_compile_context_free(cc);
  if (!code)
    throw ERegExpr("Bad expression \"" + fExpression + "\" at " + std::to_string(offset) + ": " + ErrorText(error));
  auto compiled = std::make_unique<TCode>();
  compiled->code = code;
  compiled->jitted = UseJit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  compiled->data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (!compiled->data) throw ERegExpr("Out of memory");
  fCode = std::move(compiled);
  fCompiledFor = fExpression;
  fCompiledFlags = flags;
  fExpressionSet = false;
  fMatched = false;
  fGroups = 0;
}

bool TRegExpr::Run(std::size_t offset) {
  fMatched = false;
  fGroups = 0;
  fLimitHit = false;
  if (offset > fSubject.size()) return false;
  // The JIT's own entry leaves out the checks of arguments that are right here by construction.
  const auto subject = reinterpret_cast<PCRE2_SPTR>(fSubject.data());
  int rc = fCode->jitted ? pcre2_jit_match(fCode->code, subject, fSubject.size(), offset, 0, fCode->data, ThreadContext())
                         : pcre2_match(fCode->code, subject, fSubject.size(), offset, 0, fCode->data, ThreadContext());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT) {
    fLimitHit = true;
    Report("Regular expression \"" + fExpression + "\" gave up at a limit (" + ErrorText(rc) + ") on a text of " +
           std::to_string(fSubject.size()) + " bytes; taken as no match");
    return false;
  }
  if (rc < 0) {
    Report("Regular expression \"" + fExpression + "\": " + ErrorText(rc) + "; taken as no match");
    return false;
  }
  fMatched = true;
  fGroups = static_cast<int>(pcre2_get_ovector_count(fCode->data));
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(fCode->data);
  fNext = ov[1];
  if (ov[1] == ov[0]) fNext = ov[1] + CharLength(fSubject, ov[1]);
  return true;
}

bool TRegExpr::Exec(std::string_view subject) { return ExecAt(subject, 0); }

bool TRegExpr::ExecAt(std::string_view subject, std::size_t offset) {
  Compile();
  fSubject = subject;
  return Run(offset);
}

bool TRegExpr::ExecNext() {
  if (!fMatched || !fCode) return false;
  return Run(fNext);
}

std::ptrdiff_t TRegExpr::MatchPos(int index) const {
  if (!fMatched || index < 0 || index >= fGroups) return -1;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(fCode->data);
  if (ov[2 * index] == PCRE2_UNSET) return -1;
  return static_cast<std::ptrdiff_t>(ov[2 * index]);
}

std::ptrdiff_t TRegExpr::MatchLen(int index) const {
  if (MatchPos(index) < 0) return -1;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(fCode->data);
  return static_cast<std::ptrdiff_t>(ov[2 * index + 1] - ov[2 * index]);
}

std::string TRegExpr::Match(int index) const {
  std::ptrdiff_t pos = MatchPos(index);
  if (pos < 0) return {};
  return std::string(fSubject.substr(static_cast<size_t>(pos), static_cast<size_t>(MatchLen(index))));
}

void TRegExpr::SetLimits(unsigned matchLimit, unsigned depthLimit) {
  gMatchLimit = matchLimit;
  gDepthLimit = depthLimit;
}

void TRegExpr::SetLogSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(gSinkMutex);
  Sink() = std::move(sink);
}

// ---- cache ---------------------------------------------------------------------------------

struct TRegExprCache::TEntry {
  TRegExpr re;
  bool used = true;
};

TRegExpr& TRegExprCache::Get(std::string_view expression, std::string_view modifiers, bool anchored) {
  std::string key = std::string(expression) + '\0' + std::string(modifiers) + (UseJit ? "j" : "") + (anchored ? "a" : "");
  if (auto it = fEntries.find(key); it != fEntries.end()) {
    it->second->used = true;
    return it->second->re;
  }
  auto e = std::make_unique<TEntry>();
  e->re.UseJit = UseJit;
  e->re.Anchored = anchored;
  e->re.SetExpression(expression);
  e->re.SetModifierStr(modifiers);
  e->re.Compile();
  TRegExpr& re = e->re;
  fEntries.emplace(std::move(key), std::move(e));
  return re;
}

TRegExprCache::TRegExprCache() = default;
TRegExprCache::~TRegExprCache() = default;
void TRegExprCache::Clear() { fEntries.clear(); }

void TRegExprCache::DropUnused() {
  for (auto it = fEntries.begin(); it != fEntries.end();) {
    if (!it->second->used) {
      it = fEntries.erase(it);
    } else {
      it->second->used = false;
      ++it;
    }
  }
}

}  // namespace net

// Regular expressions with modifier strings, repeated matching and sub-matches, over PCRE2.
//
// Modifier letters: i (ignore case), m (^ and $ at every line), s (. matches line breaks),
// g (greedy; "-g" makes every quantifier lazy), x (extended syntax), r (accepted, no effect: the
// Cyrillic ranges it widened are whole in Unicode). A "-" switches off the letters after it.
// Defaults: g on, the rest off. Line breaks are CR, LF and CR LF.
//
// Expressions and subjects are UTF-8; Unicode classes and case folding apply; bytes that are not
// valid UTF-8 in a subject never match a character but do not stop the search. An expression is
// compiled once (with JIT) and may then be run any number of times; an object is used by one
// thread at a time. A search that runs into the match or depth limit counts as no match and is
// reported to the log sink.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/vcl/sysutils.h"

namespace net {

class ERegExpr : public vcl::Exception {
  using Exception::Exception;
};

class TRegExpr {
 public:
  TRegExpr();
  // Compiles at once; ERegExpr on a bad expression or modifier string.
  explicit TRegExpr(std::string_view expression, std::string_view modifiers = "");
  ~TRegExpr();
  TRegExpr(TRegExpr&&) noexcept;
  TRegExpr& operator=(TRegExpr&&) noexcept;

  void SetExpression(std::string_view expression);
  const std::string& Expression() const { return fExpression; }
  // ERegExpr on a letter that is not a modifier.
  void SetModifierStr(std::string_view modifiers);
  std::string ModifierStr() const;
  bool ModifierI = false, ModifierM = false, ModifierS = false, ModifierG = true, ModifierX = false, ModifierR = false;
  // Whether the JIT compiler took the expression (false where the platform has no JIT).
  bool Jitted() const;
  // Compile without the JIT (a reference to compare against).
  bool UseJit = true;
  // Matches only where the search starts (ExecAt's offset); "^" still looks at the byte before.
  bool Anchored = false;

  // Compiles when the expression or the modifiers changed; ERegExpr on errors.
  void Compile();
  // First match in the subject (which must outlive the following ExecNext calls).
  bool Exec(std::string_view subject);
  // The next match after the last one; an empty match moves one character on.
  bool ExecNext();
  // The first match at or after a byte offset of the subject (at it only when Anchored).
  bool ExecAt(std::string_view subject, std::size_t offset);

  // Groups of the last match: 0 the whole match. Unset groups give "" and position -1.
  int SubExprMatchCount() const { return fGroups - 1; }
  std::string Match(int index) const;
  std::ptrdiff_t MatchPos(int index) const;  // byte offset in the subject
  std::ptrdiff_t MatchLen(int index) const;
  // True when the last Exec/ExecNext gave up at a limit.
  bool LimitHit() const { return fLimitHit; }

  // Limits for every expression of the process.
  static void SetLimits(unsigned matchLimit, unsigned depthLimit);
  // Where limit hits are reported; the default writes one line to stderr.
  static void SetLogSink(std::function<void(std::string_view message)> sink);

 private:
  bool Run(std::size_t offset);
  struct TCode;
  std::unique_ptr<TCode> fCode;
  std::string fExpression;
  std::string fCompiledFor;
  // SetExpression was called since the last compile.
  bool fExpressionSet = true;
  unsigned fCompiledFlags = 0;
  std::string_view fSubject;
  std::size_t fNext = 0;
  int fGroups = 0;
  bool fLimitHit = false;
  bool fMatched = false;
};

// Matches `subject` against `expression` once per distinct (expression, modifiers), keeping the
// compiled forms; for callers that run the same few expressions over many texts.
class TRegExprCache {
 public:
  TRegExprCache();
  ~TRegExprCache();
  // ERegExpr when the expression does not compile.
  TRegExpr& Get(std::string_view expression, std::string_view modifiers, bool anchored = false);
  void Clear();
  // Drops the expressions not asked for since the last call (references to the others stay).
  void DropUnused();
  bool UseJit = true;

 private:
  struct TEntry;
  std::unordered_map<std::string, std::unique_ptr<TEntry>> fEntries;
};

}  // namespace net

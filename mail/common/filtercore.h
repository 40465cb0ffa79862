// What both programs' filter engines share: the in-memory rule and field tables, the matching of
// one header against them, and the text helpers (modifier strings, literal contents, file masks,
// address extraction).
//
// The tables are copies taken at a rebuild; matching reads only them, so the engine of each
// program decides when to rebuild. Compiled expressions are kept while the tables use them.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/regexpr.h"

namespace mail {

struct TFilterRule {
  int id = 0;
  int idFilter = 0;
  std::string Fields;    // "1,3"
  std::string FieldStr;  // "From,Subject" (empty in the collector)
  int idRule = 0;
  std::string Rule;      // the condition kind's name
  bool CaseMatch = false;
  std::string Content;
  int Hits = 0;
};

struct TFilterField {
  int id = 0;
  std::string Name, RegularExpr, Modifier;
};

struct TConditionKind {
  int id = 0;
  std::string Name, RegularExpr;
  bool Result = false, FieldEnable = true;
  std::string Modifier;
};

// How "no value" is recognised for the kinds whose Result is false.
enum class TBlankRule {
  NameOnlyIsEmpty,  // trimmed; "Subject:" alone (one colon, at the end) counts as empty
  AsItStands,       // only an empty text is empty
};

bool HasIgnoreCase(std::string_view modifiers);
std::string SetIgnoreCase(bool ignore, std::string_view modifiers);
// Every character of ^ $ . [ ( ) | ? + * \ { ] } preceded by a backslash.
std::string EscapeRegExpr(std::string_view text);
// File masks split at line breaks and ";" (entries not trimmed; blank ones dropped) into anchored
// expressions: every metacharacter literal except "*" (any run) and "?" (one character).
std::vector<std::string> MasksToRegExprs(std::string_view masks);
// Why a rule caught a message: "Field" condition "Content" (the condition in small letters).
std::string DescribeMatch(std::string_view fieldName, std::string_view conditionName, std::string_view content);

// What counts as an e-mail address in a header or an input field.
inline constexpr char kEmailAddressExpression[] = "[_a-zA-Z\\d\\-\\.]+@([_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+)";
// The first e-mail address in a text, trimmed; "" when there is none.
std::string ExtractEmailAddress(std::string_view text);

class TFilterCore {
 public:
  explicit TFilterCore(TBlankRule blankRule) : fBlankRule(blankRule) {}

  std::vector<TFilterRule> Rules;
  std::vector<TFilterField> FieldTable;
  std::vector<TConditionKind> Kinds;
  // Call after changing the tables.
  // Compiled expressions the new tables still use are kept.
  void TablesChanged() {
    fPrepared.clear();
    fPreparedFields.clear();
    fPreparedValid = false;
  }
  // Plain reference mode: expressions are compiled at each use and without JIT.
  void SetReferenceMode(bool on);

  // Every match of the expression, whole matches joined; empty for none or a bad expression
  // (which is logged once per expression).
  std::string RegExprMatches(std::string_view text, std::string_view expression, std::string_view modifiers);
  void CollectMatches(int subMatch, std::string_view text, std::vector<std::string>& list, std::string_view modifiers,
                      std::string_view expression);
  // The field table's row for this id: column 1 Name, 2 RegularExpr, 3 Modifier; "" when none.
  std::string LookupField(int id, int column) const;
  std::string ExtractEmail(std::string_view text);

  struct THit {
    int ruleIndex = -1;  // into Rules; -1 when nothing hit
    std::string description;
  };
  // The first rule (in table order, then field order) that hits the header.
  THit FirstHit(std::string_view headerText);
  // Whether one field of one rule hits: used by FirstHit.
  bool FieldHits(const TFilterRule& rule, const TConditionKind& kind, const std::string& fieldText);

 private:
  const TConditionKind* KindById(int id) const;
  // The position of the field table's row for this id (as LookupField finds it), -1 for none.
  int FieldIndex(int id) const;
  net::TRegExpr* Compiled(std::string_view expression, std::string_view modifiers, bool anchored = false);
  // Each rule's kind, field positions and compiled condition, made once per change of the tables.
  struct TPreparedRule {
    const TConditionKind* kind = nullptr;
    std::vector<int> fieldIds;
    std::vector<int> fieldIndexes;  // FieldIndex of each of fieldIds
    std::string pattern, modifiers;
    net::TRegExpr* condition = nullptr;  // null: empty pattern (or one that does not compile)
  };
  void Prepare();
  bool Hits(const TPreparedRule& p, const std::string& fieldText);
  std::string AllMatches(net::TRegExpr* re, std::string_view text);
  static void AppendMatches(net::TRegExpr* re, std::string_view text, std::string& out);
  std::vector<TPreparedRule> fPrepared;
  struct TPreparedField {
    net::TRegExpr* re;
    // Text every match starts with at a line start ("" when the expression does not say).
    std::string linePrefix;
    bool caseless;
    // With a line prefix: the expression matching only where it is run, tried at the lines
    // that may start with the prefix.
    net::TRegExpr* atLine;
  };
  // The field texts of the header being judged, by position in the field table.
  struct TFieldText {
    bool known = false;
    std::string text;
  };
  const std::string& FieldText(std::size_t index, std::string_view headerText);
  // Where the lines of a header start, and their first two bytes folded (kNoKey: not both ASCII).
  void FindLines(std::string_view headerText);
  // Whether line `line` may start with `prefix` (bytes beyond ASCII may fold to its letters).
  bool LineMayStartWith(std::string_view headerText, std::size_t line, std::string_view prefix, bool caseless) const;
  std::vector<TPreparedField> fPreparedFields;
  std::vector<TFieldText> fFieldTexts;
  std::string fJoined, fMatches;
  bool fBeyondAscii = false;
  // Where the lines of the header being judged start (kept for the next header's use).
  std::vector<std::size_t> fLineStarts;
  std::vector<std::uint16_t> fLineKeys;  // beside fLineStarts
  // The lines by their first byte folded to lower case: the first of each, then the next with the
  // same byte (-1 ends).
  int fFirstLineOf[256];
  std::vector<int> fNextLine;
  bool fPreparedValid = false;
  TBlankRule fBlankRule;
  net::TRegExprCache fCache;
  bool fReference = false;
  net::TRegExpr fScratch;
  std::vector<std::string> fBadExpressions;
};

// A file's change time (nanoseconds) and size: finer than the 2-second file age, so a rewrite
// within the same two seconds is still seen. {-1, -1} for a missing file.
struct TFileStamp {
  std::int64_t mtimeNs = -1;
  std::int64_t size = -1;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp FileStampOf(const std::string& path);


// Trims blanks and control characters at both ends.
std::string TrimControls(std::string_view s);

}  // namespace mail

#include "mail/common/filtercore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mail {

bool HasIgnoreCase(std::string_view modifiers) {
  return modifiers.find('i') != std::string_view::npos && modifiers.find("-i") == std::string_view::npos;
}

std::string SetIgnoreCase(bool ignore, std::string_view modifiers) {
  std::string m(modifiers);
  if (HasIgnoreCase(m) == ignore) return m;
  if (ignore) {
    std::size_t p = m.find("-i");
    if (p != std::string::npos) m.erase(p, 1);
    else m += 'i';
  } else {
    std::size_t p = m.find('i');
    if (p != std::string::npos) m.erase(p, 1);
  }
  return m;
}

namespace {
constexpr std::string_view kMeta = "^$.[()|?+*\\{]}";
}

std::string EscapeRegExpr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kMeta.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> MasksToRegExprs(std::string_view masks) {
  std::vector<std::string> out;
  std::size_t start = 0;
  auto take = [&](std::string_view entry) {
    if (TrimControls(entry).empty()) return;
    std::string re = "^";
    for (char c : entry) {
      if (c == '*') re += "(.)*";
      else if (c == '?') re += '.';
      else {
        if (kMeta.find(c) != std::string_view::npos) re += '\\';
        re += c;
      }
    }
    re += '$';
    out.push_back(std::move(re));
  };
  for (std::size_t i = 0; i <= masks.size(); ++i) {
    if (i == masks.size() || masks[i] == ';' || masks[i] == '\r' || masks[i] == '\n') {
      take(masks.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

TFileStamp FileStampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, static_cast<std::int64_t>(st.st_size)};
}

std::string TrimControls(std::string_view s) { return vcl::Trim(s); }

void TFilterCore::SetReferenceMode(bool on) {
  fReference = on;
  fPreparedValid = false;
  fPrepared.clear();
  fPreparedFields.clear();
  fCache.Clear();
}

net::TRegExpr* TFilterCore::Compiled(std::string_view expression, std::string_view modifiers, bool anchored) {
  try {
    if (fReference) {
      fScratch = net::TRegExpr();
      fScratch.UseJit = false;
      fScratch.SetExpression(expression);
      fScratch.SetModifierStr(modifiers);
      fScratch.Compile();
      return &fScratch;
    }
    return &fCache.Get(expression, modifiers, anchored);
  } catch (const net::ERegExpr& e) {
    std::string key = std::string(expression) + '\0' + std::string(modifiers);
    if (std::find(fBadExpressions.begin(), fBadExpressions.end(), key) == fBadExpressions.end()) {
      fBadExpressions.push_back(key);
      std::fprintf(stderr, "Filter expression skipped: %s\n", e.what());
    }
    return nullptr;
  }
}

void TFilterCore::AppendMatches(net::TRegExpr* re, std::string_view text, std::string& out) {
  if (re && re->Exec(text)) do out.append(text.substr(static_cast<size_t>(re->MatchPos(0)), static_cast<size_t>(re->MatchLen(0))));
    while (re->ExecNext());
}

std::string TFilterCore::AllMatches(net::TRegExpr* re, std::string_view text) {
  std::string out;
  AppendMatches(re, text, out);
  return out;
}

std::string TFilterCore::RegExprMatches(std::string_view text, std::string_view expression, std::string_view modifiers) {
  if (expression.empty()) return {};
  return AllMatches(Compiled(expression, modifiers), text);
}

void TFilterCore::CollectMatches(int subMatch, std::string_view text, std::vector<std::string>& list,
                                 std::string_view modifiers, std::string_view expression) {
  if (expression.empty()) return;
  net::TRegExpr* re = Compiled(expression, modifiers);
  if (re && re->Exec(text)) do list.push_back(re->Match(subMatch));
    while (re->ExecNext());
}

std::string TFilterCore::LookupField(int id, int column) const {
  auto pick = [&](const TFilterField& f) -> std::string {
    switch (column) {
      case 0: return std::to_string(f.id);
      case 1: return f.Name;
      case 2: return f.RegularExpr;
      case 3: return f.Modifier;
    }
    return {};
  };
  const int index = FieldIndex(id);
  return index >= 0 ? pick(FieldTable[static_cast<size_t>(index)]) : std::string();
}

std::string DescribeMatch(std::string_view fieldName, std::string_view conditionName, std::string_view content) {
  std::string d;
  d.reserve(fieldName.size() + conditionName.size() + content.size() + 6);
  d.append(1, '"').append(fieldName).append("\" ").append(vcl::LowerCase(conditionName)).append(" \"").append(content).append(1, '"');
  return d;
}

std::string ExtractEmailAddress(std::string_view text) {
  thread_local net::TRegExpr re(kEmailAddressExpression, "mgi-r-s");
  if (re.Exec(text)) return vcl::Trim(re.Match(0));
  return {};
}

std::string TFilterCore::ExtractEmail(std::string_view text) {
  net::TRegExpr* re = Compiled(kEmailAddressExpression, "mgi-r-s");
  if (re && re->Exec(text)) return vcl::Trim(re->Match(0));
  return {};
}

const TConditionKind* TFilterCore::KindById(int id) const {
  if (id >= 1 && static_cast<std::size_t>(id) <= Kinds.size() && Kinds[static_cast<size_t>(id - 1)].id == id)
    return &Kinds[static_cast<size_t>(id - 1)];
  for (const auto& k : Kinds)
    if (k.id == id) return &k;
  return nullptr;
}

int TFilterCore::FieldIndex(int id) const {
  // The row at position id-1 first; else a search.
  if (id >= 1 && static_cast<std::size_t>(id) <= FieldTable.size() && FieldTable[static_cast<size_t>(id - 1)].id == id) return id - 1;
  for (std::size_t i = 0; i < FieldTable.size(); ++i)
    if (FieldTable[i].id == id) return static_cast<int>(i);
  return -1;
}

void TFilterCore::Prepare() {
  if (fPreparedValid) return;
  fPrepared.clear();
  fPreparedFields.clear();
  for (const TFilterField& f : FieldTable) {
    TPreparedField pf{f.RegularExpr.empty() || fReference ? nullptr : Compiled(f.RegularExpr, f.Modifier), {}, false, nullptr};
    // "^Name:..." in multi-line mode without alternatives: a match needs a line that starts so.
    const std::string& e = f.RegularExpr;
    if (pf.re && pf.re->ModifierM && !pf.re->ModifierX && e.size() > 1 && e[0] == '^' && e.find('|') == std::string::npos) {
      // Up to the first metacharacter, or byte beyond ASCII (whose case variants may be ASCII);
      // a line break never starts a line found here.
      std::size_t i = 1;
      while (i < e.size() && kMeta.find(e[i]) == std::string_view::npos && static_cast<unsigned char>(e[i]) < 0x80) ++i;
      if (i < e.size() && std::string_view("?*+{").find(e[i]) != std::string_view::npos) --i;  // the last one is optional
      if (e[1] != '\r' && e[1] != '\n') pf.linePrefix = e.substr(1, i - 1);
      pf.caseless = pf.re->ModifierI;
      if (!pf.linePrefix.empty()) pf.atLine = Compiled(f.RegularExpr, f.Modifier, true);
    }
    fPreparedFields.push_back(std::move(pf));
  }
  for (const TFilterRule& rule : Rules) {
    TPreparedRule p;
    p.kind = KindById(rule.idRule);
    std::string_view list = rule.Fields;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(',', start);
      if (end == std::string_view::npos) end = list.size();
      p.fieldIds.push_back(vcl::StrToIntDef(list.substr(start, end - start), -1));
      p.fieldIndexes.push_back(FieldIndex(p.fieldIds.back()));
      start = end + 1;
    }
    if (p.kind) {
      p.modifiers = SetIgnoreCase(rule.CaseMatch, p.kind->Modifier);
      p.pattern = p.kind->RegularExpr;
      if (std::size_t at = p.pattern.find("$&"); at != std::string::npos) p.pattern.replace(at, 2, EscapeRegExpr(rule.Content));
      if (!p.pattern.empty() && !fReference) p.condition = Compiled(p.pattern, p.modifiers);
    }
    fPrepared.push_back(std::move(p));
  }
  // Expressions of earlier tables go; the ones asked for again were kept compiled.
  fCache.DropUnused();
  fFieldTexts.assign(fPreparedFields.size(), {});
  fPreparedValid = true;
}

bool TFilterCore::Hits(const TPreparedRule& p, const std::string& fieldText) {
  const TConditionKind& kind = *p.kind;
  if (!kind.FieldEnable) return fieldText.empty();
  if (kind.Result && !fieldText.empty() && !p.pattern.empty()) {
    // The joined matches are non-empty exactly when one match is.
    net::TRegExpr* re = fReference ? Compiled(p.pattern, p.modifiers) : p.condition;
    if (re && re->Exec(fieldText)) do
        if (re->MatchLen(0) > 0) return true;
      while (re->ExecNext());
    return false;
  }
  std::string_view result = fieldText;
  if (!fieldText.empty() && !p.pattern.empty()) {
    fMatches.clear();
    AppendMatches(fReference ? Compiled(p.pattern, p.modifiers) : p.condition, fieldText, fMatches);
    result = fMatches;
  }
  if (kind.Result) return !result.empty();
  if (fBlankRule == TBlankRule::AsItStands) return result.empty();
  result = vcl::TrimView(result);
  // "Subject:" alone counts as empty.
  return result.empty() || (result.back() == ':' && std::count(result.begin(), result.end(), ':') == 1);
}

bool TFilterCore::FieldHits(const TFilterRule& rule, const TConditionKind& kind, const std::string& fieldText) {
  TPreparedRule p;
  p.kind = &kind;
  p.modifiers = SetIgnoreCase(rule.CaseMatch, kind.Modifier);
  p.pattern = kind.RegularExpr;
  if (std::size_t at = p.pattern.find("$&"); at != std::string::npos) p.pattern.replace(at, 2, EscapeRegExpr(rule.Content));
  if (!p.pattern.empty()) p.condition = Compiled(p.pattern, p.modifiers);
  return Hits(p, fieldText);
}

namespace {
// Each line's first two bytes folded to lower case stand for it; kNoKey where they are not two
// ASCII bytes.
constexpr std::uint16_t kNoKey = 0xFFFF;
unsigned char LowerAscii(unsigned char x) { return x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x + 32) : x; }
std::uint16_t LineKey(unsigned char a, unsigned char b) {
  return a >= 0x80 || b >= 0x80 ? kNoKey : static_cast<std::uint16_t>(LowerAscii(a) << 8 | LowerAscii(b));
}

// A field's text: its matches joined, without the line breaks (CR LF) inside, trimmed.
void SetFieldText(std::string_view joined, std::string& text) {
  text.clear();
  std::size_t from = 0;
  for (std::size_t at = joined.find("\r\n"); at != std::string_view::npos; at = joined.find("\r\n", from)) {
    text.append(joined, from, at - from);
    from = at + 2;
  }
  text.append(joined, from, std::string_view::npos);
  const std::string_view kept = vcl::TrimView(text);
  const auto start = static_cast<std::size_t>(kept.data() - text.data());
  text.resize(start + kept.size());
  text.erase(0, start);
}
}  // namespace

void TFilterCore::FindLines(std::string_view headerText) {
  fLineStarts.clear();
  fLineStarts.push_back(0);
  // A line ends at CR, LF or CR LF; both bytes are looked for sixteen at a time.
  const char* begin = headerText.data();
  const char* end = begin + headerText.size();
  auto lineBreak = [&](const char* at) {
    if (*at == '\r' && at + 1 < end && at[1] == '\n') return;  // the LF ends the line
    fLineStarts.push_back(static_cast<std::size_t>(at + 1 - begin));
  };
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    for (; mask != 0; mask &= mask - 1) lineBreak(p + __builtin_ctz(mask));
  }
#endif
  for (; p < end; ++p)
    if (*p == '\r' || *p == '\n') lineBreak(p);
  // Each line's key and first byte folded to lower case; any byte beyond ASCII stands for every
  // letter.
  const std::size_t lines = fLineStarts.size();
  fLineKeys.resize(lines);
  fNextLine.resize(lines);
  std::fill(std::begin(fFirstLineOf), std::end(fFirstLineOf), -1);
  fBeyondAscii = false;
  for (std::size_t line = lines; line-- > 0;) {
    const std::size_t start = fLineStarts[line];
    fLineKeys[line] = start + 1 < headerText.size()
                          ? LineKey(static_cast<unsigned char>(headerText[start]), static_cast<unsigned char>(headerText[start + 1]))
                          : kNoKey;
    fNextLine[line] = -1;
    if (start >= headerText.size()) continue;
    const unsigned char first = LowerAscii(static_cast<unsigned char>(headerText[start]));
    fBeyondAscii = fBeyondAscii || first >= 0x80;
    fNextLine[line] = fFirstLineOf[first];
    fFirstLineOf[first] = static_cast<int>(line);
  }
}

bool TFilterCore::LineMayStartWith(std::string_view headerText, std::size_t line, std::string_view prefix, bool caseless) const {
  const std::uint16_t key = prefix.size() >= 2 ? LineKey(static_cast<unsigned char>(prefix[0]), static_cast<unsigned char>(prefix[1]))
                                               : kNoKey;
  if (key != kNoKey && fLineKeys[line] != kNoKey && fLineKeys[line] != key) return false;
  const std::size_t start = fLineStarts[line];
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (start + k >= headerText.size()) return false;
    auto c = static_cast<unsigned char>(headerText[start + k]);
    if (c >= 0x80) return true;
    auto want = static_cast<unsigned char>(prefix[k]);
    if (c != want && !(caseless && LowerAscii(c) == LowerAscii(want))) return false;
  }
  return true;
}

const std::string& TFilterCore::FieldText(std::size_t index, std::string_view headerText) {
  TFieldText& slot = fFieldTexts[index];
  if (slot.known) return slot.text;
  slot.known = true;
  const TPreparedField& f = fPreparedFields[index];
  std::string& joined = fJoined;
  joined.clear();
  if (f.atLine == nullptr) {
    AppendMatches(f.re, headerText, joined);
  } else {
    // Every match starts at a line that may start with the prefix: the search from the end of
    // one match finds the next at the first such line at or after that end. Only the lines that
    // start with its first letter may, unless some line starts beyond ASCII.
    const int firstLine = fBeyondAscii ? 0 : fFirstLineOf[LowerAscii(static_cast<unsigned char>(f.linePrefix[0]))];
    std::size_t from = 0;
    for (int line = firstLine; line >= 0 && static_cast<std::size_t>(line) < fLineStarts.size();
         line = fBeyondAscii ? line + 1 : fNextLine[static_cast<std::size_t>(line)]) {
      const std::size_t start = fLineStarts[static_cast<std::size_t>(line)];
      if (start < from || !LineMayStartWith(headerText, static_cast<std::size_t>(line), f.linePrefix, f.caseless) ||
          !f.atLine->ExecAt(headerText, start))
        continue;
      const auto at = static_cast<std::size_t>(f.atLine->MatchPos(0));
      const auto length = static_cast<std::size_t>(f.atLine->MatchLen(0));
      joined.append(headerText.substr(at, length));
      from = at + std::max<std::size_t>(length, 1);
    }
  }
  SetFieldText(joined, slot.text);
  return slot.text;
}

TFilterCore::THit TFilterCore::FirstHit(std::string_view headerText) {
  THit hit;
  Prepare();
  // Each header field is picked out once per message.
  for (TFieldText& t : fFieldTexts) t.known = false;
  if (!fReference) FindLines(headerText);
  std::string referenceText;
  for (std::size_t r = 0; r < Rules.size(); ++r) {
    const TPreparedRule& p = fPrepared[r];
    if (!p.kind) continue;  // a rule whose condition kind is gone cannot be judged
    for (std::size_t n = 0; n < p.fieldIds.size(); ++n) {
      const int id = p.fieldIds[n];
      const int index = p.fieldIndexes[n];
      const std::string* text;
      if (fReference) {
        SetFieldText(RegExprMatches(headerText, LookupField(id, 2), LookupField(id, 3)), referenceText);
        text = &referenceText;
      } else {
        static const std::string kNone;
        text = index >= 0 ? &FieldText(static_cast<std::size_t>(index), headerText) : &kNone;
      }
      if (Hits(p, *text)) {
        hit.ruleIndex = static_cast<int>(r);
        hit.description = DescribeMatch(LookupField(id, 1), Rules[r].Rule, Rules[r].Content);
        return hit;
      }
    }
  }
  return hit;
}

}  // namespace mail

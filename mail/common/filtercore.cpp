#include "mail/common/filtercore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdio>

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
  fCache.Clear();
}

net::TRegExpr* TFilterCore::Compiled(std::string_view expression, std::string_view modifiers) {
  try {
    if (fReference) {
      fScratch = net::TRegExpr();
      fScratch.UseJit = false;
      fScratch.SetExpression(expression);
      fScratch.SetModifierStr(modifiers);
      fScratch.Compile();
      return &fScratch;
    }
    return &fCache.Get(expression, modifiers);
  } catch (const net::ERegExpr& e) {
    std::string key = std::string(expression) + '\0' + std::string(modifiers);
    if (std::find(fBadExpressions.begin(), fBadExpressions.end(), key) == fBadExpressions.end()) {
      fBadExpressions.push_back(key);
      std::fprintf(stderr, "Filter expression skipped: %s\n", e.what());
    }
    return nullptr;
  }
}

std::string TFilterCore::AllMatches(net::TRegExpr* re, std::string_view text) {
  std::string out;
  if (re && re->Exec(text)) do out.append(text.substr(static_cast<size_t>(re->MatchPos(0)), static_cast<size_t>(re->MatchLen(0))));
    while (re->ExecNext());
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
  // The row at position id-1 first; else a search.
  if (id >= 1 && static_cast<std::size_t>(id) <= FieldTable.size() && FieldTable[static_cast<size_t>(id - 1)].id == id)
    return pick(FieldTable[static_cast<size_t>(id - 1)]);
  for (const auto& f : FieldTable)
    if (f.id == id) return pick(f);
  return {};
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

void TFilterCore::Prepare() {
  if (fPreparedValid) return;
  fPrepared.clear();
  fPreparedFields.clear();
  for (const TFilterField& f : FieldTable) {
    TPreparedField pf{f.id, f.RegularExpr.empty() || fReference ? nullptr : Compiled(f.RegularExpr, f.Modifier), {}, false};
    // "^Name:..." in multi-line mode without alternatives: a match needs a line that starts so.
    const std::string& e = f.RegularExpr;
    if (pf.re && pf.re->ModifierM && !pf.re->ModifierX && e.size() > 1 && e[0] == '^' && e.find('|') == std::string::npos) {
      std::size_t i = 1;
      while (i < e.size() && kMeta.find(e[i]) == std::string_view::npos) ++i;
      if (i < e.size() && std::string_view("?*+{").find(e[i]) != std::string_view::npos) --i;  // the last one is optional
      pf.linePrefix = e.substr(1, i - 1);
      pf.caseless = pf.re->ModifierI;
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
  std::string result;
  if (fieldText.empty() || p.pattern.empty()) result = fieldText;
  else result = AllMatches(fReference ? Compiled(p.pattern, p.modifiers) : p.condition, fieldText);
  if (kind.Result) return !result.empty();
  if (fBlankRule == TBlankRule::AsItStands) return result.empty();
  std::string t = TrimControls(result);
  if (!t.empty() && t.back() == ':' && std::count(t.begin(), t.end(), ':') == 1) t.clear();
  return t.empty();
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

TFilterCore::THit TFilterCore::FirstHit(std::string_view headerText) {
  THit hit;
  Prepare();
  std::vector<std::size_t>& lineStarts = fLineStarts;  // where ^ matches in multi-line mode
  lineStarts.clear();
  // The bytes that some line starts with, folded to lower case; any byte beyond ASCII stands for
  // every letter.
  bool firstBytes[256] = {};
  auto lower = [](unsigned char x) { return x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x + 32) : x; };
  if (!fReference) {
    lineStarts.push_back(0);
    // A line ends at CR, LF or CR LF. The next of either byte is searched for in bulk, each
    // again only once the scan has passed it.
    const char* begin = headerText.data();
    const char* end = begin + headerText.size();
    auto find = [&](const char* from, char byte) {
      const void* at = std::memchr(from, byte, static_cast<std::size_t>(end - from));
      return at != nullptr ? static_cast<const char*>(at) : end;
    };
    const char* cr = find(begin, '\r');
    const char* lf = find(begin, '\n');
    for (const char* p = std::min(cr, lf); p < end; p = std::min(cr, lf)) {
      if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
      lineStarts.push_back(static_cast<std::size_t>(p + 1 - begin));
      if (cr <= p) cr = find(p + 1, '\r');
      if (lf <= p) lf = find(p + 1, '\n');
    }
    for (std::size_t start : lineStarts)
      if (start < headerText.size()) firstBytes[lower(static_cast<unsigned char>(headerText[start]))] = true;
  }
  // Each line's first two bytes folded to lower case, kNoKey where they are not two ASCII bytes:
  // most lines are passed over on this alone.
  constexpr std::uint16_t kNoKey = 0xFFFF;
  auto keyOf = [&](unsigned char a, unsigned char b) {
    return a >= 0x80 || b >= 0x80 ? kNoKey : static_cast<std::uint16_t>(lower(a) << 8 | lower(b));
  };
  std::vector<std::uint16_t>& lineKeys = fLineKeys;
  lineKeys.clear();
  for (std::size_t start : lineStarts) {
    lineKeys.push_back(start + 1 < headerText.size() ? keyOf(static_cast<unsigned char>(headerText[start]),
                                                             static_cast<unsigned char>(headerText[start + 1]))
                                                     : kNoKey);
  }
  bool beyondAscii = false;
  for (int c = 0x80; c < 256 && !beyondAscii; ++c) beyondAscii = firstBytes[c];
  // Whether some line may start with the prefix: bytes beyond ASCII may fold to its letters.
  auto mayStartLine = [&](const std::string& prefix, bool caseless) {
    if (!prefix.empty() && !beyondAscii) {
      // No line starts with the prefix's first letter: no line can start with the prefix.
      if (!firstBytes[lower(static_cast<unsigned char>(prefix[0]))]) return false;
    }
    const std::uint16_t key = prefix.size() >= 2 ? keyOf(static_cast<unsigned char>(prefix[0]), static_cast<unsigned char>(prefix[1]))
                                                  : kNoKey;
    for (std::size_t line = 0; line < lineStarts.size(); ++line) {
      if (key != kNoKey && lineKeys[line] != kNoKey && lineKeys[line] != key) continue;
      const std::size_t start = lineStarts[line];
      bool possible = true;
      for (std::size_t k = 0; k < prefix.size() && possible; ++k) {
        if (start + k >= headerText.size()) {
          possible = false;
          break;
        }
        auto c = static_cast<unsigned char>(headerText[start + k]);
        if (c >= 0x80) break;
        auto want = static_cast<unsigned char>(prefix[k]);
        possible = c == want || (caseless && lower(c) == lower(want));
      }
      if (possible) return true;
    }
    return false;
  };
  // Each header field is picked out once per message: by position in the field table, or -1.
  std::vector<std::pair<int, std::string>> fieldTexts;
  fieldTexts.reserve(fPreparedFields.size());
  auto fieldText = [&](int id) -> const std::string& {
    for (const auto& [fid, text] : fieldTexts)
      if (fid == id) return text;
    std::string text;
    if (fReference) {
      text = RegExprMatches(headerText, LookupField(id, 2), LookupField(id, 3));
    } else {
      for (const TPreparedField& f : fPreparedFields)
        if (f.id == id) {
          if (f.linePrefix.empty() || mayStartLine(f.linePrefix, f.caseless)) text = AllMatches(f.re, headerText);
          break;
        }
    }
    // The line breaks inside (CR LF) go.
    std::size_t at = text.find("\r\n");
    if (at == std::string::npos) {
      fieldTexts.emplace_back(id, TrimControls(text));
      return fieldTexts.back().second;
    }
    std::string cleaned;
    cleaned.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find("\r\n", from)) {
      cleaned.append(text, from, at - from);
      from = at + 2;
    }
    cleaned.append(text, from, std::string::npos);
    fieldTexts.emplace_back(id, TrimControls(cleaned));
    return fieldTexts.back().second;
  };
  for (std::size_t r = 0; r < Rules.size(); ++r) {
    const TPreparedRule& p = fPrepared[r];
    if (!p.kind) continue;  // a rule whose condition kind is gone cannot be judged
    for (int id : p.fieldIds) {
      if (Hits(p, fieldText(id))) {
        hit.ruleIndex = static_cast<int>(r);
        hit.description = DescribeMatch(LookupField(id, 1), Rules[r].Rule, Rules[r].Content);
        return hit;
      }
    }
  }
  return hit;
}

}  // namespace mail

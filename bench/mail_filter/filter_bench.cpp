// Classifying message headers: 10,000 generated headers (15 to 40 lines, folded lines, encoded
// words, one in five caught) against 50 rules in 10 categories that use every condition kind and
// every header field. The client's engine (expressions compiled once, with JIT) runs against a
// plain reference written straight from the rules (every expression compiled at use, no JIT);
// both must agree on category, rule and action for every header before anything is timed.
// A third contender runs the same patterns with PCRE2 (JIT) directly: each field's expression
// over the header once, each rule's condition over its fields' texts in the same order until the
// first hit, with no engine around them.
// Prints headers per second of all three and the ratios; the goals are 100,000 headers/s on one
// core and at most twice the direct run's time.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mail/client/filter.h"
#include "mail/common/filtercore.h"
#include "mail/common/clienttables.h"
#include "platform/net/regexpr.h"

namespace {

struct Rule {
  int category;
  std::string fields;
  int kind;
  std::string content;
  bool caseMatch;
};

// Kinds: 1 contains, 2 contains word, 3 does not contain, 4 equals, 5 start with, 6 does not start
// with, 7 end with, 8 does not end with, 9 is blank, 10 is missing, 11 is uppercase.
std::vector<Rule> MakeRules() {
  std::vector<Rule> rules = {
      {1, "9", 3, "@", false}, {2, "4", 10, "", false}, {3, "3", 9, "", false},
      {4, "11", 6, "<", false}, {5, "9", 8, ">", false}, {6, "3", 11, "", false},
  };
  const int positive[] = {1, 2, 4, 5, 7};
  const char* fields[] = {"1", "2", "3", "4", "5", "7", "8", "9", "10", "11", "12", "13", "14", "3,6", "1,2,5"};
  for (int i = 0; rules.size() < 50; ++i) {
    char token[16];
    std::snprintf(token, sizeof token, "zq%02d", i);
    rules.push_back({1 + i % 10, fields[i % 15], positive[i % 5], token, i % 3 == 0});
  }
  return rules;
}

const char* kFieldHeader[] = {"", "From", "To", "Subject", "Received", "Cc", "", "Comment", "Errors-To",
                              "Message-ID", "Reply-To", "Return-Path", "Sender", "X-Complain-To", " X-Sieve"};

std::vector<std::string> MakeHeaders(const std::vector<Rule>& rules, int count) {
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"meeting", "lunch", "report", "invoice", "holiday", "update", "draft", "review"};
  std::vector<std::string> headers;
  for (int h = 0; h < count; ++h) {
    std::vector<std::string> lines;
    int n = 15 + pick(26);
    lines.push_back("Return-Path: <user" + std::to_string(h) + "@mail.test>");
    lines.push_back("Received: from relay" + std::to_string(pick(9)) + ".test (relay.test [10.0.0." + std::to_string(pick(250)) +
                    "])\r\n\tby mx.test with ESMTP id " + std::to_string(rng()) + ";\r\n\tMon, 1 Dec 2026 10:00:00 +0100");
    lines.push_back("From: =?UTF-8?B?0JjQstCw0L0=?= <user" + std::to_string(h) + "@mail.test>");
    lines.push_back("To: team@corp.test");
    lines.push_back("Subject: " + std::string(words[pick(8)]) + " =?ISO-8859-1?Q?f=FCr?= " + words[pick(8)] + "\r\n " + words[pick(8)]);
    lines.push_back("Message-ID: <" + std::to_string(rng()) + "@mail.test>");
    lines.push_back("Date: Mon, 1 Dec 2026 10:00:00 +0100");
    lines.push_back("MIME-Version: 1.0");
    lines.push_back("Content-Type: text/plain; charset=utf-8");
    while (static_cast<int>(lines.size()) < n)
      lines.push_back("X-Extra-" + std::to_string(lines.size()) + ": " + words[pick(8)] + " " + words[pick(8)] + "\r\n\t" + words[pick(8)]);
    if (h % 5 == 0) {
      // Caught: a token of a positive rule in its first field, or a broken negative condition.
      const Rule& r = rules[static_cast<size_t>(pick(static_cast<int>(rules.size())))];
      int field = std::atoi(r.fields.c_str());
      switch (r.kind) {
        case 3: lines[5] = "Message-ID: none"; break;
        case 10: lines.erase(lines.begin() + 1); break;
        case 9: lines[4] = "Subject:"; break;
        case 6: lines[0] = "Return-Path: user@mail.test"; break;
        case 8: lines[5] = "Message-ID: <1@mail.test"; break;
        case 11: lines[4] = "Subject: BUY NOW 100"; break;
        default: lines.push_back(std::string(kFieldHeader[field]) + ": " + r.content); break;
      }
    }
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    headers.push_back(std::move(text));
  }
  return headers;
}

// ---- the plain reference -------------------------------------------------------------------

struct RefTables {
  std::vector<Rule> rules;  // in category order, then stored order
  std::vector<mail::THeaderFieldRow> fields;
  std::vector<mail::TConditionKindRow> kinds;
  std::vector<int> actions;  // per category id - 1
};

std::string AllMatches(const std::string& text, const std::string& expression, const std::string& modifiers) {
  if (expression.empty()) return {};
  net::TRegExpr re;
  re.UseJit = false;
  re.SetExpression(expression);
  re.SetModifierStr(modifiers);
  std::string out;
  if (re.Exec(text)) do out += re.Match(0);
    while (re.ExecNext());
  return out;
}

std::string Trimmed(std::string s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

struct RefResult {
  int category = -1, rule = -1, action = -1;
  bool operator==(const RefResult&) const = default;
};

RefResult ReferenceMatch(const RefTables& t, const std::string& header) {
  for (std::size_t r = 0; r < t.rules.size(); ++r) {
    const Rule& rule = t.rules[r];
    const auto& kind = t.kinds[static_cast<size_t>(rule.kind - 1)];
    std::size_t start = 0;
    while (start <= rule.fields.size()) {
      std::size_t end = rule.fields.find(',', start);
      if (end == std::string::npos) end = rule.fields.size();
      int id = std::atoi(rule.fields.substr(start, end - start).c_str());
      start = end + 1;
      std::string field;
      if (id >= 1 && id <= static_cast<int>(t.fields.size())) {
        const auto& f = t.fields[static_cast<size_t>(id - 1)];
        field = AllMatches(header, f.RegularExpr, f.Modifier);
      }
      std::string noBreaks;
      for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') { ++i; continue; }
        noBreaks += field[i];
      }
      field = Trimmed(noBreaks);
      std::string mods = kind.Modifier;
      bool ignores = mods.find('i') != std::string::npos && mods.find("-i") == std::string::npos;
      if (ignores != rule.caseMatch) {
        if (rule.caseMatch) {
          std::size_t p = mods.find("-i");
          if (p != std::string::npos) mods.erase(p, 1); else mods += 'i';
        } else {
          mods.erase(mods.find('i'), 1);
        }
      }
      std::string escaped;
      for (char c : rule.content) {
        if (std::string_view("^$.[()|?+*\\{]}").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
      }
      std::string pattern = kind.RegularExpr;
      if (std::size_t p = pattern.find("$&"); p != std::string::npos) pattern.replace(p, 2, escaped);
      std::string result = !field.empty() && !pattern.empty() ? AllMatches(field, pattern, mods) : field;
      bool hit;
      if (!kind.FieldEnable) hit = field.empty();
      else if (kind.Result) hit = !result.empty();
      else {
        std::string c = Trimmed(result);
        if (!c.empty() && c.back() == ':' && c.find(':') == c.size() - 1) c.clear();
        hit = c.empty();
      }
      if (hit) return {rule.category, static_cast<int>(r) + 1, t.actions[static_cast<size_t>(rule.category - 1)]};
    }
  }
  return {};
}

// ---- set-up shared by both runs ------------------------------------------------------------

struct Setup {
  std::string folder;
  std::unique_ptr<mail::TFilterDM> dm;
  RefTables ref;
  std::vector<std::string> headers;
  std::vector<int> ruleIds;  // engine rule id of the reference's rule n (1-based)

  Setup() {
    char tmpl[] = "/tmp/kvfilterbenchXXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    dm = std::make_unique<mail::TFilterDM>(folder);
    std::vector<Rule> rules = MakeRules();
    for (int c = 1; c <= 10; ++c) {
      dm->cdsFilterCategory.Append();
      dm->cdsFilterCategory.FieldByName("NameCategory")->SetAsString(std::string("c").append(std::to_string(c)));
      dm->cdsFilterCategory.FieldByName("idAction")->SetAsInteger(1 + c % 4);
      dm->cdsFilterCategory.Post();
      ref.actions.push_back(1 + c % 4);
      for (const Rule& r : rules) {
        if (r.category != c) continue;
        dm->cdsExpr.Append();
        dm->cdsExpr.FieldByName("Fields")->SetAsString(r.fields);
        dm->cdsExpr.FieldByName("idRule")->SetAsInteger(r.kind);
        dm->cdsExpr.FieldByName("CaseMatch")->SetAsBoolean(r.caseMatch);
        dm->cdsExpr.FieldByName("Content")->SetAsString(r.content);
        dm->cdsExpr.Post();
        ref.rules.push_back(r);
        ruleIds.push_back(static_cast<int>(dm->cdsExpr.FieldByName("id")->AsInteger()));
      }
    }
    ref.fields = mail::BuiltinHeaderFields(mail::TFilterRevision::Client);
    ref.kinds = mail::BuiltinConditionKinds(mail::TFilterRevision::Client);
    headers = MakeHeaders(rules, 10000);
  }
  ~Setup() {
    dm.reset();
    std::filesystem::remove_all(folder);
  }
};

Setup& TheSetup() {
  static Setup setup;
  static bool checked = [] {
    Setup& s = setup;
    int caught = 0;
    for (const auto& h : s.headers) {
      RefResult want = ReferenceMatch(s.ref, h);
      mail::TFilter& f = s.dm->Filter();
      f.Match(h);
      RefResult got{f.MatchedCategory, -1, f.MatchAction};
      if (f.MatchedRule > 0)
        for (std::size_t i = 0; i < s.ruleIds.size(); ++i)
          if (s.ruleIds[i] == f.MatchedRule) got.rule = static_cast<int>(i) + 1;
      if (!(got == want)) {
        std::fprintf(stderr, "Engine and reference disagree on:\n%s\n(category %d/%d rule %d/%d action %d/%d)\n", h.c_str(),
                     got.category, want.category, got.rule, want.rule, got.action, want.action);
        std::exit(1);
      }
      caught += want.category > 0;
    }
    std::printf("Engine and reference agree on all %zu headers; %d caught\n", s.headers.size(), caught);
    return true;
  }();
  (void)checked;
  return setup;
}

// ---- PCRE2 (JIT) directly -----------------------------------------------------------------

struct Direct {
  struct Code {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
  };
  struct DirectRule {
    const mail::TConditionKindRow* kind;
    std::vector<int> fields;  // indexes into the field table
    Code condition;           // null code: empty pattern
  };
  std::vector<Code> fields;
  std::vector<DirectRule> rules;
  std::vector<std::string> texts;  // per field, for the header at hand
  std::vector<bool> known;

  static Code Compile(const std::string& pattern, const std::string& modifiers) {
    Code c;
    if (pattern.empty()) return c;
    bool on = true, i = false, m = false, sFlag = false, g = true, x = false;
    for (char ch : modifiers) {
      switch (ch) {
        case '-': on = false; break;
        case 'i': i = on; break;
        case 'm': m = on; break;
        case 's': sFlag = on; break;
        case 'g': g = on; break;
        case 'x': x = on; break;
        default: break;
      }
    }
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (i ? PCRE2_CASELESS : 0) |
                       (m ? PCRE2_MULTILINE : 0) | (sFlag ? PCRE2_DOTALL : 0) | (g ? 0 : PCRE2_UNGREEDY) |
                       (x ? PCRE2_EXTENDED : 0);
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    c.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (c.code == nullptr) return c;
    pcre2_jit_compile(c.code, PCRE2_JIT_COMPLETE);
    c.data = pcre2_match_data_create_from_pattern(c.code, nullptr);
    return c;
  }

  explicit Direct(const RefTables& t) {
    for (const auto& f : t.fields) fields.push_back(Compile(f.RegularExpr, f.Modifier));
    for (const Rule& r : t.rules) {
      DirectRule d{&t.kinds[static_cast<size_t>(r.kind - 1)], {}, {}};
      std::size_t start = 0;
      while (start <= r.fields.size()) {
        std::size_t end = r.fields.find(',', start);
        if (end == std::string::npos) end = r.fields.size();
        d.fields.push_back(std::atoi(r.fields.substr(start, end - start).c_str()) - 1);
        start = end + 1;
      }
      std::string pattern = d.kind->RegularExpr;
      if (std::size_t p = pattern.find("$&"); p != std::string::npos) pattern.replace(p, 2, mail::EscapeRegExpr(r.content));
      // The rule's case flag decides whether the condition ignores case, as in the engine.
      d.condition = Compile(pattern, mail::SetIgnoreCase(r.caseMatch, d.kind->Modifier));
      rules.push_back(std::move(d));
    }
    texts.resize(fields.size());
    known.resize(fields.size());
  }
  ~Direct() {
    for (Code& c : fields) {
      pcre2_match_data_free(c.data);
      pcre2_code_free(c.code);
    }
    for (DirectRule& r : rules) {
      pcre2_match_data_free(r.condition.data);
      pcre2_code_free(r.condition.code);
    }
  }

  // Calls `each` with every match's start and end; stops when it returns true (and returns true).
  template <class Fn>
  static bool Matches(const Code& c, std::string_view text, Fn&& each) {
    PCRE2_SIZE at = 0;
    while (at <= text.size()) {
      const int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, c.data, nullptr);
      if (rc < 0) return false;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data);
      if (each(ov[0], ov[1])) return true;
      at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return false;
  }

  const std::string& Field(int f, std::string_view header) {
    if (known[static_cast<size_t>(f)]) return texts[static_cast<size_t>(f)];
    std::string& out = texts[static_cast<size_t>(f)];
    out.clear();
    const Code& c = fields[static_cast<size_t>(f)];
    if (c.code != nullptr) {
      Matches(c, header, [&](PCRE2_SIZE a, PCRE2_SIZE b) {
        for (PCRE2_SIZE k = a; k < b; ++k) {
          if (header[k] == '\r' && k + 1 < b && header[k + 1] == '\n') {
            ++k;
            continue;
          }
          out += header[k];
        }
        return false;
      });
    }
    std::size_t a = 0, b = out.size();
    while (a < b && static_cast<unsigned char>(out[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(out[b - 1]) <= ' ') --b;
    out = out.substr(a, b - a);
    known[static_cast<size_t>(f)] = true;
    return out;
  }

  // The 1-based rule that hits first, 0 for none.
  int FirstHit(std::string_view header) {
    std::fill(known.begin(), known.end(), false);
    for (std::size_t r = 0; r < rules.size(); ++r) {
      const DirectRule& d = rules[r];
      for (int f : d.fields) {
        const std::string& text = Field(f, header);
        bool hit;
        if (!d.kind->FieldEnable) {
          hit = text.empty();
        } else if (d.kind->Result) {
          hit = !text.empty() && d.condition.code != nullptr &&
                Matches(d.condition, text, [](PCRE2_SIZE a, PCRE2_SIZE b) { return b > a; });
        } else {
          std::string joined;
          if (d.condition.code == nullptr || text.empty()) {
            joined = text;
          } else {
            Matches(d.condition, text, [&](PCRE2_SIZE a, PCRE2_SIZE b) {
              joined.append(text, a, b - a);
              return false;
            });
          }
          std::size_t a = 0, b = joined.size();
          while (a < b && static_cast<unsigned char>(joined[a]) <= ' ') ++a;
          while (b > a && static_cast<unsigned char>(joined[b - 1]) <= ' ') --b;
          std::string_view c(joined.data() + a, b - a);
          hit = c.empty() || (c.back() == ':' && c.find(':') == c.size() - 1);
        }
        if (hit) return static_cast<int>(r) + 1;
      }
    }
    return 0;
  }
};

Direct& TheDirect() {
  static Direct direct(TheSetup().ref);
  static bool checked = [] {
    Setup& s = TheSetup();
    for (const auto& h : s.headers) {
      const int want = ReferenceMatch(s.ref, h).rule;
      const int got = direct.FirstHit(h);
      if (got != (want < 0 ? 0 : want)) {
        std::fprintf(stderr, "The direct run and the reference disagree on:\n%s\n(rule %d/%d)\n", h.c_str(), got, want);
        std::exit(1);
      }
    }
    std::printf("The direct run agrees with the reference on all %zu headers\n", s.headers.size());
    return true;
  }();
  (void)checked;
  return direct;
}

double gEngineRate = 0, gReferenceRate = 0, gDirectRate = 0;

void BM_Pcre2Direct(benchmark::State& state) {
  Setup& s = TheSetup();
  Direct& d = TheDirect();
  std::size_t n = 0;
  for (auto _ : state) {
    for (const auto& h : s.headers) benchmark::DoNotOptimize(d.FirstHit(h));
    n += s.headers.size();
  }
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BM_EngineMatch(benchmark::State& state) {
  Setup& s = TheSetup();
  std::size_t n = 0;
  for (auto _ : state) {
    s.dm->BeginRun();
    for (const auto& h : s.headers) benchmark::DoNotOptimize(s.dm->Filter().Match(h));
    s.dm->EndRun();
    n += s.headers.size();
  }
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BM_ReferenceMatch(benchmark::State& state) {
  Setup& s = TheSetup();
  std::size_t n = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.headers.size(); i += 10) benchmark::DoNotOptimize(ReferenceMatch(s.ref, s.headers[i]));
    n += (s.headers.size() + 9) / 10;
  }
  state.counters["headers/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineMatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReferenceMatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Pcre2Direct)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the ratios of the rates after the runs: of each benchmark its fastest repetition
// (--benchmark_repetitions=N steadies them), not the aggregates.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("headers/s");
      if (it == r.counters.end() || r.run_type != Run::RT_Iteration) continue;
      double& rate = r.benchmark_name().find("Engine") != std::string::npos   ? gEngineRate
                     : r.benchmark_name().find("Direct") != std::string::npos ? gDirectRate
                                                                              : gReferenceRate;
      rate = std::max(rate, static_cast<double>(it->second));
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheSetup();
  TheDirect();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gEngineRate > 0 && gReferenceRate > 0)
    std::printf("Engine %.0f headers/s, reference %.0f headers/s, ratio %.1f (goal: 100000 headers/s)\n", gEngineRate,
                gReferenceRate, gEngineRate / gReferenceRate);
  if (gEngineRate > 0 && gDirectRate > 0)
    std::printf("PCRE2 (JIT) directly %.0f headers/s; engine time / direct time %.2f (goal: at most 2)\n", gDirectRate,
                gDirectRate / gEngineRate);
  benchmark::Shutdown();
  return 0;
}

#include "mail/client/filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "mail/common/clienttables.h"
#include "mail/common/programfolder.h"
#include "mail/common/translator.h"
#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

enum Kind { Contains = 1, ContainsWord, NotContain, Equals, StartWith, NotStartWith, EndWith, NotEndWith, IsBlank, IsMissing, IsUpper };

class FilterTest : public ::testing::Test {
 protected:
  void Open() { dm = std::make_unique<TFilterDM>(dir.Path() + "/"); }
  void SetUp() override { Open(); }

  int AddCategory(const std::string& name, int action) {
    auto& c = dm->cdsFilterCategory;
    c.Append();
    c.FieldByName("NameCategory")->SetAsString(name);
    c.FieldByName("idAction")->SetAsInteger(action);
    c.Post();
    return static_cast<int>(c.FieldByName("id")->AsInteger());
  }
  int AddRule(int category, const std::string& fields, int kind, const std::string& content, bool caseMatch = false) {
    EXPECT_TRUE(dm->cdsFilterCategory.Locate("id", {vcl::TVariant(std::int64_t{category})}));
    auto& r = dm->cdsExpr;
    r.Append();
    r.FieldByName("Fields")->SetAsString(fields);
    r.FieldByName("idRule")->SetAsInteger(kind);
    r.FieldByName("CaseMatch")->SetAsBoolean(caseMatch);
    r.FieldByName("Content")->SetAsString(content);
    r.Post();
    return static_cast<int>(r.FieldByName("id")->AsInteger());
  }
  int Hits(vcl::TClientDataSet& t, int id) {
    return static_cast<int>(std::get<std::int64_t>(t.Lookup("id", {vcl::TVariant(std::int64_t{id})}, "Hits")));
  }

  TempDir dir;
  std::unique_ptr<TFilterDM> dm;
};

}  // namespace

TEST_F(FilterTest, EmptyFolderGivesBuiltinsAndWritesNothingUntilAPost) {
  EXPECT_EQ(dm->cdsAction.RecordCount(), 4);
  EXPECT_EQ(dm->cdsRules.RecordCount(), 11);
  EXPECT_EQ(dm->cdsFields.RecordCount(), 14);
  EXPECT_EQ(dm->cdsFilterCategory.RecordCount(), 0);
  EXPECT_TRUE(vcl::FindFiles(dir.Path(), "*").empty());
  vcl::TStringList names;
  dm->Filter().FillNames("Action", names);
  EXPECT_EQ(names[3], "kill and send header of the message");
  int id = AddCategory("Spam", 1);
  EXPECT_TRUE(vcl::FileExists(dir.File("filters.dat")));
  EXPECT_FALSE(vcl::FileExists(dir.File("Action.dat")));
  AddRule(id, "1,5", Contains, "x");
  EXPECT_EQ(dm->cdsExpr.FieldByName("FieldStr")->AsString(), "From,Cc");
  EXPECT_EQ(dm->cdsExpr.FieldByName("Rule")->AsString(), "Contains");
  EXPECT_EQ(dm->cdsFilterCategory.FieldByName("NameAction")->AsString(), "kill");
  dm.reset();  // the end of the program writes the built-in tables
  for (const char* f : {"Action.dat", "Rules.dat", "Fields.dat", "expr.dat", "filters.dat"}) EXPECT_TRUE(vcl::FileExists(dir.File(f))) << f;
  Open();
  EXPECT_EQ(dm->cdsExpr.RecordCount(), 1);
  EXPECT_EQ(dm->cdsFields.RecordCount(), 14);
}

TEST_F(FilterTest, OlderAndForeignReferenceFiles) {
  dm.reset();
  // A 13-row field list is the older one: replaced by the fourteen rows.
  vcl::TClientDataSet fields(nullptr);
  DefineHeaderFieldsTable(fields);
  fields.CreateDataSet();
  AppendBuiltinHeaderFields(fields, TFilterRevision::Collector);
  fields.SaveToFile(dir.File("Fields.dat"));
  // A condition-kind file with other fields is set aside with its bytes.
  vcl::TClientDataSet other(nullptr);
  other.FieldDefs = {{"id", vcl::TFieldType::ftAutoInc, 0, false, ""}, {"Title", vcl::TFieldType::ftString, 20, false, ""}};
  other.CreateDataSet();
  other.SaveToFile(dir.File("Rules.dat"));
  std::string otherBytes;
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("Rules.dat"), otherBytes));
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("Action.dat"), "garbage"));

  Open();
  EXPECT_EQ(dm->cdsFields.RecordCount(), 14);
  dm->cdsFields.Last();
  EXPECT_EQ(dm->cdsFields.FieldByName("id")->AsInteger(), 14);
  EXPECT_EQ(dm->cdsRules.RecordCount(), 11);
  EXPECT_EQ(dm->cdsAction.RecordCount(), 4);
  std::string kept;
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("Rules.dat.bak"), kept));
  EXPECT_EQ(kept, otherBytes);
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("Action.dat.bak"), kept));
  EXPECT_EQ(kept, "garbage");

  // A 14-row list of the user's is kept as it is.
  dm->cdsFields.First();
  dm->cdsFields.Edit();
  dm->cdsFields.FieldByName("Name")->SetAsString("Absender");
  dm->cdsFields.Post();
  dm.reset();
  Open();
  dm->cdsFields.First();
  EXPECT_EQ(dm->cdsFields.FieldByName("Name")->AsString(), "Absender");
  // A second unusable file does not overwrite the first copy.
  dm.reset();
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("Action.dat"), "again"));
  Open();
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("Action.dat.bak.1"), kept));
  EXPECT_EQ(kept, "again");
}

TEST_F(FilterTest, ConditionKindsOnHeaders) {
  const std::string withSubject = "From: Bob <bob@x.test>\r\nSubject: Get a.b FREE now\r\nTo: me@y.test\r\n";
  struct Case {
    std::string header;
    std::string fields;
    int kind;
    std::string content;
    bool caseMatch;
    bool hits;
  } cases[] = {
      {"From: a@b.test\r\nTo: c@d.test\r\n", "3", IsMissing, "", false, true},
      {"From: a@b.test\r\nTo: c@d.test\r\n", "3", IsBlank, "", false, true},
      {"From: a@b.test\r\nSubject:\r\nTo: c@d.test\r\n", "3", IsBlank, "", false, true},
      {"From: a@b.test\r\nSubject:\r\nTo: c@d.test\r\n", "3", IsMissing, "", false, false},
      {"Subject: axb\r\n", "3", Contains, "a.b", false, false},
      {withSubject, "3", Contains, "a.b", false, true},
      {"Subject: free stuff\r\n", "3", Contains, "FREE", false, false},
      {"Subject: free stuff\r\n", "3", Contains, "FREE", true, true},
      {withSubject, "3", ContainsWord, "FRE", false, false},
      {withSubject, "3", ContainsWord, "FREE", false, true},
      {withSubject, "3", NotContain, "cheap", false, true},
      {withSubject, "3", NotContain, "now", false, false},
      {"To: me@y.test\r\n", "2", Equals, "me@y.test", false, true},
      {withSubject, "3", StartWith, "Get", false, true},
      {withSubject, "3", NotStartWith, "Get", false, false},
      {withSubject, "3", EndWith, "now", false, true},
      {withSubject, "3", NotEndWith, "later", false, true},
      {"Subject: BUY NOW 100\r\n", "3", IsUpper, "", false, true},
      {"Subject: ПОКУПАЙ СЕЙЧАС\r\n", "3", IsUpper, "", false, true},
      {"Subject: Buy now\r\n", "3", IsUpper, "", false, false},
      {"Subject: one\r\n two FREE\r\nTo: x\r\n", "3", Contains, "FREE", false, true},  // folded line
      {withSubject, "1,3", Contains, "bob@x.test", false, true},
      {withSubject, "99", IsMissing, "", false, true},  // unknown field: empty text
      {withSubject, "2", Contains, "(", false, false},  // literal, not a broken expression
  };
  int category = AddCategory("c", 1);
  for (const auto& c : cases) {
    dm->cdsExpr.First();
    while (!dm->cdsExpr.IsEmpty()) dm->cdsExpr.Delete();
    AddRule(category, c.fields, c.kind, c.content, c.caseMatch);
    int action = dm->Filter().Match(c.header);
    EXPECT_EQ(action == 1, c.hits) << c.header << " / kind " << c.kind << " / " << c.content;
  }
}

TEST_F(FilterTest, FirstCategoryDecidesAndHitsAreWrittenOncePerRun) {
  int low = AddCategory("low", 3);
  int high = AddCategory("high", 1);
  int lowRule = AddRule(low, "3", Contains, "FREE", false);
  int highRule = AddRule(high, "3", Contains, "FREE", false);
  dm->BeginRun();
  std::string before;
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("expr.dat"), before));
  EXPECT_EQ(dm->Filter().Match("Subject: FREE\r\n"), 3);
  EXPECT_EQ(dm->Filter().MatchedCategory, low);
  EXPECT_EQ(dm->Filter().MatchedRule, lowRule);
  EXPECT_EQ(dm->Filter().MatchDescription, "\"Subject\" contains \"FREE\"");
  EXPECT_EQ(dm->Filter().Match("Subject: FREE again\r\n"), 3);
  EXPECT_EQ(dm->Filter().Match("Subject: nothing\r\n"), -1);
  EXPECT_EQ(dm->Filter().MatchedCategory, -1);
  std::string during;
  ASSERT_TRUE(vcl::ReadFileBytes(dir.File("expr.dat"), during));
  EXPECT_EQ(during, before);  // not per message
  dm->EndRun();
  dm.reset();
  Open();
  EXPECT_EQ(Hits(dm->cdsFilterCategory, low), 2);
  EXPECT_EQ(Hits(dm->cdsFilterCategory, high), 0);
  dm->cdsFilterCategory.Locate("id", {vcl::TVariant(std::int64_t{low})});
  EXPECT_EQ(Hits(dm->cdsExpr, lowRule), 2);
  dm->cdsFilterCategory.Locate("id", {vcl::TVariant(std::int64_t{high})});
  EXPECT_EQ(Hits(dm->cdsExpr, highRule), 0);
}

TEST_F(FilterTest, AttachmentMasks) {
  struct Case {
    const char* masks;
    const char* file;
    bool caught;
  } cases[] = {
      {"*.exe;*.pif", "setup.EXE", true},
      {"*.exe;*.pif", "exe.txt", false},
      {"*.exe; *.pif", "a.pif", false},  // the blank belongs to the second mask
      {"*.exe\r\n*.pif", "a.pif", true},
      {"a+b.exe", "a+b.exe", true},
      {"a+b.exe", "aab.exe", false},
      {"a+b.exe", "ab.exe", false},
      {"x(1).doc", "x(1).doc", true},
      {"x(1).doc", "x1.doc", false},
      {"?.zip", "ab.zip", false},
      {"?.zip", "a.zip", true},
      {"[a].exe", "a.exe", false},
      {"[a].exe", "[a].exe", true},
      {"{1}^$|.bat", "{1}^$|.bat", true},
  };
  int category = AddCategory("att", 4);
  for (const auto& c : cases) {
    dm->cdsExpr.First();
    while (!dm->cdsExpr.IsEmpty()) dm->cdsExpr.Delete();
    AddRule(category, "6", Contains, c.masks);
    std::string message = std::string("From: a@b.test\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n") +
                          "Content-Disposition: attachment; filename=\"" + c.file + "\"\r\n\r\nxx\r\n--b--\r\n";
    EXPECT_EQ(dm->Filter().MatchAttachments(message), c.caught) << c.masks << " / " << c.file;
    if (c.caught) {
      EXPECT_EQ(dm->Filter().MatchAction, 4);
      EXPECT_EQ(dm->Filter().MatchDescription, std::string("\"Attachment filename\" contains \"") + c.masks + "\"");
    } else {
      EXPECT_EQ(dm->Filter().MatchAction, 0);
    }
    // An attachment rule never takes part in header matching.
    EXPECT_EQ(dm->Filter().Match(message), -1);
  }
  // A filename only in the header is not an attachment.
  EXPECT_FALSE(dm->Filter().MatchAttachments("X-Note: filename=\"a.exe\"\r\n\r\nbody\r\n"));
}

TEST_F(FilterTest, ExportAndImport) {
  int a = AddCategory("Werbung", 3);
  AddRule(a, "1,3", Contains, "cheap, fast", true);
  AddRule(a, "3", IsBlank, "");
  int b = AddCategory("Other", 2);
  AddRule(b, "6", Contains, "*.exe;*.pif");
  std::string path = dir.File("filters.txt");
  dm->Filter().ExportFilters(path);
  std::string text;
  ASSERT_TRUE(vcl::ReadFileBytes(path, text));
  EXPECT_EQ(text, "Junkwarden filters\r\nWerbung\x07" "1,3\x07" "1\x07-1\x07" "cheap, fast\r\n"
                  "Werbung\x07" "3\x07" "9\x07" "0\x07\r\nOther\x07" "6\x07" "1\x07" "0\x07*.exe;*.pif\r\n");

  TempDir other;
  TFilterDM fresh(other.Path() + "/");
  ASSERT_TRUE(fresh.Filter().ImportFilters(path));
  EXPECT_EQ(fresh.cdsFilterCategory.RecordCount(), 2);
  for (fresh.cdsFilterCategory.First(); !fresh.cdsFilterCategory.Eof(); fresh.cdsFilterCategory.Next())
    EXPECT_EQ(fresh.cdsFilterCategory.FieldByName("idAction")->AsInteger(), 1);
  fresh.cdsFilterCategory.First();
  EXPECT_EQ(fresh.cdsExpr.RecordCount(), 2);
  EXPECT_TRUE(fresh.cdsExpr.FieldByName("CaseMatch")->AsBoolean());
  EXPECT_EQ(fresh.cdsExpr.FieldByName("Content")->AsString(), "cheap, fast");
  ASSERT_TRUE(fresh.Filter().ImportFilters(path));
  EXPECT_EQ(fresh.cdsFilterCategory.RecordCount(), 2);
  fresh.cdsFilterCategory.First();
  EXPECT_EQ(fresh.cdsExpr.RecordCount(), 4);  // twice imported: doubled rules
  EXPECT_EQ(fresh.Filter().Match("Subject: CHEAP, FAST\r\n"), 1);

  // Not an export: nothing imported. Bad lines: skipped, the rest kept.
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("bad.txt"), "junk filters\r\nX\x07" "1\x07" "1\x07" "0\x07y\r\n"));
  EXPECT_FALSE(fresh.Filter().ImportFilters(dir.File("bad.txt")));
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("mixed.txt"), "Junkwarden filters\r\nN\x07" "1\x07" "1\r\nN\x07" "1\x07one\x07" "0\x07y\r\n"
                                                          "N\x07" "1\x07" "1\x07maybe\x07y\r\nN\x07" "1\x07" "2\x07True\x07ok\r\n"));
  int skipped = 0;
  ASSERT_TRUE(fresh.Filter().ImportFilters(dir.File("mixed.txt"), &skipped));
  EXPECT_EQ(skipped, 3);
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("old.txt"), "Junkwarden filters\r\nAlt\x07" "3\x07" "1\x07" "0\x07Gr\xFC\xDF" "e\r\n"));
  ASSERT_TRUE(fresh.Filter().ImportFilters(dir.File("old.txt")));
  EXPECT_EQ(fresh.Filter().Match("Subject: Grüße\r\n"), 1);
  ASSERT_TRUE(fresh.cdsFilterCategory.Locate("NameCategory", {vcl::TVariant(std::string("N"))}));
  EXPECT_EQ(fresh.cdsExpr.RecordCount(), 1);
  EXPECT_EQ(fresh.cdsExpr.FieldByName("Content")->AsString(), "ok");
}

TEST(FilterHelpers, IgnoreCaseSwitching) {
  struct Case {
    bool ignore;
    const char* in;
    const char* out;
  } cases[] = {
      {true, "mgi-r-s", "mgi-r-s"}, {false, "mgi-r-s", "mg-r-s"}, {true, "mg-i-r-s", "mgi-r-s"},
      {false, "mg-i-r-s", "mg-i-r-s"}, {true, "mg-ir-s", "mgir-s"}, {true, "", "i"},
  };
  for (const auto& c : cases) EXPECT_EQ(SetIgnoreCase(c.ignore, c.in), c.out) << c.in;
  EXPECT_TRUE(HasIgnoreCase("mgi"));
  EXPECT_FALSE(HasIgnoreCase("mg-i"));
  EXPECT_EQ(EscapeRegExpr("a.b(c)|d*"), "a\\.b\\(c\\)\\|d\\*");
}

TEST_F(FilterTest, LanguageChangeRenamesTheBuiltinRows) {
  SetProgramFolder(dir.Path());
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("language.ini"), "[Config]\r\nLanguage=German\r\n"));
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("German.lng"),
                                   "[German]\r\nAction[1]=annehmen\r\nRules[0]=Enth\xC3\xA4lt\r\nFields[2]=Betreff\r\n"));
  int id = AddCategory("c", 2);
  AddRule(id, "1,3", Contains, "x");
  {
    TTranslator translator(nullptr);
    dm->TranslatorLanguageChanged(translator);
  }
  SetProgramFolder("");
  ASSERT_TRUE(dm->cdsFilterCategory.Locate("id", {vcl::TVariant(std::int64_t{id})}));
  EXPECT_EQ(dm->cdsFilterCategory.FieldByName("NameAction")->AsString(), "annehmen");  // the second action
  EXPECT_EQ(dm->cdsExpr.FieldByName("Rule")->AsString(), "Enthält");
  EXPECT_EQ(dm->cdsExpr.FieldByName("FieldStr")->AsString(), "From,Betreff");
  dm->cdsAction.First();
  EXPECT_EQ(dm->cdsAction.FieldByName("Name")->AsString(), "kill");  // no key: unchanged
  EXPECT_EQ(dm->Filter().Match("Subject: x\r\n"), 2);
  EXPECT_EQ(dm->Filter().MatchDescription, "\"Betreff\" enthält \"x\"");
}

TEST_F(FilterTest, FieldHelpers) {
  TFilter& f = dm->Filter();
  const std::string header = "From: Bob\r\n <bob@x.test>\r\nSubject: hi\r\n";
  EXPECT_EQ(f.ApplyField(header, 1), "From: Bob\r\n <bob@x.test>");
  EXPECT_EQ(f.ApplyField(header, 6), "");  // the attachment field has no expression
  EXPECT_EQ(f.ExtractEmail(header), "bob@x.test");
  EXPECT_EQ(f.ExtractEmail("nobody here"), "");
  EXPECT_EQ(f.LookupTable("Fields", "id", 3, "Name"), "Subject");
  EXPECT_EQ(f.LookupTable("Fields", "id", 14, "RegularExpr"), "^ X-Sieve:(.*)(\\r\\n\\s+(.*))*");
  EXPECT_EQ(f.LookupTable("Fields", "id", 99, "Name"), "");
  EXPECT_EQ(f.RegExprMatches("a1b22c", "\\d+", ""), "122");
}

TEST(FilterCoreTest, PreparedMatchingEqualsPlainMatching) {
  // Field expressions the user may have put in Fields.dat, and headers that test the shortcuts.
  std::vector<TFilterField> fields = {
      {1, "Subject", "^Subject:(.*)(\\r\\n\\s+(.*))*", "mgi-r-s"},
      {2, "Opt", "^Fromx?:(.*)", "mgi-r-s"},
      {3, "Alt", "^Frm:|Keep", "mgi-r-s"},
      {4, "Case", "^To:(.*)", "mg-i-r-s"},
      {5, "Line", "^Cc:(.*)", "g-m-i"},
      {6, "Ext", "^ X-Sieve: (.*)", "mgix"},
  };
  std::vector<std::string> headers = {
      "Subject: a\r\n", "\xC5\xBFubject: a\r\n",  "SUBJECT: b\r\n",    "From: c\r\nFrom: d\r\n", "Fromx: c\r\n",
      "Keep it\r\n",    "to: lower\r\nTo: upper\r\n", "Cc: first line\r\n", "x\r\nCc: later\r\n",     "X-Sieve: y\r\n",
      "a\rSubject: cr\r", "\xff\xfeSubject: bad\r\n",  "",
  };
  for (auto& h : headers) h = "Date: x\r\n" + h;
  headers.push_back("Cc: at the start\r\n");
  std::vector<TConditionKind> kinds;
  int id = 1;
  for (const auto& k : BuiltinConditionKinds(TFilterRevision::Client))
    kinds.push_back({id++, k.Name, k.RegularExpr, k.Result, k.FieldEnable, k.Modifier});
  for (int field = 1; field <= 6; ++field)
    for (int kind : {1, 3, 9, 10}) {
      std::vector<TFilterRule> rules = {{1, 1, std::to_string(field), "", kind, "k", false, "a", 0}};
      TFilterCore fast(TBlankRule::NameOnlyIsEmpty), plain(TBlankRule::NameOnlyIsEmpty);
      plain.SetReferenceMode(true);
      for (TFilterCore* c : {&fast, &plain}) {
        c->Rules = rules;
        c->FieldTable = fields;
        c->Kinds = kinds;
        c->TablesChanged();
      }
      for (const auto& h : headers)
        EXPECT_EQ(fast.FirstHit(h).ruleIndex, plain.FirstHit(h).ruleIndex) << "field " << field << " kind " << kind << " on " << h;
    }
}

TEST(FilterCoreTest, FieldsFoundAtTheirLinesAreJoinedAsByASearch) {
  // The content is found in the joined, unfolded text of all of a field's matches, and not
  // where a second search of a line already taken would add it again.
  struct Case {
    const char* expression;
    const char* header;
    const char* content;
    bool hits;
  } cases[] = {
      {"^Subject:(.*)(\\r\\n\\s+(.*))*", "Subject: one\r\nTo: x\r\nSubject: two\r\n", "oneSubject: two", true},
      {"^Subject:(.*)(\\r\\n\\s+(.*))*", "Subject: one\r\n two\r\n", "one two", true},
      {"^ X-Sieve:(.*)(\\r\\n\\s+(.*))*", "To: x\r\n X-Sieve: a\r\n X-Sieve: b\r\n", "a X-Sieve: b", true},
      {"^ X-Sieve:(.*)(\\r\\n\\s+(.*))*", "To: x\r\n X-Sieve: a\r\n X-Sieve: b\r\n", "b X-Sieve", false},
      {"^Subject:\\K(.*)", "Subject: one\r\n", "Subject", false},
      {"^Subject:\\K(.*)", "Subject: one\r\nSubject: two\r\n", "one two", true},
      {"^Subject:(.*)\\r\\n", "Subject: a\r\nSubject: b\r\n", "aSubject: b", true},
      {"^Subject:(.*)", "x\rSubject: lone\rSubject: cr\r", "lone", true},
      {"^Subject:(.*)", "\xC3\xA4: x\r\nSUBJECT: beyond\r\n", "beyond", true},
      {"^\xE2\x84\xAA" "ey: (.*)", "To: x\r\nkey: kelvin\r\n", "kelvin", true},  // the Kelvin sign folds to k
      {"^Subject:(.*)", "To: Subject: inside\r\n", "inside", false},
  };
  std::vector<TConditionKind> kinds;
  int id = 1;
  for (const auto& k : BuiltinConditionKinds(TFilterRevision::Client))
    kinds.push_back({id++, k.Name, k.RegularExpr, k.Result, k.FieldEnable, k.Modifier});
  for (const auto& c : cases) {
    TFilterCore fast(TBlankRule::NameOnlyIsEmpty), plain(TBlankRule::NameOnlyIsEmpty);
    plain.SetReferenceMode(true);
    for (TFilterCore* core : {&fast, &plain}) {
      core->Rules = {{1, 1, "1", "", Contains, "k", false, c.content, 0}};
      core->FieldTable = {{1, "F", c.expression, "mgi-r-s"}};
      core->Kinds = kinds;
      core->TablesChanged();
    }
    EXPECT_EQ(plain.FirstHit(c.header).ruleIndex == 0, c.hits) << c.expression << " on " << c.header;
    EXPECT_EQ(fast.FirstHit(c.header).ruleIndex == 0, c.hits) << c.expression << " on " << c.header;
    // Once more on the same core: what one header left behind does not leak into the next.
    EXPECT_EQ(fast.FirstHit("Date: x\r\n").ruleIndex, -1) << c.expression;
    EXPECT_EQ(fast.FirstHit(c.header).ruleIndex == 0, c.hits) << c.expression << " again";
  }
}

TEST_F(FilterTest, RulesAreRebuiltWhenTheTableFilesChange) {
  // The rebuild reads the tables in memory; a change of expr.dat, however made, is what calls for
  // it. The field table is changed in memory only, so a match tells whether a rebuild came.
  namespace fs = std::filesystem;
  TempDir elsewhere;
  const std::string expr = dir.File("expr.dat"), other = elsewhere.File("expr.dat");
  auto append = [](const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << '\n';
  };
  struct Case {
    const char* how;
    std::function<void()> arrange;  // before the first match
    std::function<void()> change;
  } cases[] = {
      {"appended to", [] {}, [&] { append(expr); }},
      {"replaced", [] {}, [&] {
         std::string bytes;
         ASSERT_TRUE(vcl::ReadFileBytes(expr, bytes));
         ASSERT_TRUE(vcl::WriteFileAtomic(expr, bytes + "\n\n"));
       }},
      {"given an older time", [] {}, [&] { fs::last_write_time(expr, fs::last_write_time(expr) - std::chrono::hours(24)); }},
      {"removed", [] {}, [&] { fs::remove(expr); }},
      {"written through a hard link elsewhere", [&] { fs::create_hard_link(expr, other); }, [&] { append(other); }},
      {"a symbolic link through a link pointed elsewhere", [&] {
         // expr.dat -> elsewhere/current/expr.dat, current -> a; then current -> b.
         for (const char* sub : {"a", "b"}) {
           fs::create_directory(elsewhere.File(sub));
           fs::copy_file(expr, elsewhere.File(sub) + "/expr.dat");
         }
         append(elsewhere.File("b") + "/expr.dat");
         fs::create_directory_symlink(elsewhere.File("a"), elsewhere.File("current"));
         fs::remove(expr);
         fs::create_symlink(elsewhere.File("current") + "/expr.dat", expr);
       }, [&] {
         fs::create_directory_symlink(elsewhere.File("b"), elsewhere.File("next"));
         fs::rename(elsewhere.File("next"), elsewhere.File("current"));
       }},
  };
  for (const auto& c : cases) {
    dm.reset();
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(elsewhere.Path())) fs::remove_all(e.path());
    Open();
    AddRule(AddCategory("c", 1), "3", Contains, "FREE");
    c.arrange();
    const std::string header = "Subject: FREE\r\nTo: FREE\r\n";
    EXPECT_EQ(dm->Filter().Match(header), 1) << c.how;
    ASSERT_TRUE(dm->cdsFields.Locate("id", {vcl::TVariant(std::int64_t{3})}));
    dm->cdsFields.Edit();
    dm->cdsFields.FieldByName("RegularExpr")->SetAsString("^Cc:(.*)");
    dm->cdsFields.Post();
    EXPECT_EQ(dm->Filter().Match(header), 1) << c.how << ": rebuilt with no change of the files";
    c.change();
    EXPECT_EQ(dm->Filter().Match(header), -1) << c.how;
  }
}

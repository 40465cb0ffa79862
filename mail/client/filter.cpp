#include "mail/client/filter.h"

#include <cstdio>

#include "mail/common/clienttables.h"
#include "mail/common/translator.h"
#include "platform/net/mime.h"
#include "platform/vcl/forms.h"

namespace mail {

using vcl::TClientDataSet;
using vcl::TDataSet;
using vcl::TFieldKind;
using vcl::TFieldType;

namespace {

constexpr char kExportTitle[] = "Junkwarden filters";
constexpr char kSeparator = '\x07';

bool LoadChecked(TClientDataSet& t) { return LoadTableFile(t, true, TDataFileRepair::SetAside); }

// Keeps a table's position while the caller walks it.
class TKeepPosition {
 public:
  explicit TKeepPosition(TDataSet& t) : fT(t), fMark(t.GetBookmark()) {}
  ~TKeepPosition() {
    if (fT.BookmarkValid(fMark)) fT.GotoBookmark(fMark);
  }

 private:
  TDataSet& fT;
  TDataSet::TBookmark fMark;
};

}  // namespace

// ---- TFilterDM -----------------------------------------------------------------------------

TFilterDM::TFilterDM(std::string folder) : fFolder(std::move(folder)) {
  DefineActionsTable(cdsAction);
  DefineCategoriesTable(cdsFilterCategory);
  DefineConditionKindsTable(cdsRules);
  DefineHeaderFieldsTable(cdsFields);
  DefineRulesTable(cdsExpr);
  cdsAction.FileName = fFolder + "Action.dat";
  cdsFilterCategory.FileName = fFolder + "filters.dat";
  cdsRules.FileName = fFolder + "Rules.dat";
  cdsFields.FileName = fFolder + "Fields.dat";
  cdsExpr.FileName = fFolder + "expr.dat";

  vcl::TField* action = cdsFilterCategory.AddField("NameAction", TFieldType::ftString, 200, TFieldKind::fkLookup);
  action->LookupDataSet = &cdsAction;
  action->KeyFields = "idAction";
  action->LookupKeyFields = "id";
  action->LookupResultField = "Name";
  action->DisplayLabel = "Action";
  cdsExpr.AddField("FieldStr", TFieldType::ftString, 200, TFieldKind::fkCalculated)->DisplayLabel = "Fields";
  vcl::TField* rule = cdsExpr.AddField("Rule", TFieldType::ftString, 200, TFieldKind::fkLookup);
  rule->LookupDataSet = &cdsRules;
  rule->KeyFields = "idRule";
  rule->LookupKeyFields = "id";
  rule->LookupResultField = "Name";
  cdsExpr.OnCalcFields = [this](TDataSet* t) {
    std::string fields = t->FieldByName("Fields")->AsString();
    if (fields.empty()) return;
    std::string names;
    std::size_t start = 0;
    bool first = true;
    while (start <= fields.size()) {
      std::size_t end = fields.find(',', start);
      if (end == std::string::npos) end = fields.size();
      int id = vcl::StrToIntDef(std::string_view(fields).substr(start, end - start), -1);
      start = end + 1;
      vcl::TVariant name = cdsFields.Lookup("id", {vcl::TVariant(std::int64_t{id})}, "Name");
      if (std::holds_alternative<std::monostate>(name)) continue;
      if (!first) names += ',';
      names += vcl::VariantToString(name, TFieldType::ftString);
      first = false;
    }
    t->FieldByName("FieldStr")->SetAsString(vcl::LeftChars(names, 200));
  };

  if (!LoadChecked(cdsAction)) AppendBuiltinActions(cdsAction);
  cdsAction.MergeChangeLog();
  LoadChecked(cdsFilterCategory);
  cdsFilterCategory.MergeChangeLog();
  if (!LoadChecked(cdsRules)) AppendBuiltinConditionKinds(cdsRules, TFilterRevision::Client);
  cdsRules.MergeChangeLog();
  // 13 rows or fewer: the older field list without the attachment row.
  if (!LoadChecked(cdsFields) || cdsFields.RecordCount() <= 13) {
    std::string keep = cdsFields.FileName;
    cdsFields.FileName.clear();
    DefineHeaderFieldsTable(cdsFields);
    cdsFields.CreateDataSet();
    cdsFields.FileName = keep;
    AppendBuiltinHeaderFields(cdsFields, TFilterRevision::Client);
  }
  cdsFields.MergeChangeLog();
  cdsExpr.SetIndexName("idFilter");
  cdsExpr.SetMasterSource(&dsFilterCategory);
  cdsExpr.SetMasterFields("id");
  dsFilterCategory.SetDataSet(&cdsFilterCategory);
  dsExpr.SetDataSet(&cdsExpr);
  LoadChecked(cdsExpr);
  cdsExpr.MergeChangeLog();
  cdsFilterCategory.First();

  cdsFilterCategory.AfterPost = [this](TDataSet*) { SaveAfterChange(cdsFilterCategory); };
  cdsFilterCategory.AfterDelete = [this](TDataSet*) { SaveAfterChange(cdsFilterCategory); };
  cdsExpr.AfterPost = [this](TDataSet*) { SaveAfterChange(cdsExpr); };
  cdsExpr.AfterDelete = [this](TDataSet*) { SaveAfterChange(cdsExpr); };
  fFilter = std::make_unique<TFilter>(*this);
  CreateEditing();
}

TFilterDM::~TFilterDM() {
  dsFilterCategory.OnDataChange = nullptr;
  dsExpr.OnDataChange = nullptr;
  fEditing.reset();
  try {
    ApplyHits();
  } catch (const vcl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  fFilter.reset();
  for (TClientDataSet* t : {&cdsExpr, &cdsFilterCategory, &cdsFields, &cdsRules, &cdsAction}) {
    try {
      t->Close();  // writes the tables that hold unsaved changes
    } catch (const vcl::Exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  cdsExpr.SetMasterSource(nullptr);
}

void TFilterDM::SaveAfterChange(TClientDataSet& table) {
  if (fRaising) return;  // hit counts: written at the run's end
  table.MergeChangeLog();
  table.SaveToFile(table.FileName);
  if (fFilter) fFilter->Changed = true;
}

void TFilterDM::RaiseHits(int categoryId, int ruleId) {
  ++fPendingCategoryHits[categoryId];
  ++fPendingRuleHits[ruleId];
  if (!fInRun) ApplyHits();
}

void TFilterDM::ApplyHits() {
  if (fPendingCategoryHits.empty() && fPendingRuleHits.empty()) return;
  auto categoryHits = std::move(fPendingCategoryHits);
  auto ruleHits = std::move(fPendingRuleHits);
  fPendingCategoryHits.clear();
  fPendingRuleHits.clear();
  fRaising = true;
  try {
    TKeepPosition keepCategory(cdsFilterCategory);
    for (cdsFilterCategory.First(); !cdsFilterCategory.Eof(); cdsFilterCategory.Next()) {
      auto c = categoryHits.find(static_cast<int>(cdsFilterCategory.FieldByName("id")->AsInteger()));
      if (c != categoryHits.end()) {
        cdsFilterCategory.Edit();
        cdsFilterCategory.FieldByName("Hits")->SetAsInteger(cdsFilterCategory.FieldByName("Hits")->AsInteger() + c->second);
        cdsFilterCategory.Post();
      }
      for (cdsExpr.First(); !cdsExpr.Eof(); cdsExpr.Next()) {
        auto r = ruleHits.find(static_cast<int>(cdsExpr.FieldByName("id")->AsInteger()));
        if (r == ruleHits.end()) continue;
        cdsExpr.Edit();
        cdsExpr.FieldByName("Hits")->SetAsInteger(cdsExpr.FieldByName("Hits")->AsInteger() + r->second);
        cdsExpr.Post();
      }
    }
  } catch (...) {
    fRaising = false;
    throw;
  }
  fRaising = false;
  fHitsPending = true;
}

void TFilterDM::EndRun() {
  fInRun = false;
  ApplyHits();
  WriteHits();
}

void TFilterDM::WriteHits() {
  if (!fHitsPending) return;
  fHitsPending = false;
  for (TClientDataSet* t : {&cdsFilterCategory, &cdsExpr})
    if (t->Modified()) {
      t->MergeChangeLog();
      t->SaveToFile(t->FileName);
    }
}

void TFilterDM::TranslatorLanguageChanged(const TTranslator& translator) {
  struct Table {
    TClientDataSet* table;
    const char* key;
  } tables[] = {{&cdsRules, "Rules["}, {&cdsFields, "Fields["}, {&cdsAction, "Action["}};
  for (const auto& [table, key] : tables) {
    if (!table->Active()) continue;
    TKeepPosition keep(*table);
    int n = 0;
    for (table->First(); !table->Eof(); table->Next(), ++n) {
      std::string current = table->FieldByName("Name")->AsString();
      std::string name = translator.Translate(std::string(key) + std::to_string(n) + "]", current);
      if (name == current) continue;
      table->Edit();
      table->FieldByName("Name")->SetAsString(vcl::LeftChars(name, static_cast<size_t>(table->FieldByName("Name")->Size())));
      table->Post();
    }
  }
  if (cdsFilterCategory.Active() && !cdsFilterCategory.IsEmpty()) cdsFilterCategory.Refresh();
  if (fFilter) fFilter->Changed = true;
}

// ---- TFilter -------------------------------------------------------------------------------

TFilter::TFilter(TFilterDM& dm) : fDM(dm) {
  Changed = false;
  LoadRules();
}

void TFilter::LoadRules() {
  TClientDataSet& categories = fDM.cdsFilterCategory;
  TClientDataSet& rules = fDM.cdsExpr;
  if (!categories.Active() || !rules.Active()) return;
  // The finer stamps change whenever the ages do; the ages are worked out only on a rebuild.
  if (fExprPath.empty() || fPathsFolder != fDM.Folder()) {
    fPathsFolder = fDM.Folder();
    fExprPath = fPathsFolder + "expr.dat";
    fFieldsPath = fPathsFolder + "Fields.dat";
    fTableWatch.Watch(fPathsFolder, {"expr.dat", "Fields.dat"});
  }
  // The stamps are read again only when something may have happened to the files.
  const bool filesMayDiffer = fTableWatch.MayHaveChanged();
  TFileStamp exprStamp = filesMayDiffer ? FileStampOf(fExprPath) : fExprStamp;
  TFileStamp fieldsStamp = filesMayDiffer ? FileStampOf(fFieldsPath) : fFieldsStamp;
  bool due = !(exprStamp == fExprStamp) || !(fieldsStamp == fFieldsStamp) || (fCore.Rules.empty() && fAttachmentRules.empty()) || Changed;
  if (!due) return;
  std::int32_t exprAge = vcl::FileAge(fExprPath);
  std::int32_t fieldsAge = vcl::FileAge(fFieldsPath);
  fExprStamp = exprStamp;
  fFieldsStamp = fieldsStamp;
  fCore.Rules.clear();
  fAttachmentRules.clear();
  {
    TKeepPosition keepCategory(categories);
    TKeepPosition keepRule(rules);
    for (categories.First(); !categories.Eof(); categories.Next())
      for (rules.First(); !rules.Eof(); rules.Next()) {
        TFilterRule r = RuleFromRow(rules);
        (r.Fields == "6" ? fAttachmentRules : fCore.Rules).push_back(std::move(r));
      }
  }
  fCore.FieldTable.clear();
  {
    TKeepPosition keep(fDM.cdsFields);
    for (fDM.cdsFields.First(); !fDM.cdsFields.Eof(); fDM.cdsFields.Next()) fCore.FieldTable.push_back(FieldFromRow(fDM.cdsFields));
  }
  fCore.Kinds.clear();
  {
    TKeepPosition keep(fDM.cdsRules);
    for (fDM.cdsRules.First(); !fDM.cdsRules.Eof(); fDM.cdsRules.Next()) fCore.Kinds.push_back(KindFromRow(fDM.cdsRules));
  }
  fCore.TablesChanged();
  ExprAge = exprAge;
  FieldsAge = fieldsAge;
  Changed = false;
}

int TFilter::CategoryAction(int categoryId) {
  vcl::TVariant v = fDM.cdsFilterCategory.Lookup("id", {vcl::TVariant(std::int64_t{categoryId})}, "idAction");
  return std::holds_alternative<std::int64_t>(v) ? static_cast<int>(std::get<std::int64_t>(v)) : -1;
}

int TFilter::Match(std::string_view headerText) {
  MatchedCategory = -1;
  MatchedRule = -1;
  MatchDescription.clear();
  MatchAction = -1;
  LoadRules();
  TFilterCore::THit hit = fCore.FirstHit(headerText);
  if (hit.ruleIndex < 0) return MatchAction;
  const TFilterRule& rule = fCore.Rules[static_cast<size_t>(hit.ruleIndex)];
  MatchedCategory = rule.idFilter;
  MatchedRule = rule.id;
  MatchDescription = hit.description;
  MatchAction = CategoryAction(rule.idFilter);
  fDM.RaiseHits(rule.idFilter, rule.id);
  return MatchAction;
}

bool TFilter::MatchAttachments(std::string_view messageText) {
  LoadRules();
  std::string body = net::MessageBody(messageText);
  std::vector<std::string> names;
  fCore.CollectMatches(1, body, names, "mgi-r-s", "filename=\\\"((.)*)\\\"");
  MatchDescription.clear();
  MatchAction = 0;
  for (const TFilterRule& rule : fAttachmentRules)
    for (const std::string& expression : MasksToRegExprs(rule.Content))
      for (const std::string& name : names)
        if (!fCore.RegExprMatches(name, expression, "mgi-r-s").empty()) {
          std::string fieldName = fCore.FieldTable.size() >= 6 ? fCore.FieldTable[5].Name : std::string();
          MatchDescription = DescribeMatch(fieldName, rule.Rule, rule.Content);
          MatchedCategory = rule.idFilter;
          MatchedRule = rule.id;
          MatchAction = CategoryAction(rule.idFilter);
          fDM.RaiseHits(rule.idFilter, rule.id);
          return true;
        }
  return false;
}

void TFilter::ExportFilters(const std::string& fileName) {
  vcl::TStringList lines;
  lines.Add(kExportTitle);
  TClientDataSet& categories = fDM.cdsFilterCategory;
  TClientDataSet& rules = fDM.cdsExpr;
  {
    TKeepPosition keepCategory(categories);
    TKeepPosition keepRule(rules);
    for (categories.First(); !categories.Eof(); categories.Next())
      for (rules.First(); !rules.Eof(); rules.Next()) {
        std::string line = categories.FieldByName("NameCategory")->AsString();
        line += kSeparator + rules.FieldByName("Fields")->AsString();
        line += kSeparator + std::to_string(rules.FieldByName("idRule")->AsInteger());
        line += kSeparator + std::string(rules.FieldByName("CaseMatch")->AsBoolean() ? "-1" : "0");
        line += kSeparator + rules.FieldByName("Content")->AsString();
        lines.Add(line);
      }
  }
  lines.SaveToFile(fileName);
}

bool TFilter::ImportFilters(const std::string& fileName, int* skippedLines) {
  vcl::TStringList lines;
  lines.LoadFromFile(fileName);
  int skipped = 0;
  if (lines.Count() == 0 || lines[0] != kExportTitle) return false;
  TClientDataSet& categories = fDM.cdsFilterCategory;
  TClientDataSet& rules = fDM.cdsExpr;
  for (int i = 1; i < lines.Count(); ++i) {
    // 8-bit lines of older exports are taken as Windows-1252, like the other older files.
    const std::string line = vcl::IsValidUTF8(lines[i]) ? lines[i] : vcl::CP1252ToUTF8(lines[i]);
    std::vector<std::string> v;
    std::size_t start = 0;
    while (v.size() < 4) {
      std::size_t end = line.find(kSeparator, start);
      if (end == std::string::npos) break;
      v.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    v.push_back(line.substr(std::min(start, line.size())));  // Content: the rest of the line
    int idRule = vcl::StrToIntDef(v.size() > 2 ? v[2] : "", -1);
    std::string cm = v.size() > 3 ? vcl::Trim(v[3]) : "";
    bool caseMatch = cm == "-1" || vcl::SameText(cm, "True");
    bool caseOk = caseMatch || cm == "0" || vcl::SameText(cm, "False");
    if (v.size() < 5 || idRule < 0 || !caseOk || v[0].empty()) {
      ++skipped;
      continue;
    }
    try {
      if (!categories.Locate("NameCategory", {vcl::TVariant(v[0])})) {
        categories.Append();
        categories.FieldByName("NameCategory")->SetAsString(v[0]);
        categories.FieldByName("idAction")->SetAsInteger(1);
        categories.Post();
      }
      rules.Append();
      rules.FieldByName("Fields")->SetAsString(v[1]);
      rules.FieldByName("idRule")->SetAsInteger(idRule);
      rules.FieldByName("CaseMatch")->SetAsBoolean(caseMatch);
      rules.FieldByName("Content")->SetAsString(v[4]);
      rules.Post();
    } catch (const vcl::EDatabaseError&) {
      // A value too long for its field: the line is skipped, the rest imported.
      if (rules.State() != vcl::TDataSetState::dsBrowse) rules.Cancel();
      if (categories.State() != vcl::TDataSetState::dsBrowse) categories.Cancel();
      ++skipped;
    }
  }
  Changed = true;
  if (skippedLines) *skippedLines = skipped;
  return true;
}

void TFilter::FillNames(std::string_view kind, vcl::TStrings& list) {
  TClientDataSet* t = kind == "Action" ? &fDM.cdsAction : kind == "Field" ? &fDM.cdsFields : kind == "Rule" ? &fDM.cdsRules : nullptr;
  if (!t) return;
  TKeepPosition keep(*t);
  for (t->First(); !t->Eof(); t->Next()) list.Add(t->FieldByName("Name")->AsString());
}

std::string TFilter::ApplyField(std::string_view text, int fieldId) {
  LoadRules();
  return fCore.RegExprMatches(text, fCore.LookupField(fieldId, 2), fCore.LookupField(fieldId, 3));
}

std::string TFilter::LookupTable(std::string_view tableName, std::string_view keyColumn, int key, std::string_view resultColumn) {
  if (tableName != "Fields" || !vcl::SameText(keyColumn, "id")) return {};
  static const char* kColumns[] = {"id", "Name", "RegularExpr", "Modifier"};
  for (int c = 0; c < 4; ++c)
    if (vcl::SameText(resultColumn, kColumns[c])) return fCore.LookupField(key, c);
  return {};
}

}  // namespace mail

#include "mail/collector/filtering.h"

#include <cstdio>

namespace mail::collector {

using vcl::TClientDataSet;
using vcl::TFieldKind;
using vcl::TFieldType;

namespace {
constexpr int kAcceptAction = 2;
constexpr char kFromExpr[] = "^From:(.*)(\\r\\n\\s+(.*))*";
}  // namespace

TFilterDM::TFilterDM(std::string folder) : fFolder(std::move(folder)) {
  struct Table {
    TClientDataSet* t;
    void (*define)(TClientDataSet&);
    const char* file;
  } tables[] = {{&cdsFriends, DefineNameListTable, "friends.dat"},     {&cdsBlackList, DefineNameListTable, "blacklist.dat"},
                {&cdsAction, DefineActionsTable, "Action.dat"},        {&cdsFilterCategory, DefineCategoriesTable, "filters.dat"},
                {&cdsRules, DefineConditionKindsTable, "Rules.dat"},   {&cdsFields, DefineHeaderFieldsTable, "Fields.dat"},
                {&cdsExpr, DefineRulesTable, "expr.dat"}};
  vcl::TField* rule = cdsExpr.AddField("Rule", TFieldType::ftString, 200, TFieldKind::fkLookup);
  rule->LookupDataSet = &cdsRules;
  rule->KeyFields = "idRule";
  rule->LookupKeyFields = "id";
  rule->LookupResultField = "Name";
  cdsExpr.AddField("FieldStr", TFieldType::ftString, 200, TFieldKind::fkCalculated);
  cdsExpr.SetIndexName("idFilter");
  for (const auto& [t, define, file] : tables) {
    define(*t);
    t->FileName = fFolder + file;
    t->ReadOnlyFile = true;
    bool loaded = OpenDataSetFile(*t);
    if (loaded) continue;
    if (t == &cdsAction) AppendBuiltinActions(*t);
    if (t == &cdsRules) AppendBuiltinConditionKinds(*t, TFilterRevision::Collector);
    if (t == &cdsFields) AppendBuiltinHeaderFields(*t, TFilterRevision::Collector);
  }
}

bool TFilterDM::OpenDataSetFile(TClientDataSet& table) { return LoadTableFile(table, true, TDataFileRepair::Keep); }

TFilter::TFilter(std::string folder) : fDM(std::move(folder)) {
  ExprAge = vcl::FileAge(fDM.Folder() + "expr.dat");
  fExprStamp = FileStampOf(fDM.Folder() + "expr.dat");
  fCore.Kinds.clear();
  for (fDM.cdsRules.First(); !fDM.cdsRules.Eof(); fDM.cdsRules.Next()) fCore.Kinds.push_back(KindFromRow(fDM.cdsRules));
  for (fDM.cdsFields.First(); !fDM.cdsFields.Eof(); fDM.cdsFields.Next()) fCore.FieldTable.push_back(FieldFromRow(fDM.cdsFields));
}

void TFilter::ReloadIfChanged() {
  if (!fDM.cdsFilterCategory.Active() || !fDM.cdsExpr.Active()) return;
  TFileStamp stamp = FileStampOf(fDM.Folder() + "expr.dat");
  bool fileChanged = !(stamp == fExprStamp);  // changes whenever the 2-second age does
  if (!fileChanged && !fCore.Rules.empty() && !Changed) return;
  if (fileChanged) {
    ExprAge = vcl::FileAge(fDM.Folder() + "expr.dat");
    fExprStamp = stamp;
    // The client wrote its rules (and, before them, any new category): read both again.
    fDM.OpenDataSetFile(fDM.cdsFilterCategory);
    fDM.OpenDataSetFile(fDM.cdsExpr);
  }
  fCore.Rules.clear();
  for (fDM.cdsExpr.First(); !fDM.cdsExpr.Eof(); fDM.cdsExpr.Next()) {
    TFilterRule r = RuleFromRow(fDM.cdsExpr);
    r.FieldStr.clear();
    fCore.Rules.push_back(std::move(r));
  }
  fCore.TablesChanged();
  Changed = false;
}

int TFilter::Match(std::string_view headerText) {
  MatchedCategory = -1;
  MatchedRule = -1;
  MatchDescription.clear();
  MatchAction = -1;
  ReloadIfChanged();
  TFilterCore::THit hit = fCore.FirstHit(headerText);
  if (hit.ruleIndex < 0) return MatchAction;
  const TFilterRule& rule = fCore.Rules[static_cast<size_t>(hit.ruleIndex)];
  MatchedCategory = rule.idFilter;
  MatchedRule = rule.id;
  MatchDescription = hit.description;
  TClientDataSet& categories = fDM.cdsFilterCategory;
  if (categories.Locate("id", {vcl::TVariant(std::int64_t{rule.idFilter})})) {
    MatchAction = static_cast<int>(categories.FieldByName("idAction")->AsInteger());
    // Counted in memory only: the client's files are not the collector's to write.
    categories.Edit();
    categories.FieldByName("Hits")->SetAsInteger(categories.FieldByName("Hits")->AsInteger() + 1);
    categories.Post();
  }
  if (fDM.cdsExpr.Locate("id", {vcl::TVariant(std::int64_t{rule.id})})) {
    fDM.cdsExpr.Edit();
    fDM.cdsExpr.FieldByName("Hits")->SetAsInteger(fDM.cdsExpr.FieldByName("Hits")->AsInteger() + 1);
    fDM.cdsExpr.Post();
  }
  return MatchAction;
}

std::string TFilter::FromText(std::string_view headerText) { return fCore.RegExprMatches(headerText, kFromExpr, "mgi-r-s"); }

bool TFilter::IsBlackListed(std::string_view headerText) {
  std::string from = vcl::Trim(FromText(headerText));
  BlackListed = false;
  TClientDataSet& list = fDM.cdsBlackList;
  for (list.First(); !list.Eof() && !BlackListed; list.Next()) {
    std::string name = vcl::Trim(list.FieldByName("name")->AsString());
    BlackListed = !name.empty() && from.find(name) != std::string::npos;
  }
  return BlackListed;
}

bool TFilter::IsFriend(std::string_view headerText) {
  std::string address = fCore.RegExprMatches(FromText(headerText), kEmailAddressExpression, "mgi-r-s");
  Friend = false;
  TClientDataSet& list = fDM.cdsFriends;
  for (list.First(); !list.Eof() && !Friend; list.Next()) {
    std::string name = list.FieldByName("name")->AsString();
    Friend = !address.empty() && vcl::SameText(name, address);
  }
  return Friend;
}

bool TFilter::AcceptMessage(std::string_view headerText, std::int64_t size, std::int64_t maxBytes) {
  if (maxBytes > 0 && maxBytes < size) return false;
  if (IsFriend(headerText)) return true;
  if (IsBlackListed(headerText)) return false;
  ReloadIfChanged();
  // A category whose action is "accept" keeps what it catches.
  int action = Match(headerText);
  return action <= 0 || action == kAcceptAction;
}

}  // namespace mail::collector

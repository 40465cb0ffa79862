#include "mail/common/clienttables.h"

#include <cstdio>

namespace mail {

using vcl::TClientDataSet;
using vcl::TFieldDef;
using vcl::TFieldType;

namespace {

TFieldDef F(const char* name, TFieldType type, int size = 0, bool required = false, const char* def = "") {
  return TFieldDef{name, type, size, required, def};
}

}  // namespace

void DefineIdentitiesTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc),
                 F("username", TFieldType::ftString, 100),
                 F("password", TFieldType::ftString, SealedFieldSize(kIdentityPasswordChars)),
                 F("default", TFieldType::ftBoolean),
                 F("mailclient", TFieldType::ftString, 200),
                 F("startmailclient", TFieldType::ftBoolean),
                 F("AutoLogin", TFieldType::ftBoolean)};
  t.IndexDefs = {{"id", "id", vcl::ixPrimary | vcl::ixUnique}, {"default", "default", 0}, {"autologin", "AutoLogin", 0}};
}

void DefineAccountsTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc),
                 F("identity", TFieldType::ftInteger),
                 F("description", TFieldType::ftString, 100, true),
                 F("host", TFieldType::ftString, 50),
                 F("port", TFieldType::ftWord, 0, true, "110"),
                 F("proto", TFieldType::ftString, 4, true),
                 F("login", TFieldType::ftString, 50, true),
                 F("password", TFieldType::ftString, SealedFieldSize(kAccountPasswordChars)),
                 F("authtype", TFieldType::ftString, 5, true),
                 F("storepasword", TFieldType::ftBoolean),
                 F("smtp_host", TFieldType::ftString, 50),
                 F("smtp_host_port", TFieldType::ftWord, 0, false, "25"),
                 F("email", TFieldType::ftString, 100, true),
                 F("SMTPUsername", TFieldType::ftString, 100),
                 F("SMTPPassword", TFieldType::ftString, SealedFieldSize(kSmtpPasswordChars)),
                 F("SMTPAuth", TFieldType::ftBoolean)};
  t.IndexDefs = {{"ID", "ID", vcl::ixPrimary | vcl::ixUnique}, {"identity", "identity", 0}};
}

void DefineNameListTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc), F("name", TFieldType::ftString, 50)};
  t.IndexDefs = {};
}

void DefineCategoriesTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc), F("NameCategory", TFieldType::ftString, 100),
                 F("idAction", TFieldType::ftInteger), F("Hits", TFieldType::ftInteger, 0, false, "0")};
  t.IndexDefs = {{"id", "id", vcl::ixPrimary | vcl::ixUnique}};
}

void DefineRulesTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc),         F("idFilter", TFieldType::ftInteger),
                 F("Fields", TFieldType::ftString, 300), F("idRule", TFieldType::ftInteger),
                 F("CaseMatch", TFieldType::ftBoolean),  F("Content", TFieldType::ftString, 200),
                 F("Hits", TFieldType::ftInteger, 0, false, "0")};
  t.IndexDefs = {{"idFilter", "idFilter", 0}};
}

void DefineActionsTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc), F("Name", TFieldType::ftString, 100)};
  t.IndexDefs = {{"id", "id", vcl::ixPrimary | vcl::ixUnique}};
}

void DefineConditionKindsTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc),          F("Name", TFieldType::ftString, 200),
                 F("RegularExpr", TFieldType::ftString, 200), F("Result", TFieldType::ftBoolean),
                 F("FieldEnable", TFieldType::ftBoolean),  F("Modifier", TFieldType::ftString, 20)};
  t.IndexDefs = {{"id", "id", vcl::ixPrimary | vcl::ixUnique}};
}

void DefineHeaderFieldsTable(TClientDataSet& t) {
  t.FieldDefs = {F("id", TFieldType::ftAutoInc), F("Name", TFieldType::ftString, 200),
                 F("RegularExpr", TFieldType::ftString, 200), F("Modifier", TFieldType::ftString, 20)};
  t.IndexDefs = {{"id", "id", vcl::ixPrimary | vcl::ixUnique}};
}

const std::vector<std::string>& BuiltinActions() {
  static const std::vector<std::string> kActions = {"kill", "accept", "kill after error message",
                                                    "kill and send header of the message"};
  return kActions;
}

std::vector<TConditionKindRow> BuiltinConditionKinds(TFilterRevision revision) {
  // The capital letters of the uppercase test: Latin and Cyrillic А..Я.
  std::vector<TConditionKindRow> kinds = {
      {"Contains", "$&", true, true, "mgi-r-s"},
      {"Contains word", "(^|\\W)$&($|\\W)", true, true, "mg-i-r-s"},
      {"Does not contain", "$&", false, true, "mg-i-r-s"},
      {"Equals", "^(.)*:(\\s)*$&(\\s)*\\Z", true, true, "mg-i-r-s"},
      {"Start with", "\\W$&", true, true, "mg-i-r-s"},
      {"Does not start with", "\\W$&", false, true, "mg-i-r-s"},
      {"End with", "$&(\\W|$|\\s)", true, true, "mg-i-r-s"},
      {"Does not end with", "$&(\\W|$|\\s)", false, true, "mg-i-r-s"},
      {"Is blank", "", false, true, "mg-i-r-s"},
      {"Is missing", "", true, false, "mg-i-r-s"},
      {"Is uppercase", "^(.)*:([A-Z\\d\\s\u0410-\u042F])+\\Z", true, true, "mg-ir-s"},
  };
  if (revision == TFilterRevision::Collector) kinds[1].RegularExpr = "\\W$&\\W";
  return kinds;
}

std::vector<THeaderFieldRow> BuiltinHeaderFields(TFilterRevision revision) {
  const char* m = "mgi-r-s";
  std::vector<THeaderFieldRow> fields = {
      {"From", "^From:(.*)(\\r\\n\\s+(.*))*", m},
      {"To", "^To: (.*)(\\r\\n\\s+(.*))*", m},
      {"Subject", "^Subject:(.*)(\\r\\n\\s+(.*))*", m},
      {"Received", "^Received: (.*)(\\r\\n\\s+(.*))*", m},
      {"Cc", "^Cc: (.*)(\\r\\n\\s+(.*))*", m},
      {"Attachment filename", "", ""},
      {"Comments", "^Comment:(.*)(\\r\\n\\s+(.*))*", m},
      {"Errors-To", "^Errors-To:(.*)(\\r\\n\\s+(.*))*", m},
      {"Message-Id", "^Message-ID:(.*)(\\r\\n\\s+(.*))*", m},
      {"Reply-To", "^Reply-To:(.*)(\\r\\n\\s+(.*))*", m},
      {"Return-Path", "^Return-Path:(.*)(\\r\\n\\s+(.*))*", m},
      {"Sender", "^Sender:(.*)(\\r\\n\\s+(.*))*", m},
      {"X-Complain-To", "^X-Complain-To: (.*)(\\r\\n\\s+(.*))*", m},
      {"X-Sieve", "^ X-Sieve:(.*)(\\r\\n\\s+(.*))*", m},
  };
  if (revision == TFilterRevision::Collector) fields.erase(fields.begin() + 5);
  return fields;
}

void AppendBuiltinActions(TClientDataSet& t) {
  for (const auto& name : BuiltinActions()) {
    t.Append();
    t.FieldByName("Name")->SetAsString(name);
    t.Post();
  }
}

void AppendBuiltinConditionKinds(TClientDataSet& t, TFilterRevision revision) {
  for (const auto& k : BuiltinConditionKinds(revision)) {
    t.Append();
    t.FieldByName("Name")->SetAsString(k.Name);
    t.FieldByName("RegularExpr")->SetAsString(k.RegularExpr);
    t.FieldByName("Result")->SetAsBoolean(k.Result);
    t.FieldByName("FieldEnable")->SetAsBoolean(k.FieldEnable);
    t.FieldByName("Modifier")->SetAsString(k.Modifier);
    t.Post();
  }
}

void AppendBuiltinHeaderFields(TClientDataSet& t, TFilterRevision revision) {
  for (const auto& f : BuiltinHeaderFields(revision)) {
    t.Append();
    t.FieldByName("Name")->SetAsString(f.Name);
    t.FieldByName("RegularExpr")->SetAsString(f.RegularExpr);
    t.FieldByName("Modifier")->SetAsString(f.Modifier);
    t.Post();
  }
}

TFilterRule RuleFromRow(const vcl::TDataSet& t) {
  TFilterRule r;
  r.id = static_cast<int>(t.FieldByName("id")->AsInteger());
  r.idFilter = static_cast<int>(t.FieldByName("idFilter")->AsInteger());
  r.Fields = t.FieldByName("Fields")->AsString();
  if (vcl::TField* f = t.FindField("FieldStr")) r.FieldStr = f->AsString();
  r.idRule = static_cast<int>(t.FieldByName("idRule")->AsInteger());
  if (vcl::TField* f = t.FindField("Rule")) r.Rule = f->AsString();
  r.CaseMatch = t.FieldByName("CaseMatch")->AsBoolean();
  r.Content = t.FieldByName("Content")->AsString();
  r.Hits = static_cast<int>(t.FieldByName("Hits")->AsInteger());
  return r;
}

TFilterField FieldFromRow(const vcl::TDataSet& t) {
  return {static_cast<int>(t.FieldByName("id")->AsInteger()), t.FieldByName("Name")->AsString(),
          t.FieldByName("RegularExpr")->AsString(), t.FieldByName("Modifier")->AsString()};
}

TConditionKind KindFromRow(const vcl::TDataSet& t) {
  return {static_cast<int>(t.FieldByName("id")->AsInteger()), t.FieldByName("Name")->AsString(),
          t.FieldByName("RegularExpr")->AsString(), t.FieldByName("Result")->AsBoolean(),
          t.FieldByName("FieldEnable")->AsBoolean(), t.FieldByName("Modifier")->AsString()};
}

std::string SetAsideName(const std::string& fileName) {
  std::string name = fileName + ".bak";
  for (int n = 1; vcl::FileExists(name) && n < 1000; ++n) name = fileName + ".bak." + std::to_string(n);
  return name;
}

bool CheckDataFile(TClientDataSet& table, TDataFileRepair repair) {
  const std::string& fileName = table.FileName;
  if (!vcl::FileExists(fileName)) return false;
  bool accepted = false;
  std::string bytes;
  if (vcl::ReadFileBytes(fileName, bytes)) {
    try {
      vcl::TDataPacket p = vcl::DecodeDataPacket(bytes);
      accepted = p.Fields.size() == table.FieldDefs.size();
      for (std::size_t i = 0; accepted && i < p.Fields.size(); ++i) accepted = p.Fields[i].Name == table.FieldDefs[i].Name;
    } catch (const vcl::EDatabaseError&) {
      accepted = false;
    }
  }
  if (accepted || repair == TDataFileRepair::Keep) return accepted;
  // Set the file aside (never deleted), then write an empty table of the right layout.
  std::string aside = SetAsideName(fileName);
  if (!vcl::RenameFile(fileName, aside))
    throw vcl::EFCreateError("Cannot set \"" + fileName + "\" aside as \"" + aside + "\": " + vcl::LastErrorText());
  std::string keep = table.FileName;
  table.FileName.clear();
  table.Close();
  table.CreateDataSet();
  table.FileName = keep;
  table.SaveToFile(keep);
  return false;
}

bool LoadTableFile(TClientDataSet& table, bool checked, TDataFileRepair repair) {
  bool candidate = checked ? CheckDataFile(table, repair) : vcl::FileExists(table.FileName);
  if (candidate) {
    try {
      table.LoadFromFile(table.FileName);
      return true;
    } catch (const vcl::Exception& e) {
      if (repair == TDataFileRepair::SetAside) {
        std::string aside = SetAsideName(table.FileName);
        vcl::RenameFile(table.FileName, aside);
        std::fprintf(stderr, "%s: %s; kept as %s\n", table.FileName.c_str(), e.what(), aside.c_str());
      } else {
        std::fprintf(stderr, "%s: %s; not used\n", table.FileName.c_str(), e.what());
      }
    }
  }
  // An empty table here must never replace the file it could not read.
  std::string keep = table.FileName;
  table.FileName.clear();
  table.Close();
  table.CreateDataSet();
  table.FileName = keep;
  return false;
}

}  // namespace mail

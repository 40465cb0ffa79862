// The client's table files as both mail programs read them: the field layouts (the order is the
// order stored and checked), the built-in rows of the filter's reference tables, and the check
// that sets aside a file whose layout is not the table's.
#pragma once

#include <string>
#include <vector>

#include "mail/common/filtercore.h"
#include "platform/vcl/dbclient.h"

namespace mail {

// Sealed passwords are longer than the text typed: the fields hold the sealed form (bytes) of the
// longest password allowed (19, 49 and 99 characters of up to four UTF-8 bytes each).
constexpr int kIdentityPasswordChars = 19;
constexpr int kAccountPasswordChars = 49;
constexpr int kSmtpPasswordChars = 99;
constexpr int kSealedOverhead = 1 + 12 + 16;
constexpr int SealedFieldSize(int chars) { return chars * 4 + kSealedOverhead; }

void DefineIdentitiesTable(vcl::TClientDataSet& t);   // identities.dat
void DefineAccountsTable(vcl::TClientDataSet& t);     // accounts.dat
void DefineNameListTable(vcl::TClientDataSet& t);     // friends.dat, blacklist.dat
void DefineCategoriesTable(vcl::TClientDataSet& t);   // filters.dat
void DefineRulesTable(vcl::TClientDataSet& t);        // expr.dat
void DefineActionsTable(vcl::TClientDataSet& t);      // Action.dat
void DefineConditionKindsTable(vcl::TClientDataSet& t);  // Rules.dat
void DefineHeaderFieldsTable(vcl::TClientDataSet& t);    // Fields.dat

// The two programs carry slightly different built-in rows.
enum class TFilterRevision { Client, Collector };

struct TConditionKindRow {
  std::string Name, RegularExpr;
  bool Result, FieldEnable;
  std::string Modifier;
};
struct THeaderFieldRow {
  std::string Name, RegularExpr, Modifier;
};
const std::vector<std::string>& BuiltinActions();
std::vector<TConditionKindRow> BuiltinConditionKinds(TFilterRevision revision);
std::vector<THeaderFieldRow> BuiltinHeaderFields(TFilterRevision revision);
void AppendBuiltinActions(vcl::TClientDataSet& t);
void AppendBuiltinConditionKinds(vcl::TClientDataSet& t, TFilterRevision revision);
void AppendBuiltinHeaderFields(vcl::TClientDataSet& t, TFilterRevision revision);

// The current row of a rules, header-fields or condition-kinds table as the engines copy it.
TFilterRule RuleFromRow(const vcl::TDataSet& rules);
TFilterField FieldFromRow(const vcl::TDataSet& fields);
TConditionKind KindFromRow(const vcl::TDataSet& kinds);

enum class TDataFileRepair {
  SetAside,  // an unusable file becomes "<name>.bak" and an empty file of the table's layout replaces it
  Keep,      // nothing is written (a program that only reads the client's files)
};

// True when the table's file exists and its field names equal the table's FieldDefs by position
// (the caller then loads it). A missing file: false, nothing created. An unreadable or other file:
// false, and with SetAside the file is kept as "<name>.bak" (or "<name>.bak.N" when that exists,
// so no earlier copy is lost) and the table is opened empty and written.
bool CheckDataFile(vcl::TClientDataSet& table, TDataFileRepair repair);

// Loads the table's file (with `checked`, only when CheckDataFile accepts it). A file that does
// not load is set aside with SetAside and left alone with Keep. Afterwards the table is open, empty
// when nothing was loaded; returns whether the file was loaded.
bool LoadTableFile(vcl::TClientDataSet& table, bool checked, TDataFileRepair repair);

// Where an unusable file was set aside last (empty when none), for messages.
std::string SetAsideName(const std::string& fileName);

}  // namespace mail

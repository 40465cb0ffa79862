// Writes the client's filter, friends and black-list files for the collector's tests.
#pragma once

#include <string>
#include <vector>

#include "mail/common/clienttables.h"
#include "platform/vcl/dbclient.h"
#include "testing/tempdir.h"

namespace mailtest {

using vcl::TClientDataSet;
using kvtest::TempDir;

// Writes the client's files the way the client does.
class ClientFiles {
 public:
  explicit ClientFiles(const TempDir& dir) : fDir(dir) {}
  void Names(const char* file, const std::vector<std::string>& names) {
    TClientDataSet t(nullptr);
    mail::DefineNameListTable(t);
    t.CreateDataSet();
    for (const auto& n : names) {
      t.Append();
      t.FieldByName("name")->SetAsString(n);
      t.Post();
    }
    t.SaveToFile(fDir.File(file));
  }
  struct Rule {
    int category;
    const char* fields;
    int kind;
    const char* content;
    bool caseMatch;
  };
  void Filter(const std::vector<int>& categoryActions, const std::vector<Rule>& rules) {
    TClientDataSet c(nullptr);
    mail::DefineCategoriesTable(c);
    c.CreateDataSet();
    for (int a : categoryActions) {
      c.Append();
      c.FieldByName("NameCategory")->SetAsString("c");
      c.FieldByName("idAction")->SetAsInteger(a);
      c.Post();
    }
    c.SaveToFile(fDir.File("filters.dat"));
    TClientDataSet r(nullptr);
    mail::DefineRulesTable(r);
    r.CreateDataSet();
    for (const auto& x : rules) {
      r.Append();
      r.FieldByName("idFilter")->SetAsInteger(x.category);
      r.FieldByName("Fields")->SetAsString(x.fields);
      r.FieldByName("idRule")->SetAsInteger(x.kind);
      r.FieldByName("CaseMatch")->SetAsBoolean(x.caseMatch);
      r.FieldByName("Content")->SetAsString(x.content);
      r.Post();
    }
    r.SaveToFile(fDir.File("expr.dat"));
  }

 private:
  const TempDir& fDir;
};

}  // namespace mailtest

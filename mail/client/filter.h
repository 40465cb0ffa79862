// The client's filter: the five filter tables (TFilterDM) and the engine that classifies headers
// and attachments against them (TFilter).
//
// TFilterDM loads the tables from its folder, fills the reference tables with built-in rows when
// their files are missing or unusable, writes categories and rules after every change, and every
// changed table when it is destroyed. Hit counts are kept in memory during a receive run and
// written once at its end (and at the end of the program). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/common/filtercore.h"
#include "platform/vcl/filewatch.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/dbclient.h"

namespace vcl {
class TAction;
class TActionList;
class TDataModule;
class TOpenDialog;
class TSaveDialog;
}  // namespace vcl

namespace mail {

class TTranslator;
class TFilter;

class TFilterDM {
 public:
  // folder: where the table files lie, with a final '/'.
  explicit TFilterDM(std::string folder);
  ~TFilterDM();

  vcl::TClientDataSet cdsAction{nullptr};
  vcl::TClientDataSet cdsRules{nullptr};
  vcl::TClientDataSet cdsFields{nullptr};
  vcl::TClientDataSet cdsFilterCategory{nullptr};
  vcl::TDataSource dsFilterCategory{nullptr};
  vcl::TClientDataSet cdsExpr{nullptr};
  vcl::TDataSource dsExpr{nullptr};

  TFilter& Filter() { return *fFilter; }
  const std::string& Folder() const { return fFolder; }

  // Renames the built-in rows of Rules.dat, Fields.dat and Action.dat to the language's texts.
  void TranslatorLanguageChanged(const TTranslator& translator);

  // Between these two, raised hit counts are gathered; EndRun adds them to the tables and writes
  // them once.
  void BeginRun() { fInRun = true; }
  void EndRun();
  // Raises the Hits of a category and of one of its rules by one (in the tables at once outside a
  // run; written at the run's end or the program's).
  void RaiseHits(int categoryId, int ruleId);

  // ---- editing (filterframe.cpp): the actions and the dialogs they show ----
  vcl::TActionList* ActionList = nullptr;
  vcl::TAction* AddCategory = nullptr;
  vcl::TAction* EditCategory = nullptr;
  vcl::TAction* DeleteCategory = nullptr;
  vcl::TAction* FindCategory = nullptr;
  vcl::TAction* AddExpr = nullptr;
  vcl::TAction* EditExpr = nullptr;
  vcl::TAction* DeleteExpr = nullptr;
  vcl::TAction* FindRule = nullptr;
  vcl::TAction* FilterImport = nullptr;
  vcl::TAction* FilterExport = nullptr;
  vcl::TOpenDialog* OpenDialog = nullptr;
  vcl::TSaveDialog* SaveDialog = nullptr;
  // The client's idle flag (false while a receive run is under way); null: always idle.
  std::function<bool()> IsIdle;
  // Texts by translation key and English default; null: the defaults.
  std::function<std::string(std::string_view key, std::string_view def)> Translate;

  void AddCategoryExecute();
  void EditCategoryExecute();
  void DeleteCategoryExecute();
  void FindCategoryExecute();
  void AddExprExecute();
  void EditExprExecute();
  void DeleteExprExecute();
  void FilterImportExecute();
  void FilterExportExecute();
  // The enabled states of the actions, after every change of the current category or rule.
  void dsFilterCategoryDataChange();
  void dsExprDataChange();

 private:
  void CreateEditing();
  std::unique_ptr<vcl::TDataModule> fEditing;
  void SaveAfterChange(vcl::TClientDataSet& table);
  void ApplyHits();
  void WriteHits();
  std::map<int, int> fPendingCategoryHits, fPendingRuleHits;
  std::string fFolder;
  std::unique_ptr<TFilter> fFilter;
  bool fInRun = false;
  bool fHitsPending = false;
  bool fRaising = false;
};

class TFilter {
 public:
  explicit TFilter(TFilterDM& dm);

  int MatchedCategory = -1;
  int MatchedRule = -1;
  std::string MatchDescription;
  int MatchAction = -1;
  bool Changed = false;
  std::int32_t ExprAge = 0;
  std::int32_t FieldsAge = 0;

  // Classifies one header (CR LF line breaks); returns MatchAction (-1 when nothing caught it).
  int Match(std::string_view headerText);
  // Matches the attachment file names of a whole message against the attachment masks.
  bool MatchAttachments(std::string_view messageText);
  void LoadRules();

  // Writes all categories and rules to a text file; EFCreateError when it cannot be written.
  void ExportFilters(const std::string& fileName);
  // Adds the file's categories and rules; false when the file is not a filter export (nothing
  // added). Lines that are not five values with a numeric condition kind are skipped and counted.
  bool ImportFilters(const std::string& fileName, int* skippedLines = nullptr);

  // kind: "Action", "Field" or "Rule".
  void FillNames(std::string_view kind, vcl::TStrings& list);
  std::string ApplyField(std::string_view text, int fieldId);
  std::string ExtractEmail(std::string_view text) { return fCore.ExtractEmail(text); }
  std::string RegExprMatches(std::string_view text, std::string_view expression, std::string_view modifiers) {
    return fCore.RegExprMatches(text, expression, modifiers);
  }
  // tableName "Fields"; columns "id", "Name", "RegularExpr", "Modifier".
  std::string LookupTable(std::string_view tableName, std::string_view keyColumn, int key, std::string_view resultColumn);

  TFilterCore& Core() { return fCore; }
  const std::vector<TFilterRule>& AttachmentRules() const { return fAttachmentRules; }

 private:
  int CategoryAction(int categoryId);
  TFilterDM& fDM;
  TFilterCore fCore{TBlankRule::NameOnlyIsEmpty};
  std::vector<TFilterRule> fAttachmentRules;
  TFileStamp fExprStamp, fFieldsStamp;
  // The two tables' paths in the folder they were made for: each match looks at the files.
  std::string fPathsFolder, fExprPath, fFieldsPath;
  vcl::TFileWatch fTableWatch;
};

}  // namespace mail

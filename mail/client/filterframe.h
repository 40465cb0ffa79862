// Editing the spam filter: the filter page of the main window, the category, rule and find
// dialogs that the filter tables' actions show, and the dialog that turns a received header into
// rules. Every change is saved at once and marks the engine's tables as changed. Main thread only.
#pragma once

#include <string>

#include "mail/client/checkedcombo.h"
#include "mail/client/filter.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

class TDM;

// Ties the filter tables to the client's data module: a receive run disables their actions
// (EnableActions), their states hold still while it runs, and its end runs their data-change
// handlers (after any handler already set there).
void BindFilterEditing(TDM& dm, TFilterDM& filter);

// "Add category": an action and a name.
class TAddCategory : public vcl::TForm {
 public:
  explicit TAddCategory(vcl::TComponent* owner);
  // "&Ok" is enabled exactly when an action is chosen and the trimmed name is not empty.
  void CategoryNameChange();
  void btnCancelClick();

  vcl::TLabel* lblAction = nullptr;
  vcl::TComboBox* cbAction = nullptr;
  vcl::TLabel* lblName = nullptr;
  vcl::TEdit* CategoryName = nullptr;
  vcl::TButton* btnOk = nullptr;
  vcl::TButton* btnCancel = nullptr;
};

// "Add/Change rule": header fields, a condition kind, the content and its letter case.
class TChangeRuleForm : public vcl::TForm {
 public:
  explicit TChangeRuleForm(vcl::TComponent* owner);
  // The enabling of the dialog after every change (see the positions below).
  void FieldComboClick();
  // List positions: the kinds without content, and the attachment field.
  static constexpr int kFirstNoContentRule = 8, kLastNoContentRule = 10, kAttachmentField = 5;
  bool NoContentRule() const;

  vcl::TLabel* lblFields = nullptr;
  TCheckedComboBox* FieldCombo = nullptr;
  vcl::TLabel* lblRules = nullptr;
  vcl::TComboBox* RuleCombo = nullptr;
  vcl::TLabel* lblContent = nullptr;
  vcl::TEdit* ContentEdit = nullptr;
  vcl::TCheckBox* CaseMatch = nullptr;
  vcl::TButton* btnOk = nullptr;
  vcl::TButton* btnCancel = nullptr;
  // Ends the dialog with mrAll: the edited rule is added as a new one.
  vcl::TButton* btnAddAsNew = nullptr;

 private:
  bool fBusy = false;
};

// "Find filter by name category".
class TFindCategoryForm : public vcl::TForm {
 public:
  explicit TFindCategoryForm(vcl::TComponent* owner);
  void NameCategoryChange();
  void btnCancelClick();

  vcl::TLabel* lblName = nullptr;
  vcl::TEdit* NameCategory = nullptr;
  vcl::TButton* btnFind = nullptr;
  vcl::TButton* btnCancel = nullptr;
};

// "Add to filter": rules for the categories from the From, Subject, To and Cc of a header.
class TAddToFilterForm : public vcl::TForm {
 public:
  TAddToFilterForm(vcl::TComponent* owner, TFilterDM& dm);
  // The message's header (CR LF line breaks); read when the dialog is shown.
  std::string HeaderText;
  void FormShow();
  // "&Add to filter" follows every change in the dialog.
  void FromCheckClick();
  void btnAddToFilterClick();
  void btnCancelClick();

  vcl::TCheckBox* FromCheck = nullptr;
  vcl::TEdit* FromEdit = nullptr;
  vcl::TLabel* lblTo = nullptr;
  TCheckedComboBox* ToCombo = nullptr;
  vcl::TCheckBox* SubjectCheck = nullptr;
  vcl::TEdit* SubjectEdit = nullptr;
  vcl::TLabel* lblCc = nullptr;
  TCheckedComboBox* CcCombo = nullptr;
  vcl::TLabel* lblCategory = nullptr;
  vcl::TComboBox* CategoryCombo = nullptr;
  vcl::TLabel* lblHint = nullptr;
  vcl::TButton* btnAddToFilter = nullptr;
  vcl::TButton* btnCancel = nullptr;
  vcl::TButton* btnMore = nullptr;

 private:
  TFilterDM& fDM;
};

// The filter page: categories above, the rules of the current category below.
class TFilterFrame : public vcl::TFrame {
 public:
  TFilterFrame(vcl::TComponent* owner, TFilterDM& dm);

  void FilterGridDblClick();
  void RuleGridDblClick();
  // Enter edits, Insert adds, Delete deletes in the grid's table.
  void FilterGridKeyUp(WORD& key);
  void RuleGridKeyUp(WORD& key);
  // The CaseMatch cell of a rule that has a value shows a check box instead of text.
  void RuleGridDrawDataCell(HDC dc, const RECT& rect, vcl::TField* field, unsigned state);

  vcl::TPanel* CategoryPanel = nullptr;
  vcl::TPanel* CategoryButtons = nullptr;
  vcl::TButton* btnEditCategory = nullptr;
  vcl::TButton* btnDeleteCategory = nullptr;
  vcl::TButton* btnAddCategory = nullptr;
  vcl::TButton* btnFindCategory = nullptr;
  vcl::TDBGrid* FilterGrid = nullptr;
  vcl::TSplitter* Splitter = nullptr;
  vcl::TPanel* RulePanel = nullptr;
  vcl::TPanel* RuleButtons = nullptr;
  vcl::TButton* btnAddRule = nullptr;
  vcl::TButton* btnEditRule = nullptr;
  vcl::TButton* btnDeleteRule = nullptr;
  vcl::TButton* btnFindRule = nullptr;
  vcl::TDBGrid* RuleGrid = nullptr;
  vcl::TPopupMenu* CategoryMenu = nullptr;
  vcl::TPopupMenu* RuleMenu = nullptr;

 private:
  TFilterDM& fDM;
};

}  // namespace mail

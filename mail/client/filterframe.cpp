#include "mail/client/filterframe.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "mail/client/datamodule.h"
#include "mail/client/formparts.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdiapi.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/dialogs.h"

namespace mail {

using namespace vcl;

namespace {

constexpr int kContains = 1;

TComboBox* DropDownList(TComponent* form, TWinControl* parent, const char* name, int x, int y, int w) {
  auto* c = Place<TComboBox>(form, parent, name, x, y, w, 24);
  c->Style_ = TComboBoxStyle::csDropDownList;
  return c;
}

std::string ComboText(TComboBox* c) {
  int i = c->ItemIndex();
  return i >= 0 && i < c->Items().Count() ? c->Items()[i] : std::string();
}

// The id of the reference row whose Name is `name`, -1 when none.
int IdByName(TClientDataSet& table, const std::string& name) {
  TVariant v = table.Lookup("Name", {TVariant(name)}, "id");
  return std::holds_alternative<std::int64_t>(v) ? static_cast<int>(std::get<std::int64_t>(v)) : -1;
}

std::string NameById(TClientDataSet& table, int id) {
  TVariant v = table.Lookup("id", {TVariant(std::int64_t{id})}, "Name");
  return std::holds_alternative<std::monostate>(v) ? std::string() : VariantToString(v, TFieldType::ftString);
}

int FieldSize(TDataSet& t, const char* name) { return t.FieldByName(name)->Size(); }

}  // namespace

// ---- TAddCategory ---------------------------------------------------------------------------

TAddCategory::TAddCategory(TComponent* owner) : TForm(owner) {
  DialogFrame(this, "AddCategory", "Add category", 320, 150);
  lblAction = Place<TLabel>(this, this, "lblAction", 10, 14, 100, 16, "Action");
  cbAction = DropDownList(this, this, "cbAction", 115, 10, 190);
  lblName = Place<TLabel>(this, this, "lblName", 10, 48, 100, 16, "Category name");
  CategoryName = Place<TEdit>(this, this, "CategoryName", 115, 44, 190, 22);
  CategoryName->MaxLength = 100;
  btnOk = Place<TButton>(this, this, "btnOk", 70, 85, 80, 25, "&Ok");
  btnOk->Default = true;
  btnOk->ModalResult = mrOk;
  btnOk->SetEnabled(false);
  btnCancel = Place<TButton>(this, this, "btnCancel", 160, 85, 80, 25, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->OnClick = [this](TObject*) { btnCancelClick(); };
  CategoryName->OnChange = [this](TObject*) { CategoryNameChange(); };
  cbAction->OnChange = [this](TObject*) { CategoryNameChange(); };
  OnShow = [this](TObject*) { CategoryNameChange(); };
  AddTranslator(this);
}

void TAddCategory::CategoryNameChange() {
  btnOk->SetEnabled(cbAction->ItemIndex() >= 0 && !Trim(CategoryName->Text()).empty());
}

void TAddCategory::btnCancelClick() { ModalResult = mrCancel; }

// ---- TChangeRuleForm ------------------------------------------------------------------------

TChangeRuleForm::TChangeRuleForm(TComponent* owner) : TForm(owner) {
  DialogFrame(this, "ChangeRuleForm", "Add/Change rule", 360, 210);
  lblFields = Place<TLabel>(this, this, "lblFields", 10, 14, 80, 16, "Fields");
  FieldCombo = Place<TCheckedComboBox>(this, this, "FieldCombo", 95, 10, 250, 21);
  lblRules = Place<TLabel>(this, this, "lblRules", 10, 46, 80, 16, "Rules");
  RuleCombo = DropDownList(this, this, "RuleCombo", 95, 42, 250);
  lblContent = Place<TLabel>(this, this, "lblContent", 10, 80, 80, 16, "Content");
  ContentEdit = Place<TEdit>(this, this, "ContentEdit", 95, 76, 250, 22);
  ContentEdit->MaxLength = 200;
  CaseMatch = Place<TCheckBox>(this, this, "CaseMatch", 95, 106, 200, 20, "Case match");
  btnOk = Place<TButton>(this, this, "btnOk", 20, 140, 95, 25, "&Ok");
  btnOk->Default = true;
  btnOk->ModalResult = mrOk;
  btnCancel = Place<TButton>(this, this, "btnCancel", 125, 140, 95, 25, "&Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  btnAddAsNew = Place<TButton>(this, this, "btnAddAsNew", 230, 140, 110, 25, "&Add as new");
  btnAddAsNew->ModalResult = mrAll;
  btnAddAsNew->SetVisible(false);
  FieldCombo->OnChange = [this](TObject*) { FieldComboClick(); };
  RuleCombo->OnChange = [this](TObject*) { FieldComboClick(); };
  ContentEdit->OnChange = [this](TObject*) { FieldComboClick(); };
  OnShow = [this](TObject*) { FieldComboClick(); };
  AddTranslator(this);
}

bool TChangeRuleForm::NoContentRule() const {
  int r = RuleCombo->ItemIndex();
  return r >= kFirstNoContentRule && r <= kLastNoContentRule;
}

void TChangeRuleForm::FieldComboClick() {
  if (fBusy) return;
  fBusy = true;
  // An attachment rule has only this field; its content holds the file masks.
  bool attachment = FieldCombo->IsChecked(kAttachmentField);
  if (attachment) {
    for (int i = 0; i < FieldCombo->Items().Count(); ++i)
      if (i != kAttachmentField) FieldCombo->SetChecked(i, false);
    if (RuleCombo->Items().Count() > 0) RuleCombo->SetItemIndex(0);
  }
  RuleCombo->SetEnabled(!attachment);
  bool noContent = NoContentRule();
  bool ok = FieldCombo->CheckedCount() > 0 && RuleCombo->ItemIndex() >= 0 && (noContent || !ContentEdit->Text().empty());
  btnOk->SetEnabled(ok);
  btnAddAsNew->SetEnabled(ok);
  ContentEdit->SetEnabled(!noContent);
  CaseMatch->SetEnabled(!noContent && !attachment);
  fBusy = false;
}

// ---- TFindCategoryForm ----------------------------------------------------------------------

TFindCategoryForm::TFindCategoryForm(TComponent* owner) : TForm(owner) {
  DialogFrame(this, "FindCategoryForm", "Find filter by name category", 320, 120);
  lblName = Place<TLabel>(this, this, "lblName", 10, 14, 140, 16, "Enter name category");
  NameCategory = Place<TEdit>(this, this, "NameCategory", 155, 10, 150, 22);
  btnFind = Place<TButton>(this, this, "btnFind", 70, 50, 80, 25, "&Find");
  btnFind->Default = true;
  btnFind->ModalResult = mrOk;
  btnFind->SetEnabled(false);
  btnCancel = Place<TButton>(this, this, "btnCancel", 160, 50, 80, 25, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->OnClick = [this](TObject*) { btnCancelClick(); };
  NameCategory->OnChange = [this](TObject*) { NameCategoryChange(); };
  OnShow = [this](TObject*) { NameCategoryChange(); };
  AddTranslator(this);
}

void TFindCategoryForm::NameCategoryChange() { btnFind->SetEnabled(!NameCategory->Text().empty()); }

void TFindCategoryForm::btnCancelClick() { ModalResult = mrCancel; }

// ---- TAddToFilterForm -----------------------------------------------------------------------

TAddToFilterForm::TAddToFilterForm(TComponent* owner, TFilterDM& dm) : TForm(owner), fDM(dm) {
  DialogFrame(this, "AddToFilterForm", "Add to filter", 420, 290);
  FromCheck = Place<TCheckBox>(this, this, "FromCheck", 10, 12, 80, 20, "From");
  FromEdit = Place<TEdit>(this, this, "FromEdit", 95, 10, 310, 22);
  lblTo = Place<TLabel>(this, this, "lblTo", 10, 44, 80, 16, "To");
  ToCombo = Place<TCheckedComboBox>(this, this, "ToCombo", 95, 40, 310, 21);
  ToCombo->SetEmptyValue("<none>");
  SubjectCheck = Place<TCheckBox>(this, this, "SubjectCheck", 10, 72, 80, 20, "Subject");
  SubjectEdit = Place<TEdit>(this, this, "SubjectEdit", 95, 70, 310, 22);
  lblCc = Place<TLabel>(this, this, "lblCc", 10, 104, 80, 16, "Cc");
  CcCombo = Place<TCheckedComboBox>(this, this, "CcCombo", 95, 100, 310, 21);
  lblCategory = Place<TLabel>(this, this, "lblCategory", 10, 136, 80, 16, "Filter category");
  CategoryCombo = DropDownList(this, this, "CategoryCombo", 95, 132, 310);
  lblHint = Place<TLabel>(this, this, "lblHint", 10, 168, 395, 36, "Check fields which you want \r\nto add to the filter rule");
  btnAddToFilter = Place<TButton>(this, this, "btnAddToFilter", 20, 220, 110, 25, "&Add to filter");
  btnAddToFilter->Default = true;
  btnAddToFilter->SetEnabled(false);
  btnAddToFilter->OnClick = [this](TObject*) { btnAddToFilterClick(); };
  btnCancel = Place<TButton>(this, this, "btnCancel", 140, 220, 110, 25, "&Cancel");
  btnCancel->Cancel = true;
  btnCancel->OnClick = [this](TObject*) { btnCancelClick(); };
  btnMore = Place<TButton>(this, this, "btnMore", 260, 220, 110, 25, "More");
  btnMore->SetEnabled(false);
  auto changed = [this](TObject*) { FromCheckClick(); };
  FromCheck->OnClick = changed;
  FromEdit->OnChange = changed;
  SubjectCheck->OnClick = changed;
  SubjectEdit->OnChange = changed;
  ToCombo->OnChange = changed;
  CcCombo->OnChange = changed;
  CategoryCombo->OnChange = changed;
  OnShow = [this](TObject*) { FormShow(); };
  AddTranslator(this);
}

void TAddToFilterForm::FormShow() {
  CategoryCombo->Items().Clear();
  {
    TClientDataSet& c = fDM.cdsFilterCategory;
    TDataSet::TBookmark mark = c.GetBookmark();
    for (c.First(); !c.Eof(); c.Next()) CategoryCombo->Items().Add(c.FieldByName("NameCategory")->AsString());
    if (c.BookmarkValid(mark)) c.GotoBookmark(mark);
  }
  if (CategoryCombo->Items().Count() > 0) CategoryCombo->SetItemIndex(0);
  TFilter& filter = fDM.Filter();
  FromEdit->SetText(Trim(filter.ExtractEmail(filter.ApplyField(HeaderText, 1))));
  std::string subject = filter.RegExprMatches(HeaderText, "^Subject:(.*)(\\r\\n\\s+(.*))*", "mgi-r-s");
  subject.erase(std::remove_if(subject.begin(), subject.end(), [](char ch) { return ch == '\r' || ch == '\n'; }), subject.end());
  if (subject.size() > 8) subject = Trim(subject.substr(8));
  SubjectEdit->SetText(subject);
  auto addresses = [&](int fieldId, TCheckedComboBox* combo) {
    std::vector<std::string> list;
    filter.Core().CollectMatches(0, filter.ApplyField(HeaderText, fieldId), list, "mgi-r-s", kEmailAddressExpression);
    if (list.empty()) return;
    TStringList items;
    for (const auto& a : list) items.Add(a);
    combo->Items().Assign(items);
  };
  addresses(2, ToCombo);
  addresses(5, CcCombo);
  FromCheckClick();
}

void TAddToFilterForm::FromCheckClick() {
  bool any = (FromCheck->Checked() && !FromEdit->Text().empty()) || (SubjectCheck->Checked() && !SubjectEdit->Text().empty()) ||
             ToCombo->CheckedCount() > 0 || CcCombo->CheckedCount() > 0;
  btnAddToFilter->SetEnabled(CategoryCombo->ItemIndex() >= 0 && any);
}

void TAddToFilterForm::btnAddToFilterClick() {
  TClientDataSet& categories = fDM.cdsFilterCategory;
  TClientDataSet& rules = fDM.cdsExpr;
  if (!categories.Locate("NameCategory", {TVariant(Trim(ComboText(CategoryCombo)))})) return;
  std::size_t contentSize = static_cast<std::size_t>(FieldSize(rules, "Content"));
  auto add = [&](const char* fields, const std::string& content) {
    rules.Append();
    rules.FieldByName("Fields")->SetAsString(fields);
    rules.FieldByName("idRule")->SetAsInteger(kContains);
    rules.FieldByName("CaseMatch")->SetAsBoolean(true);
    // A longer text is cut: a rule that contains its beginning still catches the message.
    rules.FieldByName("Content")->SetAsString(LeftChars(content, contentSize));
    rules.Post();
  };
  if (FromCheck->Checked() && !FromEdit->Text().empty()) add("1", FromEdit->Text());
  if (SubjectCheck->Checked() && !SubjectEdit->Text().empty()) add("3", SubjectEdit->Text());
  for (int i = 0; i < ToCombo->Items().Count(); ++i)
    if (ToCombo->IsChecked(i)) add("2", ToCombo->Items()[i]);
  for (int i = 0; i < CcCombo->Items().Count(); ++i)
    if (CcCombo->IsChecked(i)) add("5", CcCombo->Items()[i]);
  fDM.Filter().Changed = true;
  ModalResult = mrOk;
}

void TAddToFilterForm::btnCancelClick() { ModalResult = mrCancel; }

// ---- TFilterFrame ---------------------------------------------------------------------------

TFilterFrame::TFilterFrame(TComponent* owner, TFilterDM& dm) : TFrame(owner), fDM(dm) {
  SetName("FilterFrame");
  SetBounds(0, 0, 600, 400);
  auto button = [this](TWinControl* parent, const char* name, int x, TAction* action) {
    auto* b = Place<TButton>(this, parent, name, x, 4, 110, 25);
    b->SetAction(action);
    return b;
  };
  CategoryPanel = Place<TPanel>(this, this, "CategoryPanel", 0, 0, 600, 200);
  CategoryPanel->Align = TAlign::alTop;
  CategoryButtons = Place<TPanel>(this, CategoryPanel, "CategoryButtons", 0, 0, 600, 33);
  CategoryButtons->Align = TAlign::alTop;
  btnEditCategory = button(CategoryButtons, "btnEditCategory", 4, dm.EditCategory);
  btnDeleteCategory = button(CategoryButtons, "btnDeleteCategory", 118, dm.DeleteCategory);
  btnAddCategory = button(CategoryButtons, "btnAddCategory", 232, dm.AddCategory);
  btnFindCategory = button(CategoryButtons, "btnFindCategory", 346, dm.FindCategory);
  FilterGrid = Place<TDBGrid>(this, CategoryPanel, "FilterGrid", 0, 33, 600, 167);
  FilterGrid->Align = TAlign::alClient;
  FilterGrid->Options = dgTitles | dgRowSelect | dgAlwaysShowSelection | dgColumnResize;
  FilterGrid->ReadOnly = true;
  FilterGrid->AddColumn("NameCategory", "Category", 250);
  FilterGrid->AddColumn("NameAction", "Action", 150);
  FilterGrid->AddColumn("Hits", "Hits", 60);
  FilterGrid->SetDataSource(&dm.dsFilterCategory);

  Splitter = Place<TSplitter>(this, this, "Splitter", 0, 200, 600, 4);
  Splitter->Align = TAlign::alTop;

  RulePanel = Place<TPanel>(this, this, "RulePanel", 0, 204, 600, 196);
  RulePanel->Align = TAlign::alClient;
  RuleButtons = Place<TPanel>(this, RulePanel, "RuleButtons", 0, 0, 600, 33);
  RuleButtons->Align = TAlign::alTop;
  btnAddRule = button(RuleButtons, "btnAddRule", 4, dm.AddExpr);
  btnEditRule = button(RuleButtons, "btnEditRule", 118, dm.EditExpr);
  btnDeleteRule = button(RuleButtons, "btnDeleteRule", 232, dm.DeleteExpr);
  btnFindRule = button(RuleButtons, "btnFindRule", 346, dm.FindRule);
  RuleGrid = Place<TDBGrid>(this, RulePanel, "RuleGrid", 0, 33, 600, 163);
  RuleGrid->Align = TAlign::alClient;
  RuleGrid->Options = dgTitles | dgRowSelect | dgAlwaysShowSelection | dgColumnResize;
  RuleGrid->ReadOnly = true;
  RuleGrid->AddColumn("FieldStr", "Fields", 150);
  RuleGrid->AddColumn("Rule", "Rule", 120);
  RuleGrid->AddColumn("Content", "Content", 200);
  RuleGrid->AddColumn("CaseMatch", "Case match", 70);
  RuleGrid->AddColumn("Hits", "Hits", 50);
  RuleGrid->SetDataSource(&dm.dsExpr);

  auto menuItem = [this](TPopupMenu* menu, TAction* action, const char* caption = nullptr) {
    auto* m = new TMenuItem(this);
    if (action) m->SetAction(action);
    else m->SetCaption(caption);
    menu->Items()->Add(m);
  };
  CategoryMenu = new TPopupMenu(this);
  CategoryMenu->SetName("CategoryMenu");
  menuItem(CategoryMenu, dm.AddCategory);
  menuItem(CategoryMenu, dm.EditCategory);
  menuItem(CategoryMenu, dm.DeleteCategory);
  menuItem(CategoryMenu, nullptr, "-");
  menuItem(CategoryMenu, dm.FindCategory);
  FilterGrid->PopupMenu = CategoryMenu;
  RuleMenu = new TPopupMenu(this);
  RuleMenu->SetName("RuleMenu");
  menuItem(RuleMenu, dm.AddExpr);
  menuItem(RuleMenu, dm.EditExpr);
  menuItem(RuleMenu, dm.DeleteExpr);
  RuleGrid->PopupMenu = RuleMenu;

  FilterGrid->OnDblClick = [this](TObject*) { FilterGridDblClick(); };
  RuleGrid->OnDblClick = [this](TObject*) { RuleGridDblClick(); };
  FilterGrid->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { FilterGridKeyUp(key); };
  RuleGrid->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { RuleGridKeyUp(key); };
  RuleGrid->OnDrawDataCell = [this](TObject*, HDC dc, const RECT& rect, TField* field, unsigned state) {
    RuleGridDrawDataCell(dc, rect, field, state);
  };
}

void TFilterFrame::FilterGridDblClick() { fDM.EditCategory->Execute(); }

void TFilterFrame::RuleGridDblClick() { fDM.EditExpr->Execute(); }

void TFilterFrame::FilterGridKeyUp(WORD& key) {
  TAction* a = key == VK_RETURN ? fDM.EditCategory : key == VK_INSERT ? fDM.AddCategory : key == VK_DELETE ? fDM.DeleteCategory : nullptr;
  if (!a) return;
  key = 0;
  a->Execute();
}

void TFilterFrame::RuleGridKeyUp(WORD& key) {
  TAction* a = key == VK_RETURN ? fDM.EditExpr : key == VK_INSERT ? fDM.AddExpr : key == VK_DELETE ? fDM.DeleteExpr : nullptr;
  if (!a) return;
  key = 0;
  a->Execute();
}

void TFilterFrame::RuleGridDrawDataCell(HDC dc, const RECT& rect, TField* field, unsigned state) {
  if (!field || field->FieldName() != "CaseMatch" || field->IsNull()) return;
  RECT cell = rect;
  HBRUSH back = GetSysColorBrush((state & gdSelected) ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  FillRect(dc, &cell, back);
  int side = std::min(13, static_cast<int>(rect.bottom - rect.top) - 2);
  RECT box{rect.left + 3, rect.top + (rect.bottom - rect.top - side) / 2, rect.left + 3 + side,
           rect.top + (rect.bottom - rect.top - side) / 2 + side};
  DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (field->AsBoolean() ? DFCS_CHECKED : 0u));
}

void BindFilterEditing(TDM& dm, TFilterDM& filter) {
  if (!dm.FilterDM) dm.FilterDM = &filter;
  for (TAction* a : {filter.AddExpr, filter.EditExpr, filter.DeleteExpr, filter.FindRule, filter.AddCategory, filter.EditCategory,
                     filter.DeleteCategory, filter.FindCategory, filter.FilterImport, filter.FilterExport})
    dm.RunLockedActions.push_back(a);
  filter.IsIdle = [&dm] { return dm.Idle(); };
  dm.OnActionsEnabled = [&filter, before = std::move(dm.OnActionsEnabled)] {
    if (before) before();
    filter.dsFilterCategoryDataChange();
  };
}

// ---- the filter tables' editing actions -----------------------------------------------------

void TFilterDM::CreateEditing() {
  fEditing = std::make_unique<TDataModule>(nullptr);
  fEditing->SetName("FilterDM");
  ActionList = new TActionList(fEditing.get());
  ActionList->SetName("ActionList");
  auto make = [this](const char* name, const char* caption, std::function<void()> run) {
    return NewAction(fEditing.get(), ActionList, name, caption, std::move(run));
  };
  AddCategory = make("AddCategory", "Add category", [this] { AddCategoryExecute(); });
  EditCategory = make("EditCategory", "Edit category", [this] { EditCategoryExecute(); });
  DeleteCategory = make("DeleteCategory", "Delete category", [this] { DeleteCategoryExecute(); });
  FindCategory = make("FindCategory", "Find category", [this] { FindCategoryExecute(); });
  AddExpr = make("AddExpr", "Add rule", [this] { AddExprExecute(); });
  EditExpr = make("EditExpr", "Edit rule", [this] { EditExprExecute(); });
  DeleteExpr = make("DeleteExpr", "Delete rule", [this] { DeleteExprExecute(); });
  FindRule = make("FindRule", "Find rule", nullptr);
  FilterImport = make("FilterImport", "Import filters", [this] { FilterImportExecute(); });
  FilterExport = make("FilterExport", "Export filters", [this] { FilterExportExecute(); });
  for (TOpenDialog* d : {static_cast<TOpenDialog*>(OpenDialog = new TOpenDialog(fEditing.get())),
                         static_cast<TOpenDialog*>(SaveDialog = new TSaveDialog(fEditing.get()))}) {
    d->FileName = "filters.txt";
    d->DefaultExt = "txt";
    d->Filter = "*.txt|*.txt|*.*|*.*";
  }
  SaveDialog->Options |= ofOverwritePrompt;
  dsFilterCategory.OnDataChange = [this](TObject*, TField*) { dsFilterCategoryDataChange(); };
  dsExpr.OnDataChange = [this](TObject*, TField*) { dsExprDataChange(); };
  dsFilterCategoryDataChange();
  dsExprDataChange();
}

void TFilterDM::dsFilterCategoryDataChange() {
  if (!AddCategory) return;
  if (cdsFilterCategory.IsEmpty()) {
    for (TAction* a : {DeleteCategory, EditCategory, AddExpr, EditExpr, DeleteExpr, FindCategory, FilterExport}) a->SetEnabled(false);
  } else if (!IsIdle || IsIdle()) {
    for (TAction* a : {DeleteCategory, EditCategory, AddExpr, FindCategory, FilterExport}) a->SetEnabled(true);
  }
  dsExprDataChange();
}

void TFilterDM::dsExprDataChange() {
  if (!EditExpr) return;
  bool rules = !cdsFilterCategory.IsEmpty() && !cdsExpr.IsEmpty();
  if (!rules) {
    EditExpr->SetEnabled(false);
    DeleteExpr->SetEnabled(false);
  } else if (!IsIdle || IsIdle()) {
    EditExpr->SetEnabled(true);
    DeleteExpr->SetEnabled(true);
  }
}

namespace {

std::string Tr(const TFilterDM& dm, std::string_view key, std::string_view def) {
  return dm.Translate ? dm.Translate(key, def) : std::string(def);
}

bool Ask(const TFilterDM& dm, std::string_view captionKey, std::string_view caption, std::string_view textKey, std::string_view text) {
  return AppMessageBox(Tr(dm, textKey, text), Tr(dm, captionKey, caption), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Writes a category from the dialog into the current (appended or edited) row.
void StoreCategory(TFilterDM& dm, TAddCategory& form) {
  TClientDataSet& c = dm.cdsFilterCategory;
  c.FieldByName("NameCategory")->SetAsString(LeftChars(Trim(form.CategoryName->Text()), static_cast<size_t>(FieldSize(c, "NameCategory"))));
  c.FieldByName("idAction")->SetAsInteger(IdByName(dm.cdsAction, Trim(ComboText(form.cbAction))));
  c.Post();
}

// Fills the rule dialog's lists.
std::unique_ptr<TChangeRuleForm> RuleDialog(TFilterDM& dm) {
  auto form = std::make_unique<TChangeRuleForm>(nullptr);
  TStringList fields, kinds;
  dm.Filter().FillNames("Field", fields);
  dm.Filter().FillNames("Rule", kinds);
  form->FieldCombo->Items().Assign(fields);
  form->RuleCombo->Items().Assign(kinds);
  return form;
}

// Writes the dialog's rule into the current (appended or edited) row of the rules.
void StoreRule(TFilterDM& dm, TChangeRuleForm& form, bool setCategory) {
  TClientDataSet& r = dm.cdsExpr;
  bool noContent = form.NoContentRule();
  std::string ids;
  for (int i = 0; i < form.FieldCombo->Items().Count(); ++i) {
    if (!form.FieldCombo->IsChecked(i)) continue;
    int id = IdByName(dm.cdsFields, form.FieldCombo->Items()[i]);
    if (id < 0) continue;
    ids += (ids.empty() ? "" : ",") + std::to_string(id);
  }
  if (setCategory) r.FieldByName("idFilter")->SetAsInteger(dm.cdsFilterCategory.FieldByName("id")->AsInteger());
  r.FieldByName("Fields")->SetAsString(ids);
  r.FieldByName("idRule")->SetAsInteger(IdByName(dm.cdsRules, ComboText(form.RuleCombo)));
  r.FieldByName("Content")->SetAsString(noContent ? std::string() : LeftChars(form.ContentEdit->Text(), static_cast<size_t>(FieldSize(r, "Content"))));
  r.FieldByName("CaseMatch")->SetAsBoolean(noContent ? false : form.CaseMatch->Checked());
  r.Post();
  dm.Filter().Changed = true;
}

}  // namespace

void TFilterDM::AddCategoryExecute() {
  TAddCategory form(nullptr);
  TStringList actions;
  Filter().FillNames("Action", actions);
  form.cbAction->Items().Assign(actions);
  if (form.ShowModal() != mrOk) return;
  cdsFilterCategory.Append();
  StoreCategory(*this, form);
}

void TFilterDM::EditCategoryExecute() {
  if (cdsFilterCategory.IsEmpty()) return;
  TAddCategory form(nullptr);
  TStringList actions;
  Filter().FillNames("Action", actions);
  form.cbAction->Items().Assign(actions);
  form.CategoryName->SetText(cdsFilterCategory.FieldByName("NameCategory")->AsString());
  int action = static_cast<int>(cdsFilterCategory.FieldByName("idAction")->AsInteger()) - 1;
  if (action >= 0 && action < actions.Count()) form.cbAction->SetItemIndex(action);
  if (form.ShowModal() != mrOk) return;
  cdsFilterCategory.Edit();
  StoreCategory(*this, form);
}

void TFilterDM::DeleteCategoryExecute() {
  if (cdsFilterCategory.IsEmpty()) return;
  if (!Ask(*this, "FilterDM.DeleteCategoryCaption", "Delete category", "FilterDM.DeleteCategory", "Delete filter category?")) return;
  while (!cdsExpr.IsEmpty()) {
    cdsExpr.First();
    cdsExpr.Delete();
  }
  cdsFilterCategory.Delete();
  Filter().Changed = true;
}

void TFilterDM::FindCategoryExecute() {
  TFindCategoryForm form(nullptr);
  if (form.ShowModal() != mrOk) return;
  const std::string text = form.NameCategory->Text();
  TDataSet::TBookmark start = cdsFilterCategory.GetBookmark();
  // From the current category down; letter case counts.
  for (; !cdsFilterCategory.Eof(); cdsFilterCategory.Next())
    if (cdsFilterCategory.FieldByName("NameCategory")->AsString().find(text) != std::string::npos) return;
  if (cdsFilterCategory.BookmarkValid(start)) cdsFilterCategory.GotoBookmark(start);
}

void TFilterDM::AddExprExecute() {
  if (cdsFilterCategory.IsEmpty()) return;
  auto form = RuleDialog(*this);
  if (form->ShowModal() != mrOk) return;
  cdsExpr.Append();
  StoreRule(*this, *form, false);
}

void TFilterDM::EditExprExecute() {
  if (cdsFilterCategory.IsEmpty() || cdsExpr.IsEmpty()) return;
  auto form = RuleDialog(*this);
  form->btnAddAsNew->SetVisible(true);
  int kind = static_cast<int>(cdsExpr.FieldByName("idRule")->AsInteger()) - 1;
  if (kind >= 0 && kind < form->RuleCombo->Items().Count()) form->RuleCombo->SetItemIndex(kind);
  form->ContentEdit->SetText(cdsExpr.FieldByName("Content")->AsString());
  form->CaseMatch->SetChecked(cdsExpr.FieldByName("CaseMatch")->AsBoolean());
  // Exactly the listed fields, each found by its whole name.
  std::string fields = cdsExpr.FieldByName("Fields")->AsString();
  for (std::size_t start = 0; start <= fields.size();) {
    std::size_t end = fields.find(',', start);
    if (end == std::string::npos) end = fields.size();
    std::string name = NameById(cdsFields, StrToIntDef(Trim(fields.substr(start, end - start)), -1));
    start = end + 1;
    if (name.empty()) continue;
    for (int i = 0; i < form->FieldCombo->Items().Count(); ++i)
      if (form->FieldCombo->Items()[i] == name) {
        form->FieldCombo->SetChecked(i, true);
        break;
      }
  }
  TModalResult result = form->ShowModal();
  if (result == mrOk) {
    cdsExpr.Edit();
    StoreRule(*this, *form, true);
  } else if (result == mrAll) {
    cdsExpr.Append();
    StoreRule(*this, *form, true);
  }
}

void TFilterDM::DeleteExprExecute() {
  if (cdsExpr.IsEmpty()) return;
  if (!Ask(*this, "FilterDM.DeleteRuleCaption", "Delete rule", "FilterDM.DeleteRule", "Delete rule?")) return;
  cdsExpr.Delete();
  Filter().Changed = true;
}

void TFilterDM::FilterImportExecute() {
  if (!OpenDialog->Execute()) return;
  try {
    Filter().ImportFilters(OpenDialog->FileName);
  } catch (const Exception& e) {
    AppMessageBox(e.what(), "", MB_OK | MB_ICONERROR);
  }
  dsFilterCategoryDataChange();
}

void TFilterDM::FilterExportExecute() {
  if (!SaveDialog->Execute()) return;
  try {
    Filter().ExportFilters(SaveDialog->FileName);
  } catch (const Exception& e) {
    AppMessageBox(e.what(), "", MB_OK | MB_ICONERROR);
  }
}

}  // namespace mail

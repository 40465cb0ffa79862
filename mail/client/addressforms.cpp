#include "mail/client/addressforms.h"

#include <cstdio>

#include "mail/client/formparts.h"
#include "platform/ui/commdlg.h"

namespace mail {

using namespace vcl;

namespace {

const char kCsvFilter[] = "*.csv|*.csv|*.*|*.*";

// Shows why a file could not be read or written; nothing else happens.
void FileError(const Exception& e) { AppMessageBox(e.what(), "", MB_OK | MB_ICONERROR); }

}  // namespace

// ---- TAddrMappingForm --------------------------------------------------------------------------------

TAddrMappingForm::TAddrMappingForm(TComponent* owner) : TForm(owner) {
  DialogFrame(this, "AddrMappingForm", "Change Mapping", 330, 340);
  lblSelect = Place<TLabel>(this, this, "lblSelect", 10, 10, 310, 16, "Select an address book field for the text field:");
  lblColumn = Place<TLabel>(this, this, "lblColumn", 10, 32, 310, 16);
  lbFields = Place<TListBox>(this, this, "lbFields", 10, 54, 310, 190);
  for (const auto& name : TAddressDM::ColumnNames()) lbFields->Items().Add(name);
  cbImport = Place<TCheckBox>(this, this, "cbImport", 10, 252, 200, 20, "Import this field");
  std::tie(btnOK, btnCancel) = OkCancel(this, "btnOK", "btnCancel", 150, 280);
  btnOK->ModalResult = mrOk;
  AddTranslator(this);
}

bool TAddrMappingForm::Execute(TAddressDM::TImportColumn& column) {
  lblColumn->SetCaption(column.Caption);
  cbImport->SetChecked(column.Checked);
  int at = 0;
  const auto& names = TAddressDM::ColumnNames();
  for (int i = 0; i < static_cast<int>(names.size()); ++i)
    if (names[static_cast<size_t>(i)] == column.Field) at = i;
  lbFields->SetItemIndex(at);
  if (ShowModal() != mrOk) return false;
  int chosen = lbFields->ItemIndex();
  if (chosen >= 0) column.Field = names[static_cast<size_t>(chosen)];
  column.Checked = cbImport->Checked();
  return true;
}

// ---- TAddrImportForm ---------------------------------------------------------------------------------

TAddrImportForm::TAddrImportForm(TComponent* owner) : TForm(owner) {
  DialogFrame(this, "AddrImportForm", "AddressBook Import (CSV)", 420, 360);
  lblFile = Place<TLabel>(this, this, "lblFile", 10, 14, 60, 16, "File:");
  edFileName = Place<TEdit>(this, this, "edFileName", 70, 10, 240, 22);
  edFileName->ReadOnly = true;
  btnOpenFile = Place<TButton>(this, this, "btnOpenFile", 320, 9, 90, 25, "OpenFile");
  lvColumns = Place<TListView>(this, this, "lvColumns", 10, 44, 400, 220);
  // The window exists already: the setters pass the style on to it.
  lvColumns->RowSelect = true;
  lvColumns->SetViewStyle(TViewStyle::vsReport);
  lvColumns->SetCheckboxes(true);
  lvColumns->AddColumn("Text Field").Width = 190;
  lvColumns->AddColumn("Address Book Field").Width = 190;
  btnChangeMapping = Place<TButton>(this, this, "btnChangeMapping", 10, 274, 130, 25, "Change Mapping ...");
  btnImport = Place<TButton>(this, this, "btnImport", 230, 300, 85, 25, "Import");
  btnImport->Default = true;
  btnImport->ModalResult = mrOk;
  btnCancel = Place<TButton>(this, this, "btnCancel", 325, 300, 85, 25, "Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  OpenDialog = new TOpenDialog(this);
  OpenDialog->SetName("OpenDialog");
  OpenDialog->Filter = kCsvFilter;
  OpenDialog->Options |= ofFileMustExist;
  MappingForm = new TAddrMappingForm(this);

  btnOpenFile->OnClick = [this](TObject*) {
    if (!OpenDialog->Execute()) return;
    try {
      OpenFile(OpenDialog->FileName);
    } catch (const Exception& e) {
      FileError(e);
    }
  };
  btnChangeMapping->OnClick = [this](TObject*) { ChangeMapping(); };
  lvColumns->OnDblClick = [this](TObject*) { ChangeMapping(); };
  UpdateImport();
  AddTranslator(this);
}

void TAddrImportForm::OpenFile(const std::string& fileName) {
  auto columns = TAddressDM::ReadImportColumns(fileName);
  fFileName = fileName;
  edFileName->SetText(fileName);
  lvColumns->Clear();
  fCaptions.clear();
  for (const auto& c : columns) {
    TListItem& item = lvColumns->AddItem(c.Caption);
    item.SubItems.Add(c.Field);
    item.Checked = c.Checked;
    fCaptions.push_back(c.Caption);
  }
  if (!lvColumns->Items.empty()) lvColumns->SetSelected(lvColumns->Items.front().get());
  lvColumns->Refresh();
  UpdateImport();
}

std::vector<TAddressDM::TImportColumn> TAddrImportForm::Columns() const {
  std::vector<TAddressDM::TImportColumn> columns;
  for (const auto& item : lvColumns->Items) {
    TAddressDM::TImportColumn c;
    c.Caption = item->Caption;
    c.Field = item->SubItems.Count() ? item->SubItems.Strings(0) : std::string();
    c.Checked = item->Checked;
    columns.push_back(std::move(c));
  }
  return columns;
}

void TAddrImportForm::ChangeMapping() {
  TListItem* item = lvColumns->Selected();
  if (!item) return;
  TAddressDM::TImportColumn c = Columns()[static_cast<size_t>(item->Index)];
  if (!MappingForm->Execute(c)) return;
  if (item->SubItems.Count()) item->SubItems.Put(0, c.Field);
  else item->SubItems.Add(c.Field);
  item->Checked = c.Checked;
  lvColumns->Refresh();
}

void TAddrImportForm::UpdateImport() { btnImport->SetEnabled(!fFileName.empty() && !lvColumns->Items.empty()); }

// ---- TAdressProperty ---------------------------------------------------------------------------------

TAdressProperty::TAdressProperty(TComponent* owner, TAddressDM& dm, bool editing) : TForm(owner), fDM(dm) {
  DialogFrame(this, "AdressProperty", "Property", 470, 440);
  PageControl = Place<TPageControl>(this, this, "PageControl", 8, 8, 446, 360);
  auto sheet = [this](const char* name, const char* caption) {
    auto* s = new TTabSheet(this);
    s->SetName(name);
    s->SetCaption(caption);
    s->SetPageControl(PageControl);
    return s;
  };
  tsSummary = sheet("tsSummary", "Summary");
  tsName = sheet("tsName", "Name");
  tsHome = sheet("tsHome", "Home");
  tsBusiness = sheet("tsBusiness", "Business");

  // Bound fields in two columns of rows: label, then edit.
  auto bound = [this](TTabSheet* page, const char* field, const char* caption, int column, int row) {
    int x = 8 + column * 215, y = 10 + row * 30;
    std::string base = std::string(page->Name()) + field;
    Place<TLabel>(this, page, ("lbl" + base).c_str(), x, y + 4, 80, 16, caption);
    auto* e = Place<TDBEdit>(this, page, ("ed" + base).c_str(), x + 82, y, 120, 22);
    e->SetDataSource(&fDM.dsAdressBook);
    e->SetDataField(field);
    fEdits.emplace_back(page, e);
    return e;
  };
  auto go = [this](TTabSheet* page, TDBEdit* field, int x, int y) {
    auto* b = Place<TButton>(this, page, (std::string("btnGo") + page->Name() + std::to_string(GoButtons.size())).c_str(), x, y,
                             40, 22, "Go");
    b->OnClick = [this, field](TObject*) {
      std::string page = field->Text();
      if (page.empty()) return;
      if (OpenPage) OpenPage(page);
      else OpenWebPage(page);
    };
    GoButtons.push_back({b, field});
  };

  // Summary.
  lblSummaryName = Place<TLabel>(this, tsSummary, "lblSummaryName", 8, 10, 420, 16);
  lblSummaryEmail = Place<TLabel>(this, tsSummary, "lblSummaryEmail", 8, 30, 420, 16);
  {
    const struct {
      const char *field, *caption;
    } kSummary[] = {{"HomePhone", "Home phone:"},   {"HomeMobile", "Mobile:"},       {"HomeWepPage", "Personal web page:"},
                    {"BusinessPhone", "Business phone:"}, {"BusinessFax", "Fax:"},    {"BusinessJob", "Job title:"},
                    {"BusinessDepartament", "Department:"}, {"BusinessOffice", "Office:"}, {"Company", "Company:"},
                    {"BusinessWebPage", "Business web page:"}};
    int row = 2;
    for (const auto& f : kSummary) {
      auto* e = bound(tsSummary, f.field, f.caption, 0, row++);
      e->SetWidth(280);
      if (std::string(f.field).find("WebPage") != std::string::npos || std::string(f.field) == "HomeWepPage")
        go(tsSummary, e, 8 + 82 + 290, e->Top());
    }
  }

  // Name.
  edFirst = bound(tsName, "First", "First:", 0, 0);
  edMiddle = bound(tsName, "Middle", "Middle:", 1, 0);
  edLast = bound(tsName, "Last", "Last:", 0, 1);
  edTitle = bound(tsName, "Title", "Title:", 1, 1);
  edNickname = bound(tsName, "Nickname", "Nickname:", 0, 2);
  Place<TLabel>(this, tsName, "lblDisplay", 223, 74, 80, 16, "Display:");
  cbDisplay = Place<TComboBox>(this, tsName, "cbDisplay", 305, 70, 120, 24);
  cbDisplay->Style_ = TComboBoxStyle::csDropDownList;
  cbDisplay->OnChange = [this](TObject*) {
    if (!fRebuilding) fChosenDisplay = cbDisplay->ItemIndex();
  };
  for (TDBEdit* e : {edFirst, edMiddle, edLast, edNickname, edTitle}) e->OnChange = [this](TObject*) { RebuildDisplay(); };
  Place<TLabel>(this, tsName, "lblEmail", 8, 110, 80, 16, "E-mail:");
  edEmail = Place<TEdit>(this, tsName, "edEmail", 90, 106, 230, 22);
  lbEmails = Place<TListBox>(this, tsName, "lbEmails", 90, 136, 230, 150);
  btnAdd = Place<TButton>(this, tsName, "btnAdd", 330, 105, 100, 25, "Add");
  btnEdit = Place<TButton>(this, tsName, "btnEdit", 330, 136, 100, 25, "Edit");
  btnRemove = Place<TButton>(this, tsName, "btnRemove", 330, 166, 100, 25, "Remove");
  btnSetDefault = Place<TButton>(this, tsName, "btnSetDefault", 330, 196, 100, 25, "Set as Default");
  edInPlace = Place<TEdit>(this, tsName, "edInPlace", 0, 0, 10, 10);
  edInPlace->Hide();
  edInPlace->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
    if (key == VK_RETURN) {
      key = 0;
      EndInPlace(true);
    }
  };
  edInPlace->OnExit = [this](TObject*) { EndInPlace(true); };
  // Escape while an entry is edited gives up the edit, not the window.
  OnCloseQuery = [this](TObject*, bool& canClose) {
    if (!EditingInPlace()) return;
    EndInPlace(false);
    canClose = false;
  };
  btnAdd->OnClick = [this](TObject*) { AddClick(); };
  btnEdit->OnClick = [this](TObject*) { EditClick(); };
  btnRemove->OnClick = [this](TObject*) { RemoveClick(); };
  btnSetDefault->OnClick = [this](TObject*) { SetDefaultClick(); };

  // Home and Business.
  {
    const char* kHome[][2] = {{"HomeStreet", "Street:"}, {"HomeCity", "City:"},   {"HomeState", "State:"},
                              {"HomeZip", "Zip:"},       {"HomeCountry", "Country:"}, {"HomePhone", "Phone:"},
                              {"HomeFax", "Fax:"},       {"HomeMobile", "Mobile:"}, {"HomeWepPage", "Web page:"}};
    int row = 0;
    for (const auto& f : kHome) {
      auto* e = bound(tsHome, f[0], f[1], 0, row++);
      e->SetWidth(280);
      if (std::string(f[0]) == "HomeWepPage") go(tsHome, e, 8 + 82 + 290, e->Top());
    }
    const char* kBusiness[][2] = {{"Company", "Company:"},      {"BusinessStreet", "Street:"},  {"BusinessCity", "City:"},
                                  {"BusinessState", "State:"},  {"BusinessZip", "Zip:"},        {"BusinessCountry", "Country:"},
                                  {"BusinessJob", "Job title:"}, {"BusinessDepartament", "Department:"},
                                  {"BusinessOffice", "Office:"}, {"BusinessPhone", "Phone:"},   {"BusinessFax", "Fax:"},
                                  {"BusinessWebPage", "Web page:"}};
    row = 0;
    for (const auto& f : kBusiness) {
      auto* e = bound(tsBusiness, f[0], f[1], 0, row++);
      e->SetWidth(280);
      if (std::string(f[0]) == "BusinessWebPage") go(tsBusiness, e, 8 + 82 + 290, e->Top());
    }
  }

  std::tie(btnOK, btnCancel) = OkCancel(this, "btnOK", "btnCancel", 280, 378);
  btnOK->ModalResult = mrOk;

  tsSummary->TabVisible = editing;
  PageControl->SetActivePage(editing ? tsSummary : tsName);
  RebuildDisplay();
  ShowAddresses();
  AddTranslator(this);
}

TDBEdit* TAdressProperty::FieldEdit(TTabSheet* page, const std::string& field) const {
  for (const auto& [p, e] : fEdits)
    if (p == page && e->DataLink().FieldName() == field) return e;
  return nullptr;
}

void TAdressProperty::SetDisplayIndex(int index) {
  fChosenDisplay = index;
  RebuildDisplay();
}

void TAdressProperty::RebuildDisplay() {
  if (!cbDisplay) return;
  auto forms = DisplayForms(edFirst->Text(), edMiddle->Text(), edLast->Text(), edNickname->Text());
  fRebuilding = true;
  cbDisplay->Items().Clear();
  for (const auto& f : forms) cbDisplay->Items().Add(f);
  cbDisplay->SetItemIndex(fChosenDisplay >= 0 && fChosenDisplay < 4 ? fChosenDisplay : 0);
  fRebuilding = false;
}

void TAdressProperty::LoadAddresses(const TContactAddresses& addresses) {
  Addresses = addresses;
  TDataSet& t = fDM.cdsAdressBook;
  lblSummaryName->SetCaption(t.FieldByName("Name")->AsString());
  lblSummaryEmail->SetCaption(t.FieldByName("DisplayEmail")->AsString());
  ShowAddresses();
}

void TAdressProperty::ShowAddresses() {
  int keep = lbEmails->ItemIndex();
  lbEmails->Items().Clear();
  for (int i = 0; i < static_cast<int>(Addresses.Entries.size()); ++i)
    lbEmails->Items().Add(Addresses.Entries[static_cast<size_t>(i)] + (i == Addresses.DefaultIndex ? " (Default E-Mail)" : ""));
  int n = lbEmails->Items().Count();
  if (n) lbEmails->SetItemIndex(keep >= 0 && keep < n ? keep : 0);
  bool any = Addresses.EntryActionsEnabled();
  btnEdit->SetEnabled(any);
  btnRemove->SetEnabled(any);
  btnSetDefault->SetEnabled(any);
}

bool TAdressProperty::ConfirmInvalid(std::string_view) {
  return AppMessageBox("The e-mail address you have entered is not a valid Internet e-mail address. \n"
                       "Do you still want to add this address?",
                       "Properties", MB_YESNO | MB_ICONWARNING) == IDYES;
}

void TAdressProperty::AddClick() {
  if (!Addresses.Add(edEmail->Text(), [this](std::string_view a) { return ConfirmInvalid(a); })) return;
  edEmail->SetText("");
  ShowAddresses();
  lbEmails->SetItemIndex(lbEmails->Items().Count() - 1);
}

void TAdressProperty::EditClick() {
  int index = lbEmails->ItemIndex();
  if (EditingInPlace() || index < 0 || index >= static_cast<int>(Addresses.Entries.size())) return;
  RECT row{};
  SendMessageA(lbEmails->Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&row));
  edInPlace->SetBounds(lbEmails->Left() + row.left, lbEmails->Top() + row.top, lbEmails->Width() - 4,
                       row.bottom - row.top + 6);
  edInPlace->SetText(Addresses.Entries[static_cast<size_t>(index)]);
  fInPlaceIndex = index;
  // Enter and Escape belong to the field while it is open.
  btnOK->Default = false;
  btnCancel->Cancel = false;
  edInPlace->Show();
  SetWindowPos(edInPlace->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  edInPlace->SetFocus();
  SendMessageA(edInPlace->Handle(), EM_SETSEL, 0, -1);
}

void TAdressProperty::EndInPlace(bool keep) {
  if (!EditingInPlace()) return;
  int index = fInPlaceIndex;
  fInPlaceIndex = -1;  // the question below moves the focus away, which must not end it twice
  btnOK->Default = true;
  btnCancel->Cancel = true;
  std::string text = edInPlace->Text();
  bool hadFocus = edInPlace->Focused();
  edInPlace->Hide();
  if (keep) Addresses.Edit(index, text, [this](std::string_view a) { return ConfirmInvalid(a); });
  ShowAddresses();
  lbEmails->SetItemIndex(index);
  if (hadFocus) lbEmails->SetFocus();
}

void TAdressProperty::RemoveClick() {
  Addresses.Remove(lbEmails->ItemIndex());
  ShowAddresses();
}

void TAdressProperty::SetDefaultClick() {
  Addresses.SetDefault(lbEmails->ItemIndex());
  ShowAddresses();
}

// ---- TListContacts -----------------------------------------------------------------------------------

TListContacts::TListContacts(TComponent* owner, TAddressActions& actions) : TForm(owner) {
  SetName("ListContacts");
  SetCaption("Address Book");
  Position = TPosition::poScreenCenter;
  SetBounds(0, 0, 560, 380);
  auto* buttons = Place<TPanel>(this, this, "ButtonPanel", 0, 0, 560, 36);
  buttons->Align = TAlign::alTop;
  buttons->BevelOuter = TBevelCut::bvNone;
  auto button = [&](const char* name, TAction* action, int x) {
    auto* b = Place<TButton>(this, buttons, name, x, 5, 100, 25);
    if (action) b->SetAction(action);
    return b;
  };
  btnNew = button("btnNew", actions.Add, 5);
  btnEdit = button("btnEdit", actions.Edit, 110);
  btnDelete = button("btnDelete", actions.Delete, 215);
  btnSearch = button("btnSearch", actions.Search, 320);
  btnClose = button("btnClose", nullptr, 450);
  btnClose->SetCaption("Close");
  btnClose->Cancel = true;
  btnClose->ModalResult = mrCancel;

  Grid = new TRxDBGrid(this);
  Grid->SetName("Grid");
  Grid->Align = TAlign::alClient;
  Grid->ReadOnly = true;
  Grid->TitleButtons = true;
  Grid->Options = dgTitles | dgRowSelect | dgAlwaysShowSelection;
  Grid->AddColumn("Name", "Name", 170);
  Grid->AddColumn("DisplayEmail", "E-Mail Address", 170);
  Grid->AddColumn("BusinessPhone", "Business Phone", 100);
  Grid->AddColumn("HomePhone", "Home Phone", 100);
  Grid->SetParent(this);
  Grid->SetDataSource(&actions.DM().dsAdressBook);
  Grid->OnDblClick = [&actions](TObject*) { actions.Edit->Execute(); };

  auto item = [this](const char* name, TAction* action, const char* caption = nullptr) {
    auto* i = new TMenuItem(this);
    i->SetName(name);
    if (action) i->SetAction(action);
    if (caption) i->SetCaption(caption);
    return i;
  };
  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  TMenuItem* file = item("mnFile", nullptr, "&File");
  MainMenu->Items()->Add(file);
  file->Add(item("mnNew", actions.Add));
  file->Add(item("mnEdit", actions.Edit));
  file->Add(item("mnDelete", actions.Delete));
  file->Add(item("mnLine1", nullptr, "-"));
  file->Add(item("mnImport", actions.Import));
  file->Add(item("mnExport", actions.Export));
  file->Add(item("mnLine2", nullptr, "-"));
  TMenuItem* exit = item("mnExit", nullptr, "Exit");
  exit->OnClick = [this](TObject*) { ModalResult = mrCancel; };
  file->Add(exit);
  SetMenu(MainMenu);

  PopupMenu = new TPopupMenu(this);
  PopupMenu->SetName("PopupMenu");
  PopupMenu->Items()->Add(item("pmNew", actions.Add));
  PopupMenu->Items()->Add(item("pmEdit", actions.Edit));
  PopupMenu->Items()->Add(item("pmDelete", actions.Delete));
  PopupMenu->Items()->Add(item("pmLine", nullptr, "-"));
  PopupMenu->Items()->Add(item("pmSearch", actions.Search));
  Grid->PopupMenu = PopupMenu;
  AddTranslator(this);
}

// ---- TAddressActions ---------------------------------------------------------------------------------

TAddressActions::TAddressActions(TComponent* owner, TAddressDM& dm) : TDataModule(owner), fDM(dm) {
  SetName("AddressDM");
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  auto make = [this](const char* name, const char* caption, std::function<void()> run) {
    if (!run) return NewAction(this, ActionList, name, caption, nullptr);
    // The buttons follow at once, not only at the next idle time.
    return NewAction(this, ActionList, name, caption, [this, run = std::move(run)] {
      run();
      UpdateActions();
    });
  };
  ListContact = make("ListContact", "Address Book", [this] {
    TListContacts list(nullptr, *this);
    UpdateActions();
    list.ShowModal();
  });
  Add = make("Add", "New Contact", [this] { AddExecute(); });
  Edit = make("Edit", "Edit Contact", [this] { EditExecute(); });
  Edit->OnUpdate = [this](TObject*) { Edit->SetEnabled(fDM.EditEnabled()); };
  Delete = make("Delete", "Delete", [this] { DeleteExecute(); });
  Delete->OnUpdate = [this](TObject*) { Delete->SetEnabled(fDM.DeleteEnabled()); };
  Search = make("Search", "Search", nullptr);
  Search->SetEnabled(false);
  Import = make("Import", "Import", [this] { ImportExecute(); });
  Export = make("Export", "Export", [this] { ExportExecute(); });
  SaveDialog = new TSaveDialog(this);
  SaveDialog->SetName("SaveDialog");
  SaveDialog->FileName = "export.csv";
  SaveDialog->DefaultExt = "csv";
  SaveDialog->Filter = kCsvFilter;
  SaveDialog->Options |= ofOverwritePrompt;
  UpdateActions();
}

void TAddressActions::AddExecute() {
  // The new row first: the window's fields then show (and edit) it, never the row before.
  std::string pending = fDM.BeginAdd();
  TAdressProperty window(nullptr, fDM, false);
  window.OpenPage = OpenPage;
  if (!pending.empty()) window.edEmail->SetText(pending);
  window.RebuildDisplay();
  bool ok = window.ShowModal() == mrOk;
  fDM.EndAdd(ok, window.DisplayIndex(), window.Addresses);
}

void TAddressActions::EditExecute() {
  if (!fDM.EditEnabled()) return;
  TAdressProperty window(nullptr, fDM, true);
  window.OpenPage = OpenPage;
  window.SetDisplayIndex(static_cast<int>(fDM.cdsAdressBook.FieldByName("Display")->AsInteger()));
  window.LoadAddresses(fDM.BeginEdit());
  bool ok = window.ShowModal() == mrOk;
  fDM.EndEdit(ok, window.DisplayIndex(), window.Addresses);
}

void TAddressActions::DeleteExecute() {
  if (!fDM.DeleteEnabled()) return;
  if (AppMessageBox("Sind Sie sicher das Sie diesem Datensatz löschen möchten?", "Adress-Buch", MB_YESNO | MB_ICONQUESTION) ==
      IDYES)
    fDM.Delete();
}

void TAddressActions::ImportExecute() {
  TAddrImportForm window(nullptr);
  if (window.ShowModal() != mrOk || window.FileName().empty()) return;
  try {
    fDM.ImportCsv(window.FileName(), window.Columns());
  } catch (const Exception& e) {
    FileError(e);
  }
}

void TAddressActions::ExportExecute() {
  if (!SaveDialog->Execute()) return;
  try {
    fDM.ExportCsv(SaveDialog->FileName);
  } catch (const Exception& e) {
    FileError(e);
  }
}

}  // namespace mail

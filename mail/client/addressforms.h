// The address book's windows and the actions that show them: the contact list, the contact
// window, the import window with its mapping window. The table and what is stored live in
// TAddressDM (addressbook.h). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "mail/client/addressbook.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dbgrids.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace mail {

class TAddressActions;

// "Change Mapping": the address book field of one column of the file.
class TAddrMappingForm : public vcl::TForm {
 public:
  explicit TAddrMappingForm(vcl::TComponent* owner);
  // Shows the column with its current field (the first name when it has none); true for OK,
  // with `column` changed.
  bool Execute(TAddressDM::TImportColumn& column);

  vcl::TLabel* lblSelect = nullptr;
  vcl::TLabel* lblColumn = nullptr;
  vcl::TListBox* lbFields = nullptr;
  vcl::TCheckBox* cbImport = nullptr;
  vcl::TButton* btnOK = nullptr;
  vcl::TButton* btnCancel = nullptr;
};

// "AddressBook Import (CSV)": the file's columns and their mapping.
class TAddrImportForm : public vcl::TForm {
 public:
  explicit TAddrImportForm(vcl::TComponent* owner);

  // Reads the columns of the file's first line (EFOpenError when it cannot be read).
  void OpenFile(const std::string& fileName);
  const std::string& FileName() const { return fFileName; }
  // The mapping as the list shows it.
  std::vector<TAddressDM::TImportColumn> Columns() const;
  // "Change Mapping ..." on the selected row.
  void ChangeMapping();

  vcl::TLabel* lblFile = nullptr;
  vcl::TEdit* edFileName = nullptr;
  vcl::TButton* btnOpenFile = nullptr;
  vcl::TListView* lvColumns = nullptr;
  vcl::TButton* btnChangeMapping = nullptr;
  vcl::TButton* btnImport = nullptr;
  vcl::TButton* btnCancel = nullptr;
  vcl::TOpenDialog* OpenDialog = nullptr;
  TAddrMappingForm* MappingForm = nullptr;

 private:
  void UpdateImport();
  std::string fFileName;
  std::vector<std::string> fCaptions;
};

// "Property": one contact, on the pages Summary (only when editing), Name, Home and Business.
class TAdressProperty : public vcl::TForm {
 public:
  TAdressProperty(vcl::TComponent* owner, TAddressDM& dm, bool editing);

  // The address list and the chosen display form, as OK hands them to the table.
  TContactAddresses Addresses;
  int DisplayIndex() const { return cbDisplay->ItemIndex() < 0 ? 0 : cbDisplay->ItemIndex(); }
  void SetDisplayIndex(int index);
  // Loads the list from the stored addresses and fills the summary.
  void LoadAddresses(const TContactAddresses& addresses);

  void AddClick();
  // Opens the selected entry for editing in place: Enter or leaving the field keeps the text,
  // Escape keeps the old one.
  void EditClick();
  bool EditingInPlace() const { return fInPlaceIndex >= 0; }
  void EndInPlace(bool keep);
  void RemoveClick();
  void SetDefaultClick();
  // The four display forms of the name as typed, keeping the chosen one.
  void RebuildDisplay();

  vcl::TPageControl* PageControl = nullptr;
  vcl::TTabSheet* tsSummary = nullptr;
  vcl::TTabSheet* tsName = nullptr;
  vcl::TTabSheet* tsHome = nullptr;
  vcl::TTabSheet* tsBusiness = nullptr;
  vcl::TLabel* lblSummaryName = nullptr;
  vcl::TLabel* lblSummaryEmail = nullptr;
  vcl::TDBEdit* edFirst = nullptr;
  vcl::TDBEdit* edMiddle = nullptr;
  vcl::TDBEdit* edLast = nullptr;
  vcl::TDBEdit* edTitle = nullptr;
  vcl::TDBEdit* edNickname = nullptr;
  vcl::TComboBox* cbDisplay = nullptr;
  vcl::TEdit* edEmail = nullptr;
  vcl::TListBox* lbEmails = nullptr;
  vcl::TButton* btnAdd = nullptr;
  vcl::TButton* btnEdit = nullptr;
  vcl::TButton* btnRemove = nullptr;
  vcl::TButton* btnSetDefault = nullptr;
  vcl::TEdit* edInPlace = nullptr;
  vcl::TButton* btnOK = nullptr;
  vcl::TButton* btnCancel = nullptr;
  // The "Go" buttons and the web-page fields they open.
  struct TGo {
    vcl::TButton* Button;
    vcl::TDBEdit* Field;
  };
  std::vector<TGo> GoButtons;
  // The bound edit of a field on a page (null when the page has none).
  vcl::TDBEdit* FieldEdit(vcl::TTabSheet* page, const std::string& field) const;
  // Opens a web page (by default with the desktop's handler); tests look on.
  std::function<bool(const std::string& address)> OpenPage;

 private:
  void ShowAddresses();
  bool ConfirmInvalid(std::string_view address);
  TAddressDM& fDM;
  std::vector<std::pair<vcl::TTabSheet*, vcl::TDBEdit*>> fEdits;
  int fChosenDisplay = -1;
  bool fRebuilding = false;
  int fInPlaceIndex = -1;
};

// "Address Book": the contacts with the buttons and menus of the address book's actions.
class TListContacts : public vcl::TForm {
 public:
  TListContacts(vcl::TComponent* owner, TAddressActions& actions);

  vcl::TRxDBGrid* Grid = nullptr;
  vcl::TButton* btnNew = nullptr;
  vcl::TButton* btnEdit = nullptr;
  vcl::TButton* btnDelete = nullptr;
  vcl::TButton* btnSearch = nullptr;
  vcl::TButton* btnClose = nullptr;
  vcl::TMainMenu* MainMenu = nullptr;
  vcl::TPopupMenu* PopupMenu = nullptr;
};

// The address book's actions (those of its data module).
class TAddressActions : public vcl::TDataModule {
 public:
  TAddressActions(vcl::TComponent* owner, TAddressDM& dm);

  TAddressDM& DM() { return fDM; }
  vcl::TActionList* ActionList = nullptr;
  vcl::TAction* ListContact = nullptr;
  vcl::TAction* Add = nullptr;
  vcl::TAction* Edit = nullptr;
  vcl::TAction* Delete = nullptr;
  vcl::TAction* Search = nullptr;
  vcl::TAction* Import = nullptr;
  vcl::TAction* Export = nullptr;
  vcl::TSaveDialog* SaveDialog = nullptr;
  // Handed to every contact window made (tests look on; the desktop's handler otherwise).
  std::function<bool(const std::string& address)> OpenPage;

  void UpdateActions() { ActionList->UpdateActions(); }

 private:
  void AddExecute();
  void EditExecute();
  void DeleteExecute();
  void ImportExecute();
  void ExportExecute();
  TAddressDM& fDM;
};

}  // namespace mail

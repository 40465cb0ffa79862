// The address book's windows driven headless through their controls.
#include "mail/client/addressforms.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "mail/client/tests/formdriver.h"
#include "platform/ui/commctrl.h"
#include "mail/common/programfolder.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;
using mailtest::ClickCentre;
using mailtest::ModalSteps;
using mailtest::Type;
using kvtest::TempDir;

namespace {

class AddressForms : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    dm = std::make_unique<TAddressDM>(dir.Path() + "/");
    actions = new TAddressActions(nullptr, *dm);
    actions->OpenPage = [this](const std::string& page) {
      opened.push_back(page);
      return true;
    };
  }
  void TearDown() override {
    delete actions;
    kv::ui::testing::PumpMessages();
    dm.reset();
    SetProgramFolder("");
  }
  void AddContact(const std::string& first, const std::string& last, const std::string& email) {
    TContactAddresses a;
    a.Add(email, nullptr);
    dm->BeginAdd();
    dm->cdsAdressBook.FieldByName("First")->SetAsString(first);
    dm->cdsAdressBook.FieldByName("Last")->SetAsString(last);
    dm->EndAdd(true, 0, a);
    actions->UpdateActions();  // as the idle time would
  }
  std::string Field(const char* name) { return dm->cdsAdressBook.FieldByName(name)->AsString(); }
  static TAdressProperty* Property(TWinControl* w) { return dynamic_cast<TAdressProperty*>(w); }
  TempDir dir;
  std::unique_ptr<TAddressDM> dm;
  TAddressActions* actions = nullptr;
  std::vector<std::string> opened;
  mailtest::Boxes boxes;
};

TEST_F(AddressForms, NewContactTakesTypedNamesAndConfirmedAddresses) {
  dm->PendingEmail = "Bob <bob@example.org>";
  dm->PendingFirstName = "Bob";
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_TRUE(p);
        if (!p) return false;
        EXPECT_EQ(p->Caption(), "Property");
        EXPECT_FALSE(p->tsSummary->TabVisible);
        EXPECT_EQ(p->PageControl->ActivePage(), p->tsName);
        // The in-box's address waits in the input field; the list is empty.
        EXPECT_EQ(p->edEmail->Text(), "Bob <bob@example.org>");
        EXPECT_EQ(p->edFirst->Text(), "Bob");
        EXPECT_EQ(p->lbEmails->Items().Count(), 0);
        EXPECT_FALSE(p->btnEdit->Enabled());
        EXPECT_FALSE(p->btnSetDefault->Enabled());
        Type(p->edLast, "Baker");
        Type(p->edMiddle, "J");
        ClickCentre(p->btnAdd);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->edEmail->Text(), "");
        EXPECT_EQ(p->lbEmails->Items().Count(), 1);
        EXPECT_TRUE(p->btnRemove->Enabled());
        // The display forms follow the typed name.
        EXPECT_EQ(p->cbDisplay->Items().Strings(2), "Baker, Bob J");
        // Not an address: the question is answered No, then Yes.
        Type(p->edEmail, "nobody");
        ClickCentre(p->btnAdd);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->lbEmails->Items().Count(), 1);
        EXPECT_EQ(p->edEmail->Text(), "nobody");
        ClickCentre(p->btnAdd);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->lbEmails->Items().Count(), 2);
        // The second one becomes the default; the third display form is chosen.
        p->lbEmails->SetItemIndex(1);
        ClickCentre(p->btnSetDefault);
        return true;
      })
      .Then([&](TWinControl* w) {
        // The click has focused the button; the keys go to the display forms.
        TAdressProperty* p = Property(w);
        p->cbDisplay->SetFocus();
        kv::ui::testing::TypeKey(VK_DOWN);
        kv::ui::testing::TypeKey(VK_DOWN);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->cbDisplay->ItemIndex(), 2);
        // A change of the name keeps the chosen form.
        p->edFirst->SetFocus();
        kv::ui::testing::TypeKey(VK_END);
        Type(p->edFirst, "by");
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->cbDisplay->ItemIndex(), 2);
        EXPECT_EQ(p->cbDisplay->Items().Strings(2), "Baker, Bobby J");
        ClickCentre(p->btnOK);
        return true;
      });
  boxes.answers = {IDNO, IDYES};
  actions->Add->Execute();
  EXPECT_TRUE(steps.Done());
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].caption, "Properties");
  EXPECT_NE(boxes.shown[0].text.find("is not a valid Internet e-mail address."), std::string::npos);
  EXPECT_TRUE(boxes.shown[0].type & MB_ICONWARNING);
  ASSERT_EQ(dm->cdsAdressBook.RecordCount(), 1);
  EXPECT_EQ(Field("Email"), "Bob <bob@example.org>;nobody;");
  EXPECT_EQ(Field("DefaultEmail"), "1");
  EXPECT_EQ(Field("Display"), "2");
  EXPECT_EQ(Field("Name"), "Baker, Bobby J");
  EXPECT_TRUE(dm->PendingEmail.empty());
  EXPECT_TRUE(dm->PendingFirstName.empty());
}

TEST_F(AddressForms, CancelDropsTheNewContactAndLeavesTheOthers) {
  AddContact("Ada", "Lovelace", "ada@example.org");
  ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    EXPECT_EQ(Property(w)->edFirst->Text(), "");
    Type(Property(w)->edFirst, "x");
    kv::ui::testing::TypeKey(VK_ESCAPE);
    return true;
  });
  actions->Add->Execute();
  EXPECT_EQ(dm->cdsAdressBook.RecordCount(), 1);
  EXPECT_EQ(dm->cdsAdressBook.State(), TDataSetState::dsBrowse);
  dm->cdsAdressBook.First();
  EXPECT_EQ(Field("First"), "Ada");
}

TEST_F(AddressForms, EditShowsTheSummaryAndChangesTheAddressList) {
  AddContact("Ada", "Lovelace", "ada@example.org");
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_TRUE(p);
        if (!p) return false;
        EXPECT_TRUE(p->tsSummary->TabVisible);
        EXPECT_EQ(p->PageControl->ActivePage(), p->tsSummary);
        EXPECT_EQ(p->lblSummaryName->Caption(), "Ada  Lovelace");
        EXPECT_EQ(p->lblSummaryEmail->Caption(), "ada@example.org");
        EXPECT_EQ(p->lbEmails->Items().Count(), 1);
        // "Go" opens its field only when it holds a page.
        TDBEdit* web = p->FieldEdit(p->tsHome, "HomeWepPage");
        EXPECT_TRUE(web);
        for (auto& g : p->GoButtons)
          if (g.Field == web) g.Button->Click();
        EXPECT_TRUE(opened.empty());
        web->SetText("https://ada.example.org/");
        for (auto& g : p->GoButtons)
          if (g.Field == web) g.Button->Click();
        EXPECT_EQ(opened, (std::vector<std::string>{"https://ada.example.org/"}));
        // Edit opens the selected entry in place.
        p->PageControl->SetActivePage(p->tsName);
        p->lbEmails->SetItemIndex(0);
        ClickCentre(p->btnEdit);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_TRUE(p->edInPlace->Visible());
        EXPECT_TRUE(p->edInPlace->Focused());
        EXPECT_EQ(p->edInPlace->Text(), "ada@example.org");
        // Escape gives up the edit and leaves the window open.
        kv::ui::testing::TypeKey(VK_ESCAPE);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_FALSE(p->edInPlace->Visible());
        EXPECT_EQ(p->Addresses.Entries, (std::vector<std::string>{"ada@example.org"}));
        // An emptied entry keeps its old text.
        ClickCentre(p->btnEdit);
        return true;
      })
      .Then([&](TWinControl*) {
        kv::ui::testing::TypeKey(VK_DELETE);  // the whole text is selected
        kv::ui::testing::TypeKey(VK_RETURN);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_FALSE(p->EditingInPlace());
        EXPECT_EQ(p->Addresses.Entries, (std::vector<std::string>{"ada@example.org"}));
        // Typed over and confirmed with Enter: the entry changes, the window stays.
        ClickCentre(p->btnEdit);
        return true;
      })
      .Then([&](TWinControl* w) {
        Type(Property(w)->edInPlace, "ada@example.net");
        kv::ui::testing::TypeKey(VK_RETURN);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->Addresses.Entries, (std::vector<std::string>{"ada@example.net"}));
        ClickCentre(p->btnRemove);
        return true;
      })
      .Then([&](TWinControl* w) {
        TAdressProperty* p = Property(w);
        EXPECT_EQ(p->lbEmails->Items().Count(), 0);
        EXPECT_FALSE(p->btnEdit->Enabled());
        Type(p->edEmail, "ada@lovelace.example");
        ClickCentre(p->btnAdd);
        return true;
      })
      .Then([&](TWinControl* w) {
        ClickCentre(Property(w)->btnOK);
        return true;
      });
  actions->Edit->Execute();
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(Field("Email"), "ada@lovelace.example;");
  EXPECT_EQ(Field("HomeWepPage"), "https://ada.example.org/");

  // Cancel leaves the row as it was.
  ModalSteps cancel;
  cancel.Then([&](TWinControl* w) {
    Property(w)->PageControl->SetActivePage(Property(w)->tsName);
    Type(Property(w)->edFirst, "XYZ");
    ClickCentre(Property(w)->btnCancel);
    return true;
  });
  actions->Edit->Execute();
  EXPECT_EQ(Field("First"), "Ada");
}

TEST_F(AddressForms, ContactListDeletesAndDisablesEditing) {
  AddContact("Ada", "Lovelace", "ada@example.org");
  TListContacts* list = nullptr;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        list = dynamic_cast<TListContacts*>(w);
        EXPECT_TRUE(list);
        if (!list) return false;
        EXPECT_EQ(list->Caption(), "Address Book");
        EXPECT_EQ(list->btnNew->Caption(), "New Contact");
        EXPECT_EQ(list->btnEdit->Caption(), "Edit Contact");
        EXPECT_TRUE(list->btnEdit->Enabled());
        EXPECT_FALSE(list->btnSearch->Enabled());
        EXPECT_EQ(list->Grid->Columns.size(), 4u);
        ClickCentre(list->btnDelete);  // answered No
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(dm->cdsAdressBook.RecordCount(), 1);
        ClickCentre(list->btnDelete);  // answered Yes
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(dm->cdsAdressBook.RecordCount(), 0);
        EXPECT_FALSE(list->btnEdit->Enabled());
        EXPECT_FALSE(list->btnDelete->Enabled());
        ClickCentre(list->btnClose);
        return true;
      });
  boxes.answers = {IDNO, IDYES};
  actions->ListContact->Execute();
  EXPECT_TRUE(steps.Done());
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, "Sind Sie sicher das Sie diesem Datensatz löschen möchten?");
  EXPECT_EQ(boxes.shown[0].caption, "Adress-Buch");
  EXPECT_EQ(boxes.shown[0].type & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_FALSE(actions->Edit->Enabled());
}

TEST_F(AddressForms, DoubleClickOnTheListEditsTheContact) {
  AddContact("Ada", "Lovelace", "ada@example.org");
  TListContacts* list = nullptr;
  bool edited = false;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        list = dynamic_cast<TListContacts*>(w);
        if (!list) return false;
        RECT r = list->Grid->CellRect(1, 0);
        int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        kv::ui::testing::Click(list->Grid->Handle(), x, y);
        kv::ui::testing::Click(list->Grid->Handle(), x, y);
        return true;
      })
      .Then([&](TWinControl* w) {
        edited = Property(w) && Property(w)->tsSummary->TabVisible;
        return false;
      })
      .Then([&](TWinControl*) { return false; });
  actions->ListContact->Execute();
  EXPECT_TRUE(edited);
}

TEST_F(AddressForms, ImportMapsColumnsAndTheMappingWindowChangesThem) {
  std::string file = dir.Path() + "/in.csv";
  std::ofstream(file) << "First Name,Spitzname,E-mail Address\r\nAda,Countess,ada@example.org\r\n,,\r\n";
  boxes.file = file;
  TAddrImportForm* form = nullptr;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        form = dynamic_cast<TAddrImportForm*>(w);
        EXPECT_TRUE(form);
        if (!form) return false;
        EXPECT_EQ(form->Caption(), "AddressBook Import (CSV)");
        EXPECT_FALSE(form->btnImport->Enabled());
        EXPECT_TRUE(form->edFileName->ReadOnly);
        ClickCentre(form->btnOpenFile);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(boxes.filter, "*.csv;*.csv;*.*;*.*;");
        EXPECT_EQ(form->edFileName->Text(), file);
        EXPECT_TRUE(form->btnImport->Enabled());
        auto columns = form->Columns();
        EXPECT_EQ(columns.size(), 3u);
        if (columns.size() != 3) return false;
        EXPECT_EQ(columns[0].Field, "First Name");
        EXPECT_TRUE(columns[0].Checked);
        EXPECT_EQ(columns[1].Field, "");
        EXPECT_FALSE(columns[1].Checked);
        EXPECT_TRUE(columns[2].Checked);
        EXPECT_EQ(form->lvColumns->Items[2]->SubItems.Strings(0), "E-mail Address");
        form->lvColumns->SetSelected(form->lvColumns->Items[1].get());
        ClickCentre(form->btnChangeMapping);
        return true;
      })
      .Then([&](TWinControl* w) {
        auto* m = dynamic_cast<TAddrMappingForm*>(w);
        EXPECT_TRUE(m);
        if (!m) return false;
        EXPECT_EQ(m->Caption(), "Change Mapping");
        EXPECT_EQ(m->lblColumn->Caption(), "Spitzname");
        EXPECT_EQ(m->lbFields->Items().Count(), 27);
        EXPECT_EQ(m->lbFields->ItemIndex(), 0);
        EXPECT_FALSE(m->cbImport->Checked());
        m->lbFields->SetItemIndex(4);  // Nickname
        ClickCentre(m->cbImport);
        return true;
      })
      .Then([&](TWinControl* w) {
        ClickCentre(dynamic_cast<TAddrMappingForm*>(w)->btnOK);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_EQ(form->lvColumns->Items[1]->SubItems.Strings(0), "Nickname");
        EXPECT_TRUE(form->lvColumns->Items[1]->Checked);
        // The row's own box leaves the e-mail column out of the import.
        RECT row{};
        row.left = LVIR_BOUNDS;
        HWND list = form->lvColumns->Handle();
        EXPECT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row)));
        kv::ui::testing::Click(list, row.left + 9, (row.top + row.bottom) / 2);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_FALSE(form->lvColumns->Items[2]->Checked);
        EXPECT_FALSE(form->Columns()[2].Checked);
        ClickCentre(form->btnImport);
        return true;
      });
  actions->Import->Execute();
  EXPECT_TRUE(steps.Done());
  ASSERT_EQ(dm->cdsAdressBook.RecordCount(), 1);  // the empty line adds nothing
  dm->cdsAdressBook.First();
  EXPECT_EQ(Field("First"), "Ada");
  EXPECT_EQ(Field("Nickname"), "Countess");
  EXPECT_EQ(Field("Email"), "");
}

TEST_F(AddressForms, ExportWritesTheChosenFileAndReportsAnUnwritableOne) {
  AddContact("Ada", "Lovelace", "ada@example.org");
  boxes.file = dir.Path() + "/out.csv";
  actions->Export->Execute();
  EXPECT_EQ(boxes.defExt, "csv");
  EXPECT_EQ(boxes.initialName, "export.csv");
  std::ifstream in(boxes.file);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header.rfind("First Name,Last Name,Middle Name,Name,", 0), 0u) << header;
  EXPECT_TRUE(boxes.shown.empty());

  boxes.file = dir.Path() + "/missing/out.csv";
  actions->Export->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].type & MB_ICONERROR);
}

}  // namespace

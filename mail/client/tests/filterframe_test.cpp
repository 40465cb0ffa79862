// Filter editing: the filter tables' actions with their dialogs and the add-to-filter dialog,
// driven headless through their controls.
#include "mail/client/filterframe.h"

#include <gtest/gtest.h>

#include "platform/vcl/tests/headless.h"

#include <memory>

#include "mail/client/datamodule.h"
#include "mail/client/tests/formdriver.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"

using namespace mail;
using namespace vcl;
using kvtest::TempDir;
using mailtest::ClickCentre;
using mailtest::ModalSteps;
using mailtest::Type;

namespace {

class FilterEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramFolder(dir.Path());
    dm = std::make_unique<TFilterDM>(dir.Path() + "/");
  }
  void TearDown() override {
    kv::ui::testing::PumpMessages();
    dm.reset();
    SetProgramFolder("");
  }
  int AddCategory(const std::string& name, int action = 1) {
    auto& c = dm->cdsFilterCategory;
    c.Append();
    c.FieldByName("NameCategory")->SetAsString(name);
    c.FieldByName("idAction")->SetAsInteger(action);
    c.Post();
    return static_cast<int>(c.FieldByName("id")->AsInteger());
  }
  void AddRule(const std::string& fields, int kind, const std::string& content, bool caseMatch = false) {
    auto& r = dm->cdsExpr;
    r.Append();
    r.FieldByName("Fields")->SetAsString(fields);
    r.FieldByName("idRule")->SetAsInteger(kind);
    r.FieldByName("CaseMatch")->SetAsBoolean(caseMatch);
    r.FieldByName("Content")->SetAsString(content);
    r.Post();
  }
  struct Rule {
    std::string fields;
    int idRule;
    std::string content;
    bool caseMatch;
    int idFilter;
  };
  // The rules of the current category, in table order.
  std::vector<Rule> Rules() {
    std::vector<Rule> v;
    auto& r = dm->cdsExpr;
    for (r.First(); !r.Eof(); r.Next())
      v.push_back({r.FieldByName("Fields")->AsString(), static_cast<int>(r.FieldByName("idRule")->AsInteger()),
                   r.FieldByName("Content")->AsString(), r.FieldByName("CaseMatch")->AsBoolean(),
                   static_cast<int>(r.FieldByName("idFilter")->AsInteger())});
    return v;
  }
  std::string CurrentCategory() { return dm->cdsFilterCategory.FieldByName("NameCategory")->AsString(); }
  void SetRule(TChangeRuleForm* f, int index) {
    f->RuleCombo->SetItemIndex(index);
    f->RuleCombo->OnChange(f->RuleCombo);
  }

  TempDir dir;
  std::unique_ptr<TFilterDM> dm;
  mailtest::Boxes boxes;
};

}  // namespace

TEST_F(FilterEditing, ActionStatesFollowCategoriesRulesAndTheReceiveRun) {
  TForm page(nullptr);
  page.SetBounds(0, 0, 640, 480);
  page.Show();
  auto* frame = new TFilterFrame(&page, *dm);
  frame->SetParent(&page);
  // No categories: only adding one is possible.
  EXPECT_TRUE(dm->AddCategory->Enabled());
  for (TAction* a : {dm->AddExpr, dm->EditCategory, dm->FindCategory, dm->DeleteCategory, dm->EditExpr, dm->DeleteExpr, dm->FilterExport})
    EXPECT_FALSE(a->Enabled()) << a->Caption();
  EXPECT_FALSE(frame->btnAddRule->Enabled());
  EXPECT_FALSE(frame->btnEditCategory->Enabled());
  EXPECT_TRUE(frame->btnAddCategory->Enabled());
  EXPECT_EQ(frame->btnAddRule->Caption(), "Add rule");
  EXPECT_EQ(frame->btnFindCategory->Caption(), "Find category");

  AddCategory("Spam");
  AddRule("1", 1, "spam@x.test");
  AddCategory("Leer");
  for (TAction* a : {dm->AddExpr, dm->EditCategory, dm->FindCategory, dm->DeleteCategory, dm->FilterExport})
    EXPECT_TRUE(a->Enabled()) << a->Caption();
  EXPECT_FALSE(dm->EditExpr->Enabled());  // "Leer" has no rules
  dm->cdsFilterCategory.First();
  EXPECT_TRUE(dm->EditExpr->Enabled());
  EXPECT_TRUE(frame->btnDeleteRule->Enabled());

  // During a receive run moving to a category with rules enables nothing.
  bool idle = false;
  dm->IsIdle = [&] { return idle; };
  dm->cdsFilterCategory.Last();
  EXPECT_FALSE(dm->EditExpr->Enabled());
  dm->cdsFilterCategory.First();
  EXPECT_FALSE(dm->EditExpr->Enabled());
  idle = true;
  dm->cdsFilterCategory.Last();
  dm->cdsFilterCategory.First();
  EXPECT_TRUE(dm->EditExpr->Enabled());
  delete frame;
}

TEST_F(FilterEditing, AddAndEditCategoryWithTheirDialog) {
  ModalSteps steps;
  TAddCategory* f = nullptr;
  steps
      .Then([&](TWinControl* w) {
        f = dynamic_cast<TAddCategory*>(w);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(f->Caption(), "Add category");
        EXPECT_EQ(f->cbAction->Items().Count(), 4);
        EXPECT_FALSE(f->btnOk->Enabled());
        f->cbAction->SetItemIndex(1);
        Type(f->CategoryName, "  ");
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_FALSE(f->btnOk->Enabled());  // blanks only
        Type(f->CategoryName, "Werbung ");
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_TRUE(f->btnOk->Enabled());
        ClickCentre(f->btnOk);
        return true;
      });
  dm->AddCategory->Execute();
  EXPECT_TRUE(steps.Done());
  ASSERT_EQ(dm->cdsFilterCategory.RecordCount(), 1);
  EXPECT_EQ(CurrentCategory(), "Werbung");
  EXPECT_EQ(dm->cdsFilterCategory.FieldByName("idAction")->AsInteger(), 2);
  EXPECT_TRUE(FileExists(dir.Path() + "/filters.dat"));

  ModalSteps edit;
  edit.Then([&](TWinControl* w) {
    auto* e = dynamic_cast<TAddCategory*>(w);
    EXPECT_EQ(e->CategoryName->Text(), "Werbung");
    EXPECT_EQ(e->cbAction->ItemIndex(), 1);
    EXPECT_TRUE(e->btnOk->Enabled());
    e->cbAction->SetItemIndex(3);
    ClickCentre(e->btnOk);
    return true;
  });
  dm->EditCategory->Execute();
  EXPECT_EQ(dm->cdsFilterCategory.FieldByName("idAction")->AsInteger(), 4);
  EXPECT_EQ(dm->cdsFilterCategory.RecordCount(), 1);
}

TEST_F(FilterEditing, RulesWithoutContentAndAttachmentRulesAreStoredAsTheirKindAsks) {
  AddCategory("Spam");
  int category = static_cast<int>(dm->cdsFilterCategory.FieldByName("id")->AsInteger());
  TChangeRuleForm* f = nullptr;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        f = dynamic_cast<TChangeRuleForm*>(w);
        EXPECT_EQ(f->Caption(), "Add/Change rule");
        EXPECT_FALSE(f->btnAddAsNew->Visible());
        EXPECT_EQ(f->FieldCombo->Items().Count(), 14);
        EXPECT_EQ(f->RuleCombo->Items().Count(), 11);
        EXPECT_FALSE(f->btnOk->Enabled());
        f->FieldCombo->SetChecked(0, true);  // From
        SetRule(f, 0);
        EXPECT_FALSE(f->btnOk->Enabled());  // Contains needs content
        f->CaseMatch->SetChecked(true);
        Type(f->ContentEdit, "abc");
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_TRUE(f->btnOk->Enabled());
        SetRule(f, 9);  // "Is missing"
        EXPECT_TRUE(f->btnOk->Enabled());
        EXPECT_FALSE(f->ContentEdit->Enabled());
        EXPECT_FALSE(f->CaseMatch->Enabled());
        ClickCentre(f->btnOk);
        return true;
      })
      // The attachment field leaves no other checked and fixes the kind.
      .Then([&](TWinControl* w) {
        f = dynamic_cast<TChangeRuleForm*>(w);
        f->FieldCombo->SetChecked(0, true);
        SetRule(f, 3);
        f->FieldCombo->SetChecked(5, true);
        EXPECT_EQ(f->FieldCombo->CheckedText(), "Attachment filename");
        EXPECT_EQ(f->FieldCombo->CheckedCount(), 1);
        EXPECT_EQ(f->RuleCombo->ItemIndex(), 0);
        EXPECT_FALSE(f->RuleCombo->Enabled());
        EXPECT_FALSE(f->CaseMatch->Enabled());
        EXPECT_TRUE(f->ContentEdit->Enabled());
        Type(f->ContentEdit, "x.exe");
        return true;
      })
      .Then([&](TWinControl*) {
        ClickCentre(f->btnOk);
        return true;
      });
  dm->Filter().Changed = false;
  dm->AddExpr->Execute();
  EXPECT_TRUE(dm->Filter().Changed);
  dm->AddExpr->Execute();
  EXPECT_TRUE(steps.Done());
  auto rules = Rules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].fields, "1");
  EXPECT_EQ(rules[0].idRule, 10);
  EXPECT_EQ(rules[0].content, "");
  EXPECT_FALSE(rules[0].caseMatch);
  EXPECT_EQ(rules[0].idFilter, category);
  EXPECT_EQ(rules[1].fields, "6");
  EXPECT_EQ(rules[1].idRule, 1);
  EXPECT_EQ(rules[1].content, "x.exe");
  EXPECT_TRUE(FileExists(dir.Path() + "/expr.dat"));
}

TEST_F(FilterEditing, EditingARuleChecksExactlyItsFieldsAndCanAddItAsNew) {
  AddCategory("Spam");
  AddRule("10", 3, "liste@x.test", true);  // Reply-To, "Does not contain"
  TChangeRuleForm* f = nullptr;
  ModalSteps steps;
  steps.Then([&](TWinControl* w) {
    f = dynamic_cast<TChangeRuleForm*>(w);
    EXPECT_TRUE(f->btnAddAsNew->Visible());
    EXPECT_EQ(f->FieldCombo->CheckedText(), "Reply-To");
    EXPECT_FALSE(f->FieldCombo->IsChecked(1));  // To
    EXPECT_EQ(f->RuleCombo->ItemIndex(), 2);
    EXPECT_EQ(f->ContentEdit->Text(), "liste@x.test");
    EXPECT_TRUE(f->CaseMatch->Checked());
    f->FieldCombo->SetChecked(4, true);  // Cc, checked after Reply-To: stored in list order
    ClickCentre(f->btnAddAsNew);
    return true;
  });
  dm->EditExpr->Execute();
  EXPECT_TRUE(steps.Done());
  auto rules = Rules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].fields, "10");
  EXPECT_EQ(rules[1].fields, "5,10");
  EXPECT_EQ(rules[1].idRule, 3);

  ModalSteps change;
  change.Then([&](TWinControl* w) {
    f = dynamic_cast<TChangeRuleForm*>(w);
    f->FieldCombo->SetChecked(9, false);
    ClickCentre(f->btnOk);
    return true;
  });
  dm->EditExpr->Execute();
  rules = Rules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].fields, "5");
}

TEST_F(FilterEditing, DeletingAsksFirstAndTakesTheCategorysRules) {
  AddCategory("Bleibt");
  AddRule("1", 1, "a@x.test");
  AddCategory("Weg");
  AddRule("1", 1, "b@x.test");
  AddRule("3", 1, "Gewinn");
  boxes.answers = {IDNO, IDYES, IDYES};
  dm->DeleteCategory->Execute();
  EXPECT_EQ(dm->cdsFilterCategory.RecordCount(), 2);
  dm->DeleteCategory->Execute();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].caption, "Delete category");
  EXPECT_EQ(boxes.shown[0].text, "Delete filter category?");
  EXPECT_TRUE(boxes.shown[0].type & MB_YESNO);
  EXPECT_EQ(dm->cdsFilterCategory.RecordCount(), 1);
  EXPECT_EQ(CurrentCategory(), "Bleibt");
  EXPECT_EQ(dm->cdsExpr.RecordCount(), 1);
  dm->DeleteExpr->Execute();
  EXPECT_EQ(boxes.shown[2].caption, "Delete rule");
  EXPECT_EQ(boxes.shown[2].text, "Delete rule?");
  EXPECT_TRUE(dm->cdsExpr.IsEmpty());
  // Nothing of the deleted category is left in the rules file.
  TFilterDM reread(dir.Path() + "/");
  reread.cdsExpr.SetMasterSource(nullptr);
  EXPECT_EQ(reread.cdsExpr.RecordCount(), 0);
}

TEST_F(FilterEditing, FindWalksDownFromTheCurrentCategoryWithLetterCase) {
  AddCategory("Spam alt");
  AddCategory("Werbung");
  AddCategory("mehr spam");
  AddCategory("Ende");
  auto find = [&](const std::string& text) {
    ModalSteps steps;
    TFindCategoryForm* f = nullptr;
    steps
        .Then([&](TWinControl* w) {
          f = dynamic_cast<TFindCategoryForm*>(w);
          EXPECT_EQ(f->Caption(), "Find filter by name category");
          EXPECT_FALSE(f->btnFind->Enabled());
          Type(f->NameCategory, text);
          return true;
        })
        .Then([&](TWinControl*) {
          EXPECT_TRUE(f->btnFind->Enabled());
          ClickCentre(f->btnFind);
          return true;
        });
    dm->FindCategory->Execute();
    EXPECT_TRUE(steps.Done());
  };
  dm->cdsFilterCategory.Locate("NameCategory", {TVariant(std::string("Werbung"))});
  find("Spam");
  EXPECT_EQ(CurrentCategory(), "Werbung");
  find("spam");
  EXPECT_EQ(CurrentCategory(), "mehr spam");
  find("Werbung");  // above: not found
  EXPECT_EQ(CurrentCategory(), "mehr spam");
}

TEST_F(FilterEditing, AddToFilterMakesOneRulePerCheckedItem) {
  AddCategory("Erste");
  AddCategory("Spam");
  const std::string header =
      "From: Bob Sender <bob@spam.test>\r\n"
      "To: a@me.test, Carla <c@me.test>\r\n"
      "Cc: d@other.test\r\n"
      "Subject: Billig\r\n kaufen\r\n"
      "Date: Thu, 17 Dec 2026 10:00:00 +0000\r\n";
  TAddToFilterForm form(nullptr, *dm);
  form.HeaderText = header;
  ModalSteps steps;
  steps
      .Then([&](TWinControl* w) {
        EXPECT_EQ(w, &form);
        EXPECT_EQ(form.Caption(), "Add to filter");
        EXPECT_EQ(form.CategoryCombo->Items().Count(), 2);
        EXPECT_EQ(form.CategoryCombo->ItemIndex(), 0);
        EXPECT_EQ(form.FromEdit->Text(), "bob@spam.test");
        EXPECT_EQ(form.SubjectEdit->Text(), "Billig kaufen");
        EXPECT_EQ(form.ToCombo->Items().Count(), 2);
        EXPECT_EQ(form.ToCombo->TextField()->Text(), "<none>");
        EXPECT_EQ(form.CcCombo->Items().Count(), 1);
        EXPECT_FALSE(form.btnAddToFilter->Enabled());
        EXPECT_FALSE(form.btnMore->Enabled());
        form.CategoryCombo->SetItemIndex(1);
        ClickCentre(form.FromCheck);
        form.ToCombo->SetChecked(0, true);
        form.ToCombo->SetChecked(1, true);
        return true;
      })
      .Then([&](TWinControl*) {
        EXPECT_TRUE(form.FromCheck->Checked());
        EXPECT_TRUE(form.btnAddToFilter->Enabled());
        ClickCentre(form.btnAddToFilter);
        return true;
      });
  dm->Filter().Changed = false;
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_TRUE(dm->Filter().Changed);
  EXPECT_EQ(CurrentCategory(), "Spam");
  auto rules = Rules();
  ASSERT_EQ(rules.size(), 3u);
  const char* fields[] = {"1", "2", "2"};
  const char* contents[] = {"bob@spam.test", "a@me.test", "c@me.test"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rules[i].fields, fields[i]);
    EXPECT_EQ(rules[i].content, contents[i]);
    EXPECT_EQ(rules[i].idRule, 1);
    EXPECT_TRUE(rules[i].caseMatch);
  }
  dm->cdsFilterCategory.First();
  EXPECT_TRUE(dm->cdsExpr.IsEmpty());
}

TEST_F(FilterEditing, AddToFilterWithoutCategoriesCannotAdd) {
  TAddToFilterForm form(nullptr, *dm);
  form.HeaderText = "From: x@y.test\r\nSubject: Hallo\r\n";
  ModalSteps steps;
  steps.Then([&](TWinControl*) {
    form.FromCheck->SetChecked(true);
    form.FromCheckClick();
    EXPECT_FALSE(form.btnAddToFilter->Enabled());
    EXPECT_EQ(form.ToCombo->Items().Count(), 0);
    return false;
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(FilterEditing, GridKeysRunTheirGridsActions) {
  AddCategory("Spam");
  AddRule("1", 1, "a@x.test");
  TForm page(nullptr);
  page.SetBounds(0, 0, 640, 480);
  page.Show();
  auto* frame = new TFilterFrame(&page, *dm);
  frame->SetParent(&page);
  frame->Align = TAlign::alClient;
  page.RealignChildren();
  boxes.answers = {IDNO, IDNO};
  frame->RuleGrid->SetFocus();
  kv::ui::testing::TypeKey(VK_DELETE);
  kv::ui::testing::PumpMessages();
  frame->FilterGrid->SetFocus();
  kv::ui::testing::TypeKey(VK_DELETE);
  kv::ui::testing::PumpMessages();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, "Delete rule?");
  EXPECT_EQ(boxes.shown[1].text, "Delete filter category?");
  delete frame;
}

TEST_F(FilterEditing, AReceiveRunLocksTheFilterActionsAndItsEndNarrowsThemAgain) {
  TDM client(dir.Path() + "/");
  BindFilterEditing(client, *dm);
  EXPECT_EQ(client.FilterDM, dm.get());
  AddCategory("Spam");  // no rules
  client.SetIdle(false);
  client.EnableActions(false);
  for (TAction* a : {dm->AddCategory, dm->AddExpr, dm->EditCategory, dm->FilterImport}) EXPECT_FALSE(a->Enabled()) << a->Caption();
  AddCategory("Mehr");
  EXPECT_FALSE(dm->EditCategory->Enabled());  // held while the run goes on
  client.SetIdle(true);
  client.EnableActions(true);
  for (TAction* a : {dm->AddCategory, dm->AddExpr, dm->EditCategory, dm->FilterImport}) EXPECT_TRUE(a->Enabled()) << a->Caption();
  EXPECT_FALSE(dm->EditExpr->Enabled());
  EXPECT_FALSE(dm->DeleteExpr->Enabled());
}

TEST_F(FilterEditing, ExportAndImportGoThroughTheirFileDialogs) {
  AddCategory("Spam");
  AddRule("1,5", 2, "gewinn", true);
  boxes.file = dir.Path() + "/filters.txt";
  dm->FilterExport->Execute();
  EXPECT_EQ(boxes.initialName, "filters.txt");
  EXPECT_EQ(boxes.defExt, "txt");
  EXPECT_EQ(boxes.filter, "*.txt;*.txt;*.*;*.*;");
  ASSERT_TRUE(FileExists(boxes.file));
  dm->FilterImport->Execute();
  EXPECT_EQ(dm->cdsFilterCategory.RecordCount(), 1);
  EXPECT_EQ(dm->cdsExpr.RecordCount(), 2);  // imported rules never replace existing ones
  EXPECT_TRUE(boxes.shown.empty());
  // A file that cannot be written is reported, and nothing changes.
  boxes.file = dir.Path() + "/missing/folder/filters.txt";
  dm->FilterExport->Execute();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].type & MB_ICONERROR);
  boxes.file.clear();  // cancelled
  dm->FilterImport->Execute();
  EXPECT_EQ(dm->cdsExpr.RecordCount(), 2);
}

#include "mail/client/addressbook.h"

#include <gtest/gtest.h>

#include "testing/tempdir.h"

using namespace mail;
using kvtest::TempDir;

namespace {

void AddContact(TAddressDM& dm, const std::vector<std::pair<const char*, std::string>>& values) {
  dm.cdsAdressBook.Append();
  for (const auto& [field, value] : values) dm.cdsAdressBook.FieldByName(field)->SetAsString(value);
  dm.cdsAdressBook.Post();
}

}  // namespace

TEST(AddressBook, DisplayNamesAndDefaultAddress) {
  struct Case {
    int display;
    const char* name;
  } cases[] = {{0, "Ann B Cole"}, {1, "Cole Ann B"}, {2, "Cole, Ann B"}, {3, "nick"}, {4, ""}};
  for (const auto& c : cases) EXPECT_EQ(ComposeDisplayName(c.display, "Ann", "B", "Cole", "nick"), c.name);
  EXPECT_EQ(ComposeDisplayName(0, "Ann", "", "Cole", ""), "Ann  Cole");  // empty parts keep their blanks
  EXPECT_EQ(PickEmailAddress("a@x;b@x;", 1), "b@x");
  EXPECT_EQ(PickEmailAddress("a@x;b@x", 1), "b@x");
  EXPECT_EQ(PickEmailAddress("a@x;", 1), "");
  EXPECT_EQ(PickEmailAddress("", 0), "");
}

TEST(AddressBook, ContactsAreStoredAndDeleteDisablesEditing) {
  TempDir dir;
  {
    TAddressDM dm(dir.Path() + "/");
    EXPECT_FALSE(dm.EditEnabled());
    AddContact(dm, {{"First", "Ann"}, {"Last", "Cole"}, {"Middle", "B"}, {"Display", "2"}, {"Email", "a@x.test;b@x.test;"}, {"DefaultEmail", "1"}});
    EXPECT_EQ(dm.cdsAdressBook.FieldByName("Name")->AsString(), "Cole, Ann B");
    EXPECT_EQ(dm.cdsAdressBook.FieldByName("DisplayEmail")->AsString(), "b@x.test");
    EXPECT_TRUE(dm.EditEnabled());
  }
  TAddressDM dm(dir.Path() + "/");
  ASSERT_EQ(dm.cdsAdressBook.RecordCount(), 1);
  dm.Delete();
  EXPECT_FALSE(dm.EditEnabled());
  EXPECT_FALSE(dm.DeleteEnabled());
}

TEST(AddressBook, CsvQuotingRoundTrips) {
  std::vector<std::vector<std::string>> records = {
      {"plain", "with, comma", "with \"quote\"", "two\r\nlines", ""}, {"", "", "ä€", "x", "end"}};
  std::string text;
  for (const auto& r : records) text += CsvLine(r) + "\r\n";
  EXPECT_EQ(CsvLine(records[0]), "plain,\"with, comma\",\"with \"\"quote\"\"\",\"two\r\nlines\",");
  EXPECT_EQ(ParseCsv(text), records);
  // LF line ends and a last line without one.
  EXPECT_EQ(ParseCsv("a,b\nc,\"d\ne\""), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d\ne"}}));
  // Every cut of the text parses without running past it.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_LE(ParseCsv(text.substr(0, cut)).size(), 2u);
}

TEST(AddressBook, ExportAndImport) {
  TempDir dir;
  TAddressDM dm(dir.Path() + "/");
  AddContact(dm, {{"First", "Ann"}, {"Last", "Cole"}, {"Display", "2"}, {"Email", "ann@x.test;"}, {"BusinessStreet", "Main St 1\r\nFloor 2"}});
  std::string path = dir.File("export.csv");
  dm.ExportCsv(path);
  auto columns = TAddressDM::ReadImportColumns(path);
  ASSERT_EQ(columns.size(), 27u);  // the comma of "Cole, Ann " is quoted, not a column more
  for (const auto& c : columns) EXPECT_TRUE(c.Checked) << c.Caption;

  // A foreign file: only the known column names are mapped.
  ASSERT_TRUE(vcl::WriteFileAtomic(dir.File("in.csv"), "First Name,Surname,E-mail Address\r\nBob,Brown,bob@y.test\r\n,,\r\n"));
  columns = TAddressDM::ReadImportColumns(dir.File("in.csv"));
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].Field, "First Name");
  EXPECT_FALSE(columns[1].Checked);
  EXPECT_EQ(columns[2].Field, "E-mail Address");
  TempDir other;
  TAddressDM fresh(other.Path() + "/");
  EXPECT_EQ(fresh.ImportCsv(dir.File("in.csv"), columns), 1);  // the record of empty values adds nothing
  fresh.cdsAdressBook.First();
  EXPECT_EQ(fresh.cdsAdressBook.FieldByName("First")->AsString(), "Bob");
  EXPECT_TRUE(fresh.cdsAdressBook.FieldByName("Last")->IsNull());
  EXPECT_EQ(fresh.cdsAdressBook.FieldByName("DisplayEmail")->AsString(), "bob@y.test");

  // Our own export comes back whole.
  EXPECT_EQ(fresh.ImportCsv(path, TAddressDM::ReadImportColumns(path)), 1);
  fresh.cdsAdressBook.Last();
  EXPECT_EQ(fresh.cdsAdressBook.FieldByName("BusinessStreet")->AsString(), "Main St 1\r\nFloor 2");
  EXPECT_EQ(fresh.cdsAdressBook.FieldByName("Display")->AsInteger(), 2);
  EXPECT_EQ(fresh.cdsAdressBook.FieldByName("Name")->AsString(), "Cole, Ann ");
}

TEST(AddressBook, GoOpensOnlyWebAddresses) {
  std::vector<std::string> seen;
  auto run = [&](const std::vector<std::string>& argv) {
    seen = argv;
    return true;
  };
  struct Case {
    const char* address;
    bool opened;
  } cases[] = {{"http://example.test/a?b=1;c", true}, {" HTTPS://example.test ", true}, {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},       {"/usr/bin/xterm", false},         {"http://", false},
               {"-h", false},                         {"", false},                      {"http://x.test\n--help", false}};
  for (const auto& c : cases) {
    seen.clear();
    EXPECT_EQ(OpenWebPage(c.address, run), c.opened) << c.address;
    if (c.opened) {
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0], "xdg-open");
      EXPECT_EQ(seen[1], vcl::Trim(c.address));
    } else {
      EXPECT_TRUE(seen.empty()) << c.address;
    }
  }
}

TEST(AddressBook, ContactWindowAddressList) {
  int asked = 0;
  auto refuse = [&](std::string_view) { return ++asked, false; };
  auto accept = [&](std::string_view) { return ++asked, true; };
  TContactAddresses a;
  EXPECT_FALSE(a.EntryActionsEnabled());
  EXPECT_FALSE(a.Add("   ", accept));
  EXPECT_TRUE(a.Add(" ann@x.test ", refuse));
  EXPECT_EQ(a.DefaultIndex, 0);  // the only entry
  EXPECT_FALSE(a.Add("not an address", refuse));
  EXPECT_TRUE(a.Add("not an address", accept));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(a.Add("b@y.test", refuse));
  a.SetDefault(2);
  EXPECT_FALSE(a.Edit(0, "", accept));
  EXPECT_FALSE(a.Edit(0, "broken", refuse));
  EXPECT_EQ(a.Entries[0], "ann@x.test");
  a.Remove(1);
  EXPECT_EQ(a.DefaultIndex, 1);
  EXPECT_EQ(a.EmailField(), "ann@x.test;b@y.test;");
  a.Remove(1);
  EXPECT_EQ(a.DefaultEmailField(), 0);

  // An imported address without a closing ";" is the default address but not listed.
  a.Load("c@z.test", 0);
  EXPECT_TRUE(a.Entries.empty());
  EXPECT_EQ(PickEmailAddress("c@z.test", 0), "c@z.test");
  a.Load("a@x;b@x;", 1);
  EXPECT_EQ(a.Entries.size(), 2u);
  EXPECT_EQ(a.DefaultIndex, 1);
  EXPECT_EQ(DisplayForms("A", "B", "C", "n")[2], "C, A B");
}

TEST(AddressBook, NewContactFromTheInBox) {
  TempDir dir;
  TAddressDM dm(dir.Path() + "/");
  dm.PendingEmail = "sender@x.test";
  dm.PendingFirstName = "Sam";
  EXPECT_EQ(dm.BeginAdd(), "sender@x.test");  // for the input field only
  TContactAddresses none;
  dm.EndAdd(false, 0, none);
  EXPECT_TRUE(dm.cdsAdressBook.IsEmpty());
  EXPECT_TRUE(dm.PendingEmail.empty());

  dm.PendingFirstName = "Sam";
  dm.BeginAdd();
  TContactAddresses a;
  ASSERT_TRUE(a.Add("sender@x.test", nullptr));
  dm.EndAdd(true, 0, a);
  ASSERT_EQ(dm.cdsAdressBook.RecordCount(), 1);
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("First")->AsString(), "Sam");
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("Email")->AsString(), "sender@x.test;");
  TContactAddresses edit = dm.BeginEdit();
  ASSERT_TRUE(edit.Add("second@x.test", nullptr));
  edit.SetDefault(1);
  dm.EndEdit(true, 3, edit);
  EXPECT_EQ(dm.cdsAdressBook.FieldByName("DisplayEmail")->AsString(), "second@x.test");
}

#include "platform/vcl/dbclient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using namespace vcl;

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kvdbXXXXXX";
    fPath = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(fPath); }
  std::string File(const std::string& name) const { return fPath + "/" + name; }

 private:
  std::string fPath;
};

void DefineAccounts(TClientDataSet& t) {
  t.FieldDefs = {{"id", TFieldType::ftAutoInc, 0, false, ""},
                 {"identity", TFieldType::ftInteger, 0, false, ""},
                 {"description", TFieldType::ftString, 10, true, ""},
                 {"port", TFieldType::ftWord, 0, true, "110"},
                 {"ok", TFieldType::ftBoolean, 0, false, "False"}};
  t.IndexDefs = {{"ID", "id", ixPrimary | ixUnique}, {"desc", "description", ixDescending | ixCaseInsensitive}};
}

void AddRow(TClientDataSet& t, const std::string& description, int identity = 0) {
  t.Append();
  t.FieldByName("description")->SetAsString(description);
  if (identity) t.FieldByName("identity")->SetAsInteger(identity);
  t.Post();
}

std::vector<std::string> Column(TClientDataSet& t, const char* field) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->AsString());
  return out;
}

}  // namespace

TEST(ClientDataSet, AppendAssignsCounterAndDefaultsAndChecksRequired) {
  TClientDataSet t(nullptr);
  DefineAccounts(t);
  t.CreateDataSet();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Eof());
  AddRow(t, "a");
  AddRow(t, "b");
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 2);
  EXPECT_EQ(t.FieldByName("port")->AsInteger(), 110);
  EXPECT_FALSE(t.FieldByName("ok")->AsBoolean());
  EXPECT_EQ(t.FieldByName("ok")->AsString(), "False");

  // A required field left empty: the post fails and the row stays in insert.
  t.Append();
  EXPECT_THROW(t.Post(), EDatabaseError);
  EXPECT_EQ(t.State(), TDataSetState::dsInsert);
  t.FieldByName("description")->SetAsString("");  // empty text is null
  EXPECT_THROW(t.Post(), EDatabaseError);
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 2);

  // Values outside a field's kind are refused.
  t.Edit();
  EXPECT_THROW(t.FieldByName("description")->SetAsString("eleven char"), EDatabaseError);
  t.FieldByName("description")->SetAsString("ЖЖЖЖЖЖЖЖЖЖ");  // ten characters, twenty bytes
  EXPECT_THROW(t.FieldByName("port")->SetAsInteger(65536), EDatabaseError);
  EXPECT_THROW(t.FieldByName("identity")->SetAsString("12x"), EDatabaseError);
  EXPECT_THROW(t.FieldByName("id")->SetAsInteger(9), EDatabaseError);
  t.Cancel();
  // Deleted ids are not handed out again.
  t.Last();
  t.Delete();
  AddRow(t, "c");
  EXPECT_EQ(t.FieldByName("id")->AsInteger(), 3);
}

TEST(ClientDataSet, NavigationFlagsAndBookmarks) {
  TClientDataSet t(nullptr);
  DefineAccounts(t);
  t.CreateDataSet();
  for (const char* d : {"a", "b", "c"}) AddRow(t, d);
  t.First();
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecNo(), 1);
  t.Next();
  t.Next();
  EXPECT_FALSE(t.Eof());
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("description")->AsString(), "c");
  EXPECT_EQ(t.MoveBy(-5), -2);
  EXPECT_TRUE(t.Bof());
  t.Next();
  auto mark = t.GetBookmark();
  t.Last();
  t.GotoBookmark(mark);
  EXPECT_EQ(t.FieldByName("description")->AsString(), "b");
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(mark));
  EXPECT_EQ(t.FieldByName("description")->AsString(), "c");
  t.Delete();
  t.Delete();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_THROW(t.Delete(), EDatabaseError);
}

TEST(ClientDataSet, IndexesOrderAndUniqueKeys) {
  TClientDataSet t(nullptr);
  DefineAccounts(t);
  t.CreateDataSet();
  for (const char* d : {"b", "C", "a"}) AddRow(t, d);
  EXPECT_EQ(Column(t, "description"), (std::vector<std::string>{"b", "C", "a"}));
  t.SetIndexName("desc");
  EXPECT_EQ(Column(t, "description"), (std::vector<std::string>{"C", "b", "a"}));
  t.SetIndexFieldNames("description");  // case counts: "C" sorts before small letters
  EXPECT_EQ(Column(t, "description"), (std::vector<std::string>{"C", "a", "b"}));
  t.SetIndexName("ID");
  EXPECT_EQ(Column(t, "id"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_THROW(t.SetIndexName("nope"), EDatabaseError);

  TClientDataSet u(nullptr);
  u.FieldDefs = {{"name", TFieldType::ftString, 20, false, ""}};
  u.IndexDefs = {{"name", "name", ixUnique | ixCaseInsensitive}};
  u.CreateDataSet();
  u.Append();
  u.FieldByName("name")->SetAsString("x");
  u.Post();
  u.Append();
  u.FieldByName("name")->SetAsString("X");
  EXPECT_THROW(u.Post(), EDatabaseError);
  u.Cancel();
  EXPECT_EQ(u.RecordCount(), 1);
}

TEST(ClientDataSet, FilterExpressions) {
  TClientDataSet t(nullptr);
  DefineAccounts(t);
  t.CreateDataSet();
  AddRow(t, "a", 1);
  AddRow(t, "b", 2);
  AddRow(t, "it's", 2);
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  } cases[] = {
      {"identity = 2", {"b", "it's"}},
      {"identity <> 2", {"a"}},
      {"identity >= 1 and description = 'b'", {"b"}},
      {"not (identity = 2) or description = 'it''s'", {"a", "it's"}},
      {"[description] < 'b'", {"a"}},
      {"ok = False", {"a", "b", "it's"}},
      {"identity = null", {}},
  };
  for (const auto& c : cases) {
    t.SetFilter(c.filter);
    t.SetFiltered(true);
    EXPECT_EQ(Column(t, "description"), c.rows) << c.filter;
    t.SetFiltered(false);
  }
  t.SetFiltered(true);
  for (const char* bad : {"nosuch = 1", "identity 2", "identity = 'x'", "(identity = 1", "description = 'open"})
    EXPECT_THROW(t.SetFilter(bad), EDatabaseError) << bad;
  t.SetFilter("");
  t.OnFilterRecord = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("description")->AsString().size() > 1; };
  t.Refresh();
  EXPECT_EQ(Column(t, "description"), (std::vector<std::string>{"it's"}));
}

TEST(ClientDataSet, MasterDetailRangeAndNewRowLink) {
  TClientDataSet master(nullptr);
  master.FieldDefs = {{"id", TFieldType::ftAutoInc, 0, false, ""}, {"name", TFieldType::ftString, 20, false, ""}};
  master.CreateDataSet();
  TDataSource ds(nullptr);
  ds.SetDataSet(&master);
  TClientDataSet detail(nullptr);
  DefineAccounts(detail);
  detail.SetIndexFieldNames("identity");
  detail.SetMasterSource(&ds);
  detail.SetMasterFields("id");
  detail.CreateDataSet();
  EXPECT_TRUE(detail.IsEmpty());

  for (const char* n : {"one", "two"}) {
    master.Append();
    master.FieldByName("name")->SetAsString(n);
    master.Post();
  }
  master.First();
  AddRow(detail, "x");
  AddRow(detail, "y");
  EXPECT_EQ(detail.FieldByName("identity")->AsInteger(), 1);
  master.Next();
  EXPECT_TRUE(detail.IsEmpty());
  AddRow(detail, "z");
  EXPECT_EQ(detail.FieldByName("identity")->AsInteger(), 2);
  master.First();
  EXPECT_EQ(Column(detail, "description"), (std::vector<std::string>{"x", "y"}));
  detail.SetMasterSource(nullptr);
  EXPECT_EQ(detail.RecordCount(), 3);

  // A master source that goes first leaves the detail unlinked, not dangling.
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(&master);
  detail.SetMasterSource(source.get());
  EXPECT_EQ(detail.RecordCount(), 2);
  source.reset();
  EXPECT_EQ(detail.MasterSource(), nullptr);
  EXPECT_EQ(detail.RecordCount(), 3);
}

TEST(ClientDataSet, CalculatedAndLookupFieldsAndEvents) {
  TClientDataSet actions(nullptr);
  actions.FieldDefs = {{"id", TFieldType::ftAutoInc, 0, false, ""}, {"Name", TFieldType::ftString, 100, false, ""}};
  actions.CreateDataSet();
  for (const char* n : {"kill", "accept"}) {
    actions.Append();
    actions.FieldByName("Name")->SetAsString(n);
    actions.Post();
  }
  TClientDataSet t(nullptr);
  t.FieldDefs = {{"idAction", TFieldType::ftInteger, 0, false, ""}, {"Content", TFieldType::ftString, 50, false, ""}};
  TField* look = t.AddField("NameAction", TFieldType::ftString, 200, TFieldKind::fkLookup);
  look->LookupDataSet = &actions;
  look->KeyFields = "idAction";
  look->LookupKeyFields = "id";
  look->LookupResultField = "Name";
  t.AddField("Upper", TFieldType::ftString, 50, TFieldKind::fkCalculated);
  t.OnCalcFields = [](TDataSet* d) { d->FieldByName("Upper")->SetAsString(UpperCase(d->FieldByName("Content")->AsString())); };
  std::vector<std::string> events;
  t.AfterInsert = [&](TDataSet*) { events.push_back("insert"); };
  t.AfterPost = [&](TDataSet*) { events.push_back("post"); };
  t.AfterDelete = [&](TDataSet*) { events.push_back("delete"); };
  t.AfterCancel = [&](TDataSet*) { events.push_back("cancel"); };
  TDataSource src(nullptr);
  int changes = 0;
  src.OnDataChange = [&](TObject*, TField*) { ++changes; };
  src.SetDataSet(&t);
  t.CreateDataSet();
  EXPECT_EQ(t.FieldByName("idAction")->Index(), 0);  // stored fields first

  t.Append();
  t.FieldByName("idAction")->SetAsInteger(2);
  t.FieldByName("Content")->SetAsString("abc");
  EXPECT_EQ(t.FieldByName("NameAction")->AsString(), "accept");
  EXPECT_EQ(t.FieldByName("Upper")->AsString(), "ABC");
  EXPECT_THROW(t.FieldByName("Upper")->SetAsString("x"), EDatabaseError);
  t.Post();
  t.Append();
  t.Cancel();
  t.Delete();
  EXPECT_EQ(events, (std::vector<std::string>{"insert", "post", "insert", "cancel", "delete"}));
  EXPECT_GT(changes, 0);

  // Controls disabled: one change when they come back.
  changes = 0;
  t.DisableControls();
  t.Append();
  t.FieldByName("idAction")->SetAsInteger(9);
  t.Post();
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(t.FieldByName("NameAction")->IsNull());  // no such action
  t.EnableControls();
  EXPECT_EQ(changes, 1);
}

TEST(ClientDataSet, FilesRoundTripAndCloseWritesOnlyChanges) {
  TempDir dir;
  std::string path = dir.File("accounts.dat");
  {
    TClientDataSet t(nullptr);
    DefineAccounts(t);
    t.FileName = path;
    t.Open();  // no file yet: empty with the definitions
    AddRow(t, "ä€", 4);
    t.Append();
    t.FieldByName("description")->SetAsString("x");
    t.FieldByName("port")->Clear();
    t.FieldByName("port")->SetAsInteger(995);
    t.FieldByName("ok")->SetAsBoolean(true);
    t.Post();
    EXPECT_FALSE(FileExists(path));
    t.Close();
    EXPECT_TRUE(FileExists(path));
  }
  TClientDataSet r(nullptr);
  r.LoadFromFile(path);
  ASSERT_EQ(r.FieldCount(), 5);
  EXPECT_EQ(r.Fields(2)->FieldName(), "description");
  EXPECT_TRUE(r.Fields(2)->Required);
  EXPECT_EQ(r.Fields(3)->DefaultExpression, "110");
  ASSERT_EQ(r.IndexDefs.size(), 2u);
  EXPECT_EQ(Column(r, "description"), (std::vector<std::string>{"ä€", "x"}));
  r.Last();
  EXPECT_EQ(r.FieldByName("port")->AsInteger(), 995);
  EXPECT_TRUE(r.FieldByName("ok")->AsBoolean());
  AddRow(r, "z");
  EXPECT_EQ(r.FieldByName("id")->AsInteger(), 3);  // the counter came with the file

  // Closing an unchanged table leaves the file alone.
  TClientDataSet u(nullptr);
  u.FileName = path;
  u.Open();
  auto before = std::filesystem::last_write_time(path);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes));
  u.Close();
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  // A read-only table writes nothing even after changes.
  u.ReadOnlyFile = true;
  u.Open();
  AddRow(u, "q");
  u.Close();
  std::string after;
  ASSERT_TRUE(ReadFileBytes(path, after));
  EXPECT_EQ(after, bytes);
}

TEST(ClientDataSet, DamagedFilesAreRefusedAtEveryCut) {
  TDataPacket p;
  p.Fields = {{"id", TFieldType::ftAutoInc, 0, false, ""}, {"name", TFieldType::ftString, 50, false, ""},
              {"when", TFieldType::ftDateTime, 0, false, ""}};
  p.AutoIncValue = 3;
  p.Rows = {{std::int64_t{1}, std::string("a"), 45000.5}, {std::int64_t{2}, TVariant(), TVariant()}};
  std::string bytes = EncodeDataPacket(p);
  TDataPacket back = DecodeDataPacket(bytes);
  EXPECT_EQ(back.Rows.size(), 2u);
  EXPECT_EQ(std::get<double>(back.Rows[0][2]), 45000.5);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_THROW(DecodeDataPacket(std::string_view(bytes).substr(0, cut)), EDatabaseError) << cut;
  EXPECT_THROW(DecodeDataPacket(bytes + "x"), EDatabaseError);
  // Any single damaged byte: a clear error or a packet, never a crash or a huge allocation.
  for (std::size_t at = 0; at < bytes.size(); ++at)
    for (unsigned char v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(v);
      try {
        TDataPacket q = DecodeDataPacket(damaged);
        EXPECT_LE(q.Rows.size(), damaged.size());
      } catch (const EDatabaseError&) {
      }
    }

  // Counts far beyond the data are refused before anything is allocated.
  std::string huge = bytes;
  std::size_t rowCountAt = bytes.size() - 1;  // find the row count: re-encode without rows
  TDataPacket empty = p;
  empty.Rows.clear();
  std::string noRows = EncodeDataPacket(empty);
  rowCountAt = noRows.size() - 4;
  huge[rowCountAt + 3] = '\x7f';
  EXPECT_THROW(DecodeDataPacket(huge), EDatabaseError);
  std::string badType = bytes;
  badType[4 + 2 + 2 + 2 + 2] = 42;  // type byte of the first field
  EXPECT_THROW(DecodeDataPacket(badType), EDatabaseError);

  // A damaged file leaves the open table as it was.
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("t.dat"), bytes.substr(0, 20)));
  TClientDataSet t(nullptr);
  t.FieldDefs = p.Fields;
  t.CreateDataSet();
  t.Append();
  t.FieldByName("name")->SetAsString("kept");
  t.Post();
  EXPECT_THROW(t.LoadFromFile(dir.File("t.dat")), EDatabaseError);
  EXPECT_EQ(t.FieldByName("name")->AsString(), "kept");
  EXPECT_THROW(t.LoadFromFile(dir.File("missing.dat")), EFOpenError);
  // Well formed, but a text longer than its field allows.
  TDataPacket tooLong = p;
  tooLong.Fields[1].Size = 1;
  tooLong.Rows = {{std::int64_t{1}, std::string("abc"), TVariant()}};
  ASSERT_TRUE(WriteFileAtomic(dir.File("long.dat"), EncodeDataPacket(tooLong)));
  EXPECT_THROW(t.LoadFromFile(dir.File("long.dat")), EDatabaseError);
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.FieldByName("name")->AsString(), "kept");
}

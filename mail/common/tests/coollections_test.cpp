#include "mail/common/coollections.h"

#include <gtest/gtest.h>

#include "mail/common/codedecode.h"
#include "platform/vcl/sysutils.h"
#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace mail;

namespace {

// An item with one field of every encoding: a scrambled and a plain string, a byte, 32 and 64 bits.
class Note : public TCoollectionItem {
 public:
  std::string Secret, Title;
  std::uint8_t Flag = 0;
  std::int32_t Number = 0;
  std::int64_t Big = 0;

  void SaveToStream(vcl::TStream& s) override {
    WriteMfdString(s, Secret, ScrambleOnWrite());
    WriteMfdString(s, Title, false);
    WriteMfdByte(s, Flag);
    WriteMfdInt32(s, Number);
    WriteMfdInt64(s, Big);
  }
  void LoadFromStream(vcl::TStream& s) override {
    Secret = ReadMfdString(s, UnscrambleOnRead());
    Title = ReadMfdString(s, false);
    Flag = ReadMfdByte(s);
    Number = ReadMfdInt32(s);
    Big = ReadMfdInt64(s);
  }
};

class Notes : public TCoollection {
 public:
  Notes() : TCoollection([] { return std::make_unique<Note>(); }) {}
  Note* Get(int i) const { return static_cast<Note*>(GetItem(i)); }
  Note* Add(std::string secret, std::string title, std::int32_t number) {
    auto* n = static_cast<Note*>(AddItem());
    n->Secret = std::move(secret);
    n->Title = std::move(title);
    n->Flag = 1;
    n->Number = number;
    n->Big = -0x123456789ALL;
    return n;
  }
};

std::string Bytes(Notes& notes) {
  vcl::TMemoryStream s;
  notes.SaveToStream(s);
  return s.DataString();
}

std::string Int32(std::int32_t v) {
  vcl::TMemoryStream s;
  WriteMfdInt32(s, v);
  return s.DataString();
}

std::string Str(const std::string& text) { return Int32(static_cast<std::int32_t>(text.size())) + text; }

}  // namespace

TEST(CoollectionTest, BlockLayoutAndRoundTripOfTheCurrentVersion) {
  Notes notes;
  notes.Add("hidden", "shown", 7);
  const std::string bytes = Bytes(notes);
  EXPECT_EQ(bytes.substr(0, 12), std::string("VER ") + Int32(0x00020000) + Int32(1));
  EXPECT_EQ(bytes.substr(12, 10), Str(ScrambleStored("hidden")));
  EXPECT_EQ(bytes.substr(22, 9), Str("shown"));
  EXPECT_EQ(bytes.size(), 12u + 10 + 9 + 1 + 4 + 8);

  Notes back;
  vcl::TMemoryStream s(bytes);
  ASSERT_TRUE(back.LoadFromStream(s).ok());
  EXPECT_EQ(back.ReadVersion(), 0x00020000);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Get(0)->Secret, "hidden");
  EXPECT_EQ(back.Get(0)->Title, "shown");
  EXPECT_EQ(back.Get(0)->Flag, 1);
  EXPECT_EQ(back.Get(0)->Number, 7);
  EXPECT_EQ(back.Get(0)->Big, -0x123456789ALL);
}

TEST(CoollectionTest, VersionOneBlocksHoldPlainStrings) {
  const std::string v1 = std::string("VER ") + Int32(0x00010000) + Int32(1) + Str("plain") + Str("t") + '\1' +
                         Int32(3) + std::string(8, '\0');
  Notes notes;
  vcl::TMemoryStream s(v1);
  ASSERT_TRUE(notes.LoadFromStream(s).ok());
  EXPECT_EQ(notes.Get(0)->Secret, "plain");

  Notes old;
  old.SetWriteVersion(kMfdVersion1);
  old.Add("plain", "t", 3)->Big = 0;
  EXPECT_EQ(Bytes(old), v1) << "a collection written as 1.0 scrambles nothing";
}

TEST(CoollectionTest, EveryCutOfAFileFailsWholeAndLeavesTheCollectionAsItWas) {
  Notes source;
  source.Add("one", "first", 1);
  source.Add("two", "second", 2);
  const std::string bytes = Bytes(source);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Notes notes;
    notes.Add("kept", "before", 0);
    vcl::TMemoryStream s(bytes.substr(0, cut));
    const TMfdLoadResult r = notes.LoadFromStream(s);
    EXPECT_EQ(r.status, TMfdLoad::Damaged) << "cut at " << cut;
    EXPECT_FALSE(r.error.empty());
    ASSERT_EQ(notes.Count(), 1) << "cut at " << cut;
    EXPECT_EQ(notes.Get(0)->Secret, "kept");
    EXPECT_EQ(notes.ReadVersion(), 0);
  }
}

TEST(CoollectionTest, LengthsAndCountsAreBoundedByTheFormatAndTheData) {
  const std::string head = std::string("VER ") + Int32(0x00010000);
  const struct {
    const char* what;
    std::string data;
    TMfdLoad status;
    int count;
  } cases[] = {
      {"wrong magic", std::string("VEX ") + Int32(0x00010000) + Int32(0), TMfdLoad::Damaged, 0},
      {"no count", head, TMfdLoad::Damaged, 0},
      {"count zero", head + Int32(0), TMfdLoad::Loaded, 0},
      {"negative count", head + Int32(-5), TMfdLoad::Loaded, 0},
      {"count beyond data", head + Int32(0x7FFFFFFF) + "abc", TMfdLoad::Damaged, 0},
      {"negative length", head + Int32(1) + Int32(-1) + std::string(40, 'x'), TMfdLoad::Damaged, 0},
      {"length over 4046", head + Int32(1) + Int32(4047) + std::string(4100, 'x'), TMfdLoad::Damaged, 0},
      {"length over data", head + Int32(1) + Int32(100) + std::string(20, 'x'), TMfdLoad::Damaged, 0},
      {"length 4046", head + Int32(1) + Str(std::string(4046, 'x')) + Str("") + '\0' + Int32(0) + std::string(8, '\0'),
       TMfdLoad::Loaded, 1},
  };
  for (const auto& c : cases) {
    Notes notes;
    vcl::TMemoryStream s(c.data);
    const TMfdLoadResult r = notes.LoadFromStream(s);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(notes.Count(), c.count) << c.what;
  }
  vcl::TMemoryStream out;
  EXPECT_THROW(WriteMfdString(out, std::string(4047, 'x'), false), vcl::EWriteError);
}

TEST(CoollectionTest, FilesEmptyCollectionsDeleteThemAndLoadsAppend) {
  TempDir dir;
  const std::string path = dir / "list.mfd";
  Notes notes;
  EXPECT_EQ(notes.LoadFromFile(path).status, TMfdLoad::Missing);
  notes.Add("a", "b", 1);
  notes.SaveToFile(path);
  ASSERT_TRUE(notes.LoadFromFile(path).ok());
  ASSERT_TRUE(notes.LoadFromFile(path).ok());
  EXPECT_EQ(notes.Count(), 3) << "loading appends";

  Notes empty;
  empty.SaveToFile(path);
  EXPECT_FALSE(vcl::FileExists(path));
  empty.SaveToFile(path);  // missing file: no error
  EXPECT_EQ(empty.LoadFromFile(path).status, TMfdLoad::Missing);
  EXPECT_EQ(empty.Count(), 0);

  EXPECT_THROW(notes.SaveToFile(dir / "missing/list.mfd"), vcl::EFCreateError);
}

TEST(CoollectionTest, ADamagedListFileIsMovedAsideNotLost) {
  TempDir dir;
  const std::string path = dir / "users.mfd";
  ASSERT_TRUE(vcl::WriteFileAtomic(path, "garbage one"));
  Notes notes;
  TMfdLoadResult r = LoadListFile(notes, path);
  EXPECT_EQ(r.status, TMfdLoad::Damaged);
  EXPECT_NE(r.error.find("users.mfd.damaged"), std::string::npos) << r.error;
  EXPECT_FALSE(vcl::FileExists(path));

  ASSERT_TRUE(vcl::WriteFileAtomic(path, "garbage two"));
  r = LoadListFile(notes, path);
  std::string first, second;
  ASSERT_TRUE(vcl::ReadFileBytes(path + ".damaged", first));
  ASSERT_TRUE(vcl::ReadFileBytes(path + ".damaged.2", second));
  EXPECT_EQ(first, "garbage one");
  EXPECT_EQ(second, "garbage two");

  EXPECT_EQ(LoadListFile(notes, dir / "none.mfd").status, TMfdLoad::Missing);
}

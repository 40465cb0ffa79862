#include "platform/vcl/classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/tempdir.h"
using kvtest::TempDir;

using namespace vcl;

namespace {

class Tracked : public TComponent {
 public:
  Tracked(TComponent* owner, std::string name, std::vector<std::string>* log) : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  ~Tracked() override { log_->push_back(Name()); }

 private:
  std::vector<std::string>* log_;
};

}  // namespace

TEST(ComponentTest, OwnerFreesOwnedLastFirstAndForgetsComponentsDeletedEarlier) {
  std::vector<std::string> freed;
  auto* form = new Tracked(nullptr, "Form", &freed);
  new Tracked(form, "A", &freed);
  auto* b = new Tracked(form, "B", &freed);
  new Tracked(b, "B1", &freed);
  auto* c = new Tracked(form, "C", &freed);
  EXPECT_EQ(form->FindComponent("b"), b);
  EXPECT_EQ(form->FindComponent("B1"), nullptr) << "only directly owned components are found";

  delete c;
  EXPECT_EQ(form->ComponentCount(), 2);
  delete form;
  // Each destructor body runs before the components it owns are freed, last created first.
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "Form", "B", "B1", "A"}));
}

TEST(ComponentTest, InsertingMovesAComponentBetweenOwners) {
  std::vector<std::string> freed;
  Tracked first(nullptr, "First", &freed);
  Tracked second(nullptr, "Second", &freed);
  auto* child = new Tracked(&first, "Child", &freed);
  second.InsertComponent(child);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(child->Owner(), &second);
}

TEST(CollectionTest, ItemsKnowTheirIndexAndTruncateKeepsTheFirst) {
  TCollection items([] { return std::make_unique<TCollectionItem>(); });
  TCollectionItem* a = items.Add();
  TCollectionItem* b = items.Add();
  items.Add();
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->Collection(), &items);
  items.Delete(0);
  EXPECT_EQ(b->Index(), 0);
  items.Truncate(1);
  EXPECT_EQ(items.Count(), 1);
  EXPECT_EQ(items.Items(0), b);
  EXPECT_THROW(items.Delete(5), Exception);
}

TEST(StreamTest, MemoryStreamSeeksOverwritesAndReadBufferFailsShort) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetPosition(2);
  s.WriteBuffer("XY", 2);
  EXPECT_EQ(s.DataString(), "abXYef");
  EXPECT_EQ(s.Remaining(), 2);
  char buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  s.SetPosition(0);
  EXPECT_EQ(s.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "abXY");
}

TEST(StreamTest, FileStreamCreatesReadsAndReportsMissingFiles) {
  TempDir dir;
  {
    TFileStream out(dir / "f.bin", fmCreate);
    out.WriteBuffer("hello", 5);
  }
  TFileStream in(dir / "f.bin", fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(in.Size(), 5);
  char buf[8];
  EXPECT_EQ(in.Read(buf, 8), 5u);
  EXPECT_THROW(TFileStream(dir / "missing.bin", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir / "no/such/folder/x", fmCreate), EFCreateError);
}

TEST(StringListTest, SetTextSplitsAtEveryKindOfLineBreak) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.lines) << "text: " << c.text;
  }
}

TEST(StringListTest, TextIndexOfSortAndFiles) {
  TStringList list;
  list.Add("beta");
  list.Add("Alpha");
  list.Add("gamma");
  EXPECT_EQ(list.IndexOf("ALPHA"), 1);
  EXPECT_EQ(list.IndexOf("delta"), -1);
  list.Sort();
  EXPECT_EQ(list.Text(), "Alpha\r\nbeta\r\ngamma\r\n");

  TempDir dir;
  list.SaveToFile(dir / "l.txt");
  TStringList back;
  back.LoadFromFile(dir / "l.txt");
  EXPECT_EQ(back.Text(), list.Text());
  EXPECT_THROW(back.LoadFromFile(dir / "missing.txt"), EFOpenError);
  EXPECT_THROW(list.Insert(9, "x"), Exception);
}

// The work file's system-exclusive bank records through CSeq::LoadFile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sysxbank.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

const std::vector<BYTE> kReset = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

class WorkSysxTest : public ::testing::Test {
 protected:
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  std::vector<BYTE> Data(const CSysxBank* bank) const {
    return std::vector<BYTE>(bank->GetData(), bank->GetData() + bank->GetSize());
  }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkSysxTest, EachFormMakesItsBank) {
  struct Case {
    const char* what;
    unsigned id;
    WorkBody body;
    int number, port, autoSend;
  };
  const std::vector<Case> cases = {
      {"first form 63", 0x06, WorkFileBuilder::Bank1(63, 1, "Init", kReset), 63, 0, 1},
      {"second form 0x31", 0x14, WorkFileBuilder::Bank2(5, 0x31, "Init", kReset), 5, 3, 1},
      {"second form 0x0E", 0x14, WorkFileBuilder::Bank2(5, 0x0E, "Init", kReset), 5, 0, 0},
      {"third form 8191", 0x2C, WorkFileBuilder::Bank3(8191, 7, 1, "Init", kReset), 8191, 7, 1},
      {"third form -1", 0x4F, WorkFileBuilder::Bank3(-1, -2, 0, "Init", kReset), -1, -2, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Load(WorkFileBuilder().Record(c.id, c.body).Record(0x6A, WorkBody().U32(480)).End()), 21) << c.what;
    CSysxBank* bank = seq->GetSysxBank(c.number);
    ASSERT_NE(bank, nullptr) << c.what;
    EXPECT_EQ(bank->GetPort(), c.port) << c.what;
    EXPECT_EQ(bank->GetAutoSend(), c.autoSend) << c.what;
    EXPECT_STREQ(bank->GetName(), "Init") << c.what;
    EXPECT_EQ(Data(bank), kReset) << c.what;
    EXPECT_EQ(seq->GetNow(), 480) << c.what;
  }

  // Two messages are one block; bytes after the data in the record are passed over.
  WorkBody two = WorkFileBuilder::Bank3(9, 0, 0, "", {0xF0, 0x41, 0xF7, 0xF0, 0x42, 0xF7});
  two.Raw("rest");
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x2C, two).Record(0x6A, WorkBody().U32(96)).End()), 21);
  EXPECT_EQ(Data(seq->GetSysxBank(9)), (std::vector<BYTE>{0xF0, 0x41, 0xF7, 0xF0, 0x42, 0xF7}));
  EXPECT_EQ(seq->GetNow(), 96);
}

TEST_F(WorkSysxTest, BadBanksEndTheLoadWithTheirStatus) {
  const std::vector<BYTE> cut(kReset.begin(), kReset.end() - 1);
  struct Case {
    const char* what;
    WorkFileBuilder file;
    int status;
    int number;      // the bank looked at afterwards
    bool exists;
    size_t size;
  };
  const std::vector<Case> cases = {
      {"first form 64", WorkFileBuilder().Record(0x06, WorkFileBuilder::Bank1(64, 0, "", kReset)).End(), 1, 64, false, 0},
      {"second form 256", WorkFileBuilder().Record(0x14, WorkFileBuilder::Bank2(256, 0, "", kReset)).End(), 1, 256, false,
       0},
      {"third form 8192", WorkFileBuilder().Record(0x2C, WorkFileBuilder::Bank3(8192, 0, 0, "", kReset)).End(), 1, 8192,
       false, 0},
      {"no closing F7", WorkFileBuilder().Record(0x2C, WorkFileBuilder::Bank3(1, 0, 0, "", cut)).End(), 4, 1, true, 0},
      {"length 0", WorkFileBuilder().Record(0x2C, WorkFileBuilder::Bank3(1, 0, 0, "Leer", {})).End(), 21, 1, false, 0},
      {"length past the record",
       WorkFileBuilder().Record(0x2C, WorkFileBuilder::Bank3(1, 0, 0, "", kReset, 0xFFFFFFF0)).End(), 4, 1, false, 0},
      {"number twice",
       WorkFileBuilder()
           .Record(0x2C, WorkFileBuilder::Bank3(1, 0, 0, "A", kReset))
           .Record(0x2C, WorkFileBuilder::Bank3(1, 5, 0, "B", {0xF0, 0xF7}))
           .End(),
       0, 1, true, kReset.size()},
      {"name cut", WorkFileBuilder().Record(0x2C, WorkFileBuilder::Bank3(1, 0, 0, "", {}).Cut(1).U8(9)).End(), 4, 1,
       false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.file), c.status) << c.what;
    CSysxBank* bank = seq->GetSysxBank(c.number);
    ASSERT_EQ(bank != nullptr, c.exists) << c.what;
    if (bank != nullptr) EXPECT_EQ(bank->GetSize(), c.size) << c.what;
  }
}

}  // namespace

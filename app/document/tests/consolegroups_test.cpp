#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "app/shell/valuehelpers.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/com/taskmem.h"

namespace {

struct Member {
  std::uint32_t control;
  std::uint32_t strip;
  std::uint32_t kind;
  float low;
  float high;
};
struct Group {
  std::uint32_t mode;
  std::vector<Member> members;
};

void Put(std::vector<BYTE>& out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(word >> (8 * i)));
}

std::vector<BYTE> Block(std::uint32_t countA, std::uint32_t countB, const std::vector<Group>& groups) {
  std::vector<BYTE> out;
  Put(out, countA);
  Put(out, countB);
  for (const Group& group : groups) {
    out.insert(out.end(), 20, 0);
    Put(out, group.mode);
    Put(out, static_cast<std::uint32_t>(group.members.size()));
    for (const Member& m : group.members) {
      Put(out, m.control);
      Put(out, m.strip);
      Put(out, m.kind);
      std::uint32_t bits = 0;
      std::memcpy(&bits, &m.low, 4);
      Put(out, bits);
      std::memcpy(&bits, &m.high, 4);
      Put(out, bits);
    }
  }
  return out;
}

class ConsoleGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    audio = kvtest::AttachServer(doc->GetSeq());
    ASSERT_TRUE(doc->InitNewAutomation());
    // The gain of tracks 1 and 2 as groups of the server.
    for (int index : {1, 2}) kvtest::BoundGainEnvelope(doc->GetSeq(), index, 0, 0x100);
    void* raw = nullptr;
    ASSERT_EQ(audio->raw->QueryInterface(IID_IParamConnectionGroups, &raw), S_OK);
    groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  }
  void TearDown() override {
    groups.Reset();
    doc.reset();
  }
  void Store(const std::vector<BYTE>& data) {
    CSeqBag* bag = CSeqBag::Create();
    bag->SetName("Console View Groups");
    bag->SetData(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(doc->GetSeq()->m_bags.Add(bag));
  }
  // The gang name of the gain group of a track and its mapped range.
  struct Mapping {
    std::u16string gang;
    double min = 0;
    double max = 0;
  };
  Mapping GainMapping(int track) {
    IParamConnectionGroup* raw = nullptr;
    EXPECT_EQ(doc->FindLegacyControlGroup(1, 541, track, groups.Get(), &raw), S_OK);
    KVComPtr<IParamConnectionGroup> group;
    group.Attach(raw);
    Mapping out;
    if (group.Get() == nullptr) return out;
    group->GetMappedMin(&out.min);
    group->GetMappedMax(&out.max);
    IParamGang* gang = nullptr;
    if (SUCCEEDED(group->GetGang(&gang)) && gang != nullptr) {
      LPWSTR name = nullptr;
      gang->GetName(&name);
      out.gang = name != nullptr ? std::u16string(name) : u"";
      CoTaskMemFree(name);
      gang->Release();
    }
    return out;
  }
  GANG_MAPPINGMODE ModeOfGang(int index) {
    void* raw = nullptr;
    audio->raw->QueryInterface(IID_IParamGangs, &raw);
    KVComPtr<IParamGangs> gangs;
    gangs.Attach(static_cast<IParamGangs*>(raw));
    GUID id{};
    id.Data1 = static_cast<DWORD>(index);
    IParamGang* gang = nullptr;
    gangs->Find(&id, &gang);
    GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
    if (gang != nullptr) {
      gang->GetMappingMode(&mode);
      gang->Release();
    }
    return mode;
  }

  std::unique_ptr<CKorvantaDoc> doc;
  kvtest::ServerAudDocument* audio = nullptr;
  KVComPtr<IParamConnectionGroups> groups;
};

TEST_F(ConsoleGroupsTest, MemberRangeFollowsTheGroupMode) {
  // Mode 3 keeps the stored values unscaled; the server takes mapped values from 0 to 1 only, so
  // an unscaled 127 leaves the group's maximum as it was.
  struct Case {
    std::uint32_t mode;
    std::uint32_t track;
    float high;
    double max;
  };
  for (const Case c : {Case{0, 1, 127.0f, 1.0}, Case{3, 2, 0.5f, 0.5}}) {
    Store(Block(1, 0, {{c.mode, {{541, c.track, 1, 0.0f, c.high}}}}));
    EXPECT_EQ(doc->ConvertConsoleGroups(audio->raw, nullptr), S_OK);
    const Mapping mapping = GainMapping(static_cast<int>(c.track));
    EXPECT_EQ(mapping.gang, u"A") << c.mode;
    EXPECT_DOUBLE_EQ(mapping.min, 0.0);
    EXPECT_DOUBLE_EQ(mapping.max, c.max);
    EXPECT_EQ(doc->ConvertConsoleGroups(audio->raw, nullptr), S_FALSE);
  }
}

TEST_F(ConsoleGroupsTest, GroupsFillTheGangsInOrder) {
  Store(Block(2, 1, {{1, {{541, 1, 1, 0.0f, 127.0f}}}, {2, {}}, {0, {{541, 2, 1, 0.0f, 64.0f}}}}));
  EXPECT_EQ(doc->ConvertConsoleGroups(audio->raw, nullptr), S_OK);
  EXPECT_EQ(GainMapping(1).gang, u"A");
  EXPECT_EQ(GainMapping(2).gang, u"C");
  EXPECT_EQ(ModeOfGang(1), GANG_MAPPINGMODE_RELATIVE);
  EXPECT_EQ(ModeOfGang(2), GANG_MAPPINGMODE_ABSOLUTE);  // no members: left as it was
  EXPECT_EQ(ModeOfGang(3), GANG_MAPPINGMODE_ABSOLUTE);
}

TEST_F(ConsoleGroupsTest, MissingTrackIsSkipped) {
  Store(Block(1, 0, {{0, {{541, 7, 1, 0.0f, 127.0f}, {541, 2, 1, 0.0f, 127.0f}}}}));
  EXPECT_EQ(doc->ConvertConsoleGroups(audio->raw, nullptr), S_OK);
  EXPECT_EQ(GainMapping(2).gang, u"A");
  IParamConnectionGroup* raw = nullptr;
  EXPECT_EQ(doc->FindLegacyControlGroup(1, 541, 7, groups.Get(), &raw), E_UNEXPECTED);
  EXPECT_EQ(raw, nullptr);
}

TEST_F(ConsoleGroupsTest, LookupErrors) {
  struct Case {
    int kind;
    int control;
    HRESULT result;
  };
  const Case cases[] = {{-1, 541, E_FAIL}, {7, 541, E_FAIL}, {4, 541, S_FALSE}, {1, 1100, S_FALSE},
                        {1, 600, E_UNEXPECTED}, {2, 600, E_UNEXPECTED}};
  for (const Case& c : cases) {
    IParamConnectionGroup* raw = nullptr;
    EXPECT_EQ(doc->FindLegacyControlGroup(c.kind, c.control, 1, groups.Get(), &raw), c.result) << c.kind << " " << c.control;
    EXPECT_EQ(raw, nullptr);
  }
  EXPECT_EQ(doc->FindLegacyControlGroup(1, 541, 1, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(doc->ConvertConsoleGroups(nullptr, nullptr), E_POINTER);
}

TEST_F(ConsoleGroupsTest, DamagedBlockIsKept) {
  std::vector<BYTE> data = Block(1, 0, {{0, {{541, 1, 1, 0.0f, 127.0f}}}});
  data.resize(data.size() - 3);
  Store(data);
  EXPECT_EQ(doc->ConvertConsoleGroups(audio->raw, nullptr), E_FAIL);
  EXPECT_TRUE(doc->GetSeq()->m_bags.Find("Console View Groups"));
}

}  // namespace

#include "automation/named_guids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "automation/module.h"
#include "automation/resources.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"

namespace {

std::string NameOf(INamedGuid* entry) {
  LPWSTR name = nullptr;
  EXPECT_EQ(entry->GetName(&name), S_OK);
  std::string text = name ? kv::Utf16ToUtf8(name) : "";
  CoTaskMemFree(name);
  return text;
}

GUID IdOf(INamedGuid* entry) {
  GUID id = GUID_NULL;
  EXPECT_EQ(entry->GetID(&id), S_OK);
  return id;
}

TEST(NamedGuidTable, RowsNameDistinctGuidsWithStringsOfTheLibrary) {
  EXPECT_EQ(kNamedGuidRows[0].guid, CONNTYPE_FILTER);
  EXPECT_STREQ(LoadAutomationString(kNamedGuidRows[0].stringId), "Filter");
  const NamedGuidRow& last = kNamedGuidRows[kNamedGuidRowCount - 1];
  EXPECT_EQ(last.guid, (GUID{0xB7BDD961, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}));
  EXPECT_STREQ(LoadAutomationString(last.stringId), "Eine Pro-Clip-Hüllkurve in der Hauptanwendung");
  EXPECT_EQ(kNamedGuidRows[60].stringId, kNamedGuidRows[61].stringId);  // two GUIDs, one name

  std::set<GUID, GuidLess> guids;
  for (const NamedGuidRow& row : kNamedGuidRows) {
    EXPECT_NE(LoadAutomationString(row.stringId), nullptr) << row.stringId;
    guids.insert(row.guid);
  }
  EXPECT_EQ(guids.size(), kNamedGuidRowCount);
  EXPECT_EQ(guids.count(CONNTYPE_NORECORD), 0u);  // a connection type without a display name
  EXPECT_STREQ(LoadAutomationString(100), "Automation");
  EXPECT_EQ(LoadAutomationString(99), nullptr);
}

class NamedGuidsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collection = std::make_unique<CNamedGuids>();
    ASSERT_EQ(collection->FinalConstruct(), S_OK);
  }

  kv::ComPtr<INamedGuid> Find(GUID id) {
    kv::ComPtr<INamedGuid> entry;
    EXPECT_EQ(collection->Find(&id, &entry), S_OK);
    return entry;
  }

  std::vector<kv::ComPtr<INamedGuid>> All() {
    kv::ComPtr<IEnumNamedGuids> e;
    EXPECT_EQ(collection->Enum(&e), S_OK);
    std::vector<kv::ComPtr<INamedGuid>> out;
    INamedGuid* entry = nullptr;
    while (e->Next(1, &entry, nullptr) == S_OK) {
      kv::ComPtr<INamedGuid> held;
      held.Attach(entry);
      out.push_back(held);
    }
    return out;
  }

  std::unique_ptr<CNamedGuids> collection;
};

TEST_F(NamedGuidsTest, BuiltInEntriesCarryTheirGermanNames) {
  EXPECT_EQ(NameOf(Find(CONTAINER_TRACK).Get()), "In Spur");
  EXPECT_EQ(NameOf(Find(CONTAINER_QUADEX_BUS).Get()), "In Quadex-Bus");
  EXPECT_EQ(NameOf(Find(CATEGORY_MIXER).Get()), "Parameter für einen Mixer in der Mix-Engine");

  GUID unknown = {0x12345678, 0, 0, {}};
  INamedGuid* untouched = reinterpret_cast<INamedGuid*>(0x1);
  EXPECT_EQ(collection->Find(&unknown, &untouched), S_FALSE);
  EXPECT_EQ(untouched, reinterpret_cast<INamedGuid*>(0x1));
  EXPECT_EQ(collection->Find(nullptr, &untouched), E_POINTER);
}

TEST_F(NamedGuidsTest, EnumerationRunsInGuidByteOrder) {
  auto all = All();
  ASSERT_EQ(all.size(), kNamedGuidRowCount);
  for (size_t i = 1; i < all.size(); ++i) {
    GUID a = IdOf(all[i - 1].Get()), b = IdOf(all[i].Get());
    EXPECT_LT(std::memcmp(&a, &b, sizeof(GUID)), 0) << i;
  }
  EXPECT_EQ(IdOf(all.front().Get()),
            (GUID{0x54ED9816, 0xEF8E, 0x4A21, {0xA1, 0x38, 0x76, 0x8A, 0x2B, 0xC3, 0xFA, 0x9B}}));
  EXPECT_EQ(NameOf(all.front().Get()), "Lautstärke-Trimmung");
  EXPECT_EQ(NameOf(all.back().Get()), "Phase");
}

TEST_F(NamedGuidsTest, CreateAddsEntriesUnderNewOrGivenGuids) {
  kv::ComPtr<INamedGuid> entry;
  GUID existing = CONTAINER_TRACK;
  EXPECT_EQ(collection->Create(&existing, nullptr, &entry), E_INVALIDARG);
  EXPECT_FALSE(entry);
  EXPECT_EQ(collection->Create(nullptr, nullptr, nullptr), E_POINTER);

  GUID null = GUID_NULL;
  ASSERT_EQ(collection->Create(&null, nullptr, &entry), S_OK);
  GUID made = IdOf(entry.Get());
  EXPECT_NE(made, GUID_NULL);
  EXPECT_EQ(Find(made).Get(), entry.Get());
  EXPECT_EQ(NameOf(entry.Get()), "");  // no name yet

  std::u16string name = u"Meine Spur";
  EXPECT_EQ(entry->SetName(name.data()), S_OK);
  EXPECT_EQ(NameOf(entry.Get()), "Meine Spur");
  EXPECT_EQ(entry->SetName(nullptr), E_POINTER);
  EXPECT_EQ(entry->GetName(nullptr), E_POINTER);
  EXPECT_EQ(All().size(), kNamedGuidRowCount + 1);
}

TEST_F(NamedGuidsTest, DeleteRemovesExactlyThatEntry) {
  kv::ComPtr<INamedGuid> track = Find(CONTAINER_TRACK);
  EXPECT_EQ(collection->Delete(track.Get()), S_OK);
  GUID id = CONTAINER_TRACK;
  INamedGuid* found = nullptr;
  EXPECT_EQ(collection->Find(&id, &found), S_FALSE);
  EXPECT_EQ(All().size(), kNamedGuidRowCount - 1);
  EXPECT_EQ(NameOf(track.Get()), "In Spur");  // still usable by its holder
  EXPECT_EQ(collection->Delete(track.Get()), E_FAIL);
  EXPECT_EQ(collection->Delete(nullptr), E_POINTER);

  CNamedGuids other;
  ASSERT_EQ(other.FinalConstruct(), S_OK);
  kv::ComPtr<INamedGuid> foreign;
  GUID aux = CONTAINER_AUX;
  ASSERT_EQ(other.Find(&aux, &foreign), S_OK);
  EXPECT_EQ(collection->Delete(foreign.Get()), E_FAIL);
  EXPECT_EQ(NameOf(Find(CONTAINER_AUX).Get()), "In Aux-Bus");
}

TEST_F(NamedGuidsTest, ACallersReferenceToAnEntryHoldsTheServer) {
  const LONG before = AutomationModule().GetLockCount();
  kv::ComPtr<INamedGuid> entry = Find(CONTAINER_MAIN);
  EXPECT_EQ(AutomationModule().GetLockCount(), before + 1);
  kv::ComPtr<IUnknown> marshal;
  EXPECT_EQ(entry->QueryInterface(IID_IMarshal, marshal.AsOut()), S_OK);
  marshal.Reset();
  entry.Reset();
  EXPECT_EQ(AutomationModule().GetLockCount(), before);
}

}  // namespace

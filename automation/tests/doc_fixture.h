// The fixture of the tests on a real automation document: the document with a time server,
// members made on demand, and a tear-down that takes every member out of its group and checks
// that every object of the server made by the test is gone again.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "automation/automation_doc.h"
#include "automation/module.h"
#include "group_fakes.h"
#include "platform/com/runtime.h"

namespace doctest {

using grouptest::Member;

inline kv::ComPtr<IAutomationDoc> NewDocument() {
  kv::ComPtr<IAutomationDoc> doc;
  EXPECT_EQ(kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc)),
            S_OK);
  return doc;
}

template <class I>
kv::ComPtr<I> As(IUnknown* object) {
  kv::ComPtr<I> out;
  EXPECT_EQ(object->QueryInterface(kv::IidOf<I>(), reinterpret_cast<void**>(&out)), S_OK);
  return out;
}

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline = AutomationModule().GetLockCount();
    doc = NewDocument();
    ASSERT_TRUE(doc);
    doc->SetTimeServer(&time);
    groups = As<IParamConnectionGroups>(doc.Get());
    gangs = As<IParamGangs>(doc.Get());
    renderer = As<IAutomationRenderer>(doc.Get());
  }
  void TearDown() override {
    for (auto& m : members) {
      if (m->group) {
        kv::ComPtr<IParamConnectionGroup> g(m->group);
        g->Unadvise(m.get());
      }
    }
    made.clear();
    groups.Reset();
    gangs.Reset();
    renderer.Reset();
    doc.Reset();
    for (auto& m : members) EXPECT_EQ(m->Refs(), 0) << "a member reference was kept";
    EXPECT_EQ(AutomationModule().GetLockCount(), baseline) << "an object of the server was not freed";
  }

  kv::ComPtr<IParamConnectionGroup> NewGroup() {
    kv::ComPtr<IParamConnectionGroup> g;
    EXPECT_EQ(groups->Create(nullptr, nullptr, &g), S_OK);
    made.push_back(g);
    return g;
  }
  Member* Make(DWORD id, const GUID& type = CONNTYPE_CONTROL, const GUID& container = CONTAINER_TRACK,
               INT number = 0) {
    members.push_back(std::make_unique<Member>(doc.Get(), id, type, container, number));
    return members.back().get();
  }
  // A group with one member that holds the value.
  kv::ComPtr<IParamConnectionGroup> GroupAt(DWORD id, double value, Member** member = nullptr) {
    auto g = NewGroup();
    Member* m = Make(id);
    EXPECT_EQ(g->Advise(m), S_OK);
    EXPECT_EQ(g->Notify(m, value), S_OK);
    if (member) *member = m;
    return g;
  }

  LONG baseline = 0;
  grouptest::FakeTimeServer time;
  kv::ComPtr<IAutomationDoc> doc;
  kv::ComPtr<IParamConnectionGroups> groups;
  kv::ComPtr<IParamGangs> gangs;
  kv::ComPtr<IAutomationRenderer> renderer;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<kv::ComPtr<IParamConnectionGroup>> made;
};

inline double MappedMin(IParamConnectionGroup* g) {
  double v = -9;
  g->GetMappedMin(&v);
  return v;
}
inline double MappedMax(IParamConnectionGroup* g) {
  double v = -9;
  g->GetMappedMax(&v);
  return v;
}

}  // namespace doctest

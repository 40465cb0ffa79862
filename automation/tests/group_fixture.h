// The fixture of the group tests: a fake document with its groups collection, members made on
// demand, and a tear-down that takes every member out of its group before anything is freed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "group_fakes.h"
#include "platform/win/clock.h"

namespace grouptest {

using Log = std::vector<std::string>;

class GroupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& m : members) {
      if (m->group) {
        kv::ComPtr<IParamConnectionGroup> g(m->group);
        g->Unadvise(m.get());
      }
    }
    made.clear();
    for (auto& m : members) EXPECT_EQ(m->Refs(), 0) << "a member reference was kept";
  }

  kv::ComPtr<IParamConnectionGroup> NewGroup(const wchar_t* = nullptr) {
    kv::ComPtr<IParamConnectionGroup> g;
    EXPECT_EQ(doc.Groups()->Create(nullptr, nullptr, &g), S_OK);
    made.push_back(g);
    return g;
  }
  Member* Make(DWORD id, const GUID& type = CONNTYPE_FILTER, const GUID& container = CONTAINER_TRACK,
               INT number = 0) {
    members.push_back(std::make_unique<Member>(&doc, id, type, container, number));
    return members.back().get();
  }
  CConnectionGroup* Impl(IParamConnectionGroup* g) { return static_cast<CConnectionGroup*>(g); }

  kv::ManualClock clock{5000};
  kv::ScopedClockForTesting clockScope{clock};
  FakeDoc doc;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<kv::ComPtr<IParamConnectionGroup>> made;
};

}  // namespace grouptest

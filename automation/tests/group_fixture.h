// The fixture of the group tests: the real automation document, or a fake one where a test needs
// to steer what the document answers (render state, handles, gangs), with its groups collection,
// members made on demand, and a tear-down that takes every member out of its group before
// anything is freed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "group_fakes.h"
#include "platform/win/clock.h"

namespace grouptest {

using Log = std::vector<std::string>;

template <class Doc>
class GroupTestOn : public ::testing::Test {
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
    members.push_back(std::make_unique<Member>(doc.Self(), id, type, container, number));
    return members.back().get();
  }
  CConnectionGroup* Impl(IParamConnectionGroup* g) { return static_cast<CConnectionGroup*>(g); }

  kv::ManualClock clock{5000};
  kv::ScopedClockForTesting clockScope{clock};
  Doc doc;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<kv::ComPtr<IParamConnectionGroup>> made;
};

// On the document of the server.
using GroupTest = GroupTestOn<RealDoc>;
// On a fake document whose answers the test sets.
using FakeDocGroupTest = GroupTestOn<FakeDoc>;

}  // namespace grouptest

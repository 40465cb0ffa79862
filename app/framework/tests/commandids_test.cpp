// The table of command id ranges: no two ranges of one kind overlap, and every named id lies in its own.
#include "app/framework/commandids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The first pair of ranges that share an id, as text; empty when there is none. Popup ranges are
// compared only with ranges of the same owner.
std::string FirstOverlap(std::vector<CommandIdRange> ranges, bool byOwner) {
  std::sort(ranges.begin(), ranges.end(), [](const CommandIdRange& a, const CommandIdRange& b) { return a.first < b.first; });
  for (size_t i = 0; i < ranges.size(); ++i) {
    for (size_t j = i + 1; j < ranges.size() && ranges[j].first <= ranges[i].last; ++j) {
      if (byOwner && std::strcmp(ranges[i].owner, ranges[j].owner) != 0) continue;
      return std::to_string(ranges[i].first) + "-" + std::to_string(ranges[i].last) + " (" + ranges[i].owner + ") and " +
             std::to_string(ranges[j].first) + "-" + std::to_string(ranges[j].last) + " (" + ranges[j].owner + ")";
    }
  }
  return {};
}

TEST(CommandIdsTest, TheOverlapCheckFindsASharedIdAtEitherEndAndNestedRanges) {
  struct Case {
    std::vector<CommandIdRange> ranges;
    bool byOwner;
    bool overlap;
  };
  const Case cases[] = {
      {{{10, 19, "a"}, {20, 29, "b"}}, false, false},
      {{{20, 29, "b"}, {10, 20, "a"}}, false, true},  // unsorted, sharing the last id
      {{{10, 29, "a"}, {15, 16, "b"}}, false, true},  // nested
      {{{10, 29, "a"}, {30, 30, "b"}, {29, 29, "c"}}, false, true},
      {{{10, 29, "a"}, {15, 40, "b"}}, true, false},  // other windows' popups may share
      {{{10, 29, "a"}, {40, 50, "b"}, {29, 35, "a"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ranges.front().first);
    EXPECT_EQ(FirstOverlap(c.ranges, c.byOwner).empty(), !c.overlap);
  }
}

TEST(CommandIdsTest, NoTwoRangesOfOneKindShareAnIdAndEveryIdFitsAWord) {
  const std::vector<CommandIdRange> commands(std::begin(kCommandRanges), std::end(kCommandRanges));
  const std::vector<CommandIdRange> popups(std::begin(kPopupRanges), std::end(kPopupRanges));
  EXPECT_EQ(FirstOverlap(commands, false), "");
  EXPECT_EQ(FirstOverlap(popups, true), "");
  for (const auto* table : {&commands, &popups}) {
    for (const CommandIdRange& r : *table) {
      SCOPED_TRACE(r.owner);
      EXPECT_LE(r.first, r.last);
      // WM_COMMAND carries the id in 16 bits; 0 is no command.
      EXPECT_GT(r.first, 0u);
      EXPECT_LE(r.last, 0xFFFFu);
    }
  }
}

TEST(CommandIdsTest, EveryViewCommandIsASingleCommandBelowTheNextFreeIdAndTakenOnce) {
  EXPECT_GE(kNextFreeCommandId, kSingleCommandIds.first);
  EXPECT_LE(kNextFreeCommandId, kSingleCommandIds.last);
  std::set<UINT> seen;
  for (UINT id : kViewCommandIds) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(seen.insert(id).second) << "taken twice";
    EXPECT_GE(id, kSingleCommandIds.first);
    EXPECT_LT(id, kNextFreeCommandId);
  }
}

}  // namespace

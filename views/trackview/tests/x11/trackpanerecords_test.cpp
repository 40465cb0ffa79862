// A project's track view record whose strip block gives a size mode no strip knows or a height
// no window can have: the strips of every track still come, and the damaged strip keeps the
// default layout (the header alone) and the state it had instead of what the block says.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mfc/memfile.h"
#include "trackpane_fixture.h"

namespace {

std::vector<BYTE> BytesOf(CMemFile& file) {
  std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}
void PutInt(std::vector<BYTE>& bytes, size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
std::int32_t IntAt(const std::vector<BYTE>& bytes, size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The record's header, meter settings and options, then per strip its index and its block.
constexpr size_t kRecordsAt = 24 + 40 + 12;
constexpr size_t kStripRecord = 4 + 16 + 8 + 40;
// In a strip's record: the block's height and size mode.
constexpr size_t kHeightAt = 4 + 16 + 8 + 4 + 8;
constexpr size_t kModeAt = kHeightAt + 4;

class TrackPaneRecordTest : public TrackPaneTest {
 protected:
  std::vector<BYTE> Save() {
    CMemFile file;
    EXPECT_TRUE(pane->SaveViewState(&file, FALSE));
    return BytesOf(file);
  }
  void Load(const std::vector<BYTE>& bytes) {
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    EXPECT_TRUE(pane->LoadViewState(&file, 0));
    pane->Rebuild();
    Pump();
  }
};

TEST_F(TrackPaneRecordTest, AStripBlockOfAnUnknownModeOrImpossibleHeightKeepsTheDefaultLayout) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  SetHeight(1, 40);
  pane->LayoutStrips(FALSE, 0, FALSE, 0);
  const std::vector<BYTE> saved = Save();
  ASSERT_EQ(saved.size(), kRecordsAt + 3 * kStripRecord);
  const size_t second = kRecordsAt + kStripRecord;
  ASSERT_EQ(IntAt(saved, second), 1);
  ASSERT_EQ(IntAt(saved, second + kHeightAt), 40);
  ASSERT_EQ(IntAt(saved, second + kModeAt), 3);

  struct Case {
    const char* what;
    std::int32_t height, mode;
    bool taken;
  };
  const Case cases[] = {
      {"as saved", 40, 3, true},
      {"grown automatically", 52, 4, true},
      {"mode 5", 40, 5, false},
      {"a negative mode", 40, -1, false},
      {"the largest mode", 40, INT_MAX, false},
      {"a negative height", -5, 3, false},
      {"a height beyond any window", 40000, 3, false},
      {"the largest height", INT_MAX, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The layout the project had before: every strip at its header.
    SetHeight(1, 18);
    StripState before;
    ASSERT_EQ(states->GetState(0, 1, &before), S_OK);
    std::vector<BYTE> bytes = saved;
    PutInt(bytes, second + kHeightAt, c.height);
    PutInt(bytes, second + kModeAt, c.mode);
    Load(bytes);
    ASSERT_EQ(StripKeys(), (std::vector<int>{0, 1, 2}));
    StripState state;
    ASSERT_EQ(states->GetState(0, 1, &state), S_OK);
    CTVTrackStrip* strip = Strip(1);
    ASSERT_NE(strip, nullptr);
    EXPECT_GE(strip->GetSizeMode(), 0);
    EXPECT_LE(strip->GetSizeMode(), 4);
    if (c.taken) {
      EXPECT_EQ(state.height, c.height);
      EXPECT_EQ(strip->GetSize()->cy, c.height);
    } else {
      EXPECT_EQ(state.height, before.height);
      EXPECT_EQ(state.sizeMode, before.sizeMode);
      EXPECT_EQ(strip->GetSize()->cy, 18) << "the header alone";
    }
    // The strip before it read its block as it was.
    ASSERT_EQ(states->GetState(0, 0, &state), S_OK);
    EXPECT_EQ(state.height, 18);
  }
}

}  // namespace

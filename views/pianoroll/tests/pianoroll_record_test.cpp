// The piano roll's stored layout read from a project: the count of track indices a record gives
// must match the bytes that follow its head, whatever the count's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mfc/memfile.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorollviews.h"

namespace {

struct Record {
  const char* what;
  const GUID* classId;
  int head;         // bytes before the indices
  int countAt;      // offset of the stored count
  std::uint32_t count;
  int indices;      // stored indices, each the track 1
  bool accepted;
};

std::vector<BYTE> Bytes(const Record& r) {
  std::vector<BYTE> bytes(static_cast<size_t>(r.head + 4 * r.indices), 0);
  const std::int32_t placement = 44;
  std::memcpy(bytes.data(), &placement, 4);
  std::memcpy(bytes.data() + r.countAt, &r.count, 4);
  for (int i = 0; i < r.indices; ++i) {
    const std::int32_t track = 1;
    std::memcpy(bytes.data() + r.head + 4 * i, &track, 4);
  }
  return bytes;
}

TEST(PianoRollRecordTest, ATrackCountIsHeldToTheTrackLimitBeforeItSizesTheRecord) {
  const Record cases[] = {
      {"no tracks", &CLSID_PianoRollView, 128, 124, 0, 0, true},
      {"one track", &CLSID_PianoRollView, 128, 124, 1, 1, true},
      {"every track", &CLSID_PianoRollView, 128, 124, 2048, 2048, true},
      // 4 x 0x40000000 is 0 in 32 bits: the size of a bare head.
      {"a count that wraps to none", &CLSID_PianoRollView, 128, 124, 0x40000000u, 0, false},
      {"a count that wraps to one", &CLSID_PianoRollView, 128, 124, 0x40000001u, 1, false},
      {"a count that wraps to two", &CLSID_PianoRollView, 128, 124, 0x80000002u, 2, false},
      {"a negative count", &CLSID_PianoRollView, 128, 124, 0xFFFFFFFFu, 0, false},
      {"older layout, one track", &CLSID_PianoRollViewOld3, 116, 112, 1, 1, true},
      {"older layout, a count that wraps to none", &CLSID_PianoRollViewOld3, 116, 112, 0x40000000u, 0, false},
      {"older layout, a count that wraps to one", &CLSID_PianoRollViewOld3, 116, 112, 0xC0000001u, 1, false},
  };
  for (const Record& r : cases) {
    std::vector<BYTE> bytes = Bytes(r);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    PianoRollViewData data;
    EXPECT_EQ(data.Read(&file, *r.classId, static_cast<DWORD>(bytes.size())), r.accepted) << r.what;
    if (r.accepted) {
      EXPECT_EQ(data.tracks, std::vector<int>(static_cast<size_t>(r.indices), 1)) << r.what;
    } else {
      EXPECT_TRUE(data.tracks.empty()) << r.what;
    }
  }
}

}  // namespace

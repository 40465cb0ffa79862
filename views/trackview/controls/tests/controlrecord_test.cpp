// A control's saved record with a rectangle no strip can hold: turned inside out, beyond the
// display's 16-bit coordinates, or so far apart that its size does not fit an int. Such a record
// is refused whole and the control keeps where it was; sound records at the edges are taken.
#include "control_fixture.h"

#include <climits>
#include <cstring>
#include <vector>

#include "platform/mfc/memfile.h"

namespace controltest {
namespace {

std::vector<BYTE> Record(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  ControlStateRecord record{};
  record.tag = GUID_TVControlState;
  record.version = 1;
  record.left = left;
  record.top = top;
  record.right = right;
  record.bottom = bottom;
  record.header = 1;
  std::vector<BYTE> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

TEST_F(ControlTest, ARecordWithARectangleNoStripCanHoldIsRefusedWhole) {
  struct Case {
    const char* what;
    std::int32_t left, top, right, bottom;
    bool taken;
  };
  const Case cases[] = {
      {"a plain rectangle", 4, 2, 44, 14, true},
      {"nothing wide", 5, 5, 5, 5, true},
      {"the display's corners", -32767, -32767, 32767, 32767, true},
      {"negative width", 40, 2, 10, 14, false},
      {"negative height", 4, 30, 44, 10, false},
      {"a width beyond int", INT_MIN, 0, INT_MAX, 10, false},
      {"a height beyond int", 0, -2000000000, 10, 2000000000, false},
      {"right beyond the display", 0, 0, 32768, 10, false},
      {"top beyond the display", 0, -32768, 10, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestControl control(site.get());
    const SIZE size{20, 10};
    const POINT corner{3, 1};
    control.SetSize(&size, FALSE);
    control.SetPosition(&corner, FALSE);
    const RECT before = control.GetRect();
    std::vector<BYTE> bytes = Record(c.left, c.top, c.right, c.bottom);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    control.LoadState(&file);
    const RECT after = control.GetRect();
    if (c.taken) {
      EXPECT_EQ(file.GetPosition(), 40u);
      EXPECT_EQ(after.left, c.left);
      EXPECT_EQ(after.top, c.top);
      EXPECT_EQ(after.right, c.right);
      EXPECT_EQ(after.bottom, c.bottom);
      EXPECT_TRUE(control.IsHeaderControl());
    } else {
      EXPECT_EQ(file.GetPosition(), 0u) << "the stream is back for the next reader";
      EXPECT_EQ(after.left, before.left);
      EXPECT_EQ(after.top, before.top);
      EXPECT_EQ(after.right, before.right);
      EXPECT_EQ(after.bottom, before.bottom);
      EXPECT_FALSE(control.IsHeaderControl());
    }
    file.Detach();
  }
}

}  // namespace
}  // namespace controltest

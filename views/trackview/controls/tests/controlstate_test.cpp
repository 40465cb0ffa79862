// A control's saved record: 40 bytes that an independent decoder reads, and a reader that takes a
// whole record or leaves the stream where it was, at every cut and under damage.
#include "control_fixture.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "platform/mfc/file.h"
#include "platform/mfc/memfile.h"
#include "testing/tempdir.h"

namespace controltest {
namespace {

std::vector<BYTE> Saved(CTVControl& control) {
  CMemFile file;
  control.SaveState(&file);
  const auto length = static_cast<UINT>(file.GetLength());
  std::vector<BYTE> bytes(length);
  file.SeekToBegin();
  file.Read(bytes.data(), length);
  return bytes;
}

// Reads `bytes` into a fresh control; the position afterwards.
ULONGLONG Load(TestSite* site, std::vector<BYTE> bytes, RECT* rect = nullptr, BOOL* header = nullptr) {
  CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
  TestControl control(site);
  control.LoadState(&file);
  if (rect != nullptr) *rect = control.GetRect();
  if (header != nullptr) *header = control.IsHeaderControl();
  const ULONGLONG at = file.GetPosition();
  file.Detach();
  return at;
}

TEST_F(ControlTest, TheRecordIsReadByAnIndependentDecoder) {
  TestControl control(site.get());
  const SIZE size{40, 12};
  const POINT corner{-3, 7};
  control.SetSize(&size, FALSE);
  control.SetPosition(&corner, FALSE);
  control.SetHeaderControl(1);
  const std::vector<BYTE> bytes = Saved(control);
  ASSERT_EQ(bytes.size(), 40u);

  kvtest::TempDir dir;
  const std::string data = dir.File("record.bin");
  std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
  const std::string script = dir.File("decode.py");
  std::ofstream(script) << "import struct, sys, uuid\n"
                           "b = open(sys.argv[1], 'rb').read()\n"
                           "tag = uuid.UUID(bytes_le=b[:16])\n"
                           "v, l, t, r, bo, h = struct.unpack('<iiiiiI', b[16:40])\n"
                           "print(len(b), str(tag).upper(), v, l, t, r, bo, h)\n";
  std::string out;
  ASSERT_TRUE(RunPython(script, data, &out)) << out;
  EXPECT_EQ(out, "40 3699B8A1-3BCF-11D4-9CD2-0050DAC9CAC1 1 -3 7 37 19 1\n");

  RECT rect{};
  BOOL header = FALSE;
  EXPECT_EQ(Load(site.get(), bytes, &rect, &header), 40u);
  EXPECT_EQ(rect.left, -3);
  EXPECT_EQ(rect.top, 7);
  EXPECT_EQ(rect.right, 37);
  EXPECT_EQ(rect.bottom, 19);
  EXPECT_TRUE(header);
}

TEST_F(ControlTest, AnIncompleteOrForeignRecordLeavesTheStreamWhereItWas) {
  TestControl control(site.get());
  const SIZE size{40, 12};
  control.SetSize(&size, FALSE);
  control.SetHeaderControl(1);
  const std::vector<BYTE> bytes = Saved(control);

  // Foreign bytes: nothing read.
  std::vector<BYTE> foreign = bytes;
  foreign[3] ^= 0x55;
  RECT rect{};
  BOOL header = TRUE;
  EXPECT_EQ(Load(site.get(), foreign, &rect, &header), 0u);
  EXPECT_EQ(rect.right, 0);
  EXPECT_FALSE(header);

  // Every cut: a record that is not whole applies nothing.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Load(site.get(), part, &rect, &header), 0u) << cut;
    EXPECT_EQ(rect.right, 0) << cut;
    EXPECT_FALSE(header) << cut;
  }

  // Damaged records of fixed seeds: either the whole record or nothing, never past its end.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> damaged = bytes;
    damaged.resize(random() % 60);
    for (BYTE& b : damaged) {
      if (random() % 4 == 0) b = static_cast<BYTE>(random());
    }
    const ULONGLONG at = Load(site.get(), damaged);
    EXPECT_TRUE(at == 0 || (at == 40 && damaged.size() >= 40)) << seed << ": " << at;
  }
}

}  // namespace
}  // namespace controltest
